// Device network library against the in-process device emulator.
#include "device_bounds.h"
#include "emulator_devices.h"
#include "stop_process.h"
#include "telvane.h"
#include "telvane_wire.h"
#include "thread_nice.h"
#include "wait_for.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "target_paths.h" // paths of this build (visagio_target_paths)

using namespace std::chrono_literals;

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kCamPassword = "cam-pass-1";
constexpr const char* kSrvPassword = "srv-pass-2";

struct Received {
    std::int32_t command = 0;
    ZOLT_ALARMER sender{};
    std::vector<std::uint8_t> record;
    std::vector<std::uint8_t> pic1;
    std::vector<std::uint8_t> pic2;
    bool pic1Null = true;
    bool pic2Null = true;
    int nice = -100; // of the thread the callback ran on
};

struct ExceptionSeen {
    std::uint32_t type;
    std::int32_t login;
    std::int32_t handle;
};

class TelvaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        vemu::CDeviceSpec cam = emutest::TwoChannelCamera(kUser, kCamPassword);
        cam.serial = "ZEV-8PK520-TEST0001";
        vemu::CDeviceSpec srv = emutest::IpChannelServer({0x00, 0x40, 0x48, 0x00, 0x00, 0x02}, kUser, kSrvPassword);
        srv.serial = "ZFS-9000-TEST0002";
        cam.pictureWidth = srv.pictureWidth = 640;
        cam.pictureHeight = srv.pictureHeight = 360;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam, srv}));
        ASSERT_TRUE(ZOLT_SetDVRMessageCallBack_V30(&TelvaneTest::OnMessage, this));
        ASSERT_TRUE(ZOLT_SetExceptionCallBack_V30(&TelvaneTest::OnException, this));
    }

    void TearDown() override
    {
        ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
        ZOLT_SetExceptionCallBack_V30(nullptr, nullptr);
        while (ZOLT_Cleanup()) {
        }
        emu.Stop();
    }

    std::int32_t Login(int dev, const char* password, ZOLT_DEVICEINFO_V30* info = nullptr)
    {
        std::string addr = emu.Address(dev);
        return ZOLT_Login_V30(addr.c_str(), emu.Port(dev), kUser, password, info);
    }

    static int OnMessage(std::int32_t cmd, ZOLT_ALARMER* sender, char* info, std::uint32_t len, void* user)
    {
        auto* self = static_cast<TelvaneTest*>(user);
        Received r;
        r.nice = vtest::ThreadNice(vtest::CurrentTid());
        r.command = cmd;
        r.sender = *sender;
        r.record.assign(info, info + len);
        if (cmd == ZOLT_ALARM_FACE_SNAP && len == sizeof(ZOLT_FACESNAP_RESULT)) {
            auto* a = reinterpret_cast<ZOLT_FACESNAP_RESULT*>(info);
            r.pic1Null = !a->pBuffer1;
            r.pic2Null = !a->pBuffer2;
            if (a->pBuffer1)
                r.pic1.assign(a->pBuffer1, a->pBuffer1 + a->dwFacePicLen);
            if (a->pBuffer2)
                r.pic2.assign(a->pBuffer2, a->pBuffer2 + a->dwBackgroundPicLen);
        } else if (cmd == ZOLT_ALARM_SNAP_MATCH && len == sizeof(ZOLT_FACESNAP_MATCH_ALARM)) {
            auto* a = reinterpret_cast<ZOLT_FACESNAP_MATCH_ALARM*>(info);
            r.pic1Null = !a->pSnapFacePic;
            r.pic2Null = !a->pBlackListPic;
            if (a->pSnapFacePic)
                r.pic1.assign(a->pSnapFacePic, a->pSnapFacePic + a->dwSnapFacePicLen);
            if (a->pBlackListPic)
                r.pic2.assign(a->pBlackListPic, a->pBlackListPic + a->dwBlackListPicLen);
        }
        if (self->closeFromMessage >= 0)
            self->closeResult = ZOLT_CloseAlarmChan_V30(self->closeFromMessage);
        std::lock_guard<std::mutex> l(self->mu);
        self->alarms.push_back(std::move(r));
        self->cv.notify_all();
        return 1;
    }

    static void OnException(std::uint32_t type, std::int32_t login, std::int32_t handle, void* user)
    {
        auto* self = static_cast<TelvaneTest*>(user);
        if (type == ZOLT_EXCEPTION_ALARM && self->closeOnBroken)
            self->closeResult = ZOLT_CloseAlarmChan_V30(handle);
        std::lock_guard<std::mutex> l(self->mu);
        self->exceptions.push_back({type, login, handle});
        self->cv.notify_all();
    }

    bool WaitAlarms(std::size_t n, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, limit, [&] { return alarms.size() >= n; });
    }

    bool WaitException(std::uint32_t type, std::int32_t login, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, limit, [&] {
            for (const auto& e : exceptions)
                if (e.type == type && e.login == login)
                    return true;
            return false;
        });
    }

    vemu::CEmulator emu;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Received> alarms;
    std::vector<ExceptionSeen> exceptions;
    std::atomic<bool> closeOnBroken{false};
    std::atomic<std::int32_t> closeFromMessage{-1};
    std::atomic<int> closeResult{-1};
};

