// The alarm processor: carries face captures and blacklist matches from the device library's
// callback threads to the main window. The callbacks copy each alarm into a node of the alarm
// buffers and wake the alarm thread; the alarm thread keeps the alarms of armed channels, stores
// them, queues the spoken text of a match and hands each alarm synchronously to the main window.
#pragma once
#include "AlarmBuffManager.h"
#include "LateAlarmQueue.h"
#include "TtsProcessror.h"
#include <telvane.h>
#include <vplat/sync.h>
#include <vplat/thread.h>
#include <vplat/wintypes.h>
#include <QRect>
#include <functional>
#include <set>
#include <vector>

class CSQLiteIPCSnap;
class CSQLiteResStore;

// Sent by the alarm thread to the application's main window: wParam the node's type tag, lParam
// the node (CFaceSnapAlarmInfo* or CSnapMatchAlarmInfo*). The node belongs to the alarm buffers and
// is valid only until the handler returns; a receiver keeps copies, never the node. The handler
// must not wait for the alarm thread. The send is bounded (NEW_ALARM_SEND_WAIT_MS): an alarm the
// window has not taken by then is stored all the same and shown late (WM_LATE_ALARMS).
constexpr UINT WM_NEW_ALARM = 0x46D;
// Posted by the alarm thread to the application's main window (wParam and lParam 0) when alarms
// wait to be shown late: the window answers with CAlarmProcessor::ShowLateAlarms, which hands it
// each alarm as WM_NEW_ALARM would have, in order. The main window must answer it: until it does,
// every new alarm waits behind those.
constexpr UINT WM_LATE_ALARMS = 0x479;
// Posted by the alarm thread to the application's main window (wParam and lParam 0) when a store
// has written alarms that the window was handed before they were stored (their m_nWaitToken set,
// no row id): the window answers with CAlarmProcessor::TakeWrittenLate and gives the rows that show
// them their ids. One notice at a time.
constexpr UINT WM_ALARMS_STORED = 0x47A;

class CAlarmProcessor {
public:
    // Device type of a face analysis server: its captures stay on the server, its alarms carry
    // their channel in a byte of their own.
    static constexpr int DEV_TYPE_FACE_SERVER = 177;
    // Device type of the smart face camera: its captures get a face box.
    static constexpr int DEV_TYPE_SMART_FACE_IPC = 70;
    // The face box of a type-70 capture: opaque green, pen width 2.
    static constexpr QRgb FACE_BOX_COLOR = 0xFF00FF00u;
    static constexpr int FACE_BOX_PEN_WIDTH = 2;
    // Bound of the wait for the alarm thread at shutdown.
    static constexpr DWORD ALARM_THREAD_STOP_WAIT_MS = 5000;
    // Bound of the wait for the main window to take a new alarm, far below the device library's
    // hold bound after which a held camera's alarms are discarded: a busy window does not stop the
    // storing.
    static constexpr DWORD NEW_ALARM_SEND_WAIT_MS = 200;
    // Once the stop is asked for, the alarm thread goes on storing the alarms already received
    // for this long; those still pending then are logged as dropped.
    static constexpr DWORD ALARM_STOP_STORE_MS = 300;
    // While a store keeps alarms for a later write, the idle alarm thread looks this often
    // whether it can write them (the store tries at most once a second).
    static constexpr DWORD STORE_RETRY_WAIT_MS = 250;
    // While a hold episode goes on, the idle alarm thread looks this often whether its end is due.
    static constexpr DWORD HOLD_POLL_MS = 500;

    // Loads the armed channel set from the region tree. Throws std::bad_alloc when the alarm
    // buffers cannot be made (logged), so that the owner cannot be made either.
    CAlarmProcessor();
    ~CAlarmProcessor();
    CAlarmProcessor(const CAlarmProcessor&) = delete;
    CAlarmProcessor& operator=(const CAlarmProcessor&) = delete;

    // The stores the alarm thread writes to (the application's capture store and resource store).
    // Set before the threads start; a store that is not set is not written. The stores report to
    // this processor the alarms they write late, until it is destroyed.
    void SetStores(CSQLiteResStore* pResStore, CSQLiteIPCSnap* pSnapStore);

    // Starts the alarm thread with pfnAlarmProc (AlarmProcThread) and the speech thread with
    // pfnTtsProc (TTSProcThread); an earlier run is ended first. TRUE only when both run.
    BOOL StartAlarmProcThread(CWorkerThread::Proc pfnAlarmProc, CWorkerThread::Proc pfnTtsProc);
    // Ends the alarm thread, then the speech thread. Call it from the main window's thread: while
    // it waits, an alarm that the alarm thread is handing over is handled; after the bound the
    // hand-over is released. TRUE when both threads ended.
    BOOL EndAlarmProcThread();

