// bench_links: emulated cameras and the device library on either side of a link, as cameras on
// real networks are: slow uplinks, links shared by several cameras, distant ones.
//
//   bench_links [--cameras N] [--background-bytes B] [--pace BYTES_PER_S] [--sndbuf BYTES] [--seconds S]
//               [--rmem-max BYTES]
//               (--captures K | --interval-ms I [--warmup S] [--slow N] [--tail N]
//                [--large-cameras N --large-bytes B --large-interval-ms I [--large-pause-ms P]])
//   bench_links --tcp [--seconds S] [--rcvbuf BYTES] [--rmem-max BYTES]
//
// Run under bench/links/run-on-link, the cameras (the in-process emulator) listen in the link's
// devices' namespace and the library logs in from the client's, so every byte crosses the link
// (VISAGIO_LINK_EMULATOR_NS, VISAGIO_LINK_CLIENT_NS, VISAGIO_LINK_ADDRESS); without them both
// sides are on loopback. The library reads each camera's alarm channel at once (the callback only
// counts).
//
// --captures K: every camera sends K captures in turn, each once (a capture whose channel was cut
// before it went is lost, as a camera's is), waiting for an open alarm channel before each, until
// all went or the time is over (a push under way then goes on to its end). --interval-ms I: the cameras capture on their own schedule every I
// ms and the run counts what happens in a window of --seconds after --warmup; --slow N adds N
// devices beside them that each send the header of a 32 MiB alarm and 1 MiB of it, then one byte
// every 3 s, and again as soon as their link is back after a cut; --tail N adds N devices whose
// 32 MiB alarm comes at once but for its last 6,000 bytes, which then come at 1,250 bytes a second
// (125 every tenth of a second: whole 4.8 s later), back to back (the next begun within 50 ms of the
// end of the last, and again once their link is back after a cut); --large-cameras N adds a second
// group of N cameras beside them whose captures carry --large-bytes of background every
// --large-interval-ms (same pace), counted apart, and --large-pause-ms P makes that group's
// captures pause P ms after their first half (the emulator's alarmPauseMs: a segment lost and sent
// again).
// Each camera's captures carry --background-bytes of bytes that are no picture (default: the
// emulator's 1920 x 1080 scenes); --pace N makes each camera's uplink send its alarms at N bytes a
// second (the emulator's alarmPaceBytesPerSec), on top of what the link allows; --sndbuf B gives
// every emulated device's connections a send buffer of B bytes (the emulator's sendBufferBytes,
// which the system doubles): a camera that keeps at most about that much unacknowledged, so that
// across a distant link its captures come a window a round trip, each at once, then a pause.
//
// Prints what the cameras offered, wrote, had acknowledged by the client's system (sent), wrote on
// channels that ended first (undelivered) and skipped; what the library's callback got, what it was
// told was discarded (and of it, as the notices told: cut off by the device, longer than a device may send,
// the rest read past for want of room), the alarm links it reported lost and the connections the
// cameras took (each cut makes one more), and the payload the client's system acknowledged over the
// window (per group of cameras); the peak resident size of this process over the run. With --tcp,
// a plain TCP transfer across the link instead: the round trip of one byte and what a sender moves
// in the time (--rcvbuf: the receiver's socket buffer fixed at that size, as a library that sets
// it; default the system's autotuning).
//
// --rmem-max B holds every receive buffer a socket of this process sets (SO_RCVBUF: the library's,
// the --tcp receiver's) to B before the system takes it, as a system whose net.core.rmem_max is B
// does (the system doubles it for its book-keeping); autotuned buffers are not touched. A network
// namespace other than the first cannot set its own net.core.rmem_max, so a link of run-on-link has
// the machine's: this is that bound as a machine with another one has it (the kernel's default is
// 212992).
#include "background_file.h"
#include "emulator.h"
#include "telvane.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// --rmem-max: the system's bound on a receive buffer a socket sets (net.core.rmem_max) as this
// process sees it (0: the system's own).
int g_rmemMax = 0;

} // namespace

