// Worker threads: created suspended, then resumed; stopped cooperatively by their owner.
// There is no forced termination: an owner whose wait timed out logs its line and keeps
// waiting for the cooperative end (see StopWorker).
#pragma once
#include "wintypes.h"
#include <functional>
#include <memory>
#include <thread>
#include <QString>

// Lowest: two nice levels below the process's own threads (a background patrol that must still
// get its turn); Normal: the process's own nice. Set by each thread itself from the process's
// nice, never taken over from the thread that created it.
enum class ThreadPriority { Lowest, Normal };

namespace vthread {
// Nice levels of ThreadPriority::Lowest above the process's own nice.
constexpr int LOWEST_NICE_STEPS = 2;
// The process's own nice: the main thread's when the platform layer was loaded.
int ProcessNice();
// The calling thread's nice.
int CurrentNice();
// Sets the calling thread's nice to the process's plus nSteps (at most 19). Raising a nice needs
// no privilege, lowering it does: false when the system refused.
bool SetCurrentNice(int nSteps);
// Starts a thread that runs body at the process's nice plus nSteps, whatever the nice of the
// calling thread. On Linux a new thread takes its creator's nice, and without privilege no thread
// can lower its own: a caller whose nice is above the process's has the thread made by a helper
// thread that runs at the process's nice. Throws std::system_error as std::thread does.
std::thread StartThread(std::function<void()> body, int nSteps = 0);
} // namespace vthread

class CWorkerThread {
public:
    using Proc = unsigned (*)(void* arg);
    // Creates the thread object; the thread starts running only at Resume().
    CWorkerThread(Proc proc, void* arg, ThreadPriority priority = ThreadPriority::Normal);
    ~CWorkerThread(); // waits for the thread to end if it was started
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    bool Resume();                 // starts the thread (once)
    bool Wait(DWORD ms);           // true when the thread has ended (or never started) within ms
    bool IsRunning() const;        // started and not ended
    unsigned ExitCode() const;     // the procedure's result once ended
    struct Impl;
private:
    std::shared_ptr<Impl> m_impl;
};

// Stops a worker: calls signalStop (set the stop event or cancel flag and wake the body),
// waits up to waitMs; when the thread has not ended, calls onTimeout (the owner's log line)
// and then waits without limit for the cooperative end. Returns true when the thread ended
// within waitMs. A null thread is fine.
bool StopWorker(CWorkerThread* thread, const std::function<void()>& signalStop, DWORD waitMs,
                const std::function<void()>& onTimeout = {});
