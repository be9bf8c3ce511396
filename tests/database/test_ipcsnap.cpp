// Capture store: rows, picture files under the dated folders, and the copy into the cache.
#include "DbTestUtil.h"
#include "DbCommon.h"
#include "SQLiteCache.h"
#include "SQLiteIPCSnap.h"
#include "SysSetting.h"
#include "file_mode.h"
#include <gtest/gtest.h>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <iterator>
#include <vector>

namespace {

using vtest::FileMode;

// Each test gets a new picture root, an open capture store and an open cache. The database files
// are shared by name between tests, so SetUp resets them before either store opens.
class IPCSnapTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on both
    // connections being open.
    void SetUp() override
    {
        dbtest::ResetDataFiles();
        ASSERT_TRUE(m_root.isValid());
        CSysSetting* s = CSysSetting::GetInstance();
        ASSERT_NE(s, nullptr);
        // The face path ends in a slash and the background path does not. The tests expect a
        // single separator before the day folder for both, so the store has to accept either form.
        s->SetSnapFacePicPath(m_root.path() + "/face/");
        s->SetBackgroundPicPath(m_root.path() + "/bg");
        // The settings object is a singleton that outlives the fixture, and some tests switch
        // these flags off, so both are turned on again for each test.
        s->m_bSaveSnapFacePic = TRUE;
        s->m_bSaveBackgroundPic = TRUE;
        m_store.SetCache(&m_cache);
        // Only this one device id has an address. Any other id gets an empty string, which the
        // store treats as a device it cannot save pictures for, while still storing the row.
        m_store.SetDeviceAddressFn([](const QString& id) {
            return id == QLatin1String("aabbccddeeff8000") ? QStringLiteral("10.0.0.7") : QString();
        });
        ASSERT_TRUE(m_store.OpenConnection());
        ASSERT_TRUE(m_cache.OpenConnection());
        // The two sizes and fill bytes differ, so a face stored in place of a background, or the
        // reverse, shows up in the checks.
        m_face.assign(6000, 0x11);
        m_bg.assign(20000, 0x22);
    }
    // The record points into m_face and m_bg and owns no copy. Resize or refill those vectors
    // before calling this, because a later assign can leave the pointers of an earlier record
    // dangling.
    CFaceSnapRecord Capture(DWORD picId, double when)
    {
        CFaceSnapRecord r;
        r.m_pFacePic = m_face.data();
        r.m_nFacePicLen = unsigned(m_face.size());
        r.m_pBackgroundPic = m_bg.data();
        r.m_nBackgroundPicLen = unsigned(m_bg.size());
        r.m_dwFacePicID = picId;
        r.m_dwFaceScore = 88;
        r.m_dtAlarmTime = when;
        return r;
    }
    // This opens a connection of its own next to the one m_store holds, so a test can change the
    // schema while the store is running.
    static void Exec(const char* sql)
    {
        CSqliteDb db;
        db.Open(dbtest::DataFile("IPCSnapFace.db"), CSqliteDb::ReadWrite);
        db.ExecDML(sql);
    }
    int FileCount() const
    {
        int n = 0;
        // Hidden files are counted too, so a leftover temporary file with a leading dot would also
        // raise the number.
        for (QDirIterator it(m_root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++n;
        return n;
    }

    // Members are destroyed in reverse order, so the store goes before the cache it was given a
    // pointer to, and the picture root is removed after both.
    QTemporaryDir m_root;
    CSQLiteCache m_cache;
    CSQLiteIPCSnap m_store;
    std::vector<unsigned char> m_face, m_bg;
};

TEST_F(IPCSnapTest, CreatesItsTableOnceAndKeepsRowsAcrossOpens)
{
    CFaceSnapRecord r = Capture(1, 45000.5);
    ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&r, "aabbccddeeff8000", 1));
    // A second store on the same file meets a table that already exists. It must open without
    // failing and without losing the row, which the count of 1 at the end confirms.
    CSQLiteIPCSnap again;
    ASSERT_TRUE(again.OpenConnection());
    CSqliteDb db;
    db.Open(dbtest::DataFile("IPCSnapFace.db"), CSqliteDb::ReadOnly);
    EXPECT_EQ(dbtest::TableNames(db), QStringList{"IPCSnapFace"});
    EXPECT_EQ(dbtest::Columns(db, "IPCSnapFace"),
              (QStringList{"ID|INTEGER|0||1", "DevID|VARCHAR(50)|1||0", "ChanIndex|INTEGER|1||0",
                           "SnapFacePicFile|VARCHAR(512)|1||0", "BackgroundPicFile|VARCHAR(512)|0||0",
                           "FacePicID|INTEGER|0||0", "FacePicScore|INTEGER|0||0", "AlarmTime|NUMERIC|0||0"}));
    // The column list cannot show AUTOINCREMENT, so the table's SQL is searched for it. With it
    // SQLite does not give the id of a deleted row to a later one.
    EXPECT_NE(dbtest::TableSql(db, "IPCSnapFace").find("AUTOINCREMENT"), std::string::npos);
    EXPECT_EQ(db.ExecScalar("SELECT count(*) FROM IPCSnapFace"), 1);
}

