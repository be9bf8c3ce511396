// The face box drawn into a JPEG's DCT blocks (vpic::DrawRectInJpeg) beside the road the program
// takes for a picture the block work leaves alone: the whole decode, the box drawn on the pixels
// and the picture encoded again (vpic::Decode, vpic::DrawRect, vpic::EncodeJpeg). Per picture, the
// median thread CPU time of each over interleaved repetitions, and their ratio: the block road
// should never cost more than the whole one. Pictures: a camera-sized scene written at the usual
// samplings and qualities, with restart markers and tables of its own, crafted ones (values beyond
// a baseline picture's range, cut short after the box), the small pictures of outside encoders
// the tests use, and a few hundred bytes claiming 8192 x 8192 pixels (the whole decode alone).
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

QImage Scene(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 255 / w + int(rng.bounded(24))) & 255, (y * 255 / h + int(rng.bounded(24))) & 255,
                           ((x + y) / 3 + int(rng.bounded(24))) & 255);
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

struct CPicture {
    std::string name;
    Bytes bytes;
    int reps;
};

void Measure(const CPicture& pic)
{
    int w = 0, h = 0;
    vpic::GetSize(pic.bytes.data(), pic.bytes.size(), &w, &h);
    // A face box three times a face's size, in the upper middle, one low in the picture, and one
    // along the picture's edges (a face filling the picture).
    const QRect boxes[] = {QRect(w * 2 / 5, h * 3 / 10, w * 3 / 20, h * 3 / 10), QRect(w * 2 / 5, h * 2 / 3, w / 8, h / 4),
                           QRect(5, 5, w - 10, h - 10)};
    const QColor green = QColor::fromRgba(0xFF00FF00u);
    for (const QRect& box : boxes) {
        std::vector<double> blockMs, wholeMs;
        std::vector<unsigned char> out;
        vpic::JpegBlockResult result = vpic::JpegBlockResult::NotHandled;
        auto block = [&] {
            const double t0 = ThreadCpuMs();
            result = vpic::DrawRectInJpeg(pic.bytes.data(), pic.bytes.size(), box, green, 2, out);
            blockMs.push_back(ThreadCpuMs() - t0);
        };
        auto whole = [&] {
            const double t0 = ThreadCpuMs();
            QImage picture = vpic::Decode(pic.bytes.data(), pic.bytes.size());
            if (!picture.isNull()) {
                vpic::DrawRect(picture, box, green, 2);
                const QByteArray encoded = vpic::EncodeJpeg(picture);
                if (encoded.isEmpty())
                    std::printf("  (encode failed)\n");
            }
            wholeMs.push_back(ThreadCpuMs() - t0);
        };
        for (int i = 0; i < pic.reps; ++i) {
            if (i % 2) {
                block();
                whole();
            } else {
                whole();
                block();
            }
        }
        const double b = Median(blockMs), wh = Median(wholeMs);
        std::printf("%-44s %4dx%-4d box@y%-4d %-11s blocks %8.3f ms  whole %8.3f ms  blocks/whole %.2f\n",
                    pic.name.c_str(), w, h, box.y(), result == vpic::JpegBlockResult::Done ? "Done" : "NotHandled", b, wh,
                    wh > 0 ? b / wh : 0.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QImage scene = Scene(1920, 1080);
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
        {"4:2:2 q90 tables of its own", LibjpegEncode(scene, 2, 1, 90, 0, true), reps},
        {"4:4:4 q98 tables of its own", LibjpegEncode(scene, 1, 1, 98, 0, true), reps},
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
    }
    const QDir dir(QStringLiteral(JPEG_FIXTURE_DIR));
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray b = f.readAll();
        pictures.push_back({name.toStdString(), Bytes(b.begin(), b.end()), 101});
    }
    std::printf("thread CPU time, medians of interleaved repetitions\n");
    for (const CPicture& pic : pictures)
        Measure(pic);

    // A few hundred bytes whose header claims 8192 x 8192 pixels.
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(QColor(90, 120, 150));
    QByteArray claim = vpic::EncodeJpeg(small, 75);
    const int sof = claim.indexOf("\xFF\xC0");
    for (int i : {5, 7})
        claim[sof + i] = char(0x20), claim[sof + i + 1] = 0;
    std::vector<double> ms;
    bool refused = true;
    for (int i = 0; i < 15; ++i) {
        const double t0 = ThreadCpuMs();
        refused = vpic::Decode(claim.constData(), std::size_t(claim.size())).isNull();
        ms.push_back(ThreadCpuMs() - t0);
    }
    std::printf("%d bytes claiming 8192x8192: whole decode %.3f ms, %s\n", int(claim.size()), Median(ms),
                refused ? "refused" : "decoded");
    return 0;
}
