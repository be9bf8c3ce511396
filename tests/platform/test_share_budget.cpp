// Bytes shared by many sources under a bound per source and one for all: shares that no other
// source can take, the rest given out in the order the items began with what each still lacks
// promised in turn, items whose bytes stopped coming giving way, and both bounds hard.
#include <vplat/sharebudget.h>
#include "wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using vplat::CShareBudget;
using Take = CShareBudget::Take;
using AfterHold = CShareBudget::AfterHold;

namespace {

// One step of a case: source `who` asks for bytes (its ticket is named by the step's index), the
// ticket of step `who` gives bytes back or leaves the line, source `who`'s tickets in line are
// refused, its item under way ends or gives back bytes, its reader listened `bytes` ms, the ticket
// of step `who` waited its hold bound (`bytes` ms beyond it), source `who` is added (and has made a
// frame whole: Prove), or the budget closes or opens; then the steps whose tickets hold bytes after
// it.
struct Step {
    enum Op { Ask, Give, GiveItem, Leave, Refuse, EndItem, Listen, Hold, Add, Prove, Close, Open } op;
    int who = 0;
    std::uint64_t bytes = 0;
    Take expect = Take::Taken; // Ask: what it gives at once; Hold: Taken for Wait, Closed for ReadPast
    std::vector<int> holding;
    std::uint64_t lacks = 0;   // Ask: what the item whose part it is lacks, these bytes included (0: a whole item)
    std::vector<int> givingWay = {}; // the sources whose item under way gives way after the step
};

struct Case {
    const char* name;
    std::uint64_t perSource;
    std::uint64_t all;
    std::vector<Step> steps;
};

constexpr int kStretch = CShareBudget::kStretchMs;

} // namespace

