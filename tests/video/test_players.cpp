// The players over the player library: a local record file and a live stream fed by bytes.
#include "PlayMp4File.h"
#include "Player.h"
#include "video_fixture.h"
#include <reelkit/reelview.h>
#include <reelkit/spoolr.h>
#include <vplat/msgwindow.h>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

using namespace videotest;

namespace {

class EndReceiver : public QObject, public CMsgReceiver {
public:
    EndReceiver() : CMsgReceiver(this) {}
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_PLAY_FILE_END)
            ++ends;
        return 0;
    }
    int ends = 0;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        view.resize(120, 90);
        view.show();
    }
    QString MakeFile(int w, int h, int count, int intervalMs)
    {
        const QString path = dir.filePath(QString::fromUtf8("录像 %1.mp4").arg(count));
        EXPECT_TRUE(WriteFile(path, MakeStream(w, h, count, intervalMs)));
        return path;
    }
    QTemporaryDir dir;
    CReelView view;
};

} // namespace

TEST(PlayVideo, SpeedTexts)
{
    const std::pair<LONG, const char*> cases[] = {
        {-5, "×1/8"}, {-3, "×1/8"}, {-2, "×1/4"}, {-1, "×1/2"}, {0, "×1"}, {1, "×2"}, {2, "×4"}, {3, "×8"}, {7, "×8"},
    };
    for (const auto& [level, text] : cases)
        EXPECT_EQ(CPlayVideo::SpeedText(level), QString::fromUtf8(text)) << level;
}

TEST(PlayVideo, WithoutPortPauseSucceedsAndChangesNothing)
{
    CPlayMp4File player;
    EXPECT_TRUE(player.Pause(TRUE));
    EXPECT_FALSE(player.IsPaused());
    EXPECT_FALSE(player.Play(1)); // no port: remembers the window only
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(player.Close());
    BYTE* pic = nullptr;
    DWORD size = 0;
    EXPECT_FALSE(player.GetJPEGPicture(&pic, &size));
}

TEST_F(PlayerTest, LocalFilePlaysPausesStepsChangesSpeedAndEnds)
{
    CPlayMp4File player;
    EXPECT_FALSE(player.IsLiveStream());
    ASSERT_TRUE(player.OpenFile(MakeFile(64, 48, 8, 60000))); // frames 2 s apart after capping
    EndReceiver end;
    ASSERT_TRUE(player.SetFileEndMsg(end.GetSafeHwnd()));
    ASSERT_TRUE(player.Play(view.GetHwnd()));
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 0; }));

    ASSERT_TRUE(player.Pause(TRUE));
    EXPECT_TRUE(player.IsPaused());
    ASSERT_TRUE(player.OneByOne());
    EXPECT_TRUE(player.IsStepping());
    ASSERT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 1; }));

    // Six Fast calls from normal speed: the first three work, the rest are refused at x8.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(player.Fast(), i < 3 ? TRUE : FALSE) << i;
    EXPECT_EQ(player.GetSpeedLevel(), 3);
    EXPECT_EQ(player.GetSpeedText(), QString::fromUtf8("×8"));
    ASSERT_TRUE(player.Slow());
    EXPECT_EQ(player.GetSpeedText(), QString::fromUtf8("×4"));

    // Back to normal play: everything runs again (the test speeds it up in the library).
    ASSERT_TRUE(player.NormalPlay());
    EXPECT_FALSE(player.IsPaused());
    EXPECT_FALSE(player.IsStepping());
    EXPECT_EQ(player.GetSpeedLevel(), 0);
    for (int i = 0; i < SPOOLR_MAX_SPEED; ++i)
        ASSERT_TRUE(Spoolr_Fast(player.GetPort()));
    ASSERT_TRUE(WaitFor([&] { return end.ends == 1; }));
    EXPECT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 7; }));

    ASSERT_TRUE(player.Stop());
    EXPECT_EQ(player.GetPort(), -1);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetSpeedLevel(), 0);
}

TEST_F(PlayerTest, ReopeningWhilePlayingClosesFirst)
{
    CPlayMp4File player;
    ASSERT_TRUE(player.OpenFile(MakeFile(64, 48, 3, 40)));
    ASSERT_TRUE(player.Play(view.GetHwnd()));
    ASSERT_TRUE(player.OpenFile(MakeFile(32, 24, 4, 40)));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(Spoolr_GetFileFrames(player.GetPort()), 4u);
    EXPECT_FALSE(player.OpenFile(dir.filePath(QStringLiteral("missing.mp4")))); // port is still open
}

TEST_F(PlayerTest, JpegPictureBufferFitsThePictureAndIsKept)
{
    CPlayMp4File player;
    ASSERT_TRUE(player.OpenFile(MakeFile(704, 576, 1, 40)));
    ASSERT_TRUE(player.Play(view.GetHwnd()));
    ASSERT_TRUE(WaitFor([&] { return Spoolr_GetPlayedFrames(player.GetPort()) == 1; }));
    BYTE* pic = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(player.GetJPEGPicture(&pic, &size));
    EXPECT_GE(player.GetJPEGBufferSize(), 405504u);
    const BYTE* first = pic;
    const QImage img = QImage::fromData(pic, int(size), "JPG");
    EXPECT_EQ(img.size(), QSize(704, 576));
    ASSERT_TRUE(player.GetJPEGPicture(&pic, &size));
    EXPECT_EQ(pic, first);
}

