// The main window: pages by rights (buttons and tray commands), the bars' layout, the commands
// that check rights, the close prompt's choices and the order of the shutdown, a second program
// start, and a picture of the window after login.
#include "AboutDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "LoginDlg.h"
#include "UserCfgDlg.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "MainLayout.h"
#include "NotifyQuitDlg.h"
#include "SingleInstance.h"
#include "SysSetting.h"
#include "SysSettingCfgDlg.h"
#include "ThreadProc.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "VisagioDlg.h"
#include "shell_test_util.h"
#include <vplat/msgbox.h>
#include <vplat/thread.h>
#include <telvane.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEnterEvent>
#include <QMenu>
#include <QScreen>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include "target_paths.h" // paths of this build (visagio_target_paths)

using namespace shelltest;

namespace {

// Shared ground for the window tests. SetUp opens the databases and logs in as admin, and Open,
// called by the test body, builds the window. The body closes it with End; TearDown then frees the
// object and the singletons. A fatal assertion leaves the body before End, and TearDown is then
// what removes the window.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        ASSERT_TRUE(theApp.OpenDatabases());
        LogInAsAdmin();
        // The flag is global and outlives a test. The auto-login test toggles it and expects 1
        // after its first command, so it has to start from 0.
        g_bAutoLogin = 0;
    }
    // The window goes first, while the managers and the settings it works with still exist; the
    // singletons follow, so the next test builds new ones and inherits no state.
    void TearDown() override
    {
        m_dlg.reset();
        // The handle given in Open belongs to the window just destroyed, so it is withdrawn before
        // anything could use it as the owner of a message box.
        vmsg::SetMainWindow(0);
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        CSysSetting::DestroyInstance();
        ZOLT_Cleanup();
    }
    // The fixture keeps ownership; the returned pointer is good until TearDown. The window is
    // registered for message boxes before it is shown, and the queue is drained last, so work
    // posted during the start is done before a test looks at the window.
    CVisagioDlg* Open()
    {
        m_dlg = std::make_unique<CVisagioDlg>();
        vmsg::SetMainWindow(m_dlg->GetSafeHwnd());
        m_dlg->show();
        vtest::DeliverQueued();
        return m_dlg.get();
    }
    // Ends the window as the exit choice does.
    void End()
    {
        // Both settings are needed: prompt off and mode 0 make OnClose end the window without
        // asking, the path the NoPromptExit case checks. With the prompt on, OnClose would open a
        // dialog that nobody answers here.
        CSysSetting::GetInstance()->m_bNotifyQuit = 0;
        CSysSetting::GetInstance()->m_nQuitMode = 0;
        m_dlg->OnClose();
    }
    // Writes the mask of the current user directly, without a login. What the window derived from
    // the old rights stays until something reads them again, which is why tests call
    // PrepareMenuPopup or ApplyFaceListRight afterwards.
    void SetRights(int priv) { CUserManager::m_CurUser.m_nPriviledge = priv; }

    // Collects the message boxes raised during the test. It is filled across the whole test, so a
    // test that checks step by step clears it between steps.
    vmsgbox::CRecorder m_boxes;
    std::unique_ptr<CVisagioDlg> m_dlg;
};

// Keeps the order of the boxes. Comparing the result with a whole list also checks the count: an
// empty list means that no box came up, a list of one that exactly one did.
QStringList Texts(const vmsgbox::CRecorder& boxes)
{
    QStringList out;
    for (const auto& b : boxes.Boxes())
        out << b.text;
    return out;
}

} // namespace

TEST_F(MainWindow, OpensOnPageZeroAndSwitchesPagesOnlyWithTheRights)
{
    CVisagioDlg* dlg = Open();
    EXPECT_EQ(dlg->m_nCurPage, 0);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("人脸分析管理软件"));

    const QString kFace = QStringLiteral("进入人脸检索页面失败(失败原因:当前用户无此权限)");
    const QString kBlist = QStringLiteral("进入黑名单管理页面失败(失败原因:当前用户无此权限)");
    const QString kQuery = QStringLiteral("进入查询页面失败(失败原因:当前用户无此权限)");
    const QString kRes = QStringLiteral("进入资源配置页面失败(失败原因:当前用户无此权限)");
    struct Case {
        int priv;
        int id;          // navigation button, or tray command when above 30000
        int page;        // page afterwards (from page 0)
        QString refusal;
    };
    // Two kinds of mask work together: all rights but one shows that the missing right is what is
    // refused, and a single right shows that it is enough by itself. Button 1214 opens with either
    // of its two query rights, so its refusal needs both taken away.
    const Case cases[] = {
        {0, 1211, 0, {}},
        {0, 1212, 0, kFace},
        {USER_RIGHT_FACE_DETECT, 1212, 1, {}},
        {USER_RIGHT_ALL & ~USER_RIGHT_UPDATE_BLIST, 1213, 0, kBlist},
        {USER_RIGHT_UPDATE_BLIST, 1213, 2, {}},
        {USER_RIGHT_BLIST_ALARM_QUERY, 1214, 3, {}},
        {USER_RIGHT_FACE_SNAP_QUERY, 1214, 3, {}},
        {USER_RIGHT_ALL & ~(USER_RIGHT_BLIST_ALARM_QUERY | USER_RIGHT_FACE_SNAP_QUERY), 1214, 0, kQuery},
        {USER_RIGHT_ALL & ~USER_RIGHT_RES_MGMT, 1325, 0, kRes},
        {USER_RIGHT_RES_MGMT, 1325, 4, {}},
        // The tray's page commands: the same rights and texts.
        {0, 32950, 0, kFace},
        {0, 32955, 0, kBlist},
        {0, 32952, 0, kQuery},
        {0, 32953, 0, kRes},
        {USER_RIGHT_ALL, 32953, 4, {}},
        {USER_RIGHT_FACE_DETECT, 32950, 1, {}},
    };
    for (const Case& c : cases) {
        // Each case starts from page 0 under full rights, and the rights are narrowed only after
        // that. Otherwise a refused case following one that ended on page 4 would stay on 4 and
        // fail its expected page of 0.
        SetRights(USER_RIGHT_ALL);
        dlg->SwitchPage(0);
        SetRights(c.priv);
        m_boxes.Clear();
        // Both ways in are driven through their real entry points: a tray command by triggering
        // its action, a navigation button by a click. The action is asserted first because it is
        // dereferenced next.
        if (c.id > 30000) {
            QAction* a = dlg->FindCommand(UINT(c.id));
            ASSERT_NE(a, nullptr) << c.id;
            a->trigger();
        } else {
            Click(dlg, c.id);
        }
        EXPECT_EQ(dlg->m_nCurPage, c.page) << c.id << " priv " << c.priv;
        EXPECT_EQ(Texts(m_boxes), c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal}) << c.id;
        // The order of this list is the page numbering, so the index can be compared with the
        // expected page: after a switch to page 2, views[2] must be visible and the other four
        // hidden.
        const QList<CChildPageDlg*> views = {&dlg->m_PreviewDlg, &dlg->m_IntelDetectDlg, &dlg->m_BlackListMgmtDlg,
                                             &dlg->m_QueryDlg, &dlg->m_ResCfgDlg};
        for (int n = 0; n < views.size(); ++n)
            EXPECT_EQ(views[n]->isVisible(), n == c.page) << c.id << " view " << n;
    }
    // A refusal is written to the log as well as shown in a box.
    EXPECT_TRUE(LogText().contains(kRes));
    End();
}

