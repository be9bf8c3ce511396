/*
 * Asks for address, account, port and channel of a device and closes with IDOK only after a trial
 * login has worked. The values travel from the statics of the last accepted run into the members
 * at construction, into the edits in OnInitDialog and back through UpdateData. OnOK copies them to
 * the statics after both checks, so Cancel leaves those untouched. The edits are created in
 * OnInitDialog, so UpdateData and ValidateParams must not run earlier.
 */
#include "StreamCfgDlg.h"
#include "IPAddressCtrl.h"
#include "PwdCrypto.h"
#include "SDKError.h"
#include "xLog.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/text.h>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

// Shared by the dialogs of this process and kept in memory; the password is held here in its
// protected form, unlike m_strPassword.
QString CStreamCfgDlg::s_strLastIP;
QString CStreamCfgDlg::s_strLastUser = QStringLiteral("admin");
QString CStreamCfgDlg::s_strLastPassword;
int CStreamCfgDlg::s_nLastPort = 8000;
int CStreamCfgDlg::s_nLastChannel = 1;

// These defaults repeat the initial values above; change both together.
void CStreamCfgDlg::ResetKeptValues()
{
    s_strLastIP.clear();
    s_strLastUser = QStringLiteral("admin");
    s_strLastPassword.clear();
    s_nLastPort = 8000;
    s_nLastChannel = 1;
}

// An empty kept password means that none was kept, so there is nothing to unprotect.
CStreamCfgDlg::CStreamCfgDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
    , m_nPort(s_nLastPort)
    , m_nChannel(s_nLastChannel)
    , m_strAddress(s_strLastIP)
    , m_strUser(s_strLastUser)
    , m_strPassword(s_strLastPassword.isEmpty() ? QString() : vpwd::UnprotectDevicePassword(s_strLastPassword))
{
    setWindowTitle(QStringLiteral("取流配置"));
    resize(330, 250);
}

CStreamCfgDlg::~CStreamCfgDlg() = default;

BOOL CStreamCfgDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // If the client area is empty, the body takes the dialog below a strip of 30 pixels.
    const QRect rc = GetClientRect().isEmpty() ? QRect(0, 30, width(), height() - 30) : GetClientRect();
    auto* body = new QWidget(this);
    body->setGeometry(rc.adjusted(10, 8, -10, -8));
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);

    m_ipAddress = new CIPAddressCtrl(body);
    m_ipAddress->setProperty("ctrlId", int(IDC_ADDRESS));
    m_ipAddress->SetAddress(m_strAddress);
    m_ipAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);   // a line, as the edits below
    // Accepts zero to five digits, so an empty text and values up to 99999 get through;
    // ValidateParams checks the range.
    auto digits = [body](int id, int value) {
        auto* e = new QLineEdit(body);
        e->setProperty("ctrlId", id);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), e));
        e->setMaxLength(5);
        e->setText(QString::number(value));
        return e;
    };
    m_editUser = new QLineEdit(m_strUser, body);
    m_editUser->setProperty("ctrlId", int(IDC_USER));
    m_editUser->setMaxLength(32);
    m_editPassword = new QLineEdit(m_strPassword, body);
    m_editPassword->setProperty("ctrlId", int(IDC_PASSWORD));
    m_editPassword->setMaxLength(16);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editPort = digits(IDC_PORT, m_nPort);
    m_editChannel = digits(IDC_CHANNEL, m_nChannel);
    const std::pair<const char*, QWidget*> rows[] = {{"设备IP:", m_ipAddress},
                                                     {"用户名:", m_editUser},
                                                     {"密码:", m_editPassword},
                                                     {"端口号:", m_editPort},
                                                     {"通道号:", m_editChannel}};
    // The count 5 and the button row 5 further down depend on the rows table; a new row changes
    // all three places.
    for (int r = 0; r < 5; ++r) {
        grid->addWidget(new QLabel(QString::fromUtf8(rows[r].first), body), r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    m_btnOK = new QPushButton(QStringLiteral("确定"), body);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    grid->addLayout(buttons, 5, 0, 1, 2);
    connect(m_btnOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    return TRUE;
}

int CStreamCfgDlg::UpdateData()
{
    // The result is the number of address parts filled in, 4 being complete. With none filled, the
    // address is cleared so that no earlier one remains.
    const int filled = m_ipAddress->GetAddress(m_strAddress);
    if (filled == 0)
        m_strAddress.clear();
    m_strUser = m_editUser->text();
    m_strPassword = m_editPassword->text();
    // An empty edit reads as 0, which the range check turns into a message.
    m_nPort = m_editPort->text().toInt();
    m_nChannel = m_editChannel->text().toInt();
    return filled;
}

BOOL CStreamCfgDlg::ValidateParams()
{
    // The first failing test decides the message, so the operator sees one problem at a time.
    // Trimming serves the tests alone: a user name keeps its outer blanks. The password is not
    // tested and may be empty.
    const int filled = UpdateData();
    QString text;
    if (filled < 4)
        text = QStringLiteral("设备IP不完整");
    else if (m_strAddress == QStringLiteral("0.0.0.0"))
        text = QStringLiteral("设备IP不合法");
    else if (m_strAddress.trimmed().isEmpty())
        text = QStringLiteral("设备IP不能为空");
    else if (m_strUser.trimmed().isEmpty())
        text = QStringLiteral("设备用户名不能为空");
    else if (m_nPort < 1 || m_nPort > kMaxPort)
        text = QStringLiteral("设备端口号应在1 - %1之间").arg(kMaxPort);
    else if (m_nChannel < 1 || m_nChannel > kMaxChannel)
        text = QStringLiteral("设备通道号应在1 - %1之间").arg(kMaxChannel);
    if (text.isEmpty())
        return TRUE;
    vmsgbox::Show(this, text);
    return FALSE;
}

BOOL CStreamCfgDlg::CheckStreamAvailable()
{
    // The trial is a login that is released at once. It covers address, port and account, while
    // the channel gets no more than its range check.
    ZOLT_DEVICEINFO_V30 info{};
    // ValidateParams has to come first, since the port is narrowed to a WORD here. The converted
    // GBK strings are temporaries that live until the call returns, so their pointers must not be
    // kept.
    const std::int32_t login = ZOLT_Login_V30(vtext::ToGbk(m_strAddress).c_str(), WORD(m_nPort),
                                              vtext::ToGbk(m_strUser).c_str(), vtext::ToGbk(m_strPassword).c_str(), &info);
    // Zero is a valid login id; only negative values mean failure.
    if (login >= 0) {
        ZOLT_Logout_V30(login);
        return TRUE;
    }
    const QString text = QStringLiteral("播放实时流失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError())));
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CStreamCfgDlg::CheckStreamAvailable", __LINE__);
    vmsgbox::Show(this, text);
    return FALSE;
}

void CStreamCfgDlg::OnOK()
{
    // The login is tried only with values that passed validation. On failure the dialog stays open
    // with the input intact.
    if (!ValidateParams() || !CheckStreamAvailable())
        return;
    s_strLastIP = m_strAddress;
    s_strLastUser = m_strUser;
    // The password is kept only in the protected form of the device passwords; without the key it
    // is not kept and is typed again next time.
    bool ok = false;
    // With an empty password ok stays false, so the kept value becomes empty and a password from
    // an earlier run is dropped.
    const QString record = m_strPassword.isEmpty() ? QString() : vpwd::ProtectDevicePassword(m_strPassword, &ok);
    s_strLastPassword = ok ? record : QString();
    s_nLastPort = m_nPort;
    s_nLastChannel = m_nChannel;
    EndDialog(IDOK);
}
