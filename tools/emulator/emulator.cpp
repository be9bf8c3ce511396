#include "emulator.h"
#include "blockstore.h"
#include "module.h"
#include "faceanalysis.h"
#include "faceserver.h"
#include "pictures.h"
#include "schedule.h"
#include "sockacks.h"
#include "telvane_wire.h"
#include "video.h"

#include <vplat/text.h>

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vemu {

std::uint32_t PackedNow()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return ZOLT_PackTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace {

using tvwire::NowMs;

// The devices' write bounds, read once from the environment.
struct CWriteBounds {
    int writeMs = 3000;
    int alarmWriteMs = 10000;
    CWriteBounds()
    {
        const char* text = std::getenv("VISAGIO_EMULATOR_BOUNDS");
        tvwire::ReadBound(text, "write", writeMs);
        tvwire::ReadBound(text, "alarmWrite", alarmWriteMs);
    }
};

const CWriteBounds& WriteBounds()
{
    static const CWriteBounds bounds;
    return bounds;
}

} // namespace

int DefaultWriteTimeoutMs() { return WriteBounds().writeMs; }
int DefaultAlarmWriteTimeoutMs() { return WriteBounds().alarmWriteMs; }

// Wakes whoever waits for a device's counters to change (tests wait on it instead of polling).
// A change costs one atomic load while nobody waits.
class CChangeSignal {
public:
    void Notify()
    {
        if (m_waiters.load() == 0)
            return;
        { std::lock_guard<std::mutex> l(m_mu); }
        m_cv.notify_all();
    }
    // Waits until pred() holds or the deadline passed; returns pred().
    bool WaitUntil(const std::function<bool()>& pred, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> l(m_mu);
        ++m_waiters;
        bool ok = pred();
        while (!ok && m_cv.wait_until(l, deadline) != std::cv_status::timeout)
            ok = pred();
        ok = ok || pred();
        --m_waiters;
        return ok;
    }

private:
    std::atomic<int> m_waiters{0};
    std::mutex m_mu;
    std::condition_variable m_cv;
};

// A counter whose every change is signalled.
template <typename T>
class CSignalledCounter {
public:
    explicit CSignalledCounter(CChangeSignal& sig) : m_sig(sig) {}
    T operator++() { return Changed(m_v.fetch_add(1) + 1); }
    T operator--() { return Changed(m_v.fetch_sub(1) - 1); }
    T operator++(int) { return Changed(m_v.fetch_add(1)); }
    T operator--(int) { return Changed(m_v.fetch_sub(1)); }
    template <typename N>
    T operator+=(N n) { return Changed(m_v.fetch_add(T(n)) + T(n)); }
    operator T() const { return m_v.load(); }
    T load() const { return m_v.load(); }

private:
    T Changed(T v)
    {
        m_sig.Notify();
        return v;
    }
    std::atomic<T> m_v{0};
    CChangeSignal& m_sig;
};

struct Conn {
    int fd = -1;
    int dev = -1;
    int writeMs = 0; // the device's bound on writing a frame but an alarm (CDeviceSpec::writeTimeoutMs)
    std::mutex writeMu;
    std::vector<std::uint8_t> in;
    std::uint8_t nonce[tvwire::kNonceSize]{};
    bool hello = false;
    bool authed = false;
    bool alarm = false;
    bool claimed = false; // taken over by a module (an upgrade connection)
    bool deferred = false; // a request a module answers later is under way (reactor thread only)
    std::shared_ptr<CStreamSession> stream; // a live view or playback (set on the reactor thread)
    std::atomic<bool> closed{false};
    // Bytes written since the connection was accepted (under writeMu): where each alarm frame ends
    // in them tells when the client has acknowledged the whole frame.
    std::uint64_t written = 0;
    // Alarm frames written and not yet acknowledged by the client, oldest first.
    struct InFlight {
        std::uint64_t end = 0;   // in written
        std::size_t bytes = 0;
        bool match = false;
    };
    std::mutex ackMu; // over inFlight; taken last (after writeMu and Impl::mu)
    std::deque<InFlight> inFlight;
    std::atomic<bool> counted{false}; // counted among the device's open alarm channels
    std::atomic<bool> givenUp{false}; // the device stopped pushing on this alarm channel
    ~Conn()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
using ConnPtr = std::shared_ptr<Conn>;

// Writes a whole frame on the connection within timeoutMs (its writeMu held), counting every byte
// that went out, also those of a frame it could not finish.
tvwire::Io SendOn(Conn& c, const std::vector<std::uint8_t>& frame, int timeoutMs)
{
    return tvwire::SendAll(c.fd, frame.data(), frame.size(), NowMs() + timeoutMs, &c.written);
}

// Writes bytes of an alarm at most paceBytesPerSec (0: at once), each twentieth of a second's bytes
// within the bound.
tvwire::Io SendPaced(Conn& c, const std::uint8_t* bytes, std::size_t size, int timeoutMs, int paceBytesPerSec)
{
    if (paceBytesPerSec <= 0)
        return tvwire::SendAll(c.fd, bytes, size, NowMs() + timeoutMs, &c.written);
    const std::size_t slice = std::max(1, paceBytesPerSec / 20);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < size;) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(sent) * 1000000 / paceBytesPerSec));
        const std::size_t n = std::min(slice, size - sent);
        const tvwire::Io r = tvwire::SendAll(c.fd, bytes + sent, n, NowMs() + timeoutMs, &c.written);
        if (r != tvwire::Io::Ok)
            return r;
        sent += n;
    }
    return tvwire::Io::Ok;
}

// Writes a frame but an alarm within the device's bound (its writeMu held).
bool SendFrame(Conn& c, const std::vector<std::uint8_t>& frame)
{
    return SendOn(c, frame, c.writeMs) == tvwire::Io::Ok;
}

struct Device {
    CDeviceSpec spec;
    std::vector<std::uint8_t> background; // the bytes of spec.backgroundFile
    int listenFd = -1;
    // While offline: the port held by a socket bound to it that does not listen (connections are
    // refused), so that no other socket takes it meanwhile and the device can listen on it again.
    int reserveFd = -1;
    std::uint16_t boundPort = 0;
    bool online = true;
    std::atomic<bool> mute{false};
    std::atomic<int> failNext{0};
    std::vector<ConnPtr> conns; // under Impl::mu
    CBlockStore store{&spec};
    std::mutex rawMu;
    std::deque<CRawReply> rawReplies;
    std::int64_t backOnlineAt = 0; // a reboot: listen again at this time (under Impl::genMu)
    // A slow frame under way (PushSlowFrame; under Impl::genMu): its bytes granted and not sent.
    bool slowFrame = false;
    std::uint64_t slowGranted = 0;
    std::atomic<std::uint32_t> sessionIds{1};
    std::atomic<std::uint32_t> alarmSerial{0}; // picture ids of captures and matches
    std::atomic<std::uint32_t> matchChannelTurn{0}; // the channel of the next scheduled match
    // Per channel, the turn of the synthetic person its next match captures (under matchMu, which
    // a match holds while it looks for a person the channel lists).
    std::mutex matchMu;
    std::map<int, std::uint32_t> matchPersonTurn;
    // Counters.
    CChangeSignal changes;
    CSignalledCounter<std::uint64_t> connections{changes}, logins{changes}, loginFailures{changes},
        requests{changes}, heartbeats{changes}, faceAlarms{changes}, matchAlarms{changes}, alarmBytes{changes},
        writtenAlarms{changes}, undeliveredAlarms{changes}, skippedAlarms{changes}, playbackPauses{changes};
    CSignalledCounter<int> openAlarm{changes}, openSessions{changes}, openStreams{changes};
    std::atomic<std::uint64_t> streamFrames{0}; // counted by the stream sessions; changes wake nobody
    std::unique_ptr<CFaceServer> face; // a face analysis server's blacklist, history and searches

    std::vector<int> Channels() const { return DeviceChannels(spec); }

    ZOLT_DEVICEINFO_V30 Info() const
    {
        ZOLT_DEVICEINFO_V30 d{};
        vtext::CopyGbkField(d.sSerialNumber, sizeof d.sSerialNumber, spec.serial.c_str());
        d.byAlarmInPortNum = std::uint8_t(spec.alarmInPorts);
        d.byAlarmOutPortNum = std::uint8_t(spec.alarmOutPorts);
        d.byDiskNum = std::uint8_t(spec.disks);
        d.byDVRType = std::uint8_t(spec.type);
        d.byChanNum = std::uint8_t(spec.analogChannels);
        d.byStartChan = std::uint8_t(spec.startAnalogChannel);
        d.byIPChanNum = std::uint8_t(spec.ipChannels);
        std::memcpy(d.byAbility, spec.ability.data(), sizeof d.byAbility);
        std::memcpy(d.byMacAddr, spec.mac.data(), sizeof d.byMacAddr);
        return d;
    }

    // The network block names the port the device really listens on.
    void InitBlocks()
    {
        std::vector<std::uint8_t> net = store.Record(ZOLT_GET_NETCFG, -1, 0, sizeof(ZOLT_NETCFG));
        net[offsetof(ZOLT_NETCFG, wDVRPort)] = std::uint8_t(boundPort);
        net[offsetof(ZOLT_NETCFG, wDVRPort) + 1] = std::uint8_t(boundPort >> 8);
        store.PutRecord(ZOLT_GET_NETCFG, -1, 0, std::move(net));
    }
};