TEST_F(TelvaneTest, LoginChecksAccountAndFillsDeviceInformation)
{
    struct Case {
        const char* user;
        const char* password;
    } refused[] = {{kUser, "wrong"}, {"nobody", kCamPassword}, {kUser, ""}, {"", kCamPassword}};
    for (const auto& c : refused) {
        std::string addr = emu.Address(0);
        EXPECT_EQ(ZOLT_Login_V30(addr.c_str(), emu.Port(0), c.user, c.password, nullptr), -1) << c.user << "/" << c.password;
        EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_PASSWORD_ERROR));
    }
    // The camera's password does not open the server.
    EXPECT_EQ(Login(1, kCamPassword), -1);
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_PASSWORD_ERROR));

    ZOLT_DEVICEINFO_V30 cam{}, srv{};
    std::int32_t a = Login(0, kCamPassword, &cam);
    std::int32_t b = Login(1, kSrvPassword, &srv);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b); // each login is its own session
    EXPECT_EQ(ZOLT_GetLastError(), 0u);
    const auto* camBytes = reinterpret_cast<const std::uint8_t*>(&cam);
    EXPECT_EQ(camBytes[51], 70);
    EXPECT_EQ(camBytes[52], 2);
    EXPECT_EQ(camBytes[53], 1);
    EXPECT_STREQ(cam.sSerialNumber, "ZEV-8PK520-TEST0001");
    EXPECT_EQ(srv.byDVRType, 177);
    EXPECT_EQ(srv.byIPChanNum, 3);
    EXPECT_EQ(emu.Counters(0).loginFailures, 4u);
    EXPECT_EQ(emu.Counters(1).loginFailures, 1u);
    EXPECT_EQ(emu.Counters(0).openSessions, 1);
    EXPECT_TRUE(ZOLT_Logout_V30(a));
    EXPECT_FALSE(ZOLT_Logout_V30(a)); // a handle is released once
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_PARAMETER_ERROR));
    // The device hanging up after a logout is no exception.
    ZOLT_DEVICEINFO_V30 again{};
    EXPECT_GE(Login(0, kCamPassword, &again), 0);
    std::lock_guard<std::mutex> l(mu);
    EXPECT_TRUE(exceptions.empty());
}

TEST_F(TelvaneTest, ReadsAndWritesConfigurationBlocks)
{
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);

    std::vector<std::uint8_t> net(1956, 0);
    std::uint32_t returned = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(id, 1000, -1, net.data(), 1956, &returned)) << ZOLT_GetLastError();
    EXPECT_EQ(returned, 1956u);
    const std::uint8_t mac[6] = {0x00, 0x40, 0x48, 0x1a, 0x2b, 0x3c};
    EXPECT_EQ(std::memcmp(net.data() + 300, mac, 6), 0);

    std::vector<std::uint8_t> ip(50788, 0);
    std::int32_t srvId = Login(1, kSrvPassword);
    ASSERT_GE(srvId, 0);
    ASSERT_TRUE(ZOLT_GetDVRConfig(srvId, 1062, 0, ip.data(), 50788, &returned));
    EXPECT_EQ(returned, 50788u);
    std::uint32_t count, first;
    std::memcpy(&count, ip.data() + 8, 4);
    std::memcpy(&first, ip.data() + 12, 4);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(first, 33u);

    // A written block is read back.
    net[306] = 0x41;
    net[1955] = 0x7e;
    ASSERT_TRUE(ZOLT_SetDVRConfig(id, ZOLT_SET_NETCFG, -1, net.data(), 1956));
    std::vector<std::uint8_t> again(1956, 0);
    ASSERT_TRUE(ZOLT_GetDVRConfig(id, 1000, -1, again.data(), 1956, &returned));
    EXPECT_EQ(again, net);

    // Wrong sizes and unknown commands fail; the caller's buffer is not written past its size.
    struct Case {
        std::uint32_t command;
        std::uint32_t size;
        std::uint32_t error;
    } cases[] = {{1000, 1955, ZOLT_ERR_NOENOUGH_BUF}, {1000, 100, ZOLT_ERR_NOENOUGH_BUF},
                 {1000, 1957, ZOLT_ERR_PARAMETER_ERROR}, {4242, 1956, ZOLT_ERR_NOSUPPORT}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buf(c.size + 64, 0xAA);
        EXPECT_FALSE(ZOLT_GetDVRConfig(id, c.command, -1, buf.data(), c.size, &returned)) << c.command << "/" << c.size;
        EXPECT_EQ(ZOLT_GetLastError(), c.error) << c.command << "/" << c.size;
        EXPECT_EQ(buf[c.size], 0xAA);
    }
    EXPECT_FALSE(ZOLT_SetDVRConfig(id, ZOLT_SET_NETCFG, -1, net.data(), 1900));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_PARAMETER_ERROR));
    EXPECT_FALSE(ZOLT_GetDVRConfig(id, 1000, -1, nullptr, 1956, &returned));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_PARAMETER_ERROR));
}

