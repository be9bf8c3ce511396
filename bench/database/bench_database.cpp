// Store throughput: capture-store inserts (face ~6 KB and background ~200 KB picture files written
// as the settings ask) and match-alarm inserts with both pictures as BLOBs.
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"
#include "SysSetting.h"
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <random>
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
std::optional<QStringList> NoRows(const vdb::CPicJournal::Entry&)
{
    return QStringList();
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
        const CSQLiteIPCSnap::UnstoredPics done = CSQLiteIPCSnap::RemoveUnstoredPics(list, folders, NoRows);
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
    const qint64 read = BytesRead(list, CSQLiteIPCSnap::RemoveUnstoredPics(list, {}, NoRows));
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
