// What the video part of the library (telvane_video.cpp) uses of the connection core (telvane.cpp).
#pragma once
#include "telvane.h"
#include "telvane_wire.h"
#include <vplat/sharebudget.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvinternal {

struct SessionTarget {
    std::string address;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
};

using tvwire::NowMs;

void SetLastError(std::uint32_t e);
bool IsInitialised();          // sets ZOLT_ERR_NOINIT when not
bool InCallback();             // the calling thread runs a callback of the library
void SetInCallback(bool on);
int ConnectTimeoutMs();
bool ReconnectEnabled();
int ReconnectIntervalMs();
// The wait before a link's next reopening once `failed` reopenings in a row failed or brought up
// links that failed before they proved themselves: the interval, doubled for each, up to
// kReconnectCapMs (never below the interval). A device that keeps failing is tried ever less often;
// one whose link proves itself (an alarm or an answer read whole) or stays up for kLinkProvedMs is
// tried again after the interval the next time.
constexpr int kReconnectCapMs = 30000;
constexpr int kLinkProvedMs = 60000;
int ReconnectDelayMs(int intervalMs, int failed);

// The next id not in use of a counter that wraps to 0 after INT32_MAX.
template <class Map>
std::int32_t NextFreeId(std::int32_t& counter, const Map& used)
{
    for (;;) {
        std::int32_t id = counter;
        counter = counter == INT32_MAX ? 0 : counter + 1;
        if (!used.count(id))
            return id;
    }
}

// The account of a login; false (error set) when the id is unknown.
bool GetLoginTarget(std::int32_t login, SessionTarget& out);
// The device information of a login; false (error set) when the id is unknown.
bool GetLoginDeviceInfo(std::int32_t login, ZOLT_DEVICEINFO_V30& out);
// One request on the login's own connection; 0 or an error code.
std::uint32_t CallOnLogin(std::int32_t login, std::uint32_t cmd, const void* data, std::size_t len,
                          std::vector<std::uint8_t>& reply);
// A new connection with hello and login done; -1 (err set) on failure.
int OpenDeviceSession(const SessionTarget& t, int timeoutMs, std::uint32_t& err);
// One request on a connection that has no reader yet (sequence 1); 0 or an error code, the device's
// answer included. reply holds the payload of the answer.
std::uint32_t Exchange(int fd, std::uint32_t cmd, const void* data, std::size_t len, std::vector<std::uint8_t>& reply,
                       std::int64_t deadline);
// Queues an exception for the exception callback (event thread).
void PostException(std::uint32_t type, std::int32_t login, std::int32_t handle);
// A thread that cannot join itself is joined later by the library.
void Bury(std::thread t);

// Timing of every connection to a device. The bounds (telvane_bounds.h) are settable. The
// reader's silence and frame bounds count only the time it spent waiting for the device (each wait
// at most kPollMs): time in which its thread was not scheduled, or the process was stopped, is no
// silence of the device.
constexpr int kHeartbeatMs = 1000;  // a heartbeat after this much idle sending
constexpr int kPollMs = 100;
int ReplyTimeoutMs();  // a request's answer
int FrameTimeoutMs();  // the rest of a frame begun
int SilenceMs();       // nothing received for this long: the peer is gone

// The pushed frames that links hand to their deliverers (CDeviceLink::HandsPushesApart), counted
// in bytes per link under the backlog bounds of telvane_bounds.h (the budget's sources are the
// links) from each byte's reading until the deliverer is done with its frame.
vplat::CShareBudget& PushBudget();
// How long a link's reader waits for room for the bytes that came, while it finds none and its
// deliverer hands nothing on, before the link discards what finds no room (telvane::CBounds::holdMs).
int HoldMs();
// The most bytes a reader asks room for at once.
constexpr std::uint32_t kRoomStepBytes = 256u << 10;
// How long discarded pushes wait before they are told (the first of a stretch, on the teller), and
// the least time between two notices of one link, so a channel that goes on discarding is told
// of it once a second with the number since, not once per alarm or per half second.
constexpr int kTellDiscardedMs = 500;
constexpr int kTellDiscardedEveryMs = 1000;

class CDeviceLink;
// The teller: a thread of the library that tells links' discarded pushes (CDeviceLink::TellDiscarded)
// at the time given, whatever their readers and deliverers are doing meanwhile.
void TellDiscardedAt(const std::weak_ptr<CDeviceLink>& link, std::int64_t dueMs);

// Told of the socket of a connection being opened, so that a stop can break the opening off (a
// device that is slow to greet would otherwise hold the stop until the opening's time-out).
class CSocketWatch {
public:
    // A new socket, before it connects.
    virtual void Opening(int fd) = 0;
    // The socket is about to be closed after a failed opening.
    virtual void Closing(int fd) = 0;

protected:
    ~CSocketWatch() = default;
};

