// The player library: ports decode on their worker, the view shows the newest frame, the overlay
// runs on the UI thread, local files pause, change speed, step, seek and report their end.
#include <cstring>
#include "video_fixture.h"
#include <reelkit/reelview.h>
#include <reelkit/spoolr.h>
#include <vplat/msgwindow.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <vplat/picture.h>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

using namespace videotest;

namespace {

constexpr UINT kEndMsg = WM_USER + 111;

// Counts the end-of-file messages it receives.
class EndReceiver : public QObject, public CMsgReceiver {
public:
    EndReceiver() : CMsgReceiver(this) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == kEndMsg) {
            ++ends;
            lastPort = LONG(wParam);
        }
        return 0;
    }
    int ends = 0;
    LONG lastPort = -1;
};

struct Overlay {
    std::atomic<int> calls{0};
    std::atomic<bool> offUiThread{false};
    int width = 0;
};

void DrawOverlay(LONG, QPainter* painter, void* user)
{
    auto* o = static_cast<Overlay*>(user);
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        o->offUiThread = true;
    o->width = painter->device()->width();
    painter->setPen(Qt::yellow);
    painter->drawText(5, 20, QStringLiteral("overlay"));
    ++o->calls;
}

class ReelkitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Spoolr_GetPort(&port));
        view.resize(160, 120);
        view.show();
    }
    void TearDown() override { Spoolr_FreePort(port); }

    // A record file of count frames, intervalMs apart.
    std::string MakeFile(int count, int intervalMs)
    {
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        EXPECT_TRUE(WriteFile(path, MakeStream(64, 48, count, intervalMs)));
        return path.toStdString();
    }

    QTemporaryDir dir;
    LONG port = -1;
    CReelView view;
};

} // namespace

