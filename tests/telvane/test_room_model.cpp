// The alarm channels' common room under generated schedules: sources that send at their link's
// speed, slowly, in bursts, never their last bytes, or that vanish, read by readers that follow the
// alarm reader's rules (room asked for the bytes that came, a step at a time; the hold bound; giving
// way; the frame bound; the least pace), on a fake clock. After every step of the clock the
// properties of the room are checked:
//   bounded          what is held never passes the bounds, and is what the readers hold;
//   nothing locks    every promised frame can be made whole from what is free and what the frames
//                    promised before it give back; while a request waits, something is promised,
//                    on its way back, or handed on soon;
//   not passed over  a frame whose bytes keep coming at its link's speed is delivered, whatever its
//                    size and however many smaller frames come meanwhile (in schedules whose honest
//                    frames fit the room together: beyond that, the room is short, not unfair);
//   no stalled room  no frame that stopped coming at a useful pace keeps room while another waits,
//                    and a frame that gives way brought no more than any other that holds room;
//   least pace       a frame that brings less than the least pace over a minute is cut off.
// The schedules are generated from seeds: VISAGIO_ROOM_SCHEDULES sets how many (default below);
// the cases that found faults stay as seeds of their own.
#include <vplat/sharebudget.h>
#include "telvane_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using vplat::CShareBudget;
using Take = CShareBudget::Take;

namespace {

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kKiB = 1u << 10;
constexpr std::uint64_t kPerSource = 32 * kMiB; // the library's bounds
constexpr std::uint64_t kAll = 64 * kMiB;
constexpr std::uint64_t kStep = 256 * kKiB;      // the reader's step
constexpr std::uint64_t kSocket = 6 * kMiB;      // what a connection holds unread at most
constexpr int kTickMs = 50;
constexpr int kHoldMs = 5000;
constexpr int kFrameMs = 5000;
constexpr int kReconnectMs = 1000;

enum class Kind {
    Honest,    // at its link's speed, frames on a schedule
    Bursty,    // honest, in bursts with short pauses (under half a stretch)
    Slow,      // honest on a slow link (16 KB/s and up)
    Vanisher,  // honest until its connection ends in a frame, then back after a second
    Trickler,  // a frame's first part at link speed, then a byte every 3 s
    Staller,   // all but the frame's last bytes, then nothing or a byte every 3 s
    SlowLiar,  // a large frame at 1-8 KiB/s
};

bool IsHonest(Kind k) { return k == Kind::Honest || k == Kind::Bursty || k == Kind::Slow || k == Kind::Vanisher; }

const char* Name(Kind k)
{
    switch (k) {
    case Kind::Honest: return "honest";
    case Kind::Bursty: return "bursty";
    case Kind::Slow: return "slow";
    case Kind::Vanisher: return "vanisher";
    case Kind::Trickler: return "trickler";
    case Kind::Staller: return "staller";
    case Kind::SlowLiar: return "slow liar";
    }
    return "?";
}

enum class Loss { None, Room, GaveWay, Cut };

// One device with its connection and the reader of its alarm channel.
struct Source {
    CShareBudget::Key key = 0;
    Kind kind = Kind::Honest;
    double rate = 0;               // bytes a second of its link
    std::uint64_t frameBytes = 0;  // honest: each frame; misbehaving: the length it claims
    int intervalMs = 0;            // honest: a frame every interval
    std::uint64_t shortBy = 0;     // staller: the bytes it never sends
    std::uint64_t firstPart = 0;   // trickler: sent at link speed
    bool trickleAfter = false;     // staller: a byte every 3 s once stalled (else none)
    int startMs = 0;               // added to the room then
    int phaseMs = 0;               // its first frame begins this long after
    int vanishAtMs = -1;           // vanisher: its connection ends in a frame then

    // The device: the frame it sends, what of it went into the connection.
    bool added = false;
    bool up = false;
    int upAtMs = 0;
    std::uint64_t sendLen = 0;     // 0: no frame under way
    std::uint64_t sent = 0;
    double credit = 0;             // bytes its link may still send this tick
    int nextFrameMs = 0;
    int lastByteMs = 0;            // trickle: when it last sent a byte
    std::uint64_t sock = 0;        // in the connection, unread

