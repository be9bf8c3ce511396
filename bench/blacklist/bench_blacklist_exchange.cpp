// Blacklist exchange: export of 10,000 persons with two pictures each from the emulated face
// analysis server into an exchange file, and their import into a second server, beside a bare
// SQLite loop writing the same rows (two per person, one transaction each).
#include "../common/offscreen_bench_main.h"
#include "BlacklistIOUtil.h"
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "VisagioApp.h"
#include "emulator.h"
#include "faceanalysis.h"
#include <telvane.h>
#include <sqlite3.h>
#include <QStringList>
#include <cstring>

namespace {

// Times the transfer of a face list between two emulated servers through one database file. The
// benchmarks fetch a shared fixture before their timed loops, so starting the emulator, logging in
// and filling the first server stay out of the figures, whichever benchmark runs first. Export
// leaves bench.db in the scratch folder and Import reads it from there, so Import needs Export to
// have run before it. The scratch pointer starts null and is handed over in main, ahead of its use
// by the benchmarks.
QTemporaryDir* g_scratch = nullptr;
// Serves both as the number of persons loaded into the first server and as the count that Export
// and Import must reach.
constexpr int kPersons = 10000;

struct Servers {
    vemu::CEmulator emu;
    std::int32_t login[2] = {-1, -1};
    QString devID[2];
    // The add records and the SQLite bindings point straight into these buffers, so they must keep
    // their size and place while either is in use.
    std::vector<std::uint8_t> pics[2], model;

