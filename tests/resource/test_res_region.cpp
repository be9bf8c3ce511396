// The region tree page and its dialogs: regions added, edited, moved and deleted, monitoring points
// assigned, renamed and deleted, alarm-recording links, and what the store, the tree file and a
// freshly loaded tree (as the live page loads it) hold after each step, also after a restart.
// Refusals of the store or the file are driven with a failing store and show their texts.
#include "AddRegionDlg.h"
#include "BtnST.h"
#include "MonitorNodeCfgDlg.h"
#include "RecordDVRCfgDlg.h"
#include "RgnUnitCfgDlg.h"
#include "UIMessages.h"
#include "UtilFunction.h"
#include "res_fixture.h"
#include <QComboBox>
#include <QKeyEvent>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include "MaskEdit.h"
#include "log_text.h"

using namespace restest;

namespace {

// The two keys differ in a single character, c against d, so an ordering by device key puts every
// point of the first camera before those of the second.
const QString kDevA = QStringLiteral("0040481a2b3c8000");
const QString kDevB = QStringLiteral("0040481a2b3d8000");   // sorts after kDevA
using Lines = std::vector<std::string>;

// 1 一楼 { 11 (A,1) 门口, 2 大厅 { 21 (B,2) 前台 }, 12 (A,2) 走廊 }, 3 二楼 { 31 (A,3) 楼梯 }
class RegionPage : public ResTest {
protected:
    // Builds the tree sketched above through the manager. Devices come first because points name
    // them by key, and each parent is added before its children.
    void SetUp() override
    {
        ResTest::SetUp();
        AddDevice(kDevA, QStringLiteral("相机A"), 4);
        // Camera B has channels 1 and 2 plus two IP channels. The IP channels carry the numbers 33
        // and 34, as the link test near the end shows.
        AddDevice(kDevB, QStringLiteral("相机B"), 2, 2, QStringLiteral("127.0.0.12"));
        mgr = CRgnUnitManager::GetInstance();
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(1, -1, QStringLiteral("一楼"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(11, 1, kDevA, 1, QStringLiteral("门口"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(2, 1, QStringLiteral("大厅"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(21, 2, kDevB, 2, QStringLiteral("前台"))));
        // 走廊 is added after the hall and its point, so the manager's order (11, 21, 12) differs
        // from the sorted order of the page (11, 12, then the hall). Tests that compare the two
        // orders depend on this.
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(12, 1, kDevA, 2, QStringLiteral("走廊"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(3, -1, QStringLiteral("二楼"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(31, 3, kDevA, 3, QStringLiteral("楼梯"))));
        // The id generator continues after the ids above.
        ExecOnStore("DELETE FROM RgnUnitID_Generator; INSERT INTO RgnUnitID_Generator(RgnUnitID) VALUES(100);");
        // Writes the file from memory and opens the page on it, so every test starts with page,
        // file, memory and store in agreement. The first unit a test creates gets ID 100.
        SaveMemoryAndReopen();
    }
    // The page goes before its host. A Qt widget deletes its children, so the other order could
    // destroy the page while the smart pointer still owns it. Both are gone before the base
    // fixture cleans up.
    void TearDown() override
    {
        page.reset();
        host.reset();
        ResTest::TearDown();
    }
    // Replaces the page with a new one that reads the tree file again. Item and list pointers
    // taken from the earlier page are invalid afterwards, and the tree member is set anew.
    void OpenPage()
    {
        page.reset();
        host = std::make_unique<QWidget>();
        // The fixed size leaves empty space below the last tree item and the last list row. The
        // right-click tests aim there, a few pixels above the bottom edge.
        host->resize(1000, 600);
        page = std::make_unique<CRgnUnitCfgDlg>();
        ASSERT_TRUE(page->Create(host.get()));
        page->setGeometry(0, 0, 1000, 600);
        host->show();
        page->show();
        tree = page->m_treeRgnUnit;
        tree->expandAll();
    }
    // Adds a unit and, by recursion, everything below it, in the manager's order. Each item
    // carries its unit ID under Qt::UserRole.
    static void AddItems(const CRgnUnitPtr& unit, QTreeWidget& t, QTreeWidgetItem* parent)
    {
        auto* item = new QTreeWidgetItem(QStringList{unit->GetName()});
        item->setData(0, Qt::UserRole, unit->GetRgnUnitID());
        // Once attached, the item belongs to the tree, so a tree on the stack frees all of its
        // items when it goes out of scope.
        parent ? parent->addChild(item) : t.addTopLevelItem(item);
        // A monitoring point has no region object, so the pointer is null and the recursion ends
        // there.
        if (CRegionPtr region = unit->GetRegion()) {
            for (const CRgnUnitPtr& child : region->GetChildren())
                AddItems(child, t, item);
        }
    }
    void FillFromMemory(QTreeWidget& t)
    {
        for (const CRgnUnitPtr& top : CRgnUnitManager::GetInstance()->GetTopLevelUnits())
            AddItems(top, t, nullptr);
    }
    // Makes a unit the current tree item. Callers read the list straight afterwards, so the page
    // has to fill it during this call. The assertion leaves this helper but not the test that
    // called it.
    void Select(int id)
    {
        QTreeWidgetItem* item = page->FindTreeItemByID(id);
        ASSERT_NE(item, nullptr) << id;
        tree->setCurrentItem(item);
    }
    // Selects list rows by unit ID, looking it up in column 0. The order of the IDs does not
    // matter, and an ID that is not listed is skipped silently, so a test that depends on the
    // number of rows should check it.
    void SelectRows(std::initializer_list<int> ids)
    {
        QTableWidget* list = page->m_listMonitorNode;
        list->clearSelection();
        for (int row = 0; row < list->rowCount(); ++row) {
            const int id = list->item(row, 0)->data(Qt::UserRole).toInt();
            // Selects columns 0 to 5, the full width of a row. Ranges add up, which is why the old
            // selection is cleared before the loop.
            if (std::find(ids.begin(), ids.end(), id) != ids.end())
                list->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, 5), true);
        }
    }
    // The page's tree, the file (as the live page loads and sorts it), the manager's memory and
    // the store agree; and again after a restart of both managers.
    void ExpectAgreement(const Lines& expected)
    {
        // Expected lines hold two blanks per level, then the ID and the name, in sorted page
        // order. The page and the file must match that order exactly. The live manager keeps the
        // order of creation, so its lines are sorted before they are compared.
        EXPECT_EQ(DumpControl(*tree), expected) << "page tree";
        EXPECT_EQ(LiveTree(), expected) << "file";
        EXPECT_EQ(Sorted(DumpMemory()), Sorted(expected)) << "memory";
        for (int id : AllIDs(expected))
            EXPECT_TRUE(theApp.m_ResStore.IsRgnUnitExists(id)) << id;
        // Together with the check of each ID, the equal count rules out leftover rows: the store
        // holds these units and no others.
        EXPECT_EQ(StoreUnitCount(), int(expected.size()));
        // From here until the pointer is fetched again below, mgr points to a deleted object. The
        // next GetInstance() call, inside LiveTree(), creates a new manager that has nothing from
        // the old one's memory.
        CRgnUnitManager::DeleteInstance();
        EXPECT_EQ(LiveTree(), expected) << "after a restart";
        // Here the order counts too: a fresh manager must come up in the order of the file, not in
        // the order of creation.
        EXPECT_EQ(DumpMemory(), expected) << "memory after a restart";
        mgr = CRgnUnitManager::GetInstance();
    }
    // Writes the manager's tree to the file and reopens the page on it.
    void SaveMemoryAndReopen()
    {
        // A temporary tree carries the units from memory to the file. It is sorted first with the
        // page's own comparison, so the file is written in the order the page shows.
        QTreeWidget t;
        FillFromMemory(t);
        CUtilFunction::SortRgnUnitTree(&t, &CRgnUnitCfgDlg::CompareRgnUnit);
        ASSERT_TRUE(mgr->SaveRgnUnitTree(&t, CRgnUnitManager::ITEMDATA_UNITID));
        OpenPage();
    }
    // Takes the lines by value, so sorting leaves the caller's list as it was.
    static Lines Sorted(Lines lines)
    {
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Loads the tree file into a temporary tree and sorts it with the page's comparison. This
    // shows what a newly opened page would display without touching the open one.
    static Lines LiveTree()
    {
        QTreeWidget t;
        CRgnUnitManager::GetInstance()->LoadRgnUnitTree(&t);
        CUtilFunction::SortRgnUnitTree(&t, &CRgnUnitCfgDlg::CompareRgnUnit);
        return DumpControl(t);
    }
    static std::vector<int> AllIDs(const Lines& lines)
    {
        std::vector<int> ids;
        // stoi skips the leading blanks and stops at the first character that is no digit, so "
        // 21 前台" gives 21.
        for (const std::string& l : lines)
            ids.push_back(std::stoi(l));
        return ids;
    }
    static int StoreUnitCount()
    {
        // Counts through a connection of its own, so the result is what the database file holds
        // and not what the application remembers. Regions and points are both counted: the initial
        // tree gives 7.
        CSqliteDb db;
        db.Open(vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db")));
        return db.ExecScalar("SELECT COUNT(*) FROM RegionUnit;");
    }
    static int LinkCount(int chanID)
    {
        std::list<CChanRecordInfo> links;
        theApp.m_ResStore.GetChanRecord(chanID, links);
        return int(links.size());
    }
    QStringList ListColumn(int col) const
    {
        QStringList out;
        for (int row = 0; row < page->m_listMonitorNode->rowCount(); ++row)
            out << page->m_listMonitorNode->item(row, col)->text();
        return out;
    }

    // Fetched again after each simulated restart. A test that keeps its own copy across
    // ExpectAgreement() would hold a dead pointer.
    CRgnUnitManager* mgr = nullptr;
    // Declared before the page, so the page is destroyed first even when TearDown() has not
    // released them.
    std::unique_ptr<QWidget> host;
    std::unique_ptr<CRgnUnitCfgDlg> page;
    // Belongs to the page and is valid until the page is opened again or released.
    QTreeWidget* tree = nullptr;
};

// The fixture's tree in page order: inside a region the points come first, so 12 stands before the
// hall although it was created later.
const Lines kInitial = {
    "1 一楼", "  11 门口", "  12 走廊", "  2 大厅", "    21 前台", "3 二楼", "  31 楼梯",
};

// Fills the region editor and presses OK (and Cancel afterwards when it stays open).
void FillRegionEditor(const QString& name, const QString& remark, bool cancelIfOpen = true)
{
    // The handler is registered before the command that opens the dialog and runs after this
    // function has returned. It therefore copies the texts; references to the parameters would
    // dangle by then.
    OnWindow<CAddRegionDlg>([=](CAddRegionDlg* dlg) {
        dlg->m_edtRegionName->setText(name);
        dlg->m_edtRegionRemark->setPlainText(remark);
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        // A refused OK leaves the dialog open. Cancel then ends it, because otherwise the page
        // command that opened it would not return.
        if (cancelIfOpen && dlg->isVisible())
            dlg->EndDialog(IDCANCEL);
    });
}

} // namespace

TEST_F(RegionPage, SortsPointsBeforeRegionsByDeviceThenChannelAndListsTheWholeSubtree)
{
    ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(4, 3, QStringLiteral("夹层"))));
    ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(32, 3, kDevA, 1, QStringLiteral("x"))));
    // A negative result puts a before b, a positive one puts it after, and 0 leaves their order as
    // it is. Unit 32 repeats the device and channel of unit 11 to reach the equal case.
    struct Case {
        int a, b;
        int result;
    };
    const Case cases[] = {
        {11, 2, -1}, {2, 11, 1},     // a point before a region
        {1, 3, 0}, {3, 1, 0},        // regions keep their order
        {11, 21, -1}, {21, 11, 1},   // by device key
        {12, 11, 1}, {11, 12, -1},   // same device: by channel number
        {11, 32, 0},                 // same device and channel
        {11, 999, 0}, {999, 2, 0},   // a missing unit
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRgnUnitCfgDlg::CompareRgnUnit(c.a, c.b, 0), c.result) << c.a << " vs " << c.b;
    // The comparison looks both units up by ID. An unchanged count shows that it gives back each
    // reference it takes; a leak here would grow with every sort.
    CRgnUnitPtr unit = mgr->GetRgnUnitByID(11);
    const LONG refs = unit->GetRefCount();
    CRgnUnitCfgDlg::CompareRgnUnit(11, 21, 0);
    EXPECT_EQ(unit->GetRefCount(), refs);

    // The page shows the points of the first floor before its hall.
    EXPECT_EQ(DumpControl(*tree), kInitial);
    Select(1);
    // Column 0 is a running row number, not the unit ID. The IDs are checked further down.
    EXPECT_EQ(ListColumn(0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(ListColumn(1), (QStringList{"门口", "前台", "走廊"}));   // the model's order, whole subtree
    // This column names the region that directly holds the point, so 前台 shows the hall even though
    // the first floor is selected.
    EXPECT_EQ(ListColumn(2), (QStringList{"一楼", "大厅", "一楼"}));
    EXPECT_EQ(ListColumn(3), (QStringList{"127.0.0.11", "127.0.0.12", "127.0.0.11"}));
    EXPECT_EQ(ListColumn(4), (QStringList{"8000", "8000", "8000"}));
    EXPECT_EQ(ListColumn(5), (QStringList{"1", "2", "2"}));
    EXPECT_EQ(page->GetListUnitIDs(), (std::vector<int>{11, 21, 12}));
    // A selected point gives a list of one row, the point itself.
    Select(21);
    EXPECT_EQ(page->GetListUnitIDs(), std::vector<int>{21});

    // A point whose device is gone is not listed.
    ASSERT_TRUE(CDeviceManager::GetInstance()->DelDeviceByID(kDevB));
    // The current item was 21, so selecting the first floor again makes the page build the list
    // anew, now without the device of 21.
    Select(1);
    EXPECT_EQ(page->GetListUnitIDs(), (std::vector<int>{11, 12}));
}

TEST_F(RegionPage, AddsRegionsUnderTheSelectedRegionOrAtTheTop)
{
    // Under the selected region; blanks around the name are not stored.
    Select(2);
    // The name is given with blanks on both sides and is expected as 吧台 in the page, the file and
    // memory.
    FillRegionEditor(QStringLiteral("  吧台 "), QStringLiteral("靠窗"));
    page->OnAddRegion();
    ASSERT_NE(page->FindTreeItemByID(100), nullptr);
    EXPECT_EQ(mgr->GetRgnUnitByID(100)->GetRegion()->GetRemark(), QStringLiteral("靠窗"));
    // The new region takes ID 100 from the generator and stands behind 21, because points come
    // before regions at each level.
    ExpectAgreement({"1 一楼", "  11 门口", "  12 走廊", "  2 大厅", "    21 前台", "    100 吧台", "3 二楼",
                     "  31 楼梯"});

    // A monitoring point selected: the editor offers "无" and the region goes to the top.
    Select(31);
    OnWindow<CAddRegionDlg>([](CAddRegionDlg* dlg) {
        EXPECT_EQ(dlg->m_cmbParentRegion->currentText(), QStringLiteral("无"));
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("添加区域"));
        dlg->m_edtRegionName->setText(QStringLiteral("三楼"));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    page->OnAddRegion();
    // A parent ID of -1 marks a unit at the top level.
    EXPECT_EQ(mgr->GetRgnUnitByID(101)->GetParentRgnID(), -1);

    // A right click on empty space clears the selection and offers only "添加区域" at the top.
    page->OnRclickTree(QPoint(5, tree->viewport()->height() - 3));
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    QMenu* popup = page->GetPopup(CRgnUnitCfgDlg::POPUP_GLOBAL);
    EXPECT_TRUE(WaitFor([&] { return popup->isVisible(); }));
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(popup->actions()[0]->text(), QStringLiteral("添加区域"));
    FillRegionEditor(QStringLiteral("四楼"), QString());
    // The handler for the editor is already registered, so the action can be triggered directly.
    // It opens the editor, fills it and returns here once the dialog is closed.
    popup->actions()[0]->trigger();
    popup->hide();
    // Point 31 was selected before the right click. The parent -1 shows that the cleared selection
    // decides, not the earlier one.
    EXPECT_EQ(mgr->GetRgnUnitByID(102)->GetParentRgnID(), -1);
    ExpectAgreement({"1 一楼", "  11 门口", "  12 走廊", "  2 大厅", "    21 前台", "    100 吧台", "3 二楼",
                     "  31 楼梯", "101 三楼", "102 四楼"});
    // None of the three successful additions may bring up a message.
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}

TEST_F(RegionPage, TheRegionEditorRefusesEmptyAndTakenNamesAndKeepsTheParentWhenEditing)
{
    struct Case {
        bool modify;
        QString name;
        QString text;   // empty: accepted
    };
    // The cases run in order on the same data. The last one renames 大厅 to 餐厅, so the cases that
    // need the old name must stay before it.
    const Case cases[] = {
        {false, QStringLiteral("   "), QStringLiteral("添加区域失败(失败原因:区域名称不能为空)")},
        {false, QStringLiteral("大厅"), QStringLiteral("添加区域失败(失败原因:区域'大厅'已存在)")},   // nested
        {false, QStringLiteral("Lobby"), QString()},
        {true, QString(), QStringLiteral("修改区域失败(失败原因:区域名称不能为空)")},
        {true, QStringLiteral("二楼"), QStringLiteral("修改区域失败(失败原因:区域'二楼'已存在)")},
        {true, QStringLiteral("大厅"), QString()},   // its own name
        {true, QStringLiteral("餐厅"), QString()},
    };
    for (const Case& c : cases) {
        m_boxes.Clear();
        CAddRegionDlg dlg;
        if (c.modify) {
            // Unit and edit mode are set before the dialog is initialised, because the title, the
            // parent box and its disabled state depend on them.
            dlg.SetRgnUnit(mgr->GetRgnUnitByID(2));
            dlg.m_bModify = TRUE;
        }
        dlg.EnsureInitDialog();
        if (c.modify) {
            EXPECT_EQ(dlg.windowTitle(), QStringLiteral("编辑区域"));
            EXPECT_FALSE(dlg.m_cmbParentRegion->isEnabled());
            EXPECT_EQ(dlg.m_cmbParentRegion->currentText(), QStringLiteral("一楼"));
        }
        dlg.m_edtRegionName->setText(c.name);
        // The dialog is shown without a modal loop and OK is called directly. After a refusal the
        // result is still 0; an accepted name sets it to IDOK.
        dlg.show();
        dlg.OnOK();
        EXPECT_EQ(BoxTexts(m_boxes), c.text.isEmpty() ? QStringList() : QStringList{c.text}) << c.name.toStdString();
        EXPECT_EQ(dlg.result(), c.text.isEmpty() ? IDOK : 0) << c.name.toStdString();
        if (!c.text.isEmpty()) {
            // A refusal is written to the log with the same text as the message.
            EXPECT_TRUE(testlog::LogText().contains(c.text));
        }
    }
    // The accepted rename is already in memory, and the region still lies under the first floor.
    EXPECT_EQ(mgr->GetRgnUnitByID(2)->GetName(), QStringLiteral("餐厅"));
    EXPECT_EQ(mgr->GetRgnUnitByID(2)->GetParentRgnID(), 1);

    // 17 Chinese characters do not fit in 32 bytes; 16 do.
    CAddRegionDlg dlg;
    dlg.EnsureInitDialog();
    dlg.m_edtRegionName->setFocus();
    // The characters are typed one by one, so the limit acts during input. At two bytes a
    // character, 16 fill the 32 bytes exactly and the 17th would need 34, so it is dropped.
    for (int i = 0; i < 17; ++i) {
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x4E00)));
        QCoreApplication::sendEvent(dlg.m_edtRegionName, &typed);
    }
    EXPECT_EQ(dlg.m_edtRegionName->text().size(), 16);
}

TEST_F(RegionPage, EditingARegionRenamesItsItemTheFileAndTheListsRegionNames)
{
    Select(2);
    OnWindow<CAddRegionDlg>([](CAddRegionDlg* dlg) {
        EXPECT_EQ(dlg->m_edtRegionName->text(), QStringLiteral("大厅"));
        dlg->m_edtRegionName->setText(QStringLiteral("餐厅"));
        dlg->m_edtRegionRemark->setPlainText(QStringLiteral("二号"));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    page->OnModifyRegion();
    // The list still shows the one point of region 2. Its region column must change without a new
    // selection.
    EXPECT_EQ(ListColumn(2), QStringList{"餐厅"});
    EXPECT_EQ(mgr->GetRgnUnitByID(2)->GetRegion()->GetRemark(), QStringLiteral("二号"));
    ExpectAgreement({"1 一楼", "  11 门口", "  12 走廊", "  2 餐厅", "    21 前台", "3 二楼", "  31 楼梯"});
}

// The point buttons carry the 90 x 20 pictures they share with the blacklist toolbar; each caption,
// the six characters of "报警录像关联" too, lies whole inside its button after the picture's glyph.
TEST_F(RegionPage, ThePointButtonsShowTheirCaptionsWhole)
{
    for (CButtonST* b : {page->m_btnCfgMonitorNode, page->m_btnModifyMonitorNode, page->m_btnDelMonitorNode,
                         page->m_btnRecordDVRCfg}) {
        const std::string what = b->GetCaptionText().toStdString();
        EXPECT_EQ(b->size(), QSize(90, 20)) << what;
        const QRect caption = b->GetCaptionRect();
        // The caption has to start at pixel 20 or later, to clear the glyph, and end by pixel 88
        // of 90, which leaves at most 68 pixels for the text.
        EXPECT_GE(caption.left(), 20) << what;
        EXPECT_LE(caption.left() + caption.width(), b->width() - 2) << what;
        EXPECT_TRUE(b->rect().contains(caption)) << what;
    }
}

TEST_F(RegionPage, CommandsWithoutTheirSelectionSayWhatIsMissing)
{
    struct Case {
        void (CRgnUnitCfgDlg::*command)();
        int selected;   // -1: nothing
        QString text;
    };
    const Case cases[] = {
        {&CRgnUnitCfgDlg::OnModifyRegion, -1, QStringLiteral("请先选择要操作的区域节点")},
        {&CRgnUnitCfgDlg::OnDelRegion, 11, QStringLiteral("请先选择要操作的区域节点")},
        {&CRgnUnitCfgDlg::OnCfgMonitorNode, 11, QStringLiteral("请选择要添加监控点的区域")},
        {&CRgnUnitCfgDlg::OnModifyMonitorNode, -1, QStringLiteral("请先选择要操作的监控点")},
        {&CRgnUnitCfgDlg::OnDelMonitorNode, 2, QStringLiteral("请先选择要操作的监控点")},   // no row selected
        {&CRgnUnitCfgDlg::OnRecordDVRCfg, 3, QStringLiteral("请先选择要操作的监控点")},
    };
    for (const Case& c : cases) {
        m_boxes.Clear();
        // clearSelection() leaves Qt's current item in place. The fourth case follows one that
        // made point 11 current, so a command that looked at the current item would find a point
        // there and miss the message.
        tree->clearSelection();
        if (c.selected >= 0)
            Select(c.selected);
        // Selecting a tree item fills the list. Clearing its rows makes sure that a command finds
        // no point through the list either.
        page->m_listMonitorNode->clearSelection();
        (page.get()->*c.command)();
        EXPECT_EQ(BoxTexts(m_boxes), QStringList{c.text});
    }
    ExpectAgreement(kInitial);
}

TEST_F(RegionPage, DeletingARegionAsksOnceAndTakesItsWholeSubtreeWithStoreRows)
{
    // The link belongs to a point two levels below the deleted region, so its removal shows that
    // the deletion cleans up at every depth.
    ASSERT_TRUE(theApp.m_ResStore.UpdateChanRecord(21, {{kDevB, 1}}));
    Select(1);
    // Answers are queued before the command, because the command waits for the reply to its
    // question.
    m_boxes.QueueAnswer(IDOK);
    page->OnDelRegion();
    // Five units go, but there is a single question. The text names the child nodes because the
    // region has some.
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("当前区域节点（一楼）含有子节点，是否继续删除？")});
    EXPECT_EQ(m_boxes.Boxes()[0].type, UINT(MB_OKCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(page->m_listMonitorNode->rowCount(), 0);
    EXPECT_EQ(LinkCount(21), 0);
    ExpectAgreement({"3 二楼", "  31 楼梯"});

    // A region without children is asked about by name; Cancel keeps it.
    ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(5, -1, QStringLiteral("空区"))));
    // Region 5 was added behind the page's back, so the file is rewritten and the page opened
    // again before the region can be selected.
    SaveMemoryAndReopen();
    Select(5);
    m_boxes.Clear();
    m_boxes.QueueAnswer(IDCANCEL);
    page->OnDelRegion();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("确定删除区域'空区'吗?")});
    EXPECT_NE(mgr->GetRgnUnitByID(5), nullptr);
}

