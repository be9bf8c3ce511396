// The user page: who sees and may change whom, the ten-user limit, adding and modifying users,
// the rights panel, and refusals of the store shown with the row kept as stored.
#include "AddUserDlg.h"
#include "BtnST.h"
#include "MaskEdit.h"
#include "UserCfgDlg.h"
#include "UserManager.h"
#include "log_text.h"
#include "res_fixture.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QWindow>

using namespace restest;

namespace {

// Users: boss (super user), anna and alex (administrators), olga and oleg (ordinary users).
class UserPage : public ResTest {
protected:
    void SetUp() override
    {
        ResTest::SetUp();
        ExecOnStore("DROP TRIGGER IF EXISTS fail_users;");
        ASSERT_TRUE(theApp.m_ResStore.ClearUser());
        Add("boss", 2, USER_RIGHT_ALL);
        Add("anna", 1, USER_RIGHT_ALL);
        Add("alex", 1, USER_RIGHT_ALL);
        Add("olga", 0, USER_RIGHT_FACE_DETECT);
        Add("oleg", 0, 0);
    }
    void TearDown() override
    {
        page.reset();
        ExecOnStore("DROP TRIGGER IF EXISTS fail_users;");
        ResTest::TearDown();
    }
    static void Add(const char* name, int level, int priv, int state = 0)
    {
        CUser u;
        u.SetUserName(QString::fromUtf8(name));
        u.SetPassword(QStringLiteral("pw-") + QString::fromUtf8(name));
        u.m_nLevel = level;
        u.m_nState = state;
        u.m_nPriviledge = priv;
        ASSERT_TRUE(theApp.m_ResStore.AddUser(u));
    }
    static CUser Stored(const QString& name)
    {
        std::list<CUser> users;
        EXPECT_TRUE(CUserManager::GetUser(name, users));
        return users.empty() ? CUser() : users.front();
    }
    void LogIn(const QString& name)
    {
        CUserManager::SetCurUser(Stored(name));
        page = std::make_unique<CUserCfgDlg>();
        ASSERT_TRUE(page->Create(nullptr));
        page->resize(900, 500);
        page->show();
    }
    QStringList Rows() const
    {
        QStringList out;
        for (int row = 0; row < page->m_listUser->rowCount(); ++row)
            out << page->m_listUser->item(row, 0)->text() + " " + page->m_listUser->item(row, 1)->text() + " "
                       + page->m_listUser->item(row, 2)->text() + " " + page->m_listUser->item(row, 3)->text();
        return out;
    }
    void SelectUser(const QString& name)
    {
        for (int row = 0; row < page->m_listUser->rowCount(); ++row) {
            if (page->m_listUser->item(row, 1)->text() == name) {
                page->m_listUser->selectRow(row);
                return;
            }
        }
        page->m_listUser->clearSelection();
    }
    std::unique_ptr<CUserCfgDlg> page;
};

} // namespace

