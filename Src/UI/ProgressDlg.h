// The small modal box that runs a search on a worker thread of its own: a busy bar and two lines
// of state read from the page that owns the search, closed when the worker ends. Closing it asks
// the page to stop its worker.
#pragma once
#include "ColorTitleDlg.h"
#include <vplat/thread.h>
#include <QString>
#include <QWidget>
#include <memory>

class CxStatic;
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
    // The operator closed the box: the page sets its cancel flag and waits for its worker.
    virtual void StopProcess() {}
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
    // Waits for the worker up to the bound. Past it the page is told (OnProcessEnd) and the
    // worker, which ends on its own once its cancel flag is seen, is left to finish.
    BOOL StopWorkThread();
    void OnTimer();
    void closeEvent(QCloseEvent* e) override;

    CBusyBar* m_BusyBar = nullptr;
    CxStatic* m_TitleLine = nullptr;
    CxStatic* m_StateLine = nullptr;
    std::unique_ptr<CWorkerThread> m_pWorkThread;

private:
    QTimer* m_pPollTimer = nullptr;
    bool m_bEnding = false;
};
