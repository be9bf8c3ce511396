/*
 * Lists the local users in a table beside a panel of nine right checkboxes, and adds, edits,
 * deletes, enables or disables them as far as the logged-in user's level allows. Table row n and
 * m_RowUsers[n] stand for the same user, so both must change together. m_nCurSel is the row whose
 * rights the checkboxes hold; the table's selection may already have moved on. SaveUserRights
 * therefore first writes the ticks back to m_nCurSel's user and then loads the selected one. The
 * command handlers check the rules themselves, since the toolbar buttons are not disabled here.
 */
#include "UserCfgDlg.h"
#include "AddUserDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "ResSkin.h"
#include "SysSetting.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>

namespace {

// Red and blue are equal here, so COLORREF's reversed byte order makes no difference.
constexpr COLORREF kKeyColor = 0xFF00FF;
constexpr UINT kQuestion = MB_OKCANCEL | MB_ICONQUESTION;

// The index is the row in the rights panel and the bit is its mask in m_nPriviledge; all nine
// together give 0x1FF. The loops over this table use a fixed 9, so a new entry means changing them
// and the range checks too.
const struct {
    const char* text;
    int bit;
} kRights[] = {
    {"显示人脸抓拍列表", 0x001}, {"智能配置", 0x002}, {"远程配置", 0x004},
    {"黑名单报警查询", 0x008}, {"人脸抓拍历史查询", 0x010}, {"黑名单管理", 0x020},
    {"人脸检索", 0x040}, {"资源管理", 0x080}, {"系统配置", 0x100},
};

// Column widths in twentieths of the table's visible width. They add up to 19, which leaves one
// twentieth free.
const int kColumnUnits[] = {4, 8, 5, 2};

// The name alone identifies a user; level and state play no part.
bool IsSelf(const CUser& cur, const CUser& user)
{
    return cur.GetUserName() == user.GetUserName();
}

} // namespace

CUserCfgDlg::CUserCfgDlg()
    : CChildPageDlg(IDD)
{
    vres::RegisterResSkin();
    SetKeyFilter(TRUE);
}

CUserCfgDlg::~CUserCfgDlg()
{
    // Rights ticked last are kept when the program closes on this page.
    SaveUserRights();
    DetachMessages();
}

// ---------------------------------------------------------------------------------------------
// Rules

BOOL CUserCfgDlg::CanSeeUser(const CUser& cur, const CUser& user)
{
    // Level 2 sees all users, level 1 sees levels 0 and 1 but not 2, and anyone else sees only
    // their own entry.
    switch (cur.m_nLevel) {
    case 2: return TRUE;
    case 1: return user.m_nLevel == 0 || user.m_nLevel == 1;
    default: return IsSelf(cur, user);
    }
}

// A level 1 user may edit themselves and level 0 users, but not another level 1 user.
BOOL CUserCfgDlg::CanModifyUser(const CUser& cur, const CUser& user)
{
    return IsSelf(cur, user) || cur.m_nLevel == 2 || (cur.m_nLevel == 1 && user.m_nLevel == 0);
}

BOOL CUserCfgDlg::CanDeleteUser(const CUser& cur, const CUser& user)
{
    // Comes before the level test, so that even a level 2 user cannot delete their own account.
    if (IsSelf(cur, user))
        return FALSE;
    return cur.m_nLevel == 2 || (cur.m_nLevel == 1 && user.m_nLevel == 0);
}

BOOL CUserCfgDlg::CanEditRights(const CUser& cur, const CUser& user)
{
    // Only level 0 users have editable rights: a level 2 user cannot change those of a level 1
    // user here.
    return cur.m_nLevel >= 1 && user.m_nLevel == 0 && !IsSelf(cur, user);
}

QString CUserCfgDlg::GetUserLevelText(int nLevel)
{
    switch (nLevel) {
    case 0: return QStringLiteral("普通用户");
    case 1: return QStringLiteral("管理员");
    case 2: return QStringLiteral("超级用户");
    default: return QString();
    }
}

QString CUserCfgDlg::GetUserStateText(int nState)
{
    switch (nState) {
    case 0: return QStringLiteral("启用");
    case 1: return QStringLiteral("已禁用");
    default: return QString();
    }
}

QString CUserCfgDlg::GetRightText(int n)
{
    return n >= 0 && n < 9 ? QString::fromUtf8(kRights[n].text) : QString();
}

