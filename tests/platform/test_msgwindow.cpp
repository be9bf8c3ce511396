#include <gtest/gtest.h>
#include "vplat/msgwindow.h"
#include "vplat/sync.h"
#include "vplat/thread.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr UINT WM_TEST = WM_USER + 1;
constexpr UINT WM_TAKE = WM_USER + 2;

class CTestReceiver : public QObject, public CMsgReceiver {
public:
    CTestReceiver() : CMsgReceiver(this) {}
    ~CTestReceiver() override { DetachMessages(); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        ++calls;
        lastThread = QThread::currentThread();
        if (msg == WM_TAKE) {
            std::unique_ptr<std::string> owned(reinterpret_cast<std::string*>(lParam));
            taken = *owned;
            return 1;
        }
        return static_cast<LRESULT>(wParam) * 2 + lParam;
    }
    std::atomic<int> calls{0};
    QThread* lastThread = nullptr;
    std::string taken;
};

// Runs the event loop of this thread until cond holds (bounded so a fault fails instead of hangs).
template <typename Cond>
bool PumpUntil(Cond cond)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > vtest::kHangGuardMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(PlatMsgWindow, SameThreadSendIsDirect)
{
    CTestReceiver r;
    EXPECT_EQ(SendMessage(r.GetSafeHwnd(), WM_TEST, 20, 2), 42);
    EXPECT_EQ(r.calls, 1); // handled without the event loop running
    EXPECT_EQ(SendMessage(0, WM_TEST, 1, 1), 0);
}

TEST(PlatMsgWindow, CrossThreadSendWaitsForTheResult)
{
    CTestReceiver r;
    const HWND h = r.GetSafeHwnd();
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] { result = SendMessage(h, WM_TEST, 5, 1); });
    ASSERT_TRUE(PumpUntil([&] { return result.load() != -1; }));
    sender.join();
    EXPECT_EQ(result.load(), 11);
    EXPECT_EQ(r.lastThread, QThread::currentThread());
}

TEST(PlatMsgWindow, WaitingSenderReleasedWhenReceiverDies)
{
    auto r = std::make_unique<CTestReceiver>();
    const HWND h = r->GetSafeHwnd();
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] { result = SendMessage(h, WM_TEST, 5, 1); });
    // Wait (without running the event loop) until the send is queued, then destroy the receiver.
    EXPECT_TRUE(vmsg::WaitForPendingSends(h, 1, vtest::kHangGuardMs));
    r.reset();
    sender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(IsWindow(h));
    QCoreApplication::processEvents(); // the dropped queued call finds nothing to run
}

TEST(PlatMsgWindow, ShutdownReleasesSenders)
{
    CTestReceiver r;
    const HWND h = r.GetSafeHwnd();
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] { result = SendMessage(h, WM_TEST, 5, 1); });
    EXPECT_TRUE(vmsg::WaitForPendingSends(h, 1, vtest::kHangGuardMs));
    vmsg::BeginShutdown();
    sender.join();
    EXPECT_EQ(result.load(), 0);
    std::thread late([&] { result = SendMessage(h, WM_TEST, 5, 1); });
    late.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(vmsg::PendingSendCount(h), 0);
    vmsg::ResetShutdown();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.calls, 0);
}

TEST(PlatMsgWindow, PostPassesOwnership)
{
    CTestReceiver r;
    int dropped = 0;
    // From another thread: runs later on the receiver's thread.
    std::thread poster([&] {
        EXPECT_TRUE(PostMessage(r.GetSafeHwnd(), WM_TAKE, 0,
                                reinterpret_cast<LPARAM>(new std::string("payload")), [&] { ++dropped; }));
    });
    poster.join();
    EXPECT_EQ(r.calls, 0);
    ASSERT_TRUE(PumpUntil([&] { return r.calls.load() == 1; }));
    EXPECT_EQ(r.taken, "payload");
    EXPECT_EQ(r.lastThread, QThread::currentThread());
    EXPECT_EQ(dropped, 0);
}

TEST(PlatMsgWindow, PostToGoneReceiverRunsDropOnce)
{
    auto r = std::make_unique<CTestReceiver>();
    const HWND h = r->GetSafeHwnd();
    auto* cargo = new std::string("lost");
    int dropped = 0;
    ASSERT_TRUE(PostMessage(h, WM_TAKE, 0, reinterpret_cast<LPARAM>(cargo), [&] { ++dropped; delete cargo; }));
    r.reset(); // before the message ran
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped, 1);

    int droppedAtOnce = 0;
    EXPECT_FALSE(PostMessage(h, WM_TEST, 0, 0, [&] { ++droppedAtOnce; }));
    EXPECT_EQ(droppedAtOnce, 1);
}

TEST(PlatMsgWindow, HandlesDieWithTheirReceiverAndAreNotReused)
{
    HWND old = 0;
    {
        CTestReceiver r;
        old = r.GetSafeHwnd();
        EXPECT_NE(old, 0u);
        EXPECT_TRUE(IsWindow(old));
    }
    EXPECT_FALSE(IsWindow(old));
    CTestReceiver next;
    EXPECT_NE(next.GetSafeHwnd(), old);
    EXPECT_FALSE(IsWindow(0));
}