    // The reader.
    bool inFrame = false;
    std::uint64_t len = 0, got = 0, held = 0;
    bool keep = true;
    Loss cause = Loss::None;
    std::unique_ptr<CShareBudget::CTicket> ticket;
    std::uint64_t want = 0;
    int roomWaitMs = 0;
    int roomWaitAllMs = 0;
    bool discarding = false;
    int silentMs = 0;
    tvwire::CFramePace pace;
    int frameListenedMs = 0;
    int trickleListenedMs = 0;     // listening since the device began to trickle or stall
    std::uint64_t frameBrought = 0;
    int frameBeganMs = 0;
    struct Whole {
        std::uint64_t bytes;
        int dueMs;
    };
    std::deque<Whole> backlog;
    int deliverMs = 0;             // how long its deliverer takes over a frame

    // What became of its frames.
    int begun = 0, delivered = 0, lostCut = 0, cutSlow = 0;
};

struct Schedule {
    std::uint64_t seed = 0;
    int durationMs = 0;
    bool honestFit = false; // the honest sources' frames are to be delivered
    bool cameras = false;   // cameras beside one kind of misbehaving device
    std::vector<Source> sources;
};

std::string Describe(const Schedule& sch)
{
    std::ostringstream o;
    o << "seed " << sch.seed << ", " << sch.sources.size() << " sources, " << sch.durationMs / 1000 << " s"
      << (sch.cameras ? ", cameras" : sch.honestFit ? ", fit" : ", free") << ":";
    for (const Source& s : sch.sources)
        o << " [" << Name(s.kind) << " " << s.frameBytes / kKiB << " KiB @" << std::uint64_t(s.rate) / 1000 << " kB/s"
          << (s.startMs ? " from " + std::to_string(s.startMs) + " ms" : "") << "]";
    return o.str();
}

// Three kinds of schedule:
// - free: any mix of sources and sizes (the room may be short: frames are then read past for want
//   of room, and the properties but the honest frames' delivery are checked);
// - fit: the honest frames, and what the misbehaving sources send at their link's speed (a frame
//   that comes at link speed is load like any other until it stops), fit the common half together;
// - cameras: cameras of frames up to a few megabytes at LAN speed on their own clocks, their frames
//   within a quarter of the room together, beside one device whose largest frame stalls short of
//   its end, or up to 32 that trickle the largest frames after their first megabyte, or slow
//   devices: what misbehaving devices hold must cost the cameras nothing.
// In the last two every honest frame is delivered.
Schedule Generate(std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto chance = [&](double p) { return pick(0, 1) < p; };
    auto logPick = [&](double lo, double hi) { return std::exp(pick(std::log(lo), std::log(hi))); };
    Schedule sch;
    sch.seed = seed;
    const double kind = pick(0, 1);
    sch.cameras = kind < 0.3;
    sch.honestFit = kind < 0.8;
    const int nSources = sch.cameras ? int(pick(8, 65)) : chance(0.15) ? int(pick(40, 101)) : int(pick(1, 24));
    sch.durationMs = nSources > 40 ? 40000 : int(pick(30000, 150000));
    const double misbehaving = pick(0, 0.6);
    const int camerasMisbehaving = int(pick(0, 3)); // one staller, tricklers, slow devices
    const int tricklers = int(pick(1, 33));
    std::uint64_t honestBytes = 0, fastBytes = 0;
    int stallers = 0;
    for (int i = 0; i < nSources; ++i) {
        Source s;
        s.key = std::uint64_t(i + 1);
        s.startMs = !sch.cameras && chance(0.2) ? int(pick(0, sch.durationMs / 2)) / kTickMs * kTickMs : 0;
        s.deliverMs = chance(0.1) ? int(pick(100, 400)) : int(pick(0, 60));
        // Devices capture on their own clocks: the first frame of each comes at its own time.
        s.phaseMs = int(pick(0, 2000));
        bool bMisbehaves = chance(misbehaving);
        if (sch.cameras)
            bMisbehaves = camerasMisbehaving == 0 ? i == 0
                          : camerasMisbehaving == 1 ? i < std::min(tricklers, nSources / 2)
                                                    : chance(0.3);
        if (bMisbehaves) {
            int k = int(pick(0, 3));
            if (sch.cameras)
                k = camerasMisbehaving == 0 ? 1 : camerasMisbehaving == 1 ? 0 : 2;
            else if (k == 1 && sch.honestFit && stallers >= 3)
                k = 0; // stallers hold the line one after another
            stallers += k == 1 ? 1 : 0;
            s.kind = k == 0 ? Kind::Trickler : k == 1 ? Kind::Staller : Kind::SlowLiar;
            s.frameBytes = sch.cameras && k < 2 ? kPerSource : std::uint64_t(logPick(double(64 * kKiB), double(kPerSource)));
            // Where the honest frames are to be delivered, what misbehaving sources send at their
            // link's speed comes at a LAN's (a large frame that comes slowly is honest load: the
            // frames behind it wait their turn, beyond the hold bound if it is large enough).
            s.rate = s.kind == Kind::SlowLiar ? pick(1024, 7000) : sch.honestFit ? logPick(2e7, 1e8) : logPick(1e6, 1e8);
            s.firstPart = sch.cameras ? kMiB : std::uint64_t(pick(0, double(s.frameBytes)));
            s.shortBy = sch.cameras ? 64 * kKiB
                                    : std::max<std::uint64_t>(1, std::uint64_t(pick(1, double(std::min(s.frameBytes, 64 * kKiB)))));
            s.trickleAfter = sch.cameras || chance(0.5);
            s.intervalMs = 1000;
            fastBytes += s.kind == Kind::Trickler ? s.firstPart : s.kind == Kind::Staller ? s.frameBytes : 0;
        } else {
            const int k = int(pick(0, 10));
            s.kind = sch.cameras ? (k < 8 ? Kind::Honest : Kind::Vanisher)
                                 : k < 5 ? Kind::Honest : k < 7 ? Kind::Bursty : k < 9 ? Kind::Slow : Kind::Vanisher;
            s.rate = s.kind == Kind::Slow ? logPick(16000, 400000) : sch.cameras ? logPick(2e7, 2e8) : logPick(2e6, 2e8);
            // Large frames are rarer, as on cameras; on a slow link a frame takes at most a minute.
            s.frameBytes = std::uint64_t(sch.cameras ? logPick(double(64 * kKiB), double(3 * kMiB))
                                         : chance(0.1) ? logPick(double(4 * kMiB), double(kPerSource))
                                                       : logPick(double(8 * kKiB), double(3 * kMiB)));
            if (s.kind == Kind::Slow)
                s.frameBytes = std::min<std::uint64_t>(s.frameBytes, std::uint64_t(s.rate * 60));
            s.intervalMs = int(std::max(pick(sch.cameras ? 1000 : 200, 6000), 1000.0 * double(s.frameBytes) / s.rate * 1.5));
            if (s.kind == Kind::Vanisher)
                s.vanishAtMs = int(pick(1000, sch.durationMs));
            // Where the honest frames are to be delivered, the deliverer keeps up with its source.
            if (sch.honestFit)
                s.deliverMs = std::min(s.deliverMs, s.intervalMs / 4);
            honestBytes += s.frameBytes;
        }
        sch.sources.push_back(std::move(s));
    }
    // Scaled to fit: the cameras' frames within a quarter of the room; in a fitting schedule the
    // honest frames and the misbehaving sources' fast parts within the common half together.
    const std::uint64_t honestRoom = sch.cameras ? kAll / 4 : kAll / 2;
    const std::uint64_t all = sch.cameras ? honestBytes : honestBytes + fastBytes;
    if (sch.honestFit && all > honestRoom) {
        const double scale = double(honestRoom) / double(all);
        for (Source& s : sch.sources) {
            if (IsHonest(s.kind))
                s.frameBytes = std::max<std::uint64_t>(kKiB, std::uint64_t(double(s.frameBytes) * scale));
            if (sch.cameras)
                continue;
            if (s.kind == Kind::Staller) {
                s.frameBytes = std::max<std::uint64_t>(kKiB, std::uint64_t(double(s.frameBytes) * scale));
                s.shortBy = std::min(s.shortBy, s.frameBytes / 2);
            }
            if (s.kind == Kind::Trickler)
                s.firstPart = std::uint64_t(double(s.firstPart) * scale);
        }
    }
    return sch;
}

class CModel {
public:
    explicit CModel(Schedule sch) : m_budget(kPerSource, kAll, CShareBudget::Use::OneThread), m_sch(std::move(sch)) {}

