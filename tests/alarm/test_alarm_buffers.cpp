// Alarm nodes and the alarm buffer pool.
#include "AlarmBuffManager.h"
#include "alarm_test_util.h"
#include "stop_process.h"
#include "wait_for.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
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

// Waits (yielding) until the condition holds; false when that does not come in a minute.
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

const QString kHoldsBegin = QStringLiteral("报警处理线程处理不及, 后续报警暂缓接收, 设备等待发送");

QString HoldsEnded(int n)
{
    return QStringLiteral("报警处理线程已跟上, %1 条报警曾等待接收").arg(n);
}

// A sender on a thread of its own that asks for a node for camera nCamera and queues it: the node
// it got (null when let go without one) and whether the stop let it go.
class CSender {
public:
    CSender(CAlarmBuffManager& mgr, std::uint64_t nCamera, std::uint64_t nBytes = 1000)
        : m_Thread([this, &mgr, nCamera, nBytes] {
              BOOL bStopped = FALSE;
              CAlarmInfoBase* p = mgr.GetFreeNodeWhenRoom(ALARM_FACE_SNAP, nCamera, nBytes, &bStopped);
              m_pNode = p;
              m_bStopped = bStopped;
              if (p)
                  mgr.AddAlarmNode(p);
              m_bDone = true;
          })
    {
    }
    ~CSender() { Join(); }
    void Join()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    bool Done() const { return m_bDone; }
    CAlarmInfoBase* Node() const { return m_pNode; }
    BOOL Stopped() const { return m_bStopped; }

private:
    std::atomic<CAlarmInfoBase*> m_pNode{nullptr};
    std::atomic<BOOL> m_bStopped{FALSE};
    std::atomic<bool> m_bDone{false};
    std::thread m_Thread;
};

// A clock the test steps: the hold episodes' time.
class CSteppedClock {
public:
    explicit CSteppedClock(CAlarmBuffManager& mgr)
    {
        mgr.SetClock([this] { return m_Start + std::chrono::milliseconds(m_nMs.load()); });
    }
    void Step(int nMs) { m_nMs += nMs; }

private:
    const CAlarmBuffManager::Clock::time_point m_Start = CAlarmBuffManager::Clock::now();
    std::atomic<long long> m_nMs{0};
};

// Takes a node for camera nCamera at once (not held) and queues it.
void Queue(CAlarmBuffManager& mgr, std::uint64_t nCamera, std::uint64_t nBytes = 1000)
{
    BOOL bStopped = FALSE;
    CAlarmInfoBase* p = mgr.GetFreeNodeWhenRoom(ALARM_FACE_SNAP, nCamera, nBytes, &bStopped);
    ASSERT_NE(p, nullptr);
    mgr.AddAlarmNode(p);
}

} // namespace

