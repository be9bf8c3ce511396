// Alarm nodes and the alarm buffer pool.
#include "AlarmBuffManager.h"
#include "alarm_test_util.h"
#include "stop_process.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using alarmtest::CLogCollector;

namespace {

const QString kFaceFull = QStringLiteral("人脸抓拍报警节点缓冲区满 (MAX SIZE = 200)");
const QString kFaceAllocFail = QStringLiteral("申请人脸抓拍报警结构缓冲区失败");
const QString kMatchFull = QStringLiteral("人脸比对报警节点缓冲区满 (MAX SIZE = 200)");
const QString kMatchAllocFail = QStringLiteral("申请人脸比对报警结构缓冲区失败");

std::vector<BYTE> Picture(size_t n, BYTE fill)
{
    return std::vector<BYTE>(n, fill);
}

CFaceSnapAlarmInfo* Face(CAlarmBuffManager& mgr)
{
    return static_cast<CFaceSnapAlarmInfo*>(mgr.GetFreeNode(ALARM_FACE_SNAP));
}

CSnapMatchAlarmInfo* Match(CAlarmBuffManager& mgr)
{
    return static_cast<CSnapMatchAlarmInfo*>(mgr.GetFreeNode(ALARM_SNAP_MATCH));
}

} // namespace

TEST(AlarmBuffers, ReusedFaceNodeIsResetButKeepsItsBuffers)
{
    CAlarmBuffManager mgr;
    CFaceSnapAlarmInfo* pNode = Face(mgr);
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(pNode->m_nAlarmType, ALARM_FACE_SNAP);
    EXPECT_EQ(pNode->m_nChannel, -1);

    const auto bigFace = Picture(10000, 0x11);
    const auto bigBack = Picture(40000, 0x22);
    pNode->m_strDevID = QStringLiteral("DEV-A");
    pNode->m_nChannel = 3;
    pNode->m_dtAlarmTime = 45000.5;
    ASSERT_TRUE(pNode->SetFacePicture(bigFace.data(), UINT(bigFace.size())));
    ASSERT_TRUE(pNode->SetBackgroundPicture(bigBack.data(), UINT(bigBack.size())));
    pNode->m_dwFacePicID = 77;
    pNode->m_dwFaceScore = 88;
    pNode->m_nSnapRowID = 123;
    pNode->m_strFacePicFile = QStringLiteral("/x/face.jpg");
    const BYTE* pFaceBuf = pNode->m_pFacePicBuff;
    const BYTE* pBackBuf = pNode->m_pBackgroundPicBuff;
    EXPECT_EQ(pNode->m_nFacePicBuffSize, 15000u); // one and a half times the picture
    EXPECT_EQ(pNode->m_nBackgroundPicBuffSize, 60000u);

    mgr.AddAlarmNode(pNode);
    ASSERT_EQ(mgr.GetAlarmNode(), pNode);
    mgr.FreeAlarmNode(pNode);

    CFaceSnapAlarmInfo* pAgain = Face(mgr);
    ASSERT_EQ(pAgain, pNode);
    EXPECT_EQ(mgr.GetNodeCount(), 1);
    EXPECT_TRUE(pAgain->m_strDevID.isEmpty());
    EXPECT_EQ(pAgain->m_nChannel, -1);
    EXPECT_EQ(pAgain->m_dtAlarmTime, 0.0);
    EXPECT_EQ(pAgain->m_nFacePicLen, 0u);
    EXPECT_EQ(pAgain->m_nBackgroundPicLen, 0u);
    EXPECT_EQ(pAgain->m_dwFacePicID, 0u);
    EXPECT_EQ(pAgain->m_dwFaceScore, 0u);
    EXPECT_EQ(pAgain->m_nSnapRowID, 0);
    EXPECT_TRUE(pAgain->m_strFacePicFile.isEmpty());

    // The earlier, larger buffers take the next, smaller pictures without a new allocation.
    EXPECT_EQ(pAgain->m_pFacePicBuff, pFaceBuf);
    const auto smallFace = Picture(500, 0x33);
    ASSERT_TRUE(pAgain->SetFacePicture(smallFace.data(), UINT(smallFace.size())));
    EXPECT_EQ(pAgain->m_pFacePicBuff, pFaceBuf);
    EXPECT_EQ(pAgain->m_nFacePicBuffSize, 15000u);
    EXPECT_EQ(pAgain->m_nFacePicLen, 500u);
    EXPECT_EQ(pAgain->m_pFacePicBuff[499], 0x33);
    EXPECT_EQ(pAgain->m_pBackgroundPicBuff, pBackBuf);
    mgr.FreeAlarmNode(pAgain);
}

