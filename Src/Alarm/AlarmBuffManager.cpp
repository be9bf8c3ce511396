/*
 * Moves alarm nodes between callback threads that fill them and a consumer that handles them, and
 * recycles them through free lists. m_AllNodeList owns the nodes; the pending and free lists, and
 * m_NodeRooms, only point at them. m_csLock guards the lists and flags, while m_Room limits by
 * picture bytes how much senders may have queued. A sender takes a node, fills it and queues it;
 * the consumer takes it, which returns its room, and later frees it. A stop runs through
 * HoldAtStop, LetCameraGoAtStop for each camera, BeginStop and CloseQueue, and
 * SetHoldSenders(TRUE) starts over.
 */
#include "AlarmBuffManager.h"
#include "xLog.h"
#include <algorithm>
#include <exception>
#include <new>

void CCaptureDecodeWait::OnWaitsBegin()
{
    XLOG(LOG_WARNING, QStringLiteral("人脸抓拍图片解码内存已达上限, 后续抓拍等待解码"));
}

void CCaptureDecodeWait::OnWaitsEnd(int nWaited)
{
    XLOG(LOG_MESSAGE, QStringLiteral("解码恢复, %1 条人脸抓拍曾等待解码").arg(nWaited));
}

CAlarmBuffManager::~CAlarmBuffManager()
{
    ReleaseAllNodes();
}

// Two alarm types are pooled here, and any other type gives nullptr, which callers test before
// use. A new type needs an entry both here and in FreeList, and in the loops of CloseQueue and
// GetAlarmNode.
std::list<CAlarmInfoBase*>* CAlarmBuffManager::PendingList(int nAlarmType)
{
    if (nAlarmType == ALARM_FACE_SNAP)
        return &m_FaceSnapAlarmList;
    if (nAlarmType == ALARM_SNAP_MATCH)
        return &m_SnapMatchAlarmList;
    return nullptr;
}

std::list<CAlarmInfoBase*>* CAlarmBuffManager::FreeList(int nAlarmType)
{
    if (nAlarmType == ALARM_FACE_SNAP)
        return &m_FaceSnapFreeList;
    if (nAlarmType == ALARM_SNAP_MATCH)
        return &m_SnapMatchFreeList;
    return nullptr;
}

CAlarmInfoBase* CAlarmBuffManager::GetFreeNode(int nAlarmType)
{
    // GetFreeNodeWhenRoom calls this with m_csLock already held, so the section must let its
    // owning thread enter again.
    CAutoLock lock(m_csLock);
    std::list<CAlarmInfoBase*>* pFree = FreeList(nAlarmType);
    std::list<CAlarmInfoBase*>* pPending = PendingList(nAlarmType);
    if (!pFree || !pPending)
        return nullptr;

    const bool bFace = nAlarmType == ALARM_FACE_SNAP;
    const QString strAllocFail = bFace ? QStringLiteral("申请人脸抓拍报警结构缓冲区失败")
                                       : QStringLiteral("申请人脸比对报警结构缓冲区失败");

    if (!pFree->empty()) {
        CAlarmInfoBase* pNode = pFree->front();
        pFree->pop_front();
        // The counter is unsigned, so the subtraction is capped at what it holds; it stops at 0
        // instead of wrapping to a huge value that would make FreeLocked strip the buffers of
        // later nodes.
        m_nFreeBufferBytes -= std::min<std::uint64_t>(m_nFreeBufferBytes, pNode->BufferBytes());
        // Nothing of the node's earlier alarm may reach the next one.
        pNode->Reset();
        return pNode;
    }

    // Reached only when the free list is empty, so reuse goes on however long the queue is. The
    // test counts queued nodes only, not those being filled or handled.
    if (pPending->size() > static_cast<size_t>(ALARM_BUFF_MAX_SIZE)) {
        if (bFace)
            XLOGF(LOG_EXCEPTION, "人脸抓拍报警节点缓冲区满 (MAX SIZE = %d)", ALARM_BUFF_MAX_SIZE);
        else
            XLOGF(LOG_EXCEPTION, "人脸比对报警节点缓冲区满 (MAX SIZE = %d)", ALARM_BUFF_MAX_SIZE);
        XLOG(LOG_EXCEPTION, strAllocFail);
        return nullptr;
    }

    CAlarmInfoBase* pNode = nullptr;
    try {
        if (bFace)
            pNode = new CFaceSnapAlarmInfo;
        else
            pNode = new CSnapMatchAlarmInfo;
        // The node gets its owner inside the same try: if the list cannot grow, the catch deletes
        // the node, and if new itself threw, pNode is still null and the delete does nothing.
        m_AllNodeList.push_back(pNode);
    } catch (const std::exception&) {
        delete pNode;
        XLOG(LOG_EXCEPTION, strAllocFail);
        return nullptr;
    }
    return pNode;
}