// While senders are held, a capture that would be the mark's node in the buffers waits until the
// consumer takes one, and takes that room; holding turned off lets it go on without room; the stop
// lets it go without a node, its capture counted with what the stop drops. Pending nodes never
// pass the mark, so the limit of 200 is never reached. The holds are logged as a delay: one warning
// when they begin, one line with their number once no sender has waited for the quiet time (or when
// holding ends).
TEST(AlarmBuffers, HeldSenderWaitsForRoomAndGoesOnWhenLetGo)
{
    enum LetGo { CONSUMER_TAKES, HOLDING_OFF, STOP };
    for (LetGo letGo : {CONSUMER_TAKES, HOLDING_OFF, STOP}) {
        SCOPED_TRACE(int(letGo));
        CLogCollector log;
        CAlarmBuffManager mgr;
        CSteppedClock clock(mgr);
        constexpr int kMark = 4;
        // One camera may fill the whole buffers: here only the mark holds it.
        constexpr std::uint64_t kAll = 4u << 20;
        mgr.SetHoldSenders(TRUE, kMark, kAll, kAll);
        for (int i = 0; i < kMark; ++i)
            ASSERT_NO_FATAL_FAILURE(Queue(mgr, 1)); // below the mark: not held
        ASSERT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark);
        EXPECT_EQ(mgr.GetHeldSenderCount(), 0);
        EXPECT_EQ(log.Count(kHoldsBegin), 0);

        CSender sender(mgr, 1);
        ASSERT_TRUE(WaitHeld(mgr, 1));
        EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark);
        CAlarmInfoBase* pTaken = nullptr;
        if (letGo == CONSUMER_TAKES)
            pTaken = mgr.GetAlarmNode();
        else if (letGo == HOLDING_OFF)
            mgr.SetHoldSenders(FALSE);
        else
            mgr.BeginStop();
        sender.Join();
        EXPECT_EQ(mgr.GetHeldSenderCount(), 0);
        EXPECT_EQ(sender.Node() == nullptr, letGo == STOP);
        EXPECT_EQ(sender.Stopped(), letGo == STOP ? TRUE : FALSE);
        EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), letGo == HOLDING_OFF ? kMark + 1 : kMark);
        EXPECT_EQ(log.Count(kHoldsBegin, LOG_WARNING), 1);
        if (pTaken)
            mgr.FreeAlarmNode(pTaken);
        if (letGo == STOP) {
            EXPECT_EQ(log.Count(HoldsEnded(1), LOG_MESSAGE), 1);
            EXPECT_EQ(mgr.CloseQueue(), kMark + 1); // the pending ones and the held sender's
            continue;
        }
        // The held one is queued behind the others; the holds end once no sender has waited for
        // the quiet time, however the buffers empty meanwhile.
        std::vector<CAlarmInfoBase*> order;
        for (int i = 1; CAlarmInfoBase* p = mgr.GetAlarmNode(); ++i) {
            order.push_back(p);
            EXPECT_EQ(log.Count(HoldsEnded(1)), letGo == HOLDING_OFF ? 1 : 0) << i;
            mgr.FreeAlarmNode(p);
        }
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.back(), sender.Node());
        EXPECT_EQ(mgr.GetAllBytes(), 0u);
        clock.Step(CAlarmBuffManager::HOLD_QUIET_MS - 1);
        EXPECT_EQ(mgr.PollHolds(), letGo == HOLDING_OFF ? FALSE : TRUE);
        EXPECT_EQ(log.Count(HoldsEnded(1)), letGo == HOLDING_OFF ? 1 : 0);
        clock.Step(1);
        EXPECT_FALSE(mgr.PollHolds());
        EXPECT_EQ(log.Count(HoldsEnded(1)), 1);
    }
}

// The captures in the buffers are bounded in bytes per camera and for all cameras, and held senders
// go in their turn: a camera whose captures fill its bound is held alone while another camera's go
// on; with the buffers full, the held senders get the room in the order they came, whatever their
// cameras; the bytes in the buffers never pass either bound.
TEST(AlarmBuffers, CapturesAreBoundedInBytesPerCameraAndInAllAndTakeTheirTurns)
{
    CAlarmBuffManager mgr;
    constexpr std::uint64_t kCamera = 3000, kAll = 8000;
    mgr.SetHoldSenders(TRUE, 100, kCamera, kAll);
    auto check = [&] {
        for (std::uint64_t camera = 1; camera <= 4; ++camera)
            EXPECT_LE(mgr.GetCameraBytes(camera), kCamera) << camera;
        EXPECT_LE(mgr.GetAllBytes(), kAll);
    };
    // Camera 1 fills its bound; its next capture is held while camera 2's goes on.
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(Queue(mgr, 1));
    CSender held1(mgr, 1);
    ASSERT_TRUE(WaitHeld(mgr, 1));
    ASSERT_NO_FATAL_FAILURE(Queue(mgr, 2));
    ASSERT_NO_FATAL_FAILURE(Queue(mgr, 2));
    ASSERT_NO_FATAL_FAILURE(Queue(mgr, 3));
    ASSERT_NO_FATAL_FAILURE(Queue(mgr, 3));
    check();
    // 7000 of 8000 in the buffers: camera 4's 1000 fits; the next ones are held in the order they
    // come, whatever their cameras.
    ASSERT_NO_FATAL_FAILURE(Queue(mgr, 4));
    CSender held2(mgr, 2);
    ASSERT_TRUE(WaitHeld(mgr, 2));
    CSender held3(mgr, 3);
    ASSERT_TRUE(WaitHeld(mgr, 3));
    check();
    // Each node taken makes room for one: camera 1's capture was the first taken, so its own
    // held sender goes first, then the others in their turn.
    std::vector<const CSender*> went;
    for (const CSender* pNext : {&held1, &held2, &held3}) {
        CAlarmInfoBase* p = mgr.GetAlarmNode();
        ASSERT_NE(p, nullptr);
        mgr.FreeAlarmNode(p);
        ASSERT_TRUE(WaitUntil([&] { return pNext->Done(); }));
        for (const CSender* s : {&held1, &held2, &held3})
            EXPECT_EQ(s->Done(), s == pNext || std::find(went.begin(), went.end(), s) != went.end());
        went.push_back(pNext);
        check();
    }
    while (CAlarmInfoBase* p = mgr.GetAlarmNode())
        mgr.FreeAlarmNode(p);
    EXPECT_EQ(mgr.GetAllBytes(), 0u);
}

