/*
 * Runs one camera channel: its live view, the recording fed from that view, single captures, and a
 * short message painted over the video. A recording hangs on the live view, because its data
 * callback is set on the view's handle, so stopping the view ends the recording too. The SDK's
 * data thread only writes blocks, changes atomics and leaves text behind; timers are started on
 * the timer host's thread. Channels share a table of message timers, a set of live channels and a
 * count of running recordings.
 */
#include "Channel.h"
#include "RegionMessages.h"
#include "DbRecords.h"
#include "DeviceManager.h"
#include "SDKError.h"
#include "SysSetting.h"
#include "UtilFunction.h"
#include "xLog.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/msgwindow.h>
#include <vplat/text.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QThread>
#include <QTimerEvent>
#include <map>
#include <set>

// Recordings running across the channels. A channel's m_bRecordCounted says whether it is included
// here, and whoever clears that flag takes the channel off the count.
std::atomic<int> g_nRecordChanCount{0};

namespace {

// The message timers of all channels: thread timers of the UI thread, found by id.
class CMessageTimerHost : public QObject {
protected:
    void timerEvent(QTimerEvent* e) override { CChannel::MessageTimerProc(e->timerId()); }
};

// When a channel's m_csMessage is needed as well, this lock is taken first, as in
// MessageTimerProc. Taking them in the opposite order elsewhere could deadlock.
std::mutex g_timerLock;                  // guards the map and the set; held while a timer touches a channel
std::map<int, CChannel*> g_timerMap;
std::set<CChannel*> g_liveChannels;      // channels not yet being destroyed (for work queued to the UI thread)

CMessageTimerHost* TimerHost()
{
    // Created on first use and moved to the application's thread, so that its timer events run
    // there whichever thread asked first. Without an application object it stays on the creating
    // thread.
    static CMessageTimerHost* host = [] {
        auto* h = new CMessageTimerHost;
        if (QCoreApplication::instance())
            h->moveToThread(QCoreApplication::instance()->thread());
        return h;
    }();
    return host;
}

bool OnTimerThread()
{
    return TimerHost()->thread() == QThread::currentThread();
}

void KillHostTimer(int id)
{
    // Ids of 0 or below mean no timer. Qt lets a timer be killed only from its object's own
    // thread, so another thread queues the call; a tick can still arrive before that runs, and
    // MessageTimerProc then finds no entry for it.
    if (id <= 0)
        return;
    CMessageTimerHost* host = TimerHost();
    if (OnTimerThread())
        host->killTimer(id);
    else
        QMetaObject::invokeMethod(host, [host, id] { host->killTimer(id); }, Qt::QueuedConnection);
}

} // namespace

CChannel::CChannel()
{
    std::lock_guard<std::mutex> lock(g_timerLock);
    g_liveChannels.insert(this);
}

CChannel::~CChannel()
{
    {
        // Leaving the set comes first: a StartPendingMessageTimer call still queued for this
        // channel then does nothing instead of touching a destroyed object. Taking the lock also
        // waits for a timer call that is using the channel right now.
        std::lock_guard<std::mutex> lock(g_timerLock);
        g_liveChannels.erase(this);
    }
    StopRecord();
    StopRealPlay();
    SetMessageTimer(FALSE);
}

QString CChannel::GetDevID() const
{
    std::lock_guard<std::mutex> lock(m_csData);
    return m_strDevID;
}

void CChannel::SetDevID(const QString& strDevID)
{
    std::lock_guard<std::mutex> lock(m_csData);
    m_strDevID = strDevID;
}

QString CChannel::GetName() const
{
    std::lock_guard<std::mutex> lock(m_csData);
    return m_strName;
}

void CChannel::SetName(const QString& strName)
{
    std::lock_guard<std::mutex> lock(m_csData);
    m_strName = strName;
}

// Each change is one atomic step, so the data thread clearing CHAN_STATE_RECORD cannot undo a live
// view bit set at the same moment.
void CChannel::SetStateBits(DWORD bits, BOOL on)
{
    if (on)
        m_dwState.fetch_or(bits);
    else
        m_dwState.fetch_and(~bits);
}

