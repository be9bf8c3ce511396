// The road of an alarm from an emulated device through the device library, the alarm buffers and
// the alarm thread into the stores, the speech queue and the main window.
#include "alarm_e2e_util.h"
#include "SQLiteResStore.h"
#include "file_size_limit.h"
#include "icon_craft.h"
#include <gtest/gtest.h>
#include <QRegularExpression>
#include <vplat/picture.h>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include "UtilFunction.h"
#include "jpeg_craft.h"
#include "decode_budget.h"
#include "device_bounds.h"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using e2e::Bytes;
using e2e::CAlarmSite;
using e2e::CGotAlarm;

namespace {

// A main window on a thread of its own that takes no messages until End (or its end).
class CStuckWindow {
public:
    CStuckWindow()
        : m_Thread([this] {
              e2e::CAlarmWindow window;
              std::unique_lock<std::mutex> l(m_Mu);
              m_hWnd = window.GetSafeHwnd();
              m_Cv.notify_all();
              m_Cv.wait(l, [this] { return m_bEnd; });
          })
    {
        std::unique_lock<std::mutex> l(m_Mu);
        m_Cv.wait(l, [this] { return m_hWnd != 0; });
    }
    ~CStuckWindow() { End(); }

    HWND Hwnd() const { return m_hWnd; }

    void End()
    {
        {
            std::lock_guard<std::mutex> l(m_Mu);
            m_bEnd = true;
        }
        m_Cv.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    std::mutex m_Mu;
    std::condition_variable m_Cv;
    bool m_bEnd = false;
    HWND m_hWnd = 0;
    std::thread m_Thread;
};


QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool IsGreen(QRgb c)
{
    return qGreen(c) > 170 && qRed(c) < 110 && qBlue(c) < 110;
}

class AlarmRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(site.Start(&err)) << err;
    }

    // The region "一楼(东)" with the armed monitoring points: channel 1 of the type-70 camera,
    // channel 33 of the analysis server and channel 1 of the plain camera.
    void BuildTree()
    {
        nRegion = site.AddRegion(QStringLiteral("一楼(东)"));
        ASSERT_GE(nRegion, 0);
        nCam70Chan = site.AddChannel(nRegion, QStringLiteral("大门（北）"), CAlarmSite::CAM70, 1);
        nServerChan = site.AddChannel(nRegion, QStringLiteral("服务器通道"), CAlarmSite::SERVER, 33);
        nCamChan = site.AddChannel(nRegion, QStringLiteral("后门"), CAlarmSite::CAM, 1);
        ASSERT_GE(nCam70Chan, 0);
        ASSERT_GE(nServerChan, 0);
        ASSERT_GE(nCamChan, 0);
    }

    // More captures than the alarm buffers take while the alarm thread stands still: the rest wait
    // for room on the camera's held callback and in the device library's backlog of its channel
    // (which reads on into memory and disk once the program has taken nothing for its hold bound).
    static constexpr int kBurst = 2 * CAlarmBuffManager::ALARM_HOLD_MARK;

    // One capture stored and waiting in its hand-over to a main window that takes no messages, a
    // burst behind it, pending, held and in the device library; then the program's end as the main
    // window makes it (the channels closed before the callback is cleared), storing for at most
    // nStoreMs. The rows stored and the alarms logged as dropped.
    void StopWithBurstPending(DWORD nStoreMs, int& nStored, int& nDropped)
    {
        // The channel holds its camera back no longer than a second while the program takes none of
        // its captures, then reads on: the burst is in the program, not left to the camera.
        vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 1000; });
        vtest::CLibrarySpillFolder spill;
        ASSERT_TRUE(spill.IsSet());
        BuildTree();
        CAlarmProcessor& proc = site.MakeProcessor();
        proc.m_nStopStoreMs = nStoreMs;
        proc.m_nNewAlarmWaitMs = INFINITE; // the hand-over waits until the stop releases it
        CAlarmBuffManager* pBuff = proc.GetAlarmBuffManager();
        CStuckWindow stuck;
        const HWND hStuck = stuck.Hwnd();
        vmsg::SetMainWindow(hStuck);
        ASSERT_TRUE(site.StartThreads());
        site.m_Emu.InjectFaceSnap(CAlarmSite::CAM70, vemu::CFaceSnapOptions{1});
        EXPECT_TRUE(vmsg::WaitForPendingSends(hStuck, 1, 30000));
        EXPECT_EQ(site.m_Emu.InjectBurst(CAlarmSite::CAM70, kBurst), std::uint64_t(kBurst));
        // Every capture is in the program: handed to the callback (one of them held) or read into
        // the channel's backlog.
        auto inProgram = [&] {
            return site.m_nCallbacks.load() + pBuff->GetHeldSenderCount() + int(site.Backlog(CAlarmSite::CAM70).dwAlarms);
        };
        EXPECT_TRUE(WaitWhileMoving([&] { return std::pair(inProgram(), site.m_nCallbacks.load()); },
                                    [&] { return inProgram() == 1 + kBurst && pBuff->GetHeldSenderCount() == 1; }))
            << site.m_nCallbacks.load() << " callbacks, " << pBuff->GetHeldSenderCount() << " held, "
            << site.Backlog(CAlarmSite::CAM70).dwAlarms << " in the backlog";
        EXPECT_GT(site.Backlog(CAlarmSite::CAM70).dwAlarms, 0u);

        EXPECT_TRUE(proc.EndAlarmRoad([this] { return site.CloseAlarmChannels(); }));
        stuck.End();
        vmsg::SetMainWindow(0);
        EXPECT_TRUE(pBuff->IsPendingEmpty());
        EXPECT_EQ(pBuff->GetFreeCount(ALARM_FACE_SNAP), pBuff->GetNodeCount());
        nStored = e2e::CountRows("IPCSnapFace.db", "IPCSnapFace");
        ASSERT_TRUE(e2e::WaitFor([&] { return log.Count(QStringLiteral("报警处理线程结束"), LOG_MESSAGE) == 1; }));
        nDropped = SumLogged(QStringLiteral("^报警处理线程结束, (\\d+) 条已收到的报警未及存储, 已丢弃$"), LOG_EXCEPTION);
    }

    // The type-70 camera kept the alarm channel it had when it had made nConnections connections:
    // it never gave it up, nor did the library open it again.
    void ExpectCam70KeptItsLink(std::uint64_t nConnections)
    {
        const vemu::CCounters c = site.m_Emu.Counters(CAlarmSite::CAM70);
        EXPECT_EQ(c.connections, nConnections);
        EXPECT_EQ(c.undeliveredAlarms, 0u);
        EXPECT_EQ(c.openAlarmChannels, 1);
    }

    // Waits, without running this thread's messages, until a device callback is held at the mark
    // (TRUE) or nTotal alarms were delivered; the hang guard counts from the last alarm delivered.
    bool WaitHeldOrDelivered(int nTotal)
    {
        CAlarmBuffManager* pBuff = site.m_pProcessor->GetAlarmBuffManager();
        using Clock = std::chrono::steady_clock;
        int nLast = -1;
        Clock::time_point guard;
        while (pBuff->GetHeldSenderCount() == 0 && site.m_nCallbacks.load() < nTotal) {
            if (site.m_nCallbacks.load() != nLast) {
                nLast = site.m_nCallbacks.load();
                guard = Clock::now() + std::chrono::minutes(1);
            } else if (Clock::now() > guard) {
                break;
            }
            std::this_thread::yield();
        }
        return pBuff->GetHeldSenderCount() > 0;
    }

    // The numbers the log lines matching pattern (its first group) give, added up; each such line
    // at the level given.
    int SumLogged(const QString& pattern, int nLevel)
    {
        const QRegularExpression re(pattern);
        int nSum = 0;
        for (const CxLogRecord& r : log.Records()) {
            if (const QRegularExpressionMatch m = re.match(r.text); m.hasMatch()) {
                EXPECT_EQ(r.level, nLevel) << r.text.toStdString();
                nSum += m.captured(1).toInt();
            }
        }
        return nSum;
    }

    // Captures the device library discarded at the door, as logged for each stretch of them (the
    // device's name and address before the number); the lines in *pLines.
    int LoggedDiscarded(int* pLines = nullptr)
    {
        if (pLines)
            *pLines = int(log.Containing(QStringLiteral("条报警在接收时已丢弃")).size());
        return SumLogged(QStringLiteral("^设备 .*报警处理不及, (\\d+) 条报警在接收时已丢弃$"), LOG_EXCEPTION);
    }

    // Waits, running this thread's messages, until done() holds; the hang guard counts from the
    // last change of progress().
    template <class Progress>
    static bool WaitWhileMoving(Progress progress, const std::function<bool()>& done)
    {
        for (auto last = progress(); !done(); last = progress())
            if (!e2e::WaitFor([&] { return done() || progress() != last; }))
                return false;
        return true;
    }

    CAlarmSite site;
    alarmtest::CLogCollector log;
    int nRegion = -1;
    int nCam70Chan = -1;
    int nServerChan = -1;
    int nCamChan = -1;
};