// The process is stopped for seconds while a sender is held: a hold counts no time, so the sender
// is still held when the process goes on, and goes once the consumer takes a node.
TEST(AlarmBuffers, AStoppedProcessLetsNoHeldSenderThrough)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    constexpr int kMark = 2;
    mgr.SetHoldSenders(TRUE, kMark, 1u << 20, 1u << 20);
    for (int i = 0; i < kMark; ++i)
        ASSERT_NO_FATAL_FAILURE(Queue(mgr, 1));
    CSender sender(mgr, 1);
    ASSERT_TRUE(WaitHeld(mgr, 1));
    ASSERT_TRUE(vtest::StopThisProcess(std::chrono::milliseconds(2500)));
    EXPECT_EQ(mgr.GetHeldSenderCount(), 1);
    EXPECT_FALSE(sender.Done());
    CAlarmInfoBase* pTaken = mgr.GetAlarmNode();
    sender.Join();
    EXPECT_NE(sender.Node(), nullptr);
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark);
    mgr.FreeAlarmNode(pTaken);
}

// Without holding (no alarm thread runs), the pending limit applies as before.
TEST(AlarmBuffers, WithoutHoldingSendersQueueAtOnce)
{
    CAlarmBuffManager mgr;
    mgr.SetHoldSenders(TRUE, 2);
    mgr.SetHoldSenders(FALSE);
    for (int i = 0; i < 5; ++i)
        ASSERT_NO_FATAL_FAILURE(Queue(mgr, 1));
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), 5);
    EXPECT_EQ(mgr.GetHeldSenderCount(), 0);
    EXPECT_EQ(mgr.GetAllBytes(), 0u);
}

