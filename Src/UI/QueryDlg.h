// Page 3 of the main window: match-alarm and face-capture history.
#pragma once
#include "ChildPageDlg.h"

class CQueryDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 170 };
    CQueryDlg();
    ~CQueryDlg() override;
};
