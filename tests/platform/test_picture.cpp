#include <gtest/gtest.h>
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jpeg_craft.h"
#include "picture_files.h"
#include "wait_for.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

QImage Sample()
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, 20, 30, Qt::blue);
    return img;
}

TEST(PlatPicture, EncodeDecodeAndSize)
{
    const QImage img = Sample();
    const QByteArray bmp = vpic::EncodeBmp(img);
    ASSERT_TRUE(bmp.startsWith("BM"));
    const QImage back = vpic::Decode(bmp.constData(), bmp.size());
    ASSERT_EQ(back.size(), img.size());
    EXPECT_EQ(back.pixel(5, 5), img.pixel(5, 5));
    EXPECT_EQ(back.pixel(35, 5), img.pixel(35, 5));

    const QByteArray jpg = vpic::EncodeJpeg(img, 80);
    ASSERT_TRUE(jpg.startsWith("\xFF\xD8"));
    int w = -1, h = -1;
    EXPECT_TRUE(vpic::GetSize(jpg.constData(), jpg.size(), &w, &h));
    EXPECT_EQ(QSize(w, h), img.size());
    EXPECT_EQ(vpic::Decode(jpg.constData(), jpg.size()).size(), img.size());

    const char junk[] = "no picture here";
    EXPECT_TRUE(vpic::GetSize(junk, sizeof(junk), &w, &h));
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
    EXPECT_FALSE(vpic::GetSize(nullptr, 0, &w, &h));
    EXPECT_TRUE(vpic::Decode(junk, sizeof(junk)).isNull());
    EXPECT_TRUE(vpic::EncodeJpeg(QImage()).isEmpty());

    EXPECT_EQ(vpic::Thumbnail(img, 16, 9).size(), QSize(16, 9));
    EXPECT_TRUE(vpic::Thumbnail(img, 0, 9).isNull());
}

// JPEG is lossy: colours within a small distance.
bool Near(QRgb a, QRgb b, int tolerance = 12)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == 255 && qAlpha(b) == 255;
}

TEST(PlatPicture, JpegRoundTripKeepsColoursInEveryPixelFormat)
{
    QImage rgb(64, 48, QImage::Format_RGB32);
    rgb.fill(QColor(250, 250, 250));
    QPainter(&rgb).fillRect(0, 0, 32, 24, QColor(200, 30, 20));    // red quarter
    QPainter(&rgb).fillRect(32, 24, 32, 24, QColor(20, 40, 210));  // blue quarter
    struct Case {
        const char* what;
        QImage image;
    };
    const Case cases[] = {
        {"RGB32", rgb},
        {"ARGB32", rgb.convertToFormat(QImage::Format_ARGB32)},
        {"ARGB32 premultiplied", rgb.convertToFormat(QImage::Format_ARGB32_Premultiplied)},
        {"RGB888", rgb.convertToFormat(QImage::Format_RGB888)},
    };
    for (const Case& c : cases) {
        const QByteArray jpg = vpic::EncodeJpeg(c.image, 95);
        ASSERT_TRUE(vpic::IsJpeg(jpg.constData(), std::size_t(jpg.size()))) << c.what;
        const QImage back = vpic::Decode(jpg.constData(), std::size_t(jpg.size()));
        ASSERT_EQ(back.size(), rgb.size()) << c.what;
        EXPECT_EQ(back.format(), QImage::Format_RGB32) << c.what;
        for (const QPoint pt : {QPoint(8, 8), QPoint(50, 40), QPoint(50, 8)})
            EXPECT_TRUE(Near(back.pixel(pt), rgb.pixel(pt)))
                << c.what << " at " << pt.x() << "," << pt.y() << ": " << std::hex << back.pixel(pt);
    }

    // Grey in, grey JPEG out, 32-bit pixels back.
    QImage grey(16, 16, QImage::Format_Grayscale8);
    grey.fill(QColor(100, 100, 100));
    const QByteArray g = vpic::EncodeJpeg(grey);
    const QImage gb = vpic::Decode(g.constData(), std::size_t(g.size()));
    ASSERT_EQ(gb.format(), QImage::Format_RGB32);
    EXPECT_TRUE(Near(gb.pixel(3, 3), qRgb(100, 100, 100), 4));
}

