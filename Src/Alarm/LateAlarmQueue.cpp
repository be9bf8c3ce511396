/*
 * Passes late alarms and late-written rows from the alarm thread, which adds, to the window's
 * thread, which takes. Each queue remembers the window it asked to have told: Add returns TRUE
 * once, then FALSE for that window until ShowWaiting finds nothing left, Take runs or the notice
 * is reported lost. Copying, showing and logging happen outside the mutex, so neither thread waits
 * for that work of the other.
 */
#include "LateAlarmQueue.h"
#include "xLog.h"
#include <chrono>
#include <iterator>
#include <new>
#include <utility>

BOOL CLateAlarmQueue::IsWaiting()
{
    std::lock_guard<std::mutex> lock(m_mu);
    return m_bWaiting;
}

BOOL CLateAlarmQueue::Add(const CAlarmInfoBase& node, HWND hWnd)
{
    // Copied outside the lock: the window's thread may be taking copies meanwhile.
    std::unique_ptr<CAlarmInfoBase> copy;
    // A copy that fails for want of memory still counts as added and dropped and still sets the
    // waiting state, so ShowWaiting can find no copies yet have a loss to log.
    try {
        copy = node.CopyForShowing();
    } catch (const std::bad_alloc&) {
    }
    std::unique_ptr<CAlarmInfoBase> dropped; // freed outside the lock
    std::lock_guard<std::mutex> lock(m_mu);
    m_bWaiting = TRUE;
    if (!copy) {
        ++m_nDropped;
    } else {
        // With a bound of 500, the 501st copy pushes out the first and the size stays 500. One
        // call drops one copy at most, so a queue longer than a lowered bound does not shrink
        // here.
        if (int(m_copies.size()) >= m_nMax) {
            dropped = std::move(m_copies.front());
            m_copies.pop_front();
            ++m_nDropped;
        }
        m_copies.push_back(std::move(copy));
    }
    ++m_nAdded;
    m_cvAdded.notify_all();
    if (m_hNoticed == hWnd)
        return FALSE;
    m_hNoticed = hWnd;
    return TRUE;
}

BOOL CLateAlarmQueue::ShowWaiting(const std::function<void(const CAlarmInfoBase&)>& show)
{
    // If 3 copies wait at the start and a fourth arrives during the showing, the loop shows 3 and
    // returns TRUE with the fourth left.
    int nTurn = 0;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        nTurn = int(m_copies.size());
    }
    for (;;) {
        std::unique_ptr<CAlarmInfoBase> copy;
        int nShown = 0;
        int nDropped = 0;
        {
            std::lock_guard<std::mutex> lock(m_mu);
            if (!m_copies.empty() && nTurn > 0) {
                copy = std::move(m_copies.front());
                m_copies.pop_front();
                --nTurn;
            } else if (!m_copies.empty()) {
                return TRUE; // the notice stays outstanding: the caller tells the window again
            } else {
                // Up to date: the next alarm is handed over again. This ends only here, after the
                // last copy was shown, so no alarm handed over on time overtakes a late one.
                m_hNoticed = 0;
                if (!m_bWaiting)
                    return FALSE;
                m_bWaiting = FALSE;
                nShown = m_nShown;
                nDropped = m_nDropped;
                m_nShown = 0;
                m_nDropped = 0;
            }
        }
        if (!copy) {
            if (nDropped > 0)
                XLOG(LOG_WARNING, QStringLiteral("主窗口长时间未响应, 其间最早的 %1 条报警未补充显示, 已存储, 可在查询页面查看")
                                      .arg(nDropped));
            if (nShown > 0)
                XLOG(LOG_MESSAGE, QStringLiteral("主窗口恢复响应, %1 条报警已补充显示").arg(nShown));
            return FALSE;
        }
        // m_bWaiting stays TRUE during this call even with the deque empty, so a new alarm queues
        // behind this copy. SetStored no longer finds the copy.
        show(*copy);
        std::lock_guard<std::mutex> lock(m_mu);
        ++m_nShown;
    }
}

// Without this reset Add would go on returning FALSE for the same window, and the copies would
// wait with nobody told.
void CLateAlarmQueue::NoticeLost()
{
    std::lock_guard<std::mutex> lock(m_mu);
    m_hNoticed = 0;
}

BOOL CLateAlarmQueue::SetStored(const vdb::CWrittenLate& stored)
{
    std::lock_guard<std::mutex> lock(m_mu);
    for (const std::unique_ptr<CAlarmInfoBase>& copy : m_copies) {
        if (copy->m_nAlarmType != stored.nAlarmType)
            continue;
        if (stored.nAlarmType == ALARM_FACE_SNAP) {
            auto* p = static_cast<CFaceSnapAlarmInfo*>(copy.get());
            if (p->m_nWaitToken != stored.nWaitToken)
                continue;
            p->m_nSnapRowID = stored.nRowID;
            p->m_strFacePicFile = stored.strFacePicFile;
            p->m_nWaitToken = 0;
        } else {
            // Any type other than ALARM_FACE_SNAP is cast to a match, so a third node type would
            // need its own branch.
            auto* p = static_cast<CSnapMatchAlarmInfo*>(copy.get());
            if (p->m_nWaitToken != stored.nWaitToken)
                continue;
            p->m_nAlarmID = stored.nRowID;
            p->m_nWaitToken = 0;
        }
        return TRUE;
    }
    return FALSE;
}

int CLateAlarmQueue::GetCount()
{
    std::lock_guard<std::mutex> lock(m_mu);
    return int(m_copies.size());
}

int CLateAlarmQueue::GetAddedCount()
{
    std::lock_guard<std::mutex> lock(m_mu);
    return m_nAdded;
}

BOOL CLateAlarmQueue::WaitForAdded(int nAdded, DWORD nTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mu);
    return m_cvAdded.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return m_nAdded >= nAdded; })
               ? TRUE
               : FALSE;
}

void CLateAlarmQueue::SetMax(int nMax)
{
    std::lock_guard<std::mutex> lock(m_mu);
    // At least 1, because Add takes the front copy once the size reaches the bound; a bound of 0
    // would make it do so on an empty deque.
    m_nMax = nMax > 0 ? nMax : 1;
}

// ---------------------------------------------------------------------------------------------

BOOL CWrittenLateQueue::Add(const vdb::CWrittenLate& stored, HWND hWnd)
{
    std::lock_guard<std::mutex> lock(m_mu);
    if (int(m_reports.size()) >= WRITTEN_LATE_MAX) {
        m_reports.pop_front();
        ++m_nDropped;
    }
    m_reports.push_back(stored);
    if (m_hNoticed == hWnd)
        return FALSE;
    m_hNoticed = hWnd;
    return TRUE;
}

std::vector<vdb::CWrittenLate> CWrittenLateQueue::Take()
{
    std::vector<vdb::CWrittenLate> reports;
    int nDropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        reports.assign(std::make_move_iterator(m_reports.begin()), std::make_move_iterator(m_reports.end()));
        m_reports.clear();
        // Cleared under the same lock that empties the queue, so a report added right afterwards
        // asks for a new notice.
        m_hNoticed = 0;
        nDropped = std::exchange(m_nDropped, 0);
    }
    if (nDropped > 0)
        XLOG(LOG_WARNING, QStringLiteral("主窗口长时间未响应, %1 条补存的报警未能在实时列表中更新, 可在查询页面查看")
                              .arg(nDropped));
    return reports;
}

void CWrittenLateQueue::NoticeLost()
{
    std::lock_guard<std::mutex> lock(m_mu);
    m_hNoticed = 0;
}
