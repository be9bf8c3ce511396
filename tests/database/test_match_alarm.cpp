// Blacklist-match alarm records of the resource store.
#include "DbTestUtil.h"
#include "SQLiteResStore.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

// Each byte is seed + i * 7 cut to 8 bits, so seed 1 gives 1, 8, 15 and the run repeats only after
// 256 bytes. Two seeds that differ modulo 256 give buffers that differ at every index, which lets
// a comparison tell the captured picture (seed 1) from the registered one (seed 2).
std::vector<unsigned char> Bytes(std::size_t n, unsigned char seed)
{
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(seed + i * 7);
    return v;
}

// Every test gets its own store on reset data files. What the store's own calls cannot show or
// produce, such as the packed place column or a NULL picture, goes through a second connection to
// the same ResStore.db.
class MatchAlarmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::ResetDataFiles();
        // A fatal failure here makes gtest skip the test body, so the bodies can rely on an open
        // store.
        ASSERT_TRUE(m_store.OpenConnection());
    }

    // A length of 0 leaves that picture unassigned, which is how the tests make a record with a
    // missing picture. m_nType is not set, so inserts rely on the type the record is constructed
    // with.
    static void Fill(CMatchAlarmRecord& a, std::size_t snapLen, std::size_t blistLen)
    {
        // 0.875 is 7/8 and exact in binary, so a trip through a wider floating-point column loses
        // nothing.
        a.m_fSimilarity = 0.875f;
        // Above 2147483647, so a signed 32-bit step on the way to the database or back would show
        // as a changed value.
        a.m_dwSnapFacePicID = 4000000000u;
        a.m_nRegisterID = 123;
        a.m_nGroupNo = 2;
        a.m_byListType = 2;
        a.m_bySex = 1;
        a.m_byCertType = 1;
        a.m_dtAlarmTime = 45000.5;
        std::strcpy(a.m_szBirthDate, "198005");
        std::memset(a.m_szName, 'N', sizeof(a.m_szName));   // fills the field without a NUL
        std::strcpy(a.m_szCertNumber, "440301198005011234");
        a.m_wPlace[0] = 1;
        a.m_wPlace[1] = 44;
        a.m_wPlace[2] = 3;
        a.m_wPlace[3] = 0;
        const auto snap = Bytes(snapLen, 1), blist = Bytes(blistLen, 2);
        if (snapLen)
            a.m_SnapPic.Assign(snap.data(), unsigned(snapLen));
        if (blistLen)
            a.m_BlackListPic.Assign(blist.data(), unsigned(blistLen));
    }
    // Runs outside any explicit transaction, so SQLite commits the change at once and the next
    // read through m_store sees it.
    void Exec(const std::string& sql)
    {
        CSqliteDb db;
        db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadWrite);
        db.ExecDML(sql.c_str());
    }

    CSQLiteResStore m_store;
};

TEST_F(MatchAlarmTest, InsertedAlarmReadsBackWithPlaceAndPictures)
{
    CMatchAlarmRecord a;
    Fill(a, 6000, 8000);
    ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&a, "aabbccddeeff8000", 3));
    // The insert writes the new row's id into the record; the tests use it as the key for reading
    // and deleting.
    EXPECT_GT(a.m_nAlarmID, 0);

    {
        CSqliteDb db;
        db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadOnly);
        // The four places are packed one per byte, the first in the highest: 1, 44, 3, 0 becomes
        // 16777216 + 2883584 + 768 + 0 = 19661568.
        EXPECT_EQ(db.ExecScalar("SELECT NativePlace FROM SnapMatchAlarm"), (1 << 24) | (44 << 16) | (3 << 8));
    }

    CMatchAlarmRecord b;
    ASSERT_TRUE(m_store.GetSnapMatchAlarmByID(a.m_nAlarmID, &b));
    EXPECT_EQ(b.m_nAlarmID, a.m_nAlarmID);
    EXPECT_EQ(b.m_strDevID, QStringLiteral("aabbccddeeff8000"));
    EXPECT_EQ(b.m_nChannel, 3);
    EXPECT_FLOAT_EQ(b.m_fSimilarity, 0.875f);
    EXPECT_EQ(b.m_dwSnapFacePicID, 4000000000u);
    EXPECT_EQ(b.m_nRegisterID, 123);
    EXPECT_EQ(b.m_nGroupNo, 2);
    EXPECT_EQ(b.m_byListType, 2);
    EXPECT_DOUBLE_EQ(b.m_dtAlarmTime, 45000.5);
    EXPECT_STREQ(b.m_szBirthDate, "198005");
    EXPECT_STREQ(b.m_szCertNumber, "440301198005011234");
    EXPECT_EQ(std::string(b.m_szName), std::string(31, 'N'));   // cut to fit with its NUL
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.m_wPlace[i], a.m_wPlace[i]);
    ASSERT_EQ(b.m_SnapPic.m_nLength, 6000u);
    ASSERT_EQ(b.m_BlackListPic.m_nLength, 8000u);
    EXPECT_EQ(std::memcmp(b.m_SnapPic.m_pData.get(), a.m_SnapPic.m_pData.get(), 6000), 0);
    EXPECT_EQ(std::memcmp(b.m_BlackListPic.m_pData.get(), a.m_BlackListPic.m_pData.get(), 8000), 0);
}