TEST_F(IPCSnapTest, PicturesAreWrittenUnderTheDayFolderWithTheNameScheme)
{
    // Two seconds before midnight is a sharp test of the conversion from fractional days: a small
    // rounding error would change the 235958 in the name, or even the date.
    const double when = vdb::ToOleDate(QDateTime(QDate(2024, 3, 9), QTime(23, 59, 58)));
    CFaceSnapRecord r = Capture(4711, when);
    ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&r, "aabbccddeeff8000", 2));
    EXPECT_GT(r.m_nSnapRowID, 0);

    // The folder is the day of storing, whatever the capture date.
    const QString day = QDate::currentDate().toString("yyyy-MM-dd");
    // The root path is escaped so that its dots and other special characters match literally. The
    // name holds picture id, capture time, then address and channel; the digits at the end vary
    // from run to run and are left open.
    const QRegularExpression face("^" + QRegularExpression::escape(m_root.path() + "/face/" + day + "/10.0.0.7_2/")
                                  + "SnapFacePic_4711_20240309 235958_10\\.0\\.0\\.7_2_\\d+\\.jpg$");
    EXPECT_TRUE(face.match(r.m_strFacePicFile).hasMatch()) << r.m_strFacePicFile.toStdString();
    EXPECT_EQ(dbtest::FileBytes(r.m_strFacePicFile).size(), 6000);

    const QString bg = m_store.GetBackgroundPicFileByID(r.m_nSnapRowID);
    EXPECT_TRUE(bg.startsWith(m_root.path() + "/bg/" + day + "/10.0.0.7_2/BackgroundPic_4711_20240309 235958_"));
    EXPECT_EQ(dbtest::FileBytes(bg), QByteArray(20000, 0x22));
    EXPECT_TRUE(m_store.GetBackgroundPicFileByID(999).isEmpty());
}

TEST_F(IPCSnapTest, PicturesAndTheirFoldersAreTheUsersAlone)
{
    // The picture folders are settings and may lie outside the data folder.
    const mode_t oldMask = ::umask(022);
    CFaceSnapRecord r = Capture(7, vdb::ToOleDate(QDateTime::currentDateTime()));
    ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&r, "aabbccddeeff8000", 2));
    const QString bg = m_store.GetBackgroundPicFileByID(r.m_nSnapRowID);
    ::umask(oldMask);
    const QString day = QDate::currentDate().toString("yyyy-MM-dd");
    // With the mask of 022 set above, folders made with default rights would get 0755 and files
    // 0644. Finding 0700 and 0600 therefore shows that the store asks for the narrow rights
    // itself, on the intermediate folders as well as the last one.
    for (const QString& folder : {m_root.path() + "/face", m_root.path() + "/face/" + day,
                                  m_root.path() + "/face/" + day + "/10.0.0.7_2", m_root.path() + "/bg/" + day})
        EXPECT_EQ(FileMode(folder), 0700) << folder.toStdString();
    for (const QString& file : {r.m_strFacePicFile, bg})
        EXPECT_EQ(FileMode(file), 0600) << file.toStdString();
}