TEST_F(MainWindow, LaysOutTheMenuBarNavigationBarAndViewsInItsClientArea)
{
    CVisagioDlg* dlg = Open();
    // The window state is cleared before the geometry is set, so that a maximised state does not
    // override the 1200 by 800 size. The queue is drained next, so the layout has followed the
    // resize before it is measured.
    dlg->setWindowState(Qt::WindowNoState);
    dlg->setGeometry(10, 10, 1200, 800);
    vtest::DeliverQueued();
    const QRect client = dlg->GetClientRect();
    // Expected positions are built from the client rectangle, so they hold wherever the client
    // area begins.
    const int L = client.left(), T = client.top(), W = client.width(), R = L + W;
    auto geo = [dlg](int id) { return FindCtrl<QWidget>(dlg, id)->geometry(); };
    EXPECT_EQ(geo(1207), QRect(L, T, W, 22));
    const int menuButtons[] = {1306, 1206, 1208, 1252};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(geo(menuButtons[i]), QRect(L + 50 * i, T, 50, 22)) << menuButtons[i];
    EXPECT_FALSE(FindCtrl<QWidget>(dlg, 1266)->isVisible());
    // The user label is 200 wide and starts 250 from the right edge, which leaves a 50 pixel gap:
    // with L = 0 and W = 1200 it spans 950 to 1150.
    EXPECT_EQ(geo(1307), QRect(R - 250, T, 200, 22));
    EXPECT_EQ(geo(1210), QRect(L, T + 22, W, 38));
    // The navigation buttons must touch each other. Their widths are read from the buttons
    // themselves, so x is the sum of the widths before, and a button of another width moves its
    // followers without breaking the test.
    int x = L;
    for (int id : {1211, 1212, 1213, 1214, 1325}) {
        EXPECT_EQ(geo(id).topLeft(), QPoint(x, T + 22)) << id;
        x += geo(id).width();
    }
    // The views begin under both bars, 22 + 38 = 60 pixels down, and take the remaining height; a
    // client height of 800 would leave 740. The hidden resource page is checked too, since hidden
    // pages must already have their place when they are switched to.
    EXPECT_EQ(dlg->m_PreviewDlg.geometry(), QRect(L, T + 60, W, client.height() - 60));
    EXPECT_EQ(dlg->m_ResCfgDlg.geometry(), QRect(L, T + 60, W, client.height() - 60));
    EXPECT_EQ(FindCtrl<QLabel>(dlg, 1307)->text(), QStringLiteral("当前用户: admin"));
    End();
}

