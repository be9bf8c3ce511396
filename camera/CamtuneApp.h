// The library's application object: builds the error-text table when the library is loaded and
// ends the camera login and releases the table when it is unloaded.
#pragma once
#include <vplat/wintypes.h>

class CCamtuneApp {
public:
    CCamtuneApp();
    ~CCamtuneApp();
    BOOL InitInstance();
    int ExitInstance();
    // FALSE when the start-up failed: the export then refuses every call.
    BOOL IsReady() const { return m_bReady; }

private:
    BOOL m_bReady = FALSE;
};

extern CCamtuneApp theCamtuneApp;
