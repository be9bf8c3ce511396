// The resource view's frame: the page it opens on, its tabs, its layout, what leaving it writes
// and tells the main window, and the key filter of its pages.
#include "BtnST.h"
#include "LiveSkin.h"
#include "QuerySkin.h"
#include "ResSkin.h"
#include "SkinRes.h"
#include "ResCfgDlg.h"
#include "UIMessages.h"
#include "xStatic.h"
#include "res_fixture.h"
#include <QDialog>
#include <QKeyEvent>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace restest;

namespace {

// Stands in for the main window: counts the messages it gets.
class MainWindowStub : public CMsgReceiver {
public:
    MainWindowStub() : CMsgReceiver(&m_obj) { vmsg::SetMainWindow(GetSafeHwnd()); }
    ~MainWindowStub() override { vmsg::SetMainWindow(0); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_RES_CHANGED)
            ++m_nResChanged;
        return 0;
    }
    QObject m_obj;
    int m_nResChanged = 0;
};

class ResFrame : public ResTest {
protected:
    void SetUp() override
    {
        ResTest::SetUp();
        CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(1, -1, QStringLiteral("大楼"))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(2, 1, QStringLiteral("大厅"))));
        QTreeWidget tree;
        tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("大楼")}));
        tree.topLevelItem(0)->setData(0, Qt::UserRole, 1);
        tree.topLevelItem(0)->addChild(new QTreeWidgetItem(QStringList{QStringLiteral("大厅")}));
        tree.topLevelItem(0)->child(0)->setData(0, Qt::UserRole, 2);
        ASSERT_TRUE(mgr->SaveRgnUnitTree(&tree, CRgnUnitManager::ITEMDATA_UNITID));
    }
    // The view inside a host window, shown as the main window shows it.
    CResCfgDlg* Open()
    {
        m_host = std::make_unique<QWidget>();
        m_host->resize(1000, 700);
        m_view = std::make_unique<CResCfgDlg>();
        EXPECT_TRUE(m_view->Create(m_host.get()));
        m_view->setGeometry(0, 0, 1000, 700);
        m_host->show();
        m_view->show();
        vtest::DeliverQueued();
        return m_view.get();
    }
    void TearDown() override
    {
        m_view.reset();
        m_host.reset();
        ResTest::TearDown();
    }
    MainWindowStub m_main;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<CResCfgDlg> m_view;
};

} // namespace

TEST_F(ResFrame, OpensOnTheFirstBuiltPageWithOnlyItsTabHighlighted)
{
    CResCfgDlg* view = Open();
    // The device page opens first once it is built; a page still to come keeps its tab greyed.
    const int first = view->m_dlgDeviceCfg.IsPageBuilt() ? CResCfgDlg::PAGE_DEVICE : CResCfgDlg::PAGE_RGNUNIT;
    EXPECT_EQ(view->GetCurPage(), first);
    EXPECT_EQ(view->m_nShowPage, first);
    for (int n = 0; n < CResCfgDlg::PAGE_COUNT; ++n) {
        EXPECT_EQ(view->GetPage(n)->isVisible(), n == first) << n;
        EXPECT_EQ(view->GetTabButton(n)->property("selected").toBool(), n == first) << n;
        EXPECT_EQ(view->GetTabButton(n)->isEnabled(), bool(view->GetPage(n)->IsPageBuilt())) << n;
    }
    EXPECT_EQ(view->m_btnRgnUnitCfg->GetCaptionText(), QStringLiteral("监控点管理"));
    EXPECT_EQ(view->m_btnDeviceCfg->GetCaptionText(), QStringLiteral("设备管理"));
    EXPECT_EQ(view->m_btnUserCfg->GetCaptionText(), QStringLiteral("用户管理"));

    // Switching moves the highlight; the tab of the shown page changes nothing.
    view->ShowPage(CResCfgDlg::PAGE_USER);
    EXPECT_TRUE(view->m_dlgUserCfg.isVisible());
    EXPECT_FALSE(view->GetPage(first)->isVisible());
    EXPECT_TRUE(view->m_btnUserCfg->property("selected").toBool());
    EXPECT_FALSE(view->GetTabButton(first)->property("selected").toBool());
    int hides = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* p) : n(p) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Hide || e->type() == QEvent::Show)
                ++*n;
            return false;
        }
    } counter(&hides);
    view->m_dlgUserCfg.installEventFilter(&counter);
    view->m_btnUserCfg->setEnabled(true);
    view->m_btnUserCfg->click();
    EXPECT_EQ(hides, 0);
    EXPECT_EQ(view->GetCurPage(), CResCfgDlg::PAGE_USER);
    EXPECT_EQ(view->m_nShowPage, CResCfgDlg::PAGE_USER);
}

TEST_F(ResFrame, KeepsThePagesBetweenTheStripsAndTheTabsInDeviceRegionUserOrder)
{
    CResCfgDlg* view = Open();
    for (QSize size : {QSize(1000, 700), QSize(640, 480), QSize(1280, 900)}) {
        view->resize(size);
        vtest::DeliverQueued();
        const int w = size.width(), h = size.height();
        EXPECT_EQ(view->m_stcTitle->geometry(), QRect(0, 0, w, 28));
        EXPECT_EQ(view->m_stcBottom->geometry(), QRect(0, h - 27, w, 27));
        for (int n = 0; n < CResCfgDlg::PAGE_COUNT; ++n)
            EXPECT_EQ(view->GetPage(n)->geometry(), QRect(0, 28, w, h - 27 - 28)) << n;
        int x = 0;
        for (CButtonST* btn : {view->m_btnDeviceCfg, view->m_btnRgnUnitCfg, view->m_btnUserCfg}) {
            EXPECT_EQ(btn->pos(), QPoint(x, -1));
            x += btn->width() + 3;
        }
    }
}