TEST_F(MatchAlarmTest, WrongNodeTypeStoresNothing)
{
    CMatchAlarmRecord a;
    Fill(a, 10, 10);
    // Only the type differs from a record that would be stored, so the refusal comes from the type
    // check. The count below must be 0 after both this call and the null one.
    a.m_nType = ALARM_FACE_SNAP;
    EXPECT_FALSE(m_store.InsertSnapMatchAlarm(&a, "dev", 1));
    EXPECT_FALSE(m_store.InsertSnapMatchAlarm(nullptr, "dev", 1));
    CSqliteDb db;
    db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadOnly);
    EXPECT_EQ(db.ExecScalar("SELECT count(*) FROM SnapMatchAlarm"), 0);
}

TEST_F(MatchAlarmTest, MissingPictureReadsAsFailureWithFieldsFilled)
{
    struct Case {
        const char* what;
        std::size_t snap, blist;
        // The captured picture is still delivered when only the registered one is missing: 100 in
        // the first case, 0 in the second.
        unsigned expectSnapLen;
    };
    const Case cases[] = {
        {"no registered picture", 100, 0, 100},
        {"no captured picture", 0, 100, 0},
    };
    for (const Case& c : cases) {
        CMatchAlarmRecord a;
        Fill(a, c.snap, c.blist);
        ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&a, "dev", 1)) << c.what;
        CMatchAlarmRecord b;
        // False does not mean that no row was found: the plain fields are filled all the same. A
        // caller that needs to tell the two apart has to look at the fields, as an unknown id
        // leaves the node untouched.
        EXPECT_FALSE(m_store.GetSnapMatchAlarmByID(a.m_nAlarmID, &b)) << c.what;
        EXPECT_EQ(b.m_nRegisterID, 123) << c.what;
        EXPECT_EQ(b.m_SnapPic.m_nLength, c.expectSnapLen) << c.what;
    }
    // A NULL picture column counts like an empty one.
    CMatchAlarmRecord a;
    Fill(a, 100, 100);
    ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&a, "dev", 1));
    Exec("UPDATE SnapMatchAlarm SET BlackListImageData = NULL WHERE AlarmID = " + std::to_string(a.m_nAlarmID));
    CMatchAlarmRecord b;
    EXPECT_FALSE(m_store.GetSnapMatchAlarmByID(a.m_nAlarmID, &b));
    EXPECT_EQ(b.m_SnapPic.m_nLength, 100u);
}

TEST_F(MatchAlarmTest, DeletedIdLeavesTheRecordAndIdsKeepCounting)
{
    CMatchAlarmRecord a;
    Fill(a, 10, 10);
    ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&a, "dev", 1));
    // Copied at once, because the next insert of the same record overwrites m_nAlarmID.
    const int first = a.m_nAlarmID;
    ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&a, "dev", 1));
    const int second = a.m_nAlarmID;
    ASSERT_TRUE(m_store.DelSnapMatchAlarmByID(first));

    CMatchAlarmRecord b;
    // A marker no stored alarm has (Fill gives 123), so finding it afterwards proves that the
    // failed read wrote nothing here.
    b.m_nRegisterID = 555;
    EXPECT_FALSE(m_store.GetSnapMatchAlarmByID(first, &b));
    EXPECT_EQ(b.m_nRegisterID, 555);
    EXPECT_FALSE(m_store.GetSnapMatchAlarmByID(first, nullptr));

    ASSERT_TRUE(m_store.ClearSnapMatchAlarm());
    ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&a, "dev", 1));
    // The table was emptied just before, so an id worked out from the remaining rows would start
    // over. A larger id than the last one shows that deleted ids are not given out again.
    EXPECT_GT(a.m_nAlarmID, second);
}

