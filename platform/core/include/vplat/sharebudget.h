// Bytes that many sources hold at once (the alarms of many cameras waiting to be handled, the frames
// of many alarm channels as they are read), under two hard bounds: what one source may hold and what
// all of them may hold together.
//
// THE RULE
// Half the bound for all is kept in equal shares for the sources there are: those added for their
// life (AddSource) and the others while they hold or ask for bytes. A source may fill its share
// whatever the others hold. What a source holds beyond its share comes from the rest, the common
// room, given out to the items that need it along one line (an item is a request asked for whole,
// or a frame taken in parts as its bytes come, each part saying what the frame still lacks and how
// much of that has come):
// - The line is in the order the items began: first those of sources that held nothing when their
//   item began, then those of sources that already held bytes (so one item of each source is never
//   kept in the line of another's second or tenth), then the frames of sources that have not shown
//   they make frames whole (none yet, or their last was read past, cut off or given way), these in
//   the order of what they claim, so a device that claims the largest frames and sends none whole
//   keeps no camera's frame behind its claim. In front of all goes a frame whose request waits,
//   whose bytes have all come, and that can be made whole from the free room alone beside the
//   waiting requests of the promised items: it is whole at once.
// - Walking the line from its front, an item is promised what it still lacks when that fits in
//   what is free plus what the items promised before it give back once whole and handed on. The
//   first item that does not fit stops the promising (the items behind it still take what their
//   shares hold), unless its bytes stopped coming (below): such an item waits for no promise. A
//   promise lasts until the item ends.
// - A request goes when the room is there and it leaves every item promised before it what that
//   item was promised; the first item not promised may take what no promise needs.
// - A source that comes while the promises need the room its share would take counts for the
//   shares only once they leave it that room.
// - An item whose bytes stopped coming gives way (GivingWay; its waiting request ends with
//   GaveWay), its room going back once its reader gave it back: while another item waits for
//   room, an item that holds room of the common half or a promise, and brought less than
//   kUsefulBytes over the last kStretchMs of its reader's listening for it (Listened), or nothing
//   over the last kPauseMs of it. And once a request has waited its reader's hold bound (counted
//   anew whenever an item before it in the line ends or gives way: LineMoved, up to half as long
//   again in all: HoldOver), the items that hold such room and brought less than kSlowBytes over
//   their last stretch (slower than half the slowest link: none keeps its link's pace) give way
//   (HoldPassed); when there is none, the request waits on while such an item's bytes have paused
//   (within kPauseMs they come again or it gives way), for a stretch at most, and is then read
//   past for want of room.
//
// WHAT HOLDS, AND WHY
// - Bounded: no source holds more than its bound, all of them no more than theirs: every request
//   is checked against both, and a share is only ever taken out of the rest of the bound for all.
// - Nothing locks: every promised item can be made whole, in the order of the line, from what is
//   free and what the items before it give back. A promise is given only where that holds; a
//   request goes only where it leaves every earlier promise its room (what a promised item takes
//   it gives back after it, so the later promises keep theirs); an item goes to the front only
//   with room no promise needs; a source counts for the shares only once the promises leave its
//   share free. So the first promised item can always be made whole while its bytes come and the
//   whole items are handed on; when none is promised, the room is held by whole items, by the
//   first item not promised (taking only what no promise needs), or by items whose bytes stopped
//   coming, which give way.
// - No item is passed over for ever: the items before an item in the line are finite and each
//   ends (made whole, given way, or ended by its source); a later item is promised only after it,
//   goes to the front only with room no promise needs, and takes room only where it leaves its
//   promise. So an item whose bytes keep coming is promised in its turn, whatever its size up to a
//   source's bound, and is then made whole.
// - No stalled item keeps the room: an item that brings nothing useful while another waits gives
//   its room back within kPauseMs or a stretch of its reader's listening; a slow one within the
//   waiting request's hold bound; and an item that comes at half the slowest link's pace or faster
//   never gives way to a waiting request while it keeps coming. Listening counts only the time a
//   reader waited for its source with nothing to read: a reader that was not scheduled, or that
//   waits for room, did not listen, so a busy machine judges no source stalled.
#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace vplat {

