// Page 1 of the main window: face search by picture.
#pragma once
#include "ChildPageDlg.h"

class CIntelDetectDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 135 };
    CIntelDetectDlg();
    ~CIntelDetectDlg() override;
};
