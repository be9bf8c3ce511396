// The main window's icon in the desktop's notification area. Where the desktop has no
// notification area (offscreen, some sessions) the icon cannot be added and the program runs
// without it.
#pragma once
#include <vplat/wintypes.h>
#include <QIcon>
#include <QString>
#include <memory>

class QSystemTrayIcon;

// Sent to the window for a click on the icon: wParam the icon id, lParam the mouse message.
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 116;   // 0x474
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_MBUTTONDOWN = 0x0207;

class CTrayIcon {
public:
    static constexpr UINT kIconId = 1001;

    CTrayIcon();
    ~CTrayIcon();   // removes the icon
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Shows the icon with the program's tip; clicks go to hWnd as WM_TRAY_NOTIFY. Adding again
    // (the desktop's panel restarted) replaces the icon. FALSE when there is no notification area.
    BOOL Add(HWND hWnd, const QIcon& icon);
    // Takes the icon away when it was added.
    BOOL Remove();
    bool IsAdded() const { return m_bAdded; }

    static QString TipText();

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    bool m_bAdded = false;
};