TEST(MainWindowText, ReserveDiscTextNamesTheMissingDriveFirstAndTheReserveInWholeGigabytes)
{
    struct Case {
        bool exists;
        unsigned freeMB;
        int reserveMB;
        QString text;
    };
    // A missing drive wins over any amount of free space, as 999999 MB against 10 shows. The limit
    // itself still counts as too little: 1500 MB free with 1500 reserved stops recording, 1501
    // gives the empty text. The gigabytes are cut, not rounded: 1500 prints as 1.
    const Case cases[] = {
        {false, 0, 1500, QStringLiteral("监控点录像已停止(原因:/rec 盘不存在)")},
        {false, 999999, 10, QStringLiteral("监控点录像已停止(原因:/rec 盘不存在)")},
        {true, 1000, 1500, QStringLiteral("监控点录像已停止(原因:/rec 盘剩余空间小于系统预留空间 1 GB)")},
        {true, 1500, 1500, QStringLiteral("监控点录像已停止(原因:/rec 盘剩余空间小于系统预留空间 1 GB)")},
        {true, 100, 3072, QStringLiteral("监控点录像已停止(原因:/rec 盘剩余空间小于系统预留空间 3 GB)")},
        {true, 1501, 1500, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vmain::ReserveDiscText(QStringLiteral("/rec"), c.exists, c.freeMB, c.reserveMB), c.text)
            << c.freeMB << "/" << c.reserveMB;
}

TEST_F(MainWindow, ARecordFolderMissingSeveralLevelsIsOnTheDriveOfItsNearestParent)
{
    CVisagioDlg* dlg = Open();
    CSysSetting* s = CSysSetting::GetInstance();
    // With a reserve of 0 the free space cannot reasonably be what fails, so a refusal here would
    // come from treating the missing folder as a missing drive.
    s->m_nReserveSize = 0;
    // One, two and four levels below the data folder: the search for an existing parent must go up
    // as far as needed, not just one step.
    for (const char* missing : {"/Record", "/Record/a", "/Record/a/b/c"}) {
        m_boxes.Clear();
        s->SetRecordPath(vpaths::DataDir() + QString::fromLatin1(missing));
        EXPECT_TRUE(dlg->EnsureReserveDiscSpace()) << missing;
        EXPECT_TRUE(m_boxes.Boxes().empty()) << missing;
    }
    End();
}

TEST_F(MainWindow, TheSystemSettingsCommandChecksItsRightInItsHandler)
{
    CVisagioDlg* dlg = Open();
    SetRights(USER_RIGHT_ALL & ~USER_RIGHT_SYS_CFG);
    // The enabled state of the items is brought up to date when the popup is prepared, so this
    // call has to follow each change of rights.
    dlg->PrepareMenuPopup(2);
    EXPECT_FALSE(dlg->FindCommand(32868)->isEnabled());
    bool shown = false;
    // OnCommand does not return while the settings dialog is open, so the timer looks for it from
    // inside the dialog's own loop, notes it and closes it. It serves both halves: in the first it
    // must find nothing, and in the second it keeps the test from hanging.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<CSysSettingCfgDlg*>(w); s && s->isVisible()) {
                shown = true;
                s->close();
            }
    });
    watch.start(10);
    dlg->OnCommand(32868);   // reached without the menu, e.g. by a stale item
    EXPECT_FALSE(shown);
    EXPECT_EQ(Texts(m_boxes), QStringList{QStringLiteral("系统配置失败(失败原因:当前用户无此权限)")});

    // With nothing but the settings right the item is enabled and the same command opens the
    // dialog, so the refusal above came from the right and not from the command being dead.
    SetRights(USER_RIGHT_SYS_CFG);
    dlg->PrepareMenuPopup(2);
    EXPECT_TRUE(dlg->FindCommand(32868)->isEnabled());
    dlg->OnCommand(32868);
    EXPECT_TRUE(shown);
    End();
}

// The "配置" menu of a user without the settings right, opened by a click on its menu-bar
// button: it holds "系统配置" greyed, drawn dark enough to be read as a greyed item (a popup whose
// only item is drawn in a pale grey looks empty); a click on it opens nothing.
TEST_F(MainWindow, TheSettingsMenuOfAUserWithoutTheRightShowsItsItemGreyedAndReadable)
{
    CVisagioDlg* dlg = Open();
    auto* button = FindCtrl<QAbstractButton>(dlg, 1206);
    ASSERT_NE(button, nullptr);
    QMenu* menu = dlg->GetMenuPopup(2);
    QAction* item = dlg->FindCommand(32868);
    // Relative luminance of a colour: 0 for black, 1 for white. The channels are made linear
    // first, because the contrast ratio below is defined on linear light.
    auto luminance = [](QColor c) {
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    // The enabled case comes last and leaves the loop before the item is clicked, since that click
    // would open the settings dialog.
    for (int rights : {USER_RIGHT_ALL & ~USER_RIGHT_SYS_CFG, 0, USER_RIGHT_SYS_CFG}) {
        SetRights(rights);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // The popup has to be on screen before its item's rectangle is read and its pixels are
        // grabbed.
        ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); })) << rights;
        EXPECT_TRUE(item->isVisible()) << rights;
        EXPECT_EQ(item->isEnabled(), rights == USER_RIGHT_SYS_CFG) << rights;
        const QRect at = menu->actionGeometry(item);
        ASSERT_FALSE(at.isEmpty()) << rights;
        // The item's text against the menu's background: contrast of its darkest pixel.
        const QImage shot = menu->grab(at).toImage();
        // A pixel near the corner of the item, away from its text, stands for the background.
        const double back = luminance(shot.pixelColor(1, 1));
        double darkest = back;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                darkest = std::min(darkest, luminance(shot.pixelColor(x, y)));
        // Both luminances get 0.05 added before the division. On white, text of luminance 0.18
        // gives 1.05 / 0.23 = 4.57 and passes, while 0.20 gives 1.05 / 0.25 = 4.2 and fails.
        // Because the search starts at the background value, an item with no darker pixel gives 1
        // and fails as well.
        EXPECT_GE((back + 0.05) / (darkest + 0.05), 4.5) << "rights " << rights << ": the item is too pale to be seen";
        if (rights == USER_RIGHT_SYS_CFG) {
            menu->hide();
            break;
        }
        // The greyed item must swallow the click silently: no settings dialog and no refusal box,
        // unlike the direct command, which does report the missing right.
        QTest::mouseClick(menu, Qt::LeftButton, {}, at.center());
        vtest::DeliverQueued();
        EXPECT_TRUE(m_boxes.Boxes().empty()) << rights;
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<CSysSettingCfgDlg*>(w) && w->isVisible()) << rights;
        // The menu is hidden explicitly, as a click on a greyed item need not close it, and the
        // next round's button click has to open it afresh.
        menu->hide();
        ASSERT_TRUE(WaitFor([menu] { return !menu->isVisible(); }));
    }
    End();
}

