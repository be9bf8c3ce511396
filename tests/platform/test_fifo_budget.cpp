// Bytes shared by many sources under a bound per source and one for all: requests that do not fit
// wait and are served in the order they were made; one that only its own source's bound holds back
// holds up nobody; both bounds hard.
#include <vplat/fifobudget.h>
#include "wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using vplat::CFifoBudget;
using Take = CFifoBudget::Take;

namespace {

// One step of a case: source `who` asks for bytes (its ticket named by the step's index), the ticket
// of step `who` gives its bytes back or leaves the line, source `who`'s tickets are refused, the
// room behind fails or is tried again, or the budget closes or opens; then the steps whose tickets
// hold bytes after it.
struct Step {
    enum Op { Ask, Give, Leave, Refuse, Fail, Retry, Close, Open, Bounds } op;
    int who = 0;
    std::uint64_t bytes = 0;
    Take expect = Take::Taken; // Ask: what it gives at once
    std::vector<int> holding;
};

struct Case {
    const char* name;
    std::uint64_t perSource;
    std::uint64_t all;
    std::vector<Step> steps;
};

} // namespace

TEST(FifoBudget, RequestsAreServedInTheOrderTheyWereMade)
{
    const Case cases[] = {
        {"what fits is taken at once; what does not waits, and is taken once room comes back", 100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}},
             {Step::Ask, 2, 50, Take::Waiting, {0}},
             {Step::Give, 0, 0, Take::Taken, {1}},
         }},
        {"a large request that waits is passed by no smaller later one, even where that one would fit", 100, 100,
         {
             {Step::Ask, 1, 70, Take::Taken, {0}},
             {Step::Ask, 2, 60, Take::Waiting, {0}},
             {Step::Ask, 3, 10, Take::Waiting, {0}},
             {Step::Give, 0, 0, Take::Taken, {1, 2}},
         }},
        {"served in order: each request taken as soon as those before it are, the first that does not fit ends it",
         100, 100,
         {
             {Step::Ask, 1, 100, Take::Taken, {0}},
             {Step::Ask, 2, 40, Take::Waiting, {0}},
             {Step::Ask, 3, 40, Take::Waiting, {0}},
             {Step::Ask, 4, 40, Take::Waiting, {0}},
             {Step::Ask, 5, 10, Take::Waiting, {0}},
             {Step::Give, 0, 0, Take::Taken, {1, 2}},
             {Step::Give, 1, 0, Take::Taken, {2, 3, 4}},
         }},
        {"one that only its own source's bound holds back steps aside and holds up nobody", 50, 100,
         {
             {Step::Ask, 1, 50, Take::Taken, {0}},
             {Step::Ask, 1, 20, Take::Waiting, {0}},
             {Step::Ask, 2, 40, Take::Taken, {0, 2}},
             // Source 2 gives back: source 1's request, aside, still waits for its own source.
             {Step::Give, 2, 0, Take::Taken, {0}},
             {Step::Ask, 3, 30, Take::Taken, {0, 4}},
             // Source 1 gives back: its request goes back to its place and is taken.
             {Step::Give, 0, 0, Take::Taken, {1, 4}},
         }},
        {"a source's later request does not pass its own that stepped aside", 50, 100,
         {
             {Step::Ask, 1, 45, Take::Taken, {0}},
             {Step::Ask, 1, 20, Take::Waiting, {0}},
             {Step::Ask, 1, 5, Take::Waiting, {0}},
             {Step::Give, 0, 0, Take::Taken, {1, 2}},
         }},
        {"one held back by the room of all and then by its own source steps aside for those behind", 50, 100,
         {
             {Step::Ask, 2, 50, Take::Taken, {0}},
             {Step::Ask, 4, 40, Take::Taken, {0, 1}},
             {Step::Ask, 1, 10, Take::Taken, {0, 1, 2}},
             {Step::Ask, 1, 20, Take::Waiting, {0, 1, 2}},
             {Step::Ask, 1, 30, Take::Waiting, {0, 1, 2}},
             {Step::Ask, 3, 20, Take::Waiting, {0, 1, 2}},
             // Room of all comes back: source 1's first request is taken, its second would pass
             // its own bound and steps aside, and source 3's behind it goes.
             {Step::Give, 0, 0, Take::Taken, {1, 2, 3, 5}},
             // Source 1 gives back: its request is in line again, now held back by the room of all.
             {Step::Give, 2, 0, Take::Taken, {1, 3, 5}},
             {Step::Give, 1, 0, Take::Taken, {3, 4, 5}},
         }},
        {"more than a source or all may hold: never", 50, 100,
         {
             {Step::Ask, 1, 51, Take::TooLarge, {}},
             {Step::Ask, 1, 50, Take::Taken, {1}},
         }},
        {"a request that leaves lets those behind it go", 100, 100,
         {
             {Step::Ask, 1, 50, Take::Taken, {0}},
             {Step::Ask, 2, 80, Take::Waiting, {0}},
             {Step::Ask, 3, 50, Take::Waiting, {0}},
             {Step::Leave, 1, 0, Take::Taken, {0, 2}},
         }},
        {"refused requests leave the line without bytes, and those behind them go", 100, 100,
         {
             {Step::Ask, 1, 50, Take::Taken, {0}},
             {Step::Ask, 2, 80, Take::Waiting, {0}},
             {Step::Ask, 3, 50, Take::Waiting, {0}},
             {Step::Refuse, 2, 0, Take::Taken, {0, 2}},
         }},
        {"once the room behind failed nothing is taken, until bytes come back or it is tried again", 100, 100,
         {
             {Step::Ask, 1, 50, Take::Taken, {0}},
             {Step::Fail, 0, 0, Take::Taken, {0}},
             {Step::Ask, 2, 10, Take::Waiting, {0}},
             {Step::Retry, 0, 0, Take::Taken, {0, 2}},
             {Step::Fail, 0, 0, Take::Taken, {0, 2}},
             {Step::Ask, 3, 10, Take::Waiting, {0, 2}},
             {Step::Give, 2, 0, Take::Taken, {0, 5}},
         }},
        {"closed: every waiter and every ask refused; giving back goes on; opened again: taken", 100, 100,
         {
             {Step::Ask, 1, 100, Take::Taken, {0}},
             {Step::Ask, 2, 10, Take::Waiting, {0}},
             {Step::Close, 0, 0, Take::Taken, {0}},
             {Step::Ask, 3, 10, Take::Closed, {0}},
             {Step::Give, 0, 0, Take::Taken, {}},
             {Step::Open, 0, 0, Take::Taken, {}},
             {Step::Ask, 3, 10, Take::Taken, {6}},
         }},
        {"bounds that grow let waiting and aside requests go", 50, 60,
         {
             {Step::Ask, 1, 50, Take::Taken, {0}},
             {Step::Ask, 1, 10, Take::Waiting, {0}},
             {Step::Ask, 2, 20, Take::Waiting, {0}},
             {Step::Bounds, 0, 100, Take::Taken, {0, 1, 2}},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFifoBudget budget(c.perSource, c.all);
        enum class State { Waiting, Held, Out };
        std::map<int, std::unique_ptr<CFifoBudget::CTicket>> tickets;
        std::map<int, State> state;
        std::map<int, int> owner;
        std::map<int, std::uint64_t> asked;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const int step = int(i);
            SCOPED_TRACE("step " + std::to_string(step));
            switch (s.op) {
            case Step::Ask: {
                tickets[step] = std::make_unique<CFifoBudget::CTicket>();
                owner[step] = s.who;
                asked[step] = s.bytes;
                const Take t = budget.Ask(*tickets[step], CFifoBudget::Key(s.who), s.bytes);
                EXPECT_EQ(t, s.expect);
                state[step] = t == Take::Taken ? State::Held : t == Take::Waiting ? State::Waiting : State::Out;
                break;
            }
            case Step::Give:
                ASSERT_EQ(state[s.who], State::Held);
                budget.Give(CFifoBudget::Key(owner[s.who]), asked[s.who]);
                state[s.who] = State::Out;
                break;
            case Step::Leave:
                EXPECT_FALSE(budget.Leave(*tickets[s.who]));
                state[s.who] = State::Out;
                break;
            case Step::Refuse:
                budget.Refuse(CFifoBudget::Key(s.who));
                break;
            case Step::Fail:
                budget.Failed();
                break;
            case Step::Retry:
                budget.Retry();
                break;
            case Step::Close:
                budget.Close();
                break;
            case Step::Open:
                budget.Open();
                break;
            case Step::Bounds:
                budget.SetBounds(s.bytes, s.bytes);
                break;
            }
            // The tickets that hold bytes now: taken at once, or from the line meanwhile.
            std::vector<int> holding;
            std::uint64_t total = 0;
            for (auto& [k, t] : tickets) {
                if (state[k] == State::Waiting) {
                    const Take r = budget.Wait(*t, std::chrono::milliseconds(0));
                    state[k] = r == Take::Taken ? State::Held : r == Take::Waiting ? State::Waiting : State::Out;
                }
                if (state[k] == State::Held) {
                    holding.push_back(k);
                    total += asked[k];
                }
            }
            EXPECT_EQ(holding, s.holding);
            EXPECT_EQ(budget.HeldAll(), total);
            EXPECT_LE(budget.HeldAll(), budget.AllBound());
        }
    }
}