TEST_F(TelvaneTest, FaceCaptureAlarmsArriveAsSent)
{
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    std::int32_t h = ZOLT_SetupAlarmChan_V30(id);
    ASSERT_GE(h, 0) << ZOLT_GetLastError();

    struct Case {
        int channel;
        bool face;
        bool background;
    } cases[] = {{1, true, true}, {2, false, true}, {1, false, false}};
    std::vector<vemu::CFaceSnapSent> sent;
    for (const auto& c : cases) {
        vemu::CFaceSnapOptions o;
        o.channel = c.channel;
        o.withFace = c.face;
        o.withBackground = c.background;
        sent.push_back(emu.InjectFaceSnap(0, o));
        EXPECT_EQ(sent.back().delivered, 1);
    }
    ASSERT_TRUE(WaitAlarms(sent.size()));
    std::lock_guard<std::mutex> l(mu);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Received& r = alarms[i];
        const vemu::CFaceSnapSent& s = sent[i];
        ASSERT_EQ(r.command, ZOLT_ALARM_FACE_SNAP);
        ASSERT_EQ(r.record.size(), sizeof(ZOLT_FACESNAP_RESULT));
        // Every field before the picture pointers is as sent.
        EXPECT_EQ(std::memcmp(r.record.data(), &s.record, offsetof(ZOLT_FACESNAP_RESULT, pBuffer1)), 0) << i;
        EXPECT_EQ(r.record[0xCE], cases[i].channel);
        EXPECT_EQ(r.pic1, s.face) << i;
        EXPECT_EQ(r.pic2, s.background) << i;
        EXPECT_EQ(r.pic1Null, s.face.empty());
        EXPECT_EQ(r.pic2Null, s.background.empty());
        std::uint16_t port;
        std::memcpy(&port, reinterpret_cast<const std::uint8_t*>(&r.sender) + 0x66, 2);
        EXPECT_EQ(port, emu.Port(0));
        EXPECT_STREQ(reinterpret_cast<const char*>(&r.sender) + 0x68, emu.Address(0).c_str());
        EXPECT_EQ(r.sender.lUserID, id);
    }
    // Realistic pictures: JPEG data, the face well below the background.
    ASSERT_FALSE(sent[0].face.empty());
    EXPECT_EQ(sent[0].face[0], 0xFF);
    EXPECT_EQ(sent[0].face[1], 0xD8);
    EXPECT_LT(sent[0].face.size(), sent[0].background.size());
}

// The alarm channels are opened by the arming patrol, which runs at a raised nice and, as an
// unprivileged program's thread, cannot lower it again: the threads the library makes for it run at
// the process's nice, but for the thread that runs an alarm channel's callbacks, five steps lower.
TEST_F(TelvaneTest, ReadersRunAtTheProcessNiceWhateverThreadOpensThem)
{
    const int base = vtest::ThreadNice(::getpid());
    if (base > 19 - 5)
        GTEST_SKIP() << "the process runs at nice " << base;
    constexpr int kOpenerSteps = 2;
    std::int32_t id = -1;
    std::int32_t h = -1;
    bool loweringRefused = false;
    std::thread opener([&] {
        if (!vtest::DropNicePrivilege())
            return;
        const id_t tid = id_t(vtest::CurrentTid());
        ::setpriority(PRIO_PROCESS, tid, base + kOpenerSteps);
        loweringRefused = ::setpriority(PRIO_PROCESS, tid, base) != 0;
        id = Login(0, kCamPassword);
        h = id >= 0 ? ZOLT_SetupAlarmChan_V30(id) : -1;
    });
    opener.join();
    ASSERT_TRUE(loweringRefused) << "the opening thread could lower its nice: the case shows nothing";
    ASSERT_GE(id, 0);
    ASSERT_GE(h, 0) << ZOLT_GetLastError();

    EXPECT_EQ(emu.InjectFaceSnap(0, vemu::CFaceSnapOptions{1}).delivered, 1);
    ASSERT_TRUE(WaitAlarms(1));
    {
        std::lock_guard<std::mutex> l(mu);
        EXPECT_EQ(alarms[0].nice, base + 5);
    }
    // No thread the library made for the opener kept the opener's nice.
    for (const auto& [tid, nice] : vtest::AllThreadNices())
        EXPECT_TRUE(nice == base || nice == base + 5) << "thread " << tid << " at nice " << nice;
}

TEST_F(TelvaneTest, MatchAlarmsOfTheAnalysisServerArriveAsSent)
{
    std::int32_t id = Login(1, kSrvPassword);
    ASSERT_GE(id, 0);
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(id), 0);
    vemu::CMatchSent withPicture = emu.InjectMatch(1, 34, true);
    vemu::CMatchSent without = emu.InjectMatch(1, 35, false);
    vemu::CFaceSnapSent face = emu.InjectFaceSnap(1, vemu::CFaceSnapOptions{33});
    ASSERT_TRUE(WaitAlarms(3));
    std::lock_guard<std::mutex> l(mu);
    const vemu::CMatchSent* sent[] = {&withPicture, &without};
    for (int i = 0; i < 2; ++i) {
        const Received& r = alarms[std::size_t(i)];
        ASSERT_EQ(r.command, ZOLT_ALARM_SNAP_MATCH);
        ASSERT_EQ(r.record.size(), sizeof(ZOLT_FACESNAP_MATCH_ALARM));
        EXPECT_EQ(std::memcmp(r.record.data(), &sent[i]->record, offsetof(ZOLT_FACESNAP_MATCH_ALARM, pSnapFacePic)), 0);
        EXPECT_EQ(std::memcmp(r.record.data() + 0xC8, reinterpret_cast<const std::uint8_t*>(&sent[i]->record) + 0xC8,
                              0x178 - 0xC8),
                  0);
        EXPECT_EQ(r.record[0xAB], i == 0 ? 34 : 35);
        EXPECT_EQ(r.pic1, sent[i]->snap);
        EXPECT_EQ(r.pic2, sent[i]->blacklist);
    }
    EXPECT_FALSE(alarms[0].pic2Null);
    EXPECT_TRUE(alarms[1].pic2Null);
    // The person block carries GBK text.
    const auto* person = reinterpret_cast<const ZOLT_PERSON_INFO*>(alarms[0].record.data() + 0xD4);
    EXPECT_GT(std::strlen(person->sName), 0u);
    EXPECT_GE(std::uint8_t(person->sName[0]), 0x81);
    EXPECT_EQ(alarms[2].command, ZOLT_ALARM_FACE_SNAP);
    EXPECT_EQ(alarms[2].record[0xCF], 33);
    EXPECT_EQ(alarms[2].pic2, face.background);
}

