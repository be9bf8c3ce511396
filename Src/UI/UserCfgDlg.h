// Page 2 of the resource view: the local users the logged-in user may see, with adding,
// modifying, deleting, enabling and disabling, and a panel of an ordinary user's nine rights.
#pragma once
#include "ChildPageDlg.h"
#include "User.h"
#include <QString>
#include <array>

class QLineEdit;
class QListWidget;
class QMenu;
class QTableWidget;
class CButtonST;
class CxStatic;

class CUserCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 305 };
    enum {
        IDC_STC_TITLE = 1288,
        IDC_BTN_ADD_USER = 1286,
        IDC_BTN_MODIFY_USER = 1266,
        IDC_BTN_DEL_USER = 1287,
        IDC_BTN_USER_STATE = 1313,
        IDC_BTN_USER_RIGHTS = 1314,
        IDC_LIST_USER = 1289,
        IDC_STC_CUR_USER = 1298,
        IDC_EDT_CUR_USER = 1126,
        IDC_STC_RIGHTS = 1300,
        IDC_LIST_RIGHTS = 1299,
    };
    enum {
        ID_ADD_USER = 32912,
        ID_MODIFY_USER = 32913,
        ID_DEL_USER = 32914,
        ID_USER_STATE = 32916,
        ID_SHOW_RIGHTS = 32919,
    };
    static constexpr int MAX_USER_COUNT = 10;
    static constexpr int RIGHTS_PANEL_WIDTH = 200;
    static constexpr int TITLE_HEIGHT = 29;

    CUserCfgDlg();
    ~CUserCfgDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override;

    // Who may do what, by the logged-in user (cur) and the user of a row.
    static BOOL CanSeeUser(const CUser& cur, const CUser& user);
    static BOOL CanAddUser(const CUser& cur) { return cur.m_nLevel >= 1; }
    static BOOL CanModifyUser(const CUser& cur, const CUser& user);
    static BOOL CanDeleteUser(const CUser& cur, const CUser& user);
    static BOOL CanChangeUserState(const CUser& cur, const CUser& user) { return CanDeleteUser(cur, user); }
    static BOOL CanEditRights(const CUser& cur, const CUser& user);
    static QString GetUserLevelText(int nLevel);
    static QString GetUserStateText(int nState);
    // Text and bit of right n (0..8).
    static QString GetRightText(int n);
    static int GetRightBit(int n);

    // Refills the list with the users the current user may see.
    void UpdateUserList();
    void AddUserToList(const CUser& user);

    void OnAddUser();
    void OnModifyUser();
    void OnDelUser();
    void OnUpdateUserState();
    void ShowRightsPanel(BOOL bShow);
    void ToggleRightsPanel() { ShowRightsPanel(m_nRightsPanelWidth == 0); }
    void OnRClickUserList(const QPoint& pos);
    // A click in the list: the rights of the row left are written, the new row is shown.
    void OnClickUserList();
    void SaveUserRights();

    // The row's user (the list's own copy); null for no such row.
    const CUser* GetRowUser(int nRow) const;
    int GetSelectedRow() const;
    QMenu* GetPopup() const { return m_menuPopup; }

    CxStatic* m_stcTitle = nullptr;
    CButtonST* m_btnAddUser = nullptr;
    CButtonST* m_btnModifyUser = nullptr;
    CButtonST* m_btnDelUser = nullptr;
    CButtonST* m_btnUserState = nullptr;
    CButtonST* m_btnUserRights = nullptr;
    QTableWidget* m_listUser = nullptr;
    CxStatic* m_stcCurUser = nullptr;
    QLineEdit* m_edtCurUser = nullptr;
    CxStatic* m_stcRights = nullptr;
    QListWidget* m_listRights = nullptr;
    int m_nCurSel = -1;
    int m_nRightsPanelWidth = RIGHTS_PANEL_WIDTH;

protected:
    BOOL OnInitDialog();
    void OnShowWindow(BOOL bShow) override;
    // The page also counts as left when its holder hides (another page of the main window).
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void InitButtons();
    void InitList();
    void InitRightsList();
    void InitMenu();
    void InsertUserItem(int nRow, const CUser& user);
    void UpdateUserItem(int nRow);
    void UpdateStateButton();
    void RenumberRows();
    void Refuse(const QString& text, const char* method, int line);

    std::vector<CUser> m_RowUsers;   // one per row, in row order
    QMenu* m_menuPopup = nullptr;
};
