// Resource store: schema, devices, region units, recording links, the purge and failures.
#include "DbTestUtil.h"
#include "PwdCrypto.h"
#include "ResStoreSchema.h"
#include "SQLiteResStore.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <ios>

namespace {

// Every test starts with reset data files and an open store. Count and Exec work on the same
// ResStore.db over connections of their own, so the tests judge the rows in the file and can plant
// rows or triggers that the store's methods would not make.
class ResStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::ResetDataFiles();
        ASSERT_TRUE(m_store.OpenConnection());
    }

    // Sees only what the store has committed, so a count taken after a failed call also shows
    // whether its transaction was rolled back.
    int Count(const char* sql)
    {
        CSqliteDb db;
        db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadWrite);
        return db.ExecScalar(sql);
    }
    void Exec(const char* sql)
    {
        CSqliteDb db;
        db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadWrite);
        db.ExecDML(sql);
    }
    // Only id, name and password vary. The IP channel count is 0 here, which matters for
    // m_bIpChanInfoKnown when the devices are read back.
    static CDeviceRecord Device(const QString& id, const QString& name, const QString& pwd = QStringLiteral("pw"))
    {
        CDeviceRecord d;
        d.m_strDevID = id;
        d.m_strDevName = name;
        d.m_strDevIP = QStringLiteral("192.168.1.64");
        d.m_nDevPort = 8000;
        d.m_strUserName = QStringLiteral("admin");
        d.m_strPwd = pwd;
        d.m_nDevType = 70;
        d.m_nAnalogChanNum = 1;
        d.m_nStartAnalogChanNo = 1;
        d.m_nIpChanNum = 0;
        d.m_nStartIpChanNo = 33;
        d.m_strRemark = QStringLiteral("备注");
        return d;
    }
    // The parent defaults to -1, the value the tests also read back for a unit given no parent.
    static CRgnUnitRecord Channel(int id, const QString& devId, int chan, int parent = -1)
    {
        CRgnUnitRecord u;
        u.m_nID = id;
        u.m_nType = CRgnUnitRecord::TYPE_CHANNEL;
        u.m_nParentID = parent;
        u.m_strName = QStringLiteral("通道%1").arg(id);
        u.m_strDevID = devId;
        u.m_nChanIndex = chan;
        return u;
    }
    static CRgnUnitRecord Region(int id, const QString& name, int parent = -1)
    {
        CRgnUnitRecord u;
        u.m_nID = id;
        u.m_nType = CRgnUnitRecord::TYPE_REGION;
        u.m_nParentID = parent;
        u.m_strName = name;
        u.m_strRemark = QStringLiteral("remark");
        return u;
    }

    CSQLiteResStore m_store;
};

TEST_F(ResStoreTest, CreatesTheNineTablesInOrderWithTheirStatementsAndOnlyOnce)
{
    CSqliteDb db;
    db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadOnly);
    const QStringList expected = {"Device", "Channel", "Region", "RegionUnit", "RgnUnitID_Generator",
                                  "ChanRecord", "UserInfo", "FaceSnapAlarm", "SnapMatchAlarm"};
    EXPECT_EQ(dbtest::TableNames(db), expected);
    // SQLite keeps the text of a CREATE TABLE statement as it was written, so the comparison is
    // exact down to the white space; a reformatted statement in kResStoreTables changes what new
    // files hold.
    for (const auto& t : vdb::kResStoreTables)
        EXPECT_EQ(dbtest::TableSql(db, t.name), std::string(t.sql)) << t.name;
    EXPECT_NE(dbtest::TableSql(db, "Device").find("\t\t"), std::string::npos);

    // A second start adds nothing and keeps the rows.
    CDeviceRecord d = Device("0011223344558000", "cam");
    ASSERT_TRUE(m_store.AddDevice(&d));
    // Opens the same file while m_store and db still have it open, so table creation must cope
    // with tables that already exist.
    CSQLiteResStore again;
    ASSERT_TRUE(again.OpenConnection());
    EXPECT_EQ(dbtest::TableNames(db), expected);
    std::vector<CDeviceRecord> devices;
    again.GetAllDevices(devices);
    EXPECT_EQ(devices.size(), 1u);
}