TEST(AlarmBuffers, ReusedMatchNodeIsResetButKeepsItsBuffers)
{
    CAlarmBuffManager mgr;
    CSnapMatchAlarmInfo* pNode = Match(mgr);
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(pNode->m_nAlarmType, ALARM_SNAP_MATCH);

    const auto snap = Picture(3000, 0x44);
    const auto listed = Picture(5000, 0x55);
    pNode->m_nAlarmID = 9;
    pNode->m_strDevID = QStringLiteral("DEV-B");
    pNode->m_nChannel = 2;
    pNode->m_strDisplayText = QStringLiteral("row");
    pNode->m_fSimilarity = 0.9f;
    pNode->m_nRegisterID = 5;
    pNode->m_nGroupNo = 6;
    pNode->m_byListType = 2;
    pNode->m_dwSnapFacePicID = 7;
    pNode->m_dwBlacklistPicID = 8;
    pNode->m_dwBlacklistID = 10;
    std::strcpy(pNode->m_PersonInfo.sName, "name");
    pNode->m_PersonInfo.byCity = 44;
    ASSERT_TRUE(pNode->SetSnapPicture(snap.data(), UINT(snap.size())));
    ASSERT_TRUE(pNode->SetBlacklistPicture(listed.data(), UINT(listed.size())));
    EXPECT_EQ(pNode->m_nSnapPicBuffSize, 3000u); // match buffers grow to the exact length
    EXPECT_EQ(pNode->m_nBlacklistPicBuffSize, 5000u);
    const BYTE* pSnapBuf = pNode->m_pSnapFacePicBuff;

    mgr.FreeAlarmNode(pNode);
    CSnapMatchAlarmInfo* pAgain = Match(mgr);
    ASSERT_EQ(pAgain, pNode);
    EXPECT_EQ(pAgain->m_nAlarmID, 0);
    EXPECT_TRUE(pAgain->m_strDevID.isEmpty());
    EXPECT_EQ(pAgain->m_nChannel, -1);
    EXPECT_TRUE(pAgain->m_strDisplayText.isEmpty());
    EXPECT_EQ(pAgain->m_fSimilarity, 0.0f);
    EXPECT_EQ(pAgain->m_nRegisterID, 0);
    EXPECT_EQ(pAgain->m_byListType, 0);
    EXPECT_EQ(pAgain->m_dwBlacklistPicID, 0u);
    EXPECT_EQ(pAgain->m_dwBlacklistID, 0u);
    EXPECT_EQ(pAgain->m_nSnapPicLen, 0u);
    EXPECT_EQ(pAgain->m_nBlacklistPicLen, 0u);
    EXPECT_EQ(pAgain->m_PersonInfo.sName[0], 0);
    EXPECT_EQ(pAgain->m_PersonInfo.byCity, 0);
    EXPECT_EQ(pAgain->m_pSnapFacePicBuff, pSnapBuf);

    // A match alarm that comes without a blacklist picture keeps length 0 in the reused node.
    ASSERT_TRUE(pAgain->SetBlacklistPicture(nullptr, 100));
    EXPECT_EQ(pAgain->m_nBlacklistPicLen, 0u);
    // A larger picture than the buffer holds replaces it by one of exactly its length.
    const auto bigger = Picture(3001, 0x66);
    ASSERT_TRUE(pAgain->SetSnapPicture(bigger.data(), UINT(bigger.size())));
    EXPECT_EQ(pAgain->m_nSnapPicBuffSize, 3001u);
    EXPECT_EQ(pAgain->m_nSnapPicLen, 3001u);
}

