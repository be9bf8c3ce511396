// The outline drawn in a JPEG's DCT blocks and the partial decode, checked against libjpeg's
// coefficients and TurboJPEG's whole decodes of the same pictures.
#include <gtest/gtest.h>
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"
#include "jpeg_craft.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "target_paths.h" // paths of this build (visagio_target_paths)

namespace {

using Bytes = std::vector<unsigned char>;

// A scene with texture in every block: gradients, shapes and noise, so that no two blocks match.
QImage Scene(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 255 / w + int(rng.bounded(40))) & 255, (y * 255 / h + int(rng.bounded(40))) & 255,
                           ((x + y) * 3 + int(rng.bounded(40))) & 255);
    }
    QPainter p(&img);
    p.setBrush(QColor(200, 60, 90));
    p.drawEllipse(QRect(w / 4, h / 5, w / 3, h / 2));
    return img;
}

Bytes Encode(const QImage& img, int subsamp, int flags = 0, int quality = 90)
{
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long len = 0;
    EXPECT_EQ(tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_BGRX, &out, &len,
                          subsamp, quality, flags),
              0);
    Bytes bytes(out, out + len);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// Whole decode with TurboJPEG; fast upsampling replicates chroma, so every MCU decodes on its own.
QImage DecodeWhole(const Bytes& jpeg, bool fastUpsample)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &ss, &cs);
    QImage img(w, h, QImage::Format_RGB32);
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), img.bits(), w, int(img.bytesPerLine()), h, TJPF_BGRX,
                            fastUpsample ? TJFLAG_FASTUPSAMPLE : 0),
              0);
    tjDestroy(tj);
    return img;
}

// All DCT coefficients of a picture, per component, block after block in rows, the blocks of the
// padding that fills the last MCUs past the picture's edges included; and its sampling.
struct CCoefficients {
    int hMax = 1, vMax = 1;
    int h[3] = {}, v[3] = {};
    int blocksAcross[3] = {}, blocksDown[3] = {};
    std::vector<std::vector<short>> comp; // 64 per block

    const short* Block(int c, int bx, int by) const
    {
        return comp[c].data() + (std::size_t(by) * blocksAcross[c] + bx) * 64;
    }
};

struct CErr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

bool ReadCoefficients(const Bytes& jpeg, CCoefficients& out)
{
    jpeg_decompress_struct src;
    CErr err;
    src.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<CErr*>(c->err)->jump, 1); };
    jpeg_create_decompress(&src);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&src);
        return false;
    }
    jpeg_mem_src(&src, jpeg.data(), jpeg.size());
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&src);
    out.hMax = src.max_h_samp_factor;
    out.vMax = src.max_v_samp_factor;
    out.comp.assign(std::size_t(src.num_components), {});
    for (int c = 0; c < src.num_components; ++c) {
        const jpeg_component_info& ci = src.comp_info[c];
        out.h[c] = ci.h_samp_factor;
        out.v[c] = ci.v_samp_factor;
        // The coefficient arrays hold whole MCUs.
        const int h = ci.h_samp_factor, v = ci.v_samp_factor;
        out.blocksAcross[c] = src.comps_in_scan > 1 ? (int(ci.width_in_blocks) + h - 1) / h * h : int(ci.width_in_blocks);
        out.blocksDown[c] = src.comps_in_scan > 1 ? (int(ci.height_in_blocks) + v - 1) / v * v : int(ci.height_in_blocks);
        for (int by = 0; by < out.blocksDown[c]; ++by) {
            JBLOCKARRAY row = (*src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&src), arrays[c],
                                                             JDIMENSION(by), 1, FALSE);
            for (int bx = 0; bx < out.blocksAcross[c]; ++bx)
                out.comp[c].insert(out.comp[c].end(), row[0][bx], row[0][bx] + 64);
        }
    }
    jpeg_finish_decompress(&src);
    jpeg_destroy_decompress(&src);
    return true;
}

// Whether the outline covers a pixel of the area (the outline lies inside the picture: an area of
// the padding past its edges is never covered).
bool OutlineMeets(const std::array<QRect, 4>& bands, const QRect& area)
{
    for (const QRect& b : bands)
        if (!b.isEmpty() && b.intersects(area))
            return true;
    return false;
}

bool IsGreen(QRgb c) { return qGreen(c) > 170 && qRed(c) < 110 && qBlue(c) < 110; }

