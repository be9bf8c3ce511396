// The list of capture pictures being written, as the next start reads it and removes what it names,
// against a picture folder tree on disk. The tree is made once; the kernel's notices of its folders
// tell what an input changed, and only the files an input removed are made again (an input that
// removed nothing costs one read of the notices). The first byte chooses how the rest is taken:
//  - even: the list's bytes as they stand ("{B}" stands for the tree's folder), read within small
//    bounds so that the giving up is reached;
//  - odd: what a run lists, written by the list's own writer: three bytes per picture listed
//    (which file, how its path is spelled, its capture time; 8 at most), then how the list is
//    started anew, how its last line is cut and whether the rows can be read.
// The program's picture folders are the settings' and those the rows' pictures lie in (the rows
// spell them otherwise than the settings and the list do). Whatever the list holds (folder lines
// among it), no file but a picture of the program's picture folders is named for removal, a
// picture a row names is never removed, a file goes only when the rows were read for its name
// (once a start, for listed pictures' names only), and nothing else in the tree changes (no file
// made, written or renamed, no folder or link removed). From the writer's lists, a picture goes
// exactly when an entry read back names it and the rows were read.
#include "PicJournal.h"
#include "SQLiteIPCSnap.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vdb::CPicJournal;

enum Role {
    kUnstored,   // a picture of a picture folder (the settings' or the rows'), without a row
    kStored,     // a picture a row names
    kNever,      // not a picture of a picture folder (also one of a folder only a list names)
};

struct FixtureFile {
    const char* path;       // below the tree
    Role role;
    const char* linkTo;     // a link to this (relative), not a file
};

const FixtureFile kFiles[] = {
    {"face/2024-03-02/10.0.0.7_1/SnapFacePic_1_x.jpg", kUnstored, nullptr},
    {"bg/2024-03-02/10.0.0.7_1/BackgroundPic_1_x.jpg", kUnstored, nullptr},
    {"old/2024-02-01/10.0.0.7_1/SnapFacePic_2_x.jpg", kUnstored, nullptr},   // in a folder of the rows
    {"face/2024-03-02/10.0.0.7_1/SnapFacePic_3_x.jpg", kStored, nullptr},
    {"bg/2024-03-02/10.0.0.7_1/BackgroundPic_3_x.jpg", kStored, nullptr},
    {"outside/SnapFacePic_4_x.jpg", kNever, nullptr},
    {"outside/x_1/SnapFacePic_5_x.jpg", kNever, nullptr},
    {"face/2024-03-02/10.0.0.7_1/notes.jpg", kNever, nullptr},
    {"face/2024-03-02/SnapFacePic_6_x.jpg", kNever, nullptr},
    {"face/2024-03-02/10.0.0.7_1/SnapFacePic_7_x.jpg", kNever, "../../../outside/SnapFacePic_4_x.jpg"},
    {"old/2024-02-01/10.0.0.7_1/SnapFacePic_8_x.jpg", kStored, nullptr},
    {"listed/2024-02-01/10.0.0.7_1/SnapFacePic_9_x.jpg", kNever, nullptr},
};
// What the rows name: the stored pictures, spelled through the aliases of their folders.
const char* const kRowPictures[] = {"facelink/2024-03-02/10.0.0.7_1/SnapFacePic_3_x.jpg",
                                    "bg/2024-03-02/10.0.0.7_1/BackgroundPic_3_x.jpg",
                                    "oldlink/2024-02-01/10.0.0.7_1/SnapFacePic_8_x.jpg"};
const char* const kRowFolders[] = {"facelink", "bg", "oldlink"};
constexpr int kFileCount = int(sizeof kFiles / sizeof kFiles[0]);
// The tree's folders, parents first ("" is the tree's own), each watched for changes.
const char* const kFolders[] = {"",   "face", "face/2024-03-02", "face/2024-03-02/10.0.0.7_1", "bg", "bg/2024-03-02",
                                "bg/2024-03-02/10.0.0.7_1", "old", "old/2024-02-01", "old/2024-02-01/10.0.0.7_1",
                                "outside", "outside/x_1", "listed", "listed/2024-02-01", "listed/2024-02-01/10.0.0.7_1"};
constexpr int kFolderCount = int(sizeof kFolders / sizeof kFolders[0]);
// Links to folders: aliases of picture folders, and a day folder that leads out.
const std::pair<const char*, const char*> kFolderLinks[] = {
    {"facelink", "face"}, {"oldlink", "old"}, {"face/2024-03-03", "../outside"}};