    void Run()
    {
        for (m_now = 0; m_now < m_sch.durationMs + 60000 && !::testing::Test::HasFailure(); m_now += kTickMs) {
            const bool bDraining = m_now >= m_sch.durationMs; // honest sources begin no new frame
            for (Source& s : m_sch.sources) {
                Device(s, bDraining);
                Reader(s);
                Deliverer(s);
            }
            Check();
        }
        Final();
    }

private:
    // ---- the device side
    void Device(Source& s, bool bDraining)
    {
        if (m_now < s.startMs)
            return;
        if (!s.added) {
            s.added = true;
            m_budget.AddSource(s.key);
            Verify("AddSource", s);
            s.up = true;
            s.nextFrameMs = m_now + s.phaseMs;
        }
        if (!s.up) {
            if (m_now < s.upAtMs)
                return;
            s.up = true; // the link is open again: a device begins a new frame
            s.sendLen = 0;
            s.nextFrameMs = m_now;
        }
        s.credit = std::min(s.credit + s.rate * kTickMs / 1000.0, s.rate * kTickMs / 1000.0 * 4 + 1);
        if (s.sendLen == 0) {
            const bool bHonest = IsHonest(s.kind);
            if (m_now < s.nextFrameMs || (bHonest && bDraining))
                return;
            s.sendLen = s.frameBytes;
            s.sent = 0;
            s.nextFrameMs = m_now + s.intervalMs;
            s.lastByteMs = m_now;
        }
        if (s.kind == Kind::Vanisher && s.vanishAtMs >= 0 && m_now >= s.vanishAtMs && s.sent > 0) {
            s.vanishAtMs = -1;
            ConnectionEnds(s);
            return;
        }
        std::uint64_t may = std::uint64_t(s.credit);
        switch (s.kind) {
        case Kind::Bursty:
            if ((m_now / 100) % 4 == 3)
                may = 0; // a pause of 100 ms in every 400
            break;
        case Kind::Trickler:
        case Kind::Staller:
            if (s.sent >= SentFast(s)) {
                // A byte every 3 s (the staller's, in one schedule in two, none at all).
                may = (s.kind == Kind::Trickler || s.trickleAfter) && m_now - s.lastByteMs >= 3000 ? 1 : 0;
                if (may)
                    s.lastByteMs = m_now;
            } else {
                may = std::min<std::uint64_t>(may, SentFast(s) - s.sent);
            }
            break;
        default:
            break;
        }
        const std::uint64_t n = std::min({may, s.sendLen - s.sent, kSocket - std::min(kSocket, s.sock)});
        s.sent += n;
        s.sock += n;
        s.credit -= double(n);
        if (s.sent == s.sendLen)
            s.sendLen = 0; // sent whole: the reader sees the next frame's header after it
    }