// How a camera might have written the picture.
enum Writer {
    PLAIN,         // one scan with the usual tables, no restarts
    RESTARTS,      // restart markers every 5 MCUs
    OWN_TABLES,    // Huffman tables made for the picture, missing codes others need
    FFMPEG_LIKE,   // as ffmpeg's MJPEG encoder at q 3: 4:2:2 of 2 x 2 luma blocks, tables of its own
};

struct CSampling {
    const char* name;
    int tjSamp;
    Writer writer;
};
const CSampling kSamplings[] = {{"4:4:4", TJSAMP_444, PLAIN},
                                {"4:2:2", TJSAMP_422, PLAIN},
                                {"4:2:0", TJSAMP_420, PLAIN},
                                {"4:4:0", TJSAMP_440, PLAIN},
                                {"4:2:0 restarts", TJSAMP_420, RESTARTS},
                                {"4:2:2 own tables", TJSAMP_422, OWN_TABLES},
                                {"4:2:0 own tables", TJSAMP_420, OWN_TABLES},
                                {"4:2:2 of 2 x 2 luma blocks, own tables", TJSAMP_422, FFMPEG_LIKE}};

// The picture written with libjpeg (restart markers or tables of its own), as TurboJPEG would at
// that sampling.
Bytes EncodeWith(const QImage& img, int subsamp, Writer writer, int quality = 90)
{
    if (writer == PLAIN)
        return Encode(img, subsamp);
    if (writer == FFMPEG_LIKE)
        return jpegcraft::FfmpegLikeEncode(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()), true, 3);
    const int hLuma = subsamp == TJSAMP_422 || subsamp == TJSAMP_420 ? 2 : 1;
    const int vLuma = subsamp == TJSAMP_440 || subsamp == TJSAMP_420 ? 2 : 1;
    return jpegcraft::LibjpegEncode(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()), hLuma, vLuma,
                                    quality, writer == RESTARTS ? 5u : 0u, writer == OWN_TABLES);
}