// One connection to a device with its reader thread: requests and their replies, heartbeats, a silent
// peer, a broken connection and making it again. Logins, alarm channels and video streams derive from
// it and add what they do with pushed frames and what they report.
class CDeviceLink : public std::enable_shared_from_this<CDeviceLink>, protected CSocketWatch {
public:
    virtual ~CDeviceLink();
    CDeviceLink(const CDeviceLink&) = delete;
    CDeviceLink& operator=(const CDeviceLink&) = delete;

    // Takes over an open socket and starts the reader (and the deliverer).
    void Start(int fd);
    // Stops the reader and the deliverer (joined unless called on one of them); waiting calls fail
    // and the pushed frames not handed on yet are dropped. Returns once nothing of the link is in a
    // callback (the deliverer's frame and the teller's notice under way waited for), unless called
    // on one of the link's threads (its own callback).
    void StopReader();
    // What a stop found of the pushed frames: those read whole and waiting in the backlog, dropped
    // now, those discarded at the door whose notice had not gone yet (never told otherwise), and
    // those whole in the connection that the reader had not taken yet (left unread by the stop).
    struct StopCounts {
        std::uint32_t backlog = 0;
        std::uint32_t discarded = 0;
        std::uint32_t unread = 0;
        std::uint32_t discardedCut = 0;     // of discarded, cut off by the device
        std::uint32_t discardedGaveWay = 0; // of discarded, given way as stalled
    };
    // Stops the link as StopReader does, but waits only until it hands on no pushed frame and tells
    // no discard, and until the reader has counted the pushed frames left whole in the connection
    // (when pushes are handed apart); the threads end by themselves and the library joins them later. A thread that works
    // on a frame when the stop comes (a busy machine may give it no CPU for a while) then holds up no
    // one, and nothing of the connection reaches a callback after the return.
    StopCounts StopReaderSoon();
    // Stops the link's reading as a stop does (the connection shut, the pushed frames not handed on
    // dropped), waiting for nothing; the stop that follows (StopReaderSoon) counts what this dropped.
    // Many links stopped so, before any of them is stopped in full, read nothing more meanwhile (not
    // even into the room the others give back).
    void StopReading();
    // Tells the pushes discarded and not told yet (OnDiscarded), unless the link stops (the teller).
    void TellDiscarded();
    // One request/reply. Returns 0 or an error code; reply holds the payload on success.
    // timeoutMs 0: the reply bound (ReplyTimeoutMs).
    std::uint32_t Call(std::uint32_t cmd, const void* data, std::size_t len, std::vector<std::uint8_t>& reply,
                       int timeoutMs = 0);
    // The pushed frames waiting for the deliverer: their number, the bytes the link holds (those
    // frames and the one handed on) and the frames discarded since the link started.
    void PushBacklog(std::uint32_t& frames, std::uint32_t& bytes, std::uint32_t& discarded);

protected:
    // firstSeq: the first sequence number of calls (those before it went on the opening exchange).
    explicit CDeviceLink(std::uint32_t firstSeq) : m_nextSeq(firstSeq) {}

