// Tests run the device library with long bounds (the common main sets them, test_main.cpp). A test
// about a bound shortens that bound alone, for its own scope:
//     vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.silenceMs = 1500; });
// and the same for the byte bounds of the alarm backlogs (CLibraryBacklogBounds).
#pragma once
#include "telvane_bounds.h"

namespace vtest {

// Changes the device library's bounds while it lives and puts back those it found.
class CLibraryBounds {
public:
    template <class Change>
    explicit CLibraryBounds(Change change) : m_before(telvane::GetBounds())
    {
        telvane::CBounds b = m_before;
        change(b);
        telvane::SetBounds(b);
    }
    ~CLibraryBounds() { telvane::SetBounds(m_before); }
    CLibraryBounds(const CLibraryBounds&) = delete;
    CLibraryBounds& operator=(const CLibraryBounds&) = delete;

private:
    const telvane::CBounds m_before;
};

// Changes the byte bounds of the device library's alarm backlogs while it lives and puts back
// those it found.
class CLibraryBacklogBounds {
public:
    CLibraryBacklogBounds(std::uint32_t nChanBytes, std::uint32_t nAllBytes) : m_before(telvane::GetBacklogBounds())
    {
        telvane::SetBacklogBounds({nChanBytes, nAllBytes});
    }
    ~CLibraryBacklogBounds() { telvane::SetBacklogBounds(m_before); }
    CLibraryBacklogBounds(const CLibraryBacklogBounds&) = delete;
    CLibraryBacklogBounds& operator=(const CLibraryBacklogBounds&) = delete;

private:
    const telvane::CBacklogBounds m_before;
};

} // namespace vtest
