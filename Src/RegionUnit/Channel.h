// A monitoring point: channel number n of the device with key DevID. It is the object of a
// channel unit of the region tree, and its ChanID is also that unit's id.
#pragma once
#include "RecordFile.h"
#include "RefCounted.h"
#include <vplat/wintypes.h>
#include <QString>
#include <atomic>
#include <mutex>

struct CChannelRecord;
class QPainter;

// Number of channels that are recording; never below 0.
extern std::atomic<int> g_nRecordChanCount;

class CChannel : public CRefCounted {
public:
    // State bits.
    enum : DWORD {
        CHAN_STATE_REALPLAY = 0x1,   // live view on
        CHAN_STATE_RECORD = 0x2,     // recording
    };

    CChannel();

    QString GetDevID() const;
    void SetDevID(const QString& strDevID);
    QString GetName() const;
    void SetName(const QString& strName);
    int GetChanID() const { return m_nChanID.load(); }
    void SetChanID(int nChanID) { m_nChanID.store(nChanID); }
    int GetChanIndex() const { return m_nChanIndex.load(); }
    void SetChanIndex(int nChanIndex) { m_nChanIndex.store(nChanIndex); }

    DWORD GetState() const { return m_dwState.load(); }
    BOOL IsRealPlaying() const { return (m_dwState.load() & CHAN_STATE_REALPLAY) ? TRUE : FALSE; }
    BOOL IsRecording() const { return (m_dwState.load() & CHAN_STATE_RECORD) ? TRUE : FALSE; }
    // Sets or clears state bits; for the live view and recording code.
    void SetStateBits(DWORD bits, BOOL on);

    // Record conversion (Channel row of the resource store).
    void FromRecord(const CChannelRecord& rec);
    CChannelRecord ToRecord() const;

    // Live view into a window (a CReelView's handle): 1 when it runs afterwards.
    BOOL StartRealPlay(HWND hWnd);
    // 1 when no live view runs afterwards; stops a recording too.
    BOOL StopRealPlay();
    // Records the live stream into size-split files; 1 when recording started.
    BOOL StartRecord();
    // 1 when the library's data callback was removed (or no live view is left to deliver data).
    BOOL StopRecord();
    // Non-zero when a picture file was written.
    BOOL CapturePicture();
    // The status message over the video; called by the live view's draw callback (UI thread).
    void DrawMessage(QPainter* pDC);

    LONG GetRealHandle() const { return m_lRealHandle.load(); }
    HWND GetPlayWnd() const { return m_hPlayWnd.load(); }
    QString GetMessageText() const;
    int GetMessageSeconds() const;
    QString GetRecordFilePath() const { return m_RecordFile.GetFilePath(); }
    QString GetRecordBasePath() const { return m_RecordFile.GetBasePath(); }
    QString GetCaptureFilePath() const;

    // Data callback of a recording (device library thread); user data is the channel.
    static void RealDataCallBack(LONG lRealHandle, DWORD dwDataType, BYTE* pBuffer, DWORD dwBufSize, void* pUser);
    void OnRecordData(DWORD dwDataType, const BYTE* pBuffer, DWORD dwBufSize);
    // Message timer procedure: counts the message seconds of the timer's channel down.
    static void MessageTimerProc(int nTimerID);

protected:
    ~CChannel() override;

    BOOL GetRecordFilePath(QString* pBasePath);
    BOOL GetCapturePicPath(QString* pPath);
    // FALSE (after the box and the log line) when the drive of root has no more than the reserve.
    BOOL CheckDiskSpace(const QString& root, bool bRecord);
    void SetMessage(const QString& text);
    void SetMessageTimer(BOOL bStart);
    void NotifyRecordStateChanged();
    // A message of the data thread (a recording that ended on a write or split failure, or a part
    // that kept its old name): the text is set at once, for ten seconds; the message timer starts
    // on the UI thread, never waited for here.
    void ShowMessageFromDataThread(const QString& text);
    // On the UI thread: starts the timer of such a message, unless the channel is being
    // destroyed by then.
    static void StartPendingMessageTimer(CChannel* pChannel);

private:
    std::atomic<LONG> m_lRealHandle{-1};
    std::atomic<HWND> m_hPlayWnd{0};
    std::atomic<int> m_nTimerID{0};
    mutable std::mutex m_csMessage;   // the message text and seconds (draw callback and timer)
    int m_nMsgSeconds = 0;
    QString m_strMessage;
    QString m_strCapturePath;         // UI thread
    std::atomic<bool> m_bRecordCounted{false}; // this recording is counted in g_nRecordChanCount
    std::atomic<bool> m_bMessagePending{false}; // a data-thread message waits for its timer
    CRecordFile m_RecordFile;         // header copy, parts and the writer; its lock keeps the data
                                      // thread out of a file being closed

private:
    mutable std::mutex m_csData;   // guards the strings below (leaf lock)
    QString m_strDevID;
    QString m_strName;
    std::atomic<int> m_nChanID{-1};
    std::atomic<int> m_nChanIndex{0};
    std::atomic<DWORD> m_dwState{0};
};

using CChannelPtr = CCountedPtr<CChannel>;
