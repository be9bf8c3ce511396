#include "AlarmProcessor.h"
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include <vplat/msgwindow.h>
#include <vplat/capturepicture.h>
#include <QColor>
#include <QHash>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

namespace {

// Slices of the wait for the alarm thread at shutdown, between which its hand-overs are handled.
constexpr DWORD STOP_WAIT_SLICE_MS = 5;

// What the alarm road needs to know of a listed device.
struct CDeviceFacts {
    BOOL bFound = FALSE;
    QString strDevID;
    QString strName;
    int nDevType = 0;
};

// Address of the sender record: bounded by its field, trimmed by the device list's lookup.
QString SenderAddress(const ZOLT_ALARMER* pAlarmer)
{
    const char* p = pAlarmer->sDeviceIP;
    return QString::fromLatin1(p, qsizetype(strnlen(p, sizeof(pAlarmer->sDeviceIP))));
}

CDeviceFacts FindSender(const ZOLT_ALARMER* pAlarmer)
{
    CDeviceFacts facts;
    CDeviceManager* pManager = CDeviceManager::GetInstance();
    if (!pManager)
        return facts;
    CDevicePtr pDevice = pManager->GetDeviceByIPPort(SenderAddress(pAlarmer), int(pAlarmer->wLinkPort));
    if (pDevice) {
        facts.bFound = TRUE;
        facts.strDevID = pDevice->GetDevID();
        facts.strName = pDevice->GetDevName();
        facts.nDevType = pDevice->GetDevType();
    }
    return facts;
}

// The listed device of an ID and its type; null when it is not listed.
CDevicePtr FindDevice(const QString& strDevID, int& nDevType)
{
    nDevType = 0;
    CDeviceManager* pManager = CDeviceManager::GetInstance();
    if (!pManager)
        return nullptr;
    CDevicePtr pDevice = pManager->GetDeviceByID(strDevID);
    if (pDevice)
        nDevType = pDevice->GetDevType();
    return pDevice;
}

// Type of the listed device with that key and the ChanID of its channel (-1 when the channel is
// not stored); FALSE when no listed device has the key.
BOOL FindChannel(const QString& strDevID, int nChannel, int& nDevType, int& nChanID)
{
    nChanID = -1;
    CDevicePtr pDevice = FindDevice(strDevID, nDevType);
    if (!pDevice)
        return FALSE;
    nChanID = pDevice->GetChanIDByIndex(strDevID, nChannel);
    return TRUE;
}

// The names of an alarm's monitoring point for its announcement: the region holding the channel
// unit, and the channel.
BOOL LookupAlarmNames(const QString& strDevID, int nChannel, QString& strRegion, QString& strChannel)
{
    int nDevType = 0;
    int nChanID = -1;
    if (!FindChannel(strDevID, nChannel, nDevType, nChanID) || nChanID < 0)
        return FALSE;
    CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
    if (!pTree)
        return FALSE;
    CRgnUnitPtr pUnit = pTree->GetRgnUnitByID(nChanID);
    if (!pUnit || !pUnit->IsChannel())
        return FALSE;
    CRgnUnitPtr pParent = pTree->GetRgnUnitByID(pUnit->GetParentRgnID());
    if (!pParent || !pParent->IsRegion())
        return FALSE;
    CChannelPtr pChannel = pUnit->GetChannel();
    if (!pChannel)
        return FALSE;
    strRegion = pParent->GetName();
    strChannel = pChannel->GetName();
    return TRUE;
}

// A camera in the alarm buffers' room: its address and port, as the device list and the sender
// records of its alarms give them.
std::uint64_t CameraKey(const QString& strAddress, int nPort)
{
    return std::uint64_t(qHash(strAddress.trimmed())) << 16 ^ std::uint64_t(std::uint16_t(nPort));
}

std::uint64_t SenderKey(const ZOLT_ALARMER* pAlarmer)
{
    return CameraKey(SenderAddress(pAlarmer), pAlarmer->wLinkPort);
}

// Value of a fraction times a size, truncated toward zero; what is no number counts as 0.
int TruncProduct(double dValue)
{
    if (!std::isfinite(dValue))
        return 0;
    if (dValue >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (dValue <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(dValue);
}

// Sum of two values kept far enough inside int that QRect's width and height cannot overflow.
int ClampSum(long long a, long long b)
{
    constexpr long long kLimit = 1LL << 29;
    const long long s = a + b;
    return int(s > kLimit ? kLimit : (s < -kLimit ? -kLimit : s));
}

QRect RectFromEdges(long long left, long long top, long long width, long long height)
{
    const int l = ClampSum(left, 0);
    const int t = ClampSum(top, 0);
    const int r = ClampSum(left, width - 1);
    const int b = ClampSum(top, height - 1);
    if (width <= 0 || height <= 0)
        return QRect();
    return QRect(QPoint(l, t), QPoint(r, b));
}

} // namespace

// ---------------------------------------------------------------------------------------------

CAlarmProcessor::CAlarmProcessor()
{
    InitAlarmBuffManager();
    m_TtsProcessror.SetNameLookup(&LookupAlarmNames);
    UpdateAlarmChanIDs();
}

CAlarmProcessor::~CAlarmProcessor()
{
    EndAlarmProcThread();
    SetStores(nullptr, nullptr);
    delete m_pAlarmBuffManager;
    m_pAlarmBuffManager = nullptr;
}

void CAlarmProcessor::InitAlarmBuffManager()
{
    try {
        m_pAlarmBuffManager = new CAlarmBuffManager;
    } catch (const std::bad_alloc&) {
        XLOG(LOG_ERROR, QStringLiteral("报警列表缓冲区初始化失败"));
        throw;
    }
}

void CAlarmProcessor::SetStores(CSQLiteResStore* pResStore, CSQLiteIPCSnap* pSnapStore)
{
    if (m_pResStore)
        m_pResStore->SetWrittenLateFn({});
    if (m_pSnapStore)
        m_pSnapStore->SetWrittenLateFn({});
    m_pResStore = pResStore;
    m_pSnapStore = pSnapStore;
    const vdb::WrittenLateFn report = [this](const vdb::CWrittenLate& stored) { OnWrittenLate(stored); };
    if (m_pResStore)
        m_pResStore->SetWrittenLateFn(report);
    if (m_pSnapStore)
        m_pSnapStore->SetWrittenLateFn(report);
}

// ---- threads --------------------------------------------------------------------------------

BOOL CAlarmProcessor::StartAlarmProcThread(CWorkerThread::Proc pfnAlarmProc, CWorkerThread::Proc pfnTtsProc)
{
    if (m_pAlarmThread)
        EndAlarmProcThread();
    if (!pfnAlarmProc || !pfnTtsProc)
        return FALSE;
    m_hStopEvent.Reset();
    m_hNewAlarmEvent.Reset();
    m_pAlarmThread = new (std::nothrow) CWorkerThread(pfnAlarmProc, this, ThreadPriority::Normal);
    if (m_pAlarmThread && !m_pAlarmThread->Resume()) {
        delete m_pAlarmThread;
        m_pAlarmThread = nullptr;
    }
    const BOOL bTts = m_TtsProcessror.StartTtsProcThread(pfnTtsProc);
    // While the alarm thread runs, a device that sends faster than it takes alarms is held back.
    if (m_pAlarmThread)
        m_pAlarmBuffManager->SetHoldSenders(TRUE);
    return m_pAlarmThread && bTts;
}

void CAlarmProcessor::ReleaseHeldSenders()
{
    if (m_pAlarmBuffManager)
        m_pAlarmBuffManager->BeginStop();
}

BOOL CAlarmProcessor::EndAlarmProcThread()
{
    ReleaseHeldSenders();
    m_hStopEvent.Set();
    m_hNewAlarmEvent.Set();
    if (m_pAlarmThread) {
        // While waiting, the alarm thread's hand-over to a main window of this thread is handled
        // here. Past the bound, hand-overs to a main window that does not answer (another thread)
        // are released, so that the alarm thread reaches its end; it is never killed.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ALARM_THREAD_STOP_WAIT_MS);
        bool bLate = false;
        while (!m_pAlarmThread->Wait(0)) {
            vmsg::ProcessPendingSends();
            if (!bLate && Clock::now() >= deadline) {
                bLate = true;
                XLOG(LOG_MESSAGE, QStringLiteral("报警处理线程退出超时，强制结束"));
            }
            if (bLate) {
                if (const HWND hMain = vmsg::GetMainWindow())
                    vmsg::CancelPendingSends(hMain);
            }
            m_pAlarmThread->Wait(STOP_WAIT_SLICE_MS);
        }
        delete m_pAlarmThread;
        m_pAlarmThread = nullptr;
    }
    return m_TtsProcessror.EndTtsProcThread();
}

// ---- armed channel set ----------------------------------------------------------------------

void CAlarmProcessor::SetAlarmChanIDs(const std::vector<int>& chanIDs)
{
    CAutoLock lock(m_csAlarmChanIDs);
    try {
        m_AlarmChanIDs = std::set<int>(chanIDs.begin(), chanIDs.end());
    } catch (const std::exception& e) {
        XLOG_EXCEPTION(e);
    }
}

void CAlarmProcessor::UpdateAlarmChanIDs()
{
    std::vector<int> chanIDs;
    if (CRgnUnitManager* pTree = CRgnUnitManager::GetInstance())
        pTree->GetAllChanIDs(chanIDs);
    SetAlarmChanIDs(chanIDs);
}

BOOL CAlarmProcessor::IsAlarmChanID(int nChanID)
{
    CAutoLock lock(m_csAlarmChanIDs);
    return m_AlarmChanIDs.count(nChanID) ? TRUE : FALSE;
}

// ---- pictures -------------------------------------------------------------------------------

double CAlarmProcessor::ConvertAlarmTime(DWORD dwAbsTime)
{
    return CUtilFunction::PackedTimeToOleTime(dwAbsTime);
}

QRect CAlarmProcessor::FractionRect(const ZOLT_FRECT& rect, int nWidth, int nHeight)
{
    const long long x = TruncProduct(double(nWidth) * rect.fX);
    const long long y = TruncProduct(double(nHeight) * rect.fY);
    const long long w = TruncProduct(double(nWidth) * rect.fWidth);
    const long long h = TruncProduct(double(nHeight) * rect.fHeight);
    return RectFromEdges(x, y, w, h);
}

QRect CAlarmProcessor::FaceBoxRect(const ZOLT_FRECT& target, int nWidth, int nHeight)
{
    const long long fw = TruncProduct(double(nWidth) * target.fWidth);
    const long long fh = TruncProduct(double(nHeight) * target.fHeight);
    const long long left = TruncProduct(double(nWidth) * target.fX - double(fw));
    const long long top = TruncProduct(double(nHeight) * target.fY - double(fh));
    return RectFromEdges(left, top, 3 * fw, 3 * fh);
}

QRect CAlarmProcessor::ClipToPicture(const QRect& rect, int nWidth, int nHeight)
{
    if (rect.isEmpty() || nWidth <= 5 || nHeight <= 5)
        return QRect();
    const QRect r = rect & QRect(5, 5, nWidth - 5, nHeight - 5);
    return r.isEmpty() ? QRect() : r;
}

namespace {

// Logs a camera picture the capture work refused: kept as the camera sent it, without what the
// work would have made of it (the face cut, the face box).
void LogRefusedPicture(const vpic::CCaptureResult& r, UINT nLen, const QString& strLeftOut)
{
    if (r.bJpeg)
        XLOG(LOG_WARNING, QStringLiteral("抓拍背景图片无法解码(%1x%2, %3 字节), %4")
                              .arg(r.size.width())
                              .arg(r.size.height())
                              .arg(nLen)
                              .arg(strLeftOut));
    else
        XLOG(LOG_WARNING, QStringLiteral("抓拍背景图片不是JPEG图片(%1 字节), %2").arg(nLen).arg(strLeftOut));
}

} // namespace

BOOL CAlarmProcessor::CopyFacePicture(CFaceSnapAlarmInfo* pNode, const ZOLT_FACESNAP_RESULT* pAlarm)
{
    pNode->m_nFacePicLen = 0;
    if (pAlarm->dwFacePicLen != 0 && pAlarm->pBuffer1) {
        // A picture that cannot be held is left out (length 0).
        pNode->SetFacePicture(pAlarm->pBuffer1, pAlarm->dwFacePicLen);
        return TRUE;
    }
    if (pAlarm->dwBackgroundPicLen == 0 || !pAlarm->pBuffer2)
        return TRUE;
    // No face picture: it is cut out of the background (the picture library decodes only the
    // face's rows and columns, in turn for the memory the decodes share).
    const ZOLT_FRECT faceRect = pAlarm->struFaceRect;
    QByteArray face;
    const vpic::CCaptureResult r = vpic::CutCaptureFace(
        pAlarm->pBuffer2, pAlarm->dwBackgroundPicLen,
        [&faceRect](const QSize& size) { return FractionRect(faceRect, size.width(), size.height()); },
        *m_pAlarmBuffManager->GetDecodeWait(), face);
    switch (r.work) {
    case vpic::CaptureWork::Done:
        // A buffer that cannot grow leaves the face out (length 0).
        pNode->SetFacePicture(reinterpret_cast<const BYTE*>(face.constData()), UINT(face.size()));
        return TRUE;
    case vpic::CaptureWork::Nothing:
        return TRUE;
    case vpic::CaptureWork::Refused:
        LogRefusedPicture(r, pAlarm->dwBackgroundPicLen, QStringLiteral("未截取人脸图片"));
        return TRUE;
    case vpic::CaptureWork::Stopped:
        break;
    }
    return FALSE;
}

BOOL CAlarmProcessor::DrawFaceRect(CFaceSnapAlarmInfo* pNode, const ZOLT_FACESNAP_RESULT* pAlarm)
{
    const ZOLT_FRECT target = pAlarm->struTargetRect;
    QByteArray boxed;
    const vpic::CCaptureResult r = vpic::BoxCapture(
        pNode->m_pBackgroundPicBuff, pNode->m_nBackgroundPicLen,
        [&target](const QSize& size) {
            return ClipToPicture(FaceBoxRect(target, size.width(), size.height()), size.width(), size.height());
        },
        QColor::fromRgba(FACE_BOX_COLOR), FACE_BOX_PEN_WIDTH, *m_pAlarmBuffManager->GetDecodeWait(), boxed);
    switch (r.work) {
    case vpic::CaptureWork::Done:
    case vpic::CaptureWork::Nothing:
        // A buffer that cannot grow leaves the node without a background (length 0).
        pNode->SetBackgroundPicture(reinterpret_cast<const BYTE*>(boxed.constData()), UINT(boxed.size()));
        return TRUE;
    case vpic::CaptureWork::Refused:
        // Not a JPEG, damaged, larger than any camera's picture, a header claiming more than the
        // bytes hold, or more scans than any encoder writes: the camera's bytes are kept as they
        // came, without the box.
        LogRefusedPicture(r, pNode->m_nBackgroundPicLen, QStringLiteral("按原图保存, 未画人脸框"));
        return TRUE;
    case vpic::CaptureWork::Stopped:
        break;
    }
    return FALSE;
}

// ---- device library callback threads --------------------------------------------------------

void CAlarmProcessor::AddFaceSnapShotAlarm(const ZOLT_ALARMER* pAlarmer, const ZOLT_FACESNAP_RESULT* pAlarm)
{
    if (!pAlarmer || !pAlarm || !m_pAlarmBuffManager)
        return;
    if (!CDeviceManager::GetInstance())
        return;
    // Once the program stops, a capture that comes now is counted as dropped rather than filled:
    // its picture work would hold up the stop, which waits for the callbacks under way. Until its
    // channel is closed it waits, so that the channel reads no more of its camera meanwhile.
    if (m_pAlarmBuffManager->DropOnArrival(SenderKey(pAlarmer)))
        return;
    // Held while the alarm thread is far behind (see GetFreeNodeWhenRoom).
    BOOL bStopped = FALSE;
    auto* pNode = static_cast<CFaceSnapAlarmInfo*>(m_pAlarmBuffManager->GetFreeNodeWhenRoom(
        ALARM_FACE_SNAP, SenderKey(pAlarmer), std::uint64_t(pAlarm->dwFacePicLen) + pAlarm->dwBackgroundPicLen,
        &bStopped));
    if (!pNode) {
        if (!bStopped)
            XLOG(LOG_EXCEPTION, QStringLiteral("获取空闲人脸抓拍报警节点失败"));
        return;
    }
    // The node comes back in the state of a new node: nothing of an earlier alarm is left.
    pNode->m_dwFaceScore = pAlarm->dwFaceScore;
    pNode->m_dtAlarmTime = ConvertAlarmTime(pAlarm->dwAbsTime);
    pNode->m_dwFacePicID = pAlarm->dwFacePicID;

    const CDeviceFacts sender = FindSender(pAlarmer);
    if (sender.bFound) {
        pNode->m_strDevID = sender.strDevID;
        pNode->m_nChannel = sender.nDevType == DEV_TYPE_FACE_SERVER ? pAlarm->byServerChannel : pAlarm->byChannel;
    } else {
        pNode->m_strDevID.clear();
        pNode->m_nChannel = -1;
    }

    // A capture whose picture work was waiting for its turn, or under way, when the stop came is
    // dropped with the alarms the stop drops.
    if (!CopyFacePicture(pNode, pAlarm) && m_pAlarmBuffManager->DropAtStop(pNode))
        return;

    pNode->m_nBackgroundPicLen = 0;
    if (pAlarm->dwBackgroundPicLen != 0 && pAlarm->pBuffer2) {
        if (!pNode->SetBackgroundPicture(pAlarm->pBuffer2, pAlarm->dwBackgroundPicLen)) {
            const unsigned long long nWanted = static_cast<unsigned long long>(pAlarm->dwBackgroundPicLen) * 3 / 2;
            XLOGF(LOG_ERROR, "申请抓拍人脸背景图片缓冲区失败,申请大小 %llu Byte", nWanted);
        }
    }

    if (sender.bFound && sender.nDevType == DEV_TYPE_SMART_FACE_IPC && pNode->m_nBackgroundPicLen != 0) {
        if (m_pAlarmBuffManager->DropAtStop(pNode))
            return;
        if (!DrawFaceRect(pNode, pAlarm) && m_pAlarmBuffManager->DropAtStop(pNode))
            return;
    }

    m_pAlarmBuffManager->AddAlarmNode(pNode);
    m_hNewAlarmEvent.Set();
}

void CAlarmProcessor::AddSnapMatchAlarm(const ZOLT_ALARMER* pAlarmer, const ZOLT_FACESNAP_MATCH_ALARM* pAlarm)
{
    if (!pAlarmer || !pAlarm || !m_pAlarmBuffManager)
        return;
    if (m_pAlarmBuffManager->DropOnArrival(SenderKey(pAlarmer)))
        return;
    BOOL bStopped = FALSE;
    auto* pNode = static_cast<CSnapMatchAlarmInfo*>(m_pAlarmBuffManager->GetFreeNodeWhenRoom(
        ALARM_SNAP_MATCH, SenderKey(pAlarmer), std::uint64_t(pAlarm->dwSnapFacePicLen) + pAlarm->dwBlackListPicLen,
        &bStopped));
    if (!pNode) {
        if (!bStopped)
            XLOG(LOG_EXCEPTION, QStringLiteral("获取空闲人脸比对报警节点失败"));
        return;
    }
    pNode->m_fSimilarity = pAlarm->fSimilarity;
    pNode->m_dwSnapFacePicID = pAlarm->dwSnapFacePicID;
    pNode->m_dtAlarmTime = ConvertAlarmTime(pAlarm->dwAbsTime);

    const CDeviceFacts sender = FindSender(pAlarmer);
    if (sender.bFound) {
        pNode->m_strDevID = sender.strDevID;
        pNode->m_nChannel = sender.nDevType == DEV_TYPE_FACE_SERVER ? pAlarm->byServerChannel : pAlarm->byChannel;
    } else {
        pNode->m_strDevID.clear();
        pNode->m_nChannel = -1;
    }

    pNode->m_nRegisterID = int(pAlarm->dwRegisterID);
    pNode->m_nGroupNo = int(pAlarm->dwGroupNo);
    pNode->m_byListType = pAlarm->byListType;
    pNode->m_PersonInfo = pAlarm->struPerson;

    if (!pNode->SetSnapPicture(pAlarm->dwSnapFacePicLen ? pAlarm->pSnapFacePic : nullptr, pAlarm->dwSnapFacePicLen))
        XLOGF(LOG_ERROR, "申请人脸比对报警节点抓拍人脸缓冲区失败,申请大小 %u Byte", unsigned(pAlarm->dwSnapFacePicLen));
    if (!pNode->SetBlacklistPicture(pAlarm->dwBlackListPicLen ? pAlarm->pBlackListPic : nullptr,
                                    pAlarm->dwBlackListPicLen))
        XLOGF(LOG_ERROR, "申请人脸比对报警节点黑名单人脸缓冲区失败,申请大小 %u Byte", unsigned(pAlarm->dwBlackListPicLen));

    m_pAlarmBuffManager->AddAlarmNode(pNode);
    m_hNewAlarmEvent.Set();
}

void CAlarmProcessor::AddDiscardedAlarms(const ZOLT_ALARMER* pAlarmer, const ZOLT_ALARM_DISCARD* pDiscard)
{
    // Logged as they are told, also while the program stops: they were discarded at the door, not
    // dropped by the stop, whose count never holds them.
    if (!pAlarmer || !pDiscard || !m_pAlarmBuffManager || pDiscard->dwAlarms == 0)
        return;
    const CDeviceFacts sender = FindSender(pAlarmer);
    const QString strSender = QStringLiteral("%1(%2:%3)")
                                  .arg(sender.strName, SenderAddress(pAlarmer))
                                  .arg(pAlarmer->wLinkPort);
    for (const QString& strLine :
         CDevice::DiscardTexts(strSender, pDiscard->dwAlarms, pDiscard->dwCut, pDiscard->dwTooLong))
        XLOG(LOG_EXCEPTION, strLine);
}

void CAlarmProcessor::CountDroppedAtStop(int nAlarms)
{
    if (m_pAlarmBuffManager)
        m_pAlarmBuffManager->CountDroppedAtStop(nAlarms);
}

void CAlarmProcessor::LetCameraGoAtStop(const QString& strAddress, int nPort)
{
    if (m_pAlarmBuffManager)
        m_pAlarmBuffManager->LetCameraGoAtStop(CameraKey(strAddress, nPort));
}

BOOL CAlarmProcessor::EndAlarmRoad(const std::function<int()>& fnCloseChannels)
{
    // Held callbacks, and those that come now, wait until their camera's channel is about to close
    // (LetCameraGoAtStop), so a channel closed late reads no more than its bounds hold meanwhile;
    // each drops its capture. The alarm thread goes on storing what is pending.
    m_pAlarmBuffManager->HoldAtStop();
    if (fnCloseChannels)
        CountDroppedAtStop(fnCloseChannels());
    // The callbacks of channels that were not closed go on at once, so that clearing the callback,
    // which waits for the callbacks under way, does not wait for them.
    ReleaseHeldSenders();
    ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
    return EndAlarmProcThread();
}

// ---- alarm thread ---------------------------------------------------------------------------

void CAlarmProcessor::DoProcessAlarm()
{
    if (!m_pAlarmBuffManager)
        return;
    for (;;) {
        // Reset before testing, the stop event as well as the queue: a node queued or a stop
        // asked for meanwhile sets the event again (a stop tested before the reset could be
        // wiped out by it, and the thread would wait for ever).
        m_hNewAlarmEvent.Reset();
        if (m_hStopEvent.IsSet())
            break;
        if (m_pAlarmBuffManager->IsPendingEmpty()) {
            // Alarms a store keeps for a later write are written as soon as it can again; the end of
            // a hold episode is logged when it is due.
            const BOOL bHolds = m_pAlarmBuffManager->PollHolds();
            m_hNewAlarmEvent.Wait(!WriteStoreBacklogs() ? STORE_RETRY_WAIT_MS : bHolds ? HOLD_POLL_MS : INFINITE);
            continue;
        }
        if (CAlarmInfoBase* pNode = m_pAlarmBuffManager->GetAlarmNode())
            HandleNode(pNode, false);
    }
    DrainAtStop();
}

void CAlarmProcessor::HandleNode(CAlarmInfoBase* pNode, bool bStopping)
{
    QString strDevID;
    int nChannel = -1;
    if (pNode->m_nAlarmType == ALARM_FACE_SNAP) {
        const auto* pFace = static_cast<const CFaceSnapAlarmInfo*>(pNode);
        strDevID = pFace->m_strDevID;
        nChannel = pFace->m_nChannel;
    } else {
        const auto* pMatch = static_cast<const CSnapMatchAlarmInfo*>(pNode);
        strDevID = pMatch->m_strDevID;
        nChannel = pMatch->m_nChannel;
    }

    int nDevType = 0;
    int nChanID = -1;
    // Alarms of senders that are not listed are neither stored nor shown.
    if (!strDevID.isEmpty() && FindChannel(strDevID, nChannel, nDevType, nChanID) && IsAlarmChanID(nChanID)) {
        try {
            if (pNode->m_nAlarmType == ALARM_FACE_SNAP) {
                ProcessFaceSnapAlarm(static_cast<CFaceSnapAlarmInfo*>(pNode));
            } else {
                ProcessSnapMatchAlarm(static_cast<CSnapMatchAlarmInfo*>(pNode));
                if (!bStopping)
                    m_TtsProcessror.AddAlarmText(pNode);
            }
        } catch (const std::exception& e) {
            XLOG_EXCEPTION(e);
        }
        if (!bStopping)
            SendToMainWindow(pNode);
    }
    m_pAlarmBuffManager->FreeAlarmNode(pNode);
}

void CAlarmProcessor::DrainAtStop()
{
    // However many alarms are waiting, the stop takes a bounded time: what is pending is stored
    // for a short while and the rest is counted and logged, never left without a trace.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_nStopStoreMs);
    int nDropped = 0;
    while (CAlarmInfoBase* pNode = m_pAlarmBuffManager->GetAlarmNode()) {
        if (Clock::now() < deadline) {
            HandleNode(pNode, true);
        } else {
            ++nDropped;
            m_pAlarmBuffManager->FreeAlarmNode(pNode);
        }
    }
    // Counted with them: the alarms of callbacks that were held when the stop came or that came
    // since, what the device library's alarm channels still held when they were closed, and what
    // was queued since the last node was taken. A capture queued later is logged on its own.
    nDropped += m_pAlarmBuffManager->CloseQueue();
    // What the stores keep for a later write gets a last try; they log what is still left.
    if (m_pSnapStore)
        m_pSnapStore->EndBacklog();
    if (m_pResStore)
        m_pResStore->EndBacklog();
    if (nDropped > 0)
        XLOG(LOG_EXCEPTION, QStringLiteral("报警处理线程结束, %1 条已收到的报警未及存储, 已丢弃").arg(nDropped));
}

bool CAlarmProcessor::WriteStoreBacklogs()
{
    bool bDone = true;
    if (m_pSnapStore)
        bDone = m_pSnapStore->WriteBacklog() && bDone;
    if (m_pResStore)
        bDone = m_pResStore->WriteBacklog() && bDone;
    return bDone;
}

void CAlarmProcessor::SendToMainWindow(CAlarmInfoBase* pNode)
{
    // Once the program stops, no new hand-over starts; one under way is handled or released by
    // EndAlarmProcThread.
    if (m_hStopEvent.IsSet())
        return;
    const HWND hMain = vmsg::GetMainWindow();
    if (!hMain || !IsWindow(hMain))
        return;
    // While alarms wait to be shown late, this one goes behind them: handed over now, it would
    // reach the lists before them.
    if (m_LateAlarms.IsWaiting()) {
        ShowLate(*pNode, hMain);
        return;
    }
    // Bounded: a window busy for seconds must not stop the storing of the alarms behind this one.
    // An alarm not taken in time is withdrawn (the window never sees the node, which goes back to
    // the pool) and a copy of it is shown once the window answers.
    switch (vmsg::SendMessageTimeout(hMain, WM_NEW_ALARM, WPARAM(pNode->m_nAlarmType), reinterpret_cast<LPARAM>(pNode),
                                     vmsg::SMTO_ABORTIFHUNG, m_nNewAlarmWaitMs)) {
    case vmsg::SendOutcome::Handled:
    case vmsg::SendOutcome::NotHandled:
        break;
    case vmsg::SendOutcome::TimedOut:
    case vmsg::SendOutcome::NotAnswering:
        ShowLate(*pNode, hMain);
        break;
    }
}

void CAlarmProcessor::ShowLate(const CAlarmInfoBase& node, HWND hMain)
{
    // One notice at a time: the window takes every copy that waits when it answers.
    if (m_LateAlarms.Add(node, hMain) && !PostMessage(hMain, WM_LATE_ALARMS, 0, 0))
        m_LateAlarms.NoticeLost();
}

void CAlarmProcessor::OnWrittenLate(const vdb::CWrittenLate& stored)
{
    // The copy of an alarm that waits to be shown is shown with its row. An alarm handed over is
    // in the window's lists (its hand-over ended before its store could write it): the window is
    // told, and its notice comes after what it was handed. Once the program stops nothing is told.
    if (m_LateAlarms.SetStored(stored) || m_hStopEvent.IsSet())
        return;
    const HWND hMain = vmsg::GetMainWindow();
    if (!hMain || !IsWindow(hMain))
        return;
    if (m_WrittenLate.Add(stored, hMain) && !PostMessage(hMain, WM_ALARMS_STORED, 0, 0))
        m_WrittenLate.NoticeLost();
}

void CAlarmProcessor::ShowLateAlarms(const std::function<void(const CAlarmInfoBase&)>& show)
{
    if (m_LateAlarms.ShowWaiting(show) && !PostMessage(vmsg::GetMainWindow(), WM_LATE_ALARMS, 0, 0))
        m_LateAlarms.NoticeLost();
}

void CAlarmProcessor::ProcessFaceSnapAlarm(CFaceSnapAlarmInfo* pNode)
{
    // Only the sender's type matters here: its channel was looked up before the node came here.
    int nDevType = 0;
    if (!FindDevice(pNode->m_strDevID, nDevType))
        return;
    // A face analysis server keeps its captures itself.
    if (nDevType == DEV_TYPE_FACE_SERVER || !m_pSnapStore)
        return;
    CFaceSnapRecord record;
    record.m_strDevID = pNode->m_strDevID;
    record.m_nChannel = pNode->m_nChannel;
    record.m_dtAlarmTime = pNode->m_dtAlarmTime;
    record.m_pFacePic = pNode->m_pFacePicBuff;
    record.m_nFacePicLen = pNode->m_pFacePicBuff ? pNode->m_nFacePicLen : 0;
    record.m_pBackgroundPic = pNode->m_pBackgroundPicBuff;
    record.m_nBackgroundPicLen = pNode->m_pBackgroundPicBuff ? pNode->m_nBackgroundPicLen : 0;
    record.m_dwFacePicID = pNode->m_dwFacePicID;
    record.m_dwFaceScore = pNode->m_dwFaceScore;
    bool bDeferred = false;
    if (!m_pSnapStore->InsertSnapFaceAlarm(&record, pNode->m_strDevID, int(WORD(pNode->m_nChannel)), &bDeferred)) {
        // A capture kept for a later write is a delay, which the store logs once for all; its row
        // is told to the lists by its token once written.
        if (!bDeferred)
            XLOG(LOG_ERROR, QStringLiteral("人脸抓拍信息存储失败"));
        pNode->m_nWaitToken = bDeferred ? record.m_nWaitToken : 0;
        return;
    }
    pNode->m_nSnapRowID = record.m_nSnapRowID;
    pNode->m_strFacePicFile = record.m_strFacePicFile;
}

void CAlarmProcessor::ProcessSnapMatchAlarm(CSnapMatchAlarmInfo* pNode)
{
    int nDevType = 0;
    if (!FindDevice(pNode->m_strDevID, nDevType) || !m_pResStore)
        return;
    // One record, used by the alarm thread only: its picture buffers grow only.
    CMatchAlarmRecord& record = m_MatchRecord;
    record.m_nAlarmID = 0;
    record.m_strDevID = pNode->m_strDevID;
    record.m_nChannel = pNode->m_nChannel;
    record.m_dtAlarmTime = pNode->m_dtAlarmTime;
    record.m_bTimeValid = TRUE;
    record.m_fSimilarity = pNode->m_fSimilarity;
    record.m_nRegisterID = pNode->m_nRegisterID;
    record.m_nGroupNo = pNode->m_nGroupNo;
    record.m_byListType = pNode->m_byListType;
    record.m_dwSnapFacePicID = pNode->m_dwSnapFacePicID;
    record.m_dwBlackListPicID = pNode->m_dwBlacklistPicID;
    record.m_dwBlackListID = pNode->m_dwBlacklistID;
    record.m_SnapPic.Assign(pNode->m_pSnapFacePicBuff, pNode->m_pSnapFacePicBuff ? pNode->m_nSnapPicLen : 0);
    record.m_BlackListPic.Assign(pNode->m_pBlacklistPicBuff, pNode->m_pBlacklistPicBuff ? pNode->m_nBlacklistPicLen : 0);
    const ZOLT_PERSON_INFO& person = pNode->m_PersonInfo;
    record.m_bySex = person.bySex;
    record.m_byCertType = person.byCertificateType;
    std::memcpy(record.m_szBirthDate, person.sBirthDate, sizeof(record.m_szBirthDate));
    std::memcpy(record.m_szName, person.sName, sizeof(record.m_szName));
    std::memcpy(record.m_szCertNumber, person.sCertificateNumber, sizeof(record.m_szCertNumber));
    // The four parts of the native place, most significant first, at bytes 44, 46, 48 and 50.
    const auto* pBlock = reinterpret_cast<const BYTE*>(&person);
    for (int i = 0; i < 4; ++i)
        record.m_wPlace[i] = pBlock[44 + 2 * i];
    bool bDeferred = false;
    if (!m_pResStore->InsertSnapMatchAlarm(&record, pNode->m_strDevID, pNode->m_nChannel, &bDeferred)) {
        if (!bDeferred)
            XLOG(LOG_ERROR, QStringLiteral("人脸比对报警信息存储失败"));
        pNode->m_nWaitToken = bDeferred ? record.m_nWaitToken : 0;
        return;
    }
    pNode->m_nAlarmID = record.m_nAlarmID;
}

// ---- callbacks ------------------------------------------------------------------------------

int AlarmMsgCallBack(int32_t lCommand, ZOLT_ALARMER* pAlarmer, char* pAlarmInfo, uint32_t dwBufLen, void* pUser)
{
    auto* pProcessor = static_cast<CAlarmProcessor*>(pUser);
    if (!pProcessor || !pAlarmer || !pAlarmInfo)
        return 0;
    try {
        if (lCommand == ZOLT_ALARM_FACE_SNAP) {
            if (dwBufLen >= sizeof(ZOLT_FACESNAP_RESULT))
                pProcessor->AddFaceSnapShotAlarm(pAlarmer, reinterpret_cast<const ZOLT_FACESNAP_RESULT*>(pAlarmInfo));
        } else if (lCommand == ZOLT_ALARM_SNAP_MATCH) {
            if (dwBufLen >= sizeof(ZOLT_FACESNAP_MATCH_ALARM))
                pProcessor->AddSnapMatchAlarm(pAlarmer, reinterpret_cast<const ZOLT_FACESNAP_MATCH_ALARM*>(pAlarmInfo));
        } else if (lCommand == ZOLT_ALARM_DISCARDED) {
            if (dwBufLen >= sizeof(ZOLT_ALARM_DISCARD))
                pProcessor->AddDiscardedAlarms(pAlarmer, reinterpret_cast<const ZOLT_ALARM_DISCARD*>(pAlarmInfo));
        }
    } catch (const std::exception& e) {
        // Nothing may reach the device library's thread.
        XLOG_EXCEPTION(e);
    }
    return 1;
}

void ExceptionCallBack(uint32_t dwType, int32_t lUserID, int32_t lHandle, void* pUser)
{
    if (auto* pHandler = static_cast<CSDKExceptionHandler*>(pUser))
        pHandler->ProcessSDKCbException(DWORD(dwType), LONG(lUserID), LONG(lHandle));
}

void DrawFunCallBack(int32_t, ZOLT_HDC hDc, void* pUser)
{
    if (auto* pChannel = static_cast<CChannel*>(pUser))
        pChannel->DrawMessage(hDc);
}
