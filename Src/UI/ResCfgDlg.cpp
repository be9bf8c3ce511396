/*
 * Hosts the region, device and user pages between two strips and shows one of them at a time.
 * Creation builds the pages first, then the strips and tabs, then selects a page and lays
 * everything out. Showing the view refreshes the device items and starts the status timer; leaving
 * it saves the region tree, notifies the main window and stops the timer. Changes reported by the
 * device page are passed on to the region page as a posted message.
 */
#include "ResCfgDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "ResSkin.h"
#include "RgnUnitManager.h"
#include "UIMessages.h"
#include "xLog.h"
#include "xStatic.h"

namespace {

// Magenta has the same value in RGB and in COLORREF byte order. It must stay the colour that the
// tab pictures carry outside their rounded corners.
constexpr COLORREF kKeyColor = 0xFF00FF;

} // namespace

CResCfgDlg::CResCfgDlg()
    : CChildPageDlg(IDD)
{
    vres::RegisterResSkin();
    m_timerDevStatus.setInterval(DEV_STATUS_INTERVAL_MS);
    // The timer belongs to this view, but its tick is posted as WM_TIMER with the device page's
    // timer id, so that page handles it in its own message code.
    connect(&m_timerDevStatus, &QTimer::timeout, this,
            [this] { PostMessage(m_dlgDeviceCfg.GetSafeHwnd(), WM_TIMER, TIMER_DEV_STATUS, 0); });
}

CResCfgDlg::~CResCfgDlg()
{
    DetachMessages();
    m_timerDevStatus.stop();
}

BOOL CResCfgDlg::Create(QWidget* pParent)
{
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    return OnInitDialog();
}

BOOL CResCfgDlg::OnInitDialog()
{
    // The order matters: the tabs ask the pages whether they are built, and ShowPage needs the
    // tabs to mark one as selected. The result is not tested, so a page that fails leaves the view
    // in use with that tab greyed.
    CreatePages();
    InitCtrls();
    // A page that is not there yet leaves the first page that is.
    if (!GetPage(m_nShowPage)->IsPageBuilt())
        m_nShowPage = PAGE_RGNUNIT;
    ShowPage(m_nShowPage);
    AdjustLayout();
    return TRUE;
}

CChildPageDlg* CResCfgDlg::GetPage(int nPage)
{
    switch (nPage) {
    case PAGE_RGNUNIT: return &m_dlgRgnUnitCfg;
    case PAGE_DEVICE: return &m_dlgDeviceCfg;
    case PAGE_USER: return &m_dlgUserCfg;
    default: return nullptr;
    }
}

CButtonST* CResCfgDlg::GetTabButton(int nPage) const
{
    switch (nPage) {
    case PAGE_RGNUNIT: return m_btnRgnUnitCfg;
    case PAGE_DEVICE: return m_btnDeviceCfg;
    case PAGE_USER: return m_btnUserCfg;
    default: return nullptr;
    }
}

BOOL CResCfgDlg::CreatePages()
{
    // In the order region page, device page, user page; a page that fails ends the creation.
    for (int n = 0; n < PAGE_COUNT; ++n) {
        // The loop stops at the first failure, so if the device page fails, the user page is not
        // created either.
        if (!GetPage(n)->Create(this)) {
            XLOG(LOG_EXCEPTION, QStringLiteral("CResCfgDlg::CreatePages() fail,page %1 not created").arg(n));
            return FALSE;
        }
    }
    return TRUE;
}

void CResCfgDlg::InitCtrls()
{
    m_stcTitle = new CxStatic(this);
    SetCtrlId(m_stcTitle, IDC_STC_TITLE);
    m_stcTitle->setText(QString());
    m_stcTitle->SetBkBitmap(vres::IDB_RES_TOP_STRIP);
    m_stcBottom = new CxStatic(this);
    SetCtrlId(m_stcBottom, IDC_STC_BOTTOM);
    m_stcBottom->setText(QString());
    m_stcBottom->SetBkBitmap(vres::IDB_RES_BOTTOM_STRIP);
    InitTabButtons();
}

void CResCfgDlg::InitTabButtons()
{
    const struct {
        CButtonST** btn;
        int id;
        const char* caption;
        int page;
    } tabs[] = {
        {&m_btnRgnUnitCfg, IDC_BTN_RGNUNIT_CFG, "监控点管理", PAGE_RGNUNIT},
        {&m_btnDeviceCfg, IDC_BTN_DEVICE_CFG, "设备管理", PAGE_DEVICE},
        {&m_btnUserCfg, IDC_BTN_USER_CFG, "用户管理", PAGE_USER},
    };
    for (const auto& t : tabs) {
        auto* btn = new CButtonST(this);
        SetCtrlId(btn, t.id);
        btn->setAutoDefault(false);
        btn->setFocusPolicy(Qt::NoFocus);
        btn->SetBitmaps(vres::IDB_RES_TAB_SEL, kKeyColor, vres::IDB_RES_TAB, kKeyColor);
        btn->SizeToContent();
        btn->SetCaption(QString::fromUtf8(t.caption), TRUE, TRUE, 600, 90, 0x000000, 0x000000, 0, 0);
        // A page that is still to come keeps its tab greyed.
        btn->setEnabled(GetPage(t.page)->IsPageBuilt());
        *t.btn = btn;
    }
    connect(m_btnRgnUnitCfg, &QPushButton::clicked, this, [this] { OnBnClickedBtnRgnUnitCfg(); });
    connect(m_btnDeviceCfg, &QPushButton::clicked, this, [this] { OnBnClickedBtnDeviceCfg(); });
    connect(m_btnUserCfg, &QPushButton::clicked, this, [this] { OnBnClickedBtnUserCfg(); });
}

