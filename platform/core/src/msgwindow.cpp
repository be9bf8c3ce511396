// Numbered window messages between receivers living on different threads.
//
// A process-wide registry maps each handle (never reused) to its receiver, the thread the
// receiver lives on and a hidden QObject on that thread. A post is a queued call on the hidden
// object that looks the handle up again when it runs. A cross-thread send is a pending record
// that is both queued on the hidden object and listed in the registry, so that the receiver's
// thread runs it either from its event loop or from ProcessPendingSends() while it waits for
// another thread; whoever claims the record first runs it. Destroying the receiver, cancelling
// its sends or stopping the program releases the waiting senders with 0.
#include "vplat/msgwindow.h"
#include "msgwindow_p.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <thread>
#include <vector>

namespace {

struct PendingSend {
    HWND hWnd = 0;                     // 0: a job not bound to a window
    QThread* thread = nullptr;         // the thread that must run it
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> job;
    std::atomic<bool> claimed{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> doneFlag{false};   // done, readable without the lock
    LRESULT result = 0;
    bool handled = false;                // the receiver ran it (under mutex, with done)
    // The receiver's thread came to the queued call or to its pending sends since the record was
    // listed: a send withdrawn at its time-out tells by this flag when that thread answers again.
    std::atomic<bool> reached{false};

    void Complete(LRESULT r)
    {
        std::lock_guard lock(mutex);
        result = r;
        done = true;
        doneFlag.store(true, std::memory_order_release);
        cv.notify_all();
    }
};
using PendingPtr = std::shared_ptr<PendingSend>;

struct Entry {
    CMsgReceiver* receiver = nullptr;
    QObject* hidden = nullptr;
    QThread* thread = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, Entry> windows;
    std::vector<PendingPtr> pending;
    std::condition_variable pendingAdded; // a cross-thread send was listed (WaitForPendingSends)
    // Per receiver, the last send withdrawn at its time-out (SMTO_ABORTIFHUNG).
    std::unordered_map<HWND, PendingPtr> timedOut;
    HWND nextHandle = 0x10000;
    QHash<QString, UINT> registered;
    UINT nextRegistered = 0xC000;
};

Registry& Reg()
{
    static auto* r = new Registry; // never destroyed: receivers may outlive static destruction
    return *r;
}

// The queued calls below are made while the caller holds reg.mutex, and their bodies take it
// once before touching what they carry: the record and the call's captures, written by the
// caller's thread, are then ordered before their use by a lock every checker sees (Qt's own event
// queue lock is invisible to ThreadSanitizer).
void SyncWithQueuer()
{
    std::lock_guard lock(Reg().mutex);
}

std::atomic<bool> g_shutdown{false};
// Posted messages not yet delivered or dropped, of every thread.
std::atomic<int> g_postsInFlight{0};
std::atomic<HWND> g_mainWindow{0};

// Hidden objects whose messages this thread is running right now (they must not be deleted
// under the running call).
thread_local std::vector<QObject*> t_dispatching;

class CDispatchScope {
public:
    explicit CDispatchScope(QObject* hidden) : m_hidden(hidden) { t_dispatching.push_back(hidden); }
    ~CDispatchScope()
    {
        auto it = std::find(t_dispatching.rbegin(), t_dispatching.rend(), m_hidden);
        if (it != t_dispatching.rend())
            t_dispatching.erase(std::next(it).base());
    }
private:
    QObject* m_hidden;
};

void RemovePendingLocked(Registry& reg, const PendingSend* ps)
{
    auto& p = reg.pending;
    p.erase(std::remove_if(p.begin(), p.end(), [ps](const PendingPtr& x) { return x.get() == ps; }), p.end());
}

// Releases the sender with 0 unless someone has claimed the record already.
void Cancel(const PendingPtr& ps)
{
    if (!ps->claimed.exchange(true))
        ps->Complete(0);
}

void CancelAll(const std::vector<PendingPtr>& sends)
{
    for (const PendingPtr& ps : sends)
        Cancel(ps);
}

// Takes the sends addressed to hWnd out of the list of waiting sends; the caller holds reg.mutex.
std::vector<PendingPtr> TakePendingLocked(Registry& reg, HWND hWnd)
{
    std::vector<PendingPtr> taken;
    auto& p = reg.pending;
    for (auto i = p.begin(); i != p.end();) {
        if ((*i)->hWnd == hWnd) {
            taken.push_back(*i);
            i = p.erase(i);
        } else {
            ++i;
        }
    }
    return taken;
}

// Runs a claimed-first record on the calling thread (the record's thread). False when another
// party had claimed it.
bool Run(const PendingPtr& ps)
{
    if (ps->claimed.exchange(true))
        return false;
    Registry& reg = Reg();
    CMsgReceiver* receiver = nullptr;
    QObject* hidden = nullptr;
    {
        std::lock_guard lock(reg.mutex);
        RemovePendingLocked(reg, ps.get());
        if (ps->hWnd) {
            auto it = reg.windows.find(ps->hWnd);
            if (it != reg.windows.end()) {
                receiver = it->second.receiver;
                hidden = it->second.hidden;
            }
        }
    }
    LRESULT r = 0;
    bool handled = false;
    try {
        if (ps->hWnd) {
            if (receiver) {
                CDispatchScope scope(hidden);
                r = receiver->OnMessage(ps->msg, ps->wParam, ps->lParam);
                handled = true;
            }
        } else if (ps->job) {
            r = ps->job();
            handled = true;
        }
    } catch (...) {
        ps->Complete(0);
        throw;
    }
    {
        std::lock_guard lock(ps->mutex);
        ps->handled = handled;
    }
    ps->Complete(r);
    return true;
}

// Owned by the queued call: when the call is dropped without running (its object deleted), the
// waiting sender is released.
struct RunToken {
    RunToken() = default;
    RunToken(const RunToken&) = delete;
    RunToken& operator=(const RunToken&) = delete;
    PendingPtr ps;
    ~RunToken()
    {
        if (ps && !ps->claimed.load()) {
            Registry& reg = Reg();
            {
                std::lock_guard lock(reg.mutex);
                RemovePendingLocked(reg, ps.get());
            }
            Cancel(ps);
        }
    }
};

constexpr auto kSpinBeforeSleep = std::chrono::microseconds(100);

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Sends listed so far, of every thread: a thread that lingers for its next send watches it.
std::atomic<std::uint64_t> g_sendsListed{0};

// When this thread last finished running a send from another thread.
thread_local std::chrono::steady_clock::time_point t_lastSendDone;

constexpr auto kBurstGap = std::chrono::microseconds(1000);
constexpr auto kLinger = std::chrono::microseconds(400);
constexpr auto kLingerBudget = std::chrono::microseconds(2000);

void ListMySendsLocked(const Registry& reg, QThread* self, std::vector<PendingPtr>& mine)
{
    for (const PendingPtr& ps : reg.pending)
        if (ps->thread == self && !ps->claimed.load())
            mine.push_back(ps);
}

// Runs those of the sends nobody has claimed yet; how many ran.
int RunAll(const std::vector<PendingPtr>& sends)
{
    int ran = 0;
    for (const PendingPtr& ps : sends)
        if (Run(ps))
            ++ran;
    return ran;
}

// The sends waiting for this thread, unless a posted message is on its way: a sender lists its
// send under the registry's lock after any post it made before, so a post made before one of
// these sends is seen here, and the event loop is left to keep it ahead of the send.
bool TakeSendsUnlessPostsInFlight(std::vector<PendingPtr>& mine)
{
    QThread* self = QThread::currentThread();
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    if (g_postsInFlight.load() != 0)
        return false;
    ListMySendsLocked(reg, self, mine);
    return true;
}

// After a send from another thread has run: while sends come in a burst (this one less than
// kBurstGap after the last), the next is most likely on its way, and waking a sleeping thread
// costs tens of microseconds on a loaded or virtual machine; the thread watches for it for
// kLinger and runs it at once. It is back in its event loop after kLingerBudget at the latest,
// and at once when a posted message is on its way: the event loop then keeps a post that was
// made before a send ahead of it.
void LingerForSends()
{
    using Clock = std::chrono::steady_clock;
    auto now = Clock::now();
    const bool burst = now - t_lastSendDone < kBurstGap;
    t_lastSendDone = now;
    if (!burst)
        return;
    const auto budgetEnd = now + kLingerBudget;
    auto until = now + kLinger;
    std::uint64_t seen = g_sendsListed.load(std::memory_order_acquire);
    while (now < until && now < budgetEnd && g_postsInFlight.load() == 0) {
        const std::uint64_t listed = g_sendsListed.load(std::memory_order_acquire);
        if (listed != seen) {
            seen = listed;
            std::vector<PendingPtr> mine;
            if (!TakeSendsUnlessPostsInFlight(mine))
                return;
            if (RunAll(mine) > 0) {
                t_lastSendDone = Clock::now();
                until = t_lastSendDone + kLinger;
            }
        } else {
            CpuRelax();
        }
        now = Clock::now();
    }
}

// Waits for the result; meanwhile runs the sends addressed to this thread's receivers.
LRESULT WaitDone(const PendingPtr& ps)
{
    // Most handlers return within tens of microseconds (an alarm shown in a list): watching the
    // flag that long spares the waiting thread a sleep and a wake-up per send.
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    while (std::chrono::steady_clock::now() < spinUntil) {
        // The result is written before the flag and never after: read without the lock, which
        // the running thread may still hold while it notifies.
        if (ps->doneFlag.load(std::memory_order_acquire))
            return ps->result;
        CpuRelax();
    }
    for (;;) {
        {
            std::unique_lock lock(ps->mutex);
            if (ps->cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return ps->done; }))
                return ps->result;
        }
        vmsg::ProcessPendingSends();
    }
}

