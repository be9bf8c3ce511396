// Telvane client: one TCP connection per login and one per alarm channel. Each connection has its own
// thread that reads frames, sends heartbeats, detects a silent peer and reconnects. Exceptions are
// queued to one event thread so that a callback may close channels or log out.
#include "internal.h"
#include "telvane.h"
#include "telvane_bounds.h"
#include "telvane_pace.h"
#include "telvane_push.h"
#include "telvane_wire.h"
#include <vplat/thread.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tvwire::Io;
using tvwire::NowMs;
using tvwire::WaitFd;

thread_local std::uint32_t t_lastError = 0;
thread_local bool t_inCallback = false;

inline void SetErr(std::uint32_t e) { t_lastError = e; }

// ---------------------------------------------------------------- sockets

Io RecvAll(int fd, std::uint8_t* data, std::size_t len, std::int64_t deadline)
{
    while (len > 0) {
        ssize_t n = ::recv(fd, data, len, MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            len -= std::size_t(n);
            continue;
        }
        if (n == 0)
            return Io::Failed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFd(fd, POLLIN, deadline))
                return Io::Timeout;
            continue;
        }
        return Io::Failed;
    }
    return Io::Ok;
}

Io SendFrame(int fd, std::uint32_t cmd, std::uint32_t seq, const void* payload, std::size_t len, std::int64_t deadline)
{
    return tvwire::SendAll(fd, tvwire::MakeFrame(cmd, seq, 0, payload, len), deadline);
}

Io RecvFrame(int fd, tvwire::Header& h, std::vector<std::uint8_t>& payload, std::int64_t deadline)
{
    std::uint8_t hb[tvwire::kHeaderSize];
    Io r = RecvAll(fd, hb, sizeof hb, deadline);
    if (r != Io::Ok)
        return r;
    if (!tvwire::GetHeader(hb, h))
        return Io::Failed;
    payload.resize(h.length);
    return h.length ? RecvAll(fd, payload.data(), h.length, deadline) : Io::Ok;
}

std::uint32_t SendError(Io r) { return r == Io::Timeout ? ZOLT_ERR_NETWORK_RECV_TIMEOUT : ZOLT_ERR_NETWORK_SEND_ERROR; }
std::uint32_t RecvError(Io r) { return r == Io::Timeout ? ZOLT_ERR_NETWORK_RECV_TIMEOUT : ZOLT_ERR_NETWORK_RECV_ERROR; }

// One request on a connection that has no reader yet (sequence 1); 0 or an error code, the device's
// answer included. reply holds the payload of the answer.
std::uint32_t Exchange(int fd, std::uint32_t cmd, const void* data, std::size_t len, std::vector<std::uint8_t>& reply,
                       std::int64_t deadline)
{
    Io r = SendFrame(fd, cmd, 1, data, len, deadline);
    if (r != Io::Ok)
        return SendError(r);
    tvwire::Header h;
    for (;;) {
        r = RecvFrame(fd, h, reply, deadline);
        if (r != Io::Ok)
            return RecvError(r);
        if (h.sequence == 1 && h.command == cmd)
            return std::uint32_t(h.status);
    }
}

// Non-blocking connect with a time-out; the socket stays non-blocking (all I/O above polls). Its
// receive buffer is the system's, which grows it with what the link carries (up to its own bound
// per connection, net.ipv4.tcp_rmem, and in all, net.ipv4.tcp_mem): a buffer set by hand would
// turn that tuning off and cap the window a distant device is offered.
int ConnectTo(const std::string& addr, std::uint16_t port, std::int64_t deadline, std::uint32_t& err,
              tvinternal::CSocketWatch* watch = nullptr)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) {
        err = ZOLT_ERR_NETWORK_FAIL_CONNECT;
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = ZOLT_ERR_CREATESOCKET_ERROR;
        return -1;
    }
    if (watch)
        watch->Opening(fd);
    auto fail = [&] {
        if (watch)
            watch->Closing(fd);
        ::close(fd);
        err = ZOLT_ERR_NETWORK_FAIL_CONNECT;
        return -1;
    };
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r < 0 && errno == EINPROGRESS) {
        if (!WaitFd(fd, POLLOUT, deadline))
            return fail();
        int soerr = 0;
        socklen_t sl = sizeof soerr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl);
        r = soerr ? -1 : 0;
    }
    if (r < 0)
        return fail();
    return fd;
}

// Closes a socket of a connection.
void CloseSocket(int fd) { ::close(fd); }

// ---------------------------------------------------------------- library state

struct Settings {
    std::atomic<int> reconnectMs{1000};
    std::atomic<bool> reconnect{true};
};
Settings& g_settings = *new Settings;

// The bounds of telvane_bounds.h: the defaults, or those of TELVANE_BOUNDS, read once at the first
// use (after the process's start-up, so a program may set the variable for itself first).
class CBoundStore {
public:
    int Connect() { return Loaded().connectMs; }
    int Reply() { return Loaded().replyMs; }
    int Frame() { return Loaded().frameMs; }
    int Silence() { return Loaded().silenceMs; }
    int Hold() { return Loaded().holdMs; }
    telvane::CBounds Get()
    {
        Values& v = Loaded();
        return {v.connectMs, v.replyMs, v.frameMs, v.silenceMs, v.holdMs};
    }
    void Set(const telvane::CBounds& b)
    {
        Values& v = Loaded();
        v.connectMs = Within(b.connectMs);
        v.replyMs = Within(b.replyMs);
        v.frameMs = Within(b.frameMs);
        v.silenceMs = Within(b.silenceMs);
        v.holdMs = Within(b.holdMs);
    }
    void SetConnect(int ms) { Loaded().connectMs = Within(ms); }

private:
    struct Values {
        std::atomic<int> connectMs, replyMs, frameMs, silenceMs, holdMs;
    };
    static int Within(int ms) { return std::clamp(ms, 1, tvwire::kMaxBoundMs); }
    Values& Loaded()
    {
        std::call_once(m_once, [this] {
            telvane::CBounds b;
            const char* text = std::getenv("TELVANE_BOUNDS");
            tvwire::ReadBound(text, "connect", b.connectMs);
            tvwire::ReadBound(text, "reply", b.replyMs);
            tvwire::ReadBound(text, "frame", b.frameMs);
            tvwire::ReadBound(text, "silence", b.silenceMs);
            tvwire::ReadBound(text, "hold", b.holdMs);
            m_values.connectMs = b.connectMs;
            m_values.replyMs = b.replyMs;
            m_values.frameMs = b.frameMs;
            m_values.silenceMs = b.silenceMs;
            m_values.holdMs = b.holdMs;
        });
        return m_values;
    }
    std::once_flag m_once;
    Values m_values;
};
CBoundStore& g_bounds = *new CBoundStore; // never destroyed (see g_msgCb)

// A callback slot: a setter waits for the callbacks that took the slot's former function, so after
// clearing no callback is still running. It waits only for those: callbacks that start meanwhile
// take the new function (or none), so a steady stream of callbacks on many connections cannot hold
// the setter back (as a readers-first lock would, for as long as the callbacks overlap).
template <class Fn>
struct CallbackSlot {
    std::mutex mu;
    std::condition_variable ended;
    Fn fn = nullptr;
    void* user = nullptr;
    std::uint64_t generation = 0;                 // counts the setter's calls
    std::map<std::uint64_t, int> running;        // callbacks under way by the generation they took

    void Set(Fn f, void* u)
    {
        std::unique_lock<std::mutex> l(mu);
        fn = f;
        user = u;
        const std::uint64_t former = generation++;
        if (t_inCallback)
            return; // the caller's own callback is one of those running: it cannot be waited for
        ended.wait(l, [&] { return running.empty() || running.begin()->first > former; });
    }
    template <class Call>
    void Invoke(Call&& call)
    {
        Fn f;
        void* u;
        std::uint64_t taken;
        {
            std::lock_guard<std::mutex> l(mu);
            if (!fn)
                return;
            f = fn;
            u = user;
            taken = generation;
            ++running[taken];
        }
        struct Done {
            CallbackSlot* slot;
            std::uint64_t taken;
            ~Done()
            {
                t_inCallback = false;
                {
                    std::lock_guard<std::mutex> l(slot->mu);
                    auto it = slot->running.find(taken);
                    if (--it->second == 0)
                        slot->running.erase(it);
                }
                slot->ended.notify_all();
            }
        } done{this, taken};
        t_inCallback = true;
        call(f, u);
    }
};