struct CEmulator::Impl {
    std::vector<std::unique_ptr<Device>> devs;
    std::string discoveryAddress = "127.0.0.1";
    int discoveryPort = -1;
    std::atomic<std::uint16_t> discoveryBound{0};
    std::vector<std::unique_ptr<CModule>> modules;
    std::mutex mu;
    std::deque<std::function<void()>> ops;
    int wake[2] = {-1, -1};
    std::thread reactor;
    std::thread generator;              // brings rebooted devices back
    std::vector<std::thread> schedules; // one per device with automatic alarms
    std::vector<std::thread> slowFrames; // PushSlowFrame's senders (under genMu)
    std::atomic<bool> running{false};
    std::thread::id reactorId;
    std::int64_t startMs = NowMs();
    std::mutex genMu;
    std::condition_variable genCv;
    CEmulator* self = nullptr;
    std::atomic<int> inFlight{0}; // alarm frames written and not yet acknowledged, of every device

    // Runs fn on the reactor thread and waits for it (fds are opened and closed only there).
    void OnReactor(std::function<void()> fn)
    {
        if (!running || std::this_thread::get_id() == reactorId) {
            fn();
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto fut = done->get_future();
        {
            std::lock_guard<std::mutex> l(mu);
            ops.push_back([fn, done] {
                fn();
                done->set_value();
            });
        }
        char c = 1;
        (void)!::write(wake[1], &c, 1);
        fut.wait();
    }

    bool Listen(Device& d, std::string* error)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(d.boundPort ? d.boundPort : d.spec.port);
        ::inet_pton(AF_INET, d.spec.address.c_str(), &sa.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(fd, 64) < 0) {
            if (error)
                *error = "cannot listen on " + d.spec.address + ":" + std::to_string(ntohs(sa.sin_port)) + ": " +
                         std::strerror(errno);
            ::close(fd);
            return false;
        }
        socklen_t sl = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl);
        d.boundPort = ntohs(sa.sin_port);
        d.listenFd = fd;
        return true;
    }

    void ReservePort(Device& d)
    {
        FreePort(d);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(d.boundPort);
        ::inet_pton(AF_INET, d.spec.address.c_str(), &sa.sin_addr);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            d.reserveFd = fd;
            return;
        }
        if (fd >= 0)
            ::close(fd);
    }

    static void FreePort(Device& d)
    {
        if (d.reserveFd >= 0)
            ::close(d.reserveFd);
        d.reserveFd = -1;
    }

    void CloseConnLocked(Device& d, const ConnPtr& c)
    {
        if (c->closed)
            return;
        c->closed = true;
        ::shutdown(c->fd, SHUT_RDWR);
        if (c->stream) {
            c->stream->Stop(); // its sends fail at once on the shut socket
            --d.openStreams;
        } else if (c->authed && c->alarm) {
            UncountAlarm(d, *c);
            Confirm(d, *c, true);
        } else if (c->authed && !c->claimed)
            --d.openSessions;
        std::erase(d.conns, c);
    }

    // The alarm channel no longer counts among the open ones (once, whoever comes first).
    static void UncountAlarm(Device& d, Conn& c)
    {
        if (c.counted.exchange(false))
            --d.openAlarm;
    }

    // Counts the alarm frames of the channel that reached its client: all their bytes acknowledged.
    // At the channel's end (final) the others are counted as undelivered.
    void Confirm(Device& d, Conn& c, bool final)
    {
        std::lock_guard<std::mutex> l(c.ackMu);
        if (c.inFlight.empty())
            return;
        std::uint64_t acked = 0;
        if (!BytesAcknowledged(c.fd, acked))
            acked = 0;
        while (!c.inFlight.empty() && c.inFlight.front().end <= acked) {
            const Conn::InFlight f = c.inFlight.front();
            c.inFlight.pop_front();
            --inFlight;
            d.alarmBytes += f.bytes;
            if (f.match)
                ++d.matchAlarms;
            else
                ++d.faceAlarms;
        }
        for (; final && !c.inFlight.empty(); c.inFlight.pop_front()) {
            --inFlight;
            ++d.undeliveredAlarms;
        }
    }

    // Confirms what reached the clients of the device's alarm channels (not their end).
    void ConfirmDevice(Device& d)
    {
        std::vector<ConnPtr> conns;
        {
            std::lock_guard<std::mutex> l(mu);
            for (const ConnPtr& c : d.conns)
                if (c->alarm)
                    conns.push_back(c);
        }
        for (const ConnPtr& c : conns)
            Confirm(d, *c, false);
    }

    // A client that has not taken an alarm within the device's time-out: the device gives the
    // channel up. Its sending side closes after what was written, which the client still reads; what
    // the client sends is read and dropped until it closes its end. (Closing the connection whole
    // would reset it once the client sends, and the client's system would drop the alarms it has
    // not read yet.)
    void GiveUp(Device& d, Conn& c)
    {
        if (c.givenUp.exchange(true))
            return;
        ::shutdown(c.fd, SHUT_WR);
        UncountAlarm(d, c);
    }

    bool Reply(Conn& c, const tvwire::Header& req, std::int32_t status, const void* data = nullptr, std::size_t len = 0)
    {
        const auto frame = tvwire::MakeFrame(req.command, req.sequence, status, data, len);
        std::lock_guard<std::mutex> l(c.writeMu);
        return SendFrame(c, frame);
    }

    // Handles one request frame; false closes the connection.
    bool Handle(Device& d, const ConnPtr& cp, const tvwire::Header& h, const std::uint8_t* pl)
    {
        Conn& c = *cp;
        if (h.command == tvwire::kHeartbeat) {
            ++d.heartbeats;
            if (h.sequence == 0)
                return true;
            if (c.alarm) {
                // The connection alarms are pushed on may be held up by a client that reads
                // slowly: the reply goes only when it can go at once, so that this thread, which
                // serves every device, never waits for one client. The alarms on their way tell
                // the client the device is there.
                std::unique_lock<std::mutex> l(c.writeMu, std::try_to_lock);
                pollfd p{c.fd, POLLOUT, 0};
                if (!l.owns_lock() || ::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
                    return true;
                return SendFrame(c, tvwire::MakeFrame(h.command, h.sequence, 0, nullptr, 0));
            }
            return Reply(c, h, 0);
        }
        if (h.sequence == 0)
            return true; // nothing else is pushed by clients
        if (h.command == tvwire::kHello) {
            RAND_bytes(c.nonce, sizeof c.nonce);
            c.hello = true;
            std::uint8_t out[4 + tvwire::kNonceSize];
            tvwire::PutU32(out, tvwire::kVersion);
            std::memcpy(out + 4, c.nonce, sizeof c.nonce);
            return Reply(c, h, 0, out, sizeof out);
        }
        ++d.requests;
        if (int fail = d.failNext.exchange(0))
            return Reply(c, h, fail);
        if (SendRawReply(d, c, h))
            return true;
        switch (h.command) {
        case tvwire::kLogin: {
            if (!c.hello || c.authed || h.length != tvwire::kUserField + tvwire::kDigestSize)
                return Reply(c, h, ZOLT_ERR_ORDER_ERROR) && false;
            char user[tvwire::kUserField];
            std::memcpy(user, pl, sizeof user);
            user[sizeof user - 1] = 0;
            const CAccount* acc = nullptr;
            for (const auto& a : d.spec.accounts)
                if (a.user == user)
                    acc = &a;
            std::uint8_t expect[tvwire::kDigestSize];
            if (acc) {
                char field[tvwire::kUserField];
                tvwire::MakeUserField(acc->user, field);
                tvwire::LoginDigest(c.nonce, field, acc->password, expect);
            }
            RAND_bytes(c.nonce, sizeof c.nonce); // one proof per nonce
            if (!acc || CRYPTO_memcmp(expect, pl + tvwire::kUserField, sizeof expect) != 0) {
                ++d.loginFailures;
                return Reply(c, h, ZOLT_ERR_PASSWORD_ERROR);
            }
            c.authed = true;
            ++d.logins;
            ++d.openSessions;
            std::uint8_t out[sizeof(ZOLT_DEVICEINFO_V30) + 4];
            ZOLT_DEVICEINFO_V30 info = d.Info();
            std::memcpy(out, &info, sizeof info);
            tvwire::PutU32(out + sizeof info, d.sessionIds++);
            return Reply(c, h, 0, out, sizeof out);
        }
        default:
            break;
        }
        if (!c.authed)
            return Reply(c, h, ZOLT_ERR_ORDER_ERROR);
        switch (h.command) {
        case tvwire::kLogout:
            Reply(c, h, 0);
            return false;
        case tvwire::kAlarmAttach: {
            // The answer goes out before any alarm: the client's attach takes the answer and drops
            // whatever comes before it. A push finds the channel open at once, but writes only
            // once the answer is written (the same write lock); a client that has the answer
            // finds the channel open.
            std::lock_guard<std::mutex> w(c.writeMu);
            if (!c.alarm) {
                std::lock_guard<std::mutex> l(mu);
                c.alarm = true;
                c.counted = true;
                --d.openSessions;
                ++d.openAlarm;
            }
            return SendFrame(c, tvwire::MakeFrame(h.command, h.sequence, 0, nullptr, 0));
        }
        case tvwire::kStreamStart:
            return StartStream(d, cp, h, pl);
        case tvwire::kStreamControl: {
            if (!c.stream || h.length != 8)
                return Reply(c, h, c.stream ? ZOLT_ERR_PARAMETER_ERROR : ZOLT_ERR_ORDER_ERROR);
            std::uint32_t out = 0;
            if (std::uint32_t e = c.stream->Control(tvwire::GetU32(pl), tvwire::GetU32(pl + 4), out))
                return Reply(c, h, std::int32_t(e));
            std::uint8_t o[4];
            tvwire::PutU32(o, out);
            return Reply(c, h, 0, o, sizeof o);
        }
        case tvwire::kMakeKeyFrame:
            if (h.length != 4)
                return Reply(c, h, ZOLT_ERR_PARAMETER_ERROR);
            return Reply(c, h, HasChannel(d, std::int32_t(tvwire::GetU32(pl))) ? 0 : ZOLT_ERR_CHANNEL_ERROR);
        case tvwire::kCaptureJpeg: {
            if (h.length != 8)
                return Reply(c, h, ZOLT_ERR_PARAMETER_ERROR);
            const int chan = std::int32_t(tvwire::GetU32(pl));
            const int size = pl[4] | (pl[5] << 8);
            const int quality = pl[6] | (pl[7] << 8);
            if (!HasChannel(d, chan))
                return Reply(c, h, ZOLT_ERR_CHANNEL_ERROR);
            static const int kSizes[][2] = {{352, 288}, {176, 144}, {704, 576}};
            static const int kQualities[] = {90, 75, 50};
            if (size < 0 || size > 2 || quality < 0 || quality > 2)
                return Reply(c, h, ZOLT_ERR_PARAMETER_ERROR);
            const auto jpeg = DrawVideoFrame(d.spec.name, chan, kSizes[size][0], kSizes[size][1],
                                             QDateTime::currentMSecsSinceEpoch(), 0, kQualities[quality]);
            return Reply(c, h, 0, jpeg.data(), jpeg.size());
        }
        case tvwire::kGetConfig: {
            if (h.length != 12)
                return Reply(c, h, ZOLT_ERR_PARAMETER_ERROR);
            std::vector<std::uint8_t> block;
            if (std::uint32_t e = d.store.Read(tvwire::GetU32(pl), std::int32_t(tvwire::GetU32(pl + 4)),
                                               tvwire::GetU32(pl + 8), block))
                return Reply(c, h, std::int32_t(e));
            return Reply(c, h, 0, block.data(), block.size());
        }
        case tvwire::kSetConfig:
            if (h.length < 8)
                return Reply(c, h, ZOLT_ERR_PARAMETER_ERROR);
            return Reply(c, h,
                         std::int32_t(d.store.Write(tvwire::GetU32(pl), std::int32_t(tvwire::GetU32(pl + 4)), pl + 8,
                                                    h.length - 8)));
        default:
            return HandleByModule(d, cp, h, pl);
        }
    }

    // A request none of the core's: the first module that knows it answers.
    bool HandleByModule(Device& d, const ConnPtr& cp, const tvwire::Header& h, const std::uint8_t* pl)
    {
        CRequest r;
        r.dev = cp->dev;
        r.spec = &d.spec;
        r.blocks = &d.store;
        r.command = h.command;
        r.payload = pl;
        r.length = h.length;
        r.reply = [this, cp, h](std::int32_t status, const void* data, std::size_t len) {
            return Reply(*cp, h, status, data, len);
        };
        r.push = PushFn(cp);
        r.defer = [this, &d, cp, h] {
            cp->deferred = true;
            return std::function<bool(std::int32_t, const void*, std::size_t)>(
                [this, dp = &d, cp, h](std::int32_t status, const void* data, std::size_t len) {
                    const bool ok = Reply(*cp, h, status, data, len);
                    Post([this, dp, cp] {
                        cp->deferred = false;
                        if (!cp->closed)
                            HandleFrames(*dp, cp, true);
                    });
                    return ok;
                });
        };
        std::weak_ptr<Conn> weak = cp;
        r.close = [weak] {
            if (ConnPtr conn = weak.lock())
                ::shutdown(conn->fd, SHUT_RDWR); // the reactor closes it
        };
        for (auto& m : modules) {
            bool keep = true;
            if (m->Handle(r, keep)) {
                if (r.claimed) {
                    std::lock_guard<std::mutex> l(mu);
                    if (!cp->claimed) {
                        cp->claimed = true;
                        --d.openSessions;
                    }
                }
                return keep;
            }
        }
        return Reply(*cp, h, ZOLT_ERR_NOSUPPORT);
    }

    // Sends frames on a connection from any thread; false once it is closed.
    std::function<bool(std::uint32_t, const std::vector<std::uint8_t>&)> PushFn(const ConnPtr& cp)
    {
        std::weak_ptr<Conn> weak = cp;
        return [weak](std::uint32_t cmd, const std::vector<std::uint8_t>& payload) {
            ConnPtr conn = weak.lock();
            if (!conn || conn->closed)
                return false;
            const auto frame = tvwire::MakeFrame(cmd, 0, 0, payload.data(), payload.size());
            std::lock_guard<std::mutex> l(conn->writeMu);
            if (SendFrame(*conn, frame))
                return true;
            ::shutdown(conn->fd, SHUT_RDWR); // the reactor closes it
            return false;
        };
    }

    // An armed raw reply replaces the answer to this request.
    bool SendRawReply(Device& d, Conn& c, const tvwire::Header& h)
    {
        CRawReply raw;
        {
            std::lock_guard<std::mutex> l(d.rawMu);
            if (d.rawReplies.empty())
                return false;
            if (d.rawReplies.front().onlyCommand && d.rawReplies.front().onlyCommand != h.command)
                return false;
            raw = std::move(d.rawReplies.front());
            d.rawReplies.pop_front();
        }
        auto frame = tvwire::MakeFrame(h.command, h.sequence, raw.status, raw.payload.data(), raw.payload.size());
        if (raw.declaredLength >= 0)
            tvwire::PutU32(frame.data() + 4, std::uint32_t(raw.declaredLength));
        if (raw.headerOnly)
            frame.resize(tvwire::kHeaderSize);
        std::lock_guard<std::mutex> l(c.writeMu);
        SendFrame(c, frame);
        return true;
    }

    static bool HasChannel(const Device& d, int chan)
    {
        const auto chans = d.Channels();
        return std::find(chans.begin(), chans.end(), chan) != chans.end();
    }

    // A stream start: checks channel and times, answers, then the session sends from its own thread.
    bool StartStream(Device& d, const ConnPtr& cp, const tvwire::Header& h, const std::uint8_t* pl)
    {
        Conn& c = *cp;
        if (c.stream || c.alarm || h.length != tvwire::kStreamStartSize)
            return Reply(c, h, c.stream || c.alarm ? ZOLT_ERR_ORDER_ERROR : ZOLT_ERR_PARAMETER_ERROR);
        CStreamSession::Params p;
        p.playback = tvwire::GetU32(pl) == tvwire::kStreamPlayback;
        p.device = d.spec.name;
        p.channel = std::int32_t(tvwire::GetU32(pl + 4));
        p.frameRate = d.spec.frameRate;
        p.width = d.spec.streamWidth;
        p.height = d.spec.streamHeight;
        p.facePerson = d.spec.videoFacePerson;
        if (!HasChannel(d, p.channel))
            return Reply(c, h, ZOLT_ERR_CHANNEL_ERROR);
        if (!p.playback && (tvwire::GetU32(pl + 8) & ZOLT_LINKMODE_SUBSTREAM)) {
            p.width = kSubStreamWidth;
            p.height = kSubStreamHeight;
            p.streamKind = 1;
        }
        if (p.playback) {
            ZOLT_TIME from, to;
            std::memcpy(&from, pl + 12, sizeof from);
            std::memcpy(&to, pl + 36, sizeof to);
            p.startMs = LocalTimeMs(from.dwYear, from.dwMonth, from.dwDay, from.dwHour, from.dwMinute, from.dwSecond);
            p.stopMs = LocalTimeMs(to.dwYear, to.dwMonth, to.dwDay, to.dwHour, to.dwMinute, to.dwSecond);
            if (p.startMs < 0 || p.stopMs < 0 || p.stopMs <= p.startMs)
                return Reply(c, h, ZOLT_ERR_TIMEINPUT_ERROR);
            for (const CRecordSpan& r : d.spec.recordings) {
                if (r.channel != p.channel)
                    continue;
                const std::int64_t a = std::max(r.startMs, p.startMs), b = std::min(r.stopMs, p.stopMs);
                if (a < b)
                    p.spans.push_back({a, b});
            }
            if (p.spans.empty())
                return Reply(c, h, ZOLT_ERR_NOFILE);
            std::sort(p.spans.begin(), p.spans.end());
        }
        std::weak_ptr<Conn> weak = cp;
        auto send = [weak](std::uint32_t cmd, const std::vector<std::uint8_t>& payload) {
            ConnPtr conn = weak.lock();
            if (!conn || conn->closed)
                return false;
            const auto frame = tvwire::MakeFrame(cmd, 0, 0, payload.data(), payload.size());
            std::lock_guard<std::mutex> l(conn->writeMu);
            if (SendFrame(*conn, frame))
                return true;
            ::shutdown(conn->fd, SHUT_RDWR); // the reactor closes it
            return false;
        };
        p.onPaused = [&d] { ++d.playbackPauses; };
        auto session = std::make_shared<CStreamSession>(std::move(p), send, &d.mute, &d.streamFrames);
        {
            std::lock_guard<std::mutex> l(mu);
            c.stream = session;
            --d.openSessions;
            ++d.openStreams;
        }
        if (!Reply(c, h, 0))
            return false; // the connection closes, and the session with it
        session->Start(); // the header follows the answer
        return true;
    }

    // Runs fn on the reactor thread without waiting for it (from any thread).
    void Post(std::function<void()> fn)
    {
        {
            std::lock_guard<std::mutex> l(mu);
            ops.push_back(std::move(fn));
        }
        char c = 1;
        (void)!::write(wake[1], &c, 1);
    }

    void ReadConn(Device& d, const ConnPtr& c)
    {
        std::uint8_t buf[65536];
        bool alive = true;
        for (;;) {
            ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                c->in.insert(c->in.end(), buf, buf + n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                alive = false;
            break;
        }
        if (c->givenUp) {
            // Read and dropped until the client closes its end.
            c->in.clear();
            if (!alive) {
                std::lock_guard<std::mutex> l(mu);
                CloseConnLocked(d, c);
            }
            return;
        }
        HandleFrames(d, c, alive);
    }

    // Handles the whole request frames read from the connection, up to one a module answers later
    // (the rest wait for its answer); closes the connection when it is not alive or a request ends it.
    void HandleFrames(Device& d, const ConnPtr& c, bool alive)
    {
        std::size_t off = 0;
        while (alive && !c->deferred && c->in.size() - off >= tvwire::kHeaderSize) {
            tvwire::Header h;
            if (!tvwire::GetHeader(c->in.data() + off, h)) {
                alive = false;
                break;
            }
            if (c->in.size() - off < tvwire::kHeaderSize + h.length)
                break;
            const std::uint8_t* pl = c->in.data() + off + tvwire::kHeaderSize;
            off += tvwire::kHeaderSize + h.length;
            if (d.mute)
                continue; // a hung device reads and never answers
            if (!Handle(d, c, h, pl))
                alive = false;
        }
        c->in.erase(c->in.begin(), c->in.begin() + std::ptrdiff_t(off));
        if (!alive) {
            std::lock_guard<std::mutex> l(mu);
            CloseConnLocked(d, c);
        }
    }

    void RunReactor()
    {
        std::vector<pollfd> pfds;
        std::vector<std::pair<int, ConnPtr>> owners; // device index and connection (null for listeners)
        while (running) {
            pfds.clear();
            owners.clear();
            pfds.push_back({wake[0], POLLIN, 0});
            owners.push_back({-1, nullptr});
            {
                std::lock_guard<std::mutex> l(mu);
                for (int i = 0; i < int(devs.size()); ++i) {
                    Device& d = *devs[std::size_t(i)];
                    if (d.listenFd >= 0) {
                        pfds.push_back({d.listenFd, POLLIN, 0});
                        owners.push_back({i, nullptr});
                    }
                    for (const auto& c : d.conns) {
                        if (c->deferred)
                            continue; // what the client sends meanwhile waits in the socket
                        pfds.push_back({c->fd, POLLIN, 0});
                        owners.push_back({i, c});
                    }
                }
            }
            // While alarms are on their way, what reached the clients is counted promptly.
            ::poll(pfds.data(), pfds.size(), inFlight.load() > 0 ? 10 : 200);
            if (pfds[0].revents) {
                char tmp[64];
                while (::read(wake[0], tmp, sizeof tmp) > 0) {
                }
            }
            for (;;) {
                std::function<void()> op;
                {
                    std::lock_guard<std::mutex> l(mu);
                    if (ops.empty())
                        break;
                    op = std::move(ops.front());
                    ops.pop_front();
                }
                op();
            }
            for (std::size_t i = 1; i < pfds.size(); ++i) {
                if (!pfds[i].revents)
                    continue;
                Device& d = *devs[std::size_t(owners[i].first)];
                if (!owners[i].second) {
                    if (d.listenFd != pfds[i].fd)
                        continue; // closed by an operation above
                    for (;;) {
                        int fd = ::accept4(d.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (fd < 0)
                            break;
                        int one = 1;
                        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        if (d.spec.sendBufferBytes > 0)
                            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &d.spec.sendBufferBytes, sizeof d.spec.sendBufferBytes);
                        auto c = std::make_shared<Conn>();
                        c->fd = fd;
                        c->dev = owners[i].first;
                        c->writeMs = d.spec.writeTimeoutMs;
                        ++d.connections;
                        std::lock_guard<std::mutex> l(mu);
                        d.conns.push_back(c);
                    }
                } else if (!owners[i].second->closed) {
                    ReadConn(d, owners[i].second);
                }
            }
            if (inFlight.load() > 0)
                for (auto& d : devs)
                    ConfirmDevice(*d);
        }
    }

    std::vector<ConnPtr> AlarmConns(Device& d)
    {
        std::vector<ConnPtr> v;
        std::lock_guard<std::mutex> l(mu);
        for (const auto& c : d.conns)
            if (c->alarm && !c->closed && !c->givenUp)
                v.push_back(c);
        return v;
    }

    // Writes one alarm frame to every alarm channel of the device; returns the channels it was
    // written to. It counts as delivered once the client has acknowledged it (Confirm).
    int Push(Device& d, std::uint32_t cmd, const void* rec, std::size_t recSize, const std::vector<std::uint8_t>& pic1,
             const std::vector<std::uint8_t>& pic2)
    {
        if (d.mute)
            return 0;
        if (d.face)
            RecordInHistory(d, cmd, rec, recSize, pic1, pic2);
        auto conns = AlarmConns(d);
        if (conns.empty())
            return 0;
        std::size_t len = 8 + recSize + pic1.size() + pic2.size();
        std::vector<std::uint8_t> frame = tvwire::MakeFrame(tvwire::kAlarmPush, 0, 0, nullptr, len);
        std::uint8_t* p = frame.data() + tvwire::kHeaderSize;
        tvwire::PutU32(p, cmd);
        tvwire::PutU32(p + 4, std::uint32_t(recSize));
        std::memcpy(p + 8, rec, recSize);
        if (!pic1.empty())
            std::memcpy(p + 8 + recSize, pic1.data(), pic1.size());
        if (!pic2.empty())
            std::memcpy(p + 8 + recSize + pic1.size(), pic2.data(), pic2.size());
        const bool match = cmd == ZOLT_ALARM_SNAP_MATCH;
        int n = 0;
        for (const auto& c : conns) {
            {
                std::lock_guard<std::mutex> l(c->writeMu);
                if (c->closed || c->givenUp)
                    continue;
                const tvwire::Io r = SendAlarm(d, *c, frame);
                if (r == tvwire::Io::Ok) {
                    ++n;
                    ++d.writtenAlarms;
                    std::lock_guard<std::mutex> a(c->ackMu);
                    c->inFlight.push_back({c->written, frame.size(), match});
                    ++inFlight;
                } else if (r == tvwire::Io::Timeout) {
                    GiveUp(d, *c);
                } else {
                    ::shutdown(c->fd, SHUT_RDWR); // broken: the reactor closes it
                }
            }
            Confirm(d, *c, false);
        }
        return n;
    }

    // Writes one alarm frame on the connection (its writeMu held) as the device's uplink lets it go:
    // at its pace, and with a pause, its first half, then nothing for the pause, then the rest. A
    // stop of the emulator ends the pause and the rest is not written (Failed).
    tvwire::Io SendAlarm(Device& d, Conn& c, const std::vector<std::uint8_t>& frame)
    {
        const int bound = d.spec.alarmWriteTimeoutMs, pace = d.spec.alarmPaceBytesPerSec;
        const std::size_t half = d.spec.alarmPauseMs > 0 ? frame.size() / 2 : frame.size();
        const tvwire::Io r = SendPaced(c, frame.data(), half, bound, pace);
        if (r != tvwire::Io::Ok || half == frame.size())
            return r;
        {
            std::unique_lock<std::mutex> l(genMu);
            if (genCv.wait_for(l, std::chrono::milliseconds(d.spec.alarmPauseMs), [this] { return !running; }))
                return tvwire::Io::Failed;
        }
        return SendPaced(c, frame.data() + half, frame.size() - half, bound, pace);
    }

    static void RecordInHistory(Device& d, std::uint32_t cmd, const void* rec, std::size_t recSize,
                                const std::vector<std::uint8_t>& pic1, const std::vector<std::uint8_t>& pic2)
    {
        if (cmd == ZOLT_ALARM_FACE_SNAP && recSize == sizeof(ZOLT_FACESNAP_RESULT))
            d.face->RecordCapture(*static_cast<const ZOLT_FACESNAP_RESULT*>(rec), pic1, pic2);
        else if (cmd == ZOLT_ALARM_SNAP_MATCH && recSize == sizeof(ZOLT_FACESNAP_MATCH_ALARM))
            d.face->RecordMatch(*static_cast<const ZOLT_FACESNAP_MATCH_ALARM*>(rec), pic1, pic2);
    }

    int ResolveChannel(const Device& d, int channel) const
    {
        return channel >= 0 ? channel : d.Channels().front();
    }

    CFaceSnapSent MakeFaceSnap(Device& d, const CFaceSnapOptions& opt)
    {
        const CPicturePool& pool = Pictures(d.spec.pictureWidth, d.spec.pictureHeight);
        std::uint32_t k = d.alarmSerial++;
        // The synthetic persons in turn: the scene and the face picture show the same one.
        const CScenePicture& scene = pool.scenes[k % pool.scenes.size()];
        CFaceSnapSent s;
        s.person = scene.person;
        ZOLT_FACESNAP_RESULT& r = s.record;
        r.dwSize = sizeof r;
        r.dwRelativeTime = std::uint32_t(NowMs() - startMs);
        r.dwAbsTime = PackedNow();
        r.dwFacePicID = k + 1;
        r.dwFaceScore = 60 + k % 40;
        r.dwTargetID = k;
        r.struTargetRect = scene.face;
        // The face picture shows the face with a margin of half its size on every side.
        const ZOLT_FRECT& f = scene.face;
        float x = std::max(0.f, f.fX - f.fWidth * 0.5f), y = std::max(0.f, f.fY - f.fHeight * 0.5f);
        r.struFaceRect = {x, y, std::min(1.f - x, f.fWidth * 2.f), std::min(1.f - y, f.fHeight * 2.f)};
        int chan = ResolveChannel(d, opt.channel);
        r.byChannel = std::uint8_t(chan);
        r.byServerChannel = std::uint8_t(chan);
        if (opt.withFace)
            s.face = pool.faces[k % pool.faces.size()];
        if (opt.withBackground)
            s.background = d.background.empty() ? scene.jpeg : d.background;
        r.dwFacePicLen = std::uint32_t(s.face.size());
        r.dwBackgroundPicLen = std::uint32_t(s.background.size());
        return s;
    }

    CMatchSent MakeMatch(Device& d, int channel, bool withBlacklist)
    {
        // A capture of a synthetic person, matched with the listed person of the channel it is most
        // like (a face analysis server's library), else with that synthetic person's registered
        // picture; the similarity is the one the server's face analysis gives the two. Each channel
        // captures the synthetic persons in turn, on a turn of its own that nothing else moves (the
        // device's face captures, its other channels). A channel that lists persons matches only
        // those, as a server does: the captures of persons it does not list pass without a match, so
        // that its matches name its listed persons in turn; only when none of the synthetic persons
        // is like one it lists is the last of them named all the same.
        const int chan = ResolveChannel(d, channel);
        const bool listing = d.face && d.face->ListsPersons(chan);
        CMatchSent s;
        ZOLT_FACESNAP_MATCH_ALARM& r = s.record;
        const CSynthFacePicture* snap = nullptr;
        const std::uint32_t k = d.alarmSerial++;
        {
            std::lock_guard<std::mutex> l(d.matchMu);
            std::uint32_t& turn = d.matchPersonTurn[chan];
            for (int tried = 1;; ++tried) {
                const std::uint32_t t = turn++;
                const int person = int(t % kSynthPersons);
                const int variant = 1 + int(t / kSynthPersons % (kSynthVariants - 1));
                snap = &SynthFacePicture(person, variant);
                s.person = person;
                if (d.face && d.face->ListedMatch(chan, snap->descriptor, r, s.blacklist))
                    break;
                if (!listing || tried == kSynthPersons) {
                    CFaceServer::SynthMatch(person, snap->descriptor, r, s.blacklist);
                    break;
                }
            }
        }
        if (!withBlacklist)
            s.blacklist.clear();
        r.dwSize = sizeof r;
        r.dwRelativeTime = std::uint32_t(NowMs() - startMs);
        r.dwAbsTime = PackedNow();
        r.dwSnapFacePicID = k + 1;
        r.byChannel = std::uint8_t(chan);
        r.byServerChannel = std::uint8_t(chan);
        s.snap = snap->jpeg;
        r.dwSnapFacePicLen = std::uint32_t(s.snap.size());
        r.dwBlackListPicLen = std::uint32_t(s.blacklist.size());
        return s;
    }

    // Brings each rebooted device back at its time; a reboot wakes it.
    void RunGenerator()
    {
        std::unique_lock<std::mutex> l(genMu);
        while (running) {
            std::int64_t earliest = 0;
            for (const auto& d : devs)
                if (d->backOnlineAt && (!earliest || d->backOnlineAt < earliest))
                    earliest = d->backOnlineAt;
            if (earliest)
                genCv.wait_until(l, std::chrono::steady_clock::time_point(std::chrono::milliseconds(earliest)));
            else
                genCv.wait(l);
            const std::int64_t now = NowMs();
            for (std::size_t i = 0; running && i < devs.size(); ++i) {
                Device& d = *devs[i];
                if (!d.backOnlineAt || now < d.backOnlineAt)
                    continue;
                d.backOnlineAt = 0;
                l.unlock(); // the reactor's part of a reboot takes it
                self->SetOnline(int(i), true);
                l.lock();
            }
        }
    }

    // A device's automatic alarms, from a thread of its own on its own schedule: a client that
    // holds the device's pushes back makes no other device late. The schedules start with the
    // thread; an alarm falls due for the clients of the alarm channels open at its time.
    void RunSchedule(Device& d)
    {
        using Clock = CCaptureSchedule::Clock;
        const Clock::time_point start = Clock::now();
        std::optional<CCaptureSchedule> faces, matches;
        if (d.spec.faceAlarmIntervalMs > 0)
            faces.emplace(start, std::chrono::milliseconds(d.spec.faceAlarmIntervalMs));
        if (d.spec.matchAlarmIntervalMs > 0)
            matches.emplace(start, std::chrono::milliseconds(d.spec.matchAlarmIntervalMs));
        const std::uint64_t faceChannels = d.Channels().size();
        std::uint32_t faceCount = 0;
        std::unique_lock<std::mutex> l(genMu);
        while (running) {
            const Clock::time_point next = std::min(faces ? faces->Next() : Clock::time_point::max(),
                                                    matches ? matches->Next() : Clock::time_point::max());
            if (genCv.wait_until(l, next, [this] { return !running; }))
                break;
            l.unlock();
            // What fell due, one alarm at a time, the clock read again after each: the alarms that
            // fell due while a push was held back are due at once.
            for (bool taken = true; taken && running;) {
                const Clock::time_point now = Clock::now();
                std::uint64_t skippedFaces = 0, skippedMatches = 0;
                taken = false;
                if (faces && faces->Take(now, skippedFaces)) {
                    taken = true;
                    PushScheduledFaces(d, faceCount);
                }
                if (matches && matches->Take(now, skippedMatches)) {
                    taken = true;
                    PushScheduledMatch(d);
                }
                if (const std::uint64_t skipped = skippedFaces * faceChannels + skippedMatches)
                    d.skippedAlarms += skipped;
            }
            l.lock();
        }
    }

    // A face capture on every channel of the device.
    void PushScheduledFaces(Device& d, std::uint32_t& faceCount)
    {
        if (d.openAlarm <= 0 || d.mute)
            return;
        for (int chan : d.Channels()) {
            CFaceSnapOptions o;
            o.channel = chan;
            ++faceCount;
            o.withFace = d.spec.noFacePictureEvery <= 0 || faceCount % std::uint32_t(d.spec.noFacePictureEvery) != 0;
            CFaceSnapSent s = MakeFaceSnap(d, o);
            Push(d, ZOLT_ALARM_FACE_SNAP, &s.record, sizeof s.record, s.face, s.background);
        }
    }

    // A blacklist match on the device's channels in turn (a turn its face captures do not move).
    void PushScheduledMatch(Device& d)
    {
        if (d.openAlarm <= 0 || d.mute)
            return;
        const auto chans = d.Channels();
        CMatchSent s = MakeMatch(d, chans[d.matchChannelTurn++ % chans.size()], true);
        Push(d, ZOLT_ALARM_SNAP_MATCH, &s.record, sizeof s.record, s.snap, s.blacklist);
    }
};

CEmulator::CEmulator() : m(std::make_unique<Impl>())
{
    m->self = this;
    RegisterEmulatorDefaults();
    // One line per module.
    m->modules.push_back(MakeConfigModule());
    m->modules.push_back(MakeUpgradeModule());
    m->modules.push_back(MakePtzModule());
    m->modules.push_back(MakeDiscoveryModule());
    m->modules.push_back(MakeFaceServerModule());
    m->modules.push_back(MakeRulesModule());
}
namespace {

// Relative state files lie in $VISAGIO_EMULATOR_STATE, else in the emulator's data folder.
std::string StatePath(const std::string& file)
{
    if (file.empty() || file.front() == '/')
        return file;
    QString dir = qEnvironmentVariable("VISAGIO_EMULATOR_STATE");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quillmar/emulator";
    QDir().mkpath(dir);
    return (dir + "/" + QString::fromStdString(file)).toStdString();
}

bool OpenFaceServer(Device& d, std::string* error)
{
    CFaceServer::Options o;
    o.channels = d.Channels();
    o.stateFile = StatePath(d.spec.stateFile);
    o.historyLimit = d.spec.historyLimit;
    o.searchDelayMs = d.spec.searchDelayMs;
    o.pictureDelayMs = d.spec.pictureDelayMs;
    o.pictureWidth = d.spec.pictureWidth;
    o.pictureHeight = d.spec.pictureHeight;
    auto fs = std::make_unique<CFaceServer>(std::move(o));
    if (!fs->Open(error))
        return false;
    // Before the history: its match alarms then name the listed persons.
    if (d.spec.blacklistPersons > 0)
        fs->SeedSynthPersons(d.spec.blacklistPersons);
    if (d.spec.historyCaptures > 0) {
        constexpr int kStepMs = 10000;
        const int n = std::min(d.spec.historyCaptures, 1000000);
        fs->FillHistory(n, QDateTime::currentMSecsSinceEpoch() - std::int64_t(n) * kStepMs, kStepMs,
                        std::max(0, d.spec.historyMatchEvery));
    }
    d.face = std::move(fs);
    return true;
}

} // namespace

CFaceServer* CEmulator::FaceServer(int dev) { return m->devs.at(std::size_t(dev))->face.get(); }
CEmulator::~CEmulator() { Stop(); }

namespace {

bool ParseMac(const QString& text, std::array<std::uint8_t, 6>& mac)
{
    QStringList parts = text.split(QRegularExpression("[:-]"));
    if (parts.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        uint v = parts[i].toUInt(&ok, 16);
        if (!ok || v > 255)
            return false;
        mac[std::size_t(i)] = std::uint8_t(v);
    }
    return true;
}

// A port number of the scenario: a whole number 0..65535. The range is checked before the number
// is turned into an integer (a double outside the integer's range has no integer value).
bool WholePort(double port)
{
    return port >= 0 && port <= 65535 && port == std::floor(port);
}

} // namespace

bool CEmulator::LoadScenarioFile(const std::string& path, std::string* error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    return LoadScenarioJson(f.readAll().toStdString(), error);
}

bool CEmulator::LoadScenarioJson(const std::string& json, std::string* error)
{
    QJsonParseError pe;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &pe);
    if (doc.isNull() || !doc.isObject() || !doc.object().value("devices").isArray()) {
        if (error)
            *error = "scenario: expected {\"devices\": [...]} " + pe.errorString().toStdString();
        return false;
    }
    if (doc.object().contains("discovery")) {
        const QJsonObject o = doc.object().value("discovery").toObject();
        const double port = o.value("port").toDouble(-2);
        if (!WholePort(port)) {
            if (error)
                *error = "scenario: discovery port must be a whole number 0..65535";
            return false;
        }
        SetDiscovery(o.value("address").toString("127.0.0.1").toStdString(), int(port));
    }
    std::vector<CDeviceSpec> specs;
    for (const QJsonValue& v : doc.object().value("devices").toArray()) {
        QJsonObject o = v.toObject();
        CDeviceSpec s;
        s.name = o.value("name").toString(QString::fromStdString(s.name)).toStdString();
        s.address = o.value("address").toString(QString::fromStdString(s.address)).toStdString();
        if (o.contains("port")) {
            const QJsonValue pv = o.value("port");
            const double port = pv.toDouble(-1);
            if (!pv.isDouble() || !WholePort(port)) {
                if (error)
                    *error = "scenario: port of " + s.name + " must be a whole number 0..65535, not " +
                             QJsonDocument(QJsonArray{pv}).toJson(QJsonDocument::Compact).mid(1).chopped(1).toStdString();
                return false;
            }
            s.port = std::uint16_t(port);
        }
        s.serial = o.value("serial").toString(QString::fromStdString(s.serial)).toStdString();
        s.stateFile = o.value("stateFile").toString().toStdString();
        s.backgroundFile = o.value("backgroundFile").toString().toStdString();
        if (o.contains("mac") && !ParseMac(o.value("mac").toString(), s.mac)) {
            if (error)
                *error = "scenario: bad mac of " + s.name;
            return false;
        }
        for (const QJsonValue& a : o.value("accounts").toArray())
            s.accounts.push_back({a.toObject().value("user").toString().toStdString(),
                                  a.toObject().value("password").toString().toStdString()});
        // Whole numbers; a missing key keeps the default.
        const std::pair<const char*, int*> numbers[] = {
            {"type", &s.type},
            {"analogChannels", &s.analogChannels},
            {"startAnalogChannel", &s.startAnalogChannel},
            {"ipChannels", &s.ipChannels},
            {"startIpChannel", &s.startIpChannel},
            {"alarmInPorts", &s.alarmInPorts},
            {"alarmOutPorts", &s.alarmOutPorts},
            {"disks", &s.disks},
            {"faceAlarmIntervalMs", &s.faceAlarmIntervalMs},
            {"matchAlarmIntervalMs", &s.matchAlarmIntervalMs},
            {"noFacePictureEvery", &s.noFacePictureEvery},
            {"pictureWidth", &s.pictureWidth},
            {"pictureHeight", &s.pictureHeight},
            {"frameRate", &s.frameRate},
            {"streamWidth", &s.streamWidth},
            {"streamHeight", &s.streamHeight},
            {"historyLimit", &s.historyLimit},
            {"historyCaptures", &s.historyCaptures},
            {"historyMatchEvery", &s.historyMatchEvery},
            {"blacklistPersons", &s.blacklistPersons},
            {"searchDelayMs", &s.searchDelayMs},
            {"pictureDelayMs", &s.pictureDelayMs},
            {"rebootSeconds", &s.rebootSeconds},
            {"videoFacePerson", &s.videoFacePerson},
            {"alarmPaceBytesPerSec", &s.alarmPaceBytesPerSec},
            {"alarmPauseMs", &s.alarmPauseMs},
            {"sendBufferBytes", &s.sendBufferBytes},
        };
        for (const auto& [key, field] : numbers)
            *field = o.value(key).toInt(*field);
        s.firmwareVersion = o.value("firmwareVersion").toString(QString::fromStdString(s.firmwareVersion)).toStdString();
        s.analyticsVersion =
            o.value("analyticsVersion").toString(QString::fromStdString(s.analyticsVersion)).toStdString();
        for (const QJsonValue& v : o.value("streamSources").toArray()) {
            const QJsonObject so = v.toObject();
            CStreamSource src;
            src.channel = so.value("channel").toInt();
            src.address = so.value("address").toString().toStdString();
            src.port = std::uint16_t(so.value("port").toInt(8000));
            src.sourceChannel = so.value("sourceChannel").toInt(1);
            src.streamKind = so.value("streamKind").toInt(0);
            src.user = so.value("user").toString().toStdString();
            src.password = so.value("password").toString().toStdString();
            s.streamSources.push_back(src);
        }
        QJsonArray ab = o.value("ability").toArray();
        for (int i = 0; i < ab.size() && i < 8; ++i)
            s.ability[std::size_t(i)] = std::uint8_t(ab[i].toInt());
        for (const QJsonValue& r : o.value("recordings").toArray()) {
            const QJsonObject ro = r.toObject();
            CRecordSpan span;
            span.channel = ro.value("channel").toInt(1);
            span.startMs = ParseLocalTime(ro.value("start").toString().toStdString());
            span.stopMs = ParseLocalTime(ro.value("stop").toString().toStdString());
            if (span.startMs < 0 || span.stopMs <= span.startMs) {
                if (error)
                    *error = "scenario: bad recording of " + s.name + " (times \"yyyy-MM-dd hh:mm:ss\", stop after start)";
                return false;
            }
            s.recordings.push_back(span);
        }
        specs.push_back(std::move(s));
    }
    for (const auto& s : specs)
        if (AddDevice(s, error) < 0)
            return false;
    return true;
}

