// The list of capture pictures being written, as the next start reads it and removes what it names,
// against a picture folder tree on disk that is set up again for every input. The first byte
// chooses how the rest is taken:
//  - even: the list's bytes as they stand ("{B}" stands for the tree's folder), read within small
//    bounds so that the giving up is reached;
//  - odd: what a run lists, written by the list's own writer: three bytes per picture listed
//    (which file and how its path is spelled, its folder, its channel; 8 at most), then how the
//    list is started anew and how its last line is cut.
// Whatever the list holds, no file but a picture of a picture folder is named for removal, a
// picture a row names is never removed, and a file goes only when its removal was asked for.
// From the writer's lists, a picture goes exactly when an entry read back names it, its folder is
// known and its rows were looked up.
#include "PicJournal.h"
#include "SQLiteIPCSnap.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vdb::CPicJournal;

enum Role {
    kUnstored,   // a picture of a folder the settings name, without a row
    kOldFolder,  // a picture without a row of a folder only a list can name
    kStored,     // a picture a row names
    kNever,      // not a picture of a picture folder
};

struct FixtureFile {
    const char* path;       // below the tree
    Role role;
    const char* linkTo;     // a link to this (relative), not a file
};

const FixtureFile kFiles[] = {
    {"face/2024-03-02/10.0.0.7_1/SnapFacePic_1_x.jpg", kUnstored, nullptr},
    {"bg/2024-03-02/10.0.0.7_1/BackgroundPic_1_x.jpg", kUnstored, nullptr},
    {"old/2024-02-01/10.0.0.7_1/SnapFacePic_2_x.jpg", kOldFolder, nullptr},
    {"face/2024-03-02/10.0.0.7_1/SnapFacePic_3_x.jpg", kStored, nullptr},
    {"bg/2024-03-02/10.0.0.7_1/BackgroundPic_3_x.jpg", kStored, nullptr},
    {"outside/SnapFacePic_4_x.jpg", kNever, nullptr},
    {"outside/x_1/SnapFacePic_5_x.jpg", kNever, nullptr},
    {"face/2024-03-02/10.0.0.7_1/notes.jpg", kNever, nullptr},
    {"face/2024-03-02/SnapFacePic_6_x.jpg", kNever, nullptr},
    {"face/2024-03-02/10.0.0.7_1/SnapFacePic_7_x.jpg", kNever, "../../../outside/SnapFacePic_4_x.jpg"},
};
constexpr int kFileCount = int(sizeof kFiles / sizeof kFiles[0]);
// Links to folders: an alias of a picture folder, and a day folder that leads out.
const std::pair<const char*, const char*> kFolderLinks[] = {{"facelink", "face"}, {"face/2024-03-03", "../outside"}};
constexpr int kFailedLookUp = 99;   // the channel whose rows cannot be looked up

// In memory where the system has a memory file system: a disk's file system makes the list's
// truncations wait for the disk.
QString TreeTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    return (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) + "/fuzz_pic_journal-XXXXXX";
}

struct Tree {
    QTemporaryDir dir{TreeTemplate()};
    QString base;
    QString list;
    QStringList folders;      // the settings' picture folders
    QStringList rowPictures;  // what the rows name
    QString paths[kFileCount];
    QByteArray encoded[kFileCount];
    struct stat files[kFileCount];
};

Tree& TheTree()
{
    static Tree tree;
    return tree;
}

const QString& Path(int file)
{
    return TheTree().paths[file];
}

bool Exists(int file)
{
    struct stat st;
    return ::lstat(TheTree().encoded[file].constData(), &st) == 0;
}