int CUserCfgDlg::GetRightBit(int n)
{
    // 0 is harmless as a mask for an index out of range: OR with it sets nothing and AND with its
    // complement clears nothing.
    return n >= 0 && n < 9 ? kRights[n].bit : 0;
}

// ---------------------------------------------------------------------------------------------
// Set-up and layout

BOOL CUserCfgDlg::Create(QWidget* pParent)
{
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    return OnInitDialog();
}

BOOL CUserCfgDlg::OnInitDialog()
{
    m_stcTitle = vres::NewPageTitle(this, IDC_STC_TITLE, QStringLiteral(" 用户资源"));
    InitButtons();
    InitList();
    InitRightsList();
    InitMenu();
    // Filling the rows also resets the rights panel and the state button, so it has to follow the
    // steps that create them.
    UpdateUserList();
    AdjustLayout();
    return TRUE;
}

void CUserCfgDlg::InitButtons()
{
    // Each entry ties a member pointer to its id, image, caption and handler, so one loop can
    // build all the buttons.
    const struct {
        CButtonST** btn;
        int id;
        UINT bmp;
        const char* caption;
        void (CUserCfgDlg::*handler)();
    } buttons[] = {
        {&m_btnAddUser, IDC_BTN_ADD_USER, vres::IDB_ADD_USER, "添加用户", &CUserCfgDlg::OnAddUser},
        {&m_btnModifyUser, IDC_BTN_MODIFY_USER, vres::IDB_MODIFY_USER, "修改用户", &CUserCfgDlg::OnModifyUser},
        {&m_btnDelUser, IDC_BTN_DEL_USER, vres::IDB_DEL_USER, "删除用户", &CUserCfgDlg::OnDelUser},
        {&m_btnUserState, IDC_BTN_USER_STATE, vres::IDB_DISABLE_USER, "禁用用户", &CUserCfgDlg::OnUpdateUserState},
        {&m_btnUserRights, IDC_BTN_USER_RIGHTS, vres::IDB_USER_RIGHTS, "用户权限", &CUserCfgDlg::ToggleRightsPanel},
    };
    for (const auto& b : buttons) {
        auto* btn = new CButtonST(this);
        SetCtrlId(btn, b.id);
        btn->setAutoDefault(false);
        // A click leaves the keyboard focus where it was, so it does not by itself trigger the
        // save on the rights list's focus loss.
        btn->setFocusPolicy(Qt::NoFocus);
        // Each button uses two images with consecutive ids: bmp and bmp + 1.
        btn->SetBitmaps(b.bmp + 1, kKeyColor, b.bmp, kKeyColor);
        btn->SizeToContent();
        vres::SetToolCaption(btn, QString::fromUtf8(b.caption), 20);
        connect(btn, &QPushButton::clicked, this, b.handler);
        *b.btn = btn;
    }
}

void CUserCfgDlg::InitList()
{
    m_listUser = new QTableWidget(this);
    SetCtrlId(m_listUser, IDC_LIST_USER);
    m_listUser->setColumnCount(4);
    m_listUser->setHorizontalHeaderLabels(
        {QStringLiteral("编号"), QStringLiteral("用户名"), QStringLiteral("用户级别"), QStringLiteral("启用状态")});
    m_listUser->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listUser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listUser->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listUser->setShowGrid(true);
    m_listUser->setAlternatingRowColors(true);
    m_listUser->verticalHeader()->hide();
    m_listUser->verticalHeader()->setDefaultSectionSize(30);
    m_listUser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listUser, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnRClickUserList(m_listUser->viewport()->mapFrom(m_listUser, pos)); });
    // This also fires when the selection moves by keyboard, so the ticks are saved however the
    // operator leaves a row.
    connect(m_listUser, &QTableWidget::itemSelectionChanged, this, [this] { OnClickUserList(); });
    connect(m_listUser, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnModifyUser(); });
}

