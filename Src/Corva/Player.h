// Players of the searches: the common base over the stream player library and the live-stream
// player. The local-file player is in PlayMp4File.h.
#pragma once
#include <vplat/sync.h>
#include <vplat/wintypes.h>
#include <QString>
#include <atomic>

// Posted by the player library to the window given to CPlayVideo::SetFileEndMsg.
constexpr UINT WM_PLAY_FILE_END = 0x46F; // WM_USER + 111

class CPlayVideo {
public:
    CPlayVideo();
    virtual ~CPlayVideo();
    CPlayVideo(const CPlayVideo&) = delete;
    CPlayVideo& operator=(const CPlayVideo&) = delete;

    virtual BOOL OpenFile(const QString& path);
    virtual BOOL OpenStream(const QString& address, WORD port, LONG channel, const QString& user,
                            const QString& password);
    virtual BOOL Play(HWND hWnd);
    virtual BOOL Close() = 0;
    virtual BOOL Pause(BOOL bPause);
    virtual BOOL Fast();
    virtual BOOL Slow();
    virtual BOOL OneByOne();
    virtual BOOL SetFileEndMsg(HWND hWnd);
    virtual BOOL IsPlaying();
    virtual BOOL IsLiveStream() = 0;
    virtual BOOL IsPaused();
    virtual BOOL IsStepping();
    // The frame shown now as JPEG; *ppPic points into the player's buffer, valid until the next
    // call or the player's destruction.
    virtual BOOL GetJPEGPicture(BYTE** ppPic, DWORD* pSize);
    virtual BOOL NormalPlay();
    virtual BOOL Stop() = 0;
    virtual QString GetSpeedText();

    // Text of a speed level, -3 .. +3.
    static QString SpeedText(LONG level);

    LONG GetPort() const { return m_nPort; }
    LONG GetSpeedLevel() const { return m_nSpeed; }
    DWORD GetJPEGBufferSize() const { return m_dwJpegBufSize; }

protected:
    // The port and the flags are also set by a live stream's header on the library's thread,
    // which frees the port and opens another under m_portLock: every call here holds it while it
    // uses the port. (Only the UI thread changes a local file's port.)
    mutable CCriticalSection m_portLock;
    std::atomic<HWND> m_hPlayWnd{0};
    std::atomic<BOOL> m_bPause{FALSE};
    std::atomic<BOOL> m_bPlaying{FALSE};
    std::atomic<BOOL> m_bStepping{FALSE};
    std::atomic<LONG> m_nPort{-1};
    LONG m_nSpeed = 0;
    BYTE* m_pJpegBuf = nullptr;
    DWORD m_dwJpegBufSize = 0;
};

// Plays one channel's live stream. The player logs in to the device itself; the stream bytes
// arrive through StreamDataCallBack on the device library's thread (type 1 header, type 2 data).
class CPlayStream : public CPlayVideo {
public:
    CPlayStream();
    ~CPlayStream() override;

    BOOL OpenStream(const QString& address, WORD port, LONG channel, const QString& user,
                    const QString& password) override;
    BOOL Close() override;
    BOOL IsLiveStream() override { return TRUE; }
    BOOL Stop() override { return Close(); }

    // Logs in with the kept address and account (after logging out an earlier login).
    BOOL LoginDevice();
    // Starts the live stream of the kept channel and waits up to 10 s for its header.
    BOOL StartStream();
    // Stops the device stream and the player port of the stream. Returns whether no stream is left.
    BOOL StopStream();
    LONG GetLoginID() const { return m_lUserID; }
    LONG GetRealHandle() const { return m_lRealHandle; }

    static void StreamDataCallBack(LONG lRealHandle, DWORD dwDataType, BYTE* pBuffer, DWORD dwBufSize,
                                   void* pUser);
    void OnStreamHeader(const BYTE* pHeader, DWORD len);
    void OnStreamData(const BYTE* pBuffer, DWORD len);
    // Waits up to ms for the first header (WAIT_OBJECT_0) and resets the event.
    DWORD WaitStreamHeader(DWORD ms);

protected:
    LONG m_lUserID = -1;
    LONG m_lRealHandle = -1;
    QString m_strDevIP;
    QString m_strUser;
    QString m_strPassword;
    WORD m_wDevPort = 0;
    LONG m_nChannel = 0;
    CEvent m_hHeaderEvent{true, false};
};

// What CPlayBackRecordFile::SetPlayParam copies: a recording device's channel and a time window.
struct CPlayBackParam {
    QString strDevID;
    LONG nChannel = 0;
    double dStartTime = 0.0; // OLE dates
    double dStopTime = 0.0;
    HWND hPlayWnd = 0;
};

// Plays back a device's recording of one channel between two times, through the device library,
// into a window. The playback view drives pause, speed and stepping itself on the playback handle
// and keeps the flags and the level here in step.
class CPlayBackRecordFile {
public:
    CPlayBackRecordFile() = default;
    virtual ~CPlayBackRecordFile();
    CPlayBackRecordFile(const CPlayBackRecordFile&) = delete;
    CPlayBackRecordFile& operator=(const CPlayBackRecordFile&) = delete;

    void SetPlayParam(const CPlayBackParam& param);
    // 1 when the playback runs at normal speed afterwards (resumed, back from stepping or started).
    BOOL Play();
    // 1 when no playback handle is left.
    BOOL Stop();
    QString GetSpeedText() const;

    LONG GetPlayHandle() const { return m_lPlayHandle; }
    LONG GetLoginID() const { return m_lLoginID; }
    BOOL IsPlaying() const { return m_bPlaying; }
    BOOL IsPaused() const { return m_bPaused; }
    BOOL IsStepping() const { return m_bStepping; }
    LONG GetSpeedLevel() const { return m_nSpeed; }
    void SetPlaying(BOOL b) { m_bPlaying = b; }
    void SetPaused(BOOL b) { m_bPaused = b; }
    void SetStepping(BOOL b) { m_bStepping = b; }
    void SetSpeedLevel(LONG level) { m_nSpeed = level; }
    QString GetDevID() const { return m_strDevID; }
    LONG GetChannel() const { return m_nChannel; }
    double GetStartTime() const { return m_dStartTime; }
    double GetStopTime() const { return m_dStopTime; }
    HWND GetPlayWnd() const { return m_hPlayWnd; }

protected:
    QString m_strDevID;
    LONG m_nChannel = 0;
    double m_dStartTime = 0.0;
    double m_dStopTime = 0.0;
    HWND m_hPlayWnd = 0;
    BOOL m_bPlaying = FALSE;
    BOOL m_bPaused = FALSE;
    BOOL m_bStepping = FALSE;
    LONG m_lPlayHandle = -1;
    LONG m_lLoginID = -1;
    LONG m_nSpeed = 0;
};