TEST_F(MainWindow, AutoLoginCommandTogglesTheStoredMarkAndTheCheck)
{
    CUser u;
    u.SetUserName(QStringLiteral("admin"));
    u.SetPassword(QStringLiteral("pw"));
    u.m_nLevel = 2;
    u.m_nPriviledge = USER_RIGHT_ALL;
    // The auto-login mark lives in the user's stored row, so the user must be in the store before
    // the command can set it.
    ASSERT_TRUE(theApp.m_ResStore.AddUser(u));
    CVisagioDlg* dlg = Open();
    dlg->OnCommand(32923);
    EXPECT_EQ(g_bAutoLogin, 1);
    CUser autoUser;
    EXPECT_TRUE(theApp.m_ResStore.GetAutoLoginUser(autoUser));
    // The check mark is refreshed when the popup is prepared, so it is read after this call.
    dlg->PrepareMenuPopup(0);
    EXPECT_TRUE(dlg->FindCommand(32923)->isChecked());
    dlg->OnCommand(32923);
    EXPECT_EQ(g_bAutoLogin, 0);
    EXPECT_FALSE(theApp.m_ResStore.GetAutoLoginUser(autoUser));
    dlg->PrepareMenuPopup(0);
    EXPECT_FALSE(dlg->FindCommand(32923)->isChecked());
    EXPECT_TRUE(m_boxes.Boxes().empty());

    // A store that refuses the switch: the mode, the check and the stored mark stay as they were,
    // and the operator is told.
    ExecOnResStore("CREATE TRIGGER refuse_mode BEFORE UPDATE OF LoginMode ON UserInfo "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger aborts updates of LoginMode while reading still works, so the stored mark can be
    // queried after the refusal. The check is read below without preparing the popup again, which
    // shows that the command itself did not leave the item toggled.
    dlg->OnCommand(32923);
    EXPECT_EQ(g_bAutoLogin, 0);
    EXPECT_FALSE(dlg->FindCommand(32923)->isChecked());
    EXPECT_FALSE(theApp.m_ResStore.GetAutoLoginUser(autoUser));
    const QString kFail = QStringLiteral("设置自动登录失败(失败原因:数据操作出错)");
    EXPECT_EQ(Texts(m_boxes), QStringList{kFail});
    EXPECT_TRUE(LogText().contains(kFail));
    End();
}

// The mouse rests on a navigation button when a dialog or a menu opens over it, and leaves while
// the window cannot see it go. When the dialog or menu closes, only the shown page's button shows
// its highlight.
TEST_F(MainWindow, OnlyTheShownPagesButtonIsHighlightedAfterADialogOrMenuClosedOverAnother)
{
    CVisagioDlg* dlg = Open();
    dlg->activateWindow();
    ASSERT_TRUE(WaitFor([dlg] { return dlg->isActiveWindow(); }));
    auto* live = FindCtrl<CButtonST>(dlg, 1211);
    auto* face = FindCtrl<CButtonST>(dlg, 1212);
    ASSERT_TRUE(live && face);
    // Reference pictures, taken while page 0 is shown and the mouse has entered neither button.
    // The checks at the end compare whole pictures with them, so a highlight left painted is
    // caught even if the hover flag is already clear.
    const QImage liveShown = live->grab().toImage();
    const QImage faceNormal = face->grab().toImage();

    // Both entries return with their dialog or menu closed, after moving the cursor off the button
    // while it was up. No leave event is sent to the button, which is the situation under test.
    const std::function<void()> overlays[] = {
        [dlg] {   // a modal dialog, ended from inside its own loop
            // The handler is set up before the command, because the command does not return until
            // the dialog has been closed by it.
            OnWindow<CAboutDlg>([](CAboutDlg* about) {
                QCursor::setPos(about->geometry().center());
                about->accept();
            });
            dlg->OnCommand(32890);
        },
        [dlg] {   // the System menu, dropped over the navigation bar and closed without a choice
            dlg->ShowMenuPopup(1306);
            QMenu* menu = dlg->GetMenuPopup(0);
            ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
            QCursor::setPos(menu->geometry().bottomRight() + QPoint(200, 200));
            menu->hide();
        },
    };
    for (size_t n = 0; n < std::size(overlays); ++n) {
        const QPoint on = face->mapToGlobal(face->rect().center());
        QCursor::setPos(on);
        // The enter event is sent by hand, so the hover does not depend on the platform turning a
        // cursor move into one.
        QEnterEvent enter(face->rect().center(), face->rect().center(), on);
        QApplication::sendEvent(face, &enter);
        ASSERT_TRUE(face->IsHover()) << n;
        // Proves that the hover changes the picture. Without this, the comparison with faceNormal
        // below could pass on a button that never draws a highlight.
        ASSERT_NE(face->grab().toImage(), faceNormal) << n;   // the hover shows the highlight

        overlays[n]();
        dlg->activateWindow();
        ASSERT_TRUE(WaitFor([dlg] { return dlg->isActiveWindow(); })) << n;
        vtest::DeliverQueued();
        // Hovering and closing the overlay must not count as a click: the page stays the same.
        EXPECT_EQ(dlg->m_nCurPage, 0) << n;
        EXPECT_FALSE(face->IsHover()) << n;
        EXPECT_EQ(face->grab().toImage(), faceNormal) << n;
        EXPECT_EQ(live->grab().toImage(), liveShown) << n;
    }
    End();
}

// 关于, chosen from the 帮助 menu with the mouse, is closed with Enter while the mouse stands on a
// navigation button it moved to while the dialog was up (the window, blocked, saw none of its
// moves). The button shows its highlight while the mouse is on it and loses it when the mouse
// leaves, however far the first move goes.
TEST_F(MainWindow, AButtonTheMouseReachedWhileADialogWasUpFollowsTheMouseAfter)
{
    CVisagioDlg* dlg = Open();
    dlg->activateWindow();
    ASSERT_TRUE(WaitFor([dlg] { return dlg->isActiveWindow(); }));
    auto* live = FindCtrl<CButtonST>(dlg, 1211);
    auto* face = FindCtrl<CButtonST>(dlg, 1212);
    auto* help = FindCtrl<CButtonST>(dlg, 1252);
    ASSERT_TRUE(live && face && help);
    const QPoint away = dlg->rect().center();   // over the shown page
    // The mouse starts over the page, so the button's reference picture is taken without a
    // highlight and a later hover can only come from the move made during the dialog.
    QTest::mouseMove(dlg, away);
    ASSERT_FALSE(face->IsHover());
    const QImage liveShown = live->grab().toImage();
    const QImage faceNormal = face->grab().toImage();

    bool shown = false;
    // Runs while the dialog is modal, and must be set up before the menu click that opens it. Each
    // way out closes the dialog, because the click in the test body does not return before that.
    OnWindow<CAboutDlg>([face, &shown](CAboutDlg* about) {
        shown = true;
        // If the dialog covered the button, the mouse would be over the dialog and the test would
        // show nothing about the button; it is reported and ended at once.
        if (about->frameGeometry().contains(face->mapToGlobal(face->rect().center()))) {
            ADD_FAILURE() << "the dialog stands over the button";
            about->reject();
            return;
        }
        // The blocked main window gets no hover from this move, so the button has to learn of the
        // mouse by another way once the dialog is gone.
        QTest::mouseMove(face);
        EXPECT_FALSE(face->IsHover());
        QTest::keyClick(about->windowHandle(), Qt::Key_Return);
        if (about->isVisible()) {
            ADD_FAILURE() << "Enter did not close the dialog";
            about->reject();
        }
    });
    // Clicks through the window, as the mouse gives them.
    auto click = [](QWidget* w, QPoint at) {
        // The click is given to the top-level window with the point mapped into it, so Qt finds
        // the target itself and applies popup and modal blocking, which a click sent straight to a
        // widget could bypass.
        QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), at));
    };
    click(help, help->rect().center());
    QMenu* menu = dlg->GetMenuPopup(4);
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
    click(menu, menu->actionGeometry(dlg->FindCommand(32890)).center());
    // The click on the menu item returned after the dialog had ended, so the flag is already final
    // here.
    ASSERT_TRUE(shown);
    dlg->activateWindow();   // as the window manager does
    ASSERT_TRUE(WaitFor([dlg] { return dlg->isActiveWindow(); }));
    // No further mouse move is made before this wait: the highlight must appear from where the
    // mouse already stands.
    EXPECT_TRUE(WaitFor([face] { return face->IsHover(); }));
    EXPECT_NE(face->grab().toImage(), faceNormal);

    // A single jump from the button to the middle of the page, with no step along the border, must
    // be enough to clear the highlight.
    QTest::mouseMove(dlg, away);
    EXPECT_FALSE(face->IsHover());
    EXPECT_EQ(face->grab().toImage(), faceNormal);
    EXPECT_EQ(live->grab().toImage(), liveShown);
    EXPECT_EQ(dlg->m_nCurPage, 0);
    End();
}