TEST_F(PlayerTest, LiveStreamFedByBytesPlaysOnceTheHeaderCame)
{
    CPlayStream player;
    EXPECT_TRUE(player.IsLiveStream());
    EXPECT_FALSE(player.Play(view.GetHwnd())); // no port before the header; the window is kept
    const auto stream = MakeStream(64, 48, 5, 40);
    // The device library's thread: header first, then data in blocks; an empty block is ignored.
    std::thread lib([&] {
        std::vector<BYTE> header(stream.begin(), stream.begin() + reelkit::kHeaderBytes);
        CPlayStream::StreamDataCallBack(7, 1, header.data(), DWORD(header.size()), &player);
        CPlayStream::StreamDataCallBack(7, 2, header.data(), 0, &player);
        CPlayStream::StreamDataCallBack(7, 2, header.data(), 4, nullptr);
        for (std::size_t at = reelkit::kHeaderBytes; at < stream.size(); at += 500) {
            std::vector<BYTE> block(stream.begin() + std::ptrdiff_t(at),
                                    stream.begin() + std::ptrdiff_t(std::min(at + 500, stream.size())));
            CPlayStream::StreamDataCallBack(7, 2, block.data(), DWORD(block.size()), &player);
        }
    });
    EXPECT_EQ(player.WaitStreamHeader(10000), WAIT_OBJECT_0);
    lib.join();
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 4; }));
    BYTE* pic = nullptr;
    DWORD size = 0;
    EXPECT_TRUE(player.GetJPEGPicture(&pic, &size));

    // A new header restarts the port with the new stream.
    const auto other = MakeStream(32, 24, 1, 40);
    CPlayStream::StreamDataCallBack(7, 1, const_cast<BYTE*>(other.data()), DWORD(reelkit::kHeaderBytes), &player);
    CPlayStream::StreamDataCallBack(7, 2, const_cast<BYTE*>(other.data() + reelkit::kHeaderBytes),
                                    DWORD(other.size() - reelkit::kHeaderBytes), &player);
    ASSERT_TRUE(WaitFor([&] {
        LONG w = 0, h = 0;
        return Spoolr_GetPictureSize(player.GetPort(), &w, &h) && w == 32;
    }));

    ASSERT_TRUE(player.Close());
    EXPECT_EQ(player.GetPort(), -1);
    EXPECT_FALSE(player.IsPlaying());
}

// Every new header of a live stream frees the player's port and opens another on the library's
// thread. UI calls that come meanwhile must always meet an open, playing port, never one that is
// being freed or that another player took over.
TEST_F(PlayerTest, LiveStreamHeadersRacingUiCallsNeverFailAUiCall)
{
    CPlayStream player;
    EXPECT_FALSE(player.Play(view.GetHwnd())); // the window is kept for the header
    const auto header = Header(64, 48);
    CPlayStream::StreamDataCallBack(7, 1, const_cast<BYTE*>(header.data()), DWORD(header.size()), &player);
    ASSERT_TRUE(player.IsPlaying());

    struct Call {
        const char* what;
        std::function<BOOL()> fn;
    };
    const Call calls[] = {
        {"pause", [&] { return player.Pause(TRUE); }},
        {"resume", [&] { return player.Pause(FALSE); }},
        {"faster", [&] { return player.Fast(); }},
        {"slower", [&] { return player.Slow(); }},
        {"single frame", [&] { return player.OneByOne(); }},
        {"normal play", [&] { return player.NormalPlay(); }},
        {"play", [&] { return player.Play(view.GetHwnd()); }},
    };
    std::atomic<bool> headersDone{false};
    std::thread lib([&] {
        for (int i = 0; i < 300; ++i)
            CPlayStream::StreamDataCallBack(7, 1, const_cast<BYTE*>(header.data()), DWORD(header.size()), &player);
        headersDone = true;
    });
    std::map<std::string, int> failures;
    int rounds = 0;
    while (!headersDone || rounds == 0) {
        for (const Call& c : calls) {
            if (!c.fn())
                ++failures[c.what];
        }
        // No frame came yet, so there is no picture; the grab must only find a valid port.
        BYTE* pic = nullptr;
        DWORD size = 0;
        EXPECT_FALSE(player.GetJPEGPicture(&pic, &size));
        ++rounds;
    }
    lib.join();
    for (const Call& c : calls)
        EXPECT_EQ(failures[c.what], 0) << c.what << " failed in " << failures[c.what] << " of " << rounds << " rounds";
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_NE(player.GetPort(), -1);
    ASSERT_TRUE(player.Close());
    EXPECT_EQ(player.GetPort(), -1);
}