// At the consumer's stop every held sender goes at once, its capture counted as dropped instead of
// queued behind a backlog nobody takes any more, and so are the alarms the device library's channels
// held when they were closed; a sender that was not held still queues until the queue closes, and
// an alarm queued or counted after that is logged on its own.
TEST(AlarmBuffers, StopLetsHeldSendersGoAndCountsEveryAlarmItDrops)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    constexpr int kMark = 2;
    mgr.SetHoldSenders(TRUE, kMark, 1u << 20, 1u << 20);
    for (int i = 0; i < kMark; ++i)
        ASSERT_NO_FATAL_FAILURE(Queue(mgr, 1));
    constexpr int kHeld = 3;
    std::vector<std::unique_ptr<CSender>> senders;
    for (int i = 0; i < kHeld; ++i) {
        senders.push_back(std::make_unique<CSender>(mgr, std::uint64_t(10 + i)));
        ASSERT_TRUE(WaitHeld(mgr, i + 1));
    }
    CFaceSnapAlarmInfo* pFilling = Face(mgr); // a sender filling its node when the stop comes
    ASSERT_NE(pFilling, nullptr);
    mgr.BeginStop();
    for (auto& s : senders)
        s->Join();
    EXPECT_EQ(mgr.GetHeldSenderCount(), 0);
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), kMark);
    EXPECT_EQ(mgr.GetAllBytes(), 1u << 20);
    mgr.AddAlarmNode(pFilling); // not held: queued for the consumer's last pass
    EXPECT_TRUE(mgr.DropAtStop(nullptr, 7)); // what the closed channels held
    CAlarmInfoBase* pTaken = mgr.GetAlarmNode(); // the consumer's last pass takes one
    ASSERT_NE(pTaken, nullptr);
    mgr.FreeAlarmNode(pTaken);
    // The held senders' captures, the channels' and the two still pending.
    EXPECT_EQ(mgr.CloseQueue(), kHeld + 7 + kMark);
    EXPECT_TRUE(mgr.IsPendingEmpty());
    EXPECT_EQ(mgr.GetAllBytes(), 0u);

    EXPECT_TRUE(mgr.DropAtStop(nullptr, 5));
    mgr.AddAlarmNode(Face(mgr));
    EXPECT_TRUE(mgr.IsPendingEmpty());
    EXPECT_EQ(log.Count(QStringLiteral("报警处理线程已结束, 5 条已收到的报警未及存储, 已丢弃"), LOG_EXCEPTION), 1);
    EXPECT_EQ(log.Count(QStringLiteral("报警处理线程已结束, 1 条已收到的报警未及存储, 已丢弃"), LOG_EXCEPTION), 1);
    EXPECT_EQ(mgr.GetNodeCount(), mgr.GetFreeCount(ALARM_FACE_SNAP) + mgr.GetFreeCount(ALARM_SNAP_MATCH));

    // Started again: the queue takes nodes and the senders are held as before.
    mgr.SetHoldSenders(TRUE, kMark);
    ASSERT_NO_FATAL_FAILURE(Queue(mgr, 1));
    EXPECT_EQ(mgr.GetPendingCount(ALARM_FACE_SNAP), 1);
    EXPECT_FALSE(mgr.DropAtStop());
}

// Once the stop has begun, a capture a sender has still to fill is dropped before its picture work
// and counted with the stop's drops (its node back in the pool); after the queue closed it is
// logged on its own. No stop under way: nothing is dropped.
TEST(AlarmBuffers, AtTheStopACaptureStillToFillIsCountedAsDropped)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    mgr.SetHoldSenders(TRUE, 2);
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
    mgr.SetHoldSenders(TRUE, 2);
    EXPECT_FALSE(mgr.DropAtStop());
}

// Nodes handed back keep their buffers for the next alarms only up to the pool's bound, and only
// those holding no more than an eighth of it: a node grown by a large picture gives its buffers
// back, so a flood of large pictures leaves the pool no larger than its bound.
TEST(AlarmBuffers, FreeNodesKeepTheirBuffersOnlyUpToThePoolsBound)
{
    CAlarmBuffManager mgr;
    mgr.SetFreeBufferBound(16000); // an eighth: 2000
    struct Case {
        std::size_t picture; // the buffer holds half as much again
        bool kept;
    };
    const Case cases[] = {
        {1000, true},  // 1500 kept
        {1400, false}, // 2100: more than an eighth
        {1300, true},  // 3450 kept
        {1300, true}, {1300, true}, {1300, true}, {1300, true}, {1300, true},
        {1300, true},  // 15150 kept
        {1300, false}, // 17100 would pass the bound
    };
    std::vector<CFaceSnapAlarmInfo*> nodes;
    for (const Case& c : cases) {
        CFaceSnapAlarmInfo* p = Face(mgr);
        ASSERT_NE(p, nullptr);
        const std::vector<BYTE> picture = Picture(c.picture, 1);
        ASSERT_TRUE(p->SetBackgroundPicture(picture.data(), UINT(picture.size())));
        nodes.push_back(p);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        mgr.FreeAlarmNode(nodes[i]);
        EXPECT_EQ(nodes[i]->m_nBackgroundPicBuffSize > 0, cases[i].kept) << i;
        EXPECT_EQ(nodes[i]->m_pBackgroundPicBuff != nullptr, cases[i].kept) << i;
    }
    EXPECT_EQ(mgr.GetFreeCount(ALARM_FACE_SNAP), int(nodes.size()));
    // Reused, a node without buffers takes a picture as a new node does.
    const std::vector<BYTE> small = Picture(1000, 2);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        CFaceSnapAlarmInfo* p = Face(mgr);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->SetBackgroundPicture(small.data(), UINT(small.size())));
        EXPECT_EQ(p->m_nBackgroundPicLen, small.size());
    }
}

