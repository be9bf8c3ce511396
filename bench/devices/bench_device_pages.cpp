// The device page's status refresh over 256 devices, and a rule file export and import of a
// 16-channel face analysis device against the in-process emulator. Beside each, the same work
// done bare: the table cells written straight, and the device library's block reads and writes
// without the file.
#include "DeviceCfgDlg.h"
#include "DeviceManager.h"
#include "IntelRuleManager.h"
#include "RgnUnitManager.h"
#include "SysSetting.h"
#include "VisagioApp.h"
#include "emulator.h"
#include "offscreen_bench_main.h"
#include <telvane.h>
#include <QTableWidget>
#include <vector>

namespace {

// Passed by reference to RunOffscreenBenchmarks, which points it at a folder before the benchmarks
// run and sets it back to null afterwards. Code outside a benchmark body must not use it.
QTemporaryDir* g_scratch = nullptr;
constexpr int kDevices = 256;
// Used both as the channel count the emulated devices are given and as the count an import must
// report, so the two cannot drift apart.
constexpr int kChannels = 16;

// Fills the process-wide device manager once. The static flag keeps a repeated benchmark from
// adding the same 256 devices again.
void ListDevices()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    theApp.m_ResStore.OpenConnection();
    theApp.m_ResStore.CreateTable();
    for (int i = 0; i < kDevices; ++i) {
        CDeviceRecord rec;
        // The index goes in as four hex digits between a fixed prefix and 8000: device 255 becomes
        // 0040485c00ff8000.
        rec.m_strDevID = QStringLiteral("0040485c%1%2").arg(i, 4, 16, QLatin1Char('0')).arg(8000);
        rec.m_strDevName = QStringLiteral("设备%1").arg(i);
        rec.m_strDevIP = QStringLiteral("127.0.%1.%2").arg(i / 200).arg(i % 200 + 1);
        rec.m_nDevPort = 8000;
        rec.m_strUserName = QStringLiteral("admin");
        rec.m_nDevType = i % 2 ? 70 : 177;
        rec.m_nAnalogChanNum = 4;
        rec.m_nStartAnalogChanNo = 1;
        CDevicePtr dev = CDevicePtr::Adopt(new CDevice);
        dev->FromRecord(rec);
        CDeviceManager::GetInstance()->AddDevice(dev);
    }
}

// Every status cell changes on each pass: the devices flip between reconnecting and not.
void Flip(bool on)
{
    for (const CDevicePtr& d : CDeviceManager::GetInstance()->GetAllDevices())
        d->SetReconnecting(on);
}

void BM_StatusRefresh256(benchmark::State& state)
{
    ListDevices();
    QWidget host;
    host.resize(1100, 700);
    CDeviceCfgDlg page;
    page.Create(&host);
    page.setGeometry(0, 0, 1100, 700);
    host.show();
    page.show();
    bool on = false;
    for (auto _ : state) {
        state.PauseTiming();
        // The first pass switches to reconnecting, the next one back, and so on. Changing the
        // devices is kept out of the measured time.
        Flip(on = !on);
        state.ResumeTiming();
        page.UpdateDevStatus();
        // Inside the timed part, so that repaints the refresh has queued are counted too.
        QCoreApplication::processEvents();
    }
    // The devices outlive this benchmark, so they are left not reconnecting whatever the number of
    // passes.
    Flip(false);
    state.SetItemsProcessed(state.iterations() * kDevices);
}
// Registered ahead of the rule benchmarks, whose site adds two more devices to the same manager.
// Run after them, a pass would flip 258 devices while the item count still says 256.
BENCHMARK(BM_StatusRefresh256)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_BareStatusCells256(benchmark::State& state)
{
    QWidget host;
    host.resize(1100, 700);
    QTableWidget table(kDevices, 8, &host);
    table.setGeometry(0, 29, 1100, 671);
    // Each cell needs an item up front, since item() returns null for an empty cell and the timed
    // loop writes through it. The table owns the items.
    for (int r = 0; r < kDevices; ++r)
        for (int c = 0; c < 8; ++c)
            table.setItem(r, c, new QTableWidgetItem(QStringLiteral("x")));
    host.show();
    // Indexed by the flag, false first. Successive passes write different texts, because setting
    // an unchanged text would cause no repaint.
    const QString texts[2] = {QStringLiteral("未登录"), QStringLiteral("重连中...")};
    bool on = false;
    for (auto _ : state) {
        on = !on;
        // Holds back painting during the 256 writes; switching updates on again leaves one repaint
        // for processEvents to do.
        table.setUpdatesEnabled(false);
        for (int r = 0; r < kDevices; ++r)
            table.item(r, 7)->setText(texts[on]);
        table.setUpdatesEnabled(true);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kDevices);
}
BENCHMARK(BM_BareStatusCells256)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Two emulated devices and their logged-in counterparts: a, index 0, is the source of the rules
// and b, index 1, the target.
struct RuleSite {
    vemu::CEmulator emu;
    CDevicePtr a, b;
    RuleSite()
    {
        ZOLT_Init();
        for (int i = 0; i < 2; ++i) {
            vemu::CDeviceSpec s;
            s.name = i ? "target" : "source";
            s.type = 177;
            s.address = i ? "127.0.0.92" : "127.0.0.91";
            s.mac = {0x00, 0x40, 0x48, 0x5d, 0x00, std::uint8_t(i + 1)};
            s.accounts = {{"admin", "bench-pw"}};
            s.analogChannels = kChannels;
            emu.AddDevice(s);
        }
        std::string err;
        emu.Start(&err);
        for (int i = 0; i < 2; ++i) {
            CDevicePtr d = CDevicePtr::Adopt(new CDevice);
            CDeviceParam p;
            // The spec names no port, so address and port are asked of the emulator once it has
            // been started.
            p.strDevIP = QString::fromStdString(emu.Address(i));
            p.nDevPort = emu.Port(i);
            p.strUserName = QStringLiteral("admin");
            p.strPassword = QStringLiteral("bench-pw");
            p.strDevName = QStringLiteral("rule%1").arg(i);
            d->SetDevParams(p);
            d->Login();
            CDeviceManager::GetInstance()->AddDevice(d);
            (i ? b : a) = d;
        }
    }
};

