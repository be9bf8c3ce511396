// The region tree: store, memory, "RegionUnitTree.xml" and tree controls.
#include "file_mode.h"
#include "region_fixture.h"
#include "region_tree_util.h"

#include <vplat/text.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>
#include <algorithm>
#include <list>

using namespace regiontest;

namespace {

const QString kDevA = QStringLiteral("0040481a2b3c8000");
const QString kDevB = QStringLiteral("0040481a2b3d8000");   // sorts after kDevA

QString XmlPath()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml"));
}

void WriteXml(const std::string& gbkBody)
{
    QFile f(XmlPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(gbkBody.data(), qint64(gbkBody.size()));
}

QByteArray ReadXml()
{
    QFile f(XmlPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Restart()
{
    CRgnUnitManager::DeleteInstance();
    CRgnUnitManager::GetInstance();
}

std::vector<int> ChanIDs()
{
    std::vector<int> ids;
    CRgnUnitManager::GetInstance()->GetAllChanIDs(ids);
    return ids;
}

// 1 一楼 { 11 (A,1), 2 大厅 { 21 (B,2) }, 12 (A,2) }, 3 二楼 { 31 (A,3) }
class RegionTreeTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        mgr = CRgnUnitManager::GetInstance();
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(1, -1, QStringLiteral("一楼"), QStringLiteral("东侧"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(11, 1, kDevA, 1, QStringLiteral("门口"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(2, 1, QStringLiteral("大厅"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(21, 2, kDevB, 2, QStringLiteral("前台"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(12, 1, kDevA, 2, QStringLiteral("走廊"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(3, -1, QStringLiteral("二楼"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(31, 3, kDevA, 3, QStringLiteral("楼梯"))));
    }

    BOOL Save()
    {
        QTreeWidget tree;
        FillFromMemory(tree);
        return mgr->SaveRgnUnitTree(&tree, CRgnUnitManager::ITEMDATA_UNITID);
    }

    void RestartManager()
    {
        Restart();
        mgr = CRgnUnitManager::GetInstance();
    }

    const std::vector<std::string> kInitial = {
        "0 1 1 一楼", "1 11 0 门口", "1 2 1 大厅", "2 21 0 前台", "1 12 0 走廊", "0 3 1 二楼", "1 31 0 楼梯",
    };
    CRgnUnitManager* mgr = nullptr;
};

TEST_F(RegionTreeTest, SavedTreeReloadsEqualFromStoreAndFile)
{
    EXPECT_EQ(DumpTree(), kInitial);
    EXPECT_EQ(ChanIDs(), (std::vector<int>{11, 21, 12, 31}));
    const mode_t oldMask = ::umask(022);
    const BOOL bSaved = Save();
    ::umask(oldMask);
    ASSERT_TRUE(bSaved);
    // Device names and places: the user's alone, as the stores beside it.
    EXPECT_EQ(vtest::FileMode(mgr->GetXmlFilePath()), 0600);

    const QByteArray xml = ReadXml();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>")) << xml.constData();
    const std::string hall = "<RegionUnit Name=\"" + vtext::ToGbk(QStringLiteral("大厅")) + "\" ID=\"2\"";
    EXPECT_NE(xml.toStdString().find(hall), std::string::npos) << "names in GBK, Name before ID";
    EXPECT_FALSE(QFile::exists(mgr->GetUnsavedMarkPath()));

    RestartManager();
    EXPECT_EQ(DumpTree(), kInitial);
    EXPECT_EQ(ChanIDs(), (std::vector<int>{11, 21, 12, 31}));
    CRgnUnitPtr first = mgr->GetRgnUnitByID(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetRegion()->GetRemark(), QStringLiteral("东侧"));
    CChannelPtr hallCam = mgr->GetRgnUnitByID(21)->GetChannel();
    EXPECT_EQ(hallCam->GetDevID(), kDevB);
    EXPECT_EQ(hallCam->GetChanIndex(), 2);
    EXPECT_EQ(hallCam->GetChanID(), 21);

    // A tree control read from the file shows the same tree.
    QTreeWidget tree;
    mgr->LoadRgnUnitTree(&tree);
    EXPECT_EQ(DumpControl(tree), kInitial);
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree.topLevelItem(1)->isExpanded());
    EXPECT_FALSE(tree.topLevelItem(0)->icon(0).isNull());
}

TEST_F(RegionTreeTest, InsertionRules)
{
    struct Case {
        const char* what;
        CRgnUnitPtr unit;
        BOOL added;
    };
    const Case cases[] = {
        {"channel without parent", MakeChannel(40, -1, kDevA, 4, QStringLiteral("c")), FALSE},
        {"parent not in the tree", MakeChannel(41, 99, kDevA, 5, QStringLiteral("c")), FALSE},
        {"id already in the tree", MakeRegion(2, -1, QStringLiteral("r")), FALSE},
        {"region without parent", MakeRegion(42, -1, QStringLiteral("三楼")), TRUE},
        {"channel deep down", MakeChannel(43, 2, kDevA, 6, QStringLiteral("c")), TRUE},
        {"null", CRgnUnitPtr(), FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mgr->AddRgnUnit(c.unit), c.added) << c.what;
        if (c.unit && c.unit->GetRgnUnitID() != 2) {
            // A refused unit leaves no rows behind.
            EXPECT_EQ(TestStores().m_ResStore.IsRgnUnitExists(c.unit->GetRgnUnitID()), c.added) << c.what;
            EXPECT_EQ(mgr->IsRgnUnitExist(c.unit->GetRgnUnitID()), c.added) << c.what;
        }
    }
    EXPECT_EQ(mgr->GetRgnUnitType(2), RGNUNIT_REGION);   // the first region 2 stays
    EXPECT_EQ(mgr->GetRgnUnitByID(2)->GetName(), QStringLiteral("大厅"));
    EXPECT_EQ(mgr->GetRgnUnitType(43), RGNUNIT_CHANNEL);
    EXPECT_EQ(mgr->GetRgnUnitType(99), RGNUNIT_NONE);

    // A unit whose rows are already stored is only inserted.
    CRgnUnitRecord rec;
    rec.m_nID = 44;
    rec.m_nType = CRgnUnitRecord::TYPE_CHANNEL;
    rec.m_nParentID = 3;
    rec.m_strName = QStringLiteral("已存");
    rec.m_strDevID = kDevB;
    rec.m_nChanIndex = 7;
    ASSERT_TRUE(TestStores().m_ResStore.AddRgnUnit(&rec));
    EXPECT_TRUE(mgr->LoadRgnUnit(44));
    EXPECT_EQ(mgr->GetRgnUnitByID(44)->GetChannel()->GetName(), QStringLiteral("已存"));
    EXPECT_FALSE(mgr->LoadRgnUnit(45));   // no rows
}

TEST_F(RegionTreeTest, RenameMoveAndDelete)
{
    // Rename: the units, their objects and the store take the names.
    CRgnUnitPtr renamedRegion = MakeRegion(2, 1, QStringLiteral("大堂"), QStringLiteral("新"));
    EXPECT_TRUE(mgr->UpdateRgnUnit(renamedRegion));
    CRgnUnitPtr renamedChan = MakeChannel(31, 3, kDevA, 3, QStringLiteral("后梯"));
    EXPECT_TRUE(mgr->UpdateRgnUnit(renamedChan));
    EXPECT_FALSE(mgr->UpdateRgnUnit(MakeRegion(77, -1, QStringLiteral("x"))));
    CRgnUnitPtr hall = mgr->GetRgnUnitByID(2);
    EXPECT_EQ(hall->GetRegion()->GetName(), QStringLiteral("大堂"));
    EXPECT_EQ(hall->GetRegion()->GetRemark(), QStringLiteral("新"));
    EXPECT_EQ(hall->GetName(), QStringLiteral("大堂"));
    EXPECT_EQ(mgr->GetRgnUnitByID(31)->GetChannel()->GetName(), QStringLiteral("后梯"));
    CRgnUnitRecord rec;
    ASSERT_TRUE(TestStores().m_ResStore.GetRegionUnitByID(2, &rec));
    EXPECT_EQ(rec.m_strName, QStringLiteral("大堂"));
    EXPECT_EQ(rec.m_strRemark, QStringLiteral("新"));

    // Move channel 12 from 一楼 to 二楼: out of the tree and back in under its new parent.
    ASSERT_TRUE(mgr->DelRgnUnitByID(12));
    ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(12, 3, kDevA, 2, QStringLiteral("走廊"))));

    // Delete region 大厅: its subtree leaves memory; only its own rows leave the store.
    ASSERT_TRUE(mgr->DelRgnUnitByID(2));
    EXPECT_FALSE(mgr->IsRgnUnitExist(21));
    EXPECT_FALSE(TestStores().m_ResStore.IsRgnUnitExists(2));
    EXPECT_TRUE(TestStores().m_ResStore.IsRgnUnitExists(21));
    // Deleting an id that is not in the tree still runs the store delete.
    EXPECT_TRUE(mgr->DelRgnUnitByID(12345));

    const std::vector<std::string> expected = {
        "0 1 1 一楼", "1 11 0 门口", "0 3 1 二楼", "1 31 0 后梯", "1 12 0 走廊",
    };
    EXPECT_EQ(DumpTree(), expected);
    EXPECT_EQ(ChanIDs(), (std::vector<int>{11, 31, 12}));

    // The saved file no longer names 21: its rows go at the next start.
    ASSERT_TRUE(Save());
    RestartManager();
    EXPECT_EQ(DumpTree(), expected);
    EXPECT_FALSE(TestStores().m_ResStore.IsRgnUnitExists(21));
}

TEST_F(RegionTreeTest, DeleteThatFailsInTheStoreKeepsTheUnit)
{
    ExecOnStore("DROP TABLE ChanRecord;");
    EXPECT_FALSE(mgr->DelRgnUnitByID(21));
    EXPECT_TRUE(mgr->IsRgnUnitExist(21));
    EXPECT_EQ(DumpTree(), kInitial);
}

TEST_F(RegionTreeTest, RegionNamesAreUniqueAtAnyDepth)
{
    EXPECT_FALSE(mgr->IsRegionNameUnique(QStringLiteral("大厅")));   // nested
    EXPECT_FALSE(mgr->IsRegionNameUnique(QStringLiteral("二楼")));
    EXPECT_TRUE(mgr->IsRegionNameUnique(QStringLiteral("门口")));     // a channel's name
    ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(5, 2, QStringLiteral("Lobby"))));
    EXPECT_FALSE(mgr->IsRegionNameUnique(QStringLiteral("Lobby")));
    EXPECT_TRUE(mgr->IsRegionNameUnique(QStringLiteral("lobby")));
}

TEST_F(RegionTreeTest, StartUpPurgesWhatTheFileNoLongerNames)
{
    ASSERT_TRUE(Save());   // the tree is on file: normal start-ups from here
    std::list<CChanRecordInfo> links = {{kDevB, 1}};
    ASSERT_TRUE(TestStores().m_ResStore.UpdateChanRecord(21, links));

    struct Case {
        const char* what;
        bool writeFile;
        std::string body;
        std::vector<int> kept;   // ids with rows after the start
        size_t links;            // recording links of 21 left
    };
    const std::string decl = "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n";
    const std::vector<int> all = {1, 2, 3, 11, 12, 21, 31};
    const Case cases[] = {
        {"no file", false, "", all, 1},
        {"not XML", true, "<Resources><RegionUnits><RegionUnit", all, 1},
        {"other root", true, decl + "<Other/>", all, 1},
        // Refused before parsing, like an unreadable file.
        {"nested 200,000 levels", true, [] {
             std::string deep = "<Resources><RegionUnits>";
             for (int i = 0; i < 200000; ++i)
                 deep += "<RegionUnit>";
             return deep;
         }(), all, 1},
        // A character reference runs to its ';' for the parser, over the end tags inside it.
        {"nested behind character references", true, [] {
             std::string deep = "<Resources><RegionUnits>";
             for (int i = 0; i < 20000; ++i)
                 deep += "<a><a><a><a><a><a><a><a><a><a>&#</a></a></a></a></a></a></a></a></a></a>#1;";
             return deep;
         }(), all, 1},
        {"larger than 16 MB", true, decl + "<Resources><RegionUnits/></Resources>" + std::string(17 << 20, ' '), all, 1},
        {"part of the tree", true,
         decl + "<Resources><RegionUnits><RegionUnit Name=\"a\" ID=\"1\"><RegionUnit Name=\"b\" ID=\"2\">"
                "<RegionUnit Name=\"c\" ID=\"21\"/></RegionUnit></RegionUnit></RegionUnits></Resources>",
         {1, 2, 21}, 1},
        {"empty RegionUnits", true, decl + "<Resources><RegionUnits/></Resources>", {}, 0},
    };
    for (const Case& c : cases) {
        CRgnUnitManager::DeleteInstance();
        QFile::remove(XmlPath());
        if (c.writeFile)
            WriteXml(c.body);
        CRgnUnitManager::GetInstance();
        for (int id : all) {
            const bool expectKept = std::find(c.kept.begin(), c.kept.end(), id) != c.kept.end();
            EXPECT_EQ(bool(TestStores().m_ResStore.IsRgnUnitExists(id)), expectKept) << c.what << " id " << id;
        }
        std::list<CChanRecordInfo> left;
        TestStores().m_ResStore.GetChanRecord(21, left);
        EXPECT_EQ(left.size(), c.links) << c.what;
    }
    EXPECT_TRUE(ChanIDs().empty());
}

TEST_F(RegionTreeTest, FailedSaveLosesNoMonitoringPoint)
{
    ASSERT_TRUE(Save());
    // A point added after the last good save; then the save fails.
    ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(41, 3, kDevB, 4, QStringLiteral("新点"))));
    const QByteArray before = ReadXml();
    EXPECT_FALSE(mgr->SaveRgnUnitTree(nullptr, CRgnUnitManager::ITEMDATA_UNITID));
    EXPECT_EQ(ReadXml(), before);

    // Next start: the file does not name 41, yet its rows stay.
    RestartManager();
    EXPECT_TRUE(TestStores().m_ResStore.IsRgnUnitExists(41));
    EXPECT_EQ(DumpTree(), kInitial);

    // A save that cannot replace the file is reported to the caller.
    QFile::remove(XmlPath());
    ASSERT_TRUE(QDir().mkpath(XmlPath()));
    EXPECT_FALSE(Save());
    ASSERT_TRUE(QDir(XmlPath()).removeRecursively());

    // Once a save succeeds the file rules again.
    ASSERT_TRUE(Save());
    RestartManager();
    EXPECT_FALSE(TestStores().m_ResStore.IsRgnUnitExists(41));
    EXPECT_EQ(DumpTree(), kInitial);
}

TEST_F(RegionTreeTest, AddWithoutAnUnsavedMarkStoresNothing)
{
    // The mark is a link into a folder that does not exist: it is neither there nor creatable.
    const QString mark = mgr->GetUnsavedMarkPath();
    ASSERT_TRUE(QFile::remove(mark)); // left by the set-up's adds
    ASSERT_TRUE(QFile::link(vpaths::Join(vpaths::DataDir(), QStringLiteral("no-such-folder/mark")), mark));
    ASSERT_FALSE(QFile::exists(mark));

    struct Case {
        const char* what;
        CRgnUnitPtr unit;
        int id;
    };
    const Case cases[] = {
        {"region", MakeRegion(5, 1, QStringLiteral("新区域")), 5},
        {"channel", MakeChannel(41, 3, kDevB, 4, QStringLiteral("新点")), 41},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(mgr->AddRgnUnit(c.unit)) << c.what;
        EXPECT_FALSE(mgr->IsRgnUnitExist(c.id)) << c.what;
        EXPECT_FALSE(TestStores().m_ResStore.IsRgnUnitExists(c.id)) << c.what;
    }
    EXPECT_EQ(DumpTree(), kInitial);

    // Once the mark can be written again the same adds go through and leave it.
    ASSERT_TRUE(QFile::remove(mark));
    for (const Case& c : cases) {
        EXPECT_TRUE(mgr->AddRgnUnit(c.unit)) << c.what;
        EXPECT_TRUE(TestStores().m_ResStore.IsRgnUnitExists(c.id)) << c.what;
        EXPECT_TRUE(QFileInfo(mark).isFile()) << c.what;
    }
}

TEST_F(RegionTreeTest, MonitoringPointDialogTreeIsSavedByChannelLookup)
{
    // Device A is listed (stored); device B is not.
    CDevicePtr devA = CDevicePtr::Adopt(new CDevice);
    devA->SetDevID(kDevA);
    ASSERT_TRUE(CDeviceManager::GetInstance()->AddDevice(devA));

    std::vector<std::unique_ptr<CMonitorNodeItemData>> owned;
    auto node = [&owned](int kind, int parent, int value, const QString& dev, bool payload = true) {
        auto d = std::make_unique<CMonitorNodeItemData>();
        d->nKind = kind;
        d->nParentID = parent;
        if (payload) {
            d->pPayload = std::make_shared<CMonitorNodePayload>();
            d->pPayload->nValue = value;
            d->pPayload->strDevID = dev;
        }
        owned.push_back(std::move(d));
        return QVariant::fromValue(owned.back().get());
    };
    QTreeWidget tree;
    auto add = [&tree](QTreeWidgetItem* parent, const QString& text, const QVariant& data) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, text);
        item->setData(0, Qt::UserRole, data);
        parent ? parent->addChild(item) : tree.addTopLevelItem(item);
        return item;
    };
    QTreeWidgetItem* r1 = add(nullptr, QStringLiteral("一楼"), node(CMonitorNodeItemData::KIND_REGION, -1, 1, {}));
    add(r1, QStringLiteral("门口"), node(CMonitorNodeItemData::KIND_CHANNEL, 1, 1, kDevA.toUpper()));
    add(r1, QStringLiteral("前台"), node(CMonitorNodeItemData::KIND_CHANNEL, 1, 2, kDevB));       // not listed
    add(r1, QStringLiteral("无行"), node(CMonitorNodeItemData::KIND_CHANNEL, 1, 9, kDevA));       // no Channel row
    add(r1, QStringLiteral("无数据"), node(CMonitorNodeItemData::KIND_CHANNEL, 1, 0, {}, false)); // no payload
    add(r1, QStringLiteral("空"), QVariant());
    add(nullptr, QStringLiteral("二楼"), node(CMonitorNodeItemData::KIND_REGION, -1, 3, {}));

    ASSERT_TRUE(mgr->SaveRgnUnitTree(&tree, CRgnUnitManager::ITEMDATA_MONITORNODE));
    const std::string xml = ReadXml().toStdString();
    std::vector<std::string> ids;
    for (size_t pos = 0; (pos = xml.find("ID=\"", pos)) != std::string::npos; pos += 4)
        ids.push_back(xml.substr(pos + 4, xml.find('"', pos + 4) - pos - 4));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "11", "-1", "-1", "-1", "-1", "3"}));

    // At the next start the -1 elements are skipped.
    RestartManager();
    const std::vector<std::string> expected = {"0 1 1 一楼", "1 11 0 门口", "0 3 1 二楼"};
    EXPECT_EQ(DumpTree(), expected);
}

