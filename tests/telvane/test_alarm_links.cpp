// A device's alarm channels and what its counters say reached the client: an alarm counts once the
// client holds the channel and has it; one written on a channel the client no longer takes from is
// counted apart; a channel the device gives up on a client that does not read still brings the
// client every alarm written before. The library holds a channel's device back while an alarm it
// read waits whole for the callback, no longer than the hold bound (shorter than the device's own
// bound for giving a channel up), then reads on: into memory while it has room, then into files of
// their own on disk. Only an alarm that finds room in neither waits, and is read past after the hold
// bound; an alarm is otherwise lost only through its device.
#include "device_bounds.h"
#include "emulator_devices.h"
#include "spill_files.h"
#include "telvane.h"
#include "telvane_wire.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <memory>

#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "link-pass-4";

// A client of an alarm channel that speaks the wire protocol itself, so a test decides exactly
// when it reads, what it sends and how it ends.
class CRawAlarmClient {
public:
    ~CRawAlarmClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Connects, logs in and attaches the connection as an alarm channel; a receive buffer size
    // other than 0 is set before connecting (a small one holds the device back at its first alarm).
    bool Open(const std::string& address, std::uint16_t port, int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return false;
        tvwire::Header h;
        std::vector<std::uint8_t> pl;
        if (!Send(tvwire::kHello, 1) || !Recv(h, pl) || pl.size() < 4 + tvwire::kNonceSize)
            return false;
        std::uint8_t login[tvwire::kUserField + tvwire::kDigestSize];
        tvwire::MakeUserField(kUser, reinterpret_cast<char*>(login));
        tvwire::LoginDigest(pl.data() + 4, reinterpret_cast<char*>(login), kPassword, login + tvwire::kUserField);
        return Send(tvwire::kLogin, 2, login, sizeof login) && Recv(h, pl) && h.status == 0
               && Send(tvwire::kAlarmAttach, 3) && Recv(h, pl) && h.status == 0;
    }

    int Fd() const { return m_fd; }

    bool Send(std::uint32_t cmd, std::uint32_t seq, const void* data = nullptr, std::size_t len = 0)
    {
        return tvwire::SendAll(m_fd, tvwire::MakeFrame(cmd, seq, 0, data, len), tvwire::NowMs() + 10000)
               == tvwire::Io::Ok;
    }

    // One whole frame; false at the connection's end (a frame cut short included).
    bool Recv(tvwire::Header& h, std::vector<std::uint8_t>& pl)
    {
        std::uint8_t hb[tvwire::kHeaderSize];
        if (!RecvAll(hb, sizeof hb) || !tvwire::GetHeader(hb, h))
            return false;
        pl.resize(h.length);
        return h.length == 0 || RecvAll(pl.data(), h.length);
    }

private:
    bool RecvAll(std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::recv(m_fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }

    int m_fd = -1;
};

vemu::CDeviceSpec Camera(int nWriteTimeoutMs)
{
    vemu::CDeviceSpec s = emutest::Device("cam", 70, {0x00, 0x40, 0x48, 0x3c, 0x00, 0x01}, kUser, kPassword, 1);
    s.noFacePictureEvery = 0;
    s.alarmWriteTimeoutMs = nWriteTimeoutMs;
    return s;
}

// A digest of n bytes (FNV-1a), to tell a picture from another.
std::uint64_t Digest(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; p && i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
std::uint64_t Digest(const std::vector<std::uint8_t>& v) { return Digest(v.data(), v.size()); }

} // namespace

// Two cameras capturing on their own every 20 ms; the first one's client reads nothing (and takes
// no more than a few kilobytes into its buffer), which holds that camera at its first alarm, for
// longer than the test lasts before it would give the channel up. The other camera keeps its
// schedule meanwhile: its client, which reads, gets 150 captures (three seconds of them). When the
// first client closes, the held camera's push ends and the captures that fell due meanwhile,
// beyond the second it catches up with, are counted as skipped.
TEST(EmulatorAlarmLinks, ACameraHeldBackByItsClientIsLateAloneAndCountsWhatItSkipped)
{
    vemu::CEmulator emu;
    vemu::CDeviceSpec held = Camera(600000);
    held.faceAlarmIntervalMs = 20;
    vemu::CDeviceSpec other = Camera(600000);
    other.name = "other";
    other.mac[5] = 0x02;
    other.faceAlarmIntervalMs = 20;
    other.pictureWidth = 160;
    other.pictureHeight = 90;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {held, other}));
    auto heldClient = std::make_unique<CRawAlarmClient>();
    ASSERT_TRUE(heldClient->Open(emu.Address(0), emu.Port(0), 4096));
    CRawAlarmClient reader;
    ASSERT_TRUE(reader.Open(emu.Address(1), emu.Port(1)));
    std::thread reading([&reader] {
        tvwire::Header h;
        std::vector<std::uint8_t> pl;
        while (reader.Recv(h, pl)) {
        }
    });
    struct End {
        CRawAlarmClient& reader;
        std::thread& reading;
        ~End()
        {
            ::shutdown(reader.Fd(), SHUT_RDWR);
            reading.join();
        }
    } end{reader, reading};

    EXPECT_TRUE(emu.WaitCounters(1, [](const vemu::CCounters& c) { return c.faceAlarms >= 150; }, 30000))
        << emu.ExecuteControl("counters 1");
    EXPECT_EQ(emu.Counters(0).openAlarmChannels, 1);
    heldClient.reset();
    EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.skippedAlarms > 0; }))
        << emu.ExecuteControl("counters 0");
}

// A client that reads nothing until the device gives its channel up, then closes the channel with
// what it has not read: each alarm written counts once, as one that reached the client (its system
// took it) or as undelivered (it was still on its way when the client closed); an alarm the client
// never had is not counted as sent.
TEST(EmulatorAlarmLinks, AlarmsStillOnTheirWayWhenTheClientClosesAreUndelivered)
{
    vemu::CEmulator emu;
    vemu::CDeviceSpec cam = Camera(300);
    cam.pictureWidth = 160; // small alarms: many of them wait in the device's sending queue
    cam.pictureHeight = 90;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam}));
    auto client = std::make_unique<CRawAlarmClient>();
    ASSERT_TRUE(client->Open(emu.Address(0), emu.Port(0)));
    ASSERT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 1; }));

    std::uint64_t written = 0;
    for (int i = 0; i < 1000000; ++i) {
        if (emu.InjectFaceSnap(0).delivered == 0)
            break;
        ++written;
    }
    ASSERT_GT(written, 1u);
    client.reset(); // closed unread
    EXPECT_TRUE(emu.WaitCounters(0, [&](const vemu::CCounters& c) {
        return c.faceAlarms + c.undeliveredAlarms == written;
    })) << emu.ExecuteControl("counters 0") << " written " << written;
    const vemu::CCounters c = emu.Counters(0);
    EXPECT_GT(c.undeliveredAlarms, 0u);
    EXPECT_LT(c.faceAlarms, written);
}

// A slow alarm is an alarm: a client that takes nothing of it within the device's alarm bound has
// its channel given up (the device's bound on other frames is far longer here), and still reads
// what was written of it, then the connection's end.
TEST(EmulatorAlarmLinks, ASlowAlarmTheClientDoesNotTakeHasItsChannelGivenUpAtTheAlarmBound)
{
    constexpr std::uint32_t kLength = tvwire::kMaxPayload, kFirst = 24u << 20; // more than the buffers on the way hold
    vemu::CEmulator emu;
    vemu::CDeviceSpec cam = Camera(300);
    cam.writeTimeoutMs = 600000;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam}));
    auto client = std::make_unique<CRawAlarmClient>();
    ASSERT_TRUE(client->Open(emu.Address(0), emu.Port(0), 4096));
    ASSERT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 1; }));

    std::future<int> begun = std::async(std::launch::async, [&] { return emu.PushSlowFrame(0, kLength, kFirst, 0); });
    const bool bGivenUp = emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 0; });
    EXPECT_TRUE(bGivenUp) << emu.ExecuteControl("counters 0");
    if (!bGivenUp)
        client.reset(); // the push ends on the closed connection
    EXPECT_EQ(begun.get(), 0);
    if (!client)
        return;
    std::uint8_t hb[tvwire::kHeaderSize];
    ASSERT_EQ(::recv(client->Fd(), hb, sizeof hb, MSG_WAITALL), ssize_t(sizeof hb));
    tvwire::Header h;
    ASSERT_TRUE(tvwire::GetHeader(hb, h));
    EXPECT_EQ(h.command, tvwire::kAlarmPush);
    EXPECT_EQ(h.length, kLength);
    std::vector<std::uint8_t> buf(1 << 16);
    std::uint64_t read = 0;
    for (ssize_t n; (n = ::recv(client->Fd(), buf.data(), buf.size(), 0)) > 0;)
        read += std::uint64_t(n);
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, kFirst);
}

namespace {

// Milliseconds since t.
double MsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// A receive that waits at most a minute (a hang guard: the device writes long before).
void GuardReceives(int fd)
{
    const timeval minute{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &minute, sizeof minute);
}

} // namespace