TEST_F(TelvaneTest, BurstArrivesCompleteAndInOrder)
{
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(id), 0);
    constexpr int kCount = 200;
    EXPECT_EQ(emu.InjectBurst(0, kCount), std::uint64_t(kCount));
    ASSERT_TRUE(WaitAlarms(kCount));
    std::lock_guard<std::mutex> l(mu);
    ASSERT_EQ(alarms.size(), std::size_t(kCount));
    for (int i = 1; i < kCount; ++i) {
        std::uint32_t prev, cur;
        std::memcpy(&prev, alarms[std::size_t(i - 1)].record.data() + 0x0C, 4);
        std::memcpy(&cur, alarms[std::size_t(i)].record.data() + 0x0C, 4);
        EXPECT_EQ(cur, prev + 1);
    }
}

TEST_F(TelvaneTest, OfflineDeviceIsReportedAndReconnects)
{
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    std::int32_t h = ZOLT_SetupAlarmChan_V30(id);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(emu.SetOnline(0, false));
    EXPECT_TRUE(WaitException(ZOLT_EXCEPTION_EXCHANGE, id));
    EXPECT_TRUE(WaitException(ZOLT_EXCEPTION_ALARM_RECONNECT, id));
    EXPECT_EQ(Login(0, kCamPassword), -1);
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_NETWORK_FAIL_CONNECT));
    std::vector<std::uint8_t> net(1956);
    std::uint32_t returned = 0;
    EXPECT_FALSE(ZOLT_GetDVRConfig(id, 1000, -1, net.data(), 1956, &returned));

    ASSERT_TRUE(emu.SetOnline(0, true));
    EXPECT_TRUE(WaitException(ZOLT_EXCEPTION_ALARM_RECONNECT_OK, id));
    {
        std::lock_guard<std::mutex> l(mu);
        for (const auto& e : exceptions) {
            if (e.type != ZOLT_EXCEPTION_EXCHANGE) {
                EXPECT_EQ(e.handle, h);
            }
        }
    }
    // Logging in again works, and the reconnected channel carries alarms again.
    std::int32_t again = Login(0, kCamPassword);
    EXPECT_GE(again, 0);
    EXPECT_EQ(emu.InjectFaceSnap(0).delivered, 1);
    EXPECT_TRUE(WaitAlarms(1));
    // The old login reconnected too: its session is back at the device beside the new login's,
    // and the library takes it over right after.
    EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openSessions == 2; }));
    EXPECT_TRUE(vtest::WaitFor([&] { return ZOLT_GetDVRConfig(id, 1000, -1, net.data(), 1956, &returned) != 0; }));
    EXPECT_EQ(returned, 1956u);
}

TEST_F(TelvaneTest, IdleConnectionsStayUp)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.silenceMs = telvane::CBounds{}.silenceMs; });
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(id), 0);
    // Heartbeats go out after a second of idle sending; eight of them span longer than the silence
    // after which a device counts as gone, and both connections are still up.
    EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.heartbeats >= 8; }));
    EXPECT_EQ(emu.Counters(0).connections, 2u);
    EXPECT_EQ(emu.InjectFaceSnap(0).delivered, 1);
    EXPECT_TRUE(WaitAlarms(1));
    std::lock_guard<std::mutex> l(mu);
    EXPECT_TRUE(exceptions.empty());
}

// The whole process is stopped for longer than the silence after which a device counts as gone (as
// a loaded machine or a debugger may stop it): its readers sent no heartbeat meanwhile and the idle
// device had nothing to say. That is no silence of the device: once the process runs again, the
// readers go on sending heartbeats and neither connection is lost or opened again.
TEST_F(TelvaneTest, IdleConnectionsStayUpThroughAStoppedProcess)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.silenceMs = telvane::CBounds{}.silenceMs; });
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(id), 0);
    ASSERT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.heartbeats >= 2; }));
    ASSERT_TRUE(vtest::StopThisProcess(4500ms));
    // Three more rounds of heartbeats of both connections: any judgement of silence made when the
    // process went on has been reported by then.
    const std::uint64_t before = emu.Counters(0).heartbeats;
    EXPECT_TRUE(emu.WaitCounters(0, [&](const vemu::CCounters& c) { return c.heartbeats >= before + 6; }));
    EXPECT_EQ(emu.Counters(0).connections, 2u);
    EXPECT_EQ(emu.InjectFaceSnap(0).delivered, 1);
    EXPECT_TRUE(WaitAlarms(1));
    std::lock_guard<std::mutex> l(mu);
    EXPECT_TRUE(exceptions.empty());
}

