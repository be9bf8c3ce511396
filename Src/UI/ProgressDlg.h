// The small modal box that runs a search on a worker thread of its own: a busy bar and two lines
// of state read from the page that owns the search, closed when the worker ends. However it ends
// while the worker still runs (its close button, Esc, its owner going away) it asks the page to
// stop its worker first.
#pragma once
#include "ColorTitleDlg.h"
#include <vplat/thread.h>
#include <vplat/sync.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class CxStatic;
class QLabel;
class QTimer;

// What a page that runs a search through the progress box tells it and is told.
class CStateNotifyManager {
public:
    virtual ~CStateNotifyManager() = default;
    // First line of the box (the point being searched, ...).
    virtual QString GetStateTitle() { return QString(); }
    // Second line (records found so far, ...).
    virtual QString GetStateText() { return QString(); }
    // The box gave up waiting for the worker after its close: the page finishes its list with
    // what it has.
    virtual void OnProcessEnd() {}
    // The box ends while the worker runs (closed, Esc, ...): the page sets its cancel flag and
    // waits for its worker a while (GetStopWaitMs).
    virtual void StopProcess() {}

    // How long a page's StopProcess waits for its worker (5 s).
    static void SetStopWaitMs(DWORD ms);
    static DWORD GetStopWaitMs();
};

// The busy bar: 13 blocks with 5-pixel gaps, one highlighted block walking along every 120 ms.
class CBusyBar : public QWidget {
    Q_OBJECT
public:
    explicit CBusyBar(QWidget* parent = nullptr);
    void Start();
    void Stop();
    bool IsRunning() const;
    int Position() const { return m_nPos; }
protected:
    void paintEvent(QPaintEvent* e) override;
private:
    QTimer* m_pTimer;
    int m_nPos = 0;
};

class CProgressDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 388, IDC_BUSY_BAR = 1215, IDC_TITLE_LINE = 1217, IDC_STATE_LINE = 1218 };
    // DoModal's result when the worker could not be started.
    static constexpr int kStartFailed = 3;

    explicit CProgressDlg(QWidget* parent = nullptr);
    ~CProgressDlg() override;

    CWorkerThread::Proc m_pfnThreadProc = nullptr;
    void* m_pThreadParam = nullptr;
    CStateNotifyManager* m_pStateNotify = nullptr;

    // How long the box waits for a worker after it closed before it gives up (10 s).
    static void SetStopWaitMs(DWORD ms);
    static DWORD GetStopWaitMs();

    void done(int result) override;

protected:
    BOOL OnInitDialog() override;
    BOOL StartWorkThread();
    // Waits for the worker up to the bound, once the page was told to stop it (StopProcess).
    // Past the bound the page is told (OnProcessEnd) and the worker, which ends on its own at its
    // next check of the cancel flag, is left to finish.
    BOOL StopWorkThread();
    void OnTimer();
    void closeEvent(QCloseEvent* e) override;
    // Tells the page once to stop a worker that still runs.
    void AskStop();

    CBusyBar* m_BusyBar = nullptr;
    CxStatic* m_TitleLine = nullptr;
    CxStatic* m_StateLine = nullptr;
    std::unique_ptr<CWorkerThread> m_pWorkThread;

private:
    QTimer* m_pPollTimer = nullptr;
    bool m_bEnding = false;
    bool m_bStopAsked = false;
};

// What a page does once the progress box has returned: its worker's results are taken (the cache
// read, the list finished, the condition changed) only once the worker has ended. A worker the box
// stopped waiting for is still ending: meanwhile the page's controls are disabled, its status label
// says so, and the results are taken when the worker's done event is set.
class CWorkerEndWait : public QObject {
    Q_OBJECT
public:
    // The page, its worker's done event (set when no worker runs) and the label that tells.
    CWorkerEndWait(QWidget* pPage, CEvent& doneEvent, QLabel* pStatus);
    ~CWorkerEndWait() override;
    // True while a worker still runs.
    bool IsEnding() const;
    // Runs fn now when the worker has ended, else once it has (the page waits meanwhile).
    void Then(std::function<void()> fn);

    static constexpr const char* kEndingText = "正在结束上次查询，请稍候...";

private:
    void Poll();
    void Restore();

    QWidget* m_pPage;
    CEvent& m_DoneEvent;
    QLabel* m_pStatus;
    QTimer* m_pTimer;
    std::function<void()> m_fnThen;
    std::vector<QPointer<QWidget>> m_Disabled;
};