TEST_F(ResStoreTest, UnitIdsCountUpFromZeroAndAreNeverReused)
{
    EXPECT_EQ(m_store.GetAvailableRgnUnitID(), 0);
    EXPECT_EQ(m_store.GetAvailableRgnUnitID(), 1);
    CRgnUnitRecord r = Region(1, "r");
    ASSERT_TRUE(m_store.AddRgnUnit(&r));
    ASSERT_TRUE(m_store.DelRgnUnitByID(1));
    // Unit 1 is gone by now, so an id taken from the highest stored unit would come out as 0 or 1
    // again. Getting 2 shows that the count is kept apart from the units.
    EXPECT_EQ(m_store.GetAvailableRgnUnitID(), 2);
}

TEST_F(ResStoreTest, UnitsOfEachTypeStoreTheirRowsAndReadBack)
{
    CRgnUnitRecord region = Region(10, QStringLiteral("O'Brien 区域"));
    CRgnUnitRecord chan = Channel(11, "aabbccddeeff8000", 2, 10);
    CRgnUnitRecord other = Region(12, "x");
    // Neither a region nor a channel: such a unit gets its RegionUnit row but none in Region or
    // Channel, hence the counts 1, 1 and 3 below.
    other.m_nType = 5;
    ASSERT_TRUE(m_store.AddRgnUnit(&region));
    ASSERT_TRUE(m_store.AddRgnUnit(&chan));
    ASSERT_TRUE(m_store.AddRgnUnit(&other));
    EXPECT_FALSE(m_store.AddRgnUnit(nullptr));

    EXPECT_EQ(Count("SELECT count(*) FROM Region"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM Channel"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM RegionUnit"), 3);

    CRgnUnitRecord got;
    ASSERT_TRUE(m_store.GetRegionUnitByID(10, &got));
    EXPECT_EQ(got.m_strName, region.m_strName);
    EXPECT_EQ(got.m_strRemark, region.m_strRemark);
    EXPECT_EQ(got.m_nParentID, -1);
    ASSERT_TRUE(m_store.GetRegionUnitByID(11, &got));
    EXPECT_EQ(got.m_nType, CRgnUnitRecord::TYPE_CHANNEL);
    EXPECT_EQ(got.m_strDevID, chan.m_strDevID);
    EXPECT_EQ(got.m_nChanIndex, 2);
    EXPECT_EQ(got.m_nParentID, 10);
    EXPECT_FALSE(m_store.GetRegionUnitByID(12, &got));   // no region or channel object
    EXPECT_FALSE(m_store.GetRegionUnitByID(99, &got));
    // Looks for the unit alone, so it is true for 12 although GetRegionUnitByID fails for it.
    EXPECT_TRUE(m_store.IsRgnUnitExists(12));
    EXPECT_FALSE(m_store.IsRgnUnitExists(99));

    // The quotes in the new names would end a string literal early if the update pasted them into
    // its SQL.
    region.m_strName = QStringLiteral("it's new");
    chan.m_strName = QStringLiteral("门'口");
    ASSERT_TRUE(m_store.UpdateRgnUnit(region));
    ASSERT_TRUE(m_store.UpdateRgnUnit(chan));
    ASSERT_TRUE(m_store.GetRegionUnitByID(10, &got));
    EXPECT_EQ(got.m_strName, region.m_strName);
    CChannelRecord c;
    ASSERT_TRUE(m_store.GetChannel("aabbccddeeff8000", 2, &c));
    EXPECT_EQ(c.m_nChanID, 11);
    EXPECT_EQ(c.m_strChanName, chan.m_strName);
}

TEST_F(ResStoreTest, UnitWithAnIdInUseLeavesNoPartialRows)
{
    // Plants id 7 in RegionUnit alone. The channel's own table has no clash, so only the
    // RegionUnit insert can fail, and a Channel row left over would mean the two inserts are not
    // one transaction.
    Exec("INSERT INTO RegionUnit(RgnUnitID,RgnUnitType,ParentRgnID) VALUES(7,1,-1)");
    CRgnUnitRecord chan = Channel(7, "aabbccddeeff8000", 1);
    EXPECT_FALSE(m_store.AddRgnUnit(&chan));
    EXPECT_EQ(Count("SELECT count(*) FROM Channel"), 0);
    // 19 is SQLITE_CONSTRAINT, here from the id that is already taken.
    EXPECT_NE(dbtest::LogText().indexOf("CSQLiteResStore::AddRgnUnit() fail,ErrCode = 19"), -1);
    // The failed transaction is closed: the next operation works.
    CRgnUnitRecord r = Region(8, "r");
    EXPECT_TRUE(m_store.AddRgnUnit(&r));
}

