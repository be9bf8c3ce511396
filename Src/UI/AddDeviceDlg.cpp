/*
 * Builds the device form, moves its values between boxes and members, and turns a confirmed form
 * into a new or changed entry of the device manager. OK reads the boxes, checks the values, then
 * adds or modifies, and the dialog closes with IDOK only when that step returns TRUE. Adding logs
 * in to the device before listing it. Editing needs SetDevice and m_bEditMode before the dialog
 * opens, because OnInitDialog picks the mode and loads the boxes. A refusal leaves the dialog open
 * with the typed values in place.
 */
#include "AddDeviceDlg.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "IPAddressCtrl.h"
#include "MaskEdit.h"
#include "ScanorDlg.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

CAddDeviceDlg::CAddDeviceDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("添加设备"));
    // The size is set first, since everything below is placed against the client rectangle read
    // after it.
    resize(380, 380);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();
    const struct {
        const char* text;
        int star;
    } rows[] = {{"名称:", IDC_STC_STAR_NAME},   {"IP地址:", IDC_STC_STAR_IP},  {"端口:", IDC_STC_STAR_PORT},
                {"用户名:", IDC_STC_STAR_USER}, {"密码:", IDC_STC_STAR_PWD}, {"备注：", -1}};
    // Labels, marks and boxes share one grid: row i starts at y + 16 + 34 * i, so the password row
    // (i = 4) lies at y + 152 and the remark at y + 186. A star id of -1 means the row gets no
    // mark.
    for (int i = 0; i < 6; ++i) {
        auto* lbl = new QLabel(QString::fromUtf8(rows[i].text), this);
        lbl->setGeometry(x + 20, y + 16 + 34 * i, 70, 24);
        if (rows[i].star < 0)
            continue;
        auto* star = new QLabel(QStringLiteral("*"), this);
        SetCtrlId(star, rows[i].star);
        star->setStyleSheet(QStringLiteral("color: rgb(255,0,0);"));
        star->setGeometry(x + 300, y + 16 + 34 * i, 12, 24);
        // The password may stay empty: its mark is hidden.
        star->setVisible(rows[i].star != IDC_STC_STAR_PWD);
    }
    m_edtDevName = new CAlphaNumericEdit(this);
    SetCtrlId(m_edtDevName, IDC_EDT_DEV_NAME);
    m_edtDevName->m_nMaxBytes = kMaxNameBytes;
    m_ipDev = new CIPAddressCtrl(this);
    SetCtrlId(m_ipDev, IDC_IP_DEV);
    m_edtDevPort = new CIntegerEdit(this);
    SetCtrlId(m_edtDevPort, IDC_EDT_DEV_PORT);
    // Five digits are enough for 65535 but also let 99999 through, so ValidateParams still checks
    // the range.
    m_edtDevPort->SetMaxWholeDigits(5);
    m_edtDevPort->ModifyFlags(0, CAMSNumericEdit::CannotBeNegative);
    m_edtUserName = new CAlphaNumericEdit(this);
    SetCtrlId(m_edtUserName, IDC_EDT_USER_NAME);
    m_edtUserName->m_nMaxBytes = kMaxUserBytes;
    m_edtPassword = new CAlphaNumericEdit(this);
    SetCtrlId(m_edtPassword, IDC_EDT_PASSWORD);
    m_edtPassword->SetMaxCharacters(kMaxPasswordChars);
    m_edtPassword->setEchoMode(QLineEdit::Password);
    m_edtRemark = new QPlainTextEdit(this);
    SetCtrlId(m_edtRemark, IDC_EDT_REMARK);
    m_edtRemark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The remark keeps within its bytes in the device's code page, like the boxes.
    connect(m_edtRemark, &QPlainTextEdit::textChanged, this, [this] {
        // Runs after each change of the text, pasting included. Text of 200 bytes or less returns
        // early and keeps its cursor. Signals are blocked for the cut because setPlainText would
        // fire textChanged and enter this handler again; it also moves the cursor to the start,
        // hence the jump to the end.
        const QString text = m_edtRemark->toPlainText();
        if (CAlphaNumericEdit::CountBytes(text) <= kMaxRemarkBytes)
            return;
        const QSignalBlocker block(m_edtRemark);
        m_edtRemark->setPlainText(CAlphaNumericEdit::CutToBytes(text, kMaxRemarkBytes));
        m_edtRemark->moveCursor(QTextCursor::End);
    });
    QWidget* boxes[] = {m_edtDevName, m_ipDev, m_edtDevPort, m_edtUserName, m_edtPassword};
    for (int i = 0; i < 5; ++i)
        boxes[i]->setGeometry(x + 95, y + 16 + 34 * i, 200, 24);
    m_edtRemark->setGeometry(x + 95, y + 16 + 34 * 5, 200, 70);

    m_btnShowOnlineDev = new QPushButton(QStringLiteral("显示在线设备..."), this);
    SetCtrlId(m_btnShowOnlineDev, IDC_BTN_SHOW_ONLINE_DEV);
    // Keeps OK as the button Enter presses: Qt gives that role to an auto-default button while it
    // has the focus.
    m_btnShowOnlineDev->setAutoDefault(false);
    m_btnShowOnlineDev->setGeometry(x + 20, y + rc.height() - 40, 110, 26);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setDefault(true);
    ok->setGeometry(x + rc.width() - 190, y + rc.height() - 40, 80, 26);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(cancel, IDCANCEL);
    cancel->setAutoDefault(false);
    cancel->setGeometry(x + rc.width() - 100, y + rc.height() - 40, 80, 26);
    connect(ok, &QPushButton::clicked, this, &CAddDeviceDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    connect(m_btnShowOnlineDev, &QPushButton::clicked, this, &CAddDeviceDlg::OnBnClickedBtnShowOnlineDev);
}

