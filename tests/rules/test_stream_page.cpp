// The stream-source page against an emulated analyser: the record read from the device, edited and
// written back byte for byte, the field checks, resume, and the connection test on its thread (also
// when the page is closed while the test runs).
#include "RsSkin.h"
#include "RuleCfgDlg.h"
#include "StreamCfgPage.h"
#include "Tips.h"
#include "device_bounds.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <cstring>
#include <memory>
#include <vector>

using namespace rulestest;
using namespace streamsrc;

namespace {

// Drives the stream-source page through the whole path of its record: seeded on the emulated
// device, read through the library, edited in the page and saved back. Load must run before a test
// touches the page, since it fills both the live record the page works on and the saved copy held
// by the rule dialog. Saving refreshes that saved copy, and resuming goes the other way and
// restores the live record from it. The connection tests need a running device as well, because
// the page logs in to the address in its fields.
class StreamPage : public ::testing::Test {
protected:
    // The login supplies the channel and device type, and the type is stored in its global before
    // either window is created.
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        vemu::CDeviceSpec s = emutest::Device("analyser", 111, {0x00, 0x40, 0x48, 0x7c, 0x00, 0x03}, "admin", "s-pw", 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "s-pw", &m_info);
        ASSERT_GE(m_login, 0);
        m_channel = m_info.byStartChan;
        g_dwDevType = m_info.byDVRType;
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        CCreateWndInfo info = HostRecord(m_host.get());
        ASSERT_TRUE(m_rule.CreateRuleWnd(&info));
        m_page = std::make_unique<CIChanStreamCfg>();
        ASSERT_TRUE(m_page->CreateStreamWnd(&info));
    }
    // The page is destroyed before the logout, as it was bound to this login. The check on the
    // login covers a SetUp that failed early.
    void TearDown() override
    {
        m_page.reset();
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        g_dwDevType = 0;
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Puts a record on the device and binds the page to it as the channel model does.
    void Load(const std::vector<std::uint8_t>& rec)
    {
        ASSERT_TRUE(m_emu.PutBlock(0, 187, m_channel, rec));
        std::uint32_t got = 0;
        // Reads the record back through the library instead of copying it over, so the page starts
        // from what a real read delivers.
        ASSERT_TRUE(ZOLT_GetDVRConfig(m_login, 187, m_channel, m_live, kSize, &got));
        // The saved copy starts equal to the live record; resume and the check after a save both
        // rely on it.
        std::memcpy(m_rule.SavedStreamSrcCfg(), m_live, kSize);
        m_page->LayoutStreamCtrls();
        // The page keeps working on m_live itself: after a resume the test finds the restored
        // values in this array.
        m_page->InitStreamCfg(m_login, m_channel, &m_info, m_live);
    }
    std::vector<std::uint8_t> Device()
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(0, 187, m_channel, b));
        return b;
    }
    // Builds a full record around the three values that vary between tests. The other fields are
    // fixed: channel 2, password "pw" and server port 554.
    static std::vector<std::uint8_t> Record(const char* ip, std::uint16_t port, const char* user)
    {
        std::vector<std::uint8_t> r(kSize, 0);
        r[0] = kSize & 0xFF;
        r[1] = kSize >> 8;
        // The filler is the index times 7 cut to a byte, for example 37 * 7 = 259 becomes 3.
        // Neighbouring bytes differ, so a shifted or cleared range shows up. It is written before
        // the fields so that they win.
        for (int i = 0; i < kSize; ++i) // bytes the library does not use go back as they came
            if ((i >= 24 && i < 152) || (i >= 240 && i < 368) || (i >= 377 && i < 444))
                r[std::size_t(i)] = std::uint8_t(i * 7);
        std::memcpy(r.data() + kDevIp, ip, std::strlen(ip));
        SetWord(r.data(), kDevPort, port);
        r[kDevChan] = 2;
        // Copies no terminator, so a name of 32 characters can fill its field completely.
        std::memcpy(r.data() + kUser, user, std::strlen(user));
        std::memcpy(r.data() + kPassword, "pw", 2);
        SetWord(r.data(), kServerPort, 554);
        return r;
    }
    QLineEdit* Edit(int id) { return RsFindCtrl<QLineEdit>(m_page.get(), id); }
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::int32_t m_login = -1;
    int m_channel = 1;
    CDeviceInfo m_info{};
    std::unique_ptr<QWidget> m_host;
    // Declared before the page and therefore destroyed after it. The test that closes the page
    // early still reads this dialog's tips window.
    CIChanRuleCfgDlg m_rule;
    std::unique_ptr<CIChanStreamCfg> m_page;
    // Has to live as long as the page, which works on this array directly.
    std::uint8_t m_live[kSize]{};
};

