// Store throughput: capture-store inserts (face ~6 KB and background ~200 KB picture files written
// as the settings ask) and match-alarm inserts with both pictures as BLOBs.
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"
#include "SysSetting.h"
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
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
