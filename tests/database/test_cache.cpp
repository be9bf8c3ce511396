// Result cache: recreated at open, paging, reads by id and the picture file.
#include "file_mode.h"
#include "DbTestUtil.h"
#include "SQLiteCache.h"
#include <gtest/gtest.h>
#include <vplat/picture.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Exercises the result cache through its public calls: rows are inserted, read back in pages by a
// query condition or singly by id, and cleared. Raw read-only connections check the table layout,
// and file modes, sizes and existence are checked on disk. Every fixture test starts with the old
// files removed before the store opens them. Pages come back as vectors of plain pointers, so a
// test that frees the items itself must not pass the same filled vector to a later read. Some
// tests change process-wide or system state, such as the umask, TMPDIR or a mount, and put it back
// afterwards.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::ResetDataFiles();
        ASSERT_TRUE(m_cache.OpenConnection());
    }

    // Inserts n captures one second apart (1/86400 of a day), numbered from 0, so the highest id
    // is the newest row. An assertion that fails in here only leaves this helper; the calling test
    // goes on.
    void AddCaptures(const QString& dev, int chan, int n, double firstTime)
    {
        ASSERT_TRUE(m_cache.BeginTransaction());
        for (int i = 0; i < n; ++i) {
            CCapturePicRecord r;
            r.m_nSnapID = i;
            r.m_nFacePicID = i;
            r.m_dtAlarmTime = firstTime + i / 86400.0;
            // The array ends with each pass of the loop, so the store has to be done with the
            // bytes when the insert returns.
            const unsigned char pic[4] = {1, 2, 3, 4};
            r.m_pPicData = pic;
            r.m_nPicLen = 4;
            ASSERT_TRUE(m_cache.InsertSnapShotAlarm(&r, dev, chan));
        }
        ASSERT_TRUE(m_cache.EndTransaction());
    }
    // Pages count from 1, and the limit caps the rows over all pages together. The time range is
    // the single day from 45000 to 45001, so rows meant to be found need a time within it.
    static CAlarmQueryCond Cond(const QString& dev, int chan, int limit, int pageSize, int page)
    {
        CAlarmQueryCond c;
        c.m_ChanKeys = {{dev, chan}};
        c.m_nLimit = limit;
        c.m_nPageSize = pageSize;
        c.m_nPageNo = page;
        c.m_dtStart = 45000.0;
        c.m_dtEnd = 45001.0;
        return c;
    }

    CSQLiteCache m_cache;
};

