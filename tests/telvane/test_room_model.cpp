// The alarm channels' rooms under generated schedules, on a fake clock and a fake disk: devices
// that send at their link's speed, pause as retransmissions do, bring a window per round trip from
// far away, burst, send frames of every size up to the largest, stall, trickle, crawl at every
// threshold and just beside it, finish just before a bound, join late; a program slower than its
// cameras, that stops for a while; a disk room that runs out and comes back. Each channel's reader
// is the library's own decisions (tvroom::CFrameIntake) over the library's rooms (tvroom::CMemoryRoom,
// and vplat::CFifoBudget for the disk), its deliverer and the program's buffers as the library and
// the program keep them (the program's room is a vplat::CFifoBudget too). After every step of every
// channel the properties are checked:
//   bounded        memory and disk within their bounds, per channel and for all; the disk's files
//                  within its space;
//   accounted      what the rooms hold is what the frames under way, waiting and handed on hold,
//                  and a file is open for each frame on disk and no other;
//   no memory wait a reader waits only when memory cannot take its step and the disk cannot take
//                  its frame (its request in the disk room's line, or the disk having no room);
//   share          a channel under its share of memory always finds memory for its step;
//   disk in order  no frame takes disk room at once while another waits in line for it;
//   delivered      an honest frame is delivered whatever its pauses while the disk room has space;
//                  a frame is read past for want of room only when memory and disk both had none;
//   not passed     while the program takes captures, no camera's whole capture waits while the
//   over           program stores more than twice the channels' number and its buffers' worth of
//                  other captures;
//   held back,     where the rooms hold three frames of every channel and the program takes each
//   not dropped    channel's frames within the hold bound, nothing is read past for want of room
//                  (the devices wait in their connections instead);
//   links kept     no device waits to send for as long as it gives a channel up for (twice the
//                  hold bound);
//   causes         every frame lost has its cause: an honest frame is never cut off (only one
//                  whose connection ended); a frame read past was short of room;
//   least pace     a frame below the least pace is cut within a minute and a step of listening, a
//                  silent one within the frame bound and a step; one at the least pace or faster
//                  never.
// The schedules are generated from seeds: VISAGIO_ROOM_SCHEDULES sets how many (default below),
// VISAGIO_ROOM_FIRST the first, VISAGIO_ROOM_SEED runs one; the cases that found faults stay as
// seeds of their own.
#include "telvane_pace.h"
#include "null_spill_disk.h"
#include "telvane_room.h"

#include <vplat/fifobudget.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using tvroom::CFrameIntake;
using vplat::CFifoBudget;

namespace {

constexpr std::uint64_t kKiB = 1u << 10;
constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kMemChan = 32 * kMiB; // the library's memory bounds
constexpr std::uint64_t kMemAll = 64 * kMiB;
constexpr std::uint64_t kLargest = tvroom::kLargestFrame;
constexpr std::uint64_t kProgCamera = 32 * kMiB; // the program's buffers
constexpr std::uint64_t kProgAll = 64 * kMiB;
constexpr int kProgMark = 100;                    // each capture counts as a hundredth of them at least
constexpr std::uint64_t kSocket = 2 * kMiB;       // what a connection holds unread (both ends' buffers)
constexpr int kTickMs = 50;
constexpr int kHoldMs = 5000;
constexpr int kFrameMs = 5000;
constexpr int kGiveUpMs = 2 * kHoldMs;            // a device gives a channel up it cannot send on so long
constexpr int kReconnectMs = 1000;
constexpr int kStepsPerTick = 64;                 // a reader's steps in a tick (16 MiB)
constexpr std::uint64_t kLeast = tvwire::CFramePace::kLeastFrameBytesPerSec;

enum class Kind {
    Honest,   // at its link's speed, frames on a schedule
    Paused,   // honest, whose frames pause part way as retransmissions do (0.2-3 s, doubling)
    Distant,  // honest, a window of bytes per round trip
    Bursty,   // honest, several frames back to back
    Slow,     // honest on a slow link (16 KB/s and up)
    Brisk,    // honest crawler just above the least pace
    Late,     // honest, whose last bytes come just before the frame bound
    Tail,     // a large frame at once but its last 6,000 bytes at 1,250 B/s (just before the hold bound)
    Vanisher, // honest until its connection ends in a frame
    Crawler,  // steadily below the least pace
    Trickler, // a frame's first part at link speed, then a byte every 3 s
    Staller,  // all but its frame's last bytes, then nothing or a byte every 3 s
};

bool IsHonest(Kind k) { return k <= Kind::Vanisher; }

const char* Name(Kind k)
{
    static const char* names[] = {"honest", "paused", "distant", "bursty",   "slow",     "brisk",
                                  "late",   "tail",   "vanisher", "crawler", "trickler", "staller"};
    return names[int(k)];
}

enum class Loss { None, Room, Cut };

// A frame read whole, waiting for its deliverer.
struct Whole {
    std::uint64_t len = 0;
    bool onDisk = false;
    std::unique_ptr<tvroom::ISpillFile> file;
    std::uint64_t storesAtWhole = 0; // the program's stores when it became whole
};

// The fake disk: files whose room is taken when they are made, within its space.
class CFakeDisk : public tvroom::ISpillDisk {
public:
    std::uint64_t space = 0;
    std::uint64_t used = 0;
    int files = 0;
    int refused = 0;
    int refusedAtMs = -1000000; // when it last had no space for a file
    const int* pNow = nullptr;

    class CFile : public tvroom::ISpillFile {
    public:
        CFile(CFakeDisk& disk, std::uint64_t len) : m_disk(disk), m_len(len)
        {
            m_disk.used += len;
            ++m_disk.files;
        }
        ~CFile() override
        {
            m_disk.used -= m_len;
            --m_disk.files;
        }
        bool Write(const std::uint8_t*, std::size_t n) override
        {
            m_written += n;
            return m_written <= m_len;
        }
        std::uint8_t* Map() override
        {
            static std::uint8_t byte;
            return m_written == m_len ? &byte : nullptr;
        }

    private:
        CFakeDisk& m_disk;
        std::uint64_t m_len;
        std::uint64_t m_written = 0;
    };

    std::unique_ptr<tvroom::ISpillFile> Make(std::uint64_t len) override
    {
        if (used + len > space) {
            ++refused;
            refusedAtMs = *pNow;
            return nullptr;
        }
        return std::make_unique<CFile>(*this, len);
    }
};

// One device with its connection, and the reader and deliverer of its alarm channel.
struct Source {
    tvroom::Key key = 0;
    Kind kind = Kind::Honest;
    double rate = 0;               // bytes a second of its link
    std::uint64_t frameBytes = 0;  // each frame (misbehaving: the length it claims)
    int intervalMs = 0;            // a frame every interval
    int startMs = 0;               // joins then
    int phaseMs = 0;               // its first frame begins this long after
    int burst = 1;                 // bursty: frames back to back
    double pauseAt = 0;            // paused: where in the frame the pause comes (fraction)
    int pauseMs = 0;               // paused: the first pause (doubled for the second)
    int pauses = 0;                // paused: how many in a row
    std::uint64_t window = 0;      // distant: bytes per round trip
    int rttMs = 0;
    std::uint64_t shortBy = 0;     // staller: bytes never sent; tail: the last bytes' count
    std::uint64_t firstPart = 0;   // trickler: sent at link speed
    bool trickleAfter = false;     // staller: a byte every 3 s once stalled (else none)
    int vanishAtMs = -1;           // vanisher: its connection ends in a frame then