TEST_F(MainWindow, EnterAndEscapeNeverCloseTheWindowAndEscapeLeavesFullScreen)
{
    CVisagioDlg* dlg = Open();
    // The queue is drained after the key, since a close might be posted instead of done at once,
    // and the checks would otherwise look too early.
    auto press = [dlg](int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dlg, &e);
        vtest::DeliverQueued();
    };
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        press(key);
        EXPECT_TRUE(dlg->isVisible()) << key;
        EXPECT_FALSE(dlg->IsEnded()) << key;
        EXPECT_FALSE(dlg->m_bFullScreen);
    }
    // Full screen is asked of the preview page, and the main window must follow: its own flag is
    // set, its bars and buttons disappear and the page takes the size of the screen.
    dlg->m_PreviewDlg.SetFullScreen(TRUE);
    EXPECT_TRUE(dlg->m_bFullScreen);
    for (int id : {1207, 1210, 1307, 1306, 1211, 1325})
        EXPECT_FALSE(FindCtrl<QWidget>(dlg, id)->isVisible()) << id;
    EXPECT_EQ(dlg->m_PreviewDlg.geometry().size(), dlg->screen()->geometry().size());
    press(Qt::Key_Escape);
    EXPECT_FALSE(dlg->m_bFullScreen);
    for (int id : {1207, 1210, 1307, 1306, 1211, 1325})
        EXPECT_TRUE(FindCtrl<QWidget>(dlg, id)->isVisible()) << id;
    // This control was hidden before full screen too, so leaving must restore the earlier state
    // and not simply show everything.
    EXPECT_FALSE(FindCtrl<QWidget>(dlg, 1266)->isVisible());
    End();
}

