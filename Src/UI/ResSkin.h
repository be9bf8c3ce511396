// Bitmaps of the resource view and its pages and of the blacklist view's toolbar, drawn at run time
// under their resource numbers.
#pragma once
#include <vplat/wintypes.h>
#include <QString>

class CButtonST;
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
// Tool buttons of 90 x 20 with a picture at the left and room for a caption from x 20: the
// monitoring-point buttons and the blacklist toolbar share them. Normal, hover = +1.
constexpr UINT IDB_CFG_NODE = 333;          // also the blacklist's add button
constexpr UINT IDB_MODIFY_NODE = 335;       // also its edit button
constexpr UINT IDB_DEL_NODE = 337;          // also its delete button
constexpr UINT IDB_RECORD_DVR = 345;
// The rest of the blacklist toolbar (these pairs are numbered hover first where noted).
constexpr UINT IDB_BLIST_IMPORT_HOT = 353;  // normal 354
constexpr UINT IDB_BLIST_IMPORT = 354;
constexpr UINT IDB_BLIST_EXPORT = 355;      // hover 356
constexpr UINT IDB_BLIST_REFRESH = 357;     // hover 358
constexpr UINT IDB_BLIST_CONDITION = 217;   // hover 218
constexpr UINT IDB_BLIST_SEPARATOR = 332;   // between the blacklist toolbar's groups, on the key colour
constexpr UINT IDB_ADD_USER = 339;          // user buttons: normal, hover = +1
constexpr UINT IDB_MODIFY_USER = 341;
constexpr UINT IDB_DEL_USER = 343;
constexpr UINT IDB_ENABLE_USER = 317;
constexpr UINT IDB_DISABLE_USER = 319;
constexpr UINT IDB_USER_RIGHTS = 321;
constexpr UINT IDB_DEV_ADD = 380;           // device buttons: normal, hover = +1
constexpr UINT IDB_DEV_MODIFY = 382;
constexpr UINT IDB_DEV_DEL = 384;
constexpr UINT IDB_DEV_REFRESH = 386;
constexpr UINT IDB_DEV_ARM = 388;
constexpr UINT IDB_DEV_DISARM = 390;
constexpr UINT IDB_DEV_REMOTE = 392;
constexpr UINT IDB_DEV_INTEL = 394;
constexpr UINT IDB_DEV_IMPORT = 396;
constexpr UINT IDB_DEV_EXPORT = 398;
constexpr UINT IDB_DEV_UPGRADE = 400;
constexpr UINT IDB_DEV_SEPARATOR = 402;     // separator between the device button groups

// Registers the painters once.
void RegisterResSkin();

// Caption of a toolbar button sized to its bitmap: from x left, centred top to bottom, in nSize
// tenths of a point; black, the hover colour under the mouse.
void SetToolCaption(CButtonST* btn, const QString& text, int left, int nSize = 90);

// A page's title strip (IDB_PAGE_TITLE) with its control id and its text on the left.
CxStatic* NewPageTitle(QWidget* parent, int nCtrlId, const QString& text = QString());

} // namespace vres