TEST_F(IPCSnapTest, PictureFoldersRemovedWhileRunningAreMadeAgain)
{
    // The first capture makes the day and channel folders. The second uses the same channel, so a
    // store that merely remembered having made them would fail to write its files.
    CFaceSnapRecord first = Capture(1, 45000.5);
    ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&first, "aabbccddeeff8000", 3));
    // Someone clears the picture folders by hand while the program runs.
    ASSERT_TRUE(QDir(m_root.path() + "/face").removeRecursively());
    ASSERT_TRUE(QDir(m_root.path() + "/bg").removeRecursively());
    CFaceSnapRecord second = Capture(2, 45000.6);
    ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&second, "aabbccddeeff8000", 3));
    EXPECT_EQ(dbtest::FileBytes(second.m_strFacePicFile).size(), 6000);
    EXPECT_EQ(dbtest::FileBytes(m_store.GetBackgroundPicFileByID(second.m_nSnapRowID)).size(), 20000);
}

TEST_F(IPCSnapTest, RowIsStoredEvenWhenNoPictureIsSaved)
{
    struct Case {
        const char* what;
        BOOL saveFace, saveBg;
        const char* devId;
        unsigned faceLen;
    };
    // Each row blocks both pictures by a different route: the settings, an empty address from the
    // hook, or a face length of zero. In the last one the face pointer is still set, so the length
    // alone has to decide.
    const Case cases[] = {
        {"both switched off", FALSE, FALSE, "aabbccddeeff8000", 6000},
        {"device no longer listed", TRUE, TRUE, "ffffffffffff8000", 6000},
        {"face without bytes, background off", TRUE, FALSE, "aabbccddeeff8000", 0},
    };
    for (const Case& c : cases) {
        CSysSetting::GetInstance()->m_bSaveSnapFacePic = c.saveFace;
        CSysSetting::GetInstance()->m_bSaveBackgroundPic = c.saveBg;
        CFaceSnapRecord r = Capture(1, 45000.5);
        r.m_nFacePicLen = c.faceLen;
        ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&r, c.devId, 1)) << c.what;
        EXPECT_TRUE(r.m_strFacePicFile.isEmpty()) << c.what;
        EXPECT_TRUE(m_store.GetBackgroundPicFileByID(r.m_nSnapRowID).isEmpty()) << c.what;
    }
    // The check comes after all cases, so a file left by any of them fails it.
    EXPECT_EQ(FileCount(), 0);

    CFaceSnapRecord wrong = Capture(1, 45000.5);
    // A record of another alarm type is refused outright, unlike one without pictures, and so is a
    // null record.
    wrong.m_nType = ALARM_SNAP_MATCH;
    EXPECT_FALSE(m_store.InsertSnapFaceAlarm(&wrong, "aabbccddeeff8000", 1));
    EXPECT_FALSE(m_store.InsertSnapFaceAlarm(nullptr, "aabbccddeeff8000", 1));
}

