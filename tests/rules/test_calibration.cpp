// Camera calibration against an emulated analyser: the block's conversions, lines drawn over the
// page's live video, the save, the device's computation and the check lines it measures, and the
// faults of a failed read, repeated saves, deleting entries and a failed stop of a stream source.
#include "CalibRecord.h"
#include "CamCalibrateDlg.h"
#include "RsSkin.h"
#include "StreamCfgPage.h"
#include "PageLiveView.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <reelkit/stream.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace rulestest;
using namespace calib;

namespace {

// Coordinates are fractions of the picture, 0 to 1, with y growing downwards. Type 0 is a vertical
// line and 1 a horizontal one. Value-initialising the record first leaves the bytes not set here
// at zero, which matters where tests compare whole blocks with memcmp.
VcaCalibLine MakeLine(std::uint8_t type, float x0, float y0, float x1, float y1, float len = 1.f)
{
    VcaCalibLine l{};
    l.byType = type;
    l.Start = {x0, y0};
    l.End = {x1, y1};
    l.fLength = len;
    return l;
}

TEST(CalibRecord, HorizonPlacesAndWireForm)
{
    // The device type decides which field holds the horizon: 61 and 178 use the indoor place, 40
    // and 63 the line place. ToPercent converts in place, so 0.45 becomes 45.
    const struct {
        std::uint32_t type;
        int at;
    } reads[] = {{61, kIndoorHorizon}, {178, kIndoorHorizon}, {40, kLineHorizon}, {63, kLineHorizon}};
    for (const auto& r : reads) {
        VcaCalibration c{};
        SetF(c, r.at, 0.45f);
        ToPercent(c, r.type);
        EXPECT_FLOAT_EQ(GetF(c, r.at), 45.f) << r.type;
    }

    VcaCalibration edit{};
    edit.byMode = 3; // the line save sets its own mode
    SetF(edit, kLineHorizon, 30.f);
    SetCount(edit, 4);
    SetLine(edit, 0, MakeLine(0, 0.5f, 0.8f, 0.5f, 0.2f)); // vertical drawn upwards
    SetLine(edit, 1, MakeLine(1, 0.5f, 0.8f, 0.6f, 0.2f)); // horizontal: as drawn
    SetLine(edit, 2, MakeLine(0, 0.3f, 0.4f, 0.3f, 0.4f)); // equal y: swapped too
    SetLine(edit, 3, MakeLine(0, 0.1f, 0.2f, 0.1f, 0.9f)); // already downwards
    std::memset(Bytes(edit) + 224, 0x5A, 36);               // reserved bytes travel as they are
    // ToWire returns a converted copy and leaves its input alone, as the check that edit still
    // reads 30 shows. The mode passed in replaces the block's own: 3 becomes 2 here.
    const VcaCalibration w = ToWire(edit, 2);
    EXPECT_EQ(w.byMode, 2);
    EXPECT_FLOAT_EQ(GetF(w, kLineHorizon), 0.3f + 1e-7f);
    EXPECT_FLOAT_EQ(GetF(edit, kLineHorizon), 30.f);
    EXPECT_FLOAT_EQ(Line(w, 0).Start.fY, 0.2f);
    EXPECT_FLOAT_EQ(Line(w, 0).End.fY, 0.8f);
    EXPECT_FLOAT_EQ(Line(w, 1).Start.fY, 0.8f);
    EXPECT_FLOAT_EQ(Line(w, 3).Start.fY, 0.2f);
    EXPECT_EQ(std::memcmp(Bytes(w) + 224, Bytes(edit) + 224, 36), 0);

    // Mode 3 scales the indoor horizon by the same hundred. The value is not clamped: 250 percent
    // goes out as 2.5.
    VcaCalibration indoor{};
    SetF(indoor, kIndoorHorizon, 250.f);
    EXPECT_FLOAT_EQ(GetF(ToWire(indoor, 3), kIndoorHorizon), 2.5f);
}

TEST(PageLiveView, BlocksThePlayerRefusesAreQueuedThenDropped)
{
    // A port that is never played holds what it was given: once its 600000 bytes are full it
    // refuses, the view keeps the last 32 refused blocks and drops older ones instead of waiting.
    CPageLiveView live(nullptr, nullptr, nullptr);
    reelkit::StreamHeader h;
    h.width = 352;
    h.height = 288;
    auto header = reelkit::EncodeHeader(h);
    // Data type 1 carries the stream header, which makes the view open a player port; type 2
    // carries stream data. The last argument is the view itself, since the callback is static.
    CPageLiveView::RealDataCallBack(0, 1, header.data(), std::uint32_t(header.size()), &live);
    ASSERT_GE(live.Port(), 0);
    std::vector<std::uint8_t> block(100000, 0x11);
    for (int i = 0; i < 50; ++i)
        CPageLiveView::RealDataCallBack(0, 2, block.data(), std::uint32_t(block.size()), &live);
    // Worked through: six blocks of 100000 fill the 600000 bytes, so 44 of the 50 are refused. The
    // queue keeps 32 of them and the 12 oldest are dropped.
    EXPECT_EQ(live.DroppedBlocks(), 50u - 6u - CPageLiveView::kQueueBlocks);
    // A new header replaces the port and forgets the queue.
    CPageLiveView::RealDataCallBack(0, 1, header.data(), std::uint32_t(header.size()), &live);
    EXPECT_GE(live.Port(), 0);
    CPageLiveView::RealDataCallBack(0, 2, block.data(), std::uint32_t(block.size()), &live);
    // The drop count is a running total that a new header does not reset. It stays at 12 because
    // the fresh port has room for the block; had the full queue survived the header, one more
    // block would have pushed it to 13.
    EXPECT_EQ(live.DroppedBlocks(), 50u - 6u - CPageLiveView::kQueueBlocks);
}

// Each test gets an emulator with two devices: 0 is the analyser whose calibration is edited, 1 a
// camera that serves as stream source. The page is created but not bound, so a test first writes
// the device's block with PutDevice, then calls Bind to read it, and Play if it needs to draw.
class Calibration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        auto s = emutest::Device("analyser", 63, {0x00, 0x40, 0x48, 0x7c, 0x03, 0x01}, "admin", "c-pw", 1);
        s.frameRate = 10;
        auto src = emutest::Device("camera", 31, {0x00, 0x40, 0x48, 0x7c, 0x03, 0x02}, "cam", "k-pw", 1);
        src.frameRate = 10;
        // A fatal assertion inside a helper only returns from that helper. The wrapper makes the
        // failure end SetUp too, before anything logs in to a device that is not running.
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s, src}));
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "c-pw", &m_info);
        ASSERT_GE(m_login, 0);
        m_channel = m_info.byStartChan;
        g_dwDevType = m_info.byDVRType;
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        CCreateWndInfo info = HostRecord(m_host.get());
        info.rcArea = RS_RECT{0, 35, 720, 655};
        m_page = std::make_unique<CCamCalibrateDlg>();
        ASSERT_TRUE(m_page->CreateCalibWnd(&info));
        m_host->show();
    }
    // Googletest runs this even when SetUp failed half way, hence the check on the login. The page
    // goes first, while its login and the library still work; the emulator stops only after the
    // logout, so the device can still answer it.
    void TearDown() override
    {
        m_page.reset();
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        g_dwDevType = 0;
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Reads the block straight from the emulator, so it shows what the device really holds and not
    // what the page believes. A missing or wrongly sized block gives a failed expectation or a
    // zeroed record. EXPECT is used because ASSERT needs a function returning void.
    VcaCalibration Device()
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(0, ZOLT_GET_VCA_CALIBRATION, m_channel, b));
        VcaCalibration c{};
        if (b.size() == sizeof c)
            std::memcpy(&c, b.data(), sizeof c);
        return c;
    }
    // Writes behind the page's back, so a bound page does not notice. Call it before Bind.
    void PutDevice(const VcaCalibration& c)
    {
        std::vector<std::uint8_t> b(sizeof c);
        std::memcpy(b.data(), &c, sizeof c);
        ASSERT_TRUE(m_emu.PutBlock(0, ZOLT_GET_VCA_CALIBRATION, m_channel, b));
    }
    // Success means the page was bound, not that the read worked: with a failed read this still
    // passes, and only IsReadOk tells the difference.
    void Bind() { ASSERT_TRUE(m_page->InitCalibCfg(m_login, m_channel, &m_info)); }
    void Play()
    {
        m_page->ShowCalibWnd(true);
        auto* enable = RsFindCtrl<QCheckBox>(m_page.get(), CCamCalibrateDlg::IDC_ENABLE);
        // The box may already be ticked from the device's block, and a click would then turn
        // calibration off.
        if (!enable->isChecked())
            enable->click();
        ASSERT_TRUE(m_page->LiveView().IsPlaying());
        // Counting from the present number means two newly painted frames are needed, so the lines
        // are drawn over a running picture.
        const quint64 start = m_page->Video()->PaintedFrames();
        ASSERT_TRUE(WaitFor([&] { return m_page->Video()->PaintedFrames() >= start + 2; }));
    }
    // Positions are pixels of the video widget, which the tests take as 440 by 360 when they work
    // out fractions. The move comes first so that the widget has the pointer's position before the
    // press.
    void Click(QPoint pt)
    {
        QTest::mouseMove(m_page->Video(), pt);
        QTest::mouseClick(m_page->Video(), Qt::LeftButton, Qt::NoModifier, pt);
    }
    // Draws a line with a tool button and types its real length.
    void DrawLine(int toolId, QPoint a, QPoint b, const char* length)
    {
        // The order is the operator's: pick the tool, click the start, move, click the end. The
        // length is typed last because it belongs to the line just finished. Check lines pass
        // null, since the device measures those.
        RsFindCtrl<QPushButton>(m_page.get(), toolId)->click();
        Click(a);
        QTest::mouseMove(m_page->Video(), b);
        Click(b);
        if (length)
            RsFindCtrl<QLineEdit>(m_page.get(), CCamCalibrateDlg::IDC_LENGTH)->setText(QString::fromLatin1(length));
    }
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }

    // Being declared first, the recorder is destroyed last and outlives the page. Likewise the
    // page, declared after its host, is destroyed before it.
    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::int32_t m_login = -1;
    int m_channel = 1;
    CDeviceInfo m_info{};
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<CCamCalibrateDlg> m_page;
};