TEST_F(TelvaneTest, SilentDeviceIsDetectedByHeartbeat)
{
    // The library's own bounds on an answer and on silence.
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) {
        b.replyMs = telvane::CBounds{}.replyMs;
        b.silenceMs = telvane::CBounds{}.silenceMs;
    });
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    emu.SetMute(0, true);
    std::vector<std::uint8_t> net(1956);
    std::uint32_t returned = 0;
    EXPECT_FALSE(ZOLT_GetDVRConfig(id, 1000, -1, net.data(), 1956, &returned));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_NETWORK_RECV_TIMEOUT));
    EXPECT_TRUE(WaitException(ZOLT_EXCEPTION_EXCHANGE, id));
    // A login to the hung device times out instead of waiting forever.
    ASSERT_TRUE(ZOLT_SetConnectTime(500, 1));
    EXPECT_EQ(Login(0, kCamPassword), -1);
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_NETWORK_RECV_TIMEOUT));
}

// A hung device: the alarm channel falls silent and the library opens it again, but the device
// never greets the new connection. Closing the channel breaks that opening off: it does not wait
// for the opening's time-out (the tests' long bound; the wait below is only a hang guard shorter
// than it).
TEST_F(TelvaneTest, ClosingAnAlarmChannelBreaksOffItsReopeningToAHungDevice)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.silenceMs = telvane::CBounds{}.silenceMs; });
    ASSERT_TRUE(ZOLT_SetReconnect(100, 1));
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    std::int32_t h = ZOLT_SetupAlarmChan_V30(id);
    ASSERT_GE(h, 0);
    const std::uint64_t before = emu.Counters(0).connections;
    emu.SetMute(0, true);
    // The login and the alarm channel both reconnect once they are found silent.
    ASSERT_TRUE(WaitException(ZOLT_EXCEPTION_ALARM_RECONNECT, id));
    ASSERT_TRUE(vtest::WaitFor([&] { return emu.Counters(0).connections >= before + 2; }, 30000));

    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    std::thread closer([&] {
        ZOLT_CloseAlarmChan_V30(h);
        ZOLT_Logout_V30(id);
        std::lock_guard<std::mutex> l(m);
        closed = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> l(m);
        EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return closed; }))
            << "the close waited for the reopening's time-out";
    }
    emu.SetMute(0, false); // lets a close still waiting finish
    closer.join();
    ZOLT_SetReconnect(1000, 1);
}

TEST_F(TelvaneTest, BrokenAlarmChannelWithoutReconnectCanBeClosedFromTheCallback)
{
    ASSERT_TRUE(ZOLT_SetReconnect(0, 0));
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    std::int32_t h = ZOLT_SetupAlarmChan_V30(id);
    ASSERT_GE(h, 0);
    closeOnBroken = true;
    ASSERT_TRUE(emu.SetOnline(0, false));
    ASSERT_TRUE(WaitException(ZOLT_EXCEPTION_ALARM, id));
    EXPECT_EQ(closeResult, 1);
    EXPECT_FALSE(ZOLT_CloseAlarmChan_V30(h));
    ZOLT_SetReconnect(1000, 1);
}

TEST_F(TelvaneTest, AlarmChannelCanBeClosedFromTheMessageCallback)
{
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    std::int32_t h = ZOLT_SetupAlarmChan_V30(id);
    ASSERT_GE(h, 0);
    closeFromMessage = h;
    emu.InjectFaceSnap(0);
    ASSERT_TRUE(WaitAlarms(1));
    EXPECT_EQ(closeResult, 1);
    closeFromMessage = -1;
    // Closed: further alarms reach nobody; Cleanup in TearDown joins the thread that closed itself.
    EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 0; }));
    EXPECT_EQ(emu.InjectFaceSnap(0).delivered, 0);
}

TEST_F(TelvaneTest, ClearedMessageCallbackStopsDelivery)
{
    std::int32_t id = Login(0, kCamPassword);
    std::int32_t h = ZOLT_SetupAlarmChan_V30(id);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr));
    EXPECT_EQ(emu.InjectBurst(0, 5), 5u);
    // Once closed, the channel hands on nothing more: whatever it handled was handled without a
    // callback.
    ASSERT_TRUE(ZOLT_CloseAlarmChan_V30(h));
    ASSERT_TRUE(ZOLT_SetDVRMessageCallBack_V30(&TelvaneTest::OnMessage, this));
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(id), 0);
    emu.InjectFaceSnap(0);
    ASSERT_TRUE(WaitAlarms(1));
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(alarms.size(), 1u);
}

