// The about box: program icon and version.
#pragma once
#include "ColorTitleDlg.h"

class CAboutDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 100 };
    enum { IDC_VERSION = 1251 };
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // "Visagio V1.0.6 build yyyyMMdd" with the last-write date of the program file.
    static QString VersionText();
};
