// Channels against the emulator: live view into a widget, recording into size-split files that
// play back in the local player, captures, the disk reserve, and stopping a recording under load.
#include "video_e2e_fixture.h"

#include "RegionMessages.h"
#include "Channel.h"
#include "PlayMp4File.h"

#include <vplat/msgbox.h>

#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QThread>
#include <thread>

#include <cerrno>
#include <climits>

using namespace ve2e;
using videotest::WaitFor;

namespace {

void DrawChannelMessage(int32_t, ZOLT_HDC dc, void* user)
{
    static_cast<CChannel*>(user)->DrawMessage(dc);
}

QStringList FilesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

QString Folder(const QString& root, int channel)
{
    return QStringLiteral("%1/%2/127.0.0.1_%3").arg(root, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))).arg(channel);
}

} // namespace

TEST_F(VideoE2ETest, ChannelPlaysLiveIntoAWidgetAndTellsTheWindowWhenItStops)
{
    CChannelPtr ch = MakeChannel(camera, 2);
    CTestView view;
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    EXPECT_TRUE(ch->IsRealPlaying());
    EXPECT_EQ(ch->GetPlayWnd(), view.GetHwnd());
    ASSERT_TRUE(ZOLT_RigisterDrawFun(ch->GetRealHandle(), DrawChannelMessage, ch.Get()));
    ASSERT_TRUE(WaitFor([&] { return view.PaintedFrames() >= 3; }));

    // A capture leaves its path over the video for ten seconds, drawn yellow in the top third.
    ASSERT_TRUE(ch->CapturePicture());
    EXPECT_EQ(ch->GetMessageSeconds(), 10);
    EXPECT_EQ(ch->GetMessageText(), ch->GetCaptureFilePath());
    QImage shot(view.size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    {
        QPainter p(&shot);
        ch->DrawMessage(&p);
    }
    int yellow = 0, yellowBelow = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == qRgb(255, 255, 0))
                ++(y < shot.height() / 3 ? yellow : yellowBelow);
    EXPECT_GT(yellow, 0);
    EXPECT_EQ(yellowBelow, 0);

    // Starting again stops the running live view first.
    const LONG first = ch->GetRealHandle();
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    EXPECT_NE(ch->GetRealHandle(), first);
    EXPECT_EQ(view.Count(WM_REALPLAY_STOPPED), 1);

    const int recording = g_nRecordChanCount;
    ASSERT_TRUE(ch->StopRealPlay());
    EXPECT_FALSE(ch->IsRealPlaying());
    EXPECT_EQ(ch->GetRealHandle(), -1);
    EXPECT_EQ(view.Count(WM_REALPLAY_STOPPED), 2);
    EXPECT_EQ(g_nRecordChanCount, recording); // it was not recording
    EXPECT_TRUE(ch->StopRealPlay());
    EXPECT_TRUE(emu.WaitCounters(kCamera, [](const vemu::CCounters& c) { return c.openStreams == 0; }));

    // A channel whose device is not listed, or is offline, is refused.
    CChannelPtr stray = MakeChannel(camera, 1);
    stray->SetDevID(QStringLiteral("nosuchdevice"));
    EXPECT_FALSE(stray->StartRealPlay(view.GetHwnd()));
    camera = nullptr;
    CDeviceManager::DeleteInstance();
    ASSERT_TRUE(emu.SetOnline(kCamera, false));
    EXPECT_FALSE(ch->StartRealPlay(view.GetHwnd()));
    EXPECT_FALSE(ch->IsRealPlaying());
}

TEST_F(VideoE2ETest, ARecordingWhoseLoginEndedStopsAndIsCountedOff)
{
    CMessageSink mainWnd;
    vmsg::SetMainWindow(mainWnd.GetSafeHwnd());
    CChannelPtr ch = MakeChannel(camera, 1);
    CTestView view;
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    ASSERT_TRUE(ch->StartRecord());
    ASSERT_EQ(g_nRecordChanCount, 1);
    // The device's login ends under the channel: the library forgets its live view.
    ASSERT_TRUE(ZOLT_Logout_V30(camera->GetLoginID()));

    EXPECT_TRUE(ch->StopRecord());
    EXPECT_FALSE(ch->IsRecording());
    EXPECT_EQ(g_nRecordChanCount, 0);
    EXPECT_TRUE(ch->StopRealPlay());
    EXPECT_FALSE(ch->IsRealPlaying());
}