// A close does not wait for the channel's reader to end (the library joins it later), yet once it
// returns no alarm of the channel reaches the callback, though a burst is still in the connection.
TEST_F(TelvaneTest, NoAlarmOfAClosedChannelReachesTheCallback)
{
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    std::int32_t h = ZOLT_SetupAlarmChan_V30(id);
    ASSERT_GE(h, 0);
    constexpr int kBurst = 40;
    EXPECT_EQ(emu.InjectBurst(0, kBurst), std::uint64_t(kBurst));
    ASSERT_TRUE(WaitAlarms(1));
    ASSERT_TRUE(ZOLT_CloseAlarmChan_V30(h));
    std::size_t nAtClose = 0;
    {
        std::lock_guard<std::mutex> l(mu);
        nAtClose = alarms.size();
    }
    // A logout and the clean-up join every reader of the library, the closed channel's too.
    EXPECT_TRUE(ZOLT_Logout_V30(id));
    EXPECT_TRUE(ZOLT_Cleanup());
    ASSERT_TRUE(ZOLT_Init());
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(alarms.size(), nAtClose);
    EXPECT_LE(nAtClose, std::size_t(kBurst));
}

// Changing the message callback waits for the callbacks that took the former function, not for
// those that took the new one: on a busy site some callback is always running, and a change that
// waited for none to run would wait as long as the alarms come.
namespace {
struct CallbackRelay {
    std::mutex mu;
    std::condition_variable cv;
    std::uint16_t blockPort = 0;   // the former function holds only the alarms of this device
    bool openFormer = false;
    bool openNew = false;
    int inFormer = 0;              // alarms of that device in the former function now
    int formerOthers = 0;          // other devices' alarms the former function took
    int inNew = 0;

    static int Former(std::int32_t, ZOLT_ALARMER* sender, char*, std::uint32_t, void* user)
    {
        auto* self = static_cast<CallbackRelay*>(user);
        std::unique_lock<std::mutex> l(self->mu);
        if (sender->wLinkPort != self->blockPort) {
            ++self->formerOthers;
            self->cv.notify_all();
            return 1;
        }
        ++self->inFormer;
        self->cv.notify_all();
        self->cv.wait(l, [&] { return self->openFormer; });
        --self->inFormer;
        return 1;
    }
    static int New(std::int32_t, ZOLT_ALARMER*, char*, std::uint32_t, void* user)
    {
        auto* self = static_cast<CallbackRelay*>(user);
        std::unique_lock<std::mutex> l(self->mu);
        ++self->inNew;
        self->cv.notify_all();
        self->cv.wait(l, [&] { return self->openNew; });
        return 1;
    }
    template <class Pred>
    bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, limit, pred);
    }
    void Open(bool CallbackRelay::*gate)
    {
        std::lock_guard<std::mutex> l(mu);
        this->*gate = true;
        cv.notify_all();
    }
};
} // namespace

TEST_F(TelvaneTest, ChangingTheCallbackWaitsOnlyForThoseThatTookTheFormerOne)
{
    CallbackRelay relay;
    relay.blockPort = emu.Port(0);
    ASSERT_TRUE(ZOLT_SetDVRMessageCallBack_V30(&CallbackRelay::Former, &relay));
    const std::int32_t cam = Login(0, kCamPassword);
    const std::int32_t srv = Login(1, kSrvPassword);
    ASSERT_GE(cam, 0);
    ASSERT_GE(srv, 0);
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(cam), 0);
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(srv), 0);
    // The camera's alarm is held in the former function.
    emu.InjectFaceSnap(0);
    ASSERT_TRUE(relay.WaitUntil([&] { return relay.inFormer == 1; }));

    std::mutex m;
    std::condition_variable cv;
    bool changed = false;
    std::thread setter([&] {
        ZOLT_SetDVRMessageCallBack_V30(&CallbackRelay::New, &relay);
        std::lock_guard<std::mutex> l(m);
        changed = true;
        cv.notify_all();
    });
    // The server's alarms reach the new function once the change is made; it holds the first.
    for (int i = 0; i < 200 && !relay.WaitUntil([&] { return relay.inNew > 0; }, std::chrono::milliseconds(0)); ++i) {
        const int before = relay.formerOthers;
        emu.InjectFaceSnap(1);
        relay.WaitUntil([&] { return relay.inNew > 0 || relay.formerOthers > before; });
    }
    ASSERT_TRUE(relay.WaitUntil([&] { return relay.inNew == 1; }));
    // The former function's last callback ends while one of the new function runs on.
    relay.Open(&CallbackRelay::openFormer);
    {
        std::unique_lock<std::mutex> l(m);
        EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return changed; }))
            << "the change waited for a callback of the new function";
    }
    relay.Open(&CallbackRelay::openNew);
    setter.join();
    ASSERT_TRUE(ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr));
}

TEST_F(TelvaneTest, InjectedFailureIsReturnedOnce)
{
    emu.FailNextCall(0, ZOLT_ERR_USERNOTEXIST);
    EXPECT_EQ(Login(0, kCamPassword), -1);
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_USERNOTEXIST));
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    emu.FailNextCall(0, ZOLT_ERR_BUSY);
    std::vector<std::uint8_t> net(1956);
    std::uint32_t returned = 0;
    EXPECT_FALSE(ZOLT_GetDVRConfig(id, 1000, -1, net.data(), 1956, &returned));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_BUSY));
    EXPECT_TRUE(ZOLT_GetDVRConfig(id, 1000, -1, net.data(), 1956, &returned));
}

