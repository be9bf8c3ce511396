#include "vplat/sharebudget.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace vplat {

namespace {
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
} // namespace

CShareBudget::CTicket::~CTicket()
{
    // A ticket still in line leaves it; bytes taken for it that nobody collected go back.
    if (m_pBudget && m_pBudget->Leave(*this))
        m_pBudget->Give(m_key, m_nBytes);
}

void CShareBudget::Pace::Listen(int ms)
{
    quietMs = std::min(quietMs + ms, kStretchMs);
    while (ms > 0) {
        const int step = std::min(ms, kBucketMs - bucketMs);
        bucketMs += step;
        ms -= step;
        listened = std::min(listened + step, kStretchMs);
        if (bucketMs == kBucketMs) {
            bucket = (bucket + 1) % kBuckets;
            bytes[std::size_t(bucket)] = 0;
            bucketMs = 0;
        }
    }
}

std::uint64_t CShareBudget::Pace::Over() const { return std::accumulate(bytes.begin(), bytes.end(), std::uint64_t(0)); }

CShareBudget::CShareBudget(std::uint64_t nPerSource, std::uint64_t nAll, Use use)
    : m_mu(use == Use::Shared), m_nPerSource(nPerSource), m_nAll(nAll)
{
}

void CShareBudget::WakeLocked(CTicket& t)
{
    if (m_mu.Shared())
        t.m_cv.notify_all();
}

void CShareBudget::SetBounds(std::uint64_t nPerSource, std::uint64_t nAll)
{
    std::lock_guard<CLock> l(m_mu);
    m_nPerSource = nPerSource;
    m_nAll = nAll;
    ServeLocked();
}

std::uint64_t CShareBudget::PerSourceBound() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_nPerSource;
}

std::uint64_t CShareBudget::AllBound() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_nAll;
}

std::uint64_t CShareBudget::ShareFor(int counted) const { return m_nAll / 2 / std::uint64_t(std::max(counted, 1)); }

std::uint64_t CShareBudget::ItemHeld(const Source& s)
{
    return s.pItem ? std::min(s.pItem->held, s.held) : 0;
}

int CShareBudget::CountedLocked() const
{
    int n = 0;
    for (const auto& [key, s] : m_Sources)
        n += s.counted ? 1 : 0;
    return n;
}

CShareBudget::Chain CShareBudget::ChainLocked(int counted, bool bPromise)
{
    Chain c;
    c.share = ShareFor(counted);
    // What the shares keep and the sources hold beyond them: the rest is free. What a source holds
    // beyond its share comes back once it is handed on: its whole items whatever waits meanwhile,
    // its item under way in parts once that is whole too.
    std::uint64_t claimed = 0, back = 0;
    for (auto& [key, s] : m_Sources) {
        const std::uint64_t own = ShareOf(s, c.share);
        claimed += std::max(s.held, own);
        back += std::max(s.held, own) - std::max(ItemHeld(s), own);
    }
    c.free = m_nAll > claimed ? m_nAll - claimed : 0;
    c.bOver = claimed > m_nAll;
    std::uint64_t avail = c.free + back;
    // The whole items of one source in line are made whole one after the other: each needs what
    // it lacks beyond what its source holds with those before it.
    std::map<Key, std::uint64_t> before;
    c.links.reserve(m_Items.size());
    for (Item& item : m_Items) {
        Source& s = m_Sources.at(item.key);
        const std::uint64_t own = ShareOf(s, c.share);
        std::uint64_t& ahead = before[item.key];
        const std::uint64_t need = std::max(s.held + ahead + item.lacks, own) - std::max(s.held + ahead, own);
        ahead += item.lacks;
        c.links.push_back({&item, &s, need, avail});
        // An item whose bytes stopped coming waits for no promise and keeps no later item from one.
        if (!item.promised && item.parts && item.pace.Stalled())
            continue;
        if (!item.promised && bPromise && !c.pFirstOut && need <= avail)
            item.promised = true;
        if (item.promised) {
            // Once the item is whole and handed on, what it holds beyond its source's share comes
            // back (a whole item's source is counted in `back` already).
            if (item.parts)
                avail += std::max(ItemHeld(s), own) - own;
        } else if (!c.pFirstOut) {
            c.pFirstOut = &item;
        }
    }
    return c;
}

bool CShareBudget::PromisesHoldLocked(int counted)
{
    const Chain c = ChainLocked(counted, false);
    if (c.bOver)
        return false; // a share would take bytes others hold
    for (const Link& k : c.links)
        if (k.pItem->promised && k.need > k.avail)
            return false;
    return true;
}

