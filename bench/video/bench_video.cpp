// Decode and display cost per frame of the player library, and recording throughput.
#include "RecordFile.h"
#include "SysSetting.h"
#include "../common/offscreen_bench_main.h"
#include "video_fixture.h"
#include <reelkit/reelview.h>
#include <reelkit/spoolr.h>
#include <benchmark/benchmark.h>
#include <QTemporaryDir>
#include <cstdlib>

using namespace videotest;

namespace {

QTemporaryDir* g_dir = nullptr;

// One 704 x 576 frame per iteration: pushed as stream bytes, decoded on the port's worker,
// painted by the view on the UI thread.
void BM_DecodeAndDisplayFrame(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    CReelView view;
    view.resize(w / 2, h / 2);
    view.show();
    LONG port = -1;
    Spoolr_GetPort(&port);
    const auto header = Header(w, h);
    Spoolr_OpenStream(port, header.data(), DWORD(header.size()), 8 * 1024 * 1024);
    Spoolr_Play(port, view.GetHwnd());
    const auto jpeg = MakeJpeg(w, h, 3);
    std::uint32_t seq = 0;
    std::vector<std::uint8_t> rec;
    for (auto _ : state) {
        rec.clear();
        reelkit::AppendFrame(rec, 0, seq, jpeg.data(), jpeg.size()); // equal times: no pacing wait
        Spoolr_InputData(port, rec.data(), DWORD(rec.size()));
        const qint64 want = qint64(seq);
        QElapsedTimer t;
        t.start();
        while (view.LastPaintedSequence() != want && t.elapsed() < 5000)
            QCoreApplication::processEvents();
        if (view.LastPaintedSequence() != want) {
            state.SkipWithError("frame not shown");
            break;
        }
        ++seq;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["jpeg_bytes"] = double(jpeg.size());
    Spoolr_FreePort(port);
}
BENCHMARK(BM_DecodeAndDisplayFrame)->Args({704, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// JPEG decoding alone, for comparison with the full path above.
void BM_DecodeOnly(benchmark::State& state)
{
    const auto jpeg = MakeJpeg(int(state.range(0)), int(state.range(1)), 3);
    for (auto _ : state) {
        QImage img;
        img.loadFromData(jpeg.data(), int(jpeg.size()), "JPG");
        benchmark::DoNotOptimize(img);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeOnly)->Args({704, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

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
    return RunOffscreenBenchmarks(argc, argv, g_dir);
}
