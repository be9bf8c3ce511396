// The device library's video calls against the emulator: live view into a view with its overlay,
// data callbacks, captures, and playback by time of a recorder's recorded parts.
#include "video_e2e_fixture.h"
#include "telvane_wire.h"

#include <QImage>
#include <QPainter>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ve2e;
using videotest::WaitFor;

namespace {

// The library's callback fills this while the test reads it, so both vectors are touched only
// under mu. Entries with the same index in types and blocks belong to the same call.
struct DataSeen {
    std::mutex mu;
    std::vector<std::uint32_t> types;
    std::vector<std::vector<std::uint8_t>> blocks;
    // Atomic, so that a wait can poll it without taking mu.
    std::atomic<int> calls{0};
};

// The bytes are copied, so a test can examine a block long after the callback returned. user must
// point to a DataSeen that outlives the callback's registration, as nothing here checks it.
void OnData(int32_t, uint32_t type, uint8_t* buf, uint32_t len, void* user)
{
    auto* seen = static_cast<DataSeen*>(user);
    std::lock_guard<std::mutex> l(seen->mu);
    seen->types.push_back(type);
    seen->blocks.emplace_back(buf, buf + len);
    // Counted last and still under the lock: whoever has seen calls reach 3 and then takes mu
    // finds at least three entries in both vectors.
    ++seen->calls;
}

// size has no lock. It is written in OnDraw and read by the test, which holds together only while
// both run on the application's thread; offThread counts the calls that break this.
struct DrawSeen {
    std::atomic<int> calls{0};
    std::atomic<int> offThread{0};
    QSize size;
};

void OnDraw(int32_t, ZOLT_HDC dc, void* user)
{
    auto* seen = static_cast<DrawSeen*>(user);
    if (QThread::currentThread() != qApp->thread())
        ++seen->offThread;
    // The painter's device gives the size of the surface drawn on, which the test compares with
    // the size of the view.
    seen->size = QSize(dc->device()->width(), dc->device()->height());
    dc->fillRect(0, 0, 4, 4, Qt::red);
    ++seen->calls;
}

// The structure is zeroed first, so fields not named here stay 0. A wnd of 0 asks for a stream
// without a window, and a link of 0 for the main stream.
ZOLT_CLIENTINFO Client(int channel, std::uintptr_t wnd, std::uint32_t link = 0)
{
    ZOLT_CLIENTINFO c{};
    c.lChannel = channel;
    c.lLinkMode = link;
    c.hPlayWnd = wnd;
    return c;
}

} // namespace