TEST(JpegBlocks, OutlineChangesOnlyTheBlocksItTouchesAndIsDrawnWherePenAndColourSay)
{
    // No whole number of blocks either way, with whole blocks of padding past the last row and
    // column where MCUs are 16 pixels (a box reaching them leaves them as they were), and large
    // enough for the boxes to touch only a few of its MCUs (a box touching many is left to the
    // whole decode, which then costs less).
    const QSize size(803, 598);
    const QImage scene = Scene(size.width(), size.height());
    const QRect rects[] = {
        QRect(40, 30, 90, 70),       // lines at even and odd offsets inside the blocks
        QRect(617, 469, 186, 132),   // right and lower lines on the picture's last column and row
        QRect(64, 48, 32, 16),       // lines on block edges
        QRect(100, 60, 3, 2),        // thinner than two pens: filled
        QRect(750, 560, 200, 200),   // reaches past the picture: clamped
        QRect(400, 500, 100, 98),    // a face's box clipped to the picture's last row
    };
    const QColor green = QColor::fromRgba(0xFF00FF00u);
    for (const CSampling& s : kSamplings) {
        const Bytes camera = EncodeWith(scene, s.tjSamp, s.writer);
        CCoefficients before;
        ASSERT_TRUE(ReadCoefficients(camera, before)) << s.name;
        const QImage sentFast = DecodeWhole(camera, true);
        const QImage sent = DecodeWhole(camera, false);
        for (const QRect& rect : rects) {
            SCOPED_TRACE(std::string(s.name) + " rect " + std::to_string(rect.x()) + "," + std::to_string(rect.y()));
            Bytes boxed;
            ASSERT_EQ(vpic::DrawRectInJpeg(camera.data(), camera.size(), rect, green, 2, boxed),
                      vpic::JpegBlockResult::Done);
            CCoefficients after;
            ASSERT_TRUE(ReadCoefficients(boxed, after));
            const auto bands = vpic::RectOutline(rect, size, 2);

            // Coefficients: a block whose samples the outline does not cover is the camera's, also
            // one of the padding past the picture's edges.
            int changedBlocks = 0;
            for (int c = 0; c < 3; ++c) {
                const int sx = before.hMax / before.h[c], sy = before.vMax / before.v[c];
                for (int by = 0; by < before.blocksDown[c]; ++by)
                    for (int bx = 0; bx < before.blocksAcross[c]; ++bx) {
                        const bool same = std::memcmp(before.Block(c, bx, by), after.Block(c, bx, by), 128) == 0;
                        const QRect area(bx * 8 * sx, by * 8 * sy, 8 * sx, 8 * sy);
                        if (!OutlineMeets(bands, area)) {
                            ASSERT_TRUE(same) << "component " << c << " block " << bx << "," << by;
                        }
                        changedBlocks += same ? 0 : 1;
                    }
            }
            EXPECT_GT(changedBlocks, 0);

            // Pixels: every MCU the outline does not touch decodes exactly as the camera's; with
            // the chroma smoothing of a default decode, all but a one-pixel ring around them.
            const int mcuW = 8 * before.hMax, mcuH = 8 * before.vMax;
            const QImage fast = DecodeWhole(boxed, true);
            const QImage smooth = DecodeWhole(boxed, false);
            ASSERT_EQ(fast.size(), size);
            QImage touched(size, QImage::Format_Grayscale8);
            touched.fill(0);
            for (int my = 0; my * mcuH < size.height(); ++my)
                for (int mx = 0; mx * mcuW < size.width(); ++mx) {
                    const QRect mcu(mx * mcuW, my * mcuH, mcuW, mcuH);
                    if (OutlineMeets(bands, mcu)) {
                        QPainter(&touched).fillRect(mcu.adjusted(-1, -1, 1, 1), Qt::white);
                        continue;
                    }
                    for (int y = mcu.top(); y <= std::min(mcu.bottom(), size.height() - 1); ++y)
                        for (int x = mcu.left(); x <= std::min(mcu.right(), size.width() - 1); ++x)
                            ASSERT_EQ(fast.pixel(x, y), sentFast.pixel(x, y)) << x << "," << y;
                }
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (qGray(touched.pixel(x, y)) == 0) {
                        ASSERT_EQ(smooth.pixel(x, y), sent.pixel(x, y)) << x << "," << y;
                    }

            // The outline: green on its pixels where the chroma samples lie wholly on it, elsewhere
            // on most of them or at least as many as after a whole decode, draw and encode with the
            // picture's sampling and quality. In the blocks it touches, the picture comes as close
            // to the camera's picture with the outline drawn on its pixels as that does.
            const QRect r = vpic::ClampRect(rect, size);
            const int hs = s.tjSamp == TJSAMP_422 || s.tjSamp == TJSAMP_420 ? 2 : 1;
            const int vs = s.tjSamp == TJSAMP_440 || s.tjSamp == TJSAMP_420 ? 2 : 1;
            const bool wholeSamples = r.left() % hs == 0 && (r.right() + 1) % hs == 0 && r.top() % vs == 0
                && (r.bottom() + 1) % vs == 0 && r.width() >= 4 && r.height() >= 4;
            QImage drawn = sent;
            vpic::DrawRect(drawn, rect, green, 2);
            const QImage reference = DecodeWhole(EncodeWith(drawn, s.tjSamp, s.writer), false);
            int onLine = 0, nGreen = 0, nGreenReference = 0;
            for (const QRect& b : bands)
                for (int y = b.top(); y <= b.bottom(); ++y)
                    for (int x = b.left(); x <= b.right(); ++x) {
                        ++onLine;
                        nGreen += IsGreen(smooth.pixel(x, y)) ? 1 : 0;
                        nGreenReference += IsGreen(reference.pixel(x, y)) ? 1 : 0;
                    }
            ASSERT_GT(onLine, 0);
            if (wholeSamples || nGreen < nGreenReference) {
                EXPECT_GE(nGreen * 100, onLine * (wholeSamples ? 95 : 60)) << nGreen << " of " << onLine;
            }
            double sumBlock = 0, sumReference = 0;
            int n = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (qGray(touched.pixel(x, y)) != 0) {
                        const QRgb a = smooth.pixel(x, y), b = reference.pixel(x, y), d = drawn.pixel(x, y);
                        sumBlock += qAbs(qRed(a) - qRed(d)) + qAbs(qGreen(a) - qGreen(d)) + qAbs(qBlue(a) - qBlue(d));
                        sumReference += qAbs(qRed(b) - qRed(d)) + qAbs(qGreen(b) - qGreen(d)) + qAbs(qBlue(b) - qBlue(d));
                        ++n;
                    }
            ASSERT_GT(n, 0);
            EXPECT_LE(sumBlock, sumReference * 1.05) << sumBlock / n / 3 << " against " << sumReference / n / 3;
        }
    }
}