TEST_F(Calibration, LinesDrawnOverVideoAreComputedAndVerified)
{
    VcaCalibration start{};
    start.byMode = 2;
    SetF(start, kLineHorizon, 0.4f);
    ASSERT_NO_FATAL_FAILURE(PutDevice(start));
    ASSERT_NO_FATAL_FAILURE(Bind());
    // The page edits percentages while the device stores fractions, so the stored 0.4 reads 40
    // here.
    EXPECT_FLOAT_EQ(GetF(m_page->Working(), kLineHorizon), 40.f);
    ASSERT_NO_FATAL_FAILURE(Play());

    DrawLine(CCamCalibrateDlg::IDC_HLINE, {60, 300}, {200, 330}, "3.5");
    DrawLine(CCamCalibrateDlg::IDC_HLINE, {250, 280}, {400, 290}, "4");
    DrawLine(CCamCalibrateDlg::IDC_VLINE, {100, 330}, {100, 240}, "1.8"); // drawn upwards
    DrawLine(CCamCalibrateDlg::IDC_VLINE, {330, 340}, {330, 250}, "1.75");
    EXPECT_EQ(Count(m_page->Working()), 4u);
    // A horizontal line is never exactly level: the second click nudges an equal y.
    const VcaCalibLine first = Line(m_page->Working(), 0);
    // Pixels are divided by the widget's size: x 60 of 440 is about 0.136, y 330 of 360 about
    // 0.917.
    EXPECT_NEAR(first.Start.fX, 60.f / 440, 1e-6);
    EXPECT_NEAR(first.End.fY, 330.f / 360, 1e-6);
    EXPECT_FLOAT_EQ(Line(m_page->Working(), 2).End.fX, Line(m_page->Working(), 2).Start.fX);
    m_page->Video()->repaint();
    ASSERT_TRUE(m_page->grab().save(GrabDir() + QStringLiteral("/calibration-lines.png")));

    // Compute: the save, the device's values in the result box, then verification.
    QString boxTexts;
    // The hook gets the result box before it is closed. The zero timer fires once the box's event
    // loop runs, so the grab sees it on screen and accept then ends it; otherwise the click on
    // compute would wait for an operator.
    m_page->m_onResultBox = [&](CCamCalResultShowDlg& box) {
        boxTexts = box.LabelText(1579) + QLatin1Char('|') + box.LabelText(1581);
        QTimer::singleShot(0, &box, [&box] {
            box.grab().save(GrabDir() + QStringLiteral("/calibration-result.png"));
            box.accept();
        });
    };
    RsFindCtrl<QPushButton>(m_page.get(), CCamCalibrateDlg::IDC_COMPUTE)->click();
    ASSERT_TRUE(m_page->IsVerifying()) << LastBox().toStdString();
    // The starting block set only the horizon, so the camera height shows as 0.000 and the horizon
    // of 0.4 as 40.000%.
    EXPECT_EQ(boxTexts, QStringLiteral("摄像机高度：0.000m|地    平    线：40.000%"));
    const VcaCalibration dev = Device();
    EXPECT_EQ(dev.byEnable, 1);
    EXPECT_EQ(dev.byMode, 2);
    EXPECT_EQ(Count(dev), 4u);
    // The tolerance leaves room for the 1e-7 that ToWire adds to the line horizon.
    EXPECT_NEAR(GetF(dev, kLineHorizon), 0.4f, 1e-6);
    // The vertical line drawn upwards went out running downwards; the page read the same back.
    EXPECT_LT(Line(dev, 2).Start.fY, Line(dev, 2).End.fY);
    EXPECT_EQ(std::memcmp(Bytes(dev) + kEntries, Bytes(m_page->Backup()) + kEntries, 192), 0);

    // A horizontal check the device measures (the emulator: 20 m across the picture).
    DrawLine(CCamCalibrateDlg::IDC_HCHECK, {100, 300}, {320, 300}, nullptr);
    const VcaCalibLine check = m_page->CheckLine(0);
    // The drawn line spans 220 of 440 pixels, half the width, so about 10 m at 20 m per picture.
    // The lower bound of 9 below also rules out a length and a line that are both zero.
    EXPECT_NEAR(check.fLength, std::hypot(check.End.fX - check.Start.fX, check.End.fY - check.Start.fY) * 20.f, 1e-3);
    EXPECT_GT(check.fLength, 9.f);
    // A check above the horizon is moved down to just below it.
    DrawLine(CCamCalibrateDlg::IDC_VCHECK, {380, 330}, {380, 20}, nullptr);
    // The horizon is measured from the bottom: 0.4 lies at 0.6 from the top, and the 0.02 margin
    // puts the end at 0.62. The line was drawn upwards to y 20, about 0.056, yet the moved end is
    // Start, so check lines are also kept top end first.
    EXPECT_NEAR(m_page->CheckLine(1).Start.fY, 1.f - 0.4f + 0.02f, 1e-5);
    m_page->Video()->repaint();
    ASSERT_TRUE(m_page->grab().save(GrabDir() + QStringLiteral("/calibration-verify.png")));

    // Compute again leaves verification without a save or a box.
    boxTexts.clear();
    // While verifying, the same button leads back to editing, so the cleared text must stay empty.
    RsFindCtrl<QPushButton>(m_page.get(), CCamCalibrateDlg::IDC_COMPUTE)->click();
    EXPECT_FALSE(m_page->IsVerifying());
    EXPECT_TRUE(boxTexts.isEmpty());
}