TEST(PlatPicture, DamagedJpegBytes)
{
    QImage big(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    const QByteArray jpg = vpic::EncodeJpeg(big);
    // Cut short in the scan: the part that is there, at the full size (as image viewers show it).
    const QByteArray cut = jpg.left(jpg.size() * 2 / 3);
    EXPECT_EQ(vpic::Decode(cut.constData(), std::size_t(cut.size())).size(), QSize(320, 240));
    // A JPEG start and nothing after it, and a header that claims a zero size.
    const QByteArray head("\xFF\xD8\xFF\xE0", 4);
    EXPECT_TRUE(vpic::Decode(head.constData(), std::size_t(head.size())).isNull());
    QByteArray zero = jpg;
    const int sof = zero.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    zero[sof + 5] = 0; zero[sof + 6] = 0;   // height 0
    EXPECT_TRUE(vpic::Decode(zero.constData(), std::size_t(zero.size())).isNull());
    int w = -1, h = -1;
    EXPECT_TRUE(vpic::GetSize(zero.constData(), std::size_t(zero.size()), &w, &h));
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
    // The damaged headers leave this thread's decoder usable for the next pictures.
    EXPECT_EQ(vpic::Decode(jpg.constData(), std::size_t(jpg.size())).size(), QSize(320, 240));
    EXPECT_TRUE(vpic::GetSize(jpg.constData(), std::size_t(jpg.size()), &w, &h));
    EXPECT_EQ(QSize(w, h), QSize(320, 240));
    // No JPEG: the JPEG-only decoder leaves it to the others.
    const QByteArray bmp = vpic::EncodeBmp(Sample());
    EXPECT_TRUE(vpic::DecodeJpeg(bmp.constData(), std::size_t(bmp.size())).isNull());
}

// A reduced decode takes the smallest of TurboJPEG's scalings that still covers the asked size,
// keeps the picture's colours where they are, and tells the JPEG's own size.
TEST(PlatPicture, ScaledDecodeCoversTheAskedSize)
{
    QImage src(640, 480, QImage::Format_RGB32);
    src.fill(QColor(250, 250, 250));
    QPainter(&src).fillRect(0, 0, 320, 240, QColor(200, 30, 20));     // red top left quarter
    QPainter(&src).fillRect(320, 240, 320, 240, QColor(20, 40, 210)); // blue bottom right quarter
    const QByteArray jpg = vpic::EncodeJpeg(src, 95);
    struct Case {
        QSize atLeast;
        QSize expected;
    };
    for (const Case& c : {Case{QSize(), QSize(640, 480)},          // no size: full
                          Case{QSize(320, 240), QSize(320, 240)},  // exactly 1/2
                          Case{QSize(321, 240), QSize(400, 300)},  // just over 1/2: 5/8
                          Case{QSize(100, 300), QSize(400, 300)},  // the taller side decides
                          Case{QSize(81, 61), QSize(160, 120)},    // just over 1/8: 1/4
                          Case{QSize(1, 1), QSize(80, 60)},        // never below 1/8
                          Case{QSize(2000, 2000), QSize(640, 480)}}) { // never enlarged
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.atLeast.width()).arg(c.atLeast.height()).toStdString());
        QImage out;
        QSize full;
        ASSERT_TRUE(vpic::DecodeJpegScaledInto(jpg.constData(), std::size_t(jpg.size()), c.atLeast, out, &full));
        EXPECT_EQ(full, QSize(640, 480));
        ASSERT_EQ(out.size(), c.expected);
        EXPECT_EQ(out.format(), QImage::Format_RGB32);
        const int w = out.width(), h = out.height();
        EXPECT_TRUE(Near(out.pixel(w / 4, h / 4), qRgb(200, 30, 20), 16));
        EXPECT_TRUE(Near(out.pixel(3 * w / 4, 3 * h / 4), qRgb(20, 40, 210), 16));
        EXPECT_TRUE(Near(out.pixel(3 * w / 4, h / 4), qRgb(250, 250, 250), 16));
    }
    QImage out(10, 10, QImage::Format_RGB32);
    QSize full(1, 1);
    const QByteArray bmp = vpic::EncodeBmp(Sample());
    EXPECT_FALSE(vpic::DecodeJpegScaledInto(bmp.constData(), std::size_t(bmp.size()), QSize(8, 8), out, &full));
    EXPECT_TRUE(out.isNull());
    EXPECT_TRUE(full.isEmpty());
}

