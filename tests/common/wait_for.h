// Waits in the event loop until a condition holds: posted events are delivered as they come, and
// a short timer wakes the loop for conditions that other threads change without an event.
#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

namespace vtest {

// How long a wait for a state may go on before it fails the test: a guard against a hang, far
// longer than a busy machine holds a process back, never a measure of speed. A test whose subject
// is a time says so and waits for that time.
constexpr int kHangGuardMs = 60000;

inline bool WaitFor(const std::function<bool()>& cond, int ms = kHangGuardMs)
{
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(5);
    while (!cond()) {
        if (deadline.hasExpired())
            return cond();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Delivers the events and messages queued for this thread now, and those they queue in turn,
// without waiting for anything else: the effects of a posted message can then be checked.
inline void DeliverQueued(int nRounds = 3)
{
    for (int i = 0; i < nRounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Waits without running this thread's events until done() holds, for states other threads change
// with no event to wait on; the hang guard counts from the last change of progress(), so a wait
// that keeps moving on a slow machine never fails.
template <class Progress>
bool WaitStuckWhileMoving(Progress progress, const std::function<bool()>& done)
{
    using Clock = std::chrono::steady_clock;
    auto last = progress();
    Clock::time_point guard = Clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!done()) {
        if (progress() != last) {
            last = progress();
            guard = Clock::now() + std::chrono::milliseconds(kHangGuardMs);
        } else if (Clock::now() > guard) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace vtest
