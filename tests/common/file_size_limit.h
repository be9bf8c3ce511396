// A file-size limit (RLIMIT_FSIZE) of the whole process for a while, SIGXFSZ ignored as the
// program does: a write past the limit fails with EFBIG. Every thread of the process is under it.
#pragma once
#include <csignal>
#include <sys/resource.h>

namespace vtest {

class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~CFileSizeLimit() { Lift(); }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;
    bool IsSet() const { return m_set; }
    void Lift()
    {
        if (m_lifted)
            return;
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
        m_lifted = true;
    }

private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
    bool m_lifted = false;
};

} // namespace vtest