// Does nothing for a node without an entry, such as one taken while holding was off or one whose
// room was already returned. Erasing the entry makes a second call for the same node harmless to
// the budget.
void CAlarmBuffManager::GiveRoomLocked(const CAlarmInfoBase* pNode)
{
    auto it = m_NodeRooms.find(pNode);
    if (it == m_NodeRooms.end())
        return;
    // Give may let waiting senders through, so the count is taken before it and compared
    // afterwards.
    const int nWaiting = m_Room.WaitingCount();
    m_Room.Give(it->second.nCamera, it->second.nBytes);
    m_NodeRooms.erase(it);
    // Senders that waited until now let go: the hold lasted until now.
    if (m_Room.WaitingCount() < nWaiting)
        m_tLastHeld = m_fnNow();
}

// Common way back to the pool for handled nodes, dropped ones and leftovers of CloseQueue. The
// room is returned first, because a node dropped before the consumer took it still holds some.
// m_nAlarmType selects the free list, so it must still be the type the node was made with.
void CAlarmBuffManager::FreeLocked(CAlarmInfoBase* pNode)
{
    GiveRoomLocked(pNode);
    std::list<CAlarmInfoBase*>* pFree = FreeList(pNode->m_nAlarmType);
    if (!pFree)
        return;
    // The pool keeps its buffers for the next alarms up to its bound, no more.
    const std::uint64_t nBytes = pNode->BufferBytes();
    // With the default bound of 64 MiB an eighth is 8 MiB: a node with 9 MiB of buffers loses them
    // even when the pool is empty, and one with 5 MiB loses them once the pool already keeps 60
    // MiB. BufferBytes is asked again below, so a stripped node adds 0.
    if (nBytes > m_nFreeBufferBound / 8 || m_nFreeBufferBytes + nBytes > m_nFreeBufferBound)
        pNode->ReleaseBuffers();
    try {
        pFree->push_back(pNode);
        m_nFreeBufferBytes += pNode->BufferBytes();
    } catch (const std::exception& e) {
        XLOG_EXCEPTION(e);
    }
}

// The caller logs the drop after releasing the lock, which is why TRUE is returned instead of a
// line being written here.
BOOL CAlarmBuffManager::QueueLocked(std::list<CAlarmInfoBase*>* pPending, CAlarmInfoBase* pNode)
{
    if (m_bClosed) {
        FreeLocked(pNode);
        return TRUE;
    }
    try {
        pPending->push_back(pNode);
    } catch (const std::exception& e) {
        // The node stays owned by the all-nodes list; this alarm is lost.
        XLOG_EXCEPTION(e);
    }
    return FALSE;
}

namespace {

void LogDroppedAfterClose(int nAlarms)
{
    XLOG(LOG_EXCEPTION, QStringLiteral("报警处理线程已结束, %1 条已收到的报警未及存储, 已丢弃").arg(nAlarms));
}

void LogHoldsEnded(int nHeld)
{
    if (nHeld > 0)
        XLOG(LOG_MESSAGE, QStringLiteral("报警处理线程已跟上, %1 条报警曾等待接收").arg(nHeld));
}

// A line of a hold episode: the begin and the summaries are warnings, the end a message.
void LogHoldLine(const QString& strLine)
{
    if (strLine.isEmpty())
        return;
    // The level is chosen by the text itself, so this prefix must stay equal to the start of the
    // end line built in PollHoldsLocked; otherwise the end of an episode is logged as a warning.
    XLOG(strLine.startsWith(QStringLiteral("报警处理线程已跟上")) ? LOG_MESSAGE : LOG_WARNING, strLine);
}

// The section as a lock a condition waits with (held once by the waiting thread).
struct CSectionLock {
    CCriticalSection& cs;
    void lock() { cs.Lock(); }
    void unlock() { cs.Unlock(); }
};

} // namespace