TEST_F(Calibration, IndoorGroupsOfAnAtmDevice)
{
    // Only the copy handed to the page changes type; the emulated device is still the analyser.
    CDeviceInfo atm = m_info;
    atm.byDVRType = 61; // ATM devices calibrate indoors
    VcaCalibration start{};
    start.byMode = 3;
    SetF(start, kIndoorHorizon, 0.45f);
    ASSERT_NO_FATAL_FAILURE(PutDevice(start));
    ASSERT_TRUE(m_page->InitCalibCfg(m_login, m_channel, &atm));
    EXPECT_FLOAT_EQ(GetF(m_page->Working(), kIndoorHorizon), 45.f);
    ASSERT_NO_FATAL_FAILURE(Play());
    EXPECT_TRUE(RsFindCtrl<QPushButton>(m_page.get(), CCamCalibrateDlg::IDC_INDOOR)->isVisibleTo(m_page.get()));
    EXPECT_FALSE(RsFindCtrl<QPushButton>(m_page.get(), CCamCalibrateDlg::IDC_HLINE)->isVisibleTo(m_page.get()));
    const QPoint boxes[3][2] = {{{40, 100}, {100, 300}}, {{160, 120}, {220, 320}}, {{300, 90}, {380, 330}}};
    for (int i = 0; i < 2; ++i)
        DrawLine(CCamCalibrateDlg::IDC_INDOOR, boxes[i][0], boxes[i][1], "1.7");
    EXPECT_EQ(Count(m_page->Working()), 2u);
    m_boxes.Clear();
    // Two groups are too few: the save is refused with a message, and the third group lets it
    // through.
    EXPECT_FALSE(m_page->SaveIndoorCalibCfg(0));
    EXPECT_EQ(LastBox(), RsText(2495));
    DrawLine(CCamCalibrateDlg::IDC_INDOOR, boxes[2][0], boxes[2][1], "1.8");
    ASSERT_TRUE(m_page->SaveIndoorCalibCfg(0)) << LastBox().toStdString();
    const VcaCalibration dev = Device();
    EXPECT_EQ(dev.byMode, 3);
    EXPECT_EQ(Count(dev), 3u);
    EXPECT_NEAR(GetF(dev, kIndoorHorizon), 0.45f, 1e-6);
    const VcaIndoorCalib g = Group(dev, 2);
    // The box is stored as left edge and width, not as two corners: from 300 to 380 gives x
    // 300/440 and width 80/440.
    EXPECT_NEAR(g.Box.fX, 300.f / 440, 1e-6);
    EXPECT_NEAR(g.Box.fWidth, 80.f / 440, 1e-6);
    EXPECT_FLOAT_EQ(g.Line.fLength, 1.8f);
    EXPECT_LT(g.Line.Start.fY, g.Line.End.fY); // the height line goes out head first
    m_page->Video()->repaint();
    ASSERT_TRUE(m_page->grab().save(GrabDir() + QStringLiteral("/calibration-indoor.png")));
}

