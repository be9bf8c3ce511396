#include "VisagioApp.h"
#include "DeviceManager.h"
#include "RecordFile.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "SysSetting.h"
#include <vplat/msgwindow.h>
#include <telvane.h>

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
