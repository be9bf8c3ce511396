// The whole program as a black box under alarm load: an emulated site of type-70 capture cameras,
// a data folder prepared as after the demo set-up with an auto-login super user, and the real
// program started as a child process (offscreen) against it. What the program made of the
// captures is read from its files only: the capture store, the picture files and its log.
#pragma once
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SQLiteResStore.h"
#include "UserManager.h"
#include "emulator.h"
#include "log_counts.h"
#include "schedule.h"
#include "thread_nice.h"
#include "xLog.h"
#include <telvane.h>
#include <telvane_wire.h>
#include <vplat/paths.h>
#include <vplat/sqlite.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <csignal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "target_paths.h" // paths of this build (visagio_target_paths)

namespace loadsite {

// CPUs of a taskset list ("0-3,6"); false when it is no such list.
inline bool ParseCpus(const char* list, cpu_set_t& set, int& count)
{
    CPU_ZERO(&set);
    count = 0;
    const QStringList parts = QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool ok1 = false, ok2 = true;
        const int a = ends.value(0).toInt(&ok1);
        const int b = ends.size() > 1 ? ends.value(1).toInt(&ok2) : a;
        if (!ok1 || !ok2 || a < 0 || b < a || b >= CPU_SETSIZE)
            return false;
        for (int c = a; c <= b; ++c) {
            CPU_SET(c, &set);
            ++count;
        }
    }
    return count > 0;
}

// The machine's load average of the last minute (0 when it cannot be read).
inline double LoadAverage()
{
    double load = 0.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0.0;
        std::fclose(f);
    }
    return load;
}

// What the store holds after a run.
struct CStoreCheck {
    std::string integrity;   // PRAGMA integrity_check
    int nRows = 0;
    int nMissingFace = 0;        // rows without a face picture file that is there
    int nMissingBackground = 0;  // the same for the background
};

// Scheduler times of the program's threads (from /proc), summed: time on a CPU and time runnable
// but waiting for one. The difference of two readings says whether the program was short of
// work or short of CPUs.
struct CSchedTimes {
    double runSeconds = 0.0;
    double waitSeconds = 0.0;
    double mainRunSeconds = 0.0; // the UI thread alone
    int threads = 0;
};

class CProgramSite {
public:
    static constexpr const char* USER = "admin";
    static constexpr const char* PASSWORD = "load-pass-3";

    // nCameras type-70 cameras with one channel each and pictures of nWidth x nHeight.
    // The site has a data folder of its own, $VISAGIO_HOME of this process while it lives.
    explicit CProgramSite(int nCameras, int nWidth = 1920, int nHeight = 1080)
        : m_nCameras(nCameras), m_nWidth(nWidth), m_nHeight(nHeight),
          m_strOldHome(qgetenv("VISAGIO_HOME"))
    {
        qputenv("VISAGIO_HOME", m_Home.path().toLocal8Bit());
    }

    ~CProgramSite()
    {
        Stop();
        m_Emu.Stop();
        qputenv("VISAGIO_HOME", m_strOldHome);
    }

