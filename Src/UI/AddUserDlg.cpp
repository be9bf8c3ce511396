/*
 * Edits one user account: name, password, level and enabled state, with the choices limited by the
 * level of the logged-in user. OK copies the boxes into members, validates them, builds a CUser
 * and either adds it to the resource store or updates it through the user manager. Validation also
 * decides whether an edit keeps the old password, so it has to run before the user is built. For
 * an edit, m_bModify and SetUser must be set before the dialog opens, and after a change to the
 * logged-in user's own account the current user is reloaded.
 */
#include "AddUserDlg.h"
#include "CtrlId.h"
#include "MaskEdit.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CAddUserDlg::CAddUserDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("添加用户"));
    resize(340, 280);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();
    const char* labels[] = {"用 户 名:", "密    码:", "确认密码:", "用户级别:", "启用状态:"};
    for (int i = 0; i < 5; ++i) {
        auto* lbl = new QLabel(QString::fromUtf8(labels[i]), this);
        lbl->setGeometry(x + 30, y + 16 + 36 * i, 70, 24);
    }
    m_edtUserName = new CAlphaNumericEdit(this);
    SetCtrlId(m_edtUserName, IDC_EDT_USER);
    m_edtPassword = new QLineEdit(this);
    SetCtrlId(m_edtPassword, IDC_EDT_PASSWORD);
    m_edtConfirm = new QLineEdit(this);
    SetCtrlId(m_edtConfirm, IDC_EDT_CONFIRM);
    m_cmbLevel = new QComboBox(this);
    SetCtrlId(m_cmbLevel, IDC_CMB_LEVEL);
    m_cmbState = new QComboBox(this);
    SetCtrlId(m_cmbState, IDC_CMB_STATE);
    QWidget* ctrls[] = {m_edtUserName, m_edtPassword, m_edtConfirm, m_cmbLevel, m_cmbState};
    for (int i = 0; i < 5; ++i)
        ctrls[i]->setGeometry(x + 105, y + 16 + 36 * i, 190, 24);
    m_edtPassword->setEchoMode(QLineEdit::Password);
    m_edtConfirm->setEchoMode(QLineEdit::Password);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setGeometry(x + rc.width() - 190, y + rc.height() - 36, 80, 26);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(cancel, IDCANCEL);
    cancel->setGeometry(x + rc.width() - 100, y + rc.height() - 36, 80, 26);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CAddUserDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

CAddUserDlg::~CAddUserDlg() = default;

// The whole user is kept as well, because BuildUser needs its stored password when the boxes stay
// empty. The privileges have no control on this form and are only carried through to the saved
// user.
void CAddUserDlg::SetUser(const CUser& user)
{
    m_User = user;
    m_strUserName = user.GetUserName();
    m_nLevel = user.m_nLevel;
    m_nState = user.m_nState;
    m_nPriviledge = user.m_nPriviledge;
}

BOOL CAddUserDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    InitCtrls();
    if (m_bModify)
        InitModifyMode();
    return TRUE;
}

void CAddUserDlg::InitCtrls()
{
    m_edtUserName->m_nMaxBytes = NAME_MAX_BYTES;
    m_edtPassword->setMaxLength(PASSWORD_MAX_CHARS);
    m_edtConfirm->setMaxLength(PASSWORD_MAX_CHARS);
    m_edtUserName->setText(m_strUserName);
    // The levels the logged-in user may give: its own level for itself, the lower ones to others.
    const CUser& cur = CUserManager::m_CurUser;
    // In add mode this is false even if the typed name matches, since the account being created is
    // another one.
    const bool self = m_bModify && m_strUserName == cur.GetUserName();
    m_cmbLevel->clear();
    // A level 2 user is offered 1 and 0 for others and just 2 for itself; a level 1 user is
    // offered 0 for others and 1 for itself. The level is held as item data, so OnOK does not
    // depend on the texts or their order.
    switch (cur.m_nLevel) {
    case 2:
        if (self) {
            m_cmbLevel->addItem(QStringLiteral("超级用户"), 2);
        } else {
            m_cmbLevel->addItem(QStringLiteral("管理员"), 1);
            m_cmbLevel->addItem(QStringLiteral("普通用户"), 0);
        }
        break;
    case 1:
        if (self)
            m_cmbLevel->addItem(QStringLiteral("管理员"), 1);
        else
            m_cmbLevel->addItem(QStringLiteral("普通用户"), 0);
        break;
    default:
        m_cmbLevel->addItem(QStringLiteral("普通用户"), 0);
        break;
    }
    m_cmbState->clear();
    // The state counts the other way round from its label: 0 is enabled, 1 is not.
    m_cmbState->addItem(QStringLiteral("启用"), 0);
    m_cmbState->addItem(QStringLiteral("不启用"), 1);
    // The first entry is the preset for a new account, so a level 2 user adding someone starts
    // with level 1 selected.
    m_cmbLevel->setCurrentIndex(0);
    m_cmbState->setCurrentIndex(0);
}