TEST_F(ReelkitTest, LiveStreamShowsNewestFrameWithOverlayOnUiThread)
{
    const auto header = Header(64, 48);
    ASSERT_TRUE(Spoolr_OpenStream(port, header.data(), DWORD(header.size()), 600000));
    Overlay overlay;
    ASSERT_TRUE(Spoolr_RigisterDrawFun(port, DrawOverlay, &overlay));
    ASSERT_TRUE(Spoolr_Play(port, view.GetHwnd()));

    // The device library's thread pushes frames in odd-sized blocks.
    const auto stream = MakeStream(64, 48, 6, 40);
    std::thread feeder([&] {
        for (std::size_t at = reelkit::kHeaderBytes; at < stream.size(); at += 101)
            EXPECT_TRUE(Spoolr_InputData(port, stream.data() + at, DWORD(std::min<std::size_t>(101, stream.size() - at))));
    });
    feeder.join();
    ASSERT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 5; }));
    EXPECT_TRUE(WaitFor([&] { return overlay.calls > 0; }));
    EXPECT_FALSE(overlay.offUiThread);
    EXPECT_EQ(overlay.width, 160);

    LONG w = 0, h = 0;
    ASSERT_TRUE(Spoolr_GetPictureSize(port, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(Spoolr_GetPlayedFrames(port), 6u);

    ASSERT_TRUE(Spoolr_Stop(port));
    ASSERT_TRUE(Spoolr_CloseStream(port));
}

TEST_F(ReelkitTest, StreamBufferRefusesDataBeyondItsSizeAndBadHeader)
{
    const auto header = Header(64, 48);
    EXPECT_FALSE(Spoolr_OpenStream(port, header.data(), DWORD(header.size() - 1), 1000));
    EXPECT_EQ(Spoolr_GetLastError(port), DWORD(SPOOLR_FILE_FORMAT_ERROR));
    ASSERT_TRUE(Spoolr_OpenStream(port, header.data(), DWORD(header.size()), 1000));
    std::vector<BYTE> block(600, 0);
    EXPECT_TRUE(Spoolr_InputData(port, block.data(), 600)); // not playing: buffered
    EXPECT_FALSE(Spoolr_InputData(port, block.data(), 600));
    EXPECT_EQ(Spoolr_GetLastError(port), DWORD(SPOOLR_BUF_OVER));
    EXPECT_FALSE(Spoolr_OpenFile(port, "/nonexistent")); // a stream is open
    EXPECT_EQ(Spoolr_GetLastError(port), DWORD(SPOOLR_ORDER_ERROR));
}

TEST_F(ReelkitTest, PlayNeedsAViewHandle)
{
    const std::string path = MakeFile(2, 40);
    ASSERT_TRUE(Spoolr_OpenFile(port, path.c_str()));
    EndReceiver notAView;
    EXPECT_FALSE(Spoolr_Play(port, notAView.GetSafeHwnd()));
    EXPECT_EQ(Spoolr_GetLastError(port), DWORD(SPOOLR_NO_WINDOW));
    EXPECT_FALSE(Spoolr_Play(port, 0));
    EXPECT_FALSE(Spoolr_Play(SPOOLR_MAX_PORTS, view.GetHwnd()));
}

TEST_F(ReelkitTest, FileOpenRejectsMissingAndForeignFiles)
{
    EXPECT_FALSE(Spoolr_OpenFile(port, dir.filePath(QStringLiteral("none.mp4")).toUtf8().constData()));
    EXPECT_EQ(Spoolr_GetLastError(port), DWORD(SPOOLR_OPEN_FILE_ERROR));
    const QString junk = dir.filePath(QStringLiteral("junk.mp4"));
    ASSERT_TRUE(WriteFile(junk, std::vector<std::uint8_t>(100, 'x')));
    EXPECT_FALSE(Spoolr_OpenFile(port, junk.toUtf8().constData()));
    EXPECT_EQ(Spoolr_GetLastError(port), DWORD(SPOOLR_FILE_FORMAT_ERROR));
}

TEST_F(ReelkitTest, FileWithCutTailAndDamagedSpanIndexesWholeFrames)
{
    auto bytes = MakeStream(64, 48, 5, 40);
    const std::size_t frame = (bytes.size() - reelkit::kHeaderBytes) / 5;
    bytes[reelkit::kHeaderBytes + frame + 1] = 'X'; // frame 1's magic damaged
    bytes.resize(bytes.size() - 7);                 // frame 4 cut off
    const QString path = dir.filePath(QStringLiteral("damaged.mp4"));
    ASSERT_TRUE(WriteFile(path, bytes));
    ASSERT_TRUE(Spoolr_OpenFile(port, path.toUtf8().constData()));
    EXPECT_EQ(Spoolr_GetFileFrames(port), 3u);
}

// A damaged length field in the middle of a file costs that frame only: the index resynchronises at
// the next record.
TEST_F(ReelkitTest, FileWithDamagedLengthFieldKeepsTheFramesAfterIt)
{
    const auto clean = MakeStream(64, 48, 5, 40);
    const std::size_t frame = (clean.size() - reelkit::kHeaderBytes) / 5;
    const std::size_t lengthField = reelkit::kHeaderBytes + frame + 4;
    std::uint32_t real = 0;
    std::memcpy(&real, clean.data() + lengthField, 4);
    for (const std::uint32_t bad : {0x00F00000u, real + 10, real - 2, std::uint32_t(clean.size())}) {
        SCOPED_TRACE(bad);
        auto bytes = clean;
        std::memcpy(bytes.data() + lengthField, &bad, 4);
        const QString path = dir.filePath(QStringLiteral("length.mp4"));
        ASSERT_TRUE(WriteFile(path, bytes));
        ASSERT_TRUE(Spoolr_OpenFile(port, path.toUtf8().constData()));
        EXPECT_EQ(Spoolr_GetFileFrames(port), 4u);
        ASSERT_TRUE(Spoolr_CloseFile(port));
    }
}

// A frame larger than the stream buffer is taken whole and shown instead of jamming the port.
TEST_F(ReelkitTest, FrameLargerThanTheStreamBufferIsShownAndTheStreamGoesOn)
{
    const auto header = Header(320, 240);
    ASSERT_TRUE(Spoolr_OpenStream(port, header.data(), DWORD(header.size()), 4000));
    ASSERT_TRUE(Spoolr_Play(port, view.GetHwnd()));
    std::vector<std::uint8_t> stream;
    QImage noisy(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            noisy.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x + y * 31) % 256));
    QByteArray big;
    QBuffer buf(&big);
    buf.open(QIODevice::WriteOnly);
    noisy.save(&buf, "JPG", 95);
    ASSERT_GT(big.size(), 8000);
    const auto small = MakeJpeg(320, 240, 1);
    reelkit::AppendFrame(stream, 1700000000000, 0, small.data(), small.size());
    reelkit::AppendFrame(stream, 1700000000040, 1, big.data(), std::size_t(big.size()));
    reelkit::AppendFrame(stream, 1700000000080, 2, small.data(), small.size());
    // Small blocks, each offered again while the port is full until the player has made room.
    for (std::size_t at = 0; at < stream.size();) {
        const DWORD n = DWORD(std::min<std::size_t>(500, stream.size() - at));
        ASSERT_TRUE(WaitFor([&] { return Spoolr_InputData(port, stream.data() + at, n) != FALSE; }))
            << "the port stayed full at byte " << at;
        at += n;
    }
    ASSERT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 2; }));
    EXPECT_EQ(Spoolr_GetPlayedFrames(port), 3u);
}