void CChannel::FromRecord(const CChannelRecord& rec)
{
    {
        // Both strings change under one lock, so ToRecord cannot pair the device ID of one record
        // with the name of another.
        std::lock_guard<std::mutex> lock(m_csData);
        m_strDevID = rec.m_strDevID;
        m_strName = rec.m_strChanName;
    }
    m_nChanID.store(rec.m_nChanID);
    m_nChanIndex.store(rec.m_nChanIndex);
}

CChannelRecord CChannel::ToRecord() const
{
    CChannelRecord rec;
    {
        std::lock_guard<std::mutex> lock(m_csData);
        rec.m_strDevID = m_strDevID;
        rec.m_strChanName = m_strName;
    }
    rec.m_nChanID = m_nChanID.load();
    rec.m_nChanIndex = m_nChanIndex.load();
    return rec;
}

// ---------------------------------------------------------------------------------------------
// Live view

BOOL CChannel::StartRealPlay(HWND hWnd)
{
    // A channel has one live view at a time, so an earlier one, with its recording, is ended
    // before the new handle replaces it.
    StopRealPlay();
    const QString devID = GetDevID();
    CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(devID);
    if (!device) {
        XLOG(LOG_MESSAGE, QString::fromUtf8("开启通道预览失败（设备%1未找到）").arg(devID));
        return FALSE;
    }
    // -1 stands for not logged in. The device is logged in on demand, and the ID is read again
    // afterwards to see whether that worked.
    if (device->GetLoginID() == -1)
        device->Login();
    const LONG login = device->GetLoginID();
    if (login == -1)
        return FALSE;
    ZOLT_CLIENTINFO client{};
    client.lChannel = GetChanIndex();
    client.lLinkMode = 0;
    client.hPlayWnd = hWnd;
    client.sMultiCastIP = nullptr;
    // No data callback is given here; StartRecord sets one on the handle later. A result of -1 is
    // stored as it is and means no live view.
    const LONG handle = ZOLT_RealPlay_V30(login, &client, nullptr, nullptr, 1);
    m_lRealHandle = handle;
    if (handle != -1) {
        SetStateBits(CHAN_STATE_REALPLAY, TRUE);
        m_hPlayWnd = hWnd;
        CSysSetting* setting = CSysSetting::GetInstance();
        ZOLT_SetPlayerBufNumber(handle, DWORD(setting->GetPlayerBufNum()));
        ZOLT_ThrowBFrame(handle, DWORD(setting->m_nThrowBFrameNum));
    }
    return handle != -1;
}

BOOL CChannel::StopRealPlay()
{
    const LONG handle = m_lRealHandle;
    // If the SDK refuses to stop, the handle and the state bit stay, the recording goes on, and
    // FALSE is returned. With no live view, nothing is done and the result is TRUE.
    if (handle != -1 && ZOLT_StopRealPlay(handle)) {
        // The live view is gone, so no data callback can come any more: the recording ends with
        // it and is counted off (its callback cannot be removed from a stopped live view).
        m_lRealHandle = -1;
        // The handle is already -1 here, so StopRecord skips the SDK call, treats the callback as
        // removed, closes the file and takes the channel off the count.
        StopRecord();
        SetStateBits(CHAN_STATE_REALPLAY, FALSE);
        // The player has left the window black; the window learns that the live view stopped.
        const HWND wnd = m_hPlayWnd;
        if (wnd && IsWindow(wnd))
            SendMessage(wnd, WM_REALPLAY_STOPPED, 0, 0);
    }
    return m_lRealHandle == -1;
}

// ---------------------------------------------------------------------------------------------
// Paths and disk space

namespace {

// Names carry the time to the second: a second recording or capture within the same second takes
// the next free second instead of overwriting the first one's file.
template <class NameAt>
QString FreeName(const QDateTime& now, NameAt nameAt, const QStringList& suffixes)
{
    // A name is free only when none of the suffixes exists with it. If the files for 14:05:09 and
    // 14:05:10 exist, the name for 14:05:11 is returned. After an hour of taken seconds the
    // current time's name is used regardless.
    for (int later = 0; later < 3600; ++later) {
        const QString name = nameAt(now.addSecs(later));
        bool used = false;
        for (const QString& suffix : suffixes)
            used = used || QFile::exists(name + suffix);
        if (!used)
            return name;
    }
    return nameAt(now);
}

} // namespace

