#include "vplat/sharebudget.h"

#include <algorithm>
#include <iterator>

namespace vplat {

CShareBudget::CTicket::~CTicket()
{
    // A ticket still in line leaves it; bytes taken for it that nobody collected go back.
    if (m_pBudget && m_pBudget->Leave(*this))
        m_pBudget->Give(m_key, m_nBytes);
}

CShareBudget::CShareBudget(std::uint64_t nPerSource, std::uint64_t nAll) : m_nPerSource(nPerSource), m_nAll(nAll) {}

void CShareBudget::SetBounds(std::uint64_t nPerSource, std::uint64_t nAll)
{
    std::lock_guard<std::mutex> l(m_mu);
    m_nPerSource = nPerSource;
    m_nAll = nAll;
    ServeLocked();
}

std::uint64_t CShareBudget::PerSourceBound() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_nPerSource;
}

std::uint64_t CShareBudget::AllBound() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_nAll;
}

std::uint64_t CShareBudget::ShareLocked() const
{
    return m_Sources.empty() ? m_nAll / 2 : m_nAll / 2 / m_Sources.size();
}

std::uint64_t CShareBudget::ClaimedLocked(std::uint64_t share) const
{
    std::uint64_t claimed = 0;
    for (const auto& [key, s] : m_Sources)
        claimed += std::max(s.held, share);
    return claimed;
}

const CShareBudget::Source* CShareBudget::NearestWholeLocked(std::uint64_t share, std::uint64_t& kept) const
{
    const Source* nearest = nullptr;
    for (const auto& [key, s] : m_Sources)
        if (s.lacks > 0 && s.held + s.lacks > share && (!nearest || s.lacks < nearest->lacks))
            nearest = &s;
    // What it needs beyond what it holds and its share, within its own bound (beyond that it waits
    // for its own bytes to go back, not for the others').
    kept = 0;
    if (nearest && nearest->held < m_nPerSource)
        kept = std::max(std::min(nearest->held + nearest->lacks, m_nPerSource), share) - std::max(nearest->held, share);
    return nearest;
}

bool CShareBudget::FitsLocked(const Source& s, std::uint64_t nBytes, std::uint64_t share, std::uint64_t claimed,
                              bool common, bool first, std::uint64_t kept) const
{
    if (s.held + nBytes > m_nPerSource || m_nHeld + nBytes > m_nAll)
        return false;
    if (s.held + nBytes <= share)
        return true;
    // Beyond its share: only while every other source's share stays free for it, and what the item
    // nearest whole still needs, in its turn (a source that holds nothing in the turn of those that
    // hold nothing either).
    return (s.held == 0 ? first : common) && claimed - std::max(s.held, share) + s.held + nBytes + kept <= m_nAll;
}

void CShareBudget::TakeLocked(Source& s, std::uint64_t nBytes)
{
    s.held += nBytes;
    m_nHeld += nBytes;
}

void CShareBudget::DropIdleLocked(Key key)
{
    auto it = m_Sources.find(key);
    if (it != m_Sources.end() && !it->second.added && it->second.held == 0 && it->second.asking == 0)
        m_Sources.erase(it);
}

void CShareBudget::ServeLocked()
{
    if (m_Line.empty())
        return;
    // The line is in the order of asking, and the item under way that lacks least (in line or not:
    // its bytes may not have come yet) keeps what it still needs of the common half: it is never
    // kept behind another request, and the others take only what leaves it free, so it can always
    // be made whole and then gives its room back; an item that lacks much (a large frame whose
    // bytes trickle) takes what the others leave.
    const std::uint64_t share = ShareLocked();
    std::uint64_t claimed = ClaimedLocked(share);
    std::uint64_t kept = 0;
    const Source* nearest = NearestWholeLocked(share, kept);
    bool common = true; // no earlier ticket waits for the common half
    bool first = true;  // no earlier ticket of a source that holds nothing waits for it
    for (auto it = m_Line.begin(); it != m_Line.end();) {
        CTicket& t = **it;
        Source& s = m_Sources[t.m_key];
        const bool bFits = &s == nearest ? FitsLocked(s, t.m_nBytes, share, claimed, true, true, 0)
                                         : FitsLocked(s, t.m_nBytes, share, claimed, common, first, kept);
        if (bFits) {
            claimed += std::max(s.held + t.m_nBytes, share) - std::max(s.held, share);
            TakeLocked(s, t.m_nBytes);
            if (t.m_nLacks > 0)
                s.lacks = t.m_nLacks - t.m_nBytes;
            --s.asking;
            t.m_state = CTicket::State::Taken;
            it = m_Line.erase(it);
            t.m_cv.notify_all();
            nearest = NearestWholeLocked(share, kept);
            continue;
        }
        // A request beyond its share that its own source's bound does not keep back waits for room
        // in the common half: the later ones wait behind it.
        if (s.held + t.m_nBytes > share && s.held + t.m_nBytes <= m_nPerSource) {
            common = false;
            if (s.held == 0)
                first = false;
        }
        ++it;
    }
}