TEST_F(MainWindow, SwitchUserShowsTheNewUserAndCancelKeepsTheOldOne)
{
    CUser u;
    u.SetUserName(QStringLiteral("dave"));
    u.SetPassword(QStringLiteral("davepw"));
    u.m_nPriviledge = USER_RIGHT_FACE_DETECT;
    ASSERT_TRUE(theApp.m_ResStore.AddUser(u));
    CVisagioDlg* dlg = Open();
    // Starting from page 3 makes the two outcomes differ: a cancelled login leaves page 3 open,
    // while a successful one returns to page 0.
    dlg->SwitchPage(3);

    // The login dialog is modal inside the command, so its answer is arranged beforehand. The
    // second login below is prepared the same way.
    OnWindow<CLoginDlg>([](CLoginDlg* d) { Click(d, CLoginDlg::IDC_BTN_CANCEL); });
    dlg->OnCommand(32831);
    EXPECT_EQ(CUserManager::m_CurUser.GetUserName(), QStringLiteral("admin"));
    EXPECT_EQ(dlg->m_nCurPage, 3);

    OnWindow<CLoginDlg>([](CLoginDlg* d) {
        FindCtrl<QComboBox>(d, CLoginDlg::IDC_CMB_USER)->setEditText(QStringLiteral("dave"));
        SetText(d, CLoginDlg::IDC_EDT_PASSWORD, QStringLiteral("davepw"));
        Click(d, CLoginDlg::IDC_BTN_LOGIN);
    });
    dlg->OnCommand(32831);
    EXPECT_EQ(CUserManager::m_CurUser.GetUserName(), QStringLiteral("dave"));
    EXPECT_EQ(FindCtrl<QLabel>(dlg, 1307)->text(), QStringLiteral("当前用户: dave"));
    // The new user has no query right, so staying on page 3 would show him a page he could not
    // have opened himself.
    EXPECT_EQ(dlg->m_nCurPage, 0);
    EXPECT_FALSE(dlg->m_PreviewDlg.IsFaceListVisible());   // dave has no face list right
    // The user page was refilled for dave, an ordinary user who sees only himself.
    CUserCfgDlg* users = dlg->m_ResCfgDlg.GetUserCfgDlg();
    ASSERT_EQ(users->m_listUser->rowCount(), 1);
    EXPECT_EQ(users->GetRowUser(0)->GetUserName(), QStringLiteral("dave"));
    End();
}

TEST_F(MainWindow, TheTrayIconAndTheRecordStateMessagesReachTheWindow)
{
    CVisagioDlg* dlg = Open();
    dlg->OnCommand(32947);   // minimise to the tray (minimised only: no tray offscreen)
    EXPECT_TRUE(dlg->isMinimized() || !dlg->isVisible());
    // The tray icon's mouse messages are sent directly, as no real icon is needed for them. A
    // double click restores the minimised window; below, a single press brings a hidden one back
    // maximised.
    SendMessage(dlg->GetSafeHwnd(), WM_TRAY_NOTIFY, CTrayIcon::kIconId, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isMinimized());
    dlg->hide();
    SendMessage(dlg->GetSafeHwnd(), WM_TRAY_NOTIFY, CTrayIcon::kIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->isMaximized());

    // Every log record is handed to the live page.
    const int logs = dlg->m_PreviewDlg.m_nLogRecords;
    XLOG(LOG_MESSAGE, QStringLiteral("shell test line"));
    // The record is waited for, since it need not reach the page before the log call returns. The
    // count is then compared with greater-than, because other threads may log in between.
    EXPECT_TRUE(WaitFor([&] { return dlg->m_PreviewDlg.m_strLastLog == QStringLiteral("shell test line"); }));
    EXPECT_GT(dlg->m_PreviewDlg.m_nLogRecords, logs);

    // The free-space timer runs only while a channel records.
    g_nRecordChanCount = 1;
    // The message makes the window look at the channel count again: above 0 it starts the timer
    // and keeps its id, 1002; at 0 it stops it and the field returns to 0. SendMessage returns
    // after the handling, so the field can be read at once.
    SendMessage(dlg->GetSafeHwnd(), 0x475, 0, 0);
    EXPECT_EQ(dlg->m_nRecordTimer, 1002);
    g_nRecordChanCount = 0;
    SendMessage(dlg->GetSafeHwnd(), 0x475, 0, 0);
    EXPECT_EQ(dlg->m_nRecordTimer, 0);
    End();
}

// What the close prompt is answered, and what the window does then.
struct CloseCase {
    const char* name;
    BOOL notifyQuit;           // stored before the close
    int quitMode;
    bool prompt;               // the prompt shows
    // Mode 1 belongs to radio 1354 and mode 0 to radio 1355; with 0 the dialog is answered as it
    // opened.
    int clickRadio;            // 1354, 1355 or 0
    bool noPrompt;             // the do-not-ask box
    bool ok;                   // OK (else Cancel)
    // Whether the window is ended by the close itself, before any later exit command.
    bool ends;
    BOOL notifyAfter;
    int modeAfter;
};

