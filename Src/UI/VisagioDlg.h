// The main window: five page views under a menu bar and a navigation bar, the alarm processor,
// the arming patrol, the tray icon and the free-space watch of the recording drive.
#pragma once
#include "AlarmProcessor.h"
#include "BlackListMgmtDlg.h"
#include "IntelDetectDlg.h"
#include "MainBaseDlg.h"
#include "PreviewDlg.h"
#include "QueryDlg.h"
#include "ResCfgDlg.h"
#include "ThreadProc.h"
#include "TrayIcon.h"
#include <atomic>
#include <vplat/msgwindow.h>
#include <vplat/sync.h>
#include <vplat/thread.h>
#include <QByteArray>
#include <QTimer>
#include <array>
#include <map>

class QAction;
class QEventLoop;
class QMenu;
class CButtonST;
class CxStatic;

class CVisagioDlg : public CMainBaseDlg,
                    public CMsgReceiver,
                    public CSDKExceptionHandler,
                    public CCheckAlarmChanHost {
    Q_OBJECT
public:
    enum { IDD = 102 };
    // Bound of the wait for the arming patrol at shutdown.
    static constexpr DWORD CHECK_THREAD_STOP_WAIT_MS = 15000;
    // Pause of the arming patrol between two passes.
    static constexpr DWORD CHECK_INTERVAL_MS = 2000;
    // Longest wait at the close for the exit line to be written.
    static constexpr DWORD EXIT_LINE_WAIT_MS = 200;

    explicit CVisagioDlg(QWidget* parent = nullptr);
    ~CVisagioDlg() override;

    // Runs the window until it ends (close with exit); the window is destroyed before it returns.
    int DoModal();

    BOOL CreateViews();
    void InitBarSkin();
    void InitNavButtons();
    void SwitchPage(int nPage);
    void LayoutControls();
    void SetSdkCallBackFunc();
    void SetFullScreen(BOOL bOn);
    BOOL EnsureReserveDiscSpace();

    // Arming patrol.
    BOOL StartCheckAlarmChanThread();
    BOOL StopCheckAlarmChanThread();
    void DoProcessCheckAlarmChan() override;
    void ProcessSDKCbException(DWORD dwType, LONG lUserID, LONG lHandle) override;

    // A command of the main menu or the tray menu.
    void OnCommand(UINT nID);
    // A navigation button (or the tray's page command): opens the page when the user may.
    void OnNavigate(int nButtonOrCmd);
    // Shows popup n of the main menu under a menu-bar button, prepared as the button needs.
    void ShowMenuPopup(int nButton);
    void PrepareMenuPopup(int nPopup);
    // A hidden window is shown maximised, a minimised one restored, a visible one left alone.
    void RestoreWindow();
    // Minimises, then hides to the tray (only minimises where there is no tray).
    void HideToTray();
    // The close button and WM_CLOSE.
    void OnClose();
    void OnDestroy();
    // Closes the alarm channels of all devices; returns the alarms they had read and not handed on.
    int CloseAllAlarmChan();
    // The end of the alarm road at the program's end (CAlarmProcessor::EndAlarmRoad with this
    // window's alarm channels).
    void EndAlarmRoad();
    void StopAllChanPlay();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    QMenu* GetMenuPopup(int n) const { return (n >= 0 && n < 5) ? m_pMenuPopups[n] : nullptr; }
    QMenu* GetTrayPopup() const { return m_pTrayPopup; }
    QAction* FindCommand(UINT nID) const;
    BOOL IsEnded() const { return m_bEnded; }
    BOOL IsDestroyed() const { return m_bDestroyed; }

    // The five views, in page order.
    CPreviewDlg m_PreviewDlg;
    CIntelDetectDlg m_IntelDetectDlg;
    CBlackListMgmtDlg m_BlackListMgmtDlg;
    CQueryDlg m_QueryDlg;
    CResCfgDlg m_ResCfgDlg;

    CAlarmProcessor m_AlarmProcessor;
    CWorkerThread* m_pCheckThread = nullptr;
    CEvent m_hStopCheckEvent{true, false};
    std::atomic<unsigned> m_nCheckPasses{0}; // whole passes of the arming patrol so far

    std::map<int, CButtonST*> m_Buttons;   // menu-bar and navigation buttons by id
    CxStatic* m_pLblMenuBar = nullptr;     // 1207
    CxStatic* m_pLblNavBar = nullptr;      // 1210
    CxStatic* m_pLblCurUser = nullptr;     // 1307

    CTrayIcon m_TrayIcon;
    int m_nCurPage = -1;
    int m_nRecordTimer = 0;
    BOOL m_bFullScreen = FALSE;
    QByteArray m_SavedPlacement;

    // The end of the program without the close prompt: the alarm flow stops, then the window
    // is destroyed in its fixed order and its loop ends.
    void EndProgram();

public slots:
    void done(int r) override;
    void reject() override;

protected:
    BOOL OnInitDialog() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void LoadMenus();
    QAction* AddCommand(QMenu* menu, UINT nID, const QString& text, bool checkable = false);
    CChildPageDlg* View(int nPage);
    void SetNavButtonState(int nPage, bool bSelected);
    void OnRecordStateChanged();
    QString CurUserText() const;

    std::array<QMenu*, 5> m_pMenuPopups{};
    QMenu* m_pTrayPopup = nullptr;
    std::map<UINT, QAction*> m_Commands;
    QTimer m_RecordTimer;
    QEventLoop* m_pLoop = nullptr;
    int m_nResult = 0;
    BOOL m_bEnded = FALSE;
    BOOL m_bDestroyed = FALSE;
    BOOL m_bControlsCreated = FALSE;
};
