// Waits in the event loop until a condition holds: posted events are delivered as they come, and
// a short timer wakes the loop for conditions that other threads change without an event.
#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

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

} // namespace vtest