TEST_F(RegionPage, DeletingSelectedPointsAsksForEachAndACancelKeepsThatPoint)
{
    Select(1);
    SelectRows({11, 21, 12});
    ASSERT_EQ(page->GetSelectedListUnitIDs().size(), 3u);
    // Answers are used up in the order of the rows: 11 is deleted, 21 is kept, 12 is deleted.
    // Removing 11 moves the later rows up, and still both must get their question.
    m_boxes.QueueAnswer(IDOK);
    m_boxes.QueueAnswer(IDCANCEL);
    m_boxes.QueueAnswer(IDOK);
    page->OnDelMonitorNode();
    EXPECT_EQ(BoxTexts(m_boxes), (QStringList{QStringLiteral("确定要删除监控点'门口'吗?"),
                                            QStringLiteral("确定要删除监控点'前台'吗?"),
                                            QStringLiteral("确定要删除监控点'走廊'吗?")}));
    EXPECT_EQ(page->GetListUnitIDs(), std::vector<int>{21});
    ExpectAgreement({"1 一楼", "  2 大厅", "    21 前台", "3 二楼", "  31 楼梯"});

    // A point selected in the tree: one question, then the point goes.
    OpenPage();
    Select(31);
    // No answer is queued for the question below, yet the point is deleted: without a queued
    // answer the recorded box counts as confirmed.
    m_boxes.Clear();
    page->OnDelMonitorNode();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("确定要删除监控点'楼梯'吗?")});
    ExpectAgreement({"1 一楼", "  2 大厅", "    21 前台", "3 二楼"});
}

