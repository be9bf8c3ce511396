// Page 3 of the main window: the match-alarm and face-capture history pages, switched by two tabs
// along the top.
#pragma once
#include "ChildPageDlg.h"

class CBlistAlarmQueryDlg;
class CFaceSnapQueryDlg;
class CButtonST;
class CxStatic;

class CQueryDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 170, IDC_TITLE_STRIP = 1203, IDC_TAB_FACE_SNAP = 1184, IDC_TAB_BLIST_ALARM = 1185 };
    enum { TAB_FACE_SNAP = 0, TAB_BLIST_ALARM = 1 };

    CQueryDlg();
    ~CQueryDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override;
    void ShowQueryPage();
    int GetCurrentTab() const { return m_nCurTab; }
    CBlistAlarmQueryDlg* GetBlistAlarmPage() const { return m_pBlistAlarmPage; }
    CFaceSnapQueryDlg* GetFaceSnapPage() const { return m_pFaceSnapPage; }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL bShow) override;

private:
    void InitTabButtons();

    CFaceSnapQueryDlg* m_pFaceSnapPage = nullptr;
    CBlistAlarmQueryDlg* m_pBlistAlarmPage = nullptr;
    CxStatic* m_pTitleStrip = nullptr;
    CButtonST* m_pTabFaceSnap = nullptr;
    CButtonST* m_pTabBlistAlarm = nullptr;
    int m_nCurTab = TAB_BLIST_ALARM;
};
