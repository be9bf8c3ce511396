// The application object: owns the three stores (handing the resource store to the device list, the
// region tree, the users and the place names), runs the start-up (single instance, device library,
// stores, login gate, main window) and the shutdown.
#pragma once
#include "SQLiteCache.h"
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"
#include <vplat/wintypes.h>
#include <QString>
#include <memory>

// Name of the single-instance lock and of the registered message that shows the running instance.
#define VISAGIO_INSTANCE_NAME "COM_QUILLMAR_VIGILO_VISAGIO_075F0642-20C0-4929-A148-FFAE6CE61D94"

// The held single-instance lock; released when deleted.
class CInstanceLock {
public:
    virtual ~CInstanceLock() = default;
};

class CVisagioApp {
public:
    CVisagioApp();
    CVisagioApp(const CVisagioApp&) = delete;
    CVisagioApp& operator=(const CVisagioApp&) = delete;

    // The whole run of the program; always FALSE (the caller goes on with ExitInstance).
    BOOL InitInstance();
    // Shutdown; returns the exit code.
    int ExitInstance();
    // The shutdown sequence, in its fixed order.
    void ReleaseResources();
    // Opens the resource store, the result cache and the capture store, stopping at the first
    // failure; TRUE only when all three opened.
    BOOL OpenDatabases();
    // The login gate; TRUE when a user is logged in.
    BOOL DoLogin();

    CSQLiteResStore m_ResStore;       // "ResStore.db" and "Geography.db"
    CSQLiteCache m_CacheStore;        // "CacheData.db"
    CSQLiteIPCSnap m_IPCSnapStore;    // "IPCSnapFace.db"

    // Held from the single-instance check to the end of the shutdown; null for a second start.
    std::unique_ptr<CInstanceLock> m_pInstanceLock;
    // The device library was initialised by this run (it is cleaned up once at shutdown).
    BOOL m_bSDKInit = FALSE;
};

extern CVisagioApp theApp;

// 1 when the present user came in silently as the auto-login user (or checked the box at login).
extern int g_bAutoLogin;
// Registered messages, obtained at program start before any window exists.
extern const UINT WM_SHOW_RUNNING_INSTANCE;
extern const UINT WM_TASKBAR_CREATED;
