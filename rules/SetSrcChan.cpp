/*
 * Edits one lent stream-source record: a device with its account and channel, and an optional
 * stream server. OnInitDialog copies the record to m_copy and fills the fields, and OnOK checks
 * them, stores them in m_copy and copies back only when something differs, so cancelling leaves
 * the lent record alone. m_pStreamSrcCfg must therefore be set before the dialog is initialised
 * and stay valid until it closes. The connection test logs in on a worker thread and hands its
 * result back to the dialog's own thread, one test at a time.
 */
#include "SetSrcChan.h"
#include "Buttons.h"
#include "RsGlobals.h"
#include "RsSkin.h"
#include "StreamCfgPage.h"
#include "Tips.h"

#include <vplat/profile.h>
#include <vplat/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <cstring>

using namespace streamsrc;

namespace {

QLabel* Label(QWidget* parent, int id, const QString& text, int x, int y, int w = 90)
{
    auto* l = new QLabel(text, parent);
    RsSetCtrlId(l, id);
    l->setGeometry(x, y, w, 22);
    return l;
}

QLineEdit* Edit(QWidget* parent, int id, int maxLength, int x, int y, int w = 130)
{
    auto* e = new QLineEdit(parent);
    RsSetCtrlId(e, id);
    e->setMaxLength(maxLength);
    e->setGeometry(x, y, w, 22);
    return e;
}

// An IPv4 address control: four numbers 0-255 separated by dots.
QLineEdit* AddressEdit(QWidget* parent, int id, int x, int y)
{
    QLineEdit* e = Edit(parent, id, 15, x, y);
    // The pattern also has to accept unfinished input, so each number may be missing: "192." and
    // "1..5" pass, while "256" does not. AddressText later turns the gaps into zeros.
    static const QRegularExpression re(
        QStringLiteral("^(?:(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)?\\.){0,3}(?:25[0-5]|2[0-4]\\d|1?\\d?\\d)?$"));
    e->setValidator(new QRegularExpressionValidator(re, e));
    return e;
}

QComboBox* ProtoList(QWidget* parent, int id, int x, int y)
{
    auto* c = new QComboBox(parent);
    RsSetCtrlId(c, id);
    c->addItems({QStringLiteral("TCP"), QStringLiteral("UDP")});
    c->setGeometry(x, y, 130, 22);
    return c;
}

// An empty string fails, so callers need no separate test for it. Only 0 to 9 pass, which also
// rules out the signs and spaces that a number conversion might accept.
bool AllDigits(const QString& s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !s.isEmpty();
}

// The message comes before the focus change, so the user returns straight to the field to correct.
// Address fields are passed with select off.
void Refuse(QLineEdit* edit, int text, bool select = true)
{
    AfxMessageBox(RsText(std::uint32_t(text)));
    if (!edit)
        return;
    edit->setFocus();
    if (select)
        edit->selectAll();
}

} // namespace

