/*
 * Lets the operator pick a firmware file, starts the upgrade and shows its course in a state line.
 * Picking a file fills the read-only box, and that change enables the upgrade button. The button
 * checks the file, starts the transfer, keeps the returned handle and starts the timer; each tick
 * reads state and progress through that handle. The reboot button stays hidden until a success
 * state is read. m_lLoginID must be set before an upgrade or a reboot, since both pass it to the
 * library.
 */
#include "UpgradeDevDlg.h"
#include "CtrlId.h"
#include "FileChooser.h"
#include "SDKError.h"
#include "xLog.h"
#include "xStatic.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/text.h>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <sys/stat.h>

CUpgradeDevDlg::CUpgradeDevDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("远程升级"));
    resize(440, 190);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();
    auto* lblFile = new QLabel(QStringLiteral("升级文件:"), this);
    lblFile->setGeometry(x + 16, y + 18, 70, 24);
    auto* lblState = new QLabel(QStringLiteral("升级状态:"), this);
    lblState->setGeometry(x + 16, y + 56, 70, 24);
    m_edtFile = new QLineEdit(this);
    SetCtrlId(m_edtFile, IDC_EDT_FILE);
    m_edtFile->setReadOnly(true);
    m_edtFile->setGeometry(x + 90, y + 18, rc.width() - 110, 24);
    // The browse button sits inside the box, at its right end.
    m_btnBrowse = new QToolButton(m_edtFile);
    m_btnBrowse->setText(QStringLiteral("..."));
    // Child widgets inherit the cursor, so without this the button would show the text cursor of
    // the box.
    m_btnBrowse->setCursor(Qt::ArrowCursor);
    // The stretch takes the free width and pushes the button to the right; the margin of 1 pixel
    // keeps the box's border in view.
    auto* lay = new QHBoxLayout(m_edtFile);
    lay->setContentsMargins(0, 0, 1, 0);
    lay->addStretch();
    lay->addWidget(m_btnBrowse);
    m_stcState = new CxStatic(this);
    SetCtrlId(m_stcState, IDC_STC_STATE);
    // Qt paints the palette's Window colour behind a child widget only when auto-fill is on.
    m_stcState->setAutoFillBackground(true);
    QPalette pal = m_stcState->palette();
    pal.setColor(QPalette::Window, QColor(236, 236, 236));
    m_stcState->setPalette(pal);
    m_stcState->SetTextColor(QColor(0, 90, 170));
    m_stcState->setGeometry(x + 90, y + 56, rc.width() - 110, 24);
    m_btnUpgrade = new QPushButton(QStringLiteral("升级"), this);
    SetCtrlId(m_btnUpgrade, IDC_BTN_UPGRADE);
    m_btnUpgrade->setGeometry(x + rc.width() - 100, y + rc.height() - 40, 80, 26);
    m_btnReboot = new QPushButton(QStringLiteral("重启设备"), this);
    SetCtrlId(m_btnReboot, IDC_BTN_REBOOT);
    // Keeps Enter in the dialog from picking this button and rebooting the device.
    m_btnReboot->setAutoDefault(false);
    m_btnReboot->setGeometry(x + rc.width() - 190, y + rc.height() - 40, 80, 26);
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(TIMER_UPGRADE); });
    connect(m_btnBrowse, &QToolButton::clicked, this, &CUpgradeDevDlg::OnBrowse);
    connect(m_edtFile, &QLineEdit::textChanged, this, &CUpgradeDevDlg::OnEnChangeFile);
    connect(m_btnUpgrade, &QPushButton::clicked, this, &CUpgradeDevDlg::OnBnClickedBtnUpgrade);
    connect(m_btnReboot, &QPushButton::clicked, this, &CUpgradeDevDlg::OnBnClickedBtnReBootDev);
}

CUpgradeDevDlg::~CUpgradeDevDlg()
{
    m_timer.stop();
}

BOOL CUpgradeDevDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // textChanged fires only on a change, so the state for the text already in the box is set
    // here.
    m_btnUpgrade->setEnabled(!m_edtFile->text().isEmpty());
    m_btnReboot->hide();
    return TRUE;
}

void CUpgradeDevDlg::done(int r)
{
    // Only the polling stops: an upgrade under way goes on in the device.
    m_timer.stop();
    CColorTitleDlg::done(r);
}

QString CUpgradeDevDlg::StateText() const
{
    return m_stcState->text();
}