// A smooth picture of high quality with tables made for it: they code few of the values a sharp
// line takes, and the nearest they code would show around the box. Such a box is left to the whole
// decode, or comes out about as close to the drawn picture as the whole decode, draw and encode.
TEST(JpegBlocks, BoxOnPictureWhoseTablesLackItsValuesIsLeftWholeOrAsCloseAsAWholeDecode)
{
    QImage smooth(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < smooth.height(); ++y)
        for (int x = 0; x < smooth.width(); ++x)
            smooth.setPixel(x, y, qRgb(40 + x / 8, 60 + y / 6, 120 + (x + y) / 20));
    const Bytes camera = EncodeWith(smooth, TJSAMP_444, OWN_TABLES, 98);
    const QRect rect(256, 108, 96, 108);
    const QColor green = QColor::fromRgba(0xFF00FF00u);
    Bytes boxed;
    if (vpic::DrawRectInJpeg(camera.data(), camera.size(), rect, green, 2, boxed) != vpic::JpegBlockResult::Done)
        return;
    QImage drawn = DecodeWhole(camera, false);
    vpic::DrawRect(drawn, rect, green, 2);
    const QImage reference = DecodeWhole(EncodeWith(drawn, TJSAMP_444, OWN_TABLES, 98), false);
    const QImage block = DecodeWhole(boxed, false);
    // Over the MCUs the box touches and the ring beside them.
    const QRect around = rect.adjusted(-9, -9, 9, 9), inside = rect.adjusted(9, 9, -9, -9);
    double sumBlock = 0, sumReference = 0;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            if (inside.contains(x, y))
                continue;
            const QRgb a = block.pixel(x, y), b = reference.pixel(x, y), d = drawn.pixel(x, y);
            sumBlock += qAbs(qRed(a) - qRed(d)) + qAbs(qGreen(a) - qGreen(d)) + qAbs(qBlue(a) - qBlue(d));
            sumReference += qAbs(qRed(b) - qRed(d)) + qAbs(qGreen(b) - qGreen(d)) + qAbs(qBlue(b) - qBlue(d));
        }
    EXPECT_LE(sumBlock, sumReference * 1.5 + 1) << sumBlock << " against " << sumReference;
}

TEST(JpegBlocks, EmptyOutlineRewritesThePictureUnchanged)
{
    const QImage scene = Scene(96, 64);
    const Bytes camera = Encode(scene, TJSAMP_420);
    Bytes out;
    ASSERT_EQ(vpic::DrawRectInJpeg(camera.data(), camera.size(), QRect(), Qt::green, 2, out), vpic::JpegBlockResult::Done);
    CCoefficients a, b;
    ASSERT_TRUE(ReadCoefficients(camera, a));
    ASSERT_TRUE(ReadCoefficients(out, b));
    EXPECT_EQ(a.comp, b.comp);
    EXPECT_EQ(DecodeWhole(out, false), DecodeWhole(camera, false));
}

TEST(JpegBlocks, MarkersOfThePictureAreKept)
{
    Bytes camera = Encode(Scene(320, 240), TJSAMP_420);
    // An APP1 segment and a comment after the start of the picture.
    const Bytes segments = {0xFF, 0xE1, 0x00, 0x0A, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M',
                            0xFF, 0xFE, 0x00, 0x07, 'c', 'a', 'm', '-', '7'};
    camera.insert(camera.begin() + 2, segments.begin(), segments.end());
    Bytes out;
    ASSERT_EQ(vpic::DrawRectInJpeg(camera.data(), camera.size(), QRect(8, 8, 40, 40), Qt::green, 2, out),
              vpic::JpegBlockResult::Done);
    const std::string text(out.begin(), out.end());
    EXPECT_NE(text.find(std::string("Exif\0\0MM", 8)), std::string::npos);
    EXPECT_NE(text.find("cam-7"), std::string::npos);
}

