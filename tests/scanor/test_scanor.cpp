// Device discovery through Scanor against the in-process emulator's discovery responder.
#include "emulator_devices.h"
#include "scanor.h"
#include "scanor_wire.h"
#include "telvane.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <vector>
#include "target_paths.h" // paths of this build (visagio_target_paths)

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "scan-pass-1";

struct Report {
    std::string serial, mac, ip, mask;
    int type, port, channels, kind;
};

std::mutex g_mu;
std::condition_variable g_cv;
std::vector<Report> g_reports;

void OnFound(const char*, const char* serial, const char* mac, const char* ip, const char* mask, int type, int port,
             int channels, int, const char*, const char*, const char*, int kind)
{
    std::lock_guard<std::mutex> l(g_mu);
    g_reports.push_back({serial, mac, ip, mask, type, port, channels, kind});
    g_cv.notify_all();
}

// Waits for a report of this kind about this MAC (and port when given).
bool WaitReport(const std::string& mac, int kind, int port = 0, Report* out = nullptr)
{
    std::unique_lock<std::mutex> l(g_mu);
    return g_cv.wait_for(l, std::chrono::milliseconds(vtest::kHangGuardMs), [&] {
        for (const Report& r : g_reports)
            if (r.mac == mac && r.kind == kind && (!port || r.port == port)) {
                if (out)
                    *out = r;
                return true;
            }
        return false;
    });
}

class ScanorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("VISAGIO_HOME", home.path().toUtf8());
        {
            std::lock_guard<std::mutex> l(g_mu);
            g_reports.clear();
        }
        vemu::CDeviceSpec cam = emutest::TwoChannelCamera(kUser, kPassword);
        cam.address = "127.0.0.31";
        cam.serial = "ZEV-8PK520-SCAN0001";
        vemu::CDeviceSpec srv = emutest::IpChannelServer({0x00, 0x40, 0x48, 0x00, 0x00, 0x32}, kUser, kPassword);
        srv.address = "127.0.0.32";
        emu.SetDiscovery("127.0.0.1", 0);
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam, srv}));
        ASSERT_NE(emu.DiscoveryPort(), 0);
        QDir().mkpath(home.filePath("config"));
        QFile ini(home.filePath("config/Scanor.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Scanor]\nTargets=127.0.0.1:%1\nIntervalMs=100\n").arg(emu.DiscoveryPort()).toUtf8());
    }
    void TearDown() override
    {
        SCANOR_Stop();
        emu.Stop();
        qunsetenv("VISAGIO_HOME");
    }

    QTemporaryDir home;
    vemu::CEmulator emu;
};

TEST_F(ScanorTest, FindsEveryDeviceWithItsDetails)
{
    ASSERT_TRUE(SCANOR_Start(&OnFound));
    Report cam{}, srv{};
    ASSERT_TRUE(WaitReport("00:40:48:1a:2b:3c", SCANOR_FOUND, emu.Port(0), &cam));
    ASSERT_TRUE(WaitReport("00:40:48:00:00:32", SCANOR_FOUND, emu.Port(1), &srv));
    EXPECT_EQ(cam.ip, "127.0.0.31");
    EXPECT_EQ(cam.serial, "ZEV-8PK520-SCAN0001");
    EXPECT_EQ(cam.type, 70);
    EXPECT_EQ(cam.channels, 2);
    EXPECT_EQ(cam.mask, "255.0.0.0");
    EXPECT_EQ(srv.type, 177);
    EXPECT_EQ(srv.channels, 3);
    EXPECT_TRUE(SCANOR_Stop());
    std::lock_guard<std::mutex> l(g_mu);
    const std::size_t n = g_reports.size();
    // Found once each, however many rounds ran.
    EXPECT_EQ(n, 2u);
}

