// The least pace of a pushed frame: a frame whose bytes come far below what any device link carries
// is cut off as a silent device's is, so that the link is lost and opened again and the device's
// alarms come again. Header-only, so that the reader's rule can run without a connection (tests).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

namespace tvwire {

// Judged over the last minute of the reader's listening for the frame's bytes (the time it waited
// for them, whether they came at the end of a wait or not: a reader that was not scheduled, that
// held its device back or that waited for room did not listen), in steps of kStepMs: once a whole
// minute of listening lies behind the frame, a minute that brought less than kLeastFrameBytesPerSec
// a second on average ends it. The slowest device link served is 128 kbit/s (16,000 bytes a
// second): the least pace is a quarter of it, so an honest camera on such a link, even sharing it
// with three others, keeps its frame, while one that crawls at a few kilobytes a second (a 32 MiB
// alarm in hours) or sends a byte every few seconds is cut within a minute and a step.
class CFramePace {
public:
    static constexpr int kJudgedOverMs = 60000;
    static constexpr int kStepMs = 5000;
    static constexpr std::uint32_t kLeastFrameBytesPerSec = 4096;

    // Bytes of the frame came.
    void Came(std::uint64_t n) { m_bytes[m_step] += n; }
    // The reader listened ms for the frame's bytes and none came: false once the last minute of
    // listening brought less than the least pace (the frame is cut off).
    bool Listened(int ms)
    {
        bool bUseful = true;
        while (ms > 0) {
            const int part = std::min(ms, kStepMs - m_stepMs);
            m_stepMs += part;
            ms -= part;
            if (m_stepMs < kStepMs)
                break;
            // A step is over: the last minute is judged once there is a whole one.
            if (++m_steps >= kSteps) {
                std::uint64_t bytes = 0;
                for (std::uint64_t b : m_bytes)
                    bytes += b;
                bUseful = bUseful && bytes >= std::uint64_t(kLeastFrameBytesPerSec) * (kJudgedOverMs / 1000);
            }
            m_stepMs = 0;
            m_step = (m_step + 1) % kSteps;
            m_bytes[m_step] = 0;
        }
        return bUseful;
    }

private:
    static constexpr int kSteps = kJudgedOverMs / kStepMs;
    std::array<std::uint64_t, kSteps> m_bytes{};
    int m_step = 0;   // the step listening goes to
    int m_stepMs = 0; // listening in it
    int m_steps = 0;  // whole steps behind the frame
};

} // namespace tvwire