int CEmulator::AddDevice(const CDeviceSpec& spec, std::string* error)
{
    in_addr a{};
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "device " + spec.name + ": " + why;
        return -1;
    };
    if (m->running)
        return fail("the emulator is running");
    if (::inet_pton(AF_INET, spec.address.c_str(), &a) != 1
        || ((ntohl(a.s_addr) >> 24) != 127 && (ntohl(a.s_addr) >> 16) != ((10u << 8) | 213u)))
        return fail("address must lie in 127.0.0.0/8 (or 10.213.0.0/16, a links bench's namespace)");
    if (spec.type < 0 || spec.type > 255 || spec.analogChannels < 0 || spec.analogChannels > 255 ||
        spec.ipChannels < 0 || spec.ipChannels > 255 || spec.startAnalogChannel < 0 || spec.startAnalogChannel > 255 ||
        spec.startIpChannel < 0 || spec.startIpChannel > 255 || spec.pictureWidth < 16 || spec.pictureHeight < 16 ||
        spec.pictureWidth > 4096 || spec.pictureHeight > 4096 || spec.frameRate < 1 || spec.frameRate > 100 ||
        spec.writeTimeoutMs < 1 || spec.alarmWriteTimeoutMs < 1 || spec.alarmPaceBytesPerSec < 0 ||
        spec.alarmPauseMs < 0 || spec.sendBufferBytes < 0)
        return fail("value out of range");
    if (StreamResolutionCode(spec.streamWidth, spec.streamHeight) < 0)
        return fail("stream size has no resolution code");
    if (spec.accounts.empty())
        return fail("no account");
    auto d = std::make_unique<Device>();
    d->spec = spec;
    if (!spec.backgroundFile.empty()) {
        constexpr qint64 kMostBackground = 64 * 1024 * 1024;
        QFile file(QString::fromStdString(spec.backgroundFile));
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || file.size() > kMostBackground)
            return fail("background file " + spec.backgroundFile + " cannot be read, is empty or larger than 64 MB");
        const QByteArray bytes = file.readAll();
        d->background.assign(bytes.begin(), bytes.end());
    }
    m->devs.push_back(std::move(d));
    return int(m->devs.size()) - 1;
}