    // What a trickler or a staller sends at its link's speed.
    static std::uint64_t SentFast(const Source& s)
    {
        return s.kind == Kind::Trickler ? s.firstPart : s.frameBytes - std::min(s.frameBytes, s.shortBy);
    }

    // ---- the reader side, as the alarm reader does it
    void Reader(Source& s)
    {
        if (!s.up)
            return;
        for (int guard = 0; guard < 1000; ++guard) {
            if (s.ticket) {
                m_budget.Came(*s.ticket, std::min(s.sock, s.len - s.got));
                Verify("Came", s);
                const Take t = m_budget.Wait(*s.ticket, std::chrono::milliseconds(0));
                if (t != Take::Waiting) {
                    if (!Decided(s, t))
                        return;
                    continue;
                }
                // Still waiting: the hold bound of this reader's waiting, counted anew when the line
                // before it moved.
                s.roomWaitMs = m_budget.LineMoved(*s.ticket) ? 0 : s.roomWaitMs + kTickMs;
                s.roomWaitAllMs += kTickMs;
                const int overMs = CShareBudget::HoldOver(s.roomWaitMs, s.roomWaitAllMs, kHoldMs);
                if (s.discarding || overMs >= 0) {
                    const bool bWait = !s.discarding && m_budget.HoldPassed(*s.ticket, overMs) == CShareBudget::AfterHold::Wait;
                    Verify("HoldPassed", s);
                    if (bWait)
                        return;
                    if (!s.discarding)
                        ReadPastIsJustified(s);
                    if (m_budget.Leave(*s.ticket)) {
                        Took(s);
                        continue;
                    }
                    s.ticket.reset();
                    s.discarding = true;
                    GiveUp(s, Loss::Room);
                    continue;
                }
                return;
            }
            if (s.inFrame && s.keep && m_budget.GivingWay(s.key)) {
                GiveUp(s, Loss::GaveWay);
                continue;
            }
            if (s.sock == 0) {
                if (!s.inFrame)
                    return;
                // Listening for the frame's bytes.
                m_budget.Listened(s.key, kTickMs);
                Verify("Listened", s);
                s.frameListenedMs += kTickMs;
                if (s.sent > 0 && s.sent >= SentFast(s) && (s.kind == Kind::Trickler || s.kind == Kind::Staller))
                    s.trickleListenedMs += kTickMs;
                s.silentMs += kTickMs;
                if (!s.pace.Listened(kTickMs)) {
                    ++s.cutSlow;
                    LinkLost(s, Loss::Cut);
                } else if (s.silentMs >= kFrameMs) {
                    LinkLost(s, Loss::Cut);
                }
                return;
            }
            if (!s.inFrame) {
                // The header came: a frame begins (its length is the device's).
                s.inFrame = true;
                s.len = s.frameBytes;
                s.got = s.held = 0;
                s.keep = s.len <= kPerSource;
                s.cause = Loss::None;
                s.silentMs = 0;
                s.pace = {};
                s.frameListenedMs = 0;
                s.trickleListenedMs = 0;
                s.frameBrought = 0;
                s.frameBeganMs = m_now;
                ++s.begun;
            }
            const std::uint64_t ready = std::min(s.sock, s.len - s.got);
            const std::uint64_t want = std::min(ready, kStep);
            s.silentMs = 0;
            s.pace.Came(want);
            s.frameBrought += want;
            if (s.keep) {
                s.ticket = std::make_unique<CShareBudget::CTicket>();
                s.want = want;
                const Take t = m_budget.Ask(*s.ticket, s.key, want, s.len - s.got, ready);
                Verify("Ask", s);
                if (t != Take::Waiting) {
                    if (!Decided(s, t))
                        return;
                    continue;
                }
                if (s.discarding) { // a link that discards keeps only what finds room at once
                    if (m_budget.Leave(*s.ticket)) {
                        Took(s);
                        continue;
                    }
                    s.ticket.reset();
                    GiveUp(s, Loss::Room);
                    continue;
                }
                return;
            }
            s.sock -= want; // read past
            s.got += want;
            FrameEnds(s);
        }
        ADD_FAILURE() << "the reader did not settle in a step";
    }

