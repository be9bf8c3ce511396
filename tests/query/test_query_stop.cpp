// Stopping a search against a face analysis server that does not answer: Esc on the progress box
// stops the worker before its next login, and the page takes the worker's results (cache, list,
// condition) and starts another search only once the worker has ended, saying so meanwhile. A point
// the worker could not read is told at the end. Built twice: with the plain libraries and with their
// ThreadSanitizer builds (label "tsan").
#include "BlistAlarmQueryDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "FaceSnapQueryDlg.h"
#include "ProgressDlg.h"
#include "SDKError.h"
#include "faceserver.h"
#include "live_fixture.h"
#include "xStatic.h"
#include "../search/search_fixture.h"
#include <telvane_face_wire.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <set>

using namespace livetest;

namespace {

const QString kEnding = QString::fromUtf8(CWorkerEndWait::kEndingText);

// Presses Esc on the progress box once its line (title or state) starts with the given text.
void EscWhenBoxShows(QObject* owner, int lineId, const QString& prefix)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, lineId, prefix] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<CProgressDlg*>(w); box && box->isVisible()) {
                auto* line = FindCtrl<QLabel>(box, lineId);
                if (line && line->text().startsWith(prefix)) {
                    timer->stop();
                    timer->deleteLater();
                    QTest::keyClick(box, Qt::Key_Escape);
                    return;
                }
            }
    });
    timer->start();
}

// Short waits of the box and the page for a stopped worker; put back.
struct ShortStopWaits {
    ShortStopWaits()
    {
        CProgressDlg::SetStopWaitMs(50);
        CStateNotifyManager::SetStopWaitMs(50);
    }
    ~ShortStopWaits()
    {
        CProgressDlg::SetStopWaitMs(m_box);
        CStateNotifyManager::SetStopWaitMs(m_page);
    }
    DWORD m_box = CProgressDlg::GetStopWaitMs();
    DWORD m_page = CStateNotifyManager::GetStopWaitMs();
};

class QueryStop : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        if (HasFatalFailure())
            return;
        StartDevices({Camera("server", 0x61, 3, 177)});
        if (HasFatalFailure())
            return;
        m_server = m_emu.FaceServer(0);
        ASSERT_NE(m_server, nullptr);
        // 30 captures with a match alarm each, on channels 1, 2 and 3 in turn.
        m_server->FillHistory(30, QDateTime(QDate::currentDate(), QTime(8, 0)).toMSecsSinceEpoch(), 1000, 1);
        m_holder.resize(1200, 700);
        m_holder.show();
    }
    QWidget m_holder;
    vemu::CFaceServer* m_server = nullptr;
};

// A history page against the mute server: the worker hangs in the login of the first point.
struct CPageCase {
    CQueryPageDlg* page;
    std::function<void()> query;
    QWidget* button;
    QString endText;
    QString emptyBox;
    QString failText; // %1: the reason
    QStringList points; // the server's points, as the box names them (the server is "server")
};

const QString kOffline = QStringLiteral("设备 server不在线");