bool CEmulator::Start(std::string* error)
{
    if (m->running)
        return true;
    for (auto& d : m->devs) {
        if (!m->Listen(*d, error) || (d->spec.type == 177 && !d->face && !OpenFaceServer(*d, error))) {
            for (auto& o : m->devs)
                if (o->listenFd >= 0) {
                    ::close(o->listenFd);
                    o->listenFd = -1;
                }
            return false;
        }
        d->online = true;
        d->InitBlocks();
        Pictures(d->spec.pictureWidth, d->spec.pictureHeight); // draw before the first alarm
    }
    for (auto& mod : m->modules)
        mod->Attach(*this);
    if (::pipe2(m->wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        if (error)
            *error = "pipe failed";
        return false;
    }
    m->running = true;
    m->reactor = std::thread([this] {
        m->reactorId = std::this_thread::get_id();
        m->RunReactor();
    });
    m->generator = std::thread([this] { m->RunGenerator(); });
    for (auto& d : m->devs)
        if (d->spec.faceAlarmIntervalMs > 0 || d->spec.matchAlarmIntervalMs > 0)
            m->schedules.emplace_back([this, dev = d.get()] { m->RunSchedule(*dev); });
    return true;
}

void CEmulator::Stop()
{
    if (!m->running)
        return;
    {
        std::lock_guard<std::mutex> l(m->genMu);
        m->running = false;
    }
    m->genCv.notify_all();
    char c = 1;
    (void)!::write(m->wake[1], &c, 1);
    m->reactor.join();
    m->generator.join();
    {
        std::vector<std::thread> slow;
        {
            std::lock_guard<std::mutex> l(m->genMu);
            slow.swap(m->slowFrames);
        }
        for (auto& t : slow)
            t.join();
    }
    for (auto& t : m->schedules)
        t.join();
    m->schedules.clear();
    for (auto& mod : m->modules)
        mod->Stop();
    for (auto& d : m->devs) {
        for (auto& conn : d->conns) {
            if (conn->alarm)
                m->Confirm(*d, *conn, true);
            conn->closed = true;
            ::shutdown(conn->fd, SHUT_RDWR);
            if (conn->stream)
                conn->stream->Stop();
        }
        d->conns.clear();
        if (d->listenFd >= 0)
            ::close(d->listenFd);
        d->listenFd = -1;
        Impl::FreePort(*d);
    }
    ::close(m->wake[0]);
    ::close(m->wake[1]);
    m->wake[0] = m->wake[1] = -1;
    // Operations queued after the reactor ended run here so that no caller waits forever.
    for (auto& op : m->ops)
        op();
    m->ops.clear();
}

int CEmulator::DeviceCount() const { return int(m->devs.size()); }
const CDeviceSpec& CEmulator::Spec(int dev) const { return m->devs.at(std::size_t(dev))->spec; }
std::string CEmulator::Address(int dev) const
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->devs.at(std::size_t(dev))->spec.address;
}

