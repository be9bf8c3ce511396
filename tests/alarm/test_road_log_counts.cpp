// The load runs' reading of the program's log (tests/load/log_counts.h) counts the alarm road's
// lines as the logger writes them to the day file (time and level before the text, CR LF after
// it), the discards as the program words them for each cause (CDevice::DiscardTexts).
#include "AlarmBuffManager.h"
#include "Device.h"
#include "log_counts.h"
#include "xLog.h"
#include <gtest/gtest.h>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <thread>

TEST(RoadLogCounts, TheLinesTheRoadWritesAreCounted)
{
    // Only what this test writes is read: other tests of the process log to the same day file.
    CxLog::GetInstance().Flush();
    const QString strDayFile = CxLog::GetInstance().GetDayFilePath();
    const qint64 nFrom = QFileInfo(strDayFile).size();
    CAlarmBuffManager mgr;
    auto now = CAlarmBuffManager::Clock::now();
    std::atomic<long long> nMs{0};
    mgr.SetClock([&] { return now + std::chrono::milliseconds(nMs.load()); });
    // One hold episode with a summary: a sender held twice, the second time past the summary's time.
    mgr.SetHoldSenders(TRUE, 1, 1u << 20, 1u << 20);
    auto queue = [&] {
        BOOL bStopped = FALSE;
        CAlarmInfoBase* p = mgr.GetFreeNodeWhenRoom(ALARM_FACE_SNAP, 1, 1000, &bStopped);
        ASSERT_NE(p, nullptr);
        mgr.AddAlarmNode(p);
    };
    ASSERT_NO_FATAL_FAILURE(queue());
    for (int i = 0; i < 2; ++i) {
        std::thread sender(queue);
        while (mgr.GetHeldSenderCount() == 0)
            std::this_thread::yield();
        nMs += CAlarmBuffManager::HOLD_SUMMARY_MS;
        mgr.FreeAlarmNode(mgr.GetAlarmNode());
        sender.join();
    }
    mgr.FreeAlarmNode(mgr.GetAlarmNode());
    nMs += CAlarmBuffManager::HOLD_QUIET_MS;
    EXPECT_FALSE(mgr.PollHolds());
    // What the stop drops, and alarms counted after the queue closed.
    mgr.BeginStop();
    EXPECT_TRUE(mgr.DropAtStop(nullptr, 3));
    EXPECT_EQ(mgr.CloseQueue(), 3);
    XLOG(LOG_EXCEPTION, QStringLiteral("报警处理线程结束, %1 条已收到的报警未及存储, 已丢弃").arg(3));
    mgr.CountDroppedAtStop(2);
    // Discards of two devices, each notice as the processor logs it: a line for each cause.
    struct Notice {
        const char* name;
        quint32 alarms, cut, tooLong;
    };
    for (const Notice& n : {Notice{"cam(1)", 4, 0, 0}, Notice{"load2", 5, 0, 0}, Notice{"load2", 6, 2, 1},
                            Notice{"cam(1)", 3, 3, 0}, Notice{"load3", 2, 0, 2}}) {
        const QString strSender = QStringLiteral("%1(10.0.0.2:8000)").arg(QString::fromLatin1(n.name));
        for (const QString& strLine : CDevice::DiscardTexts(strSender, n.alarms, n.cut, n.tooLong))
            XLOG(LOG_EXCEPTION, strLine);
    }
    CxLog::GetInstance().Flush();

    const loadsite::CRoadLogCounts c =
        loadsite::CountRoadLog(loadsite::ReadLogFile(strDayFile, nFrom));
    EXPECT_EQ(c.nHoldBegins, 1);
    EXPECT_EQ(c.nHoldSummaries, 1);
    EXPECT_EQ(c.nHoldEnds, 1);
    EXPECT_EQ(c.nHeld, 2);
    EXPECT_EQ(c.nStopDropped, 3 + 2);
    EXPECT_EQ(c.nStopLines, 2);
    EXPECT_EQ(c.nDiscarded, 4 + 5 + 6 + 3 + 2);
    EXPECT_EQ(c.nDiscardLines, 1 + 1 + 3 + 1 + 1);
    EXPECT_EQ(c.nCut, 2 + 3);
    EXPECT_EQ(c.nTooLong, 1 + 2);
    EXPECT_EQ(c.discardedBy.at(QStringLiteral("cam(1)")), 4 + 3);
    EXPECT_EQ(c.discardedBy.at(QStringLiteral("load2")), 5 + 6);
    EXPECT_EQ(c.discardedBy.at(QStringLiteral("load3")), 2);
}
