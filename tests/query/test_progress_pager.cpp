// The progress box (worker end, close, a worker that outlasts the bound) and the pager.
#include "CtrlId.h"
#include "PageCtrlDlg.h"
#include "ProgressDlg.h"
#include "log_text.h"
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <vplat/sync.h>
#include <vector>

namespace {

// A page as the box sees it: counts the calls, a worker that ends when told (or never until
// released).
struct CFakePage : CStateNotifyManager {
    QString GetStateTitle() override { return QStringLiteral("正在检索 点1:"); }
    QString GetStateText() override { return QStringLiteral("已查询到 %1 项").arg(found.load()); }
    void OnProcessEnd() override { ++ends; }
    // The call is counted even when the page does not obey, so a test can tell a request that was
    // ignored from one that was never made.
    void StopProcess() override
    {
        ++stops;
        if (obeys)
            cancel.Set();
    }
    // Atomic because the worker raises it while the box reads it through GetStateText.
    std::atomic<int> found{0};
    int ends = 0;
    int stops = 0;
    bool obeys = true;
    // Set by StopProcess, and only when the page obeys; release is set by the test itself and ends
    // a worker that ignored the stop.
    CEvent cancel{true, false};
    CEvent release{true, false};
    // Written as the worker's last use of the page; once it is true the page may be destroyed.
    std::atomic<bool> ended{false};
};

unsigned ReturnsAtOnce(void* p)
{
    static_cast<CFakePage*>(p)->ended = true;
    return 0;
}

// Searches until cancelled, or, when the page does not obey, until released.
unsigned Searches(void* p)
{
    auto* page = static_cast<CFakePage*>(p);
    // The wait on cancel doubles as the pace, up to 5 ms a round, while release is only polled.
    // Either event ends the loop.
    while (page->cancel.Wait(5) != WAIT_OBJECT_0 && page->release.Wait(0) != WAIT_OBJECT_0)
        ++page->found;
    page->ended = true;
    return 0;
}

// Runs fn from the box's own modal loop once the box shows the state text.
void WhenShowing(CProgressDlg& dlg, std::function<void()> fn)
{
    // Must be set up before DoModal, which blocks. The timer belongs to the box and is destroyed
    // with it.
    auto* timer = new QTimer(&dlg);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&dlg, timer, fn] {
        auto* state = FindCtrl<QWidget>(&dlg, CProgressDlg::IDC_STATE_LINE);
        auto* label = qobject_cast<QLabel*>(state);
        // Visibility alone is not enough: the state text shows that the box is already reporting
        // the page's progress, so fn acts in the middle of a search.
        if (dlg.isVisible() && label && label->text().startsWith(QStringLiteral("已查询到"))) {
            // Stopped before fn runs, so that fn happens once even if it processes events or ends
            // the box.
            timer->stop();
            fn();
        }
    });
    timer->start();
}

TEST(ProgressBox, EndsWithTheWorkerOrTheOperator)
{
    // However the box ends while the worker searches, the page is told once to stop it.
    struct Case {
        const char* what;
        CWorkerThread::Proc proc;
        int action;   // 0 none, 1 title bar close, 2 Esc, 3 ended by its owner
        int result;
        int stops;
    };
    // The owner's code 7 must come back unchanged, and a missing procedure must give kStartFailed
    // without any stop request. A worker that returns by itself needs no stop either, hence IDOK
    // with 0.
    const Case cases[] = {
        {"worker returns at once", &ReturnsAtOnce, 0, IDOK, 0},
        {"closed from the title bar", &Searches, 1, IDCANCEL, 1},
        {"Esc", &Searches, 2, IDCANCEL, 1},
        {"ended by its owner", &Searches, 3, 7, 1},
        {"no procedure", nullptr, 0, CProgressDlg::kStartFailed, 0},
    };
    for (const Case& c : cases) {
        // Declared before the box so that it outlives it; the box and the worker both hold its
        // address.
        CFakePage page;
        CProgressDlg dlg;
        dlg.m_pStateNotify = &page;
        dlg.m_pfnThreadProc = c.proc;
        dlg.m_pThreadParam = &page;
        // Action 0 installs nothing: the box has to end without help.
        if (c.action == 1)
            WhenShowing(dlg, [&dlg] { dlg.OnSysCommand(SC_CLOSE); });
        else if (c.action == 2)
            WhenShowing(dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Escape); });
        else if (c.action == 3)
            WhenShowing(dlg, [&dlg] { dlg.EndDialog(7); });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.what;
        EXPECT_EQ(page.stops, c.stops) << c.what;
        // OnProcessEnd stays uncalled when the worker ended within the bound; the next test covers
        // the other case.
        EXPECT_EQ(page.ends, 0) << c.what;
        // Read straight after DoModal with no waiting, so it also proves that the box did not
        // return before its worker had ended.
        EXPECT_EQ(page.ended.load(), c.proc != nullptr) << c.what;
    }
}

