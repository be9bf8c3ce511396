// The query view against the result cache and the emulated face analysis server:
//  - a page of 100 face captures with their thumbnails out of a cache of 100,000 rows, the first
//    and the last page, beside a bare SQLite and TurboJPEG loop over the same rows;
//  - the face-capture search worker's rows per second from the server into the cache, beside the
//    device library's search loop alone;
//  - a capture camera's query: a day of one channel's captures out of a capture store of a million
//    rows copied with their pictures into the cache, beside the bare indexed SQLite query plus
//    reading each row's picture file (interleaved, so both see the same machine).
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "FaceSnapQueryDlg.h"
#include "RgnUnitManager.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "emulator.h"
#include "faceserver.h"
#include "pictures.h"
#include <benchmark/benchmark.h>
#include <telvane.h>
#include <vplat/paths.h>
#include <QApplication>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <turbojpeg.h>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRows = 100000;
constexpr int kPageSize = 100;
const QString kDevID = QStringLiteral("0040485e00aa8000");

double Ole(const QDateTime& t)
{
    return double(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).secsTo(t)) / 86400.0;
}

void FillCache()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const auto& faces = vemu::Pictures(1920, 1080).faces;
    CSQLiteCache& cache = theApp.m_CacheStore;
    cache.ClearFaceSnapAlarm();
    cache.BeginTransaction();
    const QDateTime base(QDate::currentDate().addDays(-2), QTime(0, 0));
    for (int i = 0; i < kRows; ++i) {
        const auto& face = faces[std::size_t(i) % faces.size()];
        CCapturePicRecord r;
        std::strncpy(r.m_szDevID, kDevID.toLatin1().constData(), sizeof r.m_szDevID - 1);
        r.m_nChanIndex = 1;
        r.m_nFacePicID = i + 1;
        r.m_dtAlarmTime = Ole(base.addSecs(i));
        r.m_pPicData = face.data();
        r.m_nPicLen = int(face.size());
        cache.InsertSnapShotAlarm(&r, kDevID, 1);
    }
    cache.EndTransaction();
}

CAlarmQueryCond Cond(int page)
{
    CAlarmQueryCond c;
    c.m_ChanKeys = {{kDevID, 1}};
    c.m_nLimit = kRows;
    c.m_nPageSize = kPageSize;
    c.m_nPageNo = page;
    c.m_dtStart = Ole(QDateTime(QDate::currentDate().addDays(-3), QTime(0, 0)));
    c.m_dtEnd = Ole(QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)));
    return c;
}