    // The device.
    bool joined = false;
    bool up = false;
    int upAtMs = 0;
    std::uint64_t sendLen = 0;     // the frame under way (0: none)
    std::uint64_t sent = 0;
    int burstLeft = 0;
    double credit = 0;
    int nextFrameMs = 0;
    int pausedUntilMs = 0;
    int pauseLeft = 0;
    int nextPauseMs = 0;
    int lastByteMs = 0;
    int blockedMs = 0;             // waiting to send with its connection full
    int frameBlockedMs = 0;        // of the frame under way, the time it so waited
    bool sentThisTick = false;
    // The connection: frames' bytes in it, unread, in order (each: length claimed, bytes in it).
    struct InSocket {
        std::uint64_t len;
        std::uint64_t bytes;
        bool begun;
    };
    std::deque<InSocket> sock;
    std::uint64_t sockBytes = 0;

    // The reader.
    std::unique_ptr<CFrameIntake> intake;
    bool inFrame = false;
    std::uint64_t frameLen = 0;
    std::uint64_t lineSeq = 0;     // when its frame began to wait for the disk room (0: it does not)
    int lineSinceMs = 0;           // ... at this time
    std::uint64_t diskHeldSeen = 0; // what its channel held of the disk room after its last turn
    int diskGaveMs = -1;           // when its channel last gave disk room back
    int frameListenedMs = 0;       // its listening over the frame under way
    int slowSinceMs = -1;          // of it, when the device's bytes fell below the least pace (-1: they did not)
    bool frameWaitedRoom = false;  // its reader waited for room meanwhile (bytes came while it did not listen)
    int frameSilentMs = 0;         // of it, since the frame's last byte
    // The deliverer and what the program took.
    std::deque<Whole> waiting;
    std::uint64_t taken = 0;       // frames the deliverer took
    int lastTakenMs = 0;
    enum class Deliverer { Idle, Asking, Callback } deliverer = Deliverer::Idle;
    Whole handed;
    std::unique_ptr<CFifoBudget::CTicket> progTicket;
    std::uint64_t charge = 0;
    int callbackUntilMs = 0;
    int deliverMs = 0;