void CUserCfgDlg::InitRightsList()
{
    m_stcCurUser = new CxStatic(this);
    SetCtrlId(m_stcCurUser, IDC_STC_CUR_USER);
    m_stcCurUser->setText(QStringLiteral("当前用户:"));
    m_edtCurUser = new QLineEdit(this);
    SetCtrlId(m_edtCurUser, IDC_EDT_CUR_USER);
    m_edtCurUser->setReadOnly(true);
    m_stcRights = new CxStatic(this);
    SetCtrlId(m_stcRights, IDC_STC_RIGHTS);
    m_stcRights->setText(QStringLiteral("用户权限:"));
    m_listRights = new QListWidget(this);
    SetCtrlId(m_listRights, IDC_LIST_RIGHTS);
    // Items are added in the order of kRights, so item n always stands for right n when ticks are
    // read or set.
    for (int n = 0; n < 9; ++n) {
        auto* item = new QListWidgetItem(GetRightText(n), m_listRights);
        // Without the selectable flag an item can be ticked but not highlighted.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Stays off until a user is selected whose rights may be changed.
    m_listRights->setEnabled(false);
    // Lets eventFilter see the list lose focus without a subclass of the list.
    m_listRights->installEventFilter(this);
}

void CUserCfgDlg::InitMenu()
{
    m_menuPopup = new QMenu(QStringLiteral("用户列表"), this);
    m_menuPopup->setObjectName(QStringLiteral("menu_143_5"));
    const struct {
        UINT id;
        const char* text;
        void (CUserCfgDlg::*handler)();
    } items[] = {
        {ID_ADD_USER, "添加用户", &CUserCfgDlg::OnAddUser},
        {ID_MODIFY_USER, "修改用户", &CUserCfgDlg::OnModifyUser},
        {ID_DEL_USER, "删除用户", &CUserCfgDlg::OnDelUser},
        {ID_USER_STATE, "启用用户", &CUserCfgDlg::OnUpdateUserState},
        {ID_SHOW_RIGHTS, "显示权限列表", &CUserCfgDlg::ToggleRightsPanel},
    };
    for (const auto& i : items) {
        QAction* a = m_menuPopup->addAction(QString::fromUtf8(i.text));
        SetCtrlId(a, int(i.id));
        // Only the panel entry carries a check mark; OnRClickUserList sets it from the panel's
        // real width before each popup.
        a->setCheckable(i.id == ID_SHOW_RIGHTS);
        connect(a, &QAction::triggered, this, i.handler);
    }
}

void CUserCfgDlg::AdjustLayout()
{
    // A resize can arrive before Create has made the child widgets.
    if (!IsCreated() || !m_listUser)
        return;
    const QRect rc = rect();
    // QRect::right() and bottom() lie one pixel short of the edge: with left 0 and width 800,
    // right() is 799 while r is 800.
    const int l = rc.left(), t = rc.top(), r = rc.left() + rc.width(), b = rc.top() + rc.height();
    const int pw = m_nRightsPanelWidth;
    m_stcTitle->setGeometry(l, t, r - l, TITLE_HEIGHT);
    // The table gives up exactly the panel's width; with the panel closed, pw is 0 and the table
    // takes it all.
    m_listUser->setGeometry(l, t + TITLE_HEIGHT, (r - l) - pw, b - (t + TITLE_HEIGHT));
    const int px = r - pw;
    m_stcCurUser->setGeometry(px, t + 29, pw, 20);
    // With the panel closed pw - 2 would be -2, so the width is held at 0.
    m_edtCurUser->setGeometry(px, t + 49, std::max(0, pw - 2), 20);
    m_stcRights->setGeometry(px, t + 77, pw, 12);
    m_listRights->setGeometry(px, t + 93, std::max(0, pw - 2), b - (t + 93));
    // Measured after the table got its new size. A viewport 600 wide gives u = 30 and columns of
    // 120, 240, 150 and 60.
    const int u = m_listUser->viewport()->width() / 20;
    for (int c = 0; c < 4; ++c)
        m_listUser->setColumnWidth(c, kColumnUnits[c] * u);
    const QSize bs = m_btnAddUser->size();
    CButtonST* buttons[] = {m_btnAddUser, m_btnModifyUser, m_btnDelUser, m_btnUserState, m_btnUserRights};
    for (int i = 0; i < 5; ++i) {
        // The buttons stand side by side on the title strip, starting 92 pixels in: at a width of
        // 60 the third sits at l + 212. raise() keeps them above the title.
        buttons[i]->move(l + 92 + i * bs.width(), t - 1 + (TITLE_HEIGHT - (bs.height() - 3)) / 2);
        buttons[i]->raise();
    }
}

void CUserCfgDlg::resizeEvent(QResizeEvent* e)
{
    CChildPageDlg::resizeEvent(e);
    AdjustLayout();
}

void CUserCfgDlg::ShowRightsPanel(BOOL bShow)
{
    // AdjustLayout reads this width, so it is set before the call below.
    m_nRightsPanelWidth = bShow ? RIGHTS_PANEL_WIDTH : 0;
    for (QWidget* w : {static_cast<QWidget*>(m_stcCurUser), static_cast<QWidget*>(m_edtCurUser),
                       static_cast<QWidget*>(m_stcRights), static_cast<QWidget*>(m_listRights)})
        w->setVisible(bShow);
    AdjustLayout();
}

void CUserCfgDlg::OnShowWindow(BOOL bShow)
{
    // Runs on showing as well as hiding, since the call also reloads the panel from the selected
    // row.
    SaveUserRights();
    if (bShow)
        AdjustLayout();
}

void CUserCfgDlg::hideEvent(QHideEvent* e)
{
    CChildPageDlg::hideEvent(e);
    SaveUserRights();
}

bool CUserCfgDlg::eventFilter(QObject* watched, QEvent* e)
{
    // Ticks are stored once the operator leaves the list, not at each click. The event still goes
    // on to the base class.
    if (watched == m_listRights && e->type() == QEvent::FocusOut)
        SaveUserRights();
    return CChildPageDlg::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Rows

const CUser* CUserCfgDlg::GetRowUser(int nRow) const
{
    // The pointer leads into m_RowUsers and is good only until a row is added or removed. A row of
    // -1, meaning no selection, gives null.
    return nRow >= 0 && nRow < int(m_RowUsers.size()) ? &m_RowUsers[size_t(nRow)] : nullptr;
}

int CUserCfgDlg::GetSelectedRow() const
{
    const QList<QTableWidgetItem*> sel = m_listUser->selectedItems();
    // Whole rows are selected, one at a time, so any selected cell tells the row.
    return sel.isEmpty() ? -1 : sel.first()->row();
}

void CUserCfgDlg::UpdateUserList()
{
    m_listUser->setUpdatesEnabled(false);
    {
        // Clearing the rows would otherwise raise a selection change, and SaveUserRights would run
        // while table and m_RowUsers disagree.
        const QSignalBlocker block(m_listUser);
        m_listUser->setRowCount(0);
        m_RowUsers.clear();
    }
    // No row is loaded any more, so the SaveUserRights call below writes nothing and only clears
    // the panel.
    m_nCurSel = -1;
    std::list<CUser*> users;
    theApp.m_ResStore.GetAllUsers(users);
    // The store hands over heap objects: the loop deletes each one, shown or not, and a row keeps
    // its own copy.
    for (CUser* user : users) {
        if (CanSeeUser(CUserManager::m_CurUser, *user))
            AddUserToList(*user);
        delete user;
    }
    m_listUser->setUpdatesEnabled(true);
    SaveUserRights();
    UpdateStateButton();
}

void CUserCfgDlg::AddUserToList(const CUser& user)
{
    const QSignalBlocker block(m_listUser);
    // The row count before the insert is also the index the copy gets in m_RowUsers, as long as
    // both have the same length.
    const int row = m_listUser->rowCount();
    m_RowUsers.push_back(user);
    m_listUser->insertRow(row);
    InsertUserItem(row, user);
}

void CUserCfgDlg::InsertUserItem(int nRow, const CUser& user)
{
    // Numbers start at 1 and have at least two digits: row 0 shows "01", row 99 shows "100".
    const QString texts[] = {QString::asprintf("%02d", nRow + 1), user.GetUserName(), GetUserLevelText(user.m_nLevel),
                             GetUserStateText(user.m_nState)};
    for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setTextAlignment(Qt::AlignCenter);
        m_listUser->setItem(nRow, c, item);
    }
}

void CUserCfgDlg::UpdateUserItem(int nRow)
{
    const CUser* user = GetRowUser(nRow);
    if (!user)
        return;
    m_listUser->item(nRow, 1)->setText(user->GetUserName());
    m_listUser->item(nRow, 2)->setText(GetUserLevelText(user->m_nLevel));
    m_listUser->item(nRow, 3)->setText(GetUserStateText(user->m_nState));
    // The checkboxes belong to the selected user, so a change to another row must not touch them.
    if (nRow == GetSelectedRow()) {
        for (int n = 0; n < 9; ++n)
            m_listRights->item(n)->setCheckState((user->m_nPriviledge & GetRightBit(n)) ? Qt::Checked : Qt::Unchecked);
        m_listRights->setEnabled(CanEditRights(CUserManager::m_CurUser, *user));
    }
}

void CUserCfgDlg::RenumberRows()
{
    m_listUser->setUpdatesEnabled(false);
    // After a deletion the rows below move up, so "04" has to become "03".
    for (int row = 0; row < m_listUser->rowCount(); ++row)
        m_listUser->item(row, 0)->setText(QString::asprintf("%02d", row + 1));
    m_listUser->setUpdatesEnabled(true);
}

void CUserCfgDlg::UpdateStateButton()
{
    const CUser* user = GetRowUser(GetSelectedRow());
    // With no selection the button offers to disable. Any state other than 0 counts as disabled,
    // so the button offers to enable.
    const bool disabled = user && user->m_nState != 0;
    m_btnUserState->SetBitmaps((disabled ? vres::IDB_ENABLE_USER : vres::IDB_DISABLE_USER) + 1, kKeyColor,
                               disabled ? vres::IDB_ENABLE_USER : vres::IDB_DISABLE_USER, kKeyColor);
    vres::SetToolCaption(m_btnUserState, disabled ? QStringLiteral("启用用户") : QStringLiteral("禁用用户"), 20);
}

void CUserCfgDlg::Refuse(const QString& text, const char* method, int line)
{
    vmsgbox::Show(this, text);
    // Method and line come from the caller, so the log points to the refusal and not to this
    // helper.
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, method, line);
}

