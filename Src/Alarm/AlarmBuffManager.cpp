#include "AlarmBuffManager.h"
#include "xLog.h"
#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

namespace {

// The buffer lock as the condition variable takes it.
class CLockable {
public:
    explicit CLockable(CCriticalSection& cs) : m_cs(cs) {}
    void lock() { m_cs.Lock(); }
    void unlock() { m_cs.Unlock(); }
private:
    CCriticalSection& m_cs;
};

// Slice of a held sender's wait, after which it looks whether the consumer still moves.
constexpr auto kHoldSlice = std::chrono::milliseconds(50);

} // namespace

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
        // Nothing of the node's earlier alarm may reach the next one.
        pNode->Reset();
        return pNode;
    }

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
        m_AllNodeList.push_back(pNode);
    } catch (const std::exception&) {
        delete pNode;
        XLOG(LOG_EXCEPTION, strAllocFail);
        return nullptr;
    }
    return pNode;
}

void CAlarmBuffManager::FreeLocked(CAlarmInfoBase* pNode)
{
    std::list<CAlarmInfoBase*>* pFree = FreeList(pNode->m_nAlarmType);
    if (!pFree)
        return;
    try {
        pFree->push_back(pNode);
    } catch (const std::exception& e) {
        XLOG_EXCEPTION(e);
    }
}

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

void LogDroppedAfterClose()
{
    XLOG(LOG_EXCEPTION, QStringLiteral("报警处理线程已结束, 1 条已收到的报警未及存储, 已丢弃"));
}

void LogLetThroughEnded(int nLetThrough)
{
    if (nLetThrough > 0)
        XLOG(LOG_MESSAGE, QStringLiteral("报警处理线程已跟上, %1 条报警曾未等待直接排队").arg(nLetThrough));
}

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
        LogDroppedAfterClose();
}

void CAlarmBuffManager::AddAlarmNodeWhenRoom(CAlarmInfoBase* pNode, const std::function<bool()>& mayWait)
{
    if (!pNode)
        return;
    BOOL bDropped = FALSE;
    bool bLetThroughBegins = false;
    {
        CLockable lockable(m_csLock);
        std::unique_lock<CLockable> lock(lockable);
        std::list<CAlarmInfoBase*>* pPending = PendingList(pNode->m_nAlarmType);
        if (!pPending)
            return;
        const int k = pNode->m_nAlarmType == ALARM_FACE_SNAP ? 0 : 1;
        auto mustWait = [&] { return m_bHoldSenders && pPending->size() >= static_cast<size_t>(m_nHoldMark); };
        using Clock = std::chrono::steady_clock;
        std::uint64_t nSeen = m_nTaken;
        Clock::duration still{};   // this thread's waiting since the consumer last took a node
        bool bHeld = false;
        bool bLetThrough = false;
        while (mustWait()) {
            if (mayWait) {
                lock.unlock();
                const bool bMay = mayWait();
                lock.lock();
                if (!mustWait())
                    break;
                if (!bMay) {
                    bLetThrough = true;
                    break;
                }
            }
            bHeld = true;
            ++m_nHeldSenders[k];
            const Clock::time_point before = Clock::now();
            m_cvRoom[k].wait_for(lock, kHoldSlice);
            --m_nHeldSenders[k];
            if (m_nTaken != nSeen) {
                nSeen = m_nTaken;
                still = {};
            } else {
                still += std::min<Clock::duration>(Clock::now() - before, kHoldSlice);
                if (still >= std::chrono::milliseconds(m_nHoldStallMs)) {
                    bLetThrough = mustWait();
                    break;
                }
            }
        }
        if (bHeld && m_bStopping && !m_bClosed) {
            // Let go by the stop: the consumer stores what is pending only for a short while, and
            // this thread must not keep the stop waiting; the node is counted as dropped.
            FreeLocked(pNode);
            ++m_nDroppedAtStop;
            return;
        }
        bDropped = QueueLocked(pPending, pNode);
        if (bLetThrough && !bDropped) {
            ++m_nLetThrough;
            bLetThroughBegins = !m_bLettingThrough;
            m_bLettingThrough = TRUE;
        }
    }
    if (bDropped)
        LogDroppedAfterClose();
    if (bLetThroughBegins)
        XLOG(LOG_WARNING, QStringLiteral("报警处理线程处理不及, 为保持设备报警通道, 后续报警不再等待, 直接排队"));
}