// Every socket option this process sets goes through here (the device library's too): a receive
// buffer asked beyond --rmem-max is held to it before the system takes it, as the system holds one
// to its net.core.rmem_max, which a network namespace other than the first cannot set.
extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
    int held = 0;
    if (g_rmemMax > 0 && level == SOL_SOCKET && name == SO_RCVBUF && value && length >= socklen_t(sizeof held)) {
        std::memcpy(&held, value, sizeof held);
        if (held > g_rmemMax || held < 0) {
            held = g_rmemMax;
            value = &held;
        }
    }
    return int(syscall(SYS_setsockopt, fd, level, name, value, length));
}

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Moves the calling thread into the network namespace of the file (sockets it makes from then on
// live there); nullptr or empty: stays.
bool EnterNetns(const char* path)
{
    if (!path || !*path)
        return true;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok)
        std::fprintf(stderr, "bench_links: cannot enter the network namespace %s: %s\n", path, std::strerror(errno));
    return ok;
}

long StatusKb(const char* field)
{
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::string format = std::string(field) + ": %ld kB";
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, format.c_str(), &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb;
}

// The peak of this process's resident size, sampled every 200 ms between Start and Stop.
class CRssPeak {
public:
    void Start()
    {
        m_t = std::thread([this] {
            std::unique_lock<std::mutex> l(m_mu);
            while (!m_bStop) {
                m_peakKb = std::max(m_peakKb, StatusKb("VmRSS"));
                m_cv.wait_for(l, std::chrono::milliseconds(200));
            }
        });
    }
    long Stop()
    {
        {
            std::lock_guard<std::mutex> l(m_mu);
            m_bStop = true;
        }
        m_cv.notify_all();
        if (m_t.joinable())
            m_t.join();
        return std::max(m_peakKb, StatusKb("VmRSS"));
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_bStop = false;
    long m_peakKb = 0;
    std::thread m_t;
};

// By device (its login): captures the callback got, alarms told as discarded, alarm links lost.
class CSink {
public:
    explicit CSink(int devices) : m_devs(std::size_t(devices)) {}
    void Map(std::int32_t login, int dev) { m_index[login] = dev; } // before any alarm channel
    struct Dev {
        std::uint64_t got = 0, told = 0, toldBytes = 0, toldCut = 0, toldTooLong = 0, lost = 0, back = 0;
    };
    static int OnMessage(std::int32_t cmd, ZOLT_ALARMER* who, char* info, std::uint32_t len, void* user)
    {
        auto* self = static_cast<CSink*>(user);
        const auto it = who ? self->m_index.find(who->lUserID) : self->m_index.end();
        if (it == self->m_index.end())
            return 0;
        std::lock_guard<std::mutex> l(self->m_mu);
        Dev& d = self->m_devs[std::size_t(it->second)];
        if (cmd == ZOLT_ALARM_DISCARDED && len >= sizeof(ZOLT_ALARM_DISCARD)) {
            const auto* notice = reinterpret_cast<const ZOLT_ALARM_DISCARD*>(info);
            d.told += notice->dwAlarms;
            d.toldBytes += notice->dwBytes;
            d.toldCut += notice->dwCut;
            d.toldTooLong += notice->dwTooLong;
        } else if (cmd == ZOLT_ALARM_FACE_SNAP && len == sizeof(ZOLT_FACESNAP_RESULT)) {
            ++d.got;
        }
        self->m_cv.notify_all();
        return 1;
    }
    static void OnException(std::uint32_t type, std::int32_t login, std::int32_t, void* user)
    {
        auto* self = static_cast<CSink*>(user);
        const auto it = self->m_index.find(login);
        if (it == self->m_index.end())
            return;
        std::lock_guard<std::mutex> l(self->m_mu);
        Dev& d = self->m_devs[std::size_t(it->second)];
        if (type == ZOLT_EXCEPTION_ALARM_RECONNECT || type == ZOLT_EXCEPTION_ALARM)
            ++d.lost;
        else if (type == ZOLT_EXCEPTION_ALARM_RECONNECT_OK)
            ++d.back;
    }
    Dev Get(int dev) const
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_devs[std::size_t(dev)];
    }
    Dev Sum(int from, int to) const
    {
        Dev s;
        for (int i = from; i < to; ++i) {
            const Dev d = Get(i);
            s.got += d.got;
            s.told += d.told;
            s.toldBytes += d.toldBytes;
            s.toldCut += d.toldCut;
            s.toldTooLong += d.toldTooLong;
            s.lost += d.lost;
            s.back += d.back;
        }
        return s;
    }
    // Waits until the callback has got n captures of devices [from, to) (at most ms).
    bool WaitGot(int from, int to, std::uint64_t n, int ms)
    {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            std::uint64_t got = 0;
            for (int i = from; i < to; ++i)
                got += m_devs[std::size_t(i)].got;
            return got >= n;
        });
    }