TEST_F(StreamPage, EditedRecordIsWrittenByteForByte)
{
    const auto rec = Record("10.1.2.3", 8000, "viewer");
    ASSERT_NO_FATAL_FAILURE(Load(rec));
    EXPECT_EQ(Edit(1758)->text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Edit(1767)->text(), QStringLiteral("2"));
    Edit(1760)->setText(QStringLiteral("9000"));
    ASSERT_TRUE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule)) << LastBox().toStdString();
    EXPECT_EQ(LastBox(), RsText(183));
    // The expected record is the original with only the port replaced, so the comparison also
    // covers the filler bytes that the page does not show.
    auto want = rec;
    SetWord(want.data(), kDevPort, 9000);
    EXPECT_EQ(Device(), want);
    // A successful save must also move the saved copy forward, or a later resume would bring back
    // the old port.
    EXPECT_EQ(std::memcmp(m_rule.SavedStreamSrcCfg(), want.data(), kSize), 0);
}

TEST_F(StreamPage, RecordFileOfFullWidthTravelsThrough)
{
    const char* file = "record-file-name-of-32-chars-abc"; // fills the field, no terminator
    ASSERT_EQ(std::strlen(file), 32u);
    // Address, port and channel are left empty or zero on purpose, to make the first save fill in
    // its defaults.
    auto rec = Record("0.0.0.0", 0, file);
    rec[kServerUse] = 1;
    rec[kStreamKind] = 2;
    std::memcpy(rec.data() + kServerIp, "10.9.9.9", 8);
    rec[kDevChan] = 0;
    ASSERT_NO_FATAL_FAILURE(Load(rec));
    // The first save fills the defaults into the controls and refuses the empty address.
    EXPECT_FALSE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule));
    EXPECT_EQ(LastBox(), RsText(2214));
    EXPECT_EQ(Edit(1758)->text(), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(Edit(1760)->text(), QStringLiteral("8000"));
    EXPECT_EQ(Edit(1767)->text(), QStringLiteral("1"));
    // The refused save changed the controls only; the device still holds the record as it was
    // loaded.
    EXPECT_EQ(Device(), rec);
    ASSERT_TRUE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule)) << LastBox().toStdString();
    const auto dev = Device();
    EXPECT_EQ(dev[kStreamKind], 2);
    // Compares exactly 32 bytes, as no terminator follows the name. A copy that reserved room for
    // one would lose the last character.
    EXPECT_EQ(std::memcmp(dev.data() + kUser, file, 32), 0);
    EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char*>(dev.data() + kDevIp)), QStringLiteral("1.0.0.0"));
}

