// The stream-source page of an analysis server that knows its stream sources: the chooser, the
// channel and output lists, the sub-screens of a decoder output read from the decoder, the lookups
// the live views use, and the "already related" question before a save. The decoder and encoder
// platforms are emulated devices answering the matrix calls from records put into their stores.
#include "ErrorText.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"
#include "StreamCfgPage.h"
#include "blockstore.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QComboBox>
#include <QLineEdit>
#include <cstring>
#include <memory>
#include <vector>

using namespace rulestest;
using namespace streamsrc;

namespace {

// Indexes of the devices in the order SetUp hands them to AddAndStart; m_emu.Address, Port and
// Blocks are asked by them, so the two orders must change together.
constexpr int kServer = 0, kEncoder = 1, kDecoder = 2;

// Only the analysis server is logged in to here; the encoder and decoder are known to the page
// just through rows of the global table. A test adds its rows first, builds a record with Record,
// hands it to Load, then drives the combo boxes and SaveStreamCfg, and checks what the server's
// store holds.
class StreamTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        // The tests compare with Chinese literals, so the language is fixed before any text is
        // made.
        g_QmrStrSrc.fSetLangue(2052);
        auto server = emutest::Device("analyser", 124, {0x00, 0x40, 0x48, 0x7c, 0x01, 0x01}, "admin", "s-pw", 1);
        auto encoder = emutest::Device("encoder", 64, {0x00, 0x40, 0x48, 0x7c, 0x01, 0x02}, "enc", "e-pw", 4);
        auto decoder = emutest::Device("decoder", 64, {0x00, 0x40, 0x48, 0x7c, 0x01, 0x03}, "dec", "d-pw", 4);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {server, encoder, decoder}));
        m_login = ZOLT_Login_V30(m_emu.Address(kServer).c_str(), m_emu.Port(kServer), "admin", "s-pw", &m_info);
        ASSERT_GE(m_login, 0);
        m_channel = m_info.byStartChan;
        g_dwDevType = m_info.byDVRType;
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        CCreateWndInfo info = HostRecord(m_host.get());
        ASSERT_TRUE(m_rule.CreateRuleWnd(&info));
        m_page = std::make_unique<CIChanStreamCfg>();
        ASSERT_TRUE(m_page->CreateStreamWnd(&info));
        // The table is global, so each test starts from zero rows and adds its own.
        g_struStreamSrcTable.Clear();
    }
    // Runs also when an assertion in SetUp ended it early, hence the check of m_login. The tables,
    // maps and device type are globals that outlive the fixture and would leak rows into the next
    // test. The page goes first, while the login and the emulator still exist.
    void TearDown() override
    {
        m_page.reset();
        g_struStreamSrcTable.Clear();
        g_mapSrcIndex.clear();
        g_mapSrcKind.clear();
        std::memset(g_struDecChanSrc, 0, sizeof g_struDecChanSrc);
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        g_dwDevType = 0;
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Adds a table row for an emulated device (or a dead port when dev < 0).
    int AddRow(int dev, std::uint8_t kind, const char* user, const char* password, std::uint8_t channels)
    {
        StreamSrcTable& t = g_struStreamSrcTable;
        // The old count becomes the row's index, which is also its position in the source list
        // (combo 1765).
        const int i = t.nCount++;
        const std::string ip = dev >= 0 ? m_emu.Address(dev) : std::string("127.0.0.1");
        // strncpy fills the rest of the field with zeros, so Record can copy all 16 bytes and get
        // a clean field.
        std::strncpy(t.sAddress[i], ip.c_str(), 16);
        t.byType[i] = kind;
        std::strncpy(t.sUser[i], user, 32);
        std::strncpy(t.sPassword[i], password, 16);
        t.byChanNum[i] = channels;
        t.dwPort[i] = dev >= 0 ? m_emu.Port(dev) : emutest::DeadPort();
        return i;
    }
    // Builds the saved record that matches a table row: address, port, user and password are
    // copied from the row so that the page can find it again. The first two bytes hold the record
    // size, low byte first.
    std::vector<std::uint8_t> Record(int row, std::uint8_t channel)
    {
        const StreamSrcTable& t = g_struStreamSrcTable;
        std::vector<std::uint8_t> r(kSize, 0);
        r[0] = kSize & 0xFF;
        r[1] = kSize >> 8;
        std::memcpy(r.data() + kDevIp, t.sAddress[row], 16);
        SetWord(r.data(), kDevPort, std::uint16_t(t.dwPort[row]));
        r[kDevChan] = channel;
        // Row kind 1 stays 1 and every other kind becomes 2: the decoder row (1) is stored as 1,
        // the encoder row (2) as 2.
        r[kSrcKind] = t.byType[row] == 1 ? 1 : 2; // as the page saved it before
        std::memcpy(r.data() + kUser, t.sUser[row], 32);
        std::memcpy(r.data() + kPassword, t.sPassword[row], 16);
        SetWord(r.data(), kServerPort, 554);
        return r;
    }
    // Rows must be in the table before this call, since the layout chosen here depends on them.
    // The record goes into the server's store and is read back through the login, so the page
    // starts from what the device answers.
    void Load(const std::vector<std::uint8_t>& rec)
    {
        ASSERT_TRUE(m_emu.PutBlock(kServer, 187, m_channel, rec));
        std::uint32_t got = 0;
        ASSERT_TRUE(ZOLT_GetDVRConfig(m_login, 187, m_channel, m_live, kSize, &got));
        // The rule window's saved copy starts equal to the live record; a cancelled save is later
        // checked against it.
        std::memcpy(m_rule.SavedStreamSrcCfg(), m_live, kSize);
        m_page->LayoutStreamCtrls();
        m_page->InitStreamCfg(m_login, m_channel, &m_info, m_live);
    }
    std::vector<std::uint8_t> Device()
    {
        // Reads the emulator's store directly rather than through the login, so it shows what a
        // save really wrote.
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(kServer, 187, m_channel, b));
        return b;
    }
    // An encode-joint answer of a platform for one channel.
    void Joined(int dev, int channel, const char* address16, std::uint16_t port, std::uint16_t chan)
    {
        // The address is copied without a terminator and cut at 16 bytes, so a 16-character
        // address fills its field completely.
        std::vector<std::uint8_t> a(ZOLT_MATRIX_ENCODEJOINT_SIZE, 0);
        a[4] = a[5] = 1;
        std::memcpy(a.data() + 8, address16, std::min<std::size_t>(16, std::strlen(address16)));
        std::memset(a.data() + 24, 'Z', 8); // what follows a full field is not part of the address
        SetWord(a.data(), 152, port);
        SetWord(a.data(), 154, chan);
        // The record is keyed by channel: a channel for which no test calls Joined has no relation
        // to report.
        m_emu.Blocks(dev).PutRecord(vemu::kRecordMatrixBase + 4, -1, channel, a);
    }
    QComboBox* Combo(int id) { return RsFindCtrl<QComboBox>(m_page.get(), id); }
    // The host is never shown, so isVisible would be false for every control; isVisibleTo asks
    // whether the control would show if the page did.
    bool Shown(int id) { return RsFindCtrl<QWidget>(m_page.get(), id)->isVisibleTo(m_page.get()); }
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    // Stays -1 until a login succeeds; TearDown logs out only from 0 up.
    std::int32_t m_login = -1;
    int m_channel = 1;
    CDeviceInfo m_info{};
    std::unique_ptr<QWidget> m_host;
    CIChanRuleCfgDlg m_rule;
    std::unique_ptr<CIChanStreamCfg> m_page;
    std::uint8_t m_live[kSize]{};
};