struct SendingWorker {
    HWND target = 0;
    CEvent stop{true, false};
    std::atomic<LRESULT> result{-1};
};

unsigned SendThenWaitForStop(void* p)
{
    auto* w = static_cast<SendingWorker*>(p);
    w->stop.Wait(INFINITE); // the owner is already stopping us
    w->result = SendMessage(w->target, WM_TEST, 1, 1);
    return 0;
}

TEST(PlatMsgWindow, StopWorkerRunsSendsOfTheWorker)
{
    CTestReceiver r;
    SendingWorker w;
    w.target = r.GetSafeHwnd();
    CWorkerThread t(SendThenWaitForStop, &w);
    ASSERT_TRUE(t.Resume());
    // No event loop runs here: StopWorker itself must let the worker's send through.
    EXPECT_TRUE(StopWorker(&t, [&] { w.stop.Set(); }, vtest::kHangGuardMs));
    EXPECT_EQ(w.result.load(), 3);
    EXPECT_EQ(r.lastThread, QThread::currentThread());
}

TEST(PlatMsgWindow, MutualSendsDoNotDeadlock)
{
    CTestReceiver mainSide;
    const HWND mainHwnd = mainSide.GetSafeHwnd();
    std::atomic<HWND> workerHwnd{0};
    std::atomic<LRESULT> fromWorker{-1};
    CEvent ready(true, false);
    CEvent go(true, false);
    std::thread worker([&] {
        CTestReceiver workerSide; // lives on the worker thread, which has no event loop
        workerHwnd = workerSide.GetSafeHwnd();
        ready.Set();
        go.Wait(INFINITE);
        fromWorker = SendMessage(mainHwnd, WM_TEST, 2, 0);
        // Stay alive until the main thread's send was handled.
        while (workerSide.calls.load() == 0) {
            vmsg::WaitForPendingSends(workerSide.GetSafeHwnd(), 1, vtest::kHangGuardMs);
            vmsg::ProcessPendingSends();
        }
    });
    EXPECT_EQ(ready.Wait(vtest::kHangGuardMs), WAIT_OBJECT_0);
    go.Set();
    EXPECT_TRUE(vmsg::WaitForPendingSends(mainHwnd, 1, vtest::kHangGuardMs));
    // Both threads now send to each other; each handles the other's send while it waits.
    EXPECT_EQ(SendMessage(workerHwnd.load(), WM_TEST, 3, 0), 6);
    // The worker's send may still wait for this thread when ours came back first.
    while (fromWorker.load() == -1)
        vmsg::ProcessPendingSends();
    worker.join();
    EXPECT_EQ(fromWorker.load(), 4);
}

// A bounded send to a receiver whose thread does not come to its messages is withdrawn at its
// time-out and never runs later (the sender's data may be gone by then); with SMTO_ABORTIFHUNG the
// sends after it are not even made until the thread has answered again.
TEST(PlatMsgWindow, TimedOutSendIsWithdrawnAndNeverRuns)
{
    CTestReceiver r;
    const HWND h = r.GetSafeHwnd();
    struct Case {
        UINT flags;
        vmsg::SendOutcome expected;
    } cases[] = {
        {vmsg::SMTO_ABORTIFHUNG, vmsg::SendOutcome::TimedOut},     // the first one waits its bound
        {vmsg::SMTO_ABORTIFHUNG, vmsg::SendOutcome::NotAnswering}, // the next ones are not sent
        {vmsg::SMTO_NORMAL, vmsg::SendOutcome::TimedOut},          // without the flag each waits
    };
    for (const Case& c : cases) {
        vmsg::SendOutcome outcome = vmsg::SendOutcome::Handled;
        LRESULT result = -1;
        // This thread, the receiver's, runs no message while it joins the sender: a busy thread.
        std::thread sender([&] { outcome = vmsg::SendMessageTimeout(h, WM_TEST, 5, 1, c.flags, 20, &result); });
        sender.join();
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(vmsg::PendingSendCount(h), 0);
    // The thread comes back to its messages: the withdrawn sends do not run.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.calls.load(), 0);

    // It answers again: sends are made and handled.
    std::atomic<bool> sent{false};
    vmsg::SendOutcome outcome = vmsg::SendOutcome::NotHandled;
    LRESULT result = -1;
    std::thread sender([&] {
        outcome = vmsg::SendMessageTimeout(h, WM_TEST, 5, 1, vmsg::SMTO_ABORTIFHUNG, vtest::kHangGuardMs, &result);
        sent = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return sent.load(); }));
    sender.join();
    EXPECT_EQ(outcome, vmsg::SendOutcome::Handled);
    EXPECT_EQ(result, 11);
    EXPECT_EQ(r.calls.load(), 1);

    // Sends that were not made: no window, or a receiver on the sender's own thread (direct).
    EXPECT_EQ(vmsg::SendMessageTimeout(0, WM_TEST, 1, 1, vmsg::SMTO_NORMAL, 10), vmsg::SendOutcome::NotHandled);
    EXPECT_EQ(vmsg::SendMessageTimeout(h, WM_TEST, 1, 1, vmsg::SMTO_NORMAL, 0, &result), vmsg::SendOutcome::Handled);
    EXPECT_EQ(result, 3);
}