TEST_F(UserPage, WhatEachLevelMaySeeAndDo)
{
    // One row per logged-in user and row: seen, modify, delete, enable/disable, edit rights.
    struct Case {
        const char* cur;
        const char* row;
        bool see, modify, del, state, rights;
    };
    const Case cases[] = {
        {"boss", "boss", true, true, false, false, false},
        {"boss", "anna", true, true, true, true, false},
        {"boss", "olga", true, true, true, true, true},
        {"anna", "boss", false, false, false, false, false},
        {"anna", "anna", true, true, false, false, false},
        {"anna", "alex", true, false, false, false, false},
        {"anna", "olga", true, true, true, true, true},
        {"olga", "olga", true, true, false, false, false},
        {"olga", "oleg", false, false, false, false, false},
        {"olga", "anna", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const CUser cur = Stored(QString::fromUtf8(c.cur));
        const CUser row = Stored(QString::fromUtf8(c.row));
        SCOPED_TRACE(std::string(c.cur) + " on " + c.row);
        EXPECT_EQ(bool(CUserCfgDlg::CanSeeUser(cur, row)), c.see);
        EXPECT_EQ(bool(CUserCfgDlg::CanModifyUser(cur, row)), c.modify);
        EXPECT_EQ(bool(CUserCfgDlg::CanDeleteUser(cur, row)), c.del);
        EXPECT_EQ(bool(CUserCfgDlg::CanChangeUserState(cur, row)), c.state);
        EXPECT_EQ(bool(CUserCfgDlg::CanEditRights(cur, row)), c.rights);
    }
    EXPECT_TRUE(CUserCfgDlg::CanAddUser(Stored("anna")));
    EXPECT_FALSE(CUserCfgDlg::CanAddUser(Stored("olga")));

    // The page follows the same rules.
    LogIn("boss");
    EXPECT_EQ(Rows(), (QStringList{"01 boss 超级用户 启用", "02 anna 管理员 启用", "03 alex 管理员 启用",
                                   "04 olga 普通用户 启用", "05 oleg 普通用户 启用"}));
    LogIn("anna");
    EXPECT_EQ(Rows(), (QStringList{"01 anna 管理员 启用", "02 alex 管理员 启用", "03 olga 普通用户 启用",
                                   "04 oleg 普通用户 启用"}));
    SelectUser("alex");
    EXPECT_FALSE(page->m_listRights->isEnabled());
    struct Refusal {
        void (CUserCfgDlg::*command)();
        QString text;
    };
    const Refusal refusals[] = {
        {&CUserCfgDlg::OnModifyUser, QStringLiteral("编辑用户alex失败(失败原因:当前登录用户权限不足)")},
        {&CUserCfgDlg::OnDelUser, QStringLiteral("删除用户alex失败(失败原因:当前登录用户权限不足)")},
        {&CUserCfgDlg::OnUpdateUserState, QStringLiteral("修改用户alex启用状态失败(失败原因:当前登录用户权限不足)")},
    };
    for (const Refusal& r : refusals) {
        m_boxes.Clear();
        (page.get()->*r.command)();
        EXPECT_EQ(BoxTexts(m_boxes), QStringList{r.text});
        EXPECT_TRUE(testlog::LogText().contains(r.text));
    }
    // Its own row: no delete, no state change, and the numbers stay.
    SelectUser("anna");
    m_boxes.Clear();
    page->OnDelUser();
    page->OnUpdateUserState();
    EXPECT_EQ(BoxTexts(m_boxes), (QStringList{QStringLiteral("删除用户anna失败(失败原因:不能删除当前用户)"),
                                            QStringLiteral("修改用户anna状态失败(失败原因:不能修改当前登录用户状态)")}));
    EXPECT_EQ(Rows().size(), 4);

    LogIn("olga");
    EXPECT_EQ(Rows(), QStringList{"01 olga 普通用户 启用"});
    m_boxes.Clear();
    page->OnAddUser();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("添加用户失败(失败原因:当前登录用户权限不足)")});
    // It may open its own row, with level and state fixed.
    SelectUser("olga");
    OnWindow<CAddUserDlg>([](CAddUserDlg* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("修改用户"));
        EXPECT_FALSE(dlg->m_edtUserName->isEnabled());
        EXPECT_FALSE(dlg->m_cmbLevel->isEnabled());
        EXPECT_FALSE(dlg->m_cmbState->isEnabled());
        EXPECT_EQ(dlg->m_cmbLevel->currentText(), QStringLiteral("普通用户"));
        dlg->EndDialog(IDCANCEL);
    });
    page->OnModifyUser();
}

TEST_F(UserPage, TheEleventhUserIsRefusedAndANewUserGetsTheOfferedLevels)
{
    LogIn("anna");
    // An administrator may give only the ordinary level to a new user.
    OnWindow<CAddUserDlg>([](CAddUserDlg* dlg) {
        ASSERT_EQ(dlg->m_cmbLevel->count(), 1);
        EXPECT_EQ(dlg->m_cmbLevel->itemText(0), QStringLiteral("普通用户"));
        dlg->m_edtUserName->setText(QStringLiteral(" nina "));
        dlg->m_edtPassword->setText(QStringLiteral("secret"));
        dlg->m_edtConfirm->setText(QStringLiteral("secret"));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    page->OnAddUser();
    EXPECT_EQ(Rows().last(), QStringLiteral("05 nina 普通用户 启用"));
    const CUser nina = Stored("nina");
    EXPECT_EQ(nina.m_nPriviledge, 0);
    EXPECT_TRUE(CUserManager::CheckPassword(nina, QStringLiteral("secret")));

    // A name that exists, and a confirmation that differs, keep the dialog open.
    OnWindow<CAddUserDlg>([this](CAddUserDlg* dlg) {
        dlg->m_edtUserName->setText(QStringLiteral("nina"));
        dlg->m_edtPassword->setText(QStringLiteral("a"));
        dlg->m_edtConfirm->setText(QStringLiteral("b"));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        dlg->m_edtConfirm->setText(QStringLiteral("a"));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
        EXPECT_TRUE(dlg->isVisible());
        dlg->EndDialog(IDCANCEL);
    });
    m_boxes.Clear();
    page->OnAddUser();
    EXPECT_EQ(BoxTexts(m_boxes), (QStringList{QStringLiteral("添加用户失败(失败原因:两次输入的密码不一致,请重新确认)"),
                                            QStringLiteral("添加用户 nina 失败(失败原因:该用户已存在)")}));

    // Ten users stored (the super user's rows unseen by anna count too): the eleventh is refused.
    for (int i = 0; i < 4; ++i)
        Add(QStringLiteral("u%1").arg(i).toUtf8().constData(), 0, 0);
    ASSERT_EQ(theApp.m_ResStore.GetUserCount(), 10);
    m_boxes.Clear();
    page->OnAddUser();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("添加用户失败(失败原因:本地用户数量已达到最大)")});
    EXPECT_EQ(theApp.m_ResStore.GetUserCount(), 10);
}

