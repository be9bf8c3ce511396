/* Camtune: the camera settings library. One export, called by the host on its UI thread.
 *
 * ZOLT_ShowCamtuneWnd logs in to a face-capture camera of one of the two supported families,
 * reads its settings and shows the modal camera settings window. It returns 1 after the window
 * was shown and closed, 0 when the login, the model check or the first read failed (the library
 * has shown the reason). The record belongs to the caller and is read only during the call.
 */
#ifndef CAMTUNE_H
#define CAMTUNE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define CAMTUNE_API __attribute__((visibility("default")))
#else
#define CAMTUNE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Login of the camera: 84 bytes, texts in GBK, each zero-terminated within its field. */
typedef struct {
    char sDeviceAddress[16]; /* 0 */
    int32_t nPort;           /* 16: only the low 16 bits are used; 8000 unless the camera has another */
    char sUserName[32];      /* 20 */
    char sPassword[32];      /* 52 */
} CAMERA_LOGIN_INFO;

CAMTUNE_API int ZOLT_ShowCamtuneWnd(const CAMERA_LOGIN_INFO* pLoginInfo);

/* Version text of the library. */
CAMTUNE_API const char* CamtuneVersion(void);

#ifdef __cplusplus
}
static_assert(sizeof(CAMERA_LOGIN_INFO) == 84, "camera login record is 84 bytes");
static_assert(offsetof(CAMERA_LOGIN_INFO, nPort) == 16 && offsetof(CAMERA_LOGIN_INFO, sUserName) == 20 &&
              offsetof(CAMERA_LOGIN_INFO, sPassword) == 52,
              "camera login record layout");
#endif

#endif /* CAMTUNE_H */