TEST_F(MatchAlarmTest, PictureBuffersGrowOnlyWhenALargerPictureComes)
{
    CMatchAlarmRecord big, small;
    Fill(big, 50000, 50000);
    Fill(small, 10000, 10000);
    ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&big, "dev", 1));
    ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&small, "dev", 1));

    CMatchAlarmRecord node;
    // Gives the node a buffer of 20000 bytes first. The 50000-byte picture must make it grow, and
    // the 10000-byte one after it must fit into the same 50000 bytes with only the length going
    // down.
    const auto pre = Bytes(20000, 9);
    node.m_SnapPic.Assign(pre.data(), 20000);
    ASSERT_TRUE(m_store.GetSnapMatchAlarmByID(big.m_nAlarmID, &node));
    EXPECT_EQ(node.m_SnapPic.m_nCapacity, 50000u);
    EXPECT_EQ(node.m_SnapPic.m_nLength, 50000u);
    // Kept only to compare addresses: the same pointer after the second read proves that nothing
    // was allocated anew.
    const unsigned char* buffer = node.m_SnapPic.m_pData.get();
    ASSERT_TRUE(m_store.GetSnapMatchAlarmByID(small.m_nAlarmID, &node));
    EXPECT_EQ(node.m_SnapPic.m_nCapacity, 50000u);
    EXPECT_EQ(node.m_SnapPic.m_nLength, 10000u);
    EXPECT_EQ(node.m_SnapPic.m_pData.get(), buffer);
    EXPECT_EQ(std::memcmp(node.m_SnapPic.m_pData.get(), small.m_SnapPic.m_pData.get(), 10000), 0);
}

TEST_F(MatchAlarmTest, ReusedNodeNeverKeepsAnEarlierAlarmsPicture)
{
    // Each case reads a full record into one node, then a record with a picture missing into the
    // same node: the missing picture must read as length 0 with its buffer kept.
    struct Case {
        const char* what;
        std::size_t snap, blist;
        const char* nullColumn;   // set to NULL after storing, or nullptr
    };
    const Case cases[] = {
        {"empty captured picture", 0, 300, nullptr},
        {"empty registered picture", 300, 0, nullptr},
        {"both pictures empty", 0, 0, nullptr},
        {"NULL captured picture", 300, 300, "SnapFacePicData"},
        {"NULL registered picture", 300, 300, "BlackListImageData"},
    };
    for (const Case& c : cases) {
        CMatchAlarmRecord full, partial;
        Fill(full, 5000, 7000);
        Fill(partial, c.snap, c.blist);
        // Differs from the 123 that Fill gives the full record, so the check below shows that the
        // node holds the second record's fields.
        partial.m_nRegisterID = 321;
        ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&full, "dev", 1)) << c.what;
        ASSERT_TRUE(m_store.InsertSnapMatchAlarm(&partial, "dev", 1)) << c.what;
        if (c.nullColumn)
            Exec(std::string("UPDATE SnapMatchAlarm SET ") + c.nullColumn + " = NULL WHERE AlarmID = "
                 + std::to_string(partial.m_nAlarmID));
        // A picture is missing if it was stored empty or its column was set to NULL. For "NULL
        // captured picture" the length is 300 but the column matches, so snapGone is true and
        // blistGone false.
        const bool snapGone = c.snap == 0 || (c.nullColumn && std::strcmp(c.nullColumn, "SnapFacePicData") == 0);
        const bool blistGone = c.blist == 0 || (c.nullColumn && std::strcmp(c.nullColumn, "BlackListImageData") == 0);

        CMatchAlarmRecord node;
        // Loads 5000 and 7000 bytes first; without this the node would have no earlier pictures to
        // keep by mistake and no capacities to check.
        ASSERT_TRUE(m_store.GetSnapMatchAlarmByID(full.m_nAlarmID, &node)) << c.what;
        ASSERT_EQ(node.m_SnapPic.m_nLength, 5000u) << c.what;
        ASSERT_EQ(node.m_BlackListPic.m_nLength, 7000u) << c.what;

        EXPECT_FALSE(m_store.GetSnapMatchAlarmByID(partial.m_nAlarmID, &node)) << c.what;
        EXPECT_EQ(node.m_nAlarmID, partial.m_nAlarmID) << c.what;
        EXPECT_EQ(node.m_nRegisterID, 321) << c.what;
        EXPECT_EQ(node.m_SnapPic.m_nLength, snapGone ? 0u : 300u) << c.what;
        EXPECT_EQ(node.m_BlackListPic.m_nLength, blistGone ? 0u : 300u) << c.what;
        // The buffers stay for the next record.
        EXPECT_EQ(node.m_SnapPic.m_nCapacity, 5000u) << c.what;
        EXPECT_EQ(node.m_BlackListPic.m_nCapacity, 7000u) << c.what;
        // A missing picture has no 300 bytes to compare, so the contents are checked only when one
        // is expected.
        if (!snapGone) {
            EXPECT_EQ(std::memcmp(node.m_SnapPic.m_pData.get(), partial.m_SnapPic.m_pData.get(), 300), 0) << c.what;
        }
        if (!blistGone) {
            EXPECT_EQ(std::memcmp(node.m_BlackListPic.m_pData.get(), partial.m_BlackListPic.m_pData.get(), 300), 0)
                << c.what;
        }
    }
}

} // namespace
