// bench_load [--cameras N] [--rate CAPTURES_PER_S] [--seconds S] [--width W --height H]
//            [--program-cpus LIST] [--emulator-cpus LIST] [--busy-per-cpu N] [--skip]
//            [--flood N] [--flood-bytes BYTES] [--rss-every S] [--warmup S]
//            [--file-size-limit BYTES] [--keep] [--burst N] [--picture-file JPEG] [--sigterm] [--slow]
//            [--slow-devices N] [--stall-devices N] [--tail-devices N] [--crawl-devices N]
//            [--crawl-pace BYTES_PER_S] [--trickle-camera S] [--late-cameras N --late-seconds S]
//            [--spill-tmpfs-mb M [--spill-fill-at T --spill-free-at T2]] [--kill-at S]
//
// Starts the real program (offscreen, logging in automatically) against N emulated type-70
// cameras and offers captures at the given rate in all (0: as fast as the program reads them) for
// the given time; captures a camera could not send by the end of that time are offered but not
// sent. Then waits for the store to settle and prints what was offered, written by the cameras,
// sent (reached the program on an alarm channel it held, as the cameras count it; a capture
// written on a channel that ended before it reached the program is counted apart) and stored (rows
// with both picture files) per second, what the program refused, and its CPU per capture. With
// --program-cpus the program runs on those CPUs only (taskset) and this process, which holds the
// emulated cameras, on --emulator-cpus. Beside it, the bare TurboJPEG cost of one capture's
// picture work (decode, box, encode, and the face cut from every fifth) over the same pictures, in
// CPU time as the program's cost is counted, on this machine and the capacity that gives, so a
// figure can be judged against the machine it ran on.
//
// Overload: --busy-per-cpu N runs N busy loops (processes that only spin) on each of the program's
// CPUs beside it, so the program gets a share of them as on a machine that other work shares. With
// --skip the cameras skip the captures they could not send within a second of their due time, as
// cameras held back by a client that does not keep up do (else they send them late, back to back).
// --flood N makes the last N cameras flood the program: each of their captures carries
// --flood-bytes bytes (default 32 MiB less 64 KiB, a device's largest alarm) that are no picture,
// sent as fast as the program reads them, beside the others' captures at the rate. The run reports
// the program's peak resident size, the captures it discarded at the door (its log), the holds it
// logged, and for a flood what each group of cameras sent and had stored; it passes when every
// capture the ordinary cameras sent was stored, none refused.
//
// --burst N makes the first camera send N captures at once, as fast as the program reads them,
// beside the others at the rate; it is a face camera of another type whose captures each carry a
// face picture, so they cost no picture work (as a face server's matches), and the alarm thread's
// storing holds it back. Its captures must all be stored like the others'.
// --picture-file makes every camera that does not flood send that file as its captures' background.
// --slow adds a device beside the cameras that sends the header of the largest alarm a device may
// send (32 MiB) and its first MiB, then one byte every 3 s, and reports what became of its link
// (the program's log lines of it and the connections it took); --slow-devices N adds N such
// devices. --stall-devices N adds N devices that each send the header of such an alarm and all of it
// but its last 64 KiB at once, then one byte every 3 s (an alarm that stalls just short of its end).
// --tail-devices N adds N devices whose such alarm comes at once but for its last 6,000 bytes, which
// then come at 1,250 bytes a second (125 every tenth of a second: whole 4.8 s later, never quiet
// for long), back to back: the next begun within 50 ms of the end of the last. --crawl-devices N
// adds N devices whose such alarm's bytes come at --crawl-pace bytes a second (default 2,048) from
// the first (an eighth of the pace every eighth of a second). Every kind begins its alarm again
// once its link is back after a cut; the run prints, per kind, the program's log lines naming its
// devices, the connections they took, and when each one's alarm channel ended and was open again
// (as the device saw it, in seconds from the start of the sending). The cameras' captures
// must all be stored like any others': the run prints the captures the cameras wrote more than a
// second after they were due (held back by their connections; a camera that skips would have
// skipped them) beside those written and sent.
// --late-cameras N makes the last N cameras (before the flooding ones) join late: online and armed
// from the start, they begin capturing --late-seconds S into the run (on the schedule they would
// have had, without the captures due before), so the rate in all reaches the given one only then.
// Every run prints the spread of what each camera that does not flood stored (least, median, most,
// and the cameras that stored nothing; with late cameras also for the early and the late ones
// apart), each camera's longest stretch without a capture stored while the cameras sent (from when
// it began; a stored capture's time is when its picture file was written): the median, the most and
// the cameras with one of 10 s or more, beside what the cameras held back (captures written more
// than a second late, and with --skip those skipped at the cameras) and what reached the program
// and has no row (of it, what the program discarded at the door).
// --trickle-camera S makes the first camera's own alarm trickle from its first capture due S seconds
// into the run on: the header of a 1 MiB alarm and its first 64 KiB, then one byte every 3 s; its
// captures wait behind it until its link ends. The run prints when the trickle began, when the
// camera saw its alarm channel end and one open again, when it wrote its next capture and when that
// was stored (its picture file written), the program's log lines naming it up to the end of the
// time and the log's lines of captures it could not keep up with ("处理不及"). If the trickle
// still holds the camera's captures at the end of the time, the camera goes offline then (after
// the log was read), so that the run ends.
// --sigterm asks the program to end (SIGTERM) at the end of the time while the cameras go on
// sending, and prints what the stop dropped beside what the cameras sent: every capture that reached
// the program is stored, dropped at the stop (its log) or discarded at the door (its log).
//
// The hold episodes (begun, summaries while they lasted, ended) and the door's discards are read
// from the program's log (tests/load/log_counts.h, whose reading a test checks on the logger's own
// lines).
//
// With VISAGIO_LOAD_PROGRAM set to another build's program, the run is made with that one (a control).
// Under bench/links/run-on-link the cameras listen across the link (VISAGIO_LINK_ADDRESS, in the
// namespace VISAGIO_LINK_EMULATOR_NS) and the program runs in VISAGIO_LINK_CLIENT_NS; the run then
// prints the program's log lines naming the cameras. A slow device whose link was cut begins its
// alarm again once its link is back.
//
// The disk the alarm channels used: alarm frames the library does not hold in memory go to unnamed
// files (open, with no name) in cache/alarms of the program's data folder ($VISAGIO_HOME, a fresh
// one for every run). Every half second the run reads the program's open files (/proc/PID/fd) and
// takes those in that folder that have no name ("... (deleted)"): it prints the peak of their bytes
// (and of the space allocated to them) and of their count, 0 when none (as with a build that keeps
// every frame in memory). --spill-tmpfs-mb M mounts a tmpfs of M MB on that folder before the program starts,
// in a mount namespace of this process's own (so the mount goes with it); --spill-fill-at T fills
// that tmpfs with a file of the run's own (named "fill") T seconds into the sending, and
// --spill-free-at T2 removes it T2 seconds in: the run prints what the file took and the rows
// stored by each of those times and at the end, with the log's lines of captures the program could
// not keep up with ("处理不及"). --kill-at S ends the program S seconds into the sending as a crash
// does (SIGKILL), the cameras stop sending then, and the run lists what is left in the folder (the
// store is not waited for).
//
// --file-size-limit starts the program under that file-size limit (RLIMIT_FSIZE, as ulimit -f).
// --keep keeps the data folder (store, pictures, log) and prints where it is, and prints the
// program's state before it is stopped (running, or its exit code or the signal that ended it),
// so that a run whose program ended early can be looked at.
//
// With --rss-every, the program's resident size is sampled every S seconds while the captures
// are pushed and printed as a curve (time, resident size, rows stored); at the end the growth after
// the warm-up (--warmup, default 600 s) is given as the difference of its first and last samples
// and as a least-squares slope in MB per minute. A long memory run, for example:
//   bench_load --cameras 16 --rate 150 --seconds 3600 --rss-every 60 --width 960 --height 540
#include "program_site.h"
#include "bare_picture_work.h"
#include "pictures.h"
#include "telvane_bounds.h"
#include <QCoreApplication>
#include <QProcess>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <turbojpeg.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

