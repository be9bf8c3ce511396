// bench_jpeg_scans [--side N] [--scans LIST]
//
// What a progressive JPEG's scans cost on each road a picture from outside takes: the whole decode
// of bytes (vpic::Decode) and of a file (vpic::DecodeFile), and the capture work of a camera's
// background (vpic::BoxCapture, vpic::CutCaptureFace). Pictures of N x N pixels (8192, the largest
// taken): an ordinary progressive photo as libjpeg's script writes it (10 scans) and as a longer
// script does (20), the costliest picture the bounds let through (a DC scan and 46 refining scans
// over the luma, each a look at every coefficient of every luma block: 31.7 passes over the blocks),
// and pictures of a DC scan and many scans that end every block at once (2,000 and 20,000 by
// default: LIST). For each: its bytes, scans and passes over its blocks, and per road whether it
// was read and the thread CPU time it took. Beside them, in the same run and counted alike: a bare
// TurboJPEG decode of the ordinary photo (the control), and of the costliest picture within the
// bounds.
#include "vplat/capturepicture.h"
#include "vplat/picture.h"
#include "jpeg_craft.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A photo-like scene of side x side pixels (gradients with grain and a disc), written by libjpeg
// row by row as e says.
Bytes Photo(int side, const jpegcraft::CEncoding& e)
{
    std::vector<unsigned char> row(std::size_t(side) * 4);
    unsigned seed = 7;
    return jpegcraft::LibjpegEncodeRows(
        side, side,
        [&](int y) {
            for (int x = 0; x < side; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int grain = int(seed >> 16) % 24;
                const long dx = x - side / 2, dy = y - side / 2;
                const bool disc = dx * dx + dy * dy < long(side / 5) * (side / 5);
                row[std::size_t(x) * 4 + 0] = static_cast<unsigned char>(disc ? 90 : (x * 255 / side + grain) & 255);
                row[std::size_t(x) * 4 + 1] = static_cast<unsigned char>(disc ? 60 : (y * 255 / side + grain) & 255);
                row[std::size_t(x) * 4 + 2] = static_cast<unsigned char>(disc ? 200 : ((x + y) / 3 + grain) & 255);
                row[std::size_t(x) * 4 + 3] = 255;
            }
            return row.data();
        },
        e);
}

// The scan headers of a JPEG and the blocks they name, in passes over the picture's blocks (the
// DC scans over every component, the others over one: a 4:2:0 picture's luma is 4 of its 6 blocks
// an MCU, each chroma 1).
void CountScans(const Bytes& b, int* scans, double* passes)
{
    *scans = 0;
    *passes = 0;
    for (std::size_t i = 2; i + 4 < b.size();) {
        if (b[i] != 0xFF || b[i + 1] == 0x00 || b[i + 1] == 0xFF || (b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)) {
            ++i;
            continue;
        }
        if (b[i + 1] == 0xD9)
            break;
        const std::size_t len = std::size_t(b[i + 2] << 8 | b[i + 3]);
        if (b[i + 1] == 0xDA) {
            ++*scans;
            const int n = b[i + 4];
            for (int c = 0; c < n; ++c)
                *passes += b[i + 5 + 2 * c] == 1 ? 4.0 / 6 : 1.0 / 6;
        }
        i += 2 + len;
    }
}

struct CRoads {
    bool read[4] = {};
    double seconds[4] = {};
};

const char* const kRoads[4] = {"Decode", "DecodeFile", "BoxCapture", "CutCaptureFace"};

CRoads RunRoads(const Bytes& b, const QString& path)
{
    CRoads r;
    vpic::CDecodeWait wait;
    const auto box = [](const QSize& s) { return QRect(s.width() / 4, s.height() / 5, s.width() / 3, s.height() / 2); };
    const auto face = [](const QSize& s) { return QRect(s.width() / 3, s.height() / 4, s.width() / 5, s.height() / 4); };
    for (int road = 0; road < 4; ++road) {
        QByteArray out;
        const double t0 = ThreadCpuSeconds();
        switch (road) {
        case 0:
            r.read[road] = !vpic::Decode(b.data(), b.size()).isNull();
            break;
        case 1:
            r.read[road] = !vpic::DecodeFile(path).isNull();
            break;
        case 2:
            r.read[road] = vpic::BoxCapture(b.data(), b.size(), box, Qt::green, 2, wait, out).work
                           == vpic::CaptureWork::Done;
            break;
        default:
            r.read[road] = vpic::CutCaptureFace(b.data(), b.size(), face, wait, out).work == vpic::CaptureWork::Done;
            break;
        }
        r.seconds[road] = ThreadCpuSeconds() - t0;
    }
    return r;
}

// TurboJPEG's decode of the picture to 32-bit pixels, as the whole decode makes it; its thread CPU
// time (negative when it failed).
double BareDecode(const Bytes& b, int side)
{
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels(std::size_t(side) * std::size_t(side) * 4);
    const double t0 = ThreadCpuSeconds();
    const int rc = tjDecompress2(tj, b.data(), static_cast<unsigned long>(b.size()), pixels.data(), side, side * 4, side,
                                 TJPF_BGRX, 0);
    const double t = ThreadCpuSeconds() - t0;
    const bool ok = rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
    tjDestroy(tj);
    return ok ? t : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int side = vpic::kMaxPictureSide;
    std::vector<int> manyScans = {2000, 20000};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--side") == 0) {
            side = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--scans") == 0) {
            manyScans.clear();
            for (const QByteArray& n : QByteArray(argv[i + 1]).split(','))
                manyScans.push_back(n.toInt());
        }
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("picture.jpg"));
    jpegcraft::CEncoding progressive, longer;
    progressive.progressive = true;
    longer.script = jpegcraft::LongProgressiveScript();
    struct Picture {
        std::string what;
        Bytes bytes;
    };
    std::vector<Picture> pictures = {
        {"photo, libjpeg's progressive script", Photo(side, progressive)},
        {"photo, a longer progressive script", Photo(side, longer)},
        {"costliest within the bounds", jpegcraft::ManyScanJpeg(side, side, 46, 0, false, true)},
    };
    for (int n : manyScans)
        pictures.push_back({"DC scan and " + std::to_string(n) + " scans ending every block",
                            jpegcraft::ManyScanJpeg(side, side, n)});
    std::printf("pictures of %d x %d pixels; bounds: %d scans, %d passes over the blocks\n", side, side,
                vpic::kMaxJpegScans, vpic::kMaxJpegPasses);
    std::printf("control: bare TurboJPEG decode of the photo (libjpeg's script): %.2f s\n",
                BareDecode(pictures[0].bytes, side));
    std::printf("         bare TurboJPEG decode of the costliest within the bounds: %.2f s\n",
                BareDecode(pictures[2].bytes, side));
    for (const Picture& p : pictures) {
        int scans = 0;
        double passes = 0;
        CountScans(p.bytes, &scans, &passes);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(reinterpret_cast<const char*>(p.bytes.data()), qint64(p.bytes.size())) != qint64(p.bytes.size()))
            return 1;
        f.close();
        std::printf("%s: %zu bytes, %d scans, %.1f passes\n", p.what.c_str(), p.bytes.size(), scans, passes);
        const CRoads r = RunRoads(p.bytes, path);
        for (int road = 0; road < 4; ++road)
            std::printf("  %-15s %-8s %9.3f s\n", kRoads[road], r.read[road] ? "read" : "refused", r.seconds[road]);
        std::fflush(stdout);
    }
    return 0;
}