int CAlarmBuffManager::EndLetThroughLocked()
{
    if (!m_bLettingThrough)
        return 0;
    m_bLettingThrough = FALSE;
    const int n = m_nLetThrough;
    m_nLetThrough = 0;
    return n;
}

void CAlarmBuffManager::SetHoldSenders(BOOL bHold, int nMark, int nStallMs)
{
    {
        CAutoLock lock(m_csLock);
        m_bHoldSenders = bHold;
        m_nHoldMark = nMark;
        m_nHoldStallMs = nStallMs;
        if (bHold) {
            m_bStopping = FALSE;
            m_bClosed = FALSE;
            m_nDroppedAtStop = 0;
            m_DecodeWait.Open();
        }
    }
    m_cvRoom[0].notify_all();
    m_cvRoom[1].notify_all();
}

void CAlarmBuffManager::BeginStop()
{
    int nLetThrough = 0;
    {
        CAutoLock lock(m_csLock);
        m_bHoldSenders = FALSE;
        m_bStopping = TRUE;
        nLetThrough = EndLetThroughLocked();
    }
    LogLetThroughEnded(nLetThrough);
    m_cvRoom[0].notify_all();
    m_cvRoom[1].notify_all();
    // After the stop is marked: a sender let go by it finds its alarm dropped.
    m_DecodeWait.End();
}

BOOL CAlarmBuffManager::DropAtStop(CAlarmInfoBase* pNode)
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
            ++m_nDroppedAtStop;
    }
    if (bClosed)
        LogDroppedAfterClose();
    return TRUE;
}

int CAlarmBuffManager::CloseQueue()
{
    CAutoLock lock(m_csLock);
    int nDropped = m_nDroppedAtStop;
    m_nDroppedAtStop = 0;
    m_bClosed = TRUE;
    m_bHoldSenders = FALSE;
    for (std::list<CAlarmInfoBase*>* pList : {&m_FaceSnapAlarmList, &m_SnapMatchAlarmList}) {
        while (!pList->empty()) {
            FreeLocked(pList->front());
            pList->pop_front();
            ++nDropped;
        }
    }
    m_cvRoom[0].notify_all();
    m_cvRoom[1].notify_all();
    return nDropped;
}

CAlarmInfoBase* CAlarmBuffManager::GetAlarmNode()
{
    CAlarmInfoBase* pNode = nullptr;
    int nLetThrough = 0;
    {
        CAutoLock lock(m_csLock);
        int k = 0;
        for (std::list<CAlarmInfoBase*>* pList : {&m_FaceSnapAlarmList, &m_SnapMatchAlarmList}) {
            if (!pList->empty()) {
                pNode = pList->front();
                pList->pop_front();
                ++m_nTaken;
                // One held sender of the type has room now.
                if (m_nHeldSenders[k] > 0)
                    m_cvRoom[k].notify_one();
                break;
            }
            ++k;
        }
        const size_t nMark = static_cast<size_t>(m_nHoldMark);
        if (pNode && m_FaceSnapAlarmList.size() < nMark && m_SnapMatchAlarmList.size() < nMark)
            nLetThrough = EndLetThroughLocked();
    }
    LogLetThroughEnded(nLetThrough);
    return pNode;
}

void CAlarmBuffManager::FreeAlarmNode(CAlarmInfoBase* pNode)
{
    if (!pNode)
        return;
    CAutoLock lock(m_csLock);
    FreeLocked(pNode);
}

void CAlarmBuffManager::ReleaseAllNodes()
{
    CAutoLock lock(m_csLock);
    for (CAlarmInfoBase* pNode : m_AllNodeList)
        delete pNode;
    m_AllNodeList.clear();
    m_FaceSnapAlarmList.clear();
    m_SnapMatchAlarmList.clear();
    m_SnapMatchFreeList.clear();
    m_FaceSnapFreeList.clear();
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
    CAutoLock lock(m_csLock);
    return m_nHeldSenders[0] + m_nHeldSenders[1];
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
