/*
 * Runs a dialog's search on a worker thread: each procedure casts its parameter back to the
 * dialog, skips the search on null and logs its end.
 */
#include "QueryProcThread.h"
#include "BlistAlarmQueryDlg.h"
#include "FaceSnapQueryDlg.h"
#include "xLog.h"

unsigned BListAlarmQueryProcThread(void* pParam)
{
    if (pParam)
        static_cast<CBlistAlarmQueryDlg*>(pParam)->DoProcessBlistAlarmQuery();
    XLOG(LOG_MESSAGE, QStringLiteral("黑名单报警查询处理线程结束"));
    return 0;
}

unsigned FaceSnapQueryProcThread(void* pParam)
{
    if (pParam)
        static_cast<CFaceSnapQueryDlg*>(pParam)->DoProcessFaceSnapQuery();
    XLOG(LOG_MESSAGE, QStringLiteral("历史抓拍人脸查询处理线程结束"));
    return 0;
}