    // What became of its frames.
    int begun = 0, delivered = 0, lostRoom = 0, lostCut = 0, stored = 0;
    int heldSkips = 0;             // captures it skipped, held back by the reader (due a second ago)
};

struct Schedule {
    std::uint64_t seed = 0;
    int durationMs = 0;
    std::uint64_t diskBound = 0;      // the disk room
    std::uint64_t diskSpace = 0;      // the fake disk's space
    int fillAtMs = -1, freeAtMs = -1; // another file takes all the disk's space then, and goes
    double consumeRate = 0;           // captures the program stores a second
    int stallAtMs = -1, stallMs = 0;  // the program stores nothing for a while
    bool roomy = false;               // the rooms hold three frames of every channel
    bool keepsTurn = false;           // the program takes each channel's frames within the hold bound
    bool keepsUp = false;             // the program stores faster than the cameras send (but for its stop)
    bool stopFits = false;            // what the cameras send while the program stops fits the rooms
    std::vector<Source> sources;
};

std::string Describe(const Schedule& sch)
{
    std::ostringstream o;
    o << "seed " << sch.seed << ", " << sch.sources.size() << " sources, " << sch.durationMs / 1000 << " s, disk "
      << sch.diskBound / kMiB << " MiB (space " << sch.diskSpace / kMiB << " MiB"
      << (sch.fillAtMs >= 0 ? ", filled at " + std::to_string(sch.fillAtMs) + " ms until " + std::to_string(sch.freeAtMs) : "")
      << "), program " << sch.consumeRate << "/s"
      << (sch.stallAtMs >= 0 ? ", stops at " + std::to_string(sch.stallAtMs) + " ms for " + std::to_string(sch.stallMs) : "")
      << (sch.roomy ? ", roomy" : "") << (sch.keepsTurn ? ", keeps turn" : "") << (sch.keepsUp ? ", keeps up" : "")
      << (sch.stopFits ? ", its stop fits" : "") << ":";
    for (const Source& s : sch.sources)
        o << " [" << Name(s.kind) << " " << s.frameBytes / kKiB << " KiB @" << std::uint64_t(s.rate) / 1000 << " kB/s/"
          << s.intervalMs << " ms" << (s.startMs ? " from " + std::to_string(s.startMs) : "") << "]";
    return o.str();
}

// Generated schedules, of three kinds:
// - mixed: any devices, the disk room large or small, filling and coming back;
// - cameras: cameras on their own clocks beside misbehaving devices (stallers, tricklers,
//   crawlers, tails), the disk room large: what misbehaving devices do costs the cameras nothing;
// - overload: cameras sending more than the program stores, which still takes each channel's
//   frames within the hold bound, the rooms holding three frames of each: they wait at the devices.
Schedule Generate(std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto chance = [&](double p) { return pick(0, 1) < p; };
    auto logPick = [&](double lo, double hi) { return std::exp(pick(std::log(lo), std::log(hi))); };
    auto ms = [&](double lo, double hi) { return int(pick(lo, hi)) / kTickMs * kTickMs; };
    Schedule sch;
    sch.seed = seed;
    const double kind = pick(0, 1);
    const bool bOverload = kind < 0.25, bCameras = !bOverload && kind < 0.55;
    const int nSources = bOverload ? int(pick(4, 60)) : chance(0.15) ? int(pick(40, 101)) : int(pick(1, 24));
    sch.durationMs = ms(nSources > 40 ? 40000 : 30000, nSources > 40 ? 60000 : 120000);
    std::uint64_t maxFrames = 0; // three frames of every channel
    double offered = 0;          // frames a second
    for (int i = 0; i < nSources; ++i) {
        Source s;
        s.key = std::uint64_t(i + 1);
        s.startMs = chance(0.25) ? ms(0, sch.durationMs / 2.0) : 0;
        s.phaseMs = ms(0, 2000);
        s.deliverMs = chance(0.1) ? ms(100, 400) : ms(0, 100);
        const double r = pick(0, 1);
        if (bOverload) {
            s.kind = r < 0.6 ? Kind::Honest : r < 0.8 ? Kind::Paused : Kind::Bursty;
        } else if (bCameras) {
            const int misbehaving = int(seed % 4);
            s.kind = i % 3 == 0 && i > 0
                         ? (misbehaving == 0 ? Kind::Staller : misbehaving == 1 ? Kind::Trickler
                                               : misbehaving == 2 ? Kind::Crawler : Kind::Tail)
                         : (r < 0.5 ? Kind::Honest : r < 0.7 ? Kind::Paused : r < 0.85 ? Kind::Distant : Kind::Vanisher);
        } else {
            s.kind = Kind(int(pick(0, 12)));
        }
        // Links and frames.
        s.rate = logPick(2e6, 2e8);
        // In overload, frames a channel's rooms hold three of (its memory and disk bounds).
        s.frameBytes = std::uint64_t(chance(0.1) ? logPick(double(4 * kMiB), double(bOverload ? 8 * kMiB : kLargest))
                                                 : logPick(double(8 * kKiB), double(3 * kMiB)));
        switch (s.kind) {
        case Kind::Paused:
            s.pauseAt = pick(0.05, 0.95);
            s.pauseMs = ms(200, 3000);
            // A second loss doubles the wait; two in a row stay within the frame bound.
            s.pauses = chance(0.5) && 3 * s.pauseMs < kFrameMs - 2 * kTickMs ? 2 : 1;
            break;
        case Kind::Distant:
            s.rttMs = ms(100, 400);
            s.window = std::uint64_t(logPick(double(32 * kKiB), double(512 * kKiB)));
            s.rate = double(s.window) * 1000.0 / s.rttMs;
            break;
        case Kind::Bursty:
            s.burst = int(pick(2, 6));
            break;
        case Kind::Slow:
            s.rate = logPick(16000, 400000);
            s.frameBytes = std::min<std::uint64_t>(s.frameBytes, std::uint64_t(s.rate * 60));
            break;
        case Kind::Brisk:
            // Just above the least pace, and the frame long enough to be judged over minutes.
            s.rate = double(kLeast) * pick(1.05, 1.6);
            s.frameBytes = std::uint64_t(s.rate * pick(70, 200));
            break;
        case Kind::Late:
            s.shortBy = std::uint64_t(pick(1, 4096));
            s.pauseMs = kFrameMs - ms(100, 600); // the last bytes just before the frame bound
            break;
        case Kind::Tail:
            s.frameBytes = kLargest;
            s.shortBy = 6000;
            break;
        case Kind::Crawler:
            s.rate = double(kLeast) * pick(0.3, 0.95);
            s.frameBytes = std::uint64_t(logPick(double(512 * kKiB), double(kLargest)));
            break;
        case Kind::Trickler:
            s.frameBytes = std::uint64_t(logPick(double(256 * kKiB), double(kLargest)));
            s.firstPart = std::uint64_t(pick(0, double(std::min<std::uint64_t>(s.frameBytes / 2, kMiB))));
            break;
        case Kind::Staller:
            s.shortBy = std::uint64_t(pick(1, double(std::min<std::uint64_t>(s.frameBytes, 64 * kKiB))));
            s.trickleAfter = chance(0.5);
            break;
        default:
            break;
        }
        if (s.kind == Kind::Vanisher)
            s.vanishAtMs = ms(1000, sch.durationMs);
        const double sendMs = 1000.0 * double(s.frameBytes) / s.rate;
        s.intervalMs = std::max(ms(bOverload ? 100 : 500, bOverload ? 1000 : 6000), int(sendMs * 1.5) / kTickMs * kTickMs + kTickMs);
        if (IsHonest(s.kind))
            offered += double(s.burst) * 1000.0 / s.intervalMs;
        maxFrames += 3 * std::max<std::uint64_t>(s.frameBytes, 1) * std::uint64_t(s.burst);
        sch.sources.push_back(std::move(s));
    }
    // The disk room: as the library's for a large disk, or small; in mixed schedules the disk's
    // space may be less than the room, and may be taken by another file for a while.
    sch.diskBound = bCameras || chance(0.5) ? 4ull << 30 : std::uint64_t(logPick(double(kLargest), double(2ull << 30)));
    sch.diskSpace = sch.diskBound;
    if (!bCameras && !bOverload && chance(0.3))
        sch.diskSpace = std::uint64_t(pick(0, double(sch.diskBound)));
    if (!bCameras && !bOverload && chance(0.25)) {
        sch.fillAtMs = ms(0, sch.durationMs / 2.0);
        sch.freeAtMs = sch.fillAtMs + ms(1000, 30000);
    }
    // The program: keeps up, or is slower than its cameras; it may stop for a while.
    if (bOverload) {
        // More than the program stores, which still takes each channel's frames within the hold
        // bound (behind its buffers' captures and every channel's two); the disk room three frames
        // of every channel.
        sch.consumeRate = std::max(double(kProgMark + 2 * nSources) * 1000.0 / kHoldMs * 1.25, offered * pick(0.3, 0.8));
        sch.keepsTurn = true;
        sch.diskBound = sch.diskSpace = std::max(maxFrames, kLargest);
    } else {
        sch.consumeRate = chance(0.6) ? offered * pick(1.5, 4) + 5 : offered * pick(0.2, 1.2) + 1;
        if (chance(0.3)) {
            sch.stallAtMs = ms(0, sch.durationMs);
            sch.stallMs = ms(1000, 30000);
        }
    }
    sch.roomy = kMemAll + std::min(sch.diskBound, sch.diskSpace) >= maxFrames && sch.fillAtMs < 0;
    sch.keepsUp = sch.consumeRate >= offered * 1.5;
    // What each camera sends while the program stops, and a frame more, within its own rooms (its
    // memory and disk bounds, with its share of memory), and all of it within the rooms of all.
    std::uint64_t stopBytes = 0;
    bool bEachFits = true;
    for (const Source& s : sch.sources) {
        const double perSec = double(s.frameBytes) * s.burst * 1000.0 / s.intervalMs;
        const std::uint64_t b = std::uint64_t(perSec * (sch.stallMs + kHoldMs) / 1000.0) + 2 * s.frameBytes;
        bEachFits = bEachFits && (!IsHonest(s.kind) || b <= kLargest);
        stopBytes += IsHonest(s.kind) ? b : s.frameBytes;
    }
    sch.stopFits = bEachFits && sch.fillAtMs < 0 && stopBytes <= std::min(sch.diskBound, sch.diskSpace) / 2;
    return sch;
}

class CModel {
public:
    explicit CModel(Schedule sch)
        : m_memory(kMemChan, kMemAll, tvroom::CMemoryRoom::Use::OneThread),
          m_disk(kLargest, 0, CFifoBudget::Use::OneThread),
          m_program(kProgCamera, kProgAll, CFifoBudget::Use::OneThread), m_sch(std::move(sch))
    {
        m_disk.SetBounds(kLargest, m_sch.diskBound);
        m_files.space = m_sch.diskSpace;
        m_files.pNow = &m_now;
        m_rng.seed(m_sch.seed);
    }