// The level list drops down under the click even when the toolkit's record of the dialog's place
// lags behind the window manager (a dialog opened by a double click on a row, whose window is
// recorded in the screen's corner): the press itself tells where the window is.
TEST_F(UserPage, TheLevelListDropsDownUnderAClickWhereverTheDialogIsRecorded)
{
    LogIn("boss");
    SelectUser("olga");
    bool checked = false;
    OnWindow<CAddUserDlg>([&](CAddUserDlg* dlg) {
        QWindow* window = dlg->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint at = window->position();   // where the dialog stands
        ASSERT_NE(at, QPoint(0, 0));
        window->setPosition(0, 0);               // the record that lags
        QComboBox* level = dlg->m_cmbLevel;
        ASSERT_TRUE(level->isEnabled());
        const QPoint local = level->mapTo(dlg, level->rect().center());
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, local, at + local, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(window, &e);
        }
        EXPECT_TRUE(level->view()->isVisible());
        const QRect combo(at + level->mapTo(dlg, QPoint(0, 0)), level->size());
        const QRect popup = level->view()->window()->geometry();
        EXPECT_EQ(popup.left(), combo.left());
        EXPECT_TRUE(popup.intersects(combo.adjusted(0, -1, 0, 1)))
            << popup.x() << "," << popup.y() << " " << popup.width() << "x" << popup.height();
        level->hidePopup();
        checked = true;
        dlg->EndDialog(IDCANCEL);
    });
    page->OnModifyUser();
    EXPECT_TRUE(checked);
}