TEST(ShareBudget, TheRuleOfTheRoom)
{
    const Case cases[] = {
        {"a source may fill its share whatever another holds; beyond it, only what leaves the others' shares free",
         100, 100,
         {
             {Step::Ask, 1, 10, Take::Taken, {0}},
             // Two sources, shares of 25: 80 more for source 2 would leave source 1 only 10 of its share.
             {Step::Ask, 2, 80, Take::Waiting, {0}},
             {Step::Leave, 1, 0, Take::Taken, {0}},
             {Step::Ask, 2, 75, Take::Taken, {0, 3}},
             // Source 1 fills its share although all the rest is taken, and no more.
             {Step::Ask, 1, 15, Take::Taken, {0, 3, 4}},
             {Step::Ask, 1, 1, Take::Waiting, {0, 3, 4}},
             {Step::Give, 3, 1, Take::Taken, {0, 3, 4, 5}},
         }},
        {"a later item goes past an earlier one that waits only where it leaves that one all it lacks; the earlier "
         "is made whole as soon as the room comes back",
         100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}},
             {Step::Ask, 2, 1, Take::Taken, {0, 1}},
             {Step::Ask, 3, 1, Take::Taken, {0, 1, 2}},
             // Shares of 16: source 2 waits for 25 beyond its share, of which 8 are free; what source 1
             // holds comes back once handed on, so 20 more for source 3 leave it what it lacks.
             {Step::Ask, 2, 40, Take::Waiting, {0, 1, 2}},
             {Step::Ask, 3, 20, Take::Taken, {0, 1, 2, 4}},
             {Step::Give, 0, 30, Take::Taken, {0, 1, 2, 3, 4}},
         }},
        {"a later item waits where its bytes would take what an earlier item under way still lacks",
         100, 100,
         {
             {Step::Prove, 2},
             {Step::Ask, 1, 30, Take::Taken, {1}},
             // Shares of 25: source 2's frame of 60 is two thirds read.
             {Step::Ask, 2, 40, Take::Taken, {1, 2}, 60},
             {Step::Ask, 3, 30, Take::Waiting, {1, 2}},
             {Step::Ask, 2, 20, Take::Waiting, {1, 2}, 20},
             {Step::Give, 1, 30, Take::Taken, {2, 3, 4}},
         }},
        {"items taken in parts never hold the room between them while none of them can be made whole: a frame is "
         "promised what it lacks beside what the earlier ones lack, and takes only what leaves them theirs",
         50, 100,
         {
             {Step::Add, 1}, {Step::Add, 2}, {Step::Add, 3}, {Step::Add, 4},
             // Shares of 12: frames of 50, each 20 read; the third's and the fourth's 8 beyond their
             // shares would leave the first less than the 30 it lacks.
             {Step::Ask, 1, 20, Take::Taken, {4}, 50},
             {Step::Ask, 2, 20, Take::Taken, {4, 5}, 50},
             {Step::Ask, 3, 20, Take::Waiting, {4, 5}, 50},
             {Step::Ask, 4, 20, Take::Waiting, {4, 5}, 50},
             // The first is made whole and handed on, then the second; the others go in their turn.
             {Step::Ask, 1, 30, Take::Taken, {4, 5, 8}, 30},
             {Step::Give, 4, 20, Take::Taken, {5, 6, 8}},
             {Step::Give, 8, 30, Take::Taken, {5, 6}},
             {Step::Ask, 2, 30, Take::Taken, {5, 6, 11}, 30},
             {Step::Give, 5, 20, Take::Taken, {6, 7, 11}},
             {Step::Give, 11, 30, Take::Taken, {6, 7}},
         }},
        {"a large item is not passed over by smaller ones that come after it: they take only what leaves it all it "
         "lacks",
         100, 100,
         {
             {Step::Ask, 9, 50, Take::Taken, {0}},
             // Shares of 25: the large frame of 60 has 10 read.
             {Step::Ask, 1, 10, Take::Taken, {0, 1}, 60},
             // Shares of 16: 4 beyond its share leave the large frame what it lacks, once source 9's
             // bytes are back.
             {Step::Ask, 2, 20, Take::Taken, {0, 1, 2}},
             // Shares of 12: 8 more would not.
             {Step::Ask, 3, 20, Take::Waiting, {0, 1, 2}},
             {Step::Ask, 1, 30, Take::Waiting, {0, 1, 2}, 50},
             {Step::Give, 0, 50, Take::Taken, {1, 2, 3, 4}},
         }},
        {"a source that holds nothing is not kept behind sources that held bytes when their items began",
         100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}},
             {Step::Ask, 2, 1, Take::Taken, {0, 1}},
             {Step::Ask, 1, 30, Take::Waiting, {0, 1}},
             // Shares of 16: source 3 holds nothing, so its item comes first, though it came later.
             {Step::Ask, 3, 30, Take::Waiting, {0, 1}},
             {Step::Give, 0, 30, Take::Taken, {0, 1, 3}},
             {Step::Give, 0, 30, Take::Taken, {1, 2, 3}},
         }},
        {"a source whose last frame was not made whole goes behind the others until one of its frames is",
         100, 100,
         {
             {Step::Prove, 1}, {Step::Prove, 2}, {Step::Add, 3},
             {Step::Ask, 1, 30, Take::Taken, {3}, 60},
             {Step::GiveItem, 1, 30, Take::Taken, {}},
             {Step::EndItem, 1, 0, Take::Taken, {}},
             {Step::Ask, 3, 60, Take::Taken, {6}},
             // Shares of 16: source 1's next frame is behind source 2's though it began first.
             {Step::Ask, 1, 30, Take::Waiting, {6}, 30},
             {Step::Ask, 2, 30, Take::Waiting, {6}, 30},
             {Step::Give, 6, 10, Take::Taken, {6, 8}},
             {Step::Give, 6, 10, Take::Taken, {6, 7, 8}},
         }},
        {"an item whose bytes stopped coming gives its room back while another waits, not before",
         100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}, 80},
             // A stretch of its reader's listening without a byte: nobody waits yet.
             {Step::Listen, 1, kStretch, Take::Taken, {0}},
             {Step::Ask, 2, 60, Take::Waiting, {0}, 60, {1}},
             // It takes nothing more; once its reader gave the room back, the other goes.
             {Step::Ask, 1, 10, Take::GaveWay, {0}, 20, {1}},
             {Step::GiveItem, 1, 60, Take::Taken, {2}, 0, {1}},
             {Step::EndItem, 1, 0, Take::Taken, {2}},
         }},
        {"an item whose bytes paused for a while gives way while another waits; one that keeps coming does not",
         100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}, 80},
             {Step::Ask, 3, 20, Take::Taken, {0, 1}, 40},
             {Step::Ask, 2, 30, Take::Waiting, {0, 1}, 60},
             // Source 3 paused less than the pause, source 1 as long.
             {Step::Listen, 3, CShareBudget::kPauseMs - 1, Take::Taken, {0, 1}},
             {Step::Listen, 1, CShareBudget::kPauseMs, Take::Taken, {0, 1}, 0, {1}},
             {Step::GiveItem, 1, 60, Take::Taken, {1, 2}, 0, {1}},
         }},
        {"once a request has waited its hold bound, the items that hold room and come slower than half the slowest "
         "link give way; one that comes faster does not",
         100000, 200000,
         {
             {Step::Prove, 1}, {Step::Prove, 3},
             {Step::Ask, 1, 50000, Take::Taken, {2}, 90000},
             {Step::Ask, 3, 10000, Take::Taken, {2, 3}, 60000},
             // Shares of 33333: both frames are promised what they lack; source 2's request would take
             // what source 1 lacks.
             {Step::Ask, 2, 100000, Take::Waiting, {2, 3}},
             // Source 1 brings 400 bytes in every quarter second its reader listens (1.6 kB/s),
             // source 3 3,000 (12 kB/s).
             {Step::Listen, 1, 250, Take::Taken, {2, 3}}, {Step::Ask, 1, 400, Take::Taken, {2, 3, 6}, 40000},
             {Step::Listen, 3, 250, Take::Taken, {2, 3, 6}}, {Step::Ask, 3, 3000, Take::Taken, {2, 3, 6, 8}, 50000},
             {Step::Listen, 1, 250, Take::Taken, {2, 3, 6, 8}}, {Step::Ask, 1, 400, Take::Taken, {2, 3, 6, 8, 10}, 39600},
             {Step::Listen, 3, 250, Take::Taken, {2, 3, 6, 8, 10}}, {Step::Ask, 3, 3000, Take::Taken, {2, 3, 6, 8, 10, 12}, 47000},
             {Step::Listen, 1, 250, Take::Taken, {2, 3, 6, 8, 10, 12}}, {Step::Ask, 1, 400, Take::Taken, {2, 3, 6, 8, 10, 12, 14}, 39200},
             {Step::Listen, 3, 250, Take::Taken, {2, 3, 6, 8, 10, 12, 14}}, {Step::Ask, 3, 3000, Take::Taken, {2, 3, 6, 8, 10, 12, 14, 16}, 44000},
             {Step::Listen, 1, 250, Take::Taken, {2, 3, 6, 8, 10, 12, 14, 16}}, {Step::Ask, 1, 400, Take::Taken, {2, 3, 6, 8, 10, 12, 14, 16, 18}, 38800},
             {Step::Listen, 3, 250, Take::Taken, {2, 3, 6, 8, 10, 12, 14, 16, 18}}, {Step::Ask, 3, 3000, Take::Taken, {2, 3, 6, 8, 10, 12, 14, 16, 18, 20}, 41000},
             {Step::Hold, 4, 0, Take::Taken, {2, 3, 6, 8, 10, 12, 14, 16, 18, 20}, 0, {1}},
         }},
        {"a request that waited its hold bound while nothing slow holds room is read past; while a holder's bytes "
         "have paused it waits on, for a stretch at most",
         100, 100,
         {
             {Step::Prove, 1}, {Step::Prove, 2},
             {Step::Ask, 1, 50, Take::Taken, {2}, 90},
             {Step::Ask, 2, 30, Take::Waiting, {2}, 40},
             {Step::Hold, 3, 0, Take::Closed, {2}},
             {Step::Listen, 1, 100, Take::Taken, {2}},
             {Step::Hold, 3, 0, Take::Taken, {2}},
             {Step::Hold, 3, kStretch, Take::Closed, {2}},
         }},
        {"a source at its own bound waits alone: the others' requests beyond their shares go past it",
         50, 100,
         {
             {Step::Ask, 1, 50, Take::Taken, {0}},
             {Step::Ask, 1, 1, Take::Waiting, {0}},
             {Step::Ask, 2, 40, Take::Taken, {0, 2}},
             {Step::Ask, 1, 51, Take::TooLarge, {0, 2}},
             {Step::Give, 0, 50, Take::Taken, {1, 2}},
         }},
        {"a source that comes while the promises need its share's room counts once they leave it",
         100, 100,
         {
             {Step::Prove, 1},
             {Step::Ask, 1, 50, Take::Taken, {1}, 100},
             {Step::Ask, 1, 40, Take::Taken, {1, 2}, 50},
             // Source 1 lacks 10 more, promised: a second source's share of 25 would take it.
             {Step::Ask, 2, 5, Take::Waiting, {1, 2}},
             {Step::Ask, 1, 10, Take::Taken, {1, 2, 4}, 10},
             {Step::Give, 1, 50, Take::Taken, {2, 3, 4}},
         }},
        {"refusing a source's tickets takes them out of the line: the requests behind them go in their turn, "
         "and the source may ask again",
         100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}},
             {Step::Ask, 2, 45, Take::Waiting, {0}},
             {Step::Ask, 3, 30, Take::Waiting, {0}},
             {Step::Refuse, 2, 0, Take::Taken, {0, 2}},
             {Step::Ask, 2, 10, Take::Taken, {0, 2, 4}},
         }},
        {"closing refuses the waiting tickets and every request until the budget opens again",
         100, 100,
         {
             {Step::Ask, 1, 100, Take::Taken, {0}},
             {Step::Ask, 2, 10, Take::Waiting, {0}},
             {Step::Close, 0, 0, Take::Taken, {0}},
             {Step::Ask, 2, 10, Take::Closed, {0}},
             {Step::Open, 0, 0, Take::Taken, {0}},
             {Step::Give, 0, 100, Take::Taken, {}},
             {Step::Ask, 2, 10, Take::Taken, {6}},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CShareBudget budget(c.perSource, c.all);
        std::map<int, std::unique_ptr<CShareBudget::CTicket>> tickets;
        std::map<int, int> owner;           // step -> its source
        std::map<int, std::uint64_t> held;  // step -> the bytes its ticket holds
        for (int i = 0; i < int(c.steps.size()); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[std::size_t(i)];
            switch (s.op) {
            case Step::Ask: {
                tickets[i] = std::make_unique<CShareBudget::CTicket>();
                owner[i] = s.who;
                const Take t = budget.Ask(*tickets[i], CShareBudget::Key(s.who), s.bytes, s.lacks);
                EXPECT_EQ(int(t), int(s.expect));
                held[i] = t == Take::Taken ? s.bytes : 0;
                break;
            }
            case Step::Give:
                budget.Give(CShareBudget::Key(owner[s.who]), s.bytes);
                held[s.who] -= s.bytes;
                break;
            case Step::GiveItem: {
                budget.GiveItem(CShareBudget::Key(s.who), s.bytes);
                // What the source's tickets hold goes back, the latest first.
                std::uint64_t n = s.bytes;
                for (auto it = held.rbegin(); it != held.rend() && n > 0; ++it) {
                    if (owner[it->first] != s.who)
                        continue;
                    const std::uint64_t k = std::min(n, it->second);
                    it->second -= k;
                    n -= k;
                }
                break;
            }
            case Step::Leave:
                EXPECT_FALSE(budget.Leave(*tickets[s.who]));
                break;
            case Step::Refuse:
                budget.Refuse(CShareBudget::Key(s.who));
                for (auto& [step, ticket] : tickets) {
                    if (owner[step] == s.who && held[step] == 0) {
                        EXPECT_EQ(int(budget.Wait(*ticket, std::chrono::milliseconds(0))), int(Take::Closed));
                    }
                }
                break;
            case Step::EndItem:
                budget.EndItem(CShareBudget::Key(s.who));
                break;
            case Step::Listen:
                budget.Listened(CShareBudget::Key(s.who), int(s.bytes));
                break;
            case Step::Hold:
                EXPECT_EQ(int(budget.HoldPassed(*tickets[s.who], int(s.bytes))),
                          int(s.expect == Take::Taken ? AfterHold::Wait : AfterHold::ReadPast));
                break;
            case Step::Add:
                budget.AddSource(CShareBudget::Key(s.who));
                break;
            case Step::Prove: {
                // An added source that has made a frame whole (its frames keep their turn).
                budget.AddSource(CShareBudget::Key(s.who));
                CShareBudget::CTicket t;
                EXPECT_EQ(budget.Ask(t, CShareBudget::Key(s.who), 1, 1), Take::Taken);
                budget.Give(CShareBudget::Key(s.who), 1);
                break;
            }
            case Step::Close:
                budget.Close();
                break;
            case Step::Open:
                budget.Open();
                break;
            }
            // The tickets in line that this step gave their bytes.
            for (auto& [step, ticket] : tickets)
                if (held[step] == 0 && budget.Wait(*ticket, std::chrono::milliseconds(0)) == Take::Taken)
                    held[step] = c.steps[std::size_t(step)].bytes;
            std::vector<int> holding;
            for (const auto& [step, bytes] : held)
                if (bytes > 0)
                    holding.push_back(step);
            EXPECT_EQ(holding, s.holding);
            std::vector<int> giving;
            for (int source = 1; source <= 9; ++source)
                if (budget.GivingWay(CShareBudget::Key(source)))
                    giving.push_back(source);
            EXPECT_EQ(giving, s.givingWay);
            // Both bounds hold at every step, and every promise fits.
            std::uint64_t total = 0;
            for (int source = 1; source <= 9; ++source) {
                EXPECT_LE(budget.Held(CShareBudget::Key(source)), c.perSource);
                total += budget.Held(CShareBudget::Key(source));
            }
            EXPECT_EQ(budget.HeldAll(), total);
            EXPECT_LE(total, c.all);
            for (const auto& item : budget.Look().items) {
                if (item.promised) {
                    EXPECT_LE(item.need, item.avail) << "source " << item.key;
                }
            }
        }
        // What waits leaves with its ticket; what is held goes back.
        tickets.clear();
        for (const auto& [step, bytes] : held)
            budget.Give(CShareBudget::Key(owner[step]), bytes);
        EXPECT_EQ(budget.HeldAll(), 0u);
        EXPECT_EQ(budget.WaitingCount(), 0);
    }
}

// A ticket that waits is woken by the room made on another thread, and a closed budget lets every
// waiter go at once, without bytes.
TEST(ShareBudget, WaitersWakeWhenRoomIsMadeOrTheBudgetCloses)
{
    CShareBudget budget(100, 100);
    CShareBudget::CTicket first;
    ASSERT_EQ(budget.Ask(first, 1, 100), Take::Taken);
    std::atomic<int> got{-1};
    std::thread waiter([&] {
        CShareBudget::CTicket t;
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
            CShareBudget::CTicket t;
            if (budget.Ask(t, CShareBudget::Key(10 + i), 30) == Take::Waiting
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