    void Run()
    {
        // After the schedule's time the devices begin no frame, and what is under way drains (the
        // program's stops over), for ten minutes at most.
        const int end = std::max(m_sch.durationMs, m_sch.stallAtMs + m_sch.stallMs) + 600000;
        for (m_now = 0; m_now < end && !::testing::Test::HasFailure(); m_now += kTickMs) {
            m_bDraining = m_now >= m_sch.durationMs;
            if (m_bDraining && Quiet())
                break;
            Disk();
            for (Source& s : m_sch.sources) {
                Reader(s);
                Device(s);
                Deliverer(s);
                Check(s);
                Trace(s);
            }
            Program();
            CheckAll();
        }
        Final();
    }

    // Nothing of an honest device under way, waiting or handed on (misbehaving ones never end).
    bool Quiet() const
    {
        for (const Source& s : m_sch.sources)
            if (IsHonest(s.kind) && (!s.joined || s.sendLen != 0 || !s.sock.empty() || !s.waiting.empty()
                                     || s.deliverer != Source::Deliverer::Idle))
                return false;
        return m_pending.empty();
    }

private:
    tvroom::CRooms Rooms() { return {m_memory, m_disk, m_files}; }

    // ---- the disk: another file takes its space for a while
    void Disk()
    {
        if (m_now == m_sch.fillAtMs)
            m_files.space = m_files.used; // all the space that is free now
        if (m_now == m_sch.freeAtMs)
            m_files.space = m_sch.diskSpace;
    }

    bool DiskHasSpace(std::uint64_t len) const
    {
        return m_files.used + len <= m_files.space && m_disk.HeldAll() + len <= m_disk.AllBound();
    }

    // ---- the device side
    void Device(Source& s)
    {
        s.sentThisTick = false;
        if (m_now < s.startMs)
            return;
        if (!s.joined) {
            s.joined = true;
            m_memory.AddSource(s.key);
            s.intake = std::make_unique<CFrameIntake>(Rooms(), s.key);
            s.up = true;
            s.nextFrameMs = m_now + s.phaseMs;
        }
        if (!s.up) {
            if (m_now < s.upAtMs)
                return;
            s.up = true; // the link is open again: the device begins a new frame
            s.sendLen = 0;
            s.nextFrameMs = m_now;
        }
        const double perTick = s.kind == Kind::Distant ? 0 : s.rate * kTickMs / 1000.0;
        s.credit = std::min(s.credit + perTick, perTick * 2 + 1);
        if (s.kind == Kind::Distant && (m_now / kTickMs) % std::max(1, s.rttMs / kTickMs) == 0)
            s.credit = double(s.window); // a window per round trip
        // A capture falls due while the camera is still held back in sending the one before: it skips
        // it, as cameras do.
        if (s.sendLen != 0 && s.burstLeft == 0 && !m_bDraining && m_now >= s.nextFrameMs + 1000) {
            s.nextFrameMs += s.intervalMs;
            if (s.frameBlockedMs >= 1000)
                ++s.heldSkips;
        }
        if (s.sendLen == 0) {
            if (s.burstLeft == 0 && (m_now < s.nextFrameMs || m_bDraining))
                return;
            if (s.burstLeft == 0) {
                s.burstLeft = s.burst;
                s.nextFrameMs = m_now + s.intervalMs;
            }
            --s.burstLeft;
            s.sendLen = s.frameBytes;
            s.sent = 0;
            s.frameBlockedMs = 0;
            s.pauseLeft = s.pauses;
            s.nextPauseMs = s.pauseMs;
            s.lastByteMs = m_now;
            s.sock.push_back({s.sendLen, 0, false});
            ++s.begun;
        }
        if (s.kind == Kind::Vanisher && s.vanishAtMs >= 0 && m_now >= s.vanishAtMs && s.sent > 0) {
            s.vanishAtMs = -1;
            ConnectionEnds(s, true);
            return;
        }
        if (m_now < s.pausedUntilMs)
            return;
        // What it may send now, as its kind does.
        std::uint64_t may = std::uint64_t(s.credit);
        const std::uint64_t left = s.sendLen - s.sent;
        switch (s.kind) {
        case Kind::Paused:
            if (s.pauseLeft > 0 && s.sent >= std::uint64_t(double(s.sendLen) * s.pauseAt)) {
                s.pausedUntilMs = m_now + s.nextPauseMs;
                s.nextPauseMs *= 2;
                --s.pauseLeft;
                return;
            }
            break;
        case Kind::Late:
            if (s.pauseLeft == 0 && left == s.shortBy) {
                s.pauseLeft = -1; // once
                s.pausedUntilMs = m_now + s.pauseMs;
                return;
            }
            if (left > s.shortBy)
                may = std::min(may, left - s.shortBy);
            break;
        case Kind::Tail:
            if (left <= s.shortBy)
                may = std::min<std::uint64_t>(may, 1250 * kTickMs / 1000);
            break;
        case Kind::Trickler:
            if (s.sent >= s.firstPart)
                may = m_now - s.lastByteMs >= 3000 ? 1 : 0;
            break;
        case Kind::Staller:
            if (left <= s.shortBy)
                may = s.trickleAfter && m_now - s.lastByteMs >= 3000 && left > 1 ? 1 : 0;
            break;
        default:
            break;
        }
        const std::uint64_t want = std::min(may, left);
        may = std::min(want, kSocket - std::min(kSocket, s.sockBytes));
        if (want > 0 && may == 0) {
            s.blockedMs += kTickMs; // the reader does not read: the device waits in its connection
            s.frameBlockedMs += kTickMs;
        } else {
            s.blockedMs = 0;
        }
        if (may == 0)
            return;
        s.credit -= double(may);
        s.sent += may;
        s.sockBytes += may;
        s.sock.back().bytes += may;
        s.lastByteMs = m_now;
        s.sentThisTick = true;
        if (s.sent == s.sendLen)
            s.sendLen = 0;
    }

    // The connection ends: by the device (bVanish), or the reader cut the frame off.
    void ConnectionEnds(Source& s, bool bVanish)
    {
        if (s.inFrame) {
            s.intake->Drop();
            s.inFrame = false;
            ++s.lostCut;
            // Causes: an honest device's frame is cut only by the device ending its connection.
            if (IsHonest(s.kind) && !bVanish)
                Fail(s, "an honest frame cut off");
        }
        // The frames in the connection behind it go with it.
        for (const Source::InSocket& f : s.sock)
            s.lostCut += f.begun ? 0 : 1;
        s.sock.clear();
        s.sockBytes = 0;
        s.sendLen = 0;
        s.burstLeft = 0;
        s.up = false;
        s.upAtMs = m_now + kReconnectMs;
        s.blockedMs = 0;
        s.pausedUntilMs = 0;
    }