TEST_F(RegionPage, TheListMenuOffersWhatTheRowsAllowAndDeleteAllAsksOnce)
{
    Select(1);
    QMenu* popup = page->GetPopup(CRgnUnitCfgDlg::POPUP_NODE_LIST);
    // An ID that is not in the menu reads as disabled, so the two negative checks below would also
    // pass if the entry were removed.
    auto enabled = [popup](int id) {
        for (QAction* a : popup->actions()) {
            if (GetCtrlId(a) == id)
                return a->isEnabled();
        }
        return false;
    };
    QTableWidget* list = page->m_listMonitorNode;
    SelectRows({11});
    // Clicks in the middle of the first row, which belongs to point 11, the selected one.
    page->OnRclickList(list->visualItemRect(list->item(0, 1)).center());
    EXPECT_TRUE(enabled(CRgnUnitCfgDlg::ID_LIST_DEL_MONITOR_NODE));
    EXPECT_TRUE(enabled(CRgnUnitCfgDlg::ID_LIST_DEL_ALL));
    EXPECT_TRUE(enabled(CRgnUnitCfgDlg::ID_LIST_RECORD_DVR_CFG));
    popup->hide();
    SelectRows({11, 12});
    page->OnRclickList(QPoint(5, list->viewport()->height() - 3));   // below the rows
    EXPECT_FALSE(enabled(CRgnUnitCfgDlg::ID_LIST_DEL_MONITOR_NODE));
    EXPECT_FALSE(enabled(CRgnUnitCfgDlg::ID_LIST_RECORD_DVR_CFG));
    popup->hide();

    page->OnDelAllMonitorNodes();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("确定删除所有监控点吗?")});
    // "All" means every point listed for the selected region. 前台 goes with the nested hall, while
    // 楼梯 on the second floor stays.
    EXPECT_EQ(list->rowCount(), 0);
    ExpectAgreement({"1 一楼", "  2 大厅", "3 二楼", "  31 楼梯"});
}

