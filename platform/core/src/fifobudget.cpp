#include "vplat/fifobudget.h"

#include <algorithm>
#include <iterator>

namespace vplat {

CFifoBudget::CTicket::~CTicket()
{
    // A ticket still in line leaves it; bytes taken for it that nobody collected go back.
    if (m_pBudget && m_pBudget->Leave(*this))
        m_pBudget->Give(m_key, m_nBytes);
}

CFifoBudget::CFifoBudget(std::uint64_t nPerSource, std::uint64_t nAll, Use use)
    : m_mu(use == Use::Shared), m_nPerSource(nPerSource), m_nAll(nAll)
{
}

void CFifoBudget::WakeLocked(CTicket& t)
{
    if (m_mu.Shared())
        t.m_cv.notify_all();
}

void CFifoBudget::SetBounds(std::uint64_t nPerSource, std::uint64_t nAll)
{
    std::lock_guard<CLock> l(m_mu);
    m_nPerSource = nPerSource;
    m_nAll = nAll;
    // A source's bound may have grown: what stepped aside is looked at again.
    for (auto& [key, s] : m_Sources)
        BackInLineLocked(s);
    ServeLocked();
}

std::uint64_t CFifoBudget::PerSourceBound() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_nPerSource;
}

std::uint64_t CFifoBudget::AllBound() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_nAll;
}

void CFifoBudget::TakeLocked(Source& s, std::uint64_t n)
{
    s.held += n;
    m_nHeld += n;
}

CFifoBudget::Take CFifoBudget::Ask(CTicket& ticket, Key key, std::uint64_t nBytes, bool bWait)
{
    std::lock_guard<CLock> l(m_mu);
    if (m_bClosed)
        return Take::Closed;
    if (nBytes > m_nPerSource || nBytes > m_nAll)
        return Take::TooLarge;
    Source& s = m_Sources[key];
    // What the ticket asked, also when it is taken at once (Return puts it in line at its place).
    ticket.m_key = key;
    ticket.m_nBytes = nBytes;
    ticket.m_order = m_nOrder++;
    // A new request does not pass the line (the room of all goes to the requests that wait first),
    // nor its source's requests that stepped aside.
    const bool bFitsOwn = FitsOwnLocked(s, nBytes);
    if (!m_bFailed && m_Line.empty() && s.aside.empty() && bFitsOwn && FitsAllLocked(nBytes)) {
        TakeLocked(s, nBytes);
        return Take::Taken;
    }
    if (!bWait) {
        DropIdleLocked(key);
        return Take::Refused;
    }
    ticket.m_pBudget = this;
    ticket.m_state = CTicket::State::InLine;
    ticket.m_bAside = !bFitsOwn || !s.aside.empty();
    s.waiting.emplace(ticket.m_order, &ticket);
    ++m_nWaiting;
    // One that its own source holds back (or behind its source's that are) waits aside, holding up
    // nobody; it goes back to its place in line once its source gives back.
    if (ticket.m_bAside)
        s.aside.emplace(ticket.m_order, &ticket);
    else
        m_Line.emplace(ticket.m_order, &ticket);
    return Take::Waiting;
}

void CFifoBudget::ServeLocked()
{
    if (m_bFailed)
        return;
    while (!m_Line.empty()) {
        CTicket& t = *m_Line.begin()->second;
        Source& s = m_Sources[t.m_key];
        if (!FitsOwnLocked(s, t.m_nBytes)) {
            // Its own source holds it back: it steps aside and holds up nobody.
            m_Line.erase(m_Line.begin());
            t.m_bAside = true;
            s.aside.emplace(t.m_order, &t);
            continue;
        }
        if (!FitsAllLocked(t.m_nBytes))
            return; // the first one the room of all holds back: no later one passes it
        TakeLocked(s, t.m_nBytes);
        OutOfLineLocked(t, CTicket::State::Taken);
    }
}

void CFifoBudget::BackInLineLocked(Source& s)
{
    for (auto& [order, pTicket] : s.aside) {
        pTicket->m_bAside = false;
        m_Line.emplace(order, pTicket);
    }
    s.aside.clear();
}

void CFifoBudget::OutOfLineLocked(CTicket& t, CTicket::State state)
{
    if (t.m_bAside) {
        auto it = m_Sources.find(t.m_key);
        if (it != m_Sources.end())
            it->second.aside.erase(t.m_order);
    } else {
        m_Line.erase(t.m_order);
    }
    t.m_bAside = false;
    t.m_state = state;
    auto it = m_Sources.find(t.m_key);
    if (it != m_Sources.end())
        it->second.waiting.erase(t.m_order);
    --m_nWaiting;
    WakeLocked(t);
}

