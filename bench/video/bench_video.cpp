// Decode and display cost per frame of the player library, and recording throughput.
#include "RecordFile.h"
#include "SysSetting.h"
#include "../common/offscreen_bench_main.h"
#include "video_fixture.h"
#include "pictures.h"
#include <reelkit/reelview.h>
#include <reelkit/spoolr.h>
#include <benchmark/benchmark.h>
#include <vplat/picture.h>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <turbojpeg.h>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string>

using namespace videotest;

namespace {

QTemporaryDir* g_dir = nullptr;

// Microseconds per frame of each benchmark and frame size, one per repetition, for the
// comparison at the end (the median of the repetitions: run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving on a busy machine).
std::map<std::string, std::vector<double>> g_usPerFrame;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

// CPU time of the whole process (every thread) in microseconds.
double ProcessCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

std::string Key(const char* what, benchmark::State& state)
{
    return std::string(what) + " " + std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)) + " view "
        + std::to_string(state.range(2)) + "%";
}

// A camera-like frame (a scene with a person, about 200 KB at 1920 x 1080), as the cameras send.
const std::vector<std::uint8_t>& SceneFrame(int w, int h)
{
    return vemu::Pictures(w, h).scenes.front().jpeg;
}

// The view's size for a frame: range(2) percent of the frame's size.
QSize ViewSize(benchmark::State& state)
{
    return QSize(int(state.range(0) * state.range(2) / 100), int(state.range(1) * state.range(2) / 100));
}

// Bare TurboJPEG: a frame decoded to 32-bit pixels into one reused buffer, at the largest size
// TurboJPEG's scalings give within the view's size rounded up (the full size for 100 %).
class CBareDecoder {
public:
    explicit CBareDecoder(benchmark::State& state)
        : m_jpeg(SceneFrame(int(state.range(0)), int(state.range(1)))), m_tj(tjInitDecompress()),
          m_width(int(state.range(0))), m_height(int(state.range(1)))
    {
        const QSize view = ViewSize(state);
        // The covering scaling: the smallest whose size is at least the view's.
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        const int w = m_width, h = m_height;
        for (int i = 0; i < count; ++i) {
            const int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
            if (factors[i].num <= factors[i].denom && fw >= view.width() && fh >= view.height()
                && fw * fh < m_width * m_height) {
                m_width = fw;
                m_height = fh;
            }
        }
    }
    ~CBareDecoder() { tjDestroy(m_tj); }
    CBareDecoder(const CBareDecoder&) = delete;
    CBareDecoder& operator=(const CBareDecoder&) = delete;

    bool Decode()
    {
        int w = 0, h = 0, subsamp = 0, cs = 0;
        tjDecompressHeader3(m_tj, m_jpeg.data(), m_jpeg.size(), &w, &h, &subsamp, &cs);
        m_pixels.resize(std::size_t(m_width) * m_height * 4);
        const bool ok = tjDecompress2(m_tj, m_jpeg.data(), m_jpeg.size(), m_pixels.data(), m_width, m_width * 4,
                                      m_height, TJPF_BGRA, 0) == 0;
        benchmark::DoNotOptimize(m_pixels.data());
        return ok;
    }
    int Width() const { return m_width; }

private:
    const std::vector<std::uint8_t>& m_jpeg;
    tjhandle m_tj;
    int m_width, m_height;
    std::vector<unsigned char> m_pixels;
};