std::uint16_t CEmulator::Port(int dev) const
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->devs.at(std::size_t(dev))->boundPort;
}

CFaceSnapSent CEmulator::InjectFaceSnap(int dev, const CFaceSnapOptions& opt)
{
    Device& d = *m->devs.at(std::size_t(dev));
    CFaceSnapSent s = m->MakeFaceSnap(d, opt);
    s.delivered = m->Push(d, ZOLT_ALARM_FACE_SNAP, &s.record, sizeof s.record, s.face, s.background);
    return s;
}

CMatchSent CEmulator::InjectMatch(int dev, int channel, bool withBlacklistPicture)
{
    Device& d = *m->devs.at(std::size_t(dev));
    CMatchSent s = m->MakeMatch(d, channel, withBlacklistPicture);
    s.delivered = m->Push(d, ZOLT_ALARM_SNAP_MATCH, &s.record, sizeof s.record, s.snap, s.blacklist);
    return s;
}

std::uint64_t CEmulator::InjectBurst(int dev, int n, bool match)
{
    std::uint64_t frames = 0;
    for (int i = 0; i < n; ++i)
        frames += std::uint64_t(match ? InjectMatch(dev).delivered : InjectFaceSnap(dev).delivered);
    return frames;
}

bool CEmulator::SetOnline(int dev, bool online)
{
    Device& d = *m->devs.at(std::size_t(dev));
    bool ok = true;
    m->OnReactor([&] {
        std::lock_guard<std::mutex> l(m->mu);
        if (!online && d.online) {
            if (d.listenFd >= 0)
                ::close(d.listenFd);
            d.listenFd = -1;
            auto conns = d.conns;
            for (auto& c : conns)
                m->CloseConnLocked(d, c);
            d.online = false;
            m->ReservePort(d);
        } else if (online && !d.online) {
            Impl::FreePort(d);
            ok = m->Listen(d, nullptr);
            d.online = ok;
        }
    });
    return ok;
}