TEST_F(AlarmRoadTest, ArmedChannelsReachWindowAndStores)
{
    BuildTree();
    CSysSetting* pSetting = CSysSetting::GetInstance();
    pSetting->m_bAlarmSoundEnable = TRUE;
    pSetting->m_nAlarmSoundMode = 2;
    CAlarmProcessor& proc = site.MakeProcessor();
    std::mutex mu;
    QByteArray spoken;
    proc.GetTtsProcessror().SetPcmObserver([&](const QByteArray& pcm, int) {
        std::lock_guard<std::mutex> l(mu);
        spoken += pcm;
    });
    ASSERT_TRUE(site.StartThreads());

    vemu::CEmulator& emu = site.m_Emu;
    const vemu::CFaceSnapOptions chan1{1};
    const vemu::CFaceSnapOptions chan2{2};
    const vemu::CFaceSnapOptions chan33{33};
    vemu::CFaceSnapOptions noFace;
    noFace.channel = 1;
    noFace.withFace = false;
    vemu::CFaceSnapOptions nothing = noFace;
    nothing.withBackground = false;

    const vemu::CFaceSnapSent boxed = emu.InjectFaceSnap(CAlarmSite::CAM70, chan1);
    emu.InjectFaceSnap(CAlarmSite::CAM70, chan2);               // not armed
    const vemu::CFaceSnapSent serverFace = emu.InjectFaceSnap(CAlarmSite::SERVER, chan33);
    const vemu::CMatchSent match = emu.InjectMatch(CAlarmSite::SERVER, 33);
    emu.InjectMatch(CAlarmSite::SERVER, 34);                    // not armed
    const vemu::CFaceSnapSent cut = emu.InjectFaceSnap(CAlarmSite::CAM, noFace);
    const vemu::CFaceSnapSent bare = emu.InjectFaceSnap(CAlarmSite::CAM, nothing);
    emu.InjectFaceSnap(CAlarmSite::STRANGER);                   // sender not listed
    emu.InjectMatch(CAlarmSite::STRANGER);
    ASSERT_TRUE(site.WaitSettled(9));

    // Exactly the alarms of armed channels, nothing of the stranger.
    const std::vector<CGotAlarm>& got = site.m_Window.m_got;
    std::multiset<std::tuple<int, QString, int, DWORD>> seen;
    for (const CGotAlarm& g : got)
        seen.insert({g.nType, g.strDevID, g.nChannel, g.dwPicID});
    const QString* ids = site.m_DevIDs;
    const std::multiset<std::tuple<int, QString, int, DWORD>> expected{
        {ALARM_FACE_SNAP, ids[CAlarmSite::CAM70], 1, boxed.record.dwFacePicID},
        {ALARM_FACE_SNAP, ids[CAlarmSite::SERVER], 33, serverFace.record.dwFacePicID},
        {ALARM_SNAP_MATCH, ids[CAlarmSite::SERVER], 33, match.record.dwSnapFacePicID},
        {ALARM_FACE_SNAP, ids[CAlarmSite::CAM], 1, cut.record.dwFacePicID},
        {ALARM_FACE_SNAP, ids[CAlarmSite::CAM], 1, bare.record.dwFacePicID}};
    EXPECT_EQ(seen, expected);
    auto find = [&](const QString& devID, DWORD picID) -> const CGotAlarm* {
        for (const CGotAlarm& g : got)
            if (g.strDevID == devID && g.dwPicID == picID)
                return &g;
        return nullptr;
    };

    // Type-70 capture: stored, face as sent, background re-encoded with the green face box.
    const CGotAlarm* pBoxed = find(ids[CAlarmSite::CAM70], boxed.record.dwFacePicID);
    ASSERT_NE(pBoxed, nullptr);
    EXPECT_GT(pBoxed->nSnapRowID, 0);
    EXPECT_EQ(pBoxed->face, Bytes(boxed.face));
    EXPECT_EQ(FileBytes(pBoxed->strFacePicFile), Bytes(boxed.face));
    EXPECT_NE(pBoxed->background, Bytes(boxed.background));
    const QImage boxedPic = vpic::Decode(pBoxed->background.constData(), std::size_t(pBoxed->background.size()));
    const QImage sentPic = vpic::Decode(boxed.background.data(), boxed.background.size());
    ASSERT_FALSE(boxedPic.isNull());
    ASSERT_EQ(boxedPic.size(), sentPic.size());
    const QRect box = CAlarmProcessor::ClipToPicture(
        CAlarmProcessor::FaceBoxRect(boxed.record.struTargetRect, sentPic.width(), sentPic.height()), sentPic.width(),
        sentPic.height());
    ASSERT_FALSE(box.isEmpty());
    const QPoint onEdge(box.center().x(), box.top());
    EXPECT_TRUE(IsGreen(boxedPic.pixel(onEdge)));
    EXPECT_FALSE(IsGreen(sentPic.pixel(onEdge)));
    EXPECT_EQ(FileBytes(TestStores().m_IPCSnapStore.GetBackgroundPicFileByID(pBoxed->nSnapRowID)), pBoxed->background);

    // Analysis server capture: shown, kept on the server.
    const CGotAlarm* pServerFace = find(ids[CAlarmSite::SERVER], serverFace.record.dwFacePicID);
    ASSERT_NE(pServerFace, nullptr);
    EXPECT_EQ(pServerFace->nSnapRowID, 0);
    EXPECT_TRUE(pServerFace->strFacePicFile.isEmpty());
    EXPECT_EQ(pServerFace->face, Bytes(serverFace.face));

    // Capture without face picture: one cut from the background; the plain camera's background
    // arrives as sent.
    const CGotAlarm* pCut = find(ids[CAlarmSite::CAM], cut.record.dwFacePicID);
    ASSERT_NE(pCut, nullptr);
    EXPECT_EQ(pCut->background, Bytes(cut.background));
    const QImage cutFace = vpic::Decode(pCut->face.constData(), std::size_t(pCut->face.size()));
    ASSERT_FALSE(cutFace.isNull());
    const QImage cutScene = vpic::Decode(cut.background.data(), cut.background.size());
    const QRect area = vpic::ClampRect(
        CAlarmProcessor::FractionRect(cut.record.struFaceRect, cutScene.width(), cutScene.height()), cutScene.size());
    EXPECT_EQ(cutFace.size(), area.size());
    EXPECT_EQ(FileBytes(pCut->strFacePicFile), pCut->face);
    const CGotAlarm* pBare = find(ids[CAlarmSite::CAM], bare.record.dwFacePicID);
    ASSERT_NE(pBare, nullptr);
    EXPECT_TRUE(pBare->face.isEmpty());
    EXPECT_TRUE(pBare->background.isEmpty());

    // Rows: the three camera captures; the server's match with both pictures.
    EXPECT_EQ(e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"), 3);
    const CGotAlarm* pMatch = find(ids[CAlarmSite::SERVER], match.record.dwSnapFacePicID);
    ASSERT_NE(pMatch, nullptr);
    EXPECT_EQ(e2e::CountRows("ResStore.db", "SnapMatchAlarm"), 1);
    CMatchAlarmRecord stored;
    ASSERT_TRUE(TestStores().m_ResStore.GetSnapMatchAlarmByID(pMatch->nAlarmID, &stored));
    EXPECT_EQ(stored.m_strDevID, ids[CAlarmSite::SERVER]);
    EXPECT_EQ(stored.m_nChannel, 33);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.m_SnapPic.m_pData.get()), stored.m_SnapPic.m_nLength),
              Bytes(match.snap));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.m_BlackListPic.m_pData.get()),
                         stored.m_BlackListPic.m_nLength),
              Bytes(match.blacklist));
    EXPECT_STREQ(stored.m_szName, match.record.struPerson.sName);

    // The match is announced: the synthesized announcement of its monitoring point (the engine
    // may differ by a few samples between two runs of one text).
    const QString announcement =
        CTtsProcessror::FormatAlarmText(QStringLiteral("一楼(东)"), QStringLiteral("服务器通道"), match.record.fSimilarity);
    QByteArray expectedPcm;
    int nRate = 0;
    const QString voice = CTtsProcessror::IsVoiceInstalled(pSetting->GetTTSSoundName()) ? pSetting->GetTTSSoundName()
                                                                                         : QString();
    ASSERT_TRUE(CTtsProcessror::SynthesizeText(voice, announcement, expectedPcm, nRate));
    const qsizetype nTolerance = expectedPcm.size() / 100;
    ASSERT_TRUE(e2e::WaitFor([&] {
        std::lock_guard<std::mutex> l(mu);
        return spoken.size() >= expectedPcm.size() - nTolerance;
    })) << spoken.size() << " of " << expectedPcm.size();
    EXPECT_EQ(proc.GetTtsProcessror().GetQueuedTextCount(), 0);
    std::lock_guard<std::mutex> l(mu);
    EXPECT_LE(std::abs(spoken.size() - expectedPcm.size()), nTolerance);
}

TEST_F(AlarmRoadTest, PendingCapturesGoBeforeMatches)
{
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    // Nothing is taken off the queues until the alarm thread starts.
    std::vector<DWORD> matches;
    std::vector<DWORD> faces;
    for (int i = 0; i < 3; ++i)
        matches.push_back(site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33).record.dwSnapFacePicID);
    const vemu::CFaceSnapOptions chan1{1};
    for (int i = 0; i < 3; ++i)
        faces.push_back(site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1).record.dwFacePicID);
    ASSERT_TRUE(site.WaitCallbacks(6));
    EXPECT_EQ(proc.GetAlarmBuffManager()->GetPendingCount(ALARM_SNAP_MATCH), 3);
    EXPECT_EQ(proc.GetAlarmBuffManager()->GetPendingCount(ALARM_FACE_SNAP), 3);

    ASSERT_TRUE(site.StartThreads());
    ASSERT_TRUE(site.WaitSettled(6));
    std::vector<std::pair<int, DWORD>> order;
    for (const CGotAlarm& g : site.m_Window.m_got)
        order.push_back({g.nType, g.dwPicID});
    const std::vector<std::pair<int, DWORD>> expected{
        {ALARM_FACE_SNAP, faces[0]},   {ALARM_FACE_SNAP, faces[1]},   {ALARM_FACE_SNAP, faces[2]},
        {ALARM_SNAP_MATCH, matches[0]}, {ALARM_SNAP_MATCH, matches[1]}, {ALARM_SNAP_MATCH, matches[2]}};
    EXPECT_EQ(order, expected);
}