TEST_F(ReelkitTest, OtherSpellingOverlayAndOpenModeCalls)
{
    EXPECT_TRUE(Spoolr_SetStreamOpenMode(port, 0));
    EXPECT_FALSE(Spoolr_SetStreamOpenMode(port, 5));
    EXPECT_TRUE(Spoolr_SetOverlayMode(port, 0, 0));
    const auto header = Header(64, 48);
    ASSERT_TRUE(Spoolr_OpenStream(port, header.data(), DWORD(header.size()), 600000));
    Overlay overlay;
    ASSERT_TRUE(Spoolr_RegisterDrawFun(port, DrawOverlay, &overlay));
    ASSERT_TRUE(Spoolr_Play(port, view.GetHwnd()));
    const auto stream = MakeStream(64, 48, 2, 40);
    ASSERT_TRUE(Spoolr_InputData(port, stream.data() + reelkit::kHeaderBytes,
                                 DWORD(stream.size() - reelkit::kHeaderBytes)));
    EXPECT_TRUE(WaitFor([&] { return overlay.calls > 0; }));
    EXPECT_FALSE(Spoolr_SetStreamOpenMode(port, 1)); // the stream is open already
}

TEST_F(ReelkitTest, FilePlaysToItsEndAndPostsTheEndMessageOnce)
{
    const std::string path = MakeFile(5, 20);
    ASSERT_TRUE(Spoolr_OpenFile(port, path.c_str()));
    EXPECT_EQ(Spoolr_GetFileFrames(port), 5u);
    EndReceiver end;
    ASSERT_TRUE(Spoolr_SetFileEndMsg(port, end.GetSafeHwnd(), kEndMsg));
    ASSERT_TRUE(Spoolr_Play(port, view.GetHwnd()));
    ASSERT_TRUE(WaitFor([&] { return end.ends == 1; }));
    EXPECT_EQ(end.lastPort, port);
    EXPECT_EQ(Spoolr_GetPlayedFrames(port), 5u);
    EXPECT_FLOAT_EQ(Spoolr_GetPlayPos(port), 1.0f);
    EXPECT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(end.ends, 1);

    // Back to the middle: it plays on and reports the end again.
    ASSERT_TRUE(Spoolr_SetPlayPos(port, 0.6f));
    ASSERT_TRUE(WaitFor([&] { return end.ends == 2; }));
    EXPECT_EQ(Spoolr_GetPlayedFrames(port), 7u);
    EXPECT_FALSE(Spoolr_SetPlayPos(port, 1.5f));
}

