/*
 * Opens a local recording on a port of the stream player library and gives the port back on
 * closing; playing, speed and snapshots in between come from the base class.
 */
#include "PlayMp4File.h"
#include <reelkit/spoolr.h>
#include <vplat/text.h>

BOOL CPlayMp4File::OpenFile(const QString& path)
{
    if (m_bPlaying)
        Close();
    // A port left by an open that was never played is used again.
    if (m_nPort == -1) {
        LONG port = -1;
        if (!Spoolr_GetPort(&port) || port == -1)
            return FALSE;
        m_nPort = port;
    }
    return Spoolr_OpenFile(m_nPort, vtext::ToGbk(path).c_str());
}

BOOL CPlayMp4File::Close()
{
    if (m_nPort == -1)
        return TRUE;
    // If the library refuses to stop, port and flags stay, so Close can be repeated.
    if (!Spoolr_Stop(m_nPort))
        return FALSE;
    Spoolr_CloseFile(m_nPort);
    Spoolr_FreePort(m_nPort);
    m_nPort = -1;
    m_bPause = FALSE;
    m_bPlaying = FALSE;
    m_bStepping = FALSE;
    m_nSpeed = 0;
    return TRUE;
}

BOOL CPlayMp4File::SetFileEndMsg(HWND hWnd)
{
    return Spoolr_SetFileEndMsg(m_nPort, hWnd, WM_PLAY_FILE_END);
}
