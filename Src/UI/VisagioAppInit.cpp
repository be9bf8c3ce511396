// The application object's start-up and login gate (the windows it runs live in this library).
#include "LoginDlg.h"
#include "MessageBoxX.h"
#include "RegisterDlg.h"
#include "SDKError.h"
#include "SingleInstance.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "VisagioDlg.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <vplat/msgwindow.h>
#include <telvane.h>
#include <QApplication>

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