// Each row of the table runs as a test of its own, with the full SetUp and TearDown, so a window
// ended by one case does not affect the next.
class ClosePrompt : public MainWindow, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosePrompt, HidesOrEndsAsAnswered)
{
    const CloseCase& c = GetParam();
    CVisagioDlg* dlg = Open();
    CSysSetting* s = CSysSetting::GetInstance();
    s->m_bNotifyQuit = c.notifyQuit;
    s->m_nQuitMode = c.quitMode;
    bool prompted = false;
    if (c.prompt) {
        OnWindow<CNotifyQuitDlg>([&](CNotifyQuitDlg* q) {
            prompted = true;
            auto* rMin = FindCtrl<QRadioButton>(q, 1354);
            auto* rExit = FindCtrl<QRadioButton>(q, 1355);
            // The radios must reflect the stored mode. For an unknown mode such as 7 both
            // comparisons expect false, so neither radio is checked.
            EXPECT_EQ(rMin->isChecked(), c.quitMode == 1);
            EXPECT_EQ(rExit->isChecked(), c.quitMode == 0);
            if (c.clickRadio)
                Click(q, c.clickRadio);
            FindCtrl<QCheckBox>(q, 1352)->setChecked(c.noPrompt);
            // Button 1 is OK and button 2 is Cancel.
            Click(q, c.ok ? 1 : 2);
        });
    }
    dlg->OnClose();
    EXPECT_EQ(prompted, c.prompt);
    EXPECT_EQ(bool(dlg->IsEnded()), c.ends);
    EXPECT_EQ(s->m_bNotifyQuit, c.notifyAfter);
    EXPECT_EQ(s->m_nQuitMode, c.modeAfter);
    if (c.ends) {
        // Everything the window started has ended, cooperatively.
        EXPECT_TRUE(dlg->IsDestroyed());
        // The window waits for its check thread and drops it before the close returns. The log
        // lines below show that the threads reached their own ends and that the wait did not time
        // out.
        EXPECT_EQ(dlg->m_pCheckThread, nullptr);
        EXPECT_FALSE(dlg->isVisible());
        const QString log = LogText();
        EXPECT_TRUE(log.contains(QStringLiteral("Visagio 客户端程序退出!")));
        EXPECT_TRUE(log.contains(QStringLiteral("布防巡检线程结束")));
        EXPECT_TRUE(log.contains(QStringLiteral("报警处理线程结束")));
        EXPECT_FALSE(log.contains(QStringLiteral("布防巡检线程退出超时")));
        // The log must no longer hold the window's handle, or later records would be sent to a
        // window that is gone.
        EXPECT_EQ(CxLog::GetInstance().m_hNotifyWnd.load(), HWND(0));
    } else {
        EXPECT_FALSE(dlg->IsDestroyed());
        EXPECT_NE(dlg->m_pCheckThread, nullptr);
        // Among the cases that do not end, an OK in the prompt, or no prompt at all, means
        // minimise. That leaves Cancel, after which the window must stay as it was.
        if ((c.ok && c.prompt) || !c.notifyQuit)
            EXPECT_TRUE(dlg->isMinimized() || !dlg->isVisible());   // no tray offscreen: minimised
        else
            EXPECT_TRUE(dlg->isVisible() && !dlg->isMinimized());
        // An exit command later: with the prompt off it goes the same way without asking.
        if (!s->m_bNotifyQuit) {
            // The timer closes a prompt that should not be there, so a wrong one is reported as a
            // failure instead of blocking the test.
            bool again = false;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* q = qobject_cast<CNotifyQuitDlg*>(w); q && q->isVisible()) {
                        again = true;
                        q->close();
                    }
            });
            watch.start(10);
            dlg->OnCommand(32834);   // posts the close: a prompt would show while it is delivered
            vtest::DeliverQueued();
            EXPECT_FALSE(again);
            // Mode 1 applies to the exit command as well: after MinimiseForGood the window is
            // still not ended here, and End below has to close it.
            EXPECT_EQ(bool(dlg->IsEnded()), s->m_nQuitMode != 1);
        }
        if (!dlg->IsEnded())
            End();
    }
}