TEST_F(ReelkitTest, PauseStepAndSpeedLimits)
{
    // Frames a minute apart: at normal speed the second frame would wait (gap capped at 2 s).
    const std::string path = MakeFile(6, 60000);
    ASSERT_TRUE(Spoolr_OpenFile(port, path.c_str()));
    EXPECT_FALSE(Spoolr_Pause(port, 1)); // not playing yet
    ASSERT_TRUE(Spoolr_Play(port, view.GetHwnd()));
    ASSERT_TRUE(WaitFor([&] { return Spoolr_GetPlayedFrames(port) == 1; }));
    ASSERT_TRUE(Spoolr_Pause(port, 1));

    // Each step shows exactly one more frame.
    for (DWORD n = 2; n <= 4; ++n) {
        ASSERT_TRUE(Spoolr_OneByOne(port));
        ASSERT_TRUE(WaitFor([&] { return Spoolr_GetPlayedFrames(port) == n; }));
    }
    // Paused after the steps: once the view has shown the last step's frame, no further frame
    // was played.
    EXPECT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 3; }));
    EXPECT_EQ(Spoolr_GetPlayedFrames(port), 4u);

    // Moving while paused shows the frame at the new place and stays paused.
    ASSERT_TRUE(Spoolr_SetPlayPos(port, 1.0f / 6.0f));
    ASSERT_TRUE(WaitFor([&] { return view.LastPaintedSequence() == 1; }));
    EXPECT_EQ(Spoolr_GetPlayedFrames(port), 5u);

    for (int i = 0; i < SPOOLR_MAX_SPEED; ++i)
        EXPECT_TRUE(Spoolr_Fast(port));
    EXPECT_FALSE(Spoolr_Fast(port));
    for (int i = 0; i < SPOOLR_MAX_SPEED - SPOOLR_MIN_SPEED; ++i)
        EXPECT_TRUE(Spoolr_Slow(port));
    EXPECT_FALSE(Spoolr_Slow(port));

    // Fast again and resume: the rest plays (2 s gaps at 16x).
    for (int i = 0; i < SPOOLR_MAX_SPEED - SPOOLR_MIN_SPEED; ++i)
        ASSERT_TRUE(Spoolr_Fast(port));
    ASSERT_TRUE(Spoolr_Pause(port, 0));
    EXPECT_TRUE(WaitFor([&] { return Spoolr_GetPlayedFrames(port) == 9; })); // frames 2..5
}

TEST_F(ReelkitTest, GrabsTheShownFrameAsJpegAndBmp)
{
    const std::string path = MakeFile(1, 40);
    ASSERT_TRUE(Spoolr_OpenFile(port, path.c_str()));
    DWORD size = 0;
    BYTE tiny[8];
    EXPECT_FALSE(Spoolr_GetJPEG(port, tiny, sizeof tiny, &size));
    EXPECT_EQ(Spoolr_GetLastError(port), DWORD(SPOOLR_NO_PICTURE));
    ASSERT_TRUE(Spoolr_Play(port, view.GetHwnd()));
    ASSERT_TRUE(WaitFor([&] { return Spoolr_GetPlayedFrames(port) == 1; }));

    EXPECT_FALSE(Spoolr_GetJPEG(port, tiny, sizeof tiny, &size));
    EXPECT_EQ(Spoolr_GetLastError(port), DWORD(SPOOLR_BUF_TOO_SMALL));
    EXPECT_GT(size, sizeof tiny);

    struct Case { const char* format; BOOL (*grab)(LONG, BYTE*, DWORD, DWORD*); };
    for (const Case& c : {Case{"JPG", Spoolr_GetJPEG}, Case{"BMP", Spoolr_GetBMP}}) {
        SCOPED_TRACE(c.format);
        std::vector<BYTE> buf(64 * 48 * 4 + 1024);
        ASSERT_TRUE(c.grab(port, buf.data(), DWORD(buf.size()), &size));
        const QImage img = QImage::fromData(buf.data(), int(size), c.format);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(64, 48));
    }
}

namespace {

// A 640 x 480 frame: red top left quarter, blue bottom right quarter, the rest white, and in the
// top right quarter vertical stripes two pixels wide (a fine detail only a full decode keeps).
std::vector<std::uint8_t> DetailedFrame()
{
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, 320, 240, QColor(200, 30, 20));
    p.fillRect(320, 240, 320, 240, QColor(20, 40, 210));
    for (int x = 320; x < 640; x += 4)
        p.fillRect(x, 0, 2, 240, Qt::black);
    p.end();
    const QByteArray jpg = vpic::EncodeJpeg(img, 95);
    return std::vector<std::uint8_t>(jpg.begin(), jpg.end());
}

bool Near(QRgb a, QRgb b, int tolerance = 40)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Share of the pixels of a row span that are clearly black or clearly white (stripes seen).
double StripeShare(const QImage& img, int y, int x0, int x1)
{
    int sharp = 0;
    for (int x = x0; x < x1; ++x)
        sharp += qGray(img.pixel(x, y)) < 70 || qGray(img.pixel(x, y)) > 185 ? 1 : 0;
    return double(sharp) / double(x1 - x0);
}