// A camera whose alarms pause part way writes the first half of each frame's bytes, then nothing for
// the pause, then the rest: the client has the whole frame, its pictures intact, no sooner than the
// pause after it was pushed, and the camera counts it written and delivered. A stop of the emulator
// ends a pause, and the rest is never written: the client reads the half, then the connection's end.
TEST(EmulatorAlarmLinks, AnAlarmThatPausesPartWayComesInTwoHalvesTheRestAfterThePause)
{
    const struct {
        int pauseMs;
        bool bStopInPause;
    } cases[] = {{300, false}, {3600000, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE("pause " + std::to_string(k.pauseMs) + " ms" + (k.bStopInPause ? ", stopped in it" : ""));
        vemu::CEmulator emu;
        vemu::CDeviceSpec cam = Camera(10000);
        cam.pictureWidth = 160; // the whole frame fits in the buffers on the way
        cam.pictureHeight = 90;
        cam.alarmPauseMs = k.pauseMs;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam}));
        CRawAlarmClient client;
        ASSERT_TRUE(client.Open(emu.Address(0), emu.Port(0)));
        GuardReceives(client.Fd());
        ASSERT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 1; }));

        const auto pushed = std::chrono::steady_clock::now();
        std::future<vemu::CFaceSnapSent> sent = std::async(std::launch::async, [&emu] { return emu.InjectFaceSnap(0); });
        std::vector<std::uint8_t> frame(tvwire::kHeaderSize);
        ASSERT_EQ(::recv(client.Fd(), frame.data(), frame.size(), MSG_WAITALL), ssize_t(frame.size()));
        tvwire::Header h;
        ASSERT_TRUE(tvwire::GetHeader(frame.data(), h));
        EXPECT_EQ(h.command, tvwire::kAlarmPush);
        frame.resize(tvwire::kHeaderSize + h.length);
        const std::size_t half = frame.size() / 2;
        ASSERT_EQ(::recv(client.Fd(), frame.data() + tvwire::kHeaderSize, half - tvwire::kHeaderSize, MSG_WAITALL),
                  ssize_t(half - tvwire::kHeaderSize));
        if (k.bStopInPause) {
            emu.Stop();
            std::uint8_t more = 0;
            EXPECT_EQ(::recv(client.Fd(), &more, 1, 0), 0);
            EXPECT_EQ(sent.get().delivered, 0);
            EXPECT_EQ(emu.Counters(0).writtenAlarms, 0u);
            continue;
        }
        ASSERT_EQ(::recv(client.Fd(), frame.data() + half, frame.size() - half, MSG_WAITALL), ssize_t(frame.size() - half));
        EXPECT_GE(MsSince(pushed), k.pauseMs);
        const vemu::CFaceSnapSent s = sent.get();
        EXPECT_EQ(s.delivered, 1);
        std::vector<std::uint8_t> pictures = s.face;
        pictures.insert(pictures.end(), s.background.begin(), s.background.end());
        ASSERT_GT(frame.size(), pictures.size());
        EXPECT_TRUE(std::equal(pictures.begin(), pictures.end(), frame.end() - std::ptrdiff_t(pictures.size())));
        EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.faceAlarms == 1 && c.writtenAlarms == 1; }))
            << emu.ExecuteControl("counters 0");
    }
}

// A slow frame's bytes after its first part come a step at a time, each step's bytes written at
// once (far below a segment, so they arrive together), none before its step fell due, the last step
// the rest: the client reads the frame whole at its length, in pieces of whole steps.
TEST(EmulatorAlarmLinks, ASlowFramesBytesComeAStepAtATimeNoneBeforeItsStep)
{
    constexpr std::uint32_t kFirst = 1000;
    constexpr int kEveryMs = 10;
    const struct {
        std::uint32_t rest, perStep;
    } cases[] = {{1050, 100}, {60, 100}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.rest) + " bytes, " + std::to_string(k.perStep) + " a step");
        vemu::CEmulator emu;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {Camera(10000)}));
        CRawAlarmClient client;
        ASSERT_TRUE(client.Open(emu.Address(0), emu.Port(0)));
        GuardReceives(client.Fd());
        ASSERT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 1; }));

        const auto pushed = std::chrono::steady_clock::now();
        ASSERT_EQ(emu.PushSlowFrame(0, kFirst + k.rest, kFirst, kEveryMs, k.perStep), 1);
        std::vector<std::uint8_t> start(tvwire::kHeaderSize + kFirst);
        ASSERT_EQ(::recv(client.Fd(), start.data(), start.size(), MSG_WAITALL), ssize_t(start.size()));
        tvwire::Header h;
        ASSERT_TRUE(tvwire::GetHeader(start.data(), h));
        EXPECT_EQ(h.length, kFirst + k.rest);
        std::vector<std::uint8_t> buf(1 << 16);
        std::uint32_t got = 0;
        while (got < k.rest) {
            const ssize_t n = ::recv(client.Fd(), buf.data(), buf.size(), 0);
            ASSERT_GT(n, 0) << "after " << got << " bytes";
            got += std::uint32_t(n);
            EXPECT_TRUE(got % k.perStep == 0 || got == k.rest) << got;
            const std::uint32_t steps = (got + k.perStep - 1) / k.perStep;
            EXPECT_GE(MsSince(pushed), double(steps * kEveryMs)) << got;
        }
        EXPECT_EQ(got, k.rest);
    }
}

// The library's side of alarm channels whose message callback takes nothing of the held ones until
// they are let go (as the program holds a camera back while it is behind), with the face captures it
// took, the discards it was told of and the exceptions it reported, by alarm channel. A notice of
// discarded alarms is never held (it comes on a thread of the library that tells every channel's).
// However the test ends, the callback is let go and the library cleaned up before the client goes.
class CHeldCallbackClient {
public:
    explicit CHeldCallbackClient(vemu::CEmulator& emu) : m_emu(emu)
    {
        m_bInit = ZOLT_Init() != 0;
        ZOLT_SetDVRMessageCallBack_V30(&CHeldCallbackClient::OnMessage, this);
        ZOLT_SetExceptionCallBack_V30(&CHeldCallbackClient::OnException, this);
    }
    ~CHeldCallbackClient()
    {
        Release();
        ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
        ZOLT_SetExceptionCallBack_V30(nullptr, nullptr);
        while (ZOLT_Cleanup()) {
        }
        m_emu.Stop();
    }

    // Logs in to the device and opens its alarm channel, held unless told otherwise; its handle
    // (-1 on failure).
    std::int32_t Open(int dev, bool bHeld = true)
    {
        const std::string addr = m_emu.Address(dev);
        const std::int32_t login = ZOLT_Login_V30(addr.c_str(), m_emu.Port(dev), kUser, kPassword, nullptr);
        const std::int32_t h = m_bInit && login >= 0 ? ZOLT_SetupAlarmChan_V30(login) : -1;
        std::lock_guard<std::mutex> l(m_mu);
        if (h >= 0 && !bHeld)
            m_free.insert(h);
        return h;
    }

    // Lets the held channels' alarms through, or holds them again.
    void Release(bool bRelease = true)
    {
        {
            std::lock_guard<std::mutex> l(m_mu);
            m_bRelease = bRelease;
        }
        m_cv.notify_all();
    }
    // Lets n more held alarms through, one callback each, the others staying held.
    void Let(int n)
    {
        {
            std::lock_guard<std::mutex> l(m_mu);
            m_nLet += n;
        }
        m_cv.notify_all();
    }

    // Waits until n captures were taken (of channel h, or of all); false when none more came for
    // half a minute.
    bool WaitGot(std::size_t n, std::int32_t h = -1)
    {
        std::unique_lock<std::mutex> l(m_mu);
        for (std::size_t last = GotLocked(h).size(); GotLocked(h).size() < n; last = GotLocked(h).size())
            if (!m_cv.wait_for(l, std::chrono::seconds(30), [&] { return GotLocked(h).size() != last; }))
                return false;
        return true;
    }

    // Waits until the exception was reported; false after the hang guard.
    bool WaitException(std::uint32_t type)
    {
        std::unique_lock<std::mutex> l(m_mu);
        return m_cv.wait_for(l, std::chrono::seconds(30), [&] { return m_exceptions.count(type) > 0; });
    }

    std::vector<std::uint32_t> Got(std::int32_t h = -1)
    {
        std::lock_guard<std::mutex> l(m_mu);
        return GotLocked(h);
    }
    // A digest of the background picture of each capture channel h took, in order.
    std::vector<std::uint64_t> Backgrounds(std::int32_t h)
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_backgrounds[h];
    }
    // The alarms each notice of channel h said were discarded, in order.
    std::vector<std::uint32_t> Discards(std::int32_t h)
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_discards[h];
    }
    // The alarms the notices of channel h told as discarded, in all.
    std::uint32_t Told(std::int32_t h)
    {
        std::uint32_t n = 0;
        for (std::uint32_t d : Discards(h))
            n += d;
        return n;
    }
    // Of them, those told as cut off by their device and as longer than a device may send.
    std::pair<std::uint32_t, std::uint32_t> ToldCutAndTooLong(std::int32_t h)
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_causes[h];
    }
    // The callbacks of channel h under way (held, or about to return).
    int Holding(std::int32_t h)
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_holding[h];
    }
    std::set<std::uint32_t> Exceptions()
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_exceptions;
    }

private:
    std::vector<std::uint32_t> GotLocked(std::int32_t h)
    {
        if (h >= 0)
            return m_got[h];
        std::vector<std::uint32_t> all;
        for (const auto& [handle, got] : m_got)
            all.insert(all.end(), got.begin(), got.end());
        return all;
    }

    static int OnMessage(std::int32_t cmd, ZOLT_ALARMER* pAlarmer, char* info, std::uint32_t len, void* user)
    {
        auto* self = static_cast<CHeldCallbackClient*>(user);
        const std::int32_t h = pAlarmer->lAlarmHandle;
        std::unique_lock<std::mutex> l(self->m_mu);
        if (cmd == ZOLT_ALARM_DISCARDED && len >= sizeof(ZOLT_ALARM_DISCARD)) {
            const auto* d = reinterpret_cast<const ZOLT_ALARM_DISCARD*>(info);
            self->m_discards[h].push_back(d->dwAlarms);
            self->m_causes[h].first += d->dwCut;
            self->m_causes[h].second += d->dwTooLong;
        } else {
            ++self->m_holding[h];
            self->m_cv.notify_all();
            self->m_cv.wait(l, [self, h] { return self->m_bRelease || self->m_free.count(h) || self->m_nLet > 0; });
            if (!self->m_bRelease && !self->m_free.count(h))
                --self->m_nLet;
            --self->m_holding[h];
        }
        if (cmd == ZOLT_ALARM_FACE_SNAP && len >= sizeof(ZOLT_FACESNAP_RESULT)) {
            const auto* r = reinterpret_cast<const ZOLT_FACESNAP_RESULT*>(info);
            self->m_got[h].push_back(r->dwFacePicID);
            self->m_backgrounds[h].push_back(Digest(r->pBuffer2, r->dwBackgroundPicLen));
        }
        self->m_cv.notify_all();
        return 1;
    }
    static void OnException(std::uint32_t type, std::int32_t, std::int32_t, void* user)
    {
        auto* self = static_cast<CHeldCallbackClient*>(user);
        std::lock_guard<std::mutex> l(self->m_mu);
        self->m_exceptions.insert(type);
        self->m_cv.notify_all();
    }

    vemu::CEmulator& m_emu;
    bool m_bInit = false;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_bRelease = false;
    int m_nLet = 0;
    std::set<std::int32_t> m_free; // channels never held
    std::map<std::int32_t, std::vector<std::uint32_t>> m_got;
    std::map<std::int32_t, std::vector<std::uint64_t>> m_backgrounds;
    std::map<std::int32_t, std::vector<std::uint32_t>> m_discards;
    std::map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> m_causes;
    std::map<std::int32_t, int> m_holding;
    std::set<std::uint32_t> m_exceptions;
};

