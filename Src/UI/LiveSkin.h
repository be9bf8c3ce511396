// Bitmaps of the live monitoring page, drawn at run time and registered under their resource
// numbers: the strip buttons under the video, the layout chooser, the face list and alarm picture
// buttons, the tab buttons of the alarm pane, the header strips and the read/unread alarm icons.
#pragma once
#include <vplat/wintypes.h>
#include <QIcon>
#include <QImage>

namespace vlive {

enum : UINT {
    IDB_DIV_1X1 = 146, IDB_DIV_1X1_HOT = 148,
    IDB_DIV_4X4 = 149, IDB_DIV_4X4_HOT = 150,
    IDB_DIV_3X3 = 151, IDB_DIV_3X3_HOT = 152,
    IDB_DIV_2X2 = 153, IDB_DIV_2X2_HOT = 154,
    IDB_STOP_ALL = 185, IDB_STOP_ALL_HOT = 186,
    IDB_RECORD = 187, IDB_RECORD_HOT = 188,
    IDB_CAPTURE = 189, IDB_CAPTURE_HOT = 190,
    IDB_DIVISION = 191, IDB_DIVISION_HOT = 192,
    IDB_FULLSCREEN = 193, IDB_FULLSCREEN_HOT = 194,
    IDB_SETTINGS = 199, IDB_SETTINGS_HOT = 200,
    IDB_CLEAR = 201, IDB_CLEAR_HOT = 202,
    IDB_CLOSE = 203, IDB_CLOSE_HOT = 204,
    IDB_TAB_ON = 228, IDB_TAB_OFF = 229,
    IDB_RECORDING = 232, IDB_RECORDING_HOT = 233,
    IDB_HEADER = 234, IDB_STRIP = 236,
    IDB_MIXED = 289, IDB_MIXED_HOT = 290,
    IDB_VIDEO_MODE = 295, IDB_VIDEO_MODE_HOT = 296,
    IDI_ALARM_UNREAD = 326, IDI_ALARM_READ = 327,
};

// Registers every bitmap of the page (once).
void RegisterLiveSkin();
// The 16 x 16 icons of the alarm and message lists.
QIcon ListIcon(int nIndex);
// The faint mark in the middle of an empty video pane.
QImage EmptyPaneMark();

} // namespace vlive
