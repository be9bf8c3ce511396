// Tests run the device library with long bounds (the common main sets them, test_main.cpp). A test
// about a bound shortens that bound alone, for its own scope:
//     vtest::CLibraryBounds bounds([](telvane::CBounds& b) { b.silenceMs = 1500; });
// and the same for the byte bounds of the alarm backlogs (CLibraryBacklogBounds) and for where and
// how much of them goes to disk (CLibrarySpillFolder, CLibrarySpillBound).
#pragma once
#include "telvane_bounds.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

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

// Sends the alarms the backlogs' memory cannot hold to a fresh folder of the test's own while it
// lives (under the temporary folder of $TMPDIR, not one in memory), with the disk room its free
// space gives, and puts back the folder and the disk room it found.
class CLibrarySpillFolder {
public:
    CLibrarySpillFolder() : m_folderBefore(telvane::GetSpillFolder()), m_boundBefore(telvane::GetSpillBound())
    {
        m_bSet = m_dir.isValid() && telvane::SetSpillFolder(QFile::encodeName(m_dir.path()).constData());
    }
    ~CLibrarySpillFolder()
    {
        telvane::SetSpillFolder(m_folderBefore.c_str());
        telvane::SetSpillBound(m_boundBefore);
    }
    CLibrarySpillFolder(const CLibrarySpillFolder&) = delete;
    CLibrarySpillFolder& operator=(const CLibrarySpillFolder&) = delete;
    bool IsSet() const { return m_bSet; }
    std::string Path() const { return QFile::encodeName(m_dir.path()).toStdString(); }

private:
    QTemporaryDir m_dir;
    const std::string m_folderBefore;
    const std::uint64_t m_boundBefore;
    bool m_bSet = false;
};

// Sets the disk room of all alarm channels while it lives (0: nothing goes to disk, the backlogs
// are memory alone) and puts back the one it found.
class CLibrarySpillBound {
public:
    explicit CLibrarySpillBound(std::uint64_t nAllBytes) : m_before(telvane::GetSpillBound())
    {
        telvane::SetSpillBound(nAllBytes);
    }
    ~CLibrarySpillBound() { telvane::SetSpillBound(m_before); }
    CLibrarySpillBound(const CLibrarySpillBound&) = delete;
    CLibrarySpillBound& operator=(const CLibrarySpillBound&) = delete;

private:
    const std::uint64_t m_before;
};

} // namespace vtest