TEST_F(Calibration, RepeatedSavesKeepTheHorizon)
{
    VcaCalibration start{};
    start.byMode = 2;
    start.byEnable = 0;
    SetF(start, kLineHorizon, 0.3f);
    ASSERT_NO_FATAL_FAILURE(PutDevice(start));
    ASSERT_NO_FATAL_FAILURE(Bind());
    for (int i = 0; i < 5; ++i) {
        // Each save changes something, so each one writes.
        SetF(m_page->Working(), kLineHeight, float(3 + i));
        ASSERT_TRUE(m_page->SaveLineCalibCfg(0)) << LastBox().toStdString();
        // Exact equality is intended. If the page took its horizon back from the sent block, the
        // 1e-7 added on each save would build up over the five rounds.
        EXPECT_EQ(GetF(m_page->Working(), kLineHorizon), 30.f) << i;
        EXPECT_FLOAT_EQ(GetF(Device(), kLineHorizon), 0.3f + 1e-7f) << i;
    }
}

TEST_F(Calibration, FailedReadNeverWritesAnEmptyCalibration)
{
    VcaCalibration start{};
    start.byMode = 2;
    start.byEnable = 1;
    SetF(start, kLineHorizon, 0.5f);
    SetCount(start, 4);
    for (int i = 0; i < 4; ++i)
        SetLine(start, i, MakeLine(std::uint8_t(i % 2), 0.1f * i, 0.6f, 0.1f * i + 0.05f, 0.9f, 2.f));
    ASSERT_NO_FATAL_FAILURE(PutDevice(start));
    const VcaCalibration onDevice = Device();
    // Armed just before Bind, so the call that fails is the page's read of the calibration.
    m_emu.FailNextCall(0, ZOLT_ERR_NETWORK_RECV_TIMEOUT);
    ASSERT_NO_FATAL_FAILURE(Bind());
    EXPECT_FALSE(m_page->IsReadOk());
    EXPECT_TRUE(LastBox().startsWith(QStringLiteral("获取摄像机标定信息失败！")));
    // A failed read still leaves the line mode set in the otherwise zeroed working block.
    EXPECT_EQ(m_page->Working().byMode, 2);
    // The save reads again instead of writing the zeroed block; then the page holds the device's.
    m_boxes.Clear();
    // This call reports failure although its read succeeds, because nothing was saved. The
    // operator sees the device's values before a later save can write.
    EXPECT_FALSE(m_page->SaveLineCalibCfg(0));
    const VcaCalibration after = Device();
    EXPECT_EQ(std::memcmp(&after, &onDevice, sizeof after), 0);
    EXPECT_TRUE(m_page->IsReadOk());
    EXPECT_EQ(Count(m_page->Working()), 4u);
    EXPECT_FLOAT_EQ(GetF(m_page->Working(), kLineHorizon), 50.f);
}