TEST(AlarmBuffers, CopiesOwnTheirPictures)
{
    CAlarmBuffManager mgr;
    CFaceSnapAlarmInfo* pNode = Face(mgr);
    ASSERT_NE(pNode, nullptr);
    const auto face = Picture(100, 0x01);
    pNode->SetFacePicture(face.data(), UINT(face.size()));
    pNode->m_strDevID = QStringLiteral("DEV");

    // A view keeps a copy; the node is then reused for another alarm.
    CFaceSnapAlarmInfo copy(*pNode);
    mgr.FreeAlarmNode(pNode);
    CFaceSnapAlarmInfo* pAgain = Face(mgr);
    const auto other = Picture(100, 0x02);
    pAgain->SetFacePicture(other.data(), UINT(other.size()));

    EXPECT_NE(copy.m_pFacePicBuff, pAgain->m_pFacePicBuff);
    EXPECT_EQ(copy.m_nFacePicLen, 100u);
    EXPECT_EQ(copy.m_pFacePicBuff[0], 0x01);
    EXPECT_EQ(copy.m_strDevID, QStringLiteral("DEV"));

    CSnapMatchAlarmInfo match;
    match.SetSnapPicture(face.data(), UINT(face.size()));
    CSnapMatchAlarmInfo matchCopy;
    matchCopy = match;
    EXPECT_NE(matchCopy.m_pSnapFacePicBuff, match.m_pSnapFacePicBuff);
    EXPECT_EQ(matchCopy.m_nSnapPicLen, 100u);
}

TEST(AlarmBuffers, OverTwoHundredPendingRefusesNewNodesOfThatTypeOnly)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    // 200 pending face captures: the next one is still made.
    for (int i = 0; i < CAlarmBuffManager::ALARM_BUFF_MAX_SIZE; ++i)
        mgr.AddAlarmNode(mgr.GetFreeNode(ALARM_FACE_SNAP));
    CAlarmInfoBase* p201 = mgr.GetFreeNode(ALARM_FACE_SNAP);
    ASSERT_NE(p201, nullptr);
    mgr.AddAlarmNode(p201);
    ASSERT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), 201);
    EXPECT_EQ(log.Count(kFaceFull), 0);

    // 201 pending and none free: refused with both lines.
    EXPECT_EQ(mgr.GetFreeNode(ALARM_FACE_SNAP), nullptr);
    EXPECT_EQ(log.Count(kFaceFull, LOG_EXCEPTION), 1);
    EXPECT_EQ(log.Count(kFaceAllocFail, LOG_EXCEPTION), 1);
    const auto& records = log.Records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2].text, kFaceFull);
    EXPECT_EQ(records.back().text, kFaceAllocFail);

    // A match alarm is still accepted.
    CAlarmInfoBase* pMatch = mgr.GetFreeNode(ALARM_SNAP_MATCH);
    ASSERT_NE(pMatch, nullptr);
    EXPECT_EQ(pMatch->m_nAlarmType, ALARM_SNAP_MATCH);
    mgr.FreeAlarmNode(pMatch);

    // With 201 pending and a free node, the free node is handed out without a log line.
    CAlarmInfoBase* pHandled = mgr.GetAlarmNode();            // 200 pending
    mgr.AddAlarmNode(mgr.GetFreeNode(ALARM_FACE_SNAP));       // a new node: 201 pending
    mgr.FreeAlarmNode(pHandled);
    ASSERT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), 201);
    EXPECT_EQ(mgr.GetFreeNode(ALARM_FACE_SNAP), pHandled);
    EXPECT_EQ(log.Count(kFaceFull), 1);
    EXPECT_EQ(mgr.GetNodeCount(), 202 + 1);
}