void CShareBudget::CountSourcesLocked()
{
    // Sources that hold or ask for bytes, or were added, count for the shares in the order they
    // came, each once the promises leave its share free.
    std::vector<Source*> waiting;
    for (auto& [key, s] : m_Sources)
        if (!s.counted && (s.added || s.held > 0 || s.asking > 0 || s.pItem))
            waiting.push_back(&s);
    std::sort(waiting.begin(), waiting.end(), [](const Source* a, const Source* b) { return a->arrival < b->arrival; });
    int counted = CountedLocked();
    for (Source* s : waiting) {
        s->counted = true;
        if (!PromisesHoldLocked(counted + 1)) {
            s->counted = false;
            return; // the later ones wait behind it
        }
        ++counted;
    }
}

bool CShareBudget::HoldsRoomLocked(const Item& item, const Source& s, std::uint64_t share, std::uint64_t need) const
{
    return (item.promised && need > 0) || s.held > ShareOf(s, share);
}

void CShareBudget::GrantLocked(Item& item, Source& s)
{
    CTicket& t = *item.pWaiting;
    s.held += t.m_nBytes;
    m_nHeld += t.m_nBytes;
    if (item.parts)
        item.held += t.m_nBytes;
    item.lacks -= std::min(item.lacks, t.m_nBytes);
    item.pWaiting = nullptr;
    --s.asking;
    --m_nWaiting;
    t.m_pItem = nullptr;
    t.m_state = CTicket::State::Taken;
    WakeLocked(t);
    if (!item.parts || item.lacks == 0)
        EndItemLocked(&item);
}

bool CShareBudget::TakeLocked(const Chain& c, std::size_t i, std::uint64_t minSlackBefore, std::uint64_t minSlackAll)
{
    const Link& k = c.links[i];
    Item& item = *k.pItem;
    Source& s = *k.pSource;
    const std::uint64_t n = item.pWaiting->m_nBytes;
    if (s.held + n > m_nPerSource || m_nHeld + n > m_nAll)
        return false;
    const std::uint64_t own = ShareOf(s, c.share);
    const std::uint64_t common = std::max(s.held + n, own) - std::max(s.held, own);
    bool bFits = common == 0;
    if (!bFits && common <= c.free) {
        if (item.promised)
            bFits = common <= minSlackBefore; // every earlier promise keeps its room
        else if (&item == c.pFirstOut)
            bFits = common <= minSlackAll;    // what no promise needs
    }
    if (bFits)
        GrantLocked(item, s);
    return bFits;
}

void CShareBudget::GiveWayLocked(Item& item)
{
    item.givingWay = true;
    MovedBehindLocked(&item);
    item.lacks = 0; // it needs nothing more: what it holds comes back
    if (item.pWaiting)
        OutOfLineLocked(*item.pWaiting, CTicket::State::GaveWay);
}

void CShareBudget::WholeNowLocked()
{
    // A frame whose request waits, whose bytes have all come and that can be made whole from the
    // free room alone goes to the front of the line, promised: it is whole at once, and gives the
    // room back once handed on. It takes only room that the frames already at the front do not
    // lack and the waiting requests of the promised items before it do not need (a frame that goes
    // ahead never keeps an earlier one's next part waiting). Those that lack least go first.
    const Chain c = ChainLocked(CountedLocked(), false);
    std::uint64_t free = c.free;
    for (const Link& k : c.links)
        if (k.pItem->rank < 0)
            free -= std::min(free, k.need);
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < c.links.size(); ++i) {
        const Item& item = *c.links[i].pItem;
        if (item.parts && item.rank >= 0 && item.pWaiting && !item.givingWay && c.links[i].need > 0
            && item.came >= item.lacks)
            ready.push_back(i);
    }
    std::stable_sort(ready.begin(), ready.end(),
                     [&](std::size_t a, std::size_t b) { return c.links[a].need < c.links[b].need; });
    const auto front = std::find_if(m_Items.begin(), m_Items.end(), [](const Item& i) { return i.rank >= 0; });
    for (const std::size_t i : ready) {
        std::uint64_t before = 0; // what the waiting requests of the promised items before it need
        for (std::size_t j = 0; j < i; ++j) {
            const Item& e = *c.links[j].pItem;
            if (e.rank >= 0 && e.promised && e.pWaiting)
                before += std::min(c.links[j].need, e.pWaiting->m_nBytes);
        }
        const Link& k = c.links[i];
        if (k.need + before > free)
            continue;
        free -= k.need;
        Item& item = *k.pItem;
        item.rank = -1;
        item.promised = true;
        const auto it = std::find_if(m_Items.begin(), m_Items.end(), [&](const Item& x) { return &x == &item; });
        m_Items.splice(front, m_Items, it);
    }
}

