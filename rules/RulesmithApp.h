// The rule library's application object: it shows the library's messages as the skinned box and
// deletes windows still alive when the library goes away.
#pragma once
#include <QString>

class CRulesmithApp {
public:
    ~CRulesmithApp();
    bool InitInstance() { return true; }
    void ExitInstance();
    // Without RS_MB_SKINNED a plain box; with it the skinned box: 1 or 2 for the two-button forms
    // (also for yes/no), 1 for one button.
    int DoMessageBox(const QString& text, unsigned flags, unsigned helpId = 0);
};

extern CRulesmithApp theApp;