CSetSrcChan::CSetSrcChan(QWidget* parent)
    : CIntelCustomDlg(IDD, parent)
{
    // Closing must not delete the object, because the caller still uses it after DoModal returns.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(330, ClientTop() + 330);
    const int t = ClientTop() + 8;
    auto* caption = new CGradualStatic(this);
    RsSetCtrlId(caption, 1454);
    caption->setGeometry(10, t, 310, 20);
    Label(this, 1465, RsText(813), 20, t + 30);
    m_pAddress = AddressEdit(this, 1406, 120, t + 30);
    Label(this, 1467, RsText(756), 20, t + 58);
    m_pUser = Edit(this, 1350, 16, 120, t + 58);
    Label(this, 1468, RsText(1639), 20, t + 86);
    m_pPassword = Edit(this, 1351, 16, 120, t + 86);
    m_pPassword->setEchoMode(QLineEdit::Password);
    Label(this, 1466, RsText(407), 20, t + 114);
    m_pPort = Edit(this, 1352, 5, 120, t + 114);
    Label(this, 1017, RsText(59), 20, t + 142);
    m_pChannel = Edit(this, 1353, 2, 120, t + 142);
    Label(this, 1819, RsText(2628), 20, t + 170);
    m_pDevProto = ProtoList(this, 1562, 120, t + 170);
    m_pSubStream = new QCheckBox(RsText(56), this);
    RsSetCtrlId(m_pSubStream, 1777);
    m_pSubStream->setGeometry(20, t + 198, 100, 22);
    m_pServer = new QCheckBox(RsText(1779), this);
    RsSetCtrlId(m_pServer, IDC_SERVER);
    m_pServer->setGeometry(120, t + 198, 100, 22);
    Label(this, 1469, RsText(405), 20, t + 226);
    m_pServerIp = AddressEdit(this, 1408, 120, t + 226);
    Label(this, 1470, RsText(1641), 20, t + 254);
    m_pServerPort = Edit(this, IDC_SERVER_PORT, 5, 120, t + 254);
    Label(this, 1778, RsText(2628), 20, t + 282, 90)->hide();
    m_pServerProto = ProtoList(this, 1775, 120, t + 282);
    // The final height has to be set before the buttons are made, since they are placed from
    // height().
    resize(330, t + 282 + 70);
    auto* test = new CXPButton(RsText(1666), this);
    RsSetCtrlId(test, IDC_TEST);
    test->setGeometry(20, height() - 34, 80, 24);
    auto* ok = new CXPButton(RsText(65), this);
    RsSetCtrlId(ok, 1);
    ok->setGeometry(150, height() - 34, 75, 24);
    auto* cancel = new CXPButton(RsText(66), this);
    RsSetCtrlId(cancel, 2);
    cancel->setGeometry(235, height() - 34, 75, 24);
    connect(ok, &QPushButton::clicked, this, &CSetSrcChan::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(test, &QPushButton::clicked, this, &CSetSrcChan::OnBnClickedTest);
    connect(m_pServer, &QCheckBox::clicked, this, &CSetSrcChan::OnBnClickedServer);
    connect(m_pServerPort, &QLineEdit::textChanged, this, &CSetSrcChan::OnServerPortChanged);
    // Values before a record is shown.
    m_pUser->setText(QStringLiteral("admin"));
    m_pPassword->setText(DefaultPassword());
    m_pPort->setText(QStringLiteral("8000"));
    m_pChannel->setText(QStringLiteral("0"));
    m_pServerPort->setText(QStringLiteral("554"));
}

CSetSrcChan::~CSetSrcChan()
{
    // The worker must have ended before the members go away, and destroying a std::thread that is
    // still joinable would end the program. Closing can therefore wait for a running login to
    // return.
    CancelTest();
}

QString CSetSrcChan::DefaultPassword()
{
    // A profile entry takes precedence over the built-in text. The result only fills the field
    // until OnInitDialog shows the record's own value.
    return vprofile::GetString(QStringLiteral("Rulesmith\\StreamSource"), QStringLiteral("DefaultPassword"),
                               QStringLiteral("80607"));
}

int CSetSrcChan::DoModal()
{
    // The results 1 and 2 match the control ids of the OK and cancel buttons.
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CSetSrcChan::keyPressEvent(QKeyEvent* e)
{
    // Enter does not close the chooser; Esc cancels as the close button does.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    CIntelCustomDlg::keyPressEvent(e);
}

bool CSetSrcChan::OnInitDialog()
{
    CIntelCustomDlg::OnInitDialog();
    SetTitleText(RsText(1873));
    if (auto* caption = RsFindCtrl<CGradualStatic>(this, 1454))
        caption->SetCaptionText(RsText(1773));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_crBk);
    setPalette(pal);
    m_pTips = new CTips(this);
    m_pTips->hide();
    if (!m_pStreamSrcCfg)
        return true;
    // While this is set, OnServerPortChanged leaves the port alone. Without it, a stored port of 0
    // would be turned into 1 just by being shown.
    m_bFilling = true;
    std::memcpy(m_copy, m_pStreamSrcCfg, sizeof m_copy);
    const std::uint8_t* cfg = m_copy;
    m_pAddress->setText(Text(cfg, kDevIp, 16));
    m_pPort->setText(QString::number(Word(cfg, kDevPort)));
    // The record has 32 bytes for the user, but the field takes 16 characters, so longer text is
    // cut here.
    m_pUser->setText(Text(cfg, kUser, 32).left(16));
    m_pPassword->setText(Text(cfg, kPassword, 16));
    m_pChannel->setText(QString::number(cfg[kDevChan]));
    // Protocol values other than 0 and 1 select nothing in the list; OnOK then stores 0.
    m_pDevProto->setCurrentIndex(cfg[kDevProto] < 2 ? cfg[kDevProto] : -1);
    m_pServerProto->setCurrentIndex(cfg[kServerProto] < 2 ? cfg[kServerProto] : -1);
    m_pSubStream->setChecked(cfg[kStreamKind] == 1);
    const bool server = cfg[kServerUse] == 1;
    m_pServer->setChecked(server);
    // Without a server in use, the server fields keep the values set by the constructor.
    if (server) {
        m_pServerIp->setText(Text(cfg, kServerIp, 16));
        m_pServerPort->setText(QString::number(Word(cfg, kServerPort)));
    }
    ShowServerCtrls(server);
    m_bFilling = false;
    return true;
}

void CSetSrcChan::ShowServerCtrls(bool show)
{
    for (int id : {1469, 1408, 1470, 1354, 1778, 1775})
        if (auto* w = RsFindCtrl<QWidget>(this, id))
            w->setVisible(show);
}

// Missing numbers count as 0, so "10..5" becomes 10.0.5.0. A field with no number at all gives an
// empty string, which lets callers tell an unset address from one typed as 0.0.0.0.
QString CSetSrcChan::AddressText(const QLineEdit* edit)
{
    const QStringList parts = edit->text().split(QLatin1Char('.'));
    bool any = false;
    unsigned v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        if (!parts[i].isEmpty())
            any = true;
        v[i] = std::min(parts[i].toUInt(), 255u);
    }
    if (!any)
        return QString();
    return QString::asprintf("%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
}

// Corrects the port while it is being typed: 70000 becomes 554, and an empty field, 0 or a
// non-digit becomes 1.
void CSetSrcChan::OnServerPortChanged()
{
    if (m_bFilling)
        return;
    const QString t = m_pServerPort->text();
    QString fixed;
    if (AllDigits(t) && t.toUInt() > 0) {
        if (t.size() > 5 || t.toUInt() > 65535)
            fixed = QStringLiteral("554");
    } else {
        fixed = QStringLiteral("1");
    }
    if (!fixed.isEmpty() && fixed != t) {
        // setText raises the same signal again, and the flag stops this handler from re-entering
        // itself.
        m_bFilling = true;
        m_pServerPort->setText(fixed);
        m_bFilling = false;
    }
}

bool CSetSrcChan::QuickChecks()
{
    const QString address = AddressText(m_pAddress);
    if (address.isEmpty() || address == QLatin1String("0.0.0.0")) {
        Refuse(m_pAddress, 2214, false);
        return false;
    }
    if (m_pPort->text().isEmpty()) {
        Refuse(m_pPort, 1665);
        return false;
    }
    if (m_pChannel->text().isEmpty()) {
        Refuse(m_pChannel, 1811);
        return false;
    }
    return true;
}

// The chain reports the first problem only, so the user gets one message and one field to correct
// at a time.
bool CSetSrcChan::FullChecks()
{
    const QString address = AddressText(m_pAddress);
    const uint port = m_pPort->text().toUInt();
    const uint channel = m_pChannel->text().toUInt();
    const QString user = m_pUser->text();
    if (address.isEmpty()) {
        Refuse(m_pAddress, 1680, false);
    } else if (!AllDigits(m_pPort->text()) || port < 1 || port > 65535) {
        Refuse(m_pPort, 88);
    } else if (user.isEmpty()) {
        Refuse(m_pUser, 84);
    } else if (vtext::ToGbk(user).size() > 32) {
        Refuse(m_pUser, 1809);
    } else if (vtext::ToGbk(m_pPassword->text()).size() > 16) {
        Refuse(m_pPassword, 1810);
    } else if (!AllDigits(m_pChannel->text()) || channel < 1 || channel > 64) {
        Refuse(m_pChannel, 1811);
    } else if (m_pServer->isChecked() &&
               (AddressText(m_pServerIp).isEmpty() || AddressText(m_pServerIp) == QLatin1String("0.0.0.0"))) {
        Refuse(m_pServerIp, 1812, false);
    } else if (m_pServer->isChecked() &&
               (!AllDigits(m_pServerPort->text()) || m_pServerPort->text().toUInt() < 1 ||
                m_pServerPort->text().toUInt() > 65535)) {
        Refuse(m_pServerPort, 1006);
    } else {
        return true;
    }
    return false;
}

void CSetSrcChan::OnBnClickedServer()
{
    // The box has already changed state when this runs, so a refusal has to turn it back.
    // setChecked does not emit clicked, so the handler is not called again.
    if (!QuickChecks()) {
        // The box keeps agreeing with the controls it shows.
        m_pServer->setChecked(!m_pServer->isChecked());
        return;
    }
    const bool on = m_pServer->isChecked();
    ShowServerCtrls(on);
    // Only the working copy changes here; the lent record waits for OnOK.
    m_copy[kServerUse] = on ? 1 : 0;
}

void CSetSrcChan::OnOK()
{
    if (!QuickChecks() || !FullChecks())
        return;
    std::uint8_t* c = m_copy;
    SetText(c, kDevIp, 16, AddressText(m_pAddress));
    SetText(c, kUser, 32, m_pUser->text());
    SetText(c, kPassword, 16, m_pPassword->text());
    c[kDevChan] = std::uint8_t(m_pChannel->text().toUInt());
    SetWord(c, kDevPort, std::uint16_t(m_pPort->text().toUInt()));
    c[kStreamKind] = m_pSubStream->isChecked() ? 1 : 0;
    // A list with nothing selected has index -1, which is stored as 0.
    c[kDevProto] = std::uint8_t(std::max(m_pDevProto->currentIndex(), 0));
    const bool server = m_pServer->isChecked();
    c[kServerUse] = server ? 1 : 0;
    // The stream-server fields stay as they were while no server is used.
    if (server) {
        c[kServerProto] = std::uint8_t(std::max(m_pServerProto->currentIndex(), 0));
        SetText(c, kServerIp, 16, AddressText(m_pServerIp));
        SetWord(c, kServerPort, std::uint16_t(m_pServerPort->text().toUInt()));
    }
    // The device part is always compared. With a server in use, the bytes from 4 up to the device
    // part are compared too; without one, only the flag that says whether a server is used. The
    // first four bytes take no part in the comparison, but they are copied along with the rest.
    // Without a lent record the dialog just closes as accepted.
    if (m_pStreamSrcCfg) {
        const std::uint8_t* lent = m_pStreamSrcCfg;
        bool changed = std::memcmp(c + kDevBlock, lent + kDevBlock, kDevBlockSize) != 0;
        if (server)
            changed = changed || std::memcmp(c + 4, lent + 4, kDevBlock - 4) != 0;
        else
            changed = changed || c[kServerUse] != lent[kServerUse];
        if (changed) {
            m_byChanged = 1;
            std::memcpy(m_pStreamSrcCfg, c, sizeof m_copy);
        }
    }
    accept();
}

void CSetSrcChan::OnBnClickedTest()
{
    // Assigning a new thread to m_test while it still holds a joinable one would end the program,
    // so a second test is refused until the first is finished.
    if (IsTesting()) {
        AfxMessageBox(RsText(1669));
        return;
    }
    if (m_pPort->text().isEmpty()) {
        Refuse(m_pPort, 1665);
        return;
    }
    if (m_pChannel->text().isEmpty()) {
        Refuse(m_pChannel, 1811);
        return;
    }
    if (!FullChecks())
        return;
    // The thread works on copies of the values as they are now; it never touches the dialog.
    const QString address = AddressText(m_pAddress);
    const std::string ip = address.toStdString();
    const std::string user = vtext::ToGbk(m_pUser->text());
    const std::string password = vtext::ToGbk(m_pPassword->text());
    const std::uint16_t port = std::uint16_t(m_pPort->text().toUInt());
    // Must be reset before the thread starts, or an earlier CancelTest would suppress the new
    // result.
    m_bCancel = false;
    QPointer<CSetSrcChan> self(this);
    m_test = std::thread([this, self, address, ip, user, password, port] {
        // The result is -1 when there is no usable address and no login was tried, 0 when the
        // login failed and 2 when it succeeded.
        int kind = -1;
        if (!ip.empty() && ip != "0.0.0.0") {
            CDeviceInfo info{};
            const std::int32_t login = ZOLT_Login_V30(ip.c_str(), port, user.c_str(), password.c_str(), &info);
            kind = login >= 0 ? 2 : 0;
            // The login only proves that the device accepts the account, so the session is closed
            // at once.
            if (login >= 0)
                ZOLT_Logout_V30(login);
        }
        // A cancelled test posts no result. The flag is looked at only after the login call, which
        // it cannot interrupt.
        if (m_bCancel)
            return;
        const QString text =
            kind < 0 ? QString() : RsText(kind == 2 ? 1668 : 1667).replace(QLatin1String("%s"), address);
        // The queued call makes OnTestDone run on the dialog's thread, where widgets may be used
        // and where the worker can be joined; a thread cannot join itself. The pointer is tested
        // again on arrival because the dialog may be gone by then.
        QMetaObject::invokeMethod(
            self.data(), [self, kind, text] {
                if (self)
                    self->OnTestDone(kind, text);
            },
            Qt::QueuedConnection);
    });
}

void CSetSrcChan::OnTestDone(int kind, const QString& text)
{
    // Joining comes before the early return below, so m_test is free for the next test even when
    // there is nothing to report.
    if (m_test.joinable())
        m_test.join();
    if (kind < 0) // nothing to report for an unset address
        return;
    if (m_pTips) {
        m_pTips->SetTitle(RsText(1666));
        m_pTips->AddTip(kind, text);
        m_pTips->update();
    }
    emit SrcTestResult(kind, text);
}

void CSetSrcChan::CancelTest()
{
    // The flag is set before the join, so a worker that is still logging in sees it and posts
    // nothing. The call blocks until that login returns, and does nothing more if no thread is
    // held.
    m_bCancel = true;
    if (m_test.joinable())
        m_test.join();
}
