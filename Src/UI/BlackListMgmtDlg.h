// Page 2 of the main window: blacklist management.
#pragma once
#include "ChildPageDlg.h"

class CBlackListMgmtDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 165 };
    CBlackListMgmtDlg();
    ~CBlackListMgmtDlg() override;
};