// Runs one live view from start to stop. The window, the overlay and the data callback are checked
// while the stream runs, then the silence after the stop and the handle's end.
TEST_F(VideoE2ETest, LiveViewShowsFramesWithOverlayAndHandsTheStreamToTheCallback)
{
    const LONG login = Login(kCamera);
    ASSERT_NE(login, -1);
    CTestView view;
    DataSeen data;
    DrawSeen draw;
    const ZOLT_CLIENTINFO client = Client(2, view.GetHwnd());
    const LONG h = ZOLT_RealPlay_V30(login, &client, OnData, &data, 1);
    ASSERT_NE(h, -1) << ZOLT_GetLastError();
    // The view is already running when the overlay is registered, so the first pictures may be
    // painted without it. The wait below therefore asks for three paints and three overlay calls
    // separately.
    ASSERT_TRUE(ZOLT_RigisterDrawFun(h, OnDraw, &draw));
    // Read without a wait: the device has the stream open by the time the play call returns.
    EXPECT_EQ(emu.Counters(kCamera).openStreams, 1);

    ASSERT_TRUE(WaitFor([&] { return view.PaintedFrames() >= 3 && draw.calls >= 3; }));
    EXPECT_EQ(draw.offThread, 0);
    EXPECT_EQ(draw.size, view.size());
    {
        // The stream keeps running during these checks, and the lock keeps the vectors from
        // growing under them. It is released before the stop call, so a callback waiting for mu
        // can finish.
        std::lock_guard<std::mutex> l(data.mu);
        // Three blocks are the header and at least two frames, so the loop below has something to
        // check.
        ASSERT_GE(data.types.size(), 3u);
        EXPECT_EQ(data.types[0], std::uint32_t(ZOLT_SYSHEAD));
        reelkit::StreamHeader head;
        ASSERT_TRUE(reelkit::ParseHeader(data.blocks[0].data(), data.blocks[0].size(), &head));
        EXPECT_EQ(head.width, vemu::kMainStreamWidth);
        EXPECT_EQ(head.height, vemu::kMainStreamHeight);
        EXPECT_EQ(head.frameRate, 25);
        // Every later block is one whole frame record of the channel's picture size.
        std::uint32_t len = 0;
        // Starts at 1 because block 0 is the stream header. A block's size must be exactly the
        // frame head plus the payload length stated in it: one byte more or less means that
        // records were split or joined.
        for (std::size_t i = 1; i < data.blocks.size(); ++i) {
            EXPECT_EQ(data.types[i], std::uint32_t(ZOLT_STREAMDATA));
            ASSERT_TRUE(reelkit::ParseFrameHead(data.blocks[i].data(), data.blocks[i].size(), &len, nullptr, nullptr));
            EXPECT_EQ(data.blocks[i].size(), reelkit::kFrameHeadBytes + len);
        }
        QImage frame;
        ASSERT_TRUE(frame.loadFromData(data.blocks[1].data() + reelkit::kFrameHeadBytes, int(len), "JPG"));
        EXPECT_EQ(frame.size(), QSize(vemu::kMainStreamWidth, vemu::kMainStreamHeight));
    }

    // Once the stop returned, no callback of it runs: by the time the emulator has closed the
    // stream, nothing of it is still on its way, and no call came.
    ASSERT_TRUE(ZOLT_StopRealPlay(h));
    const int calls = data.calls;
    ASSERT_TRUE(emu.WaitCounters(kCamera, [](const vemu::CCounters& c) { return c.openStreams == 0; }));
    EXPECT_EQ(data.calls, calls);
    // The first stop used up the handle, so a second one is refused as a wrong parameter.
    EXPECT_FALSE(ZOLT_StopRealPlay(h));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_PARAMETER_ERROR));
}

// First checks that the link mode selects the small stream, then that each bad request gives -1
// and its own error, and last that the device is left with no open stream.
TEST_F(VideoE2ETest, SubStreamAndRefusedLiveViews)
{
    const LONG login = Login(kCamera);
    ASSERT_NE(login, -1);
    DataSeen data;
    const ZOLT_CLIENTINFO sub = Client(1, 0, ZOLT_LINKMODE_SUBSTREAM);
    const LONG h = ZOLT_RealPlay_V30(login, &sub, OnData, &data, 1);
    ASSERT_NE(h, -1);
    // One call is enough, because the first block is the header and that holds all that is checked
    // here.
    ASSERT_TRUE(WaitFor([&] { return data.calls >= 1; }));
    {
        std::lock_guard<std::mutex> l(data.mu);
        reelkit::StreamHeader head;
        ASSERT_TRUE(reelkit::ParseHeader(data.blocks[0].data(), data.blocks[0].size(), &head));
        EXPECT_EQ(head.width, vemu::kSubStreamWidth);
        EXPECT_EQ(head.height, vemu::kSubStreamHeight);
        EXPECT_EQ(head.streamKind, 1);
    }
    EXPECT_TRUE(ZOLT_StopRealPlay(h));

    struct Case {
        const char* what;
        LONG login;
        ZOLT_CLIENTINFO client;
        std::uint32_t error;
    };
    // Each row spoils one thing and keeps the rest valid, so the error can only come from that
    // one. The third row uses a number that the login call did not return.
    const Case cases[] = {
        {"channel the device does not have", login, Client(9, 0), ZOLT_ERR_CHANNEL_ERROR},
        {"window that is no player view", login, Client(1, 0x7fff0001), ZOLT_ERR_PLAYERFAILED},
        {"unknown login", login + 100, Client(1, 0), ZOLT_ERR_PARAMETER_ERROR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZOLT_RealPlay_V30(c.login, &c.client, nullptr, nullptr, 1), -1) << c.what;
        EXPECT_EQ(ZOLT_GetLastError(), c.error) << c.what;
    }
    // Waits for zero instead of reading once, as the device may notice a closed connection a
    // little later. It covers the stopped sub stream and whatever the refused calls may have
    // opened.
    EXPECT_TRUE(emu.WaitCounters(kCamera, [](const vemu::CCounters& c) { return c.openStreams == 0; }));
}

