// Pool and queues of alarm nodes. Device callback threads take free nodes, fill them and queue
// them; the alarm thread takes the pending nodes (face captures first) and returns them to the
// pool. Nodes live from their making to the manager's end and are reused for every alarm.
#pragma once
#include "AlarmInfo.h"
#include <vplat/picture.h>
#include <vplat/sync.h>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>

// The wait of the captures' picture work for the decodes' budget (vpic::CDecodeWait): one line is
// logged when captures begin to wait, and one with their number when none waits any more.
class CCaptureDecodeWait : public vpic::CDecodeWait {
protected:
    void OnWaitsBegin() override;
    void OnWaitsEnd(int nWaited) override;
};

class CAlarmBuffManager {
public:
    // Limit of pending nodes of one type beyond which no new node is made.
    static constexpr int ALARM_BUFF_MAX_SIZE = 200;
    // Pending nodes of one type at which its senders are held, well below the limit.
    static constexpr int ALARM_HOLD_MARK = 100;
    // A consumer that takes no node while a held sender waits this long lets the held senders go.
    static constexpr int ALARM_HOLD_STALL_MS = 1000;

    CAlarmBuffManager() = default;
    ~CAlarmBuffManager();
    CAlarmBuffManager(const CAlarmBuffManager&) = delete;
    CAlarmBuffManager& operator=(const CAlarmBuffManager&) = delete;

    // A node of the type to fill, in the state of a new node (its picture buffers kept), or
    // NULL: unknown type, too many pending nodes and none free, or no memory (logged).
    CAlarmInfoBase* GetFreeNode(int nAlarmType);
    // Queues a filled node behind the pending nodes of its type. NULL and other types are ignored.
    void AddAlarmNode(CAlarmInfoBase* pNode);
    // Queues a filled node as AddAlarmNode does, but while senders are held (SetHoldSenders)
    // and the mark's number of nodes of its type are pending, first holds the calling thread
    // until the consumer has taken one of them. A device callback thread held here takes no more
    // alarms of its device, which wait in the device library's backlog of the channel and, past
    // that, in the device's connection: a device that sends faster than the alarm thread takes its
    // alarms is held back instead of having alarms refused at the pending limit. The hold ends
    // when holding is turned off; and the node is let through, queued behind the others past the
    // mark, when mayWait (asked before the hold and at every slice of it, without the lock) says
    // the sender may wait no longer (its device would soon wait in its connection, and a device
    // gives up a connection it cannot send on for long), or when the consumer has taken no node
    // for the stall time of this thread's waiting (it may itself be waiting for this thread). The
    // time counted is only what the thread waited, each slice at most its length: a process
    // stopped for a while or a thread given no CPU lets no one through. Nodes let through are
    // counted and logged as a delay: one warning when they begin, one line with their number
    // once the pending nodes of both types are below the mark again (or at the stop).
    void AddAlarmNodeWhenRoom(CAlarmInfoBase* pNode, const std::function<bool()>& mayWait = {});
    // Holding senders on (while the alarm thread runs: nMark pending nodes of a type hold its
    // senders, nStallMs without a node taken lets them go) or off, which lets every held sender go.
    // Turning it on also opens the queue again after CloseQueue, and the decode wait.
    void SetHoldSenders(BOOL bHold, int nMark = ALARM_HOLD_MARK, int nStallMs = ALARM_HOLD_STALL_MS);
    // The consumer is stopping: holding ends and every held sender goes at once, handing its node
    // back to the pool instead of queueing it; such nodes are counted as dropped (CloseQueue).
    // The decode wait ends: a sender whose picture work waits for the decodes' budget goes on at
    // once, one whose work is under way stops it at its next band of rows, and both drop their
    // alarm (DropAtStop), as do later ones. Senders that were not held and have
    // filled their node still queue until CloseQueue; those still to fill one drop their alarm
    // (DropAtStop).
    void BeginStop();
    // The wait under which the senders do the picture work of their captures: for the bytes the
    // decodes share (vplat/picture.h says who waits for whom), ended by the stop.
    vpic::CDecodeWait* GetDecodeWait() { return &m_DecodeWait; }
    // Once the stop has begun, an alarm a sender is still to fill is not worth its picture work:
    // TRUE, and it is counted with the alarms the stop drops (logged at once after CloseQueue);
    // the sender's node, when it took one, goes back to the pool. FALSE while no stop is under way.
    BOOL DropAtStop(CAlarmInfoBase* pNode = nullptr);
    // The consumer has taken its last node: what is still pending goes back to the pool, and a node
    // queued from now on is handed back and logged as dropped at once. Returns the nodes dropped
    // since BeginStop (held senders and what was still pending).
    int CloseQueue();
    // Oldest pending face capture, else oldest pending match, else NULL.
    CAlarmInfoBase* GetAlarmNode();
    // Returns a handled node to the pool of its type. NULL and other types are ignored.
    void FreeAlarmNode(CAlarmInfoBase* pNode);
    // Frees every node and empties all lists.
    void ReleaseAllNodes();

    // Senders held by AddAlarmNodeWhenRoom at this moment.
    int GetHeldSenderCount();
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
    CCriticalSection m_csLock;                        // over all five lists and the hold state
    // Held senders of face captures [0] and of matches [1] wait here (under m_csLock) for the
    // consumer to take a node of their type.
    std::condition_variable_any m_cvRoom[2];
    int m_nHeldSenders[2] = {0, 0};
    BOOL m_bHoldSenders = FALSE;
    int m_nHoldMark = ALARM_HOLD_MARK;
    int m_nHoldStallMs = ALARM_HOLD_STALL_MS;
    std::uint64_t m_nTaken = 0;                       // nodes the consumer has taken
    BOOL m_bStopping = FALSE;                         // BeginStop was called (until holding is on again)
    BOOL m_bClosed = FALSE;                           // CloseQueue was called (until holding is on again)
    int m_nDroppedAtStop = 0;                         // nodes of held senders let go by BeginStop
    BOOL m_bLettingThrough = FALSE;                   // nodes were let through past the mark ...
    int m_nLetThrough = 0;                            // ... this many, since they began
    CCaptureDecodeWait m_DecodeWait;

    // Under m_csLock: queues the node, or, once the queue is closed, hands it back (TRUE).
    BOOL QueueLocked(std::list<CAlarmInfoBase*>* pPending, CAlarmInfoBase* pNode);
    // Under m_csLock: the nodes let through since they began, once they are to be logged as ended
    // (0 when none are); the count starts again.
    int EndLetThroughLocked();
    void FreeLocked(CAlarmInfoBase* pNode);
};
