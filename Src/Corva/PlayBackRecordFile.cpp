// Playback of a recording device's channel by time (CPlayBackRecordFile, declared in Player.h).
#include "DeviceManager.h"
#include "Player.h"
#include "SDKError.h"
#include "UtilFunction.h"
#include "xLog.h"
#include <telvane.h>

// An open playback draws into a window handle and holds a library handle, so both are given up
// with the object.
CPlayBackRecordFile::~CPlayBackRecordFile()
{
    Stop();
}

// Keeps the values for later and touches no running playback. While one is stepping or paused,
// Play goes on with the old channel and time window; the new ones count from the next playback it
// opens.
void CPlayBackRecordFile::SetPlayParam(const CPlayBackParam& param)
{
    m_strDevID = param.strDevID;
    m_nChannel = param.nChannel;
    m_dStartTime = param.dStartTime;
    m_dStopTime = param.dStopTime;
    m_hPlayWnd = param.hPlayWnd;
}

// Checks three cases in order: a stepping playback returns to normal speed on its handle, a paused
// one resumes, and otherwise a running one is stopped and a new one opened. The first two return
// before the device is looked up. Resuming leaves m_nSpeed alone, while the other two ways set it
// to 0.
BOOL CPlayBackRecordFile::Play()
{
    if (m_bStepping && m_lPlayHandle != -1) {
        if (!ZOLT_PlayBackControl(m_lPlayHandle, ZOLT_PLAYNORMAL, 0, nullptr))
            return FALSE;
        m_nSpeed = 0;
        m_bPlaying = TRUE;
        m_bPaused = FALSE;
        m_bStepping = FALSE;
        return TRUE;
    }
    if (m_bPaused) {
        if (m_lPlayHandle != -1 && ZOLT_PlayBackControl(m_lPlayHandle, ZOLT_PLAYRESTART, 0, nullptr)) {
            m_bPaused = FALSE;
            return TRUE;
        }
        return FALSE;
    }
    if (m_bPlaying)
        Stop();
    CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(m_strDevID);
    if (!device)
        return FALSE;
    if (device->GetLoginID() == -1)
        device->Login();
    m_lLoginID = device->GetLoginID();
    // The outcome of Login is read back from the device's login ID; a negative one counts as
    // offline.
    if (m_lLoginID < 0) {
        XLOG(LOG_EXCEPTION, QString::fromUtf8("设备%1:%2,通道%3 回放录像失败(失败原因:设备不在线)")
                                .arg(device->GetDevIP())
                                .arg(device->GetDevPort())
                                .arg(m_nChannel));
        return FALSE;
    }
    const ZOLT_TIME start = CUtilFunction::OleTimeToSDKTime(m_dStartTime);
    const ZOLT_TIME stop = CUtilFunction::OleTimeToSDKTime(m_dStopTime);
    m_lPlayHandle = ZOLT_PlayBackByTime(m_lLoginID, m_nChannel, &start, &stop, m_hPlayWnd);
    if (m_lPlayHandle != -1) {
        ZOLT_PlayBackControl(m_lPlayHandle, ZOLT_PLAYSTART, 0, nullptr);
        m_bStepping = FALSE;
        m_bPaused = FALSE;
        m_nSpeed = 0;
        m_bPlaying = TRUE;
        return TRUE;
    }
    XLOG(LOG_EXCEPTION, QString::fromUtf8("设备%1:%2 通道%3 回放录像失败(失败原因:%4)")
                            .arg(device->GetDevIP())
                            .arg(device->GetDevPort())
                            .arg(m_nChannel)
                            .arg(GetSDKErrorText(int(ZOLT_GetLastError()))));
    return FALSE;
}

// Handle, flags and speed change only once the library has accepted the stop, so after a refusal
// they still describe the running playback and Stop can be called again. Without a playback the
// result is TRUE.
BOOL CPlayBackRecordFile::Stop()
{
    if (m_lPlayHandle != -1 && ZOLT_StopPlayBack(m_lPlayHandle)) {
        m_lPlayHandle = -1;
        m_bPaused = FALSE;
        m_bPlaying = FALSE;
        m_bStepping = FALSE;
        m_nSpeed = 0;
    }
    return m_lPlayHandle == -1;
}

QString CPlayBackRecordFile::GetSpeedText() const
{
    return CPlayVideo::SpeedText(m_nSpeed);
}