void CUpgradeDevDlg::OnBrowse()
{
    vfilechooser::Request req;
    req.filter = QStringLiteral("所有文件 (*)");
    const QString path = vfilechooser::Choose(this, req);
    // An empty path means nothing was chosen, and the earlier choice stays.
    if (!path.isEmpty())
        m_edtFile->setText(path);
}

void CUpgradeDevDlg::OnEnChangeFile()
{
    m_btnUpgrade->setEnabled(!m_edtFile->text().isEmpty());
}

QString CUpgradeDevDlg::CheckInputFile(const QString& path, qint64 maxBytes)
{
    struct stat st {};
    // A pipe or a device in place of the file would block the reader or never end.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("文件不存在");
    // stat follows symbolic links, so a link to a regular file passes.
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("不是普通文件");
    if (st.st_size <= 0)
        return QStringLiteral("文件为空");
    // The limit itself is allowed: with kMaxFirmwareBytes, 33554428 bytes pass and 33554429 are
    // refused.
    if (st.st_size > maxBytes)
        return QStringLiteral("文件超过%1字节").arg(maxBytes);
    if (!QFileInfo(path).isReadable())
        return QStringLiteral("文件不可读");
    return QString();
}

void CUpgradeDevDlg::OnBnClickedBtnUpgrade()
{
    const QString path = m_edtFile->text();
    if (path.isEmpty()) {
        vmsgbox::Show(this, QStringLiteral("请选择升级文件"));
        return;
    }
    m_btnReboot->hide();
    // Ends the polling of an earlier run before its handle is replaced below.
    m_timer.stop();
    QString reason = CheckInputFile(path, kMaxFirmwareBytes);
    if (reason.isEmpty()) {
        const std::string file = vtext::ToGbk(path);
        m_lUpgradeHandle = ZOLT_Upgrade(m_lLoginID, file.c_str());
        // The error code is read right after the failed call, before another library call can
        // replace it.
        if (m_lUpgradeHandle < 0)
            reason = GetSDKErrorText(int(ZOLT_GetLastError()));
    } else {
        // Drops the handle of an earlier run, so a refused file leaves none behind.
        m_lUpgradeHandle = -1;
    }
    // A refused file and a failed start both end here, with the timer still stopped.
    if (!reason.isEmpty()) {
        const QString text = QStringLiteral("远程升级失败(失败原因: %1)").arg(reason);
        vmsgbox::Show(this, text);
        CxLog::GetInstance().Log(text, LOG_EXCEPTION, "UpgradeDevDlg", "CUpgradeDevDlg::OnBnClickedBtnUpgrade", __LINE__);
        return;
    }
    m_timer.start();
}

void CUpgradeDevDlg::OnTimer(UINT nIDEvent)
{
    if (nIDEvent != TIMER_UPGRADE)
        return;
    const int state = ZOLT_GetUpgradeState(m_lUpgradeHandle);
    const int progress = ZOLT_GetUpgradeProgress(m_lUpgradeHandle);
    QString text;
    // A failed query does not stop the timer, so the next tick asks again.
    if (state == -1 || progress == -1) {
        text = QStringLiteral("升级状态获取失败");
    } else {
        // Any other state ends the polling, even one the switch does not know; that one leaves the
        // state line empty.
        if (state != ZOLT_UPGRADE_RUNNING)
            m_timer.stop();
        switch (state) {
        case ZOLT_UPGRADE_SUCCESS:
            text = QStringLiteral("升级成功,重启设备后生效");
            m_btnReboot->show();
            break;
        // arg() replaces %1 and the last % stays as text: progress 45 reads "45%".
        case ZOLT_UPGRADE_RUNNING: text = QStringLiteral("正在升级,已完成 %1%").arg(progress); break;
        case ZOLT_UPGRADE_FAILED: text = QStringLiteral("升级失败"); break;
        case ZOLT_UPGRADE_NETBROKEN: text = QStringLiteral("网络断开，状态未知"); break;
        case ZOLT_UPGRADE_LANGMISMATCH: text = QStringLiteral("升级文件语言版本不匹配"); break;
        default: break;
        }
    }
    m_stcState->setText(text);
}

void CUpgradeDevDlg::OnBnClickedBtnReBootDev()
{
    if (ZOLT_RebootDVR(m_lLoginID)) {
        vmsgbox::Show(this, QStringLiteral("设备正在重启中，请稍后操作..."));
        return;
    }
    const QString text = QStringLiteral("重启设备失败(失败原因: %1)").arg(GetSDKErrorText(int(ZOLT_GetLastError())));
    vmsgbox::Show(this, text);
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, "UpgradeDevDlg", "CUpgradeDevDlg::OnBnClickedBtnReBootDev", __LINE__);
}
