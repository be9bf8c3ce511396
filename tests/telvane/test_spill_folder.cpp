// The files the alarm channels' frames go on in when memory cannot hold them (tvroom::CSpillFolder),
// on the machine's disk, and the disk room a waiting frame is given. Compiled into the test from
// the library's sources: the library shows none of these names.
#include "file_size_limit.h"
#include "spill_files.h"
#include "telvane_room.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The byte at offset i of the test's frames.
std::uint8_t ByteAt(std::uint64_t i) { return std::uint8_t(i * 131 + (i >> 12)); }

std::vector<std::uint8_t> Bytes(std::uint64_t from, std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = ByteAt(from + i);
    return v;
}

// The mode bits of the file open on fd.
int ModeOf(int fd)
{
    struct stat st{};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The process's file mode mask for a while.
class CUmask {
public:
    explicit CUmask(mode_t mask) : m_before(::umask(mask)) {}
    ~CUmask() { ::umask(m_before); }

private:
    const mode_t m_before;
};

// A file made in a fresh folder has no name there, is its owner's alone (whatever the process's
// mask lets through), takes the bytes written to it up to its length and no more, and maps them
// back once it holds them all; once it goes, the process holds nothing of the folder open.
TEST(SpillFolder, AFileIsUnnamedItsOwnersAloneAndMapsBackWhatWasWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    tvroom::CSpillFolder files;
    files.SetFolder(folder);
    EXPECT_EQ(files.Folder(), folder);
    EXPECT_GT(files.FreeBytes(), 0u);

    constexpr std::size_t kLen = (3u << 20) + 12345;
    std::unique_ptr<tvroom::ISpillFile> file;
    {
        const CUmask open(0); // a file made with more than 0600 would show it
        file = files.Make(kLen);
    }
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(vtest::FolderNames(folder).empty());
    const std::vector<int> fds = vtest::OpenNamelessFilesIn(folder);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_EQ(ModeOf(fds[0]), 0600);

    EXPECT_EQ(file->Map(), nullptr) << "mapped before its bytes are all there";
    std::uint64_t written = 0;
    for (const std::size_t n : {std::size_t(1), std::size_t(4095), std::size_t(1u << 20), kLen - 4096 - (1u << 20)}) {
        ASSERT_TRUE(file->Write(Bytes(written, n).data(), n));
        written += n;
    }
    ASSERT_EQ(written, kLen);
    const std::uint8_t extra = 0;
    EXPECT_FALSE(file->Write(&extra, 1)) << "took a byte past its length";
    const std::uint8_t* p = file->Map();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, Bytes(0, kLen).data(), kLen), 0);
    EXPECT_TRUE(vtest::FolderNames(folder).empty());

    file.reset();
    EXPECT_TRUE(vtest::OpenNamelessFilesIn(folder).empty());
    EXPECT_TRUE(vtest::FolderNames(folder).empty());
}

// A length the file system will not give (here the process's file-size limit, as a full disk would
// refuse it) makes no file, and leaves nothing open or named; a length within it does.
TEST(SpillFolder, ALengthTheFileSystemCannotGiveMakesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    tvroom::CSpillFolder files;
    files.SetFolder(folder);

    std::unique_ptr<tvroom::ISpillFile> tooLong, within;
    {
        vtest::CFileSizeLimit limit(8u << 20);
        ASSERT_TRUE(limit.IsSet());
        tooLong = files.Make(16u << 20);
        within = files.Make(4u << 20);
    }
    EXPECT_EQ(tooLong, nullptr);
    ASSERT_NE(within, nullptr);
    EXPECT_EQ(vtest::OpenNamelessFilesIn(folder).size(), 1u);
    within.reset();
    EXPECT_TRUE(vtest::OpenNamelessFilesIn(folder).empty());
    EXPECT_TRUE(vtest::FolderNames(folder).empty());
}

