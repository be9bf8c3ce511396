// Bytes shared by many sources under a bound per source and one for all: shares that no other
// source can take, the rest given out in turn, the item under way nearest whole first, and both
// bounds hard.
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

namespace {

// One step of a case: source `who` asks for bytes (its ticket is named by the step's index), the
// ticket of step `who` gives bytes back or leaves the line, source `who`'s tickets in line are
// refused or its item under way ends, or the budget closes or opens; then the steps whose tickets
// hold bytes after it.
struct Step {
    enum Op { Ask, Give, Leave, Refuse, EndItem, Close, Open } op;
    int who = 0;
    std::uint64_t bytes = 0;
    Take expect = Take::Taken; // Ask: what it gives at once
    std::vector<int> holding;
    std::uint64_t lacks = 0;   // Ask: what the item whose part it is lacks, these bytes included (0: a whole item)
};

struct Case {
    const char* name;
    std::uint64_t perSource;
    std::uint64_t all;
    std::vector<Step> steps;
};

} // namespace

TEST(ShareBudget, SharesStayTheirSourcesAndTheRestGoesInTurn)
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
        {"beyond their shares, requests are served in the order they came: a small one does not pass a large one",
         100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}},
             {Step::Ask, 2, 1, Take::Taken, {0, 1}},
             {Step::Ask, 3, 1, Take::Taken, {0, 1, 2}},
             // Shares of 16: source 2 waits for 40 beyond its share; source 3's 20 would fit but waits behind it.
             {Step::Ask, 2, 40, Take::Waiting, {0, 1, 2}},
             {Step::Ask, 3, 20, Take::Waiting, {0, 1, 2}},
             // Within its share source 3 goes at once.
             {Step::Ask, 3, 10, Take::Taken, {0, 1, 2, 5}},
             {Step::Give, 0, 30, Take::Taken, {0, 1, 2, 3, 5}},
             {Step::Give, 0, 10, Take::Taken, {0, 1, 2, 3, 4, 5}},
         }},
        {"a source that holds nothing is not kept behind those waiting beyond their shares, though its item is "
         "larger than its share; among such sources the order stays",
         100, 100,
         {
             {Step::Ask, 2, 1, Take::Taken, {0}},
             // Shares of 25: source 1's first item of 50 leaves source 2's share free.
             {Step::Ask, 1, 50, Take::Taken, {0, 1}},
             // Its second waits for the half given out in turn; source 2's next waits behind it.
             {Step::Ask, 1, 40, Take::Waiting, {0, 1}},
             {Step::Ask, 2, 30, Take::Waiting, {0, 1}},
             // Shares of 16: source 3 holds nothing, so its 20 goes past them.
             {Step::Ask, 3, 20, Take::Taken, {0, 1, 4}},
             {Step::Ask, 3, 5, Take::Waiting, {0, 1, 4}},
             // Source 1 holds nothing again: its waiting request goes first, the others in their turn.
             {Step::Give, 1, 50, Take::Taken, {0, 2, 3, 4, 5}},
         }},
        {"a source's first item waits for an earlier first item of another source that does not fit yet",
         100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}},
             {Step::Ask, 2, 45, Take::Waiting, {0}},
             // Shares of 16: source 3's 20 would fit, but source 2's first item came before it.
             {Step::Ask, 3, 20, Take::Waiting, {0}},
             {Step::Give, 0, 20, Take::Taken, {0}},
             {Step::Give, 0, 20, Take::Taken, {0, 1, 2}},
         }},
        {"items taken in parts never hold the common half between them while none of them can be made whole: the "
         "item under way that lacks least keeps what it still needs, the others take only what leaves it free",
         100, 100,
         {
             {Step::Ask, 3, 1, Take::Taken, {0}},
             // Shares of 25, then of 16: source 1's item of 60 is half taken when source 2's begins.
             {Step::Ask, 1, 30, Take::Taken, {0, 1}, 60},
             {Step::Ask, 2, 30, Take::Waiting, {0, 1}, 60},
             // Source 1's item is made whole (had source 2 taken its 30 first, neither could have been).
             {Step::Ask, 1, 30, Take::Taken, {0, 1, 3}, 30},
             {Step::Give, 1, 30, Take::Taken, {0, 2, 3}},
         }},
        {"an item that lacks much (a large frame whose bytes trickle), asked for first, keeps none of the room "
         "a smaller item under way needs, and the request of the item nearest whole is never kept behind it",
         100, 100,
         {
             {Step::Ask, 3, 1, Take::Taken, {0}},
             {Step::Ask, 1, 40, Take::Taken, {0, 1}, 100},
             {Step::Ask, 2, 30, Take::Taken, {0, 1, 2}, 40},
             // Shares of 16: the trickling item's next part would leave less than the 10 source 2 lacks.
             {Step::Ask, 1, 10, Take::Waiting, {0, 1, 2}, 60},
             {Step::Ask, 2, 10, Take::Taken, {0, 1, 2, 4}, 10},
             {Step::Give, 2, 30, Take::Taken, {0, 1, 3, 4}},
         }},
        {"an item under way that was given up keeps nothing: the requests behind it go",
         100, 100,
         {
             {Step::Ask, 3, 1, Take::Taken, {0}},
             {Step::Ask, 1, 30, Take::Taken, {0, 1}, 60},
             {Step::Ask, 2, 30, Take::Waiting, {0, 1}, 40},
             {Step::EndItem, 1, 0, Take::Taken, {0, 1, 2}},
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
        {"refusing a source's tickets takes them out of the line: the requests behind them go in their turn, "
         "and the source may ask again",
         100, 100,
         {
             {Step::Ask, 1, 60, Take::Taken, {0}},
             {Step::Ask, 2, 45, Take::Waiting, {0}},
             {Step::Ask, 3, 20, Take::Waiting, {0}},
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
            // Both bounds hold at every step.
            std::uint64_t total = 0;
            for (int source = 1; source <= 3; ++source) {
                EXPECT_LE(budget.Held(CShareBudget::Key(source)), c.perSource);
                total += budget.Held(CShareBudget::Key(source));
            }
            EXPECT_EQ(budget.HeldAll(), total);
            EXPECT_LE(total, c.all);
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