TEST_F(ResFrame, LeavingTheViewWritesTheShownTreeAndTellsTheMainWindowStayingDoesNot)
{
    CResCfgDlg* view = Open();
    view->ShowPage(CResCfgDlg::PAGE_RGNUNIT);
    EXPECT_TRUE(view->IsStatusTimerRunning());
    QTreeWidget* tree = view->m_dlgRgnUnitCfg.m_treeRgnUnit;
    ASSERT_EQ(DumpControl(*tree), (std::vector<std::string>{"1 大楼", "  2 大厅"}));
    // A name the page shows but the file does not have yet.
    tree->topLevelItem(0)->child(0)->setText(0, QStringLiteral("前厅"));
    view->ShowPage(CResCfgDlg::PAGE_USER);
    view->ShowPage(CResCfgDlg::PAGE_RGNUNIT);
    vtest::DeliverQueued();
    EXPECT_EQ(m_main.m_nResChanged, 0);
    EXPECT_EQ(DumpFile(), (std::vector<std::string>{"1 大楼", "  2 大厅"}));

    // The holder going away and coming back (the main window in the tray) is no leaving either.
    m_host->hide();
    m_host->show();
    vtest::DeliverQueued();
    EXPECT_EQ(m_main.m_nResChanged, 0);

    view->hide();
    EXPECT_TRUE(WaitFor([&] { return m_main.m_nResChanged == 1; }));
    EXPECT_EQ(DumpFile(), (std::vector<std::string>{"1 大楼", "  2 前厅"}));
    EXPECT_FALSE(view->IsStatusTimerRunning());
    view->show();
    EXPECT_TRUE(view->IsStatusTimerRunning());
}

TEST_F(ResFrame, PassesResourceChangesOfTheDevicePageToTheRegionPage)
{
    CResCfgDlg* view = Open();
    QTreeWidget* tree = view->m_dlgRgnUnitCfg.m_treeRgnUnit;
    ASSERT_TRUE(CRgnUnitManager::GetInstance()->DelRgnUnitByID(2));
    PostMessage(view->GetSafeHwnd(), WM_RES_CHANGED, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return DumpControl(*tree) == std::vector<std::string>{"1 大楼"}; }));
    // Only the region page hears of it; the main window learns when the view is left.
    EXPECT_EQ(m_main.m_nResChanged, 0);
}

TEST_F(ResFrame, EnterAndEscapeInAPageCloseNothing)
{
    QDialog dlg;
    auto* layout = new QVBoxLayout(&dlg);
    auto* view = new CResCfgDlg;
    ASSERT_TRUE(view->Create(&dlg));
    layout->addWidget(view);
    view->show();
    dlg.show();
    view->ShowPage(CResCfgDlg::PAGE_RGNUNIT);
    QWidget* targets[] = {view->m_dlgRgnUnitCfg.m_treeRgnUnit, view->m_dlgRgnUnitCfg.m_listMonitorNode,
                          &view->m_dlgUserCfg};
    for (QWidget* target : targets) {
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            EXPECT_TRUE(dlg.isVisible()) << key;
            EXPECT_EQ(dlg.result(), 0) << key;
        }
    }
    // Other keys still reach the controls.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(CRgnUnitCfgDlg::PreTranslateMessage(&other));
}

// The program's keyed bitmaps (buttons, tabs drawn with smooth edges on the key colour) keep no
// pixel of a blend of the key colour: beside a transparent pixel there is no magenta tint left.
TEST(KeyedBitmaps, NoMagentaFringeBesideTheTransparentPixels)
{
    vres::RegisterResSkin();
    vquery::RegisterQuerySkin();
    vlive::RegisterLiveSkin();
    int keyed = 0;
    for (UINT id = 1; id < 1000; ++id) {
        if (!vskin::HasBitmap(id))
            continue;
        const QImage img = vskin::GetBitmap(id).toImage().convertToFormat(QImage::Format_ARGB32);
        bool anyKey = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                anyKey = anyKey || qAlpha(img.pixel(x, y)) == 0;
        if (!anyKey)
            continue;
        ++keyed;
        int fringe = 0;
        QPoint first;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                if (qAlpha(p) == 0 || std::min(qRed(p), qBlue(p)) - qGreen(p) < 60)
                    continue;
                bool besideKey = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        besideKey = besideKey || (img.valid(x + dx, y + dy) && qAlpha(img.pixel(x + dx, y + dy)) == 0);
                if (besideKey && !fringe++)
                    first = QPoint(x, y);
            }
        }
        EXPECT_EQ(fringe, 0) << "bitmap " << id << ": " << fringe << " magenta pixels at the edge, the first at " << first.x()
                             << "," << first.y();
    }
    EXPECT_GT(keyed, 10);
}