CFifoBudget::Take CFifoBudget::Wait(CTicket& ticket, std::chrono::milliseconds ms)
{
    std::unique_lock<std::mutex> l(m_mu.Mutex(), std::defer_lock);
    if (m_mu.Shared())
        l.lock();
    auto decided = [&] { return ticket.m_state != CTicket::State::InLine; };
    // A look without waiting stays out of the kernel: a timed wait whose time has passed costs a
    // system call, and on some hosts a whole timer tick.
    if (m_mu.Shared() && ms.count() < 0)
        ticket.m_cv.wait(l, decided);
    else if (m_mu.Shared() && ms.count() > 0)
        ticket.m_cv.wait_for(l, ms, decided);
    const CTicket::State state = ticket.m_state;
    if (state == CTicket::State::InLine)
        return Take::Waiting;
    ticket.m_state = CTicket::State::Out;
    if (state == CTicket::State::Taken)
        return Take::Taken;
    DropIdleLocked(ticket.m_key);
    return Take::Closed;
}

bool CFifoBudget::Leave(CTicket& ticket)
{
    std::lock_guard<CLock> l(m_mu);
    const CTicket::State state = ticket.m_state;
    if (state == CTicket::State::InLine) {
        OutOfLineLocked(ticket, CTicket::State::Out);
        DropIdleLocked(ticket.m_key);
        ServeLocked(); // the tickets behind it may go now
    }
    ticket.m_state = CTicket::State::Out;
    return state == CTicket::State::Taken;
}

void CFifoBudget::Give(Key key, std::uint64_t nBytes)
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end())
        return;
    Source& s = it->second;
    nBytes = std::min(nBytes, s.held);
    s.held -= nBytes;
    m_nHeld -= nBytes;
    if (nBytes > 0)
        m_bFailed = false; // the room behind has more again
    BackInLineLocked(s);
    DropIdleLocked(key);
    ServeLocked();
}

void CFifoBudget::Return(CTicket& ticket)
{
    std::lock_guard<CLock> l(m_mu);
    Source& s = m_Sources[ticket.m_key];
    const std::uint64_t n = std::min(ticket.m_nBytes, s.held);
    s.held -= n;
    m_nHeld -= n;
    ticket.m_pBudget = this;
    ticket.m_state = CTicket::State::InLine;
    s.waiting.emplace(ticket.m_order, &ticket);
    ++m_nWaiting;
    ticket.m_bAside = !s.aside.empty() || !FitsOwnLocked(s, ticket.m_nBytes);
    if (ticket.m_bAside)
        s.aside.emplace(ticket.m_order, &ticket);
    else
        m_Line.emplace(ticket.m_order, &ticket);
    ServeLocked();
}

void CFifoBudget::Failed()
{
    std::lock_guard<CLock> l(m_mu);
    m_bFailed = true;
}

void CFifoBudget::Retry()
{
    std::lock_guard<CLock> l(m_mu);
    m_bFailed = false;
    ServeLocked();
}

bool CFifoBudget::HasFailed() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_bFailed;
}

void CFifoBudget::Refuse(Key key)
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end() || it->second.waiting.empty())
        return;
    Source& s = it->second;
    while (!s.waiting.empty())
        OutOfLineLocked(*s.waiting.begin()->second, CTicket::State::Refused);
    DropIdleLocked(key);
    ServeLocked(); // the tickets behind them may go now
}

void CFifoBudget::Close()
{
    std::lock_guard<CLock> l(m_mu);
    m_bClosed = true;
    for (auto& [key, s] : m_Sources)
        BackInLineLocked(s);
    while (!m_Line.empty())
        OutOfLineLocked(*m_Line.begin()->second, CTicket::State::Refused);
    for (auto it = m_Sources.begin(); it != m_Sources.end();)
        it = it->second.held == 0 && it->second.waiting.empty() ? m_Sources.erase(it) : std::next(it);
}

void CFifoBudget::Open()
{
    std::lock_guard<CLock> l(m_mu);
    m_bClosed = false;
}

void CFifoBudget::DropIdleLocked(Key key)
{
    auto it = m_Sources.find(key);
    if (it != m_Sources.end() && it->second.held == 0 && it->second.waiting.empty())
        m_Sources.erase(it);
}

std::uint64_t CFifoBudget::Held(Key key) const
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    return it == m_Sources.end() ? 0 : it->second.held;
}

std::uint64_t CFifoBudget::HeldAll() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_nHeld;
}

int CFifoBudget::WaitingCount() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_nWaiting;
}

bool CFifoBudget::Front(Key& key) const
{
    std::lock_guard<CLock> l(m_mu);
    if (m_Line.empty())
        return false;
    key = m_Line.begin()->second->m_key;
    return true;
}

} // namespace vplat