TEST_F(RegionTreeTest, TreeControlFollowsTheFile)
{
    // 2 is unknown (its child 21 is in memory but dropped with it); 31 is named twice.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n<Resources><RegionUnits>"
        "<RegionUnit Name=\"" + vtext::ToGbk(QStringLiteral("一楼")) + "\" ID=\"1\">"
        "<RegionUnit Name=\"x\" ID=\"555\"><RegionUnit Name=\"y\" ID=\"21\"/></RegionUnit>"
        "<RegionUnit Name=\"m\" ID=\"11\"/></RegionUnit>"
        "<RegionUnit Name=\"two\" ID=\"3\"><RegionUnit Name=\"s\" ID=\"31\"/><RegionUnit Name=\"s2\" ID=\"31\"/>"
        "</RegionUnit></RegionUnits></Resources>";
    WriteXml(body);
    QTreeWidget tree;
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("old")}));
    mgr->LoadRgnUnitTree(&tree);
    const std::vector<std::string> expected = {
        "0 1 1 一楼", "1 11 0 m", "0 3 1 two", "1 31 0 s", "1 31 0 s2",
    };
    EXPECT_EQ(DumpControl(tree), expected);

    // Memory holds 31 once after a start from this file.
    RestartManager();
    std::vector<int> ids = ChanIDs();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 31), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 21), 0);   // parent 2 was not loaded

    // A missing file gives an empty control.
    QFile::remove(XmlPath());
    mgr->LoadRgnUnitTree(&tree);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST_F(RegionTreeTest, AutoPlayChannelsAreThoseWithLiveView)
{
    mgr->GetRgnUnitByID(21)->GetChannel()->SetStateBits(CChannel::CHAN_STATE_REALPLAY, TRUE);
    mgr->GetRgnUnitByID(31)->GetChannel()->SetStateBits(CChannel::CHAN_STATE_RECORD, TRUE);
    EXPECT_TRUE(mgr->SaveAutoPlayChannels());
    std::list<int> ids;
    TestStores().m_ResStore.GetAutoPlayChannels(ids);
    EXPECT_EQ(ids, (std::list<int>{21}));
}

} // namespace
