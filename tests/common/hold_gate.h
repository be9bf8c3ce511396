// A point where a thread under test stops until the test lets it go, and the test sees it there.
#pragma once
#include <condition_variable>
#include <mutex>

namespace vtest {

class CHoldGate {
public:
    // Called by the thread under test: stops here until LetGo (at once once let go).
    void Hold()
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_bReached = true;
        m_changed.wait(l, [this] { return m_bLet; });
    }
    // Whether a thread has come to the gate.
    bool Reached()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_bReached;
    }
    void LetGo()
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_bLet = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bReached = false;
    bool m_bLet = false;
};

} // namespace vtest
