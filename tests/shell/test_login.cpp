// Start-up and login gate: registration at the first start, the login dialog, auto-login, the
// single instance and the mended store faults (a failed user read, a failed registration).
#include "LoginDlg.h"
#include "NotifyQuitDlg.h"
#include "PwdCrypto.h"
#include "RegisterDlg.h"
#include "SingleInstance.h"
#include "SysSetting.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "VisagioDlg.h"
#include "shell_test_util.h"
#include <vplat/filedialog.h>
#include <vplat/msgbox.h>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include "target_paths.h" // paths of this build (visagio_target_paths)

using namespace shelltest;

namespace {

// The tests compare these texts whole with what a message box showed, so wording and punctuation
// must match the dialogs exactly. All but the last are also looked up in the day log.
const QString kNoUser = QStringLiteral("登录失败（失败原因:读取用户信息失败，请确认用户名是否正确)");
const QString kDisabled = QStringLiteral("登录失败（失败原因:该用户已被禁用)");
const QString kWrongPwd = QStringLiteral("登录失败（失败原因:密码不正确)");
const QString kNoName = QStringLiteral("注册用户失败(失败原因:用户名不能为空)");
const QString kNoPwd = QStringLiteral("注册用户失败(失败原因:密码不能为空)");
const QString kMismatch = QStringLiteral("注册用户失败(失败原因:两次输入的密码不一致,请重新确认)");
const QString kDbFail = QStringLiteral("注册用户失败(失败原因:数据库操作失败)");

// Keeps the order in which the boxes came. Comparing the result with a one-element list therefore
// checks two things: the text, and that exactly one box appeared since the recorder was last
// cleared.
QStringList Texts(const vmsgbox::CRecorder& boxes)
{
    QStringList out;
    for (const auto& b : boxes.Boxes())
        out << b.text;
    return out;
}

// Writes the user straight into the store, past the registration dialog, so the databases must be
// open. In these tests level 2 is the super user, state 0 an enabled and state 1 a disabled user.
// A failed ASSERT here leaves only this helper; the calling test goes on.
void AddUser(const QString& name, const QString& pwd, int level, int state, int priv = USER_RIGHT_ALL)
{
    CUser u;
    u.SetUserName(name);
    u.SetPassword(pwd);
    u.m_nLevel = level;
    u.m_nState = state;
    u.m_nPriviledge = priv;
    ASSERT_TRUE(theApp.m_ResStore.AddUser(u));
}

std::list<CUser> UsersNamed(const QString& name)
{
    // A failed read is reported here, so an empty list in a passing test means that the name has
    // no row, not that the query failed.
    std::list<CUser> users;
    EXPECT_TRUE(theApp.m_ResStore.GetUser(name, users));
    return users;
}

// Closes the main window for good once it shows (no prompt, exit).
void EndMainWindowWhenShown(bool* seen)
{
    // Must be called before InitInstance, which does not return while the main window is open; the
    // poll then runs inside its event loop. The flag behind the pointer has to live until that
    // call is back.
    OnWindow<CVisagioDlg>([seen](CVisagioDlg* dlg) {
        *seen = true;
        // Both settings come before the command: with m_bNotifyQuit at 1 the exit command would
        // open a prompt that nobody answers here, and with m_nQuitMode at 1 the choice is to hide,
        // not to end.
        CSysSetting::GetInstance()->m_bNotifyQuit = 0;
        CSysSetting::GetInstance()->m_nQuitMode = 0;
        dlg->OnCommand(32834);
    });
}

// Records every login and registration dialog that shows while it lives.
struct CDialogWatch {
    QTimer timer;
    bool login = false;
    bool reg = false;
    CDialogWatch()
    {
        // The poll runs from whatever event loop is active, also that of a modal dialog, so it
        // works while DoLogin or InitInstance blocks the test. The timer is a member and dies with
        // the watch, so the lambda never runs with a dead this.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // The list of top-level widgets also holds hidden ones; without this check a
                // dialog merely constructed would count as shown.
                if (!w->isVisible())
                    continue;
                if (qobject_cast<CLoginDlg*>(w)) {
                    login = true;
                    // Closing counts as cancelling and ends the dialog's modal loop. Without it an
                    // unexpected dialog would hang the test and not fail it.
                    w->close();
                }
                if (qobject_cast<CRegisterDlg*>(w)) {
                    reg = true;
                    w->close();
                }
            }
        });
        timer.start(10);
    }
};