TEST(PlatPicture, ClampAndCrop)
{
    const QSize size(40, 30);
    struct Case { QRect in; QRect out; };
    const Case cases[] = {
        {QRect(5, 5, 10, 10), QRect(5, 5, 10, 10)},
        {QRect(-5, -5, 10, 10), QRect(0, 0, 5, 5)},
        {QRect(35, 25, 10, 10), QRect(35, 25, 5, 5)},
        {QRect(50, 50, 10, 10), QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vpic::ClampRect(c.in, size), c.out);

    const QImage img = Sample();
    const QImage part = vpic::Crop(img, QRect(15, -10, 100, 20));
    ASSERT_EQ(part.size(), QSize(25, 10));
    EXPECT_EQ(part.pixel(0, 0), img.pixel(15, 0));   // blue half
    EXPECT_EQ(part.pixel(24, 9), img.pixel(39, 9));  // white half
    EXPECT_TRUE(vpic::Crop(img, QRect(100, 100, 5, 5)).isNull());
}

TEST(PlatPicture, DrawRectOutlinesInsideTheClampedRectangle)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    vpic::DrawRect(img, QRect(10, 10, 10, 10), Qt::red, 2);
    const QRgb red = QColor(Qt::red).rgb(), white = QColor(Qt::white).rgb();
    EXPECT_EQ(img.pixel(10, 10), red);
    EXPECT_EQ(img.pixel(11, 15), red);
    EXPECT_EQ(img.pixel(19, 19), red);
    EXPECT_EQ(img.pixel(15, 15), white);  // inside stays
    EXPECT_EQ(img.pixel(9, 9), white);    // outside stays
    EXPECT_EQ(img.pixel(20, 20), white);

    // Partly outside: drawn on the clamped part, no crash.
    vpic::DrawRect(img, QRect(30, 20, 50, 50), Qt::blue, 3);
    EXPECT_EQ(img.pixel(39, 29), QColor(Qt::blue).rgb());
}

} // namespace

namespace {

// A header claiming 8192 x 8192 pixels over a few hundred bytes.
QByteArray ClaimingJpeg()
{
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(QColor(90, 120, 150));
    QByteArray jpg = vpic::EncodeJpeg(small, 75);
    const int sof = jpg.indexOf("\xFF\xC0");
    if (sof > 0)
        for (int i : {5, 7})
            jpg[sof + i] = char(0x20), jpg[sof + i + 1] = 0; // height and width 8192
    return jpg;
}

// A PNG of one colour, three 8-bit samples a pixel, which Qt's reader makes 32-bit pixels of:
// written row by row, a few hundred kB for 8192 x 8192 pixels.
QByteArray RgbPng(int width, int height, QRgb colour)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const char* type, const QByteArray& body) {
        const QByteArray typed = QByteArray(type, 4) + body;
        QByteArray out(4, 0);
        qToBigEndian(quint32(body.size()), out.data());
        out += typed;
        QByteArray crc(4, 0);
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))),
                     crc.data());
        png += out + crc;
    };
    QByteArray header(13, 0);
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bits a sample
    header[9] = 2; // RGB
    chunk("IHDR", header);
    QByteArray row(1 + 3 * width, 0); // filter 0, then the pixels
    for (int x = 0; x < width; ++x) {
        row[1 + 3 * x] = char(qRed(colour));
        row[2 + 3 * x] = char(qGreen(colour));
        row[3 + 3 * x] = char(qBlue(colour));
    }
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        return QByteArray();
    QByteArray data;
    char out[1 << 16];
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(out, qsizetype(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", data);
    chunk("IEND", QByteArray());
    return png;
}

} // namespace