// Must follow InitCtrls, which fills the lists searched here and resets both selections to 0. A
// level that is not in the list gives -1 and leaves the first entry selected.
void CAddUserDlg::InitModifyMode()
{
    setWindowTitle(QStringLiteral("修改用户"));
    // The name is locked because it tells which account is meant: BuildUser starts from an empty
    // CUser and copies no other identity into it.
    m_edtUserName->setEnabled(false);
    const int level = m_cmbLevel->findData(m_nLevel);
    if (level >= 0)
        m_cmbLevel->setCurrentIndex(level);
    const int state = m_cmbState->findData(m_nState);
    if (state >= 0)
        m_cmbState->setCurrentIndex(state);
    // Users cannot change their own level or state. The locked boxes still hold their selection,
    // which OnOK reads as usual.
    if (m_strUserName == CUserManager::m_CurUser.GetUserName()) {
        m_cmbLevel->setEnabled(false);
        m_cmbState->setEnabled(false);
    }
    // The stored password is never shown: empty boxes keep it.
    m_edtPassword->setPlaceholderText(QStringLiteral("不修改"));
    m_edtConfirm->setPlaceholderText(QStringLiteral("不修改"));
}

void CAddUserDlg::Fail(const QString& text, const char* method, int line)
{
    vmsgbox::Show(this, text);
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, method, line);
}

BOOL CAddUserDlg::ValidateParams()
{
    const QString format = m_bModify ? QStringLiteral("修改用户失败(失败原因:%1)") : QStringLiteral("添加用户失败(失败原因:%1)");
    m_strUserName = m_strUserName.trimmed();
    if (m_strUserName.isEmpty()) {
        Fail(format.arg(QStringLiteral("用户名不能为空")), "CAddUserDlg::ValidateParams", __LINE__);
        return FALSE;
    }
    // Modify mode with both boxes empty keeps the stored password.
    m_bKeepPassword = m_bModify && m_strPassword.isEmpty() && m_strConfirm.isEmpty();
    if (m_bKeepPassword)
        return TRUE;
    // Reached in add mode, or when an edit has text in at least one box. A password of blanks
    // alone becomes empty here and is refused rather than taken as "keep".
    m_strPassword = m_strPassword.trimmed();
    if (m_strPassword.isEmpty()) {
        Fail(format.arg(QStringLiteral("密码不能为空")), "CAddUserDlg::ValidateParams", __LINE__);
        return FALSE;
    }
    if (m_strPassword != m_strConfirm) {
        Fail(format.arg(QStringLiteral("两次输入的密码不一致,请重新确认")), "CAddUserDlg::ValidateParams", __LINE__);
        return FALSE;
    }
    return TRUE;
}

// Relies on m_bKeepPassword from ValidateParams, so call it only after that has returned TRUE.
void CAddUserDlg::BuildUser(CUser& user) const
{
    user.SetUserName(m_strUserName);
    // The two setters take different forms: the loaded password is already in stored form and goes
    // in as it is, while typed text goes through SetPassword. Swapping them would save a password
    // the user cannot log in with.
    if (m_bModify && m_bKeepPassword)
        user.SetStoredPassword(m_User.GetPassword());
    else
        user.SetPassword(m_strPassword);
    user.m_nLevel = m_nLevel;
    user.m_nState = m_nState;
    user.m_nPriviledge = m_nPriviledge;
    // Levels 1 and 2 get the nine lowest privilege bits in addition to those they have: 0x200
    // becomes 0x3FF. Level 0 keeps the loaded bits as they are.
    if (m_nLevel == 1 || m_nLevel == 2)
        user.m_nPriviledge |= 0x1FF;
}

void CAddUserDlg::OnOK()
{
    m_strUserName = m_edtUserName->text();
    m_strPassword = m_edtPassword->text();
    m_strConfirm = m_edtConfirm->text();
    if (!ValidateParams())
        return;
    // Level and state are read after validation because no check depends on them; a refused form
    // leaves both members as they were.
    m_nLevel = m_cmbLevel->currentData().toInt();
    m_nState = m_cmbState->currentData().toInt();
    if (m_bModify ? ModifyUser() : AddUser())
        EndDialog(IDOK);
}

BOOL CAddUserDlg::AddUser()
{
    // Tested first so that a taken name gets its own message instead of the general one for a
    // failed store operation.
    if (CUserManager::IsUserExist(m_strUserName)) {
        Fail(QStringLiteral("添加用户 %1 失败(失败原因:该用户已存在)").arg(m_strUserName), "CAddUserDlg::AddUser", __LINE__);
        return FALSE;
    }
    CUser user;
    BuildUser(user);
    if (!theApp.m_ResStore.AddUser(user)) {
        Fail(QStringLiteral("添加用户 %1 失败(失败原因:数据操作出错)").arg(m_strUserName), "CAddUserDlg::AddUser", __LINE__);
        return FALSE;
    }
    return TRUE;
}

BOOL CAddUserDlg::ModifyUser()
{
    CUser user;
    BuildUser(user);
    if (!CUserManager::ModifyUser(user)) {
        Fail(QStringLiteral("修改用户 %1 失败(失败原因:数据操作出错)").arg(m_strUserName), "CAddUserDlg::ModifyUser",
             __LINE__);
        return FALSE;
    }
    // The current user carries the stored form of its password, never the typed one.
    if (m_strUserName == CUserManager::m_CurUser.GetUserName()) {
        // The user is read back by name so that the session holds what was saved, with the new
        // level, state and privileges. If that lookup finds nothing, the current user stays as it
        // was and the edit still counts as done, since the update itself succeeded.
        std::list<CUser> users;
        if (CUserManager::GetUser(m_strUserName, users) && !users.empty())
            CUserManager::SetCurUser(users.front());
    }
    return TRUE;
}
