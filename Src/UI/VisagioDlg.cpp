#include "VisagioDlg.h"
#include "AboutDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "GetPlaceIDDlg.h"
#include "LoginDlg.h"
#include "MainIds.h"
#include "MainLayout.h"
#include "MainSkin.h"
#include "NotifyQuitDlg.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "SkinRes.h"
#include "SysSetting.h"
#include "SysSettingCfgDlg.h"
#include "UIMessages.h"
#include "UserCfgDlg.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <vplat/paths.h>
#include <telvane.h>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QStorageInfo>
#include <set>

using namespace vmain;

namespace {

constexpr COLORREF kKeyColor = 0xFF00FF;

QString DeviceText(const CDevicePtr& pDevice)
{
    return QStringLiteral("%1(%2:%3)").arg(pDevice->GetDevName(), pDevice->GetDevIP()).arg(pDevice->GetDevPort());
}

} // namespace

CVisagioDlg::CVisagioDlg(QWidget* parent)
    : CMainBaseDlg(IDD, parent)
    , CMsgReceiver(this)
{
    RegisterMainSkin();
    // Enter and Esc are taken for the whole window, whichever child has the focus.
    qApp->installEventFilter(this);
    m_RecordTimer.setInterval(RESERVE_DISC_INTERVAL_MS);
    connect(&m_RecordTimer, &QTimer::timeout, this, [this] {
        if (!EnsureReserveDiscSpace()) {
            m_RecordTimer.stop();
            m_nRecordTimer = 0;
        }
    });
}

CVisagioDlg::~CVisagioDlg()
{
    DetachMessages();
    // A window that never went through its close still ends what it started.
    if (!m_bDestroyed) {
        m_hStopCheckEvent.Set();
        EndAlarmRoad();
        OnDestroy();
    }
    m_TrayIcon.Remove();
}

int CVisagioDlg::DoModal()
{
    EnsureInitDialog();
    show();
    if (!m_bEnded) {
        // The window's own loop: hiding the window to the tray does not end it.
        QEventLoop loop;
        m_pLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
        m_pLoop = nullptr;
    }
    return m_nResult;
}

void CVisagioDlg::done(int r)
{
    m_nResult = r;
    m_bEnded = TRUE;
    QDialog::done(r);
    OnDestroy();
    if (m_pLoop)
        m_pLoop->exit(r);
}

void CVisagioDlg::reject()
{
    // Esc never closes the main window.
}

