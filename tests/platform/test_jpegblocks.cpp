// The outline drawn in a JPEG's DCT blocks and the partial decode, checked against libjpeg's
// coefficients and TurboJPEG's whole decodes of the same pictures.
#include <gtest/gtest.h>
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"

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

// All DCT coefficients of a picture, per component, block after block in rows; and its sampling.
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
        out.blocksAcross[c] = int(ci.width_in_blocks);
        out.blocksDown[c] = int(ci.height_in_blocks);
        for (JDIMENSION by = 0; by < ci.height_in_blocks; ++by) {
            JBLOCKARRAY row = (*src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&src), arrays[c], by, 1,
                                                             FALSE);
            for (JDIMENSION bx = 0; bx < ci.width_in_blocks; ++bx)
                out.comp[c].insert(out.comp[c].end(), row[0][bx], row[0][bx] + 64);
        }
    }
    jpeg_finish_decompress(&src);
    jpeg_destroy_decompress(&src);
    return true;
}

// Whether the outline covers a pixel of the area, the picture's edge pixels standing for the
// padding beyond it.
bool OutlineMeets(const std::array<QRect, 4>& bands, const QRect& area, const QSize& size)
{
    const QRect clamped = QRect(area.topLeft(), QPoint(std::min(area.right(), size.width() - 1),
                                                       std::min(area.bottom(), size.height() - 1)));
    for (const QRect& b : bands)
        if (!b.isEmpty() && b.intersects(clamped))
            return true;
    return false;
}

bool IsGreen(QRgb c) { return qGreen(c) > 170 && qRed(c) < 110 && qBlue(c) < 110; }

// How a camera might have written the picture.
enum Writer {
    PLAIN,         // one scan with the usual tables, no restarts
    RESTARTS,      // restart markers every 5 MCUs
    OWN_TABLES,    // Huffman tables made for the picture, missing codes others need
};

struct CSampling {
    const char* name;
    int tjSamp;
    Writer writer;
};
const CSampling kSamplings[] = {{"4:4:4", TJSAMP_444, PLAIN}, {"4:2:2", TJSAMP_422, PLAIN},
                                {"4:2:0", TJSAMP_420, PLAIN}, {"4:4:0", TJSAMP_440, PLAIN},
                                {"4:2:0 restarts", TJSAMP_420, RESTARTS}, {"4:2:2 own tables", TJSAMP_422, OWN_TABLES}};

// The picture written with libjpeg (restart markers or tables of its own), as TurboJPEG would at
// that sampling.
Bytes EncodeWith(const QImage& img, int subsamp, Writer writer)
{
    if (writer == PLAIN)
        return Encode(img, subsamp);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = JDIMENSION(img.width());
    c.image_height = JDIMENSION(img.height());
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    c.comp_info[0].h_samp_factor = subsamp == TJSAMP_422 || subsamp == TJSAMP_420 ? 2 : 1;
    c.comp_info[0].v_samp_factor = subsamp == TJSAMP_440 || subsamp == TJSAMP_420 ? 2 : 1;
    if (writer == RESTARTS)
        c.restart_interval = 5;
    else
        c.optimize_coding = TRUE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(buf, buf + len);
    std::free(buf);
    return bytes;
}

TEST(JpegBlocks, OutlineChangesOnlyTheBlocksItTouchesAndIsDrawnWherePenAndColourSay)
{
    const QSize size(203, 141); // no whole number of blocks either way
    const QImage scene = Scene(size.width(), size.height());
    const QRect rects[] = {
        QRect(40, 30, 90, 70),       // lines at even and odd offsets inside the blocks
        QRect(17, 9, 186, 132),      // right and lower lines on the picture's last column and row
        QRect(64, 48, 32, 16),       // lines on block edges
        QRect(100, 60, 3, 2),        // thinner than two pens: filled
        QRect(150, 100, 200, 200),   // reaches past the picture: clamped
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

            // Coefficients: a block whose samples the outline does not cover is the camera's.
            int changedBlocks = 0;
            for (int c = 0; c < 3; ++c) {
                const int sx = before.hMax / before.h[c], sy = before.vMax / before.v[c];
                for (int by = 0; by < before.blocksDown[c]; ++by)
                    for (int bx = 0; bx < before.blocksAcross[c]; ++bx) {
                        const bool same = std::memcmp(before.Block(c, bx, by), after.Block(c, bx, by), 128) == 0;
                        const QRect area(bx * 8 * sx, by * 8 * sy, 8 * sx, 8 * sy);
                        if (!OutlineMeets(bands, area, size)) {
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
                    if (OutlineMeets(bands, mcu, size)) {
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

            // The outline: green on its pixels where the chroma samples lie wholly on it. In the
            // blocks it touches, the picture comes as close to the camera's picture with the
            // outline drawn on its pixels as a whole decode, draw and encode with the picture's
            // sampling and quality does.
            const QRect r = vpic::ClampRect(rect, size);
            const int hs = s.tjSamp == TJSAMP_422 || s.tjSamp == TJSAMP_420 ? 2 : 1;
            const int vs = s.tjSamp == TJSAMP_440 || s.tjSamp == TJSAMP_420 ? 2 : 1;
            const bool wholeSamples = r.left() % hs == 0 && (r.right() + 1) % hs == 0 && r.top() % vs == 0
                && (r.bottom() + 1) % vs == 0 && r.width() >= 4 && r.height() >= 4;
            int onLine = 0, nGreen = 0;
            for (const QRect& b : bands)
                for (int y = b.top(); y <= b.bottom(); ++y)
                    for (int x = b.left(); x <= b.right(); ++x) {
                        ++onLine;
                        nGreen += IsGreen(smooth.pixel(x, y)) ? 1 : 0;
                    }
            ASSERT_GT(onLine, 0);
            EXPECT_GE(nGreen * 100, onLine * (wholeSamples ? 95 : 60)) << nGreen << " of " << onLine;
            QImage drawn = sent;
            vpic::DrawRect(drawn, rect, green, 2);
            const QImage reference = DecodeWhole(EncodeWith(drawn, s.tjSamp, s.writer), false);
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
    Bytes camera = Encode(Scene(64, 64), TJSAMP_420);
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

} // namespace