void CShareBudget::ServeLocked()
{
    CountSourcesLocked();
    for (;;) {
        WholeNowLocked();
        Chain c = ChainLocked(CountedLocked(), true);
        // While another item waits for room, an item that stopped coming at a useful pace and holds
        // room of the common half or a promise gives way.
        bool bGave = false;
        for (const Link& k : c.links) {
            Item& item = *k.pItem;
            if (!item.parts || item.givingWay || !item.pace.Stalled() || !HoldsRoomLocked(item, *k.pSource, c.share, k.need))
                continue;
            if (m_nWaiting - (item.pWaiting ? 1 : 0) == 0)
                continue; // nobody else waits
            GiveWayLocked(item);
            bGave = true;
        }
        if (bGave)
            continue;
        // The requests in line, in its order.
        std::uint64_t minSlackAll = kNoLimit;
        for (const Link& k : c.links)
            if (k.pItem->promised)
                minSlackAll = std::min(minSlackAll, k.avail - std::min(k.avail, k.need));
        std::uint64_t minSlackBefore = kNoLimit;
        bool bTook = false;
        for (std::size_t i = 0; i < c.links.size() && !bTook; ++i) {
            const Link& k = c.links[i];
            if (k.pItem->pWaiting)
                bTook = TakeLocked(c, i, minSlackBefore, minSlackAll);
            if (!bTook && k.pItem->promised)
                minSlackBefore = std::min(minSlackBefore, k.avail - std::min(k.avail, k.need));
        }
        if (!bTook)
            return;
    }
}

void CShareBudget::EndItemLocked(Item* pItem)
{
    Source& s = m_Sources.at(pItem->key);
    if (s.pItem == pItem) {
        s.pItem = nullptr;
        // Made whole, or ended before: read past, cut off or given way.
        s.bProven = pItem->lacks == 0 && !pItem->givingWay;
    }
    const Key key = pItem->key;
    MovedBehindLocked(pItem);
    m_Items.remove_if([&](const Item& i) { return &i == pItem; });
    DropIdleLocked(key);
}

void CShareBudget::MovedBehindLocked(const Item* pItem)
{
    bool bBehind = false;
    for (Item& item : m_Items) {
        if (bBehind)
            item.bMoved = true;
        bBehind |= &item == pItem;
    }
}

void CShareBudget::Came(CTicket& ticket, std::uint64_t nCame)
{
    std::lock_guard<CLock> l(m_mu);
    Item* pItem = ticket.m_pItem;
    if (!pItem || !pItem->parts || nCame <= pItem->came)
        return;
    const bool bAll = nCame >= pItem->lacks;
    pItem->came = nCame;
    if (bAll)
        ServeLocked(); // it may be made whole at once
}

bool CShareBudget::LineMoved(CTicket& ticket)
{
    std::lock_guard<CLock> l(m_mu);
    if (!ticket.m_pItem || !ticket.m_pItem->bMoved)
        return false;
    ticket.m_pItem->bMoved = false;
    return true;
}

void CShareBudget::AddSource(Key key)
{
    std::lock_guard<CLock> l(m_mu);
    Source& s = m_Sources[key];
    if (s.arrival == 0)
        s.arrival = ++m_nOrder;
    s.added = true;
    ServeLocked();
}

void CShareBudget::RemoveSource(Key key)
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end())
        return;
    it->second.added = false;
    DropIdleLocked(key);
    ServeLocked(); // the shares of the others grow
}