// ---------------------------------------------------------------------------------------------
// Rights

void CUserCfgDlg::SaveUserRights()
{
    // The destructor calls this too, even when Create never ran and there are no widgets.
    if (!m_listUser)
        return;
    const CUser& cur = CUserManager::m_CurUser;
    // First half: the ticks go back to the row they were loaded from, which need not be the
    // selected one.
    if (m_nCurSel >= 0 && m_nCurSel < int(m_RowUsers.size())) {
        CUser& user = m_RowUsers[size_t(m_nCurSel)];
        // Starting from the stored word keeps bits outside the table: 0x204 with only 0x001 and
        // 0x004 ticked becomes 0x205.
        int word = user.m_nPriviledge;
        for (int n = 0; n < 9; ++n) {
            const Qt::CheckState state = m_listRights->item(n)->checkState();
            if (state == Qt::Checked)
                word |= GetRightBit(n);
            else if (state == Qt::Unchecked)
                word &= ~GetRightBit(n);
        }
        // Written only when it changed, and only by a user who may grant rights to this one.
        if (word != user.m_nPriviledge && CanEditRights(cur, user)) {
            // The row's copy changes only after the store accepted the word, so after a failure it
            // still holds the stored rights.
            if (CUserManager::UpdateUserPriviledge(user.GetUserName(), word)) {
                user.m_nPriviledge = word;
            } else {
                Refuse(QStringLiteral("修改用户%1权限失败(失败原因:数据操作出错)").arg(user.GetUserName()),
                       "CUserCfgDlg::SaveUserRights", __LINE__);
            }
        }
    }
    // Second half: the panel is loaded from the row selected now, or emptied if there is none.
    const int row = GetSelectedRow();
    const CUser* user = GetRowUser(row);
    if (!user) {
        m_edtCurUser->clear();
        for (int n = 0; n < 9; ++n)
            m_listRights->item(n)->setCheckState(Qt::Unchecked);
        m_listRights->setEnabled(false);
    } else {
        m_edtCurUser->setText(user->GetUserName());
        for (int n = 0; n < 9; ++n)
            m_listRights->item(n)->setCheckState((user->m_nPriviledge & GetRightBit(n)) ? Qt::Checked : Qt::Unchecked);
        m_listRights->setEnabled(user->m_nLevel == 0 && cur.m_nLevel != 0);
    }
    // Set last, once the checkboxes hold this row's rights; the next call writes them back to this
    // row.
    m_nCurSel = user ? row : -1;
}