    // Starts the cameras and prepares the data folder (shared with the program): devices,
    // channels and region from the demo set-up, a super user who logs in automatically. False
    // with a reason on failure.
    bool Prepare(std::string* pError)
    {
        if (!m_Home.isValid())
            return Fail(pError, "no data folder");
        if (m_nFlood > 0) {
            // Bytes that are no picture: the capture work refuses them at once and keeps them as sent.
            QFile f(QString::fromStdString(FloodFile()));
            QByteArray bytes(qsizetype(m_nFloodBytes), '\0');
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919) >> 5);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return Fail(pError, "flood picture");
        }
        for (int i = 0; i < m_nCameras; ++i) {
            vemu::CDeviceSpec s;
            s.name = "load" + std::to_string(i + 1);
            s.type = 70;
            s.accounts = {{USER, PASSWORD}};
            s.analogChannels = 1;
            s.pictureWidth = m_nWidth;
            s.pictureHeight = m_nHeight;
            s.mac = {0x00, 0x40, 0x48, 0x7a, std::uint8_t((i + 1) >> 8), std::uint8_t(i + 1)};
            if (IsFlood(i))
                s.backgroundFile = FloodFile();
            if (m_fnSpec)
                m_fnSpec(i, s);
            if (m_Emu.AddDevice(s, pError) != i)
                return false;
        }
        // The cameras listen in their namespace; this thread then makes everything else (the set-up's
        // logins, the program it starts) in the client's.
        if (!EnterNetns(m_strEmulatorNs) || !m_Emu.Start(pError) || !EnterNetns(m_strClientNs))
            return Fail(pError, "emulator (or network namespace)");
        if (!ZOLT_Init())
            return Fail(pError, "ZOLT_Init");
        std::vector<vdemo::CDemoDevice> devices;
        for (int i = 0; i < m_nCameras; ++i) {
            vdemo::CDemoDevice d;
            d.strName = QString::fromStdString(m_Emu.Spec(i).name);
            d.strAddress = QString::fromStdString(m_Emu.Address(i));
            d.nPort = m_Emu.Port(i);
            d.strUser = QString::fromLatin1(USER);
            d.strPassword = QString::fromLatin1(PASSWORD);
            devices.push_back(d);
        }
        // The resource store of the data folder, handed to the device list and the region tree
        // while the set-up runs.
        CSQLiteResStore store;
        CDeviceManager::SetResStore(&store);
        CRgnUnitManager::SetResStore(&store);
        bool ok = store.OpenConnection();
        QStringList log;
        ok = ok && vdemo::SetupDemo(devices, &log) == vdemo::RESULT_DONE;
        CUser user;
        user.SetUserName(QString::fromLatin1(USER));
        user.SetPassword(QString::fromLatin1(PASSWORD));
        user.m_nLevel = 2;
        user.m_nState = 0;
        user.m_nPriviledge = USER_RIGHT_ALL;
        ok = ok && store.AddUser(user) && store.UpdateUserLoginMode(QString::fromLatin1(USER), TRUE);
        // This process keeps nothing of the site: the program reads it from the files.
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        CDeviceManager::SetResStore(nullptr);
        CRgnUnitManager::SetResStore(nullptr);
        ZOLT_Cleanup();
        if (!ok)
            return Fail(pError, "demo set-up (" + log.join(QStringLiteral("; ")).toStdString() + ")");
        return true;
    }

    // Changes the device settings of camera i before Prepare adds it (its name, type and account stay the
    // site's): a camera that sends other pictures, for example.
    void SetCameraSpecs(std::function<void(int, vemu::CDeviceSpec&)> fn) { m_fnSpec = std::move(fn); }

    // The cameras listen in the network namespace of the file emulatorNs and this thread makes its
    // sockets and starts the program in clientNs (empty: where it is), as across a link between the
    // two (bench/links/run-on-link; the cameras' address is set with SetCameraSpecs). Before Prepare.
    void SetNetns(const std::string& emulatorNs, const std::string& clientNs)
    {
        m_strEmulatorNs = emulatorNs;
        m_strClientNs = clientNs;
    }

    // The program is started on these CPUs only (a taskset list such as "0-3"); empty: any.
    void SetProgramCpus(const QString& strCpus) { m_strCpus = strCpus; }

    // The program is started with this file-size limit (RLIMIT_FSIZE, bytes); 0: none.
    void SetFileSizeLimit(qint64 nBytes) { m_nFileSizeLimit = nBytes; }

    // The data folder stays when the site goes (for a look at a run whose program ended early).
    void KeepHome() { m_Home.setAutoRemove(false); }
    QString HomePath() const { return m_Home.path(); }

    // Starts the program and waits until it has armed every camera.
    bool StartProgram(std::string* pError, int nLimitMs = 60000)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VISAGIO_HOME"), qEnvironmentVariable("VISAGIO_HOME"));
        m_Program.setProcessEnvironment(env);
        m_Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Program.setStandardOutputFile(QProcess::nullDevice());
        const qint64 nLimit = m_nFileSizeLimit;
        m_Program.setChildProcessModifier([nLimit] {
            // The program ends with this process, also when this one is ended from outside (a
            // run's time-out), rather than go on alone.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (nLimit > 0) {
                const struct rlimit limit{rlim_t(nLimit), rlim_t(nLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
        // VISAGIO_LOAD_PROGRAM: another build of the program (an earlier one, as a benchmark's control).
        const QString program = qEnvironmentVariableIsSet("VISAGIO_LOAD_PROGRAM")
                                    ? qEnvironmentVariable("VISAGIO_LOAD_PROGRAM")
                                    : QStringLiteral(VISAGIO_PROGRAM);
        if (m_strCpus.isEmpty())
            m_Program.start(program, {});
        else // taskset becomes the program (same process)
            m_Program.start(QStringLiteral("taskset"), {QStringLiteral("-c"), m_strCpus, program});
        if (!m_Program.waitForStarted(10000))
            return Fail(pError, "program did not start");
        QDeadlineTimer deadline(nLimitMs);
        while (!AllArmed()) {
            if (m_Program.state() != QProcess::Running)
                return Fail(pError, "program ended with code " + std::to_string(m_Program.exitCode()));
            if (deadline.hasExpired())
                return Fail(pError, "cameras not armed in time");
            m_Program.waitForFinished(100);   // a bounded wait that returns when the program ends
        }
        return true;
    }

    // The last nCameras cameras of the site flood the program: each capture carries nBytes of
    // bytes that are no picture as its background, and they send as fast as they are read (Push).
    // Set before Prepare.
    void SetFlood(int nCameras, std::size_t nBytes)
    {
        m_nFlood = nCameras;
        m_nFloodBytes = nBytes;
    }
    int FloodCameras() const { return m_nFlood; }
    bool IsFlood(int cam) const { return cam >= 0 && cam < Senders() && cam >= Senders() - m_nFlood; }

    // The first camera of the site sends nCaptures captures at once, as fast as they are read, from
    // the start of Push, beside the others at the rate (0: none): each with its face picture, so
    // the program has no picture work for them when the camera is not of type 70 (SetCameraSpecs),
    // as for a face server's matches. Its captures count with the others'.
    void SetBurst(int nCaptures) { m_nBurst = nCaptures; }
    bool IsBurst(int cam) const { return m_nBurst > 0 && cam == 0; }

    // Slow devices: they send no capture, but each the header of an alarm of the largest size a
    // device may send (32 MiB), then its bytes as their kind has them.
    struct CSlowDevices {
        int nTrickle = 0; // its first MiB at once, then a byte every 3 s: a link that has all but stopped
        int nStall = 0;   // all of it but its last 64 KiB at once, then a byte every 3 s: stalled just short of its end
        int nTail = 0;    // all of it but its last kTailBytes at once, then kTailPace bytes a second: whole just
                          // before the hold bound, never long quiet
        int nCrawl = 0;   // its bytes at nCrawlPace bytes a second from the first: a crawling link
        int nCrawlPace = 2048;
        int Count() const { return nTrickle + nStall + nTail + nCrawl; }
    };
    static constexpr std::uint32_t kTailBytes = 6000, kTailPace = 1250;
    enum class Slow { None, Trickle, Stall, Tail, Crawl };
    // The last cameras of the site are slow devices (after the flooding ones, if any), the kinds in
    // the order of CSlowDevices. The trickling ones begin their alarm at the start of Push, the others
    // at once after, each on a thread of its own. Each begins its alarm again whenever its link is
    // open with none under way (a tail device within 50 ms of the end of its last one, the others
    // within a quarter second: after a cut, once its link is back), while Push runs.
    void SetSlowDevices(const CSlowDevices& slow) { m_Slow = slow; }
    int SlowChannels() const { return m_nSlowChannels; }
    Slow SlowKind(int cam) const
    {
        int k = cam - Senders();
        if (k < 0 || cam >= m_nCameras)
            return Slow::None;
        for (const auto& [n, kind] : {std::pair{m_Slow.nTrickle, Slow::Trickle}, std::pair{m_Slow.nStall, Slow::Stall},
                                      std::pair{m_Slow.nTail, Slow::Tail}}) {
            if (k < n)
                return kind;
            k -= n;
        }
        return Slow::Crawl;
    }
    // A crawling device's steps: bytes every so many milliseconds, at about its pace.
    std::uint32_t CrawlStepBytes() const { return std::uint32_t(std::max(1, m_Slow.nCrawlPace / 8)); }
    int CrawlStepMs() const
    {
        return std::max(1, int(1000.0 * CrawlStepBytes() / std::max(1, m_Slow.nCrawlPace) + 0.5));
    }
    // A slow device's alarm channel, as the device saw it, during the last Push: it ended (bOpen
    // false) or one was open again, at nMs after Push began.
    struct CLinkEvent {
        int nDev = 0;
        bool bOpen = false;
        std::int64_t nMs = 0;
    };
    std::vector<CLinkEvent> LinkEvents() const
    {
        std::lock_guard<std::mutex> l(m_EventsMu);
        return m_LinkEvents;
    }

    // The last n ordinary cameras (before the flooding ones) begin their captures dSeconds into Push
    // (their schedules shifted so; online and armed from the start, they send nothing before): cameras
    // that join late. Set before Push; not the burst camera.
    void SetLateCameras(int n, double dSeconds)
    {
        m_nLateCameras = n;
        m_dLateSeconds = dSeconds;
    }
    bool IsLate(int cam) const
    {
        const int end = Senders() - m_nFlood;
        return cam >= end - m_nLateCameras && cam < end;
    }
    // The captures the cameras that do not flood were to send in the last Push (their schedules').
    int Offered() const { return m_nOffered; }

    // Camera cam's own alarm trickles: at its first capture due dAfterSeconds or more into Push,
    // before that capture, it sends the header of a 1 MiB alarm and its first 64 KiB, then one byte
    // every 3 s (a camera whose uplink has all but stopped in the middle of a capture). Its
    // captures wait behind that alarm until its link ends. If the alarm still holds them when Push
    // is stopped, the camera goes offline then (its link ends), so that its pushing ends. Set before
    // Push; not the burst camera.
    void SetTrickleCamera(int cam, double dAfterSeconds)
    {
        m_nTrickle = cam;
        m_dTrickleAfter = dAfterSeconds;
    }
    static constexpr std::uint32_t kTrickleBytes = 1u << 20, kTrickleFirst = 64u << 10;
    // What became of the trickling camera, in the time of the system's clock (ms since 1970; 0:
    // did not happen).
    struct CTrickle {
        std::int64_t nBeganMs = 0;      // its trickling alarm began
        int nChannels = 0;              // on this many alarm channels
        std::int64_t nLostMs = 0;       // its alarm channel ended, as the camera saw it
        std::int64_t nReopenedMs = 0;   // an alarm channel of it was open again
        std::int64_t nNextWrittenMs = 0; // it wrote its first capture after that
        int nNotSent = 0;               // captures it could not send meanwhile (no channel open)
        std::int64_t nOfflineMs = 0;    // the alarm still held it when Push was stopped: offline then
        QString strLog;                 // the program's log at the end of Push (before any offline)
    };
    const CTrickle& Trickle() const { return m_Trickle; }
    // When the first picture file of camera cam's rows written at or after nFromMs was written (ms
    // since 1970, 0: none).
    std::int64_t FirstStoredAfter(int cam, std::int64_t nFromMs) const
    {
        std::int64_t first = 0;
        CSqliteDb db;
        db.Open(StorePath(), CSqliteDb::ReadWrite);
        db.SetBusyTimeout(5000);
        CSqliteQuery q = db.ExecQuery("SELECT BackgroundPicFile, DevID FROM IPCSnapFace");
        for (; !q.Eof(); q.NextRow()) {
            if (CameraOf(q.GetText(1)) != cam)
                continue;
            const std::int64_t ms = QFileInfo(q.GetText(0)).lastModified().toMSecsSinceEpoch();
            if (ms >= nFromMs && (first == 0 || ms < first))
                first = ms;
        }
        return first;
    }

    // Captures the cameras wrote more than a second after they were due (held back by their
    // connections: those a camera that skips would have skipped, Pace::Skip) in the last Push, and
    // the latest one's lateness in seconds.
    std::uint64_t Late() const { return m_nLate.load(); }
    double MostLateSeconds() const { return double(m_nMostLateMicros.load()) / 1e6; }

    // How the cameras offer their captures in Push: on their schedule whatever it took to send the
    // earlier ones (a camera held back sends the ones due meanwhile back to back), or as cameras
    // do it, skipping those due more than a second before it could send them (vemu::CCaptureSchedule).
    enum class Pace { Catch_up, Skip };

    // Pushes nTotal captures, spread evenly over the cameras but the flooding ones (one pushing
    // thread each) at about dRate per second in all (0: as fast as the cameras are read), at the
    // pace given. Every fifth capture comes without a face picture, as real cameras send them.
    // Flooding cameras send as fast as they are read until the others are done. Stops early when
    // stop is set. Returns the captures written to an alarm channel by the cameras that do not
    // flood (the emulator's counters tell which reached the program).
    int Push(int nTotal, double dRate, const std::atomic<bool>* stop = nullptr, Pace pace = Pace::Catch_up)
    {
        std::atomic<int> nSent{0};
        std::atomic<int> nRunning{Senders() - m_nFlood};
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        const int nBurst = m_nBurst > 0 ? 1 : 0;
        const int nOrdinary = std::max(Senders() - m_nFlood - nBurst, 1);
        auto stopped = [stop] { return stop && stop->load(); };
        // The trickling devices begin here, the others on their threads below (each waits until the
        // program has taken the first part of its alarm).
        for (int dev = Senders(); dev < m_nCameras; ++dev)
            if (SlowKind(dev) == Slow::Trickle)
                m_nSlowChannels += PushSlow(dev);
        {
            std::lock_guard<std::mutex> l(m_EventsMu);
            m_LinkEvents.clear();
        }
        m_nOffered = 0;
        m_nLate = 0;
        m_nMostLateMicros = 0;
        m_Trickle = CTrickle{};
        std::atomic<bool> bTrickleHolds{false}; // the trickling alarm holds its camera's next capture
        std::mutex trickleMu;                     // over m_Trickle while Push runs
        for (int cam = 0; cam < Senders(); ++cam) {
            const double period = dRate > 0 && !IsFlood(cam) && !IsBurst(cam) ? double(nOrdinary) / dRate : 0.0;
            // A late camera begins dLate into Push, without the captures due before.
            const double dLate = IsLate(cam) && !IsBurst(cam) ? m_dLateSeconds : 0.0;
            int nMine = IsFlood(cam) ? INT_MAX
                        : IsBurst(cam) ? m_nBurst
                                       : nTotal / nOrdinary + (cam - nBurst < nTotal % nOrdinary ? 1 : 0);
            if (period > 0 && dLate > 0)
                nMine = std::max(0, nMine - int(dLate / period));
            if (!IsFlood(cam))
                m_nOffered += nMine;
            threads.emplace_back([&, cam, nMine, period, dLate] {
                const bool bFlood = IsFlood(cam);
                // The trickling camera (with a stop only: that is what ends a trickle that holds on).
                const bool bTrickleCam = cam == m_nTrickle && stop && !bFlood && !IsBurst(cam);
                const auto trickleAt = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(m_dTrickleAfter));
                bool bTrickled = false, bNextWritten = false;
                // Cameras start shifted against each other, as a real site's do.
                const auto offset = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(dLate + period * cam / nOrdinary));
                if (dLate > 0 && period <= 0) // as fast as read: from its time on
                    std::this_thread::sleep_until(start + offset);
                vemu::CCaptureSchedule schedule(
                    start + offset, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(std::max(period, 1e-9))));
                std::uint64_t nSkipped = 0;
                for (int i = 0; i < nMine;) {
                    if (stopped() || (bFlood && nRunning.load() == 0))
                        break;
                    if (period > 0) {
                        std::this_thread::sleep_until(schedule.Next());
                        std::uint64_t nSkippedNow = 0;
                        const auto now = std::chrono::steady_clock::now();
                        if (pace == Pace::Catch_up) {
                            const auto late = now - schedule.Next();
                            if (late > vemu::CCaptureSchedule::kBacklog)
                                ++m_nLate;
                            const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(late).count();
                            for (long long most = m_nMostLateMicros.load();
                                 micros > most && !m_nMostLateMicros.compare_exchange_weak(most, micros);) {
                            }
                            schedule.Take(schedule.Next(), nSkippedNow);
                        } else if (!schedule.Take(now, nSkippedNow))
                            continue;
                        nSkippedNow = std::min<std::uint64_t>(nSkippedNow, std::uint64_t(nMine - i - 1));
                        nSkipped += nSkippedNow;
                        i += int(nSkippedNow);
                    }
                    if (bTrickleCam && !bTrickled && std::chrono::steady_clock::now() >= trickleAt) {
                        bTrickled = true;
                        const int n = m_Emu.PushSlowFrame(cam, kTrickleBytes, kTrickleFirst, 3000);
                        bTrickleHolds = n > 0;
                        std::lock_guard<std::mutex> l(trickleMu);
                        m_Trickle.nBeganMs = QDateTime::currentMSecsSinceEpoch();
                        m_Trickle.nChannels = n;
                    }
                    vemu::CFaceSnapOptions opt;
                    opt.withFace = IsBurst(cam) || (i % 5) != 4;
                    ++i;
                    const auto before = std::chrono::steady_clock::now();
                    const std::int64_t beforeMs = QDateTime::currentMSecsSinceEpoch();
                    const int delivered = m_Emu.InjectFaceSnap(cam, opt).delivered;
                    if (bTrickled && !bNextWritten) {
                        bTrickleHolds = false;
                        bNextWritten = delivered > 0;
                        std::lock_guard<std::mutex> l(trickleMu);
                        if (bNextWritten)
                            m_Trickle.nNextWrittenMs = beforeMs;
                        else
                            ++m_Trickle.nNotSent;
                    }
                    if (delivered > 0) {
                        if (!bFlood)
                            ++nSent;
                    } else {
                        // No alarm channel is open (the program is ending): the camera sends to no
                        // one and waits for one, rather than making captures for nobody on the
                        // CPUs the program needs to end (a real camera does not run on them).
                        while (!stopped()
                               && !m_Emu.WaitCounters(cam, [](const vemu::CCounters& c) { return c.openAlarmChannels > 0; }, 100)) {
                        }
                    }
                    if (!bFlood)
                        m_nPushMicros += std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - before)
                                             .count();
                }
                if (!bFlood) {
                    m_nSkipped += nSkipped;
                    --nRunning;
                }
            });
        }
        // Each slow device begins its frame again whenever its link is open with none under way,
        // while the cameras push, and notes when its alarm channel ended and when one was open again.
        std::atomic<bool> bPushed{false};
        std::atomic<int> nAgain{0};
        std::vector<std::thread> slowAgain;
        for (int dev = Senders(); dev < m_nCameras; ++dev)
            slowAgain.emplace_back([&, dev] {
                const int pollMs = SlowKind(dev) == Slow::Tail ? 50 : 250;
                bool bOpen = m_Emu.Counters(dev).openAlarmChannels > 0;
                while (!bPushed && !stopped()) {
                    nAgain += PushSlow(dev);
                    m_Emu.WaitCounters(dev, [bOpen](const vemu::CCounters& c) { return (c.openAlarmChannels > 0) != bOpen; },
                                       pollMs);
                    if ((m_Emu.Counters(dev).openAlarmChannels > 0) == bOpen)
                        continue;
                    bOpen = !bOpen;
                    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count();
                    std::lock_guard<std::mutex> l(m_EventsMu);
                    m_LinkEvents.push_back({dev, bOpen, ms});
                }
            });
        // The trickling camera as the camera sees it: when its alarm channel ended and when one was
        // open again; at the end (the stop, or every camera done) the program's log, then the camera
        // goes offline if the trickle still holds its captures (only a stop ends Push then).
        std::thread trickleWatch;
        if (m_nTrickle >= 0 && stop)
            trickleWatch = std::thread([&] {
                const int cam = m_nTrickle;
                while (!bPushed && !stopped()) {
                    std::int64_t began, lost, reopened;
                    {
                        std::lock_guard<std::mutex> l(trickleMu);
                        began = m_Trickle.nBeganMs;
                        lost = m_Trickle.nLostMs;
                        reopened = m_Trickle.nReopenedMs;
                    }
                    if (began == 0 || reopened != 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(250));
                        continue;
                    }
                    const bool bOpen = lost != 0; // waited for: the channel to end, then one to be open again
                    if (!m_Emu.WaitCounters(cam, [bOpen](const vemu::CCounters& c) { return (c.openAlarmChannels > 0) == bOpen; }, 250))
                        continue;
                    std::lock_guard<std::mutex> l(trickleMu);
                    (bOpen ? m_Trickle.nReopenedMs : m_Trickle.nLostMs) = QDateTime::currentMSecsSinceEpoch();
                }
                const QString log = LogText();
                const bool bHolds = bTrickleHolds.load();
                if (bHolds)
                    m_Emu.SetOnline(cam, false);
                std::lock_guard<std::mutex> l(trickleMu);
                m_Trickle.strLog = log;
                if (bHolds)
                    m_Trickle.nOfflineMs = QDateTime::currentMSecsSinceEpoch();
            });
        for (auto& t : threads)
            t.join();
        bPushed = true;
        for (auto& t : slowAgain)
            t.join();
        if (trickleWatch.joinable())
            trickleWatch.join();
        m_nSlowChannels += nAgain;
        m_dPushSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return nSent.load();
    }

    // Captures the cameras skipped in the last Push (Pace::Skip): due while they were held back.
    std::uint64_t Skipped() const { return m_nSkipped.load(); }

    // Rows of the capture store by camera (its index; -1 for rows of no camera of the site).
    std::map<int, int> StoredRowsByCamera() const
    {
        std::map<int, int> rows;
        CSqliteDb db;
        db.Open(StorePath(), CSqliteDb::ReadWrite);
        db.SetBusyTimeout(5000);
        CSqliteQuery q = db.ExecQuery("SELECT DevID, COUNT(*) FROM IPCSnapFace GROUP BY DevID");
        for (; !q.Eof(); q.NextRow())
            rows[CameraOf(q.GetText(0))] += q.GetInt(1);
        return rows;
    }

    // When each row of the capture store was stored, by camera (its index; -1 for rows of no camera
    // of the site): the time its background picture file was written, in ms since 1970, in order.
    std::map<int, std::vector<std::int64_t>> StoredTimesByCamera() const
    {
        std::map<int, std::vector<std::int64_t>> times;
        CSqliteDb db;
        db.Open(StorePath(), CSqliteDb::ReadWrite);
        db.SetBusyTimeout(5000);
        CSqliteQuery q = db.ExecQuery("SELECT BackgroundPicFile, DevID FROM IPCSnapFace");
        for (; !q.Eof(); q.NextRow())
            times[CameraOf(q.GetText(1))].push_back(QFileInfo(q.GetText(0)).lastModified().toMSecsSinceEpoch());
        for (auto& [cam, t] : times)
            std::sort(t.begin(), t.end());
        return times;
    }

    // The camera of a key of the store (-1: none of the site's).
    int CameraOf(const QString& devID) const
    {
        for (int i = 0; i < m_nCameras; ++i)
            if (devID.startsWith(MacText(i), Qt::CaseInsensitive))
                return i;
        return -1;
    }

    // Seconds the last Push took.
    double PushSeconds() const { return m_dPushSeconds; }
    // Seconds the pushing threads spent in the emulator's sends, in all (a send waits while the
    // program has not read the earlier captures of its camera).
    double SendSeconds() const { return double(m_nPushMicros.load()) / 1e6; }

    // The program's scheduler times now (zero while it does not run).
    CSchedTimes SchedTimes() const
    {
        CSchedTimes t;
        const qint64 pid = m_Program.processId();
        for (const auto& [tid, schedstat] : ThreadFiles("schedstat")) {
            const QList<QByteArray> fields = schedstat.simplified().split(' ');
            if (fields.size() < 2)
                continue;
            const double run = fields[0].toDouble() / 1e9;
            t.runSeconds += run;
            t.waitSeconds += fields[1].toDouble() / 1e9;
            if (tid == pid)
                t.mainRunSeconds = run;
            ++t.threads;
        }
        return t;
    }

    // The program's threads counted by their nice (from /proc/<pid>/task/<tid>/stat); empty while it
    // does not run.
    std::map<int, int> ThreadNices() const
    {
        std::map<int, int> counts;
        for (const auto& [tid, stat] : ThreadFiles("stat")) {
            const int nice = vtest::NiceOfStat(stat.constData());
            if (nice != -100)
                ++counts[nice];
        }
        return counts;
    }

    // Rows of the capture store (0 while it cannot be read).
    static int StoredRows()
    {
        try {
            CSqliteDb db;
            db.Open(StorePath(), CSqliteDb::ReadWrite);
            db.SetBusyTimeout(5000);
            return db.ExecScalar("SELECT count(*) FROM IPCSnapFace");
        } catch (const CSqliteError&) {
            return 0;
        }
    }

    // Waits until the store holds nRows rows (as count counts them: by default all), or the count
    // stood still for nQuietMs (by default a minute: a hang guard counted from the last row stored),
    // or the program ended. Returns the rows.
    int WaitStored(int nRows, int nQuietMs = 60000, const std::function<int()>& count = StoredRows)
    {
        int nLast = -1;
        QDeadlineTimer quiet(nQuietMs);
        for (;;) {
            const int n = count();
            if (n != nLast)
                m_tLastGrowth = std::chrono::steady_clock::now();
            if (n >= nRows)
                return n;
            if (n != nLast) {
                nLast = n;
                quiet.setRemainingTime(nQuietMs);
            } else if (quiet.hasExpired() || m_Program.state() != QProcess::Running) {
                return n;
            }
            m_Program.waitForFinished(50);
        }
    }

    // When the last WaitStored saw the row count change last.
    std::chrono::steady_clock::time_point LastGrowth() const { return m_tLastGrowth; }

    // The store as a fresh open finds it, and whether every row's pictures are there.
    // The rows of flooding cameras are left out: a capture of theirs without a face picture has
    // none, since its background is no picture to cut one from.
    CStoreCheck CheckStore() const
    {
        CStoreCheck c;
        CSqliteDb db;
        db.Open(StorePath(), CSqliteDb::ReadWrite);
        c.integrity = db.ExecQuery("PRAGMA integrity_check").GetString(0);
        CSqliteQuery q = db.ExecQuery("SELECT SnapFacePicFile, BackgroundPicFile, DevID FROM IPCSnapFace");
        for (; !q.Eof(); q.NextRow()) {
            if (IsFlood(CameraOf(q.GetText(2))))
                continue;
            ++c.nRows;
            const QString face = q.GetText(0);
            const QString background = q.GetText(1);
            if (face.isEmpty() || !QFile::exists(face))
                ++c.nMissingFace;
            if (background.isEmpty() || !QFile::exists(background))
                ++c.nMissingBackground;
        }
        return c;
    }

    // The program's log of today (its day file, named as this process's own, which lies in
    // another folder).
    QString LogText() const
    {
        const QString name = QFileInfo(CxLog::GetInstance().GetDayFilePath()).fileName();
        return ReadLogFile(m_Home.filePath(QStringLiteral("Log/") + name));
    }

    // Captures the program logged as dropped (no free alarm node).
    int DroppedInLog() const { return int(LogText().count(QStringLiteral("获取空闲人脸抓拍报警节点失败"))); }

    // Asks the program to end as the system does (SIGTERM) and waits for it to end, with a hang
    // guard of nQuietMs counted from its last step towards the end: one of its threads ended or one
    // of its alarm channels closed (rows stored and lines logged do not count: a program that never
    // gets to its end goes on storing the captures that keep coming). True when it ended by itself;
    // its exit code in *pExitCode (-1 when it crashed).
    bool Terminate(int nQuietMs, int* pExitCode)
    {
        if (m_Program.state() == QProcess::NotRunning)
            return false;
        m_Program.terminate();
        std::size_t nFewest = EndingSteps();
        QDeadlineTimer quiet(nQuietMs);
        while (!m_Program.waitForFinished(50) && m_Program.state() != QProcess::NotRunning) {
            const std::size_t n = EndingSteps();
            if (n < nFewest) {
                nFewest = n;
                quiet.setRemainingTime(nQuietMs);
            } else if (quiet.hasExpired()) {
                return false;
            }
        }
        *pExitCode = m_Program.exitStatus() == QProcess::NormalExit ? m_Program.exitCode() : -1;
        return true;
    }

    bool ProgramRunning() const { return m_Program.state() == QProcess::Running; }

    // How the program is now: running, or how it ended (exit code, or the signal that ended it).
    std::string ProgramState() const
    {
        if (m_Program.state() != QProcess::NotRunning)
            return "running";
        if (m_Program.exitStatus() == QProcess::CrashExit)
            return "ended by signal " + std::to_string(m_Program.exitCode());
        return "exited with code " + std::to_string(m_Program.exitCode());
    }
    // The program's process id (0 while it does not run).
    qint64 ProgramPid() const { return m_Program.processId(); }

    // Ends the program at once, as a crash or a power cut would.
    void Kill()
    {
        if (m_Program.state() == QProcess::NotRunning)
            return;
        m_Program.kill();
        m_Program.waitForFinished(10000);
    }

    // Asks the program to end (it has no handler: the system ends it), then kills it.
    void Stop()
    {
        if (m_Program.state() == QProcess::NotRunning)
            return;
        m_Program.terminate();
        if (!m_Program.waitForFinished(5000))
            Kill();
    }

    vemu::CEmulator m_Emu;

