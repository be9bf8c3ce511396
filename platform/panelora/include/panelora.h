/* Panelora: the remote configuration window of a device (device information, network and time),
 * shown modally over a login of the device library. */
#ifndef PANELORA_H
#define PANELORA_H

#include <stdint.h>

#if defined(__GNUC__)
#define PANELORA_API __attribute__((visibility("default")))
#else
#define PANELORA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The window's record: 92 bytes. */
typedef struct {
    int32_t lUserID;     /* 0: login id of the device library */
    char sUserName[32];  /* 4: user of the login (GBK), shown in the caption */
    int32_t nReserved1;  /* 36: 0 */
    int32_t nReserved2;  /* 40: 1 */
    uint8_t byRes[48];   /* 44: zero */
} REMOTE_CFG_WND_INFO;

/* Pages of the window (bits of nNode); 255 shows every page. */
#define PANELORA_NODE_DEVICE 0x01
#define PANELORA_NODE_NETWORK 0x02
#define PANELORA_NODE_TIME 0x04

/* Chooses the pages the next window shows (nNode, bits above), whether its fields may be edited
 * (nSubNode nonzero; 0 shows them read only) and whether the window is shown at all (bEnable). */
PANELORA_API int ZOLT_SetRemConfigNode(int32_t nNode, int32_t nSubNode, int32_t bEnable);
/* Shows the window modally over the active window and returns when it is closed: 1 when it was
 * shown, 0 for a null record or a login the device library does not know (nothing shown). */
PANELORA_API int ZOLT_PaneloraWnd(const REMOTE_CFG_WND_INFO* pInfo);

#ifdef __cplusplus
}
static_assert(sizeof(REMOTE_CFG_WND_INFO) == 92, "remote configuration record is 92 bytes");
#endif

#endif /* PANELORA_H */
