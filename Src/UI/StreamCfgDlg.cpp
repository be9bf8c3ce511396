#include "StreamCfgDlg.h"
#include "CtrlId.h"
#include "PwdCrypto.h"
#include "SDKError.h"
#include "xLog.h"
#include "xStatic.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/text.h>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <mutex>

namespace {

// What the last accepted OK left for the next opening. The password is kept protected like the
// device passwords of the resource store, and opened only when a dialog takes it.
struct CRemembered {
    std::mutex lock;
    QString ip;
    QString user = QStringLiteral("admin");
    QString passwordRecord;
    int port = 8000;
    int channel = 1;
};

CRemembered& Remembered()
{
    static CRemembered r;
    return r;
}

} // namespace

void CStreamCfgDlg::ResetRemembered()
{
    CRemembered& r = Remembered();
    std::lock_guard guard(r.lock);
    r.ip.clear();
    r.user = QStringLiteral("admin");
    r.passwordRecord.clear();
    r.port = 8000;
    r.channel = 1;
}

QString CStreamCfgDlg::RememberedIP()
{
    std::lock_guard guard(Remembered().lock);
    return Remembered().ip;
}

QString CStreamCfgDlg::RememberedUser()
{
    std::lock_guard guard(Remembered().lock);
    return Remembered().user;
}

QString CStreamCfgDlg::RememberedPasswordRecord()
{
    std::lock_guard guard(Remembered().lock);
    return Remembered().passwordRecord;
}

CStreamCfgDlg::CStreamCfgDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("取流配置"));
    resize(330, 270);
    CRemembered& r = Remembered();
    std::lock_guard guard(r.lock);
    m_strIP = r.ip;
    m_strUser = r.user;
    m_strPassword = r.passwordRecord.isEmpty() ? QString() : vpwd::UnprotectDevicePassword(r.passwordRecord);
    m_nPort = r.port;
    m_nChannel = r.channel;
}

CStreamCfgDlg::~CStreamCfgDlg() = default;

BOOL CStreamCfgDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    const QRect c = GetClientRect();
    const int L = c.left() + 16, T = c.top() + 14;
    const char* labels[] = {"设备IP:", "用户名:", "密码:", "端口:", "通道号:"};
    for (int i = 0; i < 5; ++i) {
        auto* l = new CxStatic(this);
        l->setText(QString::fromUtf8(labels[i]));
        l->setGeometry(L, T + 34 * i, 70, 24);
    }
    const QStringList parts = m_strIP.split(QLatin1Char('.'));
    auto* octet = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        m_pIP[i] = new QLineEdit(this);
        m_pIP[i]->setValidator(octet);
        m_pIP[i]->setMaxLength(3);
        m_pIP[i]->setAlignment(Qt::AlignCenter);
        m_pIP[i]->setGeometry(L + 74 + 48 * i, T, 40, 24);
        if (parts.size() == 4)
            m_pIP[i]->setText(parts[i]);
        if (i < 3) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setGeometry(L + 74 + 48 * i + 41, T, 6, 24);
        }
    }
    SetCtrlId(m_pIP[0], IDC_IP);
    auto edit = [this, L](int id, int row, const QString& text, int maxLen) {
        auto* e = new QLineEdit(text, this);
        SetCtrlId(e, id);
        e->setMaxLength(maxLen);
        e->setGeometry(L + 74, 14 + GetClientRect().top() + 34 * row, 188, 24);
        return e;
    };
    m_pUser = edit(IDC_USER, 1, m_strUser, 32);
    m_pPassword = edit(IDC_PASSWORD, 2, m_strPassword, 16);
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPort = edit(IDC_PORT, 3, QString::number(m_nPort), 5);
    m_pChannel = edit(IDC_CHANNEL, 4, QString::number(m_nChannel), 5);
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), this);
    m_pPort->setValidator(digits);
    m_pChannel->setValidator(digits);

    m_pOK = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(m_pOK, IDOK);
    SetCtrlId(cancel, IDCANCEL);
    m_pOK->setGeometry(L + 74, T + 178, 80, 26);
    cancel->setGeometry(L + 182, T + 178, 80, 26);
    connect(m_pOK, &QPushButton::clicked, this, &CStreamCfgDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    return TRUE;
}

void CStreamCfgDlg::UpdateData()
{
    QStringList parts;
    for (QLineEdit* e : m_pIP)
        parts << e->text().trimmed();
    m_strIP = parts.join(QLatin1Char('.'));
    m_strUser = m_pUser->text();
    m_strPassword = m_pPassword->text();
    m_nPort = m_pPort->text().trimmed().isEmpty() ? 0 : m_pPort->text().toInt();
    m_nChannel = m_pChannel->text().trimmed().isEmpty() ? 0 : m_pChannel->text().toInt();
}

BOOL CStreamCfgDlg::ValidateParams()
{
    UpdateData();
    int filled = 0;
    bool zero = true;
    for (QLineEdit* e : m_pIP) {
        if (!e->text().trimmed().isEmpty())
            ++filled;
        if (e->text().trimmed().toInt() != 0)
            zero = false;
    }
    QString reason;
    if (filled < 4)
        reason = QStringLiteral("设备IP不完整");
    else if (zero)
        reason = QStringLiteral("设备IP不合法");
    else if (m_strIP.trimmed().isEmpty())
        reason = QStringLiteral("设备IP不能为空");
    else if (m_strUser.trimmed().isEmpty())
        reason = QStringLiteral("设备用户名不能为空");
    else if (m_nPort < 1 || m_nPort > kMaxPort)
        reason = QStringLiteral("设备端口号应在1 - %1之间").arg(kMaxPort);
    else if (m_nChannel < 1 || m_nChannel > kMaxChannel)
        reason = QStringLiteral("设备通道号应在1 - %1之间").arg(kMaxChannel);
    if (reason.isEmpty())
        return TRUE;
    vmsgbox::Show(this, reason);
    return FALSE;
}

BOOL CStreamCfgDlg::CheckStreamAvailable()
{
    const std::string ip = vtext::ToGbk(m_strIP);
    const std::string user = vtext::ToGbk(m_strUser);
    const std::string pwd = vtext::ToGbk(m_strPassword);
    const int32_t login = ZOLT_Login_V30(ip.c_str(), uint16_t(m_nPort), user.c_str(), pwd.c_str(), nullptr);
    if (login >= 0) {
        ZOLT_Logout_V30(login);
        return TRUE;
    }
    const QString text = QStringLiteral("播放实时流失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError())));
    XLOG(LOG_EXCEPTION, text);
    vmsgbox::Show(this, text);
    return FALSE;
}

void CStreamCfgDlg::OnOK()
{
    if (!ValidateParams() || !CheckStreamAvailable())
        return;
    bool ok = false;
    const QString record = m_strPassword.isEmpty() ? QString() : vpwd::ProtectDevicePassword(m_strPassword, &ok);
    {
        CRemembered& r = Remembered();
        std::lock_guard guard(r.lock);
        r.ip = m_strIP;
        r.user = m_strUser;
        // Without the key the password is not kept: the operator types it again next time.
        r.passwordRecord = ok ? record : QString();
        r.port = m_nPort;
        r.channel = m_nChannel;
    }
    EndDialog(IDOK);
}
