// When a device's automatic alarms fall due, given the times it looks (no clock of its own): on
// the grid of its period from the first due time, a late device catches up with no more than the
// backlog allows, and what it cannot offer is counted.
#include "schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using vemu::CCaptureSchedule;
using Clock = CCaptureSchedule::Clock;
using std::chrono::milliseconds;

Clock::time_point At(std::int64_t ms)
{
    return Clock::time_point(milliseconds(ms));
}

} // namespace

// The device looks at one time and pushes at once (its pushes take no time): the alarms it takes
// then, those it skips and when the next one falls due.
TEST(CaptureSchedule, AlarmsTakenAtATime)
{
    static_assert(CCaptureSchedule::kBacklog == std::chrono::seconds(1)); // the cases' backlog
    struct Case {
        const char* what;
        std::int64_t periodMs, firstMs, atMs;
        int taken;
        std::uint64_t skipped;
        std::int64_t nextMs;
    };
    const Case cases[] = {
        {"on time", 200, 0, 0, 1, 0, 200},
        {"before its time", 200, 100, 99, 0, 0, 100},
        {"late within a period: the next stays on the grid", 200, 0, 150, 1, 0, 200},
        {"late by periods: all of them back to back", 200, 0, 650, 4, 0, 800},
        {"as late as the backlog: all of it", 200, 0, 800, 5, 0, 1000},
        {"later than the backlog: the oldest skipped", 200, 0, 1000, 5, 1, 1200},
        {"a long stall: the backlog, the rest skipped", 200, 0, 3000, 5, 11, 3200},
        {"a period longer than the backlog: the latest due", 7000, 0, 20000, 1, 2, 21000},
        {"a period not dividing the backlog", 300, 0, 1500, 3, 3, 1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCaptureSchedule s(At(c.firstMs), milliseconds(c.periodMs));
        std::uint64_t skipped = 0;
        int taken = 0;
        while (s.Take(At(c.atMs), skipped))
            ++taken;
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(s.Next(), At(c.nextMs));
    }
}

// A device at 5 alarms/s whose pushes take 30 ms, held back for 2.5 s once and for 600 ms once,
// over 10 s: every alarm of the schedule is either offered or skipped, only the stall longer than
// the backlog skips any, and once it has caught up the device is on time again.
TEST(CaptureSchedule, OverTimeEveryAlarmIsOfferedOrSkipped)
{
    constexpr std::int64_t kPeriodMs = 200, kEndMs = 10000;
    auto ms = [](Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count(); };
    CCaptureSchedule s(At(0), milliseconds(kPeriodMs));
    std::uint64_t skipped = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> taken; // due, taken at
    std::int64_t now = 0;
    while (now < kEndMs) {
        if (!s.Take(At(now), skipped)) {
            now = ms(s.Next());
            continue;
        }
        taken.emplace_back(ms(s.Next()) - kPeriodMs, now);
        if (now == 3000)
            now += 2500; // a client held this push back
        else if (now == 7000)
            now += 600;
        else
            now += 30;
    }
    EXPECT_EQ(taken.size() + skipped, std::uint64_t(kEndMs / kPeriodMs));
    // Due while the first push was held back (until 5500): 3200 to 5400; the last five of them are
    // offered, the others skipped. The 600 ms stall is within the backlog.
    EXPECT_EQ(skipped, 7u);
    for (const auto& [due, at] : taken) {
        if ((due >= 5800 && due < 7200) || due >= 7800) {
            EXPECT_EQ(at, due) << "due at " << due;
        } else if (due >= 4600 && due <= 5600) {
            EXPECT_GE(at, 5500) << "due at " << due; // the catch-up after the stall
        }
    }
    EXPECT_EQ(s.Next(), At(kEndMs));
}