TEST_F(StreamPage, FieldChecksWhileTyping)
{
    ASSERT_NO_FATAL_FAILURE(Load(Record("10.1.2.3", 8000, "viewer")));
    // Too large, partly numeric and empty are all turned back to 8000 with the same message. Each
    // round therefore starts from a valid port again.
    for (const char* port : {"70000", "12a", ""}) {
        m_boxes.Clear();
        Edit(1760)->setText(QString::fromLatin1(port));
        EXPECT_EQ(Edit(1760)->text(), QStringLiteral("8000")) << port;
        EXPECT_EQ(LastBox(), RsText(2202)) << port;
    }
    // The channel is corrected to the range 1 to 64: 0 and text become 1, 99 becomes 64, and 12
    // stays as typed.
    const struct {
        const char* typed;
        const char* shown;
    } channels[] = {{"0", "1"}, {"x", "1"}, {"99", "64"}, {"12", "12"}};
    for (const auto& c : channels) {
        Edit(1767)->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(Edit(1767)->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    m_boxes.Clear();
    Edit(1350)->setText(QStringLiteral("a%b"));
    // A name with a percent sign is not stripped of it: the whole edit is undone and the loaded
    // name returns.
    EXPECT_EQ(Edit(1350)->text(), QStringLiteral("viewer"));
    EXPECT_EQ(LastBox(), RsText(83));
}

TEST_F(StreamPage, ResumeAfterAFailedSaveShowsTheSavedValues)
{
    ASSERT_NO_FATAL_FAILURE(Load(Record("10.1.2.3", 8000, "viewer")));
    Edit(1350)->setText(QString());
    EXPECT_FALSE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule));
    EXPECT_EQ(LastBox(), RsText(2213));
    // The empty name was refused, so the saved copy still holds "viewer", and resuming puts it
    // back in the field.
    ASSERT_TRUE(m_page->ResumeStreamCfg(m_login, m_channel, 0, &m_rule));
    EXPECT_EQ(Edit(1350)->text(), QStringLiteral("viewer"));
    // Resuming must restore the live record as well as the controls, or a later save would start
    // from stale bytes.
    EXPECT_EQ(std::memcmp(m_live, m_rule.SavedStreamSrcCfg(), kSize), 0);
}

TEST_F(StreamPage, ConnectionTestReportsToTheTipsWindow)
{
    const std::string addr = m_emu.Address(0);
    ASSERT_NO_FATAL_FAILURE(Load(Record(addr.c_str(), m_emu.Port(0), "admin")));
    // The record carries the password "pw", which this device does not accept, so the right one is
    // typed in first.
    Edit(1676)->setText(QStringLiteral("s-pw"));
    QSignalSpy spy(m_page.get(), &CIChanStreamCfg::StreamTestResult);
    RsFindCtrl<QPushButton>(m_page.get(), 1368)->click();
    RsFindCtrl<QPushButton>(m_page.get(), 1368)->click(); // ignored while the first runs
    ASSERT_TRUE(WaitFor([&] { return spy.count() >= 1 && !m_page->IsTesting(); }));
    // Exactly one report after two clicks shows that the second did not start or queue another
    // test.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 2);
    EXPECT_EQ(spy[0][1].toString(), RsText(1668).replace(QLatin1String("%s"), QString::fromStdString(addr)));
    ASSERT_GE(m_rule.GetTips()->RowCount(), 1);
    EXPECT_EQ(m_rule.GetTips()->RowImage(0), 2);

    Edit(1676)->setText(QStringLiteral("wrong"));
    RsFindCtrl<QPushButton>(m_page.get(), 1368)->click();
    ASSERT_TRUE(WaitFor([&] { return spy.count() >= 2 && !m_page->IsTesting(); }));
    EXPECT_EQ(spy[1][0].toInt(), 0);
}

TEST_F(StreamPage, ClosingThePageDuringATestCancelsAndJoinsIt)
{
    const std::string addr = m_emu.Address(0);
    ASSERT_NO_FATAL_FAILURE(Load(Record(addr.c_str(), m_emu.Port(0), "admin")));
    // The login hangs until its time-out: the close waits for it, however soon it comes.
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.connectMs = 500; });
    // Muted before the click, so the login is still waiting for an answer when the page is closed.
    m_emu.SetMute(0, true);
    RsFindCtrl<QPushButton>(m_page.get(), 1368)->click();
    ASSERT_TRUE(m_page->IsTesting());
    // Counted after the click, so that a row added when the test starts is not mistaken for a late
    // result.
    const int rows = m_rule.GetTips()->RowCount();
    // Returns only once the test thread has ended; the shortened connect time-out bounds the wait.
    m_page.reset();
    m_emu.SetMute(0, false);
    // Delivers whatever was still queued. A result that got past the closed page would add a row
    // and fail the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_rule.GetTips()->RowCount(), rows);
}

} // namespace