ZOLT_ALARM_BACKLOG Backlog(std::int32_t h)
{
    ZOLT_ALARM_BACKLOG b{};
    ZOLT_GetAlarmChanBacklog(h, &b);
    return b;
}

// A client far slower than its camera: the message callback takes nothing while the camera writes
// a burst larger than the connection itself may hold (the system's buffers of both ends, which it
// may tune to tens of megabytes) and than the channel's memory, and the device gives a channel up
// once it cannot send for ten seconds, as a real camera does (the emulator runs in this process: a
// shorter bound would count the time the whole process, camera and all, waited for a CPU or was
// stopped). The channel holds its device back while its second alarm waits whole for the held
// callback, but for no longer than the hold bound, here the library's own (five seconds), and then
// reads on into memory and on into files of a folder of the test's own: the device writes the whole
// burst without giving the channel up, and once the callback takes alarms again every one arrives,
// in order, on the same connection, with no exception.
TEST(EmulatorAlarmLinks, AChannelWhoseCallbackIsHeldHoldsItsDeviceBackNoLongerThanTheHoldBoundAndKeepsIt)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = telvane::CBounds{}.holdMs; });
    ASSERT_LT(telvane::GetBounds().holdMs, 10000);
    vtest::CLibrarySpillFolder spill;
    ASSERT_TRUE(spill.IsSet());
    vemu::CEmulator emu;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {Camera(10000)}));
    CHeldCallbackClient client(emu);
    ASSERT_GE(client.Open(0), 0);

    constexpr std::size_t kBurstBytes = 40u << 20;
    std::vector<std::uint32_t> written;
    for (std::size_t bytes = 0; bytes < kBurstBytes;) {
        const vemu::CFaceSnapSent s = emu.InjectFaceSnap(0);
        ASSERT_EQ(s.delivered, 1) << "the device gave the channel up after " << written.size() << " alarms";
        written.push_back(s.record.dwFacePicID);
        bytes += s.face.size() + s.background.size();
    }
    client.Release();
    EXPECT_TRUE(client.WaitGot(written.size())) << client.Got().size() << " of " << written.size();
    EXPECT_EQ(client.Got(), written);
    EXPECT_TRUE(emu.WaitCounters(0, [&](const vemu::CCounters& c) { return c.faceAlarms == written.size(); }, 30000))
        << emu.ExecuteControl("counters 0");
    const vemu::CCounters c = emu.Counters(0);
    EXPECT_EQ(c.undeliveredAlarms, 0u);
    EXPECT_EQ(c.connections, 2u); // the login and the alarm channel, neither opened again
    EXPECT_EQ(c.openAlarmChannels, 1);
    EXPECT_TRUE(client.Exceptions().empty());
}

// The message callback is held until the device has given the channel up: the channel holds its
// device back while its second alarm waits whole for the callback (the hold bound is longer than the
// test), the device waits in the connection and gives up after its send bound. The device had
// counted the alarms it wrote before as sent, and the client gets every one of them when its
// callback goes on (the reader goes on listening and sending heartbeats, which a device that had
// reset the channel would answer with a reset, and the client's system would drop what it had not
// read). The library then opens the channel again.
TEST(EmulatorAlarmLinks, AChannelGivenUpOnAClientThatDidNotReadStillBringsItEveryAlarmWrittenBefore)
{
    vemu::CEmulator emu;
    // At least the library's heartbeat interval: while the channel waits, heartbeats are due.
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {Camera(1500)}));
    CHeldCallbackClient client(emu);
    ASSERT_GE(client.Open(0), 0);

    // The callback holds the first alarm; the others fill the backlog and the connection until the
    // device gives up.
    std::vector<std::uint32_t> written;
    for (int i = 0; i < 5000; ++i) {
        const vemu::CFaceSnapSent s = emu.InjectFaceSnap(0);
        if (s.delivered == 0)
            break;
        written.push_back(s.record.dwFacePicID);
    }
    ASSERT_GT(written.size(), 1u);
    ASSERT_LT(written.size(), 5000u) << "the device never gave the channel up";
    EXPECT_EQ(emu.Counters(0).openAlarmChannels, 0);
    client.Release();

    // Every alarm written before reaches the client, in order, and the device counts each as
    // delivered, none as undelivered, once the client has closed the given-up channel.
    EXPECT_TRUE(client.WaitGot(written.size())) << client.Got().size() << " of " << written.size();
    EXPECT_EQ(client.Got(), written);
    EXPECT_TRUE(emu.WaitCounters(0, [&](const vemu::CCounters& c) {
        return c.faceAlarms == written.size() && c.undeliveredAlarms == 0 && c.openAlarmChannels == 1;
    }, 30000)) << emu.ExecuteControl("counters 0");

    // The library opened the channel again: alarms flow.
    EXPECT_EQ(emu.InjectFaceSnap(0).delivered, 1);
    EXPECT_TRUE(client.WaitGot(written.size() + 1));
    EXPECT_TRUE(client.WaitException(ZOLT_EXCEPTION_ALARM_RECONNECT_OK));
}

// A close under way on another thread, with the channel's callback held and alarms in its backlog:
// waits until the close's stop has dropped the backlog. The stop does so under the channel's lock
// before it waits for the callback, and hands nothing on after it; the handle goes only once the
// callback has returned (ZOLT_CloseAlarmChanCounts). So from then on the held callback, let go,
// takes no alarm of the backlog, and the close counts each of them as dropped.
bool WaitBacklogDroppedByTheClose(std::int32_t h)
{
    return vtest::WaitStuckWhileMoving([] { return 0; }, [&] {
        ZOLT_ALARM_BACKLOG b{};
        const bool bOpen = ZOLT_GetAlarmChanBacklog(h, &b);
        EXPECT_TRUE(bOpen) << "the handle went before the held callback returned";
        return !bOpen || b.dwAlarms == 0;
    });
}

// One camera of small pictures (320 x 180) that waits long for a client that does not read.
void StartSmallPictureCamera(vemu::CEmulator& emu)
{
    vemu::CDeviceSpec cam = Camera(600000);
    cam.pictureWidth = 320;
    cam.pictureHeight = 180;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam}));
}

// Waits until channel h, whose callback is held on its first alarm, has read n alarms: whole in
// its backlog, on the callback or read past. False after the hang guard.
bool WaitRead(std::int32_t h, std::uint32_t n)
{
    auto read = [h] {
        const ZOLT_ALARM_BACKLOG b = Backlog(h);
        return b.dwAlarms + 1 + b.dwDiscarded;
    };
    return vtest::WaitStuckWhileMoving(read, [&] { return read() >= n; });
}

// Waits until the device has answered n heartbeats more than it had: the library sends one on each
// of its connections after each second without sending, on an alarm channel also while its reader
// holds the device back. False after the hang guard.
bool WaitHeartbeats(vemu::CEmulator& emu, int dev, std::uint64_t n)
{
    const std::uint64_t from = emu.Counters(dev).heartbeats;
    return emu.WaitCounters(dev, [&](const vemu::CCounters& c) { return c.heartbeats >= from + n; });
}

