// Alarms per second end to end, with pictures of a 1920 x 1080 camera: from the emulated device
// through the device library, the alarm buffers and the alarm thread to the stored rows and
// picture files and the main window. A steady stream of alarms stays below the pending limit,
// and the drops counter must read 0. peak_rss_MB is the process's peak resident memory so far.
//
// Beside them, in the same run, the same work done with the bare libraries: a type-70 picture
// (decode, box, encode) with TurboJPEG, and the stores' rows and files with SQLite in write-ahead
// mode. The lines at the end give the program's cost per alarm against the bare loop's.
#include "AlarmProcessor.h"
#include "ResStoreSchema.h"
#include "alarm_e2e_util.h"
#include "pictures.h"
#include <benchmark/benchmark.h>
#include <vplat/capturepicture.h>
#include <vplat/picture.h>
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <sqlite3.h>
#include <turbojpeg.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kBatch = 100;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Microseconds per item of each benchmark, for the comparison at the end.
std::map<std::string, double> g_usPerItem;
// Median over the repetitions of the type-70 picture work against bare TurboJPEG's.
double g_dType70Ratio = 0.0;

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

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

// Times the loop of a benchmark in wall-clock time per item.
class CPerItem {
public:
    explicit CPerItem(const char* name) : m_name(name), m_start(std::chrono::steady_clock::now()) {}
    void Done(std::int64_t items)
    {
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - m_start).count();
        if (items > 0)
            g_usPerItem[m_name] = us / double(items);
    }
private:
    std::string m_name;
    std::chrono::steady_clock::time_point m_start;
};

// One site for the whole run: the device list and region tree are process singletons.
std::unique_ptr<e2e::CAlarmSite> site;