// Plays one frame of DetailedFrame into the view; returns the port (-1 on failure).
LONG PlayOneFrame(CReelView& view)
{
    LONG port = -1;
    if (!Spoolr_GetPort(&port))
        return -1;
    const auto header = Header(640, 480);
    const auto jpeg = DetailedFrame();
    std::vector<std::uint8_t> rec;
    reelkit::AppendFrame(rec, 1700000000000, 0, jpeg.data(), jpeg.size());
    if (!Spoolr_OpenStream(port, header.data(), DWORD(header.size()), 4 << 20) || !Spoolr_Play(port, view.GetHwnd())
        || !Spoolr_InputData(port, rec.data(), DWORD(rec.size())) || !WaitFor([&] { return view.LastPaintedSequence() == 0; })) {
        Spoolr_FreePort(port);
        return -1;
    }
    return port;
}

} // namespace

// A view smaller than the frame gets a reduced decode, painted without loss of place or colour;
// the grabs and the picture size still give the frame at its full size.
TEST(ReelkitScaling, ViewsOfEverySizeShowTheFrameAndGrabsKeepItsFullSize)
{
    for (const QSize size : {QSize(640, 480), QSize(320, 240), QSize(256, 192), QSize(100, 75), QSize(960, 720)}) {
        SCOPED_TRACE(QStringLiteral("view %1x%2").arg(size.width()).arg(size.height()).toStdString());
        CReelView view;
        view.resize(size);
        view.show();
        const LONG port = PlayOneFrame(view);
        ASSERT_GE(port, 0);
        EXPECT_EQ(view.SurfaceWindow(), nullptr); // not asked for: the view paints the frames
        const QImage shown = view.grab().toImage();
        ASSERT_EQ(shown.size(), size);
        const int w = size.width(), h = size.height();
        EXPECT_TRUE(Near(shown.pixel(w / 4, h / 4), qRgb(200, 30, 20)));
        EXPECT_TRUE(Near(shown.pixel(3 * w / 4, 3 * h / 4), qRgb(20, 40, 210)));
        EXPECT_TRUE(Near(shown.pixel(w / 4, 3 * h / 4), qRgb(255, 255, 255)));

        LONG pw = 0, ph = 0;
        ASSERT_TRUE(Spoolr_GetPictureSize(port, &pw, &ph));
        EXPECT_EQ(QSize(int(pw), int(ph)), QSize(640, 480));
        std::vector<BYTE> buf(640 * 480 * 4 + 1024);
        DWORD got = 0;
        ASSERT_TRUE(Spoolr_GetBMP(port, buf.data(), DWORD(buf.size()), &got));
        const QImage grabbed = QImage::fromData(buf.data(), int(got), "BMP");
        ASSERT_EQ(grabbed.size(), QSize(640, 480));
        EXPECT_GT(StripeShare(grabbed, 100, 330, 630), 0.9); // the stripes at full detail
        Spoolr_FreePort(port);
    }
}

// A frame that stays on screen (paused, or the last one) while its view grows is decoded again at
// the new size, not blown up from the small picture.
TEST(ReelkitScaling, StillFrameShownLargerIsDecodedAgain)
{
    CReelView view;
    view.resize(80, 60);
    view.show();
    const LONG port = PlayOneFrame(view);
    ASSERT_GE(port, 0);
    // At 80 x 60 the stripes are below the pixel size: grey.
    EXPECT_LT(StripeShare(view.grab().toImage(), 10, 42, 78), 0.5);
    view.resize(640, 480);
    const QImage big = view.grab().toImage();
    ASSERT_EQ(big.size(), QSize(640, 480));
    EXPECT_GT(StripeShare(big, 100, 330, 630), 0.9);
    EXPECT_TRUE(Near(big.pixel(160, 120), qRgb(200, 30, 20)));
    // Back to small and large again: still right (the kept decode is dropped or reused).
    view.resize(160, 120);
    EXPECT_TRUE(Near(view.grab().toImage().pixel(40, 30), qRgb(200, 30, 20)));
    view.resize(640, 480);
    EXPECT_GT(StripeShare(view.grab().toImage(), 100, 330, 630), 0.9);
    Spoolr_FreePort(port);
}