// A channel whose callback takes nothing while its camera sends on, with small memory bounds and
// either no disk room or a small one of its own: the channel holds its device back for the hold
// bound, then reads on into memory and, with a disk room, into files until that is full too. From
// then on each alarm finds room nowhere, waits the hold bound and is read past, and the camera
// writes every alarm on the channel it had. Every alarm read past is told once, as one the program
// could not keep up with (neither cut off by its device nor too long), while the callback is still
// held and no later alarm is kept; the channel's bound counts what it may hold in memory and on
// disk. Let go, the callback gets the alarms kept, in order, then what comes later. Closing a
// channel held again counts what it read and did not hand on: every alarm written is handed on,
// told as discarded or counted by the close.
TEST(EmulatorAlarmLinks, AnAlarmThatFindsNoRoomInMemoryNorOnDiskIsReadPastAfterTheHoldBoundAndToldOnce)
{
    constexpr std::uint32_t kChan = 1u << 20, kAll = 4u << 20;
    for (const std::uint32_t nDisk : {0u, 2u << 20}) {
        SCOPED_TRACE(nDisk ? "a small disk room" : "no disk room");
        vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 300; });
        vtest::CLibraryBacklogBounds backlog(kChan, kAll);
        vtest::CLibrarySpillFolder spill;
        ASSERT_TRUE(spill.IsSet());
        vtest::CLibrarySpillBound disk(nDisk);
        vemu::CEmulator emu;
        ASSERT_NO_FATAL_FAILURE(StartSmallPictureCamera(emu));
        CHeldCallbackClient client(emu);
        const std::int32_t h = client.Open(0);
        ASSERT_GE(h, 0);

        std::vector<std::uint32_t> written;
        auto write = [&] {
            const vemu::CFaceSnapSent s = emu.InjectFaceSnap(0);
            ASSERT_EQ(s.delivered, 1) << "the device gave the channel up after " << written.size() << " alarms";
            written.push_back(s.record.dwFacePicID);
        };
        // Each once the one before was read (none waits unread in the connection, for the hold
        // bound each), until one is read past, then ten more.
        for (int i = 0; i < 200000 && Backlog(h).dwDiscarded == 0; ++i) {
            ASSERT_NO_FATAL_FAILURE(write());
            ASSERT_TRUE(WaitRead(h, std::uint32_t(written.size())));
        }
        ASSERT_GT(Backlog(h).dwDiscarded, 0u);
        for (int i = 0; i < 10; ++i) {
            ASSERT_NO_FATAL_FAILURE(write());
            ASSERT_TRUE(WaitRead(h, std::uint32_t(written.size())));
        }
        // Every alarm written is read: in the backlog, in the held callback or discarded.
        auto read = [&] {
            const ZOLT_ALARM_BACKLOG b = Backlog(h);
            return b.dwAlarms + 1 + b.dwDiscarded;
        };
        ASSERT_TRUE(vtest::WaitStuckWhileMoving(read, [&] { return client.Holding(h) == 1 && read() == written.size(); }))
            << read() << " of " << written.size();
        const ZOLT_ALARM_BACKLOG held = Backlog(h);
        EXPECT_EQ(held.dwChanLimit, kChan + nDisk);
        EXPECT_LE(held.dwBytes, held.dwChanLimit);
        EXPECT_GT(held.dwBytes + 300u * 1024u, held.dwChanLimit) << "read past while there was room";
        EXPECT_LE(held.dwAllBytes, held.dwAllLimit);
        const std::uint32_t nDiscarded = held.dwDiscarded;
        ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return client.Told(h); }, [&] { return client.Told(h) == nDiscarded; }))
            << client.Told(h) << " of " << nDiscarded << " told";
        EXPECT_EQ(client.ToldCutAndTooLong(h), std::make_pair(0u, 0u));
        EXPECT_TRUE(client.Got(h).empty());

        // Let go, the callback takes the alarms kept.
        client.Release();
        ASSERT_TRUE(client.WaitGot(written.size() - nDiscarded, h));
        ASSERT_NO_FATAL_FAILURE(write()); // kept: the channel takes alarms again
        ASSERT_TRUE(client.WaitGot(written.size() - nDiscarded, h));
        const std::vector<std::uint32_t> got = client.Got(h);
        const std::uint32_t nTold = client.Told(h);
        EXPECT_EQ(nTold, nDiscarded);
        EXPECT_EQ(Backlog(h).dwDiscarded, nDiscarded);
        // The alarms kept are the first ones written, in order, and the one written last.
        ASSERT_EQ(got.size() + nTold, written.size());
        EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.end() - 1),
                  std::vector<std::uint32_t>(written.begin(), written.begin() + std::ptrdiff_t(got.size() - 1)));
        EXPECT_EQ(got.back(), written.back());
        // Every alarm handed on gave its room back.
        EXPECT_TRUE(vtest::WaitStuckWhileMoving([&] { return Backlog(h).dwAllBytes; }, [&] { return Backlog(h).dwAllBytes == 0; }))
            << Backlog(h).dwAllBytes << " bytes still held";

        // Held again: what the closed channel had read and not handed on is counted by the close.
        client.Release(false);
        constexpr std::uint32_t kHeldAgain = 20;
        for (std::uint32_t i = 0; i < kHeldAgain; ++i)
            ASSERT_NO_FATAL_FAILURE(write());
        // Every one read once the channel has held its device back for the hold bound: the first
        // held in the callback, the others in the backlog. (The backlog's count alone passes 19
        // while the callback has taken none and the last is still coming.)
        ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return Backlog(h).dwAlarms; }, [&] {
            return client.Holding(h) == 1 && Backlog(h).dwAlarms == kHeldAgain - 1;
        }));
        ZOLT_ALARM_CLOSE_COUNT closed{};
        std::thread closing([&] { EXPECT_TRUE(ZOLT_CloseAlarmChanCounts(h, &closed)); });
        // The close waits for the callback under way; it is let go once the stop has dropped the backlog.
        ASSERT_TRUE(WaitBacklogDroppedByTheClose(h));
        client.Release();
        closing.join();
        EXPECT_EQ(client.Got(h).size() + client.Told(h) + closed.dwDropped + closed.dwDiscarded, written.size());
        EXPECT_EQ(closed.dwDropped, kHeldAgain - 1);
        EXPECT_EQ(closed.dwDiscarded, 0u);
        EXPECT_EQ(emu.Counters(0).connections, 2u); // the login and the alarm channel, neither opened again
    }
}

// A channel whose callback is held on its first alarm reads the second whole and holds its device
// back (the hold bound is longer than the test): the alarms the camera writes after it wait whole in
// the connection (its system has taken every byte), unread however long the channel listens.
// Closing the channel, at once or after stopping its reading, counts those apart from the one in its
// backlog: every alarm that reached the client's system is handed on, told, or counted by the close.
TEST(EmulatorAlarmLinks, AClosedChannelCountsTheAlarmsLeftWholeInItsConnection)
{
    constexpr std::size_t kWritten = 5;
    for (const bool bStopReadingFirst : {false, true}) {
        SCOPED_TRACE(bStopReadingFirst ? "reading stopped first" : "closed at once");
        vemu::CEmulator emu;
        ASSERT_NO_FATAL_FAILURE(StartSmallPictureCamera(emu));
        CHeldCallbackClient client(emu);
        const std::int32_t h = client.Open(0);
        ASSERT_GE(h, 0);

        for (std::size_t i = 0; i < kWritten; ++i)
            ASSERT_EQ(emu.InjectFaceSnap(0).delivered, 1);
        // Each reached the client's system (the camera counts it); the first is on the callback, the
        // second waits whole in the backlog.
        ASSERT_TRUE(emu.WaitCounters(0, [&](const vemu::CCounters& c) { return c.faceAlarms == kWritten; }))
            << emu.ExecuteControl("counters 0");
        ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return Backlog(h).dwAlarms; }, [&] {
            return client.Holding(h) == 1 && Backlog(h).dwAlarms == 1;
        })) << Backlog(h).dwAlarms << " alarms in the backlog";
        // The channel goes on listening (it sends its heartbeats) and reads none of the others.
        ASSERT_TRUE(WaitHeartbeats(emu, 0, 4)) << emu.ExecuteControl("counters 0");
        EXPECT_EQ(Backlog(h).dwAlarms, 1u);

        ZOLT_ALARM_CLOSE_COUNT closed{};
        if (bStopReadingFirst) {
            // The reading stops ahead of the close (as at the program's stop): what the channel had
            // read is dropped at once and counted by the close, and once let go the callback gets
            // nothing more.
            ASSERT_TRUE(ZOLT_StopAlarmChanReading(h));
            EXPECT_EQ(Backlog(h).dwAlarms, 0u);
            client.Release();
            ASSERT_TRUE(client.WaitGot(1, h));
            EXPECT_TRUE(ZOLT_CloseAlarmChanCounts(h, &closed));
            EXPECT_EQ(client.Got(h).size(), 1u);
        } else {
            // The close waits for the callback under way, which goes once the channel is closed.
            std::thread closing([&] { EXPECT_TRUE(ZOLT_CloseAlarmChanCounts(h, &closed)); });
            ASSERT_TRUE(WaitBacklogDroppedByTheClose(h));
            client.Release();
            closing.join();
        }
        EXPECT_EQ(closed.dwDropped, 1u);
        EXPECT_EQ(closed.dwUnread, kWritten - 2);
        EXPECT_EQ(closed.dwDiscarded, 0u);
        EXPECT_EQ(client.Got(h).size() + client.Told(h) + closed.dwDropped + closed.dwDiscarded + closed.dwUnread, kWritten);
        EXPECT_EQ(emu.Counters(0).undeliveredAlarms, 0u);
    }
}

// A channel holds its device back while an alarm it read waits whole for the callback: with the
// callback held on the first alarm, the second is read whole and the third stays in the connection,
// however long the channel listens, until the callback takes the second (then the third is read and
// the fourth stays), or until the channel has held its device back for the hold bound while the
// callback took none (then it reads on, so that its device never waits as long as it gives a channel
// up for). Every alarm reaches the callback in order, none discarded, and the link is never lost.
TEST(EmulatorAlarmLinks, AChannelHoldsItsDeviceBackWhileAWholeAlarmWaitsForTheCallback)
{
    constexpr std::size_t kWritten = 5;
    vemu::CEmulator emu;
    ASSERT_NO_FATAL_FAILURE(StartSmallPictureCamera(emu));
    CHeldCallbackClient client(emu);
    const std::int32_t h = client.Open(0);
    ASSERT_GE(h, 0);
    std::vector<std::uint32_t> written;
    for (std::size_t i = 0; i < kWritten; ++i) {
        const vemu::CFaceSnapSent s = emu.InjectFaceSnap(0);
        ASSERT_EQ(s.delivered, 1);
        written.push_back(s.record.dwFacePicID);
    }
    // The callback has taken got alarms and is on the next; waiting alarms wait whole in the backlog.
    // (The callback's count comes before it takes the next, whose taking empties the backlog first.)
    auto state = [&](std::size_t got, std::uint32_t waiting) {
        return client.Got(h).size() == got && client.Holding(h) == 1 && Backlog(h).dwAlarms == waiting;
    };
    auto progress = [&] { return client.Got(h).size() * 1000 + Backlog(h).dwAlarms; };

    // On the first: the second is read, the third stays however long the channel listens.
    ASSERT_TRUE(vtest::WaitStuckWhileMoving(progress, [&] { return state(0, 1); })) << Backlog(h).dwAlarms;
    ASSERT_TRUE(WaitHeartbeats(emu, 0, 4)) << emu.ExecuteControl("counters 0");
    EXPECT_EQ(Backlog(h).dwAlarms, 1u) << "read while an alarm waited for the callback";
    // The callback takes the second: the third is read, the fourth stays.
    client.Let(1);
    ASSERT_TRUE(vtest::WaitStuckWhileMoving(progress, [&] { return state(1, 1); })) << Backlog(h).dwAlarms;
    ASSERT_TRUE(WaitHeartbeats(emu, 0, 4)) << emu.ExecuteControl("counters 0");
    EXPECT_EQ(Backlog(h).dwAlarms, 1u) << "read while an alarm waited for the callback";
    // The hold bound passes while the callback takes none: the channel reads on.
    {
        vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 300; });
        ASSERT_TRUE(vtest::WaitStuckWhileMoving(progress, [&] { return state(1, 3); })) << Backlog(h).dwAlarms;
    }

    client.Release();
    ASSERT_TRUE(client.WaitGot(kWritten, h));
    EXPECT_EQ(client.Got(h), written);
    EXPECT_EQ(Backlog(h).dwDiscarded, 0u);
    EXPECT_TRUE(client.Discards(h).empty());
    EXPECT_TRUE(client.Exceptions().empty());
    EXPECT_EQ(emu.Counters(0).connections, 2u);
}