    // A request that left the line: its bytes taken, or its frame given way (false: refused, which
    // never happens while the link runs).
    bool Decided(Source& s, Take t)
    {
        if (t == Take::Taken) {
            Took(s);
            return true;
        }
        if (t == Take::GaveWay) {
            s.ticket.reset();
            GiveUp(s, Loss::GaveWay);
            return true;
        }
        ADD_FAILURE() << "source " << s.key << "'s request of " << s.want << " bytes was refused (" << int(t) << ")";
        return false;
    }

    void Took(Source& s)
    {

        s.ticket.reset();
        s.sock -= s.want;
        s.got += s.want;
        s.held += s.want;
        s.roomWaitMs = 0;
        s.roomWaitAllMs = 0;
        FrameEnds(s);
    }

    // The frame is kept no more: its room goes back and the rest is read past.
    void GiveUp(Source& s, Loss cause)
    {
        GiveBackItem(s);
        s.keep = false;
        s.cause = cause;
        FrameEnds(s);
    }

    // The frame's room goes back and it lacks nothing more.
    void GiveBackItem(Source& s)
    {
        m_budget.GiveItem(s.key, s.held);
        Verify("GiveItem", s);
        s.held = 0;
        m_budget.EndItem(s.key);
        Verify("EndItem", s);
    }