class CShareBudget {
    struct Item;

public:
    using Key = std::uint64_t;

    enum class Take {
        Taken,     // the bytes are the source's until it gives them back
        Waiting,   // the ticket waits in line for them
        TooLarge,  // more than one source may hold: never
        Closed,    // the budget is closed (Close), or the source's tickets were refused: nothing is taken
        GaveWay,   // the request's item gave way (it stalled while others waited): nothing is taken
    };

    // What a request that waited its reader's hold bound for room does (HoldPassed).
    enum class AfterHold {
        Wait,     // an item gives way, or room is on its way back: the request waits on
        ReadPast, // nothing holds room that may be taken from it: the item is read past for want of room
    };

    // An item stopped coming at a useful pace when it brought less than kUsefulBytes over its
    // reader's last kStretchMs of listening (a device link of 8 kbit/s brings that), or nothing over
    // the last kPauseMs (more than a distant device's round trip); one that brought less than
    // kSlowBytes over a stretch comes slower than half the slowest device link served (128 kbit/s).
    static constexpr int kStretchMs = 1000;
    static constexpr int kPauseMs = 300;
    static constexpr std::uint64_t kUsefulBytes = 1024;
    static constexpr std::uint64_t kSlowBytes = 8192;

    class CTicket;

    // Who drives the budget: readers on threads of their own (Shared), or a single thread that
    // makes every call itself (OneThread: nothing is locked or woken, and Wait only looks, since
    // no other thread can decide a request meanwhile).
    enum class Use { Shared, OneThread };

    CShareBudget(std::uint64_t nPerSource, std::uint64_t nAll, Use use = Use::Shared);
    ~CShareBudget() = default;
    CShareBudget(const CShareBudget&) = delete;
    CShareBudget& operator=(const CShareBudget&) = delete;

    // New bounds (what is held stays held; the requests waiting are looked at again).
    void SetBounds(std::uint64_t nPerSource, std::uint64_t nAll);
    std::uint64_t PerSourceBound() const;
    std::uint64_t AllBound() const;

    // A source that counts for the shares until it is removed, holding bytes or not.
    void AddSource(Key key);
    void RemoveSource(Key key);

    // Asks for nBytes for source key with a ticket that is not in line: Taken when they may be taken
    // now, else Waiting with the ticket in line (Wait, HoldPassed, Leave); TooLarge and Closed take
    // nothing. nLacks, for a part of an item taken as its bytes come: what the item still lacks,
    // these bytes included (0: the bytes are a whole item); nCame: how much of that has come and
    // waits to be taken (these bytes at least). A source has one such item under way; its first
    // part begins it. The bytes asked for are bytes that came: they count as brought.
    Take Ask(CTicket& ticket, Key key, std::uint64_t nBytes, std::uint64_t nLacks = 0, std::uint64_t nCame = 0);
    // Source key's item under way lacks nothing more: it is whole, or given up (the bytes it took
    // stay held until given back). Its last part ends it too.
    void EndItem(Key key);
    // The reader of source key's item under way listened ms for its source and nothing came.
    void Listened(Key key, int ms);
    // Whether source key's item under way was made to give way: its reader gives back what it took
    // for it, reads past the rest and ends it.
    bool GivingWay(Key key) const;
    // More of the item of the ticket in line has come meanwhile: nCame of what it lacks.
    void Came(CTicket& ticket, std::uint64_t nCame);
    // Whether the line moved ahead of the ticket in line since it last asked (an item before its
    // item ended or gives way): its reader's hold bound counts anew.
    bool LineMoved(CTicket& ticket);
    // The ticket in line waited its reader's hold bound for room, and overMs beyond it.
    AfterHold HoldPassed(CTicket& ticket, int overMs);
    // How long a request waited beyond its reader's hold bound holdMs (negative: it did not pass
    // yet), of its waiting since the line before it last moved (LineMoved) and in all: the bound
    // counts anew while the line moves, but a request waits no more than half as long again in all,
    // so that its device, which gives up what it cannot send for twice the bound, never waits that.
    static int HoldOver(int waitedSinceMovedMs, int waitedMs, int holdMs)
    {
        return std::max(waitedSinceMovedMs - holdMs, waitedMs - holdMs * 3 / 2);
    }
    // Waits for the bytes of a ticket in line for at most ms (a negative ms: until they are taken
    // or the budget closes): Taken, Waiting (still in line), GaveWay or Closed (out of line,
    // nothing taken).
    Take Wait(CTicket& ticket, std::chrono::milliseconds ms);
    // Takes the ticket out of the line: true when its bytes were taken meanwhile (the source
    // holds them), false when it left without them. A part's item ends with it.
    bool Leave(CTicket& ticket);
    // Source key gives back nBytes it took.
    void Give(Key key, std::uint64_t nBytes);
    // Source key gives back nBytes it took for its item under way (a frame given up, or room for
    // bytes that did not come after all); without an item under way, as Give.
    void GiveItem(Key key, std::uint64_t nBytes);
    // Refuses the tickets of source key in line (their Wait returns Closed at once): a source that
    // ends stops waiting.
    void Refuse(Key key);
    // Closing refuses every ticket in line and every ask (Closed) until the budget is opened again;
    // giving back goes on.
    void Close();
    void Open();