// A channel whose callback is held, with a memory bound far below what its camera sends and a spill
// folder of the test's own: once it has held its device back for the hold bound it reads on, into
// memory while that has room, then each alarm into a file of its own. While the callback is held
// every alarm of the burst has been read and none discarded, and the folder lists no name: the
// files have none, and only the process's open descriptors show them. Let go, the callback gets
// every alarm once, in order and as sent; each file is closed once its alarm was handed on, and
// nothing of the rooms stays taken.
TEST(EmulatorAlarmLinks, AHeldChannelReadsOnIntoFilesOfTheirOwnThatNoNameShowsAndHandsEveryAlarmOnInOrder)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 300; });
    vtest::CLibraryBacklogBounds backlog(1u << 20, 2u << 20);
    vtest::CLibrarySpillFolder spill;
    ASSERT_TRUE(spill.IsSet());
    vemu::CEmulator emu;
    vemu::CDeviceSpec cam = Camera(600000);
    cam.pictureWidth = 640;
    cam.pictureHeight = 360;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam}));
    CHeldCallbackClient client(emu);
    const std::int32_t h = client.Open(0);
    ASSERT_GE(h, 0);

    std::vector<std::uint32_t> written;
    std::vector<std::uint64_t> backgrounds;
    for (std::size_t bytes = 0; bytes < (4u << 20);) {
        const vemu::CFaceSnapSent s = emu.InjectFaceSnap(0);
        ASSERT_EQ(s.delivered, 1) << "the device gave the channel up after " << written.size() << " alarms";
        written.push_back(s.record.dwFacePicID);
        backgrounds.push_back(Digest(s.background));
        bytes += s.face.size() + s.background.size();
    }
    // All read: one on the held callback, the others in the backlog.
    auto read = [&] { return Backlog(h).dwAlarms + 1; };
    ASSERT_TRUE(vtest::WaitStuckWhileMoving(read, [&] { return client.Holding(h) == 1 && read() == written.size(); }))
        << read() << " of " << written.size();
    EXPECT_EQ(Backlog(h).dwDiscarded, 0u);
    EXPECT_TRUE(vtest::FolderNames(spill.Path()).empty());
    const std::size_t nFiles = vtest::OpenNamelessFilesIn(spill.Path()).size();
    EXPECT_GT(nFiles, 0u) << "nothing went to disk";
    EXPECT_LT(nFiles, written.size()) << "nothing stayed in memory";

    client.Release();
    ASSERT_TRUE(client.WaitGot(written.size(), h)) << client.Got(h).size() << " of " << written.size();
    EXPECT_EQ(client.Got(h), written);
    EXPECT_EQ(client.Backgrounds(h), backgrounds);
    EXPECT_EQ(Backlog(h).dwDiscarded, 0u);
    EXPECT_TRUE(client.Discards(h).empty());
    // Each file goes once its alarm was handed on (after the callback returned).
    EXPECT_TRUE(vtest::WaitStuckWhileMoving([&] { return vtest::OpenNamelessFilesIn(spill.Path()).size(); }, [&] {
        return vtest::OpenNamelessFilesIn(spill.Path()).empty() && Backlog(h).dwAllBytes == 0;
    })) << vtest::OpenNamelessFilesIn(spill.Path()).size() << " files open, " << Backlog(h).dwAllBytes << " bytes held";
    EXPECT_TRUE(vtest::FolderNames(spill.Path()).empty());
    EXPECT_TRUE(client.Exceptions().empty());
    EXPECT_EQ(emu.Counters(0).connections, 2u);
}

// Two cameras: "held", whose small alarms fill the backlogs while its callback is held, and
// "other", with pictures of the given size.
void StartHeldAndOther(vemu::CEmulator& emu, int otherWidth, int otherHeight)
{
    vemu::CDeviceSpec held = Camera(600000);
    held.pictureWidth = 160;
    held.pictureHeight = 90;
    vemu::CDeviceSpec other = Camera(600000);
    other.name = "other";
    other.mac[5] = 0x02;
    other.pictureWidth = otherWidth;
    other.pictureHeight = otherHeight;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {held, other}));
}

// The alarms of the first camera, whose channel h has its callback held on the first of them, each
// once the one before was read, until the channel has read one past for want of room. Written so,
// none waits unread in the connection: each that finds no room waits the hold bound, and a
// connection full of them would take that long for each.
void FillUntilItDiscards(vemu::CEmulator& emu, std::int32_t h)
{
    for (std::uint32_t n = 1; n <= 200000 && Backlog(h).dwDiscarded == 0; ++n) {
        ASSERT_EQ(emu.InjectFaceSnap(0).delivered, 1);
        ASSERT_TRUE(WaitRead(h, n)) << n;
    }
    ASSERT_GT(Backlog(h).dwDiscarded, 0u);
}

// A logout while a discard notice of its channel is under way on the library's teller: the logout
// returns only once the notice has, so what the callback uses may be freed right after it (the
// caller here frees it; a notice that went on past the logout would write freed memory, which the
// ThreadSanitizer build reports). The notice is let go once the logout has stopped the channel.
// (A small memory room and no disk room make the channel discard soon.)
TEST(EmulatorAlarmLinks, ALogoutReturnsOnlyOnceTheDiscardNoticeUnderWayHasReturned)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 300; });
    vtest::CLibraryBacklogBounds backlog(1u << 20, 4u << 20);
    vtest::CLibrarySpillBound noDisk(0);
    vemu::CEmulator emu;
    ASSERT_NO_FATAL_FAILURE(StartSmallPictureCamera(emu));

    // The channel's alarms wait while held; its first notice waits until let go, then writes what
    // the caller frees after the logout.
    struct Client {
        std::mutex mu;
        std::condition_variable cv;
        bool bAlarmsHeld = true;
        bool bNoticeIn = false;
        bool bNoticeGo = false;
        bool bNoticeDone = false;
        bool bLoggedOutBeforeNoticeDone = false;
        std::atomic<bool> bLoggedOut{false};
        int* pUsed = new int(0); // what the callback uses, freed by the caller after the logout
    } client;
    // Whatever the test's end, the callbacks are let go and the library cleaned up before the
    // client goes.
    struct Done {
        Client& c;
        ~Done()
        {
            {
                std::lock_guard<std::mutex> l(c.mu);
                c.bAlarmsHeld = false;
                c.bNoticeGo = true;
            }
            c.cv.notify_all();
            ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
            while (ZOLT_Cleanup()) {
            }
        }
    } done{client};
    ASSERT_TRUE(ZOLT_Init());
    ZOLT_SetDVRMessageCallBack_V30(
        [](std::int32_t cmd, ZOLT_ALARMER*, char*, std::uint32_t, void* user) {
            auto* c = static_cast<Client*>(user);
            std::unique_lock<std::mutex> l(c->mu);
            if (cmd != ZOLT_ALARM_DISCARDED) {
                c->cv.wait(l, [c] { return !c->bAlarmsHeld; });
                return 1;
            }
            if (c->bNoticeIn)
                return 1; // a later notice (the callback was let go meanwhile)
            c->bNoticeIn = true;
            c->cv.notify_all();
            c->cv.wait(l, [c] { return c->bNoticeGo; });
            c->bLoggedOutBeforeNoticeDone = c->bLoggedOut;
            ++*c->pUsed;
            c->bNoticeDone = true;
            return 1;
        },
        &client);
    const std::int32_t login = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), kUser, kPassword, nullptr);
    ASSERT_GE(login, 0);
    const std::int32_t h = ZOLT_SetupAlarmChan_V30(login);
    ASSERT_GE(h, 0);
    ASSERT_NO_FATAL_FAILURE(FillUntilItDiscards(emu, h));
    {
        std::unique_lock<std::mutex> l(client.mu);
        ASSERT_TRUE(client.cv.wait_for(l, std::chrono::milliseconds(vtest::kHangGuardMs), [&] { return client.bNoticeIn; }));
        client.bAlarmsHeld = false; // the alarms go on; only the notice is held
    }
    client.cv.notify_all();

    bool bNoticeDoneAtReturn = false;
    std::thread logout([&] {
        EXPECT_TRUE(ZOLT_Logout_V30(login));
        {
            std::lock_guard<std::mutex> l(client.mu);
            bNoticeDoneAtReturn = client.bNoticeDone;
            client.bLoggedOut = true;
        }
        client.cv.notify_all();
        delete client.pUsed;
    });
    // The logout has stopped the channel (its device sees it closed). A logout that does not wait
    // for the notice returns soon after (it only says goodbye on the login's connection): it is
    // given a while to, which a logout that waits never takes (its verdict does not hang on it).
    // Then the notice is let go.
    EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 0; }))
        << emu.ExecuteControl("counters 0");
    {
        std::unique_lock<std::mutex> l(client.mu);
        client.cv.wait_for(l, std::chrono::milliseconds(300), [&] { return client.bLoggedOut.load(); });
        client.bNoticeGo = true;
    }
    client.cv.notify_all();
    logout.join();
    EXPECT_TRUE(bNoticeDoneAtReturn) << "the logout returned while the notice was under way";
    EXPECT_FALSE(client.bLoggedOutBeforeNoticeDone);
}