TEST_F(AlarmRoadTest, BurstBeyondTwoHundredPendingIsDroppedWithLogLines)
{
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    CAlarmBuffManager* pBuff = proc.GetAlarmBuffManager();
    // The alarm thread is not running: every accepted capture stays pending.
    site.m_Emu.InjectBurst(CAlarmSite::CAM70, 205);
    ASSERT_TRUE(site.WaitCallbacks(205));
    EXPECT_EQ(pBuff->GetPendingCount(ALARM_FACE_SNAP), 201);
    EXPECT_EQ(pBuff->GetNodeCount(), 201);
    ASSERT_TRUE(e2e::WaitFor([&] { return log.Count(QStringLiteral("获取空闲人脸抓拍报警节点失败")) == 4; }));
    EXPECT_EQ(log.Count(QStringLiteral("人脸抓拍报警节点缓冲区满 (MAX SIZE = 200)"), LOG_EXCEPTION), 4);
    EXPECT_EQ(log.Count(QStringLiteral("申请人脸抓拍报警结构缓冲区失败"), LOG_EXCEPTION), 4);
    EXPECT_EQ(log.Count(QStringLiteral("获取空闲人脸抓拍报警节点失败"), LOG_EXCEPTION), 4);

    // A match alarm still finds room.
    site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33);
    ASSERT_TRUE(site.WaitCallbacks(206));
    EXPECT_EQ(pBuff->GetPendingCount(ALARM_SNAP_MATCH), 1);

    // Once the thread runs, every accepted alarm is shown and every node is free again.
    ASSERT_TRUE(site.StartThreads());
    ASSERT_TRUE(site.WaitSettled(206));
    EXPECT_EQ(site.m_Window.m_got.size(), 202u);
    EXPECT_EQ(pBuff->GetFreeCount(ALARM_FACE_SNAP), 201);
    EXPECT_EQ(log.Count(QStringLiteral("人脸比对报警节点缓冲区满 (MAX SIZE = 200)")), 0);
}

// A camera that sends faster than the alarm thread takes its captures is held back: the callback
// thread waits for room in the alarm buffers instead of queueing up to the limit, where captures
// would be refused. The main window here takes each alarm only once the camera's callback is held
// or every capture has arrived, so a backlog builds as fast as the camera can send. The pending
// nodes never pass the mark, nothing is discarded, and the holds are logged as a delay.
TEST_F(AlarmRoadTest, CameraFasterThanTheAlarmThreadIsHeldBackNotRefused)
{
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    CAlarmBuffManager* pBuff = proc.GetAlarmBuffManager();
    constexpr int kTotal = 2 * CAlarmBuffManager::ALARM_BUFF_MAX_SIZE + 50;
    int nMaxPending = 0;
    bool bSawHeld = false;
    site.m_Window.m_bKeepPictures = false;
    site.m_Window.m_onGot = [&] {
        nMaxPending = std::max(nMaxPending, pBuff->GetPendingCount(ALARM_FACE_SNAP));
        bSawHeld = WaitHeldOrDelivered(kTotal) || bSawHeld;
    };
    // The callback uses this body's variables: it goes with them, also when an assertion ends the
    // test early (the fixture's end still delivers alarms to the window).
    const auto dropOnGot = qScopeGuard([this] { site.m_Window.m_onGot = nullptr; });
    ASSERT_TRUE(site.StartThreads());
    const std::uint64_t nConnections = site.m_Emu.Counters(CAlarmSite::CAM70).connections;
    std::uint64_t nWritten = 0;
    std::thread camera([&] { nWritten = site.m_Emu.InjectBurst(CAlarmSite::CAM70, kTotal); });
    const bool bSettled = site.WaitSettled(kTotal);
    camera.join();
    EXPECT_EQ(nWritten, std::uint64_t(kTotal));
    ExpectCam70KeptItsLink(nConnections);
    ASSERT_TRUE(bSettled);
    EXPECT_EQ(site.m_Window.m_got.size(), std::size_t(kTotal));
    EXPECT_TRUE(bSawHeld);
    EXPECT_LE(nMaxPending, CAlarmBuffManager::ALARM_HOLD_MARK);
    EXPECT_EQ(log.Count(QStringLiteral("获取空闲人脸抓拍报警节点失败")), 0);
    EXPECT_EQ(LoggedDiscarded(), 0);
    EXPECT_GE(log.Count(QStringLiteral("报警处理线程处理不及, 后续报警暂缓接收, 设备等待发送"), LOG_WARNING), 1);
    EXPECT_EQ(e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"), kTotal);
}

// The camera gives up an alarm channel it cannot send on for its send bound, ten seconds as a real
// camera does.
class AlarmLinkTest : public AlarmRoadTest {
protected:
    void SetUp() override
    {
        site.m_nCam70WriteTimeoutMs = 10000;
        AlarmRoadTest::SetUp();
    }
};

// A client far slower than its camera: the main window takes nothing (its thread runs no message,
// as under a long modal operation, and the hand-over waits for it) while the camera sends a burst
// of more than twice the pending limit. The alarm thread waits in its first hand-over, the camera's
// callback is held once its captures fill the camera's room in the alarm buffers; its alarm channel
// holds the camera back for the hold bound (the program took nothing since), then reads the rest
// into the device library's memory and, beyond it, its spill folder: the camera writes the whole
// burst without giving the channel up. Once the window runs again, every capture is stored and
// shown in order, none refused, none discarded, and the camera still has the channel it had.
TEST_F(AlarmLinkTest, AWindowThatTakesNothingForLongDoesNotCostTheCameraItsLink)
{
    // Held back for less than the camera gives a channel up for (10 s), as with the library's own.
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 2000; });
    vtest::CLibrarySpillFolder spill;
    ASSERT_TRUE(spill.IsSet());
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    CAlarmBuffManager* pBuff = proc.GetAlarmBuffManager();
    constexpr int kTotal = 2 * CAlarmBuffManager::ALARM_BUFF_MAX_SIZE + 50;
    site.m_Window.m_bKeepPictures = false;
    ASSERT_TRUE(site.StartThreads());
    const std::uint64_t nConnections = site.m_Emu.Counters(CAlarmSite::CAM70).connections;

    // This thread, the window's, runs no message until the camera has written the burst and its
    // callback is held.
    const std::uint64_t nWritten = site.m_Emu.InjectBurst(CAlarmSite::CAM70, kTotal);
    EXPECT_EQ(nWritten, std::uint64_t(kTotal));
    EXPECT_TRUE(WaitHeldOrDelivered(kTotal));
    EXPECT_GT(pBuff->GetPendingCount(ALARM_FACE_SNAP), 0);
    EXPECT_LE(pBuff->GetPendingCount(ALARM_FACE_SNAP), CAlarmBuffManager::ALARM_HOLD_MARK);

    ASSERT_TRUE(site.WaitSettled(kTotal));
    ASSERT_EQ(site.m_Window.m_got.size(), std::size_t(kTotal));
    for (int i = 1; i < kTotal; ++i)
        EXPECT_EQ(site.m_Window.m_got[std::size_t(i)].dwPicID, site.m_Window.m_got[0].dwPicID + DWORD(i)) << i;
    EXPECT_EQ(e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"), kTotal);
    EXPECT_EQ(log.Count(QStringLiteral("获取空闲人脸抓拍报警节点失败")), 0);
    EXPECT_EQ(LoggedDiscarded(), 0);
    ExpectCam70KeptItsLink(nConnections);
}

// The captures of one camera as the main window was handed them.
int GotFrom(const CAlarmSite& site, int dev)
{
    int n = 0;
    for (const CGotAlarm& g : site.m_Window.m_got)
        n += g.strDevID == site.m_DevIDs[dev] ? 1 : 0;
    return n;
}

// A camera whose captures the program takes none of for longer than the device library's hold
// bound (the main window runs no message and the alarm thread waits in its first hand-over): once
// the camera's room in the alarm buffers and its channel's room (memory alone here: no disk) are
// full and its next capture has waited the hold bound, the channel reads and discards what the
// camera sends, and the camera keeps sending on its link. When the window answers, every capture kept is stored and shown, and
// those discarded are logged with their number and the camera, one line for each stretch of
// discarding: every capture the camera wrote is one or the other, counted once. (A stretch ends
// when room frees, so there may be more than one: once the hand-over bound has passed, the alarm
// thread stores what it holds while the window still runs nothing, and a process not scheduled
// for a while lets both bounds pass at once.)
TEST_F(AlarmRoadTest, CapturesTheProgramCannotTakeAreDiscardedAtTheDoorAndCountedOnce)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 500; });
    vtest::CLibraryBacklogBounds backlog(1u << 20, 4u << 20); // fewer captures fill it
    vtest::CLibrarySpillBound noDisk(0);
    BuildTree();
    site.MakeProcessor();
    site.m_Window.m_bKeepPictures = false;
    ASSERT_TRUE(site.StartThreads());
    const std::uint64_t nConnections = site.m_Emu.Counters(CAlarmSite::CAM70).connections;

    // This thread, the window's, runs no message until the camera has sent all.
    const vemu::CFaceSnapOptions chan1{1};
    int nWritten = 0;
    for (int i = 0; i < 200000 && site.Backlog(CAlarmSite::CAM70).dwDiscarded == 0; ++i)
        nWritten += site.m_Emu.InjectFaceSnap(CAlarmSite::CAM70, chan1).delivered;
    ASSERT_GT(site.Backlog(CAlarmSite::CAM70).dwDiscarded, 0u);
    for (int i = 0; i < 50; ++i)
        nWritten += site.m_Emu.InjectFaceSnap(CAlarmSite::CAM70, chan1).delivered;

    auto rows = [] { return e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"); };
    ASSERT_TRUE(WaitWhileMoving([&] { return std::pair(rows(), site.m_nCallbacks.load()); },
                                [&] { return rows() + LoggedDiscarded() == nWritten; }))
        << rows() << " stored, " << LoggedDiscarded() << " discarded of " << nWritten;
    int nLines = 0;
    const int nDiscarded = LoggedDiscarded(&nLines);
    EXPECT_GE(nLines, 1);
    EXPECT_EQ(std::uint32_t(nDiscarded), site.Backlog(CAlarmSite::CAM70).dwDiscarded);
    EXPECT_EQ(log.Containing(QStringLiteral("设备 cam70(")).size(), std::size_t(nLines));
    EXPECT_TRUE(e2e::WaitFor([&] { return GotFrom(site, CAlarmSite::CAM70) == rows(); }));
    EXPECT_EQ(log.Count(QStringLiteral("获取空闲人脸抓拍报警节点失败")), 0);
    ExpectCam70KeptItsLink(nConnections);
}