// The library's state lives until the process ends and is never destroyed: a process that exits
// without ZOLT_Cleanup must not destroy running threads or connections under their feet.
CallbackSlot<ZOLT_MSGCallBack>& g_msgCb = *new CallbackSlot<ZOLT_MSGCallBack>;
CallbackSlot<ZOLT_ExceptionCallBack>& g_excCb = *new CallbackSlot<ZOLT_ExceptionCallBack>;

struct ExceptionEvent {
    std::uint32_t type;
    std::int32_t login;
    std::int32_t handle;
};

// A thread of the library's own that runs queued work (Run, in the derived class) until Stop; a
// Stop from the thread itself (a callback that cleans the library up) lets it end by itself.
class CLibraryThread {
public:
    virtual ~CLibraryThread() = default;
    void Start()
    {
        std::lock_guard<std::mutex> l(m_mu);
        m_stop = false;
        m_thread = vthread::StartThread([this] { Run(); });
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> l(m_mu);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach();
            else
                m_thread.join();
        }
        std::lock_guard<std::mutex> l(m_mu);
        ClearLocked();
    }

protected:
    // Queues under m_mu unless stopped; false when stopped.
    template <typename F>
    bool Queue(F&& queue)
    {
        {
            std::lock_guard<std::mutex> l(m_mu);
            if (m_stop)
                return false;
            queue();
        }
        m_cv.notify_one();
        return true;
    }
    virtual void Run() = 0;
    virtual void ClearLocked() = 0;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stop = true;

private:
    std::thread m_thread;
};

class CEventThread : public CLibraryThread {
public:
    void Post(const ExceptionEvent& e)
    {
        Queue([&] { m_queue.push_back(e); });
    }

private:
    void Run() override
    {
        std::unique_lock<std::mutex> l(m_mu);
        for (;;) {
            m_cv.wait(l, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            ExceptionEvent e = m_queue.front();
            m_queue.pop_front();
            l.unlock();
            g_excCb.Invoke([&](ZOLT_ExceptionCallBack f, void* u) { f(e.type, e.login, e.handle, u); });
            l.lock();
        }
    }
    void ClearLocked() override { m_queue.clear(); }
    std::deque<ExceptionEvent> m_queue;
};

CEventThread& g_events = *new CEventThread;

// The teller: tells the links' discarded pushes at the times they gave (TellDiscardedAt), on a thread
// of its own, so that a discard is told soon whether or not the link's reader reads, its deliverer
// is held in a callback, or its frames ever find room again.
class CDiscardTeller : public CLibraryThread {
public:
    void At(const std::weak_ptr<tvinternal::CDeviceLink>& link, std::int64_t dueMs)
    {
        Queue([&] { m_due.emplace(dueMs, link); });
    }

private:
    void Run() override
    {
        std::unique_lock<std::mutex> l(m_mu);
        for (;;) {
            if (m_stop)
                return;
            if (m_due.empty()) {
                m_cv.wait(l);
                continue;
            }
            const std::int64_t wait = m_due.begin()->first - NowMs();
            if (wait > 0) {
                m_cv.wait_for(l, std::chrono::milliseconds(wait));
                continue;
            }
            std::weak_ptr<tvinternal::CDeviceLink> link = std::move(m_due.begin()->second);
            m_due.erase(m_due.begin());
            l.unlock();
            if (auto p = link.lock())
                p->TellDiscarded();
            l.lock();
        }
    }
    void ClearLocked() override { m_due.clear(); }
    std::multimap<std::int64_t, std::weak_ptr<tvinternal::CDeviceLink>> m_due;
};
CDiscardTeller& g_teller = *new CDiscardTeller;

// ---------------------------------------------------------------- connection

struct LoginParams {
    std::string address;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
};

// Connects and runs the hello/login exchange (and the alarm attach for alarm channels).
int OpenSession(const LoginParams& p, bool alarm, int timeoutMs, ZOLT_DEVICEINFO_V30* info, std::uint32_t& err,
                tvinternal::CSocketWatch* watch = nullptr)
{
    std::int64_t deadline = NowMs() + timeoutMs;
    int fd = ConnectTo(p.address, p.port, deadline, err, watch);
    if (fd < 0)
        return -1;
    auto fail = [&](std::uint32_t e) {
        if (watch)
            watch->Closing(fd);
        ::close(fd);
        err = e;
        return -1;
    };
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = Exchange(fd, tvwire::kHello, nullptr, 0, reply, deadline))
        return fail(e);
    if (reply.size() < 4 + tvwire::kNonceSize)
        return fail(ZOLT_ERR_NETWORK_ERRORDATA);
    if (tvwire::GetU32(reply.data()) != tvwire::kVersion)
        return fail(ZOLT_ERR_VERSIONNOMATCH);
    std::uint8_t nonce[tvwire::kNonceSize];
    std::memcpy(nonce, reply.data() + 4, sizeof nonce);

    std::uint8_t login[tvwire::kUserField + tvwire::kDigestSize];
    char* userField = reinterpret_cast<char*>(login);
    tvwire::MakeUserField(p.user, userField);
    tvwire::LoginDigest(nonce, userField, p.password, login + tvwire::kUserField);
    if (std::uint32_t e = Exchange(fd, tvwire::kLogin, login, sizeof login, reply, deadline))
        return fail(e);
    if (reply.size() < sizeof(ZOLT_DEVICEINFO_V30))
        return fail(ZOLT_ERR_NETWORK_ERRORDATA);
    if (info)
        std::memcpy(info, reply.data(), sizeof(ZOLT_DEVICEINFO_V30));
    if (alarm) {
        if (std::uint32_t e = Exchange(fd, tvwire::kAlarmAttach, nullptr, 0, reply, deadline))
            return fail(e);
    }
    return fd;
}

} // namespace

// ---------------------------------------------------------------- device links

