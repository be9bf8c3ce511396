/*
 * Shows a busy box while one worker thread runs, and lets a page hold back its next step until its
 * own worker has ended. The box starts the worker while it initialises, then a timer polls it,
 * copying the notifier's texts into the labels and ending the box once the thread is done. Every
 * way of ending passes through a stop request and a bounded wait; a worker that overruns is moved
 * to a shared list, reaped later. The page helper works separately, polling an event and keeping
 * the page's children disabled meanwhile.
 */
#include "ProgressDlg.h"
#include "CtrlId.h"
#include "xLog.h"
#include "xStatic.h"
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

constexpr int kBlocks = 13;
constexpr int kGap = 5;
constexpr int kPollMs = 200;
constexpr int kStepMs = 120;

// Both limits are in milliseconds, and a change applies from the next wait that reads them.
std::atomic<DWORD> g_dwStopWaitMs{10000};
std::atomic<DWORD> g_dwPageStopWaitMs{5000};

// Workers the box stopped waiting for: kept until they have ended, so that no thread object is
// destroyed (and waited for) on the UI thread. Reaped whenever a box starts or stops a worker.
std::mutex g_leftMutex;
std::vector<std::unique_ptr<CWorkerThread>>& LeftWorkers()
{
    // Allocated once and never deleted, so program exit does not destroy the list and with it
    // threads that may still run. Callers hold g_leftMutex while using it.
    static auto* v = new std::vector<std::unique_ptr<CWorkerThread>>;
    return *v;
}

void ReapLeftWorkers()
{
    std::lock_guard lock(g_leftMutex);
    auto& v = LeftWorkers();
    for (auto it = v.begin(); it != v.end();) {
        // A zero wait only asks whether the thread has ended, so this loop never blocks on a
        // running worker.
        if ((*it)->Wait(0))
            it = v.erase(it);
        else
            ++it;
    }
}

} // namespace

// ---- busy bar ---------------------------------------------------------------------------------

CBusyBar::CBusyBar(QWidget* parent)
    : QWidget(parent), m_pTimer(new QTimer(this))
{
    m_pTimer->setInterval(kStepMs);
    connect(m_pTimer, &QTimer::timeout, this, [this] {
        m_nPos = (m_nPos + 1) % kBlocks;
        update();
    });
}

void CBusyBar::Start() { m_pTimer->start(); }
void CBusyBar::Stop() { m_pTimer->stop(); }
bool CBusyBar::IsRunning() const { return m_pTimer->isActive(); }

void CBusyBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(230, 230, 230));
    // At the box's width of 312 this gives (312 - 13 * 5) / 13 = 19, so blocks start every 24
    // pixels and the last one begins at 290. The lower bound of 1 keeps the width positive on a
    // very narrow bar.
    const int w = std::max(1, (width() - kBlocks * kGap) / kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        const QRect r(i * (w + kGap) + kGap / 2, 1, w - 1, height() - 3);
        const bool hot = i == m_nPos;
        p.setPen(QColor(40, 109, 176));
        p.setBrush(hot ? QColor(128, 206, 239) : QColor(43, 146, 192));
        p.drawRect(r);
    }
}

// ---- progress box -----------------------------------------------------------------------------

CProgressDlg::CProgressDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("查询"));
    const int cap = GetCaptionHeight();
    resize(340, cap + 92);
    m_TitleLine = new CxStatic(this);
    SetCtrlId(m_TitleLine, IDC_TITLE_LINE);
    m_TitleLine->setGeometry(14, cap + 8, 312, 20);
    m_BusyBar = new CBusyBar(this);
    SetCtrlId(m_BusyBar, IDC_BUSY_BAR);
    m_BusyBar->setGeometry(14, cap + 32, 312, 20);
    m_StateLine = new CxStatic(this);
    SetCtrlId(m_StateLine, IDC_STATE_LINE);
    m_StateLine->setGeometry(14, cap + 58, 312, 20);
    m_pPollTimer = new QTimer(this);
    m_pPollTimer->setInterval(kPollMs);
    connect(m_pPollTimer, &QTimer::timeout, this, &CProgressDlg::OnTimer);
}

CProgressDlg::~CProgressDlg()
{
    // Can block for up to the stop limit. A notifier that is set must still be alive here, since a
    // running worker is stopped through it.
    StopWorkThread();
}

void CStateNotifyManager::SetStopWaitMs(DWORD ms) { g_dwPageStopWaitMs = ms; }
DWORD CStateNotifyManager::GetStopWaitMs() { return g_dwPageStopWaitMs; }

void CProgressDlg::SetStopWaitMs(DWORD ms) { g_dwStopWaitMs = ms; }
DWORD CProgressDlg::GetStopWaitMs() { return g_dwStopWaitMs; }

BOOL CProgressDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    for (CxStatic* label : {m_TitleLine, m_StateLine}) {
        label->clear();
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, QColor(230, 230, 230));
        label->setPalette(pal);
    }
    m_StateLine->SetTextColor(QColor(0, 126, 206));
    if (!StartWorkThread()) {
        // Ends before anything is shown.
        QTimer::singleShot(0, this, [this] { EndDialog(kStartFailed); });
        return TRUE;
    }
    m_BusyBar->Start();
    setWindowOpacity(230.0 / 255.0);
    return TRUE;
}