// Generated calls from many sources: after every call both bounds hold, and no request waits while
// one made after it, of another source and not held back by its own, holds bytes it took from the
// line (served in order).
TEST(FifoBudget, GeneratedCallsKeepBothBoundsAndTheOrder)
{
    std::mt19937 rng(20261218);
    for (int round = 0; round < 200; ++round) {
        const std::uint64_t perSource = 10 + rng() % 90, all = perSource + rng() % 200;
        CFifoBudget budget(perSource, all, CFifoBudget::Use::OneThread);
        struct Req {
            std::unique_ptr<CFifoBudget::CTicket> t;
            std::uint64_t key, bytes, order;
            bool held;
        };
        std::vector<Req> reqs;
        std::uint64_t order = 0;
        for (int call = 0; call < 300; ++call) {
            const int what = int(rng() % 3);
            if (what < 2 || reqs.empty()) {
                Req r{std::make_unique<CFifoBudget::CTicket>(), rng() % 6, 1 + rng() % perSource, order++, false};
                CFifoBudget::Key front = 0;
                const bool bLine = budget.Front(front);
                const Take t = budget.Ask(*r.t, r.key, r.bytes);
                ASSERT_NE(t, Take::TooLarge);
                ASSERT_FALSE(bLine && t == Take::Taken) << "a new request passed the line";
                r.held = t == Take::Taken;
                reqs.push_back(std::move(r));
            } else {
                const std::size_t i = rng() % reqs.size();
                if (reqs[i].held)
                    budget.Give(reqs[i].key, reqs[i].bytes);
                else
                    budget.Leave(*reqs[i].t);
                reqs.erase(reqs.begin() + std::ptrdiff_t(i));
            }
            std::map<std::uint64_t, std::uint64_t> bySource;
            std::uint64_t total = 0;
            for (Req& r : reqs) {
                if (!r.held && budget.Wait(*r.t, std::chrono::milliseconds(0)) == Take::Taken)
                    r.held = true;
                if (r.held) {
                    bySource[r.key] += r.bytes;
                    total += r.bytes;
                }
            }
            ASSERT_EQ(budget.HeldAll(), total);
            ASSERT_LE(total, all);
            for (const auto& [key, held] : bySource) {
                ASSERT_LE(held, perSource);
                ASSERT_EQ(budget.Held(key), held);
            }
            // A waiting request that its own source does not hold back is passed by no later
            // request of another source that holds bytes taken while it waited: the room it waits
            // for goes to it first. (Checked on the request at the front of the line.)
            CFifoBudget::Key front = 0;
            if (budget.Front(front)) {
                const Req* pFront = nullptr;
                for (const Req& r : reqs)
                    if (!r.held && r.key == front && budget.Held(r.key) + r.bytes <= perSource && (!pFront || r.order < pFront->order))
                        pFront = &r;
                if (pFront)
                    ASSERT_GT(pFront->bytes + budget.HeldAll(), all) << "the front of the line fits but waits";
            }
        }
        for (Req& r : reqs)
            if (!r.held && budget.Leave(*r.t))
                r.held = true;
        for (Req& r : reqs)
            if (r.held)
                budget.Give(r.key, r.bytes);
        ASSERT_EQ(budget.HeldAll(), 0u);
    }
}

