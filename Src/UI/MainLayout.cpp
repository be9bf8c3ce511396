/*
 * Answers the main window's fixed questions: which page a button or tray command opens, which
 * rights it needs, where the bars and views lie, and when the record drive stops recording.
 * FindNavPage searches the table of NavPages, and the entry it returns can go to IsPageAllowed.
 * Nothing but that constant table is kept between calls.
 */
#include "MainLayout.h"
#include "MainIds.h"
#include "UserManager.h"

namespace vmain {

const std::array<NavPage, 5>& NavPages()
{
    static const std::array<NavPage, 5> pages = {{
        {IDC_NAV_PREVIEW, "人脸抓拍", PAGE_PREVIEW, 0, nullptr, 267, 224, ID_TRAY_PREVIEW},
        {IDC_NAV_FACE_DETECT, "人脸检索", PAGE_FACE_DETECT, USER_RIGHT_FACE_DETECT,
         "进入人脸检索页面失败(失败原因:当前用户无此权限)", 268, 225, ID_TRAY_FACE_DETECT},
        {IDC_NAV_BLACKLIST, "黑名单管理", PAGE_BLACKLIST, USER_RIGHT_UPDATE_BLIST,
         "进入黑名单管理页面失败(失败原因:当前用户无此权限)", 269, 226, ID_TRAY_BLACKLIST},
        {IDC_NAV_QUERY, "查询", PAGE_QUERY, USER_RIGHT_BLIST_ALARM_QUERY | USER_RIGHT_FACE_SNAP_QUERY,
         "进入查询页面失败(失败原因:当前用户无此权限)", 270, 227, ID_TRAY_QUERY},
        {IDC_NAV_RES_CFG, "资源管理", PAGE_RES_CFG, USER_RIGHT_RES_MGMT,
         "进入资源配置页面失败(失败原因:当前用户无此权限)", 280, 279, ID_TRAY_RES_CFG},
    }};
    return pages;
}

const NavPage* FindNavPage(int nButtonOrCmd)
{
    // One search serves both kinds of id: 1214 and 32952 both give the query page.
    for (const NavPage& p : NavPages()) {
        if (p.nButton == nButtonOrCmd || int(p.nTrayCmd) == nButtonOrCmd)
            return &p;
    }
    return nullptr;
}

BOOL IsPageAllowed(const NavPage& page, int nPriviledge)
{
    // One shared bit is enough, so either query right alone opens the query page.
    return (page.nRights == 0 || (page.nRights & nPriviledge)) ? TRUE : FALSE;
}

BarLayout LayoutBars(const QRect& client, const std::array<QSize, 5>& navSizes)
{
    const int L = client.left(), T = client.top();
    // QRect::right() is left + width - 1, so the outer edges are computed from the sizes.
    const int R = client.left() + client.width(), B = client.top() + client.height();
    BarLayout l;
    // Menu bar row, 22 px high.
    l.menuBar = QRect(L, T, R - L, 22);
    for (size_t i = 0; i < kMenuBarButtons.size(); ++i)
        l.menuBtns[i] = QRect(L + 50 * int(i), T, 50, 22);
    l.curUser = QRect(R - 250, T, 200, 22);
    // Navigation bar, 38 px high, buttons side by side from its left edge.
    l.navBar = QRect(L, T + 22, R - L, 38);
    int x = L;
    for (size_t i = 0; i < navSizes.size(); ++i) {
        l.navBtns[i] = QRect(QPoint(x, T + 22), navSizes[i]);
        x += navSizes[i].width();
    }
    // Views from y 60 to the bottom.
    l.views = QRect(L, T + 60, R - L, std::max(0, B - (T + 60)));
    return l;
}

QString ReserveDiscText(const QString& strDrive, bool bDriveExists, unsigned nFreeMB, int nReserveMB)
{
    if (!bDriveExists)
        return QStringLiteral("监控点录像已停止(原因:%1 盘不存在)").arg(strDrive);
    // Equality stops too: with a reserve of 2048, 2048 MB free gives the text with "2 GB", 2049
    // gives none. The 64-bit casts keep a negative reserve from turning into a huge unsigned
    // number.
    if (qint64(nFreeMB) <= qint64(nReserveMB))
        return QStringLiteral("监控点录像已停止(原因:%1 盘剩余空间小于系统预留空间 %2 GB)").arg(strDrive).arg(nReserveMB / 1024);
    return QString();
}

} // namespace vmain
