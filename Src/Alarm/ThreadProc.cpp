/*
 * Thread entry points that turn the untyped parameter back into its host object, run the host's
 * loop on the new thread and log the end once it returns. With a null parameter the thread just
 * logs and ends with 0.
 */
#include "ThreadProc.h"
#include "AlarmProcessor.h"
#include "TtsProcessror.h"
#include "xLog.h"

unsigned AlarmProcThread(void* pParam)
{
    if (auto* pProcessor = static_cast<CAlarmProcessor*>(pParam))
        pProcessor->DoProcessAlarm();
    XLOG(LOG_MESSAGE, QStringLiteral("报警处理线程结束"));
    return 0;
}

unsigned TTSProcThread(void* pParam)
{
    if (auto* pTts = static_cast<CTtsProcessror*>(pParam))
        pTts->DoProcessTTS();
    XLOG(LOG_MESSAGE, QStringLiteral("TTS语音处理线程结束"));
    return 0;
}

unsigned CheckAlarmChanThread(void* pParam)
{
    // The cast from void* adjusts no address, so whoever starts the thread must convert the object
    // to exactly this type before passing it.
    if (auto* pHost = static_cast<CCheckAlarmChanHost*>(pParam))
        pHost->DoProcessCheckAlarmChan();
    XLOG(LOG_MESSAGE, QStringLiteral("布防巡检线程结束"));
    return 0;
}

unsigned BlacklistProcThread(void* pParam)
{
    if (auto* pHost = static_cast<CBlacklistIOHost*>(pParam))
        pHost->DoProcessBlacklistIO();
    XLOG(LOG_MESSAGE, QStringLiteral("黑(白)名单导入导出处理线程结束"));
    return 0;
}

unsigned FastAddBlacklistThread(void* pParam)
{
    if (auto* pHost = static_cast<CFastAddBlacklistHost*>(pParam))
        pHost->DoProcessFastAddBlacklist();
    XLOG(LOG_MESSAGE, QStringLiteral("批量注册黑(白)名单线程结束"));
    return 0;
}