    // A frame the device pushed (sequence 0), on the reader thread or, when pushes are handed
    // apart, on the deliverer.
    virtual void OnPush(const tvwire::Header& h, tvwire::FrameBytes& payload) = 0;
    // Pushes handed apart that the link read and discarded (no room for them, see
    // HandsPushesApart): told on the library's teller thread once the first of them has waited
    // kTellDiscardedMs and the last notice is kTellDiscardedEveryMs old, with those discarded
    // meanwhile, whatever the reader and the deliverer do.
    // Why a pushed frame was discarded: read past for want of room, given way (its bytes stopped
    // coming while others waited for room), or cut off by its device (silence, the connection's
    // end, a pace far below any device link's).
    enum class Discard { Room, GaveWay, Cut };
    // Frames discarded (and told as one notice): their number and bytes, and of them those cut off
    // and those that gave way.
    struct Discards {
        std::uint32_t frames = 0;
        std::uint32_t bytes = 0;
        std::uint32_t cut = 0;
        std::uint32_t gaveWay = 0;
    };
    virtual void OnDiscarded(const Discards& /*told*/) {}
    // The connection broke or the device fell silent (not by a stop).
    virtual void OnLost() = 0;
    // What waiting calls fail with when the connection is lost for `cause`.
    virtual std::uint32_t CallErrorOnLoss(std::uint32_t cause) const { return cause; }
    // Whether this link comes back when reconnection is enabled.
    virtual bool Reconnects() const = 0;
    // A new connection ready for use; -1 (err set) on failure.
    virtual int Reopen(std::uint32_t& err) = 0;
    // The link is up again on a new connection.
    virtual void OnReconnected() = 0;
    // Whether pushed frames go to OnPush on a thread of their own (the deliverer) instead of the
    // reader's: the reader then goes on reading the device, sending heartbeats and judging its
    // silence while OnPush is slow or held, and the frames wait for the deliverer in a backlog
    // bounded in bytes (PushBudget: per link, the frame handed on included, and for all links).
    // Room is taken only for bytes that came, from the header on, as they are read (at most
    // kRoomStepBytes at once), each request saying what the frame still lacks: the budget's line
    // is in the order the frames began, and a frame is promised what it lacks in its turn
    // (vplat::CShareBudget). Bytes that find no room wait in the connection (the device is held
    // back, as by a closed window) while their request waits in the line. A frame whose bytes stop
    // coming while others wait gives its room back and is read past. Once the reader has waited
    // HoldMs for room without finding any while the deliverer handed nothing on, and no slow frame
    // gives way, the link discards: the frame under way gives its room back and is read past (never
    // kept), and so is every later frame that does not find room at once, until one is kept whole;
    // OnDiscarded tells their number (see there). A frame cut off (the device fell silent for the
    // frame bound, its bytes came far below the least pace, or the connection ended) is counted and
    // told as a discarded one. Nothing read is dropped but those, told with why, and at the stop,
    // counted. The frames queued outlive a lost connection and its reopening.
    virtual bool HandsPushesApart() const { return false; }
    // How much lower than the process's threads the thread that runs OnPush runs (nice steps above
    // the process's own nice, 0 for none): the deliverer when pushes are handed apart (the reader
    // then runs at the process's nice), else the reader.
    virtual int PushNiceIncrement() const { return 0; }
    // The socket a reopening is making (Reopen passes this link to the opening as its watch): a
    // stop shuts it down, so the opening fails at once.
    void Opening(int fd) override;
    void Closing(int fd) override;

private:
    struct Pending {
        bool done = false;
        std::uint32_t error = 0;
        std::uint32_t status = 0;
        std::vector<std::uint8_t> payload;
    };

    // A frame for the deliverer.
    struct Pushed {
        tvwire::Header header;
        tvwire::FrameBytes payload;
    };
    // What the reader does with bytes of a pushed frame that came.
    enum class Room { Taken, Discard, GaveWay, Stop };

    std::uint32_t NextSeqLocked();
    void FailPendingLocked(std::uint32_t err);
    void CloseFdLocked();
    void Lost(std::uint32_t cause);
    bool SleepUnlessStopped(int ms);
    void Reconnect();
    // The stop under m_mu: the socket shut, waiting calls failed, the frames queued for the deliverer
    // dropped, both threads told; what it dropped is added to m_stopCounts.
    void MarkStoppingLocked();
    // The calling thread is the link's reader or deliverer, or tells its discards (under m_mu).
    bool OnLinkThreadLocked() const;
    // Waits up to kPollMs for data from the device; false when none came, the time waited added to
    // silentMs (at most kPollMs: a thread that was not scheduled meanwhile did not listen).
    bool Listen(int& silentMs);
    // A call waits for its answer (m_pending): the device's silence is then no loss (Run).
    bool RequestPending();
    // Bytes of the frame begun (a header, a payload); the rest may keep the reader waiting for
    // FrameTimeoutMs() of listening without a byte. With data null the bytes are read past.
    tvwire::Io RecvBytes(std::uint8_t* data, std::size_t len);
    tvwire::Io RecvHeader(tvwire::Header& h);
    // Room in the backlogs for n bytes of a pushed frame that came: Taken (the link holds them),
    // Discard (the hold bound passed and nothing gives way, or the link discards and none is free at
    // once), GaveWay (the frame was made to give way) or Stop (the link stops). Heartbeats go out
    // while it waits. lacks: what the frame still lacks, these bytes included (its promise in the
    // budget's line); came: what of it has come (in the connection, these bytes included).
    Room RoomForBytes(std::uint32_t n, std::uint32_t lacks, std::uint32_t came);
    // The payload of a pushed frame whose header was read (len bytes), read as its bytes come: into
    // payload (len bytes, not cleared), each step once it has its room, while bKeep; read past once
    // bKeep is false (the frame can never fit, RoomForBytes said Discard, or it gave way: why tells
    // which), payload then emptied, so its memory goes back with its room. got: the bytes
    // read. Ok: the frame is whole (holding len bytes of room when kept, none else). An error: the
    // frame was cut off (no byte for FrameTimeoutMs of the reader's waiting, or its bytes far below
    // the least pace, tvwire::CFramePace: Timeout; the connection's end or the stop: Failed), its
    // room given back. The reader's waiting for the frame's bytes is told to the budget
    // (CShareBudget::Listened), which judges whether the frame still comes at a useful pace.
    tvwire::Io RecvPushPayload(tvwire::FrameBytes& payload, std::uint32_t len, bool& bKeep, std::uint32_t& got,
                               Discard& why);
    bool Stopping();
    // A pushed frame read past and discarded, or cut off: counted, and told by the teller with why.
    // At a stop, one read whole is counted as left unread, one cut off not at all (its device did
    // not send it whole).
    void CountDiscarded(std::uint32_t nBytes, Discard why);
    // At the stop, on the reader: reads past what the connection still holds (the socket is shut,
    // so nothing comes after it), from the frame begun (pRest: the payload bytes still to come of a
    // pushed frame under way), and counts the pushed frames that were there whole.
    std::uint32_t CountUnreadPushes(const std::uint32_t* pRest);
    // Queues a frame read into its room.
    void QueuePush(const tvwire::Header& h, tvwire::FrameBytes& payload);
    vplat::CShareBudget::Key BudgetKey() const { return vplat::CShareBudget::Key(reinterpret_cast<std::uintptr_t>(this)); }
    void SendHeartbeatIfDue();
    void Run();
    void RunDeliverer();