TEST_F(CacheTest, CreatesItsThreeTablesAndDropsEarlierResultsAtOpen)
{
    {
        // The inner block closes both raw connections before the second store opens the same
        // files.
        CSqliteDb db;
        db.Open(dbtest::DataFile("CacheData.db"), CSqliteDb::ReadOnly);
        EXPECT_EQ(dbtest::TableNames(db), (QStringList{"SnapMatchAlarm", "Blacklist"}));
        // The face captures of a search lie in a file of their own (dropped whole by the next).
        CSqliteDb faces;
        faces.Open(dbtest::DataFile("CacheFaceSnap.db"), CSqliteDb::ReadOnly);
        EXPECT_EQ(dbtest::TableNames(faces), (QStringList{"FaceSnapAlarm"}));
        // Each entry reads name, type, not-null flag, default and key flag. The default of
        // FacePicScore keeps its quotes because SQLite reports defaults as the text written in the
        // statement.
        EXPECT_EQ(dbtest::Columns(faces, "FaceSnapAlarm"),
                  (QStringList{"AlarmID|INTEGER|1||1", "DevID|VARCHAR(50)|1||0", "ChanIndex|INTEGER|1||0",
                               "FacePicID|INTEGER|1||0", "FacePicScore|INTEGER|1|'0'|0", "AlarmTime|NUMERIC|0||0",
                               "FacePicData|BLOB|0||0", "SnapID|INTEGER|1||0"}));
        EXPECT_EQ(dbtest::Columns(db, "SnapMatchAlarm"),
                  (QStringList{"AlarmID|INTEGER|1||1", "DevID|VARCHAR(50)|0||0", "ChanIndex|INTEGER|0||0",
                               "Similarity|FLOAT|0||0", "SnapFacePicID|INTEGER|0||0", "RegisterID|INTEGER|0||0",
                               "GroupNo|INTEGER|0||0", "ListType|INTEGER|0||0", "Name|VARCHAR(32)|0||0",
                               "BirthDate|VARCHAR(10)|0||0", "Sex|INTEGER|0||0", "NativePlace|INTEGER|0||0",
                               "CertificateType|INTEGER|0||0", "CertificateNumber|VARCHAR(32)|0||0",
                               "BlackListID|INTEGER|0||0", "BlackListPicID|INTEGER|0||0", "AlarmTime|NUMERIC|0||0"}));
        EXPECT_EQ(dbtest::Columns(db, "Blacklist"),
                  (QStringList{"ID|INTEGER|0||1", "Name|VARCHAR(32)|0||0", "Sex|INTEGER|0||0",
                               "BirthDate|INTEGER|0||0", "CertType|INTEGER|0||0", "CertNumber|VARCHAR(32)|0||0",
                               "NativePlace|INTEGER|0||0", "Type|INTEGER|0||0", "RegisterID|INTEGER|0||0",
                               "Remark|VARCHAR(32)|0||0", "Level|INTEGER|0||0", "GroupNo|INTEGER|0||0",
                               "DevID|VARCHAR(50)|0||0", "ChanIndex|INTEGER|0||0"}));
        // The column listing does not show AUTOINCREMENT, so it is looked for in the stored CREATE
        // statement.
        EXPECT_NE(dbtest::TableSql(faces, "FaceSnapAlarm").find("AUTOINCREMENT"), std::string::npos);
        EXPECT_NE(dbtest::TableSql(db, "Blacklist").find("AUTOINCREMENT"), std::string::npos);
    }
    AddCaptures("dev", 1, 3, 45000.2);
    // Opened while the first store still exists. The three rows lie inside the queried day, so an
    // empty page means that they are gone, not that the query passed them by.
    CSQLiteCache next;
    ASSERT_TRUE(next.OpenConnection());
    std::vector<CFaceSnapItem*> items;
    ASSERT_TRUE(next.GetFaceSnapAlarm(Cond("dev", 1, 10, 10, 1), items, nullptr, 0, 0));
    EXPECT_TRUE(items.empty());
}

// A new face-capture search drops the results of the last one as a whole (their file goes), also
// when the last search's rows are still being paged; the table is there again at once. Within an
// open transaction the file cannot go: the rows are deleted instead.
TEST_F(CacheTest, ClearingTheFaceCapturesDropsTheirFile)
{
    // Rows with pictures of a real face's size.
    const std::vector<unsigned char> pic(20000, 0x5A);
    ASSERT_TRUE(m_cache.BeginTransaction());
    for (int i = 0; i < 50; ++i) {
        CCapturePicRecord r;
        r.m_nSnapID = i;
        r.m_dtAlarmTime = 45000.2;
        r.m_pPicData = pic.data();
        r.m_nPicLen = int(pic.size());
        ASSERT_TRUE(m_cache.InsertSnapShotAlarm(&r, QStringLiteral("dev"), 1));
    }
    ASSERT_TRUE(m_cache.EndTransaction());
    const QString file = dbtest::DataFile("CacheFaceSnap.db");
    // Proves that the million bytes of pictures have reached the file; otherwise the small size
    // checked after clearing would say nothing.
    ASSERT_GT(QFileInfo(file).size(), 50 * 20000);
    EXPECT_EQ(vtest::FileMode(file), 0600) << "faces found: the user's alone";
    // With this mask a file made with default rights would become 0644. Finding 0600 afterwards
    // shows that the store narrows the rights itself. The result is kept and asserted only after
    // the mask is restored, because a failed assertion would leave the test with the changed mask.
    const mode_t oldMask = ::umask(022);
    const BOOL bCleared = m_cache.ClearFaceSnapAlarm();
    ::umask(oldMask);
    ASSERT_TRUE(bCleared);
    EXPECT_EQ(vtest::FileMode(file), 0600) << "faces found: the user's alone";
    std::vector<CFaceSnapItem*> items;
    ASSERT_TRUE(m_cache.GetFaceSnapAlarm(Cond("dev", 1, 100, 100, 1), items, nullptr, 0, 0));
    EXPECT_TRUE(items.empty());
    // The file was made anew: it holds the empty table and index only.
    EXPECT_LE(QFileInfo(file).size(), 4 * 4096);

    // The store goes on with the newly made file over the same object: inserts and reads must work
    // without another OpenConnection().
    AddCaptures("dev", 1, 5, 45000.3);
    ASSERT_TRUE(m_cache.GetFaceSnapAlarm(Cond("dev", 1, 100, 100, 1), items, nullptr, 0, 0));
    EXPECT_EQ(items.size(), 5u);
    for (CFaceSnapItem* p : items)
        delete p;
    // The items were deleted above, so the vector is emptied before it is passed to the next read,
    // which would otherwise receive dangling pointers.
    items.clear();

    // The five rows are still stored at this point, so the empty page after the commit comes from
    // deleting them inside the transaction.
    ASSERT_TRUE(m_cache.BeginTransaction());
    EXPECT_TRUE(m_cache.ClearFaceSnapAlarm());
    ASSERT_TRUE(m_cache.EndTransaction());
    ASSERT_TRUE(m_cache.GetFaceSnapAlarm(Cond("dev", 1, 100, 100, 1), items, nullptr, 0, 0));
    EXPECT_TRUE(items.empty());
}

