// CCD page (second family): an inner tab control with the five image sub-pages; the save collects
// every created sub-page in a fixed order.
#pragma once
#include "ChildTabDlg.h"
#include "ImageSubDlg.h"
#include <QTabBar>

class CIPCCameraCfgDlg : public CChildTabDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5010;
    CIPCCameraCfgDlg();
    ~CIPCCameraCfgDlg() override;

    void SaveParam() override;
    BOOL InitSubPages();
    void ShowSubPage(int index);
    // The sub-page of a tab index (0..4).
    QWidget* SubPage(int index) const;
    QWidget* TabControl() const { return m_pTab; }
    QTabBar* TabBar() const { return m_pTabBar; }
    // Area the sub-pages take in the tab control.
    QRect SubPageArea() const;

    CWhiteBalanceDlg m_dlgWhiteBalance;
    CExposureDlg m_dlgExposure;
    CWDRDlg m_dlgWdr;
    CDayNightFilterDlg m_dlgDayNight;
    CNoiseReductionDlg m_dlgNoiseReduction;

protected:
    BOOL OnInitDialog() override;
    // Makes one sub-page as a child of the tab control.
    virtual BOOL CreateSubPage(int index);

private:
    QWidget* m_pTab = nullptr;
    QTabBar* m_pTabBar = nullptr;
};