TEST(AlarmBuffers, MatchPoolHasItsOwnLimitAndTexts)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    for (int i = 0; i <= CAlarmBuffManager::ALARM_BUFF_MAX_SIZE; ++i)
        mgr.AddAlarmNode(mgr.GetFreeNode(ALARM_SNAP_MATCH));
    EXPECT_EQ(mgr.GetFreeNode(ALARM_SNAP_MATCH), nullptr);
    EXPECT_EQ(log.Count(kMatchFull, LOG_EXCEPTION), 1);
    EXPECT_EQ(log.Count(kMatchAllocFail, LOG_EXCEPTION), 1);
    EXPECT_EQ(log.Count(kFaceFull), 0);
    EXPECT_NE(mgr.GetFreeNode(ALARM_FACE_SNAP), nullptr);
}

TEST(AlarmBuffers, FaceCapturesLeaveBeforeMatchesEachInArrivalOrder)
{
    CAlarmBuffManager mgr;
    CAlarmInfoBase* m1 = Match(mgr);
    CAlarmInfoBase* f1 = Face(mgr);
    CAlarmInfoBase* m2 = Match(mgr);
    CAlarmInfoBase* f2 = Face(mgr);
    for (CAlarmInfoBase* p : {m1, f1, m2, f2})
        mgr.AddAlarmNode(p);
    EXPECT_FALSE(mgr.IsPendingEmpty());

    std::vector<CAlarmInfoBase*> order;
    while (CAlarmInfoBase* p = mgr.GetAlarmNode())
        order.push_back(p);
    EXPECT_EQ(order, (std::vector<CAlarmInfoBase*>{f1, f2, m1, m2}));
    EXPECT_TRUE(mgr.IsPendingEmpty());

    // A face capture queued after matches still goes first.
    mgr.AddAlarmNode(m1);
    mgr.AddAlarmNode(f1);
    EXPECT_EQ(mgr.GetAlarmNode(), f1);
    EXPECT_EQ(mgr.GetAlarmNode(), m1);
}

TEST(AlarmBuffers, OddNodesAndTypesAreIgnored)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    EXPECT_EQ(mgr.GetFreeNode(0), nullptr);
    EXPECT_EQ(mgr.GetFreeNode(0x1234), nullptr);
    mgr.AddAlarmNode(nullptr);
    mgr.FreeAlarmNode(nullptr);

    CAlarmInfoBase* pFace = Face(mgr);
    pFace->m_nAlarmType = 99; // neither type: ignored by both lists
    mgr.AddAlarmNode(pFace);
    mgr.FreeAlarmNode(pFace);
    EXPECT_TRUE(mgr.IsPendingEmpty());
    EXPECT_EQ(mgr.GetFreeCount(ALARM_FACE_SNAP), 0);
    EXPECT_EQ(mgr.GetNodeCount(), 1);
    EXPECT_TRUE(log.Records().empty());

    // Returned nodes go back to the pool of their own type.
    pFace->m_nAlarmType = ALARM_FACE_SNAP;
    CAlarmInfoBase* pMatch = Match(mgr);
    mgr.FreeAlarmNode(pMatch);
    mgr.FreeAlarmNode(pFace);
    EXPECT_EQ(mgr.GetFreeCount(ALARM_FACE_SNAP), 1);
    EXPECT_EQ(mgr.GetFreeCount(ALARM_SNAP_MATCH), 1);
    EXPECT_EQ(mgr.GetFreeNode(ALARM_SNAP_MATCH), pMatch);

    mgr.ReleaseAllNodes();
    EXPECT_EQ(mgr.GetNodeCount(), 0);
    EXPECT_EQ(mgr.GetFreeCount(ALARM_FACE_SNAP), 0);
}

TEST(AlarmBuffers, BuffersGrowOnlyAsTheirKindAsks)
{
    struct Case {
        UINT capacity;   // current buffer (0: none)
        UINT need;
        BOOL exact;
        UINT expected;
        bool kept;       // the buffer that was there is used
    };
    const Case cases[] = {
        {0, 1000, FALSE, 1500, false},
        {0, 1000, TRUE, 1000, false},
        {1500, 1200, FALSE, 1500, true},
        {1500, 1500, TRUE, 1500, true},
        {1500, 1501, FALSE, 2251, false},
        {1500, 1501, TRUE, 1501, false},
        {0, 1, FALSE, 1, false},
    };
    for (const Case& c : cases) {
        BYTE* pBuf = c.capacity ? new BYTE[c.capacity] : nullptr;
        BYTE* pBefore = pBuf;
        UINT nCap = c.capacity;
        EXPECT_TRUE(CAlarmInfoBase::ReserveBuffer(pBuf, nCap, c.need, c.exact));
        EXPECT_EQ(nCap, c.expected) << c.capacity << " " << c.need;
        if (c.kept) {
            EXPECT_EQ(pBuf, pBefore) << c.capacity << " " << c.need;
        }
        delete[] pBuf;
    }
}

