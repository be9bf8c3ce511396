// The live monitoring page under load, each figure beside a bare-library loop over the same work:
//  - SixteenPanes: the emulator runs as its own process with four cameras of four channels, 704 x
//    576 at 10 frames per second; page 0 of the main window plays all 16 in a 4x4 grid. Reported:
//    CPU of this process in percent of one core (receiving, decoding, painting), frames painted per
//    second, and the same decoding and painting of 160 frames per second done directly with
//    libjpeg-turbo and QPainter ("bare_cpu_pct").
//  - AlarmsAt100PerSecond: with the 16 panes playing, 100 alarms a second reach the page on the UI
//    thread (half face captures of a shown point, half blacklist matches): the face list, the
//    alarm list and the alarm pictures update. Reported: the UI thread's CPU time per alarm beyond
//    its time without alarms, the handler's own time per alarm, and the bare work of one alarm
//    (decoding the face picture and making its thumbnail with libjpeg-turbo and QImage).
#include "AlarmInfo.h"
#include "AlarmListDlg.h"
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "FaceListDlg.h"
#include "PreviewDlg.h"
#include "RgnUnitManager.h"
#include "SysSetting.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "VisagioDlg.h"
#include <QApplication>
#include <QTemporaryDir>
#include "pictures.h"
#include "telvane.h"
#include "video.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "target_paths.h" // paths of this build (visagio_target_paths)

extern char** environ;

namespace {

QTemporaryDir* g_dir = nullptr;

double ProcessCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the event loop for ms milliseconds, sleeping while no event comes (as the program's own
// loop does), so the figures hold the program's work and not a loop that polls.
void Run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitFor(const std::function<bool()>& cond, int ms)
{
    // Looks again at every event and at least every 10 ms, sleeping in the event loop between.
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return cond();
        Run(10);
    }
    return true;
}

// The emulator program with the scenario; the devices' ports are read from its start-up lines.
class EmulatorProcess {
public:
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
        close(out[1]);
        if (rc != 0)
            return false;
        m_out = fdopen(out[0], "r");
        char buf[512];
        while (std::fgets(buf, sizeof buf, m_out)) {
            int dev = -1;
            unsigned port = 0;
            char addr[64] = {};
            if (std::sscanf(buf, "device %d %*s type %*d listening %63[0-9.]:%u", &dev, addr, &port) == 3 && dev >= 0) {
                if (int(m_ports.size()) <= dev)
                    m_ports.resize(size_t(dev) + 1);
                m_ports[size_t(dev)] = {addr, std::uint16_t(port)};
            }
            if (std::strncmp(buf, "ready", 5) == 0)
                return !m_ports.empty();
        }
        return false;
    }
    ~EmulatorProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_out)
            fclose(m_out);
    }
    std::vector<std::pair<std::string, std::uint16_t>> m_ports;

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

// The page with 16 panes playing, made once for both benchmarks.
struct Site {
    EmulatorProcess emu;
    std::unique_ptr<CVisagioDlg> dlg;
    CPreviewDlg* page = nullptr;
    std::vector<int> chanIDs;
    QString camID;
    bool ok = false;