    std::mutex m_writeMu; // sending on m_fd and replacing it (taken before m_mu)
    std::mutex m_mu;
    std::condition_variable m_cv;
    int m_fd = -1;
    int m_openingFd = -1; // the socket of a reopening under way
    bool m_stopping = false;
    int m_pushing = 0; // frames the deliverer is handing on, and notices the teller is telling
    std::thread::id m_teller; // the teller's thread while it tells this link's discards
    std::uint32_t m_nextSeq;
    std::map<std::uint32_t, Pending*> m_pending;
    std::atomic<std::int64_t> m_lastSend{0};
    int m_silentMs = 0; // the reader's listening since the device last sent a byte (reader only)
    std::thread m_thread;
    std::thread::id m_readerId;    // the reader's and the deliverer's threads (set at the start,
    std::thread::id m_delivererId; // under m_mu; kept after a stop takes the thread objects)
    // Pushes handed apart (under m_mu): the deliverer waits on m_pushCv for a frame.
    std::condition_variable m_pushCv;
    std::deque<Pushed> m_pushes;
    std::uint32_t m_pushFrames = 0;      // frames in m_pushes (not notices)
    Discards m_untold;                   // frames discarded and not told yet
    std::uint32_t m_discardedAll = 0;    // frames discarded since the start
    bool m_bTellDue = false;             // the teller has a time for this link's discards
    std::int64_t m_lastToldMs = 0;       // when they were last told (0: never)
    std::atomic<std::uint64_t> m_handedOn{0}; // frames the deliverer was done with
    // The reader's waiting for room since it last found some or the deliverer handed a frame on
    // (reader only).
    int m_roomWaitMs = 0;
    int m_roomWaitAllMs = 0;             // ... not counted anew when the line before it moves (reader only)
    std::uint64_t m_handedOnSeen = 0;    // m_handedOn when m_roomWaitMs was last reset (reader only)
    bool m_bDiscarding = false;          // the hold bound passed; no frame kept since (reader only)
    // Reconnection (reader only): the reopenings in a row that failed or whose link failed before
    // it proved itself, each doubling the wait before the next (ReconnectDelayMs); when the link
    // in use came up, and whether it proved itself (a pushed frame read whole, a call answered).
    int m_failedLinks = 0;
    std::int64_t m_upSinceMs = 0;
    bool m_bProved = false;
    // What the stop dropped (under m_mu): of the backlog, the discards not told, and the pushed
    // frames it left whole and not kept (in the connection, or read after the stop came); and
    // whether the reader has counted the last of those and ended.
    StopCounts m_stopCounts;
    bool m_readerEnded = false;
    std::thread m_deliverer;
};

// Implemented by the video part: streams of a login end at its logout, all streams at the last clean-up.
void StopStreamsOfLogin(std::int32_t login);
void StopAllStreams();
// Implemented by the upgrade part: upgrades end at the last clean-up.
void StopAllUpgrades();

// Opens a file named by a caller's path, which is text of the workstation's code page (GBK), as
// std::fopen does with mode; null when it cannot be opened. Implemented by the configuration part.
std::FILE* OpenGbkPath(const char* gbkPath, const char* mode);

} // namespace tvinternal
