// Page 1 of the resource view: the device list. Its contents are still to come; until then the
// page is an empty placeholder with the calls the view makes.
#pragma once
#include "ChildPageDlg.h"

class CDeviceCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 221 };
    CDeviceCfgDlg();
    ~CDeviceCfgDlg() override;

    BOOL IsPageBuilt() const override { return FALSE; }
    void AdjustLayout() override { ResizeCtrls(); }
    // Lays the page's controls out in its client area.
    void ResizeCtrls() {}
    // Rewrites every row of the list from its device (the view was shown).
    void UpdateAllDeviceItems() {}
};