namespace {

// A square in the corner (green unless user points to another colour): the overlay, easy to
// find in a picture.
void DrawCornerMark(LONG, QPainter* painter, void* user)
{
    painter->fillRect(0, 0, 12, 12, user ? *static_cast<const QColor*>(user) : QColor(0, 255, 0));
}

// What the view's surface window shows (null without one).
QImage SurfacePixels(const CReelView& view)
{
    QWindow* w = view.SurfaceWindow();
    return w && w->screen() ? w->screen()->grabWindow(w->winId()).toImage() : QImage();
}

// Whether the view has put the frame of the given sequence on screen at the given size through its
// surface, so that SurfacePixels reads that frame: the view sets what it tells on the UI thread
// after the flush. Before the notice of a port's frame shows the surface, or while it is hidden,
// the view paints the frames itself and tells those, the surface showing nothing.
bool ShownInSurface(const CReelView& view, qint64 sequence, const QSize& size)
{
    return view.SurfaceWindow() && view.SurfaceWindow()->isVisible() && view.LastPaintedSequence() == sequence
        && view.LastShownSize() == size * view.devicePixelRatio();
}

// Frees a port when a test ends, also when an assertion ends it early (a port left playing would
// end the process at its exit).
struct PortFreedAtEnd {
    LONG port;
    ~PortFreedAtEnd()
    {
        if (port >= 0)
            Spoolr_FreePort(port);
    }
};

// A view that shows frames through its surface, of the given size, and a port with a 640 x 480
// stream open for it (not playing yet); -1 on failure.
LONG OpenSurfaceView(CReelView& view, const QSize& size, DWORD bufferBytes)
{
    view.SetSurfaceEnabled(true);
    view.resize(size);
    view.show();
    LONG port = -1;
    const auto header = Header(640, 480);
    if (!Spoolr_GetPort(&port))
        return -1;
    if (!Spoolr_OpenStream(port, header.data(), DWORD(header.size()), bufferBytes)) {
        Spoolr_FreePort(port);
        return -1;
    }
    return port;
}

// A 640 x 480 frame of one colour.
std::vector<std::uint8_t> PlainFrame(const QColor& colour)
{
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(colour);
    const QByteArray jpeg = vpic::EncodeJpeg(img, 95);
    return std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
}

// The frame of DetailedFrame at the size of img, with the overlay's mark in its corner.
void ExpectFrameWithMark(const QImage& img, const QSize& size)
{
    ASSERT_EQ(img.size(), size);
    const int w = size.width(), h = size.height();
    EXPECT_TRUE(Near(img.pixel(w / 4, h / 4), qRgb(200, 30, 20)));
    EXPECT_TRUE(Near(img.pixel(3 * w / 4, 3 * h / 4), qRgb(20, 40, 210)));
    EXPECT_TRUE(Near(img.pixel(w / 4, 3 * h / 4), qRgb(255, 255, 255)));
    EXPECT_TRUE(Near(img.pixel(5, 5), qRgb(0, 255, 0), 10));
}

} // namespace