// A posted message; frees its cargo through onDrop when it is never delivered.
struct PostedMsg {
    PostedMsg() { g_postsInFlight.fetch_add(1); }
    PostedMsg(const PostedMsg&) = delete;
    PostedMsg& operator=(const PostedMsg&) = delete;
    HWND hWnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> onDrop;
    bool delivered = false;
    ~PostedMsg()
    {
        if (!delivered && onDrop) {
            try {
                onDrop();
            } catch (...) {
            }
        }
        g_postsInFlight.fetch_sub(1);
    }
};

void Deliver(const std::shared_ptr<PostedMsg>& pm, QObject* hidden)
{
    Registry& reg = Reg();
    CMsgReceiver* receiver = nullptr;
    {
        std::lock_guard lock(reg.mutex);
        auto it = reg.windows.find(pm->hWnd);
        if (it != reg.windows.end() && it->second.hidden == hidden)
            receiver = it->second.receiver;
    }
    if (!receiver)
        return; // dropped: onDrop runs when the call's copy of the message goes
    pm->delivered = true;
    CDispatchScope scope(hidden);
    receiver->OnMessage(pm->msg, pm->wParam, pm->lParam);
}

} // namespace

// ---- CMsgReceiver ---------------------------------------------------------------------------

CMsgReceiver::CMsgReceiver(QObject* /*context*/)
{
    // The receiver is created on the thread of its context (a widget on the UI thread); the
    // hidden object takes its messages there.
    QThread* thread = QThread::currentThread();
    auto* hidden = new QObject;
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    m_hWnd = reg.nextHandle++;
    reg.windows.emplace(m_hWnd, Entry{this, hidden, thread});
}