TEST_F(StreamTable, EmptyTableEditsTheSourceInThePlainFields)
{
    // The record names a source, but no row was added, so the page must fall back to the plain
    // fields.
    auto rec = std::vector<std::uint8_t>(kSize, 0);
    std::memcpy(rec.data() + kDevIp, "10.1.2.3", 8);
    std::memcpy(rec.data() + kUser, "viewer", 6);
    SetWord(rec.data(), kDevPort, 8000);
    rec[kDevChan] = 1;
    ASSERT_NO_FATAL_FAILURE(Load(rec));
    EXPECT_FALSE(m_page->IsTableLayout());
    for (int id : {1758, 1350, 1676, 1760, 1767})
        EXPECT_TRUE(Shown(id)) << id;
    for (int id : {1765, 1562, 1775})
        EXPECT_FALSE(Shown(id)) << id;
}

TEST_F(StreamTable, EncoderRowFillsListsLookupsAndSavesChannelAndKind)
{
    // The unreachable row comes first, so the encoder is row 1 and a page that merely selected the
    // first entry would fail.
    const int dead = AddRow(-1, 1, "x", "y", 8);
    const int enc = AddRow(kEncoder, 2, "enc", "e-pw", 4);
    ASSERT_NO_FATAL_FAILURE(Load(Record(enc, 2)));
    ASSERT_TRUE(m_page->IsTableLayout());
    EXPECT_TRUE(Shown(1765));
    EXPECT_TRUE(Shown(1562));
    EXPECT_FALSE(Shown(1758));
    EXPECT_FALSE(Shown(1775)); // no display flag
    EXPECT_EQ(Combo(1765)->count(), 2);
    EXPECT_EQ(Combo(1765)->currentIndex(), enc);
    const QString addr = QString::fromStdString(m_emu.Address(kEncoder));
    EXPECT_EQ(Combo(1765)->currentText(), QStringLiteral("标清编码器_%1_%2").arg(addr).arg(m_emu.Port(kEncoder)));
    EXPECT_EQ(Combo(1562)->count(), 4);
    // Channels count from 1 and list entries from 0: channel 2 is entry 1.
    EXPECT_EQ(Combo(1562)->currentIndex(), 1);
    EXPECT_EQ(Combo(1562)->itemText(3), QStringLiteral("通道04"));
    // Kinds are keyed by address and port together, so the two rows give two entries even when
    // they share an address.
    EXPECT_EQ(g_mapSrcKind[QStringLiteral("%1_%2").arg(addr).arg(m_emu.Port(kEncoder))], 2);
    EXPECT_EQ(g_mapSrcKind.size(), 2u);
    EXPECT_EQ(g_mapSrcIndex[addr], m_emu.Address(kEncoder) == "127.0.0.1" ? dead : enc); // first row of an address

    // Unchanged: saved without the question although the channel is related.
    Joined(kEncoder, 2, "10.0.0.9", 8000, 3);
    m_boxes.Clear();
    ASSERT_TRUE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule));
    // A single box, the success text, proves that no question came before it.
    EXPECT_EQ(m_boxes.Boxes().size(), 1) << m_boxes.Boxes().first().text.toStdString();
    EXPECT_EQ(LastBox(), RsText(183));
    EXPECT_EQ(Device()[kSrcKind], 2);

    // Another channel of the encoder, related to another analysis channel: the operator is asked.
    Joined(kEncoder, 4, "1234567890123456", 8001, 7);
    // Entry 3 is channel 4, the one just given a relation.
    Combo(1562)->setCurrentIndex(3);
    m_boxes.QueueAnswer(IDCANCEL);
    const auto before = Device();
    EXPECT_FALSE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule));
    // All 16 characters of the address appear and none of the filler behind them.
    EXPECT_EQ(LastBox(), QStringLiteral("取流通道已经被IP:1234567890123456,port:8001,channel:7 关联！是否继续？"));
    EXPECT_EQ(Device(), before);
    EXPECT_EQ(std::memcmp(m_live, m_rule.SavedStreamSrcCfg(), kSize), 0);
    EXPECT_EQ(Combo(1562)->currentIndex(), 1); // the page shows the saved record again

    // Cancel put the list back to channel 2, so channel 4 has to be chosen again before the
    // question is answered with OK.
    Combo(1562)->setCurrentIndex(3);
    m_boxes.QueueAnswer(IDOK);
    ASSERT_TRUE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule)) << LastBox().toStdString();
    EXPECT_EQ(LastBox(), RsText(183));
    EXPECT_EQ(Device()[kDevChan], 4);

    // A row that cannot be reached still saves, and says so.
    Combo(1765)->setCurrentIndex(dead);
    // Setting the index from code does not emit the combo's activated signal, so the handler is
    // called directly; it refills the channel list from the row's count, 8 instead of 4.
    m_page->OnCbnSelchangeStreamSource();
    EXPECT_EQ(Combo(1562)->count(), 8);
    Combo(1562)->setCurrentIndex(0);
    ASSERT_TRUE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule));
    EXPECT_EQ(LastBox(), RsText(183) + RsText(2542));
    const auto dev = Device();
    EXPECT_EQ(dev[kSrcKind], 1);
    // The record keeps the port in 16 bits, so the table's wider value is narrowed before
    // comparing.
    EXPECT_EQ(Word(dev.data(), kDevPort), std::uint16_t(g_struStreamSrcTable.dwPort[dead]));
}

