/*
 * Lets the operator enter a name, a password and its confirmation, and turns them into the one
 * stored user, who then becomes the current user. A click on the register button copies the edits
 * into the string members, ValidateParams trims and checks those strings, and the user store is
 * reset from them. A refused input or a failed store returns with the dialog still open; IDOK is
 * given only after the current user has been set.
 */
#include "RegisterDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "MaskEdit.h"
#include "SxGroupBox.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CRegisterDlg::CRegisterDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("注册超级用户"));
    resize(360, 260);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();

    // The frame is a sibling of the labels and edits, not their parent. It is created first
    // because Qt stacks later children higher, so the fields lie over it.
    m_pFrame = new CSxGroupBox(QStringLiteral("首次登录系统，须注册一个超级用户"), this);
    SetCtrlId(m_pFrame, IDC_GRP_FRAME);
    m_pFrame->setGeometry(x + 10, y + 6, rc.width() - 20, 150);

    const struct {
        const char* label;
        int id;
        CAlphaNumericEdit** edit;
    } rows[] = {
        {"用 户 名:", IDC_EDT_USER, &m_pEdtUser},
        {"密    码:", IDC_EDT_PASSWORD, &m_pEdtPassword},
        {"确认密码:", IDC_EDT_CONFIRM, &m_pEdtConfirm},
    };
    int row = 0;
    for (const auto& r : rows) {
        auto* lbl = new QLabel(QString::fromUtf8(r.label), this);
        // Rows are 36 pixels apart: the third starts at y + 108 and ends at y + 130, inside the
        // frame, whose bottom is at y + 156.
        lbl->setGeometry(x + 30, y + 36 + 36 * row, 70, 22);
        auto* edit = new CAlphaNumericEdit(this);
        SetCtrlId(edit, r.id);
        edit->setGeometry(x + 105, y + 36 + 36 * row, 190, 22);
        *r.edit = edit;
        ++row;
    }
    m_pEdtPassword->setEchoMode(QLineEdit::Password);
    m_pEdtConfirm->setEchoMode(QLineEdit::Password);

    m_pBtnRegister = new QPushButton(QStringLiteral("注册"), this);
    SetCtrlId(m_pBtnRegister, IDC_BTN_REGISTER);
    m_pBtnRegister->setGeometry(x + rc.width() - 190, y + rc.height() - 36, 80, 26);
    m_pBtnRegister->setDefault(true);
    m_pBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(m_pBtnCancel, IDC_BTN_CANCEL);
    m_pBtnCancel->setGeometry(x + rc.width() - 100, y + rc.height() - 36, 80, 26);
    m_pBtnCancel->setAutoDefault(false);

    connect(m_pBtnRegister, &QPushButton::clicked, this, &CRegisterDlg::OnBnClickedBtnRegister);
    connect(m_pBtnCancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

CRegisterDlg::~CRegisterDlg() = default;

BOOL CRegisterDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // The name is limited by a count of bytes, the passwords by Qt's count of characters.
    m_pEdtUser->m_nMaxBytes = 16;
    m_pEdtPassword->setMaxLength(16);
    m_pEdtConfirm->setMaxLength(16);
    m_pFrame->m_clrText = ColorFromRef(0xC80000);
    m_pFrame->update();
    return TRUE;
}

void CRegisterDlg::UpdateData()
{
    // The checks and the store work on these copies. Trimming them leaves the edits alone, so the
    // next click starts again from the text as typed.
    m_strUserName = m_pEdtUser->text();
    m_strPassword = m_pEdtPassword->text();
    m_strConfirm = m_pEdtConfirm->text();
}

void CRegisterDlg::Refuse(const QString& text)
{
    vmsgbox::Show(this, text);
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CRegisterDlg::ValidateParams", __LINE__);
}

BOOL CRegisterDlg::ValidateParams()
{
    m_strUserName = m_strUserName.trimmed();
    if (m_strUserName.isEmpty()) {
        Refuse(QStringLiteral("注册用户失败(失败原因:用户名不能为空)"));
        return FALSE;
    }
    m_strPassword = m_strPassword.trimmed();
    if (m_strPassword.isEmpty()) {
        Refuse(QStringLiteral("注册用户失败(失败原因:密码不能为空)"));
        return FALSE;
    }
    // The confirmation is compared as typed.
    if (m_strPassword != m_strConfirm) {
        Refuse(QStringLiteral("注册用户失败(失败原因:两次输入的密码不一致,请重新确认)"));
        return FALSE;
    }
    return TRUE;
}

void CRegisterDlg::OnBnClickedBtnRegister()
{
    UpdateData();
    if (!ValidateParams())
        return;

    CUser user;
    user.SetUserName(m_strUserName);
    user.SetPassword(m_strPassword);
    user.m_nLevel = 2;
    user.m_nState = 0;
    user.m_nPriviledge = USER_RIGHT_ALL;
    // The old users are deleted and the new one added in one transaction: when the add fails the
    // old users stay and the dialog stays open.
    if (!theApp.m_ResStore.ResetUsers(user)) {
        vmsgbox::Show(this, QStringLiteral("注册用户失败(失败原因:数据库操作失败)"));
        return;
    }
    // The current user carries the stored form of the password, never the typed one.
    CUser stored = user;
    // Cleared before the lookup, so that a failed query or a missing name does not leave the typed
    // password in the current user.
    stored.SetStoredPassword(QString());
    std::list<CUser> users;
    if (CUserManager::GetUser(m_strUserName, users)) {
        for (const CUser& u : users) {
            // The comparison is exact and case-sensitive, and the first match ends the search.
            if (u.GetUserName() == m_strUserName) {
                stored = u;
                break;
            }
        }
    }
    CUserManager::SetCurUser(stored);
    CUserManager::UpdateUserLoginTime(m_strUserName);
    EndDialog(IDOK);
}