e2e::CAlarmSite* Site()
{
    if (site)
        return site.get();
    site = std::make_unique<e2e::CAlarmSite>(kWidth, kHeight);
    site->m_Window.m_bKeepPictures = false;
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

// Runs the event loop until the window has kept nTarget alarms; it wakes on each alarm handed
// over, never on a timer (the limit only guards against a hang).
bool WaitGot(std::size_t nTarget, int nLimitMs)
{
    e2e::CAlarmWindow& window = site->m_Window;
    if (window.m_got.size() >= nTarget)
        return true;
    QEventLoop loop;
    const std::function<void()> outer = window.m_onGot;
    window.m_onGot = [&] {
        if (outer)
            outer();
        if (window.m_got.size() >= nTarget)
            loop.quit();
    };
    QTimer::singleShot(nLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    window.m_onGot = outer;
    return window.m_got.size() >= nTarget;
}

enum Kind { PLAIN, TYPE70, MATCH };

// Alarms on their way at once: the device keeps sending while the program works, as a busy
// camera does, and stays well below the pending limit of the alarm buffers.
constexpr long kInFlight = 100;
// Alarms the injector sends in one go once it is let go again.
constexpr long kRefill = 20;

// Pushes alarms from a thread of its own, never more than kInFlight ahead of the window.
class CSteadyInjector {
public:
    CSteadyInjector(e2e::CAlarmSite* site, Kind kind, long nTotal, std::size_t nAlreadyGot, long nAllowed)
        : m_site(site), m_kind(kind), m_nTotal(nTotal), m_nBase(nAlreadyGot), m_nAllowed(nAllowed),
          m_thread([this] { Run(); })
    {
    }
    ~CSteadyInjector()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    // On the window's thread, after each alarm it kept. The injector is woken only once it may
    // send a refill of kRefill alarms, so the window's thread pays a store, not a wake-up, for
    // most alarms (what the window does per alarm is part of the program's figure).
    void Delivered(std::size_t nGot)
    {
        const long nDelivered = long(nGot - m_nBase);
        m_nDelivered.store(nDelivered);
        if (nDelivered < m_nWakeAt.load())
            return;
        {
            std::lock_guard lock(m_mutex);
        }
        m_cv.notify_all();
    }
    long Injected() const { return m_nInjected.load(); }
    // Lets n more alarms go.
    void Allow(long n)
    {
        {
            std::lock_guard lock(m_mutex);
            m_nAllowed += n;
        }
        m_cv.notify_all();
    }

private:
    void Run()
    {
        vemu::CFaceSnapOptions chan1;
        chan1.channel = 1;
        for (long i = 0; i < m_nTotal; ++i) {
            if (m_bStop.load())
                return;
            if (i - m_nDelivered.load() >= kInFlight || i >= AllowedNow()) {
                std::unique_lock lock(m_mutex);
                // Wait until a refill can go at once, or until more are allowed.
                m_nWakeAt.store(std::min(i - kInFlight + kRefill, i));
                m_cv.wait(lock, [&] {
                    return m_bStop || (i < m_nAllowed && i - m_nDelivered.load() < kInFlight);
                });
                m_nWakeAt.store(std::numeric_limits<long>::max());
                if (m_bStop)
                    return;
            }
            if (m_kind == MATCH)
                m_site->m_Emu.InjectMatch(e2e::CAlarmSite::SERVER, 33);
            else
                m_site->m_Emu.InjectFaceSnap(m_kind == PLAIN ? e2e::CAlarmSite::CAM : e2e::CAlarmSite::CAM70, chan1);
            ++m_nInjected;
        }
    }

    long AllowedNow()
    {
        std::lock_guard lock(m_mutex);
        return m_nAllowed;
    }

    e2e::CAlarmSite* m_site;
    Kind m_kind;
    long m_nTotal;
    std::size_t m_nBase;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    long m_nAllowed;
    std::atomic<long> m_nDelivered{0};
    std::atomic<long> m_nWakeAt{std::numeric_limits<long>::max()};
    std::atomic<bool> m_bStop{false};
    std::atomic<long> m_nInjected{0};
    std::thread m_thread;
};

// ---- the stores' work with bare SQLite in write-ahead mode ------------------------------------

QTemporaryDir* g_bareDir = nullptr;

sqlite3* OpenBare(const char* name, const char* createSql)
{
    sqlite3* db = nullptr;
    const std::string path = g_bareDir->filePath(QString::fromLatin1(name)).toStdString();
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, createSql, nullptr, nullptr, nullptr);
    return db;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The store work of one alarm done with the bare libraries; One() false on a failure.
class CBareStore {
public:
    virtual ~CBareStore()
    {
        sqlite3_finalize(m_stmt);
        sqlite3_close(m_db);
    }
    virtual bool One() = 0;
    const char* Error() const { return sqlite3_errmsg(m_db); }
protected:
    // Runs the bound insert once and makes the statement ready for the next.
    bool Step()
    {
        const bool ok = sqlite3_step(m_stmt) == SQLITE_DONE;
        sqlite3_reset(m_stmt);
        return ok;
    }
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    int m_n = 0;
};

// A plain capture: its face and background files, then its row (one autocommit each).
class CBarePlainStore : public CBareStore {
public:
    CBarePlainStore()
        : m_face(vemu::Pictures(kWidth, kHeight).faces.front()),
          m_bg(vemu::Pictures(kWidth, kHeight).scenes.front().jpeg), m_dir(g_bareDir->path().toStdString())
    {
        m_db = OpenBare("bare_snap.db",
                        "CREATE TABLE IF NOT EXISTS IPCSnapFace (ID INTEGER PRIMARY KEY AUTOINCREMENT, DevID VARCHAR(50) NOT NULL,"
                        "ChanIndex INTEGER NOT NULL, SnapFacePicFile VARCHAR(512) NOT NULL, BackgroundPicFile VARCHAR(512),"
                        "FacePicID INTEGER, FacePicScore INTEGER, AlarmTime NUMERIC);"
                        "CREATE INDEX IF NOT EXISTS ChanTime ON IPCSnapFace(DevID, ChanIndex, AlarmTime);");
        sqlite3_prepare_v2(m_db, "INSERT INTO IPCSnapFace(DevID,ChanIndex,SnapFacePicFile,BackgroundPicFile,FacePicID,"
                                 "FacePicScore,AlarmTime) VALUES(?,?,?,?,?,?,?)", -1, &m_stmt, nullptr);
        m_n = int(sqlite3_last_insert_rowid(m_db));
    }
    bool One() override
    {
        ++m_n;
        const std::string facePath = m_dir + "/SnapFacePic_" + std::to_string(m_n) + ".jpg";
        const std::string bgPath = m_dir + "/BackgroundPic_" + std::to_string(m_n) + ".jpg";
        if (!WriteFile(bgPath, m_bg) || !WriteFile(facePath, m_face))
            return false;
        sqlite3_bind_text(m_stmt, 1, "0040485e0012", -1, SQLITE_STATIC);
        sqlite3_bind_int(m_stmt, 2, 1);
        sqlite3_bind_text(m_stmt, 3, facePath.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_stmt, 4, bgPath.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(m_stmt, 5, m_n);
        sqlite3_bind_int(m_stmt, 6, 90);
        sqlite3_bind_double(m_stmt, 7, 46000.5 + m_n / 86400.0);
        return Step();
    }
private:
    const std::vector<std::uint8_t>& m_face;
    const std::vector<std::uint8_t>& m_bg;
    std::string m_dir;
};

// A match alarm: one row with both pictures as BLOBs.
class CBareMatchStore : public CBareStore {
public:
    CBareMatchStore()
        : m_snap(vemu::Pictures(kWidth, kHeight).faces.front()),
          m_registered(vemu::Pictures(kWidth, kHeight).registered.front())
    {
        const char* createSql = nullptr;
        for (const auto& t : vdb::kResStoreTables)
            if (std::strcmp(t.name, "SnapMatchAlarm") == 0)
                createSql = t.sql;
        m_db = OpenBare("bare_res.db", createSql);
        sqlite3_prepare_v2(m_db, vdb::kInsertSnapMatchAlarm, -1, &m_stmt, nullptr);
    }
    bool One() override
    {
        ++m_n;
        sqlite3_bind_text(m_stmt, 1, "0040485e0011", -1, SQLITE_STATIC);
        sqlite3_bind_int(m_stmt, 2, 33);
        sqlite3_bind_double(m_stmt, 3, 0.9);
        for (int i = 4; i <= 13; ++i)
            sqlite3_bind_int(m_stmt, i, m_n);
        sqlite3_bind_blob(m_stmt, 14, m_snap.data(), int(m_snap.size()), SQLITE_STATIC);
        sqlite3_bind_blob(m_stmt, 15, m_registered.data(), int(m_registered.size()), SQLITE_STATIC);
        sqlite3_bind_double(m_stmt, 16, 46000.5 + m_n / 86400.0);
        return Step();
    }
private:
    const std::vector<std::uint8_t>& m_snap;
    const std::vector<std::uint8_t>& m_registered;
};

void RunBare(benchmark::State& state, CBareStore& store, const char* name)
{
    CPerItem timer(name);
    for (auto _ : state) {
        if (!store.One()) {
            state.SkipWithError(store.Error());
            break;
        }
    }
    timer.Done(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_BareStorePlainCapture(benchmark::State& state)
{
    CBarePlainStore store;
    RunBare(state, store, "plain_bare_alone");
}
BENCHMARK(BM_BareStorePlainCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(500);

void BM_BareStoreMatchAlarm(benchmark::State& state)
{
    CBareMatchStore store;
    RunBare(state, store, "match_bare_alone");
}
BENCHMARK(BM_BareStoreMatchAlarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2000);

// Each iteration is a batch of kBatch alarms out of one stream that keeps the program busy, so
// the figure is the program's sustained rate. With a bare store given, each batch is followed by
// as many alarms' store work done with the bare libraries, timed apart: both then see the same
// state of the machine and of its disk (the file writes depend on how much is waiting to be
// written back), which a bare loop run minutes later does not.
void RunBatches(benchmark::State& state, Kind kind, const char* name, CBareStore* pBare = nullptr)
{
    e2e::CAlarmSite* site = Site();
    {
        // Warm-up: the node buffers grow to size.
        CSteadyInjector warm(site, kind, 5, site->m_Window.m_got.size(), 5);
        site->m_Window.m_onGot = [&] { warm.Delivered(site->m_Window.m_got.size()); };
        WaitGot(site->m_Window.m_got.size() + 5, 30000);
    }
    const size_t nBefore = site->m_Window.m_got.size();
    const long nTotal = long(state.max_iterations) * kBatch;
    using Clock = std::chrono::steady_clock;
    double programUs = 0, bareUs = 0;
    CSteadyInjector injector(site, kind, nTotal, nBefore, pBare ? 0 : nTotal);
    site->m_Window.m_onGot = [&] { injector.Delivered(site->m_Window.m_got.size()); };
    long nWanted = 0;
    for (auto _ : state) {
        nWanted += kBatch;
        const auto t0 = Clock::now();
        if (pBare)
            injector.Allow(kBatch);
        if (!WaitGot(nBefore + std::size_t(nWanted), 120000)) {
            state.SkipWithError("alarms missing");
            break;
        }
        const auto t1 = Clock::now();
        programUs += std::chrono::duration<double, std::micro>(t1 - t0).count();
        if (pBare) {
            for (int i = 0; i < kBatch; ++i) {
                if (!pBare->One()) {
                    state.SkipWithError(pBare->Error());
                    break;
                }
            }
            bareUs += std::chrono::duration<double, std::micro>(Clock::now() - t1).count();
        }
    }
    const double n = double(std::max<std::int64_t>(std::int64_t(state.iterations()) * kBatch, 1));
    g_usPerItem[name] = programUs / n;
    if (pBare)
        g_usPerItem[std::string(name) + "_bare"] = bareUs / n;
    site->m_Window.m_onGot = nullptr;
    const long nDelivered = long(site->m_Window.m_got.size() - nBefore);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["program_us"] = programUs / n;
    if (pBare)
        state.counters["bare_us"] = bareUs / n;
    state.counters["drops"] = double(injector.Injected() - nDelivered);
    state.counters["peak_rss_MB"] = PeakRssMB();
    site->m_Window.m_got.clear();
}

void BM_PlainCaptures(benchmark::State& state)
{
    CBarePlainStore bare;
    RunBatches(state, PLAIN, "plain", &bare);
}
void BM_Type70Captures(benchmark::State& state) { RunBatches(state, TYPE70, "type70"); }
void BM_MatchAlarms(benchmark::State& state)
{
    CBareMatchStore bare;
    RunBatches(state, MATCH, "match", &bare);
}

BENCHMARK(BM_PlainCaptures)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Type70Captures)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MatchAlarms)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the type-70 picture: the program's work against bare TurboJPEG ------------------------

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The type-70 work of the alarm path on every scene of the camera's pool, as the picture library's
// capture work does it: the face box drawn into the background's DCT blocks, and for one capture
// in five (those that come without a face picture) the face cut from the background by decoding
// its area and encoded. Beside it, in the same repetition and in alternating order, the whole
// picture decoded, boxed and encoded with the picture helpers, and the same with TurboJPEG alone:
// decode to 32-bit pixels, four filled edges, encode at 4:2:0. Each iteration is
// one repetition over all scenes; the figures are medians over the repetitions of this thread's
// CPU time (all three roads run on it alone), so that work of other threads and processes on a
// busy machine does not count against either side. Wall time is kept too, for the end-to-end
// figures, which are wall time per alarm.
void BM_Type70Picture(benchmark::State& state)
{
    const std::vector<vemu::CScenePicture>& scenes = vemu::Pictures(kWidth, kHeight).scenes;
    tjhandle dec = tjInitDecompress();
    tjhandle enc = tjInitCompress();
    std::vector<unsigned char> pixels;
    unsigned char* jpeg = nullptr;
    unsigned long jpegLen = 0;
    std::vector<double> blockMs, wholeMs, bareMs, bareWallMs, ratios;
    using Clock = std::chrono::steady_clock;
    const double nScenes = double(scenes.size());
    int rep = 0;

    vpic::CDecodeWait wait;
    QByteArray made;
    auto blockRoad = [&]() -> bool {
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            const vemu::CScenePicture& scene = scenes[i];
            const ZOLT_FRECT face = scene.face;
            if (i % 5 == 4
                && vpic::CutCaptureFace(
                           scene.jpeg.data(), scene.jpeg.size(),
                           [&face](const QSize& s) { return CAlarmProcessor::FractionRect(face, s.width(), s.height()); },
                           wait, made)
                           .work
                       != vpic::CaptureWork::Done)
                return false;
            const auto box = [&face](const QSize& s) {
                return CAlarmProcessor::ClipToPicture(CAlarmProcessor::FaceBoxRect(face, s.width(), s.height()),
                                                      s.width(), s.height());
            };
            if (vpic::BoxCapture(scene.jpeg.data(), scene.jpeg.size(), box,
                                 QColor::fromRgba(CAlarmProcessor::FACE_BOX_COLOR), CAlarmProcessor::FACE_BOX_PEN_WIDTH,
                                 wait, made)
                    .work
                != vpic::CaptureWork::Done)
                return false;
        }
        return true;
    };
    auto wholeRoad = [&]() -> bool {
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            const vemu::CScenePicture& scene = scenes[i];
            QImage picture = vpic::Decode(scene.jpeg.data(), scene.jpeg.size());
            const int W = picture.width(), H = picture.height();
            if (i % 5 == 4
                && vpic::EncodeJpeg(vpic::Crop(picture, CAlarmProcessor::FractionRect(scene.face, W, H))).isEmpty())
                return false;
            vpic::DrawRect(picture,
                           CAlarmProcessor::ClipToPicture(CAlarmProcessor::FaceBoxRect(scene.face, W, H), W, H),
                           QColor::fromRgba(CAlarmProcessor::FACE_BOX_COLOR), CAlarmProcessor::FACE_BOX_PEN_WIDTH);
            if (vpic::EncodeJpeg(picture).isEmpty())
                return false;
        }
        return true;
    };
    auto bareRoad = [&]() -> bool {
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            const vemu::CScenePicture& scene = scenes[i];
            int w = 0, h = 0, subsamp = 0, cs = 0;
            tjDecompressHeader3(dec, scene.jpeg.data(), scene.jpeg.size(), &w, &h, &subsamp, &cs);
            pixels.resize(std::size_t(w) * h * 4);
            tjDecompress2(dec, scene.jpeg.data(), scene.jpeg.size(), pixels.data(), w, w * 4, h, TJPF_BGRA, 0);
            if (i % 5 == 4) {
                const QRect a = vpic::ClampRect(CAlarmProcessor::FractionRect(scene.face, w, h), QSize(w, h));
                if (tjCompress2(enc, pixels.data() + (std::size_t(a.top()) * w + a.left()) * 4, a.width(), w * 4,
                                a.height(), TJPF_BGRX, &jpeg, &jpegLen, TJSAMP_420, 90, 0)
                    != 0)
                    return false;
            }
            const QRect box = CAlarmProcessor::ClipToPicture(CAlarmProcessor::FaceBoxRect(scene.face, w, h), w, h);
            auto* px = reinterpret_cast<std::uint32_t*>(pixels.data());
            auto fill = [&](int x0, int y0, int bw, int bh) {
                for (int y = y0; y < y0 + bh; ++y)
                    std::fill_n(px + std::size_t(y) * w + x0, bw, 0xFF00FF00u);
            };
            fill(box.left(), box.top(), box.width(), 2);
            fill(box.left(), box.bottom() - 1, box.width(), 2);
            fill(box.left(), box.top(), 2, box.height());
            fill(box.right() - 1, box.top(), 2, box.height());
            if (tjCompress2(enc, pixels.data(), w, w * 4, h, TJPF_BGRX, &jpeg, &jpegLen, TJSAMP_420, 90, 0) != 0)
                return false;
        }
        return true;
    };
    auto timed = [&](auto& road, std::vector<double>& into, std::vector<double>* wallInto = nullptr) -> bool {
        const auto w0 = Clock::now();
        const double t0 = ThreadCpuMs();
        const bool ok = road();
        into.push_back((ThreadCpuMs() - t0) / nScenes);
        if (wallInto)
            wallInto->push_back(std::chrono::duration<double, std::milli>(Clock::now() - w0).count() / nScenes);
        return ok;
    };

    for (auto _ : state) {
        // The order turns with each repetition, so that neither road always runs on a warm cache.
        bool ok = true;
        if (rep++ % 2 == 0)
            ok = timed(blockRoad, blockMs) && timed(wholeRoad, wholeMs) && timed(bareRoad, bareMs, &bareWallMs);
        else
            ok = timed(bareRoad, bareMs, &bareWallMs) && timed(wholeRoad, wholeMs) && timed(blockRoad, blockMs);
        if (!ok) {
            state.SkipWithError("picture work failed");
            break;
        }
        ratios.push_back(blockMs.back() / bareMs.back());
    }
    const double block = Median(blockMs), whole = Median(wholeMs), bare = Median(bareMs);
    g_usPerItem["type70_picture"] = block * 1000.0;
    g_usPerItem["type70_whole"] = whole * 1000.0;
    g_usPerItem["type70_bare"] = bare * 1000.0;
    g_usPerItem["type70_bare_wall"] = Median(bareWallMs) * 1000.0;
    g_dType70Ratio = Median(ratios);
    state.counters["blocks_ms"] = block;
    state.counters["whole_ms"] = whole;
    state.counters["bare_ms"] = bare;
    state.counters["blocks_per_bare"] = g_dType70Ratio;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(scenes.size()));
    tjFree(jpeg);
    tjDestroy(dec);
    tjDestroy(enc);
}
BENCHMARK(BM_Type70Picture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

void PrintRatio(const char* what, const char* program, const char* bare)
{
    if (!g_usPerItem.count(program) || !g_usPerItem.count(bare))
        return;
    const double p = g_usPerItem[program], b = g_usPerItem[bare];
    std::printf("%-44s program %9.1f us  bare %9.1f us  program/bare %.2f  (rate %.2f of bare)\n", what, p, b, p / b,
                b / p);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    if (!std::getenv("VISAGIO_HOME"))
        setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QTemporaryDir bare;
    g_bareDir = &bare;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nper alarm, program against the bare libraries in this run:\n");
    std::printf("type-70 picture work, thread CPU time, medians of interleaved repetitions over the camera's scenes "
                "(one in five without a face picture):\n");
    PrintRatio("  box in the DCT blocks vs TurboJPEG road", "type70_picture", "type70_bare");
    PrintRatio("  whole decode, box, encode vs TurboJPEG road", "type70_whole", "type70_bare");
    if (g_dType70Ratio > 0)
        std::printf("  median of the per-repetition ratios (blocks/TurboJPEG): %.3f (target at most 0.35)\n",
                    g_dType70Ratio);
    PrintRatio("type-70 captures end to end vs bare picture (wall)", "type70", "type70_bare_wall");
    PrintRatio("plain captures end to end vs bare store", "plain", "plain_bare");
    PrintRatio("  (the bare loop run alone, later)", "plain", "plain_bare_alone");
    PrintRatio("match alarms end to end vs bare store", "match", "match_bare");
    PrintRatio("  (the bare loop run alone, later)", "match", "match_bare_alone");
    // The site's threads end here, while the libraries they use are still alive.
    site.reset();
    g_bareDir = nullptr;
    return 0;
}
