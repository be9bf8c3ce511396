// Events with timed waits on one or several events.
//
// All event states are guarded by one process-wide mutex; every waiting thread registers its own
// condition variable with each event it waits on, and Set() wakes exactly those waiters. One
// mutex keeps waits on several events simple and free of lock-order problems.
#include "vplat/sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace {

// Made when the library is loaded, before any thread runs; never destroyed: events may outlive
// static destruction.
std::mutex* const g_pEventMutex = new std::mutex;

std::mutex& EventMutex()
{
    return *g_pEventMutex;
}

using Clock = std::chrono::steady_clock;

} // namespace

struct CEvent::Impl {
    bool manualReset = false;
    bool signalled = false;
    std::vector<std::condition_variable*> waiters; // guarded by EventMutex()
};

CEvent::CEvent(bool manualReset, bool initialState)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->manualReset = manualReset;
    m_impl->signalled = initialState;
}

CEvent::~CEvent() = default;

void CEvent::Set()
{
    std::lock_guard lock(EventMutex());
    m_impl->signalled = true;
    for (std::condition_variable* cv : m_impl->waiters)
        cv->notify_all();
}

void CEvent::Reset()
{
    std::lock_guard lock(EventMutex());
    m_impl->signalled = false;
}

bool CEvent::IsSet() const
{
    std::lock_guard lock(EventMutex());
    return m_impl->signalled;
}

DWORD CEvent::Wait(DWORD ms)
{
    return WaitForEvents({this}, false, ms);
}

DWORD WaitForEvents(const std::vector<CEvent*>& events, bool waitAll, DWORD ms)
{
    if (events.empty())
        return WAIT_FAILED;
    // Shared copies keep the states alive for the whole wait.
    std::vector<std::shared_ptr<CEvent::Impl>> impls;
    impls.reserve(events.size());
    for (CEvent* e : events) {
        if (!e)
            return WAIT_FAILED;
        impls.push_back(e->m_impl);
    }

    // Checks and consumes under the lock; returns WAIT_TIMEOUT when not yet satisfied.
    auto tryTake = [&]() -> DWORD {
        if (waitAll) {
            for (const auto& impl : impls)
                if (!impl->signalled)
                    return WAIT_TIMEOUT;
            for (const auto& impl : impls)
                if (!impl->manualReset)
                    impl->signalled = false;
            return WAIT_OBJECT_0;
        }
        for (std::size_t i = 0; i < impls.size(); ++i) {
            if (impls[i]->signalled) {
                if (!impls[i]->manualReset)
                    impls[i]->signalled = false;
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            }
        }
        return WAIT_TIMEOUT;
    };

    std::unique_lock lock(EventMutex());
    DWORD r = tryTake();
    if (r != WAIT_TIMEOUT || ms == 0)
        return r;

    std::condition_variable cv;
    for (const auto& impl : impls)
        impl->waiters.push_back(&cv);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        r = tryTake();
        if (r != WAIT_TIMEOUT)
            break;
        if (ms == INFINITE) {
            cv.wait(lock);
        } else if (cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            r = tryTake();
            break;
        }
    }
    for (const auto& impl : impls) {
        auto& w = impl->waiters;
        auto it = std::find(w.begin(), w.end(), &cv);
        if (it != w.end())
            w.erase(it);
    }
    return r;
}