void EscStopsBeforeTheNextLogin(vemu::CEmulator& emu, vmsgbox::CRecorder& boxes,
                                          const CPageCase& p)
{
    p.page->setGeometry(0, 0, 1200, 700);
    p.page->show();
    {
        // The login of the mute server lasts until the server goes offline (the tests' bounds of
        // the device library are longer than any wait here).
        ShortStopWaits waits;
        emu.SetMute(0, true);
        const std::uint64_t connections = emu.Counters(0).connections;
        EscWhenBoxShows(p.page, CProgressDlg::IDC_TITLE_LINE, QStringLiteral("正在检索"));
        boxes.Clear();
        p.query();
        // The box is gone, its worker is still in the login: the page says so and waits.
        ASSERT_TRUE(p.page->IsWorkerEnding());
        EXPECT_EQ(p.page->m_pRecordCount->text(), kEnding);
        EXPECT_FALSE(p.button->isEnabled());
        EXPECT_FALSE(p.page->m_pTree->isEnabled());
        EXPECT_TRUE(Texts(boxes).isEmpty());
        // Another query is refused meanwhile.
        p.query();
        EXPECT_EQ(Texts(boxes), QStringList{kEnding});
        boxes.Clear();

        ASSERT_TRUE(emu.SetOnline(0, false));
        ASSERT_TRUE(WaitFor([&] { return !p.page->IsWorkerEnding() && p.button->isEnabled(); }, 60000));
        // The login of the first point failed; the other two points were not tried.
        EXPECT_EQ(emu.Counters(0).connections - connections, 1u);
        EXPECT_EQ(p.page->m_pRecordCount->text(), p.endText.arg(0));
        EXPECT_EQ(Texts(boxes), QStringList{p.emptyBox + '\n' + p.failText.arg(kOffline) + QStringLiteral("：server(") +
                                            p.points[0] + ')'});
        EXPECT_TRUE(p.page->m_pTree->isEnabled());
        emu.SetMute(0, false);
        ASSERT_TRUE(emu.SetOnline(0, true));
    }
    // The next query runs as usual.
    boxes.Clear();
    p.query();
    EXPECT_FALSE(p.page->IsWorkerEnding());
    EXPECT_EQ(p.page->m_nFoundCount, 30);
    EXPECT_EQ(p.page->m_pRecordCount->text(), p.endText.arg(30));
    EXPECT_TRUE(Texts(boxes).isEmpty()) << Texts(boxes).join('\n').toStdString();
}

// A point that cannot be read is told when the query ends, not passed off as an empty result or
// as the end of its records: the server offline (no point is read), the first point's login
// refused, the first point's records broken off (the other two points are read).
void TellsThePointsNotRead(vemu::CEmulator& emu, vmsgbox::CRecorder& boxes, const CPageCase& p)
{
    enum Fault { Offline, LoginRefused, RecordsBroken };
    struct Case {
        const char* what;
        Fault fault;
        int found;
        QString reason;
        QStringList points;
    };
    const Case cases[] = {
        {"server offline", Offline, 0, kOffline, p.points},
        {"first login refused", LoginRefused, 20, kOffline, p.points.mid(0, 1)},
        {"first point's records broken off", RecordsBroken, 20, GetSDKErrorText(ZOLT_ERR_NETWORK_ERRORDATA),
         p.points.mid(0, 1)},
    };
    for (const Case& c : cases) {
        switch (c.fault) {
        case Offline:
            ASSERT_TRUE(emu.SetOnline(0, false));
            break;
        case LoginRefused:
            emu.FailNextCall(0, ZOLT_ERR_OPERATION_FAIL);
            break;
        case RecordsBroken: {
            vemu::CRawReply raw;
            raw.onlyCommand = tvface::kFindNext;
            raw.payload = {1, 2, 3};
            emu.SetRawReply(0, raw);
            break;
        }
        }
        boxes.Clear();
        p.query();
        EXPECT_EQ(p.page->m_nFoundCount, c.found) << c.what;
        EXPECT_EQ(p.page->m_pRecordCount->text(), p.endText.arg(c.found)) << c.what;
        const QString told = p.failText.arg(c.reason) + QStringLiteral("：server(") + c.points.join(QStringLiteral("、")) + ')';
        EXPECT_EQ(Texts(boxes), QStringList{c.found == 0 ? p.emptyBox + '\n' + told : told}) << c.what;
        if (c.fault == Offline) {
            ASSERT_TRUE(emu.SetOnline(0, true));
        }
    }
}

using PageRun = void (*)(vemu::CEmulator&, vmsgbox::CRecorder&, const CPageCase&);

// The texts of each history page: its record count, its box for no record, its failure line.
struct CPageTexts {
    QString endText, emptyBox, failText;
};
const CPageTexts kMatchTexts{QStringLiteral("查询结束,共%1条记录"), QStringLiteral("黑名单报警信息查询结束，共0项纪录"),
                             QStringLiteral("黑名单报警查询失败(失败原因:%1)")};
const CPageTexts kFaceTexts{QStringLiteral("查询结束，共%1条记录"), QStringLiteral("人脸抓拍查询结束,共0项纪录"),
                            QStringLiteral("人脸查询失败(失败原因:%1)")};