// The rows show what is stored. Cancel keeps both settings although a radio and the box were
// changed. OK stores the chosen mode even when the prompt stays on, as in MinimiseOnce (1, 1).
// UnknownModeThenOk picks no radio: the window ends and the 7 is left as it was.
INSTANTIATE_TEST_SUITE_P(
    Choices, ClosePrompt,
    ::testing::Values(
        CloseCase{"Cancel", 1, 0, true, 1354, true, false, false, 1, 0},
        CloseCase{"MinimiseForGood", 1, 0, true, 1354, true, true, false, 0, 1},
        CloseCase{"MinimiseOnce", 1, 0, true, 1354, false, true, false, 1, 1},
        CloseCase{"ExitOnce", 1, 1, true, 1355, false, true, true, 1, 0},
        CloseCase{"ExitForGood", 1, 1, true, 1355, true, true, true, 0, 0},
        CloseCase{"UnknownModeThenOk", 1, 7, true, 0, false, true, true, 1, 7},
        CloseCase{"NoPromptMinimise", 0, 1, false, 0, false, false, false, 0, 1},
        CloseCase{"NoPromptExit", 0, 0, false, 0, false, false, true, 0, 0}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindow, TrayAndMenuCommandsPostTheirMessagesToThePreviewView)
{
    CVisagioDlg* dlg = Open();
    SetRights(USER_RIGHT_ALL & ~USER_RIGHT_FACE_SNAP_LIST);
    // Changing the mask alone does not touch the page, so the face list is told to apply the new
    // rights before the command is tried.
    dlg->m_PreviewDlg.ApplyFaceListRight();
    // The command posts its message to the view, so the queue is drained before the result is
    // checked. The same holds for the commands below.
    dlg->OnCommand(32835);
    vtest::DeliverQueued();
    EXPECT_FALSE(dlg->m_PreviewDlg.IsFaceListVisible());
    EXPECT_EQ(Texts(m_boxes), QStringList{QStringLiteral("显示人脸抓拍列表失败(失败原因:当前用户无此权限)")});
    SetRights(USER_RIGHT_ALL);
    dlg->OnCommand(32836);   // reset layout: the list comes back and both items are checked
    vtest::DeliverQueued();
    EXPECT_TRUE(dlg->m_PreviewDlg.IsFaceListVisible());
    EXPECT_TRUE(dlg->FindCommand(32835)->isChecked());
    // The same command that was refused above now works as a toggle: the list is visible after the
    // reset, so it hides it.
    dlg->OnCommand(32835);
    vtest::DeliverQueued();
    EXPECT_FALSE(dlg->m_PreviewDlg.IsFaceListVisible());
    dlg->OnCommand(32840);
    vtest::DeliverQueued();
    EXPECT_FALSE(dlg->m_PreviewDlg.IsAlarmPicVisible());

    // Resource changes reach the four views and rebuild the armed channel set.
    PostMessage(dlg->GetSafeHwnd(), 0x466, 0, 0);
    vtest::DeliverQueued();
    // One posted change must reach the page exactly once.
    EXPECT_EQ(dlg->m_PreviewDlg.m_nResChanged, 1);
    End();
}

TEST_F(MainWindow, ASecondProgramStartBringsTheHiddenWindowBackMaximisedAndEnds)
{
    CSingleInstance::Result r = CSingleInstance::RESULT_FAILED;
    // The test process takes the instance name first and holds the lock until the test ends.
    // Without it the started program would find itself the first instance and keep running.
    auto lock = CSingleInstance::Acquire(QStringLiteral(VISAGIO_INSTANCE_NAME), &r);
    ASSERT_EQ(r, CSingleInstance::RESULT_FIRST);
    CVisagioDlg* dlg = Open();
    dlg->hide();
    const QString cache = vpaths::Join(vpaths::DataDir(), QStringLiteral("CacheData.db"));
    // Time and size of the cache file are noted after the window has opened, so that a difference
    // later can only come from the second start.
    const QDateTime cacheBefore = QFileInfo(cache).fileTime(QFileDevice::FileModificationTime);
    const qint64 sizeBefore = QFileInfo(cache).size();

    QProcess second;
    second.start(QStringLiteral(VISAGIO_PROGRAM), {});
    // The wait keeps this process's events running, so the window can answer the second program
    // while that is still alive; a blocking wait on the process would hold up both.
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return dlg->isVisible(); }));
    EXPECT_TRUE(dlg->isMaximized());
    // The second process opened no database: the result cache, recreated at every open, is untouched.
    EXPECT_EQ(QFileInfo(cache).fileTime(QFileDevice::FileModificationTime), cacheBefore);
    EXPECT_EQ(QFileInfo(cache).size(), sizeBefore);
    End();
}

TEST_F(MainWindow, SavesAPictureOfTheWindowAfterLogin)
{
    CVisagioDlg* dlg = Open();
    // A fixed size without the maximised state keeps the picture's size the same from run to run.
    // It is saved to the build's path and not compared with a reference; the test fails if it is
    // empty or cannot be written.
    dlg->setWindowState(Qt::WindowNoState);
    dlg->setGeometry(0, 0, 1280, 800);
    vtest::DeliverQueued();
    const QImage shot = dlg->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(VISAGIO_SHELL_PNG)));
    End();
}

TEST(ThreadProcedures, ThePatrolProcedureLogsItsEndLineEvenWithoutAnOwner)
{
    // The procedure gets a null owner and must finish by itself with exit code 0. The thread runs
    // after Resume, and the code is read after Wait has seen it end.
    CWorkerThread thread(&CheckAlarmChanThread, nullptr, ThreadPriority::Lowest);
    ASSERT_TRUE(thread.Resume());
    ASSERT_TRUE(thread.Wait(INFINITE));
    EXPECT_EQ(thread.ExitCode(), 0u);
    EXPECT_TRUE(LogText().contains(QStringLiteral("布防巡检线程结束")));
}

TEST_F(MainWindow, ReEnablingTheClosePromptOnTheLocalPageMakesExitAskAgain)
{
    CVisagioDlg* dlg = Open();
    CSysSetting* s = CSysSetting::GetInstance();
    // "Do not ask again" with minimise to the tray: closing never asked.
    s->m_bNotifyQuit = 0;
    s->m_nQuitMode = 1;
    // The dialog is handled from inside its modal loop: the box is ticked on the local page and OK
    // stores it.
    OnWindow<CSysSettingCfgDlg>([](CSysSettingCfgDlg* d) {
        d->m_pLocalCfgDlg->m_chkNotifyQuit->setChecked(true);
        Click(d, IDOK);
    });
    dlg->OnCommand(32868);
    EXPECT_EQ(s->m_bNotifyQuit, 1);
    // Turning the prompt back on must not reset the mode, which the prompt uses to preselect its
    // choice.
    EXPECT_EQ(s->m_nQuitMode, 1);
    bool prompted = false;
    OnWindow<CNotifyQuitDlg>([&](CNotifyQuitDlg* q) {
        prompted = true;
        // Cancel leaves the window open, so End can close it in the ordinary way after switching
        // the prompt off again.
        Click(q, 2);
    });
    dlg->OnClose();
    EXPECT_TRUE(prompted);
    End();
}
