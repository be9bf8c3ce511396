// The face box drawn into a JPEG's DCT blocks (vpic::DrawRectInJpeg) beside the road the program
// takes for a picture the block work leaves alone: the whole decode, the box drawn on the pixels
// and the picture encoded again (vpic::Decode, vpic::DrawRect, vpic::EncodeJpeg). The block road
// is timed as the program takes it: where the block work refuses a picture, its refusal and the
// whole road after it. Per picture and box, the median thread CPU time of each over interleaved
// repetitions, and their ratio: the program's road should never cost more than the whole one.
// Pictures: a camera-sized scene written at the usual samplings and qualities, with restart
// markers (also every MCU row at quality 100) and with tables of its own (as libjpeg's
// optimize_coding makes them; also with the table ffmpeg's MJPEG encoder writes at q 2 and 5 and
// its 4:2:2 of 2 x 2 luma blocks, and as ImageMagick writes at 95 and 100), crafted ones (values
// beyond a baseline picture's range, cut short near the end), the small pictures of outside
// encoders the tests use, and pictures no decode takes (a few hundred bytes claiming 8192 x 8192
// pixels, a valid one of 16384 x 16384). The boxes: a face's box in the upper middle, one low in
// the picture, one along the picture's edges, and one clipped to the picture's last row (a face
// near the bottom: 1080 rows are no whole number of MCUs of 16 rows). With an argument, only the
// pictures whose name holds it.
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"
#include "jpeg_craft.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
#include "target_paths.h" // paths of this build (visagio_target_paths)

namespace {

using Bytes = std::vector<unsigned char>;

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Gradients with grain of the given amplitude and an ellipse.
QImage Scene(int w, int h, int grain = 24)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 255 / w + int(rng.bounded(grain))) & 255, (y * 255 / h + int(rng.bounded(grain))) & 255,
                           ((x + y) / 3 + int(rng.bounded(grain))) & 255);
    }
    QPainter p(&img);
    p.setBrush(QColor(200, 60, 90));
    p.drawEllipse(QRect(w / 4, h / 5, w / 3, h / 2));
    return img;
}

Bytes TurboEncode(const QImage& img, int subsamp, int quality)
{
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long len = 0;
    tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_BGRX, &out, &len, subsamp,
                quality, 0);
    Bytes bytes(out, out + len);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// libjpeg with restart markers every restartMcus MCUs or tables made for the picture.
Bytes LibjpegEncode(const QImage& img, int hLuma, int vLuma, int quality, int restartMcus, bool optimize)
{
    return jpegcraft::LibjpegEncode(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()), hLuma, vLuma,
                                    quality, unsigned(restartMcus), optimize);
}

// As ffmpeg's MJPEG encoder writes a picture (jpegcraft::FfmpegLikeEncode).
Bytes FfmpegLike(const QImage& img, bool yuv422, int q)
{
    return jpegcraft::FfmpegLikeEncode(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()), yuv422, q);
}

struct CPicture {
    std::string name;
    Bytes bytes;
    int reps;
};

