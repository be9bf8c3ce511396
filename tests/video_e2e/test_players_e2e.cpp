// The players that reach devices: the live-stream player with its own login, and playback by time
// of a listed recorder.
#include "video_e2e_fixture.h"

#include "Player.h"
#include "UtilFunction.h"

using namespace ve2e;
using videotest::WaitFor;

// Follows one player object through a refused login, a good one, playing in a window, a capture
// and the close. Its IDs and the device's stream count are compared at the stages.
TEST_F(VideoE2ETest, LiveStreamPlayerLogsInPlaysAndLogsOut)
{
    CPlayStream player;
    const QString addr = QString::fromStdString(emu.Address(kCamera));
    // A refused login must leave the player as it was, since the same object is opened again right
    // after.
    EXPECT_FALSE(player.OpenStream(addr, emu.Port(kCamera), 1, QString::fromLatin1(kUser), QStringLiteral("wrong")));
    EXPECT_EQ(player.GetLoginID(), -1);

    ASSERT_TRUE(player.OpenStream(addr, emu.Port(kCamera), 1, QString::fromLatin1(kUser), QString::fromLatin1(kPassword)));
    EXPECT_NE(player.GetRealHandle(), -1);
    EXPECT_NE(player.GetPort(), -1); // the header came within the wait
    EXPECT_FALSE(player.IsPlaying()); // no window yet

    CTestView view;
    ASSERT_TRUE(player.Play(view.GetHwnd()));
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return view.PaintedFrames() >= 2; }));
    BYTE* pic = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(player.GetJPEGPicture(&pic, &size));
    // The buffer must have room for at least one byte per pixel. The picture itself fills only
    // size bytes of it, and that is the length to decode.
    EXPECT_GE(player.GetJPEGBufferSize(), DWORD(vemu::kMainStreamWidth * vemu::kMainStreamHeight));
    QImage img;
    ASSERT_TRUE(img.loadFromData(pic, int(size), "JPG"));
    EXPECT_EQ(img.size(), QSize(vemu::kMainStreamWidth, vemu::kMainStreamHeight));

    // Checked just before the close, so the zero at the end proves that the player's own stream
    // was closed.
    EXPECT_EQ(emu.Counters(kCamera).openStreams, 1);
    ASSERT_TRUE(player.Close());
    EXPECT_EQ(player.GetLoginID(), -1);
    EXPECT_EQ(player.GetRealHandle(), -1);
    EXPECT_EQ(player.GetPort(), -1);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return emu.Counters(kCamera).openStreams == 0; }));
}

namespace {

// Converts the same text format as SdkTime, but into the floating-point date that CPlayBackParam
// takes.
double Ole(const char* text)
{
    return CUtilFunction::DateTimeToOle(
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

} // namespace

// Play acts by the player's state: it resumes when paused, returns to normal speed when stepping,
// and opens a new playback when already playing. An unchanged handle shows that the first two kept
// the same playback.
TEST_F(VideoE2ETest, PlaybackPlayerStartsResumesAndLeavesStepping)
{
    CTestView view;
    CPlayBackRecordFile player;
    CPlayBackParam param;
    // The player is given only the device's ID, so it has to find the recorder in the device list
    // that the fixture filled.
    param.strDevID = recorder->GetDevID();
    param.nChannel = 1;
    param.dStartTime = Ole("2026-03-14 11:59:30");
    param.dStopTime = Ole("2026-03-14 12:00:30");
    param.hPlayWnd = view.GetHwnd();
    player.SetPlayParam(param);

    ASSERT_TRUE(player.Play());
    const LONG handle = player.GetPlayHandle();
    ASSERT_NE(handle, -1);
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return view.PaintedFrames() >= 2; }));

    // Paused by the view: Play only resumes, on the same playback.
    ASSERT_TRUE(ZOLT_PlayBackControl(handle, ZOLT_PLAYPAUSE, 0, nullptr));
    // The pause went straight to the library by handle, so the player does not know of it and has
    // to be told. Without this call Play would take it as playing and start anew.
    player.SetPaused(TRUE);
    ASSERT_TRUE(player.Play());
    EXPECT_FALSE(player.IsPaused());
    EXPECT_EQ(player.GetPlayHandle(), handle);

    // Stepping (and faster before): Play only returns to normal speed.
    ASSERT_TRUE(ZOLT_PlayBackControl(handle, ZOLT_PLAYFAST, 0, nullptr));
    player.SetSpeedLevel(1);
    // Level 1 is one step above normal, thus double speed; level 0 is normal speed again.
    EXPECT_EQ(player.GetSpeedText(), QString::fromUtf8("×2"));
    ASSERT_TRUE(ZOLT_PlayBackControl(handle, ZOLT_PLAYFRAME, 0, nullptr));
    // As with the pause, this flag goes with the command sent by handle and makes Play leave the
    // stepping.
    player.SetStepping(TRUE);
    ASSERT_TRUE(player.Play());
    EXPECT_FALSE(player.IsStepping());
    EXPECT_EQ(player.GetSpeedLevel(), 0);
    EXPECT_EQ(player.GetPlayHandle(), handle);

    // Play while playing starts anew.
    ASSERT_TRUE(player.Play());
    // The handle is not compared here, because a new playback may get any number.
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(player.Stop());
    EXPECT_EQ(player.GetPlayHandle(), -1);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return emu.Counters(kRecorder).openStreams == 0; }));
}

// Each refusal must leave the player without a handle and not playing, whatever the cause.
TEST_F(VideoE2ETest, PlaybackPlayerRefusals)
{
    struct Case {
        const char* what;
        QString devID;
        const char* from;
        const char* to;
        bool offline;
    };
    // The offline row has to stay last, because it throws away the device list and takes the
    // recorder down for good. The IDs are copied into the table beforehand, so they stay usable
    // after recorder is set to null.
    const Case cases[] = {
        {"nothing recorded in the window", recorder->GetDevID(), "2026-03-14 12:00:20", "2026-03-14 12:00:50", false},
        {"device not in the list", QStringLiteral("000000000000"), "2026-03-14 11:59:30", "2026-03-14 12:00:30", false},
        {"device offline", recorder->GetDevID(), "2026-03-14 11:59:30", "2026-03-14 12:00:30", true},
    };
    for (const Case& c : cases) {
        if (c.offline) {
            // The fixture's own reference is dropped before the list is deleted, in the same order
            // as in TearDown.
            recorder = nullptr;
            CDeviceManager::DeleteInstance(); // a fresh list: the device is not logged in yet
            ASSERT_TRUE(emu.SetOnline(kRecorder, false));
        }
        // A new player for each row, so nothing left from one refusal can affect the next.
        CPlayBackRecordFile player;
        CPlayBackParam param;
        param.strDevID = c.devID;
        param.nChannel = 1;
        param.dStartTime = Ole(c.from);
        param.dStopTime = Ole(c.to);
        player.SetPlayParam(param);
        EXPECT_FALSE(player.Play()) << c.what;
        EXPECT_EQ(player.GetPlayHandle(), -1) << c.what;
        EXPECT_FALSE(player.IsPlaying()) << c.what;
    }
}
