// Page 4 of the main window: devices, monitoring points and users.
#pragma once
#include "ChildPageDlg.h"

class CUserCfgDlg;

class CResCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 138 };
    CResCfgDlg();
    ~CResCfgDlg() override;

    BOOL Create(QWidget* pParent) override;
    CUserCfgDlg* GetUserCfgDlg() const { return m_pUserCfgDlg; }

private:
    CUserCfgDlg* m_pUserCfgDlg = nullptr;
};
