// The people-counting calibration page against an emulated counting analyser: the scene picture
// grabbed through a private file that does not stay, person boxes drawn on it and saved with the
// counting region, the stream device changed through the chooser, the device's check of a point,
// and the refusals.
#include "CalibRecord.h"
#include "RsSkin.h"
#include "SetSrcChan.h"
#include "StreamCfgPage.h"
#include "TrackoraCfgDlg.h"
#include "blockstore.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>
#include <vplat/paths.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

using namespace rulestest;

namespace {

// Drives the people-counting page by mouse clicks and control ids against an emulated device, then
// checks three things: the page's own state, the last recorded message box and the blocks the
// emulator holds. Each test gets a fresh emulator, login and page from SetUp and opens a channel
// with InitTrackoraCfg before it uses the page. Reading the emulator's blocks directly shows what
// really reached the device, independently of what the page displays. The login and the global
// device type are shared with the page, so TearDown undoes them only after the page is gone.
class PeopleCount : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        auto s = emutest::Device("counter", 110, {0x00, 0x40, 0x48, 0x7c, 0x05, 0x01}, "admin", "p-pw", 1);
        s.frameRate = 10;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "p-pw", &m_info);
        ASSERT_GE(m_login, 0);
        m_channel = m_info.byStartChan;
        g_dwDevType = m_info.byDVRType;
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        CCreateWndInfo info = HostRecord(m_host.get());
        info.rcArea = RS_RECT{4, 35, 724, 655};
        m_page = std::make_unique<CTrackoraCfgDlg>();
        ASSERT_TRUE(m_page->CreateTrackoraWnd(&info));
        m_host->show();
        m_page->show();
    }
    void TearDown() override
    {
        // The page is destroyed first, while its login still holds and before m_host, which lives
        // until the fixture itself is destroyed.
        m_page.reset();
        // TearDown also runs after a failed SetUp; m_login is then still negative and there is
        // nothing to log out. Zero is a valid login.
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        g_dwDevType = 0;
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Points are pixels of the picture control, not of the page. The move comes first so that the
    // control sees the mouse arrive at the point before the press.
    void Click(QPoint pt, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseMove(m_page->Picture(), pt);
        QTest::mouseClick(m_page->Picture(), b, Qt::NoModifier, pt);
    }
    void Button(int id) { RsFindCtrl<QPushButton>(m_page.get(), id)->click(); }
    // A failed read is recorded without stopping the test, and the vector may then be short, so
    // callers check its size before copying from it.
    std::vector<std::uint8_t> Device(std::uint32_t cmd)
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(0, cmd, m_channel, b));
        return b;
    }
    // Empty when no box was raised; the check is needed because last() must not be called on an
    // empty list.
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }
    static QStringList SceneFiles() { return QDir(vpaths::TempDir()).entryList({QStringLiteral("scene_*")}, QDir::Files); }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::int32_t m_login = -1;
    int m_channel = 1;
    CDeviceInfo m_info{};
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<CTrackoraCfgDlg> m_page;
};

TEST_F(PeopleCount, ChannelsOutsideTheControlBlockAreRefused)
{
    for (int channel : {0, 17, -1}) {
        // Cleared each round, so the text found below belongs to this channel and not to the one
        // before.
        m_boxes.Clear();
        EXPECT_FALSE(m_page->InitTrackoraCfg(m_login, channel, &m_info)) << channel;
        EXPECT_EQ(LastBox(), RsText(1947));
    }
}

