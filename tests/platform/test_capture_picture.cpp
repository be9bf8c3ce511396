// The capture work: the face cut and the boxed background made from a camera's bytes in one call,
// a band of rows at a time (or in the picture's blocks), refusing whatever a camera does not send,
// and stopped by the end of its wait.
#include <gtest/gtest.h>
#include "vplat/capturepicture.h"
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"

#include "hold_gate.h"
#include "jpeg_craft.h"
#include "picture_files.h"
#include "wait_for.h"

#include <QFile>
#include <QPainter>

#include <thread>

namespace {

QByteArray Bytes(const std::vector<unsigned char>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// A scene of width x height: stripes, a gradient and a disc, as 32-bit pixels.
QImage Scene(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb((x * 3) % 256, (y * 5) % 256, (x + y) % 256));
    QPainter p(&img);
    p.setBrush(QColor(200, 160, 120));
    p.drawEllipse(QRect(width / 3, height / 4, width / 4, height / 3));
    return img;
}

std::vector<unsigned char> Encoded(const QImage& picture, const jpegcraft::CEncoding& e)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    return jpegcraft::LibjpegEncode(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()), e);
}

// The face box's rectangle and the face's area of a picture of any size, in fractions of it.
QRect BoxOf(const QSize& s)
{
    return QRect(s.width() / 4, s.height() / 5, s.width() / 3, s.height() / 2);
}
QRect FaceOf(const QSize& s)
{
    return QRect(s.width() / 3, s.height() / 4, s.width() / 5, s.height() / 4);
}

const QColor kGreen = QColor::fromRgba(0xFF00FF00u);

// What the work stands for: the whole picture decoded, the outline drawn on it (or the face's
// area copied out of it) and encoded at quality 90.
QByteArray WholeBoxed(const QByteArray& jpeg)
{
    QImage picture = vpic::Decode(jpeg.constData(), std::size_t(jpeg.size()));
    vpic::DrawRect(picture, BoxOf(picture.size()), kGreen, 2);
    return vpic::EncodeJpeg(picture, 90);
}
QByteArray WholeCut(const QByteArray& jpeg)
{
    const QImage picture = vpic::Decode(jpeg.constData(), std::size_t(jpeg.size()));
    return vpic::EncodeJpeg(vpic::Crop(picture, FaceOf(picture.size())), 90);
}

vpic::CCaptureResult Box(const QByteArray& bytes, vpic::CDecodeWait& wait, QByteArray& out)
{
    return vpic::BoxCapture(bytes.constData(), std::size_t(bytes.size()), &BoxOf, kGreen, 2, wait, out);
}
vpic::CCaptureResult Cut(const QByteArray& bytes, vpic::CDecodeWait& wait, QByteArray& out)
{
    return vpic::CutCaptureFace(bytes.constData(), std::size_t(bytes.size()), &FaceOf, wait, out);
}