// A hold that lasts, of one camera or of many, is one episode: one warning when it begins, a line
// with the number held so far at most every HOLD_SUMMARY_MS while senders go on being held, and one
// line with their number once none has waited for HOLD_QUIET_MS, however many captures waited.
TEST(AlarmBuffers, AHoldThatLastsLogsABoundedNumberOfLines)
{
    for (int nCameras : {1, 16}) {
        SCOPED_TRACE(nCameras);
        CLogCollector log;
        CAlarmBuffManager mgr;
        CSteppedClock clock(mgr);
        constexpr int kMark = 4;
        mgr.SetHoldSenders(TRUE, kMark, 4u << 20, 4u << 20);
        for (int i = 0; i < kMark; ++i)
            ASSERT_NO_FATAL_FAILURE(Queue(mgr, 1));
        // 200 captures wait in turn over 20 s: each is held until the consumer takes a node.
        constexpr int kHolds = 200, kStepMs = 100;
        for (int i = 0; i < kHolds; ++i) {
            CSender sender(mgr, std::uint64_t(1 + i % nCameras));
            ASSERT_TRUE(WaitHeld(mgr, 1));
            clock.Step(kStepMs);
            CAlarmInfoBase* p = mgr.GetAlarmNode();
            ASSERT_NE(p, nullptr);
            sender.Join();
            mgr.FreeAlarmNode(p);
            ASSERT_TRUE(mgr.PollHolds());
        }
        EXPECT_EQ(log.Count(kHoldsBegin, LOG_WARNING), 1);
        std::vector<QString> summaries;
        for (const CxLogRecord& r : log.Containing(QStringLiteral("报警处理线程仍处理不及")))
            summaries.push_back(r.text);
        const std::vector<QString> expected = {
            QStringLiteral("报警处理线程仍处理不及, 本次已有 50 条报警等待接收"),
            QStringLiteral("报警处理线程仍处理不及, 本次已有 100 条报警等待接收"),
            QStringLiteral("报警处理线程仍处理不及, 本次已有 150 条报警等待接收"),
            QStringLiteral("报警处理线程仍处理不及, 本次已有 200 条报警等待接收"),
        };
        EXPECT_EQ(summaries, expected);
        EXPECT_EQ(log.Containing(QStringLiteral("报警处理线程已跟上")).size(), 0u);
        // The buffers empty at once; the end comes only once no sender has waited for the quiet time.
        while (CAlarmInfoBase* p = mgr.GetAlarmNode())
            mgr.FreeAlarmNode(p);
        clock.Step(CAlarmBuffManager::HOLD_QUIET_MS - 1);
        EXPECT_TRUE(mgr.PollHolds());
        clock.Step(1);
        EXPECT_FALSE(mgr.PollHolds());
        EXPECT_EQ(log.Count(HoldsEnded(kHolds), LOG_MESSAGE), 1);
        EXPECT_EQ(log.Records().size(), 1 + expected.size() + 1);
        // The next hold begins a new episode.
        for (int i = 0; i < kMark; ++i)
            ASSERT_NO_FATAL_FAILURE(Queue(mgr, 1));
        CSender sender(mgr, 1);
        ASSERT_TRUE(WaitHeld(mgr, 1));
        EXPECT_TRUE(vtest::WaitFor([&] { return log.Count(kHoldsBegin, LOG_WARNING) == 2; }));
        mgr.BeginStop();
        sender.Join();
        EXPECT_EQ(log.Count(HoldsEnded(1), LOG_MESSAGE), 1);
        mgr.CloseQueue();
    }
}

