#include "StreamCfgPage.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "RsDevCalls.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"
#include "Tips.h"

#include <vplat/text.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <cstring>

namespace streamsrc {

QString Text(const std::uint8_t* cfg, int offset, int width)
{
    return vtext::FromGbkField(reinterpret_cast<const char*>(cfg + offset), std::size_t(width));
}

void SetText(std::uint8_t* cfg, int offset, int width, const QString& text)
{
    // The field may be filled to its width without a terminator.
    const std::string gbk = vtext::ToGbk(text);
    const std::size_t n = vtext::GbkCutLength(gbk.data(), gbk.size(), std::size_t(width));
    std::memset(cfg + offset, 0, std::size_t(width));
    std::memcpy(cfg + offset, gbk.data(), n);
}

std::uint16_t Word(const std::uint8_t* cfg, int offset) { return std::uint16_t(cfg[offset] | (cfg[offset + 1] << 8)); }

void SetWord(std::uint8_t* cfg, int offset, std::uint16_t v)
{
    cfg[offset] = std::uint8_t(v & 0xFF);
    cfg[offset + 1] = std::uint8_t(v >> 8);
}

} // namespace streamsrc

using namespace streamsrc;

namespace {

QLabel* Label(QWidget* parent, int id, int text)
{
    auto* l = new QLabel(RsText(std::uint32_t(text)), parent);
    RsSetCtrlId(l, id);
    return l;
}

QLineEdit* Edit(QWidget* parent, int id, int maxLength)
{
    auto* e = new QLineEdit(parent);
    RsSetCtrlId(e, id);
    e->setMaxLength(maxLength);
    return e;
}

bool AllDigits(const QString& s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

CIChanStreamCfg::CIChanStreamCfg()
    : CChanPage(1185, 0)
{
    auto* group = new QGroupBox(this);
    RsSetCtrlId(group, 1749);
    group->setGeometry(20, 20, 620, 250);
    Label(this, 1750, 1638)->setGeometry(40, 45, 130, 24);
    m_pAddress = Edit(this, 1758, 15);
    m_pAddress->setGeometry(180, 45, 160, 24);
    Label(this, 1467, 756)->setGeometry(40, 80, 130, 24);
    m_pUser = Edit(this, 1350, 16);
    m_pUser->setGeometry(180, 80, 160, 24);
    Label(this, 1751, 1639)->setGeometry(360, 80, 100, 24);
    m_pPassword = Edit(this, 1676, 16);
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPassword->setGeometry(470, 80, 150, 24);
    Label(this, 1466, 407)->setGeometry(40, 115, 130, 24);
    m_pPort = Edit(this, 1760, 5);
    m_pPort->setGeometry(180, 115, 160, 24);
    Label(this, 1753, 59)->setGeometry(360, 115, 100, 24);
    m_pChannel = Edit(this, 1767, 3);
    m_pChannel->setGeometry(470, 115, 150, 24);
    m_pSubStream = new QCheckBox(RsText(56), this);
    RsSetCtrlId(m_pSubStream, 1407);
    m_pSubStream->setGeometry(40, 150, 130, 24);
    m_pServer = new QCheckBox(RsText(1008), this);
    RsSetCtrlId(m_pServer, 1761);
    m_pServer->setGeometry(180, 150, 160, 24);
    Label(this, 1756, 1640)->setGeometry(40, 185, 130, 24);
    m_pServerIp = Edit(this, 1759, 15);
    m_pServerIp->setGeometry(180, 185, 160, 24);
    Label(this, 1757, 1641)->setGeometry(360, 185, 100, 24);
    m_pServerPort = Edit(this, 1763, 5);
    m_pServerPort->setGeometry(470, 185, 150, 24);
    // A record file on the stream server as source is carried through unchanged; never shown.
    m_pRecord = new QCheckBox(QStringLiteral("使用流媒体录像文件"), this);
    RsSetCtrlId(m_pRecord, 1802);
    m_pRecordFile = Edit(this, 1804, 32);
    auto* test = new CXPButton(RsText(1666), this);
    RsSetCtrlId(test, 1368);
    test->setGeometry(40, 225, 100, 28);
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->hide();

    connect(m_pSubStream, &QCheckBox::clicked, this, &CIChanStreamCfg::OnSubStream);
    connect(m_pRecord, &QCheckBox::clicked, this, &CIChanStreamCfg::OnRecordFile);
    connect(m_pServer, &QCheckBox::clicked, this, &CIChanStreamCfg::OnStreamServer);
    connect(test, &QPushButton::clicked, this, &CIChanStreamCfg::OnBnClickedStreamTest);
    connect(m_pPort, &QLineEdit::textChanged, this, [this] { OnPortChanged(m_pPort, kDevPort); });
    connect(m_pServerPort, &QLineEdit::textChanged, this, [this] { OnPortChanged(m_pServerPort, kServerPort); });
    connect(m_pChannel, &QLineEdit::textChanged, this, &CIChanStreamCfg::OnChannelChanged);
    connect(m_pUser, &QLineEdit::textChanged, this, &CIChanStreamCfg::OnUserChanged);
}

CIChanStreamCfg::~CIChanStreamCfg()
{
    CancelTest();
}

BOOL CIChanStreamCfg::CreateStreamWnd(const CCreateWndInfo* info)
{
    return CreatePage(info);
}

void CIChanStreamCfg::LayoutStreamCtrls()
{
    for (int id : {1368, 1749, 1750, 1758, 1467, 1350, 1751, 1676, 1466, 1760, 1753, 1767, 1407, 1761, 1756, 1759,
                   1757, 1763})
        if (auto* w = RsFindCtrl<QWidget>(this, id)) {
            w->show();
            w->setEnabled(true);
        }
}

void CIChanStreamCfg::InitStreamCfg(std::int32_t login, int channel, const CDeviceInfo* dev, std::uint8_t* cfg)
{
    BindPage(login, channel, dev);
    m_pStreamSrcCfg = cfg;
    if (!cfg)
        return;
    m_bFilling = true;
    m_pAddress->setText(Text(cfg, kDevIp, 16));
    m_pUser->setText(Text(cfg, kUser, 32));
    m_pPassword->setText(Text(cfg, kPassword, 16));
    m_pPort->setText(QString::number(Word(cfg, kDevPort)));
    m_pChannel->setText(QString::number(cfg[kDevChan]));
    m_pSubStream->setChecked(cfg[kStreamKind] == 1);
    m_pServer->setChecked(cfg[kServerUse] == 1);
    const bool record = cfg[kServerUse] == 1 && cfg[kStreamKind] == 2;
    m_pRecord->setChecked(record);
    m_pRecordFile->setText(record ? Text(cfg, kUser, 32) : QString());
    OnSubStream();
    OnRecordFile();
    OnStreamServer();
    m_pServerIp->setText(Text(cfg, kServerIp, 16));
    m_pServerPort->setText(QString::number(Word(cfg, kServerPort)));
    m_bFilling = false;
}

void CIChanStreamCfg::OnSubStream()
{
    const bool on = m_pSubStream->isChecked();
    if (on)
        m_pRecord->setChecked(false);
    m_pRecord->setEnabled(!on && m_pServer->isChecked());
}

void CIChanStreamCfg::OnRecordFile()
{
    const bool on = m_pRecord->isChecked();
    if (on)
        m_pSubStream->setChecked(false);
    m_pSubStream->setEnabled(!on);
    m_pRecordFile->setEnabled(on);
}

void CIChanStreamCfg::OnStreamServer()
{
    const bool on = m_pServer->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_pServerIp), static_cast<QWidget*>(m_pServerPort),
                       static_cast<QWidget*>(m_pRecord), static_cast<QWidget*>(m_pRecordFile)})
        w->setEnabled(on);
}