namespace tvinternal {

namespace {

// The rooms of all alarm channels' frames, never destroyed (see g_msgCb). The disk room starts in
// the system's folder for large temporary files, sized by its free space, until the caller gives a
// folder or a bound.
struct CPushRooms {
    tvroom::CMemoryRoom memory{telvane::CBacklogBounds{}.chanBytes, telvane::CBacklogBounds{}.allBytes};
    vplat::CFifoBudget disk{tvroom::kLargestFrame, 0};
    tvroom::CSpillFolder files;
    CPushRooms()
    {
        files.SetFolder(std::string());
        disk.SetBounds(tvroom::kLargestFrame, tvroom::DiskRoomFor(files.FreeBytes()));
    }
};

CPushRooms& Rooms()
{
    static CPushRooms& rooms = *new CPushRooms;
    return rooms;
}

} // namespace

// When a deliverer of any alarm channel was last done with a frame's callback: while none is, the
// program takes nothing (from the library's start on).
std::atomic<std::int64_t> g_lastHandedOnMs{NowMs()};

tvroom::CRooms PushRooms()
{
    CPushRooms& r = Rooms();
    return {r.memory, r.disk, r.files};
}

CDeviceLink::~CDeviceLink() { CloseFdLocked(); } // the last owner: nothing else reaches the socket

void CDeviceLink::Start(int fd)
{
    // Under the lock: a reader that stops itself at once waits until its thread object is in place.
    std::lock_guard<std::mutex> l(m_mu);
    m_fd = fd;
    m_lastSend = NowMs();
    m_silentMs = 0;
    m_upSinceMs = NowMs();
    // The threads run at the process's nice plus their own steps, whichever thread opens the link
    // (a thread at a raised nice, such as the arming patrol, would otherwise hand its nice on).
    const bool bApart = HandsPushesApart();
    // A link that hands pushes apart has its share of the memory room from its start to its stop.
    if (bApart) {
        PushRooms().memory.AddSource(BudgetKey());
        if (!m_intake)
            m_intake = std::make_unique<tvroom::CFrameIntake>(PushRooms(), BudgetKey());
    }
    m_thread = vthread::StartThread([self = shared_from_this()] { self->Run(); }, bApart ? 0 : PushNiceIncrement());
    m_readerId = m_thread.get_id();
    if (bApart) {
        m_deliverer = vthread::StartThread([self = shared_from_this()] { self->RunDeliverer(); }, PushNiceIncrement());
        m_delivererId = m_deliverer.get_id();
    }
}

void CDeviceLink::Opening(int fd)
{
    std::lock_guard<std::mutex> l(m_mu);
    m_openingFd = fd;
    if (m_stopping)
        ::shutdown(fd, SHUT_RDWR);
}

void CDeviceLink::Closing(int fd)
{
    std::lock_guard<std::mutex> l(m_mu);
    if (m_openingFd == fd)
        m_openingFd = -1;
}

void CDeviceLink::MarkStoppingLocked()
{
    const bool bFirst = !m_stopping;
    m_stopping = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_openingFd >= 0)
        ::shutdown(m_openingFd, SHUT_RDWR); // a reopening under way fails at once
    FailPendingLocked(ZOLT_ERR_NETWORK_RECV_ERROR);
    m_stopCounts.backlog += m_pushFrames;
    m_stopCounts.discarded += m_untold.frames;
    m_stopCounts.discardedCut += m_untold.cut;
    m_stopCounts.discardedTooLong += m_untold.tooLong;
    for (const Pushed& p : m_pushes)
        GiveBack(p);
    // A frame waiting for room stops waiting: the reader counts it with what else is left.
    PushRooms().disk.Refuse(BudgetKey());
    if (bFirst && HandsPushesApart())
        PushRooms().memory.RemoveSource(BudgetKey());
    m_pushes.clear();
    m_pushFrames = 0;
    m_untold = {};
    m_cv.notify_all();
    m_pushCv.notify_all();
}

bool CDeviceLink::OnLinkThreadLocked() const
{
    const std::thread::id self = std::this_thread::get_id();
    return self == m_readerId || self == m_delivererId || self == m_teller;
}

void CDeviceLink::StopReading()
{
    std::lock_guard<std::mutex> l(m_mu);
    MarkStoppingLocked();
}

void CDeviceLink::StopReader()
{
    // The reader and another thread may stop the link at once (an upgrade that ends while the
    // caller ends it): the thread objects are taken under the lock, so only one of them joins or
    // buries each.
    std::thread threads[2];
    {
        std::unique_lock<std::mutex> l(m_mu);
        MarkStoppingLocked();
        threads[0] = std::move(m_thread);
        threads[1] = std::move(m_deliverer);
        // The teller's notice under way is waited for as the deliverer's frame is (by the join
        // below): once the stop returns, nothing of the link reaches a callback. A notice or frame
        // of the calling thread's own (a logout from the link's callback) is the one under way.
        if (!OnLinkThreadLocked())
            m_cv.wait(l, [this] { return m_pushing == 0; });
    }
    for (std::thread& t : threads) {
        if (!t.joinable())
            continue;
        if (t.get_id() == std::this_thread::get_id())
            Bury(std::move(t));
        else
            t.join();
    }
}

CDeviceLink::StopCounts CDeviceLink::StopReaderSoon()
{
    std::thread threads[2];
    StopCounts counts;
    {
        std::unique_lock<std::mutex> l(m_mu);
        threads[0] = std::move(m_thread);
        threads[1] = std::move(m_deliverer);
        const std::thread::id self = std::this_thread::get_id();
        const bool bOnLink = OnLinkThreadLocked();
        MarkStoppingLocked();
        // The calling thread's own frame or notice (a close from its callback) is the one under way.
        if (!bOnLink)
            m_cv.wait(l, [this] { return m_pushing == 0; });
        // The reader reads what the shut connection still holds and counts the pushed frames in it
        // (it no longer waits for the device, nor for room).
        if (HandsPushesApart() && threads[0].joinable() && threads[0].get_id() != self)
            m_cv.wait(l, [this] { return m_readerEnded; });
        counts = m_stopCounts;
        m_stopCounts = {};
    }
    for (std::thread& t : threads)
        if (t.joinable())
            Bury(std::move(t));
    return counts;
}

void CDeviceLink::TellDiscarded()
{
    Discards told;
    {
        std::lock_guard<std::mutex> l(m_mu);
        m_bTellDue = false;
        if (m_stopping || m_untold.frames == 0)
            return;
        told = m_untold;
        m_lastToldMs = NowMs();
        m_untold = {};
        ++m_pushing; // a stop now waits until it is told
        m_teller = std::this_thread::get_id();
    }
    OnDiscarded(told);
    {
        std::lock_guard<std::mutex> l(m_mu);
        --m_pushing;
        m_teller = {};
    }
    m_cv.notify_all();
}

void CDeviceLink::CountDiscarded(std::uint32_t nBytes, Discard why)
{
    std::lock_guard<std::mutex> l(m_mu);
    if (m_stopping) {
        if (why != Discard::Cut)
            ++m_stopCounts.unread; // read whole after the stop came: the stop drops it
        return;
    }
    ++m_untold.frames;
    m_untold.bytes += nBytes;
    m_untold.cut += why == Discard::Cut ? 1 : 0;
    m_untold.tooLong += why == Discard::TooLong ? 1 : 0;
    ++m_discardedAll;
    if (!m_bTellDue) {
        m_bTellDue = true;
        const std::int64_t now = NowMs();
        std::int64_t due = now + kTellDiscardedMs;
        if (m_lastToldMs != 0)
            due = std::max(due, m_lastToldMs + kTellDiscardedEveryMs);
        TellDiscardedAt(weak_from_this(), due);
    }
}

void CDeviceLink::PushBacklog(std::uint32_t& frames, std::uint32_t& bytes, std::uint32_t& discarded)
{
    {
        std::lock_guard<std::mutex> l(m_mu);
        frames = m_pushFrames;
        discarded = m_discardedAll;
    }
    const tvroom::CRooms rooms = PushRooms();
    bytes = std::uint32_t(
        std::min<std::uint64_t>(rooms.memory.Held(BudgetKey()) + rooms.disk.Held(BudgetKey()), UINT32_MAX));
}

std::uint32_t CDeviceLink::Call(std::uint32_t cmd, const void* data, std::size_t len, std::vector<std::uint8_t>& reply,
                                int timeoutMs)
{
    Pending p;
    std::uint32_t seq;
    {
        std::lock_guard<std::mutex> wl(m_writeMu);
        {
            std::lock_guard<std::mutex> l(m_mu);
            if (m_stopping || m_fd < 0)
                return ZOLT_ERR_NETWORK_FAIL_CONNECT;
            seq = NextSeqLocked();
            m_pending[seq] = &p;
        }
        if (timeoutMs <= 0)
            timeoutMs = g_bounds.Reply();
        Io r = SendFrame(m_fd, cmd, seq, data, len, NowMs() + timeoutMs);
        if (r != Io::Ok) {
            std::lock_guard<std::mutex> l(m_mu);
            m_pending.erase(seq);
            if (m_fd >= 0)
                ::shutdown(m_fd, SHUT_RDWR); // the reader notices and reconnects
            return SendError(r);
        }
        m_lastSend = NowMs();
    }
    std::unique_lock<std::mutex> l(m_mu);
    if (!m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return p.done; })) {
        m_pending.erase(seq);
        return ZOLT_ERR_NETWORK_RECV_TIMEOUT;
    }
    if (p.error)
        return p.error;
    reply = std::move(p.payload);
    return p.status;
}

std::uint32_t CDeviceLink::NextSeqLocked()
{
    std::uint32_t seq = m_nextSeq++;
    if (m_nextSeq == 0)
        m_nextSeq = 1;
    return seq;
}

void CDeviceLink::FailPendingLocked(std::uint32_t err)
{
    for (auto& [seq, p] : m_pending) {
        p->done = true;
        p->error = err;
    }
    m_pending.clear();
}