namespace {

// An alarm channel as the device library keeps it, for the stop: alarms read from the camera wait
// in its backlog and its deliverer hands them to the sender one at a time; a close stops the
// deliverer once the alarm under way is handed on and counts what is left.
class CFakeChannel {
public:
    CFakeChannel(CAlarmBuffManager& mgr, std::uint64_t nCamera, int nAlarms)
        : m_nAlarms(nAlarms), m_Thread([this, &mgr, nCamera] {
              for (;;) {
                  {
                      std::lock_guard<std::mutex> l(m_mu);
                      if (m_bClosed || m_nHanded == m_nAlarms)
                          break;
                      ++m_nHanded;
                      m_bPushing = true;
                  }
                  // The program's callback: dropped at the stop, else a node filled and queued.
                  if (!mgr.DropOnArrival(nCamera)) {
                      BOOL bStopped = FALSE;
                      if (CAlarmInfoBase* p = mgr.GetFreeNodeWhenRoom(ALARM_FACE_SNAP, nCamera, 1000, &bStopped))
                          mgr.AddAlarmNode(p);
                  }
                  std::lock_guard<std::mutex> l(m_mu);
                  m_bPushing = false;
                  m_cv.notify_all();
              }
          })
    {
    }
    ~CFakeChannel() { m_Thread.join(); }

    // What the close counts: the alarms read and not handed on.
    int Close()
    {
        std::unique_lock<std::mutex> l(m_mu);
        m_bClosed = true;
        m_cv.wait(l, [this] { return !m_bPushing; });
        return m_nAlarms - m_nHanded;
    }
    int Handed()
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_nHanded;
    }

private:
    const int m_nAlarms;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_bClosed = false;
    bool m_bPushing = false;
    int m_nHanded = 0;
    std::thread m_Thread;
};

} // namespace

// The road's stop under load: from its start every camera's sender waits, held or not, so its
// channel hands on nothing more while the channels before it close one by one; each is let go just
// before its close. The stop then drops no more than the buffers and one sender per camera hold,
// and every alarm the cameras sent is stored or in the stop's count, counted once.
TEST(AlarmBuffers, AStopUnderLoadDropsOnlyWhatIsInFlightAndCountsEveryAlarmOnce)
{
    CLogCollector log;
    CAlarmBuffManager mgr;
    constexpr int kMark = 8, kCameras = 4, kAlarms = 500;
    mgr.SetHoldSenders(TRUE, kMark, 1u << 20, 1u << 20);
    std::vector<std::unique_ptr<CFakeChannel>> channels;
    for (int c = 0; c < kCameras; ++c)
        channels.push_back(std::make_unique<CFakeChannel>(mgr, std::uint64_t(c + 1), kAlarms));
    // The alarm thread stores some while the cameras are held back.
    int nStored = 0;
    while (nStored < 40) {
        ASSERT_TRUE(WaitUntil([&] { return !mgr.IsPendingEmpty(); }));
        mgr.FreeAlarmNode(mgr.GetAlarmNode());
        ++nStored;
    }
    mgr.HoldAtStop();
    ASSERT_TRUE(WaitUntil([&] { return mgr.GetStopWaitingCount() == kCameras; }));
    EXPECT_EQ(mgr.GetHeldSenderCount(), 0);
    const int nPendingAtStop = mgr.GetPendingCount(ALARM_FACE_SNAP);
    EXPECT_LE(nPendingAtStop, kMark);
    std::vector<int> handed;
    for (auto& ch : channels)
        handed.push_back(ch->Handed());
    // The alarm thread stores what is pending meanwhile; the channels close one after the other,
    // and those not closed yet hand on nothing more.
    while (CAlarmInfoBase* p = mgr.GetAlarmNode()) {
        mgr.FreeAlarmNode(p);
        ++nStored;
    }
    int nClosedCounted = 0;
    for (int c = 0; c < kCameras; ++c) {
        for (int d = c; d < kCameras; ++d)
            EXPECT_EQ(channels[std::size_t(d)]->Handed(), handed[std::size_t(d)]) << d;
        EXPECT_EQ(mgr.GetStopWaitingCount(), kCameras - c);
        mgr.LetCameraGoAtStop(std::uint64_t(c + 1));
        const int n = channels[std::size_t(c)]->Close();
        nClosedCounted += n;
        mgr.CountDroppedAtStop(n);
    }
    mgr.BeginStop();
    channels.clear();
    EXPECT_TRUE(mgr.IsPendingEmpty());
    const int nCounted = mgr.CloseQueue();
    // Dropped by the stop beyond what the channels still held: one sender per camera and what the
    // channels handed on between the let-go and their close, each dropped at once.
    EXPECT_GE(nCounted - nClosedCounted, kCameras);
    EXPECT_EQ(nStored + nCounted, kCameras * kAlarms);
    EXPECT_EQ(log.Containing(QStringLiteral("报警处理线程已结束")).size(), 0u);
    EXPECT_EQ(mgr.GetNodeCount(), mgr.GetFreeCount(ALARM_FACE_SNAP));
}