TEST(JpegBlocks, PicturesOutsideTheBlockRewriteAreLeftToAWholeDecode)
{
    const QImage scene = Scene(80, 64);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"progressive", Encode(scene, TJSAMP_420, TJFLAG_PROGRESSIVE)},
        {"grey", Encode(scene, TJSAMP_GRAY)},
        {"4:1:1", Encode(scene, TJSAMP_411)},
        {"no picture", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'}},
        // Half of the MCUs coded again would cost more than the whole decode.
        {"box over many of the MCUs", Encode(scene, TJSAMP_420)},
        {"cut after the header", [&] {
             Bytes b = Encode(scene, TJSAMP_420);
             b.resize(200);
             b[2] = 0x00; // and broken
             return b;
         }()},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(vpic::DrawRectInJpeg(c.bytes.data(), c.bytes.size(), QRect(10, 10, 40, 30), Qt::green, 2, out),
                  vpic::JpegBlockResult::NotHandled)
            << c.what;
    }
}

TEST(JpegBlocks, AreaDecodeGivesTheWholeDecodesPixels)
{
    const QSize size(203, 141);
    const QImage scene = Scene(size.width(), size.height());
    const QRect rects[] = {QRect(40, 30, 50, 60), QRect(0, 0, 17, 9), QRect(150, 100, 53, 41), QRect(33, 77, 1, 1),
                           QRect(180, 120, 100, 100), QRect(-10, -10, 30, 30)};
    for (const CSampling& s : kSamplings) {
        if (s.writer != PLAIN)
            continue;
        for (int flags : {0, TJFLAG_PROGRESSIVE}) {
            const Bytes jpeg = Encode(scene, s.tjSamp, flags);
            const QImage whole = DecodeWhole(jpeg, false);
            for (const QRect& rect : rects) {
                const QRect r = vpic::ClampRect(rect, size);
                const QImage area = vpic::DecodeJpegArea(jpeg.data(), jpeg.size(), rect);
                ASSERT_EQ(area.size(), r.size()) << s.name;
                EXPECT_EQ(area, whole.copy(r)) << s.name << " flags " << flags << " at " << r.x() << "," << r.y();
            }
        }
    }
    const Bytes jpeg = Encode(scene, TJSAMP_420);
    EXPECT_TRUE(vpic::DecodeJpegArea(jpeg.data(), jpeg.size(), QRect(300, 10, 5, 5)).isNull());
    EXPECT_TRUE(vpic::DecodeJpegArea(jpeg.data(), jpeg.size(), QRect()).isNull());
    const char junk[] = "\xFF\xD8\xFF junk";
    EXPECT_TRUE(vpic::DecodeJpegArea(junk, sizeof junk, QRect(0, 0, 5, 5)).isNull());
}

// ---- pictures of outside encoders and crafted ones ------------------------------------------------

enum class DecodeState { Clean, Warned, Failed };

// TurboJPEG's whole decode, telling whether it met damaged data on the way.
DecodeState DecodeStrict(const Bytes& jpeg, QImage& img)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    DecodeState state = DecodeState::Failed;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &ss, &cs) == 0) {
        img = QImage(w, h, QImage::Format_RGB32);
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), img.bits(), w, int(img.bytesPerLine()), h, TJPF_BGRX, 0) == 0)
            state = DecodeState::Clean;
        else if (tjGetErrorCode(tj) == TJERR_WARNING)
            state = DecodeState::Warned;
    }
    tjDestroy(tj);
    return state;
}

// The restart interval the header sets and the restart markers of the scan.
struct CRestarts {
    int interval = 0;
    int markers = 0;
    bool operator==(const CRestarts& o) const { return interval == o.interval && markers == o.markers; }
};

CRestarts Restarts(const Bytes& b)
{
    CRestarts r;
    std::size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos] == 0xFF) {
        const int marker = b[pos + 1];
        const std::size_t segLen = std::size_t(b[pos + 2] << 8 | b[pos + 3]);
        if (marker == 0xDD && pos + 6 <= b.size())
            r.interval = b[pos + 4] << 8 | b[pos + 5];
        pos += 2 + segLen;
        if (marker == 0xDA)
            break;
    }
    for (; pos + 1 < b.size(); ++pos)
        if (b[pos] == 0xFF && b[pos + 1] >= 0xD0 && b[pos + 1] <= 0xD7)
            ++r.markers;
    return r;
}