TEST_F(TelvaneTest, BadArgumentsAndDeadAddressesFailWithAnError)
{
    std::vector<std::uint8_t> buf(1956);
    std::uint32_t returned = 0;
    std::string longUser(40, 'u');
    std::string dead = "127.0.0.1";
    // Each call fails at once with its error code.
    auto check = [](const char* what, bool ok, std::uint32_t error) {
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(ZOLT_GetLastError(), error) << what;
    };
    check("logout of unknown id", ZOLT_Logout_V30(12345), ZOLT_ERR_PARAMETER_ERROR);
    check("config of unknown id", ZOLT_GetDVRConfig(-1, 1000, -1, buf.data(), 1956, &returned),
          ZOLT_ERR_PARAMETER_ERROR);
    check("set config of unknown id", ZOLT_SetDVRConfig(77, 1001, -1, buf.data(), 1956), ZOLT_ERR_PARAMETER_ERROR);
    check("alarm channel of unknown id", ZOLT_SetupAlarmChan_V30(99) >= 0, ZOLT_ERR_PARAMETER_ERROR);
    check("close unknown alarm channel", ZOLT_CloseAlarmChan_V30(-1), ZOLT_ERR_PARAMETER_ERROR);
    check("null address", ZOLT_Login_V30(nullptr, 8000, kUser, kCamPassword, nullptr) >= 0, ZOLT_ERR_PARAMETER_ERROR);
    check("user too long", ZOLT_Login_V30(dead.c_str(), emu.Port(0), longUser.c_str(), "x", nullptr) >= 0,
          ZOLT_ERR_PARAMETER_ERROR);
    check("nobody listening", ZOLT_Login_V30(dead.c_str(), emutest::DeadPort(), kUser, kCamPassword, nullptr) >= 0,
          ZOLT_ERR_NETWORK_FAIL_CONNECT);
    check("not an address", ZOLT_Login_V30("camera.invalid", 8000, kUser, kCamPassword, nullptr) >= 0,
          ZOLT_ERR_NETWORK_FAIL_CONNECT);
    check("connect time out of range", ZOLT_SetConnectTime(10, 1), ZOLT_ERR_PARAMETER_ERROR);
}

TEST_F(TelvaneTest, InitAndCleanupAreReferenceCounted)
{
    ASSERT_TRUE(ZOLT_Init()); // a second user of the library in this process
    std::int32_t id = Login(0, kCamPassword);
    ASSERT_GE(id, 0);
    std::int32_t h = ZOLT_SetupAlarmChan_V30(id);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(ZOLT_Cleanup());
    EXPECT_GE(Login(0, kCamPassword), 0) << "one user is left";
    ASSERT_TRUE(ZOLT_Cleanup()); // the last one: closes every login and channel

    EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 0; }));

    std::vector<std::uint8_t> buf(1956);
    std::uint32_t returned = 0;
    auto notInit = [](const char* what, bool ok) {
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_NOINIT)) << what;
    };
    notInit("login", Login(0, kCamPassword) >= 0);
    notInit("logout", ZOLT_Logout_V30(id));
    notInit("get config", ZOLT_GetDVRConfig(id, 1000, -1, buf.data(), 1956, &returned));
    notInit("set config", ZOLT_SetDVRConfig(id, 1001, -1, buf.data(), 1956));
    notInit("alarm channel", ZOLT_SetupAlarmChan_V30(id) >= 0);
    notInit("close alarm channel", ZOLT_CloseAlarmChan_V30(h));
    notInit("message callback", ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr));
    notInit("exception callback", ZOLT_SetExceptionCallBack_V30(nullptr, nullptr));
    notInit("cleanup", ZOLT_Cleanup());

    // The library can start again.
    ASSERT_TRUE(ZOLT_Init());
    EXPECT_GE(Login(0, kCamPassword), 0);
}

TEST_F(TelvaneTest, LastErrorIsPerThread)
{
    std::uint32_t other = 0;
    EXPECT_FALSE(ZOLT_Logout_V30(4711));
    std::thread t([&] {
        EXPECT_EQ(Login(0, "wrong"), -1);
        other = ZOLT_GetLastError();
    });
    t.join();
    EXPECT_EQ(other, std::uint32_t(ZOLT_ERR_PASSWORD_ERROR));
    EXPECT_EQ(ZOLT_GetLastError(), std::uint32_t(ZOLT_ERR_PARAMETER_ERROR));
}

