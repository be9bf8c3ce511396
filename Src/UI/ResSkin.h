// Bitmaps of the resource view and its pages, drawn at run time under their resource numbers.
#pragma once
#include <vplat/wintypes.h>
#include <QString>

class CxStatic;
class QWidget;

namespace vres {

constexpr UINT IDB_RES_TAB_SEL = 231;       // tab button of the shown page (and hover)
constexpr UINT IDB_RES_TAB = 323;           // tab button of a hidden page
constexpr UINT IDB_RES_TOP_STRIP = 324;     // strip behind the tab buttons, 28 high
constexpr UINT IDB_RES_BOTTOM_STRIP = 241;  // strip along the bottom, 27 high
constexpr UINT IDB_PAGE_TITLE = 234;        // title strip over a tree or a list, 29 high
constexpr UINT IDB_ADD_REGION = 207;        // region buttons: normal, hover = +1
constexpr UINT IDB_MODIFY_REGION = 209;
constexpr UINT IDB_DEL_REGION = 211;
constexpr UINT IDB_CFG_NODE = 333;          // monitoring-point buttons: normal, hover = +1
constexpr UINT IDB_MODIFY_NODE = 335;
constexpr UINT IDB_DEL_NODE = 337;
constexpr UINT IDB_RECORD_DVR = 345;
constexpr UINT IDB_ADD_USER = 339;          // user buttons: normal, hover = +1
constexpr UINT IDB_MODIFY_USER = 341;
constexpr UINT IDB_DEL_USER = 343;
constexpr UINT IDB_ENABLE_USER = 317;
constexpr UINT IDB_DISABLE_USER = 319;
constexpr UINT IDB_USER_RIGHTS = 321;
constexpr UINT IDB_DEV_ADD = 350;           // device buttons: normal, hover = +1
constexpr UINT IDB_DEV_MODIFY = 352;
constexpr UINT IDB_DEV_DEL = 354;
constexpr UINT IDB_DEV_REFRESH = 356;
constexpr UINT IDB_DEV_ARM = 358;
constexpr UINT IDB_DEV_DISARM = 360;
constexpr UINT IDB_DEV_REMOTE = 362;
constexpr UINT IDB_DEV_INTEL = 364;
constexpr UINT IDB_DEV_IMPORT = 366;
constexpr UINT IDB_DEV_EXPORT = 368;
constexpr UINT IDB_DEV_UPGRADE = 370;
constexpr UINT IDB_DEV_SEPARATOR = 372;     // separator between the device button groups

// Registers the painters once.
void RegisterResSkin();

// A page's title strip (IDB_PAGE_TITLE) with its control id and its text on the left.
CxStatic* NewPageTitle(QWidget* parent, int nCtrlId, const QString& text = QString());

} // namespace vres
