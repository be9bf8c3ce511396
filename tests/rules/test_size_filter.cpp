// The global size-filter page against an emulated analyser: boxes drawn over the live video and
// saved, actual sizes typed with a calibrated camera, the checks, and a failed read that must not
// lead to a cleared filter being written.
#include "CalibRecord.h"
#include "ChanIntelCfg.h"
#include "GlobalSizeFilter.h"
#include "RsSkin.h"
#include "blockstore.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

using namespace rulestest;

namespace {

// Drives the size-filter page against a private emulated device for each test. A fixture test
// seeds the device's stored block, binds the page with InitSizeFilterCfg, acts through the page's
// own controls, saves, and reads the block back. Comparing the write count before and after a save
// tells whether anything was sent, which the block's content alone cannot show. The device type
// and analytics version are globals, so they are set before the page is created and cleared
// afterwards to keep tests apart. The last test works without the fixture because both values
// change with each table row.
class SizeFilter : public ::testing::Test {
protected:
    // The order matters: the library comes up first, the device must run before the login, and the
    // login reply supplies the start channel and device type used below. The fatal asserts stop
    // the set-up at the first failed step, and the test body is then skipped.
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        auto s = emutest::Device("analyser", 63, {0x00, 0x40, 0x48, 0x7c, 0x04, 0x01}, "admin", "f-pw", 2);
        s.frameRate = 10;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "f-pw", &m_info);
        ASSERT_GE(m_login, 0);
        m_channel = m_info.byStartChan;
        g_dwDevType = m_info.byDVRType;
        // In the table of the last test, device type 63 offers pixel sizes at 2.7.0 but not at
        // 2.6.9. The fixture tests use mode index 1 for pixel sizes and 2 for actual sizes.
        g_strVcaVersion = QStringLiteral("2.7.0");
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        CCreateWndInfo info = HostRecord(m_host.get());
        info.rcArea = RS_RECT{0, 35, 720, 655};
        m_page = std::make_unique<CGlobalSizeFilter>();
        ASSERT_TRUE(m_page->CreateSizeFilterWnd(&info));
        m_host->show();
    }
    // This also runs when SetUp stopped half way, hence the check on the login. The page goes
    // first because it was bound to the login that is closed next.
    void TearDown() override
    {
        m_page.reset();
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        g_dwDevType = 0;
        g_strVcaVersion.clear();
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Stores a filter straight on the emulated device, without passing through the page. A
    // negative channel means the fixture's own channel.
    void Put(const VcaSizeFilter& f, int channel = -1)
    {
        std::vector<std::uint8_t> b(sizeof f);
        std::memcpy(b.data(), &f, sizeof f);
        ASSERT_TRUE(m_emu.PutBlock(0, ZOLT_GET_VCA_SIZEFILTER, channel < 0 ? m_channel : channel, b));
    }
    // Reads what the device holds now. A block of the wrong size leaves the result all zero
    // instead of copying past either buffer.
    VcaSizeFilter Device()
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(0, ZOLT_GET_VCA_SIZEFILTER, m_channel, b));
        VcaSizeFilter f{};
        if (b.size() == sizeof f)
            std::memcpy(&f, b.data(), sizeof f);
        return f;
    }
    // Writes are counted under the same command as the one used to read the block. Tests compare
    // two readings of the count, so its starting value does not matter.
    std::uint64_t Writes() { return m_emu.Blocks(0).WriteCount(ZOLT_GET_VCA_SIZEFILTER); }
    // Sets the calibration state on the device, not on the page. A page that is already bound
    // meets the change at its next mode choice, as the actual-size test does.
    void Calibrated(bool on)
    {
        std::vector<std::uint8_t> b(260, 0);
        b[4] = on ? 1 : 0;
        b[5] = 2;
        ASSERT_TRUE(m_emu.PutBlock(0, ZOLT_GET_VCA_CALIBRATION, m_channel, b));
    }
    // Changing the index from code does not emit the combo box's activated signal, which only a
    // user's pick does, so the handler is called by hand.
    void Choose(int index)
    {
        RsFindCtrl<QComboBox>(m_page.get(), CGlobalSizeFilter::IDC_MODE)->setCurrentIndex(index);
        m_page->OnCbnSelchangeFilterMode();
    }
    QLineEdit* Edit(int id) { return RsFindCtrl<QLineEdit>(m_page.get(), id); }
    void Click(QPoint pt)
    {
        QTest::mouseMove(m_page->Video(), pt);
        QTest::mouseClick(m_page->Video(), Qt::LeftButton, Qt::NoModifier, pt);
    }
    // Gives the newest recorded message, or an empty string when there is none. Clear the recorder
    // before a step, or an older message may satisfy the check.
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::int32_t m_login = -1;
    int m_channel = 1;
    CDeviceInfo m_info{};
    std::unique_ptr<QWidget> m_host;
    // Declared after the host so that it is destroyed before it, even without TearDown.
    std::unique_ptr<CGlobalSizeFilter> m_page;
};

