/*
 * Drives one port of the stream player library for playing, pausing, speed, stepping and
 * snapshots, and feeds such a port from a device's live stream. A live channel runs through login
 * and stream start to the header callback, which opens the port and plays it, and then to the data
 * callbacks that fill it. Caller and callback thread share the port, the flags and the window,
 * with m_portLock around the use of the port. On the way down the device stream ends first, then
 * the port, then the login.
 */
#include "Player.h"
#include <reelkit/spoolr.h>
#include <vplat/text.h>
#include <telvane.h>
#include <new>

// ---------------------------------------------------------------------------------------------
// CPlayVideo

CPlayVideo::CPlayVideo() = default;

CPlayVideo::~CPlayVideo()
{
    CAutoLock lock(m_portLock);
    if (m_nPort != -1) {
        Spoolr_FreePort(m_nPort);
        m_nPort = -1;
    }
    delete[] m_pJpegBuf;
    m_pJpegBuf = nullptr;
    m_dwJpegBufSize = 0;
}

BOOL CPlayVideo::OpenFile(const QString&)
{
    return FALSE;
}

BOOL CPlayVideo::OpenStream(const QString&, WORD, LONG, const QString&, const QString&)
{
    return FALSE;
}

BOOL CPlayVideo::Play(HWND hWnd)
{
    CAutoLock lock(m_portLock);
    // Kept even when there is no port yet: OnStreamHeader plays into this window as soon as a live
    // stream's header has opened one.
    m_hPlayWnd = hWnd;
    if (m_nPort == -1 || !hWnd)
        return FALSE;
    const BOOL ok = Spoolr_Play(m_nPort, hWnd);
    m_bPause = FALSE;
    m_bStepping = FALSE;
    m_bPlaying = ok ? TRUE : FALSE;
    return ok;
}

BOOL CPlayVideo::Pause(BOOL bPause)
{
    CAutoLock lock(m_portLock);
    // Pausing without a port counts as done, but m_bPause keeps its value.
    if (m_nPort == -1)
        return TRUE;
    const BOOL ok = Spoolr_Pause(m_nPort, bPause ? 1 : 0);
    if (ok)
        m_bPause = bPause ? TRUE : FALSE;
    return ok;
}

BOOL CPlayVideo::Fast()
{
    CAutoLock lock(m_portLock);
    // Levels end at +3. From level 0 three calls reach ×8, and a fourth returns FALSE without
    // asking the library. The level moves only after the library accepted the step, so the two
    // stay together.
    if (m_nSpeed >= 3)
        return FALSE;
    if (!Spoolr_Fast(m_nPort))
        return FALSE;
    ++m_nSpeed;
    return TRUE;
}

BOOL CPlayVideo::Slow()
{
    CAutoLock lock(m_portLock);
    if (m_nSpeed <= -3)
        return FALSE;
    if (!Spoolr_Slow(m_nPort))
        return FALSE;
    --m_nSpeed;
    return TRUE;
}

BOOL CPlayVideo::OneByOne()
{
    CAutoLock lock(m_portLock);
    if (!Spoolr_OneByOne(m_nPort))
        return FALSE;
    // Stepping drops the speed level; Play or NormalPlay clears the stepping flag again.
    m_nSpeed = 0;
    m_bStepping = TRUE;
    return TRUE;
}

BOOL CPlayVideo::SetFileEndMsg(HWND)
{
    return FALSE;
}

BOOL CPlayVideo::IsPlaying()
{
    return m_bPlaying;
}

BOOL CPlayVideo::IsPaused()
{
    return m_bPause;
}

BOOL CPlayVideo::IsStepping()
{
    return m_bStepping;
}