void CEmulator::SetMute(int dev, bool mute) { m->devs.at(std::size_t(dev))->mute = mute; }
void CEmulator::FailNextCall(int dev, int errorCode) { m->devs.at(std::size_t(dev))->failNext = errorCode; }

namespace {

CCounters Snapshot(const Device& d)
{
    CCounters c;
    c.connections = d.connections;
    c.logins = d.logins;
    c.loginFailures = d.loginFailures;
    c.requests = d.requests;
    c.heartbeats = d.heartbeats;
    c.faceAlarms = d.faceAlarms;
    c.matchAlarms = d.matchAlarms;
    c.alarmBytes = d.alarmBytes;
    c.writtenAlarms = d.writtenAlarms;
    c.undeliveredAlarms = d.undeliveredAlarms;
    c.skippedAlarms = d.skippedAlarms;
    c.openAlarmChannels = d.openAlarm;
    c.openSessions = d.openSessions;
    c.openStreams = d.openStreams;
    c.streamFrames = d.streamFrames;
    c.playbackPauses = d.playbackPauses;
    return c;
}

} // namespace

CCounters CEmulator::Counters(int dev) const
{
    Device& d = *m->devs.at(std::size_t(dev));
    // What reached the clients by now counts, also between the reactor's rounds.
    m->ConfirmDevice(d);
    return Snapshot(d);
}

