// Alarms kept to be shown late: copies that own their pictures, shown in the order they came, a
// notice to the window at a time, and a bound beyond which the oldest go.
#include "LateAlarmQueue.h"
#include "alarm_test_util.h"
#include <gtest/gtest.h>
#include <vector>

using alarmtest::CLogCollector;

namespace {

constexpr HWND kWindow = 0x4242;

// The picture ids of the alarms shown, in order.
std::vector<DWORD> ShowAll(CLateAlarmQueue& queue, const std::function<void()>& onEach = {})
{
    std::vector<DWORD> ids;
    auto show = [&](const CAlarmInfoBase& alarm) {
        ids.push_back(alarm.m_nAlarmType == ALARM_FACE_SNAP
                          ? static_cast<const CFaceSnapAlarmInfo&>(alarm).m_dwFacePicID
                          : static_cast<const CSnapMatchAlarmInfo&>(alarm).m_dwSnapFacePicID);
        if (onEach)
            onEach();
    };
    while (queue.ShowWaiting(show)) {
    }
    return ids;
}

} // namespace

TEST(LateAlarms, CopiesOwnWhatTheListsShowAndTheNodeGoesBackAtOnce)
{
    CLateAlarmQueue queue;
    CFaceSnapAlarmInfo face;
    const std::vector<BYTE> facePic(300, 0x11), background(5000, 0x22), snap(200, 0x33), listed(250, 0x44);
    face.m_strDevID = QStringLiteral("DEV1");
    face.m_nChannel = 3;
    face.m_dwFacePicID = 7;
    face.m_nSnapRowID = 12;
    face.m_strFacePicFile = QStringLiteral("/pics/7.jpg");
    face.SetFacePicture(facePic.data(), UINT(facePic.size()));
    face.SetBackgroundPicture(background.data(), UINT(background.size()));
    CSnapMatchAlarmInfo match;
    match.m_nAlarmID = 5;
    match.m_dwSnapFacePicID = 8;
    match.m_PersonInfo.sName[0] = 'Z';
    match.SetSnapPicture(snap.data(), UINT(snap.size()));
    match.SetBlacklistPicture(listed.data(), UINT(listed.size()));
    EXPECT_TRUE(queue.Add(face, kWindow));
    EXPECT_TRUE(queue.Add(match, kWindow) == FALSE); // the window was told already

    // The nodes are reused for other alarms at once.
    face.Reset();
    std::fill(face.m_pFacePicBuff, face.m_pFacePicBuff + facePic.size(), BYTE(0));
    match.Reset();
    std::fill(match.m_pSnapFacePicBuff, match.m_pSnapFacePicBuff + snap.size(), BYTE(0));

    int nShown = 0;
    queue.ShowWaiting([&](const CAlarmInfoBase& alarm) {
        if (nShown++ == 0) {
            ASSERT_EQ(alarm.m_nAlarmType, ALARM_FACE_SNAP);
            const auto& f = static_cast<const CFaceSnapAlarmInfo&>(alarm);
            EXPECT_EQ(f.m_strDevID, QStringLiteral("DEV1"));
            EXPECT_EQ(f.m_nChannel, 3);
            EXPECT_EQ(f.m_nSnapRowID, 12);
            EXPECT_EQ(f.m_strFacePicFile, QStringLiteral("/pics/7.jpg"));
            EXPECT_EQ(std::vector<BYTE>(f.m_pFacePicBuff, f.m_pFacePicBuff + f.m_nFacePicLen), facePic);
            EXPECT_EQ(f.m_nFacePicBuffSize, facePic.size());
            EXPECT_EQ(f.m_nBackgroundPicLen, 0u); // no live list shows it
            EXPECT_EQ(f.m_pBackgroundPicBuff, nullptr);
        } else {
            ASSERT_EQ(alarm.m_nAlarmType, ALARM_SNAP_MATCH);
            const auto& m = static_cast<const CSnapMatchAlarmInfo&>(alarm);
            EXPECT_EQ(m.m_nAlarmID, 5);
            EXPECT_EQ(m.m_PersonInfo.sName[0], 'Z');
            EXPECT_EQ(std::vector<BYTE>(m.m_pSnapFacePicBuff, m.m_pSnapFacePicBuff + m.m_nSnapPicLen), snap);
            EXPECT_EQ(std::vector<BYTE>(m.m_pBlacklistPicBuff, m.m_pBlacklistPicBuff + m.m_nBlacklistPicLen), listed);
        }
    });
    EXPECT_EQ(nShown, 2);
    EXPECT_EQ(queue.GetCount(), 0);
}