// Sets, removes and sets again the data callback of one running live view. Two separate DataSeen
// objects tell which registration a call came through.
TEST_F(VideoE2ETest, DataCallbackSetLaterGetsTheHeaderFirstAndRemovalIsFinal)
{
    const LONG login = Login(kCamera);
    const ZOLT_CLIENTINFO client = Client(1, 0);
    const LONG h = ZOLT_RealPlay_V30(login, &client, nullptr, nullptr, 1);
    ASSERT_NE(h, -1);
    // By now the device has sent the header and at least three frames, all before a callback was
    // set. A header that still arrives first must come from what the library kept.
    ASSERT_TRUE(WaitFor([&] { return emu.Counters(kCamera).streamFrames >= 3; }));
    DataSeen data;
    ASSERT_TRUE(ZOLT_SetRealDataCallBack(h, OnData, &data));
    ASSERT_TRUE(WaitFor([&] { return data.calls >= 3; }));
    {
        std::lock_guard<std::mutex> l(data.mu);
        EXPECT_EQ(data.types[0], std::uint32_t(ZOLT_SYSHEAD));
        EXPECT_EQ(data.types[1], std::uint32_t(ZOLT_STREAMDATA));
    }
    ASSERT_TRUE(ZOLT_SetRealDataCallBack(h, nullptr, nullptr));
    // Taken after the removal; the count is compared again only when the second callback has
    // received a newer frame.
    const int calls = data.calls;
    // Holds the running number of the last frame the first callback got. With at least three
    // blocks received, the last one is a frame and not the header.
    std::uint32_t lastSeen = 0;
    {
        std::lock_guard<std::mutex> l(data.mu);
        ASSERT_TRUE(reelkit::ParseFrameHead(data.blocks.back().data(), data.blocks.back().size(), nullptr, nullptr,
                                            &lastSeen));
    }
    // The stream goes on; a callback set later gets the header again and then a frame that the
    // reader handled after the removal, so any late call of the removed one has run by then.
    const std::uint64_t sent = emu.Counters(kCamera).streamFrames;
    // Three more frames sent since the removal show that removing the callback did not stop the
    // stream.
    ASSERT_TRUE(WaitFor([&] { return emu.Counters(kCamera).streamFrames >= sent + 3; }));
    DataSeen later;
    ASSERT_TRUE(ZOLT_SetRealDataCallBack(h, OnData, &later));
    // Two calls are needed, the repeated header and one frame, because only the frame carries a
    // number to compare.
    ASSERT_TRUE(WaitFor([&] { return later.calls >= 2; }));
    EXPECT_EQ(data.calls, calls);
    {
        std::lock_guard<std::mutex> l(later.mu);
        EXPECT_EQ(later.types[0], std::uint32_t(ZOLT_SYSHEAD));
        ASSERT_EQ(later.types[1], std::uint32_t(ZOLT_STREAMDATA));
        std::uint32_t first = 0;
        ASSERT_TRUE(reelkit::ParseFrameHead(later.blocks[1].data(), later.blocks[1].size(), nullptr, nullptr, &first));
        // A greater number proves that this frame came after the last one seen before the removal,
        // and is not an old one handed out again.
        EXPECT_GT(first, lastSeen);
    }
    EXPECT_TRUE(ZOLT_StopRealPlay(h));
}

