// The stores that take alarms when writing fails for a while (a file-size limit, a full disk):
// they go on by themselves once writing works, losing nothing they could keep; and a picture is
// never seen cut. The file-size limit is the process's: these tests have an executable of their own.
#include "DbTestUtil.h"
#include "PicJournal.h"
#include "SQLiteCache.h"
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"
#include "SysSetting.h"
#include "alarm_test_util.h"
#include "file_size_limit.h"
#include "hold_gate.h"
#include "pipe_hang.h"
#include "wait_for.h"
#include <gtest/gtest.h>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "target_paths.h" // paths of this build (visagio_target_paths)

namespace {

using vtest::CFileSizeLimit;

const QString kDev = QStringLiteral("aabbccddeeff8000");

enum class Kind { Capture, Match };

const char* KindName(Kind kind)
{
    return kind == Kind::Capture ? "capture store" : "match records";
}

class StoreRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::ResetDataFiles();
        ASSERT_TRUE(m_root.isValid());
        UsePictureRoot(m_root.path());
        OpenStores();
    }

    void UsePictureRoot(const QString& root)
    {
        CSysSetting* s = CSysSetting::GetInstance();
        ASSERT_NE(s, nullptr);
        s->SetSnapFacePicPath(root + "/face");
        s->SetBackgroundPicPath(root + "/bg");
        s->m_bSaveSnapFacePic = TRUE;
        s->m_bSaveBackgroundPic = TRUE;
        m_picRoot = root;
    }

    // The stores as a new start of the program opens them, once the check of the last run's
    // pictures is done.
    void OpenStores()
    {
        m_snap.reset();
        m_res.reset();
        m_snap = std::make_unique<CSQLiteIPCSnap>();
        m_res = std::make_unique<CSQLiteResStore>();
        m_snap->SetDeviceAddressFn([](const QString&) { return QStringLiteral("10.0.0.7"); });
        m_written.clear();
        const vdb::WrittenLateFn keep = [this](const vdb::CWrittenLate& w) { m_written.push_back(w); };
        m_snap->SetWrittenLateFn(keep);
        m_res->SetWrittenLateFn(keep);
        ASSERT_TRUE(m_snap->OpenConnection());
        ASSERT_TRUE(m_res->OpenConnection());
        m_snap->WaitForUnstoredPics();
    }

    // The pictures of alarm n: bytes that tell it apart.
    static QByteArray FacePic(int n) { return QByteArray(1000 + n, char(n)); }
    static QByteArray OtherPic(int n) { return QByteArray(1500 + n, char(n + 100)); }

    // Stores alarm n of a kind (its picture id is n): stored, or kept for later (*pDeferred, with
    // the token the store gave it in m_tokens[n]).
    BOOL Insert(Kind kind, int n, bool* pDeferred)
    {
        quint64& token = m_tokens[n];
        const QByteArray face = FacePic(n), other = OtherPic(n);
        if (kind == Kind::Capture) {
            CFaceSnapRecord r;
            r.m_pFacePic = reinterpret_cast<const unsigned char*>(face.constData());
            r.m_nFacePicLen = unsigned(face.size());
            r.m_pBackgroundPic = reinterpret_cast<const unsigned char*>(other.constData());
            r.m_nBackgroundPicLen = unsigned(other.size());
            r.m_dwFacePicID = DWORD(n);
            r.m_dtAlarmTime = 45000.5;
            const BOOL stored = m_snap->InsertSnapFaceAlarm(&r, kDev, 1, pDeferred);
            token = r.m_nWaitToken;
            return stored;
        }
        CMatchAlarmRecord a;
        a.m_dwSnapFacePicID = DWORD(n);
        a.m_dtAlarmTime = 45000.5;
        a.m_SnapPic.Assign(face.constData(), unsigned(face.size()));
        a.m_BlackListPic.Assign(other.constData(), unsigned(other.size()));
        const BOOL stored = m_res->InsertSnapMatchAlarm(&a, kDev, 1, pDeferred);
        token = a.m_nWaitToken;
        return stored;
    }
    BOOL Insert(Kind kind, int n)
    {
        bool deferred = false;
        return Insert(kind, n, &deferred);
    }
    bool WriteBacklog(Kind kind) { return kind == Kind::Capture ? m_snap->WriteBacklog(true) : m_res->WriteBacklog(true); }
    void EndBacklog(Kind kind)
    {
        if (kind == Kind::Capture)
            m_snap->EndBacklog();
        else
            m_res->EndBacklog();
    }
    void SetBounds(Kind kind, std::size_t entries, std::size_t bytes)
    {
        if (kind == Kind::Capture)
            m_snap->SetBacklogBounds(entries, bytes);
        else
            m_res->SetBacklogBounds(entries, bytes);
    }

    // The picture ids of the stored rows in row order; every row's pictures must be those of its
    // alarm (captures: in their files, and unless pending, every file named by a row; matches: in
    // the row), except for the alarms of withoutPictures, whose rows must name none.
    std::vector<int> StoredAlarms(Kind kind, bool pending = false, const std::set<int>& withoutPictures = {})
    {
        std::vector<int> ids;
        CSqliteDb db;
        if (kind == Kind::Capture) {
            db.Open(dbtest::DataFile("IPCSnapFace.db"), CSqliteDb::ReadOnly);
            QStringList named;
            for (CSqliteQuery q = db.ExecQuery("SELECT FacePicID, SnapFacePicFile, BackgroundPicFile FROM IPCSnapFace ORDER BY ID");
                 !q.Eof(); q.NextRow()) {
                const int n = q.GetInt(0);
                ids.push_back(n);
                if (withoutPictures.count(n)) {
                    EXPECT_EQ((q.GetText(1) + q.GetText(2)).toStdString(), "") << n;
                    continue;
                }
                if (!q.GetText(1).isEmpty()) {
                    EXPECT_EQ(dbtest::FileBytes(q.GetText(1)), FacePic(n)) << n;
                    named << q.GetText(1);
                }
                if (!q.GetText(2).isEmpty()) {
                    EXPECT_EQ(dbtest::FileBytes(q.GetText(2)), OtherPic(n)) << n;
                    named << q.GetText(2);
                }
            }
            named.sort();
            if (!pending) {
                EXPECT_EQ(PictureFiles().join('\n').toStdString(), named.join('\n').toStdString())
                    << "every picture file belongs to a row";
            }
            return ids;
        }
        db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadOnly);
        for (CSqliteQuery q = db.ExecQuery("SELECT SnapFacePicID, SnapFacePicData, BlackListImageData FROM SnapMatchAlarm "
                                           "ORDER BY AlarmID");
             !q.Eof(); q.NextRow()) {
            const int n = q.GetInt(0);
            ids.push_back(n);
            const bool without = withoutPictures.count(n) > 0;
            int len = 0;
            const unsigned char* p = q.GetBlob(1, len);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p), len), without ? QByteArray() : FacePic(n)) << n;
            p = q.GetBlob(2, len);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p), len), without ? QByteArray() : OtherPic(n)) << n;
        }
        return ids;
    }

    // What the store must have reported of the alarms ns written late, in this order: each with
    // the token it was kept under, its row id and (captures) the face picture file its row names.
    // Compared as text.
    QStringList ExpectedWrittenLate(Kind kind, const std::vector<int>& ns)
    {
        std::map<int, QString> rows;   // picture id -> "id file"
        CSqliteDb db;
        db.Open(dbtest::DataFile(kind == Kind::Capture ? "IPCSnapFace.db" : "ResStore.db"), CSqliteDb::ReadOnly);
        for (CSqliteQuery q = db.ExecQuery(kind == Kind::Capture ? "SELECT FacePicID, ID, SnapFacePicFile FROM IPCSnapFace"
                                                                 : "SELECT SnapFacePicID, AlarmID, '' FROM SnapMatchAlarm");
             !q.Eof(); q.NextRow())
            rows[q.GetInt(0)] = QStringLiteral("%1 %2").arg(q.GetInt(1)).arg(q.GetText(2));
        QStringList texts;
        for (int n : ns)
            texts << QStringLiteral("%1 %2 %3").arg(kind == Kind::Capture ? ALARM_FACE_SNAP : ALARM_SNAP_MATCH).arg(m_tokens[n]).arg(rows[n]);
        return texts;
    }
    QStringList WrittenLate() const
    {
        QStringList texts;
        for (const vdb::CWrittenLate& w : m_written)
            texts << QStringLiteral("%1 %2 %3 %4").arg(w.nAlarmType).arg(w.nWaitToken).arg(w.nRowID).arg(w.strFacePicFile);
        return texts;
    }

    // Every file below the picture roots (temporary ones too), sorted.
    QStringList PictureFiles() const
    {
        QStringList files;
        for (const char* root : {"/face", "/bg"})
            for (QDirIterator it(m_picRoot + root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
                files << it.next();
        files.sort();
        return files;
    }

    // The entries of the list of pictures being written.
    static std::vector<vdb::CPicJournal::Entry> JournalEntries()
    {
        std::vector<vdb::CPicJournal::Entry> entries;
        vdb::CPicJournal::CReader list(CSQLiteIPCSnap::PicJournalPath());
        for (vdb::CPicJournal::Entry e; list.Next(e);)
            entries.push_back(e);
        return entries;
    }

    // A capture store as an earlier version left it: its table (with the channel-time index when
    // chanTime, the indexes on the picture columns when picIndexes), a write-ahead log written
    // back, and rows rows in their own folders.
    void WriteEarlierStore(const QString& store, int rows, bool chanTime, bool picIndexes)
    {
        CSqliteDb db;
        db.Open(store, CSqliteDb::ReadWriteCreate);
        ASSERT_TRUE(db.UseWriteAheadLog());
        db.ExecDML("CREATE TABLE [IPCSnapFace] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT NULL,[DevID] VARCHAR(50) NOT NULL,"
                   "[ChanIndex] INTEGER NOT NULL,[SnapFacePicFile] VARCHAR(512) NOT NULL,[BackgroundPicFile] VARCHAR(512) NULL,"
                   "[FacePicID] INTEGER NULL,[FacePicScore] INTEGER NULL,[AlarmTime] NUMERIC NULL)");
        if (chanTime)
            db.ExecDML("CREATE INDEX [IPCSnapFace_ChanTime] ON [IPCSnapFace] ([DevID],[ChanIndex],[AlarmTime])");
        CSqliteTransaction made(db);
        CSqliteStmt insert = db.Prepare("INSERT INTO IPCSnapFace(DevID,ChanIndex,SnapFacePicFile,BackgroundPicFile,FacePicID,"
                                        "FacePicScore,AlarmTime) VALUES(:Dev,1,:Face,:Bg,:Id,80,:Time)");
        for (int n = 0; n < rows; ++n) {
            insert.BindText(":Dev", kDev);
            insert.BindText(":Face", QStringLiteral("%1/face/2024-03-02/10.0.0.7_1/SnapFacePic_%2_x.jpg").arg(m_root.path()).arg(n));
            insert.BindText(":Bg", QStringLiteral("%1/bg/2024-03-02/10.0.0.7_1/BackgroundPic_%2_x.jpg").arg(m_root.path()).arg(n));
            insert.Bind(":Id", n);
            insert.Bind(":Time", 45000.5 + n / 86400.0);
            insert.ExecDML();
        }
        made.Commit();
        if (picIndexes) {
            db.ExecDML("CREATE INDEX [IPCSnapFace_FacePic] ON [IPCSnapFace] ([SnapFacePicFile])");
            db.ExecDML("CREATE INDEX [IPCSnapFace_BackgroundPic] ON [IPCSnapFace] ([BackgroundPicFile])");
        }
        db.ExecQuery("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The rows of WriteEarlierStore kept as they were made (their ids, picture ids and both picture
    // paths) in a sound file: their count, -1 for a row changed, -2 for a file that is not sound.
    int RowsKept(const QString& store)
    {
        CSqliteDb db;
        db.Open(store, CSqliteDb::ReadOnly);
        int kept = 0;
        for (CSqliteQuery q = db.ExecQuery("SELECT ID, FacePicID, SnapFacePicFile, BackgroundPicFile FROM IPCSnapFace ORDER BY ID");
             !q.Eof(); q.NextRow(), ++kept) {
            if (q.GetInt(0) != kept + 1 || q.GetInt(1) != kept ||
                q.GetString(2) != QStringLiteral("%1/face/2024-03-02/10.0.0.7_1/SnapFacePic_%2_x.jpg").arg(m_root.path()).arg(kept).toStdString() ||
                q.GetString(3) != QStringLiteral("%1/bg/2024-03-02/10.0.0.7_1/BackgroundPic_%2_x.jpg").arg(m_root.path()).arg(kept).toStdString())
                return -1;
        }
        return db.ExecQuery("PRAGMA quick_check").GetString(0) == "ok" ? kept : -2;
    }

    int LogCount(const QString& part, int level)
    {
        int n = 0;
        for (const CxLogRecord& r : m_log.Records())
            if (r.text.contains(part) && r.level == level)
                ++n;
        return n;
    }
    // Records logged as failures (exception or error level).
    QStringList Failures()
    {
        QStringList texts;
        for (const CxLogRecord& r : m_log.Records())
            if (r.level >= LOG_EXCEPTION)
                texts << r.text;
        return texts;
    }

    alarmtest::CLogCollector m_log;
    QTemporaryDir m_root;
    QString m_picRoot;
    std::unique_ptr<CSQLiteIPCSnap> m_snap;
    std::unique_ptr<CSQLiteResStore> m_res;
    std::map<int, quint64> m_tokens;             // alarm n -> the token it was kept under (0: none)
    std::vector<vdb::CWrittenLate> m_written;    // the alarms the stores reported written late
};

// Under a file-size limit the write-ahead log reaches the limit long before its usual checkpoint
// (its rows are small, the database tiny): it is written back and emptied, and the log is written
// back earlier from then on; every alarm is stored at once, nothing logged.
TEST_F(StoreRecoveryTest, TheLogIsEmptiedAtAFileSizeLimitAndStoringGoesOn)
{
    constexpr rlim_t kLimit = 1 << 20;
    constexpr int kAlarms = 200;
    for (Kind kind : {Kind::Capture, Kind::Match}) {
        CFileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.IsSet());
        for (int n = 0; n < kAlarms; ++n)
            ASSERT_TRUE(Insert(kind, n)) << KindName(kind) << " alarm " << n;
        const char* file = kind == Kind::Capture ? "IPCSnapFace.db-wal" : "ResStore.db-wal";
        EXPECT_LT(QFileInfo(dbtest::DataFile(file)).size(), qint64(kLimit)) << KindName(kind);
        limit.Lift();
        std::vector<int> expected(kAlarms);
        for (int n = 0; n < kAlarms; ++n)
            expected[size_t(n)] = n;
        EXPECT_EQ(StoredAlarms(kind), expected) << KindName(kind);
    }
    EXPECT_EQ(Failures().join('\n').toStdString(), "");
    EXPECT_EQ(LogCount(QStringLiteral("暂时无法写入"), LOG_WARNING), 0);
}

// A write that cannot be done keeps the alarm, and those after it, in memory; they are stored in
// the order they came as soon as writing works, and each is reported by the token it was given
// when it was kept, with its row (for the lists that showed it without one). A capture's pictures
// already written wait for their row. One line says that writing stopped and one that it goes on;
// nothing is logged red.
TEST_F(StoreRecoveryTest, AlarmsThatCannotBeWrittenWaitAndAreStoredLateInOrder)
{
    for (Kind kind : {Kind::Capture, Kind::Match}) {
        SCOPED_TRACE(KindName(kind));
        m_written.clear();
        ASSERT_TRUE(Insert(kind, 0));
        EXPECT_EQ(m_tokens[0], 0u) << "stored at once: no token";
        const QStringList before = PictureFiles();
        {
            // Room for the pictures, none for the database's pages.
            CFileSizeLimit limit(8192);
            ASSERT_TRUE(limit.IsSet());
            for (int n = 1; n <= 4; ++n) {
                bool deferred = false;
                EXPECT_FALSE(Insert(kind, n, &deferred)) << n;
                EXPECT_TRUE(deferred) << n;
            }
        }
        EXPECT_EQ(StoredAlarms(kind, true), std::vector<int>{0}) << "nothing written meanwhile";
        if (kind == Kind::Capture) {
            EXPECT_EQ(PictureFiles().size(), before.size() + 2) << "the first one's pictures wait for its row";
        }
        EXPECT_TRUE(kind == Kind::Capture ? m_snap->HasBacklog() : m_res->HasBacklog());
        for (int n = 1; n <= 4; ++n)
            EXPECT_GT(m_tokens[n], m_tokens[n - 1]) << "a token of its own: " << n;
        EXPECT_TRUE(m_written.empty());
        EXPECT_TRUE(WriteBacklog(kind));
        EXPECT_EQ(StoredAlarms(kind), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(WrittenLate().join('\n').toStdString(), ExpectedWrittenLate(kind, {1, 2, 3, 4}).join('\n').toStdString());
        EXPECT_FALSE(kind == Kind::Capture ? m_snap->HasBacklog() : m_res->HasBacklog());
        const QString what = kind == Kind::Capture ? QStringLiteral("人脸抓拍信息") : QStringLiteral("人脸比对报警信息");
        EXPECT_EQ(LogCount(what + QStringLiteral("暂时无法写入"), LOG_WARNING), 1);
        EXPECT_EQ(LogCount(QStringLiteral("恢复写入, 4 条") + what + QStringLiteral("已补存"), LOG_MESSAGE), 1);
        // Later alarms are stored at once again.
        ASSERT_TRUE(Insert(kind, 5));
        EXPECT_EQ(m_tokens[5], 0u);
        EXPECT_EQ(m_written.size(), 4u);
    }
    EXPECT_EQ(Failures().join('\n').toStdString(), "");
}

// What waits is bounded: beyond the bound the oldest stop waiting (a capture's pictures written for
// it are removed with it), with one line, and are never reported written; at the end of the run
// what still cannot be written is counted in the log. No picture file is left without its row.
TEST_F(StoreRecoveryTest, WhatWaitsIsBoundedAndCountedAtTheEnd)
{
    for (Kind kind : {Kind::Capture, Kind::Match}) {
        SCOPED_TRACE(KindName(kind));
        m_written.clear();
        const QString what = kind == Kind::Capture ? QStringLiteral("人脸抓拍信息") : QStringLiteral("人脸比对报警信息");
        ASSERT_TRUE(Insert(kind, 0));
        SetBounds(kind, 2, std::size_t(64) << 20);
        {
            CFileSizeLimit limit(8192);
            ASSERT_TRUE(limit.IsSet());
            for (int n = 1; n <= 5; ++n)
                EXPECT_FALSE(Insert(kind, n)) << n;
        }
        EXPECT_EQ(LogCount(QStringLiteral("等待写入的") + what + QStringLiteral("超过上限(2 条"), LOG_ERROR), 1);
        EXPECT_TRUE(WriteBacklog(kind));
        EXPECT_EQ(StoredAlarms(kind), (std::vector<int>{0, 4, 5}));
        EXPECT_EQ(WrittenLate().join('\n').toStdString(), ExpectedWrittenLate(kind, {4, 5}).join('\n').toStdString());
        EXPECT_EQ(LogCount(QStringLiteral("恢复写入, 2 条") + what + QStringLiteral("已补存, 3 条超过等待上限"), LOG_MESSAGE),
                  1);

        // The end of the run while writing still fails.
        {
            CFileSizeLimit limit(8192);
            ASSERT_TRUE(limit.IsSet());
            EXPECT_FALSE(Insert(kind, 6));
            EXPECT_FALSE(Insert(kind, 7));
            EndBacklog(kind);
        }
        EXPECT_EQ(LogCount(QStringLiteral("程序结束, 2 条等待写入的") + what + QStringLiteral("未能保存"), LOG_ERROR), 1);
        EXPECT_FALSE(kind == Kind::Capture ? m_snap->HasBacklog() : m_res->HasBacklog());
        EXPECT_EQ(StoredAlarms(kind), (std::vector<int>{0, 4, 5}));
        EXPECT_EQ(m_written.size(), 2u);
    }
}

// A small file system of its own (tmpfs, which needs the right to mount), filled and then freed.
class CSmallDisk {
public:
    explicit CSmallDisk(const QString& path, const char* size = "2m") : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                            (std::string("size=") + size + ",mode=0700").c_str()) == 0;
        m_why = m_mounted ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    }
    ~CSmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool IsMounted() const { return m_mounted; }
    QString Why() const { return m_why; }
    // Fills it to the last byte.
    bool Fill()
    {
        const int fd = ::open(QFile::encodeName(m_path + "/filler").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        static const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        const bool full = errno == ENOSPC;
        // The last bytes of a block.
        while (::write(fd, block, 1) > 0) {
        }
        ::close(fd);
        return full;
    }
    void Free() { QFile::remove(m_path + "/filler"); }
    // Fills it, then frees this many bytes again.
    bool Leave(qint64 bytes)
    {
        const QString filler = m_path + "/filler";
        return Fill() && QFile::resize(filler, std::max<qint64>(0, QFileInfo(filler).size() - bytes));
    }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_why;
};

// The stores' files and the pictures on a small disk, with alarm 0 of each kind stored and each
// log written back and emptied (a full disk leaves no room to grow it).
class SmallDiskTest : public StoreRecoveryTest {
protected:
    void SetUp() override
    {
        StoreRecoveryTest::SetUp();
        m_disk = std::make_unique<CSmallDisk>(m_root.path() + "/disk");
        if (!m_disk->IsMounted())
            GTEST_SKIP() << "a small file system cannot be mounted here (" << m_disk->Why().toStdString()
                         << "); the file-size limit tests cover the recovery without one";
        m_snap.reset();
        m_res.reset();
        for (const char* name : {"IPCSnapFace.db", "ResStore.db"}) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(dbtest::DataFile(name) + suffix);
            ASSERT_TRUE(QFile::link(m_root.path() + "/disk/" + name, dbtest::DataFile(name)));
        }
        UsePictureRoot(m_root.path() + "/disk");
        OpenStores();
        for (Kind kind : {Kind::Capture, Kind::Match})
            ASSERT_TRUE(Insert(kind, 0));
        for (const char* name : {"IPCSnapFace.db", "ResStore.db"}) {
            CSqliteDb db;
            db.Open(dbtest::DataFile(name), CSqliteDb::ReadWrite);
            db.ExecQuery("PRAGMA wal_checkpoint(TRUNCATE)");
        }
    }
    void TearDown() override
    {
        m_snap.reset();
        m_res.reset();
        m_disk.reset();
    }

    std::unique_ptr<CSmallDisk> m_disk;
};

// A full disk that is freed again: the alarms that came meanwhile are all stored, with their
// pictures. The pictures' disk alone full: the oldest captures beyond the bound are still stored,
// without the pictures that could not be written.
TEST_F(SmallDiskTest, AFullDiskThatIsFreedLosesNothing)
{
    CSmallDisk& disk = *m_disk;
    ASSERT_TRUE(disk.Fill());
    for (Kind kind : {Kind::Capture, Kind::Match}) {
        for (int n = 1; n <= 3; ++n) {
            bool deferred = false;
            EXPECT_FALSE(Insert(kind, n, &deferred)) << KindName(kind) << " " << n;
            EXPECT_TRUE(deferred) << KindName(kind) << " " << n;
        }
    }
    disk.Free();
    for (Kind kind : {Kind::Capture, Kind::Match}) {
        EXPECT_TRUE(WriteBacklog(kind)) << KindName(kind);
        EXPECT_EQ(StoredAlarms(kind), (std::vector<int>{0, 1, 2, 3})) << KindName(kind);
    }
    EXPECT_EQ(Failures().join('\n').toStdString(), "");

    // Only the pictures' disk full, the database elsewhere: beyond the bound the oldest capture is
    // stored without its pictures, the others with them once there is room.
    m_snap.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dbtest::DataFile("IPCSnapFace.db") + suffix);
    OpenStores();
    m_snap->SetBacklogBounds(2, std::size_t(64) << 20);
    ASSERT_TRUE(disk.Fill());
    for (int n = 4; n <= 6; ++n)
        EXPECT_FALSE(Insert(Kind::Capture, n)) << n;
    disk.Free();
    EXPECT_TRUE(WriteBacklog(Kind::Capture));
    // The one that stopped waiting was stored all the same: reported as well, without a face file.
    EXPECT_EQ(WrittenLate().join('\n').toStdString(),
              ExpectedWrittenLate(Kind::Capture, {4, 5, 6}).join('\n').toStdString());
    CSqliteDb db;
    db.Open(dbtest::DataFile("IPCSnapFace.db"), CSqliteDb::ReadOnly);
    std::map<int, QString> faceFiles;
    for (CSqliteQuery q = db.ExecQuery("SELECT FacePicID, SnapFacePicFile FROM IPCSnapFace ORDER BY ID"); !q.Eof();
         q.NextRow())
        faceFiles[q.GetInt(0)] = q.GetText(1);
    ASSERT_EQ(faceFiles.size(), 3u);
    EXPECT_TRUE(faceFiles[4].isEmpty());
    EXPECT_EQ(dbtest::FileBytes(faceFiles[5]), FacePic(5));
    EXPECT_EQ(dbtest::FileBytes(faceFiles[6]), FacePic(6));
}