TEST_F(IPCSnapTest, QueryCopiesMatchingCapturesWithWholePicturesIntoTheCache)
{
    m_face.assign(100000, 0x33);   // larger than the first read buffer
    // The times are 45000.5, 45000.6 and 45000.7, so the third lies beyond the end of the range
    // queried below.
    for (int i = 0; i < 3; ++i) {
        CFaceSnapRecord r = Capture(DWORD(i), 45000.5 + i * 0.1);
        ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&r, "aabbccddeeff8000", 1));
    }
    CFaceSnapRecord other = Capture(9, 45000.5);
    ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&other, "aabbccddeeff8000", 2));
    // A capture whose face file has gone is skipped.
    CFaceSnapRecord gone = Capture(8, 45000.55);
    ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&gone, "aabbccddeeff8000", 1));
    ASSERT_TRUE(QFile::remove(gone.m_strFacePicFile));
    // A capture stored without its face picture is listed without one.
    CSysSetting::GetInstance()->m_bSaveSnapFacePic = FALSE;
    CFaceSnapRecord kept = Capture(7, 45000.52);
    ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&kept, "aabbccddeeff8000", 1));
    CSysSetting::GetInstance()->m_bSaveSnapFacePic = TRUE;
    ASSERT_TRUE(kept.m_strFacePicFile.isEmpty());

    // The three are the captures at .5 and .6, which shows that both bounds are inclusive, and the
    // one at .52 stored without a face. Channel 2, the deleted file at .55 and the capture at .7
    // drop out.
    EXPECT_EQ(m_store.QuerySnapFace2CacheFile("aabbccddeeff8000", 1, 45000.5, 45000.6), 3);

    CAlarmQueryCond cond;
    // This range is wider than the one used for copying and the limit is above three, so the cache
    // would also list a capture that should not have been copied.
    cond.m_ChanKeys = {{"aabbccddeeff8000", 1}};
    cond.m_nLimit = 10;
    cond.m_nPageSize = 10;
    cond.m_dtStart = 45000.0;
    cond.m_dtEnd = 45001.0;
    std::vector<CFaceSnapItem*> items;
    ASSERT_TRUE(m_cache.GetFaceSnapAlarm(cond, items, nullptr, 0, 0));
    ASSERT_EQ(items.size(), 3u);   // the newest first
    // The cache looks pictures up by its own m_nAlarmID, while m_nSnapID carries the row id from
    // the capture store. Newest first gives .6, .52 and .5, so item 1 is the capture without a
    // face.
    const QString file = m_cache.GetSnapFacePicFileByID(items[0]->m_nAlarmID);
    EXPECT_EQ(dbtest::FileBytes(file), QByteArray(100000, 0x33));
    EXPECT_EQ(items[1]->m_nSnapID, kept.m_nSnapRowID);
    EXPECT_EQ(m_cache.GetSnapFacePicFileByID(items[1]->m_nAlarmID), QString());
    // The items handed back belong to the caller, who must delete them.
    for (auto* p : items)
        delete p;
}

TEST_F(IPCSnapTest, QueryKeepsChannelsApartAndSeeksThroughTheChannelTimeIndex)
{
    // Device "…800" channel 12 and device "…8001" channel 2 would share the key "…80012" if the
    // two were joined into one text.
    m_store.SetDeviceAddressFn([](const QString& id) { return id.right(4); });
    // The first device has two captures inside the queried day and one at 45002.0 outside it,
    // hence 2. The second device has one on channel 2 and none on channel 12, hence 1 and 0.
    const struct {
        const char* devId;
        int chan;
        double when;
    } rows[] = {
        {"aabbccddeeff800", 12, 45000.5}, {"aabbccddeeff8001", 2, 45000.5},
        {"aabbccddeeff800", 12, 45000.7}, {"aabbccddeeff800", 12, 45002.0},
    };
    for (const auto& row : rows) {
        CFaceSnapRecord r = Capture(1, row.when);
        ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&r, row.devId, row.chan));
    }
    EXPECT_EQ(m_store.QuerySnapFace2CacheFile("aabbccddeeff800", 12, 45000.0, 45001.0), 2);
    EXPECT_EQ(m_store.QuerySnapFace2CacheFile("aabbccddeeff8001", 2, 45000.0, 45001.0), 1);
    EXPECT_EQ(m_store.QuerySnapFace2CacheFile("aabbccddeeff8001", 12, 45000.0, 45001.0), 0);

    CSqliteDb db;
    db.Open(dbtest::DataFile("IPCSnapFace.db"), CSqliteDb::ReadOnly);
    // SQLite only reports its plan here and does not run the query, so the literal values need not
    // match any row.
    CSqliteQuery plan = db.ExecQuery(
        "EXPLAIN QUERY PLAN SELECT * FROM IPCSnapFace WHERE DevID = 'x' AND ChanIndex = 1 "
        "AND AlarmTime BETWEEN 1.0 AND 2.0");
    std::string detail;
    for (; !plan.Eof(); plan.NextRow())
        detail += plan.GetString("detail") + "\n";
    // The two equality columns have to come first in the index and AlarmTime last. An index column
    // after a range condition cannot narrow the search, so another order would change this text.
    EXPECT_NE(detail.find("USING INDEX IPCSnapFace_ChanTime (DevID=? AND ChanIndex=? AND AlarmTime>? AND AlarmTime<?)"),
              std::string::npos)
        << detail;
    // The store keeps a write-ahead log.
    EXPECT_EQ(db.ExecQuery("PRAGMA journal_mode").GetString(0), "wal");
}