// Covers both ways to get a picture: a JPEG that the device makes on request, with its size, error
// and file checks, and a BMP of what a live view holds.
TEST_F(VideoE2ETest, CapturesThroughTheDeviceAndFromTheLiveView)
{
    const LONG login = Login(kCamera);
    ASSERT_NE(login, -1);
    struct Case {
        WORD size;
        QSize expected;
    };
    for (const Case& c : {Case{ZOLT_JPEG_SIZE_CIF, {352, 288}}, Case{ZOLT_JPEG_SIZE_QCIF, {176, 144}},
                          Case{ZOLT_JPEG_SIZE_D1, {704, 576}}}) {
        // The name has Chinese characters on purpose. The library gets the path as GBK bytes while
        // Qt opens it from the QString, so the picture is found only if both lead to the same
        // file.
        const QString path = dir.filePath(QStringLiteral("抓图%1.jpg").arg(c.size));
        ZOLT_JPEGPARA para{c.size, 1};
        ASSERT_TRUE(ZOLT_CaptureJPEGPicture(login, 1, &para, vtext::ToGbk(path).c_str())) << ZOLT_GetLastError();
        // The picture is decoded and measured, so a file that exists but holds another size does
        // not pass.
        QImage img(path, "JPG");
        EXPECT_EQ(img.size(), c.expected) << c.size;
    }
    ZOLT_JPEGPARA para{0, 0};
    const std::string nowhere = vtext::ToGbk(dir.filePath(QStringLiteral("x.jpg")));
    EXPECT_FALSE(ZOLT_CaptureJPEGPicture(login, 7, &para, nowhere.c_str()));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_CHANNEL_ERROR));
    // The folder "missing" is never created, so the channel and the device are fine and only the
    // writing of the file can fail.
    const std::string badFolder = vtext::ToGbk(dir.filePath(QStringLiteral("missing/x.jpg")));
    EXPECT_FALSE(ZOLT_CaptureJPEGPicture(login, 1, &para, badFolder.c_str()));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_CREATEFILE_ERROR));

    // A capture that is no JPEG picture is an error and leaves no file; the picture is private.
    const mode_t oldMask = ::umask(022);
    const QString good = dir.filePath(QStringLiteral("good.jpg"));
    ASSERT_TRUE(ZOLT_CaptureJPEGPicture(login, 1, &para, vtext::ToGbk(good).c_str()));
    ::umask(oldMask);
    // Only the group and other bits are kept for the comparison; the owner's own rights are left
    // open.
    EXPECT_EQ(QFile::permissions(good) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Starts like a JPEG but holds no picture, so a check of the first bytes alone would let it
    // through. The other reply in the loop fails even that check.
    const std::vector<std::uint8_t> soiOnly = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0};
    for (const std::vector<std::uint8_t>& junk : {std::vector<std::uint8_t>{'<', 'h', 't', 'm', 'l', '>'}, soiOnly}) {
        vemu::CRawReply raw;
        // The raw reply stays set for the rest of the test. It is bound to the capture command, so
        // the live views opened further down still work.
        raw.onlyCommand = tvwire::kCaptureJpeg;
        raw.payload = junk;
        emu.SetRawReply(kCamera, raw);
        const QString bad = dir.filePath(QStringLiteral("bad.jpg"));
        EXPECT_FALSE(ZOLT_CaptureJPEGPicture(login, 1, &para, vtext::ToGbk(bad).c_str()));
        EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_NETWORK_ERRORDATA));
        EXPECT_FALSE(QFile::exists(bad));
    }

    // From a live view: the shown picture as BMP, with a window and without one.
    CTestView view;
    // The second round has no window, so the picture has to come from the stream itself and not
    // from what a widget shows.
    for (std::uintptr_t wnd : {std::uintptr_t(view.GetHwnd()), std::uintptr_t(0)}) {
        const ZOLT_CLIENTINFO client = Client(1, wnd);
        const LONG h = ZOLT_RealPlay_V30(login, &client, nullptr, nullptr, 1);
        ASSERT_NE(h, -1);
        const QString path = dir.filePath(QStringLiteral("live%1.bmp").arg(wnd ? 1 : 0));
        // A live view that was just opened may not have a picture yet, and the capture fails until
        // then. The call is repeated until it succeeds, and the successful call is the one that
        // writes the file.
        ASSERT_TRUE(WaitFor([&] { return ZOLT_CapturePicture(h, vtext::ToGbk(path).c_str()) != 0; }));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(2) == "BM");
        EXPECT_EQ(QImage(path, "BMP").size(), QSize(vemu::kMainStreamWidth, vemu::kMainStreamHeight));
        EXPECT_TRUE(ZOLT_StopRealPlay(h));
    }
}