    // Lets the device callback threads that wait for the alarm thread to catch up go on at once,
    // and holds none until the alarm thread is started again: the alarm each of them was to fill is
    // counted with the alarms the stop drops, as is every alarm a callback gets from now on. Call it
    // before the alarm channels are closed and the message callback is cleared, which wait for the
    // callbacks that run.
    void ReleaseHeldSenders();
    // Alarms read and not handed on, counted with those the stop drops (what the device library's
    // alarm channels held when they were closed at the stop); after the alarm thread's end they are
    // logged as dropped at once.
    void CountDroppedAtStop(int nAlarms);
    // At the end of the alarm road, just before the channel of the device at that address and port
    // is closed: its callbacks, which wait since the stop began, go on and drop their captures.
    void LetCameraGoAtStop(const QString& strAddress, int nPort);
    // The end of the alarm road at the program's end, from the main window's thread: the callbacks
    // wait (CAlarmBuffManager::HoldAtStop), the alarm channels are closed by fnCloseChannels (which
    // calls LetCameraGoAtStop before each close and returns the alarms they had read and not handed
    // on), the callbacks of other channels let go, the message callback cleared, the alarm thread
    // ended. The channels close before the callback is cleared, so every alarm they read reaches
    // the callback or is counted by the close: the alarm thread's last line counts every alarm
    // received and not stored, and only those (the discards told meanwhile are logged as such).
    BOOL EndAlarmRoad(const std::function<int()>& fnCloseChannels);

    // Device library callback threads: copy an alarm into a node and queue it. While the alarm
    // thread runs and is far behind, the thread first waits, in its camera's turn, for room in the
    // alarm buffers (CAlarmBuffManager::GetFreeNodeWhenRoom): the camera's further alarms wait in the
    // device library and in its connection, and the device library discards what its camera sends
    // only once the camera has waited about as long as it would before giving its channel up. A
    // capture's whole decodes wait on the thread for their turn when the decodes of all cameras
    // have no pixels to spare, holding back that camera's alarms; the stop ends the wait and drops
    // the capture.
    void AddFaceSnapShotAlarm(const ZOLT_ALARMER* pAlarmer, const ZOLT_FACESNAP_RESULT* pAlarm);
    void AddSnapMatchAlarm(const ZOLT_ALARMER* pAlarmer, const ZOLT_FACESNAP_MATCH_ALARM* pAlarm);
    // The device library's alarm channel of the sender discarded alarms it had no room for: logged
    // with their number and the sender, or counted with the stop's drops once the stop has begun.
    void AddDiscardedAlarms(const ZOLT_ALARMER* pAlarmer, const ZOLT_ALARM_DISCARD* pDiscard);

    // Body of the alarm thread.
    void DoProcessAlarm();
    // How long the alarm thread goes on storing at its stop (tests shorten it); set before the
    // thread starts.
    DWORD m_nStopStoreMs = ALARM_STOP_STORE_MS;
    // How long the alarm thread waits for the main window to take a new alarm (tests lengthen
    // it); set before the thread starts.
    DWORD m_nNewAlarmWaitMs = NEW_ALARM_SEND_WAIT_MS;

    // The main window's thread, on WM_LATE_ALARMS: hands the alarms that wait to be shown late to
    // show, oldest first, each as its WM_NEW_ALARM would have (a copy, valid during the call; a
    // face capture's copy has no background picture). Posts WM_LATE_ALARMS again to the main
    // window when more wait than it took this time.
    void ShowLateAlarms(const std::function<void(const CAlarmInfoBase&)>& show);
    CLateAlarmQueue& GetLateAlarms() { return m_LateAlarms; }
    // The main window's thread, on WM_ALARMS_STORED: the rows of the alarms written late since the
    // last call, oldest first (type, token, row id, a capture's face picture file).
    std::vector<vdb::CWrittenLate> TakeWrittenLate() { return m_WrittenLate.Take(); }

    // Armed channel set: the ChanIDs whose alarms are handled.
    void SetAlarmChanIDs(const std::vector<int>& chanIDs);
    // Rebuilds the armed channel set from every channel of the region tree (after WM_RES_CHANGED).
    void UpdateAlarmChanIDs();
    BOOL IsAlarmChanID(int nChanID);

    CAlarmBuffManager* GetAlarmBuffManager() { return m_pAlarmBuffManager; }
    CTtsProcessror& GetTtsProcessror() { return m_TtsProcessror; }