void CResCfgDlg::SetTabSelected(int nPage, bool bSelected)
{
    // Null for -1, the value of m_nCurPage before the first ShowPage, so that call has no old tab
    // to reset.
    CButtonST* btn = GetTabButton(nPage);
    if (!btn)
        return;
    // The first picture is the selected one in both states; only the second tells a selected tab
    // from the others.
    btn->SetBitmaps(vres::IDB_RES_TAB_SEL, kKeyColor, bSelected ? vres::IDB_RES_TAB_SEL : vres::IDB_RES_TAB,
                    kKeyColor);
    btn->setProperty("selected", bSelected);
}

void CResCfgDlg::ShowPage(int nPage)
{
    if (nPage < 0 || nPage >= PAGE_COUNT || nPage == m_nCurPage)
        return;
    SetTabSelected(m_nCurPage, false);
    SetTabSelected(nPage, true);
    for (int n = 0; n < PAGE_COUNT; ++n) {
        CChildPageDlg* page = GetPage(n);
        // A page without a window shows nothing.
        if (page->IsCreated())
            page->setVisible(n == nPage);
    }
    m_nCurPage = nPage;
    m_nShowPage = nPage;
}

void CResCfgDlg::AdjustLayout()
{
    // A resize can arrive before InitCtrls has run. The region button is assigned after both
    // strips exist, so it stands for them here.
    if (!m_btnRgnUnitCfg || !IsCreated())
        return;
    const QRect rc = rect();
    // Right and bottom are computed as one past the last pixel, since QRect::right() and bottom()
    // give the last pixel itself. In a view 700 high the pages start at 28 and are 645 high, and
    // the bottom strip starts at 673.
    const int l = rc.left(), t = rc.top(), r = rc.left() + rc.width(), b = rc.top() + rc.height();
    m_stcTitle->setGeometry(l, t, r - l, TOP_STRIP_HEIGHT);
    LayoutTabButtons();
    const QRect pageRect(l, t + TOP_STRIP_HEIGHT, r - l, (b - BOTTOM_STRIP_HEIGHT) - (t + TOP_STRIP_HEIGHT));
    for (int n = 0; n < PAGE_COUNT; ++n) {
        CChildPageDlg* page = GetPage(n);
        if (!page->IsCreated())
            continue;
        page->setGeometry(pageRect);
        page->AdjustLayout();
    }
    m_stcBottom->setGeometry(l, b - BOTTOM_STRIP_HEIGHT, r - l, BOTTOM_STRIP_HEIGHT);
    update();
}

void CResCfgDlg::LayoutTabButtons()
{
    // The device tab comes first, then the monitoring points, then the users.
    const QRect strip = m_stcTitle->geometry();
    int x = strip.left();
    // The tab picture is 29 high and the strip 28, so starting one pixel higher makes their lower
    // edges meet.
    const int y = strip.top() - 1;
    for (CButtonST* btn : {m_btnDeviceCfg, m_btnRgnUnitCfg, m_btnUserCfg}) {
        btn->move(x, y);
        btn->raise();
        x += btn->width() + TAB_GAP;
    }
}

void CResCfgDlg::resizeEvent(QResizeEvent* e)
{
    CChildPageDlg::resizeEvent(e);
    AdjustLayout();
}

void CResCfgDlg::OnShowWindow(BOOL bShow)
{
    if (bShow) {
        // Refreshed at once, because the first tick comes only after a full interval of 5 seconds.
        m_dlgDeviceCfg.UpdateAllDeviceItems();
        m_timerDevStatus.start();
        return;
    }
    // Leaving the view: the tree as the region page shows it goes to the file, and the other
    // views learn of the changes now.
    if (m_dlgRgnUnitCfg.IsCreated())
        m_dlgRgnUnitCfg.SaveTreeOnLeave();
    PostMessage(vmsg::GetMainWindow(), WM_RES_CHANGED, 0, 0);
    m_timerDevStatus.stop();
}

LRESULT CResCfgDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    if (msg == WM_RES_CHANGED) {
        // From the device page: the region page reloads its tree.
        PostMessage(m_dlgRgnUnitCfg.GetSafeHwnd(), WM_RES_CHANGED, 0, 0);
        return 0;
    }
    return 0;
}
