// The system settings dialog.
#pragma once
#include "ColorTitleDlg.h"

class CSysSettingCfgDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 157 };
    explicit CSysSettingCfgDlg(QWidget* parent = nullptr);
    ~CSysSettingCfgDlg() override;
};