private:
    // The file /proc/<pid>/task/<tid>/<name> of each thread of the program with its thread id;
    // none while the program does not run. A thread whose file cannot be read (it ended since the
    // listing) is left out.
    std::vector<std::pair<qint64, QByteArray>> ThreadFiles(const char* name) const
    {
        std::vector<std::pair<qint64, QByteArray>> files;
        const qint64 pid = m_Program.processId();
        if (pid <= 0)
            return files;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(tasks.filePath(tid + QLatin1Char('/') + QLatin1String(name)));
            if (f.open(QIODevice::ReadOnly))
                files.emplace_back(tid.toLongLong(), f.readAll());
        }
        return files;
    }

    // What the program has still to end: its threads and its open alarm channels.
    std::size_t EndingSteps() const
    {
        std::size_t n = ThreadFiles("stat").size();
        for (int i = 0; i < m_nCameras; ++i)
            n += std::size_t(std::max(m_Emu.Counters(i).openAlarmChannels, 0));
        return n;
    }

    static QString StorePath() { return vpaths::Join(vpaths::DataDir(), QStringLiteral("IPCSnapFace.db")); }

    std::string FloodFile() const { return m_Home.filePath(QStringLiteral("flood.bin")).toStdString(); }

    // The start of camera i's key in the store (its MAC address).
    static QString MacText(int i)
    {
        return QStringLiteral("0040487a%1").arg(i + 1, 4, 16, QLatin1Char('0'));
    }

    bool AllArmed() const
    {
        for (int i = 0; i < m_nCameras; ++i)
            if (m_Emu.Counters(i).openAlarmChannels < 1)
                return false;
        return true;
    }

    static bool Fail(std::string* pError, const std::string& what)
    {
        if (pError)
            *pError = what;
        return false;
    }

    int m_nCameras;
    int m_nWidth;
    int m_nHeight;
    QTemporaryDir m_Home;
    QByteArray m_strOldHome;
    QProcess m_Program;
    QString m_strCpus;
    std::function<void(int, vemu::CDeviceSpec&)> m_fnSpec;
    qint64 m_nFileSizeLimit = 0;
    double m_dPushSeconds = 0.0;
    std::atomic<long long> m_nPushMicros{0};
    std::atomic<std::uint64_t> m_nSkipped{0};
    int m_nFlood = 0;
    int m_nBurst = 0;
    // The cameras that send captures: all but the slow devices.
    int Senders() const { return m_nCameras - m_Slow.Count(); }
    // Begins the slow alarm of device dev (SetSlowDevices); returns the channels it began on.
    int PushSlow(int dev)
    {
        constexpr std::uint32_t kLength = tvwire::kMaxPayload;
        switch (SlowKind(dev)) {
        case Slow::Trickle:
            return m_Emu.PushSlowFrame(dev, kLength, 1u << 20, 3000);
        case Slow::Stall:
            return m_Emu.PushSlowFrame(dev, kLength, kLength - (64u << 10), 3000);
        case Slow::Tail: // a tenth of its pace every tenth of a second
            return m_Emu.PushSlowFrame(dev, kLength, kLength - kTailBytes, 100, kTailPace / 10);
        case Slow::Crawl:
            return m_Emu.PushSlowFrame(dev, kLength, 0, CrawlStepMs(), CrawlStepBytes());
        case Slow::None:
            break;
        }
        return 0;
    }
    CSlowDevices m_Slow;
    mutable std::mutex m_EventsMu;
    std::vector<CLinkEvent> m_LinkEvents; // under m_EventsMu
    int m_nLateCameras = 0;
    double m_dLateSeconds = 0.0;
    int m_nOffered = 0;
    int m_nTrickle = -1; // the trickling camera (-1: none) and when it begins
    double m_dTrickleAfter = 0.0;
    CTrickle m_Trickle;
    std::atomic<std::uint64_t> m_nLate{0};
    std::atomic<long long> m_nMostLateMicros{0};
    int m_nSlowChannels = 0; // the alarm channels the slow devices began their frames on
    std::size_t m_nFloodBytes = 0;
    std::chrono::steady_clock::time_point m_tLastGrowth;
    std::string m_strEmulatorNs, m_strClientNs;

    // Moves this thread into the network namespace of the file (empty: stays).
    static bool EnterNetns(const std::string& path)
    {
        if (path.empty())
            return true;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
};

} // namespace loadsite
