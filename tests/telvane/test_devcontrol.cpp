// Upgrade, reboot, PTZ, calibration checks and captures through the device library against the
// in-process emulator.
#include "emulator_devices.h"
#include "telvane.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Drives the client library's calls over a real login to an emulated two-channel camera and
// compares what they return with what the emulator holds or was told to do. The fixture starts the
// emulator, logs in and writes a dummy firmware file, and the tests share that login. Control
// commands sent straight to the emulator step its upgrade or its dome, so progress depends on the
// test and not on timing. Where the library works in the background, the tests poll with WaitFor
// or WaitCounters. Error codes are read right after the call that failed, before another library
// call can replace them.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "ctl-pass-1";

using vtest::WaitFor;

// Members are destroyed in reverse order, so the emulator goes before the temporary directory that
// holds the firmware file.
class DevControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        ZOLT_SetReconnect(200, 1);
        vemu::CDeviceSpec cam = emutest::TwoChannelCamera(kUser, kPassword);
        cam.rebootSeconds = 3600; // a rebooted camera stays away until the test lets it back
        // The wrapper is needed because a fatal failure inside a helper function returns only from
        // that helper; without it SetUp would go on to log in to an emulator that never started.
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam}));
        login = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), kUser, kPassword, nullptr);
        ASSERT_GE(login, 0);
        firmware = dir.filePath("firmware.bin").toStdString();
        // The file object is local, so it is flushed and closed when SetUp returns, before a test
        // hands the path to the library.
        QFile f(QString::fromStdString(firmware));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200000, 'F'));
    }
    void TearDown() override
    {
        // Cleanup is repeated until it reports false, so the library is down before the emulator
        // it talks to stops. GoogleTest runs this even after a fatal failure in SetUp.
        while (ZOLT_Cleanup()) {
        }
        emu.Stop();
    }

    QTemporaryDir dir;
    std::string firmware;
    vemu::CEmulator emu;
    std::int32_t login = -1;
};

TEST_F(DevControlTest, UpgradeEndsInTheStateTheDeviceWasToldOf)
{
    const struct {
        const char* mode;
        int state;
        int steps; // the running states the device reports (0 %, 10 %, ...) before it ends
        int progressAtEnd;
    } cases[] = {
        {"success", ZOLT_UPGRADE_SUCCESS, 10, 100},
        {"fail", ZOLT_UPGRADE_FAILED, 6, 60},
        {"netbroken", ZOLT_UPGRADE_NETBROKEN, 5, 40},
        {"language", ZOLT_UPGRADE_LANGMISMATCH, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The device moves on one step at a time, once the test has seen where it is.
        ASSERT_EQ(emu.ExecuteControl(std::string("upgrade 0 ") + c.mode + " held"), "ok");
        const std::int32_t h = ZOLT_Upgrade(login, firmware.c_str());
        ASSERT_GE(h, 0) << ZOLT_GetLastError();
        // With "fail", steps is 6: the loop sees 0 to 50 %, and the sixth step ends the upgrade at
        // 60. With "netbroken" the fifth step, taken at 40 %, ends it without moving on, so 40
        // stays. With "language" steps is 0, the loop is skipped and the upgrade must end without
        // a step command.
        for (int pct = 0; pct < c.steps * 10; pct += 10) {
            // Waiting for an exact value works only because the device is held; one running freely
            // could pass a percentage between two polls.
            ASSERT_TRUE(WaitFor([&] { return ZOLT_GetUpgradeProgress(h) == pct; })) << pct;
            EXPECT_EQ(ZOLT_GetUpgradeState(h), ZOLT_UPGRADE_RUNNING) << pct;
            ASSERT_EQ(emu.ExecuteControl("upgradestep 0"), "ok");
        }
        ASSERT_TRUE(WaitFor([&] { return ZOLT_GetUpgradeState(h) != ZOLT_UPGRADE_RUNNING; }));
        EXPECT_EQ(ZOLT_GetUpgradeState(h), c.state);
        if (c.state == ZOLT_UPGRADE_LANGMISMATCH)
            EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_UPGRADE_LANGMISMATCH);
        EXPECT_EQ(ZOLT_GetUpgradeProgress(h), c.progressAtEnd);
    }
    // A handle that names no upgrade gives -1 from both getters, and a firmware path that does not
    // exist gives no handle at all.
    EXPECT_EQ(ZOLT_GetUpgradeState(12345), -1);
    EXPECT_EQ(ZOLT_GetUpgradeProgress(12345), -1);
    EXPECT_LT(ZOLT_Upgrade(login, dir.filePath("none.bin").toStdString().c_str()), 0);
}