// Makes what an input removed (and the tree the first time).
void SetUp()
{
    Tree& t = TheTree();
    if (t.base.isEmpty()) {
        if (!t.dir.isValid())
            std::abort();
        t.base = t.dir.path();
        t.list = t.base + "/IPCSnapFace.pics";
        t.folders = {t.base + "/face", t.base + "/bg"};
        for (const char* folder : {"face/2024-03-02/10.0.0.7_1", "bg/2024-03-02/10.0.0.7_1", "old/2024-02-01/10.0.0.7_1", "outside/x_1"})
            QDir().mkpath(t.base + '/' + folder);
        for (const auto& [link, to] : kFolderLinks)
            QFile::link(to, t.base + '/' + link);
        for (int i = 0; i < kFileCount; ++i) {
            t.paths[i] = t.base + '/' + kFiles[i].path;
            t.encoded[i] = QFile::encodeName(t.paths[i]);
        }
    }
    for (int i = 0; i < kFileCount; ++i) {
        const QByteArray& path = t.encoded[i];
        if (::lstat(path.constData(), &t.files[i]) == 0)
            continue;
        // Made again (under another inode number, maybe).
        if (kFiles[i].linkTo) {
            QFile::link(kFiles[i].linkTo, Path(i));
        } else {
            QFile f(Path(i));
            if (!f.open(QIODevice::WriteOnly))
                std::abort();
            f.write("picture");
        }
        if (::lstat(path.constData(), &t.files[i]) != 0)
            std::abort();
    }
    if (t.rowPictures.isEmpty()) {
        for (int i = 0; i < kFileCount; ++i)
            if (kFiles[i].role == kStored)
                t.rowPictures << Path(i);
    }
}

// Which fixture file (not a link) a listed path leads to; -1 for none.
int FileOf(const QString& listed)
{
    struct stat st;
    if (::stat(QFile::encodeName(listed).constData(), &st) != 0)
        return -1;
    for (int i = 0; i < kFileCount; ++i)
        if (!kFiles[i].linkTo && TheTree().files[i].st_dev == st.st_dev && TheTree().files[i].st_ino == st.st_ino)
            return i;
    return -1;
}

struct Outcome {
    bool asked[kFileCount] = {};   // its rows looked up
    bool left[kFileCount] = {};    // still there
};

// Runs the start's removal over the list and checks what every input must hold.
void Run(const CPicJournal::Bounds& bounds, Outcome& outcome)
{
    Tree& t = TheTree();
    std::size_t entries = 0;
    const auto rowPictures = [&](const CPicJournal::Entry& e) -> std::optional<QStringList> {
        if (++entries > bounds.nLines)
            std::abort();   // more entries than the list may hold
        // Named for removal: it must be a picture of a picture folder (one a row names is
        // named too: the row keeps it).
        const int file = FileOf(e.path);
        if (file < 0 || kFiles[file].role == kNever)
            std::abort();
        if (e.nChanIndex == kFailedLookUp)
            return std::nullopt;
        outcome.asked[file] = true;
        return t.rowPictures;
    };
    CSQLiteIPCSnap::RemoveUnstoredPics(t.list, t.folders, rowPictures, bounds);
    for (int i = 0; i < kFileCount; ++i) {
        outcome.left[i] = Exists(i);
        if (outcome.left[i])
            continue;
        if (kFiles[i].role == kStored || kFiles[i].role == kNever)
            std::abort();   // a row's picture or a file not a picture of a folder removed
        if (!outcome.asked[i])
            std::abort();   // removed without its rows being looked up
    }
}

