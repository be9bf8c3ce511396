#include "telvane_room.h"

#include <algorithm>

namespace tvroom {

// ---------------------------------------------------------------- memory

namespace {

// The lock of a room a single thread may drive without one.
class CMaybeLock {
public:
    CMaybeLock(std::mutex& mu, bool bShared) : m_mu(mu), m_bShared(bShared)
    {
        if (m_bShared)
            m_mu.lock();
    }
    ~CMaybeLock()
    {
        if (m_bShared)
            m_mu.unlock();
    }
    CMaybeLock(const CMaybeLock&) = delete;
    CMaybeLock& operator=(const CMaybeLock&) = delete;

private:
    std::mutex& m_mu;
    const bool m_bShared;
};

} // namespace

CMemoryRoom::CMemoryRoom(std::uint64_t nPerSource, std::uint64_t nAll, Use use)
    : m_bShared(use == Use::Shared), m_nPerSource(nPerSource), m_nAll(nAll)
{
    RecountLocked();
}

void CMemoryRoom::SetBounds(std::uint64_t nPerSource, std::uint64_t nAll)
{
    CMaybeLock l(m_mu, m_bShared);
    m_nPerSource = nPerSource;
    m_nAll = nAll;
    RecountLocked();
}

std::uint64_t CMemoryRoom::PerSourceBound() const
{
    CMaybeLock l(m_mu, m_bShared);
    return m_nPerSource;
}

std::uint64_t CMemoryRoom::AllBound() const
{
    CMaybeLock l(m_mu, m_bShared);
    return m_nAll;
}

std::uint64_t CMemoryRoom::OverLocked(const Source& s) const
{
    const std::uint64_t share = s.added ? m_nShare : 0;
    return s.held > share ? s.held - share : 0;
}

void CMemoryRoom::RecountLocked()
{
    // Only a channel that comes or goes (or new bounds) recounts: the shares change for all.
    m_nShare = m_nAdded > 0 ? m_nAll / 2 / std::uint64_t(m_nAdded) : 0;
    m_nCommon = m_nAll - m_nShare * std::uint64_t(m_nAdded);
    m_nOver = 0;
    for (const auto& [key, s] : m_Sources)
        m_nOver += OverLocked(s);
}

void CMemoryRoom::AddSource(Key key)
{
    CMaybeLock l(m_mu, m_bShared);
    Source& s = m_Sources[key];
    if (s.added)
        return;
    s.added = true;
    ++m_nAdded;
    RecountLocked();
}

void CMemoryRoom::RemoveSource(Key key)
{
    CMaybeLock l(m_mu, m_bShared);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end() || !it->second.added)
        return;
    it->second.added = false;
    --m_nAdded;
    if (it->second.held == 0)
        m_Sources.erase(it);
    RecountLocked();
}

bool CMemoryRoom::Take(Key key, std::uint64_t n)
{
    CMaybeLock l(m_mu, m_bShared);
    Source& s = m_Sources[key];
    const std::uint64_t overBefore = OverLocked(s);
    const auto refuse = [&] {
        if (!s.added && s.held == 0)
            m_Sources.erase(key);
        return false;
    };
    if (s.held + n > m_nPerSource || m_nHeld + n > m_nAll)
        return refuse();
    s.held += n;
    const std::uint64_t overAfter = OverLocked(s);
    // Beyond its share a channel takes of the common room, which the shares do not keep (within its
    // share it takes only what the bound for all leaves).
    if (overAfter > overBefore && m_nOver - overBefore + overAfter > m_nCommon) {
        s.held -= n;
        return refuse();
    }
    m_nOver = m_nOver - overBefore + overAfter;
    m_nHeld += n;
    return true;
}

void CMemoryRoom::Give(Key key, std::uint64_t n)
{
    CMaybeLock l(m_mu, m_bShared);
    auto it = m_Sources.find(key);
    if (it == m_Sources.end())
        return;
    Source& s = it->second;
    n = std::min(n, s.held);
    const std::uint64_t overBefore = OverLocked(s);
    s.held -= n;
    m_nOver = m_nOver - overBefore + OverLocked(s);
    m_nHeld -= n;
    if (!s.added && s.held == 0)
        m_Sources.erase(it);
}