TEST_F(IPCSnapTest, CapturesThatShareANameNeverOverwriteEachOthersPictures)
{
    // One channel, one picture id, one capture second: only the millisecond tells the names
    // apart, and captures stored back to back share it. Every other capture is 0.3 s later
    // within the same second.
    constexpr int kCaptures = 60;
    std::vector<QString> faces, backgrounds;
    for (int i = 0; i < kCaptures; ++i) {
        // Length and fill byte both depend on i, so a picture overwritten by another capture
        // cannot pass. Capture 5, for example, has a face of 105 bytes and a background of 205
        // bytes, all of value 5.
        m_face.assign(100 + i, static_cast<unsigned char>(i));
        m_bg.assign(200 + i, static_cast<unsigned char>(i));
        // Times are counted in days, so 0.3 / 86400 is 0.3 seconds. Odd captures get that offset
        // and even ones none, which leaves 30 captures on each of two instants.
        CFaceSnapRecord r = Capture(7, 45000.5 + (i % 2) * 0.3 / 86400);
        ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&r, "aabbccddeeff8000", 1));
        faces.push_back(r.m_strFacePicFile);
        backgrounds.push_back(m_store.GetBackgroundPicFileByID(r.m_nSnapRowID));
    }
    // The next start takes a name another capture had first for no picture of its own.
    CSQLiteIPCSnap next;
    ASSERT_TRUE(next.OpenConnection());
    // The files are read back only after this wait, so a picture lost through the start of the
    // second store would show in the checks below.
    next.WaitForUnstoredPics();
    for (int i = 0; i < kCaptures; ++i) {
        EXPECT_EQ(dbtest::FileBytes(faces[size_t(i)]), QByteArray(100 + i, char(i))) << i;
        EXPECT_EQ(dbtest::FileBytes(backgrounds[size_t(i)]), QByteArray(200 + i, char(i))) << i;
    }
    // One face and one background per capture makes 120 files. A higher number would mean a
    // leftover file, a lower one a shared name.
    EXPECT_EQ(FileCount(), 2 * kCaptures);
}