TEST_F(DevControlTest, RebootDropsEverySessionAndTheDeviceComesBack)
{
    // Opened so that the reboot has an alarm channel to drop as well as the login's session.
    const std::int32_t alarm = ZOLT_SetupAlarmChan_V30(login);
    ASSERT_GE(alarm, 0);
    ASSERT_TRUE(ZOLT_RebootDVR(login));
    ASSERT_TRUE(WaitFor([&] { return !emu.IsOnline(0); }));
    EXPECT_EQ(emu.Counters(0).openSessions, 0);
    EXPECT_EQ(emu.Counters(0).openAlarmChannels, 0);
    ASSERT_TRUE(emu.SetOnline(0, true)); // back from the reboot
    // The library reconnects the login and the alarm channel by itself.
    ASSERT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) {
        return c.openAlarmChannels == 1 && c.openSessions == 1;
    }));
    // The login's session is back at the device; the library takes it over right after.
    std::vector<std::uint8_t> net(1956);
    // The call is retried on the same login handle, which has to stay valid across the reboot;
    // early attempts may fail until the new session is taken over.
    ASSERT_TRUE(WaitFor([&] { return ZOLT_GetDVRConfig(login, ZOLT_GET_NETCFG, -1, net.data(), 1956, nullptr) != 0; }));
}

TEST_F(DevControlTest, DomeMovesPresetsAndPosition)
{
    // Leaves out p[0] and returns the three position values. It uses EXPECT because a fatal
    // assertion cannot be used in a lambda that returns a value.
    auto pos = [&] {
        std::uint16_t p[4] = {};
        std::uint32_t n = 0;
        EXPECT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_PTZPOS, 1, p, sizeof p, &n));
        return std::vector<int>{p[1], p[2], p[3]};
    };
    std::uint16_t go[4] = {1, 900, 300, 2};
    ASSERT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_PTZPOS, 1, go, sizeof go));
    EXPECT_EQ(pos(), (std::vector<int>{900, 300, 2}));

    ASSERT_TRUE(ZOLT_PTZControlWithSpeed_Other(login, 1, ZOLT_PTZ_PAN_RIGHT, 0, 7));
    ASSERT_EQ(emu.ExecuteControl("ptzadvance 100"), "ok"); // the dome turns for a while
    ASSERT_TRUE(ZOLT_PTZControlWithSpeed_Other(login, 1, ZOLT_PTZ_PAN_RIGHT, 1, 7));
    EXPECT_GT(pos()[0], 900);
    EXPECT_EQ(pos()[1], 300);

    ZOLT_CLIENTINFO ci{1, 0, 0, nullptr};
    const std::int32_t live = ZOLT_RealPlay_V30(login, &ci, nullptr, nullptr, 0);
    ASSERT_GE(live, 0);
    // Stored while the dome is still turned past 900. The next call moves it back to 900, so going
    // to the preset must change the position; without that move the comparison with home would
    // prove nothing.
    ASSERT_TRUE(ZOLT_PTZPreset(live, ZOLT_PTZ_SET_PRESET, 199));
    ASSERT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_PTZPOS, 1, go, sizeof go));
    const auto home = pos();
    ASSERT_TRUE(ZOLT_PTZPreset(live, ZOLT_PTZ_GOTO_PRESET, 199));
    EXPECT_NE(pos(), home);
    EXPECT_FALSE(ZOLT_PTZPreset(live, ZOLT_PTZ_GOTO_PRESET, 17)); // never set
    const ZOLT_POINT_FRAME frame{200, 100, 255, 156, 1};
    ASSERT_TRUE(ZOLT_PTZSelZoomIn(live, &frame));

    // Speed 9 is refused as a bad parameter where 7 was accepted above, and channel 7 as a bad
    // channel, since the camera has two.
    EXPECT_FALSE(ZOLT_PTZControlWithSpeed_Other(login, 1, ZOLT_PTZ_PAN_LEFT, 0, 9));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_PARAMETER_ERROR);
    EXPECT_FALSE(ZOLT_PTZControl_Other(login, 7, ZOLT_PTZ_PAN_LEFT, 0));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_CHANNEL_ERROR);
}

