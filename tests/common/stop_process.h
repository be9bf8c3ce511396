// Stops this whole process for a while, as a loaded machine, a debugger or a job control stop may:
// every thread stands still, and the clock goes on.
#pragma once
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

namespace vtest {

// A child process stops this process (SIGSTOP) and lets it go on (SIGCONT) after the pause; returns
// once the process runs again. False when the child could not be made.
inline bool StopThisProcess(std::chrono::milliseconds pause)
{
    const pid_t parent = ::getpid();
    const timespec ts{time_t(pause.count() / 1000), long(pause.count() % 1000) * 1000000L};
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::kill(parent, SIGSTOP);
        ::nanosleep(&ts, nullptr);
        ::kill(parent, SIGCONT);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace vtest
