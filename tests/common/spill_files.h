// What a folder of the alarm channels' files shows from outside and from inside the process: the
// names it lists, and the files of it this process holds open after their names went.
#pragma once
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vtest {

// The folder's path with every link resolved (as /proc shows the files in it).
inline std::string RealFolder(const std::string& folder)
{
    char buf[PATH_MAX];
    return ::realpath(folder.c_str(), buf) ? std::string(buf) : folder;
}

// The names the folder lists ("." and ".." aside, hidden ones included).
inline std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// The descriptors of this process open on files of the folder that have no name any more (unnamed
// from the start, or unlinked): /proc/self/fd shows them as "<folder>/<something> (deleted)".
inline std::vector<int> OpenNamelessFilesIn(const std::string& folder)
{
    const std::string prefix = RealFolder(folder) + "/";
    const std::string suffix = " (deleted)";
    std::vector<int> fds;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return fds;
    const int own = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == own)
            continue;
        char target[PATH_MAX + 32];
        const ssize_t n = ::readlinkat(own, e->d_name, target, sizeof target - 1);
        if (n <= 0)
            continue;
        const std::string t(target, std::size_t(n));
        if (t.size() > prefix.size() + suffix.size() && t.compare(0, prefix.size(), prefix) == 0
            && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
            fds.push_back(int(fd));
    }
    ::closedir(d);
    return fds;
}

} // namespace vtest