// One frame per iteration: pushed as stream bytes, decoded on the port's worker, painted by the
// view on the UI thread. After each frame, the bare decoder decodes it once on this thread, timed
// apart, so that both figures see the same state of a busy machine. The view is range(2) percent of the frame: 100 paints a full decode
// unscaled, 50 a decode at half size unscaled, 40 a decode at half size scaled down on paint.
void BM_DecodeAndDisplayFrame(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    CReelView view;
    view.SetSurfaceEnabled(true); // as the program's panes
    view.resize(ViewSize(state));
    view.show();
    LONG port = -1;
    Spoolr_GetPort(&port);
    const auto header = Header(w, h);
    Spoolr_OpenStream(port, header.data(), DWORD(header.size()), 8 * 1024 * 1024);
    Spoolr_Play(port, view.GetHwnd());
    const auto& jpeg = SceneFrame(w, h);
    CBareDecoder bare(state);
    std::uint32_t seq = 0;
    std::vector<std::uint8_t> rec;
    using Clock = std::chrono::steady_clock;
    double shownUs = 0, shownCpuUs = 0, bareUs = 0, bareCpuUs = 0;
    QTimer guard;
    guard.start(1000);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = ProcessCpuUs();
        rec.clear();
        reelkit::AppendFrame(rec, 0, seq, jpeg.data(), jpeg.size()); // equal times: no pacing wait
        Spoolr_InputData(port, rec.data(), DWORD(rec.size()));
        const qint64 want = qint64(seq);
        // Sleeps until the next event (the frame's notice, then the paint); the timer only
        // guards against a hang (one for the whole run: it is the harness, not the player).
        QElapsedTimer t;
        t.start();
        while (view.LastPaintedSequence() != want && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (view.LastPaintedSequence() != want) {
            state.SkipWithError("frame not shown");
            break;
        }
        ++seq;
        const auto t1 = Clock::now();
        const double c1 = ProcessCpuUs();
        if (!bare.Decode()) {
            state.SkipWithError("bare decode failed");
            break;
        }
        const double c2 = ProcessCpuUs();
        shownUs += std::chrono::duration<double, std::micro>(t1 - t0).count();
        bareUs += std::chrono::duration<double, std::micro>(Clock::now() - t1).count();
        shownCpuUs += c1 - c0;
        bareCpuUs += c2 - c1;
    }
    if (state.iterations() > 0) {
        const double n = double(state.iterations());
        g_usPerFrame[Key("shown", state)].push_back(shownUs / n);
        g_usPerFrame[Key("shown cpu", state)].push_back(shownCpuUs / n);
        g_usPerFrame[Key("bare alongside", state)].push_back(bareUs / n);
        g_usPerFrame[Key("bare alongside cpu", state)].push_back(bareCpuUs / n);
        // Kept per run as well: with repetitions, the median of the runs' ratios.
        if (bareUs > 0 && bareCpuUs > 0) {
            g_usPerFrame[Key("ratio", state)].push_back(shownUs / bareUs);
            g_usPerFrame[Key("ratio cpu", state)].push_back(shownCpuUs / bareCpuUs);
        }
        state.counters["shown_per_bare_cpu"] = bareCpuUs > 0 ? shownCpuUs / bareCpuUs : 0.0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["jpeg_bytes"] = double(jpeg.size());
    Spoolr_FreePort(port);
}
BENCHMARK(BM_DecodeAndDisplayFrame)
    ->Args({704, 576, 100})->Args({704, 576, 50})
    ->Args({1920, 1080, 100})->Args({1920, 1080, 50})->Args({1920, 1080, 40})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture helpers' JPEG decoding alone, for comparison with the full path above.
void BM_DecodeOnly(benchmark::State& state)
{
    const auto& jpeg = SceneFrame(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        QImage img = vpic::DecodeJpeg(jpeg.data(), jpeg.size());
        benchmark::DoNotOptimize(img);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeOnly)->Args({704, 576, 100})->Args({1920, 1080, 100})->Unit(benchmark::kMillisecond);

// Bare TurboJPEG alone, run apart from the player (the full-size figures are the reference for
// the views that show a reduced decode).
void BM_BareTurboJpegDecode(benchmark::State& state)
{
    CBareDecoder bare(state);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuUs();
    for (auto _ : state) {
        if (!bare.Decode()) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    if (state.iterations() > 0) {
        g_usPerFrame[Key("bare", state)].push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count()
            / double(state.iterations()));
        g_usPerFrame[Key("bare cpu", state)].push_back((ProcessCpuUs() - cpuStart) / double(state.iterations()));
    }
    state.counters["width"] = bare.Width();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTurboJpegDecode)
    ->Args({704, 576, 100})->Args({704, 576, 50})
    ->Args({1920, 1080, 100})->Args({1920, 1080, 50})->Args({1920, 1080, 40})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The way of painting a smaller view without a reduced decode, for comparison: full TurboJPEG
// decode, then Qt's fast scaled paint into a picture of the view's size.
void BM_BareDecodeThenQtScaledPaint(benchmark::State& state)
{
    const auto& jpeg = SceneFrame(int(state.range(0)), int(state.range(1)));
    const QSize view = ViewSize(state);
    tjhandle tj = tjInitDecompress();
    QImage frame(int(state.range(0)), int(state.range(1)), QImage::Format_RGB32);
    QImage target(view, QImage::Format_RGB32);
    const double cpuStart = ProcessCpuUs();
    for (auto _ : state) {
        tjDecompress2(tj, jpeg.data(), jpeg.size(), frame.bits(), frame.width(), int(frame.bytesPerLine()),
                      frame.height(), TJPF_BGRA, 0);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target.rect(), frame);
    }
    if (state.iterations() > 0)
        g_usPerFrame[Key("decode and Qt scale cpu", state)].push_back((ProcessCpuUs() - cpuStart)
                                                                         / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
    tjDestroy(tj);
}
BENCHMARK(BM_BareDecodeThenQtScaledPaint)
    ->Args({704, 576, 50})->Args({1920, 1080, 50})->Args({1920, 1080, 40})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A recording of 32 MB in stream blocks of range(0) bytes: open, buffered writes with a flush per
// full buffer (2048 KB), close.
void BM_RecordThroughput(benchmark::State& state)
{
    CSysSetting::GetInstance()->m_nRecordBufferSize = 2048;
    CSysSetting::GetInstance()->m_nMaxRecFileSize = 500;
    const std::vector<BYTE> block(std::size_t(state.range(0)), 0x42);
    const int blocks = int((32 << 20) / state.range(0));
    CRecordFile rec;
    int n = 0;
    for (auto _ : state) {
        rec.Start(g_dir->filePath(QStringLiteral("bench%1").arg(n++ % 4)));
        for (int i = 0; i < blocks; ++i)
            rec.OnRecordData(2, block.data(), DWORD(block.size()));
        rec.Stop();
    }
    state.SetBytesProcessed(state.iterations() * blocks * state.range(0));
}
BENCHMARK(BM_RecordThroughput)->Arg(1024)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int rc = RunOffscreenBenchmarks(argc, argv, g_dir);
    // Wall time is one frame's way from the stream to the screen (decoder thread, then UI
    // thread, with the wake-ups between); CPU time is what a frame costs the machine.
    std::printf("\nper frame, decoded and shown against bare TurboJPEG decoding (at the same scaling) of the same\n"
                "frames, one after the other in this run:\n");
    for (const char* size : {"704x576 view 100%", "704x576 view 50%", "1920x1080 view 100%", "1920x1080 view 50%",
                             "1920x1080 view 40%"}) {
        auto get = [](const std::string& k) {
            const auto it = g_usPerFrame.find(k);
            return it == g_usPerFrame.end() ? 0.0 : Median(it->second);
        };
        const double shown = get(std::string("shown ") + size), bare = get(std::string("bare alongside ") + size);
        const double shownCpu = get(std::string("shown cpu ") + size);
        const double bareCpu = get(std::string("bare alongside cpu ") + size);
        const double bareFull = get(std::string("bare cpu ") + std::string(size).substr(0, std::string(size).find(' '))
                                    + " view 100%");
        const double qtScaled = get(std::string("decode and Qt scale cpu ") + size);
        const double ratio = get(std::string("ratio ") + size), ratioCpu = get(std::string("ratio cpu ") + size);
        if (bare > 0 && bareCpu > 0)
            std::printf("%-20s wall: shown %7.1f us, bare %7.1f us, %.2f;  cpu: shown %7.1f us, bare %7.1f us, %.2f\n",
                        size, shown, bare, ratio, shownCpu, bareCpu, ratioCpu);
        // Both run apart from the player: what a reduced decode spares against a full one.
        if (qtScaled > 0 && bareFull > 0)
            std::printf("%-20s run apart: full decode then Qt scaled paint (cpu) %7.1f us, %.2f of a bare full-size "
                        "decode\n", "", qtScaled, qtScaled / bareFull);
    }
    return rc;
}