// A camera that floods the program with large captures as fast as it can, beside a camera that
// sends ordinary ones, while the program takes nothing for a while: the flood fills no more than
// its own room in the device library (its share of memory and what the others leave of the rest,
// then its disk room, the largest alarm), and the rest of it is discarded at the door; the other
// camera's captures each find room in its own share of memory or on disk, none is discarded, and
// all are stored once the program takes again. Both cameras keep their links.
class AlarmFloodTest : public AlarmRoadTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        // Not a picture: the capture work refuses it at once and keeps it as sent.
        QFile f(m_Dir.filePath(QStringLiteral("flood.bin")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(1 << 20, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) >> 3);
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        site.m_fnSpec = [path = f.fileName().toStdString()](int dev, vemu::CDeviceSpec& spec) {
            if (dev == CAlarmSite::CAM70)
                spec.backgroundFile = path;
        };
        AlarmRoadTest::SetUp();
    }

    QTemporaryDir m_Dir;
};

TEST_F(AlarmFloodTest, AFloodingCameraCostsAnotherCameraNothing)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 500; });
    // One camera could fill the device library's memory whole here: only the other camera's share
    // keeps its room, and its own disk room the rest of its captures.
    vtest::CLibraryBacklogBounds backlog(4u << 20, 4u << 20);
    vtest::CLibrarySpillFolder spill;
    ASSERT_TRUE(spill.IsSet());
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    site.m_Window.m_bKeepPictures = false;
    ASSERT_TRUE(site.StartThreads());
    proc.GetAlarmBuffManager()->SetHoldSenders(TRUE, CAlarmBuffManager::ALARM_HOLD_MARK, 16u << 20, 16u << 20);
    const std::uint64_t nFloodConnections = site.m_Emu.Counters(CAlarmSite::CAM70).connections;
    const std::uint64_t nOtherConnections = site.m_Emu.Counters(CAlarmSite::CAM).connections;

    // The flood, on a thread of its own, until the other camera has sent its captures. This
    // thread, the window's, runs no message meanwhile.
    std::atomic<bool> bStop{false};
    std::atomic<int> nFlood{0};
    std::thread flood([&] {
        const vemu::CFaceSnapOptions chan1{1};
        while (!bStop)
            nFlood += site.m_Emu.InjectFaceSnap(CAlarmSite::CAM70, chan1).delivered;
    });
    const auto floodEnds = qScopeGuard([&] {
        bStop = true;
        if (flood.joinable())
            flood.join();
    });
    // The flood fills its room and is discarded at the door.
    auto discarded = [&] { return site.Backlog(CAlarmSite::CAM70).dwDiscarded; };
    ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return nFlood.load(); }, [&] { return discarded() > 0; }));
    // Meanwhile every capture of the other camera reaches the device library and is kept there (in
    // its share of memory, beyond it on disk), none discarded: its camera writes each at once.
    constexpr int kOther = 12;
    for (int i = 0; i < kOther; ++i)
        ASSERT_EQ(site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, vemu::CFaceSnapOptions{1}).delivered, 1);
    // ... while the flood is still discarded.
    const std::uint32_t nDiscardedMeanwhile = discarded();
    ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return nFlood.load(); }, [&] { return discarded() > nDiscardedMeanwhile; }));
    EXPECT_EQ(site.Backlog(CAlarmSite::CAM).dwDiscarded, 0u);
    bStop = true;
    flood.join();

    auto rows = [] { return e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"); };
    ASSERT_TRUE(WaitWhileMoving([&] { return std::pair(rows(), site.m_nCallbacks.load()); }, [&] {
        return GotFrom(site, CAlarmSite::CAM) == kOther && GotFrom(site, CAlarmSite::CAM70) + LoggedDiscarded() == nFlood;
    })) << GotFrom(site, CAlarmSite::CAM) << " of " << kOther << "; flood " << GotFrom(site, CAlarmSite::CAM70)
        << " shown, " << LoggedDiscarded() << " discarded of " << nFlood.load();
    EXPECT_GT(LoggedDiscarded(), 0);
    EXPECT_EQ(log.Containing(QStringLiteral("设备 cam(")).size(), 0u);
    EXPECT_EQ(site.Backlog(CAlarmSite::CAM).dwDiscarded, 0u);
    EXPECT_EQ(rows(), kOther + GotFrom(site, CAlarmSite::CAM70));
    EXPECT_EQ(site.m_Emu.Counters(CAlarmSite::CAM70).connections, nFloodConnections);
    EXPECT_EQ(site.m_Emu.Counters(CAlarmSite::CAM).connections, nOtherConnections);
}

// The main window's thread is busy for a long while (held on an event until a whole burst has
// been offered and stored): the alarm thread gives the hand-over up at its bound and stores every
// capture; none is refused at the limit of pending nodes. Once the window answers, every capture
// of the burst is shown, in order, with one ordinary log line and nothing logged as a fault; the
// next alarm is handed over on time again.
TEST_F(AlarmRoadTest, BusyMainWindowDoesNotStopTheStoringAndShowsTheAlarmsWhenItAnswers)
{
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    proc.m_nNewAlarmWaitMs = CAlarmProcessor::NEW_ALARM_SEND_WAIT_MS;
    CAlarmBuffManager* pBuff = proc.GetAlarmBuffManager();
    constexpr int kTotal = 2 * CAlarmBuffManager::ALARM_BUFF_MAX_SIZE + 50;
    static_assert(kTotal <= CLateAlarmQueue::LATE_ALARM_MAX);
    site.m_Window.m_bKeepPictures = false;
    ASSERT_TRUE(site.StartThreads());
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM70, vemu::CFaceSnapOptions{1});
    ASSERT_TRUE(e2e::WaitFor([&] { return site.m_Window.m_got.size() == 1; }));

    CEvent release(true, false);
    bool bAllStored = false;
    const std::uint64_t nConnections = site.m_Emu.Counters(CAlarmSite::CAM70).connections;
    std::uint64_t nWritten = 0;
    std::thread camera([&] {
        nWritten = site.m_Emu.InjectBurst(CAlarmSite::CAM70, kTotal);
        // Each capture, once stored, waits to be shown late. Each takes the hand-over's bound first,
        // and longer on a slow machine: the hang guard is two minutes without one more.
        CLateAlarmQueue& late = proc.GetLateAlarms();
        bAllStored = true;
        for (int n = late.GetAddedCount(); bAllStored && n < kTotal; n = late.GetAddedCount())
            bAllStored = late.WaitForAdded(n + 1, 120000);
        bAllStored = bAllStored && pBuff->IsPendingEmpty();
        release.Set();
    });
    // This thread, the window's, takes no message until the camera thread lets it go.
    release.Wait(INFINITE);
    camera.join();
    EXPECT_EQ(nWritten, std::uint64_t(kTotal));
    ExpectCam70KeptItsLink(nConnections);
    EXPECT_TRUE(bAllStored);
    EXPECT_EQ(e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"), 1 + kTotal);
    EXPECT_EQ(log.Count(QStringLiteral("获取空闲人脸抓拍报警节点失败")), 0);

    // The window answers again: the burst is shown, in the order it came.
    ASSERT_TRUE(e2e::WaitFor([&] { return site.m_Window.m_got.size() == std::size_t(1 + kTotal); }));
    const std::vector<CGotAlarm>& got = site.m_Window.m_got;
    for (int i = 1; i <= kTotal; ++i) {
        EXPECT_TRUE(got[std::size_t(i)].bLate) << i;
        EXPECT_EQ(got[std::size_t(i)].dwPicID, got[0].dwPicID + DWORD(i)) << i;
        EXPECT_GT(got[std::size_t(i)].nSnapRowID, got[std::size_t(i - 1)].nSnapRowID) << i;
    }
    ASSERT_TRUE(e2e::WaitFor([&] {
        return log.Count(QStringLiteral("主窗口恢复响应, %1 条报警已补充显示").arg(kTotal), LOG_MESSAGE) == 1;
    }));
    for (const CxLogRecord& r : log.Records())
        EXPECT_LT(r.level, LOG_EXCEPTION) << r.text.toStdString();

    // Up to date: the next alarm is handed over on time.
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM70, vemu::CFaceSnapOptions{1});
    ASSERT_TRUE(site.WaitSettled(2 + kTotal));
    ASSERT_EQ(got.size(), std::size_t(2 + kTotal));
    EXPECT_FALSE(got.back().bLate);
    EXPECT_EQ(e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"), 2 + kTotal);
}