class LoginGate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The auto-login flag and the current user belong to the process, not to a test, so a
        // login in one test would otherwise still be in force in the next.
        g_bAutoLogin = 0;
        CUserManager::SetCurUser(CUser());
    }
    vmsgbox::CRecorder m_boxes;
};

} // namespace

TEST_F(LoginGate, FirstStartRegistersAfterRefusingEachBadInputAndTheNextStartAsksToLogIn)
{
    struct Case {
        const char* name;
        const char* pwd;
        const char* confirm;
        QString text;
    };
    // The cases also fix the order of the checks. For three spaces as password and confirmation,
    // the trimmed password is empty and the confirmation is not, so they differ, yet the text is
    // the one for an empty password: emptiness is checked before equality.
    const Case cases[] = {
        {"", "pw", "pw", kNoName},
        {"   ", "pw", "pw", kNoName},
        {"admin", "   ", "   ", kNoPwd},
        {"admin", " pw", " pw", kMismatch},   // registration trims the password, not the confirmation
        {"admin", "pw", "pW", kMismatch},
    };
    bool mainSeen = false;
    OnWindow<CRegisterDlg>([&](CRegisterDlg* dlg) {
        for (const Case& c : cases) {
            // Each refusal must be judged alone; without clearing, the second case would find two
            // boxes and the comparison with a single text would fail.
            m_boxes.Clear();
            SetText(dlg, CRegisterDlg::IDC_EDT_USER, QString::fromUtf8(c.name));
            SetText(dlg, CRegisterDlg::IDC_EDT_PASSWORD, QString::fromUtf8(c.pwd));
            SetText(dlg, CRegisterDlg::IDC_EDT_CONFIRM, QString::fromUtf8(c.confirm));
            Click(dlg, CRegisterDlg::IDC_BTN_REGISTER);
            EXPECT_EQ(Texts(m_boxes), QStringList{c.text}) << c.name << "/" << c.pwd;
            EXPECT_TRUE(dlg->isVisible());
        }
        // The name is trimmed before it is stored: " admin " goes in here, and the store is asked
        // for "admin" at the end of the test.
        SetText(dlg, CRegisterDlg::IDC_EDT_USER, QStringLiteral(" admin "));
        SetText(dlg, CRegisterDlg::IDC_EDT_PASSWORD, QStringLiteral("secret"));
        SetText(dlg, CRegisterDlg::IDC_EDT_CONFIRM, QStringLiteral("secret"));
        Click(dlg, CRegisterDlg::IDC_BTN_REGISTER);
    });
    EndMainWindowWhenShown(&mainSeen);
    // InitInstance runs the whole session and returns false after a normal run too, so the result
    // alone proves nothing; mainSeen tells that registration really led on to the main window.
    EXPECT_FALSE(theApp.InitInstance());
    theApp.ExitInstance();
    EXPECT_TRUE(mainSeen);

    const QString log = LogText();
    for (const QString& t : {kNoName, kNoPwd, kMismatch})
        EXPECT_TRUE(log.contains(t)) << t.toStdString();

    // The next start finds the super user and asks for a login; cancelling ends the program and
    // the shutdown still runs (the single-instance lock is free afterwards).
    bool loginSeen = false;
    OnWindow<CLoginDlg>([&](CLoginDlg* dlg) {
        loginSeen = true;
        Click(dlg, CLoginDlg::IDC_BTN_CANCEL);
    });
    EXPECT_FALSE(theApp.InitInstance());
    theApp.ExitInstance();
    EXPECT_TRUE(loginSeen);
    // Starts as failed so that an Acquire that leaves the result untouched cannot pass for a free
    // lock.
    CSingleInstance::Result r = CSingleInstance::RESULT_FAILED;
    auto lock = CSingleInstance::Acquire(QStringLiteral(VISAGIO_INSTANCE_NAME), &r);
    EXPECT_EQ(r, CSingleInstance::RESULT_FIRST);
    lock.reset();

    ASSERT_TRUE(theApp.OpenDatabases());
    const auto users = UsersNamed(QStringLiteral("admin"));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.front().m_nLevel, 2);
    EXPECT_EQ(users.front().m_nState, 0);
    // Checked as a number, the nine lowest bits set, and not through USER_RIGHT_ALL, so a change
    // of the rights granted at registration shows here even if the constant changes with it.
    EXPECT_EQ(users.front().m_nPriviledge, 0x1FF);
    EXPECT_TRUE(vpwd::IsHashRecord(users.front().GetPassword()));
    // Exactly one user: none of the five refused inputs left a row behind.
    EXPECT_EQ(theApp.m_ResStore.GetUserCount(), 1);
}