BOOL CPlayVideo::GetJPEGPicture(BYTE** ppPic, DWORD* pSize)
{
    CAutoLock lock(m_portLock);
    LONG width = 0;
    LONG height = 0;
    if (!Spoolr_GetPictureSize(m_nPort, &width, &height) || width <= 0 || height <= 0)
        return FALSE;
    // The first guess is one byte per pixel: 1920 x 1080 asks for 2,073,600 bytes.
    DWORD need = DWORD(width) * DWORD(height);
    DWORD size = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The buffer is kept between calls and only grows, so repeated snapshots of one picture
        // size allocate once.
        if (m_dwJpegBufSize < need) {
            delete[] m_pJpegBuf;
            // Set to 0 before the allocation: if that fails, the null pointer goes with size 0 and
            // the next call allocates afresh.
            m_dwJpegBufSize = 0;
            m_pJpegBuf = new (std::nothrow) BYTE[need];
            if (!m_pJpegBuf)
                return FALSE;
            m_dwJpegBufSize = need;
        }
        if (Spoolr_GetJPEG(m_nPort, m_pJpegBuf, m_dwJpegBufSize, &size))
            break;
        // A picture whose JPEG is larger than width x height bytes gets a buffer of its size.
        if (attempt > 0 || Spoolr_GetLastError(m_nPort) != SPOOLR_BUF_TOO_SMALL || size <= m_dwJpegBufSize)
            return FALSE;
        need = size;
    }
    if (ppPic)
        *ppPic = m_pJpegBuf;
    if (pSize)
        *pSize = size;
    return TRUE;
}

// Starts the port again on the window kept by the last Play, which ends pause, stepping and
// changed speed together. Nothing changes when the library refuses.
BOOL CPlayVideo::NormalPlay()
{
    CAutoLock lock(m_portLock);
    if (!Spoolr_Play(m_nPort, m_hPlayWnd))
        return FALSE;
    m_nSpeed = 0;
    m_bPause = FALSE;
    m_bStepping = FALSE;
    m_bPlaying = TRUE;
    return TRUE;
}

// Level n stands for a rate of 2 to the power n: 2 gives ×4 and -2 gives ×1/4. Levels beyond the
// range show the nearest end, so 5 gives ×8.
QString CPlayVideo::SpeedText(LONG level)
{
    if (level <= -3)
        return QString::fromUtf8("×1/8");
    switch (level) {
    case -2: return QString::fromUtf8("×1/4");
    case -1: return QString::fromUtf8("×1/2");
    case 0: return QString::fromUtf8("×1");
    case 1: return QString::fromUtf8("×2");
    case 2: return QString::fromUtf8("×4");
    default: return QString::fromUtf8("×8");
    }
}

QString CPlayVideo::GetSpeedText()
{
    return SpeedText(m_nSpeed);
}

// ---------------------------------------------------------------------------------------------
// CPlayStream

CPlayStream::CPlayStream() = default;

CPlayStream::~CPlayStream()
{
    // The base destructor frees just the port. The stream's callback holds this object as its user
    // data, so the stream has to end before the members it uses are destroyed.
    Close();
}

BOOL CPlayStream::OpenStream(const QString& address, WORD port, LONG channel, const QString& user,
                             const QString& password)
{
    m_strDevIP = address;
    m_wDevPort = port;
    m_nChannel = channel;
    m_strUser = user;
    m_strPassword = password;
    return LoginDevice() && StartStream();
}

BOOL CPlayStream::LoginDevice()
{
    if (m_lUserID != -1 && ZOLT_Logout_V30(m_lUserID))
        m_lUserID = -1;
    ZOLT_DEVICEINFO_V30 info{};
    m_lUserID = ZOLT_Login_V30(vtext::ToGbk(m_strDevIP).c_str(), m_wDevPort, vtext::ToGbk(m_strUser).c_str(),
                               vtext::ToGbk(m_strPassword).c_str(), &info);
    return m_lUserID != -1;
}