TEST_F(PeopleCount, SceneIsGrabbedBoxesAndRegionSaved)
{
    ASSERT_TRUE(m_page->InitTrackoraCfg(m_login, m_channel, &m_info)) << LastBox().toStdString();
    ASSERT_TRUE(m_page->IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return m_page->Picture()->PaintedFrames() >= 2; }));

    // The counting region and direction line over the live video.
    Button(CTrackoraCfgDlg::IDC_REGION_RECT);
    Click({40, 40});
    Click({300, 250});
    Button(CTrackoraCfgDlg::IDC_DIRECTION);
    Click({100, 200});
    Click({250, 100});
    // Two opposite corners are clicked, but the rectangle is held as a polygon, hence four points.
    EXPECT_EQ(m_page->Region().Region.PointNum, 4u);

    // The manual calibration on a still picture of the scene.
    RsFindCtrl<QCheckBox>(m_page.get(), CTrackoraCfgDlg::IDC_MANUAL)->click();
    // Taken before the grab because the temporary directory may already hold scene files from
    // elsewhere; comparing the lists detects only a change.
    const QStringList before = SceneFiles();
    Button(CTrackoraCfgDlg::IDC_CALIBRATE);
    ASSERT_TRUE(m_page->IsCalibrating()) << LastBox().toStdString();
    EXPECT_EQ(m_page->Still().size(), QSize(352, 288));
    EXPECT_EQ(SceneFiles(), before); // the private file went with the loading
    EXPECT_FALSE(m_page->IsPlaying());

    Button(CTrackoraCfgDlg::IDC_CALIB_RECT);
    Click({50, 60});
    Click({40, 50}); // left of and above the origin: ignored
    Click({80, 140});
    Button(CTrackoraCfgDlg::IDC_CALIB_RECT);
    Button(CTrackoraCfgDlg::IDC_CALIB_RECT);
    Click({200, 120});
    Click({236, 210});
    ASSERT_TRUE(m_page->Picture()->grab().save(GrabDir() + QStringLiteral("/people-count-calibration.png")));
    EXPECT_EQ(LastBox(), QString());

    m_boxes.Clear();
    // Saving is refused while the still picture is shown, even with two boxes drawn; the same save
    // succeeds after the return to live video.
    EXPECT_FALSE(m_page->SaveCalibCfg());
    EXPECT_EQ(LastBox(), RsText(1877));
    Button(CTrackoraCfgDlg::IDC_CALIBRATE); // back to the live video; the boxes stay
    ASSERT_FALSE(m_page->IsCalibrating());
    ASSERT_TRUE(m_page->SaveCalibCfg()) << LastBox().toStdString();

    VcaCalibration dev{};
    const auto calib = Device(ZOLT_GET_VCA_CALIBRATION);
    // Fatal on a mismatch, since the copy below reads sizeof dev bytes from the block.
    ASSERT_EQ(calib.size(), sizeof dev);
    std::memcpy(&dev, calib.data(), sizeof dev);
    EXPECT_EQ(dev.byEnable, 1);
    EXPECT_EQ(dev.byMode, 1);
    EXPECT_EQ(calib[8], 2);
    VcaRect r{};
    std::memcpy(&r, calib.data() + 20, 16);
    // Boxes are stored as fractions of the 352 x 288 still. The first runs from (50, 60) to (80,
    // 140), so its left edge is 50 / 352 and its height (140 - 60) / 288; had the ignored click
    // counted, the height would differ.
    EXPECT_NEAR(r.fX, 50.f / 352, 1e-6);
    EXPECT_NEAR(r.fHeight, 80.f / 288, 1e-6);
    const auto region = Device(185);
    ASSERT_EQ(region.size(), 128u);
    EXPECT_EQ(region[4], 1);
    // The 84 + 16 = 100 bytes run from offset 28 to the end of the 128-byte block, so the page's
    // record must keep the same layout from Region onwards.
    EXPECT_EQ(std::memcmp(region.data() + 28, &m_page->Region().Region, 84 + 16), 0);
}