private:
    std::map<std::int32_t, int> m_index;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<Dev> m_devs;
};

struct Options {
    int cameras = 1, captures = 0, intervalMs = 0, slow = 0, tail = 0, pace = 0;
    int largeCameras = 0, largeIntervalMs = 0, largePauseMs = 0;
    long long backgroundBytes = 0, rcvbuf = 0, largeBytes = 0, rmemMax = 0, sndbuf = 0;
    double seconds = 40, warmup = 4;
    bool tcp = false;
};

std::uint64_t Sum(vemu::CEmulator& emu, int from, int to, std::uint64_t vemu::CCounters::*field)
{
    std::uint64_t n = 0;
    for (int i = from; i < to; ++i)
        n += emu.Counters(i).*field;
    return n;
}

int RunCameras(const Options& o, const char* emulatorNs, const char* clientNs, const std::string& address)
{
    const std::string background = o.backgroundBytes > 0 ? vbench::WriteBackgroundFile("bench_links", "background", std::size_t(o.backgroundBytes)) : "";
    const std::string largeBackground = o.largeCameras > 0 ? vbench::WriteBackgroundFile("bench_links", "large", std::size_t(o.largeBytes)) : "";
    if ((o.backgroundBytes > 0 && background.empty()) || (o.largeCameras > 0 && largeBackground.empty())) {
        std::fprintf(stderr, "bench_links: cannot write the background file\n");
        return 1;
    }
    vemu::CEmulator emu;
    // The ordinary cameras, the large ones, then the slow devices: the trickling ones, then the tail ones.
    const int cams = o.cameras + o.largeCameras;
    const int devices = cams + o.slow + o.tail;
    for (int i = 0; i < devices; ++i) {
        vemu::CDeviceSpec cam;
        cam.name = (i < o.cameras ? "cam" : i < cams ? "large" : i < cams + o.slow ? "slow" : "tail")
                   + std::to_string(i + 1);
        cam.address = address;
        cam.accounts = {{"admin", "bench"}};
        cam.sendBufferBytes = int(o.sndbuf);
        if (i < o.cameras) {
            cam.backgroundFile = background;
            cam.faceAlarmIntervalMs = o.intervalMs;
            cam.alarmPaceBytesPerSec = o.pace;
        } else if (i < cams) {
            cam.backgroundFile = largeBackground;
            cam.faceAlarmIntervalMs = o.largeIntervalMs;
            cam.alarmPaceBytesPerSec = o.pace;
            cam.alarmPauseMs = o.largePauseMs;
        }
        std::string err;
        if (emu.AddDevice(cam, &err) < 0) {
            std::fprintf(stderr, "bench_links: %s\n", err.c_str());
            return 1;
        }
    }
    // The cameras listen in the devices' namespace; everything the library makes lives in the client's.
    std::string err;
    const bool started = EnterNetns(emulatorNs) && emu.Start(&err);
    for (const std::string& file : {background, largeBackground})
        if (!file.empty()) {
            std::remove(file.c_str());
            rmdir(std::filesystem::path(file).parent_path().c_str());
        }
    if (!started || !EnterNetns(clientNs)) {
        std::fprintf(stderr, "bench_links: the emulator did not start: %s\n", err.c_str());
        return 1;
    }
    ZOLT_Init();
    CSink sink(devices);
    std::vector<std::int32_t> logins;
    for (int i = 0; i < devices; ++i) {
        const std::int32_t id = ZOLT_Login_V30(address.c_str(), emu.Port(i), "admin", "bench", nullptr);
        sink.Map(id, i);
        logins.push_back(id);
    }
    ZOLT_SetDVRMessageCallBack_V30(&CSink::OnMessage, &sink);
    ZOLT_SetExceptionCallBack_V30(&CSink::OnException, &sink);
    std::vector<std::int32_t> handles;
    bool ok = true;
    for (std::int32_t id : logins) {
        handles.push_back(id >= 0 ? ZOLT_SetupAlarmChan_V30(id) : -1);
        ok = ok && handles.back() >= 0;
    }
    for (int i = 0; ok && i < devices; ++i)
        ok = emu.WaitCounters(i, [](const vemu::CCounters& c) { return c.openAlarmChannels > 0; });
    if (!ok) {
        std::fprintf(stderr, "bench_links: login or alarm channel failed\n");
        ZOLT_Cleanup();
        return 1;
    }
    auto discarded = [&](int from, int to) {
        std::uint64_t n = 0;
        for (int i = from; i < to; ++i) {
            ZOLT_ALARM_BACKLOG b{};
            if (ZOLT_GetAlarmChanBacklog(handles[std::size_t(i)], &b))
                n += b.dwDiscarded;
        }
        return n;
    };
    CRssPeak rss;
    const long startKb = StatusKb("VmRSS");
    std::uint64_t offered = 0, written = 0;
    double seconds = 0;
    if (o.captures > 0) {
        const std::uint64_t conns0 = Sum(emu, 0, cams, &vemu::CCounters::connections);
        rss.Start();
        const Clock::time_point start = Clock::now(), end = start + std::chrono::milliseconds(long(o.seconds * 1000));
        std::atomic<std::uint64_t> wrote{0};
        std::vector<std::atomic<std::uint64_t>> wroteBy(static_cast<std::size_t>(cams));
        std::vector<std::thread> senders;
        for (int i = 0; i < cams; ++i)
            senders.emplace_back([&, i] {
                for (int k = 0; k < o.captures && Clock::now() < end; ++k) {
                    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
                    if (left <= 0 || !emu.WaitCounters(i, [](const vemu::CCounters& c) { return c.openAlarmChannels > 0; }, left))
                        break;
                    if (emu.InjectFaceSnap(i).delivered > 0) {
                        ++wrote;
                        ++wroteBy[std::size_t(i)];
                    }
                }
            });
        for (auto& t : senders)
            t.join();
        seconds = Since(start);
        offered = std::uint64_t(cams) * std::uint64_t(o.captures);
        written = wrote;
        // Every capture written is acknowledged by the client's system or its channel ends, and what
        // was acknowledged reaches the callback: both waited for (a minute at most each).
        for (int i = 0; i < cams; ++i)
            emu.WaitCounters(i, [n = wroteBy[std::size_t(i)].load()](const vemu::CCounters& c) {
                return c.faceAlarms + c.undeliveredAlarms >= n;
            });
        sink.WaitGot(0, cams, Sum(emu, 0, cams, &vemu::CCounters::faceAlarms), 60000);
        const long peakKb = rss.Stop();
        const CSink::Dev s = sink.Sum(0, cams);
        const std::uint64_t sent = Sum(emu, 0, cams, &vemu::CCounters::faceAlarms);
        std::printf("captures: offered %llu (%d per camera, %d cameras), written %llu, sent %llu (acknowledged by "
                    "the client's system), undelivered %llu, in %.1f s\n",
                    (unsigned long long)offered, o.captures, cams, (unsigned long long)written,
                    (unsigned long long)sent,
                    (unsigned long long)Sum(emu, 0, cams, &vemu::CCounters::undeliveredAlarms), seconds);
        std::printf("library: got %llu of %llu; told discarded %llu (%llu bytes), discarded by the backlogs %llu; "
                    "alarm links lost %llu, back %llu; cameras' connections during the run %llu\n",
                    (unsigned long long)s.got, (unsigned long long)offered, (unsigned long long)s.told,
                    (unsigned long long)s.toldBytes, (unsigned long long)discarded(0, cams),
                    (unsigned long long)s.lost, (unsigned long long)s.back,
                    (unsigned long long)(Sum(emu, 0, cams, &vemu::CCounters::connections) - conns0));
        std::printf("by camera (got/lost links):");
        for (int i = 0; i < cams; ++i)
            std::printf(" %llu/%llu", (unsigned long long)sink.Get(i).got, (unsigned long long)sink.Get(i).lost);
        std::printf("\nresident: %.1f MB at the start, peak %.1f MB\n", startKb / 1024.0, peakKb / 1024.0);
        std::printf("RESULT got=%llu offered=%llu lost_links=%llu told=%llu peak_mb=%.1f\n", (unsigned long long)s.got,
                    (unsigned long long)offered, (unsigned long long)s.lost, (unsigned long long)s.told, peakKb / 1024.0);
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
        rss.Start();
        // The groups of cameras: the ordinary ones, then the large ones (if any).
        struct Group {
            const char* name = "";
            int from = 0, to = 0, intervalMs = 0;
            long long bytes = 0;
            std::uint64_t sent0 = 0, und0 = 0, skip0 = 0, conns0 = 0, disc0 = 0, bytes0 = 0, written0 = 0;
            CSink::Dev s0;
            std::vector<std::uint64_t> got0;
        };
        std::vector<Group> groups(o.largeCameras > 0 ? 2 : 1);
        groups[0].name = "cameras", groups[0].from = 0, groups[0].to = o.cameras;
        groups[0].intervalMs = o.intervalMs, groups[0].bytes = o.backgroundBytes;
        if (o.largeCameras > 0) {
            groups[1].name = "large", groups[1].from = o.cameras, groups[1].to = cams;
            groups[1].intervalMs = o.largeIntervalMs, groups[1].bytes = o.largeBytes;
        }
        for (Group& g : groups) {
            g.sent0 = Sum(emu, g.from, g.to, &vemu::CCounters::faceAlarms);
            g.und0 = Sum(emu, g.from, g.to, &vemu::CCounters::undeliveredAlarms);
            g.skip0 = Sum(emu, g.from, g.to, &vemu::CCounters::skippedAlarms);
            g.conns0 = Sum(emu, g.from, g.to, &vemu::CCounters::connections);
            g.bytes0 = Sum(emu, g.from, g.to, &vemu::CCounters::alarmBytes);
            g.written0 = Sum(emu, g.from, g.to, &vemu::CCounters::writtenAlarms);
            g.disc0 = discarded(g.from, g.to);
            g.s0 = sink.Sum(g.from, g.to);
            for (int i = g.from; i < g.to; ++i)
                g.got0.push_back(sink.Get(i).got);
        }
        const std::uint64_t slowConns0 = Sum(emu, cams, cams + o.slow, &vemu::CCounters::connections);
        const std::uint64_t tailConns0 = Sum(emu, cams + o.slow, devices, &vemu::CCounters::connections);
        const CSink::Dev slow0 = sink.Sum(cams, cams + o.slow), tail0 = sink.Sum(cams + o.slow, devices);
        const Clock::time_point start = Clock::now(), end = start + std::chrono::milliseconds(long(o.seconds * 1000));
        // The slow devices begin their frame again whenever a link of theirs is open with none under
        // way: the trickling ones within a quarter second, the tail ones within 50 ms.
        int slowBegun = 0, tailBegun = 0;
        for (int round = 0; Clock::now() < end; ++round) {
            for (int i = cams; i < cams + o.slow && round % 5 == 0; ++i)
                slowBegun += emu.PushSlowFrame(i, 32u << 20, 1u << 20, 3000);
            for (int i = cams + o.slow; i < devices; ++i)
                tailBegun += emu.PushSlowFrame(i, 32u << 20, (32u << 20) - 6000, 100, 125);
            std::this_thread::sleep_for(std::chrono::milliseconds(o.slow + o.tail > 0 ? 50 : 1000));
        }
        // At the same moment: what the cameras sent (reached the library's system) and what the
        // callback got (the difference is on its way).
        struct Figures {
            std::uint64_t offered, sent, und, skip, disc, conns, bytes, written;
            CSink::Dev s1;
            int nothing = 0, worst = -1;
            std::uint64_t worstGot = ~0ull;
        };
        std::vector<Figures> figures;
        for (const Group& g : groups) {
            Figures f{};
            f.sent = Sum(emu, g.from, g.to, &vemu::CCounters::faceAlarms) - g.sent0;
            f.und = Sum(emu, g.from, g.to, &vemu::CCounters::undeliveredAlarms) - g.und0;
            f.skip = Sum(emu, g.from, g.to, &vemu::CCounters::skippedAlarms) - g.skip0;
            f.bytes = Sum(emu, g.from, g.to, &vemu::CCounters::alarmBytes) - g.bytes0;
            f.written = Sum(emu, g.from, g.to, &vemu::CCounters::writtenAlarms) - g.written0;
            f.s1 = sink.Sum(g.from, g.to);
            f.disc = discarded(g.from, g.to) - g.disc0;
            f.worstGot = ~0ull;
            figures.push_back(f);
        }
        const CSink::Dev slow1 = sink.Sum(cams, cams + o.slow), tail1 = sink.Sum(cams + o.slow, devices);
        const long peakKb = rss.Stop();
        seconds = Since(start);
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const Group& g = groups[k];
            Figures& f = figures[k];
            f.offered = std::uint64_t(double(g.to - g.from) * o.seconds * 1000.0 / g.intervalMs + 0.5);
            f.conns = Sum(emu, g.from, g.to, &vemu::CCounters::connections) - g.conns0;
            for (int i = g.from; i < g.to; ++i) {
                const std::uint64_t got = sink.Get(i).got - g.got0[std::size_t(i - g.from)];
                f.nothing += got == 0;
                if (got < f.worstGot)
                    f.worstGot = got, f.worst = i;
            }
            const std::string of = groups.size() > 1 ? std::string(g.name) + ": " : "";
            const bool paused = k == 1 && o.largePauseMs > 0;
            std::printf("%swindow of %.0f s after a warm-up of %.0f s: offered %llu (%d cameras, one every %d ms "
                        "each%s%s), written %llu, sent %llu, undelivered %llu, skipped %llu\n",
                        of.c_str(), o.seconds, o.warmup, (unsigned long long)f.offered, g.to - g.from, g.intervalMs,
                        g.bytes > 0 ? (", " + std::to_string(g.bytes) + " bytes of background").c_str() : "",
                        paused ? (", pausing " + std::to_string(o.largePauseMs) + " ms after their first half").c_str()
                               : "",
                        (unsigned long long)f.written, (unsigned long long)f.sent, (unsigned long long)f.und,
                        (unsigned long long)f.skip);
            const std::uint64_t told = f.s1.told - g.s0.told, cut = f.s1.toldCut - g.s0.toldCut,
                                tooLong = f.s1.toldTooLong - g.s0.toldTooLong;
            std::printf("%slibrary: got %llu; told discarded %llu (%llu bytes; cut off by their device %llu, longer than "
                        "a device may send %llu, read past for want of room %llu), discarded by the backlogs %llu; alarm "
                        "links lost %llu; cameras' connections %llu; cameras that got nothing %d; least got %llu (cam%d)\n",
                        of.c_str(), (unsigned long long)(f.s1.got - g.s0.got), (unsigned long long)told,
                        (unsigned long long)(f.s1.toldBytes - g.s0.toldBytes), (unsigned long long)cut,
                        (unsigned long long)tooLong, (unsigned long long)(told - cut - tooLong),
                        (unsigned long long)f.disc,
                        (unsigned long long)(f.s1.lost - g.s0.lost), (unsigned long long)f.conns, f.nothing,
                        (unsigned long long)f.worstGot, f.worst + 1);
            std::printf("%spayload the client's system acknowledged: %.1f MB, %.1f kbit/s over the window\n", of.c_str(),
                        double(f.bytes) / 1e6, double(f.bytes) * 8 / o.seconds / 1000);
        }
        if (o.slow > 0)
            std::printf("slow devices (%d): began %d frames, links lost %llu, connections %llu\n", o.slow, slowBegun,
                        (unsigned long long)(slow1.lost - slow0.lost),
                        (unsigned long long)(Sum(emu, cams, cams + o.slow, &vemu::CCounters::connections) - slowConns0));
        if (o.tail > 0)
            std::printf("tail devices (%d): began %d frames, told discarded %llu (cut off %llu, too long "
                        "%llu), links lost %llu, connections %llu\n",
                        o.tail, tailBegun, (unsigned long long)(tail1.told - tail0.told),
                        (unsigned long long)(tail1.toldCut - tail0.toldCut),
                        (unsigned long long)(tail1.toldTooLong - tail0.toldTooLong),
                        (unsigned long long)(tail1.lost - tail0.lost),
                        (unsigned long long)(Sum(emu, cams + o.slow, devices, &vemu::CCounters::connections) - tailConns0));
        std::printf("resident: %.1f MB at the start, peak %.1f MB in the window\n", startKb / 1024.0, peakKb / 1024.0);
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const Figures& f = figures[k];
            std::printf("RESULT %s%soffered=%llu written=%llu sent=%llu got=%llu undelivered=%llu skipped=%llu "
                        "discarded=%llu lost_links=%llu kbit_s=%.1f peak_mb=%.1f\n",
                        groups.size() > 1 ? "group=" : "", groups.size() > 1 ? (std::string(groups[k].name) + " ").c_str() : "",
                        (unsigned long long)f.offered, (unsigned long long)f.written, (unsigned long long)f.sent,
                        (unsigned long long)(f.s1.got - groups[k].s0.got), (unsigned long long)f.und,
                        (unsigned long long)f.skip, (unsigned long long)f.disc,
                        (unsigned long long)(f.s1.lost - groups[k].s0.lost), double(f.bytes) * 8 / o.seconds / 1000,
                        peakKb / 1024.0);
        }
    }
    std::fflush(stdout);
    ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
    ZOLT_SetExceptionCallBack_V30(nullptr, nullptr);
    emu.Stop(); // ends pushes still under way
    ZOLT_Cleanup();
    return 0;
}