// Makes removing a file fail while it lives: for a user, its folder closed to writing (which stops
// every removal there); for root, who may remove anything, the file mounted over itself.
class CUnremovable {
public:
    // Removing a file needs write permission on its folder, not on the file, hence mode 0500 on
    // the folder. Root is not bound by that, but Linux refuses to unlink a mount point, so there
    // the file is bind-mounted over itself. The mount can fail, for example in a container without
    // the right to mount.
    explicit CUnremovable(const QString& file) : m_file(QFile::encodeName(file))
    {
        m_folder = QFile::encodeName(QFileInfo(file).absolutePath());
        if (::geteuid() != 0) {
            m_closedFolder = ::chmod(m_folder.constData(), 0500) == 0;
        } else {
            m_mounted = ::mount(m_file.constData(), m_file.constData(), nullptr, MS_BIND, nullptr) == 0;
            // errno is turned into text at once, before another call can overwrite it.
            if (!m_mounted)
                m_why = std::strerror(errno);
        }
    }
    // Undoes only what the constructor managed to do. Until then the data files could not be
    // removed for the next test either.
    ~CUnremovable()
    {
        if (m_closedFolder)
            ::chmod(m_folder.constData(), 0700);
        // The store may still have the file open, and a plain unmount would then fail as busy;
        // MNT_DETACH takes the mount away at once and finishes when the last user is gone.
        if (m_mounted)
            ::umount2(m_file.constData(), MNT_DETACH);
    }
    // At most one of the two ways is tried, so false means that removal would still succeed and
    // the test has to be skipped.
    bool Works() const { return m_closedFolder || m_mounted; }
    // Only the file is held: the folder's other files can be removed.
    bool OnlyTheFile() const { return m_mounted; }
    // Filled only when the mount failed; after a failed chmod it stays empty.
    std::string Why() const { return m_why; }

private:
    QByteArray m_file, m_folder;
    bool m_closedFolder = false;
    bool m_mounted = false;
    std::string m_why;
};