// Runs a case on a history page with every point ticked.
template <class TPage>
void RunOnPage(QWidget& holder, vemu::CEmulator& emu, vmsgbox::CRecorder& boxes, const CPageTexts& texts,
               PageRun run)
{
    TPage page;
    ASSERT_TRUE(page.Create(&holder));
    QStringList points;
    for (QTreeWidgetItemIterator it(page.m_pTree); *it; ++it) {
        (*it)->setCheckState(0, Qt::Checked);
        if ((*it)->childCount() == 0)
            points << (*it)->text(0);
    }
    ASSERT_EQ(points.size(), 3);
    run(emu, boxes, {&page, [&] { page.OnBnClickedBtnQuery(); }, page.m_pBtnQuery, texts.endText,
                     texts.emptyBox, texts.failText, points});
}

TEST_F(QueryStop, EscOnTheMatchAlarmQueryStopsBeforeTheNextLoginAndThePageWaitsForTheWorker)
{
    RunOnPage<CBlistAlarmQueryDlg>(m_holder, m_emu, m_boxes, kMatchTexts, EscStopsBeforeTheNextLogin);
}

TEST_F(QueryStop, EscOnTheFaceCaptureQueryStopsBeforeTheNextLoginAndThePageWaitsForTheWorker)
{
    RunOnPage<CFaceSnapQueryDlg>(m_holder, m_emu, m_boxes, kFaceTexts, EscStopsBeforeTheNextLogin);
}

TEST_F(QueryStop, TheMatchAlarmQueryTellsThePointsItCouldNotRead)
{
    RunOnPage<CBlistAlarmQueryDlg>(m_holder, m_emu, m_boxes, kMatchTexts, TellsThePointsNotRead);
}

TEST_F(QueryStop, TheFaceCaptureQueryTellsThePointsItCouldNotRead)
{
    RunOnPage<CFaceSnapQueryDlg>(m_holder, m_emu, m_boxes, kFaceTexts, TellsThePointsNotRead);
}

} // namespace

// The face search page scales its chosen picture with Qt's own image scaling threads, whose
// synchronisation ThreadSanitizer cannot see inside the uninstrumented Qt: its build leaves this
// test out (QUERY_STOP_NO_FACE_SEARCH).
#ifndef QUERY_STOP_NO_FACE_SEARCH
namespace {

using searchtest::FaceSearch;

// The face search page: the server falls silent during the search. A tree click while the worker
// ends changes the page's condition, not the copy the worker searches with (the ThreadSanitizer
// build of this test watches that); the list is finished, and another search may start, only
// once the worker has ended.
TEST_F(FaceSearch, EscOnASilentServerFinishesTheListOnlyOnceTheWorkerHasEnded)
{
    Fill(20);
    ChooseFaceOf(3);
    {
        ShortStopWaits waits;
        m_emu.SetMute(0, true);
        EscWhenBoxShows(&m_page, CProgressDlg::IDC_TITLE_LINE, QStringLiteral("人脸检索:"));
        m_boxes.Clear();
        m_page.OnBnClickedBtnCompare();
        ASSERT_TRUE(m_page.IsWorkerEnding());
        EXPECT_EQ(m_page.m_pRecordCount->text(), kEnding);
        EXPECT_FALSE(m_page.m_pBtnCompare->isEnabled());
        // The region's item chosen meanwhile: the page's own condition is cleared.
        SelectPoint(false);
        EXPECT_TRUE(m_page.m_Cond.chans.empty());
        m_page.OnBnClickedBtnCompare();
        EXPECT_EQ(Texts(m_boxes), QStringList{kEnding});
        m_boxes.Clear();
        // The search call waits for the server's answer until the server goes offline.
        ASSERT_TRUE(m_emu.SetOnline(0, false));
        ASSERT_TRUE(WaitFor([&] { return !m_page.IsWorkerEnding() && m_page.m_pBtnCompare->isEnabled(); }, 60000));
        EXPECT_EQ(m_page.m_pRecordCount->text(), QStringLiteral("共0条记录"));
        EXPECT_EQ(Texts(m_boxes), QStringList{QStringLiteral("人脸检索结束，共 0 项结果")});
        m_emu.SetMute(0, false);
        ASSERT_TRUE(m_emu.SetOnline(0, true));
    }
}

} // namespace
#endif
