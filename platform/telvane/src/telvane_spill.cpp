#include "telvane_room.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tvroom {

namespace {

class CFdFile : public ISpillFile {
public:
    CFdFile(int fd, std::uint64_t len) : m_fd(fd), m_len(len) {}
    ~CFdFile() override
    {
        if (m_pMap)
            ::munmap(m_pMap, m_len);
        ::close(m_fd);
    }
    CFdFile(const CFdFile&) = delete;
    CFdFile& operator=(const CFdFile&) = delete;

    bool Write(const std::uint8_t* p, std::size_t n) override
    {
        if (m_written + n > m_len)
            return false;
        while (n > 0) {
            const ssize_t w = ::pwrite(m_fd, p, n, off_t(m_written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false; // no space after all (a file system that reserves nothing), or failed
            p += w;
            n -= std::size_t(w);
            m_written += std::uint64_t(w);
        }
        return true;
    }

    std::uint8_t* Map() override
    {
        if (m_pMap)
            return static_cast<std::uint8_t*>(m_pMap);
        if (m_len == 0 || m_written != m_len)
            return nullptr;
        // Private: a callback that writes into the frame writes into its own pages, never the file.
        void* p = ::mmap(nullptr, m_len, PROT_READ | PROT_WRITE, MAP_PRIVATE, m_fd, 0);
        if (p == MAP_FAILED)
            return nullptr;
        ::madvise(p, m_len, MADV_SEQUENTIAL);
        m_pMap = p;
        return static_cast<std::uint8_t*>(p);
    }

private:
    const int m_fd;
    const std::uint64_t m_len;
    std::uint64_t m_written = 0;
    void* m_pMap = nullptr;
};

bool InMemory(const std::string& folder)
{
    struct statfs fs{};
    if (::statfs(folder.c_str(), &fs) != 0)
        return true; // no folder to use
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

// An unnamed file in the folder, readable and writable by its owner only; -1 when none can be made.
int MakeUnnamed(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without unnamed files: one made with a name nobody else may take, and
    // unlinked at once.
    std::string templ = folder + "/.alarm-XXXXXX";
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::unlink(templ.c_str());
    ::fchmod(fd, 0600);
    return fd;
}

} // namespace

std::uint64_t DiskRoomFor(std::uint64_t freeBytes) { return std::min<std::uint64_t>(4ull << 30, freeBytes / 4); }

std::string CSpillFolder::DefaultFolder()
{
    const std::string folder = "/var/tmp";
    return InMemory(folder) ? std::string() : folder;
}

void CSpillFolder::SetFolder(const std::string& path)
{
    std::lock_guard<std::mutex> l(m_mu);
    m_folder = path.empty() ? DefaultFolder() : path;
}

std::string CSpillFolder::Folder() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_folder;
}

std::uint64_t CSpillFolder::FreeBytes() const
{
    const std::string folder = Folder();
    struct statvfs vs{};
    if (folder.empty() || ::statvfs(folder.c_str(), &vs) != 0)
        return 0;
    return std::uint64_t(vs.f_bavail) * std::uint64_t(vs.f_frsize);
}

std::unique_ptr<ISpillFile> CSpillFolder::Make(std::uint64_t len)
{
    const std::string folder = Folder();
    if (folder.empty() || len == 0)
        return nullptr;
    const int fd = MakeUnnamed(folder);
    if (fd < 0)
        return nullptr;
    // The frame's room on the disk, taken now: a disk out of space is known before a byte goes.
    int r = 0;
    do
        r = ::fallocate(fd, 0, 0, off_t(len));
    while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EOPNOTSUPP) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<CFdFile>(fd, len);
}

} // namespace tvroom