// Two channels with the memory of all channels no larger than one channel's bound, so that one
// channel could fill it whole, and no disk room: the channel whose callback is held fills what it
// may with small alarms and then reads past what finds no room, but never takes the other channel's
// share, whose larger alarms all reach their callback, none discarded.
TEST(EmulatorAlarmLinks, AHeldChannelTakesNoOtherChannelsShare)
{
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 300; });
    vtest::CLibraryBacklogBounds backlog(1u << 20, 1u << 20);
    vtest::CLibrarySpillBound noDisk(0);
    vemu::CEmulator emu;
    ASSERT_NO_FATAL_FAILURE(StartHeldAndOther(emu, 640, 360));
    CHeldCallbackClient client(emu);
    const std::int32_t hHeld = client.Open(0);
    const std::int32_t hOther = client.Open(1, false);
    ASSERT_GE(hHeld, 0);
    ASSERT_GE(hOther, 0);

    ASSERT_NO_FATAL_FAILURE(FillUntilItDiscards(emu, hHeld));
    // Each of the other channel's alarms is written once the one before reached its callback: it
    // then needs room for one alarm, within its share, however late its callback thread runs on a
    // busy machine. Taken by the held channel, that room would be missing for the hold bound.
    constexpr std::size_t kOther = 100;
    for (std::size_t i = 0; i < kOther; ++i) {
        const vemu::CFaceSnapSent s = emu.InjectFaceSnap(1);
        ASSERT_EQ(s.delivered, 1);
        ASSERT_LT(s.face.size() + s.background.size(), (1u << 20) / 2 / 2) << "beyond the other channel's share";
        ASSERT_TRUE(client.WaitGot(i + 1, hOther)) << client.Got(hOther).size() << " of " << i + 1;
    }
    EXPECT_EQ(Backlog(hOther).dwDiscarded, 0u);
    EXPECT_TRUE(client.Discards(hOther).empty());
    const ZOLT_ALARM_BACKLOG b = Backlog(hHeld);
    EXPECT_LE(b.dwAllBytes, b.dwAllLimit);
    EXPECT_LT(b.dwBytes, b.dwAllLimit);
    EXPECT_EQ(emu.Counters(1).connections, 2u);
}

// Two channels with a small memory room and either no disk room or a small one of their own. The
// channel whose callback is held fills what it may of memory and disk with small alarms, then reads
// past what finds room nowhere. The other channel, with nothing waiting, sends alarms larger than its
// share: each finds no room in memory beyond its share nor on disk, waits the hold bound (it is read
// past no sooner) and is read past, told once as one the program could not keep up with, while the
// room is still taken (no later alarm of the channel is kept, and it has nothing of its own to hand
// on). Once the held channel's alarms are handed on and the room is free again its next alarm is
// kept, and every room is given back.
TEST(EmulatorAlarmLinks, AChannelThatDiscardedForWantOfRoomKeepsAlarmsAgainOnceRoomIsFree)
{
    constexpr int kHoldMs = 300;
    constexpr std::uint32_t kAll = 512u << 10, kShare = kAll / 2 / 2; // half the bound in two shares
    for (const std::uint32_t nDisk : {0u, 1u << 20}) {
        SCOPED_TRACE(nDisk ? "a small disk room" : "no disk room");
        vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = kHoldMs; });
        vtest::CLibraryBacklogBounds backlog(1u << 20, kAll);
        vtest::CLibrarySpillFolder spill;
        ASSERT_TRUE(spill.IsSet());
        vtest::CLibrarySpillBound disk(nDisk);
        vemu::CEmulator emu;
        ASSERT_NO_FATAL_FAILURE(StartHeldAndOther(emu, 1280, 720));
        CHeldCallbackClient client(emu);
        const std::int32_t hHeld = client.Open(0);
        const std::int32_t hOther = client.Open(1, false);
        ASSERT_GE(hHeld, 0);
        ASSERT_GE(hOther, 0);

        ASSERT_NO_FATAL_FAILURE(FillUntilItDiscards(emu, hHeld));
        // The other channel's alarms one at a time, each until it is handed on or read past.
        auto accounted = [&] { return client.Got(hOther).size() + Backlog(hOther).dwDiscarded; };
        std::uint32_t nWritten = 0;
        while (nWritten < 1000 && Backlog(hOther).dwDiscarded == 0) {
            const auto begun = std::chrono::steady_clock::now();
            const vemu::CFaceSnapSent s = emu.InjectFaceSnap(1);
            ASSERT_EQ(s.delivered, 1);
            ++nWritten;
            const std::size_t n = s.face.size() + s.background.size();
            ASSERT_TRUE(n > kShare && n < kAll - kShare) << n << " bytes: not beyond the share, or never fitting";
            ASSERT_TRUE(vtest::WaitStuckWhileMoving(accounted, [&] { return accounted() == nWritten; }))
                << accounted() << " of " << nWritten;
            if (Backlog(hOther).dwDiscarded > 0) {
                const auto waitedMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
                EXPECT_GE(waitedMs, kHoldMs) << "read past before it waited the hold bound";
            }
        }
        ASSERT_GT(Backlog(hOther).dwDiscarded, 0u);
        // Those discarded are told, as the program's want of room, while the held channel still holds
        // the room.
        ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return client.Told(hOther); }, [&] {
            return client.Told(hOther) == Backlog(hOther).dwDiscarded;
        })) << client.Told(hOther) << " told of " << Backlog(hOther).dwDiscarded;
        EXPECT_EQ(client.ToldCutAndTooLong(hOther), std::make_pair(0u, 0u));
        EXPECT_TRUE(client.Got(hHeld).empty());

        // The held channel's alarms go: the room is free again.
        client.Release();
        ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return client.Got().size() + Backlog(hOther).dwDiscarded; }, [&] {
            const ZOLT_ALARM_BACKLOG b = Backlog(hHeld);
            return b.dwAlarms == 0 && b.dwBytes == 0 && accounted() == nWritten && Backlog(hOther).dwBytes == 0;
        })) << accounted() << " of " << nWritten;
        const std::uint32_t nDiscarded = Backlog(hOther).dwDiscarded;
        const std::size_t nGot = client.Got(hOther).size();
        const vemu::CFaceSnapSent last = emu.InjectFaceSnap(1);
        ASSERT_EQ(last.delivered, 1);
        ASSERT_TRUE(client.WaitGot(nGot + 1, hOther)) << "the channel went on discarding";
        EXPECT_EQ(client.Got(hOther).back(), last.record.dwFacePicID);
        EXPECT_EQ(Backlog(hOther).dwDiscarded, nDiscarded);
        EXPECT_EQ(client.Told(hOther), nDiscarded);
        EXPECT_TRUE(vtest::WaitStuckWhileMoving([&] { return Backlog(hOther).dwAllBytes; },
                                                [&] { return Backlog(hOther).dwAllBytes == 0; }))
            << Backlog(hOther).dwAllBytes << " bytes still held";
        EXPECT_EQ(emu.Counters(1).connections, 2u);
    }
}

namespace {

// n bytes that differ from one alarm to the next.
std::vector<std::uint8_t> SomeBytes(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& b : v) {
        x = x * 1664525u + 1013904223u;
        b = std::uint8_t(x >> 24);
    }
    return v;
}

} // namespace

// A camera whose alarm stops 64 KiB short of its end (as its link loses a segment and waits to send
// it again, for as long as it takes) beside a camera whose callback is held while it sends more than
// the memory room of all channels. The stopped alarm keeps what it read and is never read past: a
// pause costs it nothing, and no other alarm takes its room. The held camera's alarms are all read,
// into memory and then into files on disk, none discarded, and reach their callback in order and as
// sent once it goes on. The stopped alarm's bytes come: it is handed on whole (its bytes are no
// record the callback is given: it leaves the backlog neither read past nor cut off). Nothing is
// discarded, no link is lost, and every room is given back.
TEST(EmulatorAlarmLinks, AnAlarmWhoseBytesStopShortOfItsEndIsNeverReadPastWhileAnotherCamerasGoOnToDisk)
{
    constexpr std::uint32_t kChan = 1u << 20, kAll = 2u << 20, kSlow = kChan * 3 / 4, kShort = 64u << 10;
    vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.holdMs = 300; });
    vtest::CLibraryBacklogBounds backlog(kChan, kAll);
    vtest::CLibrarySpillFolder spill;
    ASSERT_TRUE(spill.IsSet());
    vemu::CEmulator emu;
    vemu::CDeviceSpec slow = Camera(600000);
    slow.name = "slow";
    vemu::CDeviceSpec held = Camera(600000);
    held.name = "held";
    held.mac[5] = 0x02;
    held.pictureWidth = 1280;
    held.pictureHeight = 720;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {slow, held}));
    CHeldCallbackClient client(emu);
    const std::int32_t hSlow = client.Open(0, false);
    const std::int32_t hHeld = client.Open(1);
    ASSERT_GE(hSlow, 0);
    ASSERT_GE(hHeld, 0);

    // The held camera's first alarm (its pictures made before the slow alarm begins) is on its callback.
    std::vector<std::uint32_t> written;
    std::vector<std::uint64_t> backgrounds;
    std::size_t bytes = 0;
    auto writeHeld = [&] {
        const vemu::CFaceSnapSent s = emu.InjectFaceSnap(1);
        ASSERT_EQ(s.delivered, 1);
        written.push_back(s.record.dwFacePicID);
        backgrounds.push_back(Digest(s.background));
        bytes += s.face.size() + s.background.size();
    };
    ASSERT_NO_FATAL_FAILURE(writeHeld());
    ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return client.Holding(hHeld); }, [&] { return client.Holding(hHeld) == 1; }));

    // The slow alarm, three quarters of a channel's memory, all but its last bytes.
    ASSERT_EQ(emu.PushSlowFrame(0, kSlow, kSlow - kShort, 0), 1);
    auto slowHeld = [&] { return Backlog(hSlow).dwBytes; };
    ASSERT_TRUE(vtest::WaitStuckWhileMoving(slowHeld, [&] { return slowHeld() == kSlow - kShort; }))
        << slowHeld() << " of " << kSlow - kShort;

    // Twice the memory room of all channels from the held camera.
    while (bytes < 2 * kAll)
        ASSERT_NO_FATAL_FAILURE(writeHeld());
    // All read: one on the held callback, the others in its backlog, those memory could not hold in
    // files of their own; the slow alarm keeps what it read.
    auto read = [&] { return Backlog(hHeld).dwAlarms + 1; };
    ASSERT_TRUE(vtest::WaitStuckWhileMoving(read, [&] { return read() == written.size(); }))
        << read() << " of " << written.size();
    EXPECT_FALSE(vtest::OpenNamelessFilesIn(spill.Path()).empty()) << "nothing went to disk";
    EXPECT_EQ(Backlog(hHeld).dwDiscarded, 0u);
    EXPECT_EQ(slowHeld(), kSlow - kShort);
    EXPECT_EQ(Backlog(hSlow).dwDiscarded, 0u);
    client.Release();
    ASSERT_TRUE(client.WaitGot(written.size(), hHeld)) << client.Got(hHeld).size() << " of " << written.size();
    EXPECT_EQ(client.Got(hHeld), written);
    EXPECT_EQ(client.Backgrounds(hHeld), backgrounds);

    // The rest of the slow alarm comes: it is handed on, and its room goes back.
    emu.SlowFrameStep(0, kShort);
    EXPECT_TRUE(vtest::WaitStuckWhileMoving(slowHeld, [&] { return slowHeld() == 0; })) << slowHeld();
    EXPECT_EQ(Backlog(hSlow).dwDiscarded, 0u);
    EXPECT_EQ(Backlog(hHeld).dwDiscarded, 0u);
    EXPECT_TRUE(client.Discards(hSlow).empty());
    EXPECT_TRUE(client.Discards(hHeld).empty());
    EXPECT_TRUE(client.Exceptions().empty());
    EXPECT_EQ(emu.Counters(0).connections, 2u);
    EXPECT_EQ(emu.Counters(1).connections, 2u);
    EXPECT_TRUE(vtest::WaitStuckWhileMoving([&] { return Backlog(hSlow).dwAllBytes; }, [&] {
        return Backlog(hSlow).dwAllBytes == 0 && vtest::OpenNamelessFilesIn(spill.Path()).empty();
    })) << Backlog(hSlow).dwAllBytes << " bytes still held";
}

