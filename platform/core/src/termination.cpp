/*
 * Turns POSIX signals into the Qt signal requested, emitted from the event loop instead of from a
 * signal handler. The handler writes the signal number as one byte to a non-blocking pipe; a
 * socket notifier on the read end then runs ReadPipe, which drains it. The handler can reach only
 * process-wide state, so one watch at a time owns that state, and another built meanwhile stays
 * inactive.
 */
#include <vplat/termination.h>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vterm {

namespace {

// The write end is all the handler touches: one byte per signal, never blocking.
std::atomic<int> g_nWriteFd{-1};
std::atomic<bool> g_bWatching{false};

extern "C" void OnTerminationSignal(int nSignal)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const int fd = g_nWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(nSignal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}

} // namespace

// With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending the
// process.
void IgnoreFileSizeSignal()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

struct CTerminationWatch::Saved {
    int fds[2] = {-1, -1};
    std::vector<std::pair<int, struct sigaction>> actions;
};

CTerminationWatch::CTerminationWatch(std::initializer_list<int> nSignals, QObject* parent)
    : QObject(parent), m_pSaved(std::make_unique<Saved>())
{
    bool expected = false;
    if (!g_bWatching.compare_exchange_strong(expected, true))
        return;
    if (::pipe2(m_pSaved->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_bWatching = false;
        return;
    }
    g_nWriteFd = m_pSaved->fds[1];
    m_pNotifier = std::make_unique<QSocketNotifier>(m_pSaved->fds[0], QSocketNotifier::Read);
    connect(m_pNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadPipe(); });
    for (int sig : nSignals) {
        struct sigaction sa {};
        sa.sa_handler = OnTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        struct sigaction old {};
        if (::sigaction(sig, &sa, &old) == 0)
            m_pSaved->actions.emplace_back(sig, old);
    }
    m_bActive = true;
}

CTerminationWatch::~CTerminationWatch()
{
    if (!m_bActive)
        return;
    // The old actions come back first, so that new signals stop reaching the handler before its
    // descriptor is withdrawn and the pipe closed.
    for (const auto& [sig, old] : m_pSaved->actions)
        ::sigaction(sig, &old, nullptr);
    g_nWriteFd = -1;
    m_pNotifier.reset();
    ::close(m_pSaved->fds[0]);
    ::close(m_pSaved->fds[1]);
    g_bWatching = false;
}

void CTerminationWatch::ReadPipe()
{
    unsigned char buf[64];
    for (;;) {
        const ssize_t n = ::read(m_pSaved->fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            emit requested(int(buf[i]));
    }
}

} // namespace vterm