// A disk full for long: past the byte bound the oldest alarms waiting let their pictures go and
// wait on without them, so that their rows (time, camera, match) are still stored, up to the count
// bound. One line says pictures were let go, and the line that says writing goes on counts the
// rows stored without them. No picture file is left without its row.
TEST_F(SmallDiskTest, PastTheByteBoundTheOldestAreStoredWithoutTheirPictures)
{
    // Room for the pictures of two alarms: each holds about 2500 bytes.
    for (Kind kind : {Kind::Capture, Kind::Match})
        SetBounds(kind, 1000, 6000);
    ASSERT_TRUE(m_disk->Fill());
    for (Kind kind : {Kind::Capture, Kind::Match}) {
        for (int n = 1; n <= 5; ++n) {
            bool deferred = false;
            EXPECT_FALSE(Insert(kind, n, &deferred)) << KindName(kind) << " " << n;
            EXPECT_TRUE(deferred) << KindName(kind) << " " << n;
        }
    }
    m_disk->Free();
    for (Kind kind : {Kind::Capture, Kind::Match}) {
        SCOPED_TRACE(KindName(kind));
        m_written.clear();
        EXPECT_TRUE(WriteBacklog(kind));
        EXPECT_EQ(StoredAlarms(kind, false, {1, 2, 3}), (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(WrittenLate().join('\n').toStdString(),
                  ExpectedWrittenLate(kind, {1, 2, 3, 4, 5}).join('\n').toStdString());
        const QString what = kind == Kind::Capture ? QStringLiteral("人脸抓拍信息") : QStringLiteral("人脸比对报警信息");
        EXPECT_EQ(LogCount(QStringLiteral("等待写入的") + what + QStringLiteral("图片超过上限"), LOG_ERROR), 1);
        EXPECT_EQ(LogCount(QStringLiteral("恢复写入, 5 条") + what + QStringLiteral("已补存, 其中 3 条未保留图片"),
                           LOG_MESSAGE),
                  1);
        EXPECT_EQ(LogCount(QStringLiteral("超过等待上限"), LOG_MESSAGE), 0);
    }
    EXPECT_EQ(Failures().size(), 2) << Failures().join('\n').toStdString();
}

// A program that ends while it writes a capture (here the file-size limit's signal ends it, as a
// kill would) leaves no cut picture under a picture's name, only the temporary file; ended after
// its pictures were renamed but before its row was committed, it leaves whole pictures that no
// row names. The next start removes both; the whole pictures also when the settings name other
// picture folders by then, as long as rows of the store lie in the folders they were written to
// (else nothing says those are the program's, and they stay).
TEST_F(StoreRecoveryTest, WhatACaptureEndedBeforeItsRowLeftGoesAtTheNextStart)
{
#ifdef STORE_RECOVERY_NO_CHILD
    GTEST_SKIP() << "the writer is a child process, which ThreadSanitizer does not start from a threaded one";
#endif
    const struct {
        const char* what;
        int background;       // bytes
        int limit;            // the file-size limit
        QStringList left;     // the beginnings of the names of the files left, sorted
        bool moved = false;   // the next start's settings name other picture folders
        const char* under = "";   // where the writer's picture folders lie, below the test's root
    } cases[] = {
        {"in the middle of the background picture", 4 << 20, 1 << 20, {".BackgroundPic_"}},
        // The pictures fit, the database's log does not.
        {"after the pictures, at the row's commit", 1000, 8192, {"BackgroundPic_", "SnapFacePic_"}},
        {"at the row's commit, the settings changed since", 1000, 8192, {"BackgroundPic_", "SnapFacePic_"}, true},
        {"at the row's commit, the settings changed since, in folders no row names", 1000, 8192,
         {"BackgroundPic_", "SnapFacePic_"}, true, "/other"},
    };
    // A row of the store in the folders the writer writes to (but the last case's).
    ASSERT_TRUE(Insert(Kind::Capture, 7));
    const QStringList rowFiles = PictureFiles();
    ASSERT_EQ(rowFiles.size(), 2);
    // The writer is another run of the program on the same data folder.
    m_snap.reset();
    m_res.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString wrote = m_root.path() + c.under;
        QProcess writer;
        writer.start(QStringLiteral(VISAGIO_CAPTURE_WRITER), {wrote + "/face", wrote + "/bg", QString::number(c.background),
                                                              QString::number(c.limit)});
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "exit code " << writer.exitCode();

        UsePictureRoot(wrote);
        QStringList left;
        for (const QString& file : PictureFiles()) {
            if (rowFiles.contains(file))
                continue;
            const QFileInfo fi(file);
            left << fi.fileName().left(fi.fileName().indexOf('_') + 1);
            if (CSQLiteIPCSnap::IsTempPicName(fi.fileName()))
                EXPECT_EQ(fi.size(), c.limit);
            else
                EXPECT_EQ(fi.size(), fi.fileName().startsWith("Snap") ? 6000 : c.background) << "whole";
        }
        left.sort();
        ASSERT_EQ(left, c.left);

        if (c.moved) {
            CSysSetting::GetInstance()->SetSnapFacePicPath(m_root.path() + "/moved/face");
            CSysSetting::GetInstance()->SetBackgroundPicPath(m_root.path() + "/moved/bg");
        }
        CSQLiteIPCSnap next;
        ASSERT_TRUE(next.OpenConnection());
        next.WaitForUnstoredPics();
        UsePictureRoot(wrote);
        QStringList after = PictureFiles();
        after.removeIf([&](const QString& file) { return rowFiles.contains(file); });
        EXPECT_EQ(after.size(), *c.under ? 2 : 0) << after.join('\n').toStdString();
        UsePictureRoot(m_root.path());
        EXPECT_EQ(StoredAlarms(Kind::Capture), std::vector<int>{7});
    }
    EXPECT_EQ(LogCount(QStringLiteral("上次运行结束时 2 个抓拍图片文件的记录未能写入, 已删除这些文件"), LOG_MESSAGE), 2);
    EXPECT_EQ(LogCount(QStringLiteral("上次运行的抓拍图片列表中 2 个文件不是抓拍图片文件夹中的图片, 未删除"), LOG_WARNING), 1);
}

// The same for captures whose pictures were written while their rows waited in memory (the
// database full) when the run ended: their pictures go at the next start, and the pictures of
// the rows stored stay. The start looks up only the names of the pictures written last, however
// many the run stored.
TEST_F(StoreRecoveryTest, PicturesWhoseRowsStillWaitedWhenTheRunEndedGoAtTheNextStart)
{
    constexpr int kStored = 100;
    for (int n = 0; n < kStored; ++n)
        ASSERT_TRUE(Insert(Kind::Capture, n)) << n;
    EXPECT_LT(JournalEntries().size(), 100u)
        << "the list of pictures being written does not grow with the captures stored";
    {
        CFileSizeLimit limit(8192);
        ASSERT_TRUE(limit.IsSet());
        for (int n = kStored; n < kStored + 3; ++n)
            EXPECT_FALSE(Insert(Kind::Capture, n)) << n;
    }
    EXPECT_EQ(PictureFiles().size(), size_t(2 * kStored + 2)) << "the first one waiting wrote its pictures";

    // Ended as a killed program ends: what waits is neither written nor given up.
    OpenStores();
    std::vector<int> stored(kStored);
    for (int n = 0; n < kStored; ++n)
        stored[size_t(n)] = n;
    EXPECT_EQ(StoredAlarms(Kind::Capture), stored) << "every picture file left belongs to a row";
    EXPECT_EQ(LogCount(QStringLiteral("上次运行结束时 2 个抓拍图片文件的记录未能写入"), LOG_MESSAGE), 1);
}

// A start removes a listed file only when it is a picture of a picture folder without a row: in
// the folders the settings name, or in one the rows' pictures lie in (the run that wrote it had
// other settings), however the list spells its path. A folder only the list names counts for
// nothing. What the list says of a picture's capture plays no part: a row's picture stays under
// any spelling, also of a folder the settings no longer name. What it leaves is counted in one
// line. A damaged line ends the reading (what it lists past that line stays) and the list starts
// anew.
TEST_F(StoreRecoveryTest, AStartRemovesOnlyPicturesOfThePictureFolders)
{
    const QString root = m_root.path() + '/';
    ASSERT_TRUE(QDir().mkpath(root + "old"));
    ASSERT_TRUE(QFile::link("old", root + "oldlink"));
    const auto rowPictures = [](int n) {
        CSqliteDb db;
        db.Open(dbtest::DataFile("IPCSnapFace.db"), CSqliteDb::ReadOnly);
        CSqliteQuery q = db.ExecQuery(QStringLiteral("SELECT SnapFacePicFile, BackgroundPicFile FROM IPCSnapFace WHERE FacePicID = %1")
                                          .arg(n)
                                          .toLatin1()
                                          .constData());
        return q.Eof() ? QStringList() : QStringList{q.GetText(0), q.GetText(1)};
    };
    // Row 1 in the folders the settings name; row 2 in a folder they named before, through a link.
    ASSERT_TRUE(Insert(Kind::Capture, 1));
    CSysSetting::GetInstance()->SetSnapFacePicPath(root + "oldlink");
    CSysSetting::GetInstance()->SetBackgroundPicPath(root + "oldlink");
    ASSERT_TRUE(Insert(Kind::Capture, 2));
    UsePictureRoot(m_root.path());
    const QStringList row1 = rowPictures(1), row2 = rowPictures(2);
    ASSERT_EQ(row1.size(), 2);
    ASSERT_EQ(row2.size(), 2);
    const QString rowFace = row1[0], rowBackground = row1[1];
    ASSERT_TRUE(rowFace.startsWith(root + "face/"));
    ASSERT_TRUE(row2[0].startsWith(root + "oldlink/"));
    const QString rowFaceFolder = QFileInfo(rowFace).absolutePath();
    const QString row2FaceAsItLies = root + "old" + row2[0].mid(root.size() + 7);
    constexpr double kAnotherTime = 45001.25;
    const struct Case {
        const char* what;
        QString file;            // made (empty: already there)
        QString listed;          // the path the list names
        const char* folder;      // a folder line of the list before it (nullptr: none)
        bool removed;
        bool anotherCapture = false;   // listed with another device, channel and time than its row's
    } cases[] = {
        {"a picture without a row", root + "face/2024-03-02/10.0.0.7_1/SnapFacePic_11_x.jpg", {}, "face", true},
        {"named relative to the working folder", root + "bg/2024-03-02/10.0.0.7_1/BackgroundPic_12_x.jpg",
         QDir::current().relativeFilePath(root + "bg/2024-03-02/10.0.0.7_1/BackgroundPic_12_x.jpg"), nullptr, true},
        {"named with a '..' that stays inside", root + "face/2024-03-02/10.0.0.7_2/SnapFacePic_13_x.jpg",
         root + "face/2024-03-02/10.0.0.7_1/../10.0.0.7_2/SnapFacePic_13_x.jpg", nullptr, true},
        {"named through a link to the folder", root + "face/2024-03-01/10.0.0.7_1/SnapFacePic_14_x.jpg",
         root + "facelink/2024-03-01/10.0.0.7_1/SnapFacePic_14_x.jpg", nullptr, true},
        {"in a folder a row's pictures lie in, not the settings'", root + "old/2024-02-01/10.0.0.7_1/SnapFacePic_15_x.jpg", {},
         nullptr, true},
        {"in a folder only the list names", root + "listed/2024-02-01/10.0.0.7_1/BackgroundPic_16_x.jpg", {}, "listed", false},
        {"outside the folders", root + "docs/SnapFacePic_17.jpg", {}, nullptr, false},
        {"outside, laid out as in a folder", root + "docs/2024-03-02/10.0.0.7_1/SnapFacePic_18.jpg", {}, "face", false},
        {"reached from a folder through '..'", root + "docs/2024-03-02/10.0.0.7_1/SnapFacePic_19.jpg",
         root + "face/2024-03-02/10.0.0.7_1/../../../docs/2024-03-02/10.0.0.7_1/SnapFacePic_19.jpg", "face", false},
        {"under a day folder that links out", root + "docs/x/10.0.0.7_1/SnapFacePic_20.jpg",
         root + "face/2024-03-03/10.0.0.7_1/SnapFacePic_20.jpg", "face", false},
        {"a link to a picture outside", root + "docs/SnapFacePic_21.jpg", root + "face/2024-03-02/10.0.0.7_1/SnapFacePic_21.jpg",
         "face", false},
        {"not a picture's name", root + "face/2024-03-02/10.0.0.7_1/notes.jpg", {}, "face", false},
        {"not in a channel folder of a day", root + "face/2024-03-02/SnapFacePic_22.jpg", {}, "face", false},
        {"a row's picture", {}, rowFace, "face", false},
        {"a row's picture under another spelling", {}, rowFaceFolder + "/../" + QFileInfo(rowFaceFolder).fileName() + '/' +
         QFileInfo(rowFace).fileName(), "face", false},
        {"a row's picture through a link", {}, root + "bglink" + rowBackground.mid(root.size() + 2), "bglink", false},
        {"a row's picture listed for another capture", {}, rowFace, nullptr, false, true},
        {"a row's picture of a folder the settings no longer name, spelled otherwise, listed for another capture", {},
         row2FaceAsItLies, "old", false, true},
    };
    const std::pair<const char*, const char*> links[] = {
        {"face", "facelink"},
        {"bg", "bglink"},
        {"../docs/x", "face/2024-03-03"},
        {"../../../docs/SnapFacePic_21.jpg", "face/2024-03-02/10.0.0.7_1/SnapFacePic_21.jpg"},
    };
    for (const auto& [from, to] : links) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root + to).absolutePath()));
        ASSERT_EQ(::symlink(from, QFile::encodeName(root + to).constData()), 0) << to;
    }
    // The list as a run wrote it, with the folder lines of earlier versions (and of damage).
    std::size_t lines = 0;
    {
        vdb::CPicJournal list;
        ASSERT_TRUE(list.Open(CSQLiteIPCSnap::PicJournalPath()));
        QFile raw(CSQLiteIPCSnap::PicJournalPath());
        ASSERT_TRUE(raw.open(QIODevice::Append | QIODevice::Unbuffered));
        for (const Case& c : cases) {
            if (!c.file.isEmpty()) {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(c.file).absolutePath()));
                QFile file(c.file);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.what;
                file.write("picture");
            }
            if (c.folder) {
                raw.write("folder " + QFile::encodeName(root + c.folder).toPercentEncoding() + '\n');
                ++lines;
            }
            const QString listed = c.listed.isEmpty() ? c.file : c.listed;
            list.Add(c.anotherCapture ? vdb::CPicJournal::Entry{"0000000000000000", 9, kAnotherTime, listed}
                                      : vdb::CPicJournal::Entry{kDev, 1, 45000.5, listed});
            ++lines;
        }
    }
    // A damaged line, and a picture listed past it.
    const QString pastTheDamage = root + "face/2024-03-02/10.0.0.7_1/SnapFacePic_23_x.jpg";
    {
        QFile file(pastTheDamage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QFile list(CSQLiteIPCSnap::PicJournalPath());
        ASSERT_TRUE(list.open(QIODevice::Append));
        list.write(QByteArray(20000, 'x') + '\n');
        list.write(kDev.toLatin1() + " 1 45000.5 " + QFile::encodeName(pastTheDamage).toPercentEncoding() + '\n');
    }

    OpenStores();
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(c.file.isEmpty() ? c.listed : c.file), !c.removed) << c.what;
    EXPECT_TRUE(QFile::exists(pastTheDamage));
    for (const QString& picture : row2)
        EXPECT_TRUE(QFile::exists(picture)) << picture.toStdString();
    EXPECT_EQ(StoredAlarms(Kind::Capture, true), (std::vector<int>{1, 2})) << "the rows' pictures are whole";
    EXPECT_EQ(LogCount(QStringLiteral("上次运行结束时 5 个抓拍图片文件的记录未能写入, 已删除这些文件"), LOG_MESSAGE), 1);
    EXPECT_EQ(LogCount(QStringLiteral("上次运行的抓拍图片列表中 8 个文件不是抓拍图片文件夹中的图片, 未删除"), LOG_WARNING), 1);
    EXPECT_EQ(LogCount(QStringLiteral("上次运行的抓拍图片列表 IPCSnapFace.pics 从第 %1 行起不可信(该行超过 16384 字节), 其余 %2 字节已放弃, 列表重新开始")
                           .arg(lines + 1)
                           .arg(20001 + 27 + QFile::encodeName(pastTheDamage).toPercentEncoding().size() + 1),
                       LOG_WARNING),
              1);
    EXPECT_EQ(QFileInfo(CSQLiteIPCSnap::PicJournalPath()).size(), 0) << "started anew";
}

