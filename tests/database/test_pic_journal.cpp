// The list of capture pictures being written: what a run lists is read back with the picture
// folders it wrote to, and a damaged list is read only within its bounds.
#include "PicJournal.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vdb::CPicJournal;
using Stop = CPicJournal::CReader::Stop;

struct ReadBack {
    QStringList entries;   // as EntryText gives them
    QStringList folders;
    Stop stop = Stop::Reading;
    std::size_t lines = 0;
    qint64 left = 0;
};

QString EntryText(const CPicJournal::Entry& e)
{
    return QStringLiteral("%1|%2|%3|%4|%5").arg(e.strDevID).arg(e.nChanIndex).arg(e.dtAlarmTime, 0, 'g', 17).arg(e.path, e.folder);
}

ReadBack ReadList(const QString& path, CPicJournal::Bounds bounds = {})
{
    ReadBack r;
    CPicJournal::CReader list(path, bounds);
    for (CPicJournal::Entry e; list.Next(e);)
        r.entries << EntryText(e);
    r.folders = list.Folders();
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

TEST(PicJournalTest, WhatARunListsIsReadBackWithTheFoldersItWroteTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = dir.filePath("IPCSnapFace.pics");
    const QString face = dir.filePath("face"), odd = dir.filePath("图片 %20\n新");
    const std::vector<CPicJournal::Entry> entries = {
        {"aabbccddeeff8000", 1, 45000.5, face + "/2024-03-02/10.0.0.7_1/SnapFacePic_1_20240302 101010_10.0.0.7_1_9.jpg", face},
        {"设备 一%", -3, 45000.123456789012, odd + "/2024-03-02/a b_2/BackgroundPic_2.jpg", odd},
        {"aabbccddeeff8000", 1, 45001.0, face + "/2024-03-02/10.0.0.7_1/SnapFacePic_3.jpg", face},
        // A folder named relative to the working folder is listed as the absolute one.
        {"k", 0, 0.0, "rel/2024-03-02/x_0/SnapFacePic_4.jpg", "rel"},
        // A picture without a folder (a list of an earlier version).
        {"k", 0, 0.0, "/p/2024-03-02/x_0/SnapFacePic_5.jpg", QString()},
    };
    const auto read = [](const CPicJournal::Entry& e) {
        CPicJournal::Entry r = e;
        r.folder.clear();   // read back without it: the list names the folders apart
        return EntryText(r);
    };
    CPicJournal journal;
    ASSERT_TRUE(journal.Open(list));
    QStringList expected;
    for (const CPicJournal::Entry& e : entries) {
        journal.Add(e);
        expected << read(e);
    }
    EXPECT_EQ(journal.Count(), entries.size());
    ReadBack r = ReadList(list);
    EXPECT_EQ(r.entries, expected);
    EXPECT_EQ(r.folders, (QStringList{face, odd, QDir::current().absoluteFilePath("rel")}));
    EXPECT_EQ(r.stop, Stop::End);

    // A line cut by the end of the run is passed over.
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("aabbccddeeff8000 1 45002 %2Fface%2F2024-03-02");
    f.close();
    EXPECT_EQ(ReadList(list).entries, expected);

    // Started anew with the pictures still waiting: their folders are listed again, only theirs.
    journal.Restart({entries[1], entries[0]});
    EXPECT_EQ(journal.Count(), 2u);
    journal.Add(entries[2]);
    r = ReadList(list);
    EXPECT_EQ(r.entries, (QStringList{read(entries[1]), read(entries[0]), read(entries[2])}));
    EXPECT_EQ(r.folders, (QStringList{odd, face}));

    // Emptied, a folder is listed again before the next picture under it.
    journal.Restart({});
    EXPECT_EQ(ReadList(list).entries, QStringList{});
    journal.Add(entries[0]);
    r = ReadList(list);
    EXPECT_EQ(r.entries, QStringList{read(entries[0])});
    EXPECT_EQ(r.folders, QStringList{face});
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
    const auto folder = [](const char* name) { return QByteArray("folder %2F") + name + '\n'; };
    CPicJournal::Bounds small;
    small.nLines = 10;
    small.nLineBytes = 100;
    small.nFolders = 2;
    const struct Case {
        const char* what;
        QByteArray bytes;
        int entries;            // read before the end or the give-up
        QStringList folders;
        Stop stop;
        std::size_t lines;
        qint64 left;            // the bytes given up
    } cases[] = {
        {"whole", entries(2) + folder("a") + entries(2), 4, {"/a"}, Stop::End, 5, 0},
        {"a line as long as the bound", entries(1) + line(100) + entries(1), 2, {}, Stop::End, 3, 0},
        {"a line past the line bound", entries(2) + line(101) + entries(1), 2, {}, Stop::LineTooLong, 2, 102 + e},
        {"a line past the bound without its end", entries(1) + QByteArray(5000, '\0'), 1, {}, Stop::LineTooLong, 1, 5000},
        {"as many lines as the bound", entries(10), 10, {}, Stop::End, 10, 0},
        {"a line past the bound of lines", entries(10) + "x", 10, {}, Stop::TooManyLines, 10, 1},
        {"lines that are no entries count", line(0).repeated(3) + "\x01\xff \n" + entries(8), 6, {}, Stop::TooManyLines, 10, 2 * e},
        {"a folder past the bound of folders", folder("a") + folder("b") + folder("a") + entries(1) + folder("c") + entries(1),
         1, {"/a", "/b"}, Stop::TooManyFolders, 4, 12 + e},
        {"lines passed over", "aa 1 45000.5\n"                       // too few fields
                              "aa 1 45000.5 %2Fp x\n"                // too many
                              "aa one 45000.5 %2Fp\n"                // not a channel
                              "aa 1 noon %2Fp\n"                     // not a time
                              "aa 1 45000.5 \n"                      // no path
                              "aa 1 45000.5 %2Fp%00.jpg\n"           // a NUL in the path
                              "folder rel\n"                         // a folder that is not absolute
                              "folder %2Fa%00\n"                     // a NUL in the folder
                              "aa 1 45000.5 %2Fp",                   // cut by the end of a run
         0, {}, Stop::End, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(list, c.bytes));
        const ReadBack r = ReadList(list, small);
        EXPECT_EQ(r.entries.size(), c.entries);
        EXPECT_EQ(r.folders, c.folders);
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.lines, c.lines);
        if (c.stop != Stop::End) {
            EXPECT_EQ(r.left, c.left);
        }
    }
}

// With the bounds the program uses, huge lists (1.5 GB: one line of zeros as a damaged disk
// leaves, and more lines than a run ever lists) are given up at the bound, and what is not a
// regular file is not read at all (a pipe would never end).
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
    for (const QString& path : {link, pipe, dir.filePath("none"), dir.path()}) {
        r = ReadList(path);
        EXPECT_EQ(r.entries.size(), 0) << path.toStdString();
        EXPECT_EQ(r.stop, Stop::End) << path.toStdString();
    }
    EXPECT_EQ(ReadList(list).entries.size(), 1);
}

} // namespace