BOOL CVisagioDlg::OnInitDialog()
{
    // Creation: the tray icon, and every log record reaches this window.
    m_TrayIcon.Add(GetSafeHwnd(), vskin::GetIcon(vskin::IDR_MAINFRAME));
    CxLog::GetInstance().m_hNotifyWnd = GetSafeHwnd();

    CMainBaseDlg::OnInitDialog();
    setWindowIcon(vskin::GetIcon(vskin::IDR_MAINFRAME));
    PostMessage(GetSafeHwnd(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    setWindowTitle(QStringLiteral("人脸分析管理软件"));
    LoadMenus();

    CreateViews();
    InitBarSkin();
    InitNavButtons();
    SwitchPage(PAGE_PREVIEW);
    LayoutControls();
    m_PreviewDlg.ApplyFaceListRight();

    // The patrol and the exception callback walk both lists from their own threads: make them
    // here, on the UI thread.
    CDeviceManager::GetInstance();
    CRgnUnitManager::GetInstance();
    SetSdkCallBackFunc();
    m_AlarmProcessor.SetStores(&theApp.m_ResStore, &theApp.m_IPCSnapStore);
    if (m_AlarmProcessor.StartAlarmProcThread(&AlarmProcThread, &TTSProcThread))
        StartCheckAlarmChanThread();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Views, bars and pages

CChildPageDlg* CVisagioDlg::View(int nPage)
{
    switch (nPage) {
    case PAGE_PREVIEW: return &m_PreviewDlg;
    case PAGE_FACE_DETECT: return &m_IntelDetectDlg;
    case PAGE_BLACKLIST: return &m_BlackListMgmtDlg;
    case PAGE_QUERY: return &m_QueryDlg;
    case PAGE_RES_CFG: return &m_ResCfgDlg;
    default: return nullptr;
    }
}

BOOL CVisagioDlg::CreateViews()
{
    for (int n = 0; n < PAGE_COUNT; ++n) {
        if (!View(n)->Create(this))
            return FALSE;
    }
    return TRUE;
}

QString CVisagioDlg::CurUserText() const
{
    return QStringLiteral("当前用户: %1").arg(CUserManager::m_CurUser.GetUserName());
}

void CVisagioDlg::InitBarSkin()
{
    m_pLblMenuBar = new CxStatic(this);
    SetCtrlId(m_pLblMenuBar, IDC_LBL_MENU_BAR);
    m_pLblMenuBar->SetBkBitmap(IDB_MENU_BAR);
    m_pLblCurUser = new CxStatic(this);
    SetCtrlId(m_pLblCurUser, IDC_LBL_CUR_USER);
    m_pLblCurUser->SetBkBitmap(IDB_MENU_BAR);
    m_pLblCurUser->SetTextColor(ColorFromRef(0xFFFFFF));
    m_pLblCurUser->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pLblCurUser->setText(CurUserText());
    m_pLblNavBar = new CxStatic(this);
    SetCtrlId(m_pLblNavBar, IDC_LBL_NAV_BAR);
    m_pLblNavBar->SetBkBitmap(IDB_NAV_BAR);

    const struct {
        int id;
        const char* caption;
        int popup;
        COLORREF normal;
    } menuButtons[] = {
        {IDC_BTN_SYSTEM, "系统", 0, 0xA6A6A6},
        {IDC_BTN_CONFIG, "配置", 2, 0xA6A6A6},
        {IDC_BTN_VIEW, "视图", 1, 0xACACAC},
        {IDC_BTN_TOOLS, "工具", 3, 0xACACAC},
        {IDC_BTN_HELP, "帮助", 4, 0xACACAC},
    };
    for (const auto& mb : menuButtons) {
        auto* btn = new CButtonST(this);
        SetCtrlId(btn, mb.id);
        btn->setAutoDefault(false);
        btn->setFocusPolicy(Qt::NoFocus);
        btn->setProperty("popup", mb.popup);
        btn->resize(50, 22);
        btn->SetBitmaps(IDB_MENU_BTN_HOVER, kKeyColor, IDB_MENU_BTN, kKeyColor);
        btn->SetCaption(QString::fromUtf8(mb.caption), TRUE, TRUE, 110, 110, mb.normal, 0xFFFFFF, 0, 0);
        connect(btn, &QPushButton::clicked, this, [this, id = mb.id] { ShowMenuPopup(id); });
        m_Buttons[mb.id] = btn;
    }
    // The tools button has no visible style and nothing shows it.
    m_Buttons[IDC_BTN_TOOLS]->hide();
    m_pLblMenuBar->lower();
    m_pLblNavBar->lower();
}

void CVisagioDlg::InitNavButtons()
{
    for (const NavPage& page : NavPages()) {
        auto* btn = new CButtonST(this);
        SetCtrlId(btn, page.nButton);
        btn->setAutoDefault(false);
        btn->setFocusPolicy(Qt::NoFocus);
        btn->SetBitmaps(page.nBmpHighlight, kKeyColor, page.nBmpNormal, kKeyColor);
        btn->SizeToContent();
        btn->SetCaption(QString::fromUtf8(page.caption), TRUE, TRUE, 80, 80, 0xFFFFFF, 0xFFFFFF, 0, 0);
        connect(btn, &QPushButton::clicked, this, [this, id = page.nButton] { OnNavigate(id); });
        m_Buttons[page.nButton] = btn;
    }
    m_bControlsCreated = TRUE;
}

void CVisagioDlg::SetNavButtonState(int nPage, bool bSelected)
{
    if (nPage < 0 || nPage >= PAGE_COUNT)
        return;
    const NavPage& page = NavPages()[size_t(nPage)];
    auto it = m_Buttons.find(page.nButton);
    if (it == m_Buttons.end())
        return;
    if (bSelected)
        it->second->SetBitmaps(page.nBmpHighlight, kKeyColor, page.nBmpHighlight, kKeyColor);
    else
        it->second->SetBitmaps(page.nBmpHighlight, kKeyColor, page.nBmpNormal, kKeyColor);
    it->second->setProperty("selected", bSelected);
}

void CVisagioDlg::SwitchPage(int nPage)
{
    if (nPage == m_nCurPage || nPage < 0 || nPage >= PAGE_COUNT)
        return;
    SetNavButtonState(m_nCurPage, false);
    SetNavButtonState(nPage, true);
    for (int n = 0; n < PAGE_COUNT; ++n) {
        CChildPageDlg* view = View(n);
        if (!view->IsCreated())
            continue;
        view->setVisible(n == nPage);
    }
    m_nCurPage = nPage;
}

void CVisagioDlg::OnNavigate(int nButtonOrCmd)
{
    const NavPage* page = FindNavPage(nButtonOrCmd);
    if (!page)
        return;
    if (!IsPageAllowed(*page, CUserManager::m_CurUser.m_nPriviledge)) {
        const QString text = QString::fromUtf8(page->refusal);
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
        return;
    }
    const bool switched = page->nPage != m_nCurPage;
    SwitchPage(page->nPage);
    // The tray's page commands bring the window back when the page changed.
    if (switched && nButtonOrCmd == int(page->nTrayCmd))
        RestoreWindow();
}

void CVisagioDlg::LayoutControls()
{
    if (!m_bControlsCreated || !m_pLblNavBar || m_bFullScreen)
        return;
    std::array<QSize, 5> navSizes;
    for (size_t i = 0; i < NavPages().size(); ++i)
        navSizes[i] = m_Buttons[NavPages()[i].nButton]->size();
    const BarLayout l = LayoutBars(GetClientRect(), navSizes);
    m_pLblMenuBar->setGeometry(l.menuBar);
    for (size_t i = 0; i < kMenuBarButtons.size(); ++i)
        m_Buttons[kMenuBarButtons[i]]->setGeometry(l.menuBtns[i]);
    m_pLblCurUser->setGeometry(l.curUser);
    m_pLblNavBar->setGeometry(l.navBar);
    for (size_t i = 0; i < NavPages().size(); ++i) {
        CButtonST* btn = m_Buttons[NavPages()[i].nButton];
        btn->setGeometry(l.navBtns[i]);
        btn->raise();
    }
    for (int n = 0; n < PAGE_COUNT; ++n) {
        CChildPageDlg* view = View(n);
        if (!view->IsCreated())
            continue;
        view->setGeometry(l.views);
        view->AdjustLayout();
    }
}

void CVisagioDlg::resizeEvent(QResizeEvent* e)
{
    CMainBaseDlg::resizeEvent(e);
    LayoutControls();
}

void CVisagioDlg::SetFullScreen(BOOL bOn)
{
    m_bFullScreen = bOn ? TRUE : FALSE;
    if (bOn) {
        m_SavedPlacement = saveGeometry();
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect scr = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
        // The client area covers the whole screen.
        const QRect client = GetClientRect();
        const QMargins frame(client.left(), client.top(), width() - client.right() - 1,
                             height() - client.bottom() - 1);
        setWindowState(windowState() & ~Qt::WindowMaximized);
        setGeometry(scr.marginsAdded(frame));
        const QRect all(GetClientRect().topLeft(), scr.size());
        for (int n = PAGE_PREVIEW; n <= PAGE_QUERY; ++n) {
            if (View(n)->IsCreated())
                View(n)->setGeometry(all);
        }
    } else {
        restoreGeometry(m_SavedPlacement);
    }
    QList<QWidget*> bars = {m_pLblMenuBar, m_pLblNavBar, m_pLblCurUser};
    for (const auto& [id, btn] : m_Buttons) {
        if (id != IDC_BTN_TOOLS)
            bars.append(btn);
    }
    for (QWidget* w : bars) {
        if (w)
            w->setVisible(!bOn);
    }
    if (!bOn)
        LayoutControls();
}

// ---------------------------------------------------------------------------------------------
// Menus and commands

QAction* CVisagioDlg::AddCommand(QMenu* menu, UINT nID, const QString& text, bool checkable)
{
    QAction* a = menu->addAction(text);
    SetCtrlId(a, int(nID));
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [this, a, nID] {
        // The handler sets the check mark itself.
        if (a->isCheckable())
            a->setChecked(!a->isChecked());
        OnCommand(nID);
    });
    if (!m_Commands.count(nID))
        m_Commands[nID] = a;
    return a;
}

QAction* CVisagioDlg::FindCommand(UINT nID) const
{
    auto it = m_Commands.find(nID);
    return it == m_Commands.end() ? nullptr : it->second;
}

void CVisagioDlg::LoadMenus()
{
    // A greyed item (a command the user has no right to) is drawn in the desktop's grey-text
    // colour: the toolkit's paler grey on the white menu reads as an empty popup.
    auto greyedText = [](QMenu* menu) {
        QPalette pal = menu->palette();
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            pal.setColor(QPalette::Disabled, role, QColor(0x6D, 0x6D, 0x6D));
        menu->setPalette(pal);
    };
    const char* titles[5] = {"系统", "视图", "配置", "工具", "帮助"};
    for (int i = 0; i < 5; ++i) {
        m_pMenuPopups[size_t(i)] = new QMenu(QString::fromUtf8(titles[i]), this);
        m_pMenuPopups[size_t(i)]->setObjectName(QStringLiteral("menu_%1_%2").arg(IDR_MAIN_MENU).arg(i));
        greyedText(m_pMenuPopups[size_t(i)]);
    }
    QMenu* sys = m_pMenuPopups[0];
    AddCommand(sys, ID_SWITCH_USER, QStringLiteral("切换用户"));
    AddCommand(sys, ID_AUTO_LOGIN, QStringLiteral("自动登录"), true);
    sys->addSeparator();
    AddCommand(sys, ID_APP_EXIT, QStringLiteral("退出"));
    QMenu* view = m_pMenuPopups[1];
    AddCommand(view, ID_SHOW_FACE_LIST, QStringLiteral("显示抓拍人脸列表"), true)->setChecked(true);
    AddCommand(view, ID_SHOW_ALARM_PIC, QStringLiteral("显示报警比对图片"), true)->setChecked(true);
    view->addSeparator();
    AddCommand(view, ID_RESET_LAYOUT, QStringLiteral("重置窗口布局"));
    AddCommand(m_pMenuPopups[2], ID_SYS_SETTING, QStringLiteral("系统配置"));
    AddCommand(m_pMenuPopups[3], ID_GET_PLACE_ID, QStringLiteral("省市ID获取工具..."));
    AddCommand(m_pMenuPopups[4], ID_APP_ABOUT, QStringLiteral("关于..."));

    m_pTrayPopup = new QMenu(this);
    greyedText(m_pTrayPopup);
    m_pTrayPopup->setObjectName(QStringLiteral("menu_%1_0").arg(IDR_TRAY_MENU));
    AddCommand(m_pTrayPopup, ID_TRAY_SHOW, QStringLiteral("显示主窗口"));
    AddCommand(m_pTrayPopup, ID_TRAY_MINIMIZE, QStringLiteral("最小化到托盘"));
    m_pTrayPopup->addSeparator();
    const char* pages[] = {"人脸抓拍", "人脸检索", "黑名单管理", "查    询", "资源管理"};
    for (size_t i = 0; i < NavPages().size(); ++i)
        AddCommand(m_pTrayPopup, NavPages()[i].nTrayCmd, QString::fromUtf8(pages[i]));
    m_pTrayPopup->addSeparator();
    AddCommand(m_pTrayPopup, ID_APP_EXIT, QStringLiteral("退    出"));
}

void CVisagioDlg::PrepareMenuPopup(int nPopup)
{
    switch (nPopup) {
    case 0:
        FindCommand(ID_AUTO_LOGIN)->setChecked(g_bAutoLogin == 1);
        break;
    case 2:
        FindCommand(ID_SYS_SETTING)->setEnabled(CUserManager::m_CurUser.m_nPriviledge & USER_RIGHT_SYS_CFG);
        break;
    case 1:
        FindCommand(ID_SHOW_FACE_LIST)->setChecked(m_PreviewDlg.IsFaceListVisible());
        break;
    default:
        break;
    }
}

void CVisagioDlg::ShowMenuPopup(int nButton)
{
    auto it = m_Buttons.find(nButton);
    if (it == m_Buttons.end())
        return;
    const int popup = it->second->property("popup").toInt();
    QMenu* menu = GetMenuPopup(popup);
    if (!menu)
        return;
    PrepareMenuPopup(popup);
    menu->popup(it->second->mapToGlobal(QPoint(10, it->second->height())));
}

void CVisagioDlg::OnCommand(UINT nID)
{
    if (FindNavPage(int(nID))) {
        OnNavigate(int(nID));
        return;
    }
    switch (nID) {
    case ID_SWITCH_USER: {
        CLoginDlg dlg(this);
        if (dlg.DoModal() != IDOK)
            break;
        if (m_pLblCurUser)
            m_pLblCurUser->setText(CurUserText());
        m_PreviewDlg.ApplyFaceListRight();
        SwitchPage(PAGE_PREVIEW);
        if (CUserCfgDlg* pUserPage = m_ResCfgDlg.GetUserCfgDlg())
            pUserPage->UpdateUserList();
        break;
    }
    case ID_AUTO_LOGIN: {
        const int nMode = g_bAutoLogin != 1 ? 1 : 0;
        if (CUserManager::UpdateUserLoginMode(CUserManager::m_CurUser.GetUserName(), nMode)) {
            g_bAutoLogin = nMode;
        } else {
            // The store kept the former mark: so do the mode and the menu.
            const QString text = QStringLiteral("设置自动登录失败(失败原因:数据操作出错)");
            XLOG(LOG_EXCEPTION, text);
            vmsgbox::Show(this, text);
        }
        FindCommand(ID_AUTO_LOGIN)->setChecked(g_bAutoLogin == 1);
        break;
    }
    case ID_APP_EXIT:
        PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
        break;
    case ID_SHOW_FACE_LIST: {
        if (!CUserManager::CheckCurUserRight(USER_RIGHT_FACE_SNAP_LIST))
            break;
        QAction* a = FindCommand(ID_SHOW_FACE_LIST);
        a->setChecked(!a->isChecked());
        PostMessage(m_PreviewDlg.GetSafeHwnd(), WM_SHOW_FACE_LIST, 0, a->isChecked() ? 1 : 0);
        break;
    }
    case ID_SHOW_ALARM_PIC: {
        QAction* a = FindCommand(ID_SHOW_ALARM_PIC);
        a->setChecked(!a->isChecked());
        PostMessage(m_PreviewDlg.GetSafeHwnd(), WM_SHOW_ALARM_PIC, 0, a->isChecked() ? 1 : 0);
        break;
    }
    case ID_RESET_LAYOUT:
        PostMessage(m_PreviewDlg.GetSafeHwnd(), WM_RESET_LAYOUT, 0, 0);
        FindCommand(ID_SHOW_FACE_LIST)->setChecked(true);
        FindCommand(ID_SHOW_ALARM_PIC)->setChecked(true);
        break;
    case ID_SYS_SETTING: {
        // The right is checked here too, not only by greying the menu item.
        if (!CUserManager::CheckCurUserRight(USER_RIGHT_SYS_CFG))
            break;
        CSysSettingCfgDlg dlg(this);
        dlg.DoModal();
        break;
    }
    case ID_GET_PLACE_ID: {
        CGetPlaceIDDlg dlg(this);
        dlg.DoModal();
        break;
    }
    case ID_APP_ABOUT: {
        CAboutDlg dlg(this);
        dlg.DoModal();
        break;
    }
    case ID_TRAY_SHOW:
        RestoreWindow();
        break;
    case ID_TRAY_MINIMIZE:
        HideToTray();
        break;
    default:
        break;
    }
}

void CVisagioDlg::RestoreWindow()
{
    if (!isVisible()) {
        showMaximized();
    } else if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
    raise();
    activateWindow();
}

void CVisagioDlg::HideToTray()
{
    showMinimized();
    // Without a notification area the window stays reachable minimised.
    if (m_TrayIcon.IsAdded())
        hide();
}

bool CVisagioDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* ke = static_cast<QKeyEvent*>(e);
        switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        case Qt::Key_Escape:
            if (m_bFullScreen)
                m_PreviewDlg.SetFullScreen(FALSE);
            return true;
        default:
            break;
        }
    }
    return CMainBaseDlg::eventFilter(watched, e);
}