TEST_F(VideoE2ETest, ChannelRecordsIntoSplitFilesThatPlayBackInTheLocalPlayer)
{
    CMessageSink mainWnd;
    vmsg::SetMainWindow(mainWnd.GetSafeHwnd());
    CChannelPtr ch = MakeChannel(camera, 1);
    CTestView view;
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    ASSERT_TRUE(ch->StartRecord());
    EXPECT_TRUE(ch->IsRecording());
    EXPECT_EQ(g_nRecordChanCount, 1);
    EXPECT_EQ(mainWnd.Count(WM_RECORD_STATE_CHANGED), 1);
    const QString root = CSysSetting::GetInstance()->GetRecordPath();
    const QString base = ch->GetRecordBasePath();
    EXPECT_EQ(ch->GetMessageText(), base + QStringLiteral(".mp4"));
    EXPECT_EQ(ch->GetMessageSeconds(), 10);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/127\\.0\\.0\\.1_1_\\d{8} \\d{6}$")
                                       .arg(QRegularExpression::escape(Folder(root, 1))))
                    .match(base)
                    .hasMatch())
        << base.toStdString();

    // 1 MB parts: wait for the first split, then stop during the second part.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(base + QStringLiteral("(0).mp4")); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(base + QStringLiteral("(1).mp4")).size() > 0 || ch->GetRecordFilePath().endsWith(QStringLiteral("(1).mp4")); }));
    // The second part takes frames: five more through the view (each reaches the recording right
    // after the player).
    const quint64 painted = view.PaintedFrames();
    ASSERT_TRUE(WaitFor([&] { return view.PaintedFrames() >= painted + 5; }));
    ASSERT_TRUE(ch->StopRecord());
    EXPECT_FALSE(ch->IsRecording());
    EXPECT_EQ(g_nRecordChanCount, 0);
    EXPECT_EQ(mainWnd.Count(WM_RECORD_STATE_CHANGED), 2);
    EXPECT_EQ(ch->GetMessageSeconds(), 0);
    EXPECT_TRUE(ch->IsRealPlaying());

    const QStringList files = FilesUnder(root);
    ASSERT_EQ(files, QStringList({base + QStringLiteral("(0).mp4"), base + QStringLiteral("(1).mp4")}));
    const qint64 limit = 1048576;
    const QByteArray part0 = videotest::ReadFile(files[0]);
    EXPECT_GE(part0.size(), limit);
    EXPECT_LT(part0.size(), limit + 200000); // split right after the block that reached the size
    for (const QString& f : files) {
        const ParsedStream s = ParseStream(videotest::ReadFile(f));
        EXPECT_TRUE(s.startsWithHeader) << f.toStdString();
        EXPECT_TRUE(s.clean) << f.toStdString();
        ASSERT_EQ(s.headers.size(), 1u);
        EXPECT_EQ(s.headers[0].width, vemu::kMainStreamWidth);
        EXPECT_GT(s.frames.size(), 0u);
    }

    // The first part plays in the local player: pause, faster, slower, single frames, to its end.
    CPlayMp4File player;
    ASSERT_TRUE(player.OpenFile(files[0]));
    CMessageSink endSink;
    ASSERT_TRUE(player.SetFileEndMsg(endSink.GetSafeHwnd()));
    CTestView screen;
    ASSERT_TRUE(player.Play(screen.GetHwnd()));
    ASSERT_TRUE(WaitFor([&] { return screen.PaintedFrames() >= 2; }));
    ASSERT_TRUE(player.Pause(TRUE));
    EXPECT_TRUE(player.IsPaused());
    Pump(100);
    const quint64 paused = screen.PaintedFrames();
    for (quint64 step = 1; step <= 2; ++step) {
        ASSERT_TRUE(player.OneByOne());
        ASSERT_TRUE(WaitFor([&] { return screen.PaintedFrames() >= paused + step; }));
    }
    EXPECT_TRUE(player.IsStepping());
    ASSERT_TRUE(player.NormalPlay());
    ASSERT_TRUE(player.Slow());
    EXPECT_EQ(player.GetSpeedText(), QString::fromUtf8("×1/2"));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(player.Fast());
    EXPECT_EQ(player.GetSpeedText(), QString::fromUtf8("×8"));
    EXPECT_FALSE(player.Fast());
    ASSERT_TRUE(WaitFor([&] { return endSink.Count(WM_PLAY_FILE_END) == 1; }));
    EXPECT_TRUE(player.Close());
}

