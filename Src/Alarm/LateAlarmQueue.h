// Alarms the main window was not handed in time, kept as copies until it answers again. The alarm
// thread's hand-over to the window is bounded; an alarm the window does not take in time is stored
// all the same and its copy waits here, and so does every alarm after it until the window has
// shown them all, so the live lists get the alarms in the order they would have had on time.
#pragma once
#include "AlarmBuffManager.h"
#include "AlarmInfo.h"
#include "WriteBacklog.h"
#include <vplat/wintypes.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CLateAlarmQueue {
public:
    // Copies kept at most: more than the pending nodes of both types the alarm buffers hold (a
    // window that does not answer while the buffers fill and empty again loses nothing of them).
    // Beyond it the oldest copies go: those alarms are in the stores (the history) only.
    static constexpr int LATE_ALARM_MAX = 500;
    static_assert(LATE_ALARM_MAX >= 2 * (CAlarmBuffManager::ALARM_BUFF_MAX_SIZE + 1));

    explicit CLateAlarmQueue(int nMax = LATE_ALARM_MAX) : m_nMax(nMax > 0 ? nMax : 1) {}
    CLateAlarmQueue(const CLateAlarmQueue&) = delete;
    CLateAlarmQueue& operator=(const CLateAlarmQueue&) = delete;

    // Alarm thread: TRUE while copies wait or are being shown; a new alarm then goes behind them
    // (Add) instead of being handed over.
    BOOL IsWaiting();
    // Alarm thread: keeps a copy of what the live views show of the node (the node stays the
    // caller's and may go back to the pool at once). When nMax copies wait, the oldest is dropped
    // and counted. TRUE when the window is to be told (no notice to hWnd is outstanding).
    BOOL Add(const CAlarmInfoBase& node, HWND hWnd);
    // The window's thread: shows the copies that wait, oldest first, each through show, and frees
    // them; at most as many as waited when it began, so that a steady stream does not hold up the
    // window's other work. TRUE when copies still wait (the window is to be told again). Once none
    // is left the window is up to date: the number shown late is logged (an ordinary line), and
    // the number dropped beyond the bound, if any, with a warning.
    BOOL ShowWaiting(const std::function<void(const CAlarmInfoBase&)>& show);
    // The notice to the window could not be posted: the next Add tells it again.
    void NoticeLost();
    // Alarm thread: a store wrote an alarm late: the copy that waits with its token takes its row.
    // FALSE when none waits with it (the window was handed the alarm, or it was left to the history).
    BOOL SetStored(const vdb::CWrittenLate& stored);

    int GetCount();
    // Alarms added since the queue was made (kept or not).
    int GetAddedCount();
    // Blocks the calling thread, running no message, until at least nAdded alarms were added since
    // the queue was made; FALSE when they were not within nTimeoutMs. For a watcher that holds the
    // window's thread busy (tests).
    BOOL WaitForAdded(int nAdded, DWORD nTimeoutMs);
    // Copies kept at most (tests lower it).
    void SetMax(int nMax);

private:
    std::mutex m_mu;
    std::condition_variable m_cvAdded;
    std::deque<std::unique_ptr<CAlarmInfoBase>> m_copies;   // oldest first
    int m_nMax;
    BOOL m_bWaiting = FALSE;  // copies wait or are being shown
    HWND m_hNoticed = 0;      // the window told of waiting copies and not answered since (0: none)
    int m_nShown = 0;         // copies shown since the window last was up to date
    int m_nDropped = 0;       // copies dropped at the bound since then
    int m_nAdded = 0;         // Add calls since the queue was made
};

// The rows of alarms the stores wrote late, for the live lists that were handed the alarms
// without them (each with the token the store gave it): the alarm thread adds them, the main window
// takes them all on WM_ALARMS_STORED.
class CWrittenLateQueue {
public:
    // Reports kept at most: while the window does not answer, only alarms it was handed before can
    // want one, and a store keeps at most 1000 alarms waiting. Beyond it the oldest go, counted in
    // a warning when the window takes the rest.
    static constexpr int WRITTEN_LATE_MAX = 2000;

    CWrittenLateQueue() = default;
    CWrittenLateQueue(const CWrittenLateQueue&) = delete;
    CWrittenLateQueue& operator=(const CWrittenLateQueue&) = delete;

    // Alarm thread: TRUE when the window is to be told (no notice to hWnd is outstanding).
    BOOL Add(const vdb::CWrittenLate& stored, HWND hWnd);
    // The window's thread: every report that waits, oldest first; the next Add tells it again.
    std::vector<vdb::CWrittenLate> Take();
    // The notice could not be posted: the next Add tells the window again.
    void NoticeLost();

private:
    std::mutex m_mu;
    std::deque<vdb::CWrittenLate> m_reports;
    HWND m_hNoticed = 0;   // the window told and not answered since (0: none)
    int m_nDropped = 0;    // reports dropped at the bound since the window last took them
};