// Whatever lies at the list's path, the start never waits on it: what is not a regular file (a
// pipe no one writes, a link to one) is not read, said so, and a new list takes its place, which
// the run's pictures are listed in; a folder there is left alone, said so, and the run goes on
// unlisted.
TEST_F(StoreRecoveryTest, AStartNeverWaitsOnWhatLiesAtTheListsPath)
{
    const QString list = CSQLiteIPCSnap::PicJournalPath(), pipe = m_root.path() + "/pipe";
    m_snap.reset();
    const struct {
        const char* what;
        bool link;     // a link to the pipe at the list's path, else the thing itself
        bool folder;   // a folder there
    } cases[] = {
        {"a pipe", false, false},
        {"a link to a pipe", true, false},
        {"a folder", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::remove(list) || !QFileInfo::exists(list));
        QFile::remove(pipe);
        const QString held = c.link ? pipe : list;
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(list + "/x"));
        } else {
            ASSERT_EQ(::mkfifo(QFile::encodeName(held).constData(), 0600), 0);
        }
        if (c.link) {
            ASSERT_TRUE(QFile::link(pipe, list));
        }
        EXPECT_TRUE(vtest::WithoutHangingOnPipe(held, [&] {
            m_snap = std::make_unique<CSQLiteIPCSnap>();
            m_snap->SetDeviceAddressFn([](const QString&) { return QStringLiteral("10.0.0.7"); });
            return bool(m_snap->OpenConnection());
        }));
        ASSERT_TRUE(Insert(Kind::Capture, ++n));
        if (c.folder) {
            EXPECT_TRUE(QFileInfo::exists(list + "/x"));
            EXPECT_EQ(LogCount(QStringLiteral("抓拍图片列表 IPCSnapFace.pics 无法重新开始("), LOG_WARNING), 1);
            QDir(list).removeRecursively();
        } else {
            EXPECT_TRUE(QFileInfo(list).isFile() && !QFileInfo(list).isSymLink());
            EXPECT_EQ(JournalEntries().size(), 2u) << "the capture's pictures are listed";
        }
        m_snap.reset();
    }
    EXPECT_EQ(LogCount(QStringLiteral("上次运行的抓拍图片列表 IPCSnapFace.pics 不是普通文件, 未读取, 列表重新开始"), LOG_WARNING), 3);
}