// A ticket that waits is woken by the room made on another thread, and a closed budget lets every
// waiter go at once, without bytes.
TEST(FifoBudget, WaitersWakeWhenRoomIsMadeOrTheBudgetCloses)
{
    CFifoBudget budget(100, 100);
    CFifoBudget::CTicket first;
    ASSERT_EQ(budget.Ask(first, 1, 100), Take::Taken);
    std::atomic<int> got{-1};
    std::thread waiter([&] {
        CFifoBudget::CTicket t;
        if (budget.Ask(t, 2, 50) == Take::Waiting)
            got = int(budget.Wait(t, std::chrono::milliseconds(-1)));
    });
    EXPECT_TRUE(vtest::WaitFor([&] { return budget.WaitingCount() == 1; }));
    budget.Give(1, 50);
    waiter.join();
    EXPECT_EQ(got, int(Take::Taken));
    EXPECT_EQ(budget.Held(2), 50u);

    std::vector<std::thread> waiters;
    std::atomic<int> closed{0};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&, i] {
            CFifoBudget::CTicket t;
            if (budget.Ask(t, CFifoBudget::Key(10 + i), 30) == Take::Waiting
                && budget.Wait(t, std::chrono::milliseconds(-1)) == Take::Closed)
                ++closed;
        });
    EXPECT_TRUE(vtest::WaitFor([&] { return budget.WaitingCount() == 3; }));
    budget.Close();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(closed, 3);
    EXPECT_EQ(budget.HeldAll(), 100u);
}