// Reads a playback straight from the device, to see the time stamps the pictures carry.
TEST_F(VideoE2ETest, PlaybackFramesCarryTheRecordedTimeAndSkipTheGap)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(emu.Port(kRecorder));
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // A hang guard on every read, counted from the last bytes that came, so that a fault ends the
    // test instead of hanging it. A read the process was stopped in ends early (EINTR, as a socket
    // with a receive bound does after SIGSTOP and SIGCONT) and is made again.
    timeval tv{vtest::kHangGuardMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // recv may return fewer bytes than asked for, so it is repeated until len bytes are in. A
    // closed connection, an error or an expired timeout gives false. A len of 0 succeeds without
    // reading, which suits replies without a payload.
    auto recvAll = [&](void* to, std::size_t len) {
        auto* p = static_cast<std::uint8_t*>(to);
        while (len > 0) {
            const ssize_t n = ::recv(fd, p, len, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            len -= std::size_t(n);
        }
        return true;
    };
    std::uint32_t seq = 0;
    // Puts header and payload into one buffer and sends them with one call; a partial send counts
    // as failure. Sequence numbers start at 1. The lambda hides the system call of the same name,
    // hence the :: inside.
    auto send = [&](std::uint32_t cmd, const void* data, std::size_t len) {
        std::vector<std::uint8_t> buf(tvwire::kHeaderSize + len);
        tvwire::Header h;
        h.length = std::uint32_t(len);
        h.command = cmd;
        h.sequence = ++seq;
        tvwire::PutHeader(buf.data(), h);
        // The hello passes a null pointer with length 0, which must not reach memcpy.
        if (len)
            std::memcpy(buf.data() + tvwire::kHeaderSize, data, len);
        return ::send(fd, buf.data(), buf.size(), 0) == ssize_t(buf.size());
    };
    // Reads the fixed header first, as it states how many payload bytes follow. pl is overwritten
    // on each call, so anything needed from a reply must be used before the next one is read.
    auto recvFrame = [&](tvwire::Header& h, std::vector<std::uint8_t>& pl) {
        std::uint8_t hb[tvwire::kHeaderSize];
        if (!recvAll(hb, sizeof hb) || !tvwire::GetHeader(hb, h))
            return false;
        pl.resize(h.length);
        return recvAll(pl.data(), h.length);
    };
    tvwire::Header h;
    std::vector<std::uint8_t> pl;
    ASSERT_TRUE(send(tvwire::kHello, nullptr, 0) && recvFrame(h, pl));
    std::uint8_t login[tvwire::kUserField + tvwire::kDigestSize];
    tvwire::MakeUserField(kUser, reinterpret_cast<char*>(login));
    // Needs pl to still hold the hello reply, whose bytes from offset 4 go into the digest, and
    // needs the user field filled in the line before. The digest is written directly behind that
    // field.
    tvwire::LoginDigest(pl.data() + 4, reinterpret_cast<char*>(login), kPassword, login + tvwire::kUserField);
    ASSERT_TRUE(send(tvwire::kLogin, login, sizeof login) && recvFrame(h, pl));
    ASSERT_EQ(h.status, 0);

    // 12:00:05 .. 12:01:03 covers the end of the first part, the gap and the start of the second.
    std::uint8_t req[tvwire::kStreamStartSize] = {};
    tvwire::PutU32(req, tvwire::kStreamPlayback);
    tvwire::PutU32(req + 4, 1);
    const ZOLT_TIME from = SdkTime("2026-03-14 12:00:05"), to = SdkTime("2026-03-14 12:01:03");
    std::memcpy(req + 12, &from, sizeof from);
    std::memcpy(req + 36, &to, sizeof to);
    ASSERT_TRUE(send(tvwire::kStreamStart, req, sizeof req) && recvFrame(h, pl));
    ASSERT_EQ(h.status, 0);
    std::uint8_t ctl[8];
    tvwire::PutU32(ctl, ZOLT_PLAYSTART);
    tvwire::PutU32(ctl + 4, 0);
    // No reply is read here. Should one come, the loop below passes over it, because it acts only
    // on pushed blocks and the end mark.
    ASSERT_TRUE(send(tvwire::kStreamControl, ctl, sizeof ctl));
    tvwire::PutU32(ctl, ZOLT_PLAYFAST); // 2x, 4x, 8x, 16x
    // Each command doubles the speed. At 16x the 8 recorded seconds asked for last about half a
    // second.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(send(tvwire::kStreamControl, ctl, sizeof ctl));

    std::vector<std::int64_t> times;
    reelkit::StreamHeader head;
    bool ended = false;
    // Ends either at the end mark or when a read fails, for example by the timeout. ended tells
    // the two apart and is asserted after the socket is closed.
    while (!ended && recvFrame(h, pl)) {
        if (h.command == tvwire::kStreamEnd)
            ended = true;
        else if (h.command == tvwire::kStreamPush && tvwire::GetU32(pl.data()) == ZOLT_SYSHEAD)
            ASSERT_TRUE(reelkit::ParseHeader(pl.data() + 4, pl.size() - 4, &head));
        else if (h.command == tvwire::kStreamPush) {
            // A pushed payload starts with 4 bytes for the block type and the block itself
            // follows, hence the offset of 4 here and for the header.
            std::int64_t t = 0;
            ASSERT_TRUE(reelkit::ParseFrameHead(pl.data() + 4, pl.size() - 4, nullptr, &t, nullptr));
            times.push_back(t);
        }
    }
    ::close(fd);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(times.empty());
    const std::int64_t from5 = vemu::ParseLocalTime("2026-03-14 12:00:05");
    const std::int64_t to3 = vemu::ParseLocalTime("2026-03-14 12:01:03");
    EXPECT_EQ(head.startTimeMs, from5);
    EXPECT_EQ(times.front(), from5);
    // 8 s at 25 frames a second make 200 frames. The stop time itself is excluded; a frame stamped
    // 12:01:03 would make it 201.
    EXPECT_EQ(times.size(), std::size_t((5 + 3) * 25)); // 5 s of the first part, 3 s of the second
    for (std::int64_t t : times) {
        // Both ranges include their start and exclude their stop, so a frame stamped exactly
        // 12:00:10 would already count as lying in the gap.
        const bool inA = t >= from5 && t < SpanAStop();
        const bool inB = t >= SpanBStart() && t < to3;
        EXPECT_TRUE(inA || inB) << QDateTime::fromMSecsSinceEpoch(t).toString().toStdString();
    }
}

// Takes one playback through its states: opened, started, paused, stepped by one picture, sped up
// to the end and stopped. The emulator's counters show when the recorder has really reached a
// state, so no fixed delays are needed for that.
TEST_F(VideoE2ETest, PlaybackByTimePlaysARecordedPartAndIsControlled)
{
    const LONG login = Login(kRecorder);
    ASSERT_NE(login, -1);
    CTestView view;
    const ZOLT_TIME from = SdkTime("2026-03-14 11:59:30"), to = SdkTime("2026-03-14 12:00:30");
    const LONG h = ZOLT_PlayBackByTime(login, 1, &from, &to, view.GetHwnd());
    ASSERT_NE(h, -1) << ZOLT_GetLastError();
    // Starts with a value that is no position, so a call that succeeds without writing the result
    // is noticed.
    std::uint32_t pos = 1234;
    ASSERT_TRUE(ZOLT_PlayBackControl(h, ZOLT_PLAYGETPOS, 0, &pos));
    // The window runs for 60 s from 11:59:30 and the recording begins at 11:59:50. That is 20 of
    // 60 seconds, or 33 percent after rounding down.
    EXPECT_EQ(pos, 33u); // not started: the first recorded picture is 20 s into the minute
    // Gives a wrongly started playback time to paint something. Opening alone must not play.
    Pump(200);
    EXPECT_EQ(view.PaintedFrames(), 0u);

    ASSERT_TRUE(ZOLT_PlayBackControl(h, ZOLT_PLAYSTART, 0, nullptr));
    ASSERT_TRUE(WaitFor([&] { return view.PaintedFrames() >= 3; }));
    ASSERT_TRUE(ZOLT_PlayBackControl(h, ZOLT_PLAYPAUSE, 0, nullptr));
    // The recorder settles in the pause (a picture on its way still goes out); once the view shows
    // the last picture it sent, nothing more comes.
    auto showsAllSent = [&] {
        // Pictures are numbered from 0, so after 5 sent pictures the last one has number 4. The
        // count is made signed first, so that 0 sent gives -1 and does not wrap around.
        return view.LastPaintedSequence() == qint64(emu.Counters(kRecorder).streamFrames) - 1;
    };
    // Must come before the numbers are taken: until the recorder has counted the pause, it may
    // still send pictures and raise streamFrames.
    ASSERT_TRUE(emu.WaitCounters(kRecorder, [](const vemu::CCounters& c) { return c.playbackPauses >= 1; }));
    ASSERT_TRUE(WaitFor(showsAllSent));
    const quint64 paused = view.PaintedFrames();
    const std::uint64_t sent = emu.Counters(kRecorder).streamFrames;
    // Runs whatever is still queued for the view, so that a late paint would show up in the next
    // check.
    vtest::DeliverQueued();
    EXPECT_EQ(view.PaintedFrames(), paused);
    // One step: one picture, and the recorder settles in the pause again.
    ASSERT_TRUE(ZOLT_PlayBackControl(h, ZOLT_PLAYFRAME, 0, nullptr));
    ASSERT_TRUE(emu.WaitCounters(kRecorder, [](const vemu::CCounters& c) { return c.playbackPauses >= 2; }));
    // Needs no wait of its own: the recorder counts the second pause only after the single picture
    // has gone out.
    EXPECT_EQ(emu.Counters(kRecorder).streamFrames, sent + 1);
    ASSERT_TRUE(WaitFor(showsAllSent));
    EXPECT_EQ(view.PaintedFrames(), paused + 1);
    EXPECT_TRUE(ZOLT_RefreshPlay(h));
    // Leaves the stepping at normal speed. Four times faster gives 2x, 4x, 8x and 16x, one slower
    // 8x, and the last faster 16x again.
    ASSERT_TRUE(ZOLT_PlayBackControl(h, ZOLT_PLAYNORMAL, 0, nullptr));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ZOLT_PlayBackControl(h, ZOLT_PLAYFAST, 0, nullptr));
    ASSERT_TRUE(ZOLT_PlayBackControl(h, ZOLT_PLAYSLOW, 0, nullptr));
    ASSERT_TRUE(ZOLT_PlayBackControl(h, ZOLT_PLAYFAST, 0, nullptr));
    // At 16x the 20 recorded seconds end soon; the position then reads 100.
    ASSERT_TRUE(WaitFor([&] {
        std::uint32_t p = 0;
        return ZOLT_PlayBackControl(h, ZOLT_PLAYGETPOS, 0, &p) && p == 100;
    }));
    // A command number that the library does not know is refused, even though the handle is still
    // valid.
    EXPECT_FALSE(ZOLT_PlayBackControl(h, 99, 0, nullptr));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_PARAMETER_ERROR));
    EXPECT_FALSE(ZOLT_StopRealPlay(h)); // a playback handle is no live view
    EXPECT_TRUE(ZOLT_StopPlayBack(h));
    // After the stop the handle is dead for control commands too.
    EXPECT_FALSE(ZOLT_PlayBackControl(h, ZOLT_PLAYPAUSE, 0, nullptr));
    EXPECT_TRUE(emu.WaitCounters(kRecorder, [](const vemu::CCounters& c) { return c.openStreams == 0; }));
}