    Servers()
    {
        ZOLT_Init();
        theApp.OpenDatabases();
        for (int i = 0; i < 2; ++i) {
            vemu::CDeviceSpec s;
            s.name = i ? "b" : "a";
            s.type = 177;
            s.analogChannels = 0;
            s.ipChannels = 1;
            s.startIpChannel = 33;
            // The last byte is i + 1, so the two devices end in 01 and 02 and have distinct
            // addresses.
            s.mac = {0x00, 0x40, 0x48, 0x7c, 0x00, std::uint8_t(i + 1)};
            s.accounts = {{"admin", "cam-pw"}};
            emu.AddDevice(s);
        }
        emu.Start();
        std::vector<vdemo::CDemoDevice> devices;
        for (int i = 0; i < 2; ++i) {
            vdemo::CDemoDevice d;
            d.strName = QString::number(i);
            d.strAddress = QString::fromStdString(emu.Address(i));
            d.nPort = emu.Port(i);
            d.strUser = QStringLiteral("admin");
            d.strPassword = QStringLiteral("cam-pw");
            devices.push_back(d);
        }
        QStringList log;
        vdemo::SetupDemo(devices, &log);
        for (int i = 0; i < 2; ++i) {
            login[i] = ZOLT_Login_V30(emu.Address(i).c_str(), emu.Port(i), "admin", "cam-pw", nullptr);
            // The port tells the devices apart: the one on emu.Port(i) supplies devID[i], and
            // without a match that string stays empty.
            for (const CDevicePtr& d : CDeviceManager::GetInstance()->GetAllDevices())
                if (d->GetDevPort() == emu.Port(i))
                    devID[i] = d->GetDevID();
            pics[i] = vemu::SynthFace(i, 0);
        }
        model.assign(244, 0x11);
        // The first server's list: persons with two pictures and models each.
        ZOLT_BLIST_ADD_PARAM a{};
        a.dwSize = sizeof a;
        a.struRecord.dwGroupNo = 1;
        a.struRecord.byListType = 2;
        a.dwPicNum = 2;
        for (int k = 0; k < 2; ++k) {
            a.struPic[k].dwPicLen = std::uint32_t(pics[k].size());
            a.struPic[k].pPicBuffer = pics[k].data();
            a.struPic[k].dwModelLen = std::uint32_t(model.size());
            a.struPic[k].pModelBuffer = model.data();
        }
        // One record serves for the whole list and only its name changes: n = 42 is sent as
        // "person 00042" with the same two pictures and model.
        for (int n = 0; n < kPersons; ++n) {
            std::snprintf(a.struRecord.sName, sizeof a.struRecord.sName, "person %05d", n);
            ZOLT_AddBlackList(login[0], 33, &a);
        }
    }
    ~Servers()
    {
        // Both logouts come while the emulator still runs, and the library is cleaned up last
        // because the logouts need it.
        ZOLT_Logout_V30(login[0]);
        ZOLT_Logout_V30(login[1]);
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        emu.Stop();
        ZOLT_Cleanup();
    }
};

Servers& TheServers()
{
    static Servers s;
    return s;
}

void Export(benchmark::State& state)
{
    Servers& s = TheServers();
    const QString file = g_scratch->filePath(QStringLiteral("bench.db"));
    for (auto _ : state) {
        CBlacklistIOUtil io;
        // The channel comes first here, but the device comes first in ImportBlacklist. 33 is the
        // startIpChannel given to both servers.
        io.ExportBlacklist(33, s.devID[0], file);
        if (io.m_nSucceeded != kPersons)
            state.SkipWithError("persons lost");
    }
    // kIsRate divides the total by the elapsed time, so one iteration of 10,000 persons in 4 s
    // would show 2,500 per second.
    state.counters["persons_per_s"] = benchmark::Counter(double(kPersons) * state.iterations(), benchmark::Counter::kIsRate);
}

void Import(benchmark::State& state)
{
    Servers& s = TheServers();
    const QString file = g_scratch->filePath(QStringLiteral("bench.db"));
    for (auto _ : state) {
        CBlacklistIOUtil io;
        // The second server starts with no persons added by the fixture. A further iteration would
        // import the same persons again into a list already holding them.
        io.ImportBlacklist(s.devID[1], 33, file);
        if (io.m_nSucceeded != kPersons)
            state.SkipWithError("persons lost");
    }
    state.counters["persons_per_s"] = benchmark::Counter(double(kPersons) * state.iterations(), benchmark::Counter::kIsRate);
}

// The same rows written with SQLite alone.
void BareSqlite(benchmark::State& state)
{
    Servers& s = TheServers();
    for (auto _ : state) {
        const QByteArray path = g_scratch->filePath(QStringLiteral("bare.db")).toUtf8();
        // A file left by an earlier iteration would make CREATE TABLE fail and keep its old rows,
        // so each pass starts without one.
        std::remove(path.constData());
        sqlite3* db = nullptr;
        sqlite3_open(path.constData(), &db);
        sqlite3_exec(db, "CREATE TABLE i(id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE p(id INTEGER PRIMARY KEY, n INT,"
                         " m1 BLOB, p1 BLOB, m2 BLOB, p2 BLOB)", nullptr, nullptr, nullptr);
        sqlite3_stmt *a = nullptr, *b = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO i(name) VALUES(?)", -1, &a, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO p VALUES(?,2,?,?,?,?)", -1, &b, nullptr);
        for (int n = 0; n < kPersons; ++n) {
            // The explicit transaction joins both inserts in one commit. Without it SQLite would
            // commit each insert by itself, 20,000 times instead of 10,000.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_bind_text(a, 1, "person", -1, SQLITE_STATIC);
            sqlite3_step(a);
            // A statement that has been stepped must be reset before its parameters can be bound
            // again for the next person.
            sqlite3_reset(a);
            // The key just given to the row in i becomes the key of the row in p, so this must be
            // read before the second insert runs.
            sqlite3_bind_int64(b, 1, sqlite3_last_insert_rowid(db));
            sqlite3_bind_blob(b, 2, s.model.data(), int(s.model.size()), SQLITE_STATIC);
            sqlite3_bind_blob(b, 3, s.pics[0].data(), int(s.pics[0].size()), SQLITE_STATIC);
            sqlite3_bind_blob(b, 4, s.model.data(), int(s.model.size()), SQLITE_STATIC);
            sqlite3_bind_blob(b, 5, s.pics[1].data(), int(s.pics[1].size()), SQLITE_STATIC);
            sqlite3_step(b);
            sqlite3_reset(b);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        // Statements are finalized first because sqlite3_close refuses to close a connection that
        // still has open ones.
        sqlite3_finalize(a);
        sqlite3_finalize(b);
        sqlite3_close(db);
    }
    state.counters["persons_per_s"] = benchmark::Counter(double(kPersons) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(Export)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(Import)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BareSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv, g_scratch); }