void CDeviceLink::CloseFdLocked()
{
    if (m_fd >= 0) {
        CloseSocket(m_fd);
        m_fd = -1;
    }
}

// The connection broke (cause: ZOLT_ERR_NETWORK_RECV_ERROR) or the peer fell silent
// (ZOLT_ERR_NETWORK_RECV_TIMEOUT).
void CDeviceLink::Lost(std::uint32_t cause)
{
    // A link that proved itself, or stayed up long, ends a stretch of failures.
    if (m_bProved || NowMs() - m_upSinceMs >= kLinkProvedMs)
        m_failedLinks = 0;
    else
        ++m_failedLinks;
    {
        std::lock_guard<std::mutex> wl(m_writeMu);
        std::lock_guard<std::mutex> l(m_mu);
        CloseFdLocked();
        FailPendingLocked(CallErrorOnLoss(cause));
        if (m_stopping)
            return;
    }
    m_cv.notify_all();
    OnLost();
}

bool CDeviceLink::SleepUnlessStopped(int ms)
{
    std::unique_lock<std::mutex> l(m_mu);
    return !m_cv.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void CDeviceLink::Reconnect()
{
    if (!ReconnectEnabled() || !Reconnects()) {
        SleepUnlessStopped(kPollMs * 5);
        return;
    }
    if (!SleepUnlessStopped(ReconnectDelayMs(ReconnectIntervalMs(), m_failedLinks)))
        return;
    std::uint32_t err = 0;
    const int fd = Reopen(err);
    if (fd < 0) {
        ++m_failedLinks;
        return;
    }
    {
        std::lock_guard<std::mutex> wl(m_writeMu);
        std::lock_guard<std::mutex> l(m_mu);
        m_openingFd = -1;
        if (m_stopping) {
            CloseSocket(fd);
            return;
        }
        m_fd = fd;
    }
    m_lastSend = NowMs();
    m_silentMs = 0;
    m_upSinceMs = NowMs();
    m_bProved = false;
    OnReconnected();
}

bool CDeviceLink::RequestPending()
{
    std::lock_guard<std::mutex> l(m_mu);
    return !m_pending.empty();
}

bool CDeviceLink::Listen(int& silentMs, int* listenedMs)
{
    pollfd p{m_fd, POLLIN, 0};
    const std::int64_t before = NowMs();
    const int r = ::poll(&p, 1, kPollMs);
    const int waited = int(std::clamp<std::int64_t>(NowMs() - before, 0, kPollMs));
    if (listenedMs)
        *listenedMs = waited;
    if (r > 0 || (r < 0 && errno != EINTR))
        return true; // data, an end or an error: the read that follows tells which
    silentMs += waited;
    return false;
}

Io CDeviceLink::RecvBytes(std::uint8_t* data, std::size_t len)
{
    // The device sends a frame at its own pace: the rest of one begun may take as long as the
    // device keeps sending, and a byte that arrived while this thread waited for a CPU is taken.
    // Bytes read past are dropped by the system (MSG_TRUNC), never copied: the buffer only bounds
    // how many one call may drop, so that no checker takes it for written.
    int silentMs = 0;
    std::uint8_t none[64 * 1024];
    while (len > 0) {
        const ssize_t n = data ? ::recv(m_fd, data, len, MSG_DONTWAIT)
                               : ::recv(m_fd, none, std::min(len, sizeof none), MSG_DONTWAIT | MSG_TRUNC);
        if (n > 0) {
            if (data)
                data += n;
            len -= std::size_t(n);
            silentMs = 0;
            continue;
        }
        if (n == 0)
            return Io::Failed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Io::Failed;
        if (silentMs >= FrameTimeoutMs())
            return Io::Timeout;
        Listen(silentMs);
    }
    return Io::Ok;
}

Io CDeviceLink::RecvHeader(tvwire::Header& h, bool* pTooLong)
{
    std::uint8_t hb[tvwire::kHeaderSize];
    const Io r = RecvBytes(hb, sizeof hb);
    if (r != Io::Ok)
        return r;
    if (tvwire::GetHeader(hb, h))
        return Io::Ok;
    if (pTooLong)
        *pTooLong = h.magic == tvwire::kMagic && h.length > tvwire::kMaxPayload;
    return Io::Failed;
}

void CDeviceLink::SendHeartbeatIfDue()
{
    const std::int64_t now = NowMs();
    if (now - m_lastSend < kHeartbeatMs)
        return;
    // Sent as a request: the device's reply proves it is alive (the reply itself is ignored).
    std::lock_guard<std::mutex> wl(m_writeMu);
    std::uint32_t seq;
    {
        std::lock_guard<std::mutex> l(m_mu);
        seq = NextSeqLocked();
    }
    Io r = SendFrame(m_fd, tvwire::kHeartbeat, seq, nullptr, 0, now + kHeartbeatMs);
    m_lastSend = now;
    if (r == Io::Failed)
        ::shutdown(m_fd, SHUT_RDWR);
}

bool CDeviceLink::Stopping()
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_stopping;
}

bool CDeviceLink::HoldBackWhileDue()
{
    // A whole frame of the channel waits for the deliverer: the device is held back (its bytes wait
    // in the connection, as behind a closed window) until the deliverer takes it, for the hold
    // bound of this holding at most, and only while the program takes: a deliverer of some channel
    // was done with a frame within the hold bound (a reader that was not scheduled did not hold).
    for (;;) {
        std::uint32_t nWaiting = 0;
        std::uint64_t nTaken = 0;
        {
            std::lock_guard<std::mutex> l(m_mu);
            if (m_stopping)
                return false;
            nWaiting = m_pushFrames;
            nTaken = m_taken;
        }
        if (!m_intake->HoldsBack(nWaiting, NowMs() - g_lastHandedOnMs.load(std::memory_order_relaxed), HoldMs()))
            return true;
        const std::int64_t before = NowMs();
        {
            std::unique_lock<std::mutex> l(m_mu);
            m_cv.wait_for(l, std::chrono::milliseconds(kPollMs), [&] { return m_stopping || m_taken != nTaken; });
        }
        m_intake->HeldBack(int(std::clamp<std::int64_t>(NowMs() - before, 0, kPollMs)));
        SendHeartbeatIfDue();
    }
}