    void FrameEnds(Source& s)
    {
        if (s.got < s.len)
            return;
        s.inFrame = false;
        if (s.keep) {
            m_budget.EndItem(s.key);
            Verify("EndItem", s);
            s.discarding = false;
            s.backlog.push_back({s.held, m_now + s.deliverMs});
            s.held = 0;
            return;
        }
        Lost(s, s.cause == Loss::None ? Loss::Room : s.cause);
    }

    void Lost(Source& s, Loss cause)
    {
        if (cause == Loss::Cut)
            ++s.lostCut;
        if (IsHonest(s.kind) && m_sch.honestFit && cause != Loss::Cut)
            ADD_FAILURE() << Name(s.kind) << " source " << s.key << " lost a frame of " << s.len << " bytes ("
                          << (cause == Loss::Room ? "read past for want of room" : "gave way") << ") at " << m_now
                          << " ms, after " << m_now - s.frameBeganMs << " ms, " << s.frameListenedMs
                          << " ms of listening and " << s.frameBrought << " bytes\n"
                          << Dump();
    }

    // Every promise still fits after each call into the room (not only after each step).
    void Verify(const char* what, const Source& s)
    {
        for (const auto& i : m_budget.Look().items)
            if (i.promised && i.need > i.avail)
                ADD_FAILURE() << "after " << what << " of source " << s.key << " at " << m_now << " ms, the promise of source "
                              << i.key << " no longer fits:\n" << Dump();
    }

    std::string Dump() const
    {
        const CShareBudget::View v = m_budget.Look();
        std::ostringstream o;
        o << "room: share " << v.share << ", free " << v.free << ", held " << v.heldAll << ", counted " << v.counted << "\n";
        for (const auto& i : v.items) {
            const Source& s = m_sch.sources[std::size_t(i.key - 1)];
            o << "  " << Name(s.kind) << " " << i.key << ": held " << m_budget.Held(i.key) << (i.promised ? " promised" : "")
              << (i.givingWay ? " giving way" : "") << (i.waiting ? " waiting" : "") << (i.stalled ? " stalled" : "")
              << ", need " << i.need << ", avail " << i.avail << ", brought " << i.brought << ", frame " << s.got << "/"
              << s.len << ", socket " << s.sock << ", backlog " << s.backlog.size() << "\n";
        }
        for (const Source& s : m_sch.sources)
            if (m_budget.Held(s.key) && std::none_of(v.items.begin(), v.items.end(), [&](const auto& i) { return i.key == s.key; }))
                o << "  " << Name(s.kind) << " " << s.key << ": held " << m_budget.Held(s.key) << " (no item), backlog "
                  << s.backlog.size() << "\n";
        return o.str();
    }

    // The connection ended in a frame (the device's doing).
    void ConnectionEnds(Source& s)
    {
        s.sock = 0;
        if (s.inFrame)
            LinkLost(s, Loss::Cut);
        else
            Down(s);
    }

    void LinkLost(Source& s, Loss cause)
    {
        if (s.ticket) {
            if (m_budget.Leave(*s.ticket))
                s.held += s.want;
            s.ticket.reset();
        }
        GiveBackItem(s);
        s.inFrame = false;
        Lost(s, cause);
        Down(s);
    }

    void Down(Source& s)
    {
        s.up = false;
        s.upAtMs = m_now + kReconnectMs;
        s.sock = 0;
        s.sendLen = 0;
        s.roomWaitMs = 0;
        s.roomWaitAllMs = 0;
        s.discarding = false;
    }

    void Deliverer(Source& s)
    {
        while (!s.backlog.empty() && s.backlog.front().dueMs <= m_now) {
            m_budget.Give(s.key, s.backlog.front().bytes);
            // A frame handed on starts the hold anew, and a link that discarded waits for room again.
            s.roomWaitMs = 0;
            s.roomWaitAllMs = 0;
            s.discarding = false;
            Verify("Give", s);
            s.backlog.pop_front();
            ++s.delivered;
            // The next frame of the backlog is handed on after it.
            if (!s.backlog.empty())
                s.backlog.front().dueMs = std::max(s.backlog.front().dueMs, m_now + s.deliverMs);
        }
    }

