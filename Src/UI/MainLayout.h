// Plain arithmetic and tables of the main window: the navigation pages with their rights and
// refusal texts, the layout of the menu bar, navigation bar and views, and the recording drive's
// free-space check.
#pragma once
#include <vplat/wintypes.h>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

namespace vmain {

struct NavPage {
    int nButton;          // navigation button id
    const char* caption;  // drawn on the button
    int nPage;            // page number
    int nRights;          // any of these bits lets the user in; 0 for none needed
    const char* refusal;  // text when refused; null when nothing is needed
    UINT nBmpHighlight;   // bitmap of the selected (and hovered) button
    UINT nBmpNormal;      // bitmap of a button that is not selected
    UINT nTrayCmd;        // the tray menu's command for the same page
};

// The five pages in page order.
const std::array<NavPage, 5>& NavPages();
// The page of a navigation button or a tray page command; null when it is neither.
const NavPage* FindNavPage(int nButtonOrCmd);
// TRUE when a user with this privilege word may open the page.
BOOL IsPageAllowed(const NavPage& page, int nPriviledge);

// The four visible menu-bar buttons in their order on the bar (the tools button stays hidden).
constexpr std::array<int, 4> kMenuBarButtons = {1306, 1206, 1208, 1252};

struct BarLayout {
    QRect menuBar;                  // label 1207
    std::array<QRect, 4> menuBtns;  // kMenuBarButtons
    QRect curUser;                  // label 1307
    QRect navBar;                   // label 1210
    std::array<QRect, 5> navBtns;   // navigation buttons in page order
    QRect views;                    // every view
};
// The bars and views in a client rectangle; navSizes are the navigation buttons' own sizes.
BarLayout LayoutBars(const QRect& client, const std::array<QSize, 5>& navSizes);

// The text that stops recording, or empty when recording may go on: the missing-drive text when
// the record drive does not exist, else the free-space text when its free megabytes are at most
// the reserve.
QString ReserveDiscText(const QString& strDrive, bool bDriveExists, unsigned nFreeMB, int nReserveMB);

} // namespace vmain
