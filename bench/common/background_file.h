// A background that is no picture, for emulated captures stored as sent.
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vbench {

// Writes n bytes of a fixed pseudo-random run into file `name` of a folder of its own made under
// /tmp with `prefix`; returns its path, empty when the folder or the file could not be written.
inline std::string WriteBackgroundFile(const std::string& prefix, const std::string& name, std::size_t n)
{
    std::string dir = "/tmp/" + prefix + "_XXXXXX";
    if (!mkdtemp(dir.data()))
        return {};
    const std::string path = dir + "/" + name;
    std::vector<char> bytes(n);
    std::uint32_t x = 2463534242u;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::remove(path.c_str());
        rmdir(dir.c_str());
        return {};
    }
    return path;
}

} // namespace vbench