    std::uint64_t Held(Key key) const;
    std::uint64_t HeldAll() const;
    // The share each source has now (half the bound for all, in equal parts).
    std::uint64_t Share() const;
    // Tickets in line.
    int WaitingCount() const;

    // The line as the rule sees it (tests): each item in its order, with what the rule worked out.
    struct ItemView {
        Key key = 0;
        bool parts = false;       // taken in parts
        bool promised = false;
        bool givingWay = false;
        bool waiting = false;     // its request is in line
        bool stalled = false;     // stopped coming at a useful pace (gives way while another waits)
        bool slow = false;        // brought less than kSlowBytes over a whole stretch
        std::uint64_t need = 0;   // what it still needs of the common room
        std::uint64_t avail = 0;  // what is free, or given back by the promised items before it
        std::uint64_t brought = 0; // over its last stretch
    };
    struct View {
        std::uint64_t share = 0;
        std::uint64_t free = 0;   // the common room no share keeps and nobody holds
        std::uint64_t heldAll = 0;
        int counted = 0;          // sources counted for the shares
        std::vector<ItemView> items;
    };
    View Look() const;

    // A request that may wait in line; it leaves the line when it goes.
    class CTicket {
    public:
        CTicket() = default;
        ~CTicket();
        CTicket(const CTicket&) = delete;
        CTicket& operator=(const CTicket&) = delete;

    private:
        friend class CShareBudget;
        enum class State { Out, InLine, Taken, Refused, GaveWay };
        CShareBudget* m_pBudget = nullptr;
        Key m_key = 0;
        std::uint64_t m_nBytes = 0;
        State m_state = State::Out;
        Item* m_pItem = nullptr;
        std::condition_variable m_cv;
    };

private:
    static constexpr int kBucketMs = 100;
    static constexpr int kBuckets = kStretchMs / kBucketMs;

    // What an item brought over its reader's listening: the last kStretchMs of it in buckets.
    struct Pace {
        std::array<std::uint64_t, kBuckets> bytes{};
        int bucket = 0;
        int bucketMs = 0;
        int listened = 0; // all its listening, up to a stretch
        int quietMs = 0;  // its listening since bytes last came
        void Brought(std::uint64_t n)
        {
            bytes[std::size_t(bucket)] += n;
            quietMs = n > 0 ? 0 : quietMs;
        }
        void Listen(int ms);
        std::uint64_t Over() const;
        bool Below(std::uint64_t n) const { return listened >= kStretchMs && Over() < n; }
        bool Stalled() const { return Below(kUsefulBytes) || quietMs >= kPauseMs; }
    };