void CAlarmBuffManager::AddAlarmNode(CAlarmInfoBase* pNode)
{
    if (!pNode)
        return;
    BOOL bDropped = FALSE;
    {
        CAutoLock lock(m_csLock);
        std::list<CAlarmInfoBase*>* pPending = PendingList(pNode->m_nAlarmType);
        if (!pPending)
            return;
        bDropped = QueueLocked(pPending, pNode);
    }
    if (bDropped)
        LogDroppedAfterClose(1);
}

// Works in two locked steps with the wait between them: ask for room, wait unlocked, then look at
// the flags afresh, since a stop may have begun meanwhile. With holding off no room is asked for,
// take stays Closed, and the sender gets a plain node unless a stop is under way.
CAlarmInfoBase* CAlarmBuffManager::GetFreeNodeWhenRoom(int nAlarmType, std::uint64_t nCamera, std::uint64_t nBytes,
                                                       BOOL* pbStopped)
{
    *pbStopped = FALSE;
    using Take = vplat::CFifoBudget::Take;
    std::uint64_t nCharge = 0;
    vplat::CFifoBudget::CTicket ticket;
    Take take = Take::Closed;
    QString strLine;
    {
        CAutoLock lock(m_csLock);
        if (!PendingList(nAlarmType))
            return nullptr;
        // With the defaults the smallest charge is 67108864 / 100 = 671088 bytes. A 100000-byte
        // capture is charged 671088, so 50 such captures fill one camera's 32 MiB, and a 40 MiB
        // capture is charged 32 MiB, as it could otherwise never fit. The max with 1 keeps a mark
        // of 0 from dividing by zero.
        if (m_bHoldSenders) {
            // Each capture counts as at least the mark's part of the bound for all, so no more than
            // the mark's number are in the buffers, and at most what one camera may hold.
            nCharge = std::min(std::max(nBytes, m_Room.AllBound() / std::uint64_t(std::max(m_nHoldMark, 1))),
                               m_Room.PerSourceBound());
            take = m_Room.Ask(ticket, nCamera, nCharge);
            if (take == Take::Waiting)
                strLine = NoteHeldLocked();
        }
    }
    LogHoldLine(strLine);
    const bool bHeld = take == Take::Waiting;
    // Waits without m_csLock: the consumer needs that lock in GetAlarmNode to give room back, so
    // waiting under it would block both sides.
    if (bHeld)
        take = m_Room.Wait(ticket, std::chrono::milliseconds(-1));
    bool bLogDropped = false;
    {
        CAutoLock lock(m_csLock);
        if (bHeld)
            m_tLastHeld = m_fnNow(); // the hold lasted until now
        if (take == Take::Taken) {
            CAlarmInfoBase* pNode = GetFreeNode(nAlarmType);
            if (!pNode) {
                // No node means no entry in m_NodeRooms, so nothing later would return these
                // bytes; they go back here.
                m_Room.Give(nCamera, nCharge);
                return nullptr;
            }
            m_NodeRooms[pNode] = {nCamera, nCharge};
            return pNode;
        }
        // Let go without room: by the stop (the alarm is dropped), or because holding ended.
        if (m_bStopHold || (m_bStopping && !m_bClosed)) {
            // After HoldAtStop this waits for the camera's turn; after BeginStop the wait's
            // condition already holds and the alarm is just counted.
            bLogDropped = WaitAtStopLocked(nCamera);
            *pbStopped = TRUE;
        } else {
            // Also taken once the queue is closed: the drop is then logged by DropAtStop or
            // AddAlarmNode when the sender gets there.
            return GetFreeNode(nAlarmType);
        }
    }
    if (bLogDropped)
        LogDroppedAfterClose(1);
    return nullptr;
}

