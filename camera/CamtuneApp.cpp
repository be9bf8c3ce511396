#include "CamtuneApp.h"
#include "AbilityXml.h"
#include "CameraOper.h"
#include "CamtuneWnd.h"
#include "SDKError.h"
#include <camtune.h>
#include <QApplication>
#include <QPointer>

CCamtuneApp theCamtuneApp;

namespace {
// The window of the call in progress; a call arriving while it is open leaves it alone.
QPointer<CCamtuneWnd> g_pOpenWnd;
bool g_bInCall = false;
} // namespace

CCamtuneApp::CCamtuneApp()
{
    m_bReady = InitInstance();
}

CCamtuneApp::~CCamtuneApp()
{
    ExitInstance();
}

BOOL CCamtuneApp::InitInstance()
{
    g_struAbilitySet.Reset();
    return InitSDKErrorMap();
}

int CCamtuneApp::ExitInstance()
{
    ReleaseSDKErrorMap();
    LogoutCamera();
    g_struAbilitySet.Reset();
    return 0;
}

extern "C" CAMTUNE_API int ZOLT_ShowCamtuneWnd(const CAMERA_LOGIN_INFO* pLoginInfo)
{
    if (!pLoginInfo || !theCamtuneApp.IsReady() || !qApp)
        return FALSE;
    // A second call while the window of a first one is open (a nested event loop) must not touch
    // the first call's login and records.
    if (g_bInCall) {
        if (g_pOpenWnd)
            g_pOpenWnd->activateWindow();
        return FALSE;
    }
    g_bInCall = true;
    struct Leave {
        ~Leave() { g_bInCall = false; }
    } leave;

    if (g_lCameraLoginID != -1)
        LogoutCamera();
    CopyCameraLogin(*pLoginInfo);
    // Each camera shows only its own capabilities.
    g_struAbilitySet.Reset();
    if (!LoginCamera())
        return FALSE;
    if (!ReadCameraParams())
        return FALSE;
    CCamtuneWnd wnd;
    g_pOpenWnd = &wnd;
    wnd.DoModal();
    g_pOpenWnd = nullptr;
    return TRUE;
}

extern "C" CAMTUNE_API const char* CamtuneVersion(void)
{
    return "0.1.0";
}