CMsgReceiver::~CMsgReceiver()
{
    DetachMessages();
}

LRESULT CMsgReceiver::OnMessage(UINT, WPARAM, LPARAM)
{
    return 0;
}

void CMsgReceiver::DetachMessages()
{
    Registry& reg = Reg();
    Entry entry;
    std::vector<PendingPtr> waiting;
    {
        std::lock_guard lock(reg.mutex);
        auto it = reg.windows.find(m_hWnd);
        if (it == reg.windows.end())
            return;
        entry = it->second;
        reg.windows.erase(it);
        reg.timedOut.erase(m_hWnd);
        waiting = TakePendingLocked(reg, m_hWnd);
    }
    CancelAll(waiting);
    // Deleting the hidden object drops its queued messages at once (their onDrop callbacks run
    // now); while one of its messages is running here, or from another thread, it goes later.
    const bool running = std::find(t_dispatching.begin(), t_dispatching.end(), entry.hidden) != t_dispatching.end();
    if (entry.hidden->thread() == QThread::currentThread() && !running)
        delete entry.hidden;
    else
        entry.hidden->deleteLater();
}

// ---- messages -------------------------------------------------------------------------------

BOOL IsWindow(HWND hWnd)
{
    if (!hWnd)
        return FALSE;
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    return reg.windows.count(hWnd) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()> onDrop)
{
    auto pm = std::make_shared<PostedMsg>();
    pm->hWnd = hWnd;
    pm->msg = msg;
    pm->wParam = wParam;
    pm->lParam = lParam;
    pm->onDrop = std::move(onDrop);
    bool queued = false;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        auto it = reg.windows.find(hWnd);
        if (hWnd && it != reg.windows.end()) {
            QObject* hidden = it->second.hidden;
            queued = QMetaObject::invokeMethod(
                hidden, [pm, hidden] { SyncWithQueuer(); Deliver(pm, hidden); }, Qt::QueuedConnection);
        }
    }
    // Outside the lock: when the message could not be queued, the last reference goes here and
    // onDrop runs.
    pm.reset();
    return queued ? TRUE : FALSE;
}