bool CAlarmBuffManager::WaitAtStopLocked(std::uint64_t nCamera)
{
    // The wait unlocks the section once only. A caller holding it twice would keep it locked while
    // asleep, and neither LetCameraGoAtStop nor BeginStop could get in to end the wait.
    CSectionLock section{m_csLock};
    ++m_nStopWaiting;
    m_StopCv.wait(section, [&] { return !m_bStopHold || m_CamerasLetGo.count(nCamera) > 0; });
    --m_nStopWaiting;
    // CloseQueue has already collected the count by now, so an alarm added to it would go
    // unreported; the caller logs it instead.
    if (m_bClosed)
        return true;
    ++m_nDroppedAtStop;
    return false;
}

BOOL CAlarmBuffManager::DropOnArrival(std::uint64_t nCamera)
{
    bool bLog = false;
    {
        CAutoLock lock(m_csLock);
        // Any of the three stop flags is enough. Only m_bStopHold makes the call below block; with
        // the others the sender passes straight through and its alarm is counted or logged.
        if (!m_bStopHold && !m_bStopping && !m_bClosed)
            return FALSE;
        bLog = WaitAtStopLocked(nCamera);
    }
    if (bLog)
        LogDroppedAfterClose(1);
    return TRUE;
}

void CAlarmBuffManager::HoldAtStop()
{
    int nHeld = 0;
    {
        // The flags and the closing of the room share one lock. A sender woken by Close must take
        // that lock again, so it finds m_bStopHold set and moves on to the stop wait instead of
        // taking a node.
        CAutoLock lock(m_csLock);
        m_bHoldSenders = FALSE;
        m_bStopHold = TRUE;
        m_CamerasLetGo.clear();
        nHeld = EndHoldsLocked();
        m_Room.Close(); // the held senders leave the room's line and wait for their camera
    }
    LogHoldsEnded(nHeld);
}

void CAlarmBuffManager::LetCameraGoAtStop(std::uint64_t nCamera)
{
    CAutoLock lock(m_csLock);
    if (!m_bStopHold)
        return;
    // The camera stays in the set until the next HoldAtStop or until holding is turned on, so its
    // later arrivals do not block. Senders share one condition, hence notify_all: each checks for
    // its own camera.
    m_CamerasLetGo.insert(nCamera);
    m_StopCv.notify_all();
}

void CAlarmBuffManager::CountDroppedAtStop(int nAlarms)
{
    if (nAlarms <= 0)
        return;
    bool bLog = false;
    {
        CAutoLock lock(m_csLock);
        // A count is only useful while a CloseQueue is still to come and report it; before a stop
        // or after the close the number is logged directly.
        bLog = m_bClosed || (!m_bStopHold && !m_bStopping);
        if (!bLog)
            m_nDroppedAtStop += nAlarms;
    }
    if (bLog)
        LogDroppedAfterClose(nAlarms);
}

// The first hold opens an episode and logs at once, with m_nHeldLogged set to 1. Later holds only
// raise the count and let PollHoldsLocked decide whether a summary is due.
QString CAlarmBuffManager::NoteHeldLocked()
{
    const Clock::time_point now = m_fnNow();
    ++m_nHeld;
    m_tLastHeld = now;
    if (!m_bHeldEpisode) {
        m_bHeldEpisode = TRUE;
        m_tLine = now;
        m_nHeldLogged = m_nHeld;
        return QStringLiteral("报警处理线程处理不及, 后续报警暂缓接收, 设备等待发送");
    }
    return PollHoldsLocked();
}