    struct Item {
        std::uint64_t order = 0;   // when it began
        int rank = 0;              // 0: its source held nothing then, 1: it held bytes, 2: its source made
                                   // no frame whole last (or none yet); -1: it went to the front, to be
                                   // made whole from the free room
        std::uint64_t claim = 0;   // what it lacked when it began
        Key key = 0;
        bool parts = false;
        std::uint64_t lacks = 0;   // what it lacks that it does not hold (its request's bytes included)
        std::uint64_t held = 0;    // taken in parts: what it holds (its source's other bytes are whole items)
        std::uint64_t came = 0;    // of what it lacks, what has come (its waiting request's bytes at least)
        bool promised = false;
        bool givingWay = false;
        bool bMoved = false;       // an item before it ended or gave way (LineMoved)
        CTicket* pWaiting = nullptr;
        Pace pace;
    };

    struct Source {
        std::uint64_t held = 0;
        int asking = 0;           // tickets of the source in line
        bool added = false;       // AddSource
        bool counted = false;     // counts for the shares
        std::uint64_t arrival = 0; // when it came (those not counted yet are counted in this order)
        Item* pItem = nullptr;    // its item taken in parts, under way
        bool bProven = false;     // its last item taken in parts was made whole
    };

    // What the rule works out of the line (Chain).
    struct Link {
        Item* pItem;
        Source* pSource;
        std::uint64_t need;  // of the common room
        std::uint64_t avail;
    };
    struct Chain {
        std::uint64_t share = 0;
        std::uint64_t free = 0;
        bool bOver = false; // the shares and what is held pass the bound for all
        std::vector<Link> links;  // the items in line order
        const Item* pFirstOut = nullptr; // the first item that was not promised (it may take what no promise needs)
    };

    std::uint64_t ShareFor(int counted) const;
    // What the source's item under way holds (the rest of its bytes are whole items).
    static std::uint64_t ItemHeld(const Source& s);
    std::uint64_t ShareOf(const Source& s, std::uint64_t share) const { return s.counted ? share : 0; }
    // Works out the line with `counted` sources counted (promising what fits when bPromise).
    Chain ChainLocked(int counted, bool bPromise);
    // Whether every promise still fits with `counted` sources counted.
    bool PromisesHoldLocked(int counted);
    void CountSourcesLocked();
    bool TakeLocked(const Chain& chain, std::size_t i, std::uint64_t minSlackBefore, std::uint64_t minSlackAll);
    void GrantLocked(Item& item, Source& s);
    void GiveWayLocked(Item& item);
    // The items behind pItem in the line saw it move.
    void MovedBehindLocked(const Item* pItem);
    // Items that hold room of the common half or a promise (those that may be made to give way).
    bool HoldsRoomLocked(const Item& item, const Source& s, std::uint64_t share, std::uint64_t need) const;
    void ServeLocked();
    // Moves the waiting items that can be made whole from the free room alone to the line's front.
    void WholeNowLocked();
    void EndItemLocked(Item* pItem);
    // Takes the ticket out of the line (its item stays): the item it was for.
    Item* OutOfLineLocked(CTicket& t, CTicket::State state);
    // Takes the ticket out of the line, ending its item.
    void LeaveLineLocked(CTicket& t, CTicket::State state);
    // Refuses the tickets in line of the items `which` picks: whether there were any.
    template <class Pred>
    bool RefuseLocked(Pred&& which);
    void DropIdleLocked(Key key);
    int CountedLocked() const;

    // The budget's lock: a mutex, or none where one thread drives the budget.
    class CLock {
    public:
        explicit CLock(bool bShared) : m_bShared(bShared) {}
        void lock()
        {
            if (m_bShared)
                m_mu.lock();
        }
        void unlock()
        {
            if (m_bShared)
                m_mu.unlock();
        }
        bool Shared() const { return m_bShared; }
        std::mutex& Mutex() { return m_mu; }

    private:
        const bool m_bShared;
        std::mutex m_mu;
    };
    // Wakes the ticket's waiter, if a thread may wait.
    void WakeLocked(CTicket& t);

    mutable CLock m_mu;
    std::uint64_t m_nPerSource;
    std::uint64_t m_nAll;
    std::uint64_t m_nHeld = 0;
    bool m_bClosed = false;
    std::uint64_t m_nOrder = 0;
    std::map<Key, Source> m_Sources;
    std::list<Item> m_Items;  // in line order: rank, then order
    int m_nWaiting = 0;       // tickets in line
};

} // namespace vplat