TEST_F(LoginGate, LoginRefusesEachBadInputWithItsTextAndTheAutoLoginBoxMovesTheMark)
{
    ASSERT_TRUE(theApp.OpenDatabases());
    AddUser(QStringLiteral("admin"), QStringLiteral("secret"), 2, 0);
    AddUser(QStringLiteral("bob"), QStringLiteral("bobpw"), 0, 1);
    AddUser(QStringLiteral("carol"), QStringLiteral("carolpw"), 0, 0);
    // Carol holds the auto-login mark first, so the login at the end has to take it from her and
    // not merely set it for admin.
    ASSERT_TRUE(CUserManager::UpdateUserLoginMode(QStringLiteral("carol"), 1));

    struct Case {
        const char* name;
        const char* pwd;
        QString text;
    };
    // Together the rows show the order of the checks: the name is looked up first, then the state,
    // then the password. Bob with a wrong password is told that he is disabled, and an empty name
    // is simply a name that is not found.
    const Case cases[] = {
        {"nobody", "secret", kNoUser},
        {"ADMIN", "secret", kNoUser},     // names differ by case
        {"admin ", "secret", kNoUser},    // login does not trim
        {"", "", kNoUser},
        {"bob", "bobpw", kDisabled},      // disabled wins over a right password
        {"bob", "wrong", kDisabled},
        {"admin", "Secret", kWrongPwd},
    };
    int result = 0;
    CLoginDlg dlg;
    OnWindow<CLoginDlg>([&](CLoginDlg* d) {
        for (const Case& c : cases) {
            m_boxes.Clear();
            auto* combo = FindCtrl<QComboBox>(d, CLoginDlg::IDC_CMB_USER);
            ASSERT_NE(combo, nullptr);
            // Sets the text of the edit line only, so names that are not in the box's list can be
            // tried as well.
            combo->setEditText(QString::fromUtf8(c.name));
            SetText(d, CLoginDlg::IDC_EDT_PASSWORD, QString::fromUtf8(c.pwd));
            Click(d, CLoginDlg::IDC_BTN_LOGIN);
            EXPECT_EQ(Texts(m_boxes), QStringList{c.text}) << c.name << "/" << c.pwd;
            EXPECT_TRUE(d->isVisible());
        }
        // The same dialog, after seven refusals, must still accept a right name and password; the
        // ticked box is what sets g_bAutoLogin to 1 and moves the mark.
        FindCtrl<QComboBox>(d, CLoginDlg::IDC_CMB_USER)->setEditText(QStringLiteral("admin"));
        SetText(d, CLoginDlg::IDC_EDT_PASSWORD, QStringLiteral("secret"));
        FindCtrl<QAbstractButton>(d, CLoginDlg::IDC_CHK_AUTO_LOGIN)->setChecked(true);
        Click(d, CLoginDlg::IDC_BTN_LOGIN);
    });
    result = dlg.DoModal();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(CUserManager::m_CurUser.GetUserName(), QStringLiteral("admin"));
    EXPECT_EQ(g_bAutoLogin, 1);
    CUser autoUser;
    ASSERT_TRUE(theApp.m_ResStore.GetAutoLoginUser(autoUser));
    EXPECT_EQ(autoUser.GetUserName(), QStringLiteral("admin"));   // carol's mark is gone
    const QString log = LogText();
    for (const QString& t : {kNoUser, kDisabled, kWrongPwd})
        EXPECT_TRUE(log.contains(t)) << t.toStdString();
}

