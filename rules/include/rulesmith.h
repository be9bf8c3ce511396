/* Rulesmith: the analytics rule library. The host creates the library's windows as children of
 * one of its widgets (ZOLT_CreateWnd), binds them to a whole device (ZOLT_SetRulesmith) or to one
 * channel (ZOLT_SetChanRulesmith), offers every event of its window to the library first
 * (ZOLT_DllPreTranslateMessage) and tears the library down with ZOLT_DestroyDlg(1).
 *
 * Records are owned by the caller; the library copies what it keeps. Texts in the login record are
 * GBK, zero-terminated within their fields. The parent "window" is a QWidget*: records are 64-bit
 * native, so the fields after it sit 4 bytes later than in a 32-bit build. */
#ifndef RULESMITH_H
#define RULESMITH_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define RULESMITH_API __attribute__((visibility("default")))
#else
#define RULESMITH_API
#endif

#ifdef __cplusplus
class QWidget;
class QObject;
class QEvent;
#else
typedef struct QWidget QWidget;
typedef struct QObject QObject;
typedef struct QEvent QEvent;
#endif

typedef uint32_t RS_COLORREF; /* 0x00BBGGRR */

typedef struct {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RS_RECT;

typedef struct {
    uint32_t lbStyle; /* 0 solid */
    RS_COLORREF lbColor;
    uint32_t lbHatch;
} RS_LOGBRUSH;

#define RS_BS_SOLID 0

/* Window record (144 bytes on a 64-bit build). */
typedef struct CCreateWndInfo {
    int32_t nReserved;        /* 0: the host passes 0; the channel window hands 2 to its pages */
    int32_t nLangIndex;       /* 4: 0 Chinese, 1 English, 2 Traditional Chinese, 10 Portuguese */
    QWidget* hParent;         /* 8: parent of the library's windows */
    RS_RECT rcArea;           /* 16: area in parent coordinates, at least 728 x 690 */
    uint8_t byCenter;         /* 32: centre the device window's content */
    uint8_t byRes1[3];
    RS_COLORREF crText;       /* 36: text and frame colour */
    RS_LOGBRUSH lbBrush[6];   /* 40: backgrounds (brush 6 not used) */
    uint8_t byRes2[32];       /* 112 */
} CCreateWndInfo;

/* Device login record (92 bytes). */
typedef struct CDeviceLoginInfo {
    char sIP[16];             /* 0: dotted IPv4 text */
    char sUserName[32];       /* 16 */
    char sPassword[16];       /* 48 */
    int32_t nChannel;         /* 64: device channel number (analogue channels from 1), 0 for a device */
    int32_t nRes1;            /* 68 */
    uint16_t wPort;           /* 72: default 8000 */
    uint16_t wRes;
    int32_t nRes2;            /* 76 */
    int32_t nRes3;            /* 80 */
    uint8_t byRes4[8];        /* 84 */
} CDeviceLoginInfo;

/* A message offered to the library: the object an event goes to and the event. */
typedef struct {
    QObject* hwnd;
    QEvent* event;
} RS_MSG;

#define RS_STREAMSRCINFO_SIZE 91216

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 1: creates both windows hidden; 1 when they exist. */
RULESMITH_API uint8_t ZOLT_CreateWnd(const CCreateWndInfo* pInfo);
/* Ordinal 2: whole-device mode (null: log out and show the empty device window). */
RULESMITH_API uint8_t ZOLT_SetRulesmith(const CDeviceLoginInfo* pInfo);
/* Ordinal 3: one-channel mode. */
RULESMITH_API uint8_t ZOLT_SetChanRulesmith(const CDeviceLoginInfo* pInfo);
/* Ordinal 4: 1 when the library consumed the message. */
RULESMITH_API uint8_t ZOLT_DllPreTranslateMessage(const RS_MSG* pMsg);
/* Ordinal 5: 1 full teardown, 0 stop previews and log out only. Always 1. */
RULESMITH_API uint8_t ZOLT_DestroyDlg(uint8_t byFull);
/* Ordinal 6: known stream sources (RS_STREAMSRCINFO_SIZE bytes). */
RULESMITH_API uint8_t ZOLT_SetStreamInfo(const void* pStreamSrcInfo);
/* Ordinal 7: only the rule page is bound. */
RULESMITH_API uint8_t ZOLT_SetShowRuleTab(int32_t nShow);
/* Ordinal 8: the device the analysed video comes from. */
RULESMITH_API uint8_t ZOLT_SetStreamDev(const CDeviceLoginInfo* pInfo);
/* Ordinal 9: reads the stream sources of a decoder matrix. */
RULESMITH_API uint8_t ZOLT_SetMatrixInfo(const CDeviceLoginInfo* pInfo);

#ifdef __cplusplus
}
static_assert(sizeof(CCreateWndInfo) == 144 && offsetof(CCreateWndInfo, nLangIndex) == 4 &&
                  offsetof(CCreateWndInfo, hParent) == 8 && offsetof(CCreateWndInfo, rcArea) == 16 &&
                  offsetof(CCreateWndInfo, byCenter) == 32 && offsetof(CCreateWndInfo, crText) == 36 &&
                  offsetof(CCreateWndInfo, lbBrush) == 40 && offsetof(CCreateWndInfo, byRes2) == 112,
              "window record layout");
static_assert(sizeof(CDeviceLoginInfo) == 92 && offsetof(CDeviceLoginInfo, sUserName) == 16 &&
                  offsetof(CDeviceLoginInfo, sPassword) == 48 && offsetof(CDeviceLoginInfo, nChannel) == 64 &&
                  offsetof(CDeviceLoginInfo, wPort) == 72 && offsetof(CDeviceLoginInfo, nRes2) == 76,
              "login record layout");
#endif

#endif /* RULESMITH_H */