bool CEmulator::WaitCounters(int dev, const std::function<bool(const CCounters&)>& pred, int timeoutMs)
{
    Device& d = *m->devs.at(std::size_t(dev));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // While alarms are on their way the reactor counts what reaches the clients, which wakes this.
    m->ConfirmDevice(d);
    return d.changes.WaitUntil([&] { return pred(Snapshot(d)); }, deadline);
}

bool CEmulator::GetBlock(int dev, std::uint32_t getCommand, int channel, std::vector<std::uint8_t>& out) const
{
    Device& d = *m->devs.at(std::size_t(dev));
    bool isSet = true;
    const CBlockKind* k = FindBlockKind(getCommand, &isSet);
    int key = 0;
    if (!k || isSet || !d.store.ChannelKey(*k, channel, key))
        return false;
    out = d.store.Record(k->Record(), key, 0, k->size, k->sizeWord);
    return true;
}

bool CEmulator::PutBlock(int dev, std::uint32_t getCommand, int channel, const std::vector<std::uint8_t>& bytes)
{
    Device& d = *m->devs.at(std::size_t(dev));
    bool isSet = true;
    const CBlockKind* k = FindBlockKind(getCommand, &isSet);
    int key = 0;
    if (!k || isSet || bytes.size() != k->size || !d.store.ChannelKey(*k, channel, key))
        return false;
    d.store.PutRecord(k->Record(), key, 0, bytes);
    return true;
}

void CEmulator::SetRawReply(int dev, const CRawReply& raw)
{
    Device& d = *m->devs.at(std::size_t(dev));
    std::lock_guard<std::mutex> l(d.rawMu);
    d.rawReplies.push_back(raw);
}

int CEmulator::PushRaw(int dev, const std::string& where, const std::vector<std::uint8_t>& bytes)
{
    Device& d = *m->devs.at(std::size_t(dev));
    std::vector<ConnPtr> conns;
    {
        std::lock_guard<std::mutex> l(m->mu);
        for (const auto& c : d.conns)
            if (!c->closed && ((where == "alarm" && c->alarm) || (where == "stream" && c->stream)))
                conns.push_back(c);
    }
    int n = 0;
    for (const auto& c : conns) {
        std::lock_guard<std::mutex> l(c->writeMu);
        if (!c->closed && !c->givenUp && SendFrame(*c, bytes))
            ++n;
    }
    return n;
}

int CEmulator::PushSlowFrame(int dev, std::uint32_t length, std::uint32_t first, int everyMs, std::uint32_t bytesPerStep)
{
    Device& d = *m->devs.at(std::size_t(dev));
    first = std::min(first, length);
    bytesPerStep = std::max(bytesPerStep, 1u);
    {
        std::lock_guard<std::mutex> l(m->genMu);
        if (!m->running || d.slowFrame)
            return 0;
        d.slowFrame = true;
        d.slowGranted = 0;
    }
    std::vector<ConnPtr> conns;
    {
        std::lock_guard<std::mutex> l(m->mu);
        for (const auto& c : d.conns)
            if (!c->closed && c->alarm)
                conns.push_back(c);
    }
    if (conns.empty()) { // no thread for a frame that goes nowhere
        std::lock_guard<std::mutex> l(m->genMu);
        d.slowFrame = false;
        return 0;
    }
    // On a thread of its own, which holds each channel's writing from the header to the frame's end:
    // nothing else goes between its bytes. The call returns once the frame has begun.
    auto begun = std::make_shared<std::promise<int>>();
    std::future<int> nBegun = begun->get_future();
    auto send = [this, &d, length, first, everyMs, bytesPerStep, conns = std::move(conns), begun] {
        // Its bytes are an alarm's: written within the device's alarm bound, after which the device
        // gives the channel up, as it does any alarm's (and shuts one that broke).
        auto sendAlarm = [this, &d](Conn& c, const std::vector<std::uint8_t>& bytes) {
            const tvwire::Io r = SendOn(c, bytes, d.spec.alarmWriteTimeoutMs);
            if (r == tvwire::Io::Timeout)
                m->GiveUp(d, c);
            else if (r != tvwire::Io::Ok)
                ::shutdown(c.fd, SHUT_RDWR); // the reactor closes it
            return r == tvwire::Io::Ok;
        };
        std::vector<std::unique_lock<std::mutex>> locks;
        std::vector<ConnPtr> on;
        std::vector<std::uint8_t> start(tvwire::kHeaderSize + first, 0);
        tvwire::Header h;
        h.length = length;
        h.command = tvwire::kAlarmPush;
        h.sequence = 0;
        tvwire::PutHeader(start.data(), h);
        for (const auto& c : conns) {
            std::unique_lock<std::mutex> l(c->writeMu);
            if (!c->closed && !c->givenUp && sendAlarm(*c, start)) {
                locks.push_back(std::move(l));
                on.push_back(c);
            }
        }
        begun->set_value(int(on.size()));
        std::uint32_t left = length - first;
        const std::vector<std::uint8_t> zeros(std::max<std::size_t>(64 * 1024, std::min(bytesPerStep, left)), 0);
        // The steps are due on a steady schedule from here.
        const auto began = std::chrono::steady_clock::now();
        std::uint64_t steps = 0;
        while (left > 0 && !on.empty()) {
            std::uint64_t take = 0;
            {
                std::unique_lock<std::mutex> l(m->genMu);
                if (everyMs > 0)
                    m->genCv.wait_until(l, began + std::chrono::milliseconds(everyMs) * ++steps, [&] { return !m->running; });
                else
                    m->genCv.wait(l, [&] { return !m->running || d.slowGranted > 0; });
                if (!m->running)
                    break;
                take = everyMs > 0 ? std::min<std::uint64_t>(bytesPerStep, left)
                                   : std::min<std::uint64_t>({d.slowGranted, left, zeros.size()});
                if (everyMs == 0)
                    d.slowGranted -= take;
            }
            const std::vector<std::uint8_t> bytes(zeros.begin(), zeros.begin() + std::ptrdiff_t(take));
            for (std::size_t i = 0; i < on.size();) {
                if (!on[i]->closed && !on[i]->givenUp && sendAlarm(*on[i], bytes)) {
                    ++i;
                    continue;
                }
                locks.erase(locks.begin() + std::ptrdiff_t(i));
                on.erase(on.begin() + std::ptrdiff_t(i));
            }
            left -= std::uint32_t(take);
        }
        locks.clear();
        std::lock_guard<std::mutex> l(m->genMu);
        d.slowFrame = false;
    };
    {
        std::lock_guard<std::mutex> l(m->genMu);
        if (!m->running) { // stopped meanwhile
            d.slowFrame = false;
            return 0;
        }
        m->slowFrames.emplace_back(std::move(send));
    }
    return nBegun.get();
}

