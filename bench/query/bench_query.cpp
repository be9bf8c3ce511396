// The query view against the result cache and the emulated face analysis server:
//  - a page of 100 face captures with their thumbnails out of a cache of 100,000 rows, the first
//    and the last page, beside a bare SQLite and TurboJPEG loop over the same rows;
//  - the face-capture search worker's rows per second from the server into the cache, beside the
//    device library's search loop alone.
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

// The worker of the face-capture page: the server's captures of a day into the cache.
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
BENCHMARK(BM_SearchWorkerRowsPerSecond)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_BareSearchLoop)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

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