void CUserCfgDlg::OnClickUserList()
{
    // Handles leaving the old row and entering the new one in a single call.
    SaveUserRights();
    UpdateStateButton();
}

// ---------------------------------------------------------------------------------------------
// Commands

void CUserCfgDlg::OnAddUser()
{
    if (!CanAddUser(CUserManager::m_CurUser)) {
        Refuse(QStringLiteral("添加用户失败(失败原因:当前登录用户权限不足)"), "CUserCfgDlg::AddUser", __LINE__);
        return;
    }
    // The limit counts the stored users, not the rows shown.
    if (theApp.m_ResStore.GetUserCount() >= MAX_USER_COUNT) {
        Refuse(QStringLiteral("添加用户失败(失败原因:本地用户数量已达到最大)"), "CUserCfgDlg::AddUser", __LINE__);
        return;
    }
    CAddUserDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    // The row keeps the user as stored (the password in its stored form).
    std::list<CUser> users;
    // Read back by name after the dialog, so that the row shows what the store holds.
    if (CUserManager::GetUser(dlg.m_strUserName, users) && !users.empty()) {
        AddUserToList(users.front());
    } else {
        // If the read-back fails, the row is built from the dialog's input with an empty stored
        // password.
        CUser user;
        dlg.BuildUser(user);
        user.SetStoredPassword(QString());
        AddUserToList(user);
    }
}