std::uint64_t CMemoryRoom::Held(Key key) const
{
    CMaybeLock l(m_mu, m_bShared);
    auto it = m_Sources.find(key);
    return it == m_Sources.end() ? 0 : it->second.held;
}

std::uint64_t CMemoryRoom::HeldAll() const
{
    CMaybeLock l(m_mu, m_bShared);
    return m_nHeld;
}

std::uint64_t CMemoryRoom::Share() const
{
    CMaybeLock l(m_mu, m_bShared);
    return m_nShare;
}

// ---------------------------------------------------------------- a channel's reader

CFrameIntake::CFrameIntake(CRooms rooms, Key key) : m_rooms(rooms), m_key(key) {}

CFrameIntake::~CFrameIntake()
{
    if (m_bActive)
        Drop();
}

bool CFrameIntake::HoldsBack(std::uint32_t nWaiting, std::int64_t sinceDoneMs, int holdMs)
{
    m_holdMs = holdMs;
    return nWaiting > 0 && m_heldMs < holdMs && sinceDoneMs < holdMs;
}

void CFrameIntake::Begin(std::uint32_t len, std::uint8_t* mem)
{
    if (m_bActive)
        Drop();
    m_len = len;
    m_got = 0;
    m_pMem = mem;
    m_bActive = true;
    m_memHeld = 0;
    m_bDiskHeld = false;
    m_file.reset();
    // The device has waited already while the reader held it back before this frame: that counts
    // toward the hold bound of the frame's waiting for room, so the device waits no longer in all.
    m_roomWaitMs = m_heldMs;
    m_heldMs = 0;
    m_bHoldPassed = m_roomWaitMs >= m_holdMs;
    m_silentMs = 0;
    m_stepN = 0;
    m_pace = {};
    m_bMemFits = len <= m_rooms.memory.PerSourceBound() && len <= m_rooms.memory.AllBound();
    const bool bDiskFits = len <= std::min(kLargestFrame, m_rooms.disk.PerSourceBound()) && len <= m_rooms.disk.AllBound();
    // A frame that neither room could ever hold is read past from its first byte.
    m_where = m_bMemFits || bDiskFits ? Where::Memory : Where::Past;
}

std::uint8_t* CFrameIntake::Buffer()
{
    if (m_buffer.empty())
        m_buffer.resize(kRoomStepBytes);
    return m_buffer.data();
}

bool CFrameIntake::ToDisk()
{
    m_file = m_rooms.files.Make(m_len);
    // What the frame holds in memory goes to its file, and its memory back to the room.
    if (m_file && m_got > 0 && !m_file->Write(m_pMem, m_got))
        m_file.reset();
    if (!m_file)
        return false;
    m_rooms.memory.Give(m_key, m_memHeld);
    m_memHeld = 0;
    m_where = Where::Disk;
    m_pMem = nullptr;
    return true;
}

void CFrameIntake::LeaveLine()
{
    // Given room as it left, or before, and not gone on to disk: the room goes back.
    if ((m_bInLine && m_rooms.disk.Leave(m_ticket)) || m_bGranted)
        m_rooms.disk.Give(m_key, m_len);
    m_bInLine = false;
    m_bGranted = false;
}

void CFrameIntake::ReadPast()
{
    LeaveLine();
    m_rooms.memory.Give(m_key, m_memHeld);
    m_memHeld = 0;
    if (m_bDiskHeld)
        m_rooms.disk.Give(m_key, m_len);
    m_bDiskHeld = false;
    m_file.reset();
    m_pMem = nullptr;
    m_where = Where::Past;
}

