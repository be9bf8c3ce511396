// Alarms per second end to end, with pictures of a 1920 x 1080 camera: from the emulated device
// through the device library, the alarm buffers and the alarm thread to the stored rows and
// picture files and the main window. Each batch stays below the pending limit, and the drops
// counter must read 0. peak_rss_MB is the process's peak resident memory so far.
#include "alarm_e2e_util.h"
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr int kBatch = 50;

double PeakRssMB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0.0;
    char line[256];
    double mb = 0.0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            mb = std::atof(line + 6) / 1024.0;
    std::fclose(f);
    return mb;
}

// One site for the whole run: the device list and region tree are process singletons.
std::unique_ptr<e2e::CAlarmSite> site;

e2e::CAlarmSite* Site()
{
    if (site)
        return site.get();
    site = std::make_unique<e2e::CAlarmSite>(1920, 1080);
    std::string err;
    if (!site->Start(&err)) {
        std::fprintf(stderr, "site: %s\n", err.c_str());
        std::exit(1);
    }
    const int nRegion = site->AddRegion(QStringLiteral("区域"));
    site->AddChannel(nRegion, QStringLiteral("通道1"), e2e::CAlarmSite::CAM70, 1);
    site->AddChannel(nRegion, QStringLiteral("通道2"), e2e::CAlarmSite::SERVER, 33);
    site->AddChannel(nRegion, QStringLiteral("通道3"), e2e::CAlarmSite::CAM, 1);
    site->MakeProcessor();
    if (!site->StartThreads()) {
        std::fprintf(stderr, "threads did not start\n");
        std::exit(1);
    }
    return site.get();
}

enum Kind { PLAIN, TYPE70, MATCH };

void RunBatches(benchmark::State& state, Kind kind)
{
    e2e::CAlarmSite* site = Site();
    int nInjected = 0;
    // Warm-up: the emulator draws its pictures once, the node buffers grow to size.
    auto inject = [site, kind](int n) {
        vemu::CFaceSnapOptions chan1;
        chan1.channel = 1;
        for (int i = 0; i < n; ++i) {
            if (kind == MATCH)
                site->m_Emu.InjectMatch(e2e::CAlarmSite::SERVER, 33);
            else
                site->m_Emu.InjectFaceSnap(kind == PLAIN ? e2e::CAlarmSite::CAM : e2e::CAlarmSite::CAM70, chan1);
        }
    };
    const size_t nBefore = site->m_Window.m_got.size();
    inject(5);
    nInjected += 5;
    e2e::WaitFor([&] { return site->m_Window.m_got.size() >= nBefore + 5; });

    for (auto _ : state) {
        const size_t nTarget = site->m_Window.m_got.size() + kBatch;
        std::thread injector(inject, kBatch);
        e2e::WaitFor([&] { return site->m_Window.m_got.size() >= nTarget; }, 120000);
        injector.join();
        nInjected += kBatch;
    }
    const long nDelivered = long(site->m_Window.m_got.size() - nBefore);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["alarms_per_s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
    state.counters["drops"] = double(nInjected - nDelivered);
    state.counters["peak_rss_MB"] = PeakRssMB();
    site->m_Window.m_got.clear();
}

void BM_PlainCaptures(benchmark::State& state) { RunBatches(state, PLAIN); }
void BM_Type70Captures(benchmark::State& state) { RunBatches(state, TYPE70); }
void BM_MatchAlarms(benchmark::State& state) { RunBatches(state, MATCH); }

BENCHMARK(BM_PlainCaptures)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Type70Captures)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MatchAlarms)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    if (!std::getenv("VISAGIO_HOME"))
        setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The site's threads end here, while the libraries they use are still alive.
    site.reset();
    return 0;
}
