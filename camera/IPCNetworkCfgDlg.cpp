/*
 * Edits the SD card upload flag and the FTP settings held in two global records. LoadParam turns
 * the records into members and shows them; SaveParam reads the controls and writes the records
 * again. The directory combos are kept as item indexes in the members but as codes in the record,
 * so both ways go through the item data. CheckParam has to be called before SaveParam, which does
 * not report a bad port itself.
 */
#include "IPCNetworkCfgDlg.h"
#include "CamRes.h"
#include "CameraOper.h"
#include <vplat/text.h>
#include <QGroupBox>

namespace {
constexpr int kMaxPort = 65535;
}

CIPCNetworkCfgDlg::CIPCNetworkCfgDlg()
    : CChildTabDlg(IDD)
{
}

CIPCNetworkCfgDlg::~CIPCNetworkCfgDlg() = default;

BOOL CIPCNetworkCfgDlg::OnInitDialog()
{
    CChildTabDlg::OnInitDialog();
    m_pChkUpload = new QCheckBox(QStringLiteral("自动上传SD卡信息"), this);
    SetCtrlId(m_pChkUpload, IDC_CHK_UPLOAD_SD);
    m_pChkUpload->setGeometry(20, 12, 200, 22);
    auto* grp = new QGroupBox(QStringLiteral("FTP参数"), this);
    grp->setGeometry(10, 44, 560, 250);
    m_pChkFtp = new QCheckBox(QStringLiteral("启用FTP上传"), this);
    SetCtrlId(m_pChkFtp, IDC_CHK_ENABLE_FTP);
    m_pChkFtp->setGeometry(24, 68, 200, 22);
    const int lx = 24, cx = 140, rh = 34;
    int y = 104;
    MakeLabel(this, QStringLiteral("FTP服务器地址:"), QRect(lx, y, 110, 22));
    m_pEdtServer = new CIPAddressEdit(this);
    SetCtrlId(m_pEdtServer, IDC_IP_FTP_SERVER);
    m_pEdtServer->setGeometry(cx, y, 140, 22);
    MakeLabel(this, QStringLiteral("端口:"), QRect(310, y, 50, 22));
    m_pEdtPort = new CIntegerEdit(this);
    SetCtrlId(m_pEdtPort, IDC_EDT_FTP_PORT);
    m_pEdtPort->setGeometry(370, y, 80, 22);
    y += rh;
    MakeLabel(this, QStringLiteral("用户名:"), QRect(lx, y, 110, 22));
    m_pEdtUser = new CAlphaNumericEdit(this);
    SetCtrlId(m_pEdtUser, IDC_EDT_FTP_USER);
    m_pEdtUser->setGeometry(cx, y, 140, 22);
    MakeLabel(this, QStringLiteral("密码:"), QRect(310, y, 50, 22));
    m_pEdtPassword = new CAlphaNumericEdit(this);
    SetCtrlId(m_pEdtPassword, IDC_EDT_FTP_PASSWORD);
    m_pEdtPassword->setEchoMode(QLineEdit::Password);
    m_pEdtPassword->setGeometry(370, y, 140, 22);
    y += rh;
    MakeLabel(this, QStringLiteral("目录结构:"), QRect(lx, y, 110, 22));
    m_pCmbDirLevel = MakeCombo(this, IDC_CMB_DIR_LEVEL, QRect(cx, y, 140, 22));
    y += rh;
    MakeLabel(this, QStringLiteral("一级目录:"), QRect(lx, y, 110, 22));
    m_pCmbFirstDir = MakeCombo(this, IDC_CMB_FIRST_DIR, QRect(cx, y, 140, 22));
    MakeLabel(this, QStringLiteral("二级目录:"), QRect(310, y, 60, 22));
    m_pCmbSecondDir = MakeCombo(this, IDC_CMB_SECOND_DIR, QRect(370, y, 140, 22));

    // Items must be in the combos before LoadParam looks up the record codes among them, and the
    // handlers are connected last so that filling the page does not run them.
    InitControls();
    LoadParam();
    connect(m_pCmbDirLevel, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeDirLevel(); });
    connect(m_pChkFtp, &QCheckBox::clicked, this, [this] { OnBnClickedEnableFtp(); });
    // A port above the largest one becomes the largest one while typing.
    connect(m_pEdtPort, &QLineEdit::textChanged, this, [this] {
        // Typing 70000 gives 65535. The lower bound is left to CheckParam, since an empty edit is
        // a normal step in typing. The flag stops the call that setText causes through
        // textChanged.
        bool ok = false;
        const int v = m_pEdtPort->text().toInt(&ok);
        if (m_bClamping || !ok || v <= kMaxPort)
            return;
        m_bClamping = true;
        m_pEdtPort->setText(QString::number(kMaxPort));
        m_bClamping = false;
    });
    return TRUE;
}

