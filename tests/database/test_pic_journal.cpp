// The list of capture pictures being written: what a run lists is read back, a damaged list is
// read only within its bounds, and what is not a file at its path is neither read nor written.
#include "PicJournal.h"
#include "pipe_hang.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vdb::CPicJournal;
using Stop = CPicJournal::CReader::Stop;

struct ReadBack {
    QStringList entries;   // as EntryText gives them
    Stop stop = Stop::Reading;
    std::size_t lines = 0;
    qint64 left = 0;
};

QString EntryText(const CPicJournal::Entry& e)
{
    return QStringLiteral("%1|%2|%3|%4").arg(e.strDevID).arg(e.nChanIndex).arg(e.dtAlarmTime, 0, 'g', 17).arg(e.path);
}

ReadBack ReadList(const QString& path, CPicJournal::Bounds bounds = {})
{
    ReadBack r;
    CPicJournal::CReader list(path, bounds);
    for (CPicJournal::Entry e; list.Next(e);)
        r.entries << EntryText(e);
    r.stop = list.Stopped();
    r.lines = list.Lines();
    r.left = list.LeftBytes();
    return r;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

TEST(PicJournalTest, WhatARunListsIsReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath("IPCSnapFace.pics");
    const QString face = dir.filePath("face"), odd = dir.filePath("图片 %20\n新");
    const std::vector<CPicJournal::Entry> entries = {
        {"aabbccddeeff8000", 1, 45000.5, face + "/2024-03-02/10.0.0.7_1/SnapFacePic_1_20240302 101010_10.0.0.7_1_9.jpg"},
        {"设备 一%", -3, 45000.123456789012, odd + "/2024-03-02/a b_2/BackgroundPic_2.jpg"},
        {"aabbccddeeff8000", 1, 45001.0, face + "/2024-03-02/10.0.0.7_1/SnapFacePic_3.jpg"},
        {"k", 0, 0.0, "rel/2024-03-02/x_0/SnapFacePic_4.jpg"},
    };
    CPicJournal journal;
    ASSERT_TRUE(journal.Open(list));
    QStringList expected;
    for (const CPicJournal::Entry& e : entries) {
        journal.Add(e);
        expected << EntryText(e);
    }
    EXPECT_EQ(journal.Count(), entries.size());
    ReadBack r = ReadList(list);
    EXPECT_EQ(r.entries, expected);
    EXPECT_EQ(r.stop, Stop::End);

    // A line cut by the end of the run is passed over.
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("aabbccddeeff8000 1 45002 %2Fface%2F2024-03-02");
    f.close();
    EXPECT_EQ(ReadList(list).entries, expected);

    // Started anew with the pictures still waiting, then emptied.
    ASSERT_TRUE(journal.Restart({entries[1], entries[0]}));
    EXPECT_EQ(journal.Count(), 2u);
    journal.Add(entries[2]);
    EXPECT_EQ(ReadList(list).entries, (QStringList{EntryText(entries[1]), EntryText(entries[0]), EntryText(entries[2])}));
    ASSERT_TRUE(journal.Restart({}));
    EXPECT_EQ(ReadList(list).entries, QStringList{});
    journal.Add(entries[0]);
    EXPECT_EQ(ReadList(list).entries, QStringList{EntryText(entries[0])});
}

// A list is read up to its bounds: what comes before is read, the rest is given up, whatever the
// file holds.
TEST(PicJournalTest, ADamagedListIsReadWithinItsBounds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath("IPCSnapFace.pics");
    const QByteArray entry = "aabbccddeeff8000 1 45000.5 %2Fp%2F2024-03-02%2Fx_1%2FSnapFacePic_1.jpg\n";
    const qint64 e = entry.size();
    const auto entries = [&](int n) { return entry.repeated(n); };
    const auto line = [](int bytes) { return QByteArray(bytes, 'x') + '\n'; };
    CPicJournal::Bounds small;
    small.nLines = 10;
    small.nLineBytes = 100;
    const struct Case {
        const char* what;
        QByteArray bytes;
        int entries;            // read before the end or the give-up
        Stop stop;
        std::size_t lines;
        qint64 left;            // the bytes given up
    } cases[] = {
        {"whole", entries(4), 4, Stop::End, 4, 0},
        {"a line as long as the bound", entries(1) + line(100) + entries(1), 2, Stop::End, 3, 0},
        {"a line past the line bound", entries(2) + line(101) + entries(1), 2, Stop::LineTooLong, 2, 102 + e},
        {"a line past the bound without its end", entries(1) + QByteArray(5000, '\0'), 1, Stop::LineTooLong, 1, 5000},
        {"as many lines as the bound", entries(10), 10, Stop::End, 10, 0},
        {"a line past the bound of lines", entries(10) + "x", 10, Stop::TooManyLines, 10, 1},
        {"lines that are no entries count", line(0).repeated(3) + "\x01\xff \n" + entries(8), 6, Stop::TooManyLines, 10, 2 * e},
        {"lines passed over", "aa 1 45000.5\n"                       // too few fields
                              "aa 1 45000.5 %2Fp x\n"                // too many
                              "aa one 45000.5 %2Fp\n"                // not a channel
                              "aa 1 noon %2Fp\n"                     // not a time
                              "aa 1 45000.5 \n"                      // no path
                              "aa 1 45000.5 %2Fp%00.jpg\n"           // a NUL in the path
                              "folder %2Fa\n"                        // a folder line of earlier versions
                              "aa 1 45000.5 %2Fp",                   // cut by the end of a run
         0, Stop::End, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(list, c.bytes));
        const ReadBack r = ReadList(list, small);
        EXPECT_EQ(r.entries.size(), c.entries);
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.lines, c.lines);
        if (c.stop != Stop::End) {
            EXPECT_EQ(r.left, c.left);
        }
    }
}