// A start removes the temporary files of pictures in the newest two day folders of both picture
// roots, and nothing else.
TEST_F(StoreRecoveryTest, AStartRemovesOnlyItsOwnTemporaryPictures)
{
    const struct {
        const char* path;   // below the picture root
        bool removed;
    } files[] = {
        {"face/2024-03-02/10.0.0.7_1/.SnapFacePic_1_20240302 101010_10.0.0.7_1_99.jpg.part", true},
        {"bg/2024-03-02/10.0.0.7_1/.BackgroundPic_1_20240302 101010_10.0.0.7_1_99.jpg.part", true},
        {"face/2024-03-01/10.0.0.7_2/.SnapFacePic_2_20240301 101010_10.0.0.7_2_99_1.jpg.part", true},
        {"face/2024-02-28/10.0.0.7_1/.SnapFacePic_3_20240228 101010_10.0.0.7_1_99.jpg.part", false},   // an older day
        {"face/2024-03-02/10.0.0.7_1/SnapFacePic_1_20240302 101010_10.0.0.7_1_98.jpg", false},          // a picture
        {"face/2024-03-02/10.0.0.7_1/.SnapFacePic_1.jpg", false},                                      // not temporary
        {"face/2024-03-02/10.0.0.7_1/.notes.jpg.part", false},                                         // not a picture's
        {"face/2024-03-02/10.0.0.7_1/SnapFacePic_1.jpg.part", false},                                  // not hidden
        {"face/2024-03-02/.SnapFacePic_1_x.jpg.part", false},                                          // not a channel folder
        {"face/other/10.0.0.7_1/.SnapFacePic_1_x.jpg.part", false},                                    // not a day
    };
    for (const auto& f : files) {
        const QString path = m_root.path() + "/" + f.path;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("cut");
    }
    CSQLiteIPCSnap next;
    ASSERT_TRUE(next.OpenConnection());
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(m_root.path() + "/" + f.path), !f.removed) << f.path;
}

