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

class CVisagioDlg;
class QObject;
namespace vterm { class CTerminationWatch; }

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
    ~CVisagioApp();
    CVisagioApp(const CVisagioApp&) = delete;
    CVisagioApp& operator=(const CVisagioApp&) = delete;

    // The whole run of the program; always FALSE (the caller goes on with ExitInstance).
    BOOL InitInstance();
    // The program is Chinese whatever the process locale: Qt's default locale, and the locale Qt
    // takes from the environment as the system's (the file dialogs write their dates with it, and
    // the C library follows where that locale is installed). Called before the application object
    // exists.
    static void UseChineseLocale();
    // Once the application object exists and Qt has taken its system locale: the environment gets
    // the user's own LC_ALL back (unset when the user had none), so that the programs started from
    // here (picture viewer, spreadsheet reader, any shell) run in the user's locale rather than in
    // one the machine may not have.
    static void GiveBackUserLocale();
    // Qt's own texts (file dialogs, standard buttons, context menus of edits) in Chinese, from
    // Qt's installed translations and the few texts they lack; FALSE when they are not installed.
    static BOOL LoadQtTranslations();
    // Shutdown; returns the exit code.
    int ExitInstance();
    // The shutdown sequence, in its fixed order.
    void ReleaseResources();
    // Opens the resource store, the result cache and the capture store, stopping at the first
    // failure; TRUE only when all three opened.
    BOOL OpenDatabases();
    // The login gate; TRUE when a user is logged in.
    BOOL DoLogin();

    // From here on SIGTERM, SIGINT, SIGHUP and the end of the desktop session (the session's quit
    // request) end the program through EndOnRequest; StopWatchingTermination gives the signals
    // their former handlers back.
    void WatchTermination();
    void StopWatchingTermination();
    // Ends the program in its normal order, as the exit command does but without the close
    // prompt: menus and dialogs open over the main window are dismissed, then the main window
    // ends (alarm flow stopped, channels closed, exit line logged); the shutdown that follows
    // saves the settings. Before the main window exists, the dismissed login ends the run.
    // nSignal: the signal received, 0 for the session's end.
    void EndOnRequest(int nSignal);

    CSQLiteResStore m_ResStore;       // "ResStore.db" and "Geography.db"
    CSQLiteCache m_CacheStore;        // "CacheData.db"
    CSQLiteIPCSnap m_IPCSnapStore;    // "IPCSnapFace.db"

    // Held from the single-instance check to the end of the shutdown; null for a second start.
    std::unique_ptr<CInstanceLock> m_pInstanceLock;
    // The device library was initialised by this run (it is cleaned up once at shutdown).
    BOOL m_bSDKInit = FALSE;
    // The main window while its loop runs.
    CVisagioDlg* m_pMainDlg = nullptr;
    // An end was requested from outside; the run goes no further.
    BOOL m_bEndRequested = FALSE;

private:
    std::unique_ptr<vterm::CTerminationWatch> m_pTermWatch;
    std::unique_ptr<QObject> m_pQuitFilter;
};

extern CVisagioApp theApp;

// 1 when the present user came in silently as the auto-login user (or checked the box at login).
extern int g_bAutoLogin;
// Registered messages, obtained at program start before any window exists.
extern const UINT WM_SHOW_RUNNING_INSTANCE;
extern const UINT WM_TASKBAR_CREATED;
