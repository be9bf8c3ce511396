#include <gtest/gtest.h>
#include "vplat/sync.h"
#include "vplat/thread.h"
#include "thread_nice.h"
#include "wait_for.h"

#include <sys/resource.h>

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

    // Exactly one of two waiters gets through per Set of an auto-reset event: the first Set lets
    // one through, the second the other, and neither Set is left over (a Set that let both through
    // would leave the second one set).
    CEvent one(false, false);
    std::atomic<int> through{0};
    std::thread w1([&] { if (one.Wait() == WAIT_OBJECT_0) ++through; });
    std::thread w2([&] { if (one.Wait() == WAIT_OBJECT_0) ++through; });
    one.Set();
    EXPECT_TRUE(vtest::WaitFor([&] { return through.load() >= 1; }));
    EXPECT_FALSE(one.IsSet());
    one.Set();
    w1.join();
    w2.join();
    EXPECT_EQ(through.load(), 2);
    EXPECT_FALSE(one.IsSet());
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
    EXPECT_TRUE(StopWorker(&t, [&] { args.stop.Set(); }, vtest::kHangGuardMs, [&] { timedOut = true; }));
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(args.ended);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.ExitCode(), 7u);
    EXPECT_TRUE(StopWorker(nullptr, {}, 10));
}

// What the thread wrote without a lock is the owner's to read once a wait has seen the end: a wait
// in short slices (timed waits that mostly run out, as StopWorker makes them) orders the thread's
// writes before the owner's reads as a wait without limit does. The ThreadSanitizer build checks
// that order; the thread ends before the first slice, during one, or between two.
TEST(PlatWorker, AWaitInSlicesOrdersTheThreadsWritesBeforeTheOwnersReads)
{
    struct Job {
        int delayUs = 0;
        int result = 0; // written by the thread, no lock
    };
    const auto proc = [](void* p) -> unsigned {
        auto* job = static_cast<Job*>(p);
        std::this_thread::sleep_for(std::chrono::microseconds(job->delayUs));
        job->result = 42;
        return 7;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        Job job;
        job.delayUs = (round % 6) * 1700;
        CWorkerThread t(proc, &job);
        ASSERT_TRUE(t.Resume());
        if (round % 2) {
            const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(vtest::kHangGuardMs);
            while (!t.Wait(0) && !t.Wait(2))
                ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the thread did not end";
        } else {
            ASSERT_TRUE(StopWorker(&t, {}, vtest::kHangGuardMs));
        }
        EXPECT_EQ(job.result, 42);
        EXPECT_EQ(t.ExitCode(), 7u);
    }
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

// Every thread sets its own nice from the process's, never keeps its creator's: threads started by
// a thread at a raised nice (the arming patrol, which opens the alarm channels), which without
// privilege cannot lower a nice again, run at the process's nice plus their own steps.
struct NiceSeen {
    std::atomic<int> nice{-100};
};

unsigned RecordNice(void* p)
{
    static_cast<NiceSeen*>(p)->nice = vtest::ThreadNice(vtest::CurrentTid());
    return 0;
}

TEST(PlatWorker, ThreadsTakeTheirNiceFromTheProcessNotFromTheirCreator)
{
    const int base = vthread::ProcessNice();
    if (base > 19 - 5)
        GTEST_SKIP() << "the process runs at nice " << base;
    EXPECT_EQ(vtest::ThreadNice(::getpid()), base);

    struct Case {
        const char* creator;
        int creatorSteps; // the creating thread's nice above the process's
    } cases[] = {{"thread at the process's nice", 0}, {"thread at a raised nice", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.creator);
        NiceSeen normal, lowest, reader;
        bool creatorAsSet = false;
        bool loweringRefused = false;
        std::thread creator([&] {
            // As an unprivileged program's thread: it may raise its nice, never lower it.
            if (!vtest::DropNicePrivilege())
                return;
            if (c.creatorSteps > 0) {
                creatorAsSet = vthread::SetCurrentNice(c.creatorSteps)
                               && vtest::ThreadNice(vtest::CurrentTid()) == base + c.creatorSteps;
                loweringRefused = ::setpriority(PRIO_PROCESS, id_t(vtest::CurrentTid()), base) != 0;
            } else {
                creatorAsSet = vtest::ThreadNice(vtest::CurrentTid()) == base;
                loweringRefused = true;
            }
            CWorkerThread tNormal(RecordNice, &normal, ThreadPriority::Normal);
            CWorkerThread tLowest(RecordNice, &lowest, ThreadPriority::Lowest);
            tNormal.Resume();
            tLowest.Resume();
            std::thread tReader = vthread::StartThread([&] { RecordNice(&reader); }, 5);
            tNormal.Wait(INFINITE);
            tLowest.Wait(INFINITE);
            tReader.join();
        });
        creator.join();
        ASSERT_TRUE(creatorAsSet);
        ASSERT_TRUE(loweringRefused) << "this thread could lower its nice: the case shows nothing";
        EXPECT_EQ(normal.nice.load(), base);
        EXPECT_EQ(lowest.nice.load(), base + vthread::LOWEST_NICE_STEPS);
        EXPECT_EQ(reader.nice.load(), base + 5);
    }
}

} // namespace