Io CDeviceLink::RecvPushPayload(tvwire::FrameBytes& payload, std::uint32_t len, std::uint32_t& got)
{
    tvroom::CFrameIntake& in = *m_intake;
    got = 0;
    // However the frame ends unkept, its room goes back with the memory of the bytes read.
    const auto fail = [&](Io io) {
        in.Drop();
        payload = {};
        return io;
    };
    in.Begin(len, payload.data());
    // Bytes read past are dropped by the system (MSG_TRUNC), never copied: the buffer only bounds
    // how many one call may drop, so that no checker takes it for written.
    std::uint8_t none[64 * 1024];
    bool bMemoryFreed = false;
    while (!in.Whole()) {
        int ready = 0;
        if (::ioctl(m_fd, FIONREAD, &ready) != 0 || ready < 0)
            ready = 0;
        if (ready == 0) {
            // Nothing to read: an end, an error, or the device has not sent more yet. Only the
            // reader's waiting for it counts (a reader that was not scheduled, or a stopped process,
            // did not wait).
            std::uint8_t b;
            const ssize_t n = ::recv(m_fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return fail(Io::Failed);
            if (n > 0)
                continue;
            int silent = 0, listened = 0;
            const bool bCame = Listen(silent, &listened);
            if (!in.Listened(listened, bCame, FrameTimeoutMs()))
                return fail(Io::Timeout); // silent, or far below any device link: cut off
            SendHeartbeatIfDue();
            continue;
        }
        const tvroom::CFrameIntake::Step step = in.Next(std::size_t(ready));
        if (step.kind == tvroom::CFrameIntake::Step::Wait) {
            // No room in memory nor on disk: the bytes wait in the connection for the hold bound.
            if (Stopping())
                return fail(Io::Failed);
            const std::int64_t before = NowMs();
            if (in.Waiting())
                in.WaitForRoom(kPollMs);
            else
                SleepUnlessStopped(kPollMs);
            in.WaitedForRoom(int(std::clamp<std::int64_t>(NowMs() - before, 0, kPollMs)), HoldMs());
            SendHeartbeatIfDue();
            continue;
        }
        // A frame gone on to its file, or read past, keeps nothing in memory: its pages go back.
        if (!bMemoryFreed && (in.OnDisk() || !in.Kept())) {
            payload = {};
            bMemoryFreed = true;
        }
        std::uint8_t* to = nullptr;
        if (step.kind == tvroom::CFrameIntake::Step::Memory)
            to = payload.data() + in.Got();
        else if (step.kind == tvroom::CFrameIntake::Step::Disk)
            to = in.Buffer();
        const ssize_t n = to ? ::recv(m_fd, to, step.n, MSG_DONTWAIT)
                             : ::recv(m_fd, none, std::min<std::size_t>(step.n, sizeof none), MSG_DONTWAIT | MSG_TRUNC);
        in.Came(std::size_t(std::max<ssize_t>(n, 0)));
        if (n > 0) {
            got += std::uint32_t(n);
            continue;
        }
        if (n == 0)
            return fail(Io::Failed);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(Io::Failed);
    }
    if (!in.Kept() || in.OnDisk())
        payload = {};
    return Io::Ok;
}

void CDeviceLink::QueuePush(const tvwire::Header& h, tvwire::FrameBytes& payload)
{
    Pushed p{h, {}, nullptr};
    const bool bOnDisk = m_intake->OnDisk();
    p.file = m_intake->Hand();
    if (!bOnDisk)
        p.payload = std::move(payload);
    payload = {};
    bool bQueued = false;
    {
        std::lock_guard<std::mutex> l(m_mu);
        if (!m_stopping) {
            m_pushes.push_back(std::move(p));
            ++m_pushFrames;
            bQueued = true;
        } else {
            ++m_stopCounts.unread; // read whole after the stop came: the stop drops it
        }
    }
    if (!bQueued) // the link stopped meanwhile
        GiveBack(p);
    m_pushCv.notify_all();
}

void CDeviceLink::GiveBack(const Pushed& p)
{
    tvroom::CFrameIntake::GiveBack(PushRooms(), BudgetKey(), p.header.length, p.file != nullptr);
}

void CDeviceLink::Run()
{
    tvwire::FrameBytes payload;
    const bool bApart = HandsPushesApart();
    // The payload bytes still to come of a pushed frame under way when the stop came.
    std::uint32_t rest = 0;
    bool bRest = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> l(m_mu);
            if (m_stopping)
                break;
        }
        if (m_fd < 0) {
            Reconnect();
            continue;
        }
        SendHeartbeatIfDue();
        if (bApart && !HoldBackWhileDue())
            break;
        if (!Listen(m_silentMs)) {
            // Silence is judged only with nothing to read, and counts only the time spent
            // listening: a reader that did not get a CPU for a while (a busy machine, a stopped
            // process) finds the device's frames waiting, or sends its heartbeat first. While a
            // request waits for its answer the device is working on it, not silent: the request's
            // own reply bound (Call) judges it, whether or not the device answers heartbeats
            // meanwhile (a device that serves a connection's requests in turn answers none). Once
            // none waits, the silence counted meanwhile is judged.
            if (m_silentMs > SilenceMs() && !RequestPending())
                Lost(ZOLT_ERR_NETWORK_RECV_TIMEOUT);
            continue;
        }
        tvwire::Header h;
        bool bTooLong = false;
        Io r = RecvHeader(h, &bTooLong);
        if (r != Io::Ok) {
            // A pushed frame longer than a device may send: the device's fault, told as such; the
            // connection, which can no longer be followed, is lost and opened again.
            if (bTooLong && bApart && h.sequence == 0)
                CountDiscarded(h.length, Discard::TooLong);
            Lost(RecvError(r));
            continue;
        }
        m_silentMs = 0;
        if (h.sequence == 0 && bApart) {
            // Memory not cleared first: pages are only made as the bytes that came are written
            // (a frame of a megabyte or more has pages of its own), so a length claims nothing.
            std::uint32_t got = 0;
            payload.resize(h.length);
            const Io io = RecvPushPayload(payload, h.length, got);
            m_silentMs = 0;
            if (io == Io::Ok && m_intake->Kept()) {
                m_bProved = true;
                QueuePush(h, payload);
                continue;
            }
            payload = {}; // the pages of the bytes that came go back
            if (io == Io::Ok) {
                m_intake->Drop();
                m_bProved = true;
                CountDiscarded(h.length, Discard::Room);
                continue;
            }
            if (Stopping()) {
                rest = h.length - got;
                bRest = true;
                break;
            }
            // Cut off: lost to the user as a discarded one is, and told so.
            CountDiscarded(h.length, Discard::Cut);
            Lost(RecvError(io));
            continue;
        }
        payload.resize(h.length);
        r = h.length ? RecvBytes(payload.data(), h.length) : Io::Ok;
        if (r != Io::Ok) {
            Lost(RecvError(r));
            continue;
        }
        if (h.sequence == 0) {
            m_bProved = true;
            OnPush(h, payload.data(), payload.size());
            continue;
        }
        std::lock_guard<std::mutex> l(m_mu);
        auto it = m_pending.find(h.sequence);
        if (it != m_pending.end()) {
            m_bProved = true;
            it->second->done = true;
            it->second->status = std::uint32_t(h.status);
            it->second->payload.assign(payload.begin(), payload.end());
            m_pending.erase(it);
            m_cv.notify_all();
        }
    }
    // What the device had sent whole and the stop left unread is counted before the socket goes.
    const std::uint32_t nUnread = bApart ? CountUnreadPushes(bRest ? &rest : nullptr) : 0;
    {
        std::lock_guard<std::mutex> wl(m_writeMu);
        std::lock_guard<std::mutex> l(m_mu);
        CloseFdLocked();
        m_stopCounts.unread += nUnread;
        m_readerEnded = true;
    }
    m_cv.notify_all();
}

std::uint32_t CDeviceLink::CountUnreadPushes(const std::uint32_t* pRest)
{
    if (m_fd < 0)
        return 0;
    // The socket was shut for reading at the stop: the system queues nothing after what it held
    // then (a device that goes on sending is reset), and a read at its end returns at once, so
    // this ends at the end of that, with the frame cut off there not counted.
    std::uint32_t nFrames = 0;
    if (pRest) {
        if (RecvBytes(nullptr, *pRest) != Io::Ok)
            return 0;
        ++nFrames;
    }
    for (tvwire::Header h; RecvHeader(h) == Io::Ok && RecvBytes(nullptr, h.length) == Io::Ok;)
        nFrames += h.sequence == 0 ? 1 : 0;
    return nFrames;
}

void CDeviceLink::RunDeliverer()
{
    for (;;) {
        Pushed p;
        {
            std::unique_lock<std::mutex> l(m_mu);
            m_pushCv.wait(l, [this] { return m_stopping || !m_pushes.empty(); });
            if (m_stopping)
                return;
            p = std::move(m_pushes.front());
            m_pushes.pop_front();
            --m_pushFrames;
            ++m_taken; // the reader holds its device back no more for it
            ++m_pushing; // a stop now waits until it is handed on
        }
        m_cv.notify_all();
        if (!p.file) {
            OnPush(p.header, p.payload.data(), p.payload.size());
        } else if (std::uint8_t* data = p.file->Map()) {
            OnPush(p.header, data, p.header.length);
        } else {
            // Its file cannot be read back (no address space for it): lost for want of room.
            CountDiscarded(p.header.length, Discard::Room);
        }
        // The frame's bytes count until the callback is done with them.
        p.payload = {};
        GiveBack(p);
        p.file.reset();
        g_lastHandedOnMs.store(NowMs(), std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> l(m_mu);
            --m_pushing;
        }
        m_cv.notify_all();
    }
}

} // namespace tvinternal

namespace {

// A login or an alarm channel.
class CConnection : public tvinternal::CDeviceLink {
public:
    // Sequence 1 went on the opening exchange.
    CConnection(LoginParams p, bool alarm, std::int32_t login)
        : CDeviceLink(1), m_params(std::move(p)), m_alarm(alarm), m_login(login)
    {
    }