// For example, holds begin at 0 s and 40 senders have been held by 6 s: a poll then gives the
// summary with 40. If the last wait ends at 7 s, a poll at 9 s or later gives the end line and
// closes the episode.
QString CAlarmBuffManager::PollHoldsLocked()
{
    if (!m_bHeldEpisode)
        return {};
    const Clock::time_point now = m_fnNow();
    if (m_Room.WaitingCount() == 0 && now - m_tLastHeld >= std::chrono::milliseconds(HOLD_QUIET_MS))
        return QStringLiteral("报警处理线程已跟上, %1 条报警曾等待接收").arg(EndHoldsLocked());
    // Both conditions are needed: a single long wait with no new held sender does not repeat the
    // same number every five seconds.
    if (now - m_tLine >= std::chrono::milliseconds(HOLD_SUMMARY_MS) && m_nHeld > m_nHeldLogged) {
        m_tLine = now;
        m_nHeldLogged = m_nHeld;
        return QStringLiteral("报警处理线程仍处理不及, 本次已有 %1 条报警等待接收").arg(m_nHeld);
    }
    return {};
}

BOOL CAlarmBuffManager::PollHolds()
{
    QString strLine;
    BOOL bEpisode = FALSE;
    {
        CAutoLock lock(m_csLock);
        strLine = PollHoldsLocked();
        // Read after the poll, so the call that yields the end line already returns FALSE.
        bEpisode = m_bHeldEpisode;
    }
    LogHoldLine(strLine);
    return bEpisode;
}

// The function is called with m_csLock held, so it must be quick and must not be empty, as calling
// an empty std::function throws.
void CAlarmBuffManager::SetClock(std::function<Clock::time_point()> fnNow)
{
    CAutoLock lock(m_csLock);
    m_fnNow = std::move(fnNow);
}

int CAlarmBuffManager::EndHoldsLocked()
{
    if (!m_bHeldEpisode)
        return 0;
    m_bHeldEpisode = FALSE;
    const int n = m_nHeld;
    m_nHeld = 0;
    return n;
}

// Turning holding on clears all traces of an earlier stop, including its drop count, so that count
// must have been fetched with CloseQueue before. Turning it off leaves the stop flags alone.
void CAlarmBuffManager::SetHoldSenders(BOOL bHold, int nMark, std::uint64_t nCameraBytes, std::uint64_t nAllBytes)
{
    int nHeld = 0;
    {
        CAutoLock lock(m_csLock);
        m_bHoldSenders = bHold;
        m_nHoldMark = nMark;
        m_Room.SetBounds(nCameraBytes, nAllBytes);
        if (bHold) {
            m_bStopping = FALSE;
            m_bStopHold = FALSE;
            m_CamerasLetGo.clear();
            m_StopCv.notify_all();
            m_bClosed = FALSE;
            m_nDroppedAtStop = 0;
            m_Room.Open();
            m_DecodeWait.Open();
        } else {
            m_Room.Close(); // the held senders go on without room
            nHeld = EndHoldsLocked();
        }
    }
    LogHoldsEnded(nHeld);
}

void CAlarmBuffManager::BeginStop()
{
    int nHeld = 0;
    {
        CAutoLock lock(m_csLock);
        m_bHoldSenders = FALSE;
        m_bStopping = TRUE;
        m_bStopHold = FALSE; // those waiting at the stop go, their alarms dropped
        m_StopCv.notify_all();
        nHeld = EndHoldsLocked();
        m_Room.Close(); // the held senders go at once, their alarms dropped
    }
    LogHoldsEnded(nHeld);
    // After the stop is marked: a sender let go by it finds its alarm dropped.
    m_DecodeWait.End();
}

// A FALSE leaves pNode with the caller, who goes on filling it; after TRUE the node is back in the
// pool and must not be touched. HoldAtStop alone gives FALSE, so senders that already have a node
// may still finish and queue it.
BOOL CAlarmBuffManager::DropAtStop(CAlarmInfoBase* pNode, int nAlarms)
{
    BOOL bClosed = FALSE;
    {
        CAutoLock lock(m_csLock);
        if (!m_bStopping && !m_bClosed)
            return FALSE;
        if (pNode)
            FreeLocked(pNode);
        bClosed = m_bClosed;
        if (!bClosed)
            m_nDroppedAtStop += nAlarms;
    }
    if (bClosed && nAlarms > 0)
        LogDroppedAfterClose(nAlarms);
    return TRUE;
}

