// Pool and queues of alarm nodes. Device callback threads take free nodes, fill them and queue
// them; the alarm thread takes the pending nodes (face captures first) and returns them to the
// pool. Nodes live from their making to the manager's end and are reused for every alarm.
#pragma once
#include "AlarmInfo.h"
#include <vplat/sync.h>
#include <list>

class CAlarmBuffManager {
public:
    // Limit of pending nodes of one type beyond which no new node is made.
    static constexpr int ALARM_BUFF_MAX_SIZE = 200;

    CAlarmBuffManager() = default;
    ~CAlarmBuffManager();
    CAlarmBuffManager(const CAlarmBuffManager&) = delete;
    CAlarmBuffManager& operator=(const CAlarmBuffManager&) = delete;

    // A node of the type to fill, in the state of a new node (its picture buffers kept), or
    // NULL: unknown type, too many pending nodes and none free, or no memory (logged).
    CAlarmInfoBase* GetFreeNode(int nAlarmType);
    // Queues a filled node behind the pending nodes of its type. NULL and other types are ignored.
    void AddAlarmNode(CAlarmInfoBase* pNode);
    // Oldest pending face capture, else oldest pending match, else NULL.
    CAlarmInfoBase* GetAlarmNode();
    // Returns a handled node to the pool of its type. NULL and other types are ignored.
    void FreeAlarmNode(CAlarmInfoBase* pNode);
    // Frees every node and empties all lists.
    void ReleaseAllNodes();

    // TRUE when no node of either type is pending.
    BOOL IsPendingEmpty();
    int GetPendingCount(int nAlarmType);
    int GetFreeCount(int nAlarmType);
    int GetNodeCount();

private:
    std::list<CAlarmInfoBase*>* PendingList(int nAlarmType);
    std::list<CAlarmInfoBase*>* FreeList(int nAlarmType);

    std::list<CAlarmInfoBase*> m_FaceSnapAlarmList;   // pending face captures, oldest first
    std::list<CAlarmInfoBase*> m_SnapMatchAlarmList;  // pending matches, oldest first
    std::list<CAlarmInfoBase*> m_SnapMatchFreeList;
    std::list<CAlarmInfoBase*> m_FaceSnapFreeList;
    std::list<CAlarmInfoBase*> m_AllNodeList;         // owns every node
    CCriticalSection m_csLock;                        // over all five lists
};
