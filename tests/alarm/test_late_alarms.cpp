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

// A store writes an alarm it kept after the window missed it: the copy that waits with that
// alarm's token (and type) takes its row and is shown with it; the others are left as they are.
// An alarm the window was handed is not among the copies: the window is told of it, one notice at
// a time, every report in the order it came, and beyond the bound the oldest go with one warning.
TEST(LateAlarms, AStoredAlarmsCopyTakesItsRowAndTheWindowIsToldOfTheOthers)
{
    CLogCollector log;
    CLateAlarmQueue queue;
    CFaceSnapAlarmInfo face;
    CSnapMatchAlarmInfo match;
    face.m_dwFacePicID = 1;
    face.m_nWaitToken = 7;
    queue.Add(face, kWindow);
    match.m_dwSnapFacePicID = 2;
    match.m_nWaitToken = 7;   // the other store's token of the same number
    queue.Add(match, kWindow);
    face.m_dwFacePicID = 3;
    face.m_nWaitToken = 8;
    queue.Add(face, kWindow);

    EXPECT_TRUE(queue.SetStored({ALARM_SNAP_MATCH, 7, 40, {}}));
    EXPECT_TRUE(queue.SetStored({ALARM_FACE_SNAP, 8, 41, QStringLiteral("/pics/3.jpg")}));
    EXPECT_FALSE(queue.SetStored({ALARM_FACE_SNAP, 9, 42, {}}));
    std::vector<QString> shown;
    while (queue.ShowWaiting([&](const CAlarmInfoBase& a) {
        if (a.m_nAlarmType == ALARM_FACE_SNAP) {
            const auto& f = static_cast<const CFaceSnapAlarmInfo&>(a);
            shown.push_back(QStringLiteral("face %1 row %2 %3 token %4")
                                .arg(f.m_dwFacePicID).arg(f.m_nSnapRowID).arg(f.m_strFacePicFile).arg(f.m_nWaitToken));
        } else {
            const auto& m = static_cast<const CSnapMatchAlarmInfo&>(a);
            shown.push_back(QStringLiteral("match %1 id %2 token %3").arg(m.m_dwSnapFacePicID).arg(m.m_nAlarmID).arg(m.m_nWaitToken));
        }
    })) {
    }
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("face 1 row 0  token 7"), QStringLiteral("match 2 id 40 token 0"),
                                           QStringLiteral("face 3 row 41 /pics/3.jpg token 0")}));
    EXPECT_FALSE(queue.SetStored({ALARM_FACE_SNAP, 7, 43, {}})) << "shown: no copy waits any more";

    CWrittenLateQueue reports;
    EXPECT_TRUE(reports.Add({ALARM_FACE_SNAP, 7, 43, QStringLiteral("/pics/1.jpg")}, kWindow));
    EXPECT_FALSE(reports.Add({ALARM_SNAP_MATCH, 9, 44, {}}, kWindow)) << "the notice is outstanding";
    std::vector<vdb::CWrittenLate> taken = reports.Take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].nWaitToken, 7u);
    EXPECT_EQ(taken[0].strFacePicFile, QStringLiteral("/pics/1.jpg"));
    EXPECT_EQ(taken[1].nRowID, 44);
    EXPECT_TRUE(reports.Add({ALARM_SNAP_MATCH, 10, 45, {}}, kWindow)) << "taken: told again";
    reports.NoticeLost();
    for (int i = 0; i < CWrittenLateQueue::WRITTEN_LATE_MAX + 2; ++i)
        EXPECT_EQ(reports.Add({ALARM_SNAP_MATCH, quint64(11 + i), 46 + i, {}}, kWindow), i == 0);
    taken = reports.Take();
    ASSERT_EQ(taken.size(), std::size_t(CWrittenLateQueue::WRITTEN_LATE_MAX));
    EXPECT_EQ(taken.front().nWaitToken, 13u) << "the three oldest went";
    EXPECT_EQ(log.Count(QStringLiteral("主窗口长时间未响应, 3 条补存的报警未能在实时列表中更新, 可在查询页面查看"), LOG_WARNING), 1);
    EXPECT_TRUE(reports.Take().empty());
    EXPECT_EQ(log.Containing(QStringLiteral("补存的报警")).size(), 1u);
}