CAddDeviceDlg::~CAddDeviceDlg() = default;

// Keeps a reference to the listed device and copies its values into the members; the boxes get
// them later, in OnInitDialog. Without a manager or a matching key m_pDevice ends up empty, the
// other members stay as they were, and ModifyDevice returns FALSE.
void CAddDeviceDlg::SetDevice(const QString& strDevID)
{
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    m_pDevice = mgr ? mgr->GetDeviceByID(strDevID) : CDevicePtr();
    if (!m_pDevice)
        return;
    m_strDevName = m_pDevice->GetDevName();
    m_strDevIP = m_pDevice->GetDevIP();
    m_strUserName = m_pDevice->GetUserName();
    m_strPassword = m_pDevice->GetPassword();
    m_nDevPort = m_pDevice->GetDevPort();
    m_strRemark = m_pDevice->GetRemark();
}

BOOL CAddDeviceDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    UpdateData(FALSE);
    if (m_bEditMode) {
        // An edit stores name and remark alone, so the address and account boxes are locked. They
        // are still filled, read and checked on OK like the others.
        for (QWidget* w : {static_cast<QWidget*>(m_ipDev), static_cast<QWidget*>(m_edtDevPort),
                           static_cast<QWidget*>(m_edtUserName), static_cast<QWidget*>(m_edtPassword)})
            w->setEnabled(false);
        m_btnShowOnlineDev->hide();
        UpdateData(FALSE);
        setWindowTitle(QStringLiteral("编辑设备"));
    } else {
        setWindowTitle(QStringLiteral("添加设备"));
    }
    return TRUE;
}

// TRUE overwrites the members with what the boxes hold, so a member changed in code must be
// written out with FALSE before the next read, or the change is lost.
void CAddDeviceDlg::UpdateData(BOOL bSaveAndValidate)
{
    if (bSaveAndValidate) {
        m_strDevName = m_edtDevName->text();
        m_nIpFields = m_ipDev->GetAddress(m_strDevIP);
        const QString port = m_edtDevPort->text().trimmed();
        bool ok = false;
        const qlonglong v = port.toLongLong(&ok);
        // Text that is no number, or a number that does not fit an int, becomes 0, which
        // ValidateParams refuses as below 1.
        m_nDevPort = ok && v >= INT_MIN && v <= INT_MAX ? int(v) : 0;
        m_strUserName = m_edtUserName->text();
        m_strPassword = m_edtPassword->text();
        m_strRemark = m_edtRemark->toPlainText();
        return;
    }
    m_edtDevName->setText(m_strDevName);
    m_ipDev->SetAddress(m_strDevIP);
    m_edtDevPort->setText(QString::number(m_nDevPort));
    m_edtUserName->setText(m_strUserName);
    m_edtPassword->setText(m_strPassword);
    m_edtRemark->setPlainText(m_strRemark);
}

// Callers pass method and line because __LINE__ expanded in here would give the same line for
// every failure.
void CAddDeviceDlg::Fail(const QString& text, const char* method, int line)
{
    vmsgbox::Show(this, text);
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, "AddDeviceDlg", method, line);
}

void CAddDeviceDlg::OnOK()
{
    // The read must come before the check: ValidateParams looks at the members alone, and
    // m_nIpFields starts at 0, which counts as an incomplete address.
    UpdateData(TRUE);
    if (!ValidateParams())
        return;
    const BOOL done = m_bEditMode ? ModifyDevice() : AddDevice();
    if (done)
        EndDialog(IDOK);
}