    Site()
    {
        const std::string scenario = g_dir->filePath(QStringLiteral("live.json")).toStdString();
        std::ofstream f(scenario);
        f << R"({"devices":[)";
        for (int i = 0; i < 4; ++i) {
            f << (i ? "," : "") << R"({"name":"cam)" << i << R"(","address":"127.0.0.)" << (30 + i)
              << R"(","port":0,"type":70,"mac":"00:40:48:7c:00:0)" << i << R"(","serial":"ZEV-BENCH-)" << i
              << R"(","accounts":[{"user":"admin","password":"bench"}],"analogChannels":4,"startAnalogChannel":1,)"
              << R"("frameRate":10,"pictureWidth":704,"pictureHeight":576})";
        }
        f << "]}";
        f.close();
        if (!emu.Start(scenario) || emu.m_ports.size() != 4)
            return;
        ZOLT_Init();
        if (!theApp.OpenDatabases())
            return;
        std::vector<vdemo::CDemoDevice> devices;
        for (int i = 0; i < 4; ++i) {
            vdemo::CDemoDevice d;
            d.strName = QStringLiteral("cam%1").arg(i);
            d.strAddress = QString::fromStdString(emu.m_ports[size_t(i)].first);
            d.nPort = emu.m_ports[size_t(i)].second;
            d.strUser = QStringLiteral("admin");
            d.strPassword = QStringLiteral("bench");
            devices.push_back(d);
        }
        QStringList log;
        if (vdemo::SetupDemo(devices, &log) != vdemo::RESULT_DONE)
            return;
        CUser user;
        user.SetUserName(QStringLiteral("admin"));
        user.m_nLevel = 2;
        user.m_nPriviledge = USER_RIGHT_ALL;
        CUserManager::SetCurUser(user);
        dlg = std::make_unique<CVisagioDlg>();
        vmsg::SetMainWindow(dlg->GetSafeHwnd());
        dlg->show();
        dlg->setWindowState(Qt::WindowNoState);
        dlg->setGeometry(0, 0, 1920, 1080);
        page = &dlg->m_PreviewDlg;
        CRgnUnitManager::GetInstance()->GetAllChanIDs(chanIDs);
        page->ApplyDivision(3);
        std::vector<CRegionPtr> regions;
        CRgnUnitManager::GetInstance()->GetAllRegions(regions);
        if (regions.empty())
            return;
        page->StartRegionRealPlay(regions.front()->GetRegionID());
        ok = WaitFor([this] {
            for (int i = 0; i < 16; ++i)
                if (page->GetOutputGroup().GetOutput(i)->PaintedFrames() < 5)
                    return false;
            return true;
        }, 30000);
        camID = CRgnUnitManager::GetInstance()->GetRgnUnitByID(chanIDs[0])->GetChannel()->GetDevID();
    }
    quint64 Painted() const
    {
        quint64 n = 0;
        for (int i = 0; i < 16; ++i)
            n += page->GetOutputGroup().GetOutput(i)->PaintedFrames();
        return n;
    }
};

Site* g_site = nullptr;

Site& TheSite()
{
    if (!g_site)
        g_site = new Site;
    return *g_site;
}

// Decodes a JPEG with libjpeg-turbo into an RGB32 image.
QImage Decode(tjhandle tj, const std::vector<std::uint8_t>& jpeg)
{
    int w = 0, h = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs) != 0)
        return QImage();
    QImage img(w, h, QImage::Format_RGB32);
    tjDecompress2(tj, jpeg.data(), jpeg.size(), img.bits(), w, int(img.bytesPerLine()), h, TJPF_BGRX, 0);
    return img;
}