// On screen the frames are decoded straight into the view's surface, with the overlay over them;
// a grab of the view still paints the frame, the surface follows the view's size, and once the
// port stops the surface goes and the view paints itself again.
TEST(ReelkitSurface, FramesShowThroughTheSurfaceAtEverySizeUntilThePortStops)
{
    CReelView view;
    const LONG port = OpenSurfaceView(view, QSize(640, 480), 4 << 20);
    ASSERT_GE(port, 0);
    const PortFreedAtEnd freed{port};
    QColor mark(0, 255, 0);
    ASSERT_TRUE(Spoolr_RegisterDrawFun(port, DrawCornerMark, &mark));
    ASSERT_TRUE(Spoolr_Play(port, view.GetHwnd()));
    const auto detailed = DetailedFrame();
    const auto yellow = PlainFrame(QColor(240, 200, 40));
    std::uint32_t seq = 0;
    auto push = [&](const std::vector<std::uint8_t>& jpeg) {
        std::vector<std::uint8_t> rec;
        reelkit::AppendFrame(rec, 1700000000000, seq, jpeg.data(), jpeg.size());
        const qint64 want = seq++;
        return Spoolr_InputData(port, rec.data(), DWORD(rec.size()))
            && WaitFor([&] { return ShownInSurface(view, want, view.size()); });
    };
    // The first frame makes the surface; the later ones are decoded into it.
    for (const auto* jpeg : {&detailed, &yellow, &detailed})
        ASSERT_TRUE(push(*jpeg));
    ASSERT_NE(view.SurfaceWindow(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return view.SurfaceWindow()->isExposed() && ShownInSurface(view, seq - 1, QSize(640, 480)); }));
    ExpectFrameWithMark(SurfacePixels(view), QSize(640, 480));
    ExpectFrameWithMark(view.grab().toImage(), QSize(640, 480));

    // Smaller: the frame already there is shown again at once, the next ones come at the new size
    // (a reduced decode, and one scaled on drawing).
    for (const QSize size : {QSize(320, 240), QSize(250, 190)}) {
        SCOPED_TRACE(QStringLiteral("view %1x%2").arg(size.width()).arg(size.height()).toStdString());
        view.resize(size);
        ASSERT_TRUE(WaitFor([&] { return ShownInSurface(view, seq - 1, size); }));
        ExpectFrameWithMark(SurfacePixels(view), size);
        ASSERT_TRUE(push(yellow));
        const QImage shown = SurfacePixels(view);
        ASSERT_EQ(shown.size(), size);
        EXPECT_TRUE(Near(shown.pixel(size.width() / 2, size.height() / 2), qRgb(240, 200, 40), 12));
        EXPECT_TRUE(Near(shown.pixel(5, 5), qRgb(0, 255, 0), 10));
        ASSERT_TRUE(push(detailed));
        ExpectFrameWithMark(SurfacePixels(view), size);
        ExpectFrameWithMark(view.grab().toImage(), size);
    }

    // No more frames: a repaint of the view draws the changed overlay over the last frame.
    mark = QColor(255, 0, 255);
    view.update();
    ASSERT_TRUE(WaitFor([&] { return Near(SurfacePixels(view).pixel(5, 5), qRgb(255, 0, 255), 10); }));
    EXPECT_TRUE(Near(SurfacePixels(view).pixel(3 * 250 / 4, 3 * 190 / 4), qRgb(20, 40, 210)));

    ASSERT_TRUE(Spoolr_Stop(port));
    ASSERT_TRUE(WaitFor([&] { return !view.SurfaceWindow()->isVisible(); }));
    const QImage idle = view.grab().toImage();
    EXPECT_EQ(idle.pixel(idle.width() / 4, idle.height() / 4), qRgb(0, 0, 0));
}

// Frames pushed as fast as they decode while the view changes size and is repainted: the port
// writes the surface while the UI thread paints, resizes and flushes it, and the last frame is
// what stays on screen.
TEST(ReelkitSurface, FramesRacingResizesAndRepaintsEndWithTheLastFrame)
{
    CReelView view;
    const LONG port = OpenSurfaceView(view, QSize(320, 240), 16 << 20);
    ASSERT_GE(port, 0);
    const PortFreedAtEnd freed{port};
    ASSERT_TRUE(Spoolr_Play(port, view.GetHwnd()));
    const auto detailed = DetailedFrame();
    const auto yellow = PlainFrame(QColor(240, 200, 40));
    constexpr std::uint32_t kFrames = 40;
    std::thread feeder([&] {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            std::vector<std::uint8_t> rec;
            const auto& jpeg = i + 1 == kFrames ? yellow : detailed;
            reelkit::AppendFrame(rec, 1700000000000, i, jpeg.data(), jpeg.size());
            while (!Spoolr_InputData(port, rec.data(), DWORD(rec.size())))
                std::this_thread::yield(); // buffer full: the worker is behind
        }
    });
    const QSize sizes[] = {QSize(320, 240), QSize(300, 200), QSize(640, 480)};
    int turn = 0;
    const bool last = WaitFor([&] {
        view.resize(sizes[turn++ % 3]);
        view.update();
        return view.LastPaintedSequence() == qint64(kFrames) - 1;
    });
    feeder.join();
    ASSERT_TRUE(last);
    // At the final size the last frame is put on screen again, through the surface: the grab waits
    // for that. The view may have painted the last frame itself while the notice that shows the
    // surface was still on its way; it tells what the surface shows only once that notice has
    // flushed it.
    view.resize(320, 240);
    ASSERT_TRUE(WaitFor([&] { return ShownInSurface(view, kFrames - 1, QSize(320, 240)); }))
        << "last painted " << view.LastPaintedSequence() << " at " << view.LastShownSize().width() << "x"
        << view.LastShownSize().height() << ", surface " << (view.SurfaceWindow() && view.SurfaceWindow()->isVisible() ? "shown" : "hidden");
    const QImage shown = SurfacePixels(view);
    ASSERT_EQ(shown.size(), QSize(320, 240));
    EXPECT_TRUE(Near(shown.pixel(160, 120), qRgb(240, 200, 40), 12));
}