void CIChanStreamCfg::OnPortChanged(QLineEdit* edit, int offset)
{
    if (m_bFilling || !m_pStreamSrcCfg)
        return;
    const QString t = edit->text();
    const uint v = t.toUInt();
    if (t.size() <= 5 && AllDigits(t) && v >= 1 && v <= 65535)
        return;
    m_bFilling = true;
    edit->setText(QString::number(Word(m_pStreamSrcCfg, offset)));
    m_bFilling = false;
    AfxMessageBox(RsText(2202));
}

void CIChanStreamCfg::OnChannelChanged()
{
    if (m_bFilling)
        return;
    const QString t = m_pChannel->text();
    QString fixed;
    if (!t.isEmpty() && AllDigits(t) && t.toInt() > 0) {
        if (t.toInt() > 64)
            fixed = QStringLiteral("64");
    } else {
        fixed = QStringLiteral("1");
    }
    if (!fixed.isEmpty() && fixed != t) {
        m_bFilling = true;
        m_pChannel->setText(fixed);
        m_bFilling = false;
    }
}

void CIChanStreamCfg::OnUserChanged()
{
    if (m_bFilling || !m_pStreamSrcCfg)
        return;
    const QString t = m_pUser->text().trimmed();
    if (t.contains(QLatin1Char('%')) || t.contains(QLatin1Char('\'')) || t.contains(QChar(0xFF05))) {
        m_bFilling = true;
        m_pUser->setText(Text(m_pStreamSrcCfg, kUser, 32));
        m_bFilling = false;
        AfxMessageBox(RsText(83));
    }
}

void CIChanStreamCfg::GetStreamCfgFromCtrls()
{
    std::uint8_t* cfg = m_pStreamSrcCfg;
    SetText(cfg, kDevIp, 16, m_pAddress->text());
    SetText(cfg, kUser, 32, m_pUser->text());
    SetText(cfg, kPassword, 16, m_pPassword->text());
    SetWord(cfg, kDevPort, std::uint16_t(m_pPort->text().toUInt()));
    cfg[kDevChan] = std::uint8_t(m_pChannel->text().toUInt());
    cfg[kStreamKind] = m_pSubStream->isChecked() ? 1 : 0;
    cfg[kServerUse] = m_pServer->isChecked() ? 1 : 0;
    if (m_pRecord->isChecked()) {
        cfg[kStreamKind] = 2;
        SetText(cfg, kUser, 32, m_pRecordFile->text());
    }
    SetText(cfg, kServerIp, 16, m_pServerIp->text());
    SetWord(cfg, kServerPort, std::uint16_t(m_pServerPort->text().toUInt()));
}