CShareBudget::Take CShareBudget::Ask(CTicket& ticket, Key key, std::uint64_t nBytes, std::uint64_t nLacks, std::uint64_t nCame)
{
    std::lock_guard<CLock> l(m_mu);
    if (m_bClosed)
        return Take::Closed;
    if (nBytes > m_nPerSource)
        return Take::TooLarge;
    Source& s = m_Sources[key];
    if (s.arrival == 0)
        s.arrival = ++m_nOrder;
    Item* pItem = nullptr;
    if (nLacks > 0 && s.pItem) {
        pItem = s.pItem;
    } else {
        // A new item takes its place in the line: behind the items of sources that held nothing
        // when they began when its source holds bytes; a frame of a source whose last frame was not
        // made whole, or that has made none whole yet, behind all others, among those in the order
        // of what they claim.
        Item item;
        item.order = ++m_nOrder;
        item.parts = nLacks > 0;
        item.rank = item.parts && !s.bProven ? 2 : s.held == 0 ? 0 : 1;
        item.claim = item.parts ? std::max(nLacks, nBytes) : nBytes;
        item.key = key;
        auto at = std::find_if(m_Items.begin(), m_Items.end(), [&](const Item& i) {
            return i.rank > item.rank || (i.rank == 2 && item.rank == 2 && i.claim > item.claim);
        });
        pItem = &*m_Items.insert(at, item);
        if (pItem->parts)
            s.pItem = pItem;
    }
    if (pItem->givingWay)
        return Take::GaveWay; // it takes nothing more until its reader ends it
    pItem->lacks = pItem->parts ? std::max(nLacks, nBytes) : nBytes;
    pItem->came = pItem->parts ? std::max(nCame, nBytes) : nBytes;
    pItem->pace.Brought(nBytes);
    ticket.m_pBudget = this;
    ticket.m_key = key;
    ticket.m_nBytes = nBytes;
    ticket.m_state = CTicket::State::InLine;
    ticket.m_pItem = pItem;
    pItem->pWaiting = &ticket;
    ++s.asking;
    ++m_nWaiting;
    ServeLocked();
    switch (ticket.m_state) {
    case CTicket::State::Taken:
        ticket.m_state = CTicket::State::Out;
        return Take::Taken;
    case CTicket::State::GaveWay:
        ticket.m_state = CTicket::State::Out;
        return Take::GaveWay;
    default:
        return Take::Waiting;
    }
}

void CShareBudget::EndItem(Key key)
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end() || !it->second.pItem)
        return;
    Item* pItem = it->second.pItem;
    if (pItem->pWaiting)
        OutOfLineLocked(*pItem->pWaiting, CTicket::State::Refused);
    EndItemLocked(pItem);
    ServeLocked(); // what was promised to it is free
}

void CShareBudget::Listened(Key key, int ms)
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end() || !it->second.pItem || ms <= 0)
        return;
    Item& item = *it->second.pItem;
    const bool bWas = item.pace.Stalled();
    item.pace.Listen(ms);
    if (!bWas && item.pace.Stalled() && m_nWaiting > 0)
        ServeLocked(); // it may have to give way
}

bool CShareBudget::GivingWay(Key key) const
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    return it != m_Sources.end() && it->second.pItem && it->second.pItem->givingWay;
}

CShareBudget::AfterHold CShareBudget::HoldPassed(CTicket& ticket, int overMs)
{
    std::lock_guard<CLock> l(m_mu);
    if (ticket.m_state != CTicket::State::InLine || !ticket.m_pItem)
        return AfterHold::Wait; // decided meanwhile: its Wait tells
    // Room given way and not back yet is on its way.
    if (std::any_of(m_Items.begin(), m_Items.end(), [](const Item& i) { return i.givingWay; }))
        return AfterHold::Wait;
    const Item& waiter = *ticket.m_pItem;
    const Chain c = ChainLocked(CountedLocked(), false);
    bool bGave = false, bPaused = false;
    for (const Link& k : c.links) {
        Item& item = *k.pItem;
        if (&item == &waiter || !item.parts || item.pWaiting || !HoldsRoomLocked(item, *k.pSource, c.share, k.need))
            continue;
        bPaused |= item.pace.quietMs > 0;
        // Slower than half the slowest link: none of them keeps its link's pace.
        if (item.pace.Below(kSlowBytes)) {
            GiveWayLocked(item);
            bGave = true;
        }
    }
    if (bGave)
        return AfterHold::Wait;
    // A holder whose bytes paused gives way within kPauseMs unless they come again: the request
    // waits for it, for a stretch at most.
    return bPaused && overMs < kStretchMs ? AfterHold::Wait : AfterHold::ReadPast;
}

CShareBudget::Take CShareBudget::Wait(CTicket& ticket, std::chrono::milliseconds ms)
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
    switch (state) {
    case CTicket::State::Taken:
        return Take::Taken;
    case CTicket::State::GaveWay:
        return Take::GaveWay;
    default:
        return Take::Closed;
    }
}