TEST_F(UserPage, ModifyingWithEmptyPasswordBoxesKeepsTheStoredPassword)
{
    LogIn("boss");
    const QString hash = Stored("olga").GetPassword();
    SelectUser("olga");
    OnWindow<CAddUserDlg>([](CAddUserDlg* dlg) {
        EXPECT_TRUE(dlg->m_edtPassword->text().isEmpty());
        dlg->m_cmbState->setCurrentIndex(dlg->m_cmbState->findData(1));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    page->OnModifyUser();
    EXPECT_EQ(Stored("olga").GetPassword(), hash);
    EXPECT_EQ(Stored("olga").m_nState, 1);
    EXPECT_TRUE(Rows().contains(QStringLiteral("04 olga 普通用户 已禁用")));

    // A typed password replaces it; the current user never holds a typed password.
    SelectUser("boss");
    OnWindow<CAddUserDlg>([](CAddUserDlg* dlg) {
        dlg->m_edtPassword->setText(QStringLiteral("new-pw"));
        dlg->m_edtConfirm->setText(QStringLiteral("new-pw"));
        FindCtrl<QPushButton>(dlg, IDOK)->click();
    });
    page->OnModifyUser();
    EXPECT_TRUE(CUserManager::CheckPassword(Stored("boss"), QStringLiteral("new-pw")));
    EXPECT_EQ(CUserManager::m_CurUser.GetPassword(), Stored("boss").GetPassword());
    EXPECT_NE(CUserManager::m_CurUser.GetPassword(), QStringLiteral("new-pw"));
}

TEST_F(UserPage, RightsAreWrittenWhenTheSelectionMovesOnlyWhenChangedAndAllowed)
{
    LogIn("anna");
    SelectUser("oleg");
    ASSERT_TRUE(page->m_listRights->isEnabled());
    EXPECT_EQ(page->m_edtCurUser->text(), QStringLiteral("oleg"));
    page->m_listRights->item(7)->setCheckState(Qt::Checked);   // 资源管理
    SelectUser("olga");
    EXPECT_EQ(Stored("oleg").m_nPriviledge, USER_RIGHT_RES_MGMT);
    EXPECT_EQ(page->m_listRights->item(6)->checkState(), Qt::Checked);   // olga's 人脸检索

    // No change, no write: a store that refuses every user update stays silent.
    ExecOnStore("CREATE TRIGGER fail_users BEFORE UPDATE ON UserInfo BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    SelectUser("oleg");
    SelectUser("olga");
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
    // A change the store refuses is shown and the row keeps the stored word.
    page->m_listRights->item(0)->setCheckState(Qt::Checked);
    SelectUser("oleg");
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("修改用户olga权限失败(失败原因:数据操作出错)")});
    EXPECT_EQ(Stored("olga").m_nPriviledge, USER_RIGHT_FACE_DETECT);
    SelectUser("olga");
    EXPECT_EQ(page->m_listRights->item(0)->checkState(), Qt::Unchecked);
    ExecOnStore("DROP TRIGGER fail_users;");

    // Checks forced onto an administrator's row are never written.
    SelectUser("alex");
    EXPECT_FALSE(page->m_listRights->isEnabled());
    for (int n = 0; n < 9; ++n)
        page->m_listRights->item(n)->setCheckState(Qt::Unchecked);
    SelectUser("olga");
    EXPECT_EQ(Stored("alex").m_nPriviledge, USER_RIGHT_ALL);

    // Clicking empty space clears the panel.
    page->m_listUser->clearSelection();
    EXPECT_TRUE(page->m_edtCurUser->text().isEmpty());
    EXPECT_FALSE(page->m_listRights->isEnabled());
}

// Rights ticked and left without choosing another row: kept when another page of the main window
// is chosen (the page's holder hides) and when the program closes on the page.
TEST_F(UserPage, RightsAreWrittenWhenThePagesHolderHidesAndWhenThePageGoes)
{
    LogIn("anna");
    QWidget holder;
    page->setParent(&holder);
    holder.resize(900, 500);
    holder.show();
    page->show();
    SelectUser("oleg");
    ASSERT_TRUE(page->m_listRights->isEnabled());
    page->m_listRights->item(7)->setCheckState(Qt::Checked);   // 资源管理
    holder.hide();
    EXPECT_EQ(Stored("oleg").m_nPriviledge, USER_RIGHT_RES_MGMT);
    holder.show();
    page->m_listRights->item(6)->setCheckState(Qt::Checked);   // 人脸检索
    page.reset();
    EXPECT_EQ(Stored("oleg").m_nPriviledge, USER_RIGHT_RES_MGMT | USER_RIGHT_FACE_DETECT);
}

TEST_F(UserPage, RefusedDeletesAndStateChangesAreShownAndTheRowStays)
{
    LogIn("boss");
    ExecOnStore("CREATE TRIGGER fail_users BEFORE DELETE ON UserInfo BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    SelectUser("oleg");
    page->OnDelUser();
    EXPECT_EQ(BoxTexts(m_boxes), (QStringList{QStringLiteral("确定要删除用户'oleg'吗?"), QStringLiteral("删除用户oleg失败")}));
    EXPECT_EQ(Rows().size(), 5);
    ExecOnStore("DROP TRIGGER fail_users;");

    ExecOnStore("CREATE TRIGGER fail_users BEFORE UPDATE ON UserInfo BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    m_boxes.Clear();
    SelectUser("olga");
    page->OnUpdateUserState();
    EXPECT_EQ(BoxTexts(m_boxes), QStringList{QStringLiteral("修改用户olga启用状态失败(失败原因:数据操作出错)")});
    EXPECT_TRUE(Rows().contains(QStringLiteral("04 olga 普通用户 启用")));
    ExecOnStore("DROP TRIGGER fail_users;");

    // A delete that works renumbers the rows; a state neither 0 nor 1 becomes 0.
    m_boxes.Clear();
    SelectUser("alex");
    page->OnDelUser();
    EXPECT_EQ(Rows(), (QStringList{"01 boss 超级用户 启用", "02 anna 管理员 启用", "03 olga 普通用户 启用",
                                   "04 oleg 普通用户 启用"}));
    ASSERT_TRUE(CUserManager::UpdateUserState(QStringLiteral("oleg"), 7));
    page->UpdateUserList();
    SelectUser("oleg");
    page->OnUpdateUserState();
    EXPECT_EQ(Stored("oleg").m_nState, 0);
    page->OnUpdateUserState();
    EXPECT_EQ(Stored("oleg").m_nState, 1);
    EXPECT_EQ(page->m_btnUserState->GetCaptionText(), QStringLiteral("启用用户"));
}
