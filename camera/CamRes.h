// Resource numbers of the camera settings library: dialog templates, icons, the title-bar skin and
// the control ids of its windows.
#pragma once
#include <vplat/wintypes.h>

// Templates.
constexpr UINT IDD_CAMTUNE_WND = 5000;
// Page templates and tab icons do not run in step: video is 5001 with icon 5005, flash light 5002
// with 5007, network 5003 with 5006. An icon number therefore cannot be computed from its template
// number.
constexpr UINT IDD_IPC_VIDEO = 5001;
constexpr UINT IDD_IPC_FLASHLIGHT = 5002;
constexpr UINT IDD_IPC_NETWORK = 5003;
constexpr UINT IDD_IPC_OTHER = 5004;
constexpr UINT IDD_IPC_CAMERA = 5010;
constexpr UINT IDD_WHITE_BALANCE = 5011;
constexpr UINT IDD_EXPOSURE = 5012;
constexpr UINT IDD_WDR = 5013;
constexpr UINT IDD_DAYNIGHT_FILTER = 5014;
constexpr UINT IDD_NOISE_REDUCTION = 5015;

// Icons of the tabs and the title-bar skin.
constexpr UINT IDI_TAB_VIDEO = 5005;
constexpr UINT IDI_TAB_NETWORK = 5006;
constexpr UINT IDI_TAB_FLASH = 5007;
constexpr UINT IDI_TAB_OTHER = 5008;
// Shares one number space with the tab icons, because camskin::GetBitmap takes either kind and
// uses the number as its cache key. A new picture needs a number that none of them has.
constexpr UINT IDB_CAM_SKIN = 5009;

// Window.
constexpr int IDC_BTN_APPLY = 5000;
// Control ids overlap the template and icon numbers, for example 5005 is both a slider and an
// icon, so a bare number has meaning only together with its kind.
constexpr int IDC_TAB_AREA = 5049;
constexpr int IDC_TAB_PAGES = 1;

// Video page.
constexpr int IDC_SLD_BRIGHTNESS = 5002;
constexpr int IDC_SLD_CONTRAST = 5003;
constexpr int IDC_SLD_SHARPNESS = 5004;
constexpr int IDC_SLD_SATURATION = 5005;
constexpr int IDC_SLD_GAIN = 5006;
// 5076 is used again for the red gain, WDR contrast and filter time sliders below. A lookup by
// this id must start from the page that holds the control, not from a common ancestor of several
// pages.
constexpr int IDC_SLD_HUE = 5076;
constexpr int IDC_VIDEO_WND = 5038;

// Flash light page.
constexpr int IDC_CMB_IOOUT = 5013;
constexpr int IDC_CMB_IO_DEFAULT = 5014;
constexpr int IDC_CMB_IO_ACTIVE = 5015;
constexpr int IDC_EDT_LEAD_TIME = 5016;
constexpr int IDC_EDT_PULSE_INTERVAL = 5017;
constexpr int IDC_EDT_DURATION = 5018;
constexpr int IDC_SLD_FREQ_MULTIPLE = 5019;
constexpr int IDC_SLD_DUTY_CYCLE = 5020;
constexpr int IDC_CMB_FLASH_MODE = 5021;
constexpr int IDC_CMB_BRIGHT_DETECT = 5022;
constexpr int IDC_SLD_THRESHOLD = 5023;
constexpr int IDC_CHK_FLASH_TIME = 5024;
constexpr int IDC_EDT_START_HOUR = 5025;
constexpr int IDC_EDT_END_HOUR = 5026;
constexpr int IDC_EDT_START_MINUTE = 5027;
constexpr int IDC_EDT_END_MINUTE = 5028;
// The spin ids go start hour, start minute, end hour, end minute, while the edits go start hour,
// end hour, start minute, end minute. Pair them by name: 5026 belongs to 5041, and 5027 to 5040.
constexpr int IDC_SPIN_START_HOUR = 5039;
constexpr int IDC_SPIN_START_MINUTE = 5040;
constexpr int IDC_SPIN_END_HOUR = 5041;
constexpr int IDC_SPIN_END_MINUTE = 5042;

// Network page.
constexpr int IDC_CHK_UPLOAD_SD = 5029;
constexpr int IDC_CHK_ENABLE_FTP = 5030;
constexpr int IDC_IP_FTP_SERVER = 5031;
constexpr int IDC_EDT_FTP_PORT = 5032;
constexpr int IDC_EDT_FTP_USER = 5033;
constexpr int IDC_EDT_FTP_PASSWORD = 5034;
constexpr int IDC_CMB_DIR_LEVEL = 5035;
constexpr int IDC_CMB_FIRST_DIR = 5036;
constexpr int IDC_CMB_SECOND_DIR = 5037;

// Other page.
constexpr int IDC_CHK_SET_TIME = 5046;
constexpr int IDC_DATE_PICKER = 5047;
constexpr int IDC_TIME_PICKER = 5048;
constexpr int IDC_CMB_ANTI_FLICKER = 5069;
constexpr int IDC_CMB_MIRROR = 5070;
constexpr int IDC_CMB_SCENE = 5081;
constexpr int IDC_LBL_ANTI_FLICKER = 5072;
constexpr int IDC_LBL_MIRROR = 5073;
constexpr int IDC_LBL_SCENE = 5082;
constexpr int IDC_GRP_IMAGE = 5075;

// CCD page and its sub-pages.
constexpr int IDC_TAB_CCD = 5080;
constexpr int IDC_CMB_WB_MODE = 5050;
constexpr int IDC_SLD_WB_RGAIN = 5076;
constexpr int IDC_SLD_WB_BGAIN = 5077;
constexpr int IDC_LBL_WB_RGAIN = 5083;
constexpr int IDC_LBL_WB_BGAIN = 5084;
constexpr int IDC_CMB_EXPOSURE_TIME = 5051;
constexpr int IDC_CMB_IRIS = 5052;
constexpr int IDC_EDT_EXPOSURE_USER = 5053;
// Same number as IDC_CMB_MIRROR on the other page.
constexpr int IDC_LBL_EXPOSURE_RANGE = 5070;
constexpr int IDC_CMB_WDR_MODE = 5054;
constexpr int IDC_SLD_WDR_LEVEL1 = 5055;
constexpr int IDC_SLD_WDR_LEVEL2 = 5056;
constexpr int IDC_SLD_WDR_CONTRAST = 5076;
constexpr int IDC_LBL_WDR_LEVEL1 = 5085;
constexpr int IDC_LBL_WDR_LEVEL2 = 5086;
constexpr int IDC_LBL_WDR_CONTRAST = 5087;
// Same number as IDC_SLD_WDR_LEVEL2, which sits among the WDR ids.
constexpr int IDC_CMB_DAYNIGHT_MODE = 5056;
constexpr int IDC_SLD_DAY_TO_NIGHT = 5057;
constexpr int IDC_SLD_NIGHT_TO_DAY = 5058;
constexpr int IDC_SLD_FILTER_TIME = 5076;
constexpr int IDC_CMB_DNR_MODE = 5059;
constexpr int IDC_SLD_DNR_LEVEL = 5060;
constexpr int IDC_SLD_DNR_SPECTRAL = 5061;
constexpr int IDC_SLD_DNR_TEMPORAL = 5062;

// Dialog units of a template to pixels.
inline int DluX(int du) { return du * 3 / 2; }
// Integer division drops the half: 7 units give 10 pixels. Converted parts may fall short of the
// converted whole, as 3 + 3 units give 4 + 4 = 8 pixels but 6 units give 9.
inline int DluY(int du) { return du * 3 / 2; }
