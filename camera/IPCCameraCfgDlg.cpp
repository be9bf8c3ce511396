/*
 * Shows five groups of image settings as sub-pages behind a tab bar, one visible at a time.
 * OnInitDialog makes the frame and the bar, then InitSubPages makes all the sub-pages up front, so
 * changing tabs only switches visibility. SaveParam lets each sub-page that was made store its own
 * fields.
 */
#include "IPCCameraCfgDlg.h"
#include "CamCtrls.h"
#include "CamRes.h"
#include "CameraOper.h"
#include <QFrame>

CIPCCameraCfgDlg::CIPCCameraCfgDlg()
    : CChildTabDlg(IDD)
{
}

CIPCCameraCfgDlg::~CIPCCameraCfgDlg() = default;

BOOL CIPCCameraCfgDlg::OnInitDialog()
{
    CChildTabDlg::OnInitDialog();
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    SetCtrlId(frame, IDC_TAB_CCD);
    frame->setGeometry(0, 4, 579, 330);
    m_pTab = frame;
    m_pTabBar = new QTabBar(frame);
    m_pTabBar->setGeometry(2, 0, 575, 24);
    m_pTabBar->setExpanding(false);
    // The index is -1 when the bar has no current tab.
    connect(m_pTabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index != -1)
            ShowSubPage(index);
    });
    InitSubPages();
    return TRUE;
}

QRect CIPCCameraCfgDlg::SubPageArea() const
{
    // The top offset of 25 clears the 24-pixel tab bar; a frame of 579 by 330 leaves 573 by 301
    // for the sub-page.
    return m_pTab->rect().adjusted(2, 25, -4, -4);
}

// The case order must match kTabs. Callers cast the result to CImageSubDlg, so each page returned
// has to derive from it, and being a member it must not be deleted.
QWidget* CIPCCameraCfgDlg::SubPage(int index) const
{
    switch (index) {
    case 0: return const_cast<CWhiteBalanceDlg*>(&m_dlgWhiteBalance);
    case 1: return const_cast<CExposureDlg*>(&m_dlgExposure);
    case 2: return const_cast<CWDRDlg*>(&m_dlgWdr);
    case 3: return const_cast<CDayNightFilterDlg*>(&m_dlgDayNight);
    case 4: return const_cast<CNoiseReductionDlg*>(&m_dlgNoiseReduction);
    default: return nullptr;
    }
}

BOOL CIPCCameraCfgDlg::CreateSubPage(int index)
{
    auto* page = static_cast<CImageSubDlg*>(SubPage(index));
    return page ? page->Create(m_pTab) : FALSE;
}

BOOL CIPCCameraCfgDlg::InitSubPages()
{
    static const char* const kTabs[5] = {"白平衡", "曝光", "宽动态", "日夜转换", "数字降噪"};
    {
        // The first addTab makes tab 0 current and would emit currentChanged before any sub-page
        // exists; ShowSubPage(0) at the end does that step instead.
        const QSignalBlocker block(m_pTabBar);
        for (const char* t : kTabs)
            m_pTabBar->addTab(QString::fromUtf8(t));
    }
    for (int i = 0; i < 5; ++i)
        if (!CreateSubPage(i))
            return FALSE;
    const QRect area = SubPageArea();
    for (int i = 0; i < 5; ++i)
        SubPage(i)->setGeometry(area);
    ShowSubPage(0);
    return TRUE;
}

void CIPCCameraCfgDlg::ShowSubPage(int index)
{
    for (int i = 0; i < 5; ++i) {
        auto* page = static_cast<CImageSubDlg*>(SubPage(i));
        if (page->IsCreated())
            page->setVisible(i == index);
    }
}

void CIPCCameraCfgDlg::SaveParam()
{
    // A sub-page whose window was never made is left out: its fields stay as read.
    if (m_dlgWhiteBalance.IsCreated())
        m_dlgWhiteBalance.StoreParam();
    if (m_dlgExposure.IsCreated())
        m_dlgExposure.SaveParam();
    if (m_dlgWdr.IsCreated())
        m_dlgWdr.StoreParam();
    if (m_dlgDayNight.IsCreated())
        m_dlgDayNight.StoreParam();
    if (m_dlgNoiseReduction.IsCreated())
        m_dlgNoiseReduction.StoreParam();
}