// The window's thread is held (as by a dialog that takes long to open) while captures and matches
// arrive one after the other; each is stored, spoken and kept to be shown. Once the window answers,
// the live lists get each of them as they would have got it on time (the capture's row and face
// picture file, the match's stored id and both its pictures), in the order they came, and an
// alarm that comes while they are being shown (the window's thread even running the sends that
// wait for it, as a wait of its own does) is shown after them. With a bound of nMax copies, only
// the newest nMax of the held alarms are shown and the others are counted in a warning.
class LateAlarmTest : public AlarmRoadTest {
protected:
    void HoldWhileAlarmsArrive(int nAlarms, int nMax)
    {
        BuildTree();
        CSysSetting* pSetting = CSysSetting::GetInstance();
        pSetting->m_bAlarmSoundEnable = TRUE;
        pSetting->m_nAlarmSoundMode = 2;
        CAlarmProcessor& proc = site.MakeProcessor();
        proc.m_nNewAlarmWaitMs = CAlarmProcessor::NEW_ALARM_SEND_WAIT_MS;
        CLateAlarmQueue& late = proc.GetLateAlarms();
        late.SetMax(nMax);
        std::atomic<int> nSpoken{0};
        proc.GetTtsProcessror().SetTextObserver([&](const QString&) { ++nSpoken; });
        ASSERT_TRUE(site.StartThreads());
        const HWND hMain = site.m_Window.GetSafeHwnd();
        std::vector<CGotAlarm>& got = site.m_Window.m_got;

        // One on time, then the window's thread is held: it runs no message while it hands in
        // the alarms one by one and waits for each to be stored and kept (not for the window).
        std::vector<std::pair<int, DWORD>> sent; // type and picture id, in the order they came
        sent.push_back({ALARM_SNAP_MATCH, site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33).record.dwSnapFacePicID});
        ASSERT_TRUE(site.WaitSettled(1));
        ASSERT_EQ(got.size(), 1u);
        // On a busy machine even that one may miss its bound and be shown late: the held ones are
        // counted from here.
        const int nLateBefore = late.GetAddedCount();
        int nMatches = 1;
        for (int i = 0; i < nAlarms; ++i) {
            if (i % 3 == 1) {
                sent.push_back({ALARM_SNAP_MATCH, site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33).record.dwSnapFacePicID});
                ++nMatches;
            } else {
                sent.push_back({ALARM_FACE_SNAP,
                                site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, vemu::CFaceSnapOptions{1}).record.dwFacePicID});
            }
            ASSERT_TRUE(late.WaitForAdded(nLateBefore + i + 1, vtest::kHangGuardMs)) << i;
        }
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(e2e::CountRows("ResStore.db", "SnapMatchAlarm"), nMatches);
        EXPECT_EQ(e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"), 1 + nAlarms - nMatches);

        // While the first late alarm is shown, another comes and is dealt with before the window
        // goes on; the sends waiting for the window are run as a wait of the window's thread would.
        bool bProbed = false;
        site.m_Window.m_onGot = [&] {
            if (bProbed || !got.back().bLate)
                return;
            bProbed = true;
            sent.push_back({ALARM_FACE_SNAP,
                            site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, vemu::CFaceSnapOptions{1}).record.dwFacePicID});
            // Kept to be shown late, or (wrongly) handed over at once: either ends the wait.
            for (int n = 0; n < 3000 && !late.WaitForAdded(nLateBefore + nAlarms + 1, 10) && vmsg::PendingSendCount(hMain) == 0; ++n) {
            }
            vmsg::ProcessPendingSends();
        };
        const auto dropOnGot = qScopeGuard([this] { site.m_Window.m_onGot = nullptr; });

        const int nShownLate = std::min(nAlarms, nMax) + 1;
        ASSERT_TRUE(e2e::WaitFor([&] { return got.size() == std::size_t(1 + nShownLate); }));
        ASSERT_TRUE(site.WaitSettled(2 + nAlarms));
        ASSERT_TRUE(bProbed);
        std::vector<std::pair<int, DWORD>> shown;
        for (const CGotAlarm& g : got)
            shown.push_back({g.nType, g.dwPicID});
        // The first on time, the newest nMax of the held ones, then the one that came meanwhile.
        std::vector<std::pair<int, DWORD>> expected{sent.front()};
        expected.insert(expected.end(), sent.end() - 1 - std::min(nAlarms, nMax), sent.end());
        EXPECT_EQ(shown, expected);
        for (std::size_t i = 1; i < got.size(); ++i) {
            const CGotAlarm& g = got[i];
            EXPECT_TRUE(g.bLate) << i;
            EXPECT_FALSE(g.face.isEmpty()) << i;
            if (g.nType == ALARM_FACE_SNAP) {
                EXPECT_GT(g.nSnapRowID, 0) << i;
                EXPECT_EQ(FileBytes(g.strFacePicFile), g.face) << i;
                EXPECT_TRUE(g.background.isEmpty()) << i; // no live list shows it
            } else {
                CMatchAlarmRecord stored;
                ASSERT_TRUE(TestStores().m_ResStore.GetSnapMatchAlarmByID(g.nAlarmID, &stored)) << i;
                EXPECT_EQ(g.face, QByteArray(reinterpret_cast<const char*>(stored.m_SnapPic.m_pData.get()),
                                             stored.m_SnapPic.m_nLength)) << i;
                EXPECT_EQ(g.background, QByteArray(reinterpret_cast<const char*>(stored.m_BlackListPic.m_pData.get()),
                                                   stored.m_BlackListPic.m_nLength)) << i;
            }
        }
        // Every match is announced, held or not (spoken or waiting to be).
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return nSpoken.load() + proc.GetTtsProcessror().GetQueuedTextCount() == nMatches; }));

        // Logged as what it is: the late showing in one ordinary line (in two when the window
        // answered once more in between), what the bound left to the history in a warning.
        const QRegularExpression shownLine(QStringLiteral("^主窗口恢复响应, (\\d+) 条报警已补充显示$"));
        const QRegularExpression droppedLine(
            QStringLiteral("^主窗口长时间未响应, 其间最早的 (\\d+) 条报警未补充显示, 已存储, 可在查询页面查看$"));
        int nLoggedShown = 0, nLoggedDropped = 0;
        ASSERT_TRUE(e2e::WaitFor([&] {
            nLoggedShown = nLoggedDropped = 0;
            for (const CxLogRecord& r : log.Records()) {
                if (const QRegularExpressionMatch m = shownLine.match(r.text); m.hasMatch()) {
                    EXPECT_EQ(r.level, LOG_MESSAGE);
                    nLoggedShown += m.captured(1).toInt();
                }
                if (const QRegularExpressionMatch m = droppedLine.match(r.text); m.hasMatch()) {
                    EXPECT_EQ(r.level, LOG_WARNING);
                    nLoggedDropped += m.captured(1).toInt();
                }
            }
            return nLoggedShown == nShownLate + nLateBefore;
        }));
        EXPECT_EQ(nLoggedDropped, nAlarms - std::min(nAlarms, nMax));
        for (const CxLogRecord& r : log.Records())
            EXPECT_LT(r.level, LOG_EXCEPTION) << r.text.toStdString();
    }
};

TEST_F(LateAlarmTest, CapturesAndMatchesMissedByAHeldWindowAreShownInOrderWhenItAnswers)
{
    HoldWhileAlarmsArrive(12, CLateAlarmQueue::LATE_ALARM_MAX);
}

TEST_F(LateAlarmTest, BeyondItsBoundOnlyTheNewestMissedAlarmsAreShown)
{
    HoldWhileAlarmsArrive(9, 4);
}

// A node reused for a new alarm carries nothing of the alarm it held before, also when the new
// alarm cannot be stored.
TEST_F(AlarmRoadTest, ReusedNodeKeepsNothingOfTheEarlierAlarm)
{
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    ASSERT_TRUE(site.StartThreads());
    const vemu::CFaceSnapOptions chan1{1};
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
    site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33, true);
    ASSERT_TRUE(site.WaitSettled(2));
    ASSERT_EQ(site.m_Window.m_got.size(), 2u);

    e2e::DropTable("IPCSnapFace.db", "IPCSnapFace");
    e2e::DropTable("ResStore.db", "SnapMatchAlarm");
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
    site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33, false);
    ASSERT_TRUE(site.WaitSettled(4));
    const std::vector<CGotAlarm>& got = site.m_Window.m_got;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(proc.GetAlarmBuffManager()->GetNodeCount(), 2); // the same two nodes again
    for (int i : {0, 1}) {
        const CGotAlarm& before = got[size_t(i)];
        const auto it = std::find_if(got.begin() + 2, got.end(), [&](const CGotAlarm& g) { return g.nType == before.nType; });
        ASSERT_NE(it, got.end());
        if (before.nType == ALARM_FACE_SNAP) {
            EXPECT_GT(before.nSnapRowID, 0);
            EXPECT_FALSE(before.strFacePicFile.isEmpty());
            EXPECT_EQ(it->nSnapRowID, 0);
            EXPECT_TRUE(it->strFacePicFile.isEmpty());
        } else {
            EXPECT_GT(before.nAlarmID, 0);
            EXPECT_FALSE(before.background.isEmpty());
            EXPECT_EQ(it->nAlarmID, 0);
            EXPECT_TRUE(it->background.isEmpty()); // no registered picture this time
            EXPECT_FALSE(it->face.isEmpty());
        }
    }
    ASSERT_TRUE(e2e::WaitFor([&] { return log.Count(QStringLiteral("人脸比对报警信息存储失败"), LOG_ERROR) == 1; }));
    EXPECT_EQ(log.Count(QStringLiteral("人脸抓拍信息存储失败"), LOG_ERROR), 1);
}