void CUserCfgDlg::OnModifyUser()
{
    const int row = GetSelectedRow();
    if (row < 0) {
        vmsgbox::Show(this, QStringLiteral("请先选择要编辑的用户"));
        return;
    }
    // Pending ticks are written first, so the copy handed to the dialog already has the new
    // rights.
    SaveUserRights();
    // A copy, because the entry in m_RowUsers is replaced after the dialog while this one serves
    // for the lookup.
    const CUser user = m_RowUsers[size_t(row)];
    if (!CanModifyUser(CUserManager::m_CurUser, user)) {
        Refuse(QStringLiteral("编辑用户%1失败(失败原因:当前登录用户权限不足)").arg(user.GetUserName()),
               "CUserCfgDlg::ModifyUser", __LINE__);
        return;
    }
    CAddUserDlg dlg(this);
    dlg.m_bModify = TRUE;
    dlg.SetUser(user);
    if (dlg.DoModal() != IDOK)
        return;
    std::list<CUser> users;
    if (CUserManager::GetUser(user.GetUserName(), users) && !users.empty())
        m_RowUsers[size_t(row)] = users.front();
    UpdateUserItem(row);
    UpdateStateButton();
}

void CUserCfgDlg::OnDelUser()
{
    int row = GetSelectedRow();
    if (row < 0) {
        vmsgbox::Show(this, QStringLiteral("请先选择要编辑的用户"));
        return;
    }
    const CUser user = m_RowUsers[size_t(row)];
    const CUser& cur = CUserManager::m_CurUser;
    // CanDeleteUser would refuse this case as well; testing it first gives the operator the exact
    // reason.
    if (IsSelf(cur, user)) {
        Refuse(QStringLiteral("删除用户%1失败(失败原因:不能删除当前用户)").arg(user.GetUserName()), "CUserCfgDlg::DelUser",
               __LINE__);
        return;
    }
    if (!CanDeleteUser(cur, user)) {
        Refuse(QStringLiteral("删除用户%1失败(失败原因:当前登录用户权限不足)").arg(user.GetUserName()),
               "CUserCfgDlg::DelUser", __LINE__);
        return;
    }
    if (vmsgbox::Show(this, QStringLiteral("确定要删除用户'%1'吗?").arg(user.GetUserName()), QString(), kQuestion) != IDOK)
        return;
    if (!CUserManager::DelUser(user.GetUserName())) {
        // The user is still stored: its row stays, and the operator hears of it.
        Refuse(QStringLiteral("删除用户%1失败").arg(user.GetUserName()), "CUserCfgDlg::DelUser", __LINE__);
        return;
    }
    CxLog::GetInstance().Log(QStringLiteral("成功删除用户%1").arg(user.GetUserName()), LOG_MESSAGE, __FILE__,
                             "CUserCfgDlg::DelUser", __LINE__);
    // Otherwise the ticks of the deleted user would be saved to the user who moves up into this
    // index: after deleting row 2, the old row 3 is row 2.
    m_nCurSel = -1;
    {
        // removeRow can change the selection, and a handler run at that moment would find the
        // table one row shorter than m_RowUsers.
        const QSignalBlocker block(m_listUser);
        m_listUser->removeRow(row);
        m_RowUsers.erase(m_RowUsers.begin() + row);
    }
    RenumberRows();
    // The selection signal was blocked, so the panel and the state button are brought up to date
    // by hand.
    SaveUserRights();
    UpdateStateButton();
}