// Without a folder of the caller's the files go to the system's folder for large temporary files,
// unless that lies in memory (the frames would take the memory they were sent on from): then there
// is none, no file is made and the folder has no free space to size a disk room by.
TEST(SpillFolder, TheDefaultFolderIsNeverOneInMemory)
{
    const std::string folder = tvroom::CSpillFolder::DefaultFolder();
    struct statfs fs{};
    const bool bVarTmpInMemory =
        ::statfs("/var/tmp", &fs) != 0 || fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
    EXPECT_EQ(folder, bVarTmpInMemory ? std::string() : std::string("/var/tmp"));
    if (!folder.empty()) {
        ASSERT_EQ(::statfs(folder.c_str(), &fs), 0);
        EXPECT_NE(fs.f_type, TMPFS_MAGIC);
        EXPECT_NE(fs.f_type, RAMFS_MAGIC);
    }

    tvroom::CSpillFolder files;
    files.SetFolder("");
    EXPECT_EQ(files.Folder(), folder);
    if (folder.empty()) {
        EXPECT_EQ(files.FreeBytes(), 0u);
        EXPECT_EQ(files.Make(4096), nullptr);
    }
}

// ---------------------------------------------------------------- the disk room of a waiting frame

// Files in memory, for the room's decisions alone.
class CMemoryFile : public tvroom::ISpillFile {
public:
    explicit CMemoryFile(std::uint64_t len) : m_len(len) {}
    bool Write(const std::uint8_t* p, std::size_t n) override
    {
        if (m_bytes.size() + n > m_len)
            return false;
        m_bytes.insert(m_bytes.end(), p, p + n);
        return true;
    }
    std::uint8_t* Map() override { return m_bytes.size() == m_len ? m_bytes.data() : nullptr; }

private:
    const std::uint64_t m_len;
    std::vector<std::uint8_t> m_bytes;
};

class CMemoryDisk : public tvroom::ISpillDisk {
public:
    std::unique_ptr<tvroom::ISpillFile> Make(std::uint64_t len) override { return std::make_unique<CMemoryFile>(len); }
};

// Reads the rest of the frame as its steps say, the frame's bytes coming kStep at a time; false at a
// step that waits for room.
bool ReadRest(tvroom::CFrameIntake& in)
{
    constexpr std::size_t kStep = 64u << 10;
    while (!in.Whole()) {
        const std::size_t ready = std::min<std::size_t>(kStep, in.Length() - in.Got());
        const tvroom::CFrameIntake::Step s = in.Next(ready);
        if (s.kind == tvroom::CFrameIntake::Step::Wait)
            return false;
        const std::vector<std::uint8_t> bytes = Bytes(in.Got(), s.n);
        if (s.kind == tvroom::CFrameIntake::Step::Disk)
            std::memcpy(in.Buffer(), bytes.data(), s.n);
        else if (s.kind == tvroom::CFrameIntake::Step::Memory)
            std::memcpy(in.Memory() + in.Got(), bytes.data(), s.n);
        in.Came(s.n);
    }
    return true;
}