// A size of a process's status in kB (VmRSS: resident now, VmHWM: the peak); 0 when it cannot be read.
long StatusKb(qint64 pid, const char* field = "VmRSS")
{
    long kb = 0;
    if (pid <= 0)
        return 0;
    const std::string format = std::string(field) + ": %ld kB";
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, format.c_str(), &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb;
}

long ResidentKb(qint64 pid) { return StatusKb(pid); }

// Busy loops on CPUs: processes that only spin, each held to one CPU, until the object goes.
class CBusyLoops {
public:
    CBusyLoops(const cpu_set_t& cpus, int nPerCpu)
    {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &cpus))
                continue;
            for (int i = 0; i < nPerCpu; ++i) {
                auto p = std::make_unique<QProcess>();
                p->setStandardOutputFile(QProcess::nullDevice());
                p->start(QStringLiteral("taskset"), {QStringLiteral("-c"), QString::number(cpu), QStringLiteral("yes")});
                if (p->waitForStarted(10000))
                    m_Loops.push_back(std::move(p));
            }
        }
    }
    ~CBusyLoops()
    {
        for (auto& p : m_Loops) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
    int Count() const { return int(m_Loops.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_Loops;
};

struct RssSample {
    double seconds;
    double mb;
};

// A thread that samples until Stop (its class starts it and waits on m_Cv for m_bStop between
// samples).
class CSamplingThread {
public:
    void Stop()
    {
        {
            std::lock_guard<std::mutex> l(m_Mu);
            m_bStop = true;
        }
        m_Cv.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
    }

protected:
    std::mutex m_Mu;
    std::condition_variable m_Cv;
    bool m_bStop = false;
    std::thread m_Thread;
};

// Samples the program's resident size every nEverySeconds until stop is set, printing each sample.
class CRssCurve : public CSamplingThread {
public:
    CRssCurve(loadsite::CProgramSite& site, double dEverySeconds) : m_Site(site), m_dEvery(dEverySeconds) {}

    void Start()
    {
        m_Thread = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0;; ++i) {
                {
                    std::unique_lock<std::mutex> l(m_Mu);
                    if (m_Cv.wait_until(l, start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(i * m_dEvery)),
                                        [this] { return m_bStop; }))
                        return;
                }
                const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double mb = ResidentKb(m_Site.ProgramPid()) / 1024.0;
                const int rows = loadsite::CProgramSite::StoredRows();
                {
                    std::lock_guard<std::mutex> l(m_Mu);
                    m_Samples.push_back({t, mb});
                }
                std::printf("rss t=%6.0f s  %8.1f MB  stored %d\n", t, mb, rows);
                std::fflush(stdout);
            }
        });
    }

    // The growth after the warm-up: first and last sample and the least-squares slope.
    void PrintSummary(double dWarmupSeconds) const
    {
        std::vector<RssSample> after;
        for (const RssSample& s : m_Samples)
            if (s.seconds >= dWarmupSeconds)
                after.push_back(s);
        if (after.size() < 2) {
            std::printf("rss: fewer than two samples after the warm-up of %.0f s\n", dWarmupSeconds);
            return;
        }
        double st = 0, sm = 0, stt = 0, stm = 0;
        for (const RssSample& s : after) {
            st += s.seconds;
            sm += s.mb;
            stt += s.seconds * s.seconds;
            stm += s.seconds * s.mb;
        }
        const double n = double(after.size());
        const double slope = (n * stm - st * sm) / (n * stt - st * st); // MB per second
        double lo = after.front().mb, hi = lo;
        for (const RssSample& s : after) {
            lo = std::min(lo, s.mb);
            hi = std::max(hi, s.mb);
        }
        std::printf("rss after the warm-up (%.0f s .. %.0f s): %.1f MB -> %.1f MB (%+.1f MB), range %.1f .. %.1f MB, "
                    "slope %+.3f MB/min\n",
                    after.front().seconds, after.back().seconds, after.front().mb, after.back().mb,
                    after.back().mb - after.front().mb, lo, hi, slope * 60.0);
    }

private:
    loadsite::CProgramSite& m_Site;
    double m_dEvery;
    std::vector<RssSample> m_Samples;
};