// The JPEGs cameras send, of every kind the work takes. The box comes out as the picture's blocks
// with the box drawn into them where the block work takes the picture, else as the whole picture
// decoded, boxed and encoded; the face cut, as its area of the whole decode encoded. Nothing of
// either stays counted in the decodes' budget.
TEST(CapturePicture, BoxAndFaceCutAreWhatTheWholeDecodeGives)
{
    const QImage scene = Scene(1280, 720);
    jpegcraft::CEncoding plain, grey, progressive, longer, restarts, fourFourFour;
    grey.space = JCS_GRAYSCALE;
    progressive.progressive = true;
    longer.script = jpegcraft::LongProgressiveScript();
    restarts.restartMcus = 3;
    fourFourFour.hLuma = fourFourFour.vLuma = 1;
    const QByteArray sent = Bytes(Encoded(scene, plain));
    const struct Case {
        const char* what;
        QByteArray bytes;
        bool inBlocks;
    } cases[] = {
        {"baseline 4:2:0", sent, true},
        {"restart markers", Bytes(Encoded(scene, restarts)), true},
        {"4:4:4", Bytes(Encoded(scene, fourFourFour)), true},
        {"grey", Bytes(Encoded(scene, grey)), false},
        {"progressive", Bytes(Encoded(scene, progressive)), false},
        {"a longer progressive script", Bytes(Encoded(scene, longer)), false},
        {"cut short in its scan", sent.left(sent.size() * 2 / 3), false},
    };
    const long long base = vpic::DecodeBytesInUse();
    vpic::CDecodeWait wait;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray out;
        vpic::CCaptureResult r = Box(c.bytes, wait, out);
        ASSERT_EQ(r.work, vpic::CaptureWork::Done);
        EXPECT_TRUE(r.bJpeg);
        EXPECT_EQ(r.size, scene.size());
        if (c.inBlocks) {
            std::vector<unsigned char> blocks;
            ASSERT_EQ(vpic::DrawRectInJpeg(c.bytes.constData(), std::size_t(c.bytes.size()), BoxOf(scene.size()),
                                           kGreen, 2, blocks),
                      vpic::JpegBlockResult::Done);
            EXPECT_EQ(out, Bytes(blocks));
        } else {
            EXPECT_EQ(out, WholeBoxed(c.bytes));
        }
        r = Cut(c.bytes, wait, out);
        ASSERT_EQ(r.work, vpic::CaptureWork::Done);
        EXPECT_EQ(out, WholeCut(c.bytes));
        EXPECT_EQ(vpic::DecodeBytesInUse(), base);
    }
    // An area outside the picture gives no face; an empty box, the picture written again.
    QByteArray out;
    const vpic::CCaptureResult outside = vpic::CutCaptureFace(
        sent.constData(), std::size_t(sent.size()), [](const QSize& s) { return QRect(s.width(), 0, 10, 10); }, wait, out);
    EXPECT_EQ(outside.work, vpic::CaptureWork::Nothing);
    EXPECT_TRUE(out.isEmpty());
    const QByteArray greyBytes = cases[3].bytes;
    ASSERT_EQ(vpic::BoxCapture(greyBytes.constData(), std::size_t(greyBytes.size()), [](const QSize&) { return QRect(); },
                               kGreen, 2, wait, out)
                  .work,
              vpic::CaptureWork::Done);
    const QImage again = vpic::Decode(out.constData(), std::size_t(out.size()));
    EXPECT_EQ(again.size(), scene.size());
    EXPECT_EQ(again.pixel(BoxOf(scene.size()).topLeft()),
              vpic::Decode(greyBytes.constData(), std::size_t(greyBytes.size())).pixel(BoxOf(scene.size()).topLeft()));
}

// Bytes no camera sends are refused, nothing allocated for them, and the caller keeps them: other
// formats (an icon whose directory says 256 x 256 over a PNG of 8192 x 8192, a drawing, a GIF, a
// PNG), a CMYK JPEG, a JPEG larger than 8192 x 8192 pixels, whose header claims more blocks than
// its bytes hold, or with more scans than any encoder writes (2,001 over the luma of 8192 x 8192
// pixels, or a pass over the blocks past the bound), and bytes that are no picture.
TEST(CapturePicture, WhatNoCameraSendsIsRefused)
{
    QByteArray claiming = Bytes(Encoded(Scene(64, 48), jpegcraft::CEncoding()));
    const int sof = claiming.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    for (int i : {5, 7})
        claiming[sof + i] = char(0x20), claiming[sof + i + 1] = 0; // height and width 8192
    jpegcraft::CEncoding cmyk;
    cmyk.space = JCS_CMYK;
    const struct Case {
        const char* what;
        QByteArray bytes;
        bool bJpeg;
        QSize size;
    } cases[] = {
        {"an icon", pictest::IconHolding(pictest::MonoPng(8192, 8192)), false, QSize()},
        {"a drawing", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"/>"), false, QSize()},
        {"a GIF", pictest::GifOnScreen(64, 48), false, QSize()},
        {"a PNG", pictest::Written(Scene(64, 48), "PNG"), false, QSize()},
        {"a CMYK JPEG", Bytes(Encoded(Scene(64, 48), cmyk)), true, QSize(64, 48)},
        {"a JPEG past 8192 x 8192", Bytes(jpegcraft::FlatJpeg(8192, 8193)), true, QSize(8192, 8193)},
        {"a JPEG claiming more blocks than it holds", claiming, true, QSize(8192, 8192)},
        {"a JPEG of 2,001 scans", Bytes(jpegcraft::ManyScanJpeg(8192, 8192, 2000)), true, QSize(8192, 8192)},
        {"a JPEG of a pass past the bound", Bytes(jpegcraft::ManyScanJpeg(64, 48, vpic::kMaxJpegPasses, 0, true)), true,
         QSize(64, 48)},
        {"a JPEG start and nothing else", QByteArray("\xFF\xD8\xFF\xE0", 4), true, QSize()},
        {"no picture", QByteArray("not a picture"), false, QSize()},
    };
    const long long base = vpic::DecodeBytesInUse();
    vpic::CDecodeWait wait;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int cut = 0; cut < 2; ++cut) {
            QByteArray out("123");
            const vpic::CCaptureResult r = cut ? Cut(c.bytes, wait, out) : Box(c.bytes, wait, out);
            EXPECT_EQ(r.work, vpic::CaptureWork::Refused);
            EXPECT_EQ(r.bJpeg, c.bJpeg);
            EXPECT_EQ(r.size, c.size);
            EXPECT_TRUE(out.isEmpty());
        }
        EXPECT_EQ(vpic::DecodeBytesInUse(), base);
    }
}