namespace {

// Lists a cross-thread send to the receiver of entry and queues its call on the receiver's thread;
// lock (the registry's) is held on entry and released on return.
PendingPtr QueueSend(std::unique_lock<std::mutex>& lock, HWND hWnd, const Entry& entry, UINT msg, WPARAM wParam,
                     LPARAM lParam)
{
    Registry& reg = Reg();
    auto ps = std::make_shared<PendingSend>();
    ps->hWnd = hWnd;
    ps->thread = entry.thread;
    ps->msg = msg;
    ps->wParam = wParam;
    ps->lParam = lParam;
    reg.pending.push_back(ps);
    reg.pendingAdded.notify_all();
    auto token = std::make_shared<RunToken>();
    token->ps = ps;
    QObject* hidden = entry.hidden;
    QMetaObject::invokeMethod(
        hidden,
        [token, hidden] {
            SyncWithQueuer();
            token->ps->reached.store(true);
            bool ran = false;
            {
                CDispatchScope scope(hidden);
                ran = Run(token->ps);
            }
            if (ran)
                LingerForSends();
        },
        Qt::QueuedConnection);
    lock.unlock();
    // Told once the lock is free: a receiving thread that watches for it takes the send at once
    // instead of sleeping on the lock while this thread queues the call.
    g_sendsListed.fetch_add(1, std::memory_order_release);
    token.reset(); // a call that could not be queued releases the record here
    return ps;
}

// The receiver's thread has not come back to its messages since a send to it timed out.
bool NotAnsweringLocked(Registry& reg, HWND hWnd)
{
    auto it = reg.timedOut.find(hWnd);
    if (it == reg.timedOut.end())
        return false;
    if (it->second->reached.load())
        reg.timedOut.erase(it);
    else
        return true;
    return false;
}

// Waits for the result until the deadline, running meanwhile the sends addressed to this thread's
// receivers. True when the record was done in time.
bool WaitDoneUntil(const PendingPtr& ps, std::chrono::steady_clock::time_point deadline)
{
    const auto spinUntil = std::min(deadline, std::chrono::steady_clock::now() + kSpinBeforeSleep);
    while (std::chrono::steady_clock::now() < spinUntil) {
        if (ps->doneFlag.load(std::memory_order_acquire))
            return true;
        CpuRelax();
    }
    for (;;) {
        {
            std::unique_lock lock(ps->mutex);
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return ps->done;
            const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5));
            if (ps->cv.wait_for(lock, slice, [&] { return ps->done; }))
                return true;
        }
        vmsg::ProcessPendingSends();
    }
}

} // namespace

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return 0;
    Registry& reg = Reg();
    std::unique_lock lock(reg.mutex);
    auto it = reg.windows.find(hWnd);
    if (it == reg.windows.end())
        return 0;
    const Entry entry = it->second;
    if (entry.thread == QThread::currentThread()) {
        lock.unlock();
        CDispatchScope scope(entry.hidden);
        return entry.receiver->OnMessage(msg, wParam, lParam);
    }
    if (g_shutdown.load())
        return 0;
    return WaitDone(QueueSend(lock, hWnd, entry, msg, wParam, lParam));
}