void CUserCfgDlg::OnUpdateUserState()
{
    const int row = GetSelectedRow();
    if (row < 0) {
        vmsgbox::Show(this, QStringLiteral("请先选择要编辑的用户"));
        return;
    }
    // A reference, so the new state set below lands in the row's own data.
    CUser& user = m_RowUsers[size_t(row)];
    const CUser& cur = CUserManager::m_CurUser;
    if (IsSelf(cur, user)) {
        Refuse(QStringLiteral("修改用户%1状态失败(失败原因:不能修改当前登录用户状态)").arg(user.GetUserName()),
               "CUserCfgDlg::UpdateUserState", __LINE__);
        return;
    }
    if (!CanChangeUserState(cur, user)) {
        Refuse(QStringLiteral("修改用户%1启用状态失败(失败原因:当前登录用户权限不足)").arg(user.GetUserName()),
               "CUserCfgDlg::UpdateUserState", __LINE__);
        return;
    }
    // Toggles: 0 becomes 1, and any other value goes back to 0.
    const int state = user.m_nState == 0 ? 1 : 0;
    if (!CUserManager::UpdateUserState(user.GetUserName(), state)) {
        Refuse(QStringLiteral("修改用户%1启用状态失败(失败原因:数据操作出错)").arg(user.GetUserName()),
               "CUserCfgDlg::UpdateUserState", __LINE__);
        return;
    }
    // Reached only after the store took the change, so the row never shows a state that was
    // refused.
    user.m_nState = state;
    UpdateUserItem(row);
    UpdateStateButton();
}

void CUserCfgDlg::OnRClickUserList(const QPoint& pos)
{
    // The actions are found by id and put in fixed slots, so the code below does not depend on the
    // menu's order.
    QAction* actions[5] = {};
    for (QAction* a : m_menuPopup->actions()) {
        switch (GetCtrlId(a)) {
        case ID_ADD_USER: actions[0] = a; break;
        case ID_MODIFY_USER: actions[1] = a; break;
        case ID_DEL_USER: actions[2] = a; break;
        case ID_USER_STATE: actions[3] = a; break;
        case ID_SHOW_RIGHTS: actions[4] = a; break;
        default: break;
        }
    }
    const CUser& cur = CUserManager::m_CurUser;
    const bool admin = cur.m_nLevel == 1 || cur.m_nLevel == 2;
    // Everything starts disabled and is then allowed case by case; a level 0 user who clicks
    // beside the rows gets no usable entry.
    for (QAction* a : actions)
        a->setEnabled(false);
    actions[4]->setChecked(m_nRightsPanelWidth > 0);
    QTableWidgetItem* hit = m_listUser->itemAt(pos);
    if (!hit) {
        m_listUser->setCurrentItem(nullptr, QItemSelectionModel::NoUpdate);
    } else {
        const CUser& user = m_RowUsers[size_t(hit->row())];
        // The entry names the opposite of the user's present state, like the toolbar button.
        actions[3]->setText(user.m_nState == 0 ? QStringLiteral("禁用用户") : QStringLiteral("启用用户"));
        // The menu checks only for the user's own row; the finer level rules are left to the
        // handlers. A level 1 user sees delete enabled on another level 1 user, but OnDelUser
        // refuses it.
        if (admin) {
            actions[1]->setEnabled(true);
            actions[2]->setEnabled(!IsSelf(cur, user));
            actions[3]->setEnabled(!IsSelf(cur, user));
        } else {
            actions[1]->setEnabled(IsSelf(cur, user));
        }
    }
    // Adding a user and showing the panel need no row, so they are offered beside the rows too.
    if (admin) {
        actions[0]->setEnabled(true);
        actions[4]->setEnabled(true);
    }
    SaveUserRights();
    UpdateStateButton();
    // popup() returns at once; the chosen command runs later through the action's triggered
    // signal.
    m_menuPopup->popup(m_listUser->viewport()->mapToGlobal(pos));
}
