// When a device's automatic alarms fall due. Each device keeps its own schedule: every period
// from its first due time, on that grid however long the pushing of the earlier alarms took, so
// that over time it offers what its interval says.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace vemu {

class CCaptureSchedule {
public:
    using Clock = std::chrono::steady_clock;
    // A device held back (a client slow to read holds its pushes) offers the alarms that fell due
    // meanwhile back to back, but no more than this much of them: those due before are skipped, so
    // that a long stall brings no unbounded burst.
    static constexpr Clock::duration kBacklog = std::chrono::seconds(1);

    CCaptureSchedule(Clock::time_point first, Clock::duration period)
        : m_next(first), m_period(std::max(period, Clock::duration(1))),
          m_maxDue(std::max<std::int64_t>(1, kBacklog / m_period))
    {
    }

    Clock::time_point Next() const { return m_next; }

    // Takes the oldest alarm due at now that is still offered, if any (the next due time moves on
    // by one period); the due ones too old for the backlog are added to skipped first.
    bool Take(Clock::time_point now, std::uint64_t& skipped)
    {
        if (now < m_next)
            return false;
        const std::int64_t due = (now - m_next) / m_period + 1;
        if (due > m_maxDue) {
            skipped += std::uint64_t(due - m_maxDue);
            m_next += (due - m_maxDue) * m_period;
        }
        m_next += m_period;
        return true;
    }

private:
    Clock::time_point m_next;
    Clock::duration m_period;
    std::int64_t m_maxDue; // alarms offered back to back at most
};

} // namespace vemu
