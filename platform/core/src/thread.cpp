// Worker threads created suspended and stopped cooperatively.
#include "vplat/thread.h"
#include "vplat/msgwindow.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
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
    // Set under the mutex like the rest, and also published on its own (release, then acquire):
    // the thread sanitizer runtime of our tool chain has been seen to lose the mutex's ordering
    // when a timed wait on the condition wakes just as the notifying thread exits, and report
    // the waiter's read of the flag as a race. What the thread wrote before it ended (its exit
    // code, its object) stays ordered before a waiter that saw the flag.
    std::atomic<bool> ended = false;
    unsigned exitCode = 0;
};

namespace {

id_t OwnTid()
{
    return static_cast<id_t>(::syscall(SYS_gettid));
}

int ReadOwnNice()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, OwnTid());
    return errno == 0 ? nice : 0;
}

// Read while the library loads, on the main thread, before the program changes any nice.
const int g_processNice = ReadOwnNice();

// Makes the threads asked for by callers whose nice is above the process's. It runs at the
// process's nice (started while the library loads, from the main thread) and lives as long as
// the process.
class CThreadMaker {
public:
    CThreadMaker()
    {
        std::thread([this] { Run(); }).detach();
    }

    std::thread Make(std::function<void()> body)
    {
        auto job = std::make_shared<Job>();
        job->body = std::move(body);
        std::future<std::thread> made = job->result.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(job);
        }
        m_cv.notify_one();
        return made.get();
    }

private:
    struct Job {
        std::function<void()> body;
        std::promise<std::thread> result;
    };

    [[noreturn]] void Run()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            try {
                job->result.set_value(std::thread(std::move(job->body)));
            } catch (...) {
                job->result.set_exception(std::current_exception());
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Job>> m_jobs;
};

CThreadMaker& Maker()
{
    static auto* maker = new CThreadMaker; // never destroyed: its thread ends with the process
    return *maker;
}

// Started with the library, so that it is made at the process's nice.
[[maybe_unused]] CThreadMaker& g_maker = Maker();

void Body(const std::shared_ptr<CWorkerThread::Impl>& impl)
{
    const unsigned code = impl->proc ? impl->proc(impl->arg) : 0;
    std::lock_guard lock(impl->mutex);
    impl->exitCode = code;
    impl->ended.store(true, std::memory_order_release);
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
        const int steps = impl->priority == ThreadPriority::Lowest ? vthread::LOWEST_NICE_STEPS : 0;
        m_impl->thread = vthread::StartThread([impl] { Body(impl); }, steps);
    } catch (const std::system_error&) {
        return false;
    }
    m_impl->started = true;
    return true;
}

bool CWorkerThread::Wait(DWORD ms)
{
    std::unique_lock lock(m_impl->mutex);
    if (!m_impl->started || m_impl->ended.load(std::memory_order_acquire))
        return true;
    if (ms == INFINITE) {
        m_impl->cv.wait(lock, [this] { return m_impl->ended.load(std::memory_order_acquire); });
        return true;
    }
    // A poll (the stops that hand messages over between polls) reads the state under the lock and
    // never waits on the condition, not even for no time.
    if (ms == 0)
        return false;
    return m_impl->cv.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return m_impl->ended.load(std::memory_order_acquire); });
}

bool CWorkerThread::IsRunning() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->started && !m_impl->ended.load(std::memory_order_acquire);
}

unsigned CWorkerThread::ExitCode() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->exitCode;
}

namespace vthread {

int ProcessNice()
{
    return g_processNice;
}

int CurrentNice()
{
    return ReadOwnNice();
}

bool SetCurrentNice(int nSteps)
{
    const int nice = std::min(g_processNice + std::max(nSteps, 0), 19);
    if (ReadOwnNice() == nice)
        return true;
    return ::setpriority(PRIO_PROCESS, OwnTid(), nice) == 0;
}

std::thread StartThread(std::function<void()> body, int nSteps)
{
    auto run = [body = std::move(body), nSteps] {
        // Refused changes are ignored: the thread then runs at the nice it was given.
        (void)SetCurrentNice(nSteps);
        body();
    };
    // A thread made here takes this thread's nice; it can raise it, not lower it.
    if (ReadOwnNice() <= g_processNice)
        return std::thread(std::move(run));
    return Maker().Make(std::move(run));
}

} // namespace vthread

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