TEST_F(VideoE2ETest, RecordingThatNeverSplitsLeavesOneFileAndFailedStartsLeaveNone)
{
    CChannelPtr ch = MakeChannel(camera, 1);
    CSysSetting::GetInstance()->m_nMaxRecFileSize = 500;

    // Without a live view the library takes no data callback: nothing is left behind.
    ASSERT_FALSE(ch->StartRecord());
    EXPECT_EQ(ch->GetMessageText(), QString::fromUtf8("录像失败（17）（出错原因:参数错误）"));
    EXPECT_EQ(ch->GetMessageSeconds(), 10);
    EXPECT_FALSE(ch->IsRecording());
    EXPECT_EQ(g_nRecordChanCount, 0);
    EXPECT_TRUE(FilesUnder(CSysSetting::GetInstance()->GetRecordPath()).isEmpty());

    CTestView view;
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    ASSERT_TRUE(ch->StartRecord());
    const QString file = ch->GetRecordFilePath();
    // The recording takes frames: eight more through the view (each reaches the recording right
    // after the player).
    const quint64 painted = view.PaintedFrames();
    ASSERT_TRUE(WaitFor([&] { return view.PaintedFrames() >= painted + 8; }));
    // Stopping the live view ends the recording too, and counts it off.
    ASSERT_TRUE(ch->StopRealPlay());
    EXPECT_FALSE(ch->IsRecording());
    EXPECT_EQ(g_nRecordChanCount, 0);
    EXPECT_EQ(FilesUnder(CSysSetting::GetInstance()->GetRecordPath()), QStringList{file});
    EXPECT_TRUE(file.endsWith(QStringLiteral(".mp4")) && !file.endsWith(QStringLiteral(")")));
    const ParsedStream s = ParseStream(videotest::ReadFile(file));
    EXPECT_TRUE(s.startsWithHeader);
    EXPECT_TRUE(s.clean);
    EXPECT_GT(s.frames.size(), 3u);

    // A record folder that cannot be made.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CSysSetting::GetInstance()->SetRecordPath(blocker.fileName());
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    EXPECT_FALSE(ch->StartRecord());
    EXPECT_EQ(ch->GetMessageText(), QString::fromUtf8("创建录像存储目录失败!"));
    EXPECT_FALSE(ch->IsRecording());
}