void CShareBudget::AddSource(Key key)
{
    std::lock_guard<std::mutex> l(m_mu);
    m_Sources[key].added = true;
}

void CShareBudget::RemoveSource(Key key)
{
    std::lock_guard<std::mutex> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end())
        return;
    it->second.added = false;
    DropIdleLocked(key);
    ServeLocked(); // the shares of the others grow
}

CShareBudget::Take CShareBudget::Ask(CTicket& ticket, Key key, std::uint64_t nBytes, std::uint64_t nLacks)
{
    std::lock_guard<std::mutex> l(m_mu);
    if (m_bClosed)
        return Take::Closed;
    if (nBytes > m_nPerSource)
        return Take::TooLarge;
    ticket.m_pBudget = this;
    ticket.m_key = key;
    ticket.m_nBytes = nBytes;
    ticket.m_nLacks = nLacks > 0 ? std::max(nLacks, nBytes) : 0;
    ticket.m_state = CTicket::State::InLine;
    Source& s = m_Sources[key];
    ++s.asking;
    if (ticket.m_nLacks > 0)
        s.lacks = ticket.m_nLacks;
    m_Line.push_back(&ticket);
    ServeLocked();
    if (ticket.m_state != CTicket::State::Taken)
        return Take::Waiting;
    ticket.m_state = CTicket::State::Out;
    return Take::Taken;
}

void CShareBudget::EndItem(Key key)
{
    std::lock_guard<std::mutex> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end() || it->second.lacks == 0)
        return;
    it->second.lacks = 0;
    ServeLocked(); // what was kept for it is free
}

CShareBudget::Take CShareBudget::Wait(CTicket& ticket, std::chrono::milliseconds ms)
{
    std::unique_lock<std::mutex> l(m_mu);
    auto decided = [&] { return ticket.m_state != CTicket::State::InLine; };
    if (ms.count() < 0)
        ticket.m_cv.wait(l, decided);
    else
        ticket.m_cv.wait_for(l, ms, decided);
    switch (ticket.m_state) {
    case CTicket::State::InLine:
        return Take::Waiting;
    case CTicket::State::Taken:
        ticket.m_state = CTicket::State::Out;
        return Take::Taken;
    case CTicket::State::Refused:
    case CTicket::State::Out:
        break;
    }
    ticket.m_state = CTicket::State::Out;
    return Take::Closed;
}

void CShareBudget::OutOfLineLocked(CTicket& t)
{
    m_Line.remove(&t);
    auto it = m_Sources.find(t.m_key);
    if (it != m_Sources.end()) {
        --it->second.asking;
        it->second.lacks = 0; // an item whose request left without its bytes is under way no more
    }
    DropIdleLocked(t.m_key);
}

bool CShareBudget::Leave(CTicket& ticket)
{
    std::lock_guard<std::mutex> l(m_mu);
    const CTicket::State state = ticket.m_state;
    ticket.m_state = CTicket::State::Out;
    if (state == CTicket::State::InLine) {
        OutOfLineLocked(ticket);
        ServeLocked(); // the tickets behind it may fit now
    }
    return state == CTicket::State::Taken;
}

void CShareBudget::Give(Key key, std::uint64_t nBytes)
{
    std::lock_guard<std::mutex> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end())
        return;
    nBytes = std::min(nBytes, it->second.held);
    it->second.held -= nBytes;
    m_nHeld -= nBytes;
    DropIdleLocked(key);
    ServeLocked();
}

void CShareBudget::Close()
{
    std::lock_guard<std::mutex> l(m_mu);
    m_bClosed = true;
    while (!m_Line.empty()) {
        CTicket& t = *m_Line.front();
        OutOfLineLocked(t);
        t.m_state = CTicket::State::Refused;
        t.m_cv.notify_all();
    }
}

void CShareBudget::Refuse(Key key)
{
    std::lock_guard<std::mutex> l(m_mu);
    bool bAny = false;
    for (auto it = m_Line.begin(); it != m_Line.end();) {
        CTicket& t = **it++;
        if (t.m_key != key)
            continue;
        OutOfLineLocked(t);
        t.m_state = CTicket::State::Refused;
        t.m_cv.notify_all();
        bAny = true;
    }
    if (bAny)
        ServeLocked(); // the tickets behind them may fit now
}

void CShareBudget::Open()
{
    std::lock_guard<std::mutex> l(m_mu);
    m_bClosed = false;
}

std::uint64_t CShareBudget::Held(Key key) const
{
    std::lock_guard<std::mutex> l(m_mu);
    auto it = m_Sources.find(key);
    return it == m_Sources.end() ? 0 : it->second.held;
}

std::uint64_t CShareBudget::HeldAll() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_nHeld;
}

std::uint64_t CShareBudget::Share() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return ShareLocked();
}

int CShareBudget::WaitingCount() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return int(m_Line.size());
}

} // namespace vplat