// The start does not wait for the check of the pictures a killed run listed (it reads the whole
// table): the store takes captures meanwhile, and the pictures still to check stay listed (a run
// ended before the check is done leaves them to the next start). Once checked, the picture
// without a row is gone, those of the rows (also of a capture stored meanwhile) stay, and the list
// holds only what waits.
TEST_F(StoreRecoveryTest, TheStartDoesNotWaitForTheCheckOfAKilledRunsPictures)
{
    ASSERT_TRUE(Insert(Kind::Capture, 1));
    const QStringList stored = PictureFiles();
    ASSERT_EQ(stored.size(), 2);
    // Killed: the list stays as the run left it, with a picture written whose row never was.
    m_snap.reset();
    const QString unstored = QFileInfo(stored[0]).absolutePath() + "/SnapFacePic_2_x.jpg";
    {
        QFile file(unstored);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QFile list(CSQLiteIPCSnap::PicJournalPath());
        ASSERT_TRUE(list.open(QIODevice::Append));
        list.write(kDev.toLatin1() + " 1 45000.5 " + QFile::encodeName(unstored).toPercentEncoding() + '\n');
    }
    vtest::CHoldGate gate;
    struct LetGoAtEnd {
        vtest::CHoldGate& gate;
        ~LetGoAtEnd() { gate.LetGo(); }
    } letGo{gate};
    // Held only on a thread of its own: a start that read the rows itself would never return.
    const std::thread::id test = std::this_thread::get_id();
    std::atomic<bool> readByTheStart{false};
    m_snap = std::make_unique<CSQLiteIPCSnap>();
    m_snap->SetDeviceAddressFn([](const QString&) { return QStringLiteral("10.0.0.7"); });
    m_snap->SetBeforeRowsReadHook([&] {
        if (std::this_thread::get_id() == test)
            readByTheStart = true;
        else
            gate.Hold();
    });
    ASSERT_TRUE(m_snap->OpenConnection());
    ASSERT_FALSE(readByTheStart) << "the start read the rows itself";
    ASSERT_TRUE(vtest::WaitFor([&] { return gate.Reached(); }));
    EXPECT_TRUE(QFile::exists(unstored));
    QStringList listed;
    for (const vdb::CPicJournal::Entry& e : JournalEntries())
        listed << e.path;
    EXPECT_TRUE(listed.contains(unstored)) << listed.join('\n').toStdString();
    ASSERT_TRUE(Insert(Kind::Capture, 3));
    gate.LetGo();
    m_snap->WaitForUnstoredPics();
    EXPECT_FALSE(QFile::exists(unstored));
    EXPECT_EQ(StoredAlarms(Kind::Capture), (std::vector<int>{1, 3})) << "every picture file left belongs to a row";
    EXPECT_EQ(JournalEntries().size(), 0u);
    EXPECT_EQ(LogCount(QStringLiteral("上次运行结束时 1 个抓拍图片文件的记录未能写入, 已删除这些文件"), LOG_MESSAGE), 1);
}