TEST_F(DevControlTest, SceneRecordsAndTrackModeTurnTheFollowDome)
{
    std::vector<std::uint8_t> rule(ZOLT_VCA_POSITION_RULE_SIZE), back(ZOLT_VCA_POSITION_RULE_SIZE);
    ASSERT_TRUE(ZOLT_GetPositionRule(login, 1, 3, rule.data()));
    std::uint32_t size;
    // The record's first four bytes hold its own size, copied out because a byte buffer has no
    // alignment guarantee for an integer.
    std::memcpy(&size, rule.data(), 4);
    EXPECT_EQ(size, std::uint32_t(ZOLT_VCA_POSITION_RULE_SIZE));
    // One byte near the start and one far in are changed, so a record cut short on its way would
    // not compare equal.
    rule[4] = 1;
    rule[3000] = 0x42;
    ASSERT_TRUE(ZOLT_SetPositionRule(login, 1, 3, rule.data()));
    ASSERT_TRUE(ZOLT_GetPositionRule(login, 1, 3, back.data()));
    EXPECT_EQ(back, rule);
    // Record 4 must still be unset, which shows that the write to record 3 stayed in its own slot.
    ASSERT_TRUE(ZOLT_GetPositionRule(login, 1, 4, back.data()));
    EXPECT_EQ(back[4], 0);
    EXPECT_FALSE(ZOLT_GetPositionRule(login, 1, 11, back.data()));
    EXPECT_FALSE(ZOLT_GetPtzPosition(login, 1, 0, back.data()));
    // Both pairs must have the same type for the braced list to compile, so the four functions
    // have to keep matching signatures.
    for (auto [get, set] : {std::pair{&ZOLT_GetPositionLimitAngle, &ZOLT_SetPositionLimitAngle},
                            std::pair{&ZOLT_GetPatrolLimitAngle, &ZOLT_SetPatrolLimitAngle}}) {
        std::uint8_t lim[ZOLT_VCA_LIMIT_ANGLE_SIZE] = {1, 2, 3};
        std::uint8_t limBack[ZOLT_VCA_LIMIT_ANGLE_SIZE] = {};
        ASSERT_TRUE(set(login, 2, 1, lim));
        ASSERT_TRUE(get(login, 2, 1, limBack));
        EXPECT_EQ(0, std::memcmp(lim, limBack, sizeof lim));
    }
    std::uint8_t patrol[ZOLT_VCA_PATROL_TRACK_SIZE] = {};
    ASSERT_TRUE(ZOLT_GetPatrolTrack(login, 1, 0, patrol));

    // Channel 1's follow dome is channel 2; a point in the track mode turns it there.
    std::vector<std::uint8_t> lf(156);
    std::uint32_t n = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_LF_CALIB, 1, lf.data(), 156, &n));
    // Changed in a record read from the device, so the other fields go back as they were.
    lf[5] = 2;
    ASSERT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_LF_CALIB, 1, lf.data(), 156));
    std::uint8_t track[ZOLT_VCA_TRACK_MODE_SIZE] = {};
    ASSERT_TRUE(ZOLT_GetTrackMode(login, 1, track));
    const float x = 0.25f, y = 0.5f;
    std::memcpy(track + 8, &x, 4);
    std::memcpy(track + 12, &y, 4);
    ASSERT_TRUE(ZOLT_SetTrackMode(login, 1, track));
    std::uint16_t p[4] = {};
    ASSERT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_PTZPOS, 2, p, sizeof p, &n));
    // The point (0.25, 0.5) lands at 900 and 450, that is 0.25 of 3600 and 0.5 of 900.
    EXPECT_EQ(p[1], 900);
    EXPECT_EQ(p[2], 450);

    // The calibration and the track mode live on the lead channel itself: what was written on
    // channel 1 reads back on channel 1, and a number that is no channel of the device is refused
    // instead of reaching a record of its own.
    std::vector<std::uint8_t> lfBack(156);
    ASSERT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_LF_CALIB, 1, lfBack.data(), 156, &n));
    EXPECT_EQ(lfBack, lf);
    ASSERT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_LF_CALIB, 2, lfBack.data(), 156, &n));
    // Channel 2 was named as the dome in channel 1's record, but its own record must stay
    // untouched.
    EXPECT_EQ(lfBack[5], 0);
    // The numbers just outside the valid channels 1 and 2.
    for (int wrong : {0, 3}) {
        EXPECT_FALSE(ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_LF_CALIB, wrong, lf.data(), 156)) << wrong;
        EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_CHANNEL_ERROR));
        EXPECT_FALSE(ZOLT_GetTrackMode(login, wrong, track)) << wrong;
    }
}