BOOL CPlayStream::StartStream()
{
    StopStream();
    if (m_lUserID != -1) {
        ZOLT_CLIENTINFO client{};
        client.lChannel = m_nChannel;
        client.lLinkMode = 0;
        // The device library gets no window; the bytes go to the callback, and the player port
        // draws the picture.
        client.hPlayWnd = 0;
        client.sMultiCastIP = nullptr;
        m_lRealHandle = ZOLT_RealPlay_V30(m_lUserID, &client, &CPlayStream::StreamDataCallBack, this, 1);
        // A header that fails to come within the time does not change the result: the stream stays
        // open, and a later header still opens the port and starts the picture.
        if (m_lRealHandle != -1)
            WaitStreamHeader(10000);
    }
    return m_lRealHandle != -1;
}

BOOL CPlayStream::StopStream()
{
    // The device stream goes first: once it stopped no data callback runs, so the port below is
    // no longer fed. (The callback takes the port lock, so the lock is not held across the stop.)
    if (m_lRealHandle != -1) {
        if (!ZOLT_StopRealPlay(m_lRealHandle))
            return FALSE;
        m_lRealHandle = -1;
    }
    CAutoLock lock(m_portLock);
    if (m_nPort != -1) {
        if (!Spoolr_Stop(m_nPort) || !Spoolr_CloseStream(m_nPort) || !Spoolr_FreePort(m_nPort))
            return FALSE;
        m_nPort = -1;
    }
    return TRUE;
}

BOOL CPlayStream::Close()
{
    // The stream runs on the login, so the login is given up after it. If the stream cannot be
    // stopped, login and flags stay as they are and Close can be called again.
    if (!StopStream())
        return FALSE;
    if (m_lUserID != -1 && ZOLT_Logout_V30(m_lUserID))
        m_lUserID = -1;
    m_bPause = FALSE;
    m_bPlaying = FALSE;
    m_bStepping = FALSE;
    // A header arriving after the wait ran out leaves the event set; without this the next
    // StartStream would not wait for its own header.
    m_hHeaderEvent.Reset();
    return TRUE;
}

void CPlayStream::StreamDataCallBack(LONG, DWORD dwDataType, BYTE* pBuffer, DWORD dwBufSize, void* pUser)
{
    auto* self = static_cast<CPlayStream*>(pUser);
    if (!self)
        return;
    if (dwDataType == 1)
        self->OnStreamHeader(pBuffer, dwBufSize);
    else if (dwDataType == 2 && dwBufSize != 0)
        self->OnStreamData(pBuffer, dwBufSize);
}

void CPlayStream::OnStreamData(const BYTE* pBuffer, DWORD len)
{
    CAutoLock lock(m_portLock);
    // Data that comes before the header has opened a port, or after the port is gone, is dropped.
    if (m_nPort != -1)
        Spoolr_InputData(m_nPort, pBuffer, len);
}

void CPlayStream::OnStreamHeader(const BYTE* pHeader, DWORD len)
{
    {
        CAutoLock lock(m_portLock);
        // A further header on a running stream replaces the port: the old one is stopped, closed
        // and freed before a new one is taken.
        if (m_nPort != -1) {
            if (Spoolr_Stop(m_nPort) && Spoolr_CloseStream(m_nPort) && Spoolr_FreePort(m_nPort))
                m_nPort = -1;
        }
        LONG port = -1;
        if (m_nPort == -1 && Spoolr_GetPort(&port))
            m_nPort = port;
        // Without a window the port is opened but not played; a later Play with a window starts
        // it.
        if (m_nPort != -1 && Spoolr_OpenStream(m_nPort, pHeader, len, 600000) && m_hPlayWnd) {
            if (Spoolr_Play(m_nPort, m_hPlayWnd)) {
                m_bPlaying = TRUE;
                m_bPause = FALSE;
                m_bStepping = FALSE;
            }
        }
    }
    // Set even when the port could not be opened or played, so the event says no more than that a
    // header came. It follows the release of the lock, so the woken thread can use the port at
    // once.
    m_hHeaderEvent.Set();
}

DWORD CPlayStream::WaitStreamHeader(DWORD ms)
{
    const DWORD r = m_hHeaderEvent.Wait(ms);
    m_hHeaderEvent.Reset();
    return r;
}