void BM_SixteenPanes(benchmark::State& state)
{
    Site& site = TheSite();
    if (!site.ok) {
        state.SkipWithError("site set-up failed");
        return;
    }
    Run(500);
    const quint64 painted0 = site.Painted();
    const double cpu0 = ProcessCpu();
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state)
        Run(1000);
    const double seconds = double(wall.elapsed()) / 1000.0;
    const double cpu = ProcessCpu() - cpu0;
    const double painted = double(site.Painted() - painted0);

    // The same work done directly: 160 frames a second decoded and painted into a pane-sized image.
    const std::vector<std::uint8_t> frame = vemu::DrawVideoFrame("cam0", 1, 704, 576, 0, 1);
    tjhandle tj = tjInitDecompress();
    const QSize pane = site.page->GetOutputGroup().GetOutput(0)->size();
    QImage target(pane, QImage::Format_RGB32);
    const double bare0 = ProcessCpu();
    QElapsedTimer bareWall;
    bareWall.start();
    for (int n = 0; n < 160; ++n) {
        const QImage img = Decode(tj, frame);
        QPainter p(&target);
        p.drawImage(target.rect(), img);
    }
    const double bareCpu = ProcessCpu() - bare0;
    tjDestroy(tj);

    state.counters["cpu_pct"] = seconds > 0 ? cpu / seconds * 100.0 : 0;
    state.counters["painted_per_s"] = seconds > 0 ? painted / seconds : 0;
    state.counters["bare_cpu_pct"] = bareCpu * 100.0;
    state.counters["ratio"] = bareCpu > 0 ? (cpu / seconds) / bareCpu : 0;
}
BENCHMARK(BM_SixteenPanes)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AlarmsAt100PerSecond(benchmark::State& state)
{
    Site& site = TheSite();
    if (!site.ok) {
        state.SkipWithError("site set-up failed");
        return;
    }
    const vemu::CPicturePool& pool = vemu::Pictures(704, 576);
    CFaceSnapAlarmInfo face;
    face.m_strDevID = site.camID;
    face.m_nChannel = 1;
    CSnapMatchAlarmInfo match;
    match.m_strDevID = site.camID;
    match.m_nChannel = 2;
    match.m_fSimilarity = 0.91f;
    std::strcpy(match.m_PersonInfo.sName, "bench");
    match.m_PersonInfo.bySex = 1;
    const auto& reg = pool.registered.front();
    match.SetBlacklistPicture(reg.data(), UINT(reg.size()));

    // The UI thread without alarms first.
    Run(300);
    const double idle0 = ThreadCpu();
    Run(1000);
    const double idlePerSecond = ThreadCpu() - idle0;

    std::uint64_t alarms = 0;
    double handler = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto& picture = pool.faces[alarms % pool.faces.size()];
        const double now = CUtilFunction::OleNow();
        QElapsedTimer t;
        t.start();
        if (alarms % 2 == 0) {
            face.SetFacePicture(picture.data(), UINT(picture.size()));
            face.m_dtAlarmTime = now;
            face.m_dwFacePicID = DWORD(alarms);
            site.page->OnNewAlarm(LPARAM(&face), WPARAM(ALARM_FACE_SNAP));
        } else {
            match.SetSnapPicture(picture.data(), UINT(picture.size()));
            match.m_dtAlarmTime = now;
            match.m_nAlarmID = int(alarms);
            site.page->OnNewAlarm(LPARAM(&match), WPARAM(ALARM_SNAP_MATCH));
        }
        handler += double(t.nsecsElapsed()) / 1e9;
        ++alarms;
    });
    timer.start();
    const double busy0 = ThreadCpu();
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state)
        Run(1000);
    timer.stop();
    const double seconds = double(wall.elapsed()) / 1000.0;
    const double busy = ThreadCpu() - busy0;

    // The bare work of one alarm: decode the face picture and make the 100 x 95 thumbnail.
    tjhandle tj = tjInitDecompress();
    const int bareN = 200;
    const double bare0 = ThreadCpu();
    for (int n = 0; n < bareN; ++n) {
        const QImage img = Decode(tj, pool.faces[size_t(n) % pool.faces.size()]);
        const QImage thumb = img.scaled(100, 95, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(thumb.constBits());
    }
    const double bare = (ThreadCpu() - bare0) / bareN;
    tjDestroy(tj);

    const double extra = busy - idlePerSecond * seconds;
    state.counters["alarms_per_s"] = seconds > 0 ? double(alarms) / seconds : 0;
    state.counters["ui_ms_per_alarm"] = alarms ? extra * 1e3 / double(alarms) : 0;
    state.counters["handler_ms_per_alarm"] = alarms ? handler * 1e3 / double(alarms) : 0;
    state.counters["bare_ms_per_alarm"] = bare * 1e3;
    state.counters["face_list"] = site.page->GetFaceList()->GetItemCount();
    state.counters["alarm_rows"] = site.page->GetAlarmList()->GetAlarmList()->GetItemCount();
}
BENCHMARK(BM_AlarmsAt100PerSecond)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_site) {
        // The page ends as the program ends it; then the emulator.
        if (g_site->dlg) {
            CSysSetting::GetInstance()->m_bNotifyQuit = 0;
            CSysSetting::GetInstance()->m_nQuitMode = 0;
            g_site->dlg->OnClose();
            g_site->dlg.reset();
        }
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        CSysSetting::DestroyInstance();
        ZOLT_Cleanup();
        delete g_site;
        g_site = nullptr;
    }
    g_dir = nullptr;
    return 0;
}
