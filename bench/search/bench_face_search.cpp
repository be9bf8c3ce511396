// The face search page against an emulated face analysis server that keeps 100,000 captures: from
// the press of "比对" to the first hit in the list, and to the end of the search with every hit
// listed and sorted; beside the device library's search loop alone over the same search (first
// record, last record). Each figure is the median of a few runs.
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "IntelDetectDlg.h"
#include "RgnUnitManager.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "emulator.h"
#include "faceanalysis.h"
#include "faceserver.h"
#include <telvane.h>
#include <turbojpeg.h>
#include <vplat/msgbox.h>
#include <vplat/paths.h>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kHistory = 100000;
constexpr int kRuns = 3;
constexpr int kPerson = 6;

// Takes the vector by value, so sorting leaves the caller's samples in run order. The middle
// element is picked by index: three samples give index 1, and an even count gives the upper of the
// two middle ones. The vector must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Pastes the face of kPerson at (200, 90) on a larger grey picture and saves it as a JPEG in the
// data folder. Returns the path, which main passes to the page as the chosen photo.
QString PhotoFile()
{
    QImage img(480, 360, QImage::Format_RGB32);
    img.fill(QColor(70, 70, 80));
    QPainter p(&img);
    p.drawImage(QPoint(200, 90), vemu::SynthFaceImage(kPerson, 0));
    p.end();
    const QString path = vpaths::Join(vpaths::DataDir(), QStringLiteral("photo.jpg"));
    img.save(path, "JPG", 90);
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, because Qt picks its platform plugin there; the
    // bench then needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    if (!ZOLT_Init() || !theApp.OpenDatabases())
        return 1;
    vmsgbox::CRecorder boxes;
    CUser user;
    user.SetUserName(QStringLiteral("bench"));
    user.m_nLevel = 2;
    user.m_nPriviledge = USER_RIGHT_ALL;
    CUserManager::SetCurUser(user);

    auto emu = std::make_unique<vemu::CEmulator>();
    vemu::CDeviceSpec s;
    s.name = "server";
    s.type = 177;
    s.accounts = {{"admin", "bench-pw"}};
    s.analogChannels = 1;
    s.mac = {0x00, 0x40, 0x48, 0x5e, 0x00, 0xbb};
    std::string err;
    // Short-circuits: if the device can't be added, the emulator is not started, and err holds the
    // message of whichever step failed.
    if (emu->AddDevice(s, &err) < 0 || !emu->Start(&err)) {
        std::fprintf(stderr, "emulator: %s\n", err.c_str());
        return 1;
    }
    // Midnight today starts the history and is also the start of the page's search range, so both
    // count from the same moment.
    const QDateTime day(QDate::currentDate(), QTime(0, 0));
    emu->FaceServer(0)->FillHistory(kHistory, day.toMSecsSinceEpoch(), 800);
    vdemo::CDemoDevice d;
    d.strName = QStringLiteral("server");
    d.strAddress = QString::fromStdString(emu->Address(0));
    d.nPort = emu->Port(0);
    d.strUser = QStringLiteral("admin");
    d.strPassword = QStringLiteral("bench-pw");
    QStringList log;
    if (vdemo::SetupDemo({d}, &log) != vdemo::RESULT_DONE)
        return 1;

    // The page: the point selected, the photo's face chosen, no limit on the hits.
    QWidget holder;
    // Declared after the holder so that it is destroyed first: a QWidget deletes the children it
    // still has, and this one lives on the stack.
    CIntelDetectDlg page;
    page.Create(&holder);
    holder.resize(1280, 760);
    page.setGeometry(0, 0, 1280, 760);
    holder.show();
    // Each tree item keeps its unit's ID under Qt::UserRole. The walk doesn't stop at a match, so
    // with several channels the last one would stay selected.
    for (QTreeWidgetItemIterator it(page.m_pTree); *it; ++it) {
        CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID((*it)->data(0, Qt::UserRole).toInt());
        if (unit && unit->IsChannel())
            page.m_pTree->setCurrentItem(*it);
    }
    page.OnBnClickedBtnSelImage(PhotoFile());
    // Exactly one usable face is required; with none or several the run ends here instead of
    // timing a search for an uncertain face.
    std::vector<int> used;
    page.m_pFaceStrip->GetUsedIndexes(used);
    if (used.size() != 1)
        return 1;
    page.m_pFaceStrip->OnFacePicSelect(used[0]);
    page.m_pLimitCheck->setChecked(false);
    page.m_pStart->setDateTime(day);
    // Two whole days less a second: from 00:00:00 today to 23:59:59 tomorrow.
    page.m_pEnd->setDateTime(day.addDays(2).addSecs(-1));

    QElapsedTimer clock;
    qint64 firstRow = -1;
    // Keeps the time of the first insertion only; later ones find firstRow no longer negative. The
    // clock is the one restarted for each run, so firstRow has to go back to -1 before each start.
    QObject::connect(page.m_pList->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (firstRow < 0)
            firstRow = clock.nsecsElapsed();
    });
    std::vector<double> pageFirst, pageAll;
    int hits = 0;
    for (int run = 0; run < kRuns; ++run) {
        firstRow = -1;
        clock.start();
        page.OnBnClickedBtnCompare();
        // The end figure is the time at which the button's handler returns; the first-row time was
        // noted by the lambda while the handler ran.
        pageAll.push_back(clock.nsecsElapsed() / 1e6);
        pageFirst.push_back(firstRow / 1e6);
        hits = page.GetRowCount();
    }

    // Where the time goes: the worker alone (hits decoded and queued), then the rows made of them.
    std::vector<double> workerOnly, rowsOnly;
    for (int run = 0; run < kRuns; ++run) {
        page.ClearQueryResult();
        page.m_nFoundCount = 0;
        clock.start();
        // Called directly on this thread, so whatever it queues for the page waits until the
        // events are sent below. That is what lets the two parts be timed apart.
        page.DoProcessFDRequest();
        workerOnly.push_back(clock.nsecsElapsed() / 1e6);
        clock.start();
        // Delivers just the queued calls addressed to the page, without running a full event loop.
        QCoreApplication::sendPostedEvents(&page, QEvent::MetaCall);
        rowsOnly.push_back(clock.nsecsElapsed() / 1e6);
    }

    // The device library alone: the same search, record by record.
    const int32_t login = ZOLT_Login_V30(emu->Address(0).c_str(), emu->Port(0), "admin", "bench-pw", nullptr);
    // Filled from the condition the page's own search left in m_Cond, so this must come after the
    // page runs; both then search the same times, face and similarity.
    ZOLT_ADV_SNAPPIC_FIND_COND c{};
    c.lChannel = 1;
    c.struStartTime = CUtilFunction::OleTimeToSDKTime(page.m_Cond.dtStart);
    c.struStopTime = CUtilFunction::OleTimeToSDKTime(page.m_Cond.dtEnd);
    c.bySimilarity = std::uint8_t(page.m_Cond.nSimilarity);
    c.dwMode = ZOLT_ADVFIND_BY_FACE;
    c.uCond.struFace = page.m_Cond.face;
    auto rec = std::make_unique<ZOLT_SNAPPIC_RESULT>();
    std::vector<double> bareFirst, bareAll;
    int bareHits = 0;
    for (int run = 0; run < kRuns; ++run) {
        clock.start();
        double first = -1;
        int n = 0;
        const int32_t h = ZOLT_AdvanceFindSnapPicture(login, &c);
        // Goes on while the library reports a record or asks to wait, and ends on any other
        // result. Only records count: success, waiting, success gives n = 2, with first taken at
        // the first success. Without a record, first stays -1.
        for (int r; (r = ZOLT_FindNextSnapPic(h, rec.get())) == ZOLT_FIND_SUCCESS || r == ZOLT_FIND_WAITING;) {
            if (r == ZOLT_FIND_SUCCESS && n++ == 0)
                first = clock.nsecsElapsed() / 1e6;
        }
        ZOLT_FindSnapPicClose(h);
        // Read after the search is closed, so the cost of closing is part of the figure.
        bareAll.push_back(clock.nsecsElapsed() / 1e6);
        bareFirst.push_back(first);
        bareHits = n;
    }
    // The same loop with each face picture decoded by TurboJPEG alone, as the thumbnails need.
    std::vector<double> decodeAll;
    // One decompressor and one pixel buffer serve all runs, so creating them is not timed and the
    // buffer seldom has to grow.
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels;
    for (int run = 0; run < kRuns; ++run) {
        clock.start();
        const int32_t h = ZOLT_AdvanceFindSnapPicture(login, &c);
        for (int r; (r = ZOLT_FindNextSnapPic(h, rec.get())) == ZOLT_FIND_SUCCESS || r == ZOLT_FIND_WAITING;) {
            // While waiting there is no new record, and decoding would repeat the previous
            // picture.
            if (r != ZOLT_FIND_SUCCESS)
                continue;
            int w = 0, hh = 0, ss = 0, cs = 0;
            if (tjDecompressHeader3(tj, rec->byFacePic, rec->dwFacePicLen, &w, &hh, &ss, &cs) == 0) {
                // Four bytes per BGRA pixel with rows packed at w * 4: a 100 x 120 face takes
                // 48,000 bytes. A picture whose header can't be read is passed over.
                pixels.resize(std::size_t(w) * hh * 4);
                tjDecompress2(tj, rec->byFacePic, rec->dwFacePicLen, pixels.data(), w, w * 4, hh, TJPF_BGRA, 0);
            }
        }
        ZOLT_FindSnapPicClose(h);
        decodeAll.push_back(clock.nsecsElapsed() / 1e6);
    }
    tjDestroy(tj);
    ZOLT_Logout_V30(login);

    // Both hit counts come from the last run of their loops; printed side by side, they show
    // whether page and library found the same number.
    std::printf("face search over %d captures, %d hits (library alone: %d), median of %d runs\n", kHistory, hits,
                bareHits, kRuns);
    std::printf("  page:          first hit listed %8.1f ms   search ended, all listed and sorted %8.1f ms\n",
                Median(pageFirst), Median(pageAll));
    std::printf("  library alone: first record     %8.1f ms   last record                         %8.1f ms\n",
                Median(bareFirst), Median(bareAll));
    std::printf("  library + TurboJPEG decode of every face:              last record %8.1f ms\n", Median(decodeAll));
    std::printf("  (worker alone, hits decoded and queued: %.1f ms; rows made of them on the UI thread: %.1f ms)\n",
                Median(workerOnly), Median(rowsOnly));
    // Ratios of medians, not medians of per-run ratios; above 1 the page took longer than the
    // library.
    std::printf("  ratio page / library:  first %.2f   end %.2f (against library + decode %.2f)\n",
                Median(pageFirst) / Median(bareFirst), Median(pageAll) / Median(bareAll),
                Median(pageAll) / Median(decodeAll));

    // The page is a local and outlives the managers deleted next, so its rows are dropped first.
    // The emulator goes before the library is cleaned up.
    page.m_pList->clear();
    CRgnUnitManager::DeleteInstance();
    CDeviceManager::DeleteInstance();
    emu.reset();
    ZOLT_Cleanup();
    return 0;
}
