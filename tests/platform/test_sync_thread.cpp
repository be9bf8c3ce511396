#include <gtest/gtest.h>
#include "vplat/sync.h"
#include "vplat/thread.h"

#include <atomic>
#include <thread>

namespace {

TEST(PlatEvent, ManualAndAutoReset)
{
    CEvent manual(true, false);
    EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0); // stays set
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    CEvent autoEv(false, true);
    EXPECT_EQ(autoEv.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(autoEv.Wait(1), WAIT_TIMEOUT); // consumed by the first wait
}

TEST(PlatEvent, WaitOnSeveralEvents)
{
    CEvent a(false, false), b(false, false), m(true, false);
    const std::vector<CEvent*> all{&a, &b, &m};

    EXPECT_EQ(WaitForEvents(all, false, 1), WAIT_TIMEOUT);
    b.Set();
    EXPECT_EQ(WaitForEvents(all, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(b.IsSet()); // the auto-reset event was consumed once
    EXPECT_EQ(WaitForEvents(all, false, 0), WAIT_TIMEOUT);

    // Waiting for all: a partial set times out without consuming anything.
    a.Set();
    m.Set();
    EXPECT_EQ(WaitForEvents(all, true, 1), WAIT_TIMEOUT);
    EXPECT_TRUE(a.IsSet());
    b.Set();
    EXPECT_EQ(WaitForEvents(all, true, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(a.IsSet());
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(m.IsSet());

    EXPECT_EQ(WaitForEvents({}, false, 0), WAIT_FAILED);
}

TEST(PlatEvent, WaitersWokenFromOtherThreads)
{
    CEvent a(false, false), b(true, false);
    // The pauses before the sets are the stimulus, not a synchronisation: they let the set come
    // (most likely) while this thread already waits, and the result is the same either way.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b.Set();
    });
    EXPECT_EQ(WaitForEvents({&a, &b}, false, INFINITE), WAIT_OBJECT_0 + 1);
    setter.join();

    // Waiting for all: the second event arrives later.
    b.Reset();
    a.Set();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b.Set();
    });
    EXPECT_EQ(WaitForEvents({&a, &b}, true, INFINITE), WAIT_OBJECT_0);
    late.join();

    // Exactly one of two waiters gets through per Set of an auto-reset event.
    CEvent one(false, false);
    std::atomic<int> through{0};
    std::thread w1([&] { if (one.Wait(200) == WAIT_OBJECT_0) ++through; });
    std::thread w2([&] { if (one.Wait(200) == WAIT_OBJECT_0) ++through; });
    one.Set();
    w1.join();
    w2.join();
    EXPECT_EQ(through.load(), 1);
}

struct WorkerArgs {
    CEvent stop{true, false};
    std::atomic<bool> ignoreStop{false};
    CEvent released{true, false}; // lets a worker that ignores the stop end
    std::atomic<bool> ended{false};
};

unsigned WorkerProc(void* p)
{
    auto* a = static_cast<WorkerArgs*>(p);
    while (a->stop.Wait(5) != WAIT_OBJECT_0) {
    }
    if (a->ignoreStop)
        a->released.Wait(INFINITE);
    a->ended = true;
    return 7;
}

TEST(PlatWorker, StartsOnResumeAndStopsCooperatively)
{
    WorkerArgs args;
    CWorkerThread t(WorkerProc, &args);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.Wait(0)); // never started
    ASSERT_TRUE(t.Resume());
    EXPECT_FALSE(t.Resume());
    EXPECT_TRUE(t.IsRunning());

    bool timedOut = false;
    EXPECT_TRUE(StopWorker(&t, [&] { args.stop.Set(); }, 5000, [&] { timedOut = true; }));
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(args.ended);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.ExitCode(), 7u);
    EXPECT_TRUE(StopWorker(nullptr, {}, 10));
}

TEST(PlatWorker, TimeoutLogsAndStillWaitsForTheEnd)
{
    WorkerArgs args;
    args.ignoreStop = true;
    CWorkerThread t(WorkerProc, &args, ThreadPriority::Lowest);
    ASSERT_TRUE(t.Resume());
    int timeouts = 0;
    // The time-out callback (the owner's log line) releases the worker; StopWorker must not
    // return before the worker really ended.
    EXPECT_FALSE(StopWorker(&t, [&] { args.stop.Set(); }, 10, [&] {
        ++timeouts;
        EXPECT_FALSE(args.ended);
        args.released.Set();
    }));
    EXPECT_EQ(timeouts, 1);
    EXPECT_TRUE(args.ended);
    EXPECT_FALSE(t.IsRunning());
}

TEST(PlatWorker, DestructorWaitsForTheThread)
{
    WorkerArgs args;
    {
        CWorkerThread t(WorkerProc, &args);
        t.Resume();
        args.stop.Set();
    }
    EXPECT_TRUE(args.ended);
}

} // namespace