TEST_F(StreamTable, DecoderOutputListsItsSubScreensAndFindsTheFrontEndSource)
{
    // Turns on display mode, which the encoder test leaves off and where list 1775 therefore stays
    // hidden.
    g_struStreamSrcTable.byDecoderData = 1;
    AddRow(kEncoder, 2, "enc", "e-pw", 4);
    const int dec = AddRow(kDecoder, 1, "dec", "d-pw", 4);
    // One VGA and two BNC outputs make a list of three, VGA first, so BNC 2 is entry 2. The HD
    // flag selects the name prefix checked below.
    g_struStreamSrcTable.byVGA[dec] = 1;
    g_struStreamSrcTable.byBNC[dec] = 2;
    g_struStreamSrcTable.bySlot[dec] = 7;
    g_struStreamSrcTable.byHD[dec] = 1;
    // Output BNC 2 (8 + 2) shows three sub-screens, decoder channels 5, 6, 9 of slot 7.
    std::vector<std::uint8_t> disp(ZOLT_MATRIX_DISPLAYCFG_SIZE, 0);
    disp[8] = 3;
    disp[12] = 5, disp[13] = 6, disp[14] = 9;
    disp[32] = disp[33] = disp[34] = 7;
    m_emu.Blocks(kDecoder).PutRecord(vemu::kRecordMatrixBase + 3, -1, 10, disp);
    std::vector<std::uint8_t> chan(ZOLT_MATRIX_DECCHAN_SIZE, 0);
    std::memcpy(chan.data() + kDevIp, "10.7.7.7", 8);
    SetWord(chan.data(), kDevPort, 8000);
    chan[kDevChan] = 3;
    std::memcpy(chan.data() + kUser, "front", 5);
    // Stored for decoder channel 6 only, the channel behind the second sub-screen.
    m_emu.Blocks(kDecoder).PutRecord(vemu::kRecordMatrixBase + 2, -1, 6, chan);

    auto rec = Record(dec, 3); // the third output of the list
    rec[kDispOutput] = 10;
    // Sub-screen 2 is entry 1, whose byte disp[13] gives decoder channel 6; the page then reads
    // that channel's source into g_struDecChanSrc.
    rec[kSubScreen] = 2;
    ASSERT_NO_FATAL_FAILURE(Load(rec));
    ASSERT_TRUE(m_page->IsDisplayMode());
    EXPECT_TRUE(Shown(1775));
    EXPECT_TRUE(Shown(1793));
    EXPECT_TRUE(Combo(1765)->currentText().startsWith(QStringLiteral("高清解码器_")));
    ASSERT_EQ(Combo(1562)->count(), 3);
    EXPECT_EQ(Combo(1562)->itemText(0), QStringLiteral("VGA输出01"));
    EXPECT_EQ(Combo(1562)->itemText(2), QStringLiteral("BNC输出02"));
    EXPECT_EQ(Combo(1562)->currentIndex(), 2);
    ASSERT_EQ(Combo(1775)->count(), 3);
    EXPECT_EQ(Combo(1775)->currentIndex(), 1);
    EXPECT_EQ(m_page->DecoderRow(), dec);
    EXPECT_EQ(m_page->DecoderChannel(), 6);
    EXPECT_EQ(std::memcmp(g_struDecChanSrc, chan.data() + kDevBlock, kDevBlockSize), 0);

    // An output the decoder cannot describe: the error is shown and the lists stay.
    m_boxes.Clear();
    // Entry 0 is the VGA output, for which the decoder's store holds no display record.
    Combo(1562)->setCurrentIndex(0);
    m_page->OnCbnSelchangeChannel();
    EXPECT_EQ(LastBox(), SdkErrorText(ZOLT_ERR_NOSUPPORT));
    EXPECT_EQ(m_boxes.Boxes().size(), 1);
    EXPECT_EQ(Combo(1775)->count(), 3);
    Combo(1562)->setCurrentIndex(2);

    // The save asks the decoder about the decoder channel behind the sub-screen.
    Joined(kDecoder, 6, "10.0.0.1", 8000, 1);
    m_boxes.Clear();
    // Entry 2 leads through disp[14] to channel 9, which has no joint record, so the save goes
    // through without a question.
    Combo(1775)->setCurrentIndex(2); // channel 9: not related
    m_page->OnCbnSelchangeSubScreen();
    ASSERT_TRUE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule)) << LastBox().toStdString();
    auto dev = Device();
    EXPECT_EQ(dev[kSrcKind], 1);
    EXPECT_EQ(dev[kDispOutput], 10);
    EXPECT_EQ(dev[kSubScreen], 3);
    // The channel field holds the output's place in the list, 3, not decoder channel 9.
    EXPECT_EQ(dev[kDevChan], 3);
    Combo(1775)->setCurrentIndex(1); // channel 6: related
    m_page->OnCbnSelchangeSubScreen();
    m_boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule));
    // (After Cancel the page shows the saved record again and reads its sub-screen's source.)
    m_boxes.Clear();
    Combo(1775)->setCurrentIndex(1);
    m_page->OnCbnSelchangeSubScreen();
    m_boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(m_page->SaveStreamCfg(m_login, m_channel, &m_rule));
    ASSERT_GE(m_boxes.Boxes().size(), 1);
    // The first box is checked, not the last, because reloading the saved record after Cancel may
    // add boxes of its own.
    EXPECT_EQ(m_boxes.Boxes()[0].text, QStringLiteral("取流通道已经被IP:10.0.0.1,port:8000,channel:1 关联！是否继续？"));
    // Back on sub-screen 3, the last one saved, and the device still holds that record.
    EXPECT_EQ(Combo(1775)->currentIndex(), 2);
    EXPECT_EQ(Device(), dev);
}

} // namespace
