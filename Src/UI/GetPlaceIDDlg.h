// The province and city id look-up tool.
#pragma once
#include "ColorTitleDlg.h"

class CGetPlaceIDDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 298 };
    explicit CGetPlaceIDDlg(QWidget* parent = nullptr);
    ~CGetPlaceIDDlg() override;
};