TEST_F(ResStoreTest, DeletingAUnitTakesItsRowsAndLinksOrNothing)
{
    CRgnUnitRecord chan = Channel(3, "aabbccddeeff8000", 1);
    ASSERT_TRUE(m_store.AddRgnUnit(&chan));
    ASSERT_TRUE(m_store.UpdateChanRecord(3, {{"dvr1", 1}, {"dvr2", 2}}));
    // Deleting an unknown unit counts as success; false is kept for a database failure.
    EXPECT_TRUE(m_store.DelRgnUnitByID(42));   // no such unit

    // A failing step keeps everything.
    Exec("CREATE TRIGGER block BEFORE DELETE ON RegionUnit BEGIN SELECT RAISE(ABORT,'blocked'); END");
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
    // open, so the store has to roll back itself. The channel and both links must still be there,
    // whichever tables were cleared before RegionUnit.
    EXPECT_FALSE(m_store.DelRgnUnitByID(3));
    EXPECT_EQ(Count("SELECT count(*) FROM Channel WHERE ChanID=3"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM ChanRecord WHERE ChanID=3"), 2);

    Exec("DROP TRIGGER block");
    EXPECT_TRUE(m_store.DelRgnUnitByID(3));
    EXPECT_EQ(Count("SELECT count(*) FROM Channel"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM ChanRecord"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM RegionUnit"), 0);
}

TEST_F(ResStoreTest, DeletingADeviceTakesItsChannelsUnitsAndLinksOrNothing)
{
    CDeviceRecord dev = Device("aabbccddeeff8000", "cam");
    CDeviceRecord keep = Device("001122334455800", "other");
    ASSERT_TRUE(m_store.AddDevice(&dev));
    ASSERT_TRUE(m_store.AddDevice(&keep));
    CRgnUnitRecord c1 = Channel(1, dev.m_strDevID, 1), c2 = Channel(2, keep.m_strDevID, 1);
    ASSERT_TRUE(m_store.AddRgnUnit(&c1));
    ASSERT_TRUE(m_store.AddRgnUnit(&c2));
    // Unit 2 belongs to the kept device but records on both. Deleting the first device must remove
    // its link from this unit too, which leaves 1 of the 2 links.
    ASSERT_TRUE(m_store.UpdateChanRecord(2, {{dev.m_strDevID, 1}, {keep.m_strDevID, 2}}));

    // Blocks the Device row itself, so the channels, units and links must also survive if they
    // were deleted before it.
    Exec("CREATE TRIGGER block BEFORE DELETE ON Device BEGIN SELECT RAISE(ABORT,'blocked'); END");
    EXPECT_FALSE(m_store.DelDeviceByID(dev.m_strDevID));
    EXPECT_EQ(Count("SELECT count(*) FROM Channel"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM RegionUnit"), 2);
    EXPECT_NE(dbtest::LogText().indexOf("CSQLiteResStore::DelDeviceByID() fail"), -1);

    Exec("DROP TRIGGER block");
    EXPECT_TRUE(m_store.DelDeviceByID(dev.m_strDevID));
    EXPECT_EQ(Count("SELECT count(*) FROM Device"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM Channel"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM RegionUnit"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM ChanRecord"), 1);   // only the link to the kept device
}

TEST_F(ResStoreTest, DevicesComeBackInAddOrderWithTheirFieldsAndPlainPassword)
{
    // Added first although its id and name both sort after the other device's, so the order
    // checked below can only be the order of adding.
    CDeviceRecord b = Device("bbbbbbbbbbbb8000", QStringLiteral("Zed's cam"), QStringLiteral("S3cret!pw"));
    b.m_nIpChanNum = 4;
    CDeviceRecord a = Device("aaaaaaaaaaaa8000", QStringLiteral("Alpha 摄像机"));
    ASSERT_TRUE(m_store.AddDevice(&b));
    ASSERT_TRUE(m_store.AddDevice(&a));
    EXPECT_FALSE(m_store.AddDevice(nullptr));

    std::vector<CDeviceRecord> devices;
    m_store.GetAllDevices(devices);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].m_strDevID, b.m_strDevID);
    EXPECT_EQ(devices[0].m_strDevName, b.m_strDevName);
    EXPECT_EQ(devices[0].m_strPwd, QStringLiteral("S3cret!pw"));
    EXPECT_EQ(devices[0].m_nIpChanNum, 4);
    // Follows from the stored IP channel count: 4 for this device gives true, 0 for the other
    // gives false.
    EXPECT_TRUE(devices[0].m_bIpChanInfoKnown);
    EXPECT_EQ(devices[1].m_strDevName, a.m_strDevName);
    EXPECT_EQ(devices[1].m_strRemark, a.m_strRemark);
    EXPECT_EQ(devices[1].m_nStartIpChanNo, 33);
    EXPECT_FALSE(devices[1].m_bIpChanInfoKnown);

    // The file never holds the plain password.
    EXPECT_EQ(dbtest::FileBytes(dbtest::DataFile("ResStore.db")).indexOf("S3cret!pw"), -1);

    b.m_strDevName = QStringLiteral("renamed");
    b.m_strRemark = QStringLiteral("new remark");
    ASSERT_TRUE(m_store.UpdateDevice(b));
    // Emptied so that devices[0] surely comes from the second read.
    devices.clear();
    m_store.GetAllDevices(devices);
    // The updated device is still first, so an update does not move it in the add order.
    EXPECT_EQ(devices[0].m_strDevName, QStringLiteral("renamed"));
    EXPECT_EQ(devices[0].m_strRemark, QStringLiteral("new remark"));
}

TEST_F(ResStoreTest, DuplicateDeviceKeyFailsAndIsLogged)
{
    CDeviceRecord d = Device("aabbccddeeff8000", "cam");
    ASSERT_TRUE(m_store.AddDevice(&d));
    // The same DevID again: the call must return false and leave a log line, not throw.
    EXPECT_FALSE(m_store.AddDevice(&d));
    EXPECT_NE(dbtest::LogText().indexOf("CSQLiteResStore::AddDevice() fail,ErrCode = "), -1);
}

TEST_F(ResStoreTest, StoredPasswordFormsAreReadAsExpected)
{
    // Rows written elsewhere: a plain password, and a protected value that cannot be opened.
    Exec("INSERT INTO Device(DevID,Pwd,AddDate) VALUES('plain8000','12345',1.0)");
    // Has the prefix of a protected value but does not open. The device must still be listed, with
    // an empty password, and the stored value must not turn up in the log. AddDate 1.0 and 2.0 put
    // the two rows in a known order.
    Exec("INSERT INTO Device(DevID,Pwd,AddDate) VALUES('broken8000','vpwd1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA',2.0)");
    std::vector<CDeviceRecord> devices;
    m_store.GetAllDevices(devices);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].m_strPwd, QStringLiteral("12345"));
    EXPECT_EQ(devices[1].m_strDevID, QStringLiteral("broken8000"));
    EXPECT_TRUE(devices[1].m_strPwd.isEmpty());
    EXPECT_EQ(dbtest::LogText().indexOf("vpwd1:AAAA"), -1);
}

TEST(DevicePasswordTest, ProtectedValuesDifferEachTimeAndNeedTheKey)
{
    bool ok = false;
    const QString a = vpwd::ProtectDevicePassword(QStringLiteral("pw"), &ok);
    ASSERT_TRUE(ok);
    const QString b = vpwd::ProtectDevicePassword(QStringLiteral("pw"));
    // Sealing the same password twice gives different text, so stored values cannot be compared to
    // find out whether two passwords are equal.
    EXPECT_NE(a, b);
    EXPECT_TRUE(vpwd::IsProtected(a));
    EXPECT_EQ(vpwd::UnprotectDevicePassword(a, &ok), QStringLiteral("pw"));
    EXPECT_TRUE(ok);
    // The mask is hexadecimal because Qt keeps each class of permission in its own hex digit:
    // 0x0070 is the group and 0x0007 the others.
    EXPECT_EQ(QFile::permissions(vpwd::DeviceKeyFilePath()) & 0x0077, 0);   // owner only

    // A damaged value does not open.
    QString damaged = a;
    // Swaps one character near the end for A, or for B if it already is A, so the value is sure to
    // change while keeping its length.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_TRUE(vpwd::UnprotectDevicePassword(damaged, &ok).isEmpty());
    EXPECT_FALSE(ok);
    // Another key (another user) does not open it either.
    ASSERT_TRUE(QFile::remove(vpwd::DeviceKeyFilePath()));
    // The value was sealed with the key just removed, so it must stay closed from here on. The
    // other tests of this suite seal a value of their own and do not depend on that key.
    EXPECT_TRUE(vpwd::UnprotectDevicePassword(a, &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(DevicePasswordTest, KeyFileWithAWideModeIsTightenedBeforeUse)
{
    bool ok = false;
    const QString sealed = vpwd::ProtectDevicePassword(QStringLiteral("pw"), &ok);
    ASSERT_TRUE(ok);
    const QByteArray path = QFile::encodeName(vpwd::DeviceKeyFilePath());
    // Covers group and other access in several mixes, then two modes that are wider only by the
    // owner's execute bit (0700) or the set-user-ID bit (04600). Each must end as exactly 0600,
    // with the password still readable.
    for (mode_t mode : {0644, 0666, 0640, 0604, 0700, 04600}) {
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        EXPECT_EQ(vpwd::UnprotectDevicePassword(sealed, &ok), QStringLiteral("pw")) << std::oct << mode;
        EXPECT_TRUE(ok) << std::oct << mode;
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        // The mask 07777 drops the file type but keeps the set-ID and sticky bits, so a leftover
        // 04000 would be seen.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << mode;
        // The log gives the former mode in octal without a leading zero, for example 644.
        EXPECT_NE(dbtest::LogText().indexOf(QStringLiteral("Device key file mode %1 tightened to 0600")
                                                .arg(QString::number(mode, 8))), -1) << std::oct << mode;
    }
    // A mode narrower than owner read-write is left as it is.
    ASSERT_EQ(::chmod(path.constData(), 0400), 0);
    // 0400 is enough for reading the key, and the mode must still be 0400 afterwards: tightening
    // takes bits away and does not add the owner's write bit.
    EXPECT_EQ(vpwd::UnprotectDevicePassword(sealed, &ok), QStringLiteral("pw"));
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    ::chmod(path.constData(), 0600);
}

TEST(DevicePasswordTest, KeyFileThatIsNotARegularFileIsRefused)
{
    bool ok = false;
    // Sealed with the real key before it is moved aside, so the last lines can prove that this key
    // came through unchanged.
    const QString sealed = vpwd::ProtectDevicePassword(QStringLiteral("pw"), &ok);
    ASSERT_TRUE(ok);
    const QString keyPath = vpwd::DeviceKeyFilePath();
    const QString real = keyPath + QStringLiteral(".real");
    ASSERT_TRUE(QFile::rename(keyPath, real));

    // A link to the very key, a folder and a pipe in its place: none is used, none is replaced.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything and get both
        // paths as arguments.
        bool (*make)(const QString& path, const QString& real);
    };
    const Case cases[] = {
        {"link", [](const QString& p, const QString& r) { return QFile::link(r, p); }},
        {"folder", [](const QString& p, const QString&) { return QDir().mkdir(p); }},
        {"pipe", [](const QString& p, const QString&) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.make(keyPath, real)) << c.what;
        EXPECT_TRUE(vpwd::UnprotectDevicePassword(sealed, &ok).isEmpty()) << c.what;
        EXPECT_FALSE(ok) << c.what;
        // Sealing has to fail as well. If it made a new key instead, values sealed before would no
        // longer open.
        vpwd::ProtectDevicePassword(QStringLiteral("other"), &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(dbtest::LogText().indexOf("Device key file refused, not a regular file"), -1) << c.what;
        const QFileInfo info(keyPath);
        // isDir follows links, but the link here leads to a file, so it goes to QFile::remove,
        // which deletes the link and not the key behind it. The path must be free again before the
        // next case makes its own object there.
        if (info.isDir())
            QDir().rmdir(keyPath);
        else
            QFile::remove(keyPath);
    }
    // QFile::rename does not overwrite, so this also fails if a case left something at the key's
    // path.
    ASSERT_TRUE(QFile::rename(real, keyPath));
    EXPECT_EQ(vpwd::UnprotectDevicePassword(sealed, &ok), QStringLiteral("pw"));
    EXPECT_TRUE(ok);
}

TEST_F(ResStoreTest, GetChannelWithoutRowLeavesTheChannel)
{
    CChannelRecord c;
    c.m_nChanID = 77;
    c.m_strChanName = QStringLiteral("keep");
    // The device id carries SQL text that would drop the table if it were pasted into the query.
    // It must simply match no row, and the last check confirms that the table is still there.
    EXPECT_FALSE(m_store.GetChannel("x'; DROP TABLE Channel;--", 1, &c));
    EXPECT_EQ(c.m_nChanID, 77);
    EXPECT_EQ(c.m_strChanName, QStringLiteral("keep"));
    EXPECT_FALSE(m_store.GetChannel("x", 1, nullptr));
    EXPECT_EQ(Count("SELECT count(*) FROM sqlite_master WHERE name='Channel'"), 1);
}

TEST_F(ResStoreTest, PurgeKeepsListedUnitsAndNeverTouchesDevices)
{
    CDeviceRecord d = Device("aabbccddeeff8000", "cam");
    ASSERT_TRUE(m_store.AddDevice(&d));
    // A region (1) with two channels below it (2 and 3), each channel given one recording link
    // below.
    CRgnUnitRecord r = Region(1, "r"), c = Channel(2, d.m_strDevID, 1, 1), c2 = Channel(3, d.m_strDevID, 2, 1);
    ASSERT_TRUE(m_store.AddRgnUnit(&r));
    ASSERT_TRUE(m_store.AddRgnUnit(&c));
    ASSERT_TRUE(m_store.AddRgnUnit(&c2));
    ASSERT_TRUE(m_store.UpdateChanRecord(2, {{"dvr", 1}}));
    ASSERT_TRUE(m_store.UpdateChanRecord(3, {{"dvr", 2}}));

    // The argument lists the units to keep. Unit 3 goes with its Channel row and its link, which
    // leaves 2 units, 1 channel and 1 link.
    ASSERT_TRUE(m_store.ClearInvalidRgnUnit({1, 2}));
    EXPECT_EQ(Count("SELECT count(*) FROM RegionUnit"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM Channel"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM ChanRecord"), 1);

    // An empty list means that no unit is valid, so everything but the devices is deleted; it is
    // not taken as nothing to do.
    ASSERT_TRUE(m_store.ClearInvalidRgnUnit({}));
    EXPECT_EQ(Count("SELECT count(*) FROM RegionUnit") + Count("SELECT count(*) FROM Region")
                  + Count("SELECT count(*) FROM Channel") + Count("SELECT count(*) FROM ChanRecord"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM Device"), 1);
}

TEST_F(ResStoreTest, AutoPlaySetReplacesTheFormerOne)
{
    for (int id : {1, 2, 3}) {
        CRgnUnitRecord c = Channel(id, "dev", id);
        ASSERT_TRUE(m_store.AddRgnUnit(&c));
    }
    // The 99 must be gone after the read: this getter replaces the list's content, while
    // GetChanRecord appends to it.
    std::list<int> ids = {99};
    ASSERT_TRUE(m_store.UpdateAutoPlayChannels({1, 3}));
    m_store.GetAutoPlayChannels(ids);
    EXPECT_EQ(ids, (std::list<int>{1, 3}));
    // An empty set is a valid choice and switches off every channel chosen before.
    ASSERT_TRUE(m_store.UpdateAutoPlayChannels({}));
    m_store.GetAutoPlayChannels(ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(ResStoreTest, RecordingLinksAreReplacedAsAWhole)
{
    // d1 comes twice with different channels and is not next to itself, so the comparison below
    // shows that repeated devices are kept and that links come back in the order given.
    const std::list<CChanRecordInfo> four = {{"d1", 1}, {"d2", 4}, {"d1", 2}, {QStringLiteral("d'3"), 3}};
    ASSERT_TRUE(m_store.UpdateChanRecord(5, {{"old", 9}}));
    ASSERT_TRUE(m_store.UpdateChanRecord(5, four));
    std::list<CChanRecordInfo> got = {{"already", 0}};
    m_store.GetChanRecord(5, got);
    // Must stop the test on a mismatch: once the first element is dropped, the loop steps through
    // four in parallel and would run past its end if more than 4 links were left.
    ASSERT_EQ(got.size(), 5u);   // appended to what the list held
    got.pop_front();
    auto it = four.begin();
    for (const auto& rec : got) {
        EXPECT_EQ(rec.m_strDevID, it->m_strDevID);
        EXPECT_EQ(rec.m_nChanIndex, it->m_nChanIndex);
        ++it;
    }

    // A failing insert keeps the old links.
    Exec("CREATE TRIGGER block BEFORE INSERT ON ChanRecord WHEN NEW.DvrID = 'bad' "
         "BEGIN SELECT RAISE(ABORT,'blocked'); END");
    // The first link goes in and the second trips the trigger, after the old links have had to
    // make way. All 4 old links must be back and "new" must not be among them.
    EXPECT_FALSE(m_store.UpdateChanRecord(5, {{"new", 1}, {"bad", 2}}));
    got.clear();
    m_store.GetChanRecord(5, got);
    EXPECT_EQ(got.size(), 4u);

    // An empty list deletes the channel's links without adding any.
    ASSERT_TRUE(m_store.UpdateChanRecord(5, {}));
    got.clear();
    m_store.GetChanRecord(5, got);
    EXPECT_TRUE(got.empty());
}

TEST(ResStoreFailureTest, ReadOnlyFileGivesLoggedFailuresNotExceptions)
{
    dbtest::ResetDataFiles();
    {
        // Creates the tables while the file is still writable; the inner scope ends this store
        // before the mode changes.
        CSQLiteResStore first;
        ASSERT_TRUE(first.OpenConnection());
    }
    const QString file = dbtest::DataFile("ResStore.db");
    if (!dbtest::MakeReadOnly(file))
        GTEST_SKIP() << "cannot make a read-only file here";
    CSQLiteResStore store;
    const BOOL opened = store.OpenConnection();
    CDeviceRecord d;
    d.m_strDevID = QStringLiteral("aabbccddeeff8000");
    CRgnUnitRecord r;
    r.m_nID = 1;
    r.m_nType = CRgnUnitRecord::TYPE_REGION;
    CUser u;
    u.SetUserName(QStringLiteral("u"));
    u.SetPassword(QStringLiteral("p"));
    // Preset to the opposite of what is expected, and id to 0, which is a valid unit id. If one
    // call throws, the calls after it are skipped and their untouched values fail the checks too.
    BOOL add = TRUE, unit = TRUE, user = TRUE, links = TRUE;
    int id = 0;
    EXPECT_NO_THROW({
        add = store.AddDevice(&d);
        unit = store.AddRgnUnit(&r);
        user = store.AddUser(u);
        links = store.UpdateChanRecord(1, {{"d", 1}});
        id = store.GetAvailableRgnUnitID();
    });
    // The results were only collected so far; the file is made writable again before they are
    // checked, so a failed check cannot leave it read-only.
    dbtest::MakeWritable(file);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(add);
    EXPECT_FALSE(unit);
    EXPECT_FALSE(user);
    EXPECT_FALSE(links);
    // -1 reports the failure, since 0 is the first id a new store hands out.
    EXPECT_EQ(id, -1);
    const QString log = dbtest::LogText();
    // 8 is SQLITE_READONLY. The text checks the whole prefix of the log line, with the code, its
    // name and the start of the message.
    EXPECT_NE(log.indexOf("CSQLiteResStore::AddDevice() fail,ErrCode = 8,ErrMsg = SQLITE_READONLY[8]: "), -1);
    EXPECT_NE(log.indexOf("CSQLiteResStore::GetAvailableRgnUnitID() fail"), -1);
}

TEST(ResStoreFailureTest, DamagedFileFailsTheOpen)
{
    dbtest::ResetDataFiles();
    QFile f(dbtest::DataFile("ResStore.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes without SQLite's file header. SQLite does not read the file until the first
    // statement, so the damage shows in CreateTable with code 26, SQLITE_NOTADB, and not when the
    // connection is opened.
    f.write(QByteArray(4096, 'x'));
    f.close();
    CSQLiteResStore store;
    EXPECT_FALSE(store.OpenConnection());
    const QString log = dbtest::LogText();
    EXPECT_NE(log.indexOf("CSQLiteResStore::CreateTable() fail,ErrCode = 26"), -1);
    EXPECT_NE(log.indexOf("CSQLiteResStore::CreateTable() fail"), -1);
    std::vector<CDeviceRecord> devices;
    // A store whose open failed may still be asked for its devices; it gives an empty list and
    // does not throw.
    EXPECT_NO_THROW(store.GetAllDevices(devices));
    EXPECT_TRUE(devices.empty());
    // Clears away the damaged file so that it is not left for whatever uses the data folder next.
    dbtest::ResetDataFiles();
}

} // namespace