// A plain TCP transfer across the link: the round trip of one byte, then what the sender moves.
int RunTcp(const Options& o, const char* emulatorNs, const char* clientNs, const std::string& address)
{
    if (!EnterNetns(emulatorNs))
        return 1;
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (o.rcvbuf > 0) {
        const int n = int(o.rcvbuf);
        setsockopt(ls, SOL_SOCKET, SO_RCVBUF, &n, sizeof n);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    socklen_t al = sizeof a;
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0
        || getsockname(ls, reinterpret_cast<sockaddr*>(&a), &al) != 0) {
        std::perror("bench_links: listen");
        return 1;
    }
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::int64_t> lastNs{0}; // when the last bytes came, since the clock's epoch
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        const int s = accept(ls, nullptr, nullptr);
        char b = 0;
        for (int i = 0; i < 5; ++i) // echo the round-trip bytes
            if (recv(s, &b, 1, MSG_WAITALL) != 1 || send(s, &b, 1, MSG_NOSIGNAL) != 1)
                break;
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = recv(s, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            received += std::uint64_t(n);
            lastNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        }
        close(s);
        done = true;
    });
    if (!EnterNetns(clientNs))
        return 1;
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("bench_links: connect");
        return 1;
    }
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const Clock::time_point t = Clock::now();
        char b = 'x';
        if (send(c, &b, 1, MSG_NOSIGNAL) != 1 || recv(c, &b, 1, MSG_WAITALL) != 1)
            break;
        best = std::min(best, Since(t));
    }
    std::vector<char> chunk(1 << 16, 'y');
    const Clock::time_point start = Clock::now();
    std::uint64_t atWarm = 0;
    Clock::time_point warm = start;
    const double warmSeconds = std::min(5.0, o.seconds / 3);
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(warmSeconds));
        atWarm = received;
        warm = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds - warmSeconds));
        stop = true;
        shutdown(c, SHUT_RDWR);
    });
    while (!stop)
        if (send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0)
            break;
    timer.join();
    close(c);
    // What the sender's system still held goes out at the link's rate: the span ends with the last byte.
    receiver.join();
    const std::uint64_t total = received;
    const double span = std::chrono::duration<double>(Clock::time_point(std::chrono::nanoseconds(lastNs.load())) - warm).count();
    close(ls);
    const double bits = double(total - atWarm) * 8 / span;
    std::printf("tcp: round trip %.1f ms (best of 5, one byte each way); received %.0f kB in %.1f s; after the "
                "first %.0f s: %.1f kbit/s of payload (%s receive buffer)\n",
                best * 1000, double(total) / 1000, Since(start), warmSeconds, bits / 1000,
                o.rcvbuf > 0 ? (std::to_string(o.rcvbuf) + " byte").c_str() : "autotuned");
    std::printf("RESULT rtt_ms=%.1f payload_kbit_s=%.1f\n", best * 1000, bits / 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    bool argsOk = true;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--tcp") {
            o.tcp = true;
            continue;
        }
        if (i + 1 >= argc) {
            argsOk = false;
            break;
        }
        const char* v = argv[++i];
        if (k == "--cameras")
            o.cameras = std::atoi(v);
        else if (k == "--captures")
            o.captures = std::atoi(v);
        else if (k == "--interval-ms")
            o.intervalMs = std::atoi(v);
        else if (k == "--slow")
            o.slow = std::atoi(v);
        else if (k == "--tail")
            o.tail = std::atoi(v);
        else if (k == "--large-pause-ms")
            o.largePauseMs = std::atoi(v);
        else if (k == "--pace")
            o.pace = std::atoi(v);
        else if (k == "--background-bytes")
            o.backgroundBytes = std::atoll(v);
        else if (k == "--rcvbuf")
            o.rcvbuf = std::atoll(v);
        else if (k == "--large-cameras")
            o.largeCameras = std::atoi(v);
        else if (k == "--large-bytes")
            o.largeBytes = std::atoll(v);
        else if (k == "--large-interval-ms")
            o.largeIntervalMs = std::atoi(v);
        else if (k == "--rmem-max")
            o.rmemMax = std::atoll(v);
        else if (k == "--sndbuf")
            o.sndbuf = std::atoll(v);
        else if (k == "--seconds")
            o.seconds = std::atof(v);
        else if (k == "--warmup")
            o.warmup = std::atof(v);
        else
            argsOk = false;
    }
    if (!argsOk || o.cameras < 1 || o.cameras + o.largeCameras > 250 || o.slow < 0 || o.slow > 64 || o.pace < 0
        || o.tail < 0 || o.tail > 64 || (o.tail > 0 && o.intervalMs <= 0) || o.largePauseMs < 0
        || (o.largePauseMs > 0 && o.largeCameras <= 0)
        || o.seconds <= 0 || o.backgroundBytes < 0 || o.backgroundBytes > (60 << 20)
        || (!o.tcp && (o.captures > 0) == (o.intervalMs > 0)) || (o.slow > 0 && o.intervalMs <= 0)
        || o.largeCameras < 0
        || (o.largeCameras > 0 && (o.intervalMs <= 0 || o.largeIntervalMs <= 0 || o.largeBytes < 1 || o.largeBytes > (60 << 20)))
        || o.rmemMax < 0 || o.rmemMax > INT_MAX || o.sndbuf < 0 || o.sndbuf > INT_MAX / 2) {
        std::fprintf(stderr, "usage: bench_links [--cameras N] [--background-bytes B] [--pace BYTES_PER_S] "
                             "[--sndbuf BYTES] [--seconds S] [--rmem-max BYTES]\n"
                             "                   (--captures K | --interval-ms I [--warmup S] [--slow N] [--tail N]\n"
                             "                    [--large-cameras N --large-bytes B --large-interval-ms I [--large-pause-ms P]])\n"
                             "       bench_links --tcp [--seconds S] [--rcvbuf BYTES] [--rmem-max BYTES]\n");
        return 2;
    }
    g_rmemMax = int(o.rmemMax);
    if (g_rmemMax > 0)
        std::printf("receive buffers a socket of this process sets are held to %d bytes, as net.core.rmem_max does "
                    "(the system then doubles it)\n",
                    g_rmemMax);
    const char* emulatorNs = std::getenv("VISAGIO_LINK_EMULATOR_NS");
    const char* clientNs = std::getenv("VISAGIO_LINK_CLIENT_NS");
    const char* linkAddress = std::getenv("VISAGIO_LINK_ADDRESS");
    const std::string address = linkAddress && *linkAddress ? linkAddress : "127.0.0.1";
    std::printf("devices at %s%s\n", address.c_str(),
                emulatorNs && *emulatorNs ? ", across the link between two network namespaces" : " (loopback)");
    if (o.tcp)
        return RunTcp(o, emulatorNs, clientNs, address);
    QCoreApplication app(argc, argv); // picture encoders of the in-process emulator
    return RunCameras(o, emulatorNs, clientNs, address);
}