BOOL CProgressDlg::StartWorkThread()
{
    if (m_pWorkThread)
        StopWorkThread();
    ReapLeftWorkers();
    if (!m_pfnThreadProc)
        return FALSE;
    auto thread = std::make_unique<CWorkerThread>(m_pfnThreadProc, m_pThreadParam, ThreadPriority::Normal);
    if (!thread->Resume())
        return FALSE;
    // The box takes the thread only after it was resumed; on failure the local pointer destroys it
    // and m_pWorkThread stays empty.
    m_pWorkThread = std::move(thread);
    m_bStopAsked = false;
    m_pPollTimer->start();
    return TRUE;
}

void CProgressDlg::AskStop()
{
    // StopProcess is called at most once per worker, and not at all for one that has already
    // ended. StartWorkThread clears the flag for the next run.
    if (m_bStopAsked || !m_pWorkThread || m_pWorkThread->Wait(0))
        return;
    m_bStopAsked = true;
    if (m_pStateNotify)
        m_pStateNotify->StopProcess();
}

BOOL CProgressDlg::StopWorkThread()
{
    if (m_pWorkThread) {
        // Whatever ends the box (its close, Esc, its owner) stops the worker first.
        AskStop();
        if (!m_pWorkThread->Wait(g_dwStopWaitMs)) {
            XLOG(LOG_EXCEPTION, QStringLiteral("查询线程未在规定时间内结束"));
            if (m_pStateNotify)
                m_pStateNotify->OnProcessEnd();
            // The lock ends with this block, which matters because ReapLeftWorkers below locks the
            // same non-recursive mutex.
            std::lock_guard lock(g_leftMutex);
            LeftWorkers().push_back(std::move(m_pWorkThread));
        }
        m_pWorkThread.reset();
    }
    m_pPollTimer->stop();
    ReapLeftWorkers();
    return TRUE;
}

void CProgressDlg::OnTimer()
{
    if (!m_pWorkThread || m_pWorkThread->Wait(0)) {
        // IDOK says only that the thread has ended, not that its work succeeded.
        EndDialog(IDOK);
        return;
    }
    if (m_pStateNotify) {
        m_StateLine->setText(m_pStateNotify->GetStateText());
        m_TitleLine->setText(m_pStateNotify->GetStateTitle());
    }
}

void CProgressDlg::closeEvent(QCloseEvent* e)
{
    // The title bar's close: the page stops its worker first (Esc and other ends do the same
    // through StopWorkThread).
    if (!m_bEnding)
        AskStop();
    CColorTitleDlg::closeEvent(e);
}

void CProgressDlg::done(int result)
{
    // Ending may lead back here while the first call is still running; the flag makes such a
    // nested call return at once. It is cleared at the end so that the box can be run again.
    if (m_bEnding)
        return;
    m_bEnding = true;
    m_BusyBar->Stop();
    CColorTitleDlg::done(result);
    StopWorkThread();
    m_bEnding = false;
}

// ---- a page waiting for its worker's end ------------------------------------------------------

CWorkerEndWait::CWorkerEndWait(QWidget* pPage, CEvent& doneEvent, QLabel* pStatus)
    : QObject(pPage), m_pPage(pPage), m_DoneEvent(doneEvent), m_pStatus(pStatus), m_pTimer(new QTimer(this))
{
    m_pTimer->setInterval(100);
    connect(m_pTimer, &QTimer::timeout, this, &CWorkerEndWait::Poll);
}

CWorkerEndWait::~CWorkerEndWait() = default;

bool CWorkerEndWait::IsEnding() const
{
    return !m_DoneEvent.IsSet();
}

void CWorkerEndWait::Then(std::function<void()> fn)
{
    // With the timer active an earlier call is still pending, so even a set event does not run fn
    // here; Poll does it after re-enabling the page.
    if (!IsEnding() && !m_pTimer->isActive()) {
        fn();
        return;
    }
    // Only the latest callback is kept: a second call during the wait replaces the first.
    m_fnThen = std::move(fn);
    if (m_pTimer->isActive())
        return;
    // Everything of the page but its status label waits with it.
    for (QWidget* w : m_pPage->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Only children enabled now are remembered, so a control the page had already disabled
        // stays disabled after Restore. Child windows such as dialogs are left alone.
        if (w != m_pStatus && w->isEnabled() && !w->isWindow()) {
            w->setEnabled(false);
            m_Disabled.emplace_back(w);
        }
    }
    if (m_pStatus)
        m_pStatus->setText(QString::fromUtf8(kEndingText));
    m_pTimer->start();
}

void CWorkerEndWait::Poll()
{
    if (IsEnding())
        return;
    // The timer is stopped, the page restored and the callback moved out before it runs, so the
    // callback may itself call Then and begin a new wait.
    m_pTimer->stop();
    Restore();
    if (auto fn = std::move(m_fnThen)) {
        m_fnThen = nullptr;
        fn();
    }
}

void CWorkerEndWait::Restore()
{
    for (const QPointer<QWidget>& w : m_Disabled)
        if (w)
            w->setEnabled(true);
    m_Disabled.clear();
}