CFrameIntake::Step CFrameIntake::Next(std::size_t ready)
{
    const std::size_t n = std::min<std::size_t>({ready, std::size_t(m_len - m_got), kRoomStepBytes});
    m_stepN = n;
    if (m_where == Where::Past)
        return {Step::Skip, n};
    if (m_where == Where::Disk)
        return {Step::Disk, n};
    LookInLine(0);
    // The frame goes on in a file with the disk room it was given.
    auto onDisk = [&]() -> bool {
        m_bGranted = false;
        m_bDiskHeld = true;
        if (ToDisk())
            return true;
        // The disk has no space after all: its room goes back and the frame waits in line again at
        // its place, and no frame is sent to the disk until room comes back or a frame that waited
        // the hold bound asks it again.
        m_bDiskHeld = false;
        m_rooms.disk.Failed();
        m_rooms.disk.Return(m_ticket);
        m_bInLine = true;
        return false;
    };
    if (m_bMemFits && m_rooms.memory.Take(m_key, n)) {
        // Memory has room (again): the frame goes on in memory, and disk room it was given goes back.
        LeaveLine();
        m_memHeld += n;
        return {Step::Memory, n};
    }
    if (m_bGranted && onDisk())
        return {Step::Disk, n};
    if (!m_bInLine) {
        Collect(m_rooms.disk.Ask(m_ticket, m_key, m_len));
        if (m_bGranted && onDisk())
            return {Step::Disk, n};
    }
    if (m_bHoldPassed && m_rooms.disk.HasFailed() && m_bInLine) {
        // Before a frame is read past, the disk that failed is asked again: its space may be back.
        m_rooms.disk.Retry();
        LookInLine(0);
        if (m_bGranted && onDisk())
            return {Step::Disk, n};
    }
    if (m_bHoldPassed) {
        // No room for the hold bound of the reader's waiting: read past, for want of room.
        ReadPast();
        return {Step::Skip, n};
    }
    return {Step::Wait, 0};
}

void CFrameIntake::Collect(vplat::CFifoBudget::Take t)
{
    m_bInLine = t == vplat::CFifoBudget::Take::Waiting;
    if (t == vplat::CFifoBudget::Take::Taken)
        m_bGranted = true;
}

void CFrameIntake::LookInLine(int ms)
{
    if (m_bInLine)
        Collect(m_rooms.disk.Wait(m_ticket, std::chrono::milliseconds(ms)));
}

bool CFrameIntake::InLine()
{
    LookInLine(0);
    return m_bInLine;
}

std::uint64_t CFrameIntake::DiskHeld()
{
    LookInLine(0);
    return m_bDiskHeld || m_bGranted ? m_len : 0;
}

void CFrameIntake::WaitForRoom(int ms)
{
    // What the wait brings is taken by the next step.
    LookInLine(ms);
}

void CFrameIntake::WaitedForRoom(int ms, int holdMs)
{
    m_roomWaitMs += ms;
    m_holdMs = holdMs;
    m_bHoldPassed = m_bHoldPassed || m_roomWaitMs >= holdMs;
}

void CFrameIntake::Came(std::size_t n)
{
    const std::size_t asked = m_stepN;
    m_stepN = 0;
    if (n > 0) {
        m_got += std::uint32_t(n);
        m_pace.Came(n);
        m_silentMs = 0;
    }
    if (m_where == Where::Memory && asked > n) {
        // The room of bytes that did not come after all goes back.
        m_rooms.memory.Give(m_key, asked - n);
        m_memHeld -= asked - n;
    } else if (m_where == Where::Disk && n > 0 && !m_file->Write(Buffer(), n)) {
        ReadPast(); // the disk failed the bytes: the frame cannot be kept
    }
}

bool CFrameIntake::Listened(int ms, bool bCame, int frameMs)
{
    if (!bCame)
        m_silentMs += ms;
    const bool bPace = m_pace.Listened(ms);
    return bPace && m_silentMs < frameMs;
}

std::unique_ptr<ISpillFile> CFrameIntake::Hand()
{
    // The frame keeps its room: its deliverer gives it back (GiveBack).
    m_bActive = false;
    m_memHeld = 0;
    m_bDiskHeld = false;
    m_pMem = nullptr;
    m_where = Where::Past;
    return std::move(m_file);
}

void CFrameIntake::Drop()
{
    ReadPast();
    m_bActive = false;
}

void CFrameIntake::GiveBack(CRooms rooms, Key key, std::uint32_t len, bool bOnDisk)
{
    if (bOnDisk)
        rooms.disk.Give(key, len);
    else
        rooms.memory.Give(key, len);
}

} // namespace tvroom