// A camera on a slow uplink (12,000 bytes a second, as on a link of 128 kbit/s shared with little
// else) sends captures with a background of about 200 KB: each takes many seconds, and however
// long, the channel reads it as its bytes come and hands it on whole; its link is never cut, and
// nothing is discarded.
TEST(EmulatorAlarmLinks, ACameraOnASlowUplinkHasEveryCaptureDelivered)
{
    vemu::CEmulator emu;
    vemu::CDeviceSpec cam = Camera(600000);
    cam.alarmPaceBytesPerSec = 12000;
    cam.pictureWidth = 1440;
    cam.pictureHeight = 810;
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam}));
    CHeldCallbackClient client(emu);
    const std::int32_t h = client.Open(0, false);
    ASSERT_GE(h, 0);

    const vemu::CFaceSnapSent s = emu.InjectFaceSnap(0);
    ASSERT_EQ(s.delivered, 1);
    EXPECT_GT(s.background.size(), 180000u);
    ASSERT_TRUE(client.WaitGot(1, h));
    EXPECT_EQ(client.Got(h).front(), s.record.dwFacePicID);
    EXPECT_EQ(Backlog(h).dwDiscarded, 0u);
    EXPECT_TRUE(client.Exceptions().empty());
    EXPECT_EQ(emu.Counters(0).connections, 2u);
}

// An alarm lost through its device: cut off part way, by its device falling silent for the frame
// bound or by its connection ending, or longer than a device may send (its header claims more than
// 32 MiB, and the connection can no longer be followed). Each is lost to the user as one discarded
// is: counted and told once on the channel (ZOLT_ALARM_DISCARDED) as the device's doing, cut off or
// too long, never as one the program could not keep up with, while the link is reported lost and
// what the alarm held is given back. The channel is then opened again and carries alarms.
TEST(EmulatorAlarmLinks, AnAlarmLostThroughItsDeviceIsCountedAndToldByItsCause)
{
    enum class Loss { Silent, ConnectionEnds, TooLong };
    struct Case {
        Loss loss;
        const char* name;
        std::pair<std::uint32_t, std::uint32_t> told; // as cut off, as too long
    };
    const Case cases[] = {
        {Loss::Silent, "the device falls silent", {1, 0}},
        {Loss::ConnectionEnds, "the connection ends", {1, 0}},
        {Loss::TooLong, "the header claims more than a device may send", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound is the subject of the silent case.
        vtest::CLibraryBounds bounds([&c](telvane::CBounds& b) {
            if (c.loss == Loss::Silent)
                b.frameMs = 300;
        });
        vemu::CEmulator emu;
        vemu::CDeviceSpec cam = Camera(600000);
        cam.pictureWidth = 320;
        cam.pictureHeight = 180;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {cam}));
        CHeldCallbackClient client(emu);
        const std::int32_t h = client.Open(0, false);
        ASSERT_GE(h, 0);

        if (c.loss == Loss::TooLong) {
            tvwire::Header header;
            header.command = tvwire::kAlarmPush;
            header.length = tvwire::kMaxPayload + 1;
            std::vector<std::uint8_t> bytes(tvwire::kHeaderSize);
            tvwire::PutHeader(bytes.data(), header);
            ASSERT_EQ(emu.PushRaw(0, "alarm", bytes), 1);
        } else {
            ASSERT_EQ(emu.PushSlowFrame(0, 1u << 20, 64u << 10, 0), 1);
            ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return Backlog(h).dwBytes; },
                                                    [&] { return Backlog(h).dwBytes == 64u << 10; }))
                << Backlog(h).dwBytes << " bytes held";
            if (c.loss == Loss::ConnectionEnds)
                emu.Reboot(0, 0);
        }
        EXPECT_TRUE(client.WaitException(ZOLT_EXCEPTION_ALARM_RECONNECT));
        EXPECT_TRUE(vtest::WaitStuckWhileMoving([&] { return client.Told(h); }, [&] { return client.Told(h) == 1; }));
        EXPECT_EQ(client.Discards(h), std::vector<std::uint32_t>{1});
        EXPECT_EQ(client.ToldCutAndTooLong(h), c.told); // the device's doing, told so
        EXPECT_EQ(Backlog(h).dwDiscarded, 1u);
        EXPECT_EQ(Backlog(h).dwBytes, 0u);
        EXPECT_TRUE(client.WaitException(ZOLT_EXCEPTION_ALARM_RECONNECT_OK));
        const vemu::CFaceSnapSent s = emu.InjectFaceSnap(0);
        ASSERT_EQ(s.delivered, 1);
        EXPECT_TRUE(client.WaitGot(1, h));
        EXPECT_EQ(client.Got(h), std::vector<std::uint32_t>{s.record.dwFacePicID});
        EXPECT_EQ(client.Told(h), 1u);
    }
}

// Two cameras whose captures come slowly, each taking longer than a minute: one crawls at 2 KiB a
// second, half the least pace (4 KiB a second, a quarter of the slowest link served), the other
// comes at 16,000 bytes a second, as on a link of 128 kbit/s. The crawling capture is cut off once a
// minute of its channel's listening lies behind it, within a step of that (five seconds), told as
// cut off by its device, and its link is lost and opened again; the other is never cut and reaches
// the callback whole, its link never lost. The time is the subject: the test takes over a minute.
// (A reader kept from a CPU listens less than the clock runs, never more: the cut comes no sooner
// than a minute after the capture began, and late only by what the machine held the reader back.)
TEST(EmulatorAlarmLinks, ACaptureBelowTheLeastPaceIsCutWithinAMinuteAndAStepWhileOneAtTheSlowestLinksPaceIsKept)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kCrawlBytesPerSec = 2048, kSlowestLinkBytesPerSec = 16000;
    // Backgrounds whose captures take longer than a minute and a step at their pace.
    const QString home = QString::fromLocal8Bit(qgetenv("VISAGIO_HOME"));
    auto backgroundFile = [&](const char* name, std::size_t n, std::uint32_t seed) {
        const QString path = home + QLatin1Char('/') + QLatin1String(name);
        QFile f(path);
        const std::vector<std::uint8_t> bytes = SomeBytes(n, seed);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)
                    && f.write(reinterpret_cast<const char*>(bytes.data()), qint64(n)) == qint64(n));
        return QFile::encodeName(path).toStdString();
    };
    vemu::CEmulator emu;
    vemu::CDeviceSpec crawl = Camera(600000);
    crawl.name = "crawl";
    crawl.pictureWidth = 160;
    crawl.pictureHeight = 90;
    crawl.alarmPaceBytesPerSec = kCrawlBytesPerSec;
    crawl.backgroundFile = backgroundFile("crawl.bin", std::size_t(kCrawlBytesPerSec) * 150, 1);
    vemu::CDeviceSpec steady = crawl;
    steady.name = "steady";
    steady.mac[5] = 0x02;
    steady.alarmPaceBytesPerSec = kSlowestLinkBytesPerSec;
    steady.backgroundFile = backgroundFile("steady.bin", std::size_t(kSlowestLinkBytesPerSec) * 75, 2);
    ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {crawl, steady}));
    CHeldCallbackClient client(emu);
    const std::int32_t hCrawl = client.Open(0, false);
    const std::int32_t hSteady = client.Open(1, false);
    ASSERT_GE(hCrawl, 0);
    ASSERT_GE(hSteady, 0);

    const Clock::time_point begun = Clock::now();
    std::future<vemu::CFaceSnapSent> crawling = std::async(std::launch::async, [&] { return emu.InjectFaceSnap(0); });
    std::future<vemu::CFaceSnapSent> coming = std::async(std::launch::async, [&] { return emu.InjectFaceSnap(1); });
    // The crawling capture's bytes keep coming until it is cut off.
    ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return Backlog(hCrawl).dwBytes; },
                                            [&] { return Backlog(hCrawl).dwDiscarded > 0; }))
        << Backlog(hCrawl).dwBytes << " bytes held";
    const auto cutAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
    EXPECT_GE(cutAfterMs, 60000);
    EXPECT_LT(cutAfterMs, 80000) << "not cut within a minute and a step of listening";
    EXPECT_EQ(crawling.get().delivered, 0); // its connection ended under it
    EXPECT_TRUE(vtest::WaitStuckWhileMoving([&] { return client.Told(hCrawl); }, [&] { return client.Told(hCrawl) == 1; }));
    EXPECT_EQ(client.ToldCutAndTooLong(hCrawl), std::make_pair(1u, 0u));
    EXPECT_TRUE(client.WaitException(ZOLT_EXCEPTION_ALARM_RECONNECT));
    EXPECT_TRUE(client.Got(hCrawl).empty());

    // The capture at the slowest link's pace keeps coming, and comes whole.
    ASSERT_TRUE(vtest::WaitStuckWhileMoving([&] { return Backlog(hSteady).dwBytes; },
                                            [&] { return client.Got(hSteady).size() == 1; }))
        << Backlog(hSteady).dwBytes << " bytes held";
    const vemu::CFaceSnapSent sent = coming.get();
    EXPECT_EQ(sent.delivered, 1);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count(), 70000);
    EXPECT_EQ(client.Got(hSteady), std::vector<std::uint32_t>{sent.record.dwFacePicID});
    EXPECT_EQ(client.Backgrounds(hSteady), std::vector<std::uint64_t>{Digest(sent.background)});
    EXPECT_EQ(Backlog(hSteady).dwDiscarded, 0u);
    EXPECT_TRUE(client.Discards(hSteady).empty());
    EXPECT_EQ(emu.Counters(1).connections, 2u) << emu.ExecuteControl("counters 1");
}

