#include "VisagioApp.h"

CVisagioApp theApp;

CVisagioApp::CVisagioApp()
{
    // The capture history query copies its rows into the result cache.
    m_IPCSnapStore.SetCache(&m_CacheStore);
}