// Alarms that come while the waiting ones are shown wait behind them: a turn shows those that
// waited when it began and asks for another; only when none waits is the window up to date, with
// one ordinary line for the whole time it was behind, and the next alarm tells it again.
TEST(LateAlarms, ComeInOrderATurnAtATimeAndEndWithOneOrdinaryLine)
{
    CLogCollector log;
    CLateAlarmQueue queue;
    CFaceSnapAlarmInfo node;
    auto add = [&](DWORD id) {
        node.m_dwFacePicID = id;
        return queue.Add(node, kWindow);
    };
    EXPECT_FALSE(queue.IsWaiting());
    EXPECT_TRUE(add(1));
    EXPECT_FALSE(add(2));
    EXPECT_FALSE(add(3));
    EXPECT_TRUE(queue.IsWaiting());

    std::vector<DWORD> first;
    EXPECT_TRUE(queue.ShowWaiting([&](const CAlarmInfoBase& a) {
        first.push_back(static_cast<const CFaceSnapAlarmInfo&>(a).m_dwFacePicID);
        if (first.size() == 1) {
            EXPECT_FALSE(add(4)); // the notice is still outstanding
            EXPECT_FALSE(add(5));
        }
        EXPECT_TRUE(queue.IsWaiting()); // the one being shown still counts
    }));
    EXPECT_EQ(first, (std::vector<DWORD>{1, 2, 3}));
    EXPECT_TRUE(queue.IsWaiting());
    EXPECT_EQ(log.Containing(QStringLiteral("主窗口恢复响应")).size(), 0u);

    EXPECT_EQ(ShowAll(queue), (std::vector<DWORD>{4, 5}));
    EXPECT_FALSE(queue.IsWaiting());
    EXPECT_EQ(log.Count(QStringLiteral("主窗口恢复响应, 5 条报警已补充显示"), LOG_MESSAGE), 1);
    EXPECT_EQ(log.Records().size(), 1u);

    // A new time behind: told again; a notice that could not be posted, or another main window,
    // is told again too.
    EXPECT_TRUE(add(6));
    EXPECT_FALSE(add(7));
    queue.NoticeLost();
    EXPECT_TRUE(add(8));
    EXPECT_TRUE(queue.Add(node, kWindow + 1));
    EXPECT_EQ(ShowAll(queue), (std::vector<DWORD>{6, 7, 8, 8}));
    EXPECT_EQ(log.Count(QStringLiteral("主窗口恢复响应, 4 条报警已补充显示"), LOG_MESSAGE), 1);
}

TEST(LateAlarms, BeyondTheBoundTheOldestAreCountedInOneWarning)
{
    CLogCollector log;
    CLateAlarmQueue queue;
    constexpr int kMax = CLateAlarmQueue::LATE_ALARM_MAX;
    CSnapMatchAlarmInfo node;
    const std::vector<BYTE> snap(100, 0x5A);
    node.SetSnapPicture(snap.data(), UINT(snap.size()));
    for (int i = 1; i <= kMax + 7; ++i) {
        node.m_dwSnapFacePicID = DWORD(i);
        queue.Add(node, kWindow);
        EXPECT_LE(queue.GetCount(), kMax);
    }
    EXPECT_EQ(queue.GetAddedCount(), kMax + 7);
    const std::vector<DWORD> shown = ShowAll(queue);
    ASSERT_EQ(shown.size(), std::size_t(kMax));
    EXPECT_EQ(shown.front(), 8u);
    EXPECT_EQ(shown.back(), DWORD(kMax + 7));
    EXPECT_EQ(log.Count(QStringLiteral("主窗口长时间未响应, 其间最早的 7 条报警未补充显示, 已存储, 可在查询页面查看"),
                        LOG_WARNING),
              1);
    EXPECT_EQ(log.Count(QStringLiteral("主窗口恢复响应, %1 条报警已补充显示").arg(kMax), LOG_MESSAGE), 1);
}