void CIPCNetworkCfgDlg::InitControls()
{
    AddItems(m_pCmbDirLevel, {{0, "保存在根目录"}, {1, "使用一级目录"}, {2, "使用二级目录"}});
    // Codes are not indexes here: there is no code 4, so code 5 sits at index 4. Use
    // FindItemByData to go from record to index and SelectedData for the way back.
    AddItems(m_pCmbFirstDir, {{0, "请选择"}, {1, "使用设备名"}, {2, "使用设备号"}, {3, "使用设备IP地址"}, {5, "使用时间"}});
    AddItems(m_pCmbSecondDir, {{0, "请选择"}, {1, "使用通道名"}, {2, "使用通道号"}, {3, "使用时间"}});
    m_pEdtPort->SetMaxWholeDigits(5);
    m_pEdtUser->m_nMaxBytes = 31;
    m_pEdtPassword->m_nMaxBytes = 15;
}

void CIPCNetworkCfgDlg::LoadParam()
{
    m_nUploadSD = g_struUploadParam.byAutoUploadSD;
    m_nEnableFtp = int(g_struFtpParam.dwEnable);
    // Capped to the five digits that the edit takes. A port from 65536 to 99999 is shown as it is
    // stored and refused by CheckParam while FTP is on.
    m_nPort = int(std::min<std::uint32_t>(g_struFtpParam.dwPort, 99999u));
    m_strServer = vtext::FromGbkField(g_struFtpParam.sServer, sizeof g_struFtpParam.sServer);
    m_strUser = vtext::FromGbkField(g_struFtpParam.sUserName, sizeof g_struFtpParam.sUserName);
    m_strPassword = vtext::FromGbkField(g_struFtpParam.sPassword, sizeof g_struFtpParam.sPassword);
    // A code that has no item falls back to index 0, and the next save then writes that item's
    // code 0.
    m_nDirLevel = std::max(FindItemByData(m_pCmbDirLevel, int(g_struFtpParam.dwDirLevel)), 0);
    m_nFirstDir = std::max(FindItemByData(m_pCmbFirstDir, g_struFtpParam.wFirstDirMode), 0);
    m_nSecondDir = std::max(FindItemByData(m_pCmbSecondDir, g_struFtpParam.wSecondDirMode), 0);
    UpdateData(false);
    UpdateDirCtrls();
    EnableFtpCtrls();
}

bool CIPCNetworkCfgDlg::UpdateData(bool save)
{
    if (!m_pChkUpload)
        return false;
    if (save) {
        m_nUploadSD = m_pChkUpload->isChecked() ? 1 : 0;
        m_nEnableFtp = m_pChkFtp->isChecked() ? 1 : 0;
        m_strServer = m_pEdtServer->text();
        m_strUser = m_pEdtUser->text();
        m_strPassword = m_pEdtPassword->text();
        m_nDirLevel = m_pCmbDirLevel->currentIndex();
        m_nFirstDir = m_pCmbFirstDir->currentIndex();
        m_nSecondDir = m_pCmbSecondDir->currentIndex();
        // The port is read last, so the other members are already filled when it cannot be read
        // and false is returned.
        return ReadIntEdit(m_pEdtPort, m_nPort);
    }
    m_pChkUpload->setChecked(m_nUploadSD != 0);
    m_pChkFtp->setChecked(m_nEnableFtp != 0);
    m_pEdtServer->setText(m_strServer);
    m_pEdtPort->setText(QString::number(m_nPort));
    m_pEdtUser->setText(m_strUser);
    m_pEdtPassword->setText(m_strPassword);
    const QSignalBlocker block(m_pCmbDirLevel);
    m_pCmbDirLevel->setCurrentIndex(m_nDirLevel);
    m_pCmbFirstDir->setCurrentIndex(m_nFirstDir);
    m_pCmbSecondDir->setCurrentIndex(m_nSecondDir);
    return true;
}