// Closing and emptying happen under one lock, so no node can be queued in between and be left
// behind. With 3 alarms counted, 2 face captures and 1 match pending, it returns 6, and the
// counter restarts at 0.
int CAlarmBuffManager::CloseQueue()
{
    CAutoLock lock(m_csLock);
    int nDropped = m_nDroppedAtStop;
    m_nDroppedAtStop = 0;
    m_bClosed = TRUE;
    m_bHoldSenders = FALSE;
    m_Room.Close();
    for (std::list<CAlarmInfoBase*>* pList : {&m_FaceSnapAlarmList, &m_SnapMatchAlarmList}) {
        while (!pList->empty()) {
            FreeLocked(pList->front());
            pList->pop_front();
            ++nDropped;
        }
    }
    return nDropped;
}

// Matches are taken only while no face capture is pending. Room is returned on taking, not on
// freeing, so the node being handled no longer keeps senders waiting.
CAlarmInfoBase* CAlarmBuffManager::GetAlarmNode()
{
    CAlarmInfoBase* pNode = nullptr;
    QString strLine;
    {
        CAutoLock lock(m_csLock);
        for (std::list<CAlarmInfoBase*>* pList : {&m_FaceSnapAlarmList, &m_SnapMatchAlarmList}) {
            if (!pList->empty()) {
                pNode = pList->front();
                pList->pop_front();
                // Taken: its room goes to the next sender in turn.
                GiveRoomLocked(pNode);
                break;
            }
        }
        strLine = PollHoldsLocked();
    }
    LogHoldLine(strLine);
    return pNode;
}

// For a node from GetAlarmNode the room is already back and only the pooling remains; a node
// handed back without being queued returns its room here too.
void CAlarmBuffManager::FreeAlarmNode(CAlarmInfoBase* pNode)
{
    if (!pNode)
        return;
    CAutoLock lock(m_csLock);
    FreeLocked(pNode);
}

// Deletes nodes that are still out with a sender or the consumer as well, so no thread may be
// using one when this runs. Room is returned first, while the entries still tell camera and bytes.
void CAlarmBuffManager::ReleaseAllNodes()
{
    CAutoLock lock(m_csLock);
    for (const auto& [pNode, room] : m_NodeRooms)
        m_Room.Give(room.nCamera, room.nBytes);
    m_NodeRooms.clear();
    m_nFreeBufferBytes = 0;
    for (CAlarmInfoBase* pNode : m_AllNodeList)
        delete pNode;
    m_AllNodeList.clear();
    m_FaceSnapAlarmList.clear();
    m_SnapMatchAlarmList.clear();
    m_SnapMatchFreeList.clear();
    m_FaceSnapFreeList.clear();
}

// Takes effect as further nodes are handed back; buffers that free nodes already keep are not
// trimmed.
void CAlarmBuffManager::SetFreeBufferBound(std::uint64_t nBytes)
{
    CAutoLock lock(m_csLock);
    m_nFreeBufferBound = nBytes;
}

BOOL CAlarmBuffManager::IsPendingEmpty()
{
    CAutoLock lock(m_csLock);
    return m_FaceSnapAlarmList.empty() && m_SnapMatchAlarmList.empty();
}

int CAlarmBuffManager::GetPendingCount(int nAlarmType)
{
    CAutoLock lock(m_csLock);
    std::list<CAlarmInfoBase*>* pList = PendingList(nAlarmType);
    return pList ? static_cast<int>(pList->size()) : 0;
}

int CAlarmBuffManager::GetHeldSenderCount()
{
    // Under the lock a sender asks for room and notes its hold under: a held sender is counted
    // once its hold is in the episode, never between the two.
    CAutoLock lock(m_csLock);
    return m_Room.WaitingCount();
}

int CAlarmBuffManager::GetStopWaitingCount()
{
    CAutoLock lock(m_csLock);
    return m_nStopWaiting;
}

int CAlarmBuffManager::GetFreeCount(int nAlarmType)
{
    CAutoLock lock(m_csLock);
    std::list<CAlarmInfoBase*>* pList = FreeList(nAlarmType);
    return pList ? static_cast<int>(pList->size()) : 0;
}

int CAlarmBuffManager::GetNodeCount()
{
    CAutoLock lock(m_csLock);
    return static_cast<int>(m_AllNodeList.size());
}