// Pictures no camera sends, refused by every decode before anything is allocated for them: a few
// hundred bytes whose header claims more blocks than they hold, and valid pictures larger than
// 8192 x 8192 pixels whose bytes hold every block (JPEG through TurboJPEG, the block work and the
// area decode; PNG through Qt's reader; both from bytes and from files). The process's peak
// resident size stays where it was: none of them was decoded at the size it claims (1 GB of
// pixels for a JPEG of 16384 x 16384).
TEST(PlatPicture, PicturesLargerThanAnyCameraSendsAreRefusedBeforeTheyAreDecoded)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QSize claimed;
    };
    const auto fromVector = [](const std::vector<unsigned char>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    };
    const Case cases[] = {
        {"a JPEG header claiming more blocks than its bytes hold", ClaimingJpeg(), QSize(8192, 8192)},
        {"a JPEG of 16384 x 16384 pixels", fromVector(jpegcraft::FlatJpeg(16384, 16384)), QSize(16384, 16384)},
        {"a JPEG one row past 8192 x 8192 pixels", fromVector(jpegcraft::FlatJpeg(8192, 8193)), QSize(8192, 8193)},
        {"a one-bit PNG of 16384 x 16384 pixels", pictest::MonoPng(16384, 16384), QSize(16384, 16384)},
        {"an RGB PNG one row past 8192 x 8192 pixels", RgbPng(8192, 8193, qRgb(10, 20, 30)), QSize(8192, 8193)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* data = c.bytes.constData();
        const std::size_t len = std::size_t(c.bytes.size());
        int w = 0, h = 0;
        ASSERT_TRUE(vpic::GetSize(data, len, &w, &h));
        EXPECT_EQ(QSize(w, h), c.claimed); // the header is read, only the decode is refused
        const QString path = dir.filePath(QStringLiteral("picture"));
        ASSERT_TRUE(pictest::WriteFile(path, c.bytes));
        ASSERT_TRUE(pictest::ResetPeakResident());
        const long before = pictest::PeakResidentKb();
        EXPECT_TRUE(vpic::Decode(data, len).isNull());
        EXPECT_TRUE(vpic::DecodeFile(path).isNull());
        if (vpic::IsJpeg(data, len)) {
            EXPECT_TRUE(vpic::DecodeJpeg(data, len).isNull());
            QImage into;
            EXPECT_FALSE(vpic::DecodeJpegScaledInto(data, len, QSize(100, 100), into));
            QImage target(256, 256, QImage::Format_RGB32), scratch;
            EXPECT_FALSE(vpic::DecodeJpegToFill(data, len, target, scratch));
            EXPECT_TRUE(vpic::DecodeJpegArea(data, len, QRect(4000, 4000, 300, 300)).isNull());
            std::vector<unsigned char> boxed;
            EXPECT_EQ(vpic::DrawRectInJpeg(data, len, QRect(4000, 4000, 300, 300), Qt::green, 2, boxed),
                      vpic::JpegBlockResult::NotHandled);
        }
        EXPECT_LT(pictest::PeakResidentKb() - before, 16 * 1024) << "kB more at the peak";
    }
}