namespace {

// A device whose alarm channels break at once: each logs in and attaches as a device does, then
// sends the header of an alarm and part of it and closes. Its logins stay up, answering every
// request. Records when each alarm channel came. The channel numbered provingChannel (from 0)
// first sends a whole alarm frame (one the library drops as malformed): that link proved itself.
class CBreakingDevice {
public:
    explicit CBreakingDevice(std::size_t provingChannel = SIZE_MAX) : m_provingChannel(provingChannel)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        ::listen(m_listen, 16);
        m_accepting = std::thread([this] { Accept(); });
    }
    ~CBreakingDevice()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_accepting.join();
        {
            std::lock_guard<std::mutex> l(m_mu);
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_serving)
            t.join();
        ::close(m_listen);
    }
    std::uint16_t Port() const { return m_port; }
    // Waits until n alarm channels came; their times. Empty when none more came for half a minute.
    std::vector<std::chrono::steady_clock::time_point> WaitChannels(std::size_t n)
    {
        std::unique_lock<std::mutex> l(m_mu);
        for (std::size_t last = m_channels.size(); m_channels.size() < n; last = m_channels.size())
            if (!m_cv.wait_for(l, std::chrono::seconds(30), [&] { return m_channels.size() != last; }))
                return {};
        return m_channels;
    }

private:
    void Accept()
    {
        for (;;) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> l(m_mu);
            m_open.insert(fd);
            m_serving.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd)
    {
        for (;;) {
            std::uint8_t hb[tvwire::kHeaderSize];
            tvwire::Header h;
            if (!RecvAll(fd, hb, sizeof hb) || !tvwire::GetHeader(hb, h))
                break;
            std::vector<std::uint8_t> pl(h.length);
            if (!RecvAll(fd, pl.data(), h.length))
                break;
            std::vector<std::uint8_t> reply;
            if (h.command == tvwire::kHello) {
                reply.resize(4 + tvwire::kNonceSize);
                tvwire::PutU32(reply.data(), tvwire::kVersion);
            } else if (h.command == tvwire::kLogin) {
                reply.resize(sizeof(ZOLT_DEVICEINFO_V30) + 4);
            }
            if (!Send(fd, tvwire::MakeFrame(h.command, h.sequence, 0, reply.data(), reply.size())))
                break;
            if (h.command == tvwire::kAlarmAttach) {
                std::size_t channel = 0;
                {
                    std::lock_guard<std::mutex> l(m_mu);
                    channel = m_channels.size();
                    m_channels.push_back(std::chrono::steady_clock::now());
                }
                m_cv.notify_all();
                if (channel == m_provingChannel && !Send(fd, tvwire::MakeFrame(tvwire::kAlarmPush, 0, 0, "abc", 3)))
                    break;
                std::vector<std::uint8_t> begun = tvwire::MakeFrame(tvwire::kAlarmPush, 0, 0, nullptr, 0);
                tvwire::Header push;
                push.command = tvwire::kAlarmPush;
                push.length = 1u << 20;
                tvwire::PutHeader(begun.data(), push);
                begun.resize(begun.size() + 1000);
                Send(fd, begun);
                break;
            }
        }
        std::lock_guard<std::mutex> l(m_mu);
        m_open.erase(fd);
        ::close(fd);
    }
    static bool RecvAll(int fd, std::uint8_t* p, std::size_t n)
    {
        for (ssize_t r; n > 0; p += r, n -= std::size_t(r))
            if ((r = ::recv(fd, p, n, 0)) <= 0)
                return false;
        return true;
    }
    static bool Send(int fd, const std::vector<std::uint8_t>& bytes)
    {
        return tvwire::SendAll(fd, bytes, tvwire::NowMs() + 10000) == tvwire::Io::Ok;
    }

    const std::size_t m_provingChannel;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::set<int> m_open;
    std::vector<std::chrono::steady_clock::time_point> m_channels;
    std::thread m_accepting;
    std::vector<std::thread> m_serving;
};

// The library reconnects every intervalMs while it lives, then as the other tests expect.
struct CReconnectEvery {
    explicit CReconnectEvery(int intervalMs) { EXPECT_TRUE(ZOLT_SetReconnect(intervalMs, 1)); }
    ~CReconnectEvery() { ZOLT_SetReconnect(1000, 1); }
};

// Logs in to the device and opens its alarm channel: h.
void OpenAlarmChannel(const CBreakingDevice& dev, std::int32_t& h)
{
    const std::int32_t login = ZOLT_Login_V30("127.0.0.1", dev.Port(), kUser, kPassword, nullptr);
    ASSERT_GE(login, 0);
    h = ZOLT_SetupAlarmChan_V30(login);
    ASSERT_GE(h, 0);
}

} // namespace

// A device whose alarm channel breaks each time right after it is opened (an alarm begun, then its
// connection closed) is tried ever less often: each wait before the channel is opened again is
// twice the one before, from twice the reconnect interval on (the first link already failed before
// it proved itself). Each alarm cut off is told as discarded.
TEST(EmulatorAlarmLinks, AChannelThatKeepsBreakingIsOpenedAgainEverLessOften)
{
    constexpr int kIntervalMs = 100;
    constexpr std::size_t kChannels = 5;
    CBreakingDevice dev;
    vemu::CEmulator emu; // the client's teardown stops an emulator
    CHeldCallbackClient client(emu);
    const CReconnectEvery reconnect(kIntervalMs);
    std::int32_t h = -1;
    ASSERT_NO_FATAL_FAILURE(OpenAlarmChannel(dev, h));

    const auto times = dev.WaitChannels(kChannels);
    ASSERT_GE(times.size(), kChannels);
    using std::chrono::milliseconds;
    // The channel opened by the call broke first; the reopenings after it wait 200, 400, 800... ms.
    for (std::size_t i = 0; i + 1 < kChannels; ++i)
        EXPECT_GE(times[i + 1] - times[i], milliseconds(kIntervalMs << (i + 1))) << "reopening " << i + 1;
    EXPECT_TRUE(vtest::WaitStuckWhileMoving([&] { return client.Told(h); }, [&] { return client.Told(h) >= kChannels - 1; }));
}

// A link that proved itself (an alarm frame read whole) ends the stretch of failures: the channel is
// opened again after the reconnect interval, not the doubled wait it had reached, and the doubling
// starts over from the next failure.
TEST(EmulatorAlarmLinks, AChannelThatProvedItselfIsOpenedAgainAfterTheInterval)
{
    constexpr int kIntervalMs = 100;
    constexpr std::size_t kProving = 4; // after waits of 200, 400, 800 and 1600 ms
    CBreakingDevice dev(kProving);
    vemu::CEmulator emu; // the client's teardown stops an emulator
    CHeldCallbackClient client(emu);
    const CReconnectEvery reconnect(kIntervalMs);
    std::int32_t h = -1;
    ASSERT_NO_FATAL_FAILURE(OpenAlarmChannel(dev, h));

    const auto times = dev.WaitChannels(kProving + 3);
    ASSERT_GE(times.size(), kProving + 3);
    using std::chrono::milliseconds;
    for (std::size_t i = 0; i + 1 < kProving; ++i)
        ASSERT_GE(times[i + 1] - times[i], milliseconds(kIntervalMs << (i + 1))) << "reopening " << i + 1;
    // Without the reset the next wait would be 3,200 ms; the bound here is half that, far above the
    // interval, so a thread kept from a CPU for a while does not decide it.
    EXPECT_LT(times[kProving + 1] - times[kProving], milliseconds((kIntervalMs << (kProving + 1)) / 2))
        << "the proved link did not end the stretch of failures";
    EXPECT_GE(times[kProving + 1] - times[kProving], milliseconds(kIntervalMs));
    // The link after it failed again before it proved itself: the doubling starts over.
    EXPECT_GE(times[kProving + 2] - times[kProving + 1], milliseconds(kIntervalMs << 1));
    EXPECT_LT(times[kProving + 2] - times[kProving + 1], milliseconds((kIntervalMs << (kProving + 2)) / 2));
}