// Every picture file belongs to a row and every row's file exists, also when a write or the row
// insert fails (a full disk, a refused row).
TEST_F(IPCSnapTest, NoPictureFileOutlivesAFailedWriteOrARefusedRow)
{
    // Lists the paths the rows name, leaving out the empty ones that stand for a picture not
    // saved. It is sorted and joined like diskFiles, so the two can be compared as plain text.
    const auto rowFiles = [] {
        QStringList files;
        CSqliteDb db;
        db.Open(dbtest::DataFile("IPCSnapFace.db"), CSqliteDb::ReadOnly);
        for (CSqliteQuery q = db.ExecQuery("SELECT SnapFacePicFile, BackgroundPicFile FROM IPCSnapFace");
             !q.Eof(); q.NextRow())
            for (int col = 0; col < 2; ++col)
                if (!q.GetText(col).isEmpty())
                    files << q.GetText(col);
        files.sort();
        return files.join('\n').toStdString();
    };
    const auto diskFiles = [this] {
        QStringList files;
        for (QDirIterator it(m_root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        files.sort();
        return files.join('\n').toStdString();
    };

    // The row is refused after both pictures were written.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON IPCSnapFace BEGIN SELECT RAISE(ABORT, 'refused'); END");
    CFaceSnapRecord refused = Capture(1, 45000.5);
    EXPECT_FALSE(m_store.InsertSnapFaceAlarm(&refused, "aabbccddeeff8000", 1));
    // The record must not keep the path of a face file that was removed again along with the
    // refused row.
    EXPECT_TRUE(refused.m_strFacePicFile.isEmpty());
    EXPECT_EQ(diskFiles(), "");
    Exec("DROP TRIGGER refuse");

    // The disk fills while the background is written: the face and the row are kept, the cut
    // background is gone (nor is its temporary file left) and the row names none.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The background is 4 MiB against a limit of 1 MiB, so its write is cut short, while the face
    // of 6000 bytes still fits.
    m_bg.assign(4 << 20, 0x22);
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // returns an error instead, which is what the store has to handle.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CFaceSnapRecord cut = Capture(2, 45000.5);
    // The result is kept and checked later, so that a failing check cannot leave the test before
    // the limit and the signal handler are restored.
    const BOOL stored = m_store.InsertSnapFaceAlarm(&cut, "aabbccddeeff8000", 1);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(m_store.GetBackgroundPicFileByID(cut.m_nSnapRowID).isEmpty());
    EXPECT_EQ(dbtest::FileBytes(cut.m_strFacePicFile).size(), 6000);
    EXPECT_EQ(diskFiles(), rowFiles());
    // Equal lists alone would also pass if both were empty, so this pins the content down to the
    // one face file.
    EXPECT_EQ(diskFiles(), cut.m_strFacePicFile.toStdString());
}

TEST_F(IPCSnapTest, AddressFromTheHookIsReducedToASafeName)
{
    // Whatever the hook hands back, the files stay inside the picture folders.
    struct Case {
        const char* what;
        QString address;
        QString reduced;
    };
    // Slashes, backslashes and spaces each become an underscore, and so does a leading dot.
    // "../../escape" first gives ".._.._escape" and then "_._.._escape"; dots further in stay, as
    // in 10.0.0.7.
    const Case cases[] = {
        {"walks up", "../../escape", "_._.._escape"},
        {"slashes", "a/b/c", "a_b_c"},
        {"absolute", "/etc/x", "_etc_x"},
        {"dot dot only", "..", "_."},
        {"backslash and space", "10.0.0.7\\x y", "10.0.0.7_x_y"},
    };
    const QString day = QDate::currentDate().toString("yyyy-MM-dd");
    for (const Case& c : cases) {
        // The store keeps the hook after this pass of the loop, so the lambda captures its own
        // copy of the text.
        const QString address = c.address;
        m_store.SetDeviceAddressFn([address](const QString&) { return address; });
        CFaceSnapRecord r = Capture(5, 45000.5);
        ASSERT_TRUE(m_store.InsertSnapFaceAlarm(&r, "aabbccddeeff8000", 3)) << c.what;
        const QString faceFolder = m_root.path() + "/face/" + day + "/" + c.reduced + "_3";
        EXPECT_EQ(QFileInfo(r.m_strFacePicFile).absolutePath(), faceFolder) << r.m_strFacePicFile.toStdString();
        // 45000.5 is noon on 15 March 2023, hence 20230315 120000. The reduced address appears in
        // the file name as well as the folder, so a slash left in either would change the path.
        EXPECT_TRUE(QFileInfo(r.m_strFacePicFile).fileName().startsWith("SnapFacePic_5_20230315 120000_" + c.reduced
                                                                        + "_3_"))
            << r.m_strFacePicFile.toStdString();
        EXPECT_EQ(dbtest::FileBytes(r.m_strFacePicFile).size(), 6000) << c.what;
        const QString bg = m_store.GetBackgroundPicFileByID(r.m_nSnapRowID);
        EXPECT_EQ(QFileInfo(bg).absolutePath(), m_root.path() + "/bg/" + day + "/" + c.reduced + "_3") << c.what;
        EXPECT_EQ(dbtest::FileBytes(bg).size(), 20000) << c.what;
    }
    // Every file written is under the face or the background folder.
    int outside = 0;
    for (QDirIterator it(m_root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = it.next();
        if (!f.startsWith(m_root.path() + "/face/" + day + "/") && !f.startsWith(m_root.path() + "/bg/" + day + "/"))
            ++outside;
    }
    EXPECT_EQ(outside, 0);
    // The scan above sees only the picture root. The count catches a file that landed elsewhere:
    // five cases with two pictures each must leave ten files here.
    EXPECT_EQ(FileCount(), 2 * int(std::size(cases)));
}

} // namespace