TEST_F(RegionPage, RenamingAPointRefusesAnEmptyNameAndAcceptsATakenOne)
{
    Select(1);
    SelectRows({12});
    OnWindow<CModifyChanNodeDlg>([this](CModifyChanNodeDlg* dlg) {
        EXPECT_EQ(dlg->m_edtNodeName->text(), QStringLiteral("走廊"));
        // One run of the dialog makes both attempts: the empty name keeps it open, and the second
        // name is entered in the same window.
        dlg->m_edtNodeName->setText(QString());
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("监控点名称不能为空")});
        EXPECT_TRUE(dlg->isVisible());
        dlg->m_edtNodeName->setText(QStringLiteral("门口"));   // another point's name
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    page->OnModifyMonitorNode();
    // Two points may share a name, unlike regions, because they are told apart by ID. The third
    // row is point 12.
    EXPECT_EQ(ListColumn(1), (QStringList{"门口", "前台", "门口"}));
    ExpectAgreement({"1 一楼", "  11 门口", "  12 门口", "  2 大厅", "    21 前台", "3 二楼", "  31 楼梯"});
}

// ---------------------------------------------------------------------------------------------
// Refusals of the store and the file

TEST_F(RegionPage, RefusedRegionChangesAreShownAndLeaveTreeStoreAndFileAgreeing)
{
    // A rename the store refuses: the dialog stays open, the old name and remark stay in memory.
    ASSERT_TRUE(mgr->UpdateRgnUnit(MakeRegion(2, 1, QStringLiteral("大厅"), QStringLiteral("旧备注"))));
    // The failure is installed after the old remark has been stored; in the other order this
    // preparation would itself be refused.
    FailStoreOn("Region", "UPDATE");
    Select(2);
    FillRegionEditor(QStringLiteral("餐厅"), QStringLiteral("新备注"));
    page->OnModifyRegion();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("修改区域失败(失败原因:数据操作出错)")});
    // The unit and its region object each return a name, so both are checked. A rename that
    // changed one before the store refused would show up here.
    EXPECT_EQ(mgr->GetRgnUnitByID(2)->GetName(), QStringLiteral("大厅"));
    EXPECT_EQ(mgr->GetRgnUnitByID(2)->GetRegion()->GetName(), QStringLiteral("大厅"));
    EXPECT_EQ(mgr->GetRgnUnitByID(2)->GetRegion()->GetRemark(), QStringLiteral("旧备注"));
    ExpectAgreement(kInitial);

    // An add the store refuses.
    m_boxes.Clear();
    FailStoreOn("Region", "INSERT");
    Select(1);
    FillRegionEditor(QStringLiteral("吧台"), QString());
    page->OnAddRegion();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("添加区域失败(失败原因:数据操作出错)")});
    ExpectAgreement(kInitial);
    HealStore();

    // A delete the store refuses halfway: what went is gone everywhere, what stayed is still
    // everywhere, and the file says so.
    m_boxes.Clear();
    FailStoreOn("RegionUnit", "DELETE");
    // Replaces the general failure by one that strikes unit 2 alone. ABORT undoes just the refused
    // statement, so a deletion made before it stays.
    ExecOnStore("DROP TRIGGER fail_DELETE_RegionUnit;"
                "CREATE TRIGGER fail_DELETE_RegionUnit BEFORE DELETE ON RegionUnit WHEN OLD.RgnUnitID = 2 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    Select(1);
    m_boxes.QueueAnswer(IDOK);
    page->OnDelRegion();
    // The question comes first, then the error after the work has begun.
    EXPECT_EQ(BoxTexts(m_boxes), (QStringList{QStringLiteral("当前区域节点（一楼）含有子节点，是否继续删除？"),
                                            QStringLiteral("删除区域失败(失败原因:数据操作出错)")}));
    // 21 goes before its parent 2, whose deletion is refused and ends the operation. Points 11 and
    // 12 are still there, so the deletion must reach the hall before the first floor's own points.
    ExpectAgreement({"1 一楼", "  11 门口", "  12 走廊", "  2 大厅", "3 二楼", "  31 楼梯"});
}

