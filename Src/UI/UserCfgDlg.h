// Page 2 of the resource view: the users.
#pragma once
#include "ChildPageDlg.h"

class CUserCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 305 };
    CUserCfgDlg();
    ~CUserCfgDlg() override;

    BOOL IsPageBuilt() const override { return FALSE; }
    // Refills the list with the users the current user may see.
    void UpdateUserList();
    int m_nListUpdates = 0;
};