// A store of the version before the picture columns' indexes (its table, the channel-time index, a
// write-ahead log), and one of the version that made them at every start, on a small file system
// with far less room left than those indexes take: the start goes on at once and every row stays.
// The picture indexes are dropped (their pages freed inside the file); on a disk without any room
// the drop fails, is logged, and the start goes on with them, and a later start with room drops
// them.
TEST_F(StoreRecoveryTest, AStoreOfAnEarlierVersionOpensInTheRoomItHad)
{
    constexpr int kRows = 8000;   // some 3 MB; each picture index some 1.2 MB more
    const struct {
        const char* what;
        bool picIndexes;   // made by the version that kept an index on each picture column
        qint64 room;       // bytes left on the disk
    } cases[] = {
        {"the previous version's store", false, 256 * 1024},
        {"a store with the picture indexes", true, 256 * 1024},
        {"a store with the picture indexes, a full disk", true, 0},
    };
    const QString store = dbtest::DataFile("IPCSnapFace.db");
    const auto picIndexes = [&] {
        CSqliteDb db;
        db.Open(store, CSqliteDb::ReadOnly);
        return db.ExecScalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('IPCSnapFace_FacePic', 'IPCSnapFace_BackgroundPic')");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_snap.reset();
        m_res.reset();
        CSmallDisk disk(m_root.path() + "/disk", "16m");
        if (!disk.IsMounted())
            GTEST_SKIP() << "a small file system cannot be mounted here (" << disk.Why().toStdString() << ")";
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(store + suffix);
        ASSERT_TRUE(QFile::link(m_root.path() + "/disk/IPCSnapFace.db", store));
        // The earlier version's file: its table, index and log mode, rows in their own folders.
        WriteEarlierStore(store, kRows, true, c.picIndexes);
        // Without any room even the log's shared memory file cannot be made: another reader has
        // made it, as a previous run would have left it.
        CSqliteDb reader;
        if (c.room == 0) {
            reader.Open(store, CSqliteDb::ReadOnly);
            ASSERT_EQ(reader.ExecScalar("SELECT COUNT(*) FROM IPCSnapFace"), kRows);
        }
        const qint64 size = QFileInfo(m_root.path() + "/disk/IPCSnapFace.db").size();
        ASSERT_TRUE(disk.Leave(c.room));
        const qsizetype failedBefore = Failures().size();
        {
            CSQLiteIPCSnap snap;
            ASSERT_TRUE(snap.OpenConnection()) << Failures().mid(failedBefore).join(u'\n').toStdString();
        }
        EXPECT_EQ(RowsKept(store), kRows);
        EXPECT_EQ(QFileInfo(m_root.path() + "/disk/IPCSnapFace.db").size(), size) << "the file does not grow";
        if (c.room > 0) {
            EXPECT_EQ(picIndexes(), 0);
            EXPECT_EQ(Failures().mid(failedBefore).join('\n').toStdString(), "");
            continue;
        }
        EXPECT_EQ(picIndexes(), 2);
        EXPECT_EQ(Failures().mid(failedBefore).filter("CSQLiteIPCSnap::DropPicIndexes").size(), 1)
            << Failures().mid(failedBefore).join('\n').toStdString();
        reader.Close();
        disk.Free();
        {
            CSQLiteIPCSnap snap;
            ASSERT_TRUE(snap.OpenConnection());
        }
        EXPECT_EQ(picIndexes(), 0);
        EXPECT_EQ(RowsKept(store), kRows);
    }
}

