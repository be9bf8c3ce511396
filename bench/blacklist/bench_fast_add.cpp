// Bulk registration of 1,000 spreadsheet rows on an emulated face analysis server through the
// dialog and its worker (the sheet read, every picture file checked and sent), beside a bare loop
// that reads the same picture files and sends the same registrations with the device library
// alone. The sheet's reading is also set beside a bare FreeXL loop over the same cells.
#include "../common/offscreen_bench_main.h"
#include "../../tests/blacklist/xls_writer.h"
#include "BlacklistSheet.h"
#include "Channel.h"
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "FastAddBlackListDlg.h"
#include "ListCtrlEx.h"
#include "RgnUnit.h"
#include "RgnUnitManager.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "emulator.h"
#include "faceanalysis.h"
#include "wait_for.h"
#include <telvane.h>
#include <freexl.h>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QStringList>
#include <cstring>

namespace {

// Measures bulk registration and sheet reading against plain loops over the same input. A shared
// fixture, built outside the timed loops, starts one emulated server, draws the photos and writes
// the sheet that names them. The dialog path takes its rows from that sheet and reaches the server
// through a unit ID, while the bare loop uses the fixture's own login and photo paths. Both add to
// the same server, so the second to run finds the first one's registrations there. The reading
// pair only needs the sheet.
QTemporaryDir* g_scratch = nullptr;
constexpr int kRows = 1000;
// Fewer photos than rows, so they are reused in turn: row n takes photo n % 16, and each photo
// serves 62 or 63 of the 1,000 rows.
constexpr int kPhotos = 16;

struct Server {
    vemu::CEmulator emu;
    std::int32_t login = -1;
    // Channel ID handed to the dialog; it stays -1 when the unit manager lists no channels.
    int unitID = -1;
    QString xls;
    QStringList photos;

    Server()
    {
        ZOLT_Init();
        theApp.OpenDatabases();
        CUser user; // registering needs the blacklist right
        user.SetUserName(QStringLiteral("admin"));
        user.m_nLevel = 2;
        user.m_nPriviledge = USER_RIGHT_ALL;
        // The current user is global state, so it has to be in place before a dialog registers
        // anything.
        CUserManager::SetCurUser(user);
        vemu::CDeviceSpec s;
        s.name = "server";
        s.type = 177;
        s.analogChannels = 0;
        s.ipChannels = 1;
        s.startIpChannel = 33;
        s.mac = {0x00, 0x40, 0x48, 0x7d, 0x00, 0x01};
        s.accounts = {{"admin", "cam-pw"}};
        emu.AddDevice(s);
        emu.Start();
        vdemo::CDemoDevice d;
        d.strName = QStringLiteral("server");
        d.strAddress = QString::fromStdString(emu.Address(0));
        d.nPort = emu.Port(0);
        d.strUser = QStringLiteral("admin");
        d.strPassword = QStringLiteral("cam-pw");
        QStringList log;
        vdemo::SetupDemo({d}, &log);
        login = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), "admin", "cam-pw", nullptr);
        std::vector<int> ids;
        CRgnUnitManager::GetInstance()->GetAllChanIDs(ids);
        // With a single device of one IP channel, the first ID listed is taken as the target.
        unitID = ids.empty() ? -1 : ids.front();

        // Photos of 640 x 480 with a synthetic face, and the sheet naming them.
        for (int i = 0; i < kPhotos; ++i) {
            QImage img(640, 480, QImage::Format_RGB32);
            // The red part runs from 60 to 75, so the backgrounds differ from photo to photo as
            // well as the faces.
            img.fill(QColor(60 + i, 70, 80));
            QPainter p(&img);
            p.drawImage(QPoint(260, 140), vemu::SynthFaceImage(i, 0));
            // Painting has to be finished before the image is saved, since the painter is still
            // active on it until then.
            p.end();
            // Full paths are kept for the bare loop. The sheet holds only names such as face3.jpg,
            // and is written to the same folder as the photos.
            photos << g_scratch->filePath(QStringLiteral("face%1.jpg").arg(i));
            img.save(photos.back(), "JPG", 90);
        }
        std::vector<xlstest::Row> rows;
        // Values cycle with n, while the long number stays unique through its zero-padded tail: n
        // = 42 gives 110105198000000042, sex-like and month-like columns aside; the third column
        // runs from 198001 to 198012.
        for (int n = 0; n < kRows; ++n)
            rows.push_back({QStringLiteral("人员%1").arg(n), 1 + n % 2, 198001 + n % 12, 11, 1, 1,
                            QStringLiteral("1101051980%1").arg(n, 8, 10, QLatin1Char('0')),
                            QStringLiteral("face%1.jpg").arg(n % kPhotos), 2, 2, QStringLiteral("批量")});
        xls = g_scratch->filePath(QStringLiteral("list.xls"));
        xlstest::WriteXls(xls, rows);
    }
    ~Server()
    {
        // The logout goes out while the emulator is still running, and the library cleanup follows
        // everything that may use it.
        ZOLT_Logout_V30(login);
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        emu.Stop();
        ZOLT_Cleanup();
    }
};

