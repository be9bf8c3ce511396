// Reelkit: the stream player library. A port plays one local record file or one live stream
// (bytes pushed by the caller) in the format of reelkit/stream.h. Frames are decoded on the port's
// worker thread; the newest frame is shown by the view (CReelView, reelkit/reelview.h) whose window
// handle was given to Spoolr_Play. The draw callback runs on the UI thread while the view paints.
// Every call may be made from any thread. Calls return TRUE/FALSE; Spoolr_GetLastError tells why.
#pragma once
#include <vplat/wintypes.h>

class QPainter;

#if defined(REELKIT_BUILD)
#define REELKIT_API __attribute__((visibility("default")))
#else
#define REELKIT_API
#endif

// Error codes of Spoolr_GetLastError.
enum SpoolrError : DWORD {
    SPOOLR_NOERROR = 0,
    SPOOLR_PARA_OVER = 1,      // bad parameter or port
    SPOOLR_ORDER_ERROR = 2,    // call in the wrong state (no file/stream open, already open...)
    SPOOLR_OPEN_FILE_ERROR = 3,
    SPOOLR_FILE_FORMAT_ERROR = 4,
    SPOOLR_BUF_OVER = 5,       // stream buffer full: the data was not taken
    SPOOLR_NO_PICTURE = 6,     // no frame decoded yet
    SPOOLR_BUF_TOO_SMALL = 7,  // the caller's buffer cannot hold the picture
    SPOOLR_NO_WINDOW = 8,      // the handle is no Reelkit view
    SPOOLR_ENCODE_ERROR = 9,
};

constexpr LONG SPOOLR_MAX_PORTS = 64;
constexpr LONG SPOOLR_MAX_SPEED = 4;   // Spoolr_Fast up to 2^4 times normal speed
constexpr LONG SPOOLR_MIN_SPEED = -4;  // Spoolr_Slow down to 1/2^4

// Overlay hook: painter on the view (painter->device() has the view's size), on the UI thread.
using SpoolrDrawFun = void (*)(LONG nPort, QPainter* pDC, void* pUser);

extern "C" {
REELKIT_API DWORD Spoolr_GetLastError(LONG nPort);

REELKIT_API BOOL Spoolr_GetPort(LONG* pPort);
REELKIT_API BOOL Spoolr_FreePort(LONG nPort);

// Local file; the path is in the ANSI code page (GBK).
REELKIT_API BOOL Spoolr_OpenFile(LONG nPort, const char* sFileName);
REELKIT_API BOOL Spoolr_CloseFile(LONG nPort);

// Live stream: header block of the stream, and the most bytes the port buffers before
// Spoolr_InputData refuses data.
REELKIT_API BOOL Spoolr_OpenStream(LONG nPort, const BYTE* pHeader, DWORD nHeaderSize, DWORD nBufPoolSize);
REELKIT_API BOOL Spoolr_InputData(LONG nPort, const BYTE* pBuf, DWORD nSize);
REELKIT_API BOOL Spoolr_CloseStream(LONG nPort);

// Starts (or returns to normal speed and resumes) playing into the view with this handle.
REELKIT_API BOOL Spoolr_Play(LONG nPort, HWND hWnd);
REELKIT_API BOOL Spoolr_Stop(LONG nPort);
REELKIT_API BOOL Spoolr_Pause(LONG nPort, DWORD nPause);
REELKIT_API BOOL Spoolr_Fast(LONG nPort);
REELKIT_API BOOL Spoolr_Slow(LONG nPort);
// Pauses and shows the next frame.
REELKIT_API BOOL Spoolr_OneByOne(LONG nPort);

// Position of a local file, 0.0 .. 1.0 (frame index over frame count).
REELKIT_API BOOL Spoolr_SetPlayPos(LONG nPort, float fRelativePos);
REELKIT_API float Spoolr_GetPlayPos(LONG nPort);
REELKIT_API DWORD Spoolr_GetFileFrames(LONG nPort);
REELKIT_API DWORD Spoolr_GetPlayedFrames(LONG nPort);

// When the file has played its last frame, posts nMsg (wParam port, lParam 0) to hWnd once.
REELKIT_API BOOL Spoolr_SetFileEndMsg(LONG nPort, HWND hWnd, UINT nMsg);

REELKIT_API BOOL Spoolr_RigisterDrawFun(LONG nPort, SpoolrDrawFun fn, void* pUser);
// The same call under its other spelling.
REELKIT_API BOOL Spoolr_RegisterDrawFun(LONG nPort, SpoolrDrawFun fn, void* pUser);
// Overlay drawing with a key colour: kept; the view always draws the overlay callback over the picture.
REELKIT_API BOOL Spoolr_SetOverlayMode(LONG nPort, BOOL bOverlay, DWORD colorKey);
// 0 real-time stream (the default), 1 file-like stream; chosen before Spoolr_OpenStream.
REELKIT_API BOOL Spoolr_SetStreamOpenMode(LONG nPort, DWORD nMode);

// The frame shown now.
REELKIT_API BOOL Spoolr_GetPictureSize(LONG nPort, LONG* pWidth, LONG* pHeight);
REELKIT_API BOOL Spoolr_GetJPEG(LONG nPort, BYTE* pBuf, DWORD nBufSize, DWORD* pPicSize);
REELKIT_API BOOL Spoolr_GetBMP(LONG nPort, BYTE* pBuf, DWORD nBufSize, DWORD* pPicSize);
}