// The program's data on a disk with little room left: the resource store as the first start made
// it, the result cache made anew, and a capture store of an earlier version without the
// channel-time index. Every store opens and every row stays; the index is made only where the disk
// has room for it, else the start says once that it waits and goes on without it, and a later
// start with room makes it. A write that fails all the same (a file-size limit below what the
// index takes) is logged once and the start goes on.
TEST_F(StoreRecoveryTest, TheStoresOpenOnANearlyFullDisk)
{
    constexpr int kRows = 40000;   // some 8 MB; the index some 1.6 MB, twice that with its log
    const struct {
        const char* what;
        qint64 room;        // bytes left on the disk
        rlim_t fileLimit;   // 0: none
        bool indexMade;
        const char* logged; // the one line that tells of the index, at LOG_WARNING
    } cases[] = {
        {"room for the index", 8 << 20, 0, true, nullptr},
        {"2.8 MB left, less than the index takes", 2800 * 1024, 0, false, "留待空间足够时的启动再建立"},
        {"no room at all", 0, 0, false, "留待空间足够时的启动再建立"},
        {"room, but a file-size limit below what the index takes", 8 << 20, 1 << 20, false, "未能建立"},
    };
    const QString oldHome = qEnvironmentVariable("VISAGIO_HOME");
    struct HomeBack {
        QString home;
        ~HomeBack() { qputenv("VISAGIO_HOME", home.toLocal8Bit()); }
    } homeBack{oldHome};
    const QString disk = m_root.path() + "/disk";
    const auto chanTimeIndex = [](const QString& store) {
        CSqliteDb db;
        db.Open(store, CSqliteDb::ReadOnly);
        return db.ExecScalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'IPCSnapFace_ChanTime'") > 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_snap.reset();
        m_res.reset();
        CSmallDisk small(disk, "32m");
        if (!small.IsMounted())
            GTEST_SKIP() << "a small file system cannot be mounted here (" << small.Why().toStdString() << ")";
        qputenv("VISAGIO_HOME", QFile::encodeName(disk + "/home"));
        const QString store = dbtest::DataFile("IPCSnapFace.db");
        ASSERT_TRUE(store.startsWith(disk));
        ASSERT_NO_FATAL_FAILURE(WriteEarlierStore(store, kRows, false, false));
        {
            // The resource store and the cache as the first start made them, as every later
            // start finds them.
            CSQLiteResStore res;
            CSQLiteCache cache;
            ASSERT_TRUE(res.OpenConnection());
            ASSERT_TRUE(cache.OpenConnection());
        }
        // Without any room even the logs' shared memory files cannot be made: other readers have
        // made them, as a previous run would have left them.
        CSqliteDb readers[2];
        if (c.room == 0) {
            readers[0].Open(store, CSqliteDb::ReadOnly);
            ASSERT_EQ(readers[0].ExecScalar("SELECT COUNT(*) FROM IPCSnapFace"), kRows);
            readers[1].Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadOnly);
            ASSERT_EQ(readers[1].ExecScalar("SELECT COUNT(*) FROM UserInfo"), 0);
        }
        ASSERT_TRUE(small.Leave(c.room));
        const std::size_t logged = m_log.Records().size();
        const auto since = [&](int level) {
            QStringList texts;
            const std::vector<CxLogRecord>& records = m_log.Records();
            for (std::size_t i = logged; i < records.size(); ++i)
                if (records[i].level >= level)
                    texts << records[i].text;
            return texts;
        };
        {
            std::optional<CFileSizeLimit> limit;
            if (c.fileLimit) {
                limit.emplace(c.fileLimit);
                ASSERT_TRUE(limit->IsSet());
            }
            // In the order of the program's start.
            CSQLiteResStore res;
            CSQLiteCache cache;
            CSQLiteIPCSnap snap;
            EXPECT_TRUE(res.OpenConnection());
            EXPECT_TRUE(cache.OpenConnection());
            EXPECT_TRUE(snap.OpenConnection()) << since(LOG_WARNING).join('\n').toStdString();
        }
        EXPECT_EQ(RowsKept(store), kRows);
        EXPECT_EQ(chanTimeIndex(store), c.indexMade);
        EXPECT_EQ(since(LOG_EXCEPTION).join('\n').toStdString(), "");
        // (Without any room the list of pictures being written cannot be started either: that
        // has a line of its own.)
        const QStringList told = since(LOG_WARNING).filter(QStringLiteral("IPCSnapFace_ChanTime"));
        if (c.logged) {
            EXPECT_EQ(told.size(), 1) << since(LOG_WARNING).join('\n').toStdString();
            EXPECT_TRUE(told.value(0).contains(QString::fromUtf8(c.logged))) << told.value(0).toStdString();
        } else {
            EXPECT_EQ(since(LOG_WARNING).join('\n').toStdString(), "");
        }
        if (c.indexMade)
            continue;
        // A later start with room makes it.
        for (CSqliteDb& reader : readers)
            reader.Close();
        small.Free();
        {
            CSQLiteIPCSnap snap;
            ASSERT_TRUE(snap.OpenConnection());
        }
        EXPECT_TRUE(chanTimeIndex(store));
        EXPECT_EQ(RowsKept(store), kRows);
        EXPECT_EQ(since(LOG_WARNING).filter(QStringLiteral("IPCSnapFace_ChanTime")), told);
    }
}

} // namespace