namespace {

// Waits (yielding) until the manager holds n senders; false when that does not come in a minute.
bool WaitUntil(const std::function<bool()>& cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

bool WaitHeld(CAlarmBuffManager& mgr, int n)
{
    return WaitUntil([&] { return mgr.GetHeldSenderCount() == n; });
}

} // namespace

const QString kLetThroughBegins = QStringLiteral("报警处理线程处理不及, 为保持设备报警通道, 后续报警不再等待, 直接排队");

QString LetThroughEnded(int n)
{
    return QStringLiteral("报警处理线程已跟上, %1 条报警曾未等待直接排队").arg(n);
}

// While senders are held, a face capture that would be the mark's node waits until the consumer
// takes one, or is let go; a match goes on meanwhile. Pending nodes never pass the mark while the
// consumer moves, so the limit of 200 is never reached. A sender that may wait no longer (its device
// would soon wait in its connection), or whose consumer stands still, is let through past the mark:
// a delay, logged once as such captures begin and once with their number when the consumer has
// caught up.
TEST(AlarmBuffers, HeldSenderWaitsForRoomAndGoesOnWhenLetGo)
{
    enum LetGo { CONSUMER_TAKES, RELEASED, CONSUMER_STANDS_STILL, DEVICE_WOULD_WAIT };
    for (LetGo letGo : {CONSUMER_TAKES, RELEASED, CONSUMER_STANDS_STILL, DEVICE_WOULD_WAIT}) {
        SCOPED_TRACE(int(letGo));
        CLogCollector log;
        CAlarmBuffManager mgr;
        constexpr int kMark = 3;
        mgr.SetHoldSenders(TRUE, kMark, letGo == CONSUMER_STANDS_STILL ? 50 : 600000);
        for (int i = 0; i < kMark; ++i)
            mgr.AddAlarmNodeWhenRoom(Face(mgr)); // below the mark: not held
        ASSERT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark);
        EXPECT_EQ(mgr.GetHeldSenderCount(), 0);

        CFaceSnapAlarmInfo* pHeld = Face(mgr);
        ASSERT_NE(pHeld, nullptr);
        std::atomic<bool> bMayWait{true};
        std::thread sender([&] { mgr.AddAlarmNodeWhenRoom(pHeld, [&] { return bMayWait.load(); }); });
        if (letGo != CONSUMER_STANDS_STILL) {
            ASSERT_TRUE(WaitHeld(mgr, 1));
            // The other type is not held by this one's backlog.
            mgr.AddAlarmNodeWhenRoom(Match(mgr));
            EXPECT_EQ(mgr.GetPendingCount(ALARM_SNAP_MATCH), 1);
            EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark);
        }
        CAlarmInfoBase* pTaken = nullptr;
        if (letGo == CONSUMER_TAKES)
            pTaken = mgr.GetAlarmNode();
        else if (letGo == RELEASED)
            mgr.SetHoldSenders(FALSE);
        else if (letGo == DEVICE_WOULD_WAIT)
            bMayWait = false; // asked again at the next slice of the hold
        sender.join();
        EXPECT_EQ(mgr.GetHeldSenderCount(), 0);
        EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), letGo == CONSUMER_TAKES ? kMark : kMark + 1);
        const bool bLetThrough = letGo == CONSUMER_STANDS_STILL || letGo == DEVICE_WOULD_WAIT;
        EXPECT_EQ(log.Count(kLetThroughBegins, LOG_WARNING), bLetThrough ? 1 : 0);
        // The held node is queued behind the others.
        std::vector<CAlarmInfoBase*> order;
        while (CAlarmInfoBase* p = mgr.GetAlarmNode())
            if (p->m_nAlarmType == ALARM_FACE_SNAP)
                order.push_back(p);
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.back(), pHeld);
        EXPECT_EQ(log.Count(LetThroughEnded(1), LOG_MESSAGE), bLetThrough ? 1 : 0);
        if (pTaken)
            mgr.FreeAlarmNode(pTaken);
    }
}