// A grey picture of 8192 x 8192 pixels (the size of the largest pictures a camera may send, in
// 256 kB) is boxed without its 256 MB of pixels ever being in memory: the peak grows by a few
// megabytes (the rows of a band, the output); its box is where it was asked.
TEST(CapturePicture, ALargePictureIsBoxedABandAtATime)
{
    const QByteArray large = Bytes(jpegcraft::FlatJpeg(8192, 8192, true));
    vpic::CDecodeWait wait;
    QByteArray out;
    ASSERT_TRUE(pictest::ResetPeakResident());
    const long before = pictest::PeakResidentKb();
    const vpic::CCaptureResult r = vpic::BoxCapture(
        large.constData(), std::size_t(large.size()), [](const QSize&) { return QRect(4000, 3000, 300, 400); }, kGreen,
        2, wait, out);
    EXPECT_LT(pictest::PeakResidentKb() - before, 32 * 1024) << "kB more at the peak";
    ASSERT_EQ(r.work, vpic::CaptureWork::Done);
    EXPECT_EQ(r.size, QSize(8192, 8192));
    const QImage boxed = vpic::DecodeJpegArea(out.constData(), std::size_t(out.size()), QRect(3990, 2990, 320, 420));
    ASSERT_FALSE(boxed.isNull());
    const auto green = [](QRgb c) { return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60; };
    EXPECT_TRUE(green(boxed.pixel(160, 10)));   // the top edge
    EXPECT_TRUE(green(boxed.pixel(10, 200)));   // the left edge
    EXPECT_FALSE(green(boxed.pixel(160, 200))); // inside
    EXPECT_FALSE(green(boxed.pixel(5, 5)));     // outside
}

// A picture whose output is larger than the first share worked out for it (a checkerboard of
// 4-pixel squares sent at the lowest quality in progressive scans with tables made for it: what
// is left of its edges takes quality 90 seven times its bytes) is made with the largest share.
TEST(CapturePicture, AnOutputBeyondItsFirstShareIsMadeWithTheLargest)
{
    QImage board(1024, 1024, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, (x / 4 + y / 4) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    jpegcraft::CEncoding lowest;
    lowest.quality = 1;
    lowest.space = JCS_GRAYSCALE;
    lowest.progressive = true;
    lowest.optimize = true;
    const QByteArray sent = Bytes(Encoded(board, lowest));
    vpic::CDecodeWait wait;
    QByteArray out;
    ASSERT_EQ(Box(sent, wait, out).work, vpic::CaptureWork::Done);
    // Beyond the first share: four times the bytes sent, or 96 kB for a picture of this size.
    EXPECT_GT(out.size(), std::max<qsizetype>(4 * sent.size(), 96 * 1024));
    EXPECT_EQ(out, WholeBoxed(sent));
}

// A wait whose work, once under way, stops at its first step until the test lets it go.
class CHeldStep : public vpic::CDecodeWait {
public:
    bool InWork() { return m_gate.Reached(); }
    void LetGo() { m_gate.LetGo(); }
protected:
    void OnWorkStep() override { m_gate.Hold(); }
private:
    vtest::CHoldGate m_gate;
};

// The end of the wait stops work under way at its next band (the program's stop does not wait for
// a large picture): nothing is made, and what it took goes back to the budget.
TEST(CapturePicture, TheWaitsEndStopsWorkUnderWay)
{
    jpegcraft::CEncoding grey;
    grey.space = JCS_GRAYSCALE;
    const QByteArray sent = Bytes(Encoded(Scene(352, 288), grey));
    const long long base = vpic::DecodeBytesInUse();
    for (int cut = 0; cut < 2; ++cut) {
        SCOPED_TRACE(cut ? "the face cut" : "the box");
        CHeldStep wait;
        QByteArray out;
        vpic::CCaptureResult r;
        std::thread worker([&] { r = cut ? Cut(sent, wait, out) : Box(sent, wait, out); });
        ASSERT_TRUE(vtest::WaitFor([&] { return wait.InWork(); }));
        EXPECT_GT(vpic::DecodeBytesInUse(), base);
        wait.End();
        wait.LetGo();
        worker.join();
        EXPECT_EQ(r.work, vpic::CaptureWork::Stopped);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(vpic::DecodeBytesInUse(), base);
        // Ended, later work is refused at once.
        EXPECT_EQ(Box(sent, wait, out).work, vpic::CaptureWork::Stopped);
    }
}

} // namespace