// Puts the directories that the chosen level does not use back to item 0, whose code is 0. Going
// from level 2 to 1 resets the second directory and keeps the first; going back to 2 does not
// restore it.
void CIPCNetworkCfgDlg::UpdateDirCtrls()
{
    switch (m_pCmbDirLevel->currentIndex()) {
    case 0:
        m_pCmbFirstDir->setCurrentIndex(0);
        m_pCmbSecondDir->setCurrentIndex(0);
        m_pCmbFirstDir->setEnabled(false);
        m_pCmbSecondDir->setEnabled(false);
        break;
    case 1:
        m_pCmbSecondDir->setCurrentIndex(0);
        m_pCmbFirstDir->setEnabled(true);
        m_pCmbSecondDir->setEnabled(false);
        break;
    case 2:
        m_pCmbFirstDir->setEnabled(true);
        m_pCmbSecondDir->setEnabled(true);
        break;
    default:
        break;
    }
}

void CIPCNetworkCfgDlg::EnableFtpCtrls()
{
    const bool on = m_nEnableFtp != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{m_pEdtServer, m_pEdtPort, m_pEdtUser, m_pEdtPassword,
                                                     m_pCmbDirLevel, m_pCmbFirstDir, m_pCmbSecondDir})
        w->setEnabled(on);
}

void CIPCNetworkCfgDlg::OnBnClickedEnableFtp()
{
    m_nEnableFtp = m_pChkFtp->isChecked() ? 1 : 0;
    EnableFtpCtrls();
}

// Reads the edit itself rather than m_nPort, which may be older than the text. With FTP off a bad
// port passes. An empty edit fails because toInt reports no number, and 0 fails the range test;
// the focus then goes to the edit.
bool CIPCNetworkCfgDlg::CheckParam()
{
    if (!m_pChkFtp || !m_pChkFtp->isChecked())
        return true;
    bool ok = false;
    const int port = m_pEdtPort->text().toInt(&ok);
    if (ok && port >= 1 && port <= kMaxPort)
        return true;
    CamMessageBox(QStringLiteral("FTP端口必须在1到65535之间"));
    m_pEdtPort->setFocus();
    return false;
}

// Writes the FTP fields even when FTP is off, so server and account are kept for switching it on
// again.
void CIPCNetworkCfgDlg::SaveParam()
{
    if (!m_pChkUpload)
        return;
    UpdateData(true);
    g_struUploadParam.byAutoUploadSD = std::uint8_t(m_nUploadSD);
    CAMERA_FTP_PARAM& f = g_struFtpParam;
    f.dwEnable = std::uint32_t(m_nEnableFtp);
    vtext::CopyToGbkField(f.sServer, sizeof f.sServer, m_strServer);
    vtext::CopyToGbkField(f.sUserName, sizeof f.sUserName, m_strUser);
    vtext::CopyToGbkField(f.sPassword, sizeof f.sPassword, m_strPassword);
    f.dwPort = std::uint32_t(std::clamp(m_nPort, 0, kMaxPort));
    // The codes come from the combos, not from m_nDirLevel and its neighbours, which hold indexes:
    // index 4 in the first directory list is saved as 5.
    f.dwDirLevel = std::uint32_t(SelectedData(m_pCmbDirLevel, int(f.dwDirLevel)));
    f.wFirstDirMode = std::uint16_t(SelectedData(m_pCmbFirstDir, f.wFirstDirMode));
    f.wSecondDirMode = std::uint16_t(SelectedData(m_pCmbSecondDir, f.wSecondDirMode));
}
