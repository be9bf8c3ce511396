// The camera login of the library, the records read from the camera with their read copies, and
// every read and write of camera settings. The pages edit only the edit copies held here; the
// window calls SaveCameraParams to write what changed. One camera at a time, UI thread only.
#pragma once
#include "CameraParam.h"
#include <camtune.h>
#include <vplat/msgbox.h>
#include <vplat/wintypes.h>
#include <QString>

// Camera families.
constexpr int CAMERA_FAMILY_NONE = 0;
constexpr int CAMERA_FAMILY_315 = 1; // flash light and network pages
constexpr int CAMERA_FAMILY_520 = 2; // CCD page with the ability document

extern CAMERA_LOGIN_INFO g_struCameraLogin;
extern LONG g_lCameraLoginID;  // -1: no login
extern int g_nCameraFamily;
extern int g_nCameraStartChan; // first channel; IO output i is channel g_nCameraStartChan + i

extern CAMERA_IO_ABILITY g_struIOAbility;
// Per-output records (family 1), null when the camera has no outputs or before a read.
extern CAMERA_IOOUT_PARAM* g_pIOOutParam;
extern CAMERA_IOOUT_PARAM* g_pIOOutParamOld;
extern CAMERA_FLASH_PARAM* g_pFlashParam;
extern CAMERA_FLASH_PARAM* g_pFlashParamOld;

extern CAMERA_UPLOAD_PARAM g_struUploadParam, g_struUploadParamOld;
extern CAMERA_FTP_PARAM g_struFtpParam, g_struFtpParamOld;
extern CAMERA_VIDEO_PARAM g_struVideoParam, g_struVideoParamOld;
extern CAMERA_TIME g_struCameraTime, g_struCameraTimeOld;
extern BOOL g_bSetCameraTime;

// Copies the caller's login record into g_struCameraLogin: the address up to 15 bytes, user name
// and password up to 31, each ended with a NUL inside its field, whether or not the caller's text
// ended within its field.
void CopyCameraLogin(const CAMERA_LOGIN_INFO& info);

// Family of a serial number: its first 10 characters against the two model names, ignoring case.
int CameraFamilyOfSerial(const char* serial, std::size_t len);

BOOL LoginCamera();
BOOL ReadCameraParams();
BOOL SaveCameraParams();
BOOL LogoutCamera();
BOOL GetCameraAbility();
BOOL GetIOOutAndFlashParam();
BOOL GetUploadAndFtpParam();
BOOL GetVideoParam();
BOOL SetIOOutAndFlashParam();
BOOL SetUploadAndFtpParam();
BOOL SetVideoParam();
BOOL SetCameraTime();
BOOL IsIOOutAndFlashParamChanged();
BOOL IsUploadAndFtpParamChanged();
BOOL IsVideoParamChanged();
BOOL IsCameraTimeChanged();
// Live view of the first channel in a view's window; the play handle or -1.
LONG StartCameraPreview(HWND hWnd);

// Number of IO outputs of the camera (byte 5 of the IO ability).
int CameraIOOutCount();
// True when a camera time holds a real date and time (what may be written to the camera).
bool IsValidCameraTime(const CAMERA_TIME& t);

// Shows a failure "<operation>(失败原因:<text of the device library's last error>)".
void ShowDeviceError(const char* format);
// Plain message box of the library.
int CamMessageBox(const QString& text, UINT type = MB_OK);