CShareBudget::Item* CShareBudget::OutOfLineLocked(CTicket& t, CTicket::State state)
{
    Item* pItem = t.m_pItem;
    t.m_pItem = nullptr;
    t.m_state = state;
    auto it = m_Sources.find(t.m_key);
    if (it != m_Sources.end())
        --it->second.asking;
    --m_nWaiting;
    if (pItem)
        pItem->pWaiting = nullptr;
    WakeLocked(t);
    return pItem;
}

void CShareBudget::LeaveLineLocked(CTicket& t, CTicket::State state)
{
    // A whole item leaves with its request; an item taken in parts whose request left without its
    // bytes is under way no more.
    if (Item* pItem = OutOfLineLocked(t, state))
        EndItemLocked(pItem);
    else
        DropIdleLocked(t.m_key);
}

bool CShareBudget::Leave(CTicket& ticket)
{
    std::lock_guard<CLock> l(m_mu);
    const CTicket::State state = ticket.m_state;
    if (state == CTicket::State::InLine) {
        LeaveLineLocked(ticket, CTicket::State::Out);
        ServeLocked(); // the tickets behind it may fit now
    }
    ticket.m_state = CTicket::State::Out;
    return state == CTicket::State::Taken;
}

void CShareBudget::Give(Key key, std::uint64_t nBytes)
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end())
        return;
    nBytes = std::min(nBytes, it->second.held);
    it->second.held -= nBytes;
    m_nHeld -= nBytes;
    DropIdleLocked(key);
    ServeLocked();
}

void CShareBudget::GiveItem(Key key, std::uint64_t nBytes)
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end())
        return;
    Source& s = it->second;
    nBytes = std::min(nBytes, s.held);
    if (s.pItem)
        s.pItem->held -= std::min(s.pItem->held, nBytes);
    s.held -= nBytes;
    m_nHeld -= nBytes;
    DropIdleLocked(key);
    ServeLocked();
}

void CShareBudget::Close()
{
    std::lock_guard<CLock> l(m_mu);
    m_bClosed = true;
    RefuseLocked([](const Item&) { return true; });
}

void CShareBudget::Refuse(Key key)
{
    std::lock_guard<CLock> l(m_mu);
    if (RefuseLocked([key](const Item& item) { return item.key == key; }))
        ServeLocked(); // the tickets behind them may fit now
}

template <class Pred>
bool CShareBudget::RefuseLocked(Pred&& which)
{
    bool bAny = false;
    for (auto it = m_Items.begin(); it != m_Items.end();) {
        Item& item = *it++; // leaving may end the item
        if (item.pWaiting && which(item)) {
            LeaveLineLocked(*item.pWaiting, CTicket::State::Refused);
            bAny = true;
        }
    }
    return bAny;
}

void CShareBudget::Open()
{
    std::lock_guard<CLock> l(m_mu);
    m_bClosed = false;
}

void CShareBudget::DropIdleLocked(Key key)
{
    auto it = m_Sources.find(key);
    if (it != m_Sources.end() && !it->second.added && it->second.held == 0 && it->second.asking == 0 && !it->second.pItem)
        m_Sources.erase(it);
}

std::uint64_t CShareBudget::Held(Key key) const
{
    std::lock_guard<CLock> l(m_mu);
    auto it = m_Sources.find(key);
    return it == m_Sources.end() ? 0 : it->second.held;
}

std::uint64_t CShareBudget::HeldAll() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_nHeld;
}

std::uint64_t CShareBudget::Share() const
{
    std::lock_guard<CLock> l(m_mu);
    return ShareFor(CountedLocked());
}

CShareBudget::View CShareBudget::Look() const
{
    std::lock_guard<CLock> l(m_mu);
    auto* self = const_cast<CShareBudget*>(this); // the chain is only worked out, nothing promised
    const int counted = CountedLocked();
    const Chain c = self->ChainLocked(counted, false);
    View v;
    v.share = c.share;
    v.free = c.free;
    v.heldAll = m_nHeld;
    v.counted = counted;
    for (const Link& k : c.links) {
        const Item& item = *k.pItem;
        v.items.push_back({item.key, item.parts, item.promised, item.givingWay, item.pWaiting != nullptr,
                           item.pace.Stalled(), item.pace.Below(kSlowBytes), k.need, k.avail, item.pace.Over()});
    }
    return v;
}

int CShareBudget::WaitingCount() const
{
    std::lock_guard<CLock> l(m_mu);
    return m_nWaiting;
}

} // namespace vplat

