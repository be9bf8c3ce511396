// Critical sections, scoped guards and events with timed waits on one or several events.
#pragma once
#include "wintypes.h"
#include <memory>
#include <mutex>
#include <vector>

// Recursive lock, as a Windows critical section.
class CCriticalSection {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }
private:
    std::recursive_mutex m_mutex;
};

// Scoped guard: enters the section at construction, leaves it at destruction.
class CAutoLock {
public:
    explicit CAutoLock(CCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CAutoLock() { m_cs.Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;
private:
    CCriticalSection& m_cs;
};

// Manual- or auto-reset event. An auto-reset event lets exactly one waiter through per Set().
class CEvent {
public:
    CEvent(bool manualReset, bool initialState);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
    void Set();
    void Reset();
    // WAIT_OBJECT_0 when signalled within ms (INFINITE waits for ever), else WAIT_TIMEOUT.
    DWORD Wait(DWORD ms = INFINITE);
    bool IsSet() const;
    struct Impl;
private:
    std::shared_ptr<Impl> m_impl;
    friend DWORD WaitForEvents(const std::vector<CEvent*>&, bool, DWORD);
};

// Waits on several events. waitAll false: returns WAIT_OBJECT_0 + index of the first signalled
// event (an auto-reset event is consumed); waitAll true: WAIT_OBJECT_0 once all are signalled at
// the same time (auto-reset ones are then consumed). WAIT_TIMEOUT after ms.
DWORD WaitForEvents(const std::vector<CEvent*>& events, bool waitAll, DWORD ms);