// Built on first use, so a run filtered to the status benchmarks starts no emulator. Both callers
// ask for it before their loop, which keeps the logins out of the timing.
RuleSite& Site()
{
    static RuleSite* site = new RuleSite;   // lives to the end of the process
    return *site;
}

void BM_RuleExportImport16(benchmark::State& state)
{
    RuleSite& site = Site();
    const QString path = g_scratch->filePath(QStringLiteral("rules16.xml"));
    for (auto _ : state) {
        // A fresh manager for each direction on each pass, so the import gets its rules through
        // the file and not from the exporter's memory.
        CIntelRuleManager out;
        out.SetDevID(site.a->GetDevID());
        if (!out.ExportIntelRule(path))
            state.SkipWithError("export failed");
        CIntelRuleManager in;
        in.SetDevID(site.b->GetDevID());
        // An import that succeeds but covers fewer than 16 channels also counts as a failure.
        if (!in.ImportIntelRule(path) || in.m_nChannelsDone != kChannels)
            state.SkipWithError("import failed");
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_RuleExportImport16)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same blocks read from one device and written to the other, without a file.
void BM_BareBlockCopy16(benchmark::State& state)
{
    RuleSite& site = Site();
    const std::int32_t la = site.a->GetLoginID(), lb = site.b->GetLoginID();
    // Each size must equal the length given in the calls below, as the library gets only a raw
    // pointer and that number.
    std::vector<std::uint8_t> ctrl(148), s(492), m(360), f(1108);
    for (auto _ : state) {
        std::uint32_t n = 0;
        ZOLT_GetDVRConfig(la, ZOLT_GET_VCA_CTRLCFG, -1, ctrl.data(), 148, &n);
        ZOLT_SetDVRConfig(lb, ZOLT_SET_VCA_CTRLCFG, -1, ctrl.data(), 148);
        // Channels count from 1. Each takes six reads and seven writes, so a pass makes 2 + 16 *
        // 13 = 210 library calls.
        for (int c = 1; c <= kChannels; ++c) {
            ZOLT_VCA_DRAW_MODE dm{};
            int score = 0, sim = 0;
            ZOLT_GetDVRConfig(la, ZOLT_GET_VCA_STREAMSRC, c, s.data(), 492, &n);
            ZOLT_GetVCADrawMode(la, c, &dm);
            ZOLT_GetDVRConfig(la, ZOLT_GET_VCA_MASKREGION, c, m.data(), 360, &n);
            ZOLT_GetDVRConfig(la, ZOLT_GET_FACESNAPCFG, c, f.data(), 1108, &n);
            ZOLT_GetBehaviorParamKey(la, c, 101, &score);
            ZOLT_GetBehaviorParamKey(la, c, 102, &sim);
            ZOLT_SetBehaviorParamKey(lb, c, 101, score);
            ZOLT_SetVCADrawMode(lb, c, &dm);
            ZOLT_SetDVRConfig(lb, ZOLT_SET_VCA_MASKREGION, c, m.data(), 360);
            ZOLT_SetDVRConfig(lb, ZOLT_SET_FACESNAPCFG, c, f.data(), 1108);
            ZOLT_SetBehaviorParamKey(lb, c, 101, score);
            ZOLT_SetBehaviorParamKey(lb, c, 102, sim);
            ZOLT_SetDVRConfig(lb, ZOLT_SET_VCA_STREAMSRC, c, s.data(), 492);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_BareBlockCopy16)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks(argc, argv, g_scratch);
}