// Page 1 or the last page, as the page reads it: rows, pictures decoded and scaled to 100 x 100.
void BM_ShowPage(benchmark::State& state)
{
    FillCache();
    const CAlarmQueryCond cond = Cond(int(state.range(0)));
    std::vector<CFaceSnapItem*> items;
    QList<QImage> images;
    for (auto _ : state) {
        theApp.m_CacheStore.GetFaceSnapAlarm(cond, items, &images, 100, 100);
        if (items.size() != std::size_t(kPageSize)) {
            state.SkipWithError("page not full");
            break;
        }
        for (auto* p : items)
            delete p;
        items.clear();
    }
    state.counters["rows"] = double(kPageSize);
}
BENCHMARK(BM_ShowPage)->Arg(1)->Arg(kRows / kPageSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows with SQLite and TurboJPEG alone (an index-free scan ordered by time, the page's
// pictures decoded at an eighth of their size or more, as a thumbnail needs).
void BM_BareShowPage(benchmark::State& state)
{
    FillCache();
    sqlite3* db = nullptr;
    sqlite3_open_v2(vpaths::Join(vpaths::DataDir(), QStringLiteral("CacheData.db")).toUtf8().constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT FacePicData FROM FaceSnapAlarm WHERE DevID = ? AND ChanIndex = 1 "
                           "ORDER BY AlarmTime DESC LIMIT 100 OFFSET ?", -1, &stmt, nullptr);
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels;
    const int offset = int(state.range(0) - 1) * kPageSize;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, kDevID.toLatin1().constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, offset);
        int n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0));
            const int len = sqlite3_column_bytes(stmt, 0);
            int w = 0, h = 0, ss = 0, cs = 0;
            tjDecompressHeader3(tj, blob, unsigned(len), &w, &h, &ss, &cs);
            pixels.resize(std::size_t(w) * h * 4);
            tjDecompress2(tj, blob, unsigned(len), pixels.data(), w, w * 4, h, TJPF_BGRA, 0);
            ++n;
        }
        sqlite3_reset(stmt);
        if (n != kPageSize) {
            state.SkipWithError("page not full");
            break;
        }
    }
    tjDestroy(tj);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_BareShowPage)->Arg(1)->Arg(kRows / kPageSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the search worker ------------------------------------------------------------------------

vemu::CEmulator* g_emu = nullptr;
QString g_serverID;
constexpr int kHistory = 20000;

bool StartServer()
{
    if (g_emu)
        return true;
    g_emu = new vemu::CEmulator;
    vemu::CDeviceSpec s;
    s.name = "server";
    s.type = 177;
    s.accounts = {{"admin", "bench-pw"}};
    s.analogChannels = 1;
    s.mac = {0x00, 0x40, 0x48, 0x5e, 0x00, 0xaa};
    std::string err;
    if (g_emu->AddDevice(s, &err) < 0 || !g_emu->Start(&err))
        return false;
    g_emu->FaceServer(0)->FillHistory(kHistory, QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch(), 1);
    vdemo::CDemoDevice d;
    d.strName = QStringLiteral("server");
    d.strAddress = QString::fromStdString(g_emu->Address(0));
    d.nPort = g_emu->Port(0);
    d.strUser = QStringLiteral("admin");
    d.strPassword = QStringLiteral("bench-pw");
    QStringList log;
    if (vdemo::SetupDemo({d}, &log) != vdemo::RESULT_DONE)
        return false;
    for (const CDevicePtr& p : CDeviceManager::GetInstance()->GetAllDevices())
        g_serverID = p->GetDevID();
    return !g_serverID.isEmpty();
}

// The worker of the face-capture page: the server's captures of a day into the cache. Every run
// after the first starts by dropping the previous run's 20,000 rows, as a new search does.
void BM_SearchWorkerRowsPerSecond(benchmark::State& state)
{
    if (!StartServer()) {
        state.SkipWithError("server");
        return;
    }
    CFaceSnapQueryDlg page;
    page.m_QueryCond.m_ChanKeys = {{g_serverID, 1}};
    page.m_QueryCond.m_dtStart = Ole(QDateTime(QDate::currentDate(), QTime(0, 0)));
    page.m_QueryCond.m_dtEnd = Ole(QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
    // The rows of the page benchmarks are not this search's to clear.
    theApp.m_CacheStore.ClearFaceSnapAlarm();
    std::int64_t rows = 0;
    for (auto _ : state) {
        page.m_nFoundCount = 0;
        page.DoProcessFaceSnapQuery();
        rows += page.m_nFoundCount;
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchWorkerRowsPerSecond)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The device library's search loop alone over the same captures.
void BM_BareSearchLoop(benchmark::State& state)
{
    if (!StartServer()) {
        state.SkipWithError("server");
        return;
    }
    const int32_t login = ZOLT_Login_V30(g_emu->Address(0).c_str(), g_emu->Port(0), "admin", "bench-pw", nullptr);
    ZOLT_SNAPPIC_FIND_COND cond{};
    cond.lChannel = 1;
    const QDate day = QDate::currentDate();
    cond.struStartTime = ZOLT_TIME{day.year(), day.month(), day.day(), 0, 0, 0};
    cond.struStopTime = ZOLT_TIME{day.year(), day.month(), day.day(), 23, 59, 59};
    auto result = std::make_unique<ZOLT_SNAPPIC_RESULT>();
    std::int64_t rows = 0;
    for (auto _ : state) {
        const int32_t find = ZOLT_FindSnapPicture(login, &cond);
        while (ZOLT_FindNextSnapPic(find, result.get()) == ZOLT_FIND_SUCCESS)
            ++rows;
        ZOLT_FindSnapPicClose(find);
    }
    ZOLT_Logout(login);
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSearchLoop)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a capture camera's query from the capture store ------------------------------------------

constexpr int kStoreRows = 1000000;
constexpr int kStoreChannels = 4;
constexpr int kRowsPerChanDay = 1000;   // a capture every 86.4 s on each channel
const QString kCamID = QStringLiteral("0040485e00bb8000");
constexpr int kQueryDay = 100;          // days after the first capture

QDateTime StoreBase()
{
    return QDateTime(QDate::currentDate().addDays(-300), QTime(0, 0));
}

// A million captures of four channels in the capture store; the face files of the queried day of
// channel 1 are written (the other rows are never read).
bool FillCaptureStore()
{
    static int done = 0;
    if (done)
        return done > 0;
    done = -1;
    const auto& faces = vemu::Pictures(1920, 1080).faces;
    const QString dir = vpaths::Join(vpaths::DataDir(), QStringLiteral("benchfaces"));
    QDir().mkpath(dir);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(vpaths::Join(vpaths::DataDir(), QStringLiteral("IPCSnapFace.db")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db, 60000);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO IPCSnapFace(DevID,ChanIndex,SnapFacePicFile,BackgroundPicFile,FacePicID,"
                           "FacePicScore,AlarmTime) VALUES(?,?,?,'',?,80,?)", -1, &ins, nullptr);
    const double base = Ole(StoreBase());
    const QByteArray dev = kCamID.toLatin1();
    for (int i = 0; i < kStoreRows; ++i) {
        const int chan = 1 + i % kStoreChannels;
        const int n = i / kStoreChannels;   // the row's place on its channel
        const double t = base + double(n) / kRowsPerChanDay;
        QByteArray file = QStringLiteral("%1/%2_%3.jpg").arg(dir).arg(chan).arg(n).toUtf8();
        if (chan == 1 && n / kRowsPerChanDay == kQueryDay) {
            const auto& face = faces[std::size_t(n) % faces.size()];
            QFile f(QString::fromUtf8(file));
            if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(face.data()), qint64(face.size())) != qint64(face.size()))
                return false;
        }
        sqlite3_bind_text(ins, 1, dev.constData(), int(dev.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, chan);
        sqlite3_bind_text(ins, 3, file.constData(), int(file.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 4, n + 1);
        sqlite3_bind_double(ins, 5, t);
        if (sqlite3_step(ins) != SQLITE_DONE)
            return false;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    done = 1;
    return true;
}

// The queried day, slightly inside its first and last capture.
std::pair<double, double> QueryDay()
{
    const double base = Ole(StoreBase());
    return {base + kQueryDay - 1e-7, base + kQueryDay + double(kRowsPerChanDay - 1) / kRowsPerChanDay + 1e-7};
}

// The same rows with SQLite alone through the same index, and every row's picture file read.
int BareDayQuery(sqlite3_stmt* stmt, std::vector<char>& buf)
{
    const auto [start, end] = QueryDay();
    const QByteArray dev = kCamID.toLatin1();
    sqlite3_bind_text(stmt, 1, dev.constData(), int(dev.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, 1);
    sqlite3_bind_double(stmt, 3, start);
    sqlite3_bind_double(stmt, 4, end);
    int n = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const char* path = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4));
        if (FILE* f = std::fopen(path, "rb")) {
            std::fseek(f, 0, SEEK_END);
            const long size = std::ftell(f);
            std::fseek(f, 0, SEEK_SET);
            buf.resize(std::size_t(std::max(0L, size)));
            if (size > 0 && std::fread(buf.data(), 1, std::size_t(size), f) == std::size_t(size))
                ++n;
            std::fclose(f);
        }
    }
    sqlite3_reset(stmt);
    return n;
}

// A day of a capture camera's captures into the cache as the face-capture page's worker copies
// them, interleaved with the bare query; the figure is the program's time, the bare time and the
// ratio are counters.
void BM_CaptureDayQueryOfAMillion(benchmark::State& state)
{
    if (!FillCaptureStore()) {
        state.SkipWithError("capture store");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(vpaths::Join(vpaths::DataDir(), QStringLiteral("IPCSnapFace.db")).toUtf8().constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID, FacePicID, FacePicScore, AlarmTime, SnapFacePicFile FROM IPCSnapFace "
                           "WHERE DevID = ? AND ChanIndex = ? AND AlarmTime BETWEEN ? AND ?", -1, &stmt, nullptr);
    std::vector<char> buf;
    const auto [start, end] = QueryDay();
    using Clock = std::chrono::steady_clock;
    double programS = 0, bareS = 0;
    int rows = 0;
    for (auto _ : state) {
        theApp.m_CacheStore.ClearFaceSnapAlarm();
        const auto t0 = Clock::now();
        rows = theApp.m_IPCSnapStore.QuerySnapFace2CacheFile(kCamID, 1, start, end);
        const auto t1 = Clock::now();
        const int bare = BareDayQuery(stmt, buf);
        const auto t2 = Clock::now();
        if (rows != kRowsPerChanDay || bare != kRowsPerChanDay) {
            state.SkipWithError("day not complete");
            break;
        }
        const double p = std::chrono::duration<double>(t1 - t0).count();
        programS += p;
        bareS += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(p);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    const double n = double(state.iterations());
    state.counters["rows"] = rows;
    state.counters["bare_ms"] = n > 0 ? bareS / n * 1000.0 : 0.0;
    state.counters["program_ms"] = n > 0 ? programS / n * 1000.0 : 0.0;
    state.counters["x_bare"] = bareS > 0 ? programS / bareS : 0.0;
}
BENCHMARK(BM_CaptureDayQueryOfAMillion)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    if (!ZOLT_Init() || !theApp.OpenDatabases())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CRgnUnitManager::DeleteInstance();
    CDeviceManager::DeleteInstance();
    delete g_emu;
    ZOLT_Cleanup();
    return 0;
}
