// Live video through the whole road, and a channel's recording throughput.
//  - LiveViewWholeRoad: the emulator runs as its own process (visagio-emulator) and streams 704 x 576
//    frames at 100 per second; the device library receives them, the player decodes them and the
//    view paints them offscreen. Reported: CPU time of this process per painted frame (library,
//    decoding, painting), frames painted per second, frames that arrived but were never painted,
//    and the delay from the frame's time stamp to its arrival at the data callback.
//  - ChannelRecordThroughput: a recording channel takes stream blocks of a realistic frame size as
//    fast as one thread can hand them to its data callback (the library's thread in the program);
//    the files split every 16 MB.
#include "Channel.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SysSetting.h"
#include "test_stores.h"
#include "emulator.h"
#include "telvane.h"
#include "../common/offscreen_bench_main.h"
#include "video_fixture.h"

#include <benchmark/benchmark.h>
#include <reelkit/reelview.h>
#include <reelkit/stream.h>

#include <QDateTime>
#include <QDirIterator>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "target_paths.h" // paths of this build (visagio_target_paths)

// Times two things against emulated cameras: frames that come through a spawned emulator and a
// loopback connection, and blocks handed straight to a channel's data callback. In the first,
// EmulatorProcess yields the port to log in to, Arrivals counts frames at the data callback and
// the view counts those it paints; the counters come from the differences of both counts around
// the timed loop. In the second, an in-process emulator serves only to bring a channel into live
// view, and the loop then feeds it one prebuilt block again and again. Both put their files under
// g_dir, so they can run only from within RunOffscreenBenchmarks.
extern char** environ;

namespace {

QTemporaryDir* g_dir = nullptr;

// User plus system time of all threads of this process: 2.5 s user and 1.25 s system give 3.75.
// RUSAGE_SELF leaves out child processes, so the spawned emulator's work is not in the figure.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The emulator program; the first device's port is read from its start-up lines.
class EmulatorProcess {
public:
    // Starts the program with its standard output on a pipe and blocks reading lines until
    // "ready". True only if a port was read before that line.
    bool Start(const std::string& scenario)
    {
        int out[2];
        if (pipe(out))
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string exe = VISAGIO_EMULATOR_EXE;
        char* argv[] = {exe.data(), const_cast<char*>("--scenario"), const_cast<char*>(scenario.c_str()), nullptr};
        const int rc = posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent's copy of the write end has to go: while it is open, fgets below would never
        // see the end of the output if the emulator exits early.
        close(out[1]);
        if (rc != 0)
            return false;
        // Stays open until the destructor, so that later output of the emulator does not meet a
        // pipe without a reader.
        m_out = fdopen(out[0], "r");
        char buf[512];
        while (std::fgets(buf, sizeof buf, m_out)) {
            unsigned port = 0;
            // The starred fields are skipped and not counted, so a full match returns 1; a line
            // ending in :40001 stores 40001.
            if (std::sscanf(buf, "device 0 %*s type %*d listening 127.0.0.1:%u", &port) == 1)
                m_port = std::uint16_t(port);
            if (std::strncmp(buf, "ready", 5) == 0)
                return m_port != 0;
        }
        return false;
    }
    ~EmulatorProcess()
    {
        // The guard matters: kill with a pid of -1 would signal every process this user may
        // signal. waitpid then reaps the child, so none is left as a zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            fclose(m_out);
    }
    std::uint16_t Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    std::uint16_t m_port = 0;
};

// Written by the library's callback and read by the benchmark, hence the mutex around both fields.
// It must outlive the live view that holds its address.
struct Arrivals {
    std::mutex mu;
    std::uint64_t frames = 0;
    double delaySumMs = 0;

