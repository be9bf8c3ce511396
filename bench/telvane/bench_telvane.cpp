// Alarms per second from the device emulator to the message callback, with pictures of realistic size
// (face about 6 KB, background about 200 KB at 1920x1080), and the CPU time each alarm costs.
//  - FromEmulatorProcess: the emulator runs as its own process (visagio-emulator, driven over its
//    standard input), so the CPU time measured is that of the library and the callback alone.
//  - InProcess: emulator and library in one process (CPU time of both).
// Every run checks that nothing was lost: all alarms arrive, in order, with their picture bytes.
//  - ScheduledCaptures/<cameras>/<rate>: cameras capturing on their own schedule (the scenario's
//    faceAlarmIntervalMs) at that rate in all, read at once by the library alone: the rate that
//    reaches its callback beside the rate the scenario offers.
//  - SlowDevice/<slow>: 64 cameras sending a capture of 2.15 MB every 2 s each, read at once by the
//    library alone; with slow 1, beside them a device that sends the header of a 32 MiB alarm and
//    1 MiB of it, then one byte every 3 s. What the cameras sent and the callback got in a window,
//    what was discarded, and when the slow device's link was reported lost; slow 0 is the control.
//  - OneShotFloods: sixteen devices each send one alarm of 32 MiB at once to a callback that takes a
//    second over each alarm: per device, whether its alarm was kept or discarded, and for those
//    discarded how long after the device had written it the callback was told.
#include "background_file.h"
#include "emulator.h"
#include "telvane.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "target_paths.h" // paths of this build (visagio_target_paths)

extern char** environ;

namespace {

constexpr int kBurst = 200;

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What the program's callback does: copy both pictures into reusable buffers, check the order.
struct Sink {
    std::mutex mu;
    std::condition_variable cv;
    std::uint64_t received = 0;
    std::uint64_t bytes = 0;
    std::uint64_t outOfOrder = 0;
    std::uint32_t lastId = 0;
    std::vector<std::uint8_t> face = std::vector<std::uint8_t>(64 * 1024);
    std::vector<std::uint8_t> background = std::vector<std::uint8_t>(1024 * 1024);

    static int OnMessage(std::int32_t cmd, ZOLT_ALARMER*, char* info, std::uint32_t len, void* user)
    {
        auto* self = static_cast<Sink*>(user);
        if (cmd != ZOLT_ALARM_FACE_SNAP || len != sizeof(ZOLT_FACESNAP_RESULT))
            return 0;
        auto* a = reinterpret_cast<ZOLT_FACESNAP_RESULT*>(info);
        if (a->pBuffer1 && a->dwFacePicLen <= self->face.size())
            std::memcpy(self->face.data(), a->pBuffer1, a->dwFacePicLen);
        if (a->pBuffer2 && a->dwBackgroundPicLen <= self->background.size())
            std::memcpy(self->background.data(), a->pBuffer2, a->dwBackgroundPicLen);
        std::lock_guard<std::mutex> l(self->mu);
        if (self->lastId && a->dwFacePicID != self->lastId + 1)
            ++self->outOfOrder;
        self->lastId = a->dwFacePicID;
        ++self->received;
        self->bytes += a->dwFacePicLen + a->dwBackgroundPicLen;
        self->cv.notify_all();
        return 1;
    }

    bool WaitFor(std::uint64_t n)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::seconds(60), [&] { return received >= n; });
    }
};

// The emulator program with a pipe to its control input and from its output.
class EmulatorProcess {
public:
    bool Start(const std::string& scenario)
    {
        int in[2], out[2];
        if (pipe(in) || pipe(out))
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string exe = VISAGIO_EMULATOR_EXE;
        char* argv[] = {exe.data(), const_cast<char*>("--scenario"), const_cast<char*>(scenario.c_str()), nullptr};
        int rc = posix_spawn(&m_pid, exe.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        if (rc != 0)
            return false;
        m_in = fdopen(in[1], "w");
        m_out = fdopen(out[0], "r");
        std::string line;
        while (ReadLine(line) && line != "ready") {
            unsigned port = 0;
            if (std::sscanf(line.c_str(), "device 0 %*s type %*d listening 127.0.0.1:%u", &port) == 1)
                m_port = std::uint16_t(port);
        }
        return line == "ready" && m_port != 0;
    }
    std::string Command(const std::string& cmd)
    {
        std::fprintf(m_in, "%s\n", cmd.c_str());
        std::fflush(m_in);
        std::string line;
        ReadLine(line);
        return line;
    }
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_in)
            fclose(m_in);
        if (m_out)
            fclose(m_out);
        m_in = m_out = nullptr;
    }
    ~EmulatorProcess() { Stop(); }
    std::uint16_t Port() const { return m_port; }