// A handler that has begun when the bound passes is waited for: what the message points to stays
// the sender's until the handler has returned.
class CSlowReceiver : public QObject, public CMsgReceiver {
public:
    CSlowReceiver() : CMsgReceiver(this) {}
    ~CSlowReceiver() override { DetachMessages(); }
    LRESULT OnMessage(UINT, WPARAM, LPARAM lParam) override
    {
        started.Set();
        release.Wait(INFINITE);
        seen = *reinterpret_cast<const std::string*>(lParam);
        return 7;
    }
    CEvent started{true, false};
    CEvent release{true, false};
    std::string seen;
};

TEST(PlatMsgWindow, SendRunningAtItsTimeOutIsWaitedFor)
{
    CSlowReceiver r;
    const HWND h = r.GetSafeHwnd();
    // The handler has to begin before the bound passes. On a loaded machine this thread may take
    // the message later than a short bound; the send is then withdrawn unrun (the case of the test
    // above) and is made again with a longer bound, up to a hang guard.
    for (DWORD bound = 10;; bound *= 2) {
        ASSERT_LE(bound, DWORD(vtest::kHangGuardMs)) << "the handler never began within the bound";
        std::atomic<bool> returned{false};
        vmsg::SendOutcome outcome = vmsg::SendOutcome::NotHandled;
        LRESULT result = -1;
        std::thread sender([&] {
            auto text = std::make_unique<std::string>("the sender's data");
            outcome = vmsg::SendMessageTimeout(h, WM_TEST, 0, LPARAM(text.get()), vmsg::SMTO_NORMAL, bound, &result);
            text.reset();
            returned = true;
        });
        std::thread releaser([&] {
            while (r.started.Wait(5) != WAIT_OBJECT_0)
                if (returned.load())
                    return; // withdrawn before it ran
            // The stimulus, not a synchronisation: the sender's bound passes while the handler
            // runs (the outcome is the same when it does not).
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max<DWORD>(50, 2 * bound)));
            EXPECT_FALSE(returned.load());
            r.release.Set();
        });
        EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
        sender.join();
        releaser.join();
        if (!r.started.IsSet()) {
            EXPECT_EQ(outcome, vmsg::SendOutcome::TimedOut);
            EXPECT_EQ(r.seen, "");
            continue;
        }
        EXPECT_EQ(outcome, vmsg::SendOutcome::Handled);
        EXPECT_EQ(result, 7);
        EXPECT_EQ(r.seen, "the sender's data");
        break;
    }
}

// Keeps, on its own thread, the order in which it was handed messages.
class CLogReceiver : public QObject, public CMsgReceiver {
public:
    CLogReceiver() : CMsgReceiver(this) {}
    ~CLogReceiver() override { DetachMessages(); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        log.emplace_back(msg, int(wParam));
        ++calls;
        return 1;
    }
    std::vector<std::pair<UINT, int>> log;
    std::atomic<int> calls{0};
};

constexpr UINT WM_POSTED = WM_USER + 3;
constexpr UINT WM_SENT = WM_USER + 4;

TEST(PlatMsgWindow, BurstOfSendsKeepsAPostAheadOfALaterSend)
{
    CLogReceiver r;
    const HWND h = r.GetSafeHwnd();
    constexpr int kRounds = 50;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int k = 0; k < kRounds; ++k) {
            // Sends in quick succession: the receiving thread watches for the next one.
            SendMessage(h, WM_TEST, WPARAM(k), 0);
            SendMessage(h, WM_TEST, WPARAM(k), 0);
            PostMessage(h, WM_POSTED, WPARAM(k), 0);
            SendMessage(h, WM_SENT, WPARAM(k), 0);
        }
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load() && r.calls.load() == 4 * kRounds; }));
    sender.join();
    std::vector<int> posted(kRounds, -1), sent(kRounds, -1);
    for (int i = 0; i < int(r.log.size()); ++i) {
        if (r.log[i].first == WM_POSTED)
            posted[r.log[i].second] = i;
        else if (r.log[i].first == WM_SENT)
            sent[r.log[i].second] = i;
    }
    for (int k = 0; k < kRounds; ++k) {
        ASSERT_GE(posted[k], 0) << k;
        EXPECT_LT(posted[k], sent[k]) << "round " << k << ": the send overtook the post made before it";
    }
}

TEST(PlatMsgWindow, RegisteredMessagesAndMainWindow)
{
    const UINT a = vmsg::RegisterWindowMessage("TaskbarCreated");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(vmsg::RegisterWindowMessage("TaskbarCreated"), a);
    EXPECT_NE(vmsg::RegisterWindowMessage("Other"), a);

    CTestReceiver r;
    vmsg::SetMainWindow(r.GetSafeHwnd());
    EXPECT_EQ(vmsg::GetMainWindow(), r.GetSafeHwnd());
    vmsg::SetMainWindow(0);
}

} // namespace
