// Worker threads created suspended and stopped cooperatively.
#include "vplat/thread.h"
#include "vplat/msgwindow.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

struct CWorkerThread::Impl {
    Proc proc = nullptr;
    void* arg = nullptr;
    ThreadPriority priority = ThreadPriority::Normal;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    bool ended = false;
    unsigned exitCode = 0;
};

namespace {

void Body(const std::shared_ptr<CWorkerThread::Impl>& impl)
{
    if (impl->priority == ThreadPriority::Lowest) {
        // A lower scheduling priority for this thread only; refused changes are ignored.
        const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
        (void)::setpriority(PRIO_PROCESS, tid, 19);
    }
    const unsigned code = impl->proc ? impl->proc(impl->arg) : 0;
    std::lock_guard lock(impl->mutex);
    impl->exitCode = code;
    impl->ended = true;
    impl->cv.notify_all();
}

} // namespace

CWorkerThread::CWorkerThread(Proc proc, void* arg, ThreadPriority priority)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->proc = proc;
    m_impl->arg = arg;
    m_impl->priority = priority;
}

CWorkerThread::~CWorkerThread()
{
    if (!m_impl->thread.joinable())
        return;
    if (m_impl->thread.get_id() == std::this_thread::get_id()) {
        // The thread deletes its own object: it ends by itself right after.
        m_impl->thread.detach();
        return;
    }
    m_impl->thread.join();
}

bool CWorkerThread::Resume()
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->started)
        return false;
    try {
        std::shared_ptr<Impl> impl = m_impl;
        m_impl->thread = std::thread([impl] { Body(impl); });
    } catch (const std::system_error&) {
        return false;
    }
    m_impl->started = true;
    return true;
}

bool CWorkerThread::Wait(DWORD ms)
{
    std::unique_lock lock(m_impl->mutex);
    if (!m_impl->started || m_impl->ended)
        return true;
    if (ms == INFINITE) {
        m_impl->cv.wait(lock, [this] { return m_impl->ended; });
        return true;
    }
    return m_impl->cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_impl->ended; });
}

bool CWorkerThread::IsRunning() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->started && !m_impl->ended;
}

unsigned CWorkerThread::ExitCode() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->exitCode;
}

bool StopWorker(CWorkerThread* thread, const std::function<void()>& signalStop, DWORD waitMs,
                const std::function<void()>& onTimeout)
{
    if (!thread)
        return true;
    if (signalStop)
        signalStop();
    // Short wait slices: between them, sends of the worker to this thread's windows run here, so
    // that a worker blocked in such a send can reach its end.
    constexpr DWORD kSlice = 5;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        vmsg::ProcessPendingSends();
        if (thread->Wait(0))
            return true;
        if (waitMs != INFINITE && Clock::now() >= deadline)
            break;
        if (thread->Wait(kSlice))
            return true;
    }
    if (onTimeout)
        onTimeout();
    for (;;) {
        vmsg::ProcessPendingSends();
        if (thread->Wait(kSlice))
            return false;
    }
}