void CVisagioDlg::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        e->accept();
        return;
    case Qt::Key_Escape:
        if (m_bFullScreen)
            m_PreviewDlg.SetFullScreen(FALSE);
        e->accept();
        return;
    default:
        CMainBaseDlg::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT CVisagioDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SHOW_RUNNING_INSTANCE) {
        if (!isVisible() || isMinimized())
            showMaximized();
        return 0;
    }
    if (msg == WM_TASKBAR_CREATED) {
        m_TrayIcon.Add(GetSafeHwnd(), vskin::GetIcon(vskin::IDR_MAINFRAME));
        return 0;
    }
    switch (msg) {
    case WM_NEW_ALARM:
        if ((wParam == WPARAM(ALARM_FACE_SNAP) || wParam == WPARAM(ALARM_SNAP_MATCH)) && m_PreviewDlg.IsCreated())
            m_PreviewDlg.OnNewAlarm(lParam, wParam);
        return 0;
    case WM_LATE_ALARMS:
        // Alarms this window did not take in time, in the order they came. A notice still queued
        // when the window went is not taken: the alarms are in the stores, and a window closed
        // shows nothing any more.
        if (m_bDestroyed)
            return 0;
        m_AlarmProcessor.ShowLateAlarms([this](const CAlarmInfoBase& alarm) {
            if (m_PreviewDlg.IsCreated())
                m_PreviewDlg.OnNewAlarm(reinterpret_cast<LPARAM>(&alarm), WPARAM(alarm.m_nAlarmType));
        });
        return 0;
    case WM_ALARMS_STORED: {
        if (m_bDestroyed)
            return 0;
        // Taken whether or not the page is there: the next alarm written late tells this window again.
        const std::vector<vdb::CWrittenLate> stored = m_AlarmProcessor.TakeWrittenLate();
        if (m_PreviewDlg.IsCreated())
            m_PreviewDlg.OnAlarmsStored(stored);
        return 0;
    }
    case WM_LOG_RECORD: {
        auto* pRecord = reinterpret_cast<CxLogRecord*>(lParam);
        if (m_PreviewDlg.IsCreated()) {
            m_PreviewDlg.AddLogRecord(pRecord);
        } else if (pRecord) {
            pRecord->Clear();
            delete pRecord;
        }
        return 0;
    }
    case WM_RES_CHANGED:
        for (int n = PAGE_PREVIEW; n <= PAGE_QUERY; ++n)
            PostMessage(View(n)->GetSafeHwnd(), WM_RES_CHANGED, 0, 0);
        m_AlarmProcessor.UpdateAlarmChanIDs();
        return 0;
    case WM_RECORD_STATE_CHANGED:
        OnRecordStateChanged();
        return 0;
    case WM_TRAY_NOTIFY:
        if (lParam == LPARAM(WM_LBUTTONDOWN) || lParam == LPARAM(WM_LBUTTONDBLCLK)) {
            RestoreWindow();
        } else if (lParam == LPARAM(WM_RBUTTONDOWN) && m_pTrayPopup) {
            m_pTrayPopup->popup(QCursor::pos());
        }
        return 0;
    case WM_UPDATE_TTS_ENGINE:
        m_AlarmProcessor.GetTtsProcessror().UpdateTTSSoundEngine();
        return 0;
    case WM_SYSCOMMAND:
        OnSysCommand(UINT(wParam));
        return 0;
    case WM_COMMAND:
        OnCommand(UINT(wParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    default:
        return 0;
    }
}

void CVisagioDlg::OnRecordStateChanged()
{
    if (g_nRecordChanCount.load() < 1) {
        m_RecordTimer.stop();
        m_nRecordTimer = 0;
    } else if (m_nRecordTimer == 0) {
        m_RecordTimer.start();
        m_nRecordTimer = int(TIMER_RESERVE_DISC);
    }
}

BOOL CVisagioDlg::EnsureReserveDiscSpace()
{
    CSysSetting* pSetting = CSysSetting::GetInstance();
    if (!pSetting)
        return TRUE;
    // The recording drive: the volume that holds the record folder (or its nearest existing parent).
    QString path = vpaths::MapDefaultFolder(pSetting->GetRecordPath());
    const QString existing = CUtilFunction::NearestExistingFolder(path);
    const QStorageInfo storage(existing);
    const bool exists = !existing.isEmpty() && storage.isValid() && storage.isReady();
    const QString drive = exists ? storage.rootPath() : path;
    const unsigned freeMB = exists ? unsigned(storage.bytesAvailable() / (1024 * 1024)) : 0;
    const QString text = ReserveDiscText(drive, exists, freeMB, pSetting->m_nReserveSize);
    if (text.isEmpty())
        return TRUE;
    if (CRgnUnitManager* pTree = CRgnUnitManager::GetInstance()) {
        std::vector<CChannelPtr> channels;
        pTree->GetAllChannels(channels);
        for (const CChannelPtr& c : channels) {
            if (!c->IsRecording())
                continue;
            c->StopRecord();
            PostMessage(m_PreviewDlg.GetSafeHwnd(), WM_CHAN_STATE_CHANGED, WPARAM(c->GetChanID()), 0);
        }
    }
    vmsgbox::Show(this, text);
    XLOG(LOG_EXCEPTION, text);
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Device library callbacks, arming patrol and exceptions

void CVisagioDlg::SetSdkCallBackFunc()
{
    if (!ZOLT_SetDVRMessageCallBack_V30(&AlarmMsgCallBack, &m_AlarmProcessor)) {
        XLOG(LOG_EXCEPTION, QStringLiteral("设置报警回调函数失败（失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))));
    }
    if (!ZOLT_SetExceptionCallBack_V30(&ExceptionCallBack, static_cast<CSDKExceptionHandler*>(this))) {
        XLOG(LOG_EXCEPTION,
             QStringLiteral("设置异常处理回调函数失败（失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))));
    }
}

BOOL CVisagioDlg::StartCheckAlarmChanThread()
{
    StopCheckAlarmChanThread();
    auto* pThread = new CWorkerThread(&CheckAlarmChanThread, static_cast<CCheckAlarmChanHost*>(this),
                                      ThreadPriority::Lowest);
    if (!pThread->Resume()) {
        delete pThread;
        return FALSE;
    }
    m_pCheckThread = pThread;
    return TRUE;
}

BOOL CVisagioDlg::StopCheckAlarmChanThread()
{
    if (!m_pCheckThread)
        return TRUE;
    // Ends cooperatively: the stop event ends the wait and every pass; a thread that is slow to
    // see it is waited for, never killed.
    StopWorker(m_pCheckThread, [this] { m_hStopCheckEvent.Set(); }, CHECK_THREAD_STOP_WAIT_MS,
               [] { XLOG(LOG_EXCEPTION, QStringLiteral("布防巡检线程退出超时，强制结束")); });
    delete m_pCheckThread;
    m_pCheckThread = nullptr;
    return TRUE;
}

void CVisagioDlg::DoProcessCheckAlarmChan()
{
    for (;;) {
        if (m_hStopCheckEvent.IsSet())
            return;
        CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
        CDeviceManager* pDevices = CDeviceManager::GetInstance();
        if (!pTree || !pDevices)
            return;
        std::vector<CChannelPtr> channels;
        pTree->GetAllChannels(channels);
        std::set<QString> visited;
        for (const CChannelPtr& pChannel : channels) {
            if (m_hStopCheckEvent.IsSet())
                return;
            const QString strDevID = pChannel->GetDevID();
            // Each device once per pass, through its first channel.
            if (!visited.insert(strDevID.toLower()).second)
                continue;
            CDevicePtr pDevice = pDevices->GetDeviceByID(strDevID);
            if (!pDevice)
                continue;
            if (pDevice->GetLoginID() == -1)
                pDevice->Login();
            if (m_hStopCheckEvent.IsSet())
                return;
            if (pDevice->GetLoginID() >= 0 && !pDevice->IsOperatorDisarmed() && pDevice->GetAlarmHandle() == -1)
                pDevice->SetupAlarm();
        }
        channels.clear();
        ++m_nCheckPasses;
        if (m_hStopCheckEvent.Wait(CHECK_INTERVAL_MS) == WAIT_OBJECT_0)
            return;
    }
}

void CVisagioDlg::ProcessSDKCbException(DWORD dwType, LONG lUserID, LONG lHandle)
{
    CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
    CDeviceManager* pDevices = CDeviceManager::GetInstance();
    if (!pTree || !pDevices)
        return;
    CDevicePtr pDevice;
    for (const CDevicePtr& d : pDevices->GetAllDevices()) {
        if (d->GetLoginID() == lUserID) {
            pDevice = d;
            break;
        }
    }
    if (!pDevice)
        return;
    const QString dev = DeviceText(pDevice);
    switch (dwType) {
    case ZOLT_EXCEPTION_EXCHANGE:
        XLOG(LOG_EXCEPTION, QStringLiteral("设备 %1交互异常，心跳超时").arg(dev));
        break;
    case ZOLT_EXCEPTION_ALARM:
        // The patrol arms the device again.
        pDevice->CloseAlarm();
        XLOG(LOG_EXCEPTION, QStringLiteral("设备 %1报警通道连接异常,连接中断").arg(dev));
        break;
    case ZOLT_EXCEPTION_PREVIEW: {
        std::vector<CChannelPtr> channels;
        pTree->GetAllChannels(channels);
        for (const CChannelPtr& c : channels) {
            if (c->GetDevID().compare(pDevice->GetDevID(), Qt::CaseInsensitive) == 0
                && c->GetRealHandle() == lHandle) {
                XLOG(LOG_EXCEPTION, QStringLiteral("设备 %1 通道 %2 预览异常").arg(dev).arg(c->GetChanIndex()));
                break;
            }
        }
        break;
    }
    case ZOLT_EXCEPTION_PREVIEW_RECONNECT:
        XLOG(LOG_MESSAGE, QStringLiteral("设备 %1正在进行预览重连...").arg(dev));
        break;
    case ZOLT_EXCEPTION_ALARM_RECONNECT:
        pDevice->SetReconnecting(TRUE);
        XLOG(LOG_MESSAGE, QStringLiteral("设备 %1正在进行报警通道重连...").arg(dev));
        break;
    case ZOLT_EXCEPTION_PREVIEW_RECONNECT_OK:
        XLOG(LOG_MESSAGE, QStringLiteral("设备 %1预览重连成功").arg(dev));
        break;
    case ZOLT_EXCEPTION_ALARM_RECONNECT_OK:
        pDevice->SetReconnecting(FALSE);
        XLOG(LOG_MESSAGE, QStringLiteral("设备 %1报警通道重连成功").arg(dev));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Close and shutdown

void CVisagioDlg::closeEvent(QCloseEvent* e)
{
    // The window never closes by itself: OnClose hides it or ends the program.
    e->ignore();
    if (!m_bEnded)
        OnClose();
}

void CVisagioDlg::OnClose()
{
    if (m_bEnded)
        return;
    if (CSysSetting* pSetting = CSysSetting::GetInstance()) {
        if (pSetting->m_bNotifyQuit) {
            CNotifyQuitDlg dlg(this);
            if (dlg.DoModal() != IDOK)
                return;
            if (dlg.m_nQuitMode == 1) {
                HideToTray();
                return;
            }
        } else if (pSetting->m_nQuitMode == 1) {
            HideToTray();
            return;
        }
    }
    EndProgram();
}

void CVisagioDlg::EndProgram()
{
    m_hStopCheckEvent.Set();
    EndAlarmRoad();
    EndDialog(IDOK);
}

void CVisagioDlg::EndAlarmRoad()
{
    m_AlarmProcessor.EndAlarmRoad([this] { return CloseAllAlarmChan(); });
}

void CVisagioDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = TRUE;
    CxLog::GetInstance().m_hNotifyWnd = 0;
    XLOG(LOG_MESSAGE, QStringLiteral("Visagio 客户端程序退出!"));
    // The exit line reaches the log file before the devices are closed (a wait for the log's
    // writer, not a fixed pause).
    CxLog::GetInstance().WaitWritten(EXIT_LINE_WAIT_MS);
    if (CRgnUnitManager* pTree = CRgnUnitManager::GetInstance())
        pTree->SaveAutoPlayChannels();
    // A channel the patrol opened again after the end of the alarm road is closed here; what it
    // held is logged as dropped.
    m_AlarmProcessor.CountDroppedAtStop(CloseAllAlarmChan());
    StopAllChanPlay();
    StopCheckAlarmChanThread();
    m_RecordTimer.stop();
    m_nRecordTimer = 0;
    // The exception callback points at this window: no notice may reach it once it is gone.
    ZOLT_SetExceptionCallBack_V30(nullptr, nullptr);
}

int CVisagioDlg::CloseAllAlarmChan()
{
    CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
    CDeviceManager* pDevices = CDeviceManager::GetInstance();
    if (!pTree || !pDevices)
        return 0;
    std::vector<CChannelPtr> channels;
    pTree->GetAllChannels(channels);
    std::vector<CDevicePtr> devices;
    std::set<const CDevice*> seen;
    for (const CChannelPtr& c : channels) {
        CDevicePtr pDevice = pDevices->GetDeviceByID(c->GetDevID());
        if (pDevice && seen.insert(pDevice.Get()).second)
            devices.push_back(pDevice);
    }
    // A close waits only until the channel's reader hands on no alarm (the reader ends by itself
    // and the device library joins it at its clean-up), so the devices are closed one by one. At
    // the end of the alarm road a device's callbacks wait until its channel is about to close.
    // Every channel stops reading first: a channel still open would otherwise read, into the room
    // each closed one gives back, what its camera goes on sending, only for the stop to drop it.
    for (const CDevicePtr& pDevice : devices)
        pDevice->StopAlarmReading();
    int nDropped = 0;
    for (const CDevicePtr& pDevice : devices) {
        int n = 0;
        m_AlarmProcessor.LetCameraGoAtStop(pDevice->GetDevIP(), pDevice->GetDevPort());
        pDevice->CloseAlarm(&n);
        nDropped += n;
    }
    return nDropped;
}

void CVisagioDlg::StopAllChanPlay()
{
    CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
    if (!pTree)
        return;
    std::vector<CChannelPtr> channels;
    pTree->GetAllChannels(channels);
    for (const CChannelPtr& c : channels) {
        c->StopRecord();
        c->StopRealPlay();
    }
}
