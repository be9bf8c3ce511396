// Bytes that many sources hold at once (the captures of many cameras waiting in the program's
// buffers, the alarms of many channels waiting on disk), under two hard bounds: what one source may
// hold and what all of them may hold together. A request that does not fit waits in line, and the
// line is served in the order the requests were made.
//
// THE RULE
// - A request is taken at once when it fits both bounds and no earlier request waits in line for
//   the room of all; else it waits in line (or, asked with bWait false, is not taken).
// - Whenever bytes come back, the bounds change, a waiting request leaves or Retry is called, the
//   line is served from its front: a request that fits both bounds is taken; one that only its own
//   source's bound holds back steps aside until its source gives bytes back, then goes back to its
//   place; the first one the bound for all holds back ends the serving.
// - While the room behind the budget has failed (Failed: a disk out of space although the bound
//   leaves room), nothing is taken, at once or from the line, until bytes come back or Retry.
//
// WHAT HOLDS, AND WHY
// - Bounded: every take is checked against both bounds (Failed only takes less).
// - In order: a request that the bound for all holds back is passed by no later request, since
//   the serving ends at it and a new request does not pass a waiting line. So every request that
//   fits the bounds is taken once the bytes held before it come back, whatever its size.
// - Apart: a request that its own source's bound holds back holds up nobody else (it steps aside),
//   and is taken in its turn once its source has given back.
// - Cheap: a request, a give and a serving cost a logarithm of the requests waiting, and one step
//   per request taken or stepped aside; nothing walks the sources or the whole line.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

namespace vplat {

class CFifoBudget {
public:
    using Key = std::uint64_t;

    enum class Take {
        Taken,    // the bytes are the source's until it gives them back
        Waiting,  // the ticket waits in line for them
        TooLarge, // more than one source, or all of them, may hold: never
        Closed,   // the budget is closed (Close), or the source's tickets were refused: nothing is taken
        Refused,  // asked without waiting and not taken now
    };

    // Who drives the budget: threads of their own (Shared), or a single thread that makes every
    // call itself (OneThread: nothing is locked or woken, and Wait only looks).
    enum class Use { Shared, OneThread };

    class CTicket;

    CFifoBudget(std::uint64_t nPerSource, std::uint64_t nAll, Use use = Use::Shared);
    ~CFifoBudget() = default;
    CFifoBudget(const CFifoBudget&) = delete;
    CFifoBudget& operator=(const CFifoBudget&) = delete;

    // New bounds (what is held stays held; the line is served again).
    void SetBounds(std::uint64_t nPerSource, std::uint64_t nAll);
    std::uint64_t PerSourceBound() const;
    std::uint64_t AllBound() const;

    // Asks for nBytes for source key with a ticket that is not in line: Taken, Waiting (the ticket
    // in line: Wait, Leave), TooLarge or Closed; with bWait false Refused instead of Waiting.
    Take Ask(CTicket& ticket, Key key, std::uint64_t nBytes, bool bWait = true);
    // Waits for the bytes of a ticket in line for at most ms (negative: until they are taken or the
    // budget closes): Taken, Waiting (still in line) or Closed (out of line, nothing taken).
    Take Wait(CTicket& ticket, std::chrono::milliseconds ms);
    // Takes the ticket out of the line: true when its bytes were taken meanwhile (the source holds
    // them), false when it left without them.
    bool Leave(CTicket& ticket);
    // Source key gives back nBytes it took.
    void Give(Key key, std::uint64_t nBytes);
    // The bytes a ticket was given from the line could not be used after all (the room behind
    // failed): they go back and the ticket waits in line again, at the place it had.
    void Return(CTicket& ticket);
    // The room behind the budget failed: nothing is taken until bytes come back or Retry.
    void Failed();
    void Retry();
    bool HasFailed() const;
    // Refuses the tickets of source key in line (their Wait returns Closed at once).
    void Refuse(Key key);
    // Closing refuses every ticket in line and every ask (Closed) until the budget is opened again;
    // giving back goes on.
    void Close();
    void Open();

    std::uint64_t Held(Key key) const;
    std::uint64_t HeldAll() const;
    // Tickets in line (those stepped aside included).
    int WaitingCount() const;
    // The ticket in line first served (tests): its source, or false when none waits in line.
    bool Front(Key& key) const;

    // A request that may wait in line; it leaves the line when it goes.
    class CTicket {
    public:
        CTicket() = default;
        ~CTicket();
        CTicket(const CTicket&) = delete;
        CTicket& operator=(const CTicket&) = delete;
        bool InLine() const { return m_state == State::InLine; }

    private:
        friend class CFifoBudget;
        enum class State { Out, InLine, Taken, Refused };
        CFifoBudget* m_pBudget = nullptr;
        Key m_key = 0;
        std::uint64_t m_nBytes = 0;
        std::uint64_t m_order = 0;
        bool m_bAside = false; // stepped aside: its source's bound holds it back
        State m_state = State::Out;
        std::condition_variable m_cv;
    };

private:
    struct Source {
        std::uint64_t held = 0;
        std::map<std::uint64_t, CTicket*> aside;   // its tickets that stepped aside, by order
        std::map<std::uint64_t, CTicket*> waiting; // all its tickets in line or aside, by order
    };

    bool FitsAllLocked(std::uint64_t n) const { return m_nHeld + n <= m_nAll; }
    bool FitsOwnLocked(const Source& s, std::uint64_t n) const { return s.held + n <= m_nPerSource; }
    void TakeLocked(Source& s, std::uint64_t n);
    void ServeLocked();
    // Puts back in line the tickets of source s that stepped aside.
    void BackInLineLocked(Source& s);
    void OutOfLineLocked(CTicket& t, CTicket::State state);
    void DropIdleLocked(Key key);
    void WakeLocked(CTicket& t);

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

    mutable CLock m_mu;
    std::uint64_t m_nPerSource;
    std::uint64_t m_nAll;
    std::uint64_t m_nHeld = 0;
    bool m_bClosed = false;
    bool m_bFailed = false;
    std::uint64_t m_nOrder = 0;
    std::unordered_map<Key, Source> m_Sources;
    std::map<std::uint64_t, CTicket*> m_Line; // tickets in line, not aside, by order
    int m_nWaiting = 0;                       // tickets in line or aside
};

} // namespace vplat
