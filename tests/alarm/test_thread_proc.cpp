// Worker thread procedures: the end line of each procedure whose body exists.
#include "ThreadProc.h"
#include "alarm_test_util.h"
#include <gtest/gtest.h>
#include <vplat/thread.h>

using alarmtest::CLogCollector;

// Runs each procedure on a real worker thread with a null parameter, so none may depend on its
// argument to finish, return 0 and log its end line.
TEST(ThreadProc, ProcedureLogsItsEndLineEvenWithoutABody)
{
    struct Case {
        CWorkerThread::Proc proc;
        QString function;
        QString endLine;
    };
    const Case cases[] = {
        {&TTSProcThread, QStringLiteral("TTSProcThread"), QStringLiteral("TTS语音处理线程结束")},
        {&BlacklistProcThread, QStringLiteral("BlacklistProcThread"), QStringLiteral("黑(白)名单导入导出处理线程结束")},
        {&FastAddBlacklistThread, QStringLiteral("FastAddBlacklistThread"), QStringLiteral("批量注册黑(白)名单线程结束")},
    };
    for (const Case& c : cases) {
        // Declared before the thread, so it is destroyed after it.
        CLogCollector log;
        CWorkerThread thread(c.proc, nullptr);
        ASSERT_TRUE(thread.Resume());
        // The exit code and the log are read only once the procedure has returned.
        ASSERT_TRUE(thread.Wait(INFINITE));
        EXPECT_EQ(thread.ExitCode(), 0u);
        const auto lines = log.Containing(c.endLine);
        // Stops here unless exactly one line matched, since lines[0] is read below.
        ASSERT_EQ(lines.size(), 1u) << c.function.toStdString();
        EXPECT_EQ(lines[0].text, c.endLine);
        EXPECT_EQ(lines[0].level, LOG_MESSAGE);
        EXPECT_EQ(lines[0].function, c.function);
    }
}