// A sender whose device would wait in its connection is not held at all; each capture it queues
// past the mark is counted, and the count is logged once the pending nodes are below the mark again.
TEST(AlarmBuffers, SendersThatMayNotWaitAreCountedUntilTheConsumerCatchesUp)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    constexpr int kMark = 2;
    mgr.SetHoldSenders(TRUE, kMark, 600000);
    for (int i = 0; i < kMark + 3; ++i)
        mgr.AddAlarmNodeWhenRoom(Face(mgr), [] { return false; });
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark + 3);
    EXPECT_EQ(log.Count(kLetThroughBegins, LOG_WARNING), 1);
    for (int i = 0; i < 3; ++i)
        mgr.FreeAlarmNode(mgr.GetAlarmNode());
    EXPECT_EQ(log.Count(LetThroughEnded(3), LOG_MESSAGE), 0); // the mark's number still pending
    mgr.FreeAlarmNode(mgr.GetAlarmNode());
    EXPECT_EQ(log.Count(LetThroughEnded(3), LOG_MESSAGE), 1);
    EXPECT_EQ(log.Count(kLetThroughBegins, LOG_WARNING), 1);
}

// The process is stopped for longer than the time a consumer may stand still while a sender is
// held: the clock went on, but neither the consumer nor the sender could move meanwhile, so the
// sender is still held when the process goes on, and goes once the consumer takes a node.
TEST(AlarmBuffers, AStoppedProcessLetsNoHeldSenderThrough)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    constexpr int kMark = 2;
    mgr.SetHoldSenders(TRUE, kMark, 1000);
    for (int i = 0; i < kMark; ++i)
        mgr.AddAlarmNodeWhenRoom(Face(mgr));
    CFaceSnapAlarmInfo* pHeld = Face(mgr);
    ASSERT_NE(pHeld, nullptr);
    std::atomic<int> slices{0}; // the hold asks at every slice whether the sender may go on waiting
    std::thread sender([&] { mgr.AddAlarmNodeWhenRoom(pHeld, [&] { ++slices; return true; }); });
    ASSERT_TRUE(WaitHeld(mgr, 1));
    ASSERT_TRUE(vtest::StopThisProcess(std::chrono::milliseconds(2500)));
    // A few slices of the hold after the stop (each looks whether the consumer moved), well within
    // the time the consumer may stand still.
    const int seen = slices;
    ASSERT_TRUE(WaitUntil([&] { return slices >= seen + 3 && mgr.GetHeldSenderCount() == 1; }));
    EXPECT_EQ(mgr.GetHeldSenderCount(), 1);
    CAlarmInfoBase* pTaken = mgr.GetAlarmNode();
    sender.join();
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark);
    EXPECT_EQ(log.Count(kLetThroughBegins), 0);
    mgr.FreeAlarmNode(pTaken);
}

// Without holding (no alarm thread runs), the pending limit applies as before.
TEST(AlarmBuffers, WithoutHoldingSendersQueueAtOnce)
{
    CAlarmBuffManager mgr;
    mgr.SetHoldSenders(TRUE, 2, 600000);
    mgr.SetHoldSenders(FALSE);
    for (int i = 0; i < 5; ++i)
        mgr.AddAlarmNodeWhenRoom(Face(mgr));
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), 5);
    EXPECT_EQ(mgr.GetHeldSenderCount(), 0);
}