namespace vmsg {

SendOutcome SendMessageTimeout(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, DWORD nTimeoutMs,
                               LRESULT* pResult)
{
    if (pResult)
        *pResult = 0;
    if (!hWnd)
        return SendOutcome::NotHandled;
    Registry& reg = Reg();
    std::unique_lock lock(reg.mutex);
    auto it = reg.windows.find(hWnd);
    if (it == reg.windows.end())
        return SendOutcome::NotHandled;
    const Entry entry = it->second;
    if (entry.thread == QThread::currentThread()) {
        lock.unlock();
        CDispatchScope scope(entry.hidden);
        const LRESULT r = entry.receiver->OnMessage(msg, wParam, lParam);
        if (pResult)
            *pResult = r;
        return SendOutcome::Handled;
    }
    if (g_shutdown.load())
        return SendOutcome::NotHandled;
    if ((fuFlags & SMTO_ABORTIFHUNG) && NotAnsweringLocked(reg, hWnd))
        return SendOutcome::NotAnswering;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    const PendingPtr ps = QueueSend(lock, hWnd, entry, msg, wParam, lParam);
    if (!WaitDoneUntil(ps, deadline)) {
        // Withdrawn unless the receiver's thread has taken it already: then it runs now, and
        // what it points to must stay until it has returned.
        if (!ps->claimed.exchange(true)) {
            std::lock_guard relock(reg.mutex);
            RemovePendingLocked(reg, ps.get());
            reg.timedOut[hWnd] = ps;
            return SendOutcome::TimedOut;
        }
        WaitDone(ps);
    }
    std::lock_guard doneLock(ps->mutex);
    if (!ps->handled)
        return SendOutcome::NotHandled;
    if (pResult)
        *pResult = ps->result;
    return SendOutcome::Handled;
}

} // namespace vmsg

namespace vmsg_detail {

LRESULT CallOnThread(QObject* target, std::function<LRESULT()> job)
{
    if (!target || !job)
        return 0;
    if (target->thread() == QThread::currentThread())
        return job();
    if (g_shutdown.load())
        return 0;
    auto ps = std::make_shared<PendingSend>();
    ps->thread = target->thread();
    ps->job = std::move(job);
    auto token = std::make_shared<RunToken>();
    token->ps = ps;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        reg.pending.push_back(ps);
        QMetaObject::invokeMethod(target, [token] { SyncWithQueuer(); Run(token->ps); }, Qt::QueuedConnection);
    }
    token.reset();
    return WaitDone(ps);
}

} // namespace vmsg_detail

namespace vmsg {

int ProcessPendingSends()
{
    QThread* self = QThread::currentThread();
    std::vector<PendingPtr> mine;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        ListMySendsLocked(reg, self, mine);
        // This thread answers its messages again.
        for (auto& [hWnd, ps] : reg.timedOut)
            if (ps->thread == self)
                ps->reached.store(true);
    }
    return RunAll(mine);
}

void CancelPendingSends(HWND hWnd)
{
    if (!hWnd)
        return; // 0 stands for the jobs not bound to a window, which are not cancelled here
    std::vector<PendingPtr> waiting;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        waiting = TakePendingLocked(reg, hWnd);
    }
    CancelAll(waiting);
}

namespace {

int PendingSendCountLocked(Registry& reg, HWND hWnd)
{
    int n = 0;
    for (const PendingPtr& ps : reg.pending)
        if (hWnd != 0 && ps->hWnd == hWnd && !ps->claimed.load())
            ++n;
    return n;
}

} // namespace

int PendingSendCount(HWND hWnd)
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    return PendingSendCountLocked(reg, hWnd);
}

bool WaitForPendingSends(HWND hWnd, int nCount, int nTimeoutMs)
{
    Registry& reg = Reg();
    std::unique_lock lock(reg.mutex);
    return reg.pendingAdded.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                                     [&] { return PendingSendCountLocked(reg, hWnd) >= nCount; });
}

void BeginShutdown()
{
    g_shutdown.store(true);
    std::vector<PendingPtr> waiting;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        waiting.swap(reg.pending);
    }
    CancelAll(waiting);
}

bool IsShuttingDown()
{
    return g_shutdown.load();
}

void ResetShutdown()
{
    g_shutdown.store(false);
}

void SetMainWindow(HWND hWnd)
{
    g_mainWindow.store(hWnd);
}

HWND GetMainWindow()
{
    return g_mainWindow.load();
}

UINT RegisterWindowMessage(const QString& name)
{
    if (name.isEmpty())
        return 0;
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.registered.constFind(name);
    if (it != reg.registered.constEnd())
        return *it;
    if (reg.nextRegistered > 0xFFFF)
        return 0;
    const UINT id = reg.nextRegistered++;
    reg.registered.insert(name, id);
    return id;
}

} // namespace vmsg