TEST_F(RegionPage, ARegionTheTreeFileCannotTakeIsNotAdded)
{
    // The file's place is taken by a folder: nothing can be written there.
    QFile::remove(TreeFilePath());
    // With a directory of that name in place, opening the path for writing fails. Store and memory
    // still work, so the failure comes from the file alone.
    ASSERT_TRUE(QDir().mkpath(TreeFilePath()));
    Select(1);
    FillRegionEditor(QStringLiteral("吧台"), QString());
    page->OnAddRegion();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("添加区域失败(失败原因:保存区域树文件失败)")});
    // The new region must be taken back everywhere: no item in the page, no unit in memory and no
    // row in the store under ID 100, the next ID of the generator.
    EXPECT_EQ(page->FindTreeItemByID(100), nullptr);
    EXPECT_EQ(mgr->GetRgnUnitByID(100), nullptr);
    EXPECT_FALSE(theApp.m_ResStore.IsRgnUnitExists(100));
    // Removes the folder so that it does not stay behind at the path of the tree file.
    QDir(TreeFilePath()).removeRecursively();
}

TEST_F(RegionPage, RefusedPointChangesAreShownAndKeepTheOldState)
{
    // Rename refused: the dialog stays open and the point keeps its name.
    FailStoreOn("Channel", "UPDATE");
    Select(11);
    OnWindow<CModifyChanNodeDlg>([](CModifyChanNodeDlg* dlg) {
        dlg->m_edtNodeName->setText(QStringLiteral("正门"));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        EXPECT_TRUE(dlg->isVisible());
        // The dialog is still open after the refusal and has to be ended here for
        // OnModifyMonitorNode() to return.
        dlg->EndDialog(IDCANCEL);
    });
    page->OnModifyMonitorNode();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("修改监控点失败(失败原因:数据操作出错)")});
    EXPECT_EQ(mgr->GetRgnUnitByID(11)->GetName(), QStringLiteral("门口"));
    // The unit and its channel object both return the name, and neither may have changed.
    EXPECT_EQ(mgr->GetRgnUnitByID(11)->GetChannel()->GetName(), QStringLiteral("门口"));

    // Delete refused: the point stays in the tree, the list, the store and the file.
    m_boxes.Clear();
    FailStoreOn("Channel", "DELETE");
    Select(1);
    SelectRows({11, 12});
    page->OnDelMonitorNode();
    // Questions come before the error, so just the last text is compared.
    EXPECT_EQ(BoxTexts(m_boxes).last(), QStringLiteral("删除监控点失败(失败原因:数据操作出错)"));
    EXPECT_EQ(page->GetListUnitIDs(), (std::vector<int>{11, 21, 12}));
    ExpectAgreement(kInitial);
}