    // ---- the reader: the library's decisions, the bytes moved as they say
    void Reader(Source& s)
    {
        if (!s.joined || !s.up)
            return;
        CFrameIntake& in = *s.intake;
        if (!s.inFrame) {
            const bool bHold = in.HoldsBack(std::uint32_t(s.waiting.size()), m_now - m_lastDoneMs, kHoldMs);
            // A stop: once no callback has been done for the hold bound, no device is held back
            // (the readers read on into the rooms).
            if (bHold && m_now - m_lastDoneMs >= kHoldMs)
                Fail(s, "a device held back while the program took nothing for the hold bound");
            if (bHold) {
                in.HeldBack(kTickMs);
                return;
            }
            if (s.sock.empty())
                return;
            s.inFrame = true;
            s.frameLen = s.sock.front().len;
            s.sock.front().begun = true;
            s.frameListenedMs = 0;
            s.frameSilentMs = 0;
            s.slowSinceMs = s.kind == Kind::Crawler ? 0 : -1;
            s.frameWaitedRoom = false;
            s.lineSeq = 0;
            in.Begin(std::uint32_t(s.frameLen), nullptr);
        }
        for (int step = 0; step < kStepsPerTick && s.inFrame; ++step) {
            const std::uint64_t ready = s.sock.front().bytes;
            if (ready == 0) {
                // Nothing to read: the reader listens the tick; the device's bytes of this tick
                // come at its end.
                s.frameListenedMs += kTickMs;
                if (s.slowSinceMs < 0 && SlowNow(s))
                    s.slowSinceMs = s.frameListenedMs;
                const bool bCame = s.sentThisTick || SendsThisTick(s);
                s.frameSilentMs = bCame ? 0 : s.frameSilentMs + kTickMs;
                if (!in.Listened(kTickMs, bCame, kFrameMs)) {
                    Cut(s);
                    return;
                }
                LeastPaceHolds(s);
                return;
            }
            const bool bOnDiskBefore = in.OnDisk();
            const bool bKeptBefore = in.Kept();
            const std::uint64_t memBefore = m_memory.Held(s.key);
            const std::uint64_t memAllBefore = m_memory.HeldAll();
            const std::uint64_t n = std::min<std::uint64_t>({ready, s.frameLen - in.Got(), tvroom::kRoomStepBytes});
            const std::uint64_t mySeq = s.lineSeq ? s.lineSeq : ~0ull;
            const CFrameIntake::Step st = in.Next(std::size_t(ready));
            if (in.Waiting() && s.lineSeq == 0)
                s.lineSinceMs = m_now;
            s.lineSeq = in.Waiting() ? (s.lineSeq ? s.lineSeq : ++m_lineSeq) : 0;
            if (st.kind == CFrameIntake::Step::Wait) {
                s.frameWaitedRoom = true;
                NoMemoryWait(s, in, ready);
                in.WaitForRoom(0);
                in.WaitedForRoom(kTickMs, kHoldMs);
                return;
            }
            if (in.OnDisk() && !bOnDiskBefore && !m_disk.HasFailed() && m_now - m_files.refusedAtMs > kTickMs) {
                // Disk in order: no frame that began to wait before it (and that its own channel's
                // bound does not hold back, nor did while it waited: its channel gave no disk room
                // back since) waits on in line. (A file the disk had no space for
                // after all sends its frame back to its place in line, while others given room
                // with it go on: the disk's space is not the room's order.)
                for (Source& o : m_sch.sources)
                    if (&o != &s && o.inFrame && o.lineSeq < mySeq && o.intake->InLine()
                        && m_disk.Held(o.key) + o.frameLen <= kLargest && o.diskGaveMs < o.lineSinceMs)
                        Fail(s, "a frame took disk room while one that waited before it waits on: " + std::to_string(o.key) +
                                    " (its turn " + std::to_string(o.lineSeq) + ", this one's " + std::to_string(mySeq) +
                                    "; its frame " + std::to_string(o.frameLen) + ", held " + std::to_string(m_disk.Held(o.key)) +
                                    ", this one " + std::to_string(s.frameLen) + ", failed " + std::to_string(m_disk.HasFailed()) +
                                    ", refused at " + std::to_string(m_files.refusedAtMs) + ")");
                // Share: a channel under its share of memory finds memory for its step, where the
                // bound for all leaves it (it may not just after channels came).
                if (memBefore + n <= m_memory.Share() && memAllBefore + n <= kMemAll && s.frameLen <= kMemChan)
                    Fail(s, "a channel under its share of memory went to disk");
            }
            if (bKeptBefore && !in.Kept()) {
                // Read past behind the first of the line (once this step served it), where the
                // room of all holds that one back.
                CFifoBudget::Key first = 0;
                const bool bFirst = m_disk.Front(first);
                ShortOfRoom(s, bFirst && FirstHeldByAll(first), bFirst ? first : 0);
            }
            // Now and then a read brings less than the connection said it held.
            const std::uint64_t got = st.n > 1 && m_rng() % 16 == 0 ? st.n / 2 : st.n;
            s.sock.front().bytes -= got;
            s.sockBytes -= got;
            in.Came(got);
            s.frameSilentMs = 0;
            if (in.Whole())
                FrameEnds(s);
        }
    }

    // Whether the device sends bytes in this tick (after the reader's look: they come at the end of
    // its listening).
    bool SendsThisTick(const Source& s) const
    {
        if (s.sendLen == 0 || m_now < s.pausedUntilMs)
            return false;
        switch (s.kind) {
        case Kind::Trickler:
            return s.sent < s.firstPart || m_now - s.lastByteMs >= 3000;
        case Kind::Staller:
            return s.sendLen - s.sent > s.shortBy || (s.trickleAfter && m_now - s.lastByteMs >= 3000);
        case Kind::Distant:
            return (m_now / kTickMs) % std::max(1, s.rttMs / kTickMs) == 0;
        default:
            return s.rate * kTickMs / 1000.0 + s.credit >= 1;
        }
    }

    void FrameEnds(Source& s)
    {
        CFrameIntake& in = *s.intake;
        s.inFrame = false;
        s.sock.pop_front();
        if (in.Kept()) {
            Whole w;
            w.len = s.frameLen;
            w.onDisk = in.OnDisk();
            w.file = in.Hand();
            w.storesAtWhole = m_stores;
            s.waiting.push_back(std::move(w));
        } else {
            in.Drop();
            ++s.lostRoom;
        }
    }

    void Cut(Source& s)
    {
        // Least pace: a frame at the least pace or faster is never cut for its pace; a silent one
        // only after the frame bound.
        const bool bSilent = s.frameSilentMs >= kFrameMs;
        if (!bSilent && s.kind != Kind::Crawler && s.kind != Kind::Trickler && s.kind != Kind::Staller)
            Fail(s, "a frame cut off for its pace");
        ConnectionEnds(s, false);
    }

    // Whether the device sends the frame under way below the least pace now: a crawler always, a
    // trickler after its first part, a staller once stalled (the whole of the frame sent: the reader
    // has what came).
    bool SlowNow(const Source& s) const
    {
        if (s.sock.empty() || !s.sock.front().begun || s.sendLen == 0)
            return false;
        if (s.kind == Kind::Crawler)
            return true;
        if (s.kind == Kind::Trickler)
            return s.sent >= s.firstPart;
        return s.kind == Kind::Staller && s.sendLen - s.sent <= s.shortBy;
    }