TEST_F(SizeFilter, PixelBoxesDrawnOverVideoAreSaved)
{
    VcaSizeFilter f{};
    f.Active = 1;
    f.Mode = 0;
    f.Res[0] = 0x77; // kept as read
    f.MaxRect = {0.1f, 0.1f, 0.5f, 0.5f};
    f.MinRect = {0.2f, 0.2f, 0.1f, 0.1f};
    ASSERT_NO_FATAL_FAILURE(Put(f));
    ASSERT_TRUE(m_page->InitSizeFilterCfg(m_login, m_channel, &m_info));
    EXPECT_EQ(m_page->ModeIndex(), 1);
    // Rectangles are stored as fractions and shown scaled: a width of 0.5 gives 220.00, so the
    // full width counts as 440.
    EXPECT_EQ(Edit(CGlobalSizeFilter::IDC_MAX_W)->text(), QStringLiteral("220.00"));
    m_page->ShowSizeFilterWnd(true);
    ASSERT_TRUE(m_page->LiveView().IsPlaying());
    const quint64 start = m_page->Video()->PaintedFrames();
    // Two more painted frames prove that the video keeps running before anything is drawn over it.
    ASSERT_TRUE(WaitFor([&] { return m_page->Video()->PaintedFrames() >= start + 2; }));

    // Unchanged: nothing is written.
    const auto writes = Writes();
    ASSERT_TRUE(m_page->SaveGlobalSizeFilterInfo());
    EXPECT_EQ(Writes(), writes);

    RsFindCtrl<QPushButton>(m_page.get(), CGlobalSizeFilter::IDC_DRAW_MAX)->click();
    // First corner: 44 of 440 across and 36 of 360 down both give 0.1.
    Click({44, 36});
    Click({30, 30}); // left of and above the first corner: still in progress
    QTest::mouseMove(m_page->Video(), {300, 200});
    // Opposite corner: 396/440 and 324/360 both give 0.9, so each side is 0.9 - 0.1 = 0.8, shown
    // as 0.8 * 440 = 352.00. The mouse move before it only passes through and must not end the
    // box.
    Click({396, 324});
    EXPECT_EQ(Edit(CGlobalSizeFilter::IDC_MAX_W)->text(), QStringLiteral("352.00"));
    m_page->Video()->repaint();
    ASSERT_TRUE(m_page->grab().save(GrabDir() + QStringLiteral("/size-filter-pixel.png")));
    ASSERT_TRUE(m_page->SaveGlobalSizeFilterInfo()) << LastBox().toStdString();
    const VcaSizeFilter dev = Device();
    EXPECT_EQ(dev.Res[0], 0x77);
    EXPECT_FLOAT_EQ(dev.MaxRect.fX, 0.1f);
    EXPECT_FLOAT_EQ(dev.MaxRect.fWidth, 0.8f);
    EXPECT_FLOAT_EQ(dev.MaxRect.fHeight, 0.8f);
    // Only the maximum box was redrawn, so the minimum must come back bit for bit and not merely
    // nearly equal.
    EXPECT_EQ(std::memcmp(&dev.MinRect, &f.MinRect, sizeof f.MinRect), 0);
    // After a successful save the page's saved copy must match the device, since that copy
    // describes what was last stored.
    EXPECT_EQ(std::memcmp(&dev, &m_page->Saved(), sizeof dev), 0);
}

