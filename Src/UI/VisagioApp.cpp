// The application object: its stores, the start-up and login gate, and the shutdown.
#include "VisagioApp.h"
#include "DeviceManager.h"
#include "LoginDlg.h"
#include "MessageBoxX.h"
#include "RecordFile.h"
#include "RegisterDlg.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "SingleInstance.h"
#include "SysSetting.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioDlg.h"
#include "xLog.h"
#include <QApplication>
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/msgwindow.h>

CVisagioApp theApp;

int g_bAutoLogin = 0;
const UINT WM_SHOW_RUNNING_INSTANCE = vmsg::RegisterWindowMessage(QStringLiteral(VISAGIO_INSTANCE_NAME));
const UINT WM_TASKBAR_CREATED = vmsg::RegisterWindowMessage(QStringLiteral("TaskbarCreated"));

CVisagioApp::CVisagioApp()
{
    // The capture history query copies its rows into the result cache.
    m_IPCSnapStore.SetCache(&m_CacheStore);
    // Capture picture files are filed under the sending device's address, reduced to characters
    // that are safe in a file name.
    m_IPCSnapStore.SetDeviceAddressFn([](const QString& strDevID) {
        CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(strDevID);
        return device ? CRecordFile::SafeFileName(device->GetDevIP().trimmed()) : QString();
    });
    // The lower layers reach the resource store only through what is handed to them here.
    CDeviceManager::SetResStore(&m_ResStore);
    CRgnUnitManager::SetResStore(&m_ResStore);
    CUserManager::SetResStore(&m_ResStore);
    CUtilFunction::SetPlaceNames(&m_ResStore);
}

BOOL CVisagioApp::OpenDatabases()
{
    if (!m_ResStore.OpenConnection())
        return FALSE;
    if (!m_CacheStore.OpenConnection())
        return FALSE;
    if (!m_IPCSnapStore.OpenConnection())
        return FALSE;
    return TRUE;
}

int CVisagioApp::ExitInstance()
{
    ReleaseResources();
    return 0;
}

void CVisagioApp::ReleaseResources()
{
    if (m_bSDKInit) {
        ZOLT_Cleanup();
        m_bSDKInit = FALSE;
    }
    CRgnUnitManager::DeleteInstance();
    CDeviceManager::DeleteInstance();
    // Its destructor writes every setting to the profile.
    CSysSetting::DestroyInstance();
    ReleaseSDKErrorMap();
    m_pInstanceLock.reset();
}

BOOL CVisagioApp::InitInstance()
{
    // The program ends only through the main window, never because a window was closed.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    InstallMessageBoxX();

    // One instance per session: a second start shows the running one and ends here.
    CSingleInstance::Result result = CSingleInstance::RESULT_FAILED;
    auto lock = CSingleInstance::Acquire(QStringLiteral(VISAGIO_INSTANCE_NAME), &result);
    if (result == CSingleInstance::RESULT_RUNNING) {
        CSingleInstance::SignalRunningInstance(QStringLiteral(VISAGIO_INSTANCE_NAME));
        return FALSE;
    }
    m_pInstanceLock = std::move(lock);

    if (!ZOLT_Init()) {
        vmsgbox::Show(nullptr, QStringLiteral("SDK初始化失败"), QString(), MB_OK);
        return FALSE;
    }
    m_bSDKInit = TRUE;

    if (!OpenDatabases()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("数据库初始化失败"));
        return FALSE;
    }
    InitSDKErrorMap();

    if (!DoLogin())
        return FALSE;

    {
        CVisagioDlg dlg;
        vmsg::SetMainWindow(dlg.GetSafeHwnd());
        dlg.DoModal();
        vmsg::SetMainWindow(0);
    }
    return FALSE;
}

BOOL CVisagioApp::DoLogin()
{
    BOOL bSuperUser = FALSE;
    if (!m_ResStore.QuerySuperUserExist(bSuperUser)) {
        // Never taken as "no super user": that would lead to the registration, which deletes
        // every user.
        XLOG(LOG_EXCEPTION, QStringLiteral("数据库初始化失败"));
        return FALSE;
    }
    if (bSuperUser) {
        CUser user;
        if (m_ResStore.GetAutoLoginUser(user)) {
            CUserManager::SetCurUser(user);
            g_bAutoLogin = 1;
            return TRUE;
        }
        g_bAutoLogin = 0;
        CLoginDlg dlg;
        return dlg.DoModal() == IDOK ? TRUE : FALSE;
    }
    CRegisterDlg dlg;
    return dlg.DoModal() == IDOK ? TRUE : FALSE;
}