    LoginParams m_params;
    const bool m_alarm;
    const std::int32_t m_login;
    std::int32_t m_handle = -1; // alarm handle (alarm channels)
    bool m_closeTaken = false;  // a close of the alarm handle is under way (under g_reg.mu)
    ZOLT_DEVICEINFO_V30 m_info{};
    ZOLT_ALARMER m_alarmer{};

    // Announces a deliberate close (logout): the device hanging up is then no exception.
    void BeginClose() { m_closing = true; }

    // Stops the reader; safe from any thread including the reader itself.
    void Stop() { StopReader(); }
    // Stops the reader without waiting for its end (an alarm channel's close): once this returns
    // no alarm of the channel reaches the message callback; the reader is joined by the library
    // later (at the clean-up at the latest). Returns what the close dropped (StopCounts).
    StopCounts StopSoon() { return StopReaderSoon(); }

private:
    void OnPush(const tvwire::Header& h, std::uint8_t* data, std::size_t len) override
    {
        if (h.command == tvwire::kAlarmPush)
            tvwire::ParseAlarmPush(tvwire::ByteSpan{data, len},
                                   [this](std::uint32_t cmd, char* rec, std::uint32_t n) { Invoke(cmd, rec, n); });
    }

    void OnDiscarded(const Discards& told) override
    {
        ZOLT_ALARM_DISCARD d{};
        d.dwSize = sizeof d;
        d.dwAlarms = told.frames;
        d.dwBytes = told.bytes;
        d.dwCut = told.cut;
        d.dwTooLong = told.tooLong;
        Invoke(ZOLT_ALARM_DISCARDED, reinterpret_cast<char*>(&d), sizeof d);
    }

    void OnLost() override
    {
        if (m_lostReported || m_closing)
            return;
        m_lostReported = true;
        if (!m_alarm)
            g_events.Post({ZOLT_EXCEPTION_EXCHANGE, m_login, m_login});
        else
            g_events.Post({g_settings.reconnect ? std::uint32_t(ZOLT_EXCEPTION_ALARM_RECONNECT)
                                                : std::uint32_t(ZOLT_EXCEPTION_ALARM),
                           m_login, m_handle});
    }

    bool Reconnects() const override { return !m_closing; }

    // An alarm channel reads its device on its reader and runs the message callbacks on its
    // deliverer: a callback that is slow (pictures) or held (the receiver is behind) does not stop
    // the reader, which sends heartbeats and judges the device's silence. The callbacks run below
    // the process's own threads, so that the threads that take the alarms from them (and the user
    // interface) stay ahead when the machine is short of CPU; what they have not taken waits in the
    // channel's bounded backlog, past that bound in the device's connection (the device is held
    // back), and past the hold bound the channel discards what finds no room.
    bool HandsPushesApart() const override { return m_alarm; }
    int PushNiceIncrement() const override { return m_alarm ? 5 : 0; }

    int Reopen(std::uint32_t& err) override
    {
        return OpenSession(m_params, m_alarm, g_bounds.Connect(), nullptr, err, this);
    }

    void OnReconnected() override
    {
        if (m_lostReported) {
            m_lostReported = false;
            if (m_alarm)
                g_events.Post({ZOLT_EXCEPTION_ALARM_RECONNECT_OK, m_login, m_handle});
        }
    }

    void Invoke(std::uint32_t cmd, char* rec, std::uint32_t len)
    {
        ZOLT_ALARMER sender = m_alarmer;
        g_msgCb.Invoke([&](ZOLT_MSGCallBack f, void* u) { f(std::int32_t(cmd), &sender, rec, len, u); });
    }

    bool m_lostReported = false; // reader thread only
    std::atomic<bool> m_closing{false};
};

using ConnPtr = std::shared_ptr<CConnection>;

// Library-wide registry: reference count, logins and alarm channels.
struct Registry {
    std::mutex mu;
    int initCount = 0;
    std::int32_t nextLogin = 0;
    std::int32_t nextAlarm = 0;
    std::map<std::int32_t, ConnPtr> logins;
    std::map<std::int32_t, ConnPtr> alarms;
    std::mutex graveMu;
    std::vector<std::thread> grave; // reader threads that stopped themselves from a callback
};
Registry& g_reg = *new Registry; // never destroyed (see g_msgCb)

void Bury(std::thread t)
{
    std::lock_guard<std::mutex> l(g_reg.graveMu);
    g_reg.grave.push_back(std::move(t));
}

void JoinGrave()
{
    std::vector<std::thread> g;
    {
        std::lock_guard<std::mutex> l(g_reg.graveMu);
        g.swap(g_reg.grave);
    }
    for (auto& t : g) {
        if (t.get_id() == std::this_thread::get_id())
            Bury(std::move(t));
        else if (t.joinable())
            t.join();
    }
}

bool CheckInit()
{
    std::lock_guard<std::mutex> l(g_reg.mu);
    if (g_reg.initCount <= 0) {
        SetErr(ZOLT_ERR_NOINIT);
        return false;
    }
    return true;
}

// Under g_reg.mu: the connection with this id, taken out of the map when `take`; null (error set)
// when the library is not initialised or the id is unknown.
ConnPtr LookupLocked(std::map<std::int32_t, ConnPtr>& map, std::int32_t id, bool take)
{
    if (g_reg.initCount <= 0) {
        SetErr(ZOLT_ERR_NOINIT);
        return nullptr;
    }
    auto it = map.find(id);
    if (it == map.end()) {
        SetErr(ZOLT_ERR_PARAMETER_ERROR);
        return nullptr;
    }
    ConnPtr c = it->second;
    if (take)
        map.erase(it);
    return c;
}

ConnPtr FindLogin(std::int32_t id)
{
    std::lock_guard<std::mutex> l(g_reg.mu);
    return LookupLocked(g_reg.logins, id, false);
}

using tvinternal::NextFreeId;

template <class Fn>
int SetCallback(CallbackSlot<Fn>& slot, Fn fn, void* user)
{
    if (!CheckInit())
        return 0;
    slot.Set(fn, user);
    SetErr(0);
    return 1;
}

} // namespace

