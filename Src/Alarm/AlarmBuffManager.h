// Pool and queues of alarm nodes. Device callback threads take free nodes, fill them and queue
// them; the alarm thread takes the pending nodes (face captures first) and returns them to the
// pool. Nodes live from their making to the manager's end and are reused for every alarm.
#pragma once
#include "AlarmInfo.h"
#include <vplat/picture.h>
#include <vplat/fifobudget.h>
#include <vplat/sync.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <vector>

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
    // While senders are held: the captures that one camera, and all cameras together, may have
    // in the buffers (filled or being filled, pending), in bytes of their pictures as the cameras
    // sent them. A capture that does not fit waits, and the room is given out in the order the
    // captures asked for it (vplat::CFifoBudget): one waiting for the room of all is passed by no
    // later one, and one that only its own camera's bound holds back holds up no other camera.
    static constexpr std::uint64_t ALARM_CAMERA_BYTES = 32u << 20;
    static constexpr std::uint64_t ALARM_ALL_BYTES = 64u << 20;
    // Nodes at which senders are held, well below the limit: each capture counts as at least the
    // mark's part of the bytes for all.
    static constexpr int ALARM_HOLD_MARK = 100;
    // Bytes of picture buffers the free nodes keep for reuse: a node handed back beyond them, or
    // whose own buffers hold more than an eighth of them, frees its buffers (the pool then never
    // keeps what a flood of large pictures grew it to).
    static constexpr std::uint64_t ALARM_FREE_BUFFER_BYTES = ALARM_ALL_BYTES;
    // Holds are logged by episode, whatever the number of cameras and captures: one warning when
    // senders begin to wait, a line with the number held so far at most this often while they go
    // on being held, and one line with their number once no sender has waited for HOLD_QUIET_MS.
    static constexpr int HOLD_SUMMARY_MS = 5000;
    static constexpr int HOLD_QUIET_MS = 2000;

    using Clock = std::chrono::steady_clock;

    CAlarmBuffManager() = default;
    ~CAlarmBuffManager();
    CAlarmBuffManager(const CAlarmBuffManager&) = delete;
    CAlarmBuffManager& operator=(const CAlarmBuffManager&) = delete;

    // A node of the type to fill, in the state of a new node (its picture buffers kept), or
    // NULL: unknown type, too many pending nodes and none free, or no memory (logged).
    CAlarmInfoBase* GetFreeNode(int nAlarmType);
    // As GetFreeNode, for an alarm of the camera nCamera whose pictures are nBytes long. While
    // senders are held (SetHoldSenders), the calling thread first waits, in its turn, until the
    // camera's captures and those of all cameras leave room for these bytes (the node holds them
    // until the consumer takes it). A device callback thread held here takes no more alarms of its
    // device, which wait in the device library's backlog of the channel and, past that, in the
    // device's connection: a device that sends faster than the alarm thread takes its alarms is held
    // back instead of having alarms refused at the pending limit. Holds are a delay, logged by
    // episode (HOLD_SUMMARY_MS, HOLD_QUIET_MS; PollHolds). A sender held when the stop of the road
    // begins (HoldAtStop) waits there until its camera may go (LetCameraGoAtStop, BeginStop). NULL
    // with *pbStopped TRUE when the stop let the wait go (the alarm is counted with those the stop
    // drops), else as GetFreeNode.
    CAlarmInfoBase* GetFreeNodeWhenRoom(int nAlarmType, std::uint64_t nCamera, std::uint64_t nBytes,
                                        BOOL* pbStopped);
    // Queues a filled node behind the pending nodes of its type. NULL and other types are ignored.
    void AddAlarmNode(CAlarmInfoBase* pNode);
    // Holding senders on (while the alarm thread runs, with the mark and the bounds given) or off,
    // which lets every held sender go on without room. Turning it on also opens the queue again
    // after CloseQueue, and the decode wait.
    void SetHoldSenders(BOOL bHold, int nMark = ALARM_HOLD_MARK, std::uint64_t nCameraBytes = ALARM_CAMERA_BYTES,
                        std::uint64_t nAllBytes = ALARM_ALL_BYTES);
    // The road's stop begins: holding ends, and from now on every sender, held or coming, waits
    // until its camera may go (LetCameraGoAtStop) or the stop goes on (BeginStop), then drops its
    // alarm, counted with those the stop drops. A camera's alarms then stay in the device library's
    // channel, under its bounds, until the channel is closed and counts them, instead of being read
    // from the camera and dropped while the other channels close. Senders filling a node fill and
    // queue it.
    void HoldAtStop();
    // The senders of camera nCamera that wait since HoldAtStop go (call it before closing its
    // channel, which waits for the sender under way); its later alarms are dropped at once.
    void LetCameraGoAtStop(std::uint64_t nCamera);
    // An alarm of camera nCamera comes to a sender: FALSE while no stop is under way. Once the
    // road's stop has begun, waits as HoldAtStop says, counts the alarm with those the stop drops
    // (logged at once after CloseQueue) and returns TRUE.
    BOOL DropOnArrival(std::uint64_t nCamera);
    // Alarms the stop drops outside the buffers (those a device library's channels had read and
    // not handed on when they were closed), counted with the stop's; after CloseQueue logged at once.
    void CountDroppedAtStop(int nAlarms);
    // The consumer is stopping: holding ends and every held sender goes at once, without a node;
    // its alarm is counted as dropped (CloseQueue). The decode wait ends: a sender whose picture
    // work waits for the decodes' budget goes on at once, one whose work is under way stops it at
    // its next band of rows, and both drop their alarm (DropAtStop), as do later ones. Senders that
    // were not held and have filled their node still queue until CloseQueue; those still to fill
    // one drop their alarm (DropAtStop).
    void BeginStop();
    // The wait under which the senders do the picture work of their captures: for the bytes the
    // decodes share (vplat/picture.h says who waits for whom), ended by the stop.
    vpic::CDecodeWait* GetDecodeWait() { return &m_DecodeWait; }
    // Once the stop has begun, an alarm a sender is still to fill is not worth its picture work:
    // TRUE, and it is counted with the alarms the stop drops (logged at once after CloseQueue); the
    // sender's node, when it took one, goes back to the pool. nAlarms counts as many alarms at once
    // (those a device library's channel read and did not hand on). FALSE while no stop is under way.
    BOOL DropAtStop(CAlarmInfoBase* pNode = nullptr, int nAlarms = 1);
    // The consumer has taken its last node: what is still pending goes back to the pool, and a node
    // queued from now on is handed back and logged as dropped at once. Returns the nodes dropped
    // since BeginStop (held senders and what was still pending).
    int CloseQueue();
    // Oldest pending face capture, else oldest pending match, else NULL. The node's room goes back.
    // The hold episode is looked at as PollHolds does.
    CAlarmInfoBase* GetAlarmNode();
    // Logs the hold episode's lines that are due: its summary, or its end once no sender has waited
    // for HOLD_QUIET_MS. TRUE while an episode goes on (the consumer looks again within a second).
    BOOL PollHolds();
    // The clock of the hold episodes (tests step it).
    void SetClock(std::function<Clock::time_point()> fnNow);
    // Returns a handled node to the pool of its type. NULL and other types are ignored.
    void FreeAlarmNode(CAlarmInfoBase* pNode);
    // Frees every node and empties all lists.
    void ReleaseAllNodes();
    // The bytes of buffers the free nodes keep (ALARM_FREE_BUFFER_BYTES; tests shorten it).
    void SetFreeBufferBound(std::uint64_t nBytes);

    // Senders held by GetFreeNodeWhenRoom at this moment (each once its hold is noted in the
    // episode), and those waiting at the stop.
    int GetHeldSenderCount();
    int GetStopWaitingCount();
    // Bytes the captures of one camera, and of all cameras, hold in the buffers while senders are held.
    std::uint64_t GetCameraBytes(std::uint64_t nCamera) const { return m_Room.Held(nCamera); }
    std::uint64_t GetAllBytes() const { return m_Room.HeldAll(); }
    // TRUE when no node of either type is pending.
    BOOL IsPendingEmpty();
    int GetPendingCount(int nAlarmType);
    int GetFreeCount(int nAlarmType);
    int GetNodeCount();