    // The least pace: a frame whose bytes come below it is cut within a minute and two steps of the
    // reader's listening since they did (the step they fell in leaves the minute a step later),
    // where the reader listened all the while (bytes that came while it waited for room count for
    // the frame's pace, as they should: the device sent them); a silent one within the frame bound
    // and a step.
    void LeastPaceHolds(const Source& s)
    {
        const int bound = tvwire::CFramePace::kJudgedOverMs + 2 * tvwire::CFramePace::kStepMs;
        if (s.slowSinceMs >= 0 && !s.frameWaitedRoom && s.frameListenedMs - s.slowSinceMs > bound)
            Fail(s, "a frame below the least pace not cut within a minute and a step of listening");
        if (s.frameSilentMs > kFrameMs + kTickMs)
            Fail(s, "a silent frame not cut within the frame bound and a step");
    }

    // No memory wait: a reader waits only when memory cannot take its step and the disk cannot take
    // its frame.
    void NoMemoryWait(Source& s, CFrameIntake& in, std::uint64_t ready)
    {
        const std::uint64_t n = std::min<std::uint64_t>({ready, s.frameLen - in.Got(), tvroom::kRoomStepBytes});
        if (s.frameLen <= kMemChan && m_memory.Take(s.key, n)) {
            m_memory.Give(s.key, n);
            Fail(s, "a reader waits although memory has room for its step");
        }
        const bool bDiskCan = DiskHasSpace(s.frameLen) && !m_disk.HasFailed() && m_disk.Held(s.key) + s.frameLen <= kLargest;
        if (!in.Waiting() && bDiskCan && s.frameLen <= m_disk.AllBound())
            Fail(s, "a reader waits although the disk has room for its frame");
    }

    // Whether the frame first in the disk room's line waits for the room of all (not for its own
    // channel's bound, which holds up nobody else).
    bool FirstHeldByAll(tvroom::Key front) const
    {
        const Source& f = m_sch.sources[std::size_t(front - 1)];
        if (m_disk.Held(front) + f.frameLen > kLargest)
            return false;
        return m_disk.HeldAll() + f.frameLen > m_disk.AllBound() || m_files.used + f.frameLen > m_files.space
               || m_disk.HasFailed();
    }

    // A frame read past for want of room: memory and disk both had none (delivered); where the
    // rooms hold three frames of every channel and the program keeps its turn, none is (held back,
    // not dropped).
    void ShortOfRoom(Source& s, bool bOtherFirst, tvroom::Key front)
    {
        // The disk was asked as the frame was read past (a disk that failed is asked again then).
        const bool bRefusedNow = m_files.refusedAtMs == m_now;
        if (!bOtherFirst && !bRefusedNow && DiskHasSpace(s.frameLen) && m_disk.Held(s.key) + s.frameLen <= kLargest
            && s.frameLen <= m_disk.AllBound())
            Fail(s, "a frame read past for want of room while the disk had room for it (" + std::to_string(s.frameLen) +
                        " bytes, first in line " + std::to_string(front) + ", disk failed " +
                        std::to_string(m_disk.HasFailed()) + ", last refused at " + std::to_string(m_files.refusedAtMs) + ")");
        if (m_sch.roomy && m_sch.keepsTurn)
            Fail(s, "a frame read past for want of room although the program kept its turn and the rooms hold three "
                    "frames of every channel");
    }

    // ---- the deliverer and the program
    void Deliverer(Source& s)
    {
        if (s.deliverer == Source::Deliverer::Idle && !s.waiting.empty()) {
            s.handed = std::move(s.waiting.front());
            s.waiting.pop_front();
            ++s.taken;
            s.lastTakenMs = m_now;
            s.charge = std::min(std::max<std::uint64_t>(s.handed.len, kProgAll / kProgMark), kProgCamera);
            s.progTicket = std::make_unique<CFifoBudget::CTicket>();
            const auto t = m_program.Ask(*s.progTicket, s.key, s.charge);
            s.deliverer = t == CFifoBudget::Take::Taken ? Source::Deliverer::Callback : Source::Deliverer::Asking;
            if (t == CFifoBudget::Take::Taken)
                Queued(s);
        } else if (s.deliverer == Source::Deliverer::Asking) {
            if (m_program.Wait(*s.progTicket, std::chrono::milliseconds(0)) == CFifoBudget::Take::Taken) {
                s.deliverer = Source::Deliverer::Callback;
                Queued(s);
            }
        } else if (s.deliverer == Source::Deliverer::Callback && m_now >= s.callbackUntilMs) {
            // The callback is done with the frame: its room goes back.
            CFrameIntake::GiveBack(Rooms(), s.key, std::uint32_t(s.handed.len), s.handed.onDisk);
            s.handed = Whole{};
            m_lastDoneMs = m_now;
            s.deliverer = Source::Deliverer::Idle;
            ++s.delivered;
        }
    }

    // The frame's capture waits in the program's buffers.
    void Queued(Source& s)
    {
        m_pending.push_back({&s, s.charge});
        s.callbackUntilMs = m_now + s.deliverMs;
        // The channel's next frame is its oldest now: what it waits behind counts from here.
        if (!s.waiting.empty())
            s.waiting.front().storesAtWhole = std::max(s.waiting.front().storesAtWhole, m_stores);
    }

    void Program()
    {
        const bool bStalled = m_sch.stallAtMs >= 0 && m_now >= m_sch.stallAtMs && m_now < m_sch.stallAtMs + m_sch.stallMs;
        if (bStalled)
            return;
        m_storeCredit = std::min(m_storeCredit + m_sch.consumeRate * kTickMs / 1000.0, m_sch.consumeRate + 1);
        while (m_storeCredit >= 1 && !m_pending.empty()) {
            m_storeCredit -= 1;
            const auto p = m_pending.front();
            m_pending.pop_front();
            m_program.Give(p.source->key, p.charge);
            ++p.source->stored;
            ++m_stores;
        }
    }