void Measure(const CPicture& pic)
{
    int w = 0, h = 0;
    vpic::GetSize(pic.bytes.data(), pic.bytes.size(), &w, &h);
    // A face box three times a face's size, in the upper middle, one low in the picture, one along
    // the picture's edges (a face filling the picture), and one of a face near the bottom clipped
    // to the picture as the program clips it (to its last row).
    const QRect boxes[] = {QRect(w * 2 / 5, h * 3 / 10, w * 3 / 20, h * 3 / 10), QRect(w * 2 / 5, h * 2 / 3, w / 8, h / 4),
                           QRect(5, 5, w - 10, h - 10),
                           QRect(w * 3 / 5, h - h / 5, w / 8, h / 3) & QRect(5, 5, w - 5, h - 5)};
    const QColor green = QColor::fromRgba(0xFF00FF00u);
    for (const QRect& box : boxes) {
        std::vector<double> programMs, refusalMs, wholeMs;
        std::vector<unsigned char> out;
        vpic::JpegBlockResult result = vpic::JpegBlockResult::NotHandled;
        auto whole = [&] {
            QImage picture = vpic::Decode(pic.bytes.data(), pic.bytes.size());
            if (!picture.isNull()) {
                vpic::DrawRect(picture, box, green, 2);
                const QByteArray encoded = vpic::EncodeJpeg(picture);
                if (encoded.isEmpty())
                    std::printf("  (encode failed)\n");
            }
        };
        // The program's road: the block work, and where it refuses the picture the whole road.
        auto program = [&] {
            const double t0 = ThreadCpuMs();
            result = vpic::DrawRectInJpeg(pic.bytes.data(), pic.bytes.size(), box, green, 2, out);
            if (result != vpic::JpegBlockResult::Done) {
                refusalMs.push_back(ThreadCpuMs() - t0);
                whole();
            }
            programMs.push_back(ThreadCpuMs() - t0);
        };
        auto timedWhole = [&] {
            const double t0 = ThreadCpuMs();
            whole();
            wholeMs.push_back(ThreadCpuMs() - t0);
        };
        for (int i = 0; i < pic.reps; ++i) {
            if (i % 2) {
                program();
                timedWhole();
            } else {
                timedWhole();
                program();
            }
        }
        const double b = Median(programMs), wh = Median(wholeMs);
        char refused[48] = "";
        if (!refusalMs.empty())
            std::snprintf(refused, sizeof refused, " (refused in %.3f ms)", Median(refusalMs));
        std::printf("%-46s %4dx%-4d box@y%-4d h%-4d %-10s program %8.3f ms  whole %8.3f ms  program/whole %.2f%s\n",
                    pic.name.c_str(), w, h, box.y(), box.height(),
                    result == vpic::JpegBlockResult::Done ? "Done" : "NotHandled", b, wh, wh > 0 ? b / wh : 0.0, refused);
    }
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QImage scene = Scene(1920, 1080);
    const QImage smooth = Scene(1920, 1080, 3);
    const int reps = 15;
    std::vector<CPicture> pictures = {
        {"4:2:0 q75", TurboEncode(scene, TJSAMP_420, 75), reps},
        {"4:2:0 q90", TurboEncode(scene, TJSAMP_420, 90), reps},
        {"4:2:2 q90", TurboEncode(scene, TJSAMP_422, 90), reps},
        {"4:4:4 q95", TurboEncode(scene, TJSAMP_444, 95), reps},
        {"4:4:4 q100", TurboEncode(scene, TJSAMP_444, 100), reps},
        {"4:2:0 q100", TurboEncode(scene, TJSAMP_420, 100), reps},
        {"4:2:0 q90 restart markers every 22 MCUs", LibjpegEncode(scene, 2, 2, 90, 22, false), reps},
        {"4:4:4 q100 restart markers every 22 MCUs", LibjpegEncode(scene, 1, 1, 100, 22, false), reps},
        {"4:2:0 q90 restart markers every MCU row", LibjpegEncode(scene, 2, 2, 90, 120, false), reps},
        {"4:2:0 q100 restart markers every MCU row", LibjpegEncode(scene, 2, 2, 100, 120, false), reps},
        {"4:4:4 q100 restart markers every MCU row", LibjpegEncode(scene, 1, 1, 100, 240, false), reps},
        {"4:2:2 q90 tables of its own", LibjpegEncode(scene, 2, 1, 90, 0, true), reps},
        {"4:4:4 q98 tables of its own", LibjpegEncode(scene, 1, 1, 98, 0, true), reps},
        {"4:4:4 q95 tables of its own", LibjpegEncode(scene, 1, 1, 95, 0, true), reps},
        {"4:4:4 q100 tables of its own", LibjpegEncode(scene, 1, 1, 100, 0, true), reps},
        {"ImageMagick-like 4:2:0 q95 tables of its own", LibjpegEncode(scene, 2, 2, 95, 0, true), reps},
        {"ImageMagick-like 4:2:0 q100 tables of its own", LibjpegEncode(scene, 2, 2, 100, 0, true), reps},
        {"ffmpeg-like 4:2:2 q2 tables of its own", FfmpegLike(scene, true, 2), reps},
        {"ffmpeg-like 4:2:2 q5 tables of its own", FfmpegLike(scene, true, 5), reps},
        {"ffmpeg-like 4:2:0 q3 tables of its own", FfmpegLike(scene, false, 3), reps},
        // Tables made for a smooth picture of high quality code few of the values a line takes.
        {"smooth 4:4:4 q100 tables of its own", LibjpegEncode(smooth, 1, 1, 100, 0, true), reps},
        {"smooth 4:4:4 q98 tables of its own", LibjpegEncode(smooth, 1, 1, 98, 0, true), reps},
        {"smooth 4:2:0 q100 tables of its own", LibjpegEncode(smooth, 2, 2, 100, 0, true), reps},
        {"smooth ffmpeg-like 4:2:2 q2 tables of its own", FfmpegLike(smooth, true, 2), reps},
    };
    const Bytes plain = TurboEncode(scene, TJSAMP_420, 90);
    pictures.push_back({"values beyond the baseline range", jpegcraft::WithCoefficientsBeyondRange(plain, 0), reps});
    pictures.push_back({"values beyond the range, restart markers", jpegcraft::WithCoefficientsBeyondRange(plain, 22), reps});
    {
        Bytes cut(plain.begin(), plain.begin() + std::ptrdiff_t(plain.size() * 9 / 10));
        cut.insert(cut.end(), {0xFF, 0xD9});
        pictures.push_back({"cut short near the end", cut, reps});
        Bytes open(plain.begin(), plain.begin() + std::ptrdiff_t(plain.size() * 9 / 10));
        pictures.push_back({"cut short near the end, no end marker", open, reps});
        // A comment between the scan and the end of the picture, as some encoders write.
        Bytes comment(plain.begin(), plain.end() - 2);
        comment.insert(comment.end(), {0xFF, 0xFE, 0x00, 0x08, 'c', 'a', 'm', '-', '0', '7', 0xFF, 0xD9});
        pictures.push_back({"a comment after the scan", comment, reps});
    }
    const QDir dir(QStringLiteral(JPEG_FIXTURE_DIR));
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray b = f.readAll();
        pictures.push_back({name.toStdString(), Bytes(b.begin(), b.end()), 101});
    }
    std::printf("thread CPU time, medians of interleaved repetitions; program: the block work, and the whole "
                "road after it where it refuses the picture\n");
    // bench_jpegblocks [PART]: only the pictures whose name holds PART.
    const std::string only = argc > 1 ? argv[1] : "";
    for (const CPicture& pic : pictures)
        if (pic.name.find(only) != std::string::npos)
            Measure(pic);

    // Pictures no decode takes: a few hundred bytes whose header claims 8192 x 8192 pixels, and a
    // valid picture of 16384 x 16384 (1.5 MB), refused for its size.
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(QColor(90, 120, 150));
    QByteArray claim = vpic::EncodeJpeg(small, 75);
    const int sof = claim.indexOf("\xFF\xC0");
    for (int i : {5, 7})
        claim[sof + i] = char(0x20), claim[sof + i + 1] = 0;
    const Bytes huge = jpegcraft::FlatJpeg(16384, 16384);
    const struct {
        const char* what;
        const void* data;
        std::size_t len;
    } refused[] = {{"bytes claiming 8192x8192", claim.constData(), std::size_t(claim.size())},
                   {"bytes of a valid 16384x16384 picture", huge.data(), huge.size()}};
    for (const auto& r : refused) {
        std::vector<double> ms;
        bool isNull = true;
        std::vector<unsigned char> out;
        for (int i = 0; i < 15; ++i) {
            const double t0 = ThreadCpuMs();
            // As the program takes a type-70 capture: the block work, then the whole decode.
            if (vpic::DrawRectInJpeg(r.data, r.len, QRect(4000, 4000, 300, 300), Qt::green, 2, out)
                == vpic::JpegBlockResult::Done)
                isNull = false;
            isNull = isNull && vpic::Decode(r.data, r.len).isNull();
            ms.push_back(ThreadCpuMs() - t0);
        }
        std::printf("%zu %s: block work and whole decode %.3f ms, %s\n", r.len, r.what, Median(ms),
                    isNull ? "refused" : "decoded");
    }
    return 0;
}