// Asks for playbacks that cannot be served and checks that each gives -1 with its own error and
// that none leaves a stream open on the recorder.
TEST_F(VideoE2ETest, PlaybackOutsideARecordedPartAndBadRequestsAreRefused)
{
    const LONG login = Login(kRecorder);
    ASSERT_NE(login, -1);
    struct Case {
        const char* what;
        int channel;
        const char* from;
        const char* to;
        std::uint32_t error;
    };
    // The gap row lies wholly between the parts, which end at 12:00:10 and start again at
    // 12:01:00. The row with swapped times would find a recording if they were put in order, so it
    // shows that the order itself is checked.
    const Case cases[] = {
        {"in the gap between two parts", 1, "2026-03-14 12:00:20", "2026-03-14 12:00:50", ZOLT_ERR_NOFILE},
        {"a day without recordings", 1, "2026-03-15 12:00:00", "2026-03-15 12:01:00", ZOLT_ERR_NOFILE},
        {"a channel without recordings", 2, "2026-03-14 11:59:30", "2026-03-14 12:00:30", ZOLT_ERR_NOFILE},
        {"stop before start", 1, "2026-03-14 12:00:30", "2026-03-14 11:59:30", ZOLT_ERR_TIMEINPUT_ERROR},
        {"no such channel", 5, "2026-03-14 11:59:30", "2026-03-14 12:00:30", ZOLT_ERR_CHANNEL_ERROR},
    };
    for (const Case& c : cases) {
        const ZOLT_TIME from = SdkTime(c.from), to = SdkTime(c.to);
        EXPECT_EQ(ZOLT_PlayBackByTime(login, c.channel, &from, &to, 0), -1) << c.what;
        EXPECT_EQ(ZOLT_GetLastError(), c.error) << c.what;
    }
    // No field is a valid date or time part. Start and stop are equal here, so the refusal does
    // not depend on their order.
    const ZOLT_TIME invalid{-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(ZOLT_PlayBackByTime(login, 1, &invalid, &invalid, 0), -1);
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_TIMEINPUT_ERROR));
    EXPECT_EQ(emu.Counters(kRecorder).openStreams, 0);
}

