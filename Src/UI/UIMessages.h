// Private window messages between the program's windows, and the Windows message numbers the
// windows still speak among themselves. WM_NEW_ALARM and WM_LATE_ALARMS (AlarmProcessor.h),
// WM_LOG_RECORD (xLog.h), WM_TRAY_NOTIFY (TrayIcon.h), WM_PLAY_FILE_END (Player.h),
// WM_REALPLAY_STOPPED and WM_RECORD_STATE_CHANGED (RegionMessages.h) live next to their senders.
#pragma once
#include "RegionMessages.h"
#include <vplat/wintypes.h>

constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;

constexpr UINT WM_OUTPUT_CLICKED = WM_USER + 101;       // 0x465
constexpr UINT WM_RES_CHANGED = WM_USER + 102;          // 0x466
constexpr UINT WM_SHOW_FACE_LIST = WM_USER + 103;       // 0x467
constexpr UINT WM_SHOW_ALARM_PIC = WM_USER + 104;       // 0x468
constexpr UINT WM_RESET_LAYOUT = WM_USER + 105;         // 0x469
constexpr UINT WM_DIVISION_CHANGED = WM_USER + 106;     // 0x46A
// WM_REALPLAY_STOPPED 0x46B: RegionMessages.h
constexpr UINT WM_CHAN_STATE_CHANGED = WM_USER + 108;   // 0x46C
constexpr UINT WM_OUTPUT_DBLCLK = WM_USER + 110;        // 0x46E
constexpr UINT WM_VIDEO_PIC_CAPTURED = WM_USER + 112;   // 0x470
constexpr UINT WM_ALARM_SELECTED = WM_USER + 113;       // 0x471
constexpr UINT WM_DEVICE_DISCOVERED = WM_USER + 114;    // 0x472
constexpr UINT WM_GET_ADJACENT_ALARM = WM_USER + 115;   // 0x473
// WM_GET_ADJACENT_ALARM's answer when the row stepped to shows an alarm still waiting to be stored.
constexpr LRESULT ADJACENT_ALARM_WAITING = 2;
// WM_RECORD_STATE_CHANGED 0x475: RegionMessages.h
constexpr UINT WM_BLIST_QUERY = WM_USER + 118;          // 0x476
constexpr UINT WM_GET_ADJACENT_PIC = WM_USER + 119;     // 0x477
constexpr UINT WM_UPDATE_TTS_ENGINE = WM_USER + 120;    // 0x478