    // ---- the properties
    void Check(Source& s)
    {
        if (m_disk.Held(s.key) < s.diskHeldSeen)
            s.diskGaveMs = m_now;
        s.diskHeldSeen = m_disk.Held(s.key);
        // Bounded.
        if (m_memory.HeldAll() > kMemAll || m_memory.Held(s.key) > kMemChan)
            Fail(s, "memory beyond its bounds");
        if (m_disk.HeldAll() > m_sch.diskBound || m_disk.Held(s.key) > kLargest)
            Fail(s, "disk beyond its bounds");
        if (m_files.used > m_sch.diskSpace)
            Fail(s, "files beyond the disk's space");
        // Accounted: what the rooms hold of this channel is what its frames hold.
        std::uint64_t mem = 0, disk = 0;
        if (s.inFrame) {
            mem += s.intake->MemoryHeld();
            disk += s.intake->DiskHeld();
            if (s.intake->Kept() && !s.intake->OnDisk() && s.intake->MemoryHeld() != s.intake->Got())
                Fail(s, "a frame in memory holds other than what came of it");
        }
        for (const Whole& w : s.waiting)
            (w.onDisk ? disk : mem) += w.len;
        if (s.deliverer != Source::Deliverer::Idle)
            (s.handed.onDisk ? disk : mem) += s.handed.len;
        if (m_memory.Held(s.key) != mem)
            Fail(s, "memory held is not what the channel's frames hold (" + std::to_string(m_memory.Held(s.key)) + " for " +
                        std::to_string(mem) + ")");
        if (m_disk.Held(s.key) != disk)
            Fail(s, "disk held is not what the channel's frames hold (" + std::to_string(m_disk.Held(s.key)) + " for " +
                        std::to_string(disk) + ", in frame " + std::to_string(s.inFrame) + " kept " +
                        std::to_string(s.intake->Kept()) + " on disk " + std::to_string(s.intake->OnDisk()) + " waiting " +
                        std::to_string(s.intake->Waiting()) + ")");
        // Links kept.
        if (s.blockedMs >= kGiveUpMs)
            Fail(s, "a device waited to send for as long as it gives a channel up for");
        // Not passed over: while the program takes captures, a camera's whole capture waits behind no
        // more than every channel's two and the program's buffers' worth.
        const Whole* pOldest = s.deliverer == Source::Deliverer::Asking ? &s.handed : s.waiting.empty() ? nullptr : &s.waiting.front();
        if (pOldest && m_stores - pOldest->storesAtWhole > 2 * m_sch.sources.size() + kProgMark + 2)
            Fail(s, "a camera's capture passed over by " + std::to_string(m_stores - pOldest->storesAtWhole) + " others");
    }

    // VISAGIO_ROOM_TRACE=key prints that source's state at every tick (a failure's story).
    void Trace(const Source& s) const
    {
        static const char* only = std::getenv("VISAGIO_ROOM_TRACE");
        if (!only || std::strtoull(only, nullptr, 10) != s.key)
            return;
        std::printf("%d ms: up %d inFrame %d got %u/%llu kept %d disk %d inline %d roomWait %d | sock %llu frames %zu "
                    "sendLen %llu sent %llu blocked %d | waiting %zu taken %llu deliverer %d | stored %d\n",
                    m_now, s.up, s.inFrame, s.intake ? s.intake->Got() : 0, (unsigned long long)s.frameLen,
                    s.intake && s.intake->Kept(), s.intake && s.intake->OnDisk(), s.intake && s.intake->Waiting(),
                    s.intake ? s.intake->RoomWaitedMs() : 0, (unsigned long long)s.sockBytes, s.sock.size(),
                    (unsigned long long)s.sendLen, (unsigned long long)s.sent, s.blockedMs, s.waiting.size(),
                    (unsigned long long)s.taken, int(s.deliverer), s.stored);
    }

    // After every tick: a file is open for each frame on disk, and no other; what the channels hold
    // of memory beyond their shares fits the common room, or shrinks (channels that came shrank
    // the shares under what the others held).
    void CheckAll()
    {
        const std::uint64_t share = m_memory.Share();
        std::uint64_t over = 0, joined = 0;
        for (const Source& o : m_sch.sources) {
            joined += o.joined ? 1 : 0;
            const std::uint64_t held = m_memory.Held(o.key);
            over += held > share ? held - share : 0;
        }
        const std::uint64_t common = kMemAll - share * joined;
        if (over > common && over > m_overBefore && joined == m_joinedBefore)
            ADD_FAILURE() << "memory beyond the shares grew past the common room (" << over << " of " << common << ") at "
                          << m_now;
        m_overBefore = over;
        m_joinedBefore = joined;
        int files = 0;
        for (const Source& o : m_sch.sources) {
            files += o.inFrame && o.intake && o.intake->OnDisk() ? 1 : 0;
            for (const Whole& w : o.waiting)
                files += w.onDisk ? 1 : 0;
            files += o.deliverer != Source::Deliverer::Idle && o.handed.onDisk ? 1 : 0;
        }
        if (files != m_files.files)
            ADD_FAILURE() << "files open (" << m_files.files << ") are not the frames on disk (" << files << ") at " << m_now;
    }

    void Final()
    {
        if (std::getenv("VISAGIO_ROOM_STATS")) {
            int begun = 0, delivered = 0, room = 0, cut = 0, stored = 0;
            for (const Source& s : m_sch.sources) {
                begun += s.begun;
                delivered += s.delivered;
                room += s.lostRoom;
                cut += s.lostCut;
                stored += s.stored;
            }
            std::printf("seed %llu: %zu sources, %d s: begun %d delivered %d stored %d, read past %d, cut %d, disk "
                        "refused %d, ended at %d ms\n",
                        (unsigned long long)m_sch.seed, m_sch.sources.size(), m_sch.durationMs / 1000, begun, delivered,
                        stored, room, cut, m_files.refused, m_now);
        }
        for (Source& s : m_sch.sources) {
            SCOPED_TRACE(std::string(Name(s.kind)) + " source " + std::to_string(s.key));
            // Delivered: every honest frame begun is delivered, or lost with its cause (read past
            // for want of room, which was checked when it happened, or its connection ended).
            if (IsHonest(s.kind)) {
                const int lost = s.lostRoom + (s.kind == Kind::Vanisher ? s.lostCut : 0);
                EXPECT_EQ(s.delivered + lost, s.begun) << "honest frames neither delivered nor lost with their cause";
            }
            if (IsHonest(s.kind) && s.kind != Kind::Vanisher) {
                EXPECT_EQ(s.lostCut, 0);
            }
            // A program that keeps up but for a stop loses no capture at the door while the rooms
            // hold what comes meanwhile.
            if (m_sch.keepsUp && m_sch.stopFits && IsHonest(s.kind)) {
                EXPECT_EQ(s.lostRoom, 0);
            }
        }
    }

    void Fail(const Source& s, const std::string& what)
    {
        ADD_FAILURE() << what << ": " << Name(s.kind) << " source " << s.key << " at " << m_now << " ms (memory "
                      << m_memory.HeldAll() << ", disk " << m_disk.HeldAll() << " of " << m_disk.AllBound() << ", files "
                      << m_files.used << " of " << m_files.space << ")";
    }

    struct Pending {
        Source* source;
        std::uint64_t charge;
    };