void CEmulator::SlowFrameStep(int dev, std::uint32_t n)
{
    Device& d = *m->devs.at(std::size_t(dev));
    {
        std::lock_guard<std::mutex> l(m->genMu);
        d.slowGranted += n;
    }
    m->genCv.notify_all();
}

void CEmulator::Reboot(int dev, int seconds)
{
    Device& d = *m->devs.at(std::size_t(dev));
    auto op = [this, dev, seconds, &d] {
        SetOnline(dev, false);
        {
            std::lock_guard<std::mutex> l(m->genMu);
            d.backOnlineAt = NowMs() + std::int64_t(std::max(0, seconds)) * 1000;
        }
        m->genCv.notify_all();
    };
    if (std::this_thread::get_id() == m->reactorId) {
        // From a request: the answer goes out first, the connections close on the next turn.
        std::lock_guard<std::mutex> l(m->mu);
        m->ops.push_back(op);
        char c = 1;
        (void)!::write(m->wake[1], &c, 1);
    } else {
        op();
    }
}

void CEmulator::SetDiscovery(const std::string& address, int port)
{
    m->discoveryAddress = address;
    m->discoveryPort = port;
}
std::string CEmulator::DiscoveryAddress() const { return m->discoveryAddress; }
int CEmulator::DiscoveryConfiguredPort() const { return m->discoveryPort; }
std::uint16_t CEmulator::DiscoveryPort() const { return m->discoveryBound; }
void CEmulator::NoteDiscoveryPort(std::uint16_t port) { m->discoveryBound = port; }

bool CEmulator::Readdress(int dev, const std::string& address, std::uint16_t port, const std::string& mask)
{
    Device& d = *m->devs.at(std::size_t(dev));
    in_addr a{};
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127)
        return false; // the emulator lives on loopback only
    bool ok = false;
    m->OnReactor([&] {
        std::lock_guard<std::mutex> l(m->mu);
        const std::string oldAddress = d.spec.address;
        const std::uint16_t oldPort = d.boundPort;
        if (d.listenFd >= 0)
            ::close(d.listenFd);
        d.listenFd = -1;
        Impl::FreePort(d);
        auto conns = d.conns;
        for (auto& c : conns)
            m->CloseConnLocked(d, c);
        d.spec.address = address;
        d.boundPort = port;
        ok = m->Listen(d, nullptr);
        if (!ok) {
            d.spec.address = oldAddress;
            d.boundPort = oldPort;
            d.online = m->Listen(d, nullptr);
            return;
        }
        d.online = true;
        // With the address, under the same lock: discovery never tells the new address with the
        // old mask.
        std::vector<std::uint8_t> net = d.store.Record(ZOLT_GET_NETCFG, -1, 0, sizeof(ZOLT_NETCFG));
        std::memset(net.data() + offsetof(ZOLT_NETCFG, sDeviceIP), 0, 32);
        std::memcpy(net.data() + offsetof(ZOLT_NETCFG, sDeviceIP), address.data(), std::min<std::size_t>(15, address.size()));
        std::memcpy(net.data() + offsetof(ZOLT_NETCFG, sIPMask), mask.data(), std::min<std::size_t>(15, mask.size()));
        net[offsetof(ZOLT_NETCFG, wDVRPort)] = std::uint8_t(d.boundPort);
        net[offsetof(ZOLT_NETCFG, wDVRPort) + 1] = std::uint8_t(d.boundPort >> 8);
        d.store.PutRecord(ZOLT_GET_NETCFG, -1, 0, std::move(net));
    });
    return ok;
}

CEmulator::CNetView CEmulator::NetView(int dev) const
{
    Device& d = *m->devs.at(std::size_t(dev));
    std::lock_guard<std::mutex> l(m->mu);
    const std::vector<std::uint8_t> net = d.store.Record(ZOLT_GET_NETCFG, -1, 0, sizeof(ZOLT_NETCFG));
    const char* mask = reinterpret_cast<const char*>(net.data() + offsetof(ZOLT_NETCFG, sIPMask));
    return {d.spec.address, std::string(mask, strnlen(mask, 16)), d.boundPort, d.online};
}

CBlockStore& CEmulator::Blocks(int dev) { return m->devs.at(std::size_t(dev))->store; }

bool CEmulator::IsOnline(int dev) const
{
    std::lock_guard<std::mutex> l(m->mu);
    return m->devs.at(std::size_t(dev))->online;
}

std::string CEmulator::ExecuteControl(const std::string& line)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty())
        return "";
    auto devArg = [&](int& dev) {
        in >> dev;
        return !in.fail() && dev >= 0 && dev < DeviceCount();
    };
    int dev = -1;
    if (cmd == "devices") {
        std::ostringstream out;
        out << "ok " << DeviceCount();
        for (int i = 0; i < DeviceCount(); ++i)
            out << " " << Address(i) << ":" << Port(i);
        return out.str();
    }
    if (cmd == "face" || cmd == "match") {
        if (!devArg(dev))
            return "error device";
        int chan = -1;
        in >> chan;
        if (cmd == "face")
            return "ok " + std::to_string(InjectFaceSnap(dev, CFaceSnapOptions{in.fail() ? -1 : chan}).delivered);
        return "ok " + std::to_string(InjectMatch(dev, in.fail() ? -1 : chan).delivered);
    }
    if (cmd == "burst") {
        int n = 0;
        std::string kind;
        if (!devArg(dev))
            return "error device";
        in >> n >> kind;
        if (in.fail() || n < 0)
            return "error usage: burst <device> <count> face|match";
        return "ok " + std::to_string(InjectBurst(dev, n, kind == "match"));
    }
    if (cmd == "offline" || cmd == "online") {
        if (!devArg(dev))
            return "error device";
        return SetOnline(dev, cmd == "online") ? "ok" : "error listen";
    }
    if (cmd == "mute" || cmd == "unmute") {
        if (!devArg(dev))
            return "error device";
        SetMute(dev, cmd == "mute");
        return "ok";
    }
    if (cmd == "fail") {
        int code = 0;
        if (!devArg(dev))
            return "error device";
        in >> code;
        if (in.fail())
            return "error usage: fail <device> <code>";
        FailNextCall(dev, code);
        return "ok";
    }
    if (cmd == "reboot") {
        if (!devArg(dev))
            return "error device";
        Reboot(dev, Spec(dev).rebootSeconds);
        return "ok";
    }
    if (cmd == "slowframe") {
        // slowframe <dev> <length> <first> <everyMs> [bytesPerStep]
        long long length = -1, first = -1, every = -1, step = 1;
        if (!devArg(dev))
            return "error device";
        in >> length >> first >> every;
        const bool bad = in.fail();
        if (!bad && !(in >> step))
            step = in.eof() ? 1 : 0; // none given: a byte a step
        if (bad || length < 0 || length > UINT32_MAX || first < 0 || every < 0 || every > INT32_MAX || step < 1
            || step > UINT32_MAX)
            return "error usage: slowframe <device> <length> <first> <everyMs> [bytesPerStep]";
        return "ok " + std::to_string(PushSlowFrame(dev, std::uint32_t(length), std::uint32_t(std::min(first, length)),
                                                    int(every), std::uint32_t(step)));
    }
    if (cmd == "slowstep") {
        long long n = 1;
        if (!devArg(dev))
            return "error device";
        if (!(in >> n) || n < 1 || n > UINT32_MAX)
            n = 1;
        SlowFrameStep(dev, std::uint32_t(n));
        return "ok";
    }
    if (cmd == "raw") {
        // raw <dev> reply <hex payload> [length=<n>] [status=<n>] [command=<n>] [headeronly]
        // raw <dev> alarm|stream <hex bytes>
        std::string where, hex;
        if (!devArg(dev))
            return "error device";
        in >> where >> hex;
        if (in.fail() || hex.size() % 2 || (where != "reply" && where != "alarm" && where != "stream"))
            return "error usage: raw <device> reply|alarm|stream <hex> [length=n] [status=n] [command=n] [headeronly]";
        const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex == "-" ? "" : hex));
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        if (where != "reply")
            return "ok " + std::to_string(PushRaw(dev, where, data));
        CRawReply raw;
        raw.payload = std::move(data);
        std::string opt;
        while (in >> opt) {
            const auto eq = opt.find('=');
            const std::string key = opt.substr(0, eq);
            const long long v = eq == std::string::npos ? 0 : std::atoll(opt.c_str() + eq + 1);
            if (key == "length")
                raw.declaredLength = v;
            else if (key == "status")
                raw.status = std::int32_t(v);
            else if (key == "command")
                raw.onlyCommand = std::uint32_t(v);
            else if (key == "headeronly")
                raw.headerOnly = true;
            else
                return "error unknown option " + opt;
        }
        SetRawReply(dev, raw);
        return "ok";
    }
    if (cmd == "counters") {
        if (!devArg(dev))
            return "error device";
        CCounters c = Counters(dev);
        std::ostringstream out;
        out << "ok connections=" << c.connections << " logins=" << c.logins << " loginFailures=" << c.loginFailures
            << " requests=" << c.requests << " heartbeats=" << c.heartbeats << " faceAlarms=" << c.faceAlarms
            << " matchAlarms=" << c.matchAlarms << " alarmBytes=" << c.alarmBytes
            << " writtenAlarms=" << c.writtenAlarms
            << " undeliveredAlarms=" << c.undeliveredAlarms << " skippedAlarms=" << c.skippedAlarms
            << " alarmChannels=" << c.openAlarmChannels << " sessions=" << c.openSessions
            << " streams=" << c.openStreams << " streamFrames=" << c.streamFrames
            << " playbackPauses=" << c.playbackPauses;
        return out.str();
    }
    for (auto& mod : m->modules) {
        std::string answer = mod->Control(cmd, in);
        if (!answer.empty())
            return answer;
    }
    return "error unknown command";
}

} // namespace vemu