    // Packed absolute time of an alarm record to an OLE date; the current local time when the
    // packed value is no valid date and time.
    static double ConvertAlarmTime(DWORD dwAbsTime);
    // Area of a rectangle given in fractions of a picture's size: each product truncated toward
    // zero (values that are no number count as 0).
    static QRect FractionRect(const ZOLT_FRECT& rect, int nWidth, int nHeight);
    // The face box of a type-70 capture: three times the face's size, centred on the face.
    static QRect FaceBoxRect(const ZOLT_FRECT& target, int nWidth, int nHeight);
    // The part of rect inside the area from (5, 5) with width W - 5 and height H - 5.
    static QRect ClipToPicture(const QRect& rect, int nWidth, int nHeight);

private:
    void InitAlarmBuffManager();
    // The capture's picture work, each one call of the picture library (vplat/capturepicture.h)
    // under the buffers' decode wait (CAlarmBuffManager::GetDecodeWait): the face cut out of the
    // background when the camera sent no face picture, and the face box of a type-70 camera drawn
    // into the node's background. A background the library refuses (not a JPEG, damaged, too
    // large) is kept as the camera sent it and logged. FALSE when the stop ended the work.
    BOOL CopyFacePicture(CFaceSnapAlarmInfo* pNode, const ZOLT_FACESNAP_RESULT* pAlarm);
    BOOL DrawFaceRect(CFaceSnapAlarmInfo* pNode, const ZOLT_FACESNAP_RESULT* pAlarm);
    void ProcessFaceSnapAlarm(CFaceSnapAlarmInfo* pNode);
    void ProcessSnapMatchAlarm(CSnapMatchAlarmInfo* pNode);
    void SendToMainWindow(CAlarmInfoBase* pNode);
    // Writes what the stores keep for a later write, when a try is due; true when nothing waits.
    bool WriteStoreBacklogs();
    // Keeps a copy of the node to be shown once the window answers, and tells the window.
    void ShowLate(const CAlarmInfoBase& node, HWND hMain);
    // A store wrote an alarm it had kept (the alarm thread, under the store's lock): a copy that
    // waits to be shown takes its row; else the window is told, for the row that shows it.
    void OnWrittenLate(const vdb::CWrittenLate& stored);
    // Handles one taken node (stored when its channel is armed; handed to the main window and
    // spoken unless the program stops) and returns it to the pool.
    void HandleNode(CAlarmInfoBase* pNode, bool bStopping);
    // At the stop: the pending alarms are stored until m_nStopStoreMs has passed, the rest
    // are logged as dropped.
    void DrainAtStop();

    CAlarmBuffManager* m_pAlarmBuffManager = nullptr;
    CWorkerThread* m_pAlarmThread = nullptr;
    CEvent m_hStopEvent{true, false};
    CEvent m_hNewAlarmEvent{true, false};
    std::set<int> m_AlarmChanIDs;
    CCriticalSection m_csAlarmChanIDs;
    CTtsProcessror m_TtsProcessror;
    CSQLiteResStore* m_pResStore = nullptr;
    CSQLiteIPCSnap* m_pSnapStore = nullptr;
    CMatchAlarmRecord m_MatchRecord;    // the match being stored (alarm thread)
    CLateAlarmQueue m_LateAlarms;       // alarms the main window was not handed in time
    CWrittenLateQueue m_WrittenLate;    // rows of alarms written late, for the main window
};

// ---- Callbacks given to the device library ----

// Message callback. pUser: the CAlarmProcessor that takes the alarms (nothing happens without
// it). Records shorter than their type are ignored. Clear the callback before the processor is
// destroyed: the device library then runs no callback any more.
int AlarmMsgCallBack(int32_t lCommand, ZOLT_ALARMER* pAlarmer, char* pAlarmInfo, uint32_t dwBufLen, void* pUser);

// Receiver of the device library's exception reports (the main window).
class CSDKExceptionHandler {
public:
    virtual ~CSDKExceptionHandler() = default;
    virtual void ProcessSDKCbException(DWORD dwType, LONG lUserID, LONG lHandle) = 0;
};

// Exception callback. pUser: the CSDKExceptionHandler (nothing happens without it).
void ExceptionCallBack(uint32_t dwType, int32_t lUserID, int32_t lHandle, void* pUser);

// Overlay callback of a live view (UI thread, while the pane paints). pUser: the CChannel that
// plays; its status message is drawn over the picture.
void DrawFunCallBack(int32_t lRealHandle, ZOLT_HDC hDc, void* pUser);
