/*
 * Checks a typed user name and password and, on success, makes that user the current one. The
 * constructor lays out the controls; OnInitDialog then sets the length limits and offers recent
 * names. The login button copies the controls into members, looks the name up, tests the account's
 * state and password, and shows the first failure while the dialog stays open. Only after all
 * tests pass are the login time and mode stored, the user read again and the dialog ended with
 * IDOK.
 */
#include "LoginDlg.h"
#include "CtrlId.h"
#include "MaskEdit.h"
#include "SxGroupBox.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <QCompleter>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CLoginDlg::CLoginDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("用户登录"));
    resize(330, 230);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();

    m_pFrame = new CSxGroupBox(QString(), this);
    SetCtrlId(m_pFrame, IDC_GRP_FRAME);
    m_pFrame->setGeometry(x + 10, y + 6, rc.width() - 20, 126);

    auto* lblUser = new QLabel(QStringLiteral("用户名:"), this);
    lblUser->setGeometry(x + 30, y + 28, 60, 22);
    m_pCmbUser = new QComboBox(this);
    m_pCmbUser->setEditable(true);
    // Pressing Enter in the box must not add the typed text to the list of recent names.
    m_pCmbUser->setInsertPolicy(QComboBox::NoInsert);
    // User names are case-sensitive: "ADMIN" is neither completed to nor taken for "admin".
    if (QCompleter* completer = m_pCmbUser->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
    SetCtrlId(m_pCmbUser, IDC_CMB_USER);
    m_pCmbUser->setGeometry(x + 95, y + 28, 180, 22);

    auto* lblPwd = new QLabel(QStringLiteral("密  码:"), this);
    lblPwd->setGeometry(x + 30, y + 62, 60, 22);
    m_pEdtPassword = new CAlphaNumericEdit(this);
    m_pEdtPassword->setEchoMode(QLineEdit::Password);
    SetCtrlId(m_pEdtPassword, IDC_EDT_PASSWORD);
    m_pEdtPassword->setGeometry(x + 95, y + 62, 180, 22);

    m_pChkAutoLogin = new QCheckBox(QStringLiteral("自动登录"), this);
    SetCtrlId(m_pChkAutoLogin, IDC_CHK_AUTO_LOGIN);
    m_pChkAutoLogin->setGeometry(x + 95, y + 96, 120, 22);

    m_pBtnLogin = new QPushButton(QStringLiteral("登录"), this);
    SetCtrlId(m_pBtnLogin, IDC_BTN_LOGIN);
    m_pBtnLogin->setGeometry(x + rc.width() - 190, y + rc.height() - 36, 80, 26);
    // Enter triggers the login; Cancel gives up auto-default below so that it does not take over
    // that role.
    m_pBtnLogin->setDefault(true);
    m_pBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(m_pBtnCancel, IDC_BTN_CANCEL);
    m_pBtnCancel->setGeometry(x + rc.width() - 100, y + rc.height() - 36, 80, 26);
    m_pBtnCancel->setAutoDefault(false);

    connect(m_pBtnLogin, &QPushButton::clicked, this, &CLoginDlg::OnBnClickedBtnLogin);
    connect(m_pBtnCancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

CLoginDlg::~CLoginDlg() = default;

BOOL CLoginDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    m_pCmbUser->lineEdit()->setMaxLength(16);
    m_pEdtPassword->setMaxLength(16);
    FillRecentUsers();
    return TRUE;
}

void CLoginDlg::FillRecentUsers()
{
    QStringList names;
    theApp.m_ResStore.GetRecentLoginUser(names);
    m_pCmbUser->clear();
    m_pCmbUser->addItems(names);
    if (!names.isEmpty())
        m_pCmbUser->setCurrentIndex(0);
}

void CLoginDlg::UpdateData()
{
    // Taken as typed: no trimming.
    m_strUserName = m_pCmbUser->currentText();
    m_strPassword = m_pEdtPassword->text();
    m_bAutoLogin = m_pChkAutoLogin->isChecked() ? 1 : 0;
}

void CLoginDlg::OnBnClickedBtnLogin()
{
    UpdateData();

    QString strError;
    std::list<CUser> users;
    // Points into users, so that list has to stay alive and unchanged until the copy is made after
    // the checks.
    const CUser* pUser = nullptr;
    if (CUserManager::GetUser(m_strUserName, users)) {
        for (const CUser& u : users) {
            if (u.GetUserName() == m_strUserName) {   // exact, with case
                pUser = &u;
                break;
            }
        }
    }
    // The order matters: the null test comes first because the later branches dereference pUser.
    // The chain stops at the first match, so a disabled account is reported without its password
    // being checked.
    if (!pUser)
        strError = QStringLiteral("登录失败（失败原因:读取用户信息失败，请确认用户名是否正确)");
    else if (pUser->m_nState != 0)
        strError = QStringLiteral("登录失败（失败原因:该用户已被禁用)");
    else if (!CUserManager::CheckPassword(*pUser, m_strPassword))
        strError = QStringLiteral("登录失败（失败原因:密码不正确)");

    if (!strError.isEmpty()) {
        vmsgbox::Show(this, strError);
        CxLog::GetInstance().Log(strError, LOG_EXCEPTION, __FILE__, "CLoginDlg::OnBnClickedBtnLogin", __LINE__);
        return;
    }

    // A copy of the entry as read before the check; it remains in use if the second lookup below
    // does not find the name.
    CUser user = *pUser;
    CUserManager::UpdateUserLoginTime(m_strUserName);
    CUserManager::UpdateUserLoginMode(m_strUserName, m_bAutoLogin);
    // A clear password was replaced by its hash during the check: keep the stored form.
    std::list<CUser> again;
    if (CUserManager::GetUser(m_strUserName, again)) {
        for (const CUser& u : again) {
            if (u.GetUserName() == m_strUserName) {
                user = u;
                break;
            }
        }
    }
    // Set after the reread, so the current user carries the login time and mode as the lookup
    // returns them after both updates.
    CUserManager::SetCurUser(user);
    g_bAutoLogin = m_bAutoLogin ? 1 : 0;
    EndDialog(IDOK);
}