extern "C" {

int ZOLT_Init(void)
{
    std::lock_guard<std::mutex> l(g_reg.mu);
    if (g_reg.initCount++ == 0) {
        g_events.Start();
        g_teller.Start();
    }
    SetErr(0);
    return 1;
}

int ZOLT_Cleanup(void)
{
    std::map<std::int32_t, ConnPtr> logins, alarms;
    {
        std::lock_guard<std::mutex> l(g_reg.mu);
        if (g_reg.initCount <= 0) {
            SetErr(ZOLT_ERR_NOINIT);
            return 0;
        }
        if (--g_reg.initCount > 0) {
            SetErr(0);
            return 1;
        }
        logins.swap(g_reg.logins);
        alarms.swap(g_reg.alarms);
    }
    tvinternal::StopAllStreams();
    tvinternal::StopAllUpgrades();
    for (auto& [id, c] : alarms)
        c->Stop();
    // Every login says goodbye at the same time: each waits at most a second for its device's
    // answer, so the clean-up takes about that long however many devices are slow to answer
    // (one after the other, a busy site of sixteen devices took sixteen).
    std::vector<std::thread> closers;
    closers.reserve(logins.size());
    for (auto& [id, c] : logins) {
        closers.emplace_back([conn = c] {
            conn->BeginClose();
            std::vector<std::uint8_t> reply;
            conn->Call(tvwire::kLogout, nullptr, 0, reply, 1000);
            conn->Stop();
        });
    }
    for (std::thread& t : closers)
        t.join();
    g_events.Stop();
    g_teller.Stop();
    JoinGrave();
    SetErr(0);
    return 1;
}

uint32_t ZOLT_GetLastError(void) { return t_lastError; }

int ZOLT_SetConnectTime(uint32_t dwWaitTime, uint32_t dwTryTimes)
{
    if (!CheckInit())
        return 0;
    if (dwWaitTime < 300 || dwWaitTime > 60000) {
        SetErr(ZOLT_ERR_PARAMETER_ERROR);
        return 0;
    }
    g_bounds.SetConnect(int(dwWaitTime));
    SetErr(0);
    return 1;
}

int ZOLT_SetReconnect(uint32_t dwInterval, int bEnableRecon)
{
    if (!CheckInit())
        return 0;
    if (bEnableRecon && (dwInterval < 100 || dwInterval > 60000)) {
        SetErr(ZOLT_ERR_PARAMETER_ERROR);
        return 0;
    }
    if (bEnableRecon)
        g_settings.reconnectMs = int(dwInterval);
    g_settings.reconnect = bEnableRecon != 0;
    SetErr(0);
    return 1;
}

int32_t ZOLT_Login_V30(const char* sDVRIP, uint16_t wDVRPort, const char* sUserName, const char* sPassword,
                       ZOLT_DEVICEINFO_V30* lpDeviceInfo)
{
    if (!CheckInit())
        return -1;
    if (!sDVRIP || !sUserName || !sPassword || std::strlen(sDVRIP) >= sizeof(ZOLT_ALARMER{}.sDeviceIP) ||
        std::strlen(sUserName) >= tvwire::kUserField || std::strlen(sPassword) > 255) {
        SetErr(ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    JoinGrave();
    LoginParams p{sDVRIP, wDVRPort, sUserName, sPassword};
    ZOLT_DEVICEINFO_V30 info{};
    std::uint32_t err = 0;
    int fd = OpenSession(p, false, g_bounds.Connect(), &info, err);
    if (fd < 0) {
        SetErr(err);
        return -1;
    }
    std::int32_t id;
    ConnPtr c;
    {
        std::lock_guard<std::mutex> l(g_reg.mu);
        if (g_reg.initCount <= 0) { // cleaned up meanwhile
            ::close(fd);
            SetErr(ZOLT_ERR_NOINIT);
            return -1;
        }
        id = NextFreeId(g_reg.nextLogin, g_reg.logins);
        c = std::make_shared<CConnection>(p, false, id);
        c->m_info = info;
        g_reg.logins[id] = c;
        c->Start(fd);
    }
    if (lpDeviceInfo)
        *lpDeviceInfo = info;
    SetErr(0);
    return id;
}

int ZOLT_Logout_V30(int32_t lUserID)
{
    ConnPtr c;
    std::vector<ConnPtr> alarms;
    {
        std::lock_guard<std::mutex> l(g_reg.mu);
        c = LookupLocked(g_reg.logins, lUserID, true);
        if (!c)
            return 0;
        for (const auto& [h, a] : g_reg.alarms)
            if (a->m_login == lUserID) {
                a->m_closeTaken = true;
                alarms.push_back(a);
            }
    }
    // As a close does: each channel stops (its callback and notice under way waited for) before
    // its handle goes (a close of one under way meanwhile is waited for too).
    for (auto& a : alarms)
        a->Stop();
    {
        std::lock_guard<std::mutex> l(g_reg.mu);
        for (auto& a : alarms) {
            auto it = g_reg.alarms.find(a->m_handle);
            if (it != g_reg.alarms.end() && it->second == a)
                g_reg.alarms.erase(it);
        }
    }
    tvinternal::StopStreamsOfLogin(lUserID);
    c->BeginClose();
    std::vector<std::uint8_t> reply;
    c->Call(tvwire::kLogout, nullptr, 0, reply, 1000); // best effort: the device may be gone
    c->Stop();
    SetErr(0);
    return 1;
}

int ZOLT_GetDVRConfig(int32_t lUserID, uint32_t dwCommand, int32_t lChannel, void* lpOutBuffer,
                      uint32_t dwOutBufferSize, uint32_t* lpBytesReturned)
{
    ConnPtr c = FindLogin(lUserID);
    if (!c)
        return 0;
    if (!lpOutBuffer || dwOutBufferSize == 0) {
        SetErr(ZOLT_ERR_PARAMETER_ERROR);
        return 0;
    }
    std::uint8_t req[12];
    tvwire::PutU32(req, dwCommand);
    tvwire::PutU32(req + 4, std::uint32_t(lChannel));
    tvwire::PutU32(req + 8, dwOutBufferSize);
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = c->Call(tvwire::kGetConfig, req, sizeof req, reply)) {
        SetErr(e);
        return 0;
    }
    if (reply.size() > dwOutBufferSize) {
        SetErr(ZOLT_ERR_NOENOUGH_BUF);
        return 0;
    }
    if (reply.size() != dwOutBufferSize) { // a block comes whole or not at all
        SetErr(ZOLT_ERR_NETWORK_ERRORDATA);
        return 0;
    }
    std::memcpy(lpOutBuffer, reply.data(), reply.size());
    if (lpBytesReturned)
        *lpBytesReturned = std::uint32_t(reply.size());
    SetErr(0);
    return 1;
}

int ZOLT_SetDVRConfig(int32_t lUserID, uint32_t dwCommand, int32_t lChannel, const void* lpInBuffer,
                      uint32_t dwInBufferSize)
{
    ConnPtr c = FindLogin(lUserID);
    if (!c)
        return 0;
    if (!lpInBuffer || dwInBufferSize == 0 || dwInBufferSize > tvwire::kMaxPayload - 8) {
        SetErr(ZOLT_ERR_PARAMETER_ERROR);
        return 0;
    }
    std::vector<std::uint8_t> req(8 + dwInBufferSize);
    tvwire::PutU32(req.data(), dwCommand);
    tvwire::PutU32(req.data() + 4, std::uint32_t(lChannel));
    std::memcpy(req.data() + 8, lpInBuffer, dwInBufferSize);
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = c->Call(tvwire::kSetConfig, req.data(), req.size(), reply)) {
        SetErr(e);
        return 0;
    }
    SetErr(0);
    return 1;
}

int32_t ZOLT_SetupAlarmChan_V30(int32_t lUserID)
{
    ConnPtr login = FindLogin(lUserID);
    if (!login)
        return -1;
    JoinGrave();
    std::uint32_t err = 0;
    ZOLT_DEVICEINFO_V30 info{};
    int fd = OpenSession(login->m_params, true, g_bounds.Connect(), &info, err);
    if (fd < 0) {
        SetErr(err);
        return -1;
    }
    std::lock_guard<std::mutex> l(g_reg.mu);
    if (g_reg.initCount <= 0 || !g_reg.logins.count(lUserID)) { // cleaned up or logged out meanwhile
        CloseSocket(fd);
        SetErr(g_reg.initCount <= 0 ? ZOLT_ERR_NOINIT : ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    std::int32_t h = NextFreeId(g_reg.nextAlarm, g_reg.alarms);
    auto c = std::make_shared<CConnection>(login->m_params, true, lUserID);
    c->m_handle = h;
    c->m_info = info;
    ZOLT_ALARMER& a = c->m_alarmer;
    a.lUserID = lUserID;
    a.lAlarmHandle = h;
    std::memcpy(a.sSerialNumber, info.sSerialNumber, sizeof a.sSerialNumber);
    a.sSerialNumber[sizeof a.sSerialNumber - 1] = 0;
    std::memcpy(a.byMacAddr, info.byMacAddr, sizeof a.byMacAddr);
    a.byDeviceType = info.byDVRType;
    a.wLinkPort = login->m_params.port;
    std::memcpy(a.sDeviceIP, login->m_params.address.c_str(), login->m_params.address.size() + 1);
    g_reg.alarms[h] = c;
    c->Start(fd);
    SetErr(0);
    return h;
}

int ZOLT_CloseAlarmChan_V30(int32_t lAlarmHandle) { return ZOLT_CloseAlarmChanCounted(lAlarmHandle, nullptr); }

int ZOLT_CloseAlarmChanCounts(int32_t lAlarmHandle, ZOLT_ALARM_CLOSE_COUNT* lpCount)
{
    ConnPtr c;
    {
        std::lock_guard<std::mutex> l(g_reg.mu);
        c = LookupLocked(g_reg.alarms, lAlarmHandle, false);
        if (!c)
            return 0;
        if (c->m_closeTaken) { // another close of the handle is under way
            SetErr(ZOLT_ERR_PARAMETER_ERROR);
            return 0;
        }
        c->m_closeTaken = true;
    }
    // The link stops before its handle goes. The stop drops the backlog under the link's lock
    // (ZOLT_GetAlarmChanBacklog then tells no alarm waiting, and counts them as dropped) before it
    // waits for the callback and notice under way, and hands nothing on after that; the handle goes
    // only once the stop has returned. So a backlog found emptied while its callback is held means
    // none of its alarms reaches the callback any more (the close tests let the callback go on it),
    // and a handle gone means the close has returned.
    const tvinternal::CDeviceLink::StopCounts counts = c->StopSoon();
    {
        std::lock_guard<std::mutex> l(g_reg.mu);
        auto it = g_reg.alarms.find(lAlarmHandle);
        if (it != g_reg.alarms.end() && it->second == c)
            g_reg.alarms.erase(it);
    }
    if (lpCount) {
        *lpCount = {};
        lpCount->dwSize = sizeof *lpCount;
        lpCount->dwDropped = counts.backlog;
        lpCount->dwDiscarded = counts.discarded;
        lpCount->dwDiscardedCut = counts.discardedCut;
        lpCount->dwDiscardedTooLong = counts.discardedTooLong;
        lpCount->dwUnread = counts.unread;
    }
    SetErr(0);
    return 1;
}

int ZOLT_StopAlarmChanReading(int32_t lAlarmHandle)
{
    ConnPtr c;
    {
        std::lock_guard<std::mutex> l(g_reg.mu);
        c = LookupLocked(g_reg.alarms, lAlarmHandle, false);
        if (!c)
            return 0;
    }
    c->StopReading();
    SetErr(0);
    return 1;
}

int ZOLT_CloseAlarmChanCounted(int32_t lAlarmHandle, uint32_t* lpDropped)
{
    ZOLT_ALARM_CLOSE_COUNT count{};
    if (!ZOLT_CloseAlarmChanCounts(lAlarmHandle, &count))
        return 0;
    if (lpDropped)
        *lpDropped = count.dwDropped + count.dwDiscarded + count.dwUnread;
    return 1;
}

int ZOLT_GetAlarmChanBacklog(int32_t lAlarmHandle, ZOLT_ALARM_BACKLOG* lpBacklog)
{
    ConnPtr c;
    {
        std::lock_guard<std::mutex> l(g_reg.mu);
        c = LookupLocked(g_reg.alarms, lAlarmHandle, false);
        if (!c)
            return 0;
    }
    if (!lpBacklog) {
        SetErr(ZOLT_ERR_PARAMETER_ERROR);
        return 0;
    }
    ZOLT_ALARM_BACKLOG b{};
    c->PushBacklog(b.dwAlarms, b.dwBytes, b.dwDiscarded);
    const tvroom::CRooms rooms = tvinternal::PushRooms();
    const auto clip = [](std::uint64_t n) { return std::uint32_t(std::min<std::uint64_t>(n, UINT32_MAX)); };
    // A channel holds no more in a room than that room holds for all channels (on disk none without one).
    b.dwChanLimit = clip(std::min(rooms.memory.PerSourceBound(), rooms.memory.AllBound())
                         + std::min(rooms.disk.PerSourceBound(), rooms.disk.AllBound()));
    b.dwAllBytes = clip(rooms.memory.HeldAll() + rooms.disk.HeldAll());
    b.dwAllLimit = clip(rooms.memory.AllBound() + rooms.disk.AllBound());
    *lpBacklog = b;
    SetErr(0);
    return 1;
}

int ZOLT_SetDVRMessageCallBack_V30(ZOLT_MSGCallBack fMessageCallBack, void* pUser)
{
    return SetCallback(g_msgCb, fMessageCallBack, pUser);
}

int ZOLT_SetExceptionCallBack_V30(ZOLT_ExceptionCallBack fExceptionCallBack, void* pUser)
{
    return SetCallback(g_excCb, fExceptionCallBack, pUser);
}

} // extern "C"

// ---------------------------------------------------------------- services of the video part

namespace tvinternal {

void SetLastError(std::uint32_t e) { SetErr(e); }
bool IsInitialised() { return CheckInit(); }
bool InCallback() { return t_inCallback; }
void SetInCallback(bool on) { t_inCallback = on; }
int ConnectTimeoutMs() { return g_bounds.Connect(); }
int ReplyTimeoutMs() { return g_bounds.Reply(); }
int FrameTimeoutMs() { return g_bounds.Frame(); }
int SilenceMs() { return g_bounds.Silence(); }
int HoldMs() { return g_bounds.Hold(); }
int ReconnectDelayMs(int intervalMs, int failed)
{
    const std::int64_t cap = std::max(intervalMs, kReconnectCapMs);
    return int(std::min<std::int64_t>(cap, std::int64_t(intervalMs) << std::clamp(failed, 0, 20)));
}
bool ReconnectEnabled() { return g_settings.reconnect; }
int ReconnectIntervalMs() { return g_settings.reconnectMs; }

bool GetLoginTarget(std::int32_t login, SessionTarget& out)
{
    ConnPtr c = FindLogin(login);
    if (!c)
        return false;
    out = {c->m_params.address, c->m_params.port, c->m_params.user, c->m_params.password};
    return true;
}

bool GetLoginDeviceInfo(std::int32_t login, ZOLT_DEVICEINFO_V30& out)
{
    ConnPtr c = FindLogin(login);
    if (!c)
        return false;
    out = c->m_info;
    return true;
}

std::uint32_t CallOnLogin(std::int32_t login, std::uint32_t cmd, const void* data, std::size_t len,
                          std::vector<std::uint8_t>& reply)
{
    ConnPtr c = FindLogin(login);
    if (!c)
        return t_lastError;
    return c->Call(cmd, data, len, reply);
}

int OpenDeviceSession(const SessionTarget& t, int timeoutMs, std::uint32_t& err)
{
    LoginParams p{t.address, t.port, t.user, t.password};
    return OpenSession(p, false, timeoutMs, nullptr, err);
}

std::uint32_t Exchange(int fd, std::uint32_t cmd, const void* data, std::size_t len, std::vector<std::uint8_t>& reply,
                       std::int64_t deadline)
{
    return ::Exchange(fd, cmd, data, len, reply, deadline);
}

void PostException(std::uint32_t type, std::int32_t login, std::int32_t handle) { g_events.Post({type, login, handle}); }

void TellDiscardedAt(const std::weak_ptr<CDeviceLink>& link, std::int64_t dueMs) { g_teller.At(link, dueMs); }

void Bury(std::thread t) { ::Bury(std::move(t)); }

} // namespace tvinternal

// ---------------------------------------------------------------- bounds

namespace telvane {

CBounds GetBounds() { return g_bounds.Get(); }
void SetBounds(const CBounds& bounds) { g_bounds.Set(bounds); }

CBacklogBounds GetBacklogBounds()
{
    const tvroom::CMemoryRoom& memory = tvinternal::PushRooms().memory;
    return {std::uint32_t(memory.PerSourceBound()), std::uint32_t(memory.AllBound())};
}

void SetBacklogBounds(const CBacklogBounds& bounds) { tvinternal::PushRooms().memory.SetBounds(bounds.chanBytes, bounds.allBytes); }

bool SetSpillFolder(const char* path)
{
    const std::string folder = path ? path : "";
    struct stat st{};
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0))
        return false;
    auto& rooms = tvinternal::Rooms();
    rooms.files.SetFolder(folder);
    rooms.disk.SetBounds(tvroom::kLargestFrame, tvroom::DiskRoomFor(rooms.files.FreeBytes()));
    return true;
}

std::string GetSpillFolder() { return tvinternal::Rooms().files.Folder(); }

void SetSpillBound(std::uint64_t allBytes) { tvinternal::PushRooms().disk.SetBounds(tvroom::kLargestFrame, allBytes); }

std::uint64_t GetSpillBound() { return tvinternal::PushRooms().disk.AllBound(); }

} // namespace telvane