// Trouble that does not end a recording is still shown over the video for ten seconds: a start
// on a channel that records already, and a part that keeps its old name at a split.
TEST_F(VideoE2ETest, RecordingTroubleThatDoesNotEndTheRecordingIsShown)
{
    CMessageSink mainWnd;
    vmsg::SetMainWindow(mainWnd.GetSafeHwnd());
    CChannelPtr ch = MakeChannel(camera, 1);
    CTestView view;
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    ASSERT_TRUE(ch->StartRecord());
    const QString base = ch->GetRecordBasePath();
    // A folder holds the name the first part gets at the split.
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("(0).mp4/inside")));

    EXPECT_FALSE(ch->StartRecord());
    EXPECT_EQ(ch->GetMessageText(), QString::fromUtf8("创建录像文件失败(%1)").arg(EBUSY));
    EXPECT_EQ(ch->GetMessageSeconds(), 10);
    EXPECT_TRUE(ch->IsRecording());
    EXPECT_EQ(ch->GetRecordBasePath(), base);
    EXPECT_EQ(g_nRecordChanCount, 1);

    // A changed header splits the recording; the rename of the closed part fails.
    for (const auto& header : {videotest::Header(64, 48), videotest::Header(32, 24)})
        CChannel::RealDataCallBack(ch->GetRealHandle(), ZOLT_SYSHEAD, const_cast<BYTE*>(header.data()),
                                   DWORD(header.size()), ch.Get());
    ASSERT_TRUE(WaitFor([&] { return ch->GetMessageText().contains(QString::fromUtf8("重命名")); }))
        << ch->GetMessageText().toStdString();
    EXPECT_TRUE(ch->GetMessageText().contains(base + QStringLiteral(".mp4")));
    EXPECT_GT(ch->GetMessageSeconds(), 0);
    EXPECT_TRUE(ch->IsRecording());
    EXPECT_EQ(g_nRecordChanCount, 1);
    EXPECT_EQ(mainWnd.Count(WM_RECORD_STATE_CHANGED), 1); // the start only
    EXPECT_NE(ch->GetRecordFilePath(), base + QStringLiteral(".mp4"));
    // The message timer runs on the UI thread and counts the seconds down.
    EXPECT_TRUE(WaitFor([&] { return ch->GetMessageSeconds() < 10; }));

    ASSERT_TRUE(ch->StopRecord());
    EXPECT_TRUE(QFileInfo(base + QStringLiteral(".mp4")).isFile()); // the old part kept its name
    EXPECT_EQ(g_nRecordChanCount, 0);
}

TEST_F(VideoE2ETest, CaptureWritesThePictureByTypeUnderItsName)
{
    CChannelPtr ch = MakeChannel(camera, 2);
    CSysSetting* s = CSysSetting::GetInstance();
    const QString root = s->GetCapPicPath();
    const QRegularExpression name(QStringLiteral("^%1/127\\.0\\.0\\.1_2_\\d{8} \\d{6}\\.(jpg|bmp)$")
                                      .arg(QRegularExpression::escape(Folder(root, 2))));
    struct Case {
        const char* what;
        int type;
        int resolution;
        bool live;
        const char* ext;
        const char* magic;
        QSize size;
    };
    const Case cases[] = {
        {"JPEG through the device, live view off", 0, 2, false, ".jpg", "\xFF\xD8", {704, 576}},
        {"JPEG through the device, QCIF", 0, 1, false, ".jpg", "\xFF\xD8", {176, 144}},
        {"the shown picture as BMP", 1, 0, true, ".bmp", "BM", {704, 576}},
    };
    CTestView view;
    for (const Case& c : cases) {
        s->m_nCapPicType = c.type;
        s->m_nCapPicResolution = c.resolution;
        if (c.live) {
            ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
            ASSERT_TRUE(WaitFor([&] { return view.PaintedFrames() >= 1; }));
        }
        ASSERT_TRUE(ch->CapturePicture()) << c.what << ": " << ch->GetMessageText().toStdString();
        const QString path = ch->GetCaptureFilePath();
        EXPECT_TRUE(name.match(path).hasMatch()) << path.toStdString();
        EXPECT_TRUE(path.endsWith(QLatin1String(c.ext))) << c.what;
        EXPECT_TRUE(videotest::ReadFile(path).startsWith(c.magic)) << c.what;
        EXPECT_EQ(QImage(path).size(), c.size) << c.what;
        EXPECT_EQ(ch->GetMessageText(), path);
        ch->StopRealPlay();
        QFile::remove(path);
    }

    // Two captures within one second keep both pictures.
    s->m_nCapPicType = 0;
    ASSERT_TRUE(ch->CapturePicture());
    const QString first = ch->GetCaptureFilePath();
    ASSERT_TRUE(ch->CapturePicture());
    EXPECT_NE(ch->GetCaptureFilePath(), first);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(name.match(ch->GetCaptureFilePath()).hasMatch());

    // The shown picture needs a live view.
    s->m_nCapPicType = 1;
    EXPECT_FALSE(ch->CapturePicture());
    EXPECT_EQ(ch->GetMessageText(), QString::fromUtf8("抓图失败（17）（出错原因:参数错误）"));
    EXPECT_EQ(ch->GetMessageSeconds(), 10);
}

