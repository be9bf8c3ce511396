/*
 * Puts the program's icon in the notification area and turns clicks on it into mouse messages sent
 * to a window.
 */
#include "TrayIcon.h"

#include <vplat/msgwindow.h>

#include <QSystemTrayIcon>

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon()
{
    Remove();
}

QString CTrayIcon::TipText()
{
    return QStringLiteral("人脸分析管理软件");
}

BOOL CTrayIcon::Add(HWND hWnd, const QIcon& icon)
{
    // The old icon goes first, so a failed call leaves none, even where one was shown before.
    m_icon.reset();
    m_bAdded = false;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return FALSE;

    auto trayIcon = std::make_unique<QSystemTrayIcon>(icon);
    trayIcon->setToolTip(TipText());
    QObject::connect(trayIcon.get(), &QSystemTrayIcon::activated, [hWnd](QSystemTrayIcon::ActivationReason reason) {
        LPARAM mouse = 0;
        switch (reason) {
        case QSystemTrayIcon::Trigger: mouse = WM_LBUTTONDOWN; break;
        case QSystemTrayIcon::DoubleClick: mouse = WM_LBUTTONDBLCLK; break;
        case QSystemTrayIcon::Context: mouse = WM_RBUTTONDOWN; break;
        case QSystemTrayIcon::MiddleClick: mouse = WM_MBUTTONDOWN; break;
        default: return;
        }
        SendMessage(hWnd, WM_TRAY_NOTIFY, kIconId, mouse);
    });
    trayIcon->show();
    // Only a visible icon is kept; otherwise trayIcon deletes it on return. m_bAdded therefore
    // implies a non-null m_icon, which Remove relies on.
    m_bAdded = trayIcon->isVisible();
    if (m_bAdded)
        m_icon = std::move(trayIcon);
    return m_bAdded ? TRUE : FALSE;
}

BOOL CTrayIcon::Remove()
{
    if (!m_bAdded)
        return FALSE;
    m_icon->hide();
    m_icon.reset();
    m_bAdded = false;
    return TRUE;
}