TEST_F(ScanorTest, AddressChangeNeedsTheAdministratorAndTheDeviceMoves)
{
    ASSERT_TRUE(SCANOR_Start(&OnFound));
    ASSERT_TRUE(WaitReport("00:40:48:1a:2b:3c", SCANOR_FOUND));
    const std::string port = std::to_string(emu.Port(0));
    // The new address is this process's own: the same test in another process at the same time may
    // have been given the same port, and the device keeps its port.
    const std::string moved = "127.41." + std::to_string(::getpid() >> 8 & 255) + '.' + std::to_string(::getpid() & 255);
    EXPECT_FALSE(SCANOR_SendUpdateIp("00:40:48:1A:2B:3C", moved.c_str(), "255.255.0.0", "wrong", port.c_str()));
    EXPECT_FALSE(SCANOR_SendUpdateIp("00:40:48:1A:2B:3C", "127.0.0.300", "255.255.0.0", kPassword, port.c_str()));
    EXPECT_FALSE(SCANOR_SendUpdateIp("00:40:48:1A:2B:3C", moved.c_str(), "255.255.0.0", kPassword, "70000"));
    EXPECT_FALSE(SCANOR_SendUpdateIp("00:40:48:99:99:99", moved.c_str(), "255.255.0.0", kPassword, port.c_str()));
    EXPECT_EQ(emu.Address(0), "127.0.0.31");

    // Same port, new address: the row changes.
    ASSERT_TRUE(SCANOR_SendUpdateIp("00:40:48:1A:2B:3C", moved.c_str(), "255.255.0.0", kPassword, port.c_str()));
    Report changed{};
    ASSERT_TRUE(WaitReport("00:40:48:1a:2b:3c", SCANOR_CHANGED, emu.Port(0), &changed));
    EXPECT_EQ(changed.ip, moved);
    EXPECT_EQ(changed.mask, "255.255.0.0");
    ASSERT_TRUE(ZOLT_Init());
    const std::int32_t id = ZOLT_Login_V30(moved.c_str(), emu.Port(0), kUser, kPassword, nullptr);
    EXPECT_GE(id, 0);
    ZOLT_Cleanup();

    // Stopped: gone after a few silent rounds.
    emu.SetOnline(1, false);
    EXPECT_TRUE(WaitReport("00:40:48:00:00:32", SCANOR_GONE));
}

