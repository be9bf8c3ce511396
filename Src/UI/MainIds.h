// Ids of the main window: templates, controls, menus, commands, bitmaps and its timer.
#pragma once
#include <vplat/wintypes.h>

namespace vmain {

// Dialog templates.
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_VISAGIO = 102;
constexpr UINT IDD_PREVIEW = 130;
constexpr UINT IDD_INTEL_DETECT = 135;
constexpr UINT IDD_RES_CFG = 138;
constexpr UINT IDD_SYS_SETTING = 157;
constexpr UINT IDD_BLACKLIST_MGMT = 165;
constexpr UINT IDD_QUERY = 170;
constexpr UINT IDD_GET_PLACE_ID = 298;
constexpr UINT IDD_LOGIN = 307;
constexpr UINT IDD_REGISTER = 308;
constexpr UINT IDD_NOTIFY_QUIT = 350;

// Menus.
constexpr UINT IDR_MAIN_MENU = 129;
constexpr UINT IDR_TRAY_MENU = 351;

// Menu-bar buttons, navigation buttons and bar labels.
constexpr int IDC_BTN_SYSTEM = 1306;
constexpr int IDC_BTN_CONFIG = 1206;
constexpr int IDC_BTN_VIEW = 1208;
constexpr int IDC_BTN_TOOLS = 1266;
constexpr int IDC_BTN_HELP = 1252;
constexpr int IDC_NAV_PREVIEW = 1211;
constexpr int IDC_NAV_FACE_DETECT = 1212;
constexpr int IDC_NAV_BLACKLIST = 1213;
constexpr int IDC_NAV_QUERY = 1214;
constexpr int IDC_NAV_RES_CFG = 1325;
constexpr int IDC_LBL_MENU_BAR = 1207;
constexpr int IDC_LBL_NAV_BAR = 1210;
constexpr int IDC_LBL_CUR_USER = 1307;
constexpr int IDC_ABOUT_VERSION = 1251;

// Commands of the main menu and of the tray menu.
constexpr UINT ID_SWITCH_USER = 32831;
constexpr UINT ID_AUTO_LOGIN = 32923;
constexpr UINT ID_APP_EXIT = 32834;
constexpr UINT ID_SHOW_FACE_LIST = 32835;
constexpr UINT ID_SHOW_ALARM_PIC = 32840;
constexpr UINT ID_RESET_LAYOUT = 32836;
constexpr UINT ID_SYS_SETTING = 32868;
constexpr UINT ID_GET_PLACE_ID = 32908;
constexpr UINT ID_APP_ABOUT = 32890;
constexpr UINT ID_TRAY_SHOW = 32945;
constexpr UINT ID_TRAY_MINIMIZE = 32947;
constexpr UINT ID_TRAY_PREVIEW = 32949;
constexpr UINT ID_TRAY_FACE_DETECT = 32950;
constexpr UINT ID_TRAY_BLACKLIST = 32955;
constexpr UINT ID_TRAY_QUERY = 32952;
constexpr UINT ID_TRAY_RES_CFG = 32953;

// Bitmaps of the bars.
constexpr UINT IDB_NAV_BAR = 238;
constexpr UINT IDB_MENU_BAR = 274;
constexpr UINT IDB_MENU_BTN_HOVER = 276;
constexpr UINT IDB_MENU_BTN = 275;

// Free-space timer of the recording drive.
constexpr UINT TIMER_RESERVE_DISC = 1002;
constexpr int RESERVE_DISC_INTERVAL_MS = 5000;

// Pages.
enum { PAGE_PREVIEW = 0, PAGE_FACE_DETECT, PAGE_BLACKLIST, PAGE_QUERY, PAGE_RES_CFG, PAGE_COUNT };

} // namespace vmain