TEST_F(DevControlTest, CalibrationChecksNeedAStoredCalibration)
{
    const float line[6] = {0.f, 0.f, 0.5f, 0.f, 0.f, 0.f};
    float metres = 0;
    // Must run before the calibration is stored below, as the refusal depends on there being none.
    // The sizes are in bytes: 24 for six floats in, 4 for one float out.
    EXPECT_FALSE(ZOLT_VerifyCalibration(login, ZOLT_VERIFY_LINE_LENGTH, 1, line, 24, &metres, 4));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_VCA_NOCALIBRATION);
    std::vector<std::uint8_t> cal(260);
    std::uint32_t n = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_CALIBRATION, 1, cal.data(), 260, &n));
    cal[4] = 1;
    ASSERT_TRUE(ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_CALIBRATION, 1, cal.data(), 260));
    ASSERT_TRUE(ZOLT_VerifyCalibration(login, ZOLT_VERIFY_LINE_LENGTH, 1, line, 24, &metres, 4));
    // The line spans 0.5 in its first coordinate, which the stored calibration turns into 10
    // metres.
    EXPECT_FLOAT_EQ(metres, 10.f);
    const float near[2] = {0.5f, 0.9f}, far[2] = {0.5f, 0.2f};
    float boxNear[4], boxFar[4];
    ASSERT_TRUE(ZOLT_VerifyCalibration(login, ZOLT_VERIFY_PERSON_BOX, 1, near, 8, boxNear, 16));
    ASSERT_TRUE(ZOLT_VerifyCalibration(login, ZOLT_VERIFY_PERSON_BOX, 1, far, 8, boxFar, 16));
    // A person lower in the picture (0.9 against 0.2) must get the larger fourth box value.
    EXPECT_GT(boxNear[3], boxFar[3]);
    float tooSmall[2];
    // The box needs four floats, 16 bytes; offering 8 must be refused rather than partly filled.
    EXPECT_FALSE(ZOLT_VerifyCalibration(login, ZOLT_VERIFY_PERSON_BOX, 1, near, 8, tooSmall, 8));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_NOENOUGH_BUF);
}

TEST_F(DevControlTest, CapturesToAFileAndToTheCallersBuffer)
{
    ZOLT_CLIENTINFO ci{1, ZOLT_LINKMODE_SUBSTREAM, 0, nullptr};
    const std::int32_t live = ZOLT_RealPlay_V30(login, &ci, nullptr, nullptr, 0);
    ASSERT_GE(live, 0);
    const std::string path = dir.filePath("Calibration.jpg").toStdString();
    ASSERT_TRUE(ZOLT_CapturePictureBlock(live, path.c_str(), 5000)) << ZOLT_GetLastError();
    QImage img(QString::fromStdString(path), "JPG");
    EXPECT_EQ(img.size(), QSize(352, 288));

    ZOLT_JPEGPARA para{ZOLT_JPEG_SIZE_QCIF, 0};
    std::vector<char> buf(200000, 0);
    std::uint32_t got = 0;
    ASSERT_TRUE(ZOLT_CaptureJPEGPicture_NEW(login, 1, &para, buf.data(), std::uint32_t(buf.size()), &got));
    ASSERT_GT(got, 100u);
    // Only the first got bytes are decoded, so a wrong length from the library shows up as a
    // picture that fails to load or has another size.
    EXPECT_EQ(QImage::fromData(reinterpret_cast<const uchar*>(buf.data()), int(got)).size(), QSize(176, 144));
    // Filled with a known pattern so that the last check can tell whether the refused capture
    // wrote to the start of the buffer.
    std::vector<char> small(64, 0x11);
    EXPECT_FALSE(ZOLT_CaptureJPEGPicture_NEW(login, 1, &para, small.data(), 64, &got));
    EXPECT_EQ(ZOLT_GetLastError(), ZOLT_ERR_NOENOUGH_BUF);
    EXPECT_EQ(small[0], 0x11);
}

} // namespace