// Alarms that come while the stores cannot write (here a file-size limit leaves the databases no
// room) are shown, and stored by the alarm thread as soon as writing works, without another alarm
// to set it going; the delay is logged as one, no alarm as a failure. The window was handed them
// without a row and is told each one's row once written (WM_ALARMS_STORED). Those the window missed
// meanwhile (held while they came) and that were written before it answered are shown with theirs.
TEST_F(AlarmRoadTest, AlarmsTheStoresCouldNotWriteAreStoredWhenTheyCan)
{
    BuildTree();
    CSysSetting* pSetting = CSysSetting::GetInstance();
    pSetting->m_bSaveSnapFacePic = FALSE;   // no picture files: the limit stops the databases only
    pSetting->m_bSaveBackgroundPic = FALSE;
    CAlarmProcessor& proc = site.MakeProcessor();
    proc.m_nNewAlarmWaitMs = CAlarmProcessor::NEW_ALARM_SEND_WAIT_MS;
    ASSERT_TRUE(site.StartThreads());
    const std::vector<CGotAlarm>& got = site.m_Window.m_got;
    const vemu::CFaceSnapOptions chan1{1};
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
    site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33, true);
    ASSERT_TRUE(site.WaitSettled(2));
    {
        vtest::CFileSizeLimit limit(8192);
        ASSERT_TRUE(limit.IsSet());
        for (int i = 0; i < 3; ++i)
            site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
        site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33, true);
        ASSERT_TRUE(site.WaitSettled(6));
    }
    ASSERT_EQ(got.size(), 6u);
    std::set<std::pair<int, quint64>> tokens;
    for (size_t i = 2; i < 6; ++i) {
        // Shown on time or late, either way before it was stored (the limit held until now).
        EXPECT_EQ(got[i].nType == ALARM_FACE_SNAP ? got[i].nSnapRowID : got[i].nAlarmID, 0) << "shown before it was stored";
        EXPECT_NE(got[i].nWaitToken, 0u) << i;
        tokens.insert({got[i].nType, got[i].nWaitToken});
    }
    EXPECT_EQ(tokens.size(), 4u) << "a token of its own each";
    ASSERT_TRUE(e2e::WaitFor([] {
        return e2e::CountRows("IPCSnapFace.db", "IPCSnapFace") == 4 && e2e::CountRows("ResStore.db", "SnapMatchAlarm") == 2;
    }));
    ASSERT_TRUE(e2e::WaitFor([&] {
        return std::all_of(got.begin(), got.end(), [](const CGotAlarm& g) { return g.nWaitToken == 0; });
    }));
    // Each has the row of its own alarm.
    auto picOfRow = [](const CGotAlarm& g) {
        CSqliteDb db;
        db.Open(vpaths::Join(vpaths::DataDir(), QString::fromLatin1(g.nType == ALARM_FACE_SNAP ? "IPCSnapFace.db" : "ResStore.db")),
                CSqliteDb::ReadOnly);
        const std::string sql = g.nType == ALARM_FACE_SNAP
                                    ? "SELECT FacePicID FROM IPCSnapFace WHERE ID = " + std::to_string(g.nSnapRowID)
                                    : "SELECT SnapFacePicID FROM SnapMatchAlarm WHERE AlarmID = " + std::to_string(g.nAlarmID);
        CSqliteQuery q = db.ExecQuery(sql.c_str());
        return q.Eof() ? -1 : q.GetInt(0);
    };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(picOfRow(got[i]), int(got[i].dwPicID)) << i;
    ASSERT_TRUE(e2e::WaitFor([&] {
        return log.Count(QStringLiteral("恢复写入, 3 条人脸抓拍信息已补存"), LOG_MESSAGE) == 1
               && log.Count(QStringLiteral("恢复写入, 1 条人脸比对报警信息已补存"), LOG_MESSAGE) == 1;
    }));
    EXPECT_EQ(log.Containing(QStringLiteral("人脸抓拍信息暂时无法写入")).size(), 1u);
    EXPECT_EQ(log.Containing(QStringLiteral("人脸比对报警信息暂时无法写入")).size(), 1u);

    // The window's thread held (it runs no message) while a capture and a match come that cannot be
    // stored; the stores write them before it answers.
    {
        vtest::CFileSizeLimit limit(8192);
        ASSERT_TRUE(limit.IsSet());
        // Counted from here: on a busy machine some of the alarms above may have been shown late.
        const int nAdded = proc.GetLateAlarms().GetAddedCount();
        site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
        ASSERT_TRUE(proc.GetLateAlarms().WaitForAdded(nAdded + 1, vtest::kHangGuardMs));
        site.m_Emu.InjectMatch(CAlarmSite::SERVER, 33, true);
        ASSERT_TRUE(proc.GetLateAlarms().WaitForAdded(nAdded + 2, vtest::kHangGuardMs));
    }
    EXPECT_TRUE(TestStores().m_IPCSnapStore.WriteBacklog(true));
    EXPECT_TRUE(TestStores().m_ResStore.WriteBacklog(true));
    ASSERT_EQ(got.size(), 6u);
    std::vector<int> shownWithRow;   // the row each had as it was shown
    site.m_Window.m_onGot = [&] { shownWithRow.push_back(got.back().nSnapRowID + got.back().nAlarmID); };
    const auto dropOnGot = qScopeGuard([this] { site.m_Window.m_onGot = nullptr; });
    ASSERT_TRUE(site.WaitSettled(8));
    ASSERT_TRUE(e2e::WaitFor([&] { return got.size() == 8u; }));
    ASSERT_EQ(shownWithRow.size(), 2u);
    for (size_t i = 6; i < 8; ++i) {
        EXPECT_TRUE(got[i].bLate) << i;
        EXPECT_EQ(got[i].nWaitToken, 0u) << i;
        EXPECT_GT(shownWithRow[i - 6], 0) << i;
        EXPECT_EQ(picOfRow(got[i]), int(got[i].dwPicID)) << i;
    }
    EXPECT_EQ(e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"), 5);
    EXPECT_EQ(e2e::CountRows("ResStore.db", "SnapMatchAlarm"), 3);
    EXPECT_EQ(log.Containing(QStringLiteral("存储失败")).size(), 0u);
    for (const CxLogRecord& r : log.Records())
        EXPECT_LT(r.level, LOG_EXCEPTION) << r.text.toStdString();
}

TEST_F(AlarmRoadTest, ChannelRemovedFromTreeIsDroppedAfterRebuild)
{
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    ASSERT_TRUE(site.StartThreads());
    const vemu::CFaceSnapOptions chan1{1};
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
    ASSERT_TRUE(site.WaitSettled(1));
    ASSERT_EQ(site.m_Window.m_got.size(), 1u);

    ASSERT_TRUE(CRgnUnitManager::GetInstance()->DelRgnUnitByID(nCamChan));
    proc.UpdateAlarmChanIDs(); // what the main window does on WM_RES_CHANGED
    EXPECT_FALSE(proc.IsAlarmChanID(nCamChan));
    EXPECT_TRUE(proc.IsAlarmChanID(nCam70Chan));
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM70, chan1);
    ASSERT_TRUE(site.WaitSettled(3));
    ASSERT_EQ(site.m_Window.m_got.size(), 2u);
    EXPECT_EQ(site.m_Window.m_got[1].strDevID, site.m_DevIDs[CAlarmSite::CAM70]);
    EXPECT_EQ(e2e::CountRows("IPCSnapFace.db", "IPCSnapFace"), 2);

    // Only the set decides: a channel still in the tree but left out of the set is dropped.
    proc.SetAlarmChanIDs({nServerChan});
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM70, chan1);
    const vemu::CFaceSnapOptions chan33{33};
    site.m_Emu.InjectFaceSnap(CAlarmSite::SERVER, chan33);
    ASSERT_TRUE(site.WaitSettled(5));
    ASSERT_EQ(site.m_Window.m_got.size(), 3u);
    EXPECT_EQ(site.m_Window.m_got[2].strDevID, site.m_DevIDs[CAlarmSite::SERVER]);
}

// ---- records handed in directly, as the device library's thread would ----------------------

class AlarmRecordTest : public AlarmRoadTest {
protected:
    ZOLT_ALARMER Sender(int dev, const char* szPad = "")
    {
        ZOLT_ALARMER s{};
        const std::string addr = szPad + site.m_Emu.Address(dev) + szPad;
        std::snprintf(s.sDeviceIP, sizeof(s.sDeviceIP), "%s", addr.c_str());
        s.wLinkPort = site.m_Emu.Port(dev);
        return s;
    }
    // A grey picture of the given size.
    static QByteArray Grey(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(128, 128, 128));
        return vpic::EncodeJpeg(img, 50); // the program re-encodes at another quality
    }
    CFaceSnapAlarmInfo* TakeFace(CAlarmProcessor& proc)
    {
        CAlarmInfoBase* p = proc.GetAlarmBuffManager()->GetAlarmNode();
        return p && p->m_nAlarmType == ALARM_FACE_SNAP ? static_cast<CFaceSnapAlarmInfo*>(p) : nullptr;
    }
    // Hands in the device's face capture with the picture as its background, on this thread or
    // (HandInOnThread) on a thread of its own, as a camera's link would.
    void HandIn(CAlarmProcessor& proc, int dev, ZOLT_FACESNAP_RESULT face, const QByteArray& background)
    {
        HandInOnThread(proc, dev, face, background).join();
    }
    std::thread HandInOnThread(CAlarmProcessor& proc, int dev, ZOLT_FACESNAP_RESULT face, const QByteArray& background)
    {
        const ZOLT_ALARMER sender = Sender(dev);
        face.dwBackgroundPicLen = std::uint32_t(background.size());
        face.pBuffer2 = reinterpret_cast<std::uint8_t*>(const_cast<char*>(background.data()));
        return std::thread([&proc, sender, face] { proc.AddFaceSnapShotAlarm(&sender, &face); });
    }
    // The same, and takes the node the processor made of it.
    CFaceSnapAlarmInfo* HandInFace(CAlarmProcessor& proc, int dev, ZOLT_FACESNAP_RESULT face, const QByteArray& background)
    {
        HandIn(proc, dev, face, background);
        return TakeFace(proc);
    }
};

