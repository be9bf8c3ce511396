// Store throughput: capture-store inserts (face ~6 KB and background ~200 KB picture files written
// as the settings ask) and match-alarm inserts with both pictures as BLOBs; the capture store's
// start over the list of pictures a run left.
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"
#include "SysSetting.h"
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vplat/paths.h>
#include <optional>
#include <unistd.h>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(gen());
    return v;
}

void BM_CaptureStoreInsert(benchmark::State& state)
{
    const bool savePictures = state.range(0) != 0;
    QTemporaryDir pics;
    CSysSetting* s = CSysSetting::GetInstance();
    s->SetSnapFacePicPath(pics.path() + "/face");
    s->SetBackgroundPicPath(pics.path() + "/bg");
    s->m_bSaveSnapFacePic = savePictures;
    s->m_bSaveBackgroundPic = savePictures;
    CSQLiteIPCSnap store;
    store.SetDeviceAddressFn([](const QString&) { return QStringLiteral("192.168.1.64"); });
    if (!store.OpenConnection()) {
        state.SkipWithError("open failed");
        return;
    }
    const auto face = RandomBytes(6 * 1024, 1);
    const auto bg = RandomBytes(200 * 1024, 2);
    DWORD picId = 0;
    for (auto _ : state) {
        CFaceSnapRecord r;
        r.m_pFacePic = face.data();
        r.m_nFacePicLen = unsigned(face.size());
        r.m_pBackgroundPic = bg.data();
        r.m_nBackgroundPicLen = unsigned(bg.size());
        r.m_dwFacePicID = ++picId;
        r.m_dwFaceScore = 90;
        r.m_dtAlarmTime = 45000.5 + picId / 86400.0;
        if (!store.InsertSnapFaceAlarm(&r, "aabbccddeeff8000", 1)) {
            state.SkipWithError("insert failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(savePictures ? state.iterations() * int64_t(face.size() + bg.size()) : 0);
}
BENCHMARK(BM_CaptureStoreInsert)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchAlarmInsert(benchmark::State& state)
{
    CSQLiteResStore store;
    if (!store.OpenConnection()) {
        state.SkipWithError("open failed");
        return;
    }
    const auto snap = RandomBytes(6 * 1024, 3);
    const auto blist = RandomBytes(state.range(0) * 1024, 4);
    CMatchAlarmRecord a;
    a.m_SnapPic.Assign(snap.data(), unsigned(snap.size()));
    a.m_BlackListPic.Assign(blist.data(), unsigned(blist.size()));
    a.m_fSimilarity = 0.9f;
    a.m_dtAlarmTime = 45000.5;
    for (auto _ : state) {
        if (!store.InsertSnapMatchAlarm(&a, "aabbccddeeff8000", 1)) {
            state.SkipWithError("insert failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchAlarmInsert)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// A start over a damaged list of pictures being written, 1.5 GB whatever it holds: one line of
// zeros (what a damaged disk leaves), more lines than a run ever lists, binary garbage. The list
// is read up to its bounds; beside it, the bare loop reads the same bytes with read() and counts
// their lines. The counters give the bytes needed of the 1.5 GB. Past what is read the files are
// sparse: nothing reads there. Run one case alone to see its peak memory.
enum DamagedList { kOneLine, kManyLines, kGarbage };

QString MakeDamagedList(const QString& folder, int kind)
{
    const QString path = folder + "/IPCSnapFace.pics";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    if (kind == kManyLines) {
        const QByteArray entry = "aabbccddeeff8000 1 45000.5 " +
                                 QFile::encodeName(folder + "/face/2024-03-02/10.0.0.7_1/SnapFacePic_1_x.jpg").toPercentEncoding() + '\n';
        f.write(entry.repeated(100000));
    } else if (kind == kGarbage) {
        const auto garbage = RandomBytes(std::size_t(64) << 20, 5);
        f.write(reinterpret_cast<const char*>(garbage.data()), qint64(garbage.size()));
    }
    f.close();
    return QFile::resize(path, qint64(1536) << 20) ? path : QString();
}

// The lists name pictures no row names.
CSQLiteIPCSnap::ReadStoredPics NoRows()
{
    return [](const QSet<QString>&) { return std::optional<CSQLiteIPCSnap::StoredPics>(CSQLiteIPCSnap::StoredPics()); };
}

// The bytes of the list the start needed: up to the line it gave up at, and that line up to its
// bound when it was too long.
qint64 BytesRead(const QString& list, const CSQLiteIPCSnap::UnstoredPics& done)
{
    const qint64 before = QFileInfo(list).size() - done.nGaveUpBytes;
    const bool tooLong = done.stop == vdb::CPicJournal::CReader::Stop::LineTooLong;
    return before + (tooLong ? qint64(vdb::CPicJournal::Bounds().nLineBytes) + 1 : 0);
}

void BM_StartOverADamagedList(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString list = MakeDamagedList(folder.path(), int(state.range(0)));
    if (list.isEmpty()) {
        state.SkipWithError("no list");
        return;
    }
    const QStringList folders{folder.path() + "/face", folder.path() + "/bg"};
    qint64 read = 0;
    for (auto _ : state) {
        const CSQLiteIPCSnap::UnstoredPics done = CSQLiteIPCSnap::RemoveUnstoredPics(list, folders, NoRows());
        if (!done.bGaveUp) {
            state.SkipWithError("not given up");
            break;
        }
        read = BytesRead(list, done);
    }
    state.counters["bytes_read"] = double(read);
    state.SetBytesProcessed(state.iterations() * read);
}
BENCHMARK(BM_StartOverADamagedList)->Arg(kOneLine)->Arg(kManyLines)->Arg(kGarbage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare loop: the same bytes (as many as the start reads of that list) read and their lines
// counted.
void BM_BareReadOfTheSameBytes(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString list = MakeDamagedList(folder.path(), int(state.range(0)));
    if (list.isEmpty()) {
        state.SkipWithError("no list");
        return;
    }
    const qint64 read = BytesRead(list, CSQLiteIPCSnap::RemoveUnstoredPics(list, {}, NoRows()));
    std::vector<char> buf(64 * 1024);
    std::size_t lines = 0;
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(list).constData(), O_RDONLY | O_CLOEXEC);
        for (qint64 done = 0; done < read;) {
            const ssize_t n = ::read(fd, buf.data(), std::size_t(std::min<qint64>(qint64(buf.size()), read - done)));
            if (n <= 0)
                break;
            for (const char* p = buf.data(); (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(buf.data() + n - p))));)
                ++lines, ++p;
            done += n;
        }
        ::close(fd);
    }
    benchmark::DoNotOptimize(lines);
    state.counters["bytes_read"] = double(read);
    state.SetBytesProcessed(state.iterations() * read);
}
BENCHMARK(BM_BareReadOfTheSameBytes)->Arg(kOneLine)->Arg(kManyLines)->Arg(kGarbage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The start after a killed run over a capture store of a million rows (two years of 16 channels,
// face and background pictures in two folders): the list names the pictures of the last 32
// captures, stored, and 8 written whose rows never were. The start reads the list, reads the
// two picture columns once (the rows naming a listed name, the folders the rows' pictures lie
// in) and removes the 8 (made again before each run); the 32 stay. Beside it, the bare loop: the
// same listed paths looked at and the same pass over the two columns with SQLite alone, each
// path's file name looked for among the listed ones; and the start without a list.
constexpr int kDays = 730, kChannels = 16, kPerChanDay = 86;   // 1,004,480 rows
constexpr int kListedStored = 32, kListedUnstored = 8;

struct KilledRun {
    QString data, root, list;
    QStringList stored, unstored;   // the listed pictures
    bool ok = false;
};

QString BenchPicPath(const QString& root, bool face, int day, int chan, int n)
{
    return QStringLiteral("%1/%2/%3/10.0.0.%4_1/%5_%6_x.jpg")
        .arg(root, face ? QStringLiteral("face") : QStringLiteral("bg"),
             QDate(2023, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd")))
        .arg(chan)
        .arg(face ? QStringLiteral("SnapFacePic") : QStringLiteral("BackgroundPic"))
        .arg(n);
}

bool MakeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("picture") == 7;
}

const KilledRun& TheKilledRun()
{
    static KilledRun run = [] {
        KilledRun r;
        r.data = vpaths::DataDir();
        r.root = r.data + "/pics";
        r.list = CSQLiteIPCSnap::PicJournalPath();
        CSysSetting* s = CSysSetting::GetInstance();
        s->SetSnapFacePicPath(r.root + "/face");
        s->SetBackgroundPicPath(r.root + "/bg");
        {
            CSQLiteIPCSnap store;   // the table and its indexes
            if (!store.OpenConnection())
                return r;
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(vpaths::Join(r.data, QStringLiteral("IPCSnapFace.db")).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            return r;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO IPCSnapFace(DevID,ChanIndex,SnapFacePicFile,BackgroundPicFile,FacePicID,FacePicScore,AlarmTime) "
                               "VALUES('aabbccddeeff8000',1,?,?,?,80,?)", -1, &ins, nullptr);
        int n = 0;
        for (int day = 0; day < kDays; ++day)
            for (int k = 0; k < kPerChanDay; ++k)
                for (int chan = 1; chan <= kChannels; ++chan, ++n) {
                    const QByteArray face = BenchPicPath(r.root, true, day, chan, n).toUtf8();
                    const QByteArray bg = BenchPicPath(r.root, false, day, chan, n).toUtf8();
                    sqlite3_bind_text(ins, 1, face.constData(), int(face.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(ins, 2, bg.constData(), int(bg.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_int(ins, 3, n);
                    sqlite3_bind_double(ins, 4, 45000.0 + day + k / 100.0);
                    if (sqlite3_step(ins) != SQLITE_DONE)
                        return r;
                    sqlite3_reset(ins);
                }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // The last captures' pictures are on disk; the rest are never looked at.
        for (int i = n - kListedStored / 2; i < n; ++i)
            for (bool face : {true, false}) {
                r.stored << BenchPicPath(r.root, face, kDays - 1, 1 + i % kChannels, i);
                if (!MakeFile(r.stored.last()))
                    return r;
            }
        for (int i = 0; i < kListedUnstored; ++i)
            r.unstored << BenchPicPath(r.root, i % 2 != 0, kDays - 1, 1 + i % kChannels, n + i);
        r.ok = true;
        return r;
    }();
    return run;
}

// The list the killed run left, and the pictures of its rows never written.
bool LeaveKilledRun(const KilledRun& r)
{
    vdb::CPicJournal list;
    if (!list.Open(r.list))
        return false;
    for (const QStringList& pics : {r.stored, r.unstored})
        for (const QString& pic : pics)
            list.Add({QStringLiteral("aabbccddeeff8000"), 1, 45000.5, pic});
    for (const QString& pic : r.unstored)
        if (!QFileInfo::exists(pic) && !MakeFile(pic))
            return false;
    return true;
}

// Arg 1: the start over the killed run's list, to the end of the check of its pictures (open_ms:
// the start alone, which the window waits for); arg 0: the same start without a list.
void BM_StartAfterAKilledRun(benchmark::State& state)
{
    const KilledRun& r = TheKilledRun();
    if (!r.ok) {
        state.SkipWithError("store");
        return;
    }
    std::chrono::steady_clock::duration open{};
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) ? !LeaveKilledRun(r) : !QFile::resize(r.list, 0)) {
            state.SkipWithError("list");
            break;
        }
        state.ResumeTiming();
        CSQLiteIPCSnap store;
        const auto start = std::chrono::steady_clock::now();
        store.OpenConnection();
        open += std::chrono::steady_clock::now() - start;
        store.WaitForUnstoredPics();
        state.PauseTiming();
        if (state.range(0) && std::any_of(r.unstored.begin(), r.unstored.end(), [](const QString& p) { return QFileInfo::exists(p); })) {
            state.SkipWithError("not removed");
            break;
        }
        if (!std::all_of(r.stored.begin(), r.stored.end(), [](const QString& p) { return QFileInfo::exists(p); })) {
            state.SkipWithError("a row's picture removed");
            break;
        }
        state.ResumeTiming();
    }
    // The start itself (what the window waits for); the check of the list's pictures runs on.
    state.counters["open_ms"] = std::chrono::duration<double, std::milli>(open).count() / double(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_StartAfterAKilledRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The bare loop: each listed path looked at, and one pass over both picture columns with each
// path's file name looked for among the listed names and its picture folder (before its day
// folder) kept when it is not the column's last.
void BM_BareLookUpOfTheListedPictures(benchmark::State& state)
{
    const KilledRun& r = TheKilledRun();
    if (!r.ok) {
        state.SkipWithError("store");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(vpaths::Join(r.data, QStringLiteral("IPCSnapFace.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT SnapFacePicFile, BackgroundPicFile FROM IPCSnapFace", -1, &stmt, nullptr);
    int named = 0;
    for (auto _ : state) {
        std::unordered_set<std::string_view> names;
        std::vector<QByteArray> paths;
        for (const QStringList& pics : {r.stored, r.unstored})
            for (const QString& pic : pics) {
                struct stat st;
                paths.push_back(QFile::encodeName(pic));
                ::lstat(paths.back().constData(), &st);
            }
        for (const QByteArray& path : paths)
            names.insert(std::string_view(path.constData() + path.lastIndexOf('/') + 1));
        named = 0;
        std::unordered_set<std::string> folders;
        std::string last[2];
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int col = 0; col < 2; ++col) {
                const std::string_view path(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                                            std::size_t(sqlite3_column_bytes(stmt, col)));
                const std::size_t nameSlash = path.rfind('/');
                named += names.count(path.substr(nameSlash + 1)) > 0;
                const std::size_t daySlash = path.rfind('/', path.rfind('/', nameSlash - 1) - 1);
                if (path.substr(0, daySlash) != last[col])
                    folders.insert(last[col] = std::string(path.substr(0, daySlash)));
            }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(folders.size());
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (named != kListedStored)
        state.SkipWithError("look-ups");
}
BENCHMARK(BM_BareLookUpOfTheListedPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!std::getenv("VISAGIO_HOME"))
        setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