TEST_F(LoginGate, TheNameBoxNeitherCompletesNorMatchesANameOfAnotherCase)
{
    ASSERT_TRUE(theApp.OpenDatabases());
    AddUser(QStringLiteral("admin"), QStringLiteral("secret"), 2, 0);
    ASSERT_TRUE(CUserManager::UpdateUserLoginTime(QStringLiteral("admin")));
    CLoginDlg dlg;
    OnWindow<CLoginDlg>([&](CLoginDlg* d) {
        auto* combo = FindCtrl<QComboBox>(d, CLoginDlg::IDC_CMB_USER);
        ASSERT_NE(combo, nullptr);
        // The precondition of the whole test: admin must be in the list, here as its first entry,
        // or there would be nothing to complete to or to match.
        ASSERT_EQ(combo->findText(QStringLiteral("admin"), Qt::MatchExactly | Qt::MatchCaseSensitive), 0);
        // The right password is entered, so that only the case of the name can be the reason for
        // the refusal.
        SetText(d, CLoginDlg::IDC_EDT_PASSWORD, QStringLiteral("secret"));
        combo->clearEditText();
        // Typed key by key because completion answers to typing, not to a text set by the program.
        // A completer that ignores case would turn "ADM" into "ADMin".
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("ADM"));
        EXPECT_EQ(combo->currentText(), QStringLiteral("ADM"));   // no completion to "ADMin"
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("IN"));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(combo->currentText(), QStringLiteral("ADMIN"));
        // Return may already have pressed the login button. The extra click makes sure of at least
        // one attempt, and since there can be two boxes, the check below asks whether the text is
        // among them and does not compare the whole list.
        if (d->isVisible())
            Click(d, CLoginDlg::IDC_BTN_LOGIN);
        EXPECT_TRUE(Texts(m_boxes).contains(kNoUser));
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    EXPECT_NE(dlg.DoModal(), IDOK);
    EXPECT_TRUE(CUserManager::m_CurUser.GetUserName().isEmpty());
}