// ---------------------------------------------------------------------------------------------
// Monitoring point assignment

namespace {

// Returns the first item with exactly this text, from the top down, or null. Channel names repeat
// between devices, so a caller must know that the wanted one comes first at that moment.
QTreeWidgetItem* FindItem(QTreeWidget* t, const QString& text)
{
    for (QTreeWidgetItemIterator it(t); *it; ++it) {
        if ((*it)->text(0) == text)
            return *it;
    }
    return nullptr;
}

// A left click on the item's check box, as the operator makes it.
void ClickCheckBox(QTreeWidget* t, QTreeWidgetItem* item)
{
    ASSERT_NE(item, nullptr);
    // The box is measured in viewport coordinates, so the item has to be scrolled into view first.
    // An empty rectangle would mean there is nothing to click.
    t->scrollToItem(item);
    const QRect box = CUtilFunction::GetTreeCheckBoxRect(t, item);
    ASSERT_FALSE(box.isEmpty());
    // Item views receive mouse events on their viewport, so the click goes there and not to the
    // tree widget itself.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

// Lists an item tree as text, two blanks per level, without unit IDs: channels that are no points
// yet have none.
Lines DumpTexts(QTreeWidget* t)
{
    Lines out;
    for (QTreeWidgetItemIterator it(t); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        out.push_back(std::string(size_t(depth) * 2, ' ') + (*it)->text(0).toStdString());
    }
    return out;
}

} // namespace

TEST_F(RegionPage, AssigningChannelsOfSeveralDevicesStoresTheDifferenceOnOK)
{
    const QString a4 = QStringLiteral("相机A ( 通道4 )");
    Select(3);
    OnWindow<CMonitorNodeCfgDlg>([&](CMonitorNodeCfgDlg* dlg) {
        // Only channels that are no point yet; the chosen region is preselected.
        EXPECT_EQ(DumpTexts(dlg->m_treeDev), (Lines{"相机A", "  通道4", "相机B", "  通道1", "  IP通道1", "  IP通道2"}));
        EXPECT_EQ(dlg->m_cmbRegion->currentText(), QStringLiteral("二楼"));
        // A checked device goes with all its channels and leaves the left side.
        ClickCheckBox(dlg->m_treeDev, FindItem(dlg->m_treeDev, QStringLiteral("相机B")));
        // By now the device is checked with its three free channels. One press of the add button
        // moves them together with channel 4 of camera A.
        ClickCheckBox(dlg->m_treeDev, FindItem(dlg->m_treeDev, QStringLiteral("通道4")));
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_ADD)->click();
        // A device with no free channel left disappears as well, so the left side is empty.
        EXPECT_TRUE(dlg->m_treeDev->topLevelItemCount() == 0);
        EXPECT_EQ(DumpTexts(dlg->m_treeNode),
                  (Lines{"一楼", "  门口", "  走廊", "  大厅", "    前台", "二楼", "  楼梯", "  相机A ( 通道4 )",
                         "  相机B ( 通道1 )", "  相机B ( IP通道1 )", "  相机B ( IP通道2 )"}));
        // A point taken back to the left and given back to the same region is unchanged on OK.
        ClickCheckBox(dlg->m_treeNode, FindItem(dlg->m_treeNode, QStringLiteral("门口")));
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_REMOVE)->click();
        // On the left the point appears again as a plain channel under its device, not under its
        // own name 门口.
        EXPECT_EQ(DumpTexts(dlg->m_treeDev), (Lines{"相机A", "  通道1"}));
        // The point must go back to the region it came from. Given to the second floor, which is
        // still chosen, it would count as moved.
        dlg->m_cmbRegion->setCurrentIndex(dlg->m_cmbRegion->findText(QStringLiteral("一楼")));
        // Camera B has no free channel at this moment, so the first 通道1 found is that of camera A.
        ClickCheckBox(dlg->m_treeDev, FindItem(dlg->m_treeDev, QStringLiteral("通道1")));
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_ADD)->click();
        // The point 前台 moves from the hall to the first floor.
        ClickCheckBox(dlg->m_treeNode, FindItem(dlg->m_treeNode, QStringLiteral("前台")));
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_REMOVE)->click();
        // Camera A's channel 2 is still assigned as 走廊, so this text finds the channel of 前台 on
        // camera B.
        ClickCheckBox(dlg->m_treeDev, FindItem(dlg->m_treeDev, QStringLiteral("通道2")));
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_ADD)->click();
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    // Both links are stored before the dialog opens. The one on the unchanged point 11 must
    // survive, and the one on the moved point 21 must go.
    ASSERT_TRUE(theApp.m_ResStore.UpdateChanRecord(11, {{kDevB, 1}}));
    ASSERT_TRUE(theApp.m_ResStore.UpdateChanRecord(21, {{kDevA, 4}}));
    page->OnCfgMonitorNode();
    // The page reloads on the dialog's message and selects the region again.
    EXPECT_TRUE(WaitFor([&] { return page->GetListUnitIDs().size() == 5; }));
    // The five listed points are 楼梯 and the four new ones of the second floor, and that floor is
    // the current item again.
    EXPECT_EQ(page->GetItemUnitID(tree->currentItem()), 3);
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
    // New ids in list order (channel number, region, device key); the unchanged point keeps its
    // id, name and link; the moved one is new with the default name and without the old link.
    EXPECT_EQ(mgr->GetRgnUnitByID(11)->GetName(), QStringLiteral("门口"));
    EXPECT_EQ(LinkCount(11), 1);
    // A move is a deletion followed by an addition, so ID 21 disappears and the point returns as
    // 101.
    EXPECT_EQ(mgr->GetRgnUnitByID(21), nullptr);
    EXPECT_EQ(LinkCount(21), 0);
    // IDs follow the channel number: B1 gets 100, B2 101, A4 102, and the IP channels 33 and 34
    // get 103 and 104. The page sorts by device first, so 102 of camera A stands before 100 of
    // camera B.
    ExpectAgreement({"1 一楼", "  11 门口", "  12 走廊", "  101 相机B ( 通道2 )", "  2 大厅", "3 二楼", "  31 楼梯",
                     "  102 相机A ( 通道4 )", "  100 相机B ( 通道1 )", "  103 相机B ( IP通道1 )",
                     "  104 相机B ( IP通道2 )"});
    (void)a4;
}