TEST_F(SizeFilter, ActualSizesNeedCalibrationAndAreChecked)
{
    ASSERT_NO_FATAL_FAILURE(Calibrated(false));
    ASSERT_TRUE(m_page->InitSizeFilterCfg(m_login, m_channel, &m_info));
    EXPECT_EQ(m_page->ModeIndex(), 0);
    Choose(2);
    EXPECT_EQ(LastBox(), RsText(2380));
    // The refused choice must leave no trace: the working filter stays off and the list falls back
    // to its first entry.
    EXPECT_EQ(m_page->Working().Active, 0);
    EXPECT_EQ(m_page->ModeIndex(), 0);

    ASSERT_NO_FATAL_FAILURE(Calibrated(true));
    Choose(2);
    ASSERT_EQ(m_page->Working().Active, 1);
    ASSERT_EQ(m_page->Working().Mode, 1);
    // Each row gives a typed text and what the field turns it into at once: 60 is cut to 50, a
    // second dot is dropped, and a text without a number becomes 0. The last row leaves a minimum
    // height of 2 over a maximum of 1.2, which the next save needs.
    const struct {
        int id;
        const char* typed;
        const char* shown;
    } typing[] = {{CGlobalSizeFilter::IDC_MAX_W, "60", "50"}, {CGlobalSizeFilter::IDC_MAX_H, "1.2.", "1.2"},
                  {CGlobalSizeFilter::IDC_MIN_W, "x", "0"},   {CGlobalSizeFilter::IDC_MIN_H, "2", "2"}};
    for (const auto& t : typing) {
        Edit(t.id)->setText(QString::fromLatin1(t.typed));
        EXPECT_EQ(Edit(t.id)->text(), QString::fromLatin1(t.shown)) << t.typed;
    }
    // The minimum height above the maximum height is refused.
    m_boxes.Clear();
    EXPECT_FALSE(m_page->SaveGlobalSizeFilterInfo());
    EXPECT_EQ(LastBox(), RsText(2197));
    // With 1 below 1.2 the same save now passes, so the height order was the only obstacle.
    Edit(CGlobalSizeFilter::IDC_MIN_H)->setText(QStringLiteral("1"));
    ASSERT_TRUE(m_page->SaveGlobalSizeFilterInfo()) << LastBox().toStdString();
    VcaSizeFilter dev = Device();
    EXPECT_EQ(dev.Mode, 1);
    EXPECT_FLOAT_EQ(dev.MaxRect.fWidth, 50.f);
    EXPECT_FLOAT_EQ(dev.MaxRect.fHeight, 1.2f);
    EXPECT_FLOAT_EQ(dev.MinRect.fHeight, 1.f);

    // Switching calibration off drops the actual size without asking when told so.
    EXPECT_EQ(m_page->DisableActualSizeFilter(false), 1);
    dev = Device();
    EXPECT_EQ(dev.Active, 0);
    EXPECT_EQ(m_page->DisableActualSizeFilter(false), 2);

    // All four sizes zero with the filter on.
    Choose(2);
    for (int id : {CGlobalSizeFilter::IDC_MAX_W, CGlobalSizeFilter::IDC_MAX_H, CGlobalSizeFilter::IDC_MIN_W,
                   CGlobalSizeFilter::IDC_MIN_H})
        Edit(id)->setText(QStringLiteral("0"));
    m_boxes.Clear();
    EXPECT_FALSE(m_page->SaveGlobalSizeFilterInfo());
    EXPECT_EQ(LastBox(), RsText(2192));
}

TEST_F(SizeFilter, FailedReadNeverWritesAClearedFilter)
{
    VcaSizeFilter f{};
    f.Active = 1;
    f.Mode = 0;
    f.MaxRect = {0.1f, 0.1f, 0.5f, 0.5f};
    ASSERT_NO_FATAL_FAILURE(Put(f));
    // The page was bound to channel 2 before; then the read of channel 1 fails.
    VcaSizeFilter other{};
    other.Active = 1;
    other.MaxRect = {0.3f, 0.3f, 0.2f, 0.2f};
    ASSERT_NO_FATAL_FAILURE(Put(other, m_channel + 1));
    ASSERT_TRUE(m_page->InitSizeFilterCfg(m_login, m_channel + 1, &m_info));
    // Armed only after the first binding has succeeded, so the failure hits the read made by the
    // next InitSizeFilterCfg.
    m_emu.FailNextCall(0, ZOLT_ERR_NETWORK_RECV_TIMEOUT);
    // Binding returns true even though the read failed; IsReadOk is what tells the two apart.
    ASSERT_TRUE(m_page->InitSizeFilterCfg(m_login, m_channel, &m_info));
    EXPECT_FALSE(m_page->IsReadOk());
    EXPECT_EQ(LastBox(), RsText(2190));
    const auto writes = Writes();
    m_boxes.Clear();
    // This save is refused without a write, but it reads the device again. The injected failure is
    // used up by then, so the page ends up with the real filter.
    EXPECT_FALSE(m_page->SaveGlobalSizeFilterInfo());
    EXPECT_EQ(Writes(), writes);
    const VcaSizeFilter dev = Device();
    EXPECT_EQ(std::memcmp(&dev, &f, sizeof f), 0);
    // The page read again and now holds what the device has.
    EXPECT_TRUE(m_page->IsReadOk());
    EXPECT_EQ(m_page->ModeIndex(), 1);
    // With the values read back and nothing edited, the save succeeds and still sends nothing.
    ASSERT_TRUE(m_page->SaveGlobalSizeFilterInfo());
    EXPECT_EQ(Writes(), writes);
}

