// Page 4 of the main window: the resource view. Three pages (monitoring points, devices, users)
// under a strip of tab buttons; it holds no data of its own. When the operator leaves the view
// the region tree is written to its file and the main window learns that resources changed.
#pragma once
#include "ChildPageDlg.h"
#include "DeviceCfgDlg.h"
#include "RgnUnitCfgDlg.h"
#include "UserCfgDlg.h"
#include <QTimer>

class CButtonST;
class CxStatic;

class CResCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 138 };
    enum {
        IDC_STC_TITLE = 1221,
        IDC_BTN_RGNUNIT_CFG = 1222,
        IDC_BTN_DEVICE_CFG = 1223,
        IDC_BTN_USER_CFG = 1285,
        IDC_STC_BOTTOM = 1253,
    };
    enum { PAGE_RGNUNIT = 0, PAGE_DEVICE = 1, PAGE_USER = 2, PAGE_COUNT = 3 };
    static constexpr int TOP_STRIP_HEIGHT = 28;
    static constexpr int BOTTOM_STRIP_HEIGHT = 27;
    static constexpr int TAB_GAP = 3;
    // The device page's status timer, ticking on the device page while the view is shown.
    static constexpr UINT TIMER_DEV_STATUS = 1005;
    static constexpr int DEV_STATUS_INTERVAL_MS = 5000;

    CResCfgDlg();
    ~CResCfgDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void OnBnClickedBtnRgnUnitCfg() { ShowPage(PAGE_RGNUNIT); }
    void OnBnClickedBtnDeviceCfg() { ShowPage(PAGE_DEVICE); }
    void OnBnClickedBtnUserCfg() { ShowPage(PAGE_USER); }
    void ShowPage(int nPage);

    CUserCfgDlg* GetUserCfgDlg() { return &m_dlgUserCfg; }
    CChildPageDlg* GetPage(int nPage);
    CButtonST* GetTabButton(int nPage) const;
    int GetCurPage() const { return m_nCurPage; }
    BOOL IsStatusTimerRunning() const { return m_timerDevStatus.isActive(); }

    CxStatic* m_stcTitle = nullptr;
    CButtonST* m_btnRgnUnitCfg = nullptr;
    CButtonST* m_btnDeviceCfg = nullptr;
    CButtonST* m_btnUserCfg = nullptr;
    CxStatic* m_stcBottom = nullptr;
    CRgnUnitCfgDlg m_dlgRgnUnitCfg;
    CDeviceCfgDlg m_dlgDeviceCfg;
    CUserCfgDlg m_dlgUserCfg;
    int m_nCurPage = -1;
    int m_nShowPage = PAGE_DEVICE;

protected:
    BOOL OnInitDialog();
    void OnShowWindow(BOOL bShow) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    BOOL CreatePages();
    void InitCtrls();
    void InitTabButtons();
    void LayoutTabButtons();
    void SetTabSelected(int nPage, bool bSelected);

    QTimer m_timerDevStatus;
};