TEST_F(RegionPage, RemovingAllPointsDeletesEveryPointOfTheWholeTree)
{
    // The selection just sets the region offered in the dialog. Removing all points is not limited
    // to the hall.
    Select(2);
    OnWindow<CMonitorNodeCfgDlg>([](CMonitorNodeCfgDlg* dlg) {
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_REMOVE_ALL)->click();
        EXPECT_EQ(DumpTexts(dlg->m_treeDev), (Lines{"相机A", "  通道1", "  通道2", "  通道3", "  通道4", "相机B",
                                                  "  通道1", "  通道2", "  IP通道1", "  IP通道2"}));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    page->OnCfgMonitorNode();
    // Waits until the list is empty and the tree holds its three regions, so the comparison does
    // not run on a page that is still being reloaded.
    EXPECT_TRUE(WaitFor([&] { return page->GetListUnitIDs().empty() && DumpControl(*tree).size() == 3; }));
    ExpectAgreement({"1 一楼", "  2 大厅", "3 二楼"});
}

TEST_F(RegionPage, AnAssignmentTheStoreRefusesIsShownAndOnlyWhatWasStoredRemains)
{
    // Each new point's Channel row is refused; the removal of 前台 works.
    FailStoreOn("Channel", "INSERT");
    Select(3);
    OnWindow<CMonitorNodeCfgDlg>([this](CMonitorNodeCfgDlg* dlg) {
        ClickCheckBox(dlg->m_treeDev, FindItem(dlg->m_treeDev, QStringLiteral("通道4")));
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_ADD)->click();
        ClickCheckBox(dlg->m_treeNode, FindItem(dlg->m_treeNode, QStringLiteral("前台")));
        // Frees channel 2 of camera B. OK now has one addition that will fail and one removal that
        // can succeed.
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_REMOVE)->click();
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("配置监控点失败(失败原因:数据操作出错)")});
        // The refused channel is back on the left; the dialog shows what is stored.
        EXPECT_NE(FindItem(dlg->m_treeDev, QStringLiteral("通道4")), nullptr);
        EXPECT_EQ(FindItem(dlg->m_treeNode, QStringLiteral("相机A ( 通道4 )")), nullptr);
        EXPECT_TRUE(dlg->isVisible());
        // The dialog ends with Cancel, but the removal has already been stored, so the page must
        // reload all the same, as the wait below checks.
        dlg->EndDialog(IDCANCEL);
    });
    page->OnCfgMonitorNode();
    EXPECT_TRUE(WaitFor([&] { return page->FindTreeItemByID(21) == nullptr; }));
    ExpectAgreement({"1 一楼", "  11 门口", "  12 走廊", "  2 大厅", "3 二楼", "  31 楼梯"});
}

TEST_F(RegionPage, AnAssignmentTheTreeFileCannotTakeIsTakenBackWithItsLinks)
{
    // This link must come back together with the point when the assignment is undone.
    ASSERT_TRUE(theApp.m_ResStore.UpdateChanRecord(21, {{kDevA, 4}}));
    Select(3);
    OnWindow<CMonitorNodeCfgDlg>([this](CMonitorNodeCfgDlg* dlg) {
        // The dialog has read the file; now its place is taken by a folder.
        QFile::remove(TreeFilePath());
        ASSERT_TRUE(QDir().mkpath(TreeFilePath()));
        ClickCheckBox(dlg->m_treeDev, FindItem(dlg->m_treeDev, QStringLiteral("通道4")));
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_ADD)->click();
        ClickCheckBox(dlg->m_treeNode, FindItem(dlg->m_treeNode, QStringLiteral("前台")));
        FindCtrl<QPushButton>(dlg, CMonitorNodeCfgDlg::IDC_BTN_REMOVE)->click();
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("配置监控点失败(失败原因:保存区域树文件失败)")});
        dlg->EndDialog(IDCANCEL);
    });
    page->OnCfgMonitorNode();
    // The lines are compared sorted because a restored point may stand elsewhere in memory.
    // ExpectAgreement() cannot be used here: there is no readable tree file while the folder is in
    // its place.
    EXPECT_EQ(Sorted(DumpMemory()), Sorted(kInitial));
    // The point is restored under its old ID and with its own name, not with the default name a
    // newly assigned channel would get.
    EXPECT_EQ(mgr->GetRgnUnitByID(21)->GetName(), QStringLiteral("前台"));
    EXPECT_EQ(LinkCount(21), 1);
    EXPECT_EQ(StoreUnitCount(), int(kInitial.size()));
    QDir(TreeFilePath()).removeRecursively();
}

// ---------------------------------------------------------------------------------------------
// Alarm-recording links