Server& TheServer()
{
    static Server s;
    return s;
}

void BulkAddThroughDialog(benchmark::State& state)
{
    Server& s = TheServer();
    for (auto _ : state) {
        CFastAddBlackListDlg dlg;
        // The unit is set before the dialog is initialised and the sheet imported, so that both
        // steps already see the target channel.
        dlg.m_nUnitID = s.unitID;
        dlg.EnsureInitDialog();
        dlg.OnImport(s.xls);
        dlg.OnStart();
        // OnStart returns while the work may still be going on, so the loop waits for the dialog
        // to stop running. If the wait gives up first, the count below falls short and the run is
        // reported as an error.
        vtest::WaitFor([&] { return !dlg.IsRunning(); }, 600000);
        if (dlg.m_nRegistered != kRows) {
            // Only the first row whose result differs from the success text is printed, numbered
            // from 1, to give the cause without flooding the output.
            for (int i = 0; i < dlg.m_List->GetItemCount(); ++i)
                if (dlg.m_List->GetItemText(i, CFastAddBlackListDlg::COL_RESULT) != QStringLiteral("注册成功")) {
                    std::fprintf(stderr, "row %d: %s\n", i + 1,
                                 qPrintable(dlg.m_List->GetItemText(i, CFastAddBlackListDlg::COL_RESULT)));
                    break;
                }
            state.SkipWithError("rows lost");
        }
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

// The same registrations: each picture file read whole and sent with a plain record.
void BareRegistrationLoop(benchmark::State& state)
{
    Server& s = TheServer();
    for (auto _ : state) {
        int ok = 0;
        for (int n = 0; n < kRows; ++n) {
            // The file is opened and read again for each row, even though the photos repeat, so
            // that file access remains part of the measured work.
            QFile f(s.photos[n % kPhotos]);
            f.open(QIODevice::ReadOnly);
            QByteArray pic = f.readAll();
            ZOLT_BLIST_FAST_ADD_PARAM p;
            // Zeroing clears the fields not set below. Both the outer parameter and the record
            // inside it carry their own size.
            std::memset(&p, 0, sizeof p);
            p.dwSize = sizeof p;
            p.struRecord.dwSize = sizeof p.struRecord;
            p.struRecord.dwGroupNo = 1;
            p.struRecord.byListType = 2;
            std::snprintf(p.struRecord.sName, sizeof p.struRecord.sName, "person %d", n);
            p.dwPicLen = std::uint32_t(pic.size());
            // The record only points at the bytes, so pic has to live until the call returns.
            p.pPicBuffer = reinterpret_cast<std::uint8_t*>(pic.data());
            ok += ZOLT_FastAddBlackList(s.login, 33, &p) ? 1 : 0;
        }
        if (ok != kRows)
            state.SkipWithError("rows lost");
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void SheetRead(benchmark::State& state)
{
    Server& s = TheServer();
    for (auto _ : state) {
        std::vector<CBlacklistInfo> entries;
        // A fresh vector for each pass keeps entries of an earlier pass out of the count checked
        // below.
        vsheet::LoadBlacklistSheet(s.xls, entries);
        if (entries.size() != std::size_t(kRows))
            state.SkipWithError("rows lost");
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

// Every cell of the sheet read with FreeXL alone.
void BareFreeXL(benchmark::State& state)
{
    Server& s = TheServer();
    // FreeXL takes a byte path, so the name is converted to the file system's encoding once,
    // outside the timed loop.
    const QByteArray path = QFile::encodeName(s.xls);
    for (auto _ : state) {
        const void* h = nullptr;
        freexl_open(path.constData(), &h);
        // FreeXL reads dimensions and cells from the active worksheet, so one must be selected
        // first.
        freexl_select_active_worksheet(h, 0);
        unsigned rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(h, &rows, &cols);
        std::size_t bytes = 0;
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                // The value is a union, so text_value may be read only after the type test. Cells
                // of other types are still fetched but add nothing to the sum.
                if (freexl_get_cell_value(h, r, c, &v) == FREEXL_OK && v.type == FREEXL_CELL_TEXT)
                    bytes += std::strlen(v.value.text_value);
            }
        freexl_close(h);
        // Using the sum keeps the compiler from discarding the string lengths as unused work.
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

// Registration changes the server's list, so these two run once; the reading benchmarks leave the
// sheet as it was and can repeat three times.
BENCHMARK(BulkAddThroughDialog)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BareRegistrationLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SheetRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BareFreeXL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv, g_scratch); }