// At the consumer's stop every held sender goes at once, its capture counted as dropped instead
// of queued behind a backlog nobody takes any more; a sender that was not held still queues until
// the queue closes, and a capture queued after that goes back to the pool (logged on its own).
TEST(AlarmBuffers, StopLetsHeldSendersGoAndCountsTheirCapturesDropped)
{
    CAlarmBuffManager mgr;
    constexpr int kMark = 2;
    mgr.SetHoldSenders(TRUE, kMark, 600000);
    for (int i = 0; i < kMark; ++i)
        mgr.AddAlarmNodeWhenRoom(Face(mgr));
    constexpr int kHeld = 3;
    std::vector<std::thread> senders;
    for (int i = 0; i < kHeld; ++i) {
        CFaceSnapAlarmInfo* p = Face(mgr);
        ASSERT_NE(p, nullptr);
        senders.emplace_back([&mgr, p] { mgr.AddAlarmNodeWhenRoom(p); });
    }
    ASSERT_TRUE(WaitHeld(mgr, kHeld));
    mgr.BeginStop();
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(mgr.GetHeldSenderCount(), 0);
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark);
    EXPECT_EQ(mgr.GetFreeCount(ALARM_FACE_SNAP), kHeld);

    mgr.AddAlarmNodeWhenRoom(Match(mgr)); // not held: queued for the consumer's last pass
    EXPECT_EQ(mgr.GetPendingCount(ALARM_SNAP_MATCH), 1);
    CAlarmInfoBase* pTaken = mgr.GetAlarmNode(); // the consumer's last pass takes one
    ASSERT_NE(pTaken, nullptr);
    mgr.FreeAlarmNode(pTaken);
    // The held senders' captures and the two still pending.
    EXPECT_EQ(mgr.CloseQueue(), kHeld + kMark);
    EXPECT_TRUE(mgr.IsPendingEmpty());

    mgr.AddAlarmNodeWhenRoom(Face(mgr));
    EXPECT_TRUE(mgr.IsPendingEmpty());
    EXPECT_EQ(mgr.GetNodeCount(), mgr.GetFreeCount(ALARM_FACE_SNAP) + mgr.GetFreeCount(ALARM_SNAP_MATCH));

    // Started again: the queue takes nodes and the senders are held as before.
    mgr.SetHoldSenders(TRUE, kMark, 600000);
    mgr.AddAlarmNodeWhenRoom(Face(mgr));
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), 1);
}

// Once the stop has begun, a capture a sender has still to fill is dropped before its picture work
// and counted with the stop's drops (its node back in the pool); after the queue closed it is
// logged on its own. No stop under way: nothing is dropped.
TEST(AlarmBuffers, AtTheStopACaptureStillToFillIsCountedAsDropped)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    mgr.SetHoldSenders(TRUE, 2, 600000);
    CFaceSnapAlarmInfo* pFace = Face(mgr);
    ASSERT_NE(pFace, nullptr);
    EXPECT_FALSE(mgr.DropAtStop());
    EXPECT_FALSE(mgr.DropAtStop(pFace));
    EXPECT_EQ(mgr.GetFreeCount(ALARM_FACE_SNAP), 0);

    mgr.BeginStop();
    EXPECT_TRUE(mgr.DropAtStop(pFace));   // taken, not yet filled
    EXPECT_TRUE(mgr.DropAtStop());        // not even taken
    EXPECT_EQ(mgr.GetFreeCount(ALARM_FACE_SNAP), 1);
    EXPECT_TRUE(mgr.IsPendingEmpty());
    EXPECT_EQ(mgr.CloseQueue(), 2);

    CSnapMatchAlarmInfo* pMatch = Match(mgr);
    ASSERT_NE(pMatch, nullptr);
    EXPECT_TRUE(mgr.DropAtStop(pMatch));
    EXPECT_EQ(mgr.GetNodeCount(), mgr.GetFreeCount(ALARM_FACE_SNAP) + mgr.GetFreeCount(ALARM_SNAP_MATCH));
    EXPECT_EQ(log.Count(QStringLiteral("报警处理线程已结束, 1 条已收到的报警未及存储, 已丢弃"), LOG_EXCEPTION), 1);

    // Started again: nothing is dropped.
    mgr.SetHoldSenders(TRUE, 2, 600000);
    EXPECT_FALSE(mgr.DropAtStop());
}