TEST_F(Calibration, DeleteRecountsTheLines)
{
    VcaCalibration start{};
    start.byMode = 2;
    SetF(start, kLineHorizon, 0.4f);
    ASSERT_NO_FATAL_FAILURE(PutDevice(start));
    ASSERT_NO_FATAL_FAILURE(Bind());
    ASSERT_NO_FATAL_FAILURE(Play());
    DrawLine(CCamCalibrateDlg::IDC_HLINE, {60, 300}, {200, 330}, "3");
    DrawLine(CCamCalibrateDlg::IDC_VLINE, {100, 330}, {100, 240}, "1.8");
    ASSERT_EQ(Count(m_page->Working()), 2u);
    // A count that does not match the lines (as a device may send) is recounted, never lowered below 0.
    SetCount(m_page->Working(), 0);
    RsFindCtrl<QPushButton>(m_page.get(), CCamCalibrateDlg::IDC_SELECT)->click();
    // The point is the middle of the horizontal line: (60 + 200) / 2 and (300 + 330) / 2.
    Click({130, 315});
    ASSERT_EQ(m_page->Selected(), 0);
    QTest::keyClick(m_page.get(), Qt::Key_Delete);
    // One line is left, so the result is 1; lowering the false count of 0 would have gone below
    // zero.
    EXPECT_EQ(Count(m_page->Working()), 1u);
    QTest::keyClick(m_page.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_page.get(), Qt::Key_Delete);
    EXPECT_EQ(Count(m_page->Working()), 0u);
    // Deleting clears the slots themselves as well as the count, so no old line stays behind in
    // the block.
    for (int i = 0; i < kMaxLines; ++i)
        EXPECT_FLOAT_EQ(Line(m_page->Working(), i).End.fY, 0.f) << i;
}