void CIChanStreamCfg::ApplyStreamDefaults()
{
    const std::uint8_t* cfg = m_pStreamSrcCfg;
    m_bFilling = true;
    if (Text(cfg, kDevIp, 16) == QLatin1String("0.0.0.0"))
        m_pAddress->setText(QStringLiteral("1.0.0.0"));
    if (Word(cfg, kDevPort) == 0)
        m_pPort->setText(QStringLiteral("8000"));
    if (cfg[kDevChan] == 0)
        m_pChannel->setText(QStringLiteral("1"));
    m_bFilling = false;
}

bool CIChanStreamCfg::CheckStreamCfg()
{
    const std::uint8_t* cfg = m_pStreamSrcCfg;
    int text = 0;
    if (Text(cfg, kDevIp, 16) == QLatin1String("0.0.0.0"))
        text = 2214;
    else if (Text(cfg, kUser, 32).isEmpty())
        text = 2213;
    else if (cfg[kServerUse] == 1 && Text(cfg, kServerIp, 16) == QLatin1String("0.0.0.0"))
        text = 2215;
    else if (cfg[kServerUse] == 1 && Word(cfg, kServerPort) == 0)
        text = 2216;
    if (text)
        AfxMessageBox(RsText(std::uint32_t(text)));
    return text == 0;
}

BOOL CIChanStreamCfg::SaveStreamCfg(std::int32_t login, int channel, CIChanRuleCfgDlg* rulePage)
{
    if (!m_pStreamSrcCfg || !rulePage)
        return FALSE;
    GetStreamCfgFromCtrls();
    if (m_devInfo.byDVRType != 124 && m_pStreamSrcCfg[kServerUse] == 1 && m_pStreamSrcCfg[kStreamKind] == 2)
        ApplyStreamDefaults();
    if (!CheckStreamCfg())
        return FALSE;
    if (!ZOLT_SetDVRConfig(login, 186, channel, m_pStreamSrcCfg, kSize)) {
        AfxMessageBox(SdkErrorText(rsdev::LastError()));
        return FALSE;
    }
    std::memcpy(rulePage->SavedStreamSrcCfg(), m_pStreamSrcCfg, kSize);
    AfxMessageBox(RsText(183));
    return TRUE;
}

BOOL CIChanStreamCfg::ResumeStreamCfg(std::int32_t login, int channel, int, CIChanRuleCfgDlg* rulePage)
{
    if (!m_pStreamSrcCfg || !rulePage)
        return FALSE;
    std::memcpy(m_pStreamSrcCfg, rulePage->SavedStreamSrcCfg(), kSize);
    CDeviceInfo dev = m_devInfo;
    InitStreamCfg(login, channel, &dev, m_pStreamSrcCfg);
    return TRUE;
}

void CIChanStreamCfg::OnBnClickedStreamTest()
{
    if (IsTesting() || !m_pStreamSrcCfg)
        return;
    GetStreamCfgFromCtrls();
    // The thread gets copies of the texts, bounded by their fields; it never touches the page.
    const std::uint8_t* cfg = m_pStreamSrcCfg;
    const QString address = Text(cfg, kDevIp, 16);
    const std::string ip = vtext::ToGbk(address);
    const std::string user = vtext::ToGbk(Text(cfg, kUser, 32));
    const std::string password = vtext::ToGbk(Text(cfg, kPassword, 16));
    const std::uint16_t port = Word(cfg, kDevPort);
    m_bCancel = false;
    QPointer<CIChanStreamCfg> self(this);
    m_test = std::thread([this, self, address, ip, user, password, port] {
        int kind = 0;
        if (!ip.empty() && ip != "0.0.0.0") {
            CDeviceInfo info{};
            const std::int32_t login = ZOLT_Login_V30(ip.c_str(), port, user.c_str(), password.c_str(), &info);
            if (login >= 0) {
                kind = 2;
                ZOLT_Logout_V30(login);
            }
        }
        if (m_bCancel)
            return;
        const QString text = RsText(kind == 2 ? 1668 : 1667).replace(QLatin1String("%s"), address);
        // Queued to the page's thread; dropped with the page if it is gone by then.
        QMetaObject::invokeMethod(
            self.data(), [self, kind, text] {
                if (self)
                    self->OnTestDone(kind, text, true);
            },
            Qt::QueuedConnection);
    });
}

void CIChanStreamCfg::OnTestDone(int kind, const QString& text, bool last)
{
    if (last && m_test.joinable())
        m_test.join();
    if (CTips* tips = g_pRuleCfgDlg ? g_pRuleCfgDlg->GetTips() : nullptr) {
        tips->SetTitle(RsText(1666));
        tips->AddTip(kind, text);
        tips->update();
    }
    emit StreamTestResult(kind, text);
}

void CIChanStreamCfg::CancelTest()
{
    m_bCancel = true;
    if (m_test.joinable())
        m_test.join();
}