    // ---- the properties, after every step
    void Check()
    {
        const CShareBudget::View v = m_budget.Look();
        std::uint64_t readers = 0;
        for (const Source& s : m_sch.sources) {
            std::uint64_t mine = s.held;
            for (const auto& w : s.backlog)
                mine += w.bytes;
            // A request in line may have been given its bytes meanwhile: its reader takes them next.
            const std::uint64_t held = m_budget.Held(s.key);
            ASSERT_LE(held, kPerSource) << "source " << s.key << " at " << m_now << " ms";
            ASSERT_TRUE(held == mine || (s.ticket && held == mine + s.want))
                << "source " << s.key << " holds " << held << " bytes, its reader " << mine << ", at " << m_now << " ms";
            readers += held;
        }
        ASSERT_LE(v.heldAll, kAll) << "at " << m_now << " ms";
        ASSERT_EQ(v.heldAll, readers) << "at " << m_now << " ms";

        bool bWaits = false, bPromised = false, bGiving = false;
        for (const auto& i : v.items) {
            if (i.promised) {
                ASSERT_LE(i.need, i.avail) << "a promise no longer fits: source " << i.key << " at " << m_now << " ms";
            }
            bWaits |= i.waiting;
            bPromised |= i.promised && !i.givingWay;
            bGiving |= i.givingWay;
        }
        bool bBacklog = false;
        for (const Source& s : m_sch.sources)
            bBacklog |= !s.backlog.empty();
        if (bWaits) {
            ASSERT_TRUE(bPromised || bGiving || bBacklog || AllWithinOwn(v))
                << "a request waits and nothing can be made whole: at " << m_now << " ms";
        }

        // No stalled frame keeps room while another waits.
        int waiting = 0;
        for (const auto& i : v.items)
            waiting += i.waiting ? 1 : 0;
        for (const auto& i : v.items) {
            const bool bHolds = (i.promised && i.need > 0) || HeldBeyondShare(i.key, v.share);
            if (i.parts && i.stalled && bHolds && !i.givingWay) {
                ASSERT_EQ(waiting - (i.waiting ? 1 : 0), 0)
                    << "source " << i.key << " stalled and keeps room while others wait, at " << m_now << " ms";
            }
        }
        // The least pace: a frame that trickles is cut within a minute and a step of listening.
        for (const Source& src : m_sch.sources) {
            if (src.inFrame) {
                ASSERT_LE(src.trickleListenedMs, tvwire::CFramePace::kJudgedOverMs + tvwire::CFramePace::kStepMs + kTickMs)
                    << Name(src.kind) << " source " << src.key << " at " << m_now << " ms";
            }
        }
    }

    // A frame read past for want of room: nothing that holds room has stopped coming or comes
    // slower than half the slowest link (those would have given way).
    void ReadPastIsJustified(const Source& s)
    {
        const CShareBudget::View v = m_budget.Look();
        for (const auto& i : v.items) {
            const bool bHolds = (i.promised && i.need > 0) || HeldBeyondShare(i.key, v.share);
            if (i.key != s.key && i.parts && bHolds && !i.waiting && !i.givingWay && (i.stalled || i.slow))
                ADD_FAILURE() << "source " << s.key << " was read past for want of room at " << m_now
                              << " ms while source " << i.key << " holds room and "
                              << (i.stalled ? "stalled" : "comes slowly") << ":\n"
                              << Dump();
        }
    }

    bool HeldBeyondShare(CShareBudget::Key key, std::uint64_t share) const { return m_budget.Held(key) > share; }

    // Every waiting request waits for its own source's bytes to go back.
    bool AllWithinOwn(const CShareBudget::View& v) const
    {
        for (const auto& i : v.items)
            if (i.waiting && m_budget.Held(i.key) + kStep <= kPerSource)
                return false;
        return true;
    }

    void Final()
    {
        if (::testing::Test::HasFailure())
            return;
        for (const Source& s : m_sch.sources) {
            if (IsHonest(s.kind) && m_sch.honestFit) {
                // Every frame it began was delivered or (the vanisher's) cut off by its device; the
                // minute after the schedule was enough for those under way.
                EXPECT_EQ(s.begun, s.delivered + s.lostCut + (s.inFrame ? 1 : 0) + int(s.backlog.size()))
                    << Name(s.kind) << " source " << s.key;
                EXPECT_FALSE(s.inFrame) << Name(s.kind) << " source " << s.key << " still reads a frame of " << s.len
                                        << " bytes, " << s.got << " read";
                EXPECT_EQ(s.cutSlow, 0) << Name(s.kind) << " source " << s.key << " was cut as too slow";
            }
        }
    }