// The box drawn on a picture: either left to a whole decode, or a picture that decodes without
// damage, keeps the restart interval and markers of the camera's, and whose every pixel more
// than 16 pixels from the outline (an MCU and the chroma smoothing beside it) decodes as the
// camera's. The result in result.
void ExpectPictureKeptAwayFromTheBox(const Bytes& camera, const QRect& rect, vpic::JpegBlockResult& result)
{
    Bytes boxed;
    result = vpic::DrawRectInJpeg(camera.data(), camera.size(), rect, QColor::fromRgba(0xFF00FF00u), 2, boxed);
    if (result != vpic::JpegBlockResult::Done)
        return;
    QImage before, after;
    ASSERT_EQ(DecodeStrict(camera, before), DecodeState::Clean) << "a damaged picture was boxed";
    ASSERT_EQ(DecodeStrict(boxed, after), DecodeState::Clean) << "the boxed picture is damaged";
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(Restarts(boxed) == Restarts(camera))
        << "restart interval " << Restarts(boxed).interval << " against " << Restarts(camera).interval << ", markers "
        << Restarts(boxed).markers << " against " << Restarts(camera).markers;
    const QSize size = before.size();
    std::vector<char> near(std::size_t(size.width()) * size.height(), 0);
    for (const QRect& b : vpic::RectOutline(rect, size, 2)) {
        const QRect n = b.isEmpty() ? QRect() : b.adjusted(-16, -16, 16, 16) & QRect(QPoint(0, 0), size);
        for (int y = n.top(); !n.isEmpty() && y <= n.bottom(); ++y)
            std::fill_n(near.begin() + std::ptrdiff_t(y) * size.width() + n.left(), n.width(), 1);
    }
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (!near[std::size_t(y) * size.width() + x]) {
                ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << "pixel " << x << "," << y;
            }
}

Bytes ReadFixture(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

TEST(JpegBlocks, PicturesOfOutsideEncodersKeepEveryPixelAwayFromTheBox)
{
    const QDir dir(QStringLiteral(JPEG_FIXTURE_DIR));
    const QStringList names = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 19);
    // On pictures this small most boxes touch too many MCUs for the block work to cost less than
    // the whole decode: only the first, which touches one to four, must be worked on in the
    // blocks; the others show what comes of the rest when it is.
    const QRect rects[] = {
        QRect(3, 5, 10, 8),        // in the first MCUs
        QRect(40, 30, 60, 50),     // inside
        QRect(0, 0, 163, 117),     // on the picture's edges
        QRect(100, 70, 90, 60),    // reaching past the picture
        QRect(120, 90, 30, 20),    // in the last MCU rows
    };
    for (const QString& name : names) {
        const Bytes camera = ReadFixture(dir.filePath(name));
        ASSERT_FALSE(camera.empty()) << name.toStdString();
        // Progressive and arithmetic-coded pictures are left to the whole decode; every other one
        // is worked on in its blocks.
        const bool handled = !name.contains(QLatin1String("-prog")) && !name.contains(QLatin1String("-arith"));
        for (const QRect& rect : rects) {
            SCOPED_TRACE(name.toStdString() + " rect " + std::to_string(rect.x()) + "," + std::to_string(rect.y()));
            vpic::JpegBlockResult result{};
            ExpectPictureKeptAwayFromTheBox(camera, rect, result);
            if (!handled || rect == rects[0]) {
                EXPECT_EQ(result, handled ? vpic::JpegBlockResult::Done : vpic::JpegBlockResult::NotHandled);
            }
        }
    }
}

// Where the picture's scan begins (after the start-of-scan segment).
std::size_t ScanStart(const Bytes& b)
{
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        const int marker = b[pos + 1];
        pos += 2 + std::size_t(b[pos + 2] << 8 | b[pos + 3]);
        if (marker == 0xDA)
            return pos;
    }
    return 0;
}