void RunRaw(const std::uint8_t* data, std::size_t size)
{
    Tree& t = TheTree();
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bytes.replace("{B}", QFile::encodeName(t.base).toPercentEncoding());
    const int fd = ::open(QFile::encodeName(t.list).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
        std::abort();
    ::close(fd);
    CPicJournal::Bounds bounds;
    bounds.nLines = 12;
    bounds.nLineBytes = 256;
    bounds.nFolders = 3;
    Outcome outcome;
    Run(bounds, outcome);
}

// A path of the file as a run may have listed it.
QString Spelled(int file, int how)
{
    const QString plain = Path(file);
    const qsizetype slash = plain.lastIndexOf('/');
    switch (how % 5) {
    case 1:
        return QDir::current().relativeFilePath(plain);
    case 2:   // through the folder's own name
        return plain.left(slash) + "/../" + QFileInfo(plain.left(slash)).fileName() + plain.mid(slash);
    case 3:
        return plain.left(slash) + "/." + plain.mid(slash);
    case 4:   // through the alias of the face folder, where it leads
        if (plain.startsWith(TheTree().base + "/face/"))
            return TheTree().base + "/facelink/" + plain.mid(TheTree().base.size() + 6);
        return plain;
    default:
        return plain;
    }
}

void RunWritten(const std::uint8_t* data, std::size_t size)
{
    Tree& t = TheTree();
    // Three bytes a picture (a few show every way one list line can act on another; each costs
    // some thirty system calls), the last two bytes: how the list is started anew and cut.
    const std::size_t count = std::min<std::size_t>(size >= 2 ? (size - 2) / 3 : 0, 8);
    std::vector<CPicJournal::Entry> listed;
    std::vector<int> files;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + 3 * i;
        const int file = p[0] % kFileCount;
        const bool withFolder = p[1] & 1;
        // The folder a run gives a picture: the one it lies in (the old folder for its picture).
        QString folder;
        if (withFolder)
            folder = kFiles[file].role == kOldFolder ? t.base + "/old" : QString(kFiles[file].path).startsWith("bg/") ? t.base + "/bg" : t.base + "/face";
        const int chan = p[2] % 4 == 0 ? kFailedLookUp : 1;
        listed.push_back({"aabbccddeeff8000", chan, 45000.5, Spelled(file, p[1] >> 1), folder});
        files.push_back(file);
    }
    const std::uint8_t restart = size >= 2 ? data[size - 2] : 0;
    const std::uint8_t cut = size >= 1 ? data[size - 1] : 0;
    // Started anew with the first pictures waiting, the others listed after.
    const std::size_t waiting = restart % 4 == 0 ? std::min<std::size_t>(restart / 4, listed.size()) : 0;
    {
        CPicJournal journal;
        if (!journal.Open(t.list))
            std::abort();
        if (waiting > 0)
            journal.Restart({listed.begin(), listed.begin() + qsizetype(waiting)});
        for (std::size_t i = waiting; i < listed.size(); ++i)
            journal.Add(listed[i]);
    }
    // The run ended while it wrote its last line (a line is longer than what is cut).
    bool lastCut = false;
    if (cut & 1 && !listed.empty()) {
        const qint64 length = QFileInfo(t.list).size();
        lastCut = QFile::resize(t.list, length - 1 - (cut >> 1) % 8);
    }
    Outcome outcome;
    Run(CPicJournal::Bounds(), outcome);
    // The pictures that must have gone: those an entry read back names, whose rows were looked
    // up, and whose folder is known by then. A list started anew names the folders of all the
    // pictures waiting before them.
    const auto inOld = [&](std::size_t i) { return kFiles[files[i]].role == kOldFolder && !listed[i].folder.isEmpty(); };
    bool oldKnown = false;
    for (std::size_t i = 0; i < waiting; ++i)
        oldKnown = oldKnown || inOld(i);
    bool gone[kFileCount] = {};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (lastCut && i + 1 == listed.size())
            break;
        oldKnown = oldKnown || inOld(i);
        const Role role = kFiles[files[i]].role;
        if (listed[i].nChanIndex != kFailedLookUp && (role == kUnstored || (role == kOldFolder && oldKnown)))
            gone[files[i]] = true;
    }
    for (int i = 0; i < kFileCount; ++i)
        if (gone[i] == outcome.left[i])
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SetUp();
    if (size == 0)
        return 0;
    if (data[0] & 1)
        RunWritten(data + 1, size - 1);
    else
        RunRaw(data + 1, size - 1);
    return 0;
}
