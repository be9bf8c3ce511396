// Window messages the devices and channels send or post to the windows that show them.
#pragma once
#include <vplat/wintypes.h>

constexpr UINT WM_REALPLAY_STOPPED = WM_USER + 107;     // 0x46B
constexpr UINT WM_RECORD_STATE_CHANGED = WM_USER + 117; // 0x475