// When the file of the last search's face captures cannot be removed, a new search, and a new
// start, still begin without its rows: they are deleted instead.
TEST_F(CacheTest, FaceCapturesWhoseFileCannotBeRemovedAreDeleted)
{
    const QString file = dbtest::DataFile("CacheFaceSnap.db");
    // Returns the number of rows after freeing them; size() still counts the pointers then. EXPECT
    // is used because a fatal assertion cannot stand in a function that returns a value.
    const auto count = [](CSQLiteCache& cache) {
        std::vector<CFaceSnapItem*> items;
        EXPECT_TRUE(cache.GetFaceSnapAlarm(Cond("dev", 1, 100, 100, 1), items, nullptr, 0, 0));
        for (CFaceSnapItem* p : items)
            delete p;
        return items.size();
    };
    AddCaptures("dev", 1, 3, 45000.2);
    {
        // Made after the rows are stored and undone at the end of the block, so the file is held
        // exactly while the clearing is tried.
        CUnremovable stuck(file);
        if (!stuck.Works())
            GTEST_SKIP() << "no removal can be made to fail here: " << stuck.Why();
        ASSERT_TRUE(m_cache.ClearFaceSnapAlarm());
        EXPECT_EQ(count(m_cache), 0u);
        AddCaptures("dev", 1, 2, 45000.3);
        // Two, not five: the new rows went in and none of the three earlier ones came back.
        EXPECT_EQ(count(m_cache), 2u);
        // The file is still there, so the clearing really had to go the way of deleting rows.
        EXPECT_TRUE(QFile::exists(file));
    }
    {
        CUnremovable stuck(file);
        // With the folder closed the start itself would fail for another reason, so only the
        // mounted file allows this half. The skip marks the whole test as skipped although its
        // first half has run.
        if (!stuck.OnlyTheFile())
            GTEST_SKIP() << "the folder held as well: the cache's own file cannot be made anew at a start";
        CSQLiteCache next;
        ASSERT_TRUE(next.OpenConnection());
        // The two rows added above were still in the file, so zero means that this start deleted
        // them.
        EXPECT_EQ(count(next), 0u);
    }
}

// Row k holds id 300 - k. With limit 250 and pages of 100, page 3 starts at row 201 with id 99 and
// ends at row 250 with id 50. The limit therefore cuts the last page to 50 rows although 300 are
// stored.
TEST_F(CacheTest, PagesSplitTheFirstLimitRowsNewestFirst)
{
    AddCaptures("aabbccddeeff8000", 1, 300, 45000.1);
    AddCaptures("aabbccddeeff8000", 2, 5, 45000.1);   // another channel: never selected
    struct Case {
        int limit, pageSize, page;
        std::size_t count;
        int firstFacePicID;   // rows are newest first: id 299 is row 1
    };
    const Case cases[] = {
        {250, 100, 1, 100, 299},
        {250, 100, 3, 50, 99},    // rows 201..250
        {250, 100, 4, 0, -1},     // beyond the rows
        {0, 100, 1, 0, -1},       // no limit: no query
    };
    std::vector<CFaceSnapItem*> items;
    for (const Case& c : cases) {
        ASSERT_TRUE(m_cache.GetFaceSnapAlarm(Cond("aabbccddeeff8000", 1, c.limit, c.pageSize, c.page), items,
                                             nullptr, 0, 0));
        ASSERT_EQ(items.size(), c.count) << "page " << c.page;
        // front() and back() must not be called on an empty vector, and the cases with count 0
        // have no first id to compare.
        if (c.count) {
            EXPECT_EQ(items.front()->m_nFacePicID, c.firstFacePicID);
            EXPECT_EQ(items.front()->m_nChanIndex, 1);
            EXPECT_EQ(items.back()->m_nFacePicID, c.firstFacePicID - int(c.count) + 1);
        }
    }
    CAlarmQueryCond none = Cond("x", 1, 10, 10, 1);
    // No channels selected means no rows, reported as success and not as an error.
    none.m_ChanKeys.clear();
    ASSERT_TRUE(m_cache.GetFaceSnapAlarm(none, items, nullptr, 0, 0));
    EXPECT_TRUE(items.empty());
}