// Reports the first failed test only. Ports 1 and 65535 pass, 0 and 65536 do not; an address with
// three filled fields gives 3 < 4 and is refused. An empty password passes.
BOOL CAddDeviceDlg::ValidateParams()
{
    QString text;
    if (m_strDevName.trimmed().isEmpty())
        text = QStringLiteral("添加设备失败(失败原因:设备名不能为空)");
    else if (m_strUserName.trimmed().isEmpty())
        text = QStringLiteral("添加设备失败(失败原因:设备用户名不能为空)");
    else if (m_nDevPort < 1 || m_nDevPort > 65535)
        text = QStringLiteral("添加设备失败(失败原因:设备端口号应在1 - %1之间)").arg(65535);
    else if (m_nIpFields < 4)
        text = QStringLiteral("添加设备失败(失败原因:设备IP不完整)");
    else if (m_strDevIP == QStringLiteral("0.0.0.0"))
        text = QStringLiteral("添加设备失败(失败原因:设备IP不合法)");
    if (text.isEmpty())
        return TRUE;
    Fail(text, "CAddDeviceDlg::ValidateParams", __LINE__);
    return FALSE;
}

BOOL CAddDeviceDlg::AddDevice()
{
    UpdateData(TRUE);
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    // An empty text stands for success: each later step runs only when the ones before it passed,
    // so at most one reason is set.
    QString text;
    CDevicePtr dev;
    if (!mgr) {
        text = QStringLiteral("添加设备失败(失败原因:申请设备节点缓冲区失败)");
    } else if (!mgr->IsDevNameUnique(m_strDevName)) {
        text = QStringLiteral("添加设备失败(失败原因:设备名称已存在)");
    } else {
        dev = CDevicePtr::Adopt(new CDevice);
        CDeviceParam param;
        param.strDevIP = m_strDevIP;
        param.nDevPort = m_nDevPort;
        param.strUserName = m_strUserName;
        param.strPassword = m_strPassword;
        param.strDevName = m_strDevName;
        param.strRemark = m_strRemark;
        dev->SetDevParams(param);
        // Login has to precede the duplicate check, because the key compared there is learned from
        // the device by logging in. The name check needs no device and therefore runs before any
        // connection is tried.
        if (!dev->Login())
            text = QStringLiteral("添加设备失败(失败原因:设备不在线或参数不正确)");
        else if (mgr->GetDeviceByID(dev->GetDevID()))
            text = QStringLiteral("添加设备失败(失败原因:该设备已存在)");
        else if (!mgr->AddDevice(dev))
            text = QStringLiteral("添加设备失败(失败原因:数据操作出错)");
    }
    if (!text.isEmpty()) {
        Fail(text, "CAddDeviceDlg::AddDevice", __LINE__);
        dev = nullptr;   // the last reference: a device that logged in logs out here
        return FALSE;
    }
    // GetDevice returns the new device only after the manager has accepted it.
    m_pDevice = dev;
    return TRUE;
}

BOOL CAddDeviceDlg::ModifyDevice()
{
    UpdateData(TRUE);
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    if (!m_pDevice || !mgr)
        return FALSE;
    // The device's own name is already listed and so fails the uniqueness test; comparing with the
    // current name lets an edit of the remark alone pass.
    if (!mgr->IsDevNameUnique(m_strDevName) && m_strDevName != m_pDevice->GetDevName()) {
        vmsgbox::Show(this, QStringLiteral("修改设备失败(失败原因:设备名称已存在)"));
        return FALSE;
    }
    // The new name and remark travel on a copy: the listed device takes them only once the store
    // did, so a refused update leaves it as it was.
    CDevicePtr changed = CDevicePtr::Adopt(new CDevice);
    // The key tells the manager which listed device is meant; address and account are left unset
    // on this copy.
    changed->SetDevID(m_pDevice->GetDevID());
    changed->SetDevName(m_strDevName);
    changed->SetRemark(m_strRemark);
    if (!mgr->UpdateDevice(changed)) {
        Fail(QStringLiteral("修改设备失败(失败原因:数据操作出错)"), "CAddDeviceDlg::ModifyDevice", __LINE__);
        return FALSE;
    }
    return TRUE;
}

void CAddDeviceDlg::OnBnClickedBtnShowOnlineDev()
{
    CScanorDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    // Reads the boxes first so that a name, user or password already typed survives: the
    // write-back below fills every box from the members, not just address and port.
    UpdateData(TRUE);
    m_strDevIP = dlg.GetSelDevIP();
    m_nDevPort = dlg.m_nPort;
    UpdateData(FALSE);
}
