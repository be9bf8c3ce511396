/*
 * Thread entry points that turn their parameter back into the dialog and run its search there; a
 * null parameter skips the work.
 */
#include "SearchProcThread.h"
#include "IntelDetectDlg.h"
#include "UpdatePicBlacklistDlg.h"
#include "xLog.h"

unsigned FDProcThread(void* pParam)
{
    if (pParam)
        static_cast<CIntelDetectDlg*>(pParam)->DoProcessFDRequest();
    XLOG(LOG_MESSAGE, QStringLiteral("人脸检索处理线程结束"));
    return 0;
}

unsigned UpdatePicBlacklistProcThread(void* pParam)
{
    if (pParam)
        static_cast<CUpdatePicBlacklistDlg*>(pParam)->DoProcessBlacklistQuery();
    return 0;
}