TEST_F(AlarmRecordTest, ChannelByteAndTimeFollowTheSender)
{
    CAlarmProcessor& proc = site.MakeProcessor();
    struct Case {
        int dev;
        const char* pad;
        int channel;
        const char* devKey;
    } cases[] = {
        {CAlarmSite::CAM70, "", 1, "cam70"},
        {CAlarmSite::CAM70, "  ", 1, "cam70"},        // address with blanks still finds the device
        {CAlarmSite::SERVER, "", 33, "server"},       // analysis server: its own channel byte
        {CAlarmSite::STRANGER, "", -1, nullptr},      // not listed
    };
    for (const Case& c : cases) {
        ZOLT_ALARMER sender = Sender(c.dev, c.pad);
        ZOLT_FACESNAP_RESULT face{};
        face.byChannel = 1;
        face.byServerChannel = 33;
        face.dwAbsTime = ZOLT_PackTime(2024, 5, 6, 7, 8, 9);
        proc.AddFaceSnapShotAlarm(&sender, &face);
        ZOLT_FACESNAP_MATCH_ALARM match{};
        match.byChannel = 1;
        match.byServerChannel = 33;
        match.dwAbsTime = face.dwAbsTime;
        proc.AddSnapMatchAlarm(&sender, &match);
        const QString want = c.devKey ? site.m_DevIDs[c.dev] : QString();
        CAlarmInfoBase* pFace = proc.GetAlarmBuffManager()->GetAlarmNode();
        CAlarmInfoBase* pMatch = proc.GetAlarmBuffManager()->GetAlarmNode();
        ASSERT_TRUE(pFace && pMatch);
        auto* f = static_cast<CFaceSnapAlarmInfo*>(pFace);
        auto* m = static_cast<CSnapMatchAlarmInfo*>(pMatch);
        EXPECT_EQ(f->m_strDevID, want) << c.dev << c.pad;
        EXPECT_EQ(f->m_nChannel, c.channel) << c.dev;
        EXPECT_EQ(m->m_strDevID, want) << c.dev;
        EXPECT_EQ(m->m_nChannel, c.channel) << c.dev;
        EXPECT_EQ(CUtilFunction::OleToDateTime(f->m_dtAlarmTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                  QStringLiteral("2024-05-06 07:08:09"));
        EXPECT_DOUBLE_EQ(m->m_dtAlarmTime, f->m_dtAlarmTime);
        proc.GetAlarmBuffManager()->FreeAlarmNode(pFace);
        proc.GetAlarmBuffManager()->FreeAlarmNode(pMatch);
    }
    // Months 0 and 13 are no date: the time of arrival is taken.
    for (int month : {0, 13}) {
        const double before = CUtilFunction::OleNow();
        const double t = CAlarmProcessor::ConvertAlarmTime(ZOLT_PackTime(2024, month, 6, 7, 8, 9));
        EXPECT_GE(t, before - 1.0 / 86400);
        EXPECT_LE(t, CUtilFunction::OleNow() + 1.0 / 86400);
    }
}

// A capture or match the device library hands in once the stop has begun is not filled (no
// picture work holds up the callback the stop waits for) nor queued: it is counted with the
// alarms the stop drops. Captures the library tells it discarded at the door meanwhile are logged
// as such, with the camera, and are not in the stop's count.
TEST_F(AlarmRecordTest, AlarmsHandedInAfterTheStopBeganAreCountedAsDropped)
{
    CAlarmProcessor& proc = site.MakeProcessor();
    CAlarmBuffManager* pBuff = proc.GetAlarmBuffManager();
    const QByteArray grey = Grey(200, 100);
    ZOLT_ALARMER sender = Sender(CAlarmSite::CAM70);
    ZOLT_FACESNAP_RESULT face{};
    face.byChannel = 1;
    face.dwBackgroundPicLen = std::uint32_t(grey.size());
    face.pBuffer2 = reinterpret_cast<std::uint8_t*>(const_cast<char*>(grey.data()));
    ZOLT_FACESNAP_MATCH_ALARM match{};
    match.byChannel = 1;

    ZOLT_ALARM_DISCARD discard{};
    discard.dwSize = sizeof discard;
    discard.dwAlarms = 5;

    proc.ReleaseHeldSenders();
    proc.AddFaceSnapShotAlarm(&sender, &face);
    proc.AddSnapMatchAlarm(&sender, &match);
    proc.AddDiscardedAlarms(&sender, &discard);
    EXPECT_TRUE(pBuff->IsPendingEmpty());
    EXPECT_EQ(pBuff->GetNodeCount(), pBuff->GetFreeCount(ALARM_FACE_SNAP) + pBuff->GetFreeCount(ALARM_SNAP_MATCH));
    EXPECT_EQ(pBuff->CloseQueue(), 2);
    EXPECT_EQ(LoggedDiscarded(), 5);
    EXPECT_EQ(log.Containing(QStringLiteral("设备 cam70(")).size(), 1u);
}

TEST_F(AlarmRecordTest, FaceBoxOfType70CameraIsClippedToThePicture)
{
    CAlarmProcessor& proc = site.MakeProcessor();
    const QByteArray grey = Grey(200, 100);
    struct Case {
        ZOLT_FRECT target;
        QRect box;   // expected outline after clipping; empty: no box
    } cases[] = {
        {{0.5f, 0.5f, 0.125f, 0.125f}, QRect(QPoint(75, 38), QPoint(149, 73))},    // centred on the face
        {{0.0625f, 0.5f, 0.125f, 0.125f}, QRect(QPoint(5, 38), QPoint(62, 73))},   // left part cut at x = 5
        {{0.0f, 0.5f, 0.0078125f, 0.125f}, QRect()},   // entirely left of x = 5
        {{0.5f, 0.0f, 0.125f, 0.015625f}, QRect()},    // entirely above y = 5
        {{0.5f, 0.5f, std::nanf(""), 0.125f}, QRect()},
    };
    for (const Case& c : cases) {
        ZOLT_FACESNAP_RESULT face{};
        face.struTargetRect = c.target;
        CFaceSnapAlarmInfo* pNode = HandInFace(proc, CAlarmSite::CAM70, face, grey);
        ASSERT_NE(pNode, nullptr);
        const QByteArray bg(reinterpret_cast<const char*>(pNode->m_pBackgroundPicBuff), pNode->m_nBackgroundPicLen);
        // Written again in every case; without a box, to the camera's pixels.
        const QImage pic = vpic::Decode(bg.constData(), std::size_t(bg.size()));
        ASSERT_EQ(pic.size(), QSize(200, 100));
        int green = 0;
        QRect seen;
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                if (IsGreen(pic.pixel(x, y))) {
                    ++green;
                    seen |= QRect(x, y, 1, 1);
                }
        if (c.box.isEmpty()) {
            EXPECT_EQ(green, 0) << c.target.fX << "," << c.target.fY;
            EXPECT_EQ(pic, vpic::Decode(grey.constData(), std::size_t(grey.size())));
        } else {
            // The outline's extent, within a pixel of JPEG blur.
            EXPECT_NEAR(seen.left(), c.box.left(), 2);
            EXPECT_NEAR(seen.top(), c.box.top(), 2);
            EXPECT_NEAR(seen.right(), c.box.right(), 2);
            EXPECT_NEAR(seen.bottom(), c.box.bottom(), 2);
            EXPECT_FALSE(IsGreen(pic.pixel(c.box.center()))); // an outline, not a filled box
        }
        proc.GetAlarmBuffManager()->FreeAlarmNode(pNode);
    }
}

// Camera pictures the capture work does not take (not a JPEG: a PNG, an icon holding a PNG of
// 8192 x 8192 pixels, a drawing; a JPEG larger than any camera sends, whose header claims more
// blocks than its bytes hold, or with more scans than any encoder writes) are kept as the camera sent them, without the box and without a face
// cut out of them, and the log says so for each: on a type-70 camera that sent no face picture,
// once for the face and once for the box; on a plain camera, once for the face.
TEST_F(AlarmRecordTest, PicturesTheCaptureWorkRefusesAreKeptAsSentAndLogged)
{
    CAlarmProcessor& proc = site.MakeProcessor();
    const std::vector<unsigned char> flat = jpegcraft::FlatJpeg(16384, 16384);
    const std::vector<unsigned char> scans = jpegcraft::ManyScanJpeg(8192, 8192, 2000);
    QByteArray claiming = Grey(64, 48);
    const int sof = claiming.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    for (int i : {5, 7})
        claiming[sof + i] = char(0x20), claiming[sof + i + 1] = 0; // height and width 8192
    QImage greyPixels(64, 48, QImage::Format_Grayscale8);
    greyPixels.fill(128);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        greyPixels.save(&buffer, "PNG");
    }
    const QByteArray icon = iconcraft::IconOf(png);
    const struct Case {
        const char* what;
        QByteArray bytes;
        QSize claimed; // empty: no JPEG
    } cases[] = {
        {"a JPEG of 16384 x 16384", QByteArray(reinterpret_cast<const char*>(flat.data()), qsizetype(flat.size())),
         QSize(16384, 16384)},
        {"a JPEG claiming more blocks than it holds", claiming, QSize(8192, 8192)},
        {"a JPEG of 2,001 scans", QByteArray(reinterpret_cast<const char*>(scans.data()), qsizetype(scans.size())),
         QSize(8192, 8192)},
        {"a PNG", png, QSize()},
        {"an icon", icon, QSize()},
        {"a drawing", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8192\" height=\"8192\"/>"), QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString head = c.claimed.isEmpty()
                                 ? QStringLiteral("抓拍背景图片不是JPEG图片(%1 字节), ").arg(c.bytes.size())
                                 : QStringLiteral("抓拍背景图片无法解码(%1x%2, %3 字节), ")
                                       .arg(c.claimed.width())
                                       .arg(c.claimed.height())
                                       .arg(c.bytes.size());
        const QString noFace = head + QStringLiteral("未截取人脸图片");
        const QString noBox = head + QStringLiteral("按原图保存, 未画人脸框");
        int nFaceLines = 0;
        for (const int dev : {CAlarmSite::CAM70, CAlarmSite::CAM}) {
            ZOLT_FACESNAP_RESULT face{};
            face.struTargetRect = {0.5f, 0.5f, 0.1f, 0.1f};
            face.struFaceRect = {0.4f, 0.4f, 0.2f, 0.2f};
            CFaceSnapAlarmInfo* pNode = HandInFace(proc, dev, face, c.bytes);
            ASSERT_NE(pNode, nullptr);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pNode->m_pBackgroundPicBuff), pNode->m_nBackgroundPicLen),
                      c.bytes);
            EXPECT_EQ(pNode->m_nFacePicLen, 0u);
            EXPECT_EQ(log.Count(noFace, LOG_WARNING), ++nFaceLines);
            EXPECT_EQ(log.Count(noBox, LOG_WARNING), 1);
            proc.GetAlarmBuffManager()->FreeAlarmNode(pNode);
        }
    }
}

// The cameras' picture work shares the decodes' budget. A type-70 capture whose work does not fit
// (a grey picture, which the block work leaves to the work on its rows) waits on its camera's
// thread while another decode under the same wait holds the budget, and goes on, boxed, once it
// is given back; the waits are logged once as they begin and once, with their number, as they
// end. A capture still waiting when the stop begins is dropped and counted with the alarms the
// stop drops.
TEST_F(AlarmRecordTest, Type70CaptureWaitsItsTurnToDecodeAndTheStopDropsIt)
{
    CAlarmProcessor& proc = site.MakeProcessor();
    CAlarmBuffManager* pBuff = proc.GetAlarmBuffManager();
    vpic::CDecodeWait* pWait = pBuff->GetDecodeWait();
    QImage grey(200, 100, QImage::Format_Grayscale8);
    grey.fill(128);
    const QByteArray jpeg = vpic::EncodeJpeg(grey, 50);
    vtest::CDecodeBudgetOf budget(200 * 100 * 4);
    ZOLT_FACESNAP_RESULT face{};
    face.struTargetRect = {0.5f, 0.5f, 0.125f, 0.125f};
    const QString began = QStringLiteral("人脸抓拍图片解码内存已达上限, 后续抓拍等待解码");
    const QString ended = QStringLiteral("解码恢复, 1 条人脸抓拍曾等待解码");
    for (const int nRound : {1, 2}) {
        const bool bStop = nRound == 2;
        SCOPED_TRACE(bStop ? "the stop" : "the bytes back");
        QImage other = vpic::Decode(jpeg.constData(), std::size_t(jpeg.size()), pWait);
        ASSERT_FALSE(other.isNull());
        std::thread camera = HandInOnThread(proc, CAlarmSite::CAM70, face, jpeg);
        EXPECT_TRUE(e2e::WaitFor([&] { return pWait->Waiting() == 1 && log.Count(began, LOG_WARNING) == nRound; }));
        if (bStop)
            proc.ReleaseHeldSenders();
        else
            other = QImage();
        camera.join();
        EXPECT_TRUE(e2e::WaitFor([&] { return log.Count(ended, LOG_MESSAGE) == nRound; }));
        CFaceSnapAlarmInfo* pNode = TakeFace(proc);
        if (bStop) {
            EXPECT_EQ(pNode, nullptr);
            EXPECT_EQ(pBuff->CloseQueue(), 1);
            continue;
        }
        ASSERT_NE(pNode, nullptr);
        const QImage boxed = vpic::Decode(pNode->m_pBackgroundPicBuff, pNode->m_nBackgroundPicLen);
        ASSERT_EQ(boxed.size(), grey.size());
        int green = 0;
        for (int x = 70; x < 80; ++x)
            green += IsGreen(boxed.pixel(x, 55)) ? 1 : 0; // the box's left side, at x = 75
        EXPECT_GT(green, 0);
        pBuff->FreeAlarmNode(pNode);
    }
    EXPECT_EQ(log.Containing(QStringLiteral("抓拍背景图片无法解码")).size(), 0u);
}