// A progressive picture is read in scans, each a pass over the blocks of the components it names.
// What encoders write is read by every decode: libjpeg's own script (10 scans), a longer one (20
// scans, 11 passes over the blocks), a grey picture's (6 scans); and so are pictures at the bounds:
// kMaxJpegScans scans (all but one over a chroma component, a sixth of the blocks each), and
// kMaxJpegPasses passes over the blocks of a grey picture (and just below it of a 4:2:0 one, whose
// luma scans are two thirds of a pass). A scan or a pass more, and every decode refuses the picture
// before it allocates anything for it: 2,001 scans over the luma of a picture of 8192 x 8192
// pixels (340 kB, whose decode would keep 200 MB of coefficients and go over them 2,001 times)
// leave the process's peak resident size where it was.
TEST(PlatPicture, JpegsOfMoreScansThanAnyEncoderWritesAreRefusedByEveryDecode)
{
    const auto bytesOf = [](const std::vector<unsigned char>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    };
    QImage scene(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < scene.height(); ++y)
        for (int x = 0; x < scene.width(); ++x)
            scene.setPixel(x, y, qRgb((x * 3) % 256, (y * 5) % 256, (x ^ y) % 256));
    const auto encoded = [&](const jpegcraft::CEncoding& e) {
        return bytesOf(jpegcraft::LibjpegEncode(scene.constBits(), scene.width(), scene.height(),
                                                int(scene.bytesPerLine()), e));
    };
    jpegcraft::CEncoding progressive, longer, grey;
    progressive.progressive = true;
    longer.script = jpegcraft::LongProgressiveScript();
    grey.space = JCS_GRAYSCALE;
    grey.progressive = true;
    constexpr int kChroma = 1;
    const int scans = vpic::kMaxJpegScans, passes = vpic::kMaxJpegPasses;
    struct Case {
        const char* what;
        QByteArray bytes;
        QSize size;
        bool read;
    };
    const Case cases[] = {
        {"libjpeg's progressive script", encoded(progressive), scene.size(), true},
        {"a longer progressive script", encoded(longer), scene.size(), true},
        {"a grey progressive picture", encoded(grey), scene.size(), true},
        {"scans at the bound", bytesOf(jpegcraft::ManyScanJpeg(64, 64, scans - 1, kChroma)), QSize(64, 64), true},
        {"a scan past the bound", bytesOf(jpegcraft::ManyScanJpeg(64, 64, scans, kChroma)), QSize(64, 64), false},
        {"grey passes at the bound", bytesOf(jpegcraft::ManyScanJpeg(64, 64, passes - 1, 0, true)), QSize(64, 64), true},
        {"grey passes past the bound", bytesOf(jpegcraft::ManyScanJpeg(64, 64, passes, 0, true)), QSize(64, 64), false},
        // 1 + 46 * 2 / 3 and 1 + 47 * 2 / 3 passes.
        {"luma passes below the bound", bytesOf(jpegcraft::ManyScanJpeg(64, 64, 46)), QSize(64, 64), true},
        {"luma passes past the bound", bytesOf(jpegcraft::ManyScanJpeg(64, 64, 47)), QSize(64, 64), false},
        {"2,001 scans over 8192 x 8192 pixels", bytesOf(jpegcraft::ManyScanJpeg(8192, 8192, 2000)), QSize(8192, 8192),
         false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const long long base = vpic::DecodeBytesInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* data = c.bytes.constData();
        const std::size_t len = std::size_t(c.bytes.size());
        const QString path = dir.filePath(QStringLiteral("picture.jpg"));
        ASSERT_TRUE(pictest::WriteFile(path, c.bytes));
        int w = 0, h = 0;
        ASSERT_TRUE(vpic::GetSize(data, len, &w, &h));
        EXPECT_EQ(QSize(w, h), c.size); // the header is read, only the decode is refused
        ASSERT_TRUE(pictest::ResetPeakResident());
        const long before = pictest::PeakResidentKb();
        const QSize read = c.read ? c.size : QSize(0, 0); // a null image's
        EXPECT_EQ(vpic::Decode(data, len).size(), read);
        EXPECT_EQ(vpic::DecodeFile(path).size(), read);
        EXPECT_EQ(vpic::DecodeJpeg(data, len).size(), read);
        QImage into;
        EXPECT_EQ(vpic::DecodeJpegScaledInto(data, len, QSize(8, 8), into), c.read);
        QImage target(c.size.width() / 8, c.size.height() / 8, QImage::Format_RGB32), scratch;
        EXPECT_EQ(vpic::DecodeJpegToFill(data, len, target, scratch), c.read);
        EXPECT_EQ(vpic::DecodeJpegArea(data, len, QRect(QPoint(8, 8), c.size / 4)).size(), c.read ? c.size / 4 : QSize(0, 0));
        if (!c.read) {
            EXPECT_LT(pictest::PeakResidentKb() - before, 16 * 1024) << "kB more at the peak";
        }
        EXPECT_EQ(vpic::DecodeBytesInUse(), base);
    }
}

// A file to decode is read only when it is a regular file: a pipe named by the path is refused at
// once (its opening would wait for a writer, holding the thread that decodes a picture a user
// picked), and so is a folder; the same picture in a regular file is read.
TEST(PlatPicture, DecodeFileReadsRegularFilesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString file = dir.filePath(QStringLiteral("file.jpg"));
    ASSERT_TRUE(pictest::WriteFile(file, vpic::EncodeJpeg(Sample())));
    const struct Case {
        QString path;
        bool read;
    } cases[] = {{pipe, false}, {dir.path(), false}, {file, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::atomic<bool> done{false};
        QImage picture;
        std::thread reader([&] {
            picture = vpic::DecodeFile(c.path);
            done = true;
        });
        const bool returned = vtest::WaitFor([&] { return done.load(); });
        if (!returned) {
            // A writer lets the waiting opening go, so that the thread ends.
            QFile writer(c.path);
            writer.open(QIODevice::WriteOnly);
        }
        reader.join();
        EXPECT_TRUE(returned);
        EXPECT_EQ(picture.isNull(), !c.read);
    }
}

// The largest picture taken is read by Qt's readers too, from bytes and from a file, although its
// 256 MB of 32-bit pixels are beyond Qt's own default allocation limit (128 MB); while it lives,
// its bytes are counted in the decodes' budget. (One row more is refused above.)
TEST(PlatPicture, PngOfTheLargestSizeIsRead)
{
    const QByteArray png = RgbPng(vpic::kMaxPictureSide, vpic::kMaxPictureSide, qRgb(10, 20, 30));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("largest.png"));
    ASSERT_TRUE(pictest::WriteFile(path, png));
    const long long base = vpic::DecodeBytesInUse();
    // One picture at a time.
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        SCOPED_TRACE(fromFile ? "from a file" : "from bytes");
        const QImage picture = fromFile ? vpic::DecodeFile(path) : vpic::Decode(png.constData(), std::size_t(png.size()));
        ASSERT_EQ(picture.size(), QSize(vpic::kMaxPictureSide, vpic::kMaxPictureSide));
        EXPECT_EQ(picture.pixel(0, 0), qRgb(10, 20, 30));
        EXPECT_EQ(picture.pixel(vpic::kMaxPictureSide - 1, vpic::kMaxPictureSide - 1), qRgb(10, 20, 30));
        EXPECT_EQ(vpic::DecodeBytesInUse() - base, 4 * vpic::kMaxPicturePixels);
    }
    EXPECT_EQ(vpic::DecodeBytesInUse(), base);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PICTURE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PICTURE_TEST_SANITIZED 1
#endif
#endif

namespace {

// The process's address space for a while (RLIMIT_AS): what it uses now and room bytes more.
class CAddressRoom {
public:
    explicit CAddressRoom(long long room)
    {
        ::getrlimit(RLIMIT_AS, &m_old);
        QFile statm(QStringLiteral("/proc/self/statm"));
        const long long pages = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').value(0).toLongLong() : 0;
        struct rlimit limit = m_old;
        limit.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + room);
        m_set = pages > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~CAddressRoom() { ::setrlimit(RLIMIT_AS, &m_old); }
    CAddressRoom(const CAddressRoom&) = delete;
    CAddressRoom& operator=(const CAddressRoom&) = delete;
    bool IsSet() const { return m_set; }

private:
    struct rlimit m_old {};
    bool m_set = false;
};

} // namespace

// A decode that cannot have the memory for its picture (the program run under an address-space
// limit) tells so, with the bytes it asked for, apart from bytes that are no picture and from a
// picture beyond the bounds, which it refuses whatever memory there is: the picture TurboJPEG
// decodes into, the coefficients libjpeg keeps for a progressive picture, the picture of a Qt
// reader (a PNG), a JPEG file that cannot be read whole. With the room, the same bytes decode.
// Under the limit in a process of its own (the test run again for it alone).
TEST(PlatPicture, APictureWithoutMemoryIsToldApartFromBytesThatAreNoPicture)
{
#ifdef PICTURE_TEST_SANITIZED
    GTEST_SKIP() << "an address-space limit leaves the sanitizers no room for their shadow memory";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        QTemporaryDir dir;
        const auto bytesOf = [](const std::vector<unsigned char>& v) {
            return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
        };
        const auto decode = [](const QByteArray& b) {
            return [b](vpic::CDecodeFailure* f) { return vpic::Decode(b.constData(), std::size_t(b.size()), nullptr, f); };
        };
        constexpr long long kMB = 1024 * 1024;
        constexpr long long kPicture = 8000LL * 6000 * 4;
        // The blocks of a 4:2:0 picture of that size (6 an MCU of 16 x 16 pixels), 64 coefficients
        // of 2 bytes each.
        constexpr long long kCoefficients = 500LL * 375 * 6 * 64 * 2;
        // A JPEG file of 64 MB (a small picture, comments after its start).
        std::vector<unsigned char> padded = jpegcraft::FlatJpeg(64, 48);
        std::vector<unsigned char> comments;
        for (long long left = 64 * kMB - qint64(padded.size()); left > 0;) {
            const int text = int(std::min<long long>(65533, std::max<long long>(left - 4, 0)));
            comments.insert(comments.end(), {0xFF, 0xFE, static_cast<unsigned char>((text + 2) >> 8),
                                             static_cast<unsigned char>(text + 2)});
            comments.insert(comments.end(), std::size_t(text), 'c');
            left -= text + 4;
        }
        padded.insert(padded.begin() + 2, comments.begin(), comments.end());
        const QString bigFile = dir.filePath(QStringLiteral("padded.jpg"));
        // Its header whole, its data not what its check sum says.
        QByteArray broken = RgbPng(64, 48, qRgb(1, 2, 3));
        for (int i = 41; i < 45; ++i)
            broken[i] = char(~broken[i]);
        std::mt19937 gen(81);
        QByteArray random(64 * 1024, 0);
        for (char& c : random)
            c = char(gen());
        struct Case {
            const char* what;
            std::function<QImage(vpic::CDecodeFailure*)> decode;
            long long room;        // the address space left for the decode
            long long asked;       // the bytes a want of memory tells (0: none told)
            QSize size;            // of the picture decoded with the room (empty: none)
        };
        const Case cases[] = {
            {"a baseline JPEG of 8000 x 6000 pixels", decode(bytesOf(jpegcraft::FlatJpeg(8000, 6000))), 64 * kMB, kPicture,
             QSize(8000, 6000)},
            {"a progressive JPEG whose coefficients cannot be had beside its picture",
             decode(bytesOf(jpegcraft::ManyScanJpeg(8000, 6000, 1))), kPicture + 48 * kMB, kPicture + kCoefficients,
             QSize(8000, 6000)},
            {"an RGB PNG of 8000 x 6000 pixels", decode(RgbPng(8000, 6000, qRgb(10, 20, 30))), 64 * kMB, kPicture,
             QSize(8000, 6000)},
            {"a JPEG file of 64 MB", [&](vpic::CDecodeFailure* f) { return vpic::DecodeFile(bigFile, f); }, 24 * kMB,
             64 * kMB, QSize(64, 48)},
            {"random bytes", decode(random), 64 * kMB, 0, QSize()},
            {"a PNG whose data is damaged", decode(broken), 64 * kMB, 0, QSize()},
            {"a JPEG of 8200 x 8200 pixels", decode(bytesOf(jpegcraft::FlatJpeg(8200, 8200))), 64 * kMB, 0, QSize()},
            {"a small JPEG", decode(vpic::EncodeJpeg(Sample())), 64 * kMB, 0, Sample().size()},
        };
        if (!dir.isValid() || !pictest::WriteFile(bigFile, bytesOf(padded))) {
            std::fprintf(stderr, "no file\n");
            std::_Exit(2);
        }
        const auto sizeOf = [](const QImage& picture) { return picture.isNull() ? QSize() : picture.size(); };
        int failed = 0;
        for (const Case& c : cases) {
            vpic::CDecodeFailure failure;
            QImage picture;
            {
                CAddressRoom room(c.room);
                if (!room.IsSet()) {
                    std::fprintf(stderr, "no address-space limit\n");
                    std::_Exit(3);
                }
                picture = c.decode(&failure);
            }
            const bool told = c.asked > 0;
            const bool right = told ? picture.isNull() && failure.bNoMemory && failure.nBytes >= c.asked
                                          && failure.nBytes < c.asked + 16 * kMB
                                    : !failure.bNoMemory && failure.nBytes == 0 && sizeOf(picture) == c.size;
            vpic::CDecodeFailure withRoom;
            const QImage again = c.decode(&withRoom);
            const bool decodes = sizeOf(again) == c.size && !withRoom.bNoMemory;
            if (!right || !decodes) {
                ++failed;
                std::fprintf(stderr, "%s: %d x %d, no memory %d, %lld bytes; with room %d x %d\n", c.what,
                             picture.width(), picture.height(), int(failure.bNoMemory), failure.nBytes, again.width(),
                             again.height());
            }
        }
        std::fflush(stderr);
        std::_Exit(failed == 0 ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
#endif
}

// The formats of the pictures users pick are read, each picture holding in the decodes' budget the
// bytes its reader really gives it (16 bits a sample take 8 bytes a pixel, grey one, a GIF's
// picture is its whole logical screen); drawings and the other formats Qt reads are refused
// before any reader allocates for them (icons: below).
TEST(PlatPicture, DecodesTakeThePictureFormatsAndCountWhatTheirReadersGive)
{
    QImage grey(64, 48, QImage::Format_Grayscale8);
    grey.fill(90);
    QImage deep(64, 48, QImage::Format_RGBA64);
    deep.fill(QColor(10, 200, 30));
    const struct Case {
        const char* what;
        QByteArray bytes;
        long long held; // 0: refused
    } cases[] = {
        {"a JPEG", vpic::EncodeJpeg(Sample()), 40 * 30 * 4},
        {"a BMP", vpic::EncodeBmp(Sample()), 40 * 30 * 4},
        {"a grey PNG", pictest::Written(grey, "PNG"), 64 * 48},
        {"a PNG of 16 bits a sample", pictest::Written(deep, "PNG"), 64 * 48 * 8},
        {"a GIF's screen", pictest::GifOnScreen(64, 48), 64 * 48 * 4},
        {"a drawing", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8192\" height=\"8192\">"
                                 "<rect width=\"8192\" height=\"8192\" fill=\"gray\"/></svg>"), 0},
        {"a PPM", QByteArray("P6 2 2 255\n") + QByteArray(12, '\x40'), 0},
        {"no picture", QByteArray("not a picture at all"), 0},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const long long base = vpic::DecodeBytesInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(QStringLiteral("picture"));
        ASSERT_TRUE(pictest::WriteFile(path, c.bytes));
        ASSERT_TRUE(pictest::ResetPeakResident());
        const long before = pictest::PeakResidentKb();
        for (int fromFile = 0; fromFile < 2; ++fromFile) {
            const QImage picture = fromFile ? vpic::DecodeFile(path)
                                            : vpic::Decode(c.bytes.constData(), std::size_t(c.bytes.size()));
            if (c.held == 0) {
                EXPECT_TRUE(picture.isNull());
                continue;
            }
            ASSERT_FALSE(picture.isNull());
            EXPECT_EQ(picture.sizeInBytes(), c.held);
            EXPECT_EQ(vpic::DecodeBytesInUse() - base, c.held);
        }
        EXPECT_EQ(vpic::DecodeBytesInUse(), base);
        EXPECT_LT(pictest::PeakResidentKb() - before, 16 * 1024) << "kB more at the peak";
    }
}

namespace {

// The entry of an icon file for the picture: its BMP without the file header, the height counting
// the colour rows and the transparency mask's (all opaque) after them.
QByteArray IconBmpEntry(const QImage& picture)
{
    QByteArray entry = pictest::Written(picture, "BMP").mid(14);
    qToLittleEndian(qint32(2 * picture.height()), entry.data() + 8);
    return entry + QByteArray((picture.width() + 31) / 32 * 4 * picture.height(), '\0');
}

} // namespace

// An icon is read from its first entry, at the size and depth the entry's own data gives (a PNG's
// header, a BMP's), whatever its directory says, and holds in the decodes' budget the bytes its
// picture takes; an entry that does not lie whole in the bytes, or is larger than the bound, is
// refused before anything is allocated for it.
TEST(PlatPicture, IconsAreReadAtTheSizeTheirEntryGives)
{
    QImage red(20, 10, QImage::Format_ARGB32);
    red.fill(qRgba(200, 0, 0, 255));
    QImage green(20, 10, QImage::Format_RGB32);
    green.fill(qRgb(0, 180, 0));
    const QByteArray redPng = pictest::Written(red, "PNG");
    QByteArray pastBoundBmp = IconBmpEntry(green).left(40);
    qToLittleEndian(qint32(8192), pastBoundBmp.data() + 4);
    qToLittleEndian(qint32(2 * 8193), pastBoundBmp.data() + 8);
    const struct Case {
        const char* what;
        QByteArray bytes;
        QSize size; // empty: refused
        QRgb pixel;
    } cases[] = {
        {"a PNG entry", iconcraft::IconOf(redPng, 20, 10), QSize(20, 10), qRgb(200, 0, 0)},
        {"a BMP entry", iconcraft::IconOf(IconBmpEntry(green), 20, 10), QSize(20, 10), qRgb(0, 180, 0)},
        {"an icon as Qt's writer writes it", pictest::Written(green, "ICO"), QSize(20, 10), qRgb(0, 180, 0)},
        {"a directory saying 16 x 16 of a PNG of 4096 x 4096", iconcraft::IconOf(pictest::MonoPng(4096, 4096), 16, 16),
         QSize(4096, 4096), qRgb(0, 0, 0)},
        {"a directory saying 256 x 256 of a PNG of 20 x 10", iconcraft::IconOf(redPng), QSize(20, 10), qRgb(200, 0, 0)},
        {"a directory saying 5 x 5 of a BMP of 20 x 10", iconcraft::IconOf(IconBmpEntry(green), 5, 5), QSize(20, 10),
         qRgb(0, 180, 0)},
        {"a PNG entry cut short", iconcraft::IconOf(redPng).chopped(10), QSize(), 0},
        {"a directory cut short", iconcraft::IconOf(redPng).left(20), QSize(), 0},
        {"a PNG entry one row past the bound", iconcraft::IconOf(pictest::MonoPng(8192, 8193), 16, 16), QSize(), 0},
        {"a BMP entry one row past the bound", iconcraft::IconOf(pastBoundBmp + QByteArray(4096, '\0'), 16, 16),
         QSize(), 0},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const long long base = vpic::DecodeBytesInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("picture.ico"));
        ASSERT_TRUE(pictest::WriteFile(path, c.bytes));
        ASSERT_TRUE(pictest::ResetPeakResident());
        const long before = pictest::PeakResidentKb();
        for (int fromFile = 0; fromFile < 2; ++fromFile) {
            SCOPED_TRACE(fromFile ? "from a file" : "from bytes");
            const QImage picture = fromFile ? vpic::DecodeFile(path)
                                            : vpic::Decode(c.bytes.constData(), std::size_t(c.bytes.size()));
            if (c.size.isEmpty()) {
                EXPECT_TRUE(picture.isNull());
                continue;
            }
            ASSERT_EQ(picture.size(), c.size);
            EXPECT_EQ(picture.pixel(0, 0), c.pixel);
            EXPECT_EQ(vpic::DecodeBytesInUse() - base, picture.sizeInBytes());
        }
        EXPECT_EQ(vpic::DecodeBytesInUse(), base);
        if (c.size.isEmpty()) {
            EXPECT_LT(pictest::PeakResidentKb() - before, 16 * 1024) << "kB more at the peak";
        }
    }
}