// Logs out without stopping the live view first. The logout has to close the stream, silence the
// callback and make the live view's handle invalid.
TEST_F(VideoE2ETest, LogoutEndsTheLiveViewsOfTheLogin)
{
    const LONG login = Login(kCamera);
    DataSeen data;
    const ZOLT_CLIENTINFO client = Client(1, 0);
    const LONG h = ZOLT_RealPlay_V30(login, &client, OnData, &data, 1);
    ASSERT_NE(h, -1);
    // Two calls mean that the header and a frame have arrived, so the stream is really flowing
    // when the logout cuts it.
    ASSERT_TRUE(WaitFor([&] { return data.calls >= 2; }));
    ASSERT_TRUE(ZOLT_Logout_V30(login));
    const int calls = data.calls;
    // Once the emulator has closed the stream nothing of it is on its way: no call came.
    EXPECT_TRUE(emu.WaitCounters(kCamera, [](const vemu::CCounters& c) { return c.openStreams == 0; }));
    EXPECT_EQ(data.calls, calls);
    EXPECT_FALSE(ZOLT_StopRealPlay(h));
}

namespace {

// Collects the types of the reports that the library makes through its exception callback. The
// reports can come while the test is polling, so both methods take mu.
struct Exceptions {
    std::mutex mu;
    std::vector<std::uint32_t> types;
    // Static, so it can be passed as a plain function pointer; the object travels in user.
    static void On(std::uint32_t type, std::int32_t, std::int32_t, void* user)
    {
        auto* self = static_cast<Exceptions*>(user);
        std::lock_guard<std::mutex> l(self->mu);
        self->types.push_back(type);
    }
    bool Has(std::uint32_t type)
    {
        std::lock_guard<std::mutex> l(mu);
        return std::find(types.begin(), types.end(), type) != types.end();
    }
};

} // namespace