// What one camera's pictures cost holds back that camera alone: while its capture's work waits
// for the budget (a progressive picture, whose decode keeps the coefficients of all its blocks,
// does not fit beside a picture another decode holds), another camera's captures are worked on and
// queued at once, boxed and with their faces cut; the waiting one goes on once the bytes are back.
TEST_F(AlarmRecordTest, ACameraWhosePictureDoesNotFitWaitsWhileAnotherCamerasCapturesGoOn)
{
    CAlarmProcessor& proc = site.MakeProcessor();
    CAlarmBuffManager* pBuff = proc.GetAlarmBuffManager();
    vpic::CDecodeWait* pWait = pBuff->GetDecodeWait();
    vtest::CDecodeBudgetOf budget(4 * 1024 * 1024);
    QImage held(1024, 768, QImage::Format_RGB32); // 3 MB decoded
    held.fill(QColor(30, 60, 90));
    const QByteArray heldJpeg = vpic::EncodeJpeg(held, 80);
    QImage large(1024, 1024, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
    jpegcraft::CEncoding progressive;
    progressive.progressive = true;
    const std::vector<unsigned char> largeBytes =
        jpegcraft::LibjpegEncode(large.constBits(), large.width(), large.height(), int(large.bytesPerLine()), progressive);
    const QByteArray largeJpeg(reinterpret_cast<const char*>(largeBytes.data()), qsizetype(largeBytes.size()));
    const QByteArray ordinary = Grey(200, 100);

    QImage other = vpic::Decode(heldJpeg.constData(), std::size_t(heldJpeg.size()), pWait);
    ASSERT_FALSE(other.isNull());
    ZOLT_FACESNAP_RESULT face{};
    face.struTargetRect = {0.5f, 0.5f, 0.125f, 0.125f};
    face.struFaceRect = {0.25f, 0.25f, 0.5f, 0.5f};
    std::thread waiting = HandInOnThread(proc, CAlarmSite::CAM70, face, largeJpeg);
    ASSERT_TRUE(e2e::WaitFor([&] { return pWait->Waiting() == 1; }));
    for (int i = 0; i < 3; ++i) {
        CFaceSnapAlarmInfo* pNode = HandInFace(proc, CAlarmSite::CAM70, face, ordinary);
        ASSERT_NE(pNode, nullptr) << i;
        EXPECT_EQ(vpic::Decode(pNode->m_pFacePicBuff, pNode->m_nFacePicLen).size(), QSize(100, 50));
        EXPECT_NE(QByteArray(reinterpret_cast<const char*>(pNode->m_pBackgroundPicBuff), pNode->m_nBackgroundPicLen),
                  ordinary);
        pBuff->FreeAlarmNode(pNode);
    }
    EXPECT_EQ(pWait->Waiting(), 1);
    other = QImage();
    waiting.join();
    CFaceSnapAlarmInfo* pNode = TakeFace(proc);
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(vpic::Decode(pNode->m_pFacePicBuff, pNode->m_nFacePicLen).size(), QSize(512, 512));
    EXPECT_EQ(vpic::Decode(pNode->m_pBackgroundPicBuff, pNode->m_nBackgroundPicLen).size(), QSize(1024, 1024));
    pBuff->FreeAlarmNode(pNode);
}

TEST_F(AlarmRecordTest, DeviceRectanglesOutsideThePictureAreClamped)
{
    CAlarmProcessor& proc = site.MakeProcessor();
    const QByteArray grey = Grey(120, 80);
    struct Case {
        ZOLT_FRECT faceRect;
        QSize cut;   // size of the face cut from the background; empty: none
    } cases[] = {
        {{0.25f, 0.25f, 0.5f, 0.5f}, QSize(60, 40)},
        {{0.75f, 0.5f, 0.5f, 1.0f}, QSize(30, 40)},        // reaches past the right and lower edges
        {{-0.5f, -0.5f, 1.0f, 1.0f}, QSize(60, 40)},       // starts before the picture
        {{2.0f, 2.0f, 0.5f, 0.5f}, QSize()},               // outside
        {{0.1f, 0.1f, -0.5f, 0.5f}, QSize()},              // negative width
        {{0.1f, 0.1f, 1e30f, 1e30f}, QSize(108, 72)},      // huge
    };
    for (const Case& c : cases) {
        ZOLT_FACESNAP_RESULT face{};
        face.struFaceRect = c.faceRect;
        CFaceSnapAlarmInfo* pNode = HandInFace(proc, CAlarmSite::CAM, face, grey);
        ASSERT_NE(pNode, nullptr);
        if (c.cut.isEmpty()) {
            EXPECT_EQ(pNode->m_nFacePicLen, 0u) << c.faceRect.fX;
        } else {
            const QImage cut = vpic::Decode(pNode->m_pFacePicBuff, pNode->m_nFacePicLen);
            EXPECT_EQ(cut.size(), c.cut) << c.faceRect.fX;
        }
        // The plain camera's background is kept as sent.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pNode->m_pBackgroundPicBuff), pNode->m_nBackgroundPicLen), grey);
        proc.GetAlarmBuffManager()->FreeAlarmNode(pNode);
    }
}

// ---- shutdown -------------------------------------------------------------------------------

TEST_F(AlarmRoadTest, ShutdownHandlesAHandOverUnderWay)
{
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    ASSERT_TRUE(site.StartThreads());
    const vemu::CFaceSnapOptions chan1{1};
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
    // The alarm thread waits in its hand-over: this thread does not take messages meanwhile.
    const HWND hMain = site.m_Window.GetSafeHwnd();
    ASSERT_TRUE(vmsg::WaitForPendingSends(hMain, 1, 30000));
    ASSERT_EQ(vmsg::PendingSendCount(hMain), 1);

    EXPECT_TRUE(proc.EndAlarmProcThread());
    EXPECT_EQ(site.m_Window.m_got.size(), 1u); // handled while waiting
    EXPECT_EQ(vmsg::PendingSendCount(hMain), 0);
    ASSERT_TRUE(e2e::WaitFor([&] { return log.Count(QStringLiteral("报警处理线程结束"), LOG_MESSAGE) == 1; }));
    EXPECT_EQ(log.Count(QStringLiteral("报警处理线程退出超时，强制结束")), 0);
    EXPECT_EQ(log.Count(QStringLiteral("TTS语音处理线程结束"), LOG_MESSAGE), 1);
}

// Alarms received but still pending when the program stops are stored while a short bound lasts
// and the rest logged as dropped with their number: none is lost without a trace, however many wait.
TEST_F(AlarmRoadTest, ShutdownStoresOrLogsEveryPendingAlarm)
{
    int nStored = 0, nDropped = 0;
    ASSERT_NO_FATAL_FAILURE(StopWithBurstPending(CAlarmProcessor::ALARM_STOP_STORE_MS, nStored, nDropped));
    EXPECT_GE(nStored, 1);
    EXPECT_EQ(nStored + nDropped, 1 + kBurst) << nStored << " stored, " << nDropped << " dropped";
}

// The storing at the stop is bounded: once its time is up, what is still pending is logged as
// dropped instead of stored (with no time at all, only the capture stored before the stop is kept).
TEST_F(AlarmRoadTest, ShutdownStoresPendingAlarmsOnlyWithinItsBound)
{
    int nStored = 0, nDropped = 0;
    ASSERT_NO_FATAL_FAILURE(StopWithBurstPending(0, nStored, nDropped));
    EXPECT_EQ(nStored, 1);
    EXPECT_EQ(nDropped, kBurst);
}

TEST_F(AlarmRoadTest, ShutdownReleasesAHandOverToAWindowThatDoesNotAnswer)
{
    BuildTree();
    CAlarmProcessor& proc = site.MakeProcessor();
    proc.m_nNewAlarmWaitMs = INFINITE; // the hand-over waits until the stop releases it
    // A main window on a thread that takes no messages until told to end.
    CStuckWindow stuck;
    const HWND hStuck = stuck.Hwnd();
    vmsg::SetMainWindow(hStuck);
    ASSERT_TRUE(site.StartThreads());
    const vemu::CFaceSnapOptions chan1{1};
    site.m_Emu.InjectFaceSnap(CAlarmSite::CAM, chan1);
    EXPECT_TRUE(vmsg::WaitForPendingSends(hStuck, 1, 30000));
    EXPECT_EQ(vmsg::PendingSendCount(hStuck), 1);

    EXPECT_TRUE(proc.EndAlarmProcThread());
    EXPECT_EQ(vmsg::PendingSendCount(hStuck), 0);
    stuck.End();
    vmsg::SetMainWindow(0);
    ASSERT_TRUE(e2e::WaitFor([&] { return log.Count(QStringLiteral("报警处理线程结束"), LOG_MESSAGE) == 1; }));
    EXPECT_EQ(log.Count(QStringLiteral("报警处理线程退出超时，强制结束"), LOG_MESSAGE), 1);
}

} // namespace