// Creates the folder for the current time and returns a base path without its extension. The base
// counts as taken if either the plain .mp4 or the "(0)" file exists. With a null pBasePath only
// the folder is made.
BOOL CChannel::GetRecordFilePath(QString* pBasePath)
{
    CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(GetDevID());
    if (!device)
        return FALSE;
    const QDateTime now = QDateTime::currentDateTime();
    const QString root = CSysSetting::GetInstance()->GetRecordPath();
    const QString address = device->GetDevIP();
    const int chan = GetChanIndex();
    const QString folder = CRecordFile::RecordFolder(root, address, chan, now);
    if (!CUtilFunction::CreateMultiLevelDir(folder))
        return FALSE;
    if (pBasePath)
        *pBasePath = FreeName(
            now, [&](const QDateTime& t) { return CRecordFile::RecordBasePath(root, address, chan, t); },
            {QStringLiteral(".mp4"), QStringLiteral("(0).mp4")});
    return TRUE;
}

// Works like GetRecordFilePath, but the returned path includes the extension, which is added only
// after FreeName has found a name unused with it.
BOOL CChannel::GetCapturePicPath(QString* pPath)
{
    CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(GetDevID());
    if (!device)
        return FALSE;
    const QDateTime now = QDateTime::currentDateTime();
    CSysSetting* setting = CSysSetting::GetInstance();
    const QString folder = CRecordFile::RecordFolder(setting->GetCapPicPath(), device->GetDevIP(), GetChanIndex(), now);
    if (!CUtilFunction::CreateMultiLevelDir(folder))
        return FALSE;
    const QString ext = setting->m_nCapPicType != 0 ? QStringLiteral(".bmp") : QStringLiteral(".jpg");
    const QString address = CRecordFile::SafeFileName(device->GetDevIP());
    const int chan = GetChanIndex();
    if (pPath)
        *pPath = FreeName(
                     now,
                     [&](const QDateTime& t) {
                         return QStringLiteral("%1/%2_%3_%4")
                             .arg(folder, address)
                             .arg(chan)
                             .arg(t.toString(QStringLiteral("yyyyMMdd hhmmss")));
                     },
                     {ext})
            + ext;
    return TRUE;
}