    CShareBudget m_budget; // outlives the tickets of the schedule's readers
    Schedule m_sch;
    int m_now = 0;
};

} // namespace

namespace {

int SchedulesToRun()
{
    const char* text = std::getenv("VISAGIO_ROOM_SCHEDULES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 300;
}

std::uint64_t FirstSchedule()
{
    const char* text = std::getenv("VISAGIO_ROOM_FIRST");
    return text ? std::strtoull(text, nullptr, 10) : 0;
}

void RunSchedule(std::uint64_t seed)
{
    // VISAGIO_ROOM_SEED runs the one schedule of that seed (as a failure names it).
    if (const char* only = std::getenv("VISAGIO_ROOM_SEED"); only && std::strtoull(only, nullptr, 10) != seed)
        return;
    Schedule sch = Generate(seed);
    SCOPED_TRACE(Describe(sch));
    CModel(std::move(sch)).Run();
}

} // namespace

// The schedules that found faults: in the former rule (the frame nearest whole keeps what it lacks),
// cameras read past for want of room while a device whose largest frame stalled short of its end
// held the common room; in earlier forms of this rule, a frame's backlog counted as coming
// back only after its source's next frame; a source counted for the shares while the room was all
// held; frames waiting beyond the hold bound behind slow sources' promises and stalled frames; a
// nearly whole frame kept waiting by a large frame's promise on a slower link; slow sources given
// way one at a time, each restarting the waiting frame's hold bound.
TEST(RoomModel, TheSchedulesThatFoundFaultsKeepTheRoomsProperties)
{
    for (const std::uint64_t seed : {205895ull, 1148256ull, 1164094ull, 2241078ull, 39596ull, 166300ull, 451384ull,
                                     475141ull, 793301664ull, 793444206ull, 1536287ull, 1585613452ull, 3175336864ull,
                                     4757149195ull})
        RunSchedule(seed);
}

TEST(RoomModel, GeneratedSchedulesKeepTheRoomsProperties)
{
    const int n = SchedulesToRun();
    for (int i = 0; i < n && !HasFailure(); ++i)
        RunSchedule((FirstSchedule() + std::uint64_t(i)) * 7919 + 1);
}

// The least pace of a frame, over the reader's listening: a frame whose bytes come far below any
// device link's is cut once a whole minute of listening brought less than a kilobyte a second; a
// burst before that minute, or an honest slow link, keeps it.
TEST(RoomModel, TheLeastPaceCutsAFrameFarBelowAnyLinkOverAMinute)
{
    struct Case {
        const char* name;
        std::uint64_t burst;      // bytes that came before the listening
        std::uint64_t perSecond;  // bytes each second of listening brings
        int cutAfterMs;           // listening until the cut (0: never within ten minutes)
    };
    const Case cases[] = {
        {"a byte every 3 s", 0, 0, 60000},
        // Judged at the end of each step of listening: the step with the megabyte leaves the minute
        // after a minute and a step.
        {"a megabyte, then a byte every 3 s", 1u << 20, 0, 65000},
        {"900 bytes a second", 0, 900, 60000},
        {"a slow link's 16,000 bytes a second", 0, 16000, 0},
        {"just the least pace", 0, 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvwire::CFramePace pace;
        pace.Came(c.burst);
        int cutAt = 0;
        for (int ms = 100; ms <= 600000 && cutAt == 0; ms += 100) {
            // The bytes of each second come in its first tenth; a byte every 3 s for the trickle.
            if (ms % 1000 == 100)
                pace.Came(c.perSecond);
            if (c.perSecond == 0 && ms % 3000 == 100)
                pace.Came(1);
            if (!pace.Listened(100))
                cutAt = ms;
        }
        if (c.cutAfterMs == 0)
            EXPECT_EQ(cutAt, 0);
        else
            EXPECT_EQ(cutAt, c.cutAfterMs);
    }
}