// Frames larger than the memory room go to disk. One channel's frame holds the whole disk room,
// another's waits in line for it; the first is handed on and gives its room back, which goes to the
// waiting frame whether its reader is waiting for the line then or looks again at once. The frame
// holds that room once, goes on on disk with it and gives it back when it is handed on, or when it
// is dropped (its channel stops): nothing stays taken.
TEST(FrameIntake, TheDiskRoomAWaitingFrameIsGivenIsHeldOnceAndGoesBack)
{
    enum class Then { WaitedAndGoesOn, LooksAgainAndGoesOn, WaitedAndIsDropped };
    for (const Then then : {Then::WaitedAndGoesOn, Then::LooksAgainAndGoesOn, Then::WaitedAndIsDropped}) {
        SCOPED_TRACE(int(then));
        constexpr std::uint32_t kDisk = 1u << 20, kWaiting = 512u << 10;
        tvroom::CMemoryRoom memory(64u << 10, 64u << 10, tvroom::CMemoryRoom::Use::OneThread);
        vplat::CFifoBudget disk(tvroom::kLargestFrame, kDisk, vplat::CFifoBudget::Use::OneThread);
        CMemoryDisk files;
        const tvroom::CRooms rooms{memory, disk, files};
        memory.AddSource(1);
        memory.AddSource(2);
        tvroom::CFrameIntake first(rooms, 1), second(rooms, 2);

        first.Begin(kDisk, nullptr);
        ASSERT_TRUE(ReadRest(first));
        ASSERT_TRUE(first.OnDisk());
        const std::unique_ptr<tvroom::ISpillFile> handed = first.Hand();
        ASSERT_NE(handed, nullptr);
        ASSERT_EQ(disk.HeldAll(), kDisk);

        second.Begin(kWaiting, nullptr);
        ASSERT_EQ(second.Next(64u << 10).kind, tvroom::CFrameIntake::Step::Wait);
        ASSERT_TRUE(second.Waiting());
        tvroom::CFrameIntake::GiveBack(rooms, 1, kDisk, true);
        EXPECT_EQ(disk.Held(2), kWaiting);
        if (then != Then::LooksAgainAndGoesOn) {
            second.WaitForRoom(0);
            second.WaitedForRoom(0, 5000);
        }
        if (then == Then::WaitedAndIsDropped) {
            second.Drop();
        } else {
            ASSERT_TRUE(ReadRest(second));
            EXPECT_TRUE(second.OnDisk());
            EXPECT_EQ(disk.Held(2), kWaiting) << "the frame took its room once more";
            const std::unique_ptr<tvroom::ISpillFile> file = second.Hand();
            ASSERT_NE(file, nullptr);
            const std::uint8_t* p = file->Map();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::memcmp(p, Bytes(0, kWaiting).data(), kWaiting), 0);
            tvroom::CFrameIntake::GiveBack(rooms, 2, kWaiting, true);
        }
        EXPECT_EQ(disk.Held(2), 0u);
        EXPECT_EQ(disk.HeldAll(), 0u);
        EXPECT_EQ(memory.HeldAll(), 0u);
    }
}

// A frame that begins in memory and finds no more room there goes on in a file of its own with
// what it held: the file holds every byte of the frame in order, the memory it held goes back at
// once, and its room on disk is its whole length until it is handed on.
TEST(FrameIntake, AFrameMemoryCanNoLongerHoldGoesOnInItsFileWithWhatItHeld)
{
    constexpr std::uint32_t kLen = 600u << 10;
    tvroom::CMemoryRoom memory(1u << 20, 1u << 20, tvroom::CMemoryRoom::Use::OneThread);
    vplat::CFifoBudget disk(tvroom::kLargestFrame, 4u << 20, vplat::CFifoBudget::Use::OneThread);
    CMemoryDisk files;
    const tvroom::CRooms rooms{memory, disk, files};
    memory.AddSource(1);
    memory.AddSource(2);
    // The other channel holds its share and the common room: a quarter of the memory is left.
    ASSERT_TRUE(memory.Take(2, 768u << 10));
    tvroom::CFrameIntake in(rooms, 1);
    std::vector<std::uint8_t> mem(kLen);
    in.Begin(kLen, mem.data());
    ASSERT_EQ(in.Next(64u << 10).kind, tvroom::CFrameIntake::Step::Memory);
    in.Came(0); // nothing after all: its room goes back
    EXPECT_EQ(memory.Held(1), 0u);
    ASSERT_TRUE(ReadRest(in));
    EXPECT_TRUE(in.OnDisk());
    EXPECT_EQ(memory.Held(1), 0u);
    EXPECT_EQ(disk.Held(1), kLen);
    const std::unique_ptr<tvroom::ISpillFile> file = in.Hand();
    ASSERT_NE(file, nullptr);
    const std::uint8_t* p = file->Map();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, Bytes(0, kLen).data(), kLen), 0);
    tvroom::CFrameIntake::GiveBack(rooms, 1, kLen, true);
    EXPECT_EQ(disk.HeldAll(), 0u);
    memory.Give(2, 768u << 10);
    EXPECT_EQ(memory.HeldAll(), 0u);
}

} // namespace