TEST_F(RegionPage, LinksUpToFourRecorderChannelsToAPoint)
{
    AddDevice(QStringLiteral("0040481a2b3e8000"), QStringLiteral("录像机"), 4, 0, QStringLiteral("127.0.0.13"));
    const QString kDvr = QStringLiteral("0040481a2b3e8000");
    // Channels 1 and 3 of the recorder are linked, which are the tree's children 0 and 2.
    ASSERT_TRUE(theApp.m_ResStore.UpdateChanRecord(11, {{kDvr, 1}, {kDvr, 3}}));
    Select(11);
    OnWindow<CRecordDVRCfgDlg>([&](CRecordDVRCfgDlg* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("录像关联 - 门口"));
        // The dialog starts with the devices that already have a link; both cameras are absent
        // until they are chosen.
        ASSERT_EQ(dlg->m_lstRecordDev->count(), 1);
        EXPECT_EQ(dlg->m_lstRecordDev->item(0)->text(), QStringLiteral("录像机"));
        QTreeWidgetItem* dvr = dlg->m_treeDev->topLevelItem(0);
        // With two of four channels checked the device itself reads as unchecked, not as partly
        // checked.
        EXPECT_EQ(dvr->checkState(0), Qt::Unchecked);
        EXPECT_EQ(dvr->child(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(dvr->child(2)->checkState(0), Qt::Checked);
        EXPECT_EQ(dlg->GetCountText(), QStringLiteral("已关联 2 路录像"));
        EXPECT_EQ(dlg->GetCountColor(), ColorFromRef(0xC2730C));
        EXPECT_EQ(FindCtrl<QWidget>(dlg, CRecordDVRCfgDlg::IDC_STC_HINT)->property("text").toString(),
                  QStringLiteral("提示:单一监控点最多支持 4 路关联录像"));

        // The chooser offers only devices not listed yet; camera B comes in unchecked.
        OnWindow<CSelDeviceDlg>([&](CSelDeviceDlg* sel) {
            // Three devices exist and the recorder is already listed, which leaves the two
            // cameras.
            ASSERT_EQ(sel->m_listDev->rowCount(), 2);
            EXPECT_EQ(sel->m_listDev->item(0, 1)->text(), QStringLiteral("相机A"));
            EXPECT_EQ(sel->m_listDev->item(1, 1)->text(), QStringLiteral("相机B"));
            EXPECT_EQ(sel->m_listDev->item(1, 5)->text(), QStringLiteral("2"));
            sel->m_listDev->item(1, 0)->setCheckState(Qt::Checked);
            FindCtrl<QPushButton>(sel, IDOK)->click();
        });
        // The chooser opens inside this click, so its handler has to be registered before it.
        FindCtrl<QPushButton>(dlg, CRecordDVRCfgDlg::IDC_BTN_ADD_DEV)->click();
        ASSERT_EQ(dlg->m_lstRecordDev->count(), 2);
        QTreeWidgetItem* camB = dlg->m_treeDev->topLevelItem(1);
        // Two ordinary and two IP channels, with the ordinary ones first.
        EXPECT_EQ(camB->childCount(), 4);

        // Checking a device checks all its channels: six, in red; OK refuses and stores nothing.
        ClickCheckBox(dlg->m_treeDev, camB);
        // The recorder's two channels and camera B's four make six.
        EXPECT_EQ(dlg->GetCountText(), QStringLiteral("已关联 6 路录像"));
        EXPECT_EQ(dlg->GetCountColor(), QColor(255, 0, 0));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("单一监控点最多支持 4 路关联录像")});
        EXPECT_TRUE(dlg->isVisible());
        // The store still holds the two old links, so the limit is checked before anything is
        // written.
        EXPECT_EQ(LinkCount(11), 2);

        // Down to four: the count turns back, OK stores them in tree order.
        ClickCheckBox(dlg->m_treeDev, camB->child(0));
        ClickCheckBox(dlg->m_treeDev, camB->child(1));
        // Six less the two just unchecked is four. That is allowed, so the limit includes four
        // itself.
        EXPECT_EQ(dlg->GetCountText(), QStringLiteral("已关联 4 路录像"));
        EXPECT_EQ(dlg->GetCountColor(), ColorFromRef(0xC2730C));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    page->OnRecordDVRCfg();
    std::list<CChanRecordInfo> links;
    theApp.m_ResStore.GetChanRecord(11, links);
    std::vector<std::pair<QString, int>> got;
    for (const CChanRecordInfo& l : links)
        got.push_back({l.m_strDevID, l.m_nChanIndex});
    // Children 0 and 1 of camera B were unchecked, so its IP channels remain. They are stored
    // under their channel numbers 33 and 34, not under their positions in the tree.
    EXPECT_EQ(got, (std::vector<std::pair<QString, int>>{{kDvr, 1}, {kDvr, 3}, {kDevB, 33}, {kDevB, 34}}));

    // Removing a device takes its links; OK with nothing checked removes every link.
    OnWindow<CRecordDVRCfgDlg>([](CRecordDVRCfgDlg* dlg) {
        // Row 1 goes first, so the recorder stays at row 0 for the second removal.
        dlg->m_lstRecordDev->setCurrentRow(1);
        FindCtrl<QPushButton>(dlg, CRecordDVRCfgDlg::IDC_BTN_DEL_DEV)->click();
        dlg->m_lstRecordDev->setCurrentRow(0);
        FindCtrl<QPushButton>(dlg, CRecordDVRCfgDlg::IDC_BTN_DEL_DEV)->click();
        EXPECT_EQ(dlg->GetCheckedCount(), 0);
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    // Point 11 is still selected in the tree, so this command opens the same dialog for it.
    page->OnTreeRecordDVRCfg();
    EXPECT_EQ(LinkCount(11), 0);
}

TEST_F(RegionPage, RefusedLinksAreShownAndTheOldLinksStay)
{
    ASSERT_TRUE(theApp.m_ResStore.UpdateChanRecord(12, {{kDevB, 1}}));
    // The failure is installed after the old link was stored, because storing a link inserts a row
    // too.
    FailStoreOn("ChanRecord", "INSERT");
    Select(12);
    OnWindow<CRecordDVRCfgDlg>([](CRecordDVRCfgDlg* dlg) {
        // Child 1 is channel 2 of camera B. With channel 1 still checked, OK tries to store two
        // links.
        ClickCheckBox(dlg->m_treeDev, dlg->m_treeDev->topLevelItem(0)->child(1));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        EXPECT_TRUE(dlg->isVisible());
        dlg->EndDialog(IDCANCEL);
    });
    page->OnTreeRecordDVRCfg();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("录像关联失败(失败原因:数据操作出错)")});
    std::list<CChanRecordInfo> links;
    theApp.m_ResStore.GetChanRecord(12, links);
    // The refused save must leave the set as it was: channel 1 is still linked and channel 2 was
    // not added.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front().m_nChanIndex, 1);
}
