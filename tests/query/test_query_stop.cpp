// Stopping a search against a face analysis server that does not answer: Esc on the progress box
// stops the worker before its next login, and the page takes the worker's results (cache, list,
// condition) and starts another search only once the worker has ended, saying so meanwhile. Built
// twice: with the plain libraries and with their ThreadSanitizer builds (label "tsan").
#include "BlistAlarmQueryDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "FaceSnapQueryDlg.h"
#include "ProgressDlg.h"
#include "faceserver.h"
#include "live_fixture.h"
#include "xStatic.h"
#include "../search/search_fixture.h"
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

// Short bounds for the box and the page, and a login that gives up after 1.5 s; all put back.
struct ShortBounds {
    ShortBounds()
    {
        CProgressDlg::SetStopWaitMs(50);
        CStateNotifyManager::SetStopWaitMs(50);
        ZOLT_SetConnectTime(1500, 1);
    }
    ~ShortBounds()
    {
        CProgressDlg::SetStopWaitMs(m_box);
        CStateNotifyManager::SetStopWaitMs(m_page);
        ZOLT_SetConnectTime(3000, 1);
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
    void Tick(QTreeWidget* tree)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            (*it)->setCheckState(0, Qt::Checked);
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
};

void EscStopsBeforeTheNextLogin(vemu::CEmulator& emu, vmsgbox::CRecorder& boxes,
                                          const CPageCase& p)
{
    p.page->setGeometry(0, 0, 1200, 700);
    p.page->show();
    {
        ShortBounds bounds;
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

        ASSERT_TRUE(WaitFor([&] { return !p.page->IsWorkerEnding() && p.button->isEnabled(); }, 60000));
        // The login of the first point gave up; the other two points were not tried.
        EXPECT_EQ(emu.Counters(0).connections - connections, 1u);
        EXPECT_EQ(p.page->m_pRecordCount->text(), p.endText.arg(0));
        EXPECT_EQ(Texts(boxes), QStringList{p.emptyBox});
        EXPECT_TRUE(p.page->m_pTree->isEnabled());
        emu.SetMute(0, false);
    }
    // The next query runs as usual.
    boxes.Clear();
    p.query();
    EXPECT_FALSE(p.page->IsWorkerEnding());
    EXPECT_EQ(p.page->m_nFoundCount, 30);
    EXPECT_EQ(p.page->m_pRecordCount->text(), p.endText.arg(30));
    EXPECT_TRUE(Texts(boxes).isEmpty()) << Texts(boxes).join('\n').toStdString();
}

TEST_F(QueryStop, EscOnTheMatchAlarmQueryStopsBeforeTheNextLoginAndThePageWaitsForTheWorker)
{
    CBlistAlarmQueryDlg page;
    ASSERT_TRUE(page.Create(&m_holder));
    Tick(page.m_pTree);
    EscStopsBeforeTheNextLogin(m_emu, m_boxes,
        {&page, [&] { page.OnBnClickedBtnQuery(); }, page.m_pBtnQuery, QStringLiteral("查询结束,共%1条记录"),
         QStringLiteral("黑名单报警信息查询结束，共0项纪录")});
}

TEST_F(QueryStop, EscOnTheFaceCaptureQueryStopsBeforeTheNextLoginAndThePageWaitsForTheWorker)
{
    CFaceSnapQueryDlg page;
    ASSERT_TRUE(page.Create(&m_holder));
    Tick(page.m_pTree);
    EscStopsBeforeTheNextLogin(m_emu, m_boxes,
        {&page, [&] { page.OnBnClickedBtnQuery(); }, page.m_pBtnQuery, QStringLiteral("查询结束，共%1条记录"),
         QStringLiteral("人脸抓拍查询结束,共0项纪录")});
}

} // namespace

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
        ShortBounds bounds;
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
        // The search call waits for the server's answer until it gives up.
        ASSERT_TRUE(WaitFor([&] { return !m_page.IsWorkerEnding() && m_page.m_pBtnCompare->isEnabled(); }, 60000));
        EXPECT_EQ(m_page.m_pRecordCount->text(), QStringLiteral("共0条记录"));
        EXPECT_EQ(Texts(m_boxes), QStringList{QStringLiteral("人脸检索结束，共 0 项结果")});
        m_emu.SetMute(0, false);
    }
}

} // namespace