private:
    bool ReadLine(std::string& line)
    {
        char buf[512];
        if (!std::fgets(buf, sizeof buf, m_out))
            return false;
        line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return true;
    }
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
    std::uint16_t m_port = 0;
};

void Report(benchmark::State& state, const Sink& sink, std::uint64_t expected, double cpu)
{
    state.counters["alarms_per_s"] = benchmark::Counter(double(sink.received), benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter(double(sink.bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_alarm"] = sink.received ? cpu * 1e6 / double(sink.received) : 0;
    state.counters["lost"] = double(expected - sink.received);
    state.counters["out_of_order"] = double(sink.outOfOrder);
    state.counters["bytes_per_alarm"] = sink.received ? double(sink.bytes) / double(sink.received) : 0;
}

// Logs in to the emulated camera on the loopback port, opens its alarm channel and measures the
// alarms each burst() brings; burst returns how many alarms it asked for.
template <class Burst>
void MeasureAlarms(benchmark::State& state, std::uint16_t port, Burst burst)
{
    ZOLT_Init();
    Sink sink;
    ZOLT_SetDVRMessageCallBack_V30(&Sink::OnMessage, &sink);
    std::int32_t id = ZOLT_Login_V30("127.0.0.1", port, "admin", "bench", nullptr);
    if (id < 0 || ZOLT_SetupAlarmChan_V30(id) < 0) {
        state.SkipWithError("login failed");
    } else {
        std::uint64_t expected = 0;
        double cpu = 0;
        for (auto _ : state) {
            double c0 = CpuSeconds();
            expected += burst();
            if (!sink.WaitFor(expected)) {
                state.SkipWithError("alarms lost");
                break;
            }
            cpu += CpuSeconds() - c0;
        }
        Report(state, sink, expected, cpu);
    }
    ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
    ZOLT_Cleanup();
}

void BM_AlarmsFromEmulatorProcess(benchmark::State& state)
{
    char dir[] = "/tmp/bench_telvane_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temp folder");
        return;
    }
    std::string scenario = std::string(dir) + "/scenario.json";
    std::ofstream(scenario) << R"({"devices":[{"name":"cam","address":"127.0.0.1","port":0,"type":70,
        "accounts":[{"user":"admin","password":"bench"}],"pictureWidth":1920,"pictureHeight":1080}]})";
    EmulatorProcess emu;
    if (!emu.Start(scenario)) {
        state.SkipWithError("emulator did not start");
        return;
    }
    MeasureAlarms(state, emu.Port(), [&] {
        emu.Command("burst 0 " + std::to_string(kBurst) + " face");
        return std::uint64_t(kBurst);
    });
    emu.Stop();
    std::remove(scenario.c_str());
    rmdir(dir);
}
BENCHMARK(BM_AlarmsFromEmulatorProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_AlarmsInProcess(benchmark::State& state)
{
    vemu::CEmulator emu;
    vemu::CDeviceSpec cam;
    cam.accounts = {{"admin", "bench"}};
    std::string err;
    emu.AddDevice(cam, &err);
    if (!emu.Start(&err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    MeasureAlarms(state, emu.Port(0), [&] { return emu.InjectBurst(0, kBurst); });
}
BENCHMARK(BM_AlarmsInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Per camera, the captures that reached the callback within the measured window and when the
// first and last of them came: the camera's delivered rate is (n - 1) over that span, which holds
// no error from where the window's ends fall between two captures.
class RateSink {
public:
    explicit RateSink(int cameras) : m_cams(std::size_t(cameras)) {}
    void Map(std::int32_t userId, int camera) { m_index[userId] = camera; } // before any alarm channel
    void Open(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
    {
        std::lock_guard<std::mutex> l(m_mu);
        m_from = from;
        m_to = to;
    }
    static int OnMessage(std::int32_t cmd, ZOLT_ALARMER* who, char*, std::uint32_t len, void* user)
    {
        auto* self = static_cast<RateSink*>(user);
        const auto now = std::chrono::steady_clock::now();
        if (cmd != ZOLT_ALARM_FACE_SNAP || len != sizeof(ZOLT_FACESNAP_RESULT) || !who)
            return 0;
        const auto it = self->m_index.find(who->lUserID);
        if (it == self->m_index.end())
            return 0;
        std::lock_guard<std::mutex> l(self->m_mu);
        if (now < self->m_from || now >= self->m_to)
            return 1;
        Camera& c = self->m_cams[std::size_t(it->second)];
        if (c.n++ == 0)
            c.first = now;
        c.last = now;
        return 1;
    }
    // Captures per second in all (the cameras' rates summed) and the captures counted.
    double Rate(std::uint64_t* received) const
    {
        std::lock_guard<std::mutex> l(m_mu);
        double rate = 0;
        *received = 0;
        for (const Camera& c : m_cams) {
            *received += c.n;
            const double span = std::chrono::duration<double>(c.last - c.first).count();
            if (c.n > 1 && span > 0)
                rate += double(c.n - 1) / span;
        }
        return rate;
    }

private:
    struct Camera {
        std::uint64_t n = 0;
        std::chrono::steady_clock::time_point first, last;
    };
    std::map<std::int32_t, int> m_index;
    mutable std::mutex m_mu;
    std::vector<Camera> m_cams;
    std::chrono::steady_clock::time_point m_from = std::chrono::steady_clock::time_point::max(), m_to = m_from;
};

// cameras type-70 cameras (one channel, 1920x1080 scenes) capturing on their own at rate captures/s
// in all; after all alarm channels are open and a warm-up, the captures that reach the callback in
// a window of kWindowSeconds against the rate the scenario offers, and what the emulator counts
// for the same window (sent: reached the client; skipped: fell due while a camera was held back,
// beyond the second it catches up with).
void BM_ScheduledCaptures(benchmark::State& state)
{
    constexpr double kWarmupSeconds = 3, kWindowSeconds = 30;
    const int cameras = int(state.range(0));
    const double rate = double(state.range(1));
    const int intervalMs = int(std::lround(cameras * 1000.0 / rate));
    vemu::CEmulator emu;
    for (int i = 0; i < cameras; ++i) {
        vemu::CDeviceSpec cam;
        cam.name = "cam" + std::to_string(i + 1);
        cam.accounts = {{"admin", "bench"}};
        cam.faceAlarmIntervalMs = intervalMs;
        emu.AddDevice(cam);
    }
    std::string err;
    if (!emu.Start(&err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    ZOLT_Init();
    RateSink sink(cameras);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < cameras; ++i) {
        const std::int32_t id = ZOLT_Login_V30("127.0.0.1", emu.Port(i), "admin", "bench", nullptr);
        if (id < 0)
            break;
        sink.Map(id, i);
        ids.push_back(id);
    }
    ZOLT_SetDVRMessageCallBack_V30(&RateSink::OnMessage, &sink);
    bool ok = int(ids.size()) == cameras;
    for (std::int32_t id : ids)
        ok = ok && ZOLT_SetupAlarmChan_V30(id) >= 0;
    for (int i = 0; ok && i < cameras; ++i)
        ok = emu.WaitCounters(i, [](const vemu::CCounters& c) { return c.openAlarmChannels > 0; });
    if (!ok)
        state.SkipWithError("login or alarm channel failed");
    for (auto _ : state) {
        if (!ok)
            break;
        using Clock = std::chrono::steady_clock;
        auto seconds = [](double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };
        const Clock::time_point from = Clock::now() + seconds(kWarmupSeconds), to = from + seconds(kWindowSeconds);
        sink.Open(from, to);
        std::this_thread::sleep_until(from);
        auto sum = [&](std::uint64_t vemu::CCounters::*field) {
            std::uint64_t n = 0;
            for (int i = 0; i < cameras; ++i)
                n += emu.Counters(i).*field;
            return n;
        };
        const std::uint64_t sent0 = sum(&vemu::CCounters::faceAlarms), skipped0 = sum(&vemu::CCounters::skippedAlarms);
        std::this_thread::sleep_until(to);
        const std::uint64_t sent1 = sum(&vemu::CCounters::faceAlarms), skipped1 = sum(&vemu::CCounters::skippedAlarms);
        std::uint64_t received = 0;
        const double delivered = sink.Rate(&received);
        const double offered = cameras * 1000.0 / intervalMs;
        state.counters["offered_per_s"] = offered;
        state.counters["delivered_per_s"] = delivered;
        state.counters["delivered_pct"] = 100.0 * delivered / offered;
        state.counters["sent_per_s"] = double(sent1 - sent0) / kWindowSeconds;
        state.counters["received"] = double(received);
        state.counters["skipped"] = double(skipped1 - skipped0);
    }
    ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
    ZOLT_Cleanup();
    emu.Stop();
}
BENCHMARK(BM_ScheduledCaptures)
    ->Args({64, 320})
    ->Args({64, 128})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// By device (its login): captures the callback got, discard notices (alarms and when), and the
// alarm channel's losses reported.
class DeviceSink {
public:
    using Clock = std::chrono::steady_clock;
    explicit DeviceSink(int devices, int takeMs = 0) : m_devs(std::size_t(devices)), m_takeMs(takeMs) {}
    void Map(std::int32_t userId, int dev) { m_index[userId] = dev; } // before any alarm channel
    static int OnMessage(std::int32_t cmd, ZOLT_ALARMER* who, char* info, std::uint32_t len, void* user)
    {
        auto* self = static_cast<DeviceSink*>(user);
        const auto it = who ? self->m_index.find(who->lUserID) : self->m_index.end();
        if (it == self->m_index.end())
            return 0;
        if (cmd == ZOLT_ALARM_DISCARDED && len >= sizeof(ZOLT_ALARM_DISCARD)) {
            std::lock_guard<std::mutex> l(self->m_mu);
            Dev& d = self->m_devs[std::size_t(it->second)];
            d.told += reinterpret_cast<const ZOLT_ALARM_DISCARD*>(info)->dwAlarms;
            d.toldAt = Clock::now();
            self->m_cv.notify_all();
            return 1;
        }
        if (cmd != ZOLT_ALARM_FACE_SNAP || len != sizeof(ZOLT_FACESNAP_RESULT))
            return 0;
        if (self->m_takeMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(self->m_takeMs)); // the receiver's work
        std::lock_guard<std::mutex> l(self->m_mu);
        Dev& d = self->m_devs[std::size_t(it->second)];
        ++d.got;
        d.gotAt = Clock::now();
        self->m_cv.notify_all();
        return 1;
    }
    static void OnException(std::uint32_t type, std::int32_t login, std::int32_t, void* user)
    {
        auto* self = static_cast<DeviceSink*>(user);
        const auto it = self->m_index.find(login);
        if (it == self->m_index.end() || (type != ZOLT_EXCEPTION_ALARM_RECONNECT && type != ZOLT_EXCEPTION_ALARM))
            return;
        std::lock_guard<std::mutex> l(self->m_mu);
        Dev& d = self->m_devs[std::size_t(it->second)];
        if (d.lost++ == 0)
            d.lostAt = Clock::now();
        self->m_cv.notify_all();
    }
    struct Dev {
        std::uint64_t got = 0, told = 0, lost = 0;
        Clock::time_point gotAt, toldAt, lostAt;
    };
    Dev Get(int dev) const
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_devs[std::size_t(dev)];
    }
    // Waits until pred holds for the devices, at most ms.
    bool Wait(const std::function<bool(const std::vector<Dev>&)>& pred, int ms)
    {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return pred(m_devs); });
    }

private:
    std::map<std::int32_t, int> m_index;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<Dev> m_devs;
    const int m_takeMs;
};

// The emulator's devices (account admin/bench) started, the library logged in to each with its
// alarm channel open to the sink; the file of the devices' background goes once they have read it.
// When the site goes the library is cleaned up and the emulator stopped.
class CAlarmSite {
public:
    CAlarmSite(benchmark::State& state, vemu::CEmulator& emu, const std::string& background, DeviceSink& sink)
        : m_emu(emu)
    {
        std::string err;
        const bool started = emu.Start(&err);
        std::remove(background.c_str());
        rmdir(std::filesystem::path(background).parent_path().c_str());
        if (!started) {
            state.SkipWithError(err.c_str());
            return;
        }
        ZOLT_Init();
        m_bInit = true;
        std::vector<std::int32_t> logins;
        for (int i = 0; i < emu.DeviceCount(); ++i) {
            const std::int32_t id = ZOLT_Login_V30("127.0.0.1", emu.Port(i), "admin", "bench", nullptr);
            sink.Map(id, i);
            logins.push_back(id);
        }
        ZOLT_SetDVRMessageCallBack_V30(&DeviceSink::OnMessage, &sink);
        ZOLT_SetExceptionCallBack_V30(&DeviceSink::OnException, &sink);
        bool ok = true;
        for (std::int32_t id : logins) {
            m_handles.push_back(id >= 0 ? ZOLT_SetupAlarmChan_V30(id) : -1);
            ok = ok && m_handles.back() >= 0;
        }
        for (int i = 0; ok && i < emu.DeviceCount(); ++i)
            ok = emu.WaitCounters(i, [](const vemu::CCounters& c) { return c.openAlarmChannels > 0; });
        if (!ok) {
            m_handles.clear();
            state.SkipWithError("login or alarm channel failed");
        }
    }
    ~CAlarmSite()
    {
        if (m_bInit) {
            ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
            ZOLT_SetExceptionCallBack_V30(nullptr, nullptr);
            ZOLT_Cleanup();
        }
        m_emu.Stop();
    }
    // The alarm channels by device; empty when the site could not be set up.
    const std::vector<std::int32_t>& Handles() const { return m_handles; }

private:
    vemu::CEmulator& m_emu;
    bool m_bInit = false;
    std::vector<std::int32_t> m_handles;
};

void BM_SlowDevice(benchmark::State& state)
{
    constexpr int kCameras = 64, kIntervalMs = 2000;
    constexpr double kWarmupSeconds = 4, kWindowSeconds = 30;
    const bool bSlow = state.range(0) != 0;
    const std::string background = vbench::WriteBackgroundFile("bench_telvane", "2150k", 2150u * 1000u);
    vemu::CEmulator emu;
    for (int i = 0; i < kCameras + (bSlow ? 1 : 0); ++i) {
        vemu::CDeviceSpec cam;
        cam.name = "cam" + std::to_string(i + 1);
        cam.accounts = {{"admin", "bench"}};
        if (i < kCameras) {
            cam.faceAlarmIntervalMs = kIntervalMs;
            cam.backgroundFile = background;
        }
        emu.AddDevice(cam);
    }
    DeviceSink sink(emu.DeviceCount());
    CAlarmSite site(state, emu, background, sink);
    const std::vector<std::int32_t>& handles = site.Handles();
    auto sum = [&](auto get) {
        std::uint64_t n = 0;
        for (int i = 0; i < kCameras; ++i)
            n += get(i);
        return n;
    };
    auto sent = [&](int i) { return emu.Counters(i).faceAlarms; };
    auto got = [&](int i) { return sink.Get(i).got; };
    auto discarded = [&](int i) {
        ZOLT_ALARM_BACKLOG b{};
        ZOLT_GetAlarmChanBacklog(handles[std::size_t(i)], &b);
        return std::uint64_t(b.dwDiscarded);
    };
    auto skipped = [&](int i) { return emu.Counters(i).skippedAlarms; };
    for (auto _ : state) {
        if (handles.empty())
            break;
        using Clock = std::chrono::steady_clock;
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmupSeconds));
        const std::uint64_t sent0 = sum(sent), got0 = sum(got), discarded0 = sum(discarded), skipped0 = sum(skipped);
        const Clock::time_point from = Clock::now();
        if (bSlow && emu.PushSlowFrame(kCameras, 32u << 20, 1u << 20, 3000) != 1)
            state.SkipWithError("the slow device has no alarm channel");
        std::this_thread::sleep_until(from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kWindowSeconds)));
        // At the same moment: what the cameras sent (reached the library) and what the callback got
        // (the difference is on its way), discarded and skipped in the window.
        const std::uint64_t sent1 = sum(sent), got1 = sum(got), discarded1 = sum(discarded), skipped1 = sum(skipped);
        state.counters["offered"] = kCameras * kWindowSeconds * 1000.0 / kIntervalMs;
        state.counters["sent"] = double(sent1 - sent0);
        state.counters["got"] = double(got1 - got0);
        state.counters["discarded"] = double(discarded1 - discarded0);
        state.counters["skipped"] = double(skipped1 - skipped0);
        if (bSlow) {
            const DeviceSink::Dev slow = sink.Get(kCameras);
            state.counters["slow_lost"] = double(slow.lost);
            state.counters["slow_lost_after_s"] =
                slow.lost ? std::chrono::duration<double>(slow.lostAt - from).count() : -1.0;
        }
    }
}
BENCHMARK(BM_SlowDevice)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_OneShotFloods(benchmark::State& state)
{
    constexpr int kDevices = 16, kTakeMs = 1000;
    // The largest alarm: the face picture and the record come beside the background.
    const std::string background = vbench::WriteBackgroundFile("bench_telvane", "32m", (32u << 20) - (256u << 10));
    vemu::CEmulator emu;
    for (int i = 0; i < kDevices; ++i) {
        vemu::CDeviceSpec cam;
        cam.name = "flood" + std::to_string(i + 1);
        cam.accounts = {{"admin", "bench"}};
        cam.backgroundFile = background;
        cam.alarmWriteTimeoutMs = 60000;
        emu.AddDevice(cam);
    }
    DeviceSink sink(kDevices, kTakeMs);
    CAlarmSite site(state, emu, background, sink);
    const std::vector<std::int32_t>& handles = site.Handles();
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        if (handles.empty())
            break;
        std::vector<Clock::time_point> written(kDevices);
        std::vector<int> delivered(kDevices);
        std::vector<std::thread> senders;
        const Clock::time_point from = Clock::now();
        for (int i = 0; i < kDevices; ++i)
            senders.emplace_back([&, i] {
                delivered[std::size_t(i)] = emu.InjectFaceSnap(i).delivered;
                written[std::size_t(i)] = Clock::now();
            });
        for (auto& t : senders)
            t.join();
        // Every alarm is handed on or told as discarded.
        const bool all = sink.Wait([](const std::vector<DeviceSink::Dev>& d) {
            for (const auto& x : d)
                if (x.got + x.told == 0)
                    return false;
            return true;
        }, 120000);
        int kept = 0, told = 0;
        double worstMs = 0;
        for (int i = 0; i < kDevices; ++i) {
            const DeviceSink::Dev d = sink.Get(i);
            kept += int(d.got);
            told += int(d.told);
            const double writtenS = std::chrono::duration<double>(written[std::size_t(i)] - from).count();
            if (d.told) {
                const double ms = std::chrono::duration<double, std::milli>(d.toldAt - written[std::size_t(i)]).count();
                worstMs = std::max(worstMs, ms);
                std::printf("flood%-2d written %5.2f s  discarded, told %4.0f ms after\n", i + 1, writtenS, ms);
            } else {
                std::printf("flood%-2d written %5.2f s  kept (%s)\n", i + 1, writtenS, d.got ? "handed on" : "not yet");
            }
        }
        state.counters["kept"] = kept;
        state.counters["discarded_told"] = told;
        state.counters["told_worst_ms"] = worstMs;
        state.counters["all_accounted"] = all ? 1 : 0;
    }
}
BENCHMARK(BM_OneShotFloods)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv); // picture encoders of the in-process emulator
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
