// What the video part of the library (telvane_video.cpp) uses of the connection core (telvane.cpp).
#pragma once
#include "telvane.h"
#include "telvane_wire.h"
#include "telvane_room.h"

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

// The room of the pushed frames that links hand to their deliverers (CDeviceLink::HandsPushesApart),
// counted in bytes per link (the rooms' sources are the links) from each byte's reading until the
// deliverer is done with its frame: memory under the backlog bounds of telvane_bounds.h, and disk
// in the spill folder under its own bound (telvane_room.h states the rule).
tvroom::CRooms PushRooms();
// How long a link's reader holds its device back while the deliverer takes none of its frames, and
// how long a frame waits for room in memory or on disk before it is read past
// (telvane::CBounds::holdMs).
int HoldMs();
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
        std::uint32_t discardedTooLong = 0; // of discarded, longer than a device may send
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
    // apart, on the deliverer: its payload's len bytes (which the callee may write in).
    virtual void OnPush(const tvwire::Header& h, std::uint8_t* data, std::size_t len) = 0;
    // Pushes handed apart that the link read and discarded (no room for them, see
    // HandsPushesApart): told on the library's teller thread once the first of them has waited
    // kTellDiscardedMs and the last notice is kTellDiscardedEveryMs old, with those discarded
    // meanwhile, whatever the reader and the deliverer do.
    // Why a pushed frame was discarded: read past for want of room (in memory and on disk), cut
    // off by its device (silence, the connection's end, a pace far below any device link's), or
    // its header claimed more than a device may send (the device's fault).
    enum class Discard { Room, Cut, TooLong };
    // Frames discarded (and told as one notice): their number and bytes, and of them those cut off
    // and those too long.
    struct Discards {
        std::uint32_t frames = 0;
        std::uint32_t bytes = 0;
        std::uint32_t cut = 0;
        std::uint32_t tooLong = 0;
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
    // silence while OnPush is slow or held, and the frames wait for the deliverer in memory while
    // the memory room has them, else in files of their own (PushRooms; tvroom::CFrameIntake takes
    // the reader's decisions, and telvane_room.h states the rule). A frame waits for room only when
    // memory and disk are both full, and is read past once it waited HoldMs so. While a whole frame
    // waits for the deliverer the reader begins no other (its device is held back, as by a closed
    // window), until the deliverer took none for HoldMs. A frame cut off (the device fell silent
    // for the frame bound, its bytes came far below the least pace, or the connection ended) or too
    // long is counted and told as a discarded one, with why (OnDiscarded). Nothing read is dropped
    // but those, and at the stop, counted. The frames queued outlive a lost connection and its
    // reopening.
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

    // A frame for the deliverer: its bytes in memory, or in its file.
    struct Pushed {
        tvwire::Header header;
        tvwire::FrameBytes payload;
        std::unique_ptr<tvroom::ISpillFile> file;
    };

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
    // listenedMs: the time waited, whether data came at its end or not (at most kPollMs).
    bool Listen(int& silentMs, int* listenedMs = nullptr);
    // A call waits for its answer (m_pending): the device's silence is then no loss (Run).
    bool RequestPending();
    // Bytes of the frame begun (a header, a payload); the rest may keep the reader waiting for
    // FrameTimeoutMs() of listening without a byte. With data null the bytes are read past.
    tvwire::Io RecvBytes(std::uint8_t* data, std::size_t len);
    // A frame's header; a header of the right magic claiming more than a device may send sets
    // *pTooLong (the read fails).
    tvwire::Io RecvHeader(tvwire::Header& h, bool* pTooLong = nullptr);
    // Before a pushed frame: holds the device back while the intake says so (a whole frame waits
    // for the deliverer), sending heartbeats; false when the link stops meanwhile.
    bool HoldBackWhileDue();
    // The payload of a pushed frame whose header was read (len bytes), read as its bytes come as the
    // intake says: into payload (len bytes, not cleared) while memory has room, into a file of its
    // own once it has none, read past once no room was found for the hold bound (or never could
    // be). got: the bytes read. Ok: the frame is whole (kept or read past: m_intake tells). An error:
    // the frame was cut off (no byte for FrameTimeoutMs of the reader's listening, or its bytes far
    // below the least pace: Timeout; the connection's end or the stop: Failed), its room given back.
    tvwire::Io RecvPushPayload(tvwire::FrameBytes& payload, std::uint32_t len, std::uint32_t& got);
    bool Stopping();
    // A pushed frame read past and discarded, or cut off: counted, and told by the teller with why.
    // At a stop, one read whole is counted as left unread, one cut off not at all (its device did
    // not send it whole).
    void CountDiscarded(std::uint32_t nBytes, Discard why);
    // At the stop, on the reader: reads past what the connection still holds (the socket is shut,
    // so nothing comes after it), from the frame begun (pRest: the payload bytes still to come of a
    // pushed frame under way), and counts the pushed frames that were there whole.
    std::uint32_t CountUnreadPushes(const std::uint32_t* pRest);
    // Queues a frame read whole into its room (payload, or the file the intake hands).
    void QueuePush(const tvwire::Header& h, tvwire::FrameBytes& payload);
    // Gives back the room of a frame the deliverer is done with, or the stop drops.
    void GiveBack(const Pushed& p);
    tvroom::Key BudgetKey() const { return tvroom::Key(reinterpret_cast<std::uintptr_t>(this)); }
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
    std::uint64_t m_taken = 0;           // frames the deliverer took from m_pushes (under m_mu)
    // The reader's decisions about pushed frames (links that hand pushes apart; reader only).
    std::unique_ptr<tvroom::CFrameIntake> m_intake;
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