    static void OnData(int32_t, uint32_t type, uint8_t* buf, uint32_t len, void* user)
    {
        std::int64_t stamp = 0;
        if (type != ZOLT_STREAMDATA || !reelkit::ParseFrameHead(buf, len, nullptr, &stamp, nullptr))
            return;
        auto* self = static_cast<Arrivals*>(user);
        // Both times are wall clock milliseconds, comparable because the emulator runs on the same
        // machine. Taken before the lock, so waiting for the mutex does not count as delay.
        const double delay = double(QDateTime::currentMSecsSinceEpoch() - stamp);
        std::lock_guard<std::mutex> l(self->mu);
        ++self->frames;
        self->delaySumMs += delay;
    }
};

// One iteration is 100 more painted frames. The camera's pace sets its length, about a second at
// 100 frames per second, so the cost shows in the CPU counter and not in the iteration time.
void BM_LiveViewWholeRoad(benchmark::State& state)
{
    const std::string scenario = g_dir->filePath(QStringLiteral("live.json")).toStdString();
    // Port 0 leaves the choice of port to the emulator's side, which is why Start reads it back.
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // emulator opens it.
    std::ofstream(scenario) << R"({"devices":[{"name":"cam","address":"127.0.0.1","port":0,"type":70,
        "accounts":[{"user":"admin","password":"bench"}],"frameRate":100}]})";
    EmulatorProcess emu;
    if (!emu.Start(scenario)) {
        state.SkipWithError("emulator did not start");
        return;
    }
    ZOLT_Init();
    const std::int32_t login = ZOLT_Login_V30("127.0.0.1", emu.Port(), "admin", "bench", nullptr);
    CReelView view;
    view.resize(704, 576);
    view.show();
    Arrivals arrivals;
    ZOLT_CLIENTINFO client{1, 0, view.GetHwnd(), nullptr};
    // A failed login skips the call and gives -1 as well, so one check covers both failures.
    const std::int32_t h = login < 0 ? -1 : ZOLT_RealPlay_V30(login, &client, &Arrivals::OnData, &arrivals, 1);
    if (h < 0) {
        state.SkipWithError("live view failed");
        ZOLT_Cleanup();
        return;
    }
    // Warm up: the first frames carry start-up costs.
    videotest::WaitFor([&] { return view.PaintedFrames() >= 20; });
    const quint64 painted0 = view.PaintedFrames();
    std::uint64_t arrived0;
    {
        std::lock_guard<std::mutex> l(arrivals.mu);
        arrived0 = arrivals.frames;
        // Reset under the same lock that reads the frame count, so the sum and the count
        // difference cover the same frames.
        arrivals.delaySumMs = 0;
    }
    const double cpu0 = CpuSeconds();
    for (auto _ : state) {
        // Counted from the present total, so a round may overshoot; the figures below therefore
        // use the real difference and not iterations times 100.
        const quint64 want = view.PaintedFrames() + 100;
        if (!videotest::WaitFor([&] { return view.PaintedFrames() >= want; }, 30000)) {
            state.SkipWithError("frames not shown");
            break;
        }
    }
    const double cpu = CpuSeconds() - cpu0;
    const double painted = double(view.PaintedFrames() - painted0);
    std::uint64_t arrived;
    double delay;
    {
        std::lock_guard<std::mutex> l(arrivals.mu);
        arrived = arrivals.frames - arrived0;
        delay = arrivals.delaySumMs;
    }
    // For example, 2 s of CPU time over 1000 painted frames is 2 ms per frame.
    state.counters["cpu_ms_per_frame"] = painted > 0 ? cpu * 1e3 / painted : 0;
    state.counters["painted_per_s"] = benchmark::Counter(painted, benchmark::Counter::kIsRate);
    // The two counts are not read at the same instant, so frames under way at either end can shift
    // this by a few, even below zero.
    state.counters["not_painted"] = double(arrived) - painted;
    state.counters["arrival_delay_ms"] = arrived ? delay / double(arrived) : 0;
    // Stopped before arrivals and view go out of scope, as the callback and the painting use them.
    ZOLT_StopRealPlay(h);
    ZOLT_Cleanup();
}
BENCHMARK(BM_LiveViewWholeRoad)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelRecordThroughput(benchmark::State& state)
{
    // A listed camera in the emulator (in-process) and a channel in live view, recording.
    static const bool opened = TestStores().m_ResStore.OpenConnection() && TestStores().m_ResStore.CreateTable();
    vemu::CEmulator emu;
    vemu::CDeviceSpec cam;
    cam.address = "127.0.0.1";
    cam.accounts = {{"admin", "bench"}};
    // The camera's own stream goes on during the recording; one frame per second keeps its share
    // negligible beside the blocks handed over below.
    cam.frameRate = 1;
    emu.AddDevice(cam);
    if (!opened || !emu.Start()) {
        state.SkipWithError("set-up failed");
        return;
    }
    ZOLT_Init();
    CSysSetting* s = CSysSetting::GetInstance();
    s->SetRecordPath(g_dir->filePath(QStringLiteral("Record")));
    s->m_nReserveSize = 0;
    s->m_nMaxRecFileSize = 16;
    s->m_nRecordBufferSize = 2048;
    CDevicePtr dev = CDevicePtr::Adopt(new CDevice);
    CDeviceParam param;
    param.strDevIP = QStringLiteral("127.0.0.1");
    param.nDevPort = emu.Port(0);
    param.strUserName = QStringLiteral("admin");
    param.strPassword = QStringLiteral("bench");
    dev->SetDevParams(param);
    CChannelPtr ch = CChannelPtr::Adopt(new CChannel);
    CReelView view;
    // The channel is given only the device's id below, so the device is logged in and listed
    // first.
    if (!dev->Login() || !CDeviceManager::GetInstance()->AddDevice(dev)) {
        state.SkipWithError("device not listed");
        return;
    }
    ch->SetDevID(dev->GetDevID());
    ch->SetChanIndex(1);
    if (!ch->StartRealPlay(view.GetHwnd())) {
        state.SkipWithError("live view failed");
        return;
    }
    const std::size_t frameBytes = std::size_t(state.range(0));
    std::vector<std::uint8_t> jpeg(frameBytes, 0x5A);
    const auto block = reelkit::EncodeFrame(0, 0, jpeg.data(), jpeg.size());
    // Division drops the remainder: blocks of exactly 4096 bytes would give 16384, and the frame's
    // head makes it fewer. The byte count is therefore summed from whole blocks, not taken as 64
    // MB.
    const int blocks = int((64u << 20) / block.size());
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ch->StartRecord();
        state.ResumeTiming();
        // Called on this thread with the channel as user pointer, so neither the network nor the
        // camera's pace limits the rate.
        for (int i = 0; i < blocks; ++i)
            CChannel::RealDataCallBack(ch->GetRealHandle(), ZOLT_STREAMDATA, const_cast<BYTE*>(block.data()),
                                       DWORD(block.size()), ch.Get());
        // Inside the timed part, so that ending the recording counts towards the throughput, while
        // starting it does not.
        ch->StopRecord();
        bytes += std::uint64_t(blocks) * block.size();
        state.PauseTiming();
        // Removes the files untimed, so each iteration starts without old recordings and the disk
        // holds about 64 MB at a time instead of 192 MB after three.
        QDirIterator it(s->GetRecordPath(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::remove(it.next());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["blocks_per_s"] =
        benchmark::Counter(double(bytes) / double(block.size()), benchmark::Counter::kIsRate);
    ch->StopRealPlay();
    // References are dropped here, channel before device, because at the end of the scope the
    // managers and the library would already be gone.
    ch = nullptr;
    dev = nullptr;
    CRgnUnitManager::DeleteInstance();
    CDeviceManager::DeleteInstance();
    ZOLT_Cleanup();
}
BENCHMARK(BM_ChannelRecordThroughput)->Arg(30 * 1024)->Arg(4 * 1024)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks(argc, argv, g_dir);
}
