/* Scanor: discovery of the devices on the local network, and changing a device's address.
 *
 * The library probes the addresses of its setting (key Targets, "address:port" separated by commas,
 * of section [Scanor] in Scanor.ini in the program's settings folder; default 127.0.0.1:37020) every
 * interval (key IntervalMs, default 1000) with the discovery protocol of docs/telvane-protocol.md and
 * reports what it finds through the callback, on a thread of its own. Texts are 8-bit GBK.
 */
#ifndef SCANOR_H
#define SCANOR_H

#if defined(__GNUC__)
#define SCANOR_API __attribute__((visibility("default")))
#else
#define SCANOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Report kinds (last argument of the callback). */
#define SCANOR_FOUND 1   /* a device answered for the first time */
#define SCANOR_CHANGED 2 /* a known device (MAC and port) answers with other values */
#define SCANOR_GONE 3    /* a known device stopped answering */

/* text (unused, ""), serial, MAC ("xx:xx:xx:xx:xx:xx"), IP, mask, device type, port, channel count,
 * ninth (0), software version, DSP version, start time ("yyyy-MM-dd hh:mm:ss"), report kind. */
typedef void (*DeviceFindCallBack)(const char* sText, const char* sSerial, const char* sMac, const char* sIp,
                                   const char* sMask, int nDevType, int nPort, int nChanNum, int nNinth,
                                   const char* sSoftVersion, const char* sDspVersion, const char* sStartTime,
                                   int nKind);

/* Starts discovery; nonzero when started (a running discovery is restarted with the new callback). */
SCANOR_API int SCANOR_Start(DeviceFindCallBack fnCallBack);
/* Stops discovery; no callback runs any more when it returns. Nonzero (also when not running). */
SCANOR_API int SCANOR_Stop(void);
/* Probes the targets now (nonzero when a probe went out). */
SCANOR_API int SCANOR_SendInquiry(void);
/* Reads the setting again; nonzero when at least one target is valid. */
SCANOR_API int SCANOR_ConfigLoad(void);
/* Asks the device with this MAC to take a new address, mask and port, proving the administrator
 * password (which never travels). Nonzero when the device took them. */
SCANOR_API int SCANOR_SendUpdateIp(const char* sMac, const char* sNewIp, const char* sNewMask, const char* sAdminPwd,
                                   const char* sPort);
/* Library version text into the caller's buffer of nSize bytes; nonzero when it fit. */
SCANOR_API int SCANOR_SysInfo(char* sBuf, int nSize);
/* Number of probe targets. */
SCANOR_API int SCANOR_GetAdapNum(void);
/* Changing a device's user password is not offered by this library: always 0. */
SCANOR_API int SCANOR_SendSetUserPasswd(const char* sMac, const char* sAdminPwd, const char* sUser,
                                        const char* sNewPwd);

#ifdef __cplusplus
}
#endif

#endif /* SCANOR_H */
