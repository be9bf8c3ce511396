/*
 * Builds the settings window around a tab control, chooses its pages by camera family, and carries
 * their edits through the shared edit copies to the camera. The constructor lays out the frame and
 * buttons; OnInitDialog then starts the device library and makes the pages. OK and Apply go
 * through ApplyAllPages, which gathers the pages and calls SaveCameraParams, while Exit gathers
 * them only to find out whether something changed. g_nCameraFamily must be set before the window
 * opens and stay the same while it is open, because both the making and the saving of pages branch
 * on it.
 */
#include "CamtuneWnd.h"
#include "CamRes.h"
#include "CamSkin.h"
#include "CameraOper.h"
#include "CtrlId.h"
#include <telvane.h>
#include <QApplication>
#include <QFrame>

// Shared by all instances, so a replacement has to be in place before OnInitDialog runs; a zero
// result from s_pfnInit counts as failure.
int (*CCamtuneWnd::s_pfnInit)() = ZOLT_Init;
int (*CCamtuneWnd::s_pfnCleanup)() = ZOLT_Cleanup;

namespace {

// Wait cursor for a scope.
struct CWaitCursor {
    // Qt stacks override cursors, so each set needs one restore; doing it in the destructor covers
    // the early returns too.
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

CCamtuneWnd::CCamtuneWnd()
{
    setWindowTitle(QStringLiteral("前端参数配置"));
    const QRect frame = contentsRect();
    // The client area is 406 by 278 dialog units; a border is added on both sides, the caption
    // above and one border below. The resize comes before GetClientRect because every position
    // further down is offset from that rectangle.
    resize(DluX(406) + vtitle::kBorder * 2, DluY(278) + m_nCaptionHeight + vtitle::kBorder);
    const QRect rc = GetClientRect();
    Q_UNUSED(frame);
    const int x = rc.left(), y = rc.top();
    // Never shown: it only marks the place that InitTabPages later finds by its id and gives to
    // the tab control. It spans 7 to 254 units downwards, just above the button row at 257.
    auto* area = new QFrame(this);
    SetCtrlId(area, IDC_TAB_AREA);
    area->setGeometry(x + DluX(7), y + DluY(7), DluX(390), DluY(247));
    area->hide();
    m_pBtnOk = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(m_pBtnOk, 1);
    m_pBtnOk->setGeometry(x + DluX(243), y + DluY(257), DluX(50), DluY(14));
    m_pBtnOk->setDefault(true);
    m_pBtnExit = new QPushButton(QStringLiteral("退出"), this);
    SetCtrlId(m_pBtnExit, 2);
    m_pBtnExit->setGeometry(x + DluX(294), y + DluY(257), DluX(50), DluY(14));
    // With auto-default off here and on Apply, Enter still presses OK when one of these buttons
    // has the focus.
    m_pBtnExit->setAutoDefault(false);
    m_pBtnApply = new QPushButton(QStringLiteral("应用"), this);
    SetCtrlId(m_pBtnApply, IDC_BTN_APPLY);
    m_pBtnApply->setGeometry(x + DluX(345), y + DluY(257), DluX(50), DluY(14));
    m_pBtnApply->setAutoDefault(false);
    connect(m_pBtnOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(m_pBtnExit, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_pBtnApply, &QPushButton::clicked, this, [this] { OnBnClickedApply(); });
}

// The tab control and the pages are members held by value, yet also Qt children. clear() takes the
// pages out without deleting them, and the members are destroyed before the QWidget base deletes
// its remaining children, so none is freed twice.
CCamtuneWnd::~CCamtuneWnd()
{
    DestroyWindow();
    // The pages go before the tab control that holds them.
    m_tabCtrl.clear();
}

BOOL CCamtuneWnd::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    CWaitCursor wait;
    if (!s_pfnInit()) {
        CamMessageBox(QStringLiteral("SDK初始化失败"));
        EndDialog(IDCANCEL);
        return FALSE;
    }
    // Set before the pages are made, so OnDestroy still pairs this start with a clean-up if
    // InitTabPages stops halfway.
    m_bLibraryStarted = true;
    InitTabPages();
    return TRUE;
}

// Runs once per window, since a page refuses a second Create. A failure returns at once and keeps
// the tabs added so far; the pages not reached stay uncreated, which is why the other methods test
// IsCreated first.
BOOL CCamtuneWnd::InitTabPages()
{
    const QFrame* area = FindCtrl<QFrame>(this, IDC_TAB_AREA);
    // setParent hides a widget, hence the explicit show() further down.
    m_tabCtrl.setParent(this);
    SetCtrlId(&m_tabCtrl, IDC_TAB_PAGES);
    m_tabCtrl.setIconSize(QSize(20, 20));
    m_tabCtrl.setTabsClosable(false);
    m_tabCtrl.setDocumentMode(false);
    m_tabCtrl.setGeometry(area ? area->geometry() : GetClientRect());
    m_tabCtrl.show();
    const QIcon icons[4] = {camskin::GetIcon(IDI_TAB_VIDEO), camskin::GetIcon(IDI_TAB_FLASH),
                            camskin::GetIcon(IDI_TAB_NETWORK), camskin::GetIcon(IDI_TAB_OTHER)};
    if (!m_dlgVideo.Create(CIPCVideoCfgDlg::IDD, &m_tabCtrl))
        return FALSE;
    m_tabCtrl.addTab(&m_dlgVideo, icons[0], QStringLiteral("视频参数"));
    // Any family other than 315 gets the CCD page, which can share icons[1] with the flash light
    // page because the two never appear together.
    if (g_nCameraFamily == CAMERA_FAMILY_315) {
        if (!m_dlgFlashLight.Create(CIPCFlashLightCfgDlg::IDD, &m_tabCtrl))
            return FALSE;
        if (!m_dlgNetwork.Create(CIPCNetworkCfgDlg::IDD, &m_tabCtrl))
            return FALSE;
        m_tabCtrl.addTab(&m_dlgFlashLight, icons[1], QStringLiteral("闪光灯参数"));
        m_tabCtrl.addTab(&m_dlgNetwork, icons[2], QStringLiteral("网络参数"));
    } else {
        if (!m_dlgCamera.Create(CIPCCameraCfgDlg::IDD, &m_tabCtrl))
            return FALSE;
        m_tabCtrl.addTab(&m_dlgCamera, icons[1], QStringLiteral("CCD参数"));
    }
    if (!m_dlgOther.Create(CIPCOtherCfgDlg::IDD, &m_tabCtrl))
        return FALSE;
    m_tabCtrl.addTab(&m_dlgOther, icons[3], QStringLiteral("其他"));
    m_tabCtrl.setCurrentIndex(0);
    return TRUE;
}

// Leaves out m_dlgOther; both callers save that page themselves afterwards.
void CCamtuneWnd::CollectPages()
{
    if (g_nCameraFamily == CAMERA_FAMILY_315) {
        if (m_dlgFlashLight.IsCreated())
            m_dlgFlashLight.SaveParam();
        if (m_dlgNetwork.IsCreated())
            m_dlgNetwork.SaveParam();
    } else if (m_dlgCamera.IsCreated()) {
        m_dlgCamera.SaveParam();
    }
    if (m_dlgVideo.IsCreated())
        m_dlgVideo.SaveParam();
}

BOOL CCamtuneWnd::ApplyAllPages()
{
    // A port outside 1..65535 is refused before anything is written.
    if (g_nCameraFamily == CAMERA_FAMILY_315 && m_dlgNetwork.IsCreated() && !m_dlgNetwork.CheckParam()) {
        m_tabCtrl.setCurrentWidget(&m_dlgNetwork);
        return FALSE;
    }
    CWaitCursor wait;
    CollectPages();
    if (m_dlgVideo.IsCreated()) {
        // Taken after CollectPages, so the copy holds the values now being applied and not those
        // from before the last edits.
        m_dlgVideo.SetRevertCopy(g_struVideoParam);
        m_dlgVideo.ClearLiveFlag();
    }
    if (m_dlgOther.IsCreated())
        m_dlgOther.SaveParam();
    const BOOL saved = SaveCameraParams();
    // Day/night mode 2 is automatic and disables the slider; modes 0 and 1 enable it.
    if (g_nCameraFamily == CAMERA_FAMILY_520 && m_dlgVideo.IsCreated())
        m_dlgVideo.EnableGainSlider(g_struVideoParam.byDayNightMode != 2);
    return saved;
}

void CCamtuneWnd::OnBnClickedOk()
{
    // Checked here as well because FALSE from ApplyAllPages could mean either a refused port or a
    // failed save. Only the refused port keeps the window open.
    if (g_nCameraFamily == CAMERA_FAMILY_315 && m_dlgNetwork.IsCreated() && !m_dlgNetwork.CheckParam()) {
        m_tabCtrl.setCurrentWidget(&m_dlgNetwork);
        return;
    }
    ApplyAllPages();
    QDialog::accept();
}

void CCamtuneWnd::reject()
{
    // The comparisons below read the edit copies, so the controls must be copied there first;
    // otherwise the latest edits would go unnoticed.
    CollectPages();
    if (m_dlgOther.IsCreated())
        m_dlgOther.SaveParam();
    // The IO output, flash, upload and FTP records count only for family 315, the one whose pages
    // edit them here.
    const bool changed = (g_nCameraFamily == CAMERA_FAMILY_315 && (IsIOOutAndFlashParamChanged() ||
                                                                   IsUploadAndFtpParamChanged())) ||
                         IsVideoParamChanged() || IsCameraTimeChanged();
    if (changed && CamMessageBox(QStringLiteral("参数已改变，确定退出?"), MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
        return;
    QDialog::reject();
}

void CCamtuneWnd::OnDestroy()
{
    // The pages go first (the video page puts the camera back and stops its live view), then the
    // device library is cleaned up, only when this window started it.
    for (CChildTabDlg* page : std::initializer_list<CChildTabDlg*>{&m_dlgVideo, &m_dlgFlashLight, &m_dlgNetwork,
                                                                   &m_dlgOther, &m_dlgCamera})
        if (page->IsCreated())
            page->OnDestroy();
    // The flag is cleared before the call, so a repeated OnDestroy cannot clean up twice.
    if (m_bLibraryStarted) {
        m_bLibraryStarted = false;
        s_pfnCleanup();
    }
    CColorTitleDlg::OnDestroy();
}