// Pasted into the statement, the second key would close its quotes and add a condition that is
// true for every row, giving two items. Compared as plain text it equals no device id and finds
// nothing. The first query shows that there are rows to be found.
TEST_F(CacheTest, KeysAreMatchedAsTextNotAsStatement)
{
    AddCaptures("aabbccddeeff800", 1, 2, 45000.1);
    std::vector<CFaceSnapItem*> items;
    ASSERT_TRUE(m_cache.GetFaceSnapAlarm(Cond("aabbccddeeff800", 1, 10, 10, 1), items, nullptr, 0, 0));
    EXPECT_EQ(items.size(), 2u);
    ASSERT_TRUE(m_cache.GetFaceSnapAlarm(Cond("x') OR 1=1 OR ('", 1, 10, 10, 1), items, nullptr, 0, 0));
    EXPECT_TRUE(items.empty());
    for (auto* p : items)
        delete p;
}

TEST_F(CacheTest, FaceThumbnailsGoIntoTheImageList)
{
    QImage img(64, 80, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QByteArray jpeg = vpic::EncodeJpeg(img);
    CCapturePicRecord r;
    r.m_dtAlarmTime = 45000.5;
    r.m_pPicData = reinterpret_cast<const unsigned char*>(jpeg.constData());
    r.m_nPicLen = jpeg.size();
    ASSERT_TRUE(m_cache.InsertSnapShotAlarm(&r, "dev", 1));
    // Bytes that are no picture, stored with an earlier time so that this row comes second in the
    // result.
    const unsigned char junk[3] = {1, 2, 3};
    r.m_pPicData = junk;
    r.m_nPicLen = 3;
    r.m_dtAlarmTime = 45000.4;
    ASSERT_TRUE(m_cache.InsertSnapShotAlarm(&r, "dev", 1));

    // The list starts with a stray 1 by 1 image. Ending with one image of 32 by 40 shows that the
    // read replaces the contents instead of adding to them, which keeps the image indexes counting
    // from 0.
    QList<QImage> images = {QImage(1, 1, QImage::Format_RGB32)};
    std::vector<CFaceSnapItem*> items;
    ASSERT_TRUE(m_cache.GetFaceSnapAlarm(Cond("dev", 1, 10, 10, 1), items, &images, 32, 40));
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].size(), QSize(32, 40));
    EXPECT_EQ(items[0]->m_nImageIndex, 0);
    EXPECT_EQ(items[1]->m_nImageIndex, -1);   // no picture in the bytes
    for (auto* p : items)
        delete p;
}

// Writes a match alarm and blacklist people and reads them back by page and by id. The apostrophe
// in the name would end a text literal if the value were pasted into a statement.
TEST_F(CacheTest, MatchAlarmsAndBlacklistRowsPageAndReadBack)
{
    CMatchAlarmRecord a;
    a.m_fSimilarity = 0.5f;
    a.m_nRegisterID = 9;
    a.m_dwBlackListID = 77;
    a.m_dwBlackListPicID = 78;
    a.m_wPlace[1] = 44;
    a.m_wPlace[2] = 3;
    a.m_dtAlarmTime = 45000.5;
    std::strcpy(a.m_szName, "Zhang'San");
    ASSERT_TRUE(m_cache.InsertSnapMatchAlarm(&a, "srv8000", 0));
    // A record of another alarm type is refused, and the single row found below shows that the
    // refused one was not stored.
    a.m_nType = ALARM_FACE_SNAP;
    EXPECT_FALSE(m_cache.InsertSnapMatchAlarm(&a, "srv8000", 0));

    std::vector<CSnapMatchAlarmItem*> rows;
    ASSERT_TRUE(m_cache.GetSnapMatchAlarm(Cond("srv8000", 0, 10, 10, 1), rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->m_strName, QStringLiteral("Zhang'San"));
    // Two parts of the place are packed into one number: 44 from index 1 above bit 16 and 3 from
    // index 2 above bit 8, giving 2884352. The read by id below unpacks 44 again.
    EXPECT_EQ(rows[0]->m_nNativePlace, (44 << 16) | (3 << 8));
    EXPECT_EQ(rows[0]->m_dwBlackListID, 77u);

    CMatchAlarmRecord node;
    ASSERT_TRUE(m_cache.GetSnapMatchAlarmByID(rows[0]->m_nAlarmID, &node));
    EXPECT_EQ(node.m_dwBlackListPicID, 78u);
    EXPECT_EQ(node.m_wPlace[1], 44);
    EXPECT_STREQ(node.m_szName, "Zhang'San");
    delete rows[0];

    CBlacklistItem item;
    std::strcpy(item.Name, "Li Si");
    item.BirthDate = 198005;
    item.Level = 3;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_cache.InsertBlacklist(&item, "srv8000", 1));
    EXPECT_FALSE(m_cache.InsertBlacklist(nullptr, "srv8000", 1));
    std::vector<CBlacklistItem*> people;
    // Three rows in pages of two leave one row on page 2.
    ASSERT_TRUE(m_cache.GetBlacklist(Cond("srv8000", 1, 3, 2, 2), people));
    ASSERT_EQ(people.size(), 1u);
    EXPECT_STREQ(people[0]->Name, "Li Si");
    // The item was inserted without a device id, so the value read back comes from the argument of
    // the insert.
    EXPECT_STREQ(people[0]->DevID, "srv8000");
    EXPECT_EQ(people[0]->BirthDate, 198005);
    EXPECT_EQ(people[0]->Level, 3);
    ASSERT_TRUE(m_cache.ClearBlacklist());
    ASSERT_TRUE(m_cache.GetBlacklist(Cond("srv8000", 1, 3, 2, 1), people));   // frees the earlier page
    EXPECT_TRUE(people.empty());
}