constexpr int kSpellings = 5;       // the ways Spelled writes a path
// The list lies in a folder of its own, unwatched: writing it changes nothing the notices tell.
constexpr char kListFolder[] = "run";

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
    QByteArray encodedList;
    QByteArray encodedBase;   // percent-encoded, for "{B}"
    QStringList folders;      // the settings' picture folders
    QStringList rowPictures;  // what the rows name
    QStringList rowFolders;   // the folders of the rows' pictures
    QString paths[kFileCount];
    QString spelled[kFileCount][kSpellings];
    QByteArray encoded[kFileCount];
    QByteArray names[kFileCount];        // the file's name in its folder
    int watch[kFileCount];               // the watch of its folder
    struct stat files[kFileCount];
    int notices = -1;                    // the changes of the tree's folders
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

// Makes the fixture file (again: under another inode number, maybe) and notes what it is.
void Make(int file)
{
    Tree& t = TheTree();
    const QByteArray& path = t.encoded[file];
    if (kFiles[file].linkTo) {
        if (::symlink(kFiles[file].linkTo, path.constData()) != 0 || ::lstat(path.constData(), &t.files[file]) != 0)
            std::abort();
        return;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "picture", 7) != 7 || ::fstat(fd, &t.files[file]) != 0)
        std::abort();
    ::close(fd);
}

// Hands each notice of the tree's folders since the last call to `each`.
template <typename Each>
void ReadNotices(Each&& each)
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(TheTree().notices, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0)
            std::abort();
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            each(*e);
        }
    }
}

// The files an input removed. Any other change (a file made, written, renamed or changed in its
// attributes, a folder or a link to one removed, notices lost) ends the run: a start only removes
// pictures.
void TakeRemoved(bool (&removed)[kFileCount])
{
    const Tree& t = TheTree();
    ReadNotices([&](const inotify_event& e) {
        int file = -1;
        for (int i = 0; i < kFileCount && e.mask == IN_DELETE; ++i)
            if (t.watch[i] == e.wd && std::strcmp(e.name, t.names[i].constData()) == 0)
                file = i;
        if (file < 0)
            std::abort();   // not the removal of a fixture file
        removed[file] = true;
    });
}