// The channel model's load offers the page only the filter kinds the channel's analytics can do.
TEST(SizeFilterModes, ChannelModelLoadOffersTheKindsOfTheAnalytics)
{
    // The expected text ids are listed in the order of the mode list, so a wrong order fails as
    // well as a missing entry.
    struct Case {
        int devType;
        std::uint8_t vcaType, mode;
        const char* version;
        QList<int> texts;
    };
    const Case cases[] = {
        {61, 5, 0, "2.0.0", {2134, 2251}},        // ATM panel: pixel size only
        {61, 5, 1, "2.0.0", {2134, 2251, 2135}},  // ATM surround: both
        {63, 1, 0, "2.6.9", {2134, 2135}},        // before pixel filtering
        {63, 1, 0, "2.7.0", {2134, 2251, 2135}},
        {115, 1, 0, "1.0.0", {2134, 2251, 2135}}, // this type filters pixels at any version
        {124, 1, 0, "2.7.0", {2134, 2251, 2135}}, // analysis server
        {124, 1, 0, "2.6.0", {2134, 2135}},
        {64, 1, 0, "3.0.0", {2134, 2135}},        // behaviour analyser
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.devType << " mode " << int(c.mode) << " " << c.version);
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        vemu::CEmulator emu;
        auto s = emutest::Device("dev", c.devType, {0x00, 0x40, 0x48, 0x7c, 0x04, 0x02}, "admin", "m-pw", 1);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {s}));
        CDeviceInfo info{};
        const std::int32_t login = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), "admin", "m-pw", &info);
        ASSERT_GE(login, 0);
        const int channel = info.byStartChan;
        std::vector<std::uint8_t> ctrl(148, 0);
        ctrl[0] = 148;
        // Channel entries are 8 bytes long and follow a 4-byte head: channel 1 starts at byte 4,
        // channel 2 at byte 12.
        const int e = 4 + 8 * (channel - 1);
        ctrl[e] = 1;
        ctrl[e + 1] = c.vcaType;
        ctrl[e + 3] = c.mode;
        ASSERT_TRUE(emu.PutBlock(0, 165, channel, ctrl));
        g_dwDevType = info.byDVRType;
        g_strVcaVersion = QString::fromLatin1(c.version);
        QWidget host;
        host.resize(728, 690);
        CCreateWndInfo rec = HostRecord(&host);
        CGlobalSizeFilter page;
        // The page must exist before LoadCfg runs. The model is never handed the page here, yet
        // its load is expected to fill the page's list.
        ASSERT_TRUE(page.CreateSizeFilterWnd(&rec));
        std::unique_ptr<CBaseChanIntelCfg> model(CBaseChanIntelCfg::CreateChanIntelCfg(std::uint8_t(c.devType)));
        ASSERT_TRUE(model);
        model->SetDevInfo(login, channel, &info);
        model->LoadCfg();
        // The model is destroyed at the end of this pass, so the global must not be left pointing
        // at it.
        g_pChanIntelCfg = nullptr;
        auto* list = RsFindCtrl<QComboBox>(&page, CGlobalSizeFilter::IDC_MODE);
        QStringList want, got;
        for (int id : c.texts)
            want << RsText(id);
        for (int i = 0; i < list->count(); ++i)
            got << list->itemText(i);
        EXPECT_EQ(got, want);
        EXPECT_EQ(list->currentIndex(), 0);
        ZOLT_Logout_V30(login);
        // Both globals are reset so that the next row starts from the same state as the first.
        g_dwDevType = 0;
        g_strVcaVersion.clear();
        emu.Stop();
        ZOLT_Cleanup();
    }
}

} // namespace