// The unnamed files a process holds open in a folder (those whose name is gone: "(deleted)"),
// sampled every half second between Start and Stop: the peak of their bytes, of the space
// allocated to them and of their count.
class CSpillSampler : public CSamplingThread {
public:
    CSpillSampler(qint64 pid, std::string folder) : m_Pid(pid), m_Folder(std::move(folder)) {}
    void Start()
    {
        m_Thread = std::thread([this] {
            std::unique_lock<std::mutex> l(m_Mu);
            while (!m_bStop) {
                l.unlock();
                Sample();
                l.lock();
                m_Cv.wait_for(l, std::chrono::milliseconds(500), [this] { return m_bStop; });
            }
        });
    }
    void Print() const
    {
        std::printf("spill folder %s: peak %llu bytes (%llu allocated) in unnamed open files of the program, peak "
                    "count %d (%d samples every 0.5 s)\n",
                    m_Folder.c_str(), static_cast<unsigned long long>(m_nPeakBytes),
                    static_cast<unsigned long long>(m_nPeakAllocated), m_nPeakFiles, m_nSamples);
    }

private:
    void Sample()
    {
        const std::string fds = "/proc/" + std::to_string(m_Pid) + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir)
            return;
        std::set<std::pair<dev_t, ino_t>> seen;
        std::uint64_t bytes = 0, allocated = 0;
        const std::string prefix = m_Folder + "/", deleted = " (deleted)";
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string fd = fds + "/" + e->d_name;
            char target[4096];
            const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const std::string path(target, std::size_t(n));
            struct stat st {};
            if (path.compare(0, prefix.size(), prefix) != 0 || path.size() < deleted.size()
                || path.compare(path.size() - deleted.size(), deleted.size(), deleted) != 0
                || ::stat(fd.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second)
                continue;
            bytes += std::uint64_t(st.st_size);
            allocated += std::uint64_t(st.st_blocks) * 512;
        }
        ::closedir(dir);
        ++m_nSamples;
        m_nPeakBytes = std::max(m_nPeakBytes, bytes);
        m_nPeakAllocated = std::max(m_nPeakAllocated, allocated);
        m_nPeakFiles = std::max(m_nPeakFiles, int(seen.size()));
    }

    qint64 m_Pid;
    std::string m_Folder;
    // Written by the sampling thread, read after Stop.
    std::uint64_t m_nPeakBytes = 0, m_nPeakAllocated = 0;
    int m_nPeakFiles = 0, m_nSamples = 0;
};

// A tmpfs mounted on a folder for the run (in this process's own mount namespace), unmounted when
// the object goes.
class CTmpfsMount {
public:
    bool Mount(const std::string& folder, int nMb)
    {
        if (!QDir().mkpath(QString::fromStdString(folder)))
            return false;
        const std::string options = "size=" + std::to_string(nMb) + "m,mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return false;
        m_Folder = folder;
        return true;
    }
    ~CTmpfsMount()
    {
        if (!m_Folder.empty())
            ::umount2(m_Folder.c_str(), MNT_DETACH);
    }

private:
    std::string m_Folder;
};

// Fills the file with zeros until its file system is full; the bytes written.
std::uint64_t FillFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const std::vector<char> zeros(1 << 20, 0);
    std::uint64_t n = 0;
    for (ssize_t put; (put = ::write(fd, zeros.data(), zeros.size())) > 0;)
        n += std::uint64_t(put);
    ::close(fd);
    return n;
}

// "least a, median b, most c; n of m stored nothing" of what each camera stored.
std::string Spread(std::vector<int> v)
{
    if (v.empty())
        return "no cameras";
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    const double median = v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
    char text[160];
    std::snprintf(text, sizeof text, "least %d, median %.1f, most %d; %lld of %zu stored nothing", v.front(), median,
                  v.back(), static_cast<long long>(std::count(v.begin(), v.end(), 0)), v.size());
    return text;
}

} // namespace

// The most the system holds unread of one connection (the last of net.ipv4.tcp_rmem; 6 MiB when it
// cannot be read).
static std::uint64_t SystemReceiveBound()
{
    std::FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_rmem", "r");
    unsigned long long least = 0, initial = 0, most = 6u << 20;
    if (f) {
        if (std::fscanf(f, "%llu %llu %llu", &least, &initial, &most) != 3)
            most = 6u << 20;
        std::fclose(f);
    }
    return most;
}