// A path of the file as a run may have listed it.
QString Spelled(int file, int how)
{
    const QString plain = Path(file);
    const qsizetype slash = plain.lastIndexOf('/');
    switch (how) {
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

// Makes the tree, once.
void SetUp()
{
    Tree& t = TheTree();
    if (!t.base.isEmpty())
        return;
    if (!t.dir.isValid())
        std::abort();
    t.base = t.dir.path();
    t.encodedBase = QFile::encodeName(t.base).toPercentEncoding();
    t.list = t.base + '/' + kListFolder + "/IPCSnapFace.pics";
    t.encodedList = QFile::encodeName(t.list);
    t.folders = {t.base + "/face", t.base + "/bg"};
    if (!QDir(t.base).mkdir(kListFolder))
        std::abort();
    int watches[kFolderCount];
    t.notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (t.notices < 0)
        std::abort();
    for (int f = 0; f < kFolderCount; ++f) {
        const QString folder = t.base + '/' + kFolders[f];
        if (f > 0 && !QDir().mkdir(folder))
            std::abort();
        watches[f] = ::inotify_add_watch(t.notices, QFile::encodeName(folder).constData(),
                                         IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (watches[f] < 0)
            std::abort();
    }
    for (const auto& [link, to] : kFolderLinks)
        if (!QFile::link(to, t.base + '/' + link))
            std::abort();
    for (int i = 0; i < kFileCount; ++i) {
        t.paths[i] = t.base + '/' + kFiles[i].path;
        t.encoded[i] = QFile::encodeName(t.paths[i]);
        const QByteArray relative(kFiles[i].path);
        const qsizetype slash = relative.lastIndexOf('/');
        t.names[i] = relative.mid(slash + 1);
        t.watch[i] = -1;
        for (int f = 0; f < kFolderCount; ++f)
            if (relative.left(slash) == kFolders[f])
                t.watch[i] = watches[f];
        if (t.watch[i] < 0)
            std::abort();
        Make(i);
    }
    for (const char* row : kRowPictures)
        t.rowPictures << t.base + '/' + row;
    for (const char* folder : kRowFolders)
        t.rowFolders << t.base + '/' + folder;
    for (int i = 0; i < kFileCount; ++i)
        for (int how = 0; how < kSpellings; ++how)
            t.spelled[i][how] = Spelled(i, how);
    ReadNotices([](const inotify_event&) {});   // the making of the tree
}

struct Outcome {
    bool rowsFail = false;           // the rows cannot be read
    bool asked[kFileCount] = {};     // the rows read for its name
    bool left[kFileCount] = {};      // still there
};

// Runs the start's removal over the list, checks what every input must hold and makes again what
// it removed.
void Run(const CPicJournal::Bounds& bounds, Outcome& outcome)
{
    Tree& t = TheTree();
    std::size_t reads = 0;
    const auto rows = [&](const QSet<QString>& names) -> std::optional<CSQLiteIPCSnap::StoredPics> {
        if (++reads > 1)
            std::abort();   // read once a start
        if (names.isEmpty() || std::size_t(names.size()) > bounds.nLines)
            std::abort();   // read for nothing, or for more names than the list may hold entries
        // Read for the names of listed pictures only.
        for (const QString& name : names)
            if (!CSQLiteIPCSnap::IsPicName(name))
                std::abort();
        if (outcome.rowsFail)
            return std::nullopt;
        CSQLiteIPCSnap::StoredPics stored;
        stored.folders = t.rowFolders;
        for (const QString& picture : t.rowPictures)
            if (names.contains(QFileInfo(picture).fileName()))
                stored.named.insert(picture);
        for (int i = 0; i < kFileCount; ++i)
            outcome.asked[i] = names.contains(QString::fromLatin1(t.names[i]));
        return stored;
    };
    CSQLiteIPCSnap::RemoveUnstoredPics(t.list, t.folders, rows, bounds);
    bool removed[kFileCount] = {};
    TakeRemoved(removed);
    bool any = false;
    for (int i = 0; i < kFileCount; ++i) {
        outcome.left[i] = !removed[i];
        if (!removed[i])
            continue;
        if (kFiles[i].role == kStored || kFiles[i].role == kNever)
            std::abort();   // a row's picture or a file not a picture of a folder removed
        if (!outcome.asked[i])
            std::abort();   // removed without its rows being read for it
        Make(i);
        any = true;
    }
    if (any)
        ReadNotices([](const inotify_event&) {});   // the making again
}

void RunRaw(const std::uint8_t* data, std::size_t size)
{
    Tree& t = TheTree();
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bytes.replace("{B}", t.encodedBase);
    const int fd = ::open(t.encodedList.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
        std::abort();
    ::close(fd);
    CPicJournal::Bounds bounds;
    bounds.nLines = 12;
    bounds.nLineBytes = 256;
    Outcome outcome;
    Run(bounds, outcome);
}

void RunWritten(const std::uint8_t* data, std::size_t size)
{
    Tree& t = TheTree();
    // Three bytes a picture (a few show every way one list line can act on another; each costs
    // some twenty system calls), the last two bytes: how the list is started anew, how it is cut
    // and whether the rows' folders can be read.
    const std::size_t count = std::min<std::size_t>(size >= 2 ? (size - 2) / 3 : 0, 8);
    static const QString device = QStringLiteral("aabbccddeeff8000");
    std::vector<CPicJournal::Entry> listed;
    std::vector<int> files;
    listed.reserve(count);
    files.reserve(count);
    Outcome outcome;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + 3 * i;
        const int file = p[0] % kFileCount;
        // The device, channel and time play no part in what a start does: each picture has its own.
        listed.push_back({device, int(i), 45000.5 + double(p[2]), t.spelled[file][p[1] % kSpellings]});
        files.push_back(file);
    }
    const std::uint8_t restart = size >= 2 ? data[size - 2] : 0;
    const std::uint8_t cut = size >= 1 ? data[size - 1] : 0;
    outcome.rowsFail = cut & 0x10;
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
        struct stat st;
        lastCut = ::stat(t.encodedList.constData(), &st) == 0 &&
                  ::truncate(t.encodedList.constData(), st.st_size - 1 - (cut >> 1) % 8) == 0;
    }
    Run(CPicJournal::Bounds(), outcome);
    // The pictures that must have gone: those an entry read back names, once the rows were read.
    bool gone[kFileCount] = {};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (lastCut && i + 1 == listed.size())
            break;
        const int file = files[i];
        if (!outcome.rowsFail && kFiles[file].role == kUnstored)
            gone[file] = true;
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