// A UDP socket on a loopback address that plays a device's discovery responder, or a stranger.
struct Udp {
    explicit Udp(const char* address)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t len = sizeof a;
        ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
             ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) == 0;
    }
    ~Udp()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The next datagram's sender and what it says (false when none came in time).
    bool Receive(sockaddr_in* from, QJsonObject* said = nullptr)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, vtest::kHangGuardMs) <= 0)
            return false;
        char buf[scanwire::kMaxDatagram];
        socklen_t len = sizeof *from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(from), &len);
        if (said && n > 0)
            *said = QJsonDocument::fromJson(QByteArray(buf, int(n))).object();
        return n > 0;
    }
    // A device's answer, to the inquiry of that round (0: an answer that names none).
    void SendDevice(const sockaddr_in& to, const QString& mac, const QString& ip, int round = 0)
    {
        QJsonObject o{{"op", "device"}, {"mac", mac}, {"ip", ip}, {"port", 8000},
                      {"mask", "255.0.0.0"}, {"type", 70}, {"channels", 1}};
        if (round)
            o.insert("round", round);
        const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
        ::sendto(fd, bytes.constData(), std::size_t(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    int fd = -1;
    bool ok = false;
    sockaddr_in self{};
};

std::size_t CountReports(int kind)
{
    std::lock_guard<std::mutex> l(g_mu);
    std::size_t n = 0;
    for (const Report& r : g_reports)
        n += r.kind == kind;
    return n;
}

// Answers count only from the probed targets, and a target that answers for more devices than
// the library keeps fills its table up to the bound and no further.
TEST_F(ScanorTest, BelievesOnlyTheProbedTargetsAndBoundsItsTable)
{
    Udp target("127.0.0.1"), stranger("127.0.0.2");
    ASSERT_TRUE(target.ok && stranger.ok);
    {
        QFile ini(home.filePath("config/Scanor.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Scanor]\nTargets=127.0.0.1:%1\nIntervalMs=60000\n")
                      .arg(ntohs(target.self.sin_port))
                      .toUtf8());
    }
    ASSERT_TRUE(SCANOR_Start(&OnFound));
    sockaddr_in library{};
    ASSERT_TRUE(target.Receive(&library)); // the first round's inquiry shows where answers go

    // A sender that was not probed, then the target: only the target's device is reported (the
    // library reads its socket in order, so the stranger's answer was read and refused first).
    stranger.SendDevice(library, "00:40:48:ee:00:01", "127.0.0.77");
    target.SendDevice(library, "00:40:48:aa:00:01", "127.0.0.1");
    ASSERT_TRUE(WaitReport("00:40:48:aa:00:01", SCANOR_FOUND));

    // More devices than the bound, in batches; after each batch a change of the first device
    // shows the library has read everything before it.
    const int nAnswers = scanwire::kMaxDevices + 200;
    int nSent = 0;
    for (int batch = 0; nSent < nAnswers; ++batch) {
        for (int i = 0; i < 100 && nSent < nAnswers; ++i, ++nSent)
            target.SendDevice(library, QStringLiteral("00:40:48:bb:%1:%2").arg(nSent / 256, 2, 16, QChar('0')).arg(nSent % 256, 2, 16, QChar('0')),
                              QStringLiteral("127.0.0.1"));
        const std::size_t changes = CountReports(SCANOR_CHANGED);
        target.SendDevice(library, "00:40:48:aa:00:01", QStringLiteral("127.0.%1.1").arg(batch + 1));
        std::unique_lock<std::mutex> l(g_mu);
        ASSERT_TRUE(g_cv.wait_for(l, std::chrono::milliseconds(vtest::kHangGuardMs), [&] {
            std::size_t n = 0;
            for (const Report& r : g_reports)
                n += r.kind == SCANOR_CHANGED;
            return n > changes;
        })) << "batch " << batch;
    }
    EXPECT_TRUE(SCANOR_Stop());
    EXPECT_EQ(CountReports(SCANOR_FOUND), std::size_t(scanwire::kMaxDevices));
    std::lock_guard<std::mutex> l(g_mu);
    for (const Report& r : g_reports)
        EXPECT_NE(r.mac, "00:40:48:ee:00:01");
}

// An answer counts for the round it answers: a target that answers late keeps its devices, and what
// changed is reported as a change; an answer older than the last one changes nothing; a device the
// target leaves out of its answers to later rounds is gone.
TEST_F(ScanorTest, LateAnswersCountForTheRoundTheyAnswer)
{
    Udp target("127.0.0.1");
    ASSERT_TRUE(target.ok);
    {
        QFile ini(home.filePath("config/Scanor.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Scanor]\nTargets=127.0.0.1:%1\nIntervalMs=100\n").arg(ntohs(target.self.sin_port)).toUtf8());
    }
    ASSERT_TRUE(SCANOR_Start(&OnFound));
    sockaddr_in library{};
    // Reads the library's inquiries up to the one of round n.
    auto askedUpTo = [&](int n) {
        for (QJsonObject said; said.value("round").toInt() < n;)
            if (!target.Receive(&library, &said))
                return false;
        return true;
    };
    const QString dev = QStringLiteral("00:40:48:dd:00:01"), other = QStringLiteral("00:40:48:dd:00:02");
    ASSERT_TRUE(askedUpTo(1));
    target.SendDevice(library, dev, "127.0.0.1", 1);
    ASSERT_TRUE(WaitReport(dev.toStdString(), SCANOR_FOUND));

    // Rounds 2 to 6 go unanswered; then the answer to round 2 comes, with another address.
    ASSERT_TRUE(askedUpTo(6));
    target.SendDevice(library, dev, "127.0.1.1", 2);
    ASSERT_TRUE(WaitReport(dev.toStdString(), SCANOR_CHANGED));
    // A late answer to round 1 is older than what the library knows; the answer to round 6 is not.
    target.SendDevice(library, dev, "127.0.0.1", 1);
    target.SendDevice(library, dev, "127.0.2.1", 6);
    {
        std::unique_lock<std::mutex> l(g_mu);
        ASSERT_TRUE(g_cv.wait_for(l, std::chrono::milliseconds(vtest::kHangGuardMs), [] { return g_reports.size() == 3; }));
    }

    // Rounds 7 to 10 are answered for the other device alone.
    for (int round = 7; round <= 10; ++round) {
        ASSERT_TRUE(askedUpTo(round));
        target.SendDevice(library, other, "127.0.0.2", round);
    }
    ASSERT_TRUE(WaitReport(dev.toStdString(), SCANOR_GONE));
    EXPECT_TRUE(SCANOR_Stop());
    std::vector<std::string> seen;
    std::lock_guard<std::mutex> l(g_mu);
    for (const Report& r : g_reports)
        seen.push_back(std::to_string(r.kind) + ' ' + r.mac + ' ' + r.ip);
    const std::vector<std::string> expected = {
        "1 00:40:48:dd:00:01 127.0.0.1", "2 00:40:48:dd:00:01 127.0.1.1", "2 00:40:48:dd:00:01 127.0.2.1",
        "1 00:40:48:dd:00:02 127.0.0.2", "3 00:40:48:dd:00:01 127.0.2.1"};
    EXPECT_EQ(seen, expected);
}

// The program loads the library by its path and needs all eight entries.
TEST(ScanorLibrary, EveryEntryResolvesByName)
{
    void* lib = dlopen(SCANOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"SCANOR_Start", "SCANOR_Stop", "SCANOR_SendInquiry", "SCANOR_ConfigLoad",
                             "SCANOR_SendUpdateIp", "SCANOR_SysInfo", "SCANOR_GetAdapNum", "SCANOR_SendSetUserPasswd"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    char info[64];
    EXPECT_TRUE(SCANOR_SysInfo(info, sizeof info));
    EXPECT_FALSE(SCANOR_SysInfo(info, 4));
    dlclose(lib);
}

} // namespace