int main(int argc, char** argv)
{
    int nCameras = 16, nWidth = 1920, nHeight = 1080;
    double dRate = 300.0, dSeconds = 60.0, dRssEvery = 0.0, dWarmup = 600.0;
    const char* programCpus = nullptr;
    const char* emulatorCpus = nullptr;
    bool bKeep = false, bSkip = false, bSigterm = false, bSlow = false;
    int nBusyPerCpu = 0, nFlood = 0, nBurst = 0, nSlow = 0, nStall = 0, nTail = 0, nCrawl = 0, nCrawlPace = 2048;
    int nLate = 0, nSpillMb = 0;
    double dTrickleAfter = -1.0, dLateSeconds = 0.0, dFillAt = -1.0, dFreeAt = -1.0, dKillAt = -1.0;
    const char* pictureFile = nullptr;
    long long nFloodBytes = (32 << 20) - (64 << 10);
    long long nFileSizeLimit = 0;
    bool bArgsOk = true;
    for (int i = 1; i < argc; i += 2) {
        bool* flags[] = {&bKeep, &bSkip, &bSigterm, &bSlow};
        const char* flagNames[] = {"--keep", "--skip", "--sigterm", "--slow"};
        bool bFlag = false;
        for (std::size_t f = 0; f < std::size(flags) && !bFlag; ++f)
            if (!std::strcmp(argv[i], flagNames[f]))
                bFlag = *flags[f] = true;
        if (bFlag) {
            --i; // a flag without a value
            continue;
        }
        if (i + 1 >= argc) {
            bArgsOk = false;
            break;
        }
        if (!std::strcmp(argv[i], "--file-size-limit"))
            nFileSizeLimit = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--cameras"))
            nCameras = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rate"))
            dRate = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            dSeconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--width"))
            nWidth = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--height"))
            nHeight = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--program-cpus"))
            programCpus = argv[i + 1];
        else if (!std::strcmp(argv[i], "--emulator-cpus"))
            emulatorCpus = argv[i + 1];
        else if (!std::strcmp(argv[i], "--rss-every"))
            dRssEvery = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--warmup"))
            dWarmup = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--busy-per-cpu"))
            nBusyPerCpu = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--flood"))
            nFlood = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--flood-bytes"))
            nFloodBytes = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--slow-devices"))
            nSlow = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--stall-devices"))
            nStall = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--tail-devices"))
            nTail = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--crawl-devices"))
            nCrawl = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--crawl-pace"))
            nCrawlPace = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--trickle-camera"))
            dTrickleAfter = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--late-cameras"))
            nLate = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--late-seconds"))
            dLateSeconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--spill-tmpfs-mb"))
            nSpillMb = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--spill-fill-at"))
            dFillAt = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--spill-free-at"))
            dFreeAt = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--kill-at"))
            dKillAt = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--burst"))
            nBurst = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--picture-file"))
            pictureFile = argv[i + 1];
        else
            bArgsOk = false;
    }
    cpu_set_t programSet, emulatorSet;
    int nProgramCpus = int(std::thread::hardware_concurrency()), nEmulatorCpus = 0;
    if (!bArgsOk || nFileSizeLimit < 0 || nCameras < 1 || nCameras > 250 || dRate < 0 || dSeconds <= 0
        || nBusyPerCpu < 0 || (nBusyPerCpu > 0 && !programCpus) || nFlood < 0 || nFlood >= nCameras
        || nFloodBytes < 1 || nFloodBytes > (64 << 20) || nSlow < 0 || nSlow > 64 || nStall < 0 || nStall > 64
        || nTail < 0 || nTail > 64 || nCrawl < 0 || nCrawl > 64 || nCrawlPace < 1
        || nLate < 0 || (nLate > 0 && (dLateSeconds <= 0 || nLate >= nCameras - nFlood - (nBurst > 0 ? 1 : 0)))
        || (dTrickleAfter >= 0 && nLate >= nCameras - nFlood)
        || nSpillMb < 0 || ((dFillAt >= 0 || dFreeAt >= 0) && (nSpillMb == 0 || dFillAt < 0 || dFreeAt < dFillAt))
        || (dKillAt >= 0 && bSigterm)
        || nBurst < 0 || (dTrickleAfter >= 0 && nBurst > 0)
        || (nBurst > 0 && nFlood + 1 >= nCameras)
        || (programCpus && !loadsite::ParseCpus(programCpus, programSet, nProgramCpus))
        || (emulatorCpus && !loadsite::ParseCpus(emulatorCpus, emulatorSet, nEmulatorCpus))) {
        std::fprintf(stderr, "usage: bench_load [--cameras 1..250] [--rate N, 0 as fast as read] [--seconds S] "
                             "[--program-cpus LIST] [--emulator-cpus LIST] [--busy-per-cpu N (with --program-cpus)] "
                             "[--skip] [--flood N (fewer than the cameras)] [--flood-bytes BYTES] [--rss-every S] "
                             "[--warmup S] [--file-size-limit BYTES] [--keep] [--burst N] [--picture-file JPEG] "
                             "[--sigterm] [--slow] [--slow-devices N] [--stall-devices N] [--tail-devices N] "
                             "[--crawl-devices N] [--crawl-pace BYTES_PER_S] [--trickle-camera S (not with --burst)] "
                             "[--late-cameras N --late-seconds S (N fewer than the ordinary cameras)] "
                             "[--spill-tmpfs-mb M [--spill-fill-at T --spill-free-at T2 (T2 >= T)]] "
                             "[--kill-at S (not with --sigterm)]\n");
        return 2;
    }
    // This process (the cameras and their pushing threads) keeps off the program's CPUs; its
    // threads, all made from here on, stay where it is put.
    if (emulatorCpus && sched_setaffinity(0, sizeof emulatorSet, &emulatorSet) != 0) {
        std::perror("sched_setaffinity");
        return 2;
    }
    // The tmpfs of the spill folder lives in a mount namespace of this process's own, made while it
    // has one thread (every thread and the program made later are in it), with nothing shared back.
    if (nSpillMb > 0
        && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
        std::perror("bench_load: a mount namespace for the spill folder's tmpfs");
        return 2;
    }
    QTemporaryDir home;
    setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);

    const unsigned nCores = std::thread::hardware_concurrency();
    const double bareMs = loadsite::BareCaptureCpuMs(nWidth, nHeight);
    std::printf("machine: %u cores, load average %.1f at start (shared with other work: figures are noisy)\n",
                nCores, loadsite::LoadAverage());
    std::printf("program on CPUs %s (%d), emulated cameras on CPUs %s\n", programCpus ? programCpus : "any",
                nProgramCpus, emulatorCpus ? emulatorCpus : "any");
    std::printf("bare TurboJPEG picture work per capture: %.2f CPU ms (the cameras' scenes in turn; %.0f captures/s "
                "per core, %.0f on the program's %d CPUs)\n",
                bareMs, 1000.0 / bareMs, nProgramCpus * 1000.0 / bareMs, nProgramCpus);

    // The slow devices are more devices, after the cameras: the trickling ones, then the stalling,
    // the tail and the crawling ones.
    if (bSlow && nSlow + nStall + nTail + nCrawl == 0)
        nSlow = 1;
    loadsite::CProgramSite::CSlowDevices slowKinds;
    slowKinds.nTrickle = nSlow;
    slowKinds.nStall = nStall;
    slowKinds.nTail = nTail;
    slowKinds.nCrawl = nCrawl;
    slowKinds.nCrawlPace = nCrawlPace;
    const int nSlowAll = slowKinds.Count();
    bSlow = nSlowAll > 0;
    loadsite::CProgramSite site(nCameras + nSlowAll, nWidth, nHeight);
    site.SetSlowDevices(slowKinds);
    site.SetLateCameras(nLate, dLateSeconds);
    // The folder the program gives the library for alarm frames it does not hold in memory.
    const std::string spillFolder =
        QFileInfo(site.HomePath()).canonicalFilePath().toStdString() + "/cache/alarms";
    CTmpfsMount spillMount; // goes before the site (its data folder) does
    if (nSpillMb > 0) {
        if (!spillMount.Mount(spillFolder, nSpillMb)) {
            std::perror("bench_load: mounting the spill folder's tmpfs");
            return 2;
        }
        char fill[96] = "";
        if (dFillAt >= 0)
            std::snprintf(fill, sizeof fill, ", filled %.1f s into the sending, freed %.1f s in", dFillAt, dFreeAt);
        std::printf("spill folder %s: a tmpfs of %d MB%s\n", spillFolder.c_str(), nSpillMb, fill);
    }
    if (dTrickleAfter >= 0)
        site.SetTrickleCamera(0, dTrickleAfter);
    site.SetFlood(nFlood, std::size_t(nFloodBytes));
    site.SetBurst(nBurst);
    const char* linkAddress = std::getenv("VISAGIO_LINK_ADDRESS");
    const std::string address = linkAddress && *linkAddress ? linkAddress : "";
    if (!address.empty()) {
        const char* emulatorNs = std::getenv("VISAGIO_LINK_EMULATOR_NS");
        const char* clientNs = std::getenv("VISAGIO_LINK_CLIENT_NS");
        site.SetNetns(emulatorNs ? emulatorNs : "", clientNs ? clientNs : "");
        std::printf("cameras at %s across the link; the program in the client's namespace\n", address.c_str());
    }
    site.SetCameraSpecs([&site, &address, file = std::string(pictureFile ? pictureFile : "")](int i, vemu::CDeviceSpec& s) {
        if (!file.empty() && !site.IsFlood(i))
            s.backgroundFile = file;
        if (!address.empty())
            s.address = address;
        // The burst camera's captures need no picture work (not type 70, a face picture with each),
        // as a face server's matches: the alarm thread's storing is what holds it back.
        if (site.IsBurst(i))
            s.type = 62;
    });
    if (programCpus)
        site.SetProgramCpus(QString::fromLatin1(programCpus));
    site.SetFileSizeLimit(nFileSizeLimit);
    if (bKeep) {
        site.KeepHome();
        std::printf("data folder (kept): %s\n", site.HomePath().toLocal8Bit().constData());
    }
    if (nFileSizeLimit > 0)
        std::printf("program file-size limit: %lld bytes\n", nFileSizeLimit);
    std::string err;
    if (!site.Prepare(&err) || !site.StartProgram(&err)) {
        std::fprintf(stderr, "bench_load: %s\n", err.c_str());
        if (bKeep)
            std::printf("program: %s\n", site.ProgramState().c_str());
        return 1;
    }
    // Offered: the captures the cameras' schedule holds for the time (or, as fast as read, as
    // many as they send in it); a camera whose connection holds it back sends fewer.
    // With --sigterm the cameras have more to send than the time takes: they are still sending when
    // the program is asked to end.
    const int nOffered = dRate > 0 ? int(dRate * (bSigterm ? dSeconds + 600 : dSeconds)) : 1000000;
    const int nOrdinary = nCameras - nFlood;
    if (dRate > 0)
        std::printf("%d type-70 cameras armed; offering %d captures at %.0f/s for %.0f s from %d of them%s\n",
                    nCameras, nOffered, dRate, dSeconds, nOrdinary,
                    bSkip ? " (a camera held back skips what it could not send within a second)" : "");
    else
        std::printf("%d type-70 cameras armed; sending as fast as the program reads for %.0f s\n", nCameras,
                    dSeconds);
    if (nFlood > 0)
        std::printf("%d of them flood: captures of %lld bytes that are no picture, as fast as the program reads them\n",
                    nFlood, nFloodBytes);
    if (nBurst > 0)
        std::printf("camera 1 sends a burst of %d captures at once, as fast as the program reads them\n", nBurst);
    if (pictureFile)
        std::printf("background of every capture: %s (%lld bytes)\n", pictureFile,
                    static_cast<long long>(QFileInfo(QString::fromLocal8Bit(pictureFile)).size()));
    // Busy loops beside the program on its CPUs, started after the program is up.
    std::unique_ptr<CBusyLoops> busy;
    if (nBusyPerCpu > 0) {
        cpu_set_t programSetOnly;
        loadsite::ParseCpus(programCpus, programSetOnly, nProgramCpus);
        busy = std::make_unique<CBusyLoops>(programSetOnly, nBusyPerCpu);
        std::printf("busy loops beside the program: %d (%d on each of its CPUs)\n", busy->Count(), nBusyPerCpu);
    }
    std::fflush(stdout);
    auto connections = [&] {
        std::uint64_t n = 0;
        for (int i = 0; i < nCameras; ++i)
            n += site.m_Emu.Counters(i).connections;
        return n;
    };
    const std::uint64_t nConnections0 = connections();
    std::vector<std::uint64_t> slowConnections0; // the slow devices', after the cameras
    for (int i = nCameras; i < nCameras + nSlowAll; ++i)
        slowConnections0.push_back(site.m_Emu.Counters(i).connections);
    const qint64 programPid = site.ProgramPid();
    CSpillSampler spill(programPid, spillFolder);
    spill.Start();
    if (nLate > 0)
        std::printf("the last %d of them join late: they begin capturing %.1f s into the sending\n", nLate,
                    dLateSeconds);
    const loadsite::CSchedTimes t0 = site.SchedTimes();
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t startMs = QDateTime::currentMSecsSinceEpoch();
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    bool pushed = false;
    bool bEnded = false;
    int nExitCode = -2;
    double dStopSeconds = 0.0;
    auto dueAt = [&start](double seconds) {
        return start
               + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    };
    double dKilledAfter = -1.0;
    // The spill folder's tmpfs filled and freed: the rows stored by then (-1: not done).
    std::uint64_t nFillBytes = 0;
    int nStoredAtFill = -1, nStoredAtFree = -1;
    std::thread filler;
    if (dFillAt >= 0)
        filler = std::thread([&] {
            const std::string file = spillFolder + "/fill";
            std::unique_lock lock(mu);
            if (cv.wait_until(lock, dueAt(dFillAt), [&] { return pushed; }))
                return;
            lock.unlock();
            const std::uint64_t n = FillFile(file);
            const int rows = loadsite::CProgramSite::StoredRows();
            lock.lock();
            nFillBytes = n;
            nStoredAtFill = rows;
            cv.wait_until(lock, dueAt(dFreeAt), [&] { return pushed; });
            lock.unlock();
            std::remove(file.c_str());
            const int freedRows = loadsite::CProgramSite::StoredRows();
            lock.lock();
            nStoredAtFree = freedRows;
        });
    std::thread timer([&] {
        std::unique_lock lock(mu);
        if (dKillAt >= 0 && dKillAt < dSeconds && !cv.wait_until(lock, dueAt(dKillAt), [&] { return pushed; })) {
            // The program ends as by a crash, and the cameras stop sending then.
            ::kill(pid_t(programPid), SIGKILL);
            dKilledAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            stop = true;
            return;
        }
        cv.wait_until(lock, dueAt(dSeconds), [&] { return pushed; });
        if (bSigterm && !pushed) {
            // The program is asked to end while the cameras go on sending.
            lock.unlock();
            const auto asked = std::chrono::steady_clock::now();
            bEnded = site.Terminate(60000, &nExitCode);
            dStopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        }
        stop = true;
    });
    CRssCurve curve(site, dRssEvery);
    if (dRssEvery > 0)
        curve.Start();
    const int nWritten = site.Push(nOffered, dRate, &stop,
                                   bSkip ? loadsite::CProgramSite::Pace::Skip : loadsite::CProgramSite::Pace::Catch_up);
    curve.Stop();
    {
        std::lock_guard lock(mu);
        pushed = true;
    }
    cv.notify_all();
    timer.join();
    if (filler.joinable())
        filler.join();
    const bool bKilled = dKilledAfter >= 0;
    int nLeftAfterKill = 0;
    if (bKilled) {
        site.Kill(); // reaps it
        std::printf("killed (SIGKILL) %.1f s into the sending: %s\n", dKilledAfter, site.ProgramState().c_str());
        const QDir folder(QString::fromStdString(spillFolder));
        const QFileInfoList left =
            folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        nLeftAfterKill = int(left.size());
        std::printf("left in the spill folder after the kill: %lld entries%s\n", static_cast<long long>(left.size()),
                    folder.exists() ? "" : " (the folder is not there)");
        for (const QFileInfo& f : left)
            std::printf("  %s (%lld bytes)\n", f.fileName().toLocal8Bit().constData(), static_cast<long long>(f.size()));
    }
    const double pushSeconds = site.PushSeconds();
    const double loadEnd = loadsite::LoadAverage();
    // The rows of the cameras that do not flood, which have all their captures stored.
    auto ordinaryRows = [&] {
        int n = 0;
        for (const auto& [cam, rows] : site.StoredRowsByCamera())
            n += cam >= 0 && !site.IsFlood(cam) ? rows : 0;
        return n;
    };
    if (!bSigterm && !bKilled)
        site.WaitStored(nWritten, 60000, ordinaryRows);
    spill.Stop();
    const int nRows = loadsite::CProgramSite::StoredRows();
    // What reached the program, as the cameras count it: captures its system took on alarm channels
    // it held, and those written on a channel that ended before they reached it.
    std::uint64_t nReached = 0, nUndelivered = 0, nFloodReached = 0;
    int nOpenChannels = 0;
    for (int i = 0; i < nCameras; ++i) {
        const vemu::CCounters counters = site.m_Emu.Counters(i);
        (site.IsFlood(i) ? nFloodReached : nReached) += counters.faceAlarms;
        nUndelivered += counters.undeliveredAlarms;
        nOpenChannels += counters.openAlarmChannels;
    }
    const int nSent = int(nReached);
    const long nPeakKb = StatusKb(site.ProgramPid(), "VmHWM");
    // A hold episode ends once no capture has waited for a while: its end line is waited for (ten
    // seconds at most) before the log is read.
    if (!bSigterm)
        for (int i = 0; i < 100 && site.ProgramRunning(); ++i) {
            const loadsite::CRoadLogCounts now = loadsite::CountRoadLog(site.LogText());
            if (now.nHoldEnds >= now.nHoldBegins)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    const QString logText = site.LogText();
    const double settled = std::chrono::duration<double>(site.LastGrowth() - start).count();
    const loadsite::CSchedTimes t1 = site.SchedTimes();
    const loadsite::CStoreCheck c = site.CheckStore();
    const int nRefused = site.DroppedInLog();
    const int nComplete = c.nRows - std::max(c.nMissingFace, c.nMissingBackground);
    const double offeredRate = dRate > 0 ? dRate : 0.0;
    if (dRate > 0 && nLate > 0)
        std::printf("offered %d in %.1f s (%.0f/s once the late cameras joined)\n", site.Offered(), dSeconds,
                    offeredRate);
    else if (dRate > 0)
        std::printf("offered %d in %.1f s (%.0f/s)%s\n", bSigterm ? int(dRate * dSeconds) : nOffered, dSeconds,
                    offeredRate, bSigterm ? " until SIGTERM; the cameras went on sending until the program ended" : "");
    std::printf("written %d in %.1f s (%.0f/s)%s\n", nWritten, pushSeconds,
                pushSeconds > 0 ? nWritten / pushSeconds : 0.0,
                dRate > 0 && nWritten < (nLate > 0 ? site.Offered() : nOffered)
                    ? ": the cameras were held back by their connections"
                    : "");
    std::printf("held back at the cameras: %llu captures written more than a second after they were due (a camera "
                "that skips would have skipped them); the latest %.1f s after its due time\n",
                static_cast<unsigned long long>(site.Late()), site.MostLateSeconds());
    std::uint64_t nSentBytes = 0;
    for (int i = 0; i < nCameras; ++i)
        nSentBytes += site.IsFlood(i) ? 0 : site.m_Emu.Counters(i).alarmBytes;
    if (nSent > 0)
        std::printf("alarm frames of %.0f bytes on average\n", double(nSentBytes) / nSent);
    std::printf("sent %d (reached the program on alarm channels it held); written on channels that ended before "
                "they reached it: %llu; alarm channels open at the end: %d for %d cameras\n",
                nSent, static_cast<unsigned long long>(nUndelivered), nOpenChannels, nCameras);
    std::printf("stored %d (rows %d, %d without face file, %d without background file), integrity %s",
                nComplete, c.nRows, c.nMissingFace, c.nMissingBackground, c.integrity.c_str());
    // With --sigterm or --kill-at the store is not waited for: the program ended, so it has no pace to give.
    if (bSigterm || bKilled)
        std::printf("\n");
    else
        std::printf("; %.0f/s (last stored %.1f s after the first was sent)\n", settled > 0 ? nRows / settled : 0.0,
                    settled);
    std::printf("refused at the pending limit (logged by the program): %d; sent but not stored: %d\n", nRefused,
                nSent - nComplete);
    if (bSkip)
        std::printf("skipped by the cameras while held back (due a second before they could send): %llu\n",
                    static_cast<unsigned long long>(site.Skipped()));
    const loadsite::CRoadLogCounts road = loadsite::CountRoadLog(logText);
    // The door's discards by the cameras that flood and those that do not (the slow devices' are
    // neither).
    int nFloodDiscarded = 0, nOrdinaryDiscarded = 0;
    for (int i = 0; i < nCameras; ++i) {
        const auto it = road.discardedBy.find(QStringLiteral("load%1").arg(i + 1));
        (site.IsFlood(i) ? nFloodDiscarded : nOrdinaryDiscarded) += it == road.discardedBy.end() ? 0 : it->second;
    }
    std::printf("discarded at the door (logged by the program): %d in %d lines, %d of them of cameras that do not "
                "flood\n",
                road.nDiscarded, road.nDiscardLines, nOrdinaryDiscarded);
    {
        // What each camera that does not flood stored, and where what could not be stored stayed.
        const std::map<int, int> rows = site.StoredRowsByCamera();
        std::vector<int> all, early, late;
        for (int i = 0; i < nCameras; ++i) {
            if (site.IsFlood(i))
                continue;
            const auto it = rows.find(i);
            all.push_back(it == rows.end() ? 0 : it->second);
            (site.IsLate(i) ? late : early).push_back(all.back());
        }
        std::printf("stored per camera: %s\n", Spread(all).c_str());
        if (nLate > 0) {
            std::printf("  the %zu early cameras: %s\n", early.size(), Spread(early).c_str());
            std::printf("  the %zu late cameras: %s\n", late.size(), Spread(late).c_str());
        }
        // Each camera's longest stretch without a capture stored (its picture file written) while the
        // cameras sent, from its start (a late camera's: when it joined).
        const std::int64_t endMs = startMs + std::int64_t(1000.0 * (bKilled ? dKilledAfter : pushSeconds));
        const std::map<int, std::vector<std::int64_t>> times = site.StoredTimesByCamera();
        std::vector<double> longest;
        int worstCam = -1, nTen = 0;
        double worstSeconds = 0.0;
        for (int i = 0; i < nCameras; ++i) {
            if (site.IsFlood(i))
                continue;
            const std::int64_t fromMs = startMs + (site.IsLate(i) ? std::int64_t(1000.0 * dLateSeconds) : 0);
            std::int64_t last = fromMs, most = 0;
            const auto it = times.find(i);
            for (std::int64_t t : it == times.end() ? std::vector<std::int64_t>{} : it->second)
                if (t > last && t <= endMs) {
                    most = std::max(most, t - last);
                    last = t;
                }
            most = std::max(most, endMs - last);
            longest.push_back(double(most) / 1000.0);
            nTen += most >= 10000;
            if (worstCam < 0 || longest.back() > worstSeconds)
                worstCam = i, worstSeconds = longest.back();
        }
        if (!longest.empty()) {
            const std::string worst = site.m_Emu.Spec(worstCam).name;
            std::sort(longest.begin(), longest.end());
            std::printf("longest stretch each camera stored nothing while the cameras sent: median %.1f s, most %.1f s "
                        "(%s); cameras with one of 10 s or more: %d of %zu\n",
                        longest[longest.size() / 2], worstSeconds, worst.c_str(), nTen, longest.size());
        }
        std::printf("held back at the cameras: %llu captures written more than a second late, %llu skipped at the "
                    "cameras%s; reached the program and not stored (no row): %d, of them discarded at the door "
                    "(logged) %d\n",
                    static_cast<unsigned long long>(site.Late()), static_cast<unsigned long long>(site.Skipped()),
                    bSkip ? "" : " (they do not skip)", nSent - c.nRows, nOrdinaryDiscarded);
    }
    spill.Print();
    if (dFillAt >= 0) {
        auto rowsText = [](int rows) { return rows < 0 ? std::string("(not reached)") : std::to_string(rows); };
        std::printf("spill folder filled %.1f s into the sending with %llu bytes, freed %.1f s in; rows stored by "
                    "then: %s at the fill, %s at the freeing, %d at the end; log lines with \"处理不及\": %lld\n",
                    dFillAt, static_cast<unsigned long long>(nFillBytes), dFreeAt, rowsText(nStoredAtFill).c_str(),
                    rowsText(nStoredAtFree).c_str(), nRows,
                    static_cast<long long>(logText.count(QStringLiteral("处理不及"))));
    }
    std::printf("hold episodes (logged): %d begun, %d ended with %d captures that waited (%d in one not ended); %d "
                "lines while they lasted; %d hold lines in all\n",
                road.nHoldBegins, road.nHoldEnds, road.nHeld, road.nHeldOpen, road.nHoldSummaries,
                road.nHoldBegins + road.nHoldSummaries + road.nHoldEnds);
    if (bSigterm) {
        const int nStoredAll = c.nRows;
        std::printf("SIGTERM after %.0f s of sending: the program ended %s (exit code %d) %.1f s after it was asked\n",
                    dSeconds, bEnded ? "by itself" : "NOT by itself", nExitCode, dStopSeconds);
        std::uint64_t nBytes = 0;
        for (int i = 0; i < nCameras; ++i)
            nBytes += site.m_Emu.Counters(i).alarmBytes;
        const double avg = nReached + nUndelivered > 0 ? double(nBytes) / double(nReached + nUndelivered) : 0.0;
        // In flight at most: the device library's backlogs (64 MiB), what each channel's connection
        // holds unread (the system's receive buffer, at most its bound per connection), the alarm
        // buffers' nodes (100) and one capture on each camera's callback.
        const double inConnections = double(nCameras) * double(SystemReceiveBound());
        std::printf("dropped at the stop (logged): %d in %d lines (channels closed while it ran: %d); the bounds "
                    "hold about %.0f in flight (64 MiB and %.0f MiB in the connections, of %.0f kB captures; 100 "
                    "nodes; one per camera)\n",
                    road.nStopDropped, road.nStopLines, road.nChannelDropped,
                    avg > 0 ? ((64 << 20) + inConnections) / avg + 100 + nCameras : 0.0, inConnections / (1 << 20),
                    avg / 1000.0);
        std::printf("sent %d = stored %d + dropped at the stop %d + discarded at the door %d %s (difference %d)\n",
                    nSent, nStoredAll, road.nStopDropped, road.nDiscarded,
                    nSent == nStoredAll + road.nStopDropped + road.nDiscarded ? "holds" : "DOES NOT hold",
                    nSent - nStoredAll - road.nStopDropped - road.nDiscarded);
    }
    // The log's lines naming device dev (as "name(address:port)").
    auto linesNaming = [&site](const QString& log, int dev) {
        QStringList lines;
        const QString name = QString::fromStdString(site.m_Emu.Spec(dev).name) + QLatin1Char('(');
        for (const QString& line : log.split(QLatin1Char('\n')))
            if (line.contains(name))
                lines << line.trimmed();
        return lines;
    };
    if (bSlow) {
        // The devices after the cameras: the trickling ones, then the stalling, the tail and the
        // crawling ones.
        std::printf("slow devices: began their alarms on %d channel(s) in all\n", site.SlowChannels());
        const std::string crawl = "crawling at " + std::to_string(nCrawlPace) + " bytes a second ("
                                  + std::to_string(site.CrawlStepBytes()) + " every "
                                  + std::to_string(site.CrawlStepMs()) + " ms)";
        const int tailFrom = nCameras + nSlow + nStall, crawlFrom = tailFrom + nTail;
        const struct {
            std::string what;
            int from, to;
        } kinds[] = {{"trickling from 1 MiB", nCameras, nCameras + nSlow},
                     {"stalling 64 KiB short of the end", nCameras + nSlow, tailFrom},
                     {"ending at 1,250 bytes a second for their last 6,000 bytes", tailFrom, crawlFrom},
                     {crawl, crawlFrom, crawlFrom + nCrawl}};
        const std::vector<loadsite::CProgramSite::CLinkEvent> events = site.LinkEvents();
        for (const auto& kind : kinds) {
            if (kind.from == kind.to)
                continue;
            QStringList lines;
            std::uint64_t nSlowConnections = 0;
            for (int slow = kind.from; slow < kind.to; ++slow) {
                lines << linesNaming(logText, slow);
                nSlowConnections += site.m_Emu.Counters(slow).connections - slowConnections0[std::size_t(slow - nCameras)];
            }
            std::printf("slow devices %s (%d): %lld log lines of them; connections they took during the run: %llu\n",
                        kind.what.c_str(), kind.to - kind.from, static_cast<long long>(lines.size()),
                        static_cast<unsigned long long>(nSlowConnections));
            // When each one's alarm channel ended and was open again, as the device saw it.
            for (int slow = kind.from; slow < std::min(kind.to, kind.from + 8); ++slow) {
                std::string seen;
                int n = 0;
                for (const auto& e : events)
                    if (e.nDev == slow && ++n <= 12) {
                        char text[48];
                        std::snprintf(text, sizeof text, "%s %+.1f s", e.bOpen ? "open again" : "ended",
                                      double(e.nMs) / 1000.0);
                        seen += (seen.empty() ? "" : ", ") + std::string(text);
                    }
                std::printf("  %s: alarm channel %s%s\n", site.m_Emu.Spec(slow).name.c_str(),
                            n == 0 ? "never ended" : seen.c_str(), n > 12 ? ", ..." : "");
            }
            for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 12); ++i)
                std::printf("  %s\n", lines[i].toLocal8Bit().constData());
        }
    }
    if (dTrickleAfter >= 0) {
        // The trickling camera, in seconds from when its trickle began.
        const loadsite::CProgramSite::CTrickle& t = site.Trickle();
        auto at = [&t](std::int64_t ms) {
            char text[32] = "never";
            if (ms != 0)
                std::snprintf(text, sizeof text, "%+.1f s", double(ms - t.nBeganMs) / 1000.0);
            return std::string(text);
        };
        const std::int64_t storedMs = t.nNextWrittenMs != 0 ? site.FirstStoredAfter(0, t.nNextWrittenMs) : 0;
        const QStringList lines = linesNaming(t.strLog, 0);
        const int nBehind = int(t.strLog.count(QStringLiteral("处理不及")));
        if (t.nBeganMs == 0) {
            std::printf("trickling camera %s: its trickle did not begin\n", site.m_Emu.Spec(0).name.c_str());
        } else {
            std::printf("trickling camera %s: its alarm began to trickle %.1f s into the run on %d channel(s) (a %u-byte "
                        "alarm, %u bytes at once, then a byte every 3 s); from then: its alarm channel ended %s, one "
                        "open again %s; captures it could not send meanwhile %d; its next capture written %s, stored "
                        "%s; %s\n",
                        site.m_Emu.Spec(0).name.c_str(), dTrickleAfter, t.nChannels,
                        loadsite::CProgramSite::kTrickleBytes, loadsite::CProgramSite::kTrickleFirst,
                        at(t.nLostMs).c_str(), at(t.nReopenedMs).c_str(), t.nNotSent, at(t.nNextWrittenMs).c_str(),
                        at(storedMs).c_str(),
                        t.nOfflineMs != 0 ? ("the trickle still held it at the end of the time: offline at " + at(t.nOfflineMs)).c_str()
                                          : "its trickle had ended by the end of the time");
        }
        std::printf("trickle: next capture stored %s after the trickle began; log lines naming the camera %lld, lines "
                    "with \"处理不及\" %d (up to the end of the time)\n",
                    storedMs != 0 ? at(storedMs).c_str() : "never", static_cast<long long>(lines.size()), nBehind);
        for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 20); ++i)
            std::printf("  %s\n", lines[i].toLocal8Bit().constData());
    }
    if (nFlood > 0)
        std::printf("flooding cameras: sent %llu, stored %d, discarded at the door %d\n",
                    static_cast<unsigned long long>(nFloodReached), nRows - ordinaryRows(), nFloodDiscarded);
    if (!address.empty()) {
        // Across a link: what the program logged of the cameras (their connections, cuts, discards).
        QStringList lines;
        for (const QString& line : logText.split(QLatin1Char('\n')))
            for (int i = 0; i < nCameras && lines.size() < 1000; ++i)
                if (line.contains(QString::fromStdString(site.m_Emu.Spec(i).name) + QLatin1Char('('))) {
                    lines << line.trimmed();
                    break;
                }
        std::printf("log lines naming the cameras: %lld%s\n", static_cast<long long>(lines.size()),
                    lines.size() > 20 ? " (the first 20)" : "");
        for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 20); ++i)
            std::printf("  %s\n", lines[i].toLocal8Bit().constData());
    }
    if (bKilled) {
        site.Stop();
        return nLeftAfterKill == 0 ? 0 : 1;
    }
    if (bSigterm) {
        site.Stop();
        return bEnded && nSent == c.nRows + road.nStopDropped + road.nDiscarded ? 0 : 1;
    }
    std::printf("program peak resident size: %.1f MB\n", nPeakKb / 1024.0);
    std::printf("connections the cameras took during the run (reconnects): %llu\n",
                static_cast<unsigned long long>(connections() - nConnections0));
    std::printf("load average at the end of sending: %.1f\n", loadEnd);
    // Where the time went: the program's threads on a CPU and waiting for one, its UI thread, and
    // the emulator's sends waiting for the program to read.
    const double run = t1.runSeconds - t0.runSeconds, wait = t1.waitSeconds - t0.waitSeconds;
    const double cpuMs = nRows > 0 ? 1000.0 * run / nRows : 0.0;
    std::printf("program (%d threads): %.1f s on a CPU, %.1f s runnable but waiting for one (%.0f%% of its "
                "runnable time); %.2f CPU ms per capture = %.2f x the bare picture work\n",
                t1.threads, run, wait, run + wait > 0 ? 100.0 * wait / (run + wait) : 0.0, cpuMs,
                bareMs > 0 ? cpuMs / bareMs : 0.0);
    if (cpuMs > 0)
        std::printf("at that cost its %d CPUs hold at most about %.0f captures/s\n", nProgramCpus,
                    nProgramCpus * 1000.0 / cpuMs);
    std::printf("program UI thread: %.1f s on a CPU (%.0f%% of one core over the run)\n",
                t1.mainRunSeconds - t0.mainRunSeconds,
                settled > 0 ? 100.0 * (t1.mainRunSeconds - t0.mainRunSeconds) / settled : 0.0);
    std::printf("emulator sends: %.1f ms each on average (%d cameras, %.1f s of sending in all)\n",
                nWritten > 0 ? 1000.0 * site.SendSeconds() / nWritten : 0.0, nCameras, site.SendSeconds());
    if (dRssEvery > 0)
        curve.PrintSummary(dWarmup);
    const bool bRunning = site.ProgramRunning();
    if (bKeep)
        std::printf("program at the end of the run: %s\n", site.ProgramState().c_str());
    site.Stop();
    return nSent == nComplete && nRefused == 0 && bRunning ? 0 : 1;
}
