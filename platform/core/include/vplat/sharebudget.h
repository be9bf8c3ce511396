// Bytes that many sources hold at once (the alarms of many cameras waiting to be handled), under two
// hard bounds: what one source may hold and what all of them may hold together.
//
// Half the bound for all is kept in equal shares for the sources there are: those added for their
// life (AddSource) and the others while they hold or ask for bytes. A source may always fill its
// share, whatever the others hold (one that comes while all is taken waits only until some bytes
// go back). What a source holds beyond its share comes from the other half, the common half, given
// out in the order the requests were asked: a request that does not fit there yet keeps the later
// requests for that half waiting behind it. A source that holds nothing is not kept behind the
// sources that already hold bytes beyond their shares: its request waits only for earlier ones of
// sources that held nothing either. So one item of each source is never kept waiting in the line
// of another's second or tenth, also when the shares are smaller than an item (many sources); no
// source, however large or fast its items, takes the room of another source's share, and no large
// request is passed by smaller ones for ever. A request within its share that fits goes at once.
//
// An item may also be taken in parts as its bytes come (a frame read from a connection), each
// request saying what the item still lacks. Of the items under way, the one that lacks least keeps
// what it still needs of the common half: its requests are never kept behind another's, and the
// others take only what leaves that free. So the item nearest whole can always be made whole (and
// then gives its room back once handed on): items partly taken never hold the common half between
// them while none of them can be finished. An item's length only says what it lacks; it claims no
// room, and a large item whose bytes trickle takes what the others leave.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

namespace vplat {

class CShareBudget {
public:
    using Key = std::uint64_t;

    enum class Take {
        Taken,     // the bytes are the source's until it gives them back
        Waiting,   // the ticket waits in line for them
        TooLarge,  // more than one source may hold: never
        Closed,    // the budget is closed (Close): nothing is taken
    };

    class CTicket;

    CShareBudget(std::uint64_t nPerSource, std::uint64_t nAll);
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

    // Asks for nBytes for source key with a ticket that is not in line: Taken when they fit now,
    // else Waiting with the ticket in line (Wait, Leave); TooLarge and Closed take nothing. nLacks,
    // for a part of an item taken as its bytes come: what the item still lacks, these bytes
    // included (0: the bytes are a whole item).
    Take Ask(CTicket& ticket, Key key, std::uint64_t nBytes, std::uint64_t nLacks = 0);
    // Source key's item under way lacks nothing more: it is whole, or given up (the bytes it took
    // stay held until given back). Its last part ends it too.
    void EndItem(Key key);
    // Waits for the bytes of a ticket in line for at most ms (a negative ms: until they are taken
    // or the budget closes): Taken, Waiting (still in line) or Closed (out of line, nothing taken).
    Take Wait(CTicket& ticket, std::chrono::milliseconds ms);
    // Takes the ticket out of the line: true when its bytes were taken meanwhile (the source
    // holds them), false when it left without them.
    bool Leave(CTicket& ticket);
    // Source key gives back nBytes it took.
    void Give(Key key, std::uint64_t nBytes);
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

    // A request that may wait in line; it leaves the line when it goes.
    class CTicket {
    public:
        CTicket() = default;
        ~CTicket();
        CTicket(const CTicket&) = delete;
        CTicket& operator=(const CTicket&) = delete;

    private:
        friend class CShareBudget;
        enum class State { Out, InLine, Taken, Refused };
        CShareBudget* m_pBudget = nullptr;
        Key m_key = 0;
        std::uint64_t m_nBytes = 0;
        std::uint64_t m_nLacks = 0;
        State m_state = State::Out;
        std::condition_variable m_cv;
    };

private:
    struct Source {
        std::uint64_t held = 0;
        std::uint64_t lacks = 0; // what its item under way still lacks beyond what it holds
        int asking = 0;          // tickets of the source in line
        bool added = false;      // AddSource
    };

    std::uint64_t ShareLocked() const;
    // What the sources hold, each counted as at least its share: at most the bound for all once
    // every share is kept free for its source.
    std::uint64_t ClaimedLocked(std::uint64_t share) const;
    // The source whose item under way lacks least of those that need the common half for it
    // (nullptr: none), and what it still needs from that half: kept for it.
    const Source* NearestWholeLocked(std::uint64_t share, std::uint64_t& kept) const;
    // Whether source s may take nBytes more: claimed is ClaimedLocked(share), common whether the
    // common half may be used (no earlier request waits for it), first whether it may be used by a
    // source that holds nothing (no earlier request of such a source waits for it), kept what must
    // stay free of that half for another source's item (NearestWholeLocked).
    bool FitsLocked(const Source& s, std::uint64_t nBytes, std::uint64_t share, std::uint64_t claimed,
                    bool common, bool first, std::uint64_t kept) const;
    void TakeLocked(Source& s, std::uint64_t nBytes);
    // Forgets a source that was not added and holds and asks for nothing.
    void DropIdleLocked(Key key);
    // Gives the tickets in line what fits now, in their order.
    void ServeLocked();
    void OutOfLineLocked(CTicket& t);

    mutable std::mutex m_mu;
    std::uint64_t m_nPerSource;
    std::uint64_t m_nAll;
    std::uint64_t m_nHeld = 0;
    bool m_bClosed = false;
    std::map<Key, Source> m_Sources;
    std::list<CTicket*> m_Line;
};

} // namespace vplat