    tvroom::CMemoryRoom m_memory;
    CFifoBudget m_disk;
    CFakeDisk m_files;
    CFifoBudget m_program;
    Schedule m_sch;
    std::deque<Pending> m_pending; // captures in the program's buffers, oldest first
    double m_storeCredit = 0;
    std::uint64_t m_stores = 0;
    std::mt19937_64 m_rng;
    std::uint64_t m_lineSeq = 0;
    int m_lastDoneMs = 0;         // when a deliverer of any channel was last done with a frame
    std::uint64_t m_overBefore = 0; // memory held beyond the shares after the last tick
    std::uint64_t m_joinedBefore = 0; // the channels there were then
    int m_now = 0;
    bool m_bDraining = false;
};

int SchedulesToRun()
{
    const char* text = std::getenv("VISAGIO_ROOM_SCHEDULES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 2000;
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

TEST(RoomModel, GeneratedSchedulesKeepTheRoomsProperties)
{
    const int n = SchedulesToRun();
    for (int i = 0; i < n && !HasFailure(); ++i)
        RunSchedule((FirstSchedule() + std::uint64_t(i)) * 7919 + 1);
}

// The least pace of a frame, over the reader's listening: a frame whose bytes come below it is cut
// once a whole minute of listening brought less than the least pace a second; a burst before that
// minute, an honest slow link, or a crawl just above the least pace keeps it.
TEST(RoomModel, TheLeastPaceCutsAFrameBelowItOverAMinute)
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
        {"2 KiB a second", 0, 2048, 60000},
        {"just below the least pace", 0, kLeast - 1, 60000},
        {"just the least pace", 0, kLeast, 0},
        {"a slow link's 16,000 bytes a second", 0, 16000, 0},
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

// The memory room's rule step by step: a channel fills its share whatever the others hold; beyond
// its share it takes of the common room only; its own bound and the bound for all are hard, also
// when channels come and the shares shrink under what the others hold.
TEST(RoomModel, TheMemoryRoomKeepsSharesAndBothBounds)
{
    struct Step {
        enum Op { Add, Remove, Take, Give } op;
        tvroom::Key who;
        std::uint64_t bytes;
        bool taken; // Take: whether it is
    };
    struct Case {
        const char* name;
        std::uint64_t perSource, all;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a channel fills its share whatever another holds, and no more", 100, 100,
         {{Step::Add, 1, 0, true}, {Step::Add, 2, 0, true},
          // Shares of 25, a common room of 50: channel 1 takes its share and all the common room.
          {Step::Take, 1, 75, true}, {Step::Take, 1, 1, false},
          {Step::Take, 2, 25, true}, {Step::Take, 2, 1, false}}},
        {"a channel's own bound holds, whatever the room", 30, 100,
         {{Step::Add, 1, 0, true}, {Step::Take, 1, 30, true}, {Step::Take, 1, 1, false}}},
        {"channels that come shrink the shares: what the others hold beyond theirs is theirs, and the "
         "bound for all stays hard",
         100, 100,
         {{Step::Add, 1, 0, true}, {Step::Take, 1, 90, true},
          // Three more channels: shares of 12, a common room of 52, which channel 1 holds over (78).
          // Within their shares the others take only what the bound for all leaves.
          {Step::Add, 2, 0, true}, {Step::Add, 3, 0, true}, {Step::Add, 4, 0, true},
          {Step::Take, 2, 10, true}, {Step::Take, 3, 1, false},
          // Channel 1 gives back: the shares are there again, and the common room beyond them.
          {Step::Give, 1, 50, true}, {Step::Take, 3, 12, true}, {Step::Take, 4, 12, true}, {Step::Take, 4, 1, true},
          {Step::Take, 4, 24, false}}},
        {"a channel that goes leaves its share to the others once what it holds is back", 100, 100,
         {{Step::Add, 1, 0, true}, {Step::Add, 2, 0, true}, {Step::Take, 1, 25, true}, {Step::Remove, 1, 0, true},
          {Step::Take, 2, 75, true}, {Step::Take, 2, 1, false}, {Step::Give, 1, 25, true}, {Step::Take, 2, 25, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvroom::CMemoryRoom room(c.perSource, c.all, tvroom::CMemoryRoom::Use::OneThread);
        std::map<tvroom::Key, std::uint64_t> held;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (s.op) {
            case Step::Add:
                room.AddSource(s.who);
                break;
            case Step::Remove:
                room.RemoveSource(s.who);
                break;
            case Step::Take:
                EXPECT_EQ(room.Take(s.who, s.bytes), s.taken);
                held[s.who] += room.Held(s.who) - held[s.who];
                break;
            case Step::Give:
                room.Give(s.who, s.bytes);
                held[s.who] = room.Held(s.who);
                break;
            }
            std::uint64_t all = 0;
            for (const auto& [who, n] : held) {
                EXPECT_LE(room.Held(who), c.perSource);
                all += room.Held(who);
            }
            EXPECT_EQ(room.HeldAll(), all);
            EXPECT_LE(room.HeldAll(), c.all);
        }
    }
}

namespace {

// Reads a frame of len bytes through the intake until it is whole or waits: its last step's kind.
CFrameIntake::Step::Kind ReadUntilWholeOrWait(CFrameIntake& in, std::uint64_t len)
{
    in.Begin(std::uint32_t(len), nullptr);
    for (;;) {
        const CFrameIntake::Step st = in.Next(tvroom::kRoomStepBytes);
        if (st.kind == CFrameIntake::Step::Wait)
            return st.kind;
        in.Came(st.n);
        if (in.Whole())
            return st.kind;
    }
}

} // namespace

// Memory full: a channel whose own disk bound holds its next frame back (its last frame, the
// largest a device may send, waits on disk for the program) waits for its own channel alone; another
// channel's frame goes on to disk past it.
TEST(RoomModel, AFrameItsOwnChannelsDiskBoundHoldsBackHoldsUpNoOther)
{
    tvroom::CMemoryRoom memory(kMemChan, tvroom::kRoomStepBytes, tvroom::CMemoryRoom::Use::OneThread);
    CFifoBudget disk(kLargest, 4 * kLargest, CFifoBudget::Use::OneThread);
    vtest::CNullSpillDisk files;
    const tvroom::CRooms rooms{memory, disk, files};
    memory.AddSource(1);
    memory.AddSource(2);
    CFrameIntake x(rooms, 1), y(rooms, 2);
    // Channel 1's frame goes on to disk and is handed on: its room stays until its deliverer is done.
    ASSERT_EQ(ReadUntilWholeOrWait(x, kLargest), CFrameIntake::Step::Disk);
    ASSERT_TRUE(x.OnDisk());
    auto handed = x.Hand();
    // Its next frame waits for its own channel's disk room.
    EXPECT_EQ(ReadUntilWholeOrWait(x, kLargest), CFrameIntake::Step::Wait);
    // Channel 2's frame goes to disk past it.
    EXPECT_EQ(ReadUntilWholeOrWait(y, 4 * kMiB), CFrameIntake::Step::Disk);
    EXPECT_TRUE(y.Whole());
    // Channel 1's deliverer is done: its waiting frame goes on to disk.
    handed.reset();
    CFrameIntake::GiveBack(rooms, 1, std::uint32_t(kLargest), true);
    const CFrameIntake::Step st = x.Next(tvroom::kRoomStepBytes);
    EXPECT_EQ(st.kind, CFrameIntake::Step::Disk);
}