TEST(JpegBlocks, CraftedPicturesAreLeftWholeOrKeepEveryPixelAwayFromTheBox)
{
    const QImage scene = Scene(640, 480);
    const Bytes plain = Encode(scene, TJSAMP_420);
    const Bytes restarts = EncodeWith(scene, TJSAMP_420, RESTARTS);
    // The scan cut three quarters of the way, well after the box at the picture's top.
    auto cut = [](const Bytes& b, bool withEnd) {
        const std::size_t start = ScanStart(b);
        Bytes c(b.begin(), b.begin() + std::ptrdiff_t(start + (b.size() - start) * 3 / 4));
        if (c.back() == 0xFF)
            c.pop_back();
        if (withEnd)
            c.insert(c.end(), {0xFF, 0xD9});
        return c;
    };
    // Ones where codes should be, three quarters of the way: no Huffman table codes them.
    auto badCodes = [](const Bytes& b) {
        Bytes c = b;
        const std::size_t at = ScanStart(b) + (b.size() - ScanStart(b)) * 3 / 4;
        const Bytes ones = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
        std::copy(ones.begin(), ones.end(), c.begin() + std::ptrdiff_t(at));
        return c;
    };
    // Extra bytes of data after the scan's last MCU.
    auto extra = [](const Bytes& b) {
        Bytes c = b;
        c.insert(c.end() - 2, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x34});
        return c;
    };
    // Bytes between the scan and the end of the picture.
    auto beforeEnd = [](const Bytes& b, const Bytes& segments) {
        Bytes c = b;
        c.insert(c.end() - 2, segments.begin(), segments.end());
        return c;
    };
    const Bytes comment = {0xFF, 0xFE, 0x00, 0x07, 'c', 'a', 'm', '-', '7'};
    const Bytes app = {0xFF, 0xE1, 0x00, 0x06, 'E', 'x', 'i', 'f'};
    // The application segment after the start of the picture given another marker.
    auto marker = [](const Bytes& b, unsigned char m) {
        Bytes c = b;
        c[3] = m;
        return c;
    };
    enum Expect { DONE, NOT_HANDLED, EITHER };
    struct Case {
        const char* what;
        Bytes bytes;
        Expect expect;
    } cases[] = {
        {"coefficients beyond the baseline range", jpegcraft::WithCoefficientsBeyondRange(plain, 0), EITHER},
        {"coefficients beyond the baseline range, restart markers", jpegcraft::WithCoefficientsBeyondRange(plain, 7), EITHER},
        {"restart markers", restarts, DONE},
        {"4:4:4 at quality 100", Encode(scene, TJSAMP_444, 0, 100), DONE},
        {"4:2:0 at quality 100", Encode(scene, TJSAMP_420, 0, 100), DONE},
        {"cut short after the box", cut(plain, false), NOT_HANDLED},
        {"cut short after the box, end marker kept", cut(plain, true), NOT_HANDLED},
        {"restart markers, cut short after the box", cut(restarts, true), NOT_HANDLED},
        {"bad codes after the box", badCodes(plain), NOT_HANDLED},
        {"restart markers, bad codes after the box", badCodes(restarts), NOT_HANDLED},
        {"data after the last MCU", extra(plain), EITHER},
        {"a marker the decoder does not know", marker(plain, 0x60), NOT_HANDLED},
        {"a reserved frame marker", marker(plain, 0xC8), NOT_HANDLED},
        {"an arithmetic coding segment", marker(plain, 0xCC), NOT_HANDLED},
        {"a comment", marker(plain, 0xFE), DONE},
        {"another application segment", marker(plain, 0xE3), DONE},
        // After the scan libjpeg reads comments and application segments without a warning; it
        // warns of bytes between segments and refuses a marker it does not know.
        {"a comment after the scan", beforeEnd(plain, comment), DONE},
        {"restart markers, fill bytes, an application segment and a comment after the scan",
         beforeEnd(restarts, [&] {
             Bytes b = {0xFF, 0xFF};
             b.insert(b.end(), app.begin(), app.end());
             b.insert(b.end(), comment.begin(), comment.end());
             return b;
         }()),
         DONE},
        {"bytes between a comment after the scan and the end", beforeEnd(plain, [&] {
             Bytes b = comment;
             b.insert(b.end(), {0x12, 0x34});
             return b;
         }()),
         NOT_HANDLED},
        {"a comment after the scan longer than the bytes left", beforeEnd(plain, {0xFF, 0xFE, 0x00, 0x40, 'c'}),
         NOT_HANDLED},
        {"a marker the decoder does not know after the scan", beforeEnd(plain, {0xFF, 0x60, 0x00, 0x04, 0, 0}),
         NOT_HANDLED},
    };
    const QRect rects[] = {QRect(30, 20, 80, 30), QRect(150, 10, 40, 20)};
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        for (const QRect& rect : rects) {
            SCOPED_TRACE(std::string(c.what) + " rect " + std::to_string(rect.x()) + "," + std::to_string(rect.y()));
            vpic::JpegBlockResult result{};
            ExpectPictureKeptAwayFromTheBox(c.bytes, rect, result);
            if (c.expect != EITHER) {
                EXPECT_EQ(result, c.expect == DONE ? vpic::JpegBlockResult::Done : vpic::JpegBlockResult::NotHandled);
            }
        }
    }
}

} // namespace