TEST_F(VideoE2ETest, DiskReserveRefusesRecordAndCaptureWithABox)
{
    CChannelPtr ch = MakeChannel(camera, 1);
    CTestView view;
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    CSysSetting* s = CSysSetting::GetInstance();
    s->m_nReserveSize = INT_MAX; // more than any disk holds
    vmsgbox::CRecorder boxes;
    EXPECT_FALSE(ch->StartRecord());
    EXPECT_FALSE(ch->CapturePicture());
    const QString drive = s->GetRecordPath().left(1);
    ASSERT_EQ(boxes.Boxes().size(), 2);
    EXPECT_EQ(boxes.Boxes()[0].text,
              QString::fromUtf8("开启录像失败(失败原因:%1盘剩余空间小于系统预留空间 %2GB),请重新设置录像文件存储路径或清理磁盘")
                  .arg(drive)
                  .arg(INT_MAX / 1024));
    EXPECT_EQ(boxes.Boxes()[1].text,
              QString::fromUtf8("抓图失败(失败原因:%1盘剩余空间小于系统预留空间 %2GB),请重新设置抓图文件存储路径或清理磁盘")
                  .arg(drive)
                  .arg(INT_MAX / 1024));
    EXPECT_EQ(ch->GetMessageSeconds(), 0); // no message timer
    EXPECT_FALSE(ch->IsRecording());
    EXPECT_TRUE(FilesUnder(dir.path()).isEmpty());
}

// The library delivers at the emulator's rate while a second thread pushes blocks as fast as it
// can; the UI thread starts and stops the recording over and over. Nothing may land in a file
// once its stop returned, and every file holds whole records only.
TEST_F(VideoE2ETest, StoppingARecordingWhileDataArrivesAtFullRateNeverTearsAFile)
{
    CChannelPtr ch = MakeChannel(camera, 1);
    CSysSetting::GetInstance()->m_nMaxRecFileSize = 500;
    CTestView view;
    ASSERT_TRUE(ch->StartRealPlay(view.GetHwnd()));
    const auto jpeg = videotest::MakeJpeg(64, 48, 1);
    const std::vector<std::uint8_t> frame = reelkit::EncodeFrame(1700000000000, 1, jpeg.data(), jpeg.size());
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> pushed{0};
    std::thread flood([&] {
        while (!stop) {
            CChannel::RealDataCallBack(ch->GetRealHandle(), ZOLT_STREAMDATA, const_cast<BYTE*>(frame.data()),
                                       DWORD(frame.size()), ch.Get());
            ++pushed;
        }
    });
    QString previous;
    qint64 previousSize = -1;
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(ch->StartRecord()) << i << ": " << ch->GetMessageText().toStdString();
        const QString file = ch->GetRecordFilePath();
        ASSERT_NE(file, previous) << "a recording of the same second overwrote the one before";
        if (!previous.isEmpty()) {
            EXPECT_EQ(QFileInfo(previous).size(), previousSize) << "written after its stop";
        }
        // Each recording takes a different number of the flood's blocks before its stop.
        const std::uint64_t until = pushed + 1 + std::uint64_t(i % 7) * 40;
        while (pushed < until)
            std::this_thread::yield();
        ASSERT_TRUE(ch->StopRecord());
        previous = file;
        previousSize = QFileInfo(file).size();
        const ParsedStream s = ParseStream(videotest::ReadFile(file));
        ASSERT_TRUE(s.clean) << i;
    }
    const std::uint64_t before = pushed;
    ASSERT_TRUE(WaitFor([&] { return pushed > before + 1000; }));
    EXPECT_EQ(QFileInfo(previous).size(), previousSize) << "written after its stop";
    stop = true;
    flood.join();
    EXPECT_EQ(g_nRecordChanCount, 0);
    EXPECT_TRUE(ch->StopRealPlay());
}