TEST_F(LoginGate, AClearStoredPasswordLogsInOnceAndIsStoredHashedAfterwards)
{
    ASSERT_TRUE(theApp.OpenDatabases());
    AddUser(QStringLiteral("admin"), QStringLiteral("x"), 2, 0);
    // Replaces the password stored by AddUser with clear text directly in the table, to stand for
    // a row that holds no hash record.
    ExecOnResStore("UPDATE UserInfo SET UserPwd = 'legacy' WHERE UserName = 'admin'");
    CLoginDlg dlg;
    OnWindow<CLoginDlg>([](CLoginDlg* d) {
        FindCtrl<QComboBox>(d, CLoginDlg::IDC_CMB_USER)->setEditText(QStringLiteral("admin"));
        SetText(d, CLoginDlg::IDC_EDT_PASSWORD, QStringLiteral("legacy"));
        Click(d, CLoginDlg::IDC_BTN_LOGIN);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    const auto users = UsersNamed(QStringLiteral("admin"));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(vpwd::IsHashRecord(users.front().GetPassword()));
    // The user in memory must carry the new hash as well, not the clear text that was read before
    // the login.
    EXPECT_EQ(CUserManager::m_CurUser.GetPassword(), users.front().GetPassword());
    EXPECT_EQ(g_bAutoLogin, 0);
}

TEST_F(LoginGate, AnAutoLoginUserReachesTheMainWindowWithoutAnyDialog)
{
    ASSERT_TRUE(theApp.OpenDatabases());
    AddUser(QStringLiteral("admin"), QStringLiteral("secret"), 2, 0);
    // The enabled super user admin exists, so registration is not due, and the mark is on carol,
    // who has level 0 and a single right: auto-login is not reserved for the super user.
    AddUser(QStringLiteral("carol"), QStringLiteral("carolpw"), 0, 0, USER_RIGHT_FACE_SNAP_LIST);
    ASSERT_TRUE(CUserManager::UpdateUserLoginMode(QStringLiteral("carol"), 1));
    CDialogWatch watch;
    bool mainSeen = false;
    QString curUserLabel;
    OnWindow<CVisagioDlg>([&](CVisagioDlg* dlg) {
        EXPECT_EQ(g_bAutoLogin, 1);
        // The label is read while the window lives and compared after the run, when the window is
        // gone.
        if (auto* lbl = FindCtrl<QLabel>(dlg, 1307))
            curUserLabel = lbl->text();
        mainSeen = true;
        CSysSetting::GetInstance()->m_bNotifyQuit = 0;
        CSysSetting::GetInstance()->m_nQuitMode = 0;
        dlg->OnCommand(32834);
    });
    EXPECT_FALSE(theApp.InitInstance());
    theApp.ExitInstance();
    EXPECT_TRUE(mainSeen);
    EXPECT_FALSE(watch.login);
    EXPECT_FALSE(watch.reg);
    EXPECT_EQ(CUserManager::m_CurUser.GetUserName(), QStringLiteral("carol"));
    EXPECT_EQ(curUserLabel, QStringLiteral("当前用户: carol"));
}

TEST_F(LoginGate, WhenTheOnlySuperUserIsDisabledTheRegistrationDialogShows)
{
    ASSERT_TRUE(theApp.OpenDatabases());
    // State 1 disables the only user of level 2. A disabled super user counts as none, so the
    // start asks for a registration and not for a login.
    AddUser(QStringLiteral("admin"), QStringLiteral("secret"), 2, 1);
    CDialogWatch watch;
    EXPECT_FALSE(theApp.DoLogin());   // the watch cancels the dialog
    EXPECT_TRUE(watch.reg);
    EXPECT_FALSE(watch.login);
}

TEST_F(LoginGate, AFailedUserReadEndsStartUpAndNeverLeadsToRegistration)
{
    ASSERT_TRUE(theApp.OpenDatabases());
    AddUser(QStringLiteral("admin"), QStringLiteral("secret"), 2, 0);
    // Renaming the table makes reads of UserInfo fail while its rows stay whole. A failed read
    // must not be taken for a store without a super user, which would open the registration dialog
    // and let anyone at the screen become one.
    ExecOnResStore("ALTER TABLE UserInfo RENAME TO UserInfoAway");
    CDialogWatch watch;
    EXPECT_FALSE(theApp.DoLogin());
    EXPECT_FALSE(watch.reg);
    EXPECT_FALSE(watch.login);
    EXPECT_TRUE(LogText().contains(QStringLiteral("数据库初始化失败")));
    // The table gets its name back so that the store can be asked whether admin is still there.
    ExecOnResStore("ALTER TABLE UserInfoAway RENAME TO UserInfo");
    EXPECT_EQ(UsersNamed(QStringLiteral("admin")).size(), 1u);
}

TEST_F(LoginGate, AFailedRegistrationKeepsTheOldUsersAndStaysOpen)
{
    ASSERT_TRUE(theApp.OpenDatabases());
    AddUser(QStringLiteral("admin"), QStringLiteral("secret"), 2, 1);
    // SQLite runs the trigger before each insert into UserInfo, and RAISE(ABORT) makes that insert
    // fail. Reads and deletes still work, so a registration that removed old users before adding
    // the new one would be caught by the check for admin below.
    ExecOnResStore("CREATE TRIGGER refuse_user BEFORE INSERT ON UserInfo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    CRegisterDlg dlg;
    OnWindow<CRegisterDlg>([&](CRegisterDlg* d) {
        SetText(d, CRegisterDlg::IDC_EDT_USER, QStringLiteral("newboss"));
        SetText(d, CRegisterDlg::IDC_EDT_PASSWORD, QStringLiteral("pw"));
        SetText(d, CRegisterDlg::IDC_EDT_CONFIRM, QStringLiteral("pw"));
        Click(d, CRegisterDlg::IDC_BTN_REGISTER);
        EXPECT_EQ(Texts(m_boxes), QStringList{kDbFail});
        EXPECT_TRUE(d->isVisible());
        Click(d, CRegisterDlg::IDC_BTN_CANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(UsersNamed(QStringLiteral("admin")).size(), 1u);
    EXPECT_TRUE(UsersNamed(QStringLiteral("newboss")).empty());
}

TEST_F(LoginGate, ASecondStartWhileTheLockIsHeldOpensNoDatabaseAndNoWindow)
{
    CSingleInstance::Result r = CSingleInstance::RESULT_FAILED;
    // The test itself holds the lock in the part of the first program, so the start below must be
    // turned away although it runs in the same process. The handle has to stay alive until the
    // checks are done.
    auto first = CSingleInstance::Acquire(QStringLiteral(VISAGIO_INSTANCE_NAME), &r);
    ASSERT_EQ(r, CSingleInstance::RESULT_FIRST);
    CDialogWatch watch;
    EXPECT_FALSE(theApp.InitInstance());
    theApp.ExitInstance();
    EXPECT_FALSE(watch.reg);
    EXPECT_FALSE(watch.login);
    // Since InitInstance returns false after a normal run too, the absent database files are the
    // proof that the start ended early. This needs a data directory in which no earlier test left
    // them.
    EXPECT_FALSE(QFile::exists(vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db"))));
    EXPECT_FALSE(QFile::exists(vpaths::Join(vpaths::DataDir(), QStringLiteral("CacheData.db"))));
}

// A termination signal or the end of the desktop session ends the run in the order of the exit
// command, wherever the program is: at the login, in the main window, or while the close prompt
// waits. The prompt's earlier choices (here: hide to the tray) neither keep the program running
// nor are they lost: the shutdown saves the settings.
TEST_F(LoginGate, ATerminationSignalOrTheSessionsEndEndsTheRunInTheOrderOfExit)
{
    enum Stage { AT_LOGIN, IN_MAIN_WINDOW, IN_CLOSE_PROMPT };
    struct Case {
        const char* what;
        Stage stage;
        std::function<void()> request;
    };
    // sendEvent delivers the quit event at once, before it returns, so the request is made while
    // the window in question is still showing.
    const auto sessionEnd = [] {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    };
    // std::raise runs the signal's handler in this thread before it returns. The five cases with a
    // main window come first and the login comes last, which gives the expected log counts 1, 2,
    // 3, 4, 5 and again 5.
    const Case cases[] = {
        {"SIGTERM in the main window", IN_MAIN_WINDOW, [] { std::raise(SIGTERM); }},
        {"SIGINT while the close prompt waits", IN_CLOSE_PROMPT, [] { std::raise(SIGINT); }},
        {"SIGHUP in the main window", IN_MAIN_WINDOW, [] { std::raise(SIGHUP); }},
        {"session end while the close prompt waits", IN_CLOSE_PROMPT, sessionEnd},
        {"session end in the main window", IN_MAIN_WINDOW, sessionEnd},
        {"SIGTERM at the login", AT_LOGIN, [] { std::raise(SIGTERM); }},
    };
    const QString kExitLine = QStringLiteral("Visagio 客户端程序退出!");
    const QString kAlarmEndLine = QStringLiteral("报警处理线程结束");
    ASSERT_TRUE(theApp.OpenDatabases());
    AddUser(QStringLiteral("admin"), QStringLiteral("secret"), 2, 0);
    int mainWindows = 0;
    for (const Case& c : cases) {
        // Each round ends with ExitInstance, so the store is opened anew before the login mode is
        // written. In the first round it is already open, and OpenDatabases must succeed then too.
        ASSERT_TRUE(theApp.OpenDatabases()) << c.what;
        // The mode picks the stage: 0 makes the start stop at the login dialog, 1 takes admin
        // straight to the main window.
        ASSERT_TRUE(CUserManager::UpdateUserLoginMode(QStringLiteral("admin"), c.stage == AT_LOGIN ? 0 : 1)) << c.what;
        CSysSetting* setting = CSysSetting::GetInstance();
        const int notify = c.stage == IN_CLOSE_PROMPT ? 1 : 0;
        setting->m_bNotifyQuit = notify;
        // Mode 1 is hiding to the tray. If a termination request heeded it, the program would run
        // on and InitInstance would not return.
        setting->m_nQuitMode = 1;

        bool shown = false;
        if (c.stage == AT_LOGIN) {
            OnWindow<CLoginDlg>([&](CLoginDlg*) {
                shown = true;
                c.request();
            });
        } else {
            OnWindow<CVisagioDlg>([&](CVisagioDlg* dlg) {
                if (c.stage == IN_MAIN_WINDOW) {
                    shown = true;
                    c.request();
                    return;
                }
                // Waiting for the prompt is set up before the exit command is given, because the
                // command stays in the prompt's modal loop until the prompt is closed.
                OnWindow<CNotifyQuitDlg>([&](CNotifyQuitDlg*) {
                    shown = true;
                    c.request();
                });
                dlg->OnCommand(32834);   // the exit command asks first
            });
        }
        EXPECT_FALSE(theApp.InitInstance()) << c.what;
        theApp.ExitInstance();
        EXPECT_TRUE(shown) << c.what;
        if (c.stage != AT_LOGIN)
            ++mainWindows;

        const QString log = LogText();
        // The log grows over the rounds, so the counts must equal the number of main windows so
        // far. That catches a shutdown that was skipped as well as one that ran twice; a run ended
        // at the login adds neither line.
        EXPECT_EQ(log.count(kExitLine), mainWindows) << c.what;
        EXPECT_EQ(log.count(kAlarmEndLine), mainWindows) << c.what;
        // The settings were saved at the end and read back now, unchanged by the dismissed prompt.
        setting = CSysSetting::GetInstance();
        EXPECT_EQ(setting->m_nQuitMode, 1) << c.what;
        EXPECT_EQ(setting->m_bNotifyQuit, notify) << c.what;
        // The run is over: the single-instance lock is free again.
        CSingleInstance::Result r = CSingleInstance::RESULT_FAILED;
        auto lock = CSingleInstance::Acquire(QStringLiteral(VISAGIO_INSTANCE_NAME), &r);
        EXPECT_EQ(r, CSingleInstance::RESULT_FIRST) << c.what;
    }
}

// Qt's own dialogs and buttons speak Chinese with the program.
TEST(QtTexts, QtsOwnTextsAreTranslated)
{
    ASSERT_TRUE(CVisagioApp::LoadQtTranslations());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    // Only the difference from the source text is checked, since the exact wording belongs to Qt's
    // translation. The source must be given with its "&", which is part of the key.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
}

namespace {

// What the probe, started under a C/English process locale, wrote (name=value lines); lcAll
// nullptr leaves LC_ALL unset.
QMap<QString, QString> RunLocaleProbe(const char* lcAll = "C")
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These are set besides LC_ALL because LC_ALL overrides them only while it is set; with lcAll
    // nullptr they alone make the process locale C.
    for (const char* name : {"LANG", "LC_TIME", "LC_MESSAGES"})
        env.insert(QString::fromLatin1(name), QStringLiteral("C"));
    if (lcAll)
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(lcAll));
    else
        env.remove(QStringLiteral("LC_ALL"));
    // For message texts gettext prefers LANGUAGE to the locale's own language, so a Chinese value
    // from the tester's session would blur the result.
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Qt's file dialog keeps its column widths between runs in the user's settings: none here.
    QTemporaryDir config;
    // The folder is removed when the function returns, which is after the wait for the probe.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VISAGIO_LOCALE_PROBE), {});
    QMap<QString, QString> seen;
    EXPECT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    // The probe's exit code tells the step that failed: 2 the folder with its files, 3 the file
    // dialog or its views, 5 the reader script or workbook, 6 the environment the reader should
    // have written.
    EXPECT_EQ(probe.exitCode(), 0);
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Splits at the first "=" only, so a value may contain more of them. A line such as
        // "unfit=" is kept with an empty value, while blank lines and lines that begin with "="
        // are dropped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            seen.insert(line.left(eq), line.mid(eq + 1));
    }
    return seen;
}

} // namespace

// Started under a C/English process locale, the program is Chinese: Qt's default locale, the date
// format Qt takes as the system's, and the file dialog's type and date cells.
TEST(QtTexts, TheProgramIsChineseWhateverTheProcessLocale)
{
    const QMap<QString, QString> seen = RunLocaleProbe();
    EXPECT_EQ(seen.value(QStringLiteral("translations")), QStringLiteral("1"));
    EXPECT_EQ(seen.value(QStringLiteral("default")), QStringLiteral("zh_CN"));
    // The probe formats 17:43:41 on a fixed day; the short Chinese format puts the year first and
    // drops the seconds.
    EXPECT_EQ(seen.value(QStringLiteral("date")), QStringLiteral("2026/12/15 17:43"));
    EXPECT_EQ(seen.value(QStringLiteral("type")), QStringLiteral("文件夹"));
    // The folder is made during the run, so only the form of its date can be checked: a year of
    // four digits first, month and day of one or two, and a 24-hour time without seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{1,2}/\\d{1,2} \\d{2}:\\d{2}$"))
                    .match(seen.value(QStringLiteral("modified")))
                    .hasMatch())
        << seen.value(QStringLiteral("modified")).toStdString();
}

// At the font of a Chinese desktop (the CJK font the setup installs, which the program's Chinese
// locale makes the default), the file dialog opens large enough, and the size, type and date of a
// folder and of a file are whole in their columns, every column in view.
TEST(QtTexts, TheFileDialogsColumnsHoldTheirTextsAtTheDesktopsFont)
{
    const QMap<QString, QString> seen = RunLocaleProbe();
    const QString font = seen.value(QStringLiteral("font"));
    // A font can report its family name in Chinese or in English, depending on the locale, so
    // either is accepted.
    EXPECT_TRUE(font == QStringLiteral("文泉驿微米黑") || font == QStringLiteral("WenQuanYi Micro Hei"))
        << font.toStdString();
    const QStringList cells = seen.value(QStringLiteral("filecells")).split(QLatin1Char('|'));
    ASSERT_EQ(cells.size(), 3) << seen.value(QStringLiteral("filecells")).toStdString();
    // An empty cell would fit any column, so the check of the widths means something only if size,
    // type and date were really read.
    for (const QString& cell : cells)
        EXPECT_FALSE(cell.isEmpty()) << seen.value(QStringLiteral("filecells")).toStdString();
    EXPECT_EQ(seen.value(QStringLiteral("unfit")), QString());
    EXPECT_EQ(seen.value(QStringLiteral("columnsinview")), QStringLiteral("1"));
    // And in a folder entered from there.
    EXPECT_EQ(seen.value(QStringLiteral("enteredcells")).split(QLatin1Char('|')).size(), 3);
    EXPECT_EQ(seen.value(QStringLiteral("enteredunfit")), QString());
    EXPECT_EQ(seen.value(QStringLiteral("enteredinview")), QStringLiteral("1"));
    const QStringList size = seen.value(QStringLiteral("size")).split(QLatin1Char('x'));
    ASSERT_EQ(size.size(), 2);
    // The size is written as width, "x", height; both must reach the minimum that the file
    // dialog's own header declares.
    EXPECT_GE(size[0].toInt(), vfiledlg::kMinFileDialogSize.width());
    EXPECT_GE(size[1].toInt(), vfiledlg::kMinFileDialogSize.height());
}

// The programs it starts (here the spreadsheet reader) run in the user's own locale, whether the
// user set LC_ALL or not.
TEST(QtTexts, ItsChildrenRunInTheUsersOwnLocale)
{
    // The probe writes "<unset>" when the reader's environment has no LC_ALL line, which keeps an
    // absent variable apart from an empty one. The second case shows that the child does not
    // inherit an LC_ALL that its user never set.
    const struct {
        const char* what;
        const char* lcAll; // nullptr: not set
        QString childLcAll;
    } cases[] = {
        {"LC_ALL set", "C", QStringLiteral("C")},
        {"LC_ALL not set", nullptr, QStringLiteral("<unset>")},
    };
    for (const auto& c : cases) {
        const QMap<QString, QString> seen = RunLocaleProbe(c.lcAll);
        // Giving the user's locale back for the children must not undo the program's own: Qt's
        // default and the file dialog stay Chinese in the same run.
        EXPECT_EQ(seen.value(QStringLiteral("default")), QStringLiteral("zh_CN")) << c.what;
        EXPECT_EQ(seen.value(QStringLiteral("type")), QStringLiteral("文件夹")) << c.what;
        EXPECT_EQ(seen.value(QStringLiteral("unfit")), QString()) << c.what;
        EXPECT_EQ(seen.value(QStringLiteral("child_lc_all")), c.childLcAll) << c.what;
        EXPECT_EQ(seen.value(QStringLiteral("child_lang")), QStringLiteral("C")) << c.what;
    }
}