TEST_F(PeopleCount, RefusalsAndDeviceCheck)
{
    ASSERT_TRUE(m_page->InitTrackoraCfg(m_login, m_channel, &m_info));
    ASSERT_TRUE(WaitFor([&] { return m_page->Picture()->PaintedFrames() >= 2; }));
    RsFindCtrl<QCheckBox>(m_page.get(), CTrackoraCfgDlg::IDC_MANUAL)->click();
    Button(CTrackoraCfgDlg::IDC_CALIBRATE);
    ASSERT_TRUE(m_page->IsCalibrating());
    Button(CTrackoraCfgDlg::IDC_CALIB_RECT);
    Click({50, 60});
    Click({80, 140});
    // Leaves the still picture first, otherwise the save would meet the refusal for that state.
    // Here one box and no counting region are drawn.
    Button(CTrackoraCfgDlg::IDC_CALIBRATE);
    m_boxes.Clear();
    EXPECT_FALSE(m_page->SaveCalibCfg());
    EXPECT_EQ(LastBox(), RsText(1949));

    // Points on one line close no region.
    Button(CTrackoraCfgDlg::IDC_REGION_POLYGON);
    Click({10, 10});
    Click({100, 100});
    Click({200, 200});
    Click({200, 200}, Qt::RightButton);
    EXPECT_EQ(m_page->Region().Region.PointNum, 0u);

    // The device tells the size of a person at a point of the still picture.
    RsFindCtrl<QCheckBox>(m_page.get(), CTrackoraCfgDlg::IDC_MANUAL)->click();
    RsFindCtrl<QCheckBox>(m_page.get(), CTrackoraCfgDlg::IDC_MANUAL)->click();
    Button(CTrackoraCfgDlg::IDC_VERIFY);
    ASSERT_TRUE(m_page->IsVerifying()) << LastBox().toStdString();
    std::vector<std::uint8_t> on(260, 0);
    on[4] = 1;
    on[5] = 1;
    // Put straight into the emulator, because the refused save above stored no calibration; it has
    // to be in place before the click.
    ASSERT_TRUE(m_emu.PutBlock(0, ZOLT_GET_VCA_CALIBRATION, m_channel, on));
    Click({176, 216});
    EXPECT_GT(m_page->VerifyAnswer().fHeight, 0.f);
    // The answer is a box centred on the clicked column: 176 of 352 pixels is 0.5, compared with
    // left edge plus half the width.
    EXPECT_NEAR(m_page->VerifyAnswer().fX + m_page->VerifyAnswer().fWidth / 2, 0.5f, 1e-5);
}

TEST_F(PeopleCount, StreamDeviceChangedThroughTheChooser)
{
    ASSERT_TRUE(m_page->InitTrackoraCfg(m_login, m_channel, &m_info));
    const auto before = Device(ZOLT_GET_VCA_STREAMSRC);
    // Unchanged: nothing is written.
    m_page->m_runChooser = [](CSetSrcChan& dlg) {
        // Shown without a modal loop, so the test can press the button itself. The click is
        // handled before it returns, so result() is already final; a dialog that was not accepted
        // gives 2.
        dlg.show();
        RsFindCtrl<QPushButton>(&dlg, 1)->click();
        return dlg.result() == QDialog::Accepted ? 1 : 2;
    };
    // Counted after the page has opened and compared as a difference, so earlier writes do not
    // matter.
    const auto writes = m_emu.Blocks(0).WriteCount(ZOLT_GET_VCA_STREAMSRC);
    RsFindCtrl<QPushButton>(m_page.get(), CTrackoraCfgDlg::IDC_MODIFY)->click();
    EXPECT_EQ(m_emu.Blocks(0).WriteCount(ZOLT_GET_VCA_STREAMSRC), writes);

    m_page->m_runChooser = [](CSetSrcChan& dlg) {
        dlg.show();
        RsFindCtrl<QLineEdit>(&dlg, 1406)->setText(QStringLiteral("10.20.30.40"));
        RsFindCtrl<QLineEdit>(&dlg, 1353)->setText(QStringLiteral("3"));
        RsFindCtrl<QLineEdit>(&dlg, 1350)->setText(QStringLiteral("viewer"));
        RsFindCtrl<QPushButton>(&dlg, 1)->click();
        return dlg.result() == QDialog::Accepted ? 1 : 2;
    };
    RsFindCtrl<QPushButton>(m_page.get(), CTrackoraCfgDlg::IDC_MODIFY)->click();
    const auto after = Device(ZOLT_GET_VCA_STREAMSRC);
    EXPECT_EQ(streamsrc::Text(after.data(), streamsrc::kDevIp, 16), QStringLiteral("10.20.30.40"));
    EXPECT_EQ(after[streamsrc::kDevChan], 3);
    EXPECT_EQ(RsFindCtrl<QLineEdit>(m_page.get(), CTrackoraCfgDlg::IDC_SOURCE)->text(),
              QStringLiteral("直接从设备10.20.30.40上的通道3取流..."));
    // Bytes the chooser does not edit went back as they were read.
    EXPECT_EQ(std::memcmp(after.data() + 24, before.data() + 24, 128), 0);
}

} // namespace