// Takes the device offline during a live view and brings it back. The same handle and callback
// must go on with a new header, without a new play call.
TEST_F(VideoE2ETest, LiveViewComesBackAfterTheDeviceWasAwayWithANewHeader)
{
    Exceptions exc;
    ASSERT_TRUE(ZOLT_SetExceptionCallBack_V30(&Exceptions::On, &exc));
    ASSERT_TRUE(ZOLT_SetReconnect(200, 1));
    const LONG login = Login(kCamera);
    DataSeen data;
    const ZOLT_CLIENTINFO client = Client(1, 0);
    const LONG h = ZOLT_RealPlay_V30(login, &client, OnData, &data, 1);
    ASSERT_NE(h, -1);
    ASSERT_TRUE(WaitFor([&] { return data.calls >= 2; }));
    ASSERT_TRUE(emu.SetOnline(kCamera, false));
    // The reconnect report means that the library has noticed the loss. Only then is the number of
    // old blocks taken.
    ASSERT_TRUE(WaitFor([&] { return exc.Has(ZOLT_EXCEPTION_PREVIEW_RECONNECT); }));
    std::size_t before;
    {
        std::lock_guard<std::mutex> l(data.mu);
        // This count is also the index of the first block after the return. With 7 blocks before
        // the break, types[7] must be the new header.
        before = data.types.size();
    }
    ASSERT_TRUE(emu.SetOnline(kCamera, true));
    ASSERT_TRUE(WaitFor([&] { return exc.Has(ZOLT_EXCEPTION_PREVIEW_RECONNECT_OK); }));
    // Two more blocks, the header and a frame, show that pictures flow again and not only that the
    // connection was made.
    ASSERT_TRUE(WaitFor([&] { return data.calls >= int(before) + 2; }));
    {
        std::lock_guard<std::mutex> l(data.mu);
        EXPECT_EQ(data.types[before], std::uint32_t(ZOLT_SYSHEAD)); // the stream starts again
    }
    EXPECT_TRUE(ZOLT_StopRealPlay(h));
    // exc lives on this test's stack, so the callback is removed before it goes away.
    ZOLT_SetExceptionCallBack_V30(nullptr, nullptr);
}