TEST_F(Calibration, CameraValueEditsFilterAndClamp)
{
    ASSERT_NO_FATAL_FAILURE(Bind());
    ASSERT_NO_FATAL_FAILURE(Play());
    for (int i = 0; i < 3; ++i)
        RsFindCtrl<QComboBox>(m_page.get(), 1562 + i)->setCurrentIndex(1);
    // Stray letters and a second dot are removed, and values that are too large fall to the
    // maximum: 50, 89 or 5000. For 1350 an empty text or 0.5 becomes 2, yet 1.5 stays, so 2 is a
    // replacement value and not the lower limit.
    const struct {
        int id;
        const char* typed;
        const char* shown;
    } cases[] = {{1350, "3.5.1", "3.51"}, {1350, "4a2", "42"}, {1350, "", "2"},   {1350, "0.5", "2"},
                 {1350, "70", "50"},      {1351, "", "1"},     {1351, "95", "89"}, {1352, "", "0"},
                 {1352, "7000", "5000"},  {1350, "1.5", "1.5"}};
    for (const auto& c : cases) {
        auto* e = RsFindCtrl<QLineEdit>(m_page.get(), c.id);
        e->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(e->text(), QString::fromLatin1(c.shown)) << c.id << " " << c.typed;
    }
}

TEST_F(Calibration, StreamSourceLoginsAreGivenBackOnFailuresAndAFailedStop)
{
    // The page of an analysis server plays its stream source.
    CDeviceInfo server = m_info;
    server.byDVRType = 124;
    // Starting from zeros ends the copied address, user and password, which are written without
    // their terminators.
    std::uint8_t src[streamsrc::kSize]{};
    const std::string camIp = m_emu.Address(1);
    std::memcpy(src + streamsrc::kDevIp, camIp.data(), camIp.size());
    streamsrc::SetWord(src, streamsrc::kDevPort, m_emu.Port(1));
    src[streamsrc::kDevChan] = std::uint8_t(1);
    std::memcpy(src + streamsrc::kUser, "cam", 3);
    std::memcpy(src + streamsrc::kPassword, "k-pw", 4);
    ASSERT_TRUE(m_page->InitCalibCfg(m_login, m_channel, &server));
    // The page keeps using this buffer rather than a copy: the last part of the test changes src
    // without calling this again and expects the change to count.
    m_page->SetStreamSrcCfg(src);
    CPageLiveView& live = m_page->LiveView();
    ASSERT_TRUE(live.StartStreamSrcPlay()) << LastBox().toStdString();
    EXPECT_GE(live.StreamSrcLogin(), 0);
    // The port exists only once the stream's header has arrived, which is after the start has
    // returned.
    ASSERT_TRUE(WaitFor([&] { return live.Port() >= 0; }));

    // The device library already dropped the live view: the stop fails, the teardown still runs.
    ZOLT_StopRealPlay(live.Handle());
    m_boxes.Clear();
    EXPECT_FALSE(live.StopStreamSrcPlay());
    EXPECT_EQ(LastBox(), RsText(1875));
    EXPECT_FALSE(live.IsPlaying());
    EXPECT_EQ(live.StreamSrcLogin(), -1);
    EXPECT_EQ(live.Port(), -1);
    // The device closes the session on its own side, so the count is awaited rather than read at
    // once.
    ASSERT_TRUE(WaitFor([&] { return m_emu.Counters(1).openSessions == 0; }));

    // A decoder source whose channel cannot be asked: its login is given back before the message.
    g_mapSrcKind[QStringLiteral("%1_%2").arg(QString::fromStdString(camIp)).arg(m_emu.Port(1))] = 1;
    m_boxes.Clear();
    EXPECT_FALSE(live.StartStreamSrcPlay());
    // ResetLibraryState does not clear this map, so the entry is removed here, before any check,
    // to keep it out of later tests.
    g_mapSrcKind.clear();
    EXPECT_EQ(m_boxes.Boxes().size(), 1);
    EXPECT_EQ(live.StreamSrcLogin(), -1);
    EXPECT_FALSE(live.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return m_emu.Counters(1).openSessions == 0; }));

    // An unset source never logs in.
    std::memcpy(src + streamsrc::kDevIp, "0.0.0.0\0\0\0\0\0\0\0\0", 16);
    // Taken before the attempt, so an equal count afterwards shows that the unset address was
    // refused without contacting the camera.
    const auto logins = m_emu.Counters(1).logins;
    EXPECT_FALSE(live.StartStreamSrcPlay());
    EXPECT_EQ(LastBox(), RsText(2222));
    EXPECT_EQ(m_emu.Counters(1).logins, logins);
}

} // namespace
