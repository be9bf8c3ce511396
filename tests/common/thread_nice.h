// Nice values of this process's threads as the system reports them, and a thread that runs as an
// unprivileged program's thread does (tests run as root, which may lower any nice).
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vtest {

inline long CurrentTid()
{
    return long(::syscall(SYS_gettid));
}

// The nice in the text of a /proc/<pid>/task/<tid>/stat file (its 19th field); -100 when the
// text holds none.
inline int NiceOfStat(const char* stat)
{
    // The name in parentheses may hold spaces: the fields are counted after its closing one.
    const char* close = std::strrchr(stat, ')');
    if (!close)
        return -100;
    // After ")": state (3), ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt,
    // cmajflt, utime, stime, cutime, cstime, priority (18), nice (19).
    int nice = -100;
    if (std::sscanf(close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %d", &nice) != 1)
        return -100;
    return nice;
}

// The nice of one thread of this process; -100 when it cannot be read.
inline int ThreadNice(long tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -100;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    return NiceOfStat(buf);
}

// Every thread of this process with its nice.
inline std::map<long, int> AllThreadNices()
{
    std::map<long, int> result;
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return result;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const long tid = std::stol(e->d_name);
        const int nice = ThreadNice(tid);
        if (nice != -100)
            result[tid] = nice;
    }
    ::closedir(d);
    return result;
}

// Takes the right to lower nice values from the calling thread alone (capabilities are a thread's
// own on Linux, and the threads it starts take its set over). True when the thread has no such
// right afterwards.
inline bool DropNicePrivilege()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
    data[CAP_SYS_NICE / 32].inheritable &= ~(1u << (CAP_SYS_NICE % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace vtest