TEST_F(CacheTest, ReadsByIdReportMissingRowsAndNeverHandBackStaleData)
{
    CMatchAlarmRecord node;
    node.m_nRegisterID = 4242;
    // A missing row must leave the caller's record untouched, which is why the register id is set
    // beforehand and compared after.
    EXPECT_FALSE(m_cache.GetSnapMatchAlarmByID(12345, &node));
    EXPECT_EQ(node.m_nRegisterID, 4242);

    const unsigned char pic[5] = {9, 8, 7, 6, 5};
    CCapturePicRecord withPic;
    withPic.m_pPicData = pic;
    withPic.m_nPicLen = 5;
    CCapturePicRecord without;
    ASSERT_TRUE(m_cache.InsertSnapShotAlarm(&withPic, "dev", 1));   // AlarmID 1
    ASSERT_TRUE(m_cache.InsertSnapShotAlarm(&without, "dev", 1));   // AlarmID 2
    EXPECT_FALSE(m_cache.InsertSnapShotAlarm(nullptr, "dev", 1));

    // As with the cache file, this mask makes default rights visible as 0644, so 0600 must come
    // from the store. The mask is restored before the first assertion on the path.
    const mode_t oldMask = ::umask(022);
    const QString path = m_cache.GetSnapFacePicFileByID(1);
    ::umask(oldMask);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith("/snapface.jpg"));
    EXPECT_EQ(vtest::FileMode(path), 0600) << "a face: the user's alone";
    EXPECT_EQ(dbtest::FileBytes(path), QByteArray(reinterpret_cast<const char*>(pic), 5));
    // The file written for id 1 still exists, yet a row without a picture gives an empty path, so
    // a caller cannot show the earlier face by mistake.
    EXPECT_TRUE(m_cache.GetSnapFacePicFileByID(2).isEmpty());
    // Id 3 would have belonged to the refused null record; nothing was stored for it.
    EXPECT_TRUE(m_cache.GetSnapFacePicFileByID(3).isEmpty());
}