// A wait whose thread comes to it only after its deadline (a busy machine gave it no CPU) takes
// what arrived meanwhile instead of giving up with it waiting; with nothing there it gives up at once.
TEST(TelvaneWire, AWaitPastItsDeadlineStillFindsWhatArrived)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    const std::int64_t passed = tvwire::NowMs() - 1000;
    EXPECT_FALSE(tvwire::WaitFd(fds[0], POLLIN, passed));
    const std::uint8_t byte = 7;
    ASSERT_EQ(::send(fds[1], &byte, 1, 0), 1);
    EXPECT_TRUE(tvwire::WaitFd(fds[0], POLLIN, passed));
    EXPECT_TRUE(tvwire::WaitFd(fds[1], POLLOUT, passed));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(EmulatorScenario, LoadsTheDemoAndRefusesAddressesOffLoopback)
{
    vemu::CEmulator demo;
    std::string err;
    ASSERT_TRUE(demo.LoadScenarioFile(VISAGIO_DEMO_SCENARIO, &err)) << err;
    ASSERT_EQ(demo.DeviceCount(), 4);
    int cameras = 0, servers = 0;
    for (int i = 0; i < demo.DeviceCount(); ++i) {
        cameras += demo.Spec(i).type != 177;
        servers += demo.Spec(i).type == 177;
        EXPECT_EQ(demo.Spec(i).port, 8000);
        EXPECT_GT(demo.Spec(i).faceAlarmIntervalMs, 0);
    }
    EXPECT_EQ(cameras, 3);
    EXPECT_EQ(servers, 1);

    const char* refused[] = {
        R"({"devices":[{"address":"10.0.0.5","accounts":[{"user":"a","password":"b"}]}]})",
        R"({"devices":[{"address":"0.0.0.0","accounts":[{"user":"a","password":"b"}]}]})",
        R"({"devices":[{"address":"127.0.0.5"}]})",
        R"({"devices":[{"address":"127.0.0.5","mac":"zz","accounts":[{"user":"a","password":"b"}]}]})",
        R"({"nodevices":[]})",
        "not json",
        // Port numbers out of any integer's range, negative, broken or too large.
        R"({"devices":[{"address":"127.0.0.5","port":1e300,"accounts":[{"user":"a","password":"b"}]}]})",
        R"({"devices":[{"address":"127.0.0.5","port":-1e20,"accounts":[{"user":"a","password":"b"}]}]})",
        R"({"devices":[{"address":"127.0.0.5","port":80.5,"accounts":[{"user":"a","password":"b"}]}]})",
        R"({"devices":[{"address":"127.0.0.5","port":65536,"accounts":[{"user":"a","password":"b"}]}]})",
        R"({"discovery":{"port":1e300},"devices":[]})",
        R"({"discovery":{"port":-3e10},"devices":[]})",
        R"({"discovery":{"port":37020.25},"devices":[]})",
    };
    for (const char* json : refused) {
        vemu::CEmulator e;
        EXPECT_FALSE(e.LoadScenarioJson(json, &err)) << json;
    }
}

// A device given a background file sends its bytes, whatever they are, as every capture's
// background; a file that cannot be read is refused with the scenario.
TEST(EmulatorScenario, ABackgroundFileIsEveryCapturesBackground)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("background.png"));
    const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + " not really a picture";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    const auto scenario = [](const QString& file) {
        return QStringLiteral(R"({"devices":[{"address":"127.0.0.1","backgroundFile":"%1",)"
                              R"("accounts":[{"user":"u","password":"p"}]}]})")
            .arg(file)
            .toStdString();
    };
    vemu::CEmulator emu;
    std::string err;
    ASSERT_TRUE(emu.LoadScenarioJson(scenario(path), &err)) << err;
    for (int i = 0; i < 2; ++i) {
        const vemu::CFaceSnapSent sent = emu.InjectFaceSnap(0);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sent.background.data()), qsizetype(sent.background.size())),
                  bytes);
        EXPECT_GT(sent.record.struFaceRect.fWidth, 0.f);
    }
    vemu::CEmulator missing;
    EXPECT_FALSE(missing.LoadScenarioJson(scenario(dir.filePath(QStringLiteral("none"))), &err));
}

TEST(EmulatorControl, LineCommandsDriveTheDevices)
{
    ASSERT_TRUE(ZOLT_Init());
    vemu::CEmulator emu;
    std::string err;
    ASSERT_TRUE(emu.LoadScenarioJson(
        R"({"devices":[{"name":"c","address":"127.0.0.1","port":0,"type":70,"pictureWidth":320,"pictureHeight":180,
            "accounts":[{"user":"u","password":"p"}]}]})",
        &err))
        << err;
    ASSERT_TRUE(emu.Start(&err)) << err;
    std::int32_t id = ZOLT_Login_V30("127.0.0.1", emu.Port(0), "u", "p", nullptr);
    ASSERT_GE(id, 0);
    ASSERT_GE(ZOLT_SetupAlarmChan_V30(id), 0);
    EXPECT_EQ(emu.ExecuteControl("burst 0 3 face"), "ok 3");
    EXPECT_EQ(emu.ExecuteControl("match 0"), "ok 1");
    EXPECT_EQ(emu.ExecuteControl("fail 0 23"), "ok");
    EXPECT_EQ(ZOLT_Login_V30("127.0.0.1", emu.Port(0), "u", "p", nullptr), -1);
    EXPECT_EQ(ZOLT_GetLastError(), 23u);
    // The alarms count once they reached the client.
    EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.faceAlarms == 3 && c.matchAlarms == 1; }));
    std::string counters = emu.ExecuteControl("counters 0");
    EXPECT_NE(counters.find("faceAlarms=3"), std::string::npos) << counters;
    EXPECT_NE(counters.find("matchAlarms=1"), std::string::npos) << counters;
    EXPECT_EQ(emu.ExecuteControl("offline 0"), "ok");
    EXPECT_EQ(ZOLT_Login_V30("127.0.0.1", emu.Port(0), "u", "p", nullptr), -1);
    EXPECT_EQ(emu.ExecuteControl("online 0"), "ok");
    EXPECT_GE(ZOLT_Login_V30("127.0.0.1", emu.Port(0), "u", "p", nullptr), 0);
    EXPECT_EQ(emu.ExecuteControl("counters 9").rfind("error", 0), 0u);
    EXPECT_EQ(emu.ExecuteControl("explode"), "error unknown command");
    ZOLT_Cleanup();
}

} // namespace
