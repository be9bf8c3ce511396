// Worker threads: created suspended, then resumed; stopped cooperatively by their owner.
// There is no forced termination: an owner whose wait timed out logs its line and keeps
// waiting for the cooperative end (see StopWorker).
#pragma once
#include "wintypes.h"
#include <functional>
#include <memory>
#include <QString>

enum class ThreadPriority { Lowest, Normal };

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