// With the bounds the program uses, huge lists (1.5 GB: one line of zeros as a damaged disk
// leaves, and more lines than a run ever lists) are given up at the bound, and what is not a
// regular file is not opened at all (a pipe's reading would never end) and said so.
TEST(PicJournalTest, HugeListsAreGivenUpAtTheBoundsAndOnlyFilesAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath("IPCSnapFace.pics");
    const CPicJournal::Bounds bounds;
    constexpr qint64 kHuge = qint64(1536) << 20;
    const QByteArray entry = "aabbccddeeff8000 1 45000.5 %2Fp%2F2024-03-02%2Fx_1%2FSnapFacePic_1.jpg\n";

    ASSERT_TRUE(WriteFile(list, QByteArray()));
    ASSERT_TRUE(QFile::resize(list, kHuge));   // sparse: no room taken
    ReadBack r = ReadList(list);
    EXPECT_EQ(r.stop, Stop::LineTooLong);
    EXPECT_EQ(r.lines, 0u);
    EXPECT_EQ(r.left, kHuge);

    ASSERT_TRUE(WriteFile(list, entry.repeated(qsizetype(bounds.nLines) + 1)));
    ASSERT_TRUE(QFile::resize(list, kHuge));
    r = ReadList(list);
    EXPECT_EQ(r.stop, Stop::TooManyLines);
    EXPECT_EQ(r.entries.size(), qsizetype(bounds.nLines));
    EXPECT_EQ(r.left, kHuge - entry.size() * qint64(bounds.nLines));

    ASSERT_TRUE(WriteFile(list, entry));
    const QString link = dir.filePath("link"), pipe = dir.filePath("pipe");
    ASSERT_TRUE(QFile::link(list, link));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const auto& [path, stop] : {std::pair{link, Stop::NotAFile}, {pipe, Stop::NotAFile}, {dir.path(), Stop::NotAFile},
                                     {dir.filePath("none"), Stop::End}}) {
        r = ReadList(path);
        EXPECT_EQ(r.entries.size(), 0) << path.toStdString();
        EXPECT_EQ(r.stop, stop) << path.toStdString();
    }
    EXPECT_EQ(ReadList(list).entries.size(), 1);
}

// Whatever lies at the list's path (or at the name a new list is made under) is never opened:
// a pipe no one reads (whose opening for writing would wait for good), a link (to a file
// elsewhere, which stays as it was) are replaced by a new list; a folder is left alone and the
// run goes on unlisted.
TEST(PicJournalTest, WhatLiesAtTheListsPathIsReplacedNeverOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath("IPCSnapFace.pics"), elsewhere = dir.filePath("notes");
    const CPicJournal::Entry entry{"aabbccddeeff8000", 1, 45000.5, "/p/2024-03-02/x_1/SnapFacePic_1.jpg"};
    const auto makePipe = [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; };
    const struct Case {
        const char* what;
        std::function<bool()> make;
        QString pipe;     // a pipe the writer could hang on
        bool opened;
    } cases[] = {
        {"a pipe", [&] { return makePipe(list); }, list, true},
        {"a pipe at the new list's name", [&] { return makePipe(list + ".new"); }, list + ".new", true},
        {"a link to a file elsewhere", [&] { return WriteFile(elsewhere, "keep") && QFile::link(elsewhere, list); }, {}, true},
        {"a link to a pipe", [&] { return makePipe(elsewhere) && QFile::link(elsewhere, list); }, elsewhere, true},
        {"a folder", [&] { return QDir().mkpath(list + "/x"); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& left : QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            ASSERT_TRUE(QFileInfo(dir.filePath(left)).isDir() && !QFileInfo(dir.filePath(left)).isSymLink()
                            ? QDir(dir.filePath(left)).removeRecursively()
                            : QFile::remove(dir.filePath(left)));
        ASSERT_TRUE(c.make());
        const bool wasFile = QFileInfo(elsewhere).isFile();
        CPicJournal journal;
        int err = 0;
        EXPECT_EQ(vtest::WithoutHangingOnPipe(c.pipe, [&] {
                      const bool opened = journal.Open(list);
                      err = errno;
                      return opened;
                  }),
                  c.opened);
        journal.Add(entry);
        if (!c.opened) {
            EXPECT_EQ(err, EISDIR);
            EXPECT_TRUE(QFileInfo::exists(list + "/x"));
            continue;
        }
        EXPECT_TRUE(QFileInfo(list).isFile() && !QFileInfo(list).isSymLink());
        EXPECT_EQ(ReadList(list).entries, QStringList{EntryText(entry)});
        if (wasFile) {
            QFile f(elsewhere);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "keep");
        }
        // Replaced by a pipe while the run goes on: started anew all the same.
        ASSERT_TRUE(QFile::remove(list));
        ASSERT_TRUE(makePipe(list));
        EXPECT_TRUE(vtest::WithoutHangingOnPipe(list, [&] { return journal.Restart({entry, entry}); }));
        EXPECT_EQ(ReadList(list).entries.size(), 2);
    }
}

} // namespace