private:
    // The room a node holds: its camera and bytes.
    struct CRoom {
        std::uint64_t nCamera = 0;
        std::uint64_t nBytes = 0;
    };

    std::list<CAlarmInfoBase*>* PendingList(int nAlarmType);
    std::list<CAlarmInfoBase*>* FreeList(int nAlarmType);

    std::list<CAlarmInfoBase*> m_FaceSnapAlarmList;   // pending face captures, oldest first
    std::list<CAlarmInfoBase*> m_SnapMatchAlarmList;  // pending matches, oldest first
    std::list<CAlarmInfoBase*> m_SnapMatchFreeList;
    std::list<CAlarmInfoBase*> m_FaceSnapFreeList;
    std::list<CAlarmInfoBase*> m_AllNodeList;         // owns every node
    CCriticalSection m_csLock;                        // over all five lists and the hold state
    vplat::CFifoBudget m_Room{ALARM_CAMERA_BYTES, ALARM_ALL_BYTES}; // the room of held senders
    std::map<const CAlarmInfoBase*, CRoom> m_NodeRooms; // nodes holding room, until taken
    std::uint64_t m_nFreeBufferBytes = 0;             // picture buffers of the free nodes ...
    std::uint64_t m_nFreeBufferBound = ALARM_FREE_BUFFER_BYTES; // ... and their bound
    BOOL m_bHoldSenders = FALSE;
    int m_nHoldMark = ALARM_HOLD_MARK;
    BOOL m_bStopping = FALSE;                         // BeginStop was called (until holding is on again)
    BOOL m_bClosed = FALSE;                           // CloseQueue was called (until holding is on again)
    int m_nDroppedAtStop = 0;                         // alarms of held senders let go by BeginStop
    BOOL m_bHeldEpisode = FALSE;                      // senders were held ...
    int m_nHeld = 0;                                  // ... this many, since the holds began
    int m_nHeldLogged = 0;                            // the number the last line of the episode gave
    Clock::time_point m_tLine{};                      // when its last line was logged
    Clock::time_point m_tLastHeld{};                  // when a sender was last held
    std::function<Clock::time_point()> m_fnNow = [] { return Clock::now(); };
    BOOL m_bStopHold = FALSE;                         // HoldAtStop: senders wait for their camera ...
    std::set<std::uint64_t> m_CamerasLetGo;           // ... until it is here
    int m_nStopWaiting = 0;                           // senders waiting so
    std::condition_variable_any m_StopCv;             // with m_csLock
    CCaptureDecodeWait m_DecodeWait;

    // Under m_csLock: queues the node, or, once the queue is closed, hands it back (TRUE).
    BOOL QueueLocked(std::list<CAlarmInfoBase*>* pPending, CAlarmInfoBase* pNode);
    // Under m_csLock: the senders held since the holds began, once they are to be logged as ended
    // (0 when none were); the count starts again.
    int EndHoldsLocked();
    // Under m_csLock: a sender is held now; the line to log (empty: none).
    QString NoteHeldLocked();
    // Under m_csLock: the episode's summary or end line that is due (empty: none).
    QString PollHoldsLocked();
    // With m_csLock held once: waits as HoldAtStop says, then counts the alarm as dropped; TRUE
    // when it is to be logged at once (the queue is closed).
    bool WaitAtStopLocked(std::uint64_t nCamera);
    // Under m_csLock: the node's room goes back.
    void GiveRoomLocked(const CAlarmInfoBase* pNode);
    void FreeLocked(CAlarmInfoBase* pNode);
};