TEST(ProgressBox, AWorkerThatOutlastsTheBoundIsLeftToEndOnItsOwn)
{
    // The bound is shared by all boxes, so the old value is kept and put back at the end.
    const DWORD old = CProgressDlg::GetStopWaitMs();
    CProgressDlg::SetStopWaitMs(200);
    CFakePage page;
    page.obeys = false;
    {
        // The inner scope destroys the box while the worker is still searching; the page stays
        // outside because the worker goes on using it.
        CProgressDlg dlg;
        dlg.m_pStateNotify = &page;
        dlg.m_pfnThreadProc = &Searches;
        dlg.m_pThreadParam = &page;
        WhenShowing(dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Escape); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    // The page was told once and the box is gone; the worker still runs and ends when it can.
    EXPECT_EQ(page.stops, 1);
    // Here the box gave up waiting, and the page is told so through OnProcessEnd, unlike in the
    // cases above.
    EXPECT_EQ(page.ends, 1);
    EXPECT_FALSE(page.ended.load());
    EXPECT_TRUE(testlog::LogText().contains(QStringLiteral("查询线程未在规定时间内结束")));
    page.release.Set();
    // Nobody sets cancel here, so waiting on it is just a 5 ms sleep, about 5 seconds at most. The
    // page is on this stack, so the worker must finish before the test returns.
    for (int i = 0; i < 1000 && !page.ended; ++i)
        page.cancel.Wait(5);
    EXPECT_TRUE(page.ended.load());
    CProgressDlg::SetStopWaitMs(old);
}

// ---- pager ------------------------------------------------------------------------------------

struct CPages : CPageNotify {
    void OnPageChanged(int nPage) override { shown.push_back(nPage); }
    std::vector<int> shown;
};

class Pager : public ::testing::Test {
protected:
    // Puts the pager in a known state through its public fields, then refreshes list and text. The
    // record is cleared last, so only pages shown by later clicks count.
    void Set(int count, int cur)
    {
        m_pager.m_pNotify = &m_pages;
        m_pager.m_nPageCount = count;
        m_pager.m_nCurPage = cur;
        m_pager.ResetPageList();
        m_pager.UpdatePageText();
        m_pages.shown.clear();
    }
    void Click(int id) { FindCtrl<QAbstractButton>(&m_pager, id)->click(); }
    void Choose(int page)
    {
        auto* combo = FindCtrl<QComboBox>(&m_pager, CPageCtrlDlg::IDC_PAGE_COMBO);
        // Looks the entry up by its stored page number rather than by its position or text.
        const int index = combo->findData(page);
        combo->setCurrentIndex(index);
        // Setting the index from code does not emit activated, which Qt sends only for a user's
        // choice, so it is emitted by hand.
        emit combo->activated(index);
    }
    QString Text() { return FindCtrl<QLabel>(&m_pager, CPageCtrlDlg::IDC_PAGE_TEXT)->text(); }

    CPageCtrlDlg m_pager;
    CPages m_pages;
};

TEST_F(Pager, ButtonsMoveWithinThePages)
{
    struct Case {
        const char* what;
        int count, cur, button;
        std::vector<int> shown;
        const char* text;
    };
    // At the edges the move buttons notify nobody, whereas jump shows the current page again even
    // if it is the only one. An empty result is page 0 of 0.
    const Case cases[] = {
        {"one page: first", 1, 1, CPageCtrlDlg::IDC_BTN_FIRST, {}, "第1/1页"},
        {"one page: next", 1, 1, CPageCtrlDlg::IDC_BTN_NEXT, {}, "第1/1页"},
        {"one page: last", 1, 1, CPageCtrlDlg::IDC_BTN_LAST, {}, "第1/1页"},
        {"one page: jump shows it again", 1, 1, CPageCtrlDlg::IDC_BTN_JUMP, {1}, "第1/1页"},
        {"next", 10, 3, CPageCtrlDlg::IDC_BTN_NEXT, {4}, "第4/10页"},
        {"previous", 10, 3, CPageCtrlDlg::IDC_BTN_PREV, {2}, "第2/10页"},
        {"first", 10, 3, CPageCtrlDlg::IDC_BTN_FIRST, {1}, "第1/10页"},
        {"last", 10, 3, CPageCtrlDlg::IDC_BTN_LAST, {10}, "第10/10页"},
        {"empty result: next", 0, 0, CPageCtrlDlg::IDC_BTN_NEXT, {}, "第0/0页"},
        {"empty result: last", 0, 0, CPageCtrlDlg::IDC_BTN_LAST, {}, "第0/0页"},
    };
    for (const Case& c : cases) {
        Set(c.count, c.cur);
        Click(c.button);
        EXPECT_EQ(m_pages.shown, c.shown) << c.what;
        EXPECT_EQ(Text(), QString::fromUtf8(c.text)) << c.what;
    }
    // With no pages the list must be empty too, without an entry for page 0 or 1.
    Set(0, 0);
    EXPECT_EQ(FindCtrl<QComboBox>(&m_pager, CPageCtrlDlg::IDC_PAGE_COMBO)->count(), 0);
}

TEST_F(Pager, AChosenPageIsWhereTheNextButtonStarts)
{
    Set(10, 1);
    Choose(5);
    EXPECT_TRUE(m_pages.shown.empty());
    EXPECT_EQ(Text(), QStringLiteral("第1/10页"));   // told to nobody yet
    // Next counts from the chosen 5, not from the displayed 1, so the page shown is 6 and not 2.
    Click(CPageCtrlDlg::IDC_BTN_NEXT);
    EXPECT_EQ(m_pages.shown, std::vector<int>{6});

    // Starts afresh, since the click above moved the pager to 6. Jump then shows the chosen page
    // itself, and only now does the text follow.
    Set(10, 1);
    Choose(5);
    Click(CPageCtrlDlg::IDC_BTN_JUMP);
    EXPECT_EQ(m_pages.shown, std::vector<int>{5});
    EXPECT_EQ(Text(), QStringLiteral("第5/10页"));
}

} // namespace