// While senders are held, captures are given room in the order they asked: one that waits for the
// room of all cameras is passed by no later capture, even of a camera with nothing in the buffers
// whose capture would fit meanwhile; and one that only its own camera's bound holds back holds up no
// other camera (a later capture of another camera that fits is taken at once), and goes in its place
// in line once its camera's room comes back. The consumer takes one node at a time; after each, the
// senders that go are exactly those the order allows, and both bounds hold.
TEST(AlarmBuffers, CapturesGetRoomInTheOrderTheyAskedAndACameraHeldByItsOwnBoundHoldsUpNoOther)
{
    CAlarmBuffManager mgr;
    constexpr std::uint64_t kCamera = 3000, kAll = 8000;
    mgr.SetHoldSenders(TRUE, CAlarmBuffManager::ALARM_HOLD_MARK, kCamera, kAll);
    ASSERT_LT(kAll / CAlarmBuffManager::ALARM_HOLD_MARK, 1000u) << "a capture of 1000 bytes is to count as 1000";
    auto check = [&] {
        for (std::uint64_t camera = 1; camera <= 6; ++camera)
            EXPECT_LE(mgr.GetCameraBytes(camera), kCamera) << camera;
        EXPECT_LE(mgr.GetAllBytes(), kAll);
    };
    // Cameras 1 and 2 fill 6000 of 8000; camera 1 its bound.
    for (std::uint64_t camera : {1, 1, 1, 2, 2, 2})
        ASSERT_NO_FATAL_FAILURE(Queue(mgr, camera));
    // Camera 1's next capture waits for its own camera's room; camera 6's, asked after it, is taken.
    CSender ownBound(mgr, 1);
    ASSERT_TRUE(WaitHeld(mgr, 1));
    ASSERT_NO_FATAL_FAILURE(Queue(mgr, 6));
    EXPECT_EQ(mgr.GetAllBytes(), 7000u);
    // Camera 3's capture of 2500 waits for the room of all; cameras 4 and 5, with nothing in the
    // buffers, wait behind it, though camera 4's would fit now.
    CSender large(mgr, 3, 2500);
    ASSERT_TRUE(WaitHeld(mgr, 2));
    CSender behind1(mgr, 4);
    ASSERT_TRUE(WaitHeld(mgr, 3));
    CSender behind2(mgr, 5);
    ASSERT_TRUE(WaitHeld(mgr, 4));
    check();

    // Each node taken (the oldest first: camera 1's three, then camera 2's) gives 1000 back.
    struct Step {
        const CSender* goes; // the sender that goes after this take, or none
        int stillHeld;
    };
    const Step steps[] = {
        {&ownBound, 3}, // its camera's room is back and the room of all has it: first in line
        {nullptr, 3},   // 7000 held: camera 3's 2500 does not fit, camera 4's would but waits behind it
        {&large, 2},    // 5000 held: camera 3's goes; camera 4's then does not fit
        {&behind1, 1},
        {&behind2, 0},
    };
    std::vector<const CSender*> gone;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        CAlarmInfoBase* p = mgr.GetAlarmNode();
        ASSERT_NE(p, nullptr);
        mgr.FreeAlarmNode(p);
        // Who goes is decided as the node's room comes back.
        EXPECT_EQ(mgr.GetHeldSenderCount(), steps[i].stillHeld);
        if (steps[i].goes) {
            ASSERT_TRUE(WaitUntil([&] { return steps[i].goes->Done(); }));
            gone.push_back(steps[i].goes);
        }
        for (const CSender* s : {&ownBound, &large, &behind1, &behind2})
            EXPECT_EQ(s->Done(), std::find(gone.begin(), gone.end(), s) != gone.end());
        check();
    }
    while (CAlarmInfoBase* p = mgr.GetAlarmNode())
        mgr.FreeAlarmNode(p);
    EXPECT_EQ(mgr.GetAllBytes(), 0u);
}