BOOL CChannel::CheckDiskSpace(const QString& root, bool bRecord)
{
    const int reserve = CSysSetting::GetInstance()->m_nReserveSize;
    // Free space must exceed the reserve; an equal amount is refused. Both are in megabytes and
    // compared as 64-bit numbers.
    if (qint64(CUtilFunction::GetDiskFreeSpaceMB(root)) > qint64(reserve))
        return TRUE;
    const QString drive = root.left(1);
    const QString text = bRecord
        ? QString::fromUtf8("开启录像失败(失败原因:%1盘剩余空间小于系统预留空间 %2GB),请重新设置录像文件存储路径或清理磁盘")
        : QString::fromUtf8("抓图失败(失败原因:%1盘剩余空间小于系统预留空间 %2GB),请重新设置抓图文件存储路径或清理磁盘");
    // The reserve is shown in whole gigabytes, rounded down: 2048 MB reads as 2, 1500 MB as 1.
    const QString shown = text.arg(drive).arg(reserve / 1024);
    vmsgbox::Show(nullptr, shown);
    XLOG(LOG_EXCEPTION, shown);
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Recording

BOOL CChannel::StartRecord()
{
    // Too little disk space ends the call here, with its own message box; later outcomes leave a
    // text to be shown over the video instead.
    if (!CheckDiskSpace(CSysSetting::GetInstance()->GetRecordPath(), true))
        return FALSE;
    BOOL result = FALSE;
    QString base;
    if (!GetRecordFilePath(&base)) {
        SetMessage(QString::fromUtf8("创建录像存储目录失败!"));
    } else if (!m_RecordFile.Start(base)) {
        SetMessage(m_RecordFile.GetFailureText()); // "创建录像文件失败(<errno>)"
    } else {
        // The bit goes on before the callback: the kept header comes with its first call.
        SetStateBits(CHAN_STATE_RECORD, TRUE);
        // Drops a message still queued from the data thread of an earlier recording:
        // StartPendingMessageTimer returns when it finds the flag cleared, so it does not restart
        // the timer for the new text.
        m_bMessagePending = false;
        const LONG handle = m_lRealHandle;
        if (!ZOLT_SetRealDataCallBack(handle, &CChannel::RealDataCallBack, this)) {
            const DWORD err = ZOLT_GetLastError();
            SetStateBits(CHAN_STATE_RECORD, FALSE);
            // Nothing was recorded: the empty file goes again.
            const QString path = m_RecordFile.GetFilePath();
            m_RecordFile.Stop();
            QFile::remove(path);
            SetMessage(QString::fromUtf8("录像失败（%1）（出错原因:%2）").arg(err).arg(GetSDKErrorText(int(err))));
        } else {
            SetMessage(m_RecordFile.GetFilePath());
            m_bRecordCounted = true;
            ++g_nRecordChanCount;
            NotifyRecordStateChanged();
            result = TRUE;
        }
    }
    // Runs for success and failure alike, so either the file path or the reason of the failure
    // shows for ten seconds.
    SetMessageTimer(TRUE);
    return result;
}

BOOL CChannel::StopRecord()
{
    // The order matters: the cleared bit makes OnRecordData turn new blocks away, removing the
    // callback waits out one still running, and only then is the file closed.
    SetMessageTimer(FALSE);
    SetStateBits(CHAN_STATE_RECORD, FALSE);
    const LONG handle = m_lRealHandle;
    // When it returns, no data callback of this channel runs any more.
    const BOOL removed = handle == -1 ? TRUE : ZOLT_SetRealDataCallBack(handle, nullptr, nullptr);
    m_RecordFile.Stop();
    // The exchange lets either this call or a failed write in OnRecordData take the channel off
    // the count, not both. If the callback could not be removed, the count is left as it is and
    // FALSE is returned.
    if (removed && m_bRecordCounted.exchange(false)) {
        int n = g_nRecordChanCount.load();
        // Lowers the count by one without going below 0. If another thread changed it meanwhile,
        // the exchange fails and reloads n: read as 2, already lowered to 1 elsewhere, it is then
        // written as 0.
        while (n > 0 && !g_nRecordChanCount.compare_exchange_weak(n, n - 1)) {
        }
        NotifyRecordStateChanged();
    }
    return removed;
}

void CChannel::RealDataCallBack(LONG, DWORD dwDataType, BYTE* pBuffer, DWORD dwBufSize, void* pUser)
{
    if (!pUser)
        return;
    // pUser is the channel that StartRecord passed with the callback; StopRecord must have removed
    // the callback before that channel is destroyed.
    static_cast<CChannel*>(pUser)->OnRecordData(dwDataType, pBuffer, dwBufSize);
}

void CChannel::OnRecordData(DWORD dwDataType, const BYTE* pBuffer, DWORD dwBufSize)
{
    // Turns away blocks that come during a stop, and those that still come after a failed write,
    // since the callback then stays set until StopRecord.
    if (!IsRecording())
        return;
    // The writer takes the data under its own lock, which StopRecord's close also takes, so a
    // block never lands in a closed writer; after a stop the writer drops it.
    if (m_RecordFile.OnRecordData(dwDataType, pBuffer, dwBufSize)) {
        // A part that kept its old name at a split: the recording goes on, the text is shown.
        QString notice;
        if (m_RecordFile.TakeNotice(&notice))
            ShowMessageFromDataThread(notice);
        return;
    }
    // The disk is full or the next part could not be opened: the writer has closed and the
    // recording has ended. This thread must not wait for the UI thread (which may be waiting
    // for this callback in StopRecord), so the main window is told by a posted message and the
    // message is shown as ShowMessageFromDataThread does. The callback stays until StopRecord.
    SetStateBits(CHAN_STATE_RECORD, FALSE);
    if (m_bRecordCounted.exchange(false)) {
        int n = g_nRecordChanCount.load();
        while (n > 0 && !g_nRecordChanCount.compare_exchange_weak(n, n - 1)) {
        }
        const HWND main = vmsg::GetMainWindow();
        if (main)
            PostMessage(main, WM_RECORD_STATE_CHANGED, 0, 0);
    }
    ShowMessageFromDataThread(m_RecordFile.GetFailureText());
}

void CChannel::ShowMessageFromDataThread(const QString& text)
{
    {
        // The text and its ten seconds are stored at once, on the calling thread; only starting
        // the timer is left to the host's thread.
        std::lock_guard<std::mutex> lock(m_csMessage);
        m_strMessage = text;
        m_nMsgSeconds = 10;
    }
    // One queued call is enough. If three messages come before the host's thread gets to run, the
    // first queues the call, the others only replace the text, and the last one is shown.
    if (m_bMessagePending.exchange(true))
        return;
    CChannel* self = this;
    QMetaObject::invokeMethod(TimerHost(), [self] { StartPendingMessageTimer(self); }, Qt::QueuedConnection);
}

void CChannel::StartPendingMessageTimer(CChannel* pChannel)
{
    // The queued call holds a bare pointer, so the channel is looked up among the live ones before
    // it is used. The lock is held to the end, which keeps the destructor from getting past its
    // first step meanwhile.
    std::lock_guard<std::mutex> lock(g_timerLock);
    if (!g_liveChannels.count(pChannel) || !pChannel->m_bMessagePending.exchange(false))
        return;
    // A timer already running is replaced, so the new text gets its full time rather than the rest
    // of a started second.
    const int old = pChannel->m_nTimerID.exchange(0);
    if (old > 0) {
        g_timerMap.erase(old);
        KillHostTimer(old);
    }
    const int id = TimerHost()->startTimer(1000);
    if (id > 0) {
        g_timerMap[id] = pChannel;
        pChannel->m_nTimerID = id;
    }
}

void CChannel::NotifyRecordStateChanged()
{
    // SendMessage returns only after the window has handled the message, so the data thread must
    // not call this; OnRecordData posts the message instead.
    const HWND main = vmsg::GetMainWindow();
    if (main && IsWindow(main))
        SendMessage(main, WM_RECORD_STATE_CHANGED, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Capture

BOOL CChannel::CapturePicture()
{
    CSysSetting* setting = CSysSetting::GetInstance();
    if (!CheckDiskSpace(setting->GetCapPicPath(), false))
        return FALSE;
    QString path;
    BOOL result = FALSE;
    if (!GetCapturePicPath(&path)) {
        SetMessage(QString::fromUtf8("创建图片存储目录失败!"));
        SetMessageTimer(TRUE);
        return FALSE;
    }
    // Set before the picture is taken, so GetCaptureFilePath also names the file of an attempt
    // that failed.
    m_strCapturePath = path;
    const std::string gbkPath = vtext::ToGbk(path);
    // Type 1 takes the picture from the running live view. Other types ask the device for a JPEG
    // through its login, which needs no live view, and log in first if necessary.
    if (setting->m_nCapPicType == 1) {
        result = ZOLT_CapturePicture(m_lRealHandle, gbkPath.c_str());
    } else {
        CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(GetDevID());
        if (!device)
            return FALSE;
        if (device->GetLoginID() == -1)
            device->Login();
        ZOLT_JPEGPARA para{};
        para.wPicSize = WORD(setting->m_nCapPicResolution);
        para.wPicQuality = WORD(setting->m_nCapPicQuality);
        result = ZOLT_CaptureJPEGPicture(device->GetLoginID(), GetChanIndex(), &para, gbkPath.c_str());
    }
    if (result) {
        SetMessage(path);
    } else {
        const DWORD err = ZOLT_GetLastError();
        SetMessage(QString::fromUtf8("抓图失败（%1）（出错原因:%2）").arg(err).arg(GetSDKErrorText(int(err))));
    }
    SetMessageTimer(TRUE);
    return result;
}

QString CChannel::GetCaptureFilePath() const
{
    return m_strCapturePath;
}

// ---------------------------------------------------------------------------------------------
// Message over the video

void CChannel::SetMessage(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_csMessage);
    m_strMessage = text;
}

QString CChannel::GetMessageText() const
{
    std::lock_guard<std::mutex> lock(m_csMessage);
    return m_strMessage;
}

int CChannel::GetMessageSeconds() const
{
    std::lock_guard<std::mutex> lock(m_csMessage);
    return m_nMsgSeconds;
}

void CChannel::SetMessageTimer(BOOL bStart)
{
    {
        std::lock_guard<std::mutex> lock(g_timerLock);
        const int old = m_nTimerID.exchange(0);
        if (old > 0) {
            g_timerMap.erase(old);
            KillHostTimer(old);
        }
        // Qt starts a timer only on the thread its object belongs to. On another thread just the
        // old timer is removed and the seconds below are set.
        if (bStart && OnTimerThread()) {
            const int id = TimerHost()->startTimer(1000);
            if (id > 0) {
                g_timerMap[id] = this;
                m_nTimerID = id;
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_csMessage);
    // Setting the seconds after starting the timer is fine: its ticks are delivered on this same
    // thread, after this call has returned. A stop sets 0, which makes DrawMessage paint nothing.
    m_nMsgSeconds = bStart ? 10 : 0;
}

void CChannel::MessageTimerProc(int nTimerID)
{
    std::lock_guard<std::mutex> lock(g_timerLock);
    auto it = g_timerMap.find(nTimerID);
    if (it == g_timerMap.end()) {
        KillHostTimer(nTimerID); // its channel stopped it meanwhile
        return;
    }
    CChannel* channel = it->second;
    int left;
    {
        std::lock_guard<std::mutex> msg(channel->m_csMessage);
        // Called once a second: 10 seconds become 9 at the first tick, and the tenth leaves 0 and
        // ends the timer.
        left = --channel->m_nMsgSeconds;
    }
    if (left <= 0) {
        g_timerMap.erase(it);
        KillHostTimer(nTimerID);
        int expected = nTimerID;
        // Clears the channel's timer ID only while it is still this timer's, so the ID of a newer
        // one would be kept.
        channel->m_nTimerID.compare_exchange_strong(expected, 0);
    }
}

void CChannel::DrawMessage(QPainter* pDC)
{
    if (!pDC || !pDC->device())
        return;
    QString text;
    {
        // The text is copied under the lock and painted after its release, so a data thread
        // leaving a message does not wait for the drawing.
        std::lock_guard<std::mutex> lock(m_csMessage);
        if (m_nMsgSeconds < 1)
            return;
        text = m_strMessage;
    }
    // The text gets the top third of the picture, less a margin. At 640 by 480 the corners are (5,
    // 10) and (639, 159), which makes 635 by 150 pixels; at a height of 30 nothing is left and
    // nothing is drawn.
    const QRect rect(QPoint(5, 10), QPoint(pDC->device()->width() - 1, pDC->device()->height() / 3 - 1));
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    pDC->save();
    pDC->setBackgroundMode(Qt::TransparentMode);
    pDC->setPen(QColor(255, 255, 0));
    const QFontMetrics fm(pDC->font());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // Wrapped at words; what still does not fit loses its middle (a long path keeps both ends).
    if (fm.boundingRect(rect, flags, text).height() > rect.height()) {
        // The text is cut to the total width of the lines that fit: 150 pixels at a line spacing
        // of 16 give 9 lines, so 9 times 635 pixels. The inner qMax prevents a division by zero,
        // the outer one keeps at least one line.
        const int lines = qMax(1, rect.height() / qMax(1, fm.lineSpacing()));
        text = fm.elidedText(text, Qt::ElideMiddle, rect.width() * lines);
    }
    // Breaking anywhere is allowed here so that a long path without spaces continues on the next
    // line instead of running out of the rectangle.
    pDC->drawText(rect, flags | Qt::TextWrapAnywhere, text);
    pDC->restore();
}