// The face picture written for a look is a temporary file: it ends with the store (at the run's
// end), however often it was written.
TEST(CacheFiles, TheFacePictureFileEndsWithTheStore)
{
    dbtest::ResetDataFiles();
    QString path;
    {
        // The store lives in an inner block so that its destructor runs before the final check;
        // the fixture's store would last until after the test body. The path is declared outside
        // because it is needed afterwards.
        CSQLiteCache cache;
        ASSERT_TRUE(cache.OpenConnection());
        const unsigned char pic[4] = {4, 3, 2, 1};
        CCapturePicRecord r;
        r.m_pPicData = pic;
        r.m_nPicLen = 4;
        ASSERT_TRUE(cache.InsertSnapShotAlarm(&r, "dev", 1));
        path = cache.GetSnapFacePicFileByID(1);
        ASSERT_FALSE(path.isEmpty());
        // A second look has to reuse the same path, so that there is a single file to remove at
        // the end.
        ASSERT_EQ(cache.GetSnapFacePicFileByID(1), path);
        ASSERT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(CacheTest, ReadByIdClearsPicturesOfAReusedNode)
{
    // The cache keeps no pictures: a node that held an earlier alarm's pictures reads with none.
    CMatchAlarmRecord a;
    a.m_nRegisterID = 5;
    a.m_dtAlarmTime = 45000.5;
    ASSERT_TRUE(m_cache.InsertSnapMatchAlarm(&a, "dev", 1));
    std::vector<CSnapMatchAlarmItem*> rows;
    ASSERT_TRUE(m_cache.GetSnapMatchAlarm(Cond("dev", 1, 10, 10, 1), rows));
    ASSERT_EQ(rows.size(), 1u);
    const int id = rows[0]->m_nAlarmID;
    delete rows[0];

    CMatchAlarmRecord node;
    const unsigned char earlier[6] = {1, 2, 3, 4, 5, 6};
    // Gives the two buffers different sizes, 6 and 4 bytes, so that the capacities checked at the
    // end can be told apart.
    node.m_SnapPic.Assign(earlier, 6);
    node.m_BlackListPic.Assign(earlier, 4);
    ASSERT_TRUE(m_cache.GetSnapMatchAlarmByID(id, &node));
    EXPECT_EQ(node.m_nRegisterID, 5);
    EXPECT_EQ(node.m_SnapPic.m_nLength, 0u);
    EXPECT_EQ(node.m_BlackListPic.m_nLength, 0u);
    // Only the length goes back to zero; the memory is not released, so refilling the same node
    // need not allocate again.
    EXPECT_EQ(node.m_SnapPic.m_nCapacity, 6u);   // kept for the next record
    EXPECT_EQ(node.m_BlackListPic.m_nCapacity, 4u);
}

TEST_F(CacheTest, PictureFileGoesToTheDataFolderWhenThereIsNoTemporaryFolder)
{
    // The temporary folder is a link (refused) and no fresh one can be made under TMPDIR.
    const QString tmp = vpaths::Join(vpaths::DataDir(), "tmp");
    const QString away = tmp + ".away";
    // The real folder is moved aside rather than deleted, so that its contents survive and the
    // name is free for the link.
    QDir().rename(tmp, away);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), tmp));
    const char* oldTmpDir = getenv("TMPDIR");
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    // Later the old pointer serves only to tell whether the variable was set.
    const std::string saved = oldTmpDir ? oldTmpDir : "";
    setenv("TMPDIR", QFile::encodeName(elsewhere.path() + "/missing").constData(), 1);
    // Both folders are asked for while the temporary folder is unusable and are compared once the
    // surroundings are restored.
    const QString folder = vpaths::TempDir();
    const QString cacheFolder = CSQLiteCache::GetTempFolder();

    const unsigned char pic[3] = {7, 7, 7};
    CCapturePicRecord r;
    r.m_pPicData = pic;
    r.m_nPicLen = 3;
    ASSERT_TRUE(m_cache.InsertSnapShotAlarm(&r, "dev", 1));
    const QString path = m_cache.GetSnapFacePicFileByID(1);

    if (oldTmpDir)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // Removes the link itself, not the folder it points to. This has to come before the rename,
    // which does not replace an existing entry.
    QFile::remove(tmp);
    QDir().rename(away, tmp);

    EXPECT_TRUE(folder.isEmpty()) << folder.toStdString();
    EXPECT_EQ(cacheFolder, QDir::cleanPath(vpaths::DataDir()));
    EXPECT_EQ(path, vpaths::Join(vpaths::DataDir(), "snapface.jpg"));
    EXPECT_EQ(dbtest::FileBytes(path), QByteArray(3, 7));
    // Nothing may have been written through the link into the folder behind it.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

} // namespace
