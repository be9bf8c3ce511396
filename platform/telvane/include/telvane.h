/* Telvane: the device network library (client side). C interface.
 *
 * Every call returns a boolean (int, 0 = failed) or a handle (signed 32-bit, -1 = failed / none).
 * After a failure ZOLT_GetLastError() on the same thread gives the reason (ZOLT_ERR_*).
 * Callbacks run on the library's own threads; what a callback wants to keep it copies.
 * Text fields of records hold 8-bit GBK text, zero-terminated within their width.
 */
#ifndef TELVANE_H
#define TELVANE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZOLT_API __attribute__((visibility("default")))
#else
#define ZOLT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Time record of the device library: six signed 32-bit fields, each -1 when the date is not valid. */
typedef struct {
    int32_t dwYear;
    int32_t dwMonth;
    int32_t dwDay;
    int32_t dwHour;
    int32_t dwMinute;
    int32_t dwSecond;
} ZOLT_TIME;

/* ---- Error codes (ZOLT_GetLastError) ---- */
#define ZOLT_NOERROR 0
#define ZOLT_ERR_PASSWORD_ERROR 1       /* wrong user name or password */
#define ZOLT_ERR_NOENOUGHPRI 2          /* not enough rights */
#define ZOLT_ERR_NOINIT 3               /* library not initialised */
#define ZOLT_ERR_CHANNEL_ERROR 4        /* bad channel number */
#define ZOLT_ERR_OVER_MAXLINK 5         /* too many clients on the device */
#define ZOLT_ERR_VERSIONNOMATCH 6       /* protocol version does not match */
#define ZOLT_ERR_NETWORK_FAIL_CONNECT 7 /* could not connect to the device */
#define ZOLT_ERR_NETWORK_SEND_ERROR 8   /* sending to the device failed */
#define ZOLT_ERR_NETWORK_RECV_ERROR 9   /* receiving from the device failed */
#define ZOLT_ERR_NETWORK_RECV_TIMEOUT 10 /* the device did not answer in time */
#define ZOLT_ERR_NETWORK_ERRORDATA 11   /* the device sent malformed data */
#define ZOLT_ERR_ORDER_ERROR 12         /* calls made in the wrong order */
#define ZOLT_ERR_PARAMETER_ERROR 17     /* bad argument, unknown handle, wrong block size */
#define ZOLT_ERR_NOSUPPORT 23           /* the device does not support the command */
#define ZOLT_ERR_BUSY 24                /* the device is busy */
#define ZOLT_ERR_TIMEINPUT_ERROR 32     /* playback times not valid (or stop not after start) */
#define ZOLT_ERR_NOFILE 33              /* playback: the device has no recording in that time */
#define ZOLT_ERR_CREATEFILE_ERROR 34    /* a capture file could not be written */
#define ZOLT_ERR_ALLOC_RESOURCE_ERROR 41 /* out of resources */
#define ZOLT_ERR_NOENOUGH_BUF 43        /* caller's buffer too small */
#define ZOLT_ERR_CREATESOCKET_ERROR 44  /* socket could not be created */
#define ZOLT_ERR_USERNOTEXIST 47        /* user does not exist */
#define ZOLT_ERR_PLAYERFAILED 51        /* the stream player refused the window or the data */
#define ZOLT_ERR_MAX_PLAYERPORT 58      /* no free stream player port */

/* ---- Exception types (exception callback) ---- */
#define ZOLT_EXCEPTION_EXCHANGE 0x8000              /* exchange with the device failed (heartbeat timed out) */
#define ZOLT_EXCEPTION_ALARM 0x8002                 /* alarm upload channel broken (not reconnecting) */
#define ZOLT_EXCEPTION_PREVIEW 0x8003               /* live view failed */
#define ZOLT_EXCEPTION_PREVIEW_RECONNECT 0x8005     /* live view reconnecting */
#define ZOLT_EXCEPTION_ALARM_RECONNECT 0x8006       /* alarm channel reconnecting */
#define ZOLT_EXCEPTION_PLAYBACK 0x8010              /* playback connection broken */
#define ZOLT_EXCEPTION_PREVIEW_RECONNECT_OK 0x8015  /* live view reconnected */
#define ZOLT_EXCEPTION_ALARM_RECONNECT_OK 0x8016    /* alarm channel reconnected */

/* ---- Alarm commands (message callback) ---- */
#define ZOLT_ALARM_FACE_SNAP 0x1112  /* record: ZOLT_FACESNAP_RESULT */
#define ZOLT_ALARM_SNAP_MATCH 0x2902 /* record: ZOLT_FACESNAP_MATCH_ALARM */
/* Not an alarm of the device: the alarm channel read alarms it had no room for and discarded them,
   or lost alarms cut off part way (see ZOLT_SetupAlarmChan_V30). Record: ZOLT_ALARM_DISCARD. */
#define ZOLT_ALARM_DISCARDED 0x7F01

/* ---- Configuration block commands (ZOLT_GetDVRConfig / ZOLT_SetDVRConfig) ---- */
#define ZOLT_GET_NETCFG 1000    /* ZOLT_NETCFG, channel -1 */
#define ZOLT_SET_NETCFG 1001
#define ZOLT_GET_IPPARACFG 1062 /* ZOLT_IPPARACFG, channel 0 */
#define ZOLT_SET_IPPARACFG 1063

/* Device information filled by a login: 80 bytes. */
typedef struct {
    char sSerialNumber[48];     /* 0: serial number, the model name first */
    uint8_t byAlarmInPortNum;   /* 48 */
    uint8_t byAlarmOutPortNum;  /* 49 */
    uint8_t byDiskNum;          /* 50 */
    uint8_t byDVRType;          /* 51: device type (70 smart face camera, 177 face analysis server, ...) */
    uint8_t byChanNum;          /* 52: analog channel count */
    uint8_t byStartChan;        /* 53: first analog channel number */
    uint8_t byAudioChanNum;     /* 54 */
    uint8_t byIPChanNum;        /* 55: IP channel count */
    uint8_t byAbility[8];       /* 56: ability bytes of the device */
    uint8_t byMacAddr[6];       /* 64: MAC address of the first network interface */
    uint8_t byRes[10];          /* 70 */
} ZOLT_DEVICEINFO_V30;

/* The sender of an alarm: the device as the caller addressed it at login. Pointer-free. */
typedef struct {
    int32_t lUserID;            /* 0: login id */
    int32_t lAlarmHandle;       /* 4: alarm channel that received the alarm */
    char sSerialNumber[48];     /* 8 */
    char sDeviceName[32];       /* 56 */
    uint8_t byMacAddr[6];       /* 88 */
    uint8_t byDeviceType;       /* 94 */
    uint8_t byRes1[7];          /* 95 */
    uint16_t wLinkPort;         /* 102 (0x66): port as given at login */
    char sDeviceIP[128];        /* 104 (0x68): address as given at login */
    uint8_t byRes2[24];         /* 232 */
} ZOLT_ALARMER;

/* Rectangle in fractions (0..1) of a picture's width and height. */
typedef struct {
    float fX;
    float fY;
    float fWidth;
    float fHeight;
} ZOLT_FRECT;

/* Face capture alarm (ZOLT_ALARM_FACE_SNAP). */
typedef struct {
    uint32_t dwSize;            /* 0x00: sizeof the record */
    uint32_t dwRelativeTime;    /* 0x04: milliseconds since the device started */
    uint32_t dwAbsTime;         /* 0x08: packed local time (see ZOLT_PackTime) */
    uint32_t dwFacePicID;       /* 0x0C */
    uint32_t dwFaceScore;       /* 0x10: 0..100 */
    uint32_t dwTargetID;        /* 0x14 */
    ZOLT_FRECT struTargetRect;  /* 0x18: the face in the background picture */
    uint32_t dwRes1;            /* 0x28 */
    ZOLT_FRECT struFaceRect;    /* 0x2C: the face picture's area in the background picture */
    uint8_t byRes2[146];        /* 0x3C */
    uint8_t byChannel;          /* 0xCE: channel number */
    uint8_t byServerChannel;    /* 0xCF: channel number as a face analysis server reports it */
    uint32_t dwFacePicLen;      /* 0xD0: 0 when there is no face picture */
    uint32_t dwBackgroundPicLen;/* 0xD4: 0 when there is no background picture */
    uint8_t byRes3[64];         /* 0xD8 */
    uint8_t* pBuffer1;          /* face picture (JPEG), valid during the callback only */
    uint8_t* pBuffer2;          /* background picture (JPEG), valid during the callback only */
} ZOLT_FACESNAP_RESULT;

/* The listed person of a blacklist match: 108 bytes. */
typedef struct {
    uint8_t bySex;              /* 0: 1 male, 2 female */
    uint8_t byCertificateType;  /* 1: 1 identity card, 2 police officer card */
    char sBirthDate[10];        /* 2: year and month as "%04d%02d" */
    char sName[32];             /* 12 */
    uint8_t byNationality;      /* 44: native place number, most significant part first */
    uint8_t byRes1;
    uint8_t byProvince;         /* 46 */
    uint8_t byRes2;
    uint8_t byCity;             /* 48 */
    uint8_t byRes3;
    uint8_t byCounty;           /* 50 */
    uint8_t byRes4[5];
    char sCertificateNumber[32];/* 56 */
    uint8_t byRes5[20];         /* 88 */
} ZOLT_PERSON_INFO;

/* Blacklist match alarm (ZOLT_ALARM_SNAP_MATCH). */
typedef struct {
    uint32_t dwSize;            /* 0x00: sizeof the record */
    float fSimilarity;          /* 0x04: 0..1 */
    uint32_t dwRelativeTime;    /* 0x08 */
    uint32_t dwAbsTime;         /* 0x0C: packed local time */
    uint32_t dwSnapFacePicID;   /* 0x10 */
    uint32_t dwSnapFacePicLen;  /* 0x14 */
    uint8_t byRes1[146];        /* 0x18 */
    uint8_t byChannel;          /* 0xAA */
    uint8_t byServerChannel;    /* 0xAB: channel number as a face analysis server reports it */
    uint8_t byRes2[20];         /* 0xAC */
    uint8_t* pSnapFacePic;      /* 0xC0: captured face (JPEG), valid during the callback only */
    uint32_t dwRegisterID;      /* 0xC8 */
    uint32_t dwGroupNo;         /* 0xCC */
    uint8_t byListType;         /* 0xD0 */
    uint8_t byRes3[3];
    ZOLT_PERSON_INFO struPerson;/* 0xD4 */
    uint8_t byRes4[52];         /* 0x140 */
    uint32_t dwBlackListPicLen; /* 0x174 */
    uint8_t byRes5[20];         /* 0x178 */
    uint8_t* pBlackListPic;     /* registered picture of the person (JPEG), valid during the callback only */
} ZOLT_FACESNAP_MATCH_ALARM;

/* Network configuration block (command 1000): 1956 bytes. */
typedef struct {
    uint32_t dwSize;            /* 0: 1956 */
    char sDeviceIP[16];         /* 4 */
    char sIPMask[16];           /* 20 */
    char sGateway[16];          /* 36 */
    uint8_t byRes1[248];        /* 52 */
    uint8_t byMACAddr[6];       /* 300: MAC address of the first network interface */
    uint16_t wDVRPort;          /* 306 */
    uint16_t wMTU;              /* 308 */
    uint8_t byRes2[1646];       /* 310 */
} ZOLT_NETCFG;

/* IP channel configuration block (command 1062): 50788 bytes. */
typedef struct {
    uint32_t dwSize;            /* 0: 50788 */
    uint32_t dwRes1;            /* 4 */
    uint32_t dwIPChanNum;       /* 8: number of IP channels */
    uint32_t dwStartIPChan;     /* 12: first IP channel number */
    uint8_t byRes2[50772];      /* 16 */
} ZOLT_IPPARACFG;

/* What an alarm channel discarded (ZOLT_ALARM_DISCARDED), each alarm told once, half a second after
   the first of a notice was discarded (with those discarded meanwhile), whether or not the channel
   keeps alarms again; of them, dwCut were cut off by their device (it fell silent in them, its
   connection ended in them, or their bytes came far below any device link's pace), dwTooLong claimed
   more than a device may send (the device's fault), and the rest were read past for want of room
   (neither memory nor disk had room for them while the message callback did not take alarms fast
   enough). A notice may
   come while the callback runs on an alarm of the same channel (it comes on a thread of the
   library's own, not the one that hands the channel's alarms on), and should return at once: it
   holds the notices of all channels. */
typedef struct {
    uint32_t dwSize;            /* sizeof the record */
    uint32_t dwAlarms;          /* alarms read and discarded */
    uint32_t dwBytes;           /* their bytes (of one cut off or given way: its length) */
    uint32_t dwCut;             /* of dwAlarms, cut off by their device */
    uint32_t dwTooLong;         /* of dwAlarms, longer than a device may send */
    uint8_t byRes[12];
} ZOLT_ALARM_DISCARD;

/* ---- Callbacks ---- */
/* Alarm: command, sender, alarm record, record length, user pointer. The result is not used. */
typedef int (*ZOLT_MSGCallBack)(int32_t lCommand, ZOLT_ALARMER* pAlarmer, char* pAlarmInfo, uint32_t dwBufLen,
                                void* pUser);
/* Exception: type (ZOLT_EXCEPTION_*), login id, handle (alarm channel for alarm types), user pointer. */
typedef void (*ZOLT_ExceptionCallBack)(uint32_t dwType, int32_t lUserID, int32_t lHandle, void* pUser);

/* ---- Calls ---- */
/* Reference counted: every ZOLT_Init needs one ZOLT_Cleanup. The last ZOLT_Cleanup closes every
 * login and alarm channel and ends every thread of the library. */
ZOLT_API int ZOLT_Init(void);
ZOLT_API int ZOLT_Cleanup(void);
/* Last error of the calling thread. */
ZOLT_API uint32_t ZOLT_GetLastError(void);

/* Time-out for connecting and for the login exchange (default 3000 ms, 300..60000); tryTimes is kept
 * for compatibility (one attempt per call). */
ZOLT_API int ZOLT_SetConnectTime(uint32_t dwWaitTime, uint32_t dwTryTimes);
/* Automatic reconnect of broken connections (default on, every 1000 ms, interval 100..60000). */
ZOLT_API int ZOLT_SetReconnect(uint32_t dwInterval, int bEnableRecon);

/* Logs in; fills *lpDeviceInfo (may be null). Returns the login id or -1. */
ZOLT_API int32_t ZOLT_Login_V30(const char* sDVRIP, uint16_t wDVRPort, const char* sUserName, const char* sPassword,
                                ZOLT_DEVICEINFO_V30* lpDeviceInfo);
/* Logs out: the login's alarm channels are closed first, each as ZOLT_CloseAlarmChan_V30 does. When
   it returns, nothing of the login reaches a callback any more (an alarm or a ZOLT_ALARM_DISCARDED
   notice under way is waited for, unless the call is made from inside that callback), so what the
   callbacks use may be freed. */
ZOLT_API int ZOLT_Logout_V30(int32_t lUserID);

/* Reads the block of command dwCommand into lpOutBuffer; dwOutBufferSize must be the block's size. */
ZOLT_API int ZOLT_GetDVRConfig(int32_t lUserID, uint32_t dwCommand, int32_t lChannel, void* lpOutBuffer,
                               uint32_t dwOutBufferSize, uint32_t* lpBytesReturned);
ZOLT_API int ZOLT_SetDVRConfig(int32_t lUserID, uint32_t dwCommand, int32_t lChannel, const void* lpInBuffer,
                               uint32_t dwInBufferSize);

/* Alarm channel: alarms of the device arrive at the message callback until it is closed. When the
   close returns, no alarm of the channel reaches the callback any more (one under way is waited
   for); the channel's threads end by themselves and are joined by the library later.
   A channel reads its device on one thread and runs the message callback on another: while a
   callback is slow or waits, the channel goes on reading, and the alarms it read wait for the
   callback. An alarm keeps its bytes in memory while the memory room has them: per channel up to
   telvane::CBacklogBounds::chanBytes (the alarm the callback is on included), for all channels
   together up to allBytes, half of which is kept in equal shares for the channels so that a
   channel may always fill its share. An alarm the memory room cannot hold goes on in a temporary
   file of its own, unnamed (telvane::SetSpillFolder), within a disk room for all channels and the
   largest alarm per channel; it is handed to the callback from its file. No channel waits for
   memory: only an alarm that finds room neither in memory nor on disk waits, in the order the
   alarms asked, and one that waited so for the hold bound (telvane::CBounds::holdMs) is read past
   for want of room. While an alarm it read waits for the callback, a channel begins no other, so
   that a device whose alarms the callback does not take as fast as it sends is held back in its
   connection (and the channels' alarms reach the callback in the turn they became whole), but no
   longer than the hold bound while the callback takes none of its alarms, so that its device never
   waits as long as it gives the channel up for. An alarm is otherwise lost only through its device:
   one whose device sends no byte of it for the frame bound (telvane::CBounds::frameMs), whose
   connection ends in it, or whose bytes come slower than 4 KiB a second over a minute of the
   channel's listening for them (tvwire::CFramePace; pauses shorter than the frame bound cost
   nothing) is cut off (dwCut), and one whose header claims more than a device may send (32 MiB)
   is the device's fault (dwTooLong); the device is lost then (ZOLT_EXCEPTION_ALARM_RECONNECT, or
   ZOLT_EXCEPTION_ALARM without reconnection) and its link opened again. A channel whose connection
   keeps failing before it brings an alarm is opened again ever less often (the reconnect interval,
   doubled for each failure in a row, up to 30 s). The callback is told what was discarded and why
   (ZOLT_ALARM_DISCARDED) within about half a second, whatever the channel does next. What a
   connection holds unread is the system's to bound (its receive buffers, tuned by it). Alarms still
   waiting for the callback when the channel closes are dropped, as are those the device had sent
   whole that the channel had not read yet, and discarded alarms whose notice had not gone yet are
   never told; ZOLT_CloseAlarmChanCounts tells all three. */
ZOLT_API int32_t ZOLT_SetupAlarmChan_V30(int32_t lUserID);
ZOLT_API int ZOLT_CloseAlarmChan_V30(int32_t lAlarmHandle);
/* What closing an alarm channel dropped of the alarms it had read (ZOLT_CloseAlarmChanCounts). An
   alarm is in at most one of: handed to the callback, told as discarded, or counted here. */
typedef struct {
    uint32_t dwSize;            /* sizeof the record */
    uint32_t dwDropped;         /* alarms read whole and waiting in the backlog, dropped by the close */
    uint32_t dwDiscarded;       /* alarms discarded in the last half second, whose notice
                                   (ZOLT_ALARM_DISCARDED) had not gone yet */
    uint32_t dwUnread;          /* alarms the device had sent whole, still in the connection and not
                                   read yet (held back), dropped by the close */
    uint32_t dwDiscardedCut;    /* of dwDiscarded, cut off by their device (as dwCut) */
    uint32_t dwDiscardedTooLong; /* of dwDiscarded, longer than a device may send (as dwTooLong) */
    uint8_t byRes[8];
} ZOLT_ALARM_CLOSE_COUNT;
/* As ZOLT_CloseAlarmChan_V30; *lpCount (may be null) gets what the close dropped. The channel stops
   before its handle goes: the stop drops the backlog at once (ZOLT_GetAlarmChanBacklog then tells no
   alarm waiting) and hands nothing on after it; the close then waits for the callback under way (and
   a notice), and the handle goes last. So a backlog found emptied while the callback is held means
   the close has taken the alarms it held as dropped (dwDropped), and none of them reaches the
   callback once it is let go; a handle gone means the close has returned. A second close of a
   handle whose close is under way fails (ZOLT_ERR_PARAMETER_ERROR). */
ZOLT_API int ZOLT_CloseAlarmChanCounts(int32_t lAlarmHandle, ZOLT_ALARM_CLOSE_COUNT* lpCount);
/* Stops an alarm channel's reading, without waiting: its connection is shut, what it had read and not
   handed on is dropped, and no alarm but the one the callback is on reaches the callback. The channel
   stays open until it is closed, whose count (ZOLT_CloseAlarmChanCounts) includes what this dropped.
   Stopping the reading of every channel first, then closing them one by one, keeps the channels that
   are still open from reading into the room the closed ones give back. */
ZOLT_API int ZOLT_StopAlarmChanReading(int32_t lAlarmHandle);
/* As ZOLT_CloseAlarmChanCounts; *lpDropped (may be null) gets dwDropped + dwDiscarded + dwUnread:
   the alarms that reached the channel and were neither handed to the callback nor told as discarded. */
ZOLT_API int ZOLT_CloseAlarmChanCounted(int32_t lAlarmHandle, uint32_t* lpDropped);

/* The backlog of an alarm channel (see above). */
typedef struct {
    uint32_t dwAlarms;      /* alarms read and waiting for the callback (not the one it runs on) */
    uint32_t dwBytes;       /* their bytes and those of the alarm the callback runs on and of the one
                               under way, in memory and on disk */
    uint32_t dwChanLimit;   /* bytes the channel may hold, in memory and on disk */
    uint32_t dwAllBytes;    /* bytes the alarms of all channels hold, in memory and on disk */
    uint32_t dwAllLimit;    /* bytes all channels may hold, in memory and on disk */
    uint32_t dwDiscarded;   /* alarms the channel discarded since it was opened */
    uint8_t byRes[8];
} ZOLT_ALARM_BACKLOG;
/* 1 with *lpBacklog filled; 0 for a handle that is not an open alarm channel. */
ZOLT_API int ZOLT_GetAlarmChanBacklog(int32_t lAlarmHandle, ZOLT_ALARM_BACKLOG* lpBacklog);

/* A null function stops delivery; when the call returns, no earlier callback is still running
 * (unless the call is made from inside a callback). */
ZOLT_API int ZOLT_SetDVRMessageCallBack_V30(ZOLT_MSGCallBack fMessageCallBack, void* pUser);
ZOLT_API int ZOLT_SetExceptionCallBack_V30(ZOLT_ExceptionCallBack fExceptionCallBack, void* pUser);

/* Packed absolute time of the alarm records: bits 26-31 year - 2000, 22-25 month, 17-21 day,
 * 12-16 hour, 6-11 minute, 0-5 second. */
static inline uint32_t ZOLT_PackTime(int year, int month, int day, int hour, int minute, int second)
{
    return ((uint32_t)(year - 2000) & 0x3Fu) << 26 | ((uint32_t)month & 0xFu) << 22 | ((uint32_t)day & 0x1Fu) << 17 |
           ((uint32_t)hour & 0x1Fu) << 12 | ((uint32_t)minute & 0x3Fu) << 6 | ((uint32_t)second & 0x3Fu);
}

/* ---- Live view, playback and capture ----
 * A live view or a playback opens its own connection to the device (its own login on the account of
 * lUserID) and receives the stream in the format of docs/stream-format.md: one header block (data
 * type 1) and then frame records (data type 2), one record per block.
 * With a window handle (the handle of a CReelView of the stream player library) the library shows
 * the stream in that window; the draw callback runs on the UI thread while the view paints, with a
 * QPainter on the view as device context. Data callbacks run on the stream's own thread. */
#define ZOLT_SYSHEAD 1    /* data type: stream header block */
#define ZOLT_STREAMDATA 2 /* data type: frame records */

/* Link mode of the client information: bit 31 set asks for the sub stream, else the main stream. */
#define ZOLT_LINKMODE_SUBSTREAM 0x80000000u

typedef struct {
    int32_t lChannel;         /* channel number */
    uint32_t lLinkMode;       /* 0: main stream; ZOLT_LINKMODE_SUBSTREAM: sub stream */
    uintptr_t hPlayWnd;       /* window to show the stream in (a CReelView's handle), 0 for none */
    const char* sMultiCastIP; /* not used (null or empty) */
} ZOLT_CLIENTINFO;

/* Picture size and quality of a JPEG captured by the device. */
#define ZOLT_JPEG_SIZE_CIF 0  /* 352 x 288 */
#define ZOLT_JPEG_SIZE_QCIF 1 /* 176 x 144 */
#define ZOLT_JPEG_SIZE_D1 2   /* 704 x 576 */
typedef struct {
    uint16_t wPicSize;    /* ZOLT_JPEG_SIZE_* */
    uint16_t wPicQuality; /* 0 best, 1 better, 2 ordinary */
} ZOLT_JPEGPARA;

/* Playback control codes (ZOLT_PlayBackControl). */
#define ZOLT_PLAYSTART 1
#define ZOLT_PLAYSTOP 2
#define ZOLT_PLAYPAUSE 3
#define ZOLT_PLAYRESTART 4
#define ZOLT_PLAYFAST 5
#define ZOLT_PLAYSLOW 6
#define ZOLT_PLAYNORMAL 7
#define ZOLT_PLAYFRAME 8
#define ZOLT_PLAYGETPOS 13 /* *lpOutValue: percent played, 100 at the end */

#ifdef __cplusplus
}
class QPainter;
typedef QPainter* ZOLT_HDC;
extern "C" {
#else
typedef void* ZOLT_HDC;
#endif

/* Stream data: handle, data type (ZOLT_SYSHEAD / ZOLT_STREAMDATA), bytes (valid during the call), length, user. */
typedef void (*ZOLT_RealDataCallBack)(int32_t lRealHandle, uint32_t dwDataType, uint8_t* pBuffer, uint32_t dwBufSize,
                                      void* pUser);
/* Overlay over the shown picture: handle, painter on the view, user. UI thread. */
typedef void (*ZOLT_DrawFun)(int32_t lRealHandle, ZOLT_HDC hDc, void* pUser);

/* Starts a live view; returns its handle or -1. The data callback (may be null) gets the header first.
 * The call returns once the device accepted the stream (bBlocked is kept for compatibility). */
ZOLT_API int32_t ZOLT_RealPlay_V30(int32_t lUserID, const ZOLT_CLIENTINFO* lpClientInfo,
                                   ZOLT_RealDataCallBack fRealDataCallBack, void* pUser, int bBlocked);
/* Stops the live view; when it returns no callback of it is still running (unless called from one). */
ZOLT_API int ZOLT_StopRealPlay(int32_t lRealHandle);
/* Replaces the data callback; a null function removes it. When it returns, no earlier data callback of
 * this live view is still running (unless called from one). A new callback gets the kept header first. */
ZOLT_API int ZOLT_SetRealDataCallBack(int32_t lRealHandle, ZOLT_RealDataCallBack fRealDataCallBack, void* pUser);
/* Overlay callback of a live view shown in a window (null removes it). */
ZOLT_API int ZOLT_RigisterDrawFun(int32_t lRealHandle, ZOLT_DrawFun fDrawFun, void* pUser);
/* Player tuning of a live view (kept; the motion-JPEG stream has no B frames to drop). */
ZOLT_API int ZOLT_SetPlayerBufNumber(int32_t lRealHandle, uint32_t dwBufNum);
ZOLT_API int ZOLT_ThrowBFrame(int32_t lRealHandle, uint32_t dwNum);
/* Asks the device for a key frame on the channel. */
ZOLT_API int ZOLT_MakeKeyFrame(int32_t lUserID, int32_t lChannel);
/* Saves the picture the live view shows (the newest frame received) as BMP; path in GBK. */
ZOLT_API int ZOLT_CapturePicture(int32_t lRealHandle, const char* sPicFileName);
/* The device takes a JPEG picture of the channel; saved to the path (GBK). */
ZOLT_API int ZOLT_CaptureJPEGPicture(int32_t lUserID, int32_t lChannel, const ZOLT_JPEGPARA* lpJpegPara,
                                     const char* sPicFileName);

/* Plays back the device's recording of a channel between two local times into a window (may be 0).
 * Returns the playback handle or -1 (ZOLT_ERR_NOFILE when nothing was recorded in that time). The
 * pictures start with ZOLT_PLAYSTART. */
ZOLT_API int32_t ZOLT_PlayBackByTime(int32_t lUserID, int32_t lChannel, const ZOLT_TIME* lpStartTime,
                                     const ZOLT_TIME* lpStopTime, uintptr_t hWnd);
ZOLT_API int ZOLT_PlayBackControl(int32_t lPlayHandle, uint32_t dwControlCode, uint32_t dwInValue,
                                  uint32_t* lpOutValue);
ZOLT_API int ZOLT_StopPlayBack(int32_t lPlayHandle);
/* Repaints the picture shown by a playback (after a single-frame step). */
ZOLT_API int ZOLT_RefreshPlay(int32_t lPlayHandle);

/* ==== Configuration, abilities, upgrade, PTZ and calibration ====================================== */

/* More error codes. */
#define ZOLT_ERR_OPERNOTFINISH 36       /* the last operation has not finished */
#define ZOLT_ERR_MAX_NUM 46             /* maximum count reached */
#define ZOLT_ERR_UPGRADE_FAIL 49        /* upgrade failed */
#define ZOLT_ERR_UPGRADE_LANGMISMATCH 57 /* upgrade file of another language */
#define ZOLT_ERR_NETWORK_BROKEN 73      /* connection broken */
#define ZOLT_ERR_CONFIG_MODEL 80        /* configuration file of another device model */
#define ZOLT_ERR_CONFIG_LANGUAGE 81     /* configuration file of another language */
#define ZOLT_ERR_CONFIG_VERSION 82      /* configuration file of another version */
#define ZOLT_ERR_CHAN_NOTSUPPORT 91     /* the channel does not support this */
#define ZOLT_ERR_VCA_NOCALIBRATION 304  /* no calibration stored */

/* Configuration block commands: reading and writing command, block size, channel argument.
 * Pairs share one record on the device; a block's first 32-bit word is its size. */
#define ZOLT_GET_DEVICECFG 100          /* ZOLT_DEVICECFG (128), channel -1 */
#define ZOLT_SET_DEVICECFG 101
#define ZOLT_GET_TIMECFG 118            /* ZOLT_TIME (24), channel -1: the device clock */
#define ZOLT_SET_TIMECFG 119
#define ZOLT_GET_FTPCFG 134             /* camera FTP upload (108), device-wide (-1 / 0) */
#define ZOLT_SET_FTPCFG 135
#define ZOLT_SET_VCA_RULECFG 152        /* analytics rules (3148), channel */
#define ZOLT_GET_VCA_RULECFG 153
#define ZOLT_SET_VCA_LF_CALIB 160       /* lead/follow calibration (156), the lead channel */
#define ZOLT_GET_VCA_LF_CALIB 161
#define ZOLT_SET_VCA_STREAMPLAN 162     /* stream-source plan (13892), channel */
#define ZOLT_GET_VCA_STREAMPLAN 163
#define ZOLT_SET_VCA_CTRLCFG 164        /* analytics control of every channel (148), device-wide */
#define ZOLT_GET_VCA_CTRLCFG 165
#define ZOLT_SET_VCA_MASKREGION 166     /* mask regions (360), channel */
#define ZOLT_GET_VCA_MASKREGION 167
#define ZOLT_SET_VCA_ENTERREGION 168    /* entrance region (108), channel */
#define ZOLT_GET_VCA_ENTERREGION 169
#define ZOLT_SET_VCA_DAY_MASKREGION 172 /* mask regions per day part (10084), channel */
#define ZOLT_GET_VCA_DAY_MASKREGION 173
#define ZOLT_SET_VCA_DAY_ENTERREGION 174 /* entrance regions per day part (3028), channel */
#define ZOLT_GET_VCA_DAY_ENTERREGION 175
#define ZOLT_SET_VCA_DAY_RULECFG 176    /* rules per day part (53772), channel */
#define ZOLT_GET_VCA_DAY_RULECFG 177
#define ZOLT_SET_VCA_SCENECRUISE 180    /* scene cruise (96), channel */
#define ZOLT_GET_VCA_SCENECRUISE 181
#define ZOLT_SET_VCA_CALIBRATION 182    /* calibration (260), channel */
#define ZOLT_GET_VCA_CALIBRATION 183
#define ZOLT_SET_VCA_COUNTREGION 184    /* people counting region (128), channel */
#define ZOLT_GET_VCA_COUNTREGION 185
#define ZOLT_SET_VCA_STREAMSRC 186      /* stream source of an analysing channel (492), channel */
#define ZOLT_GET_VCA_STREAMSRC 187
#define ZOLT_SET_VCA_SIZEFILTER 194     /* global size filter (36), channel */
#define ZOLT_GET_VCA_SIZEFILTER 195
#define ZOLT_SET_VCA_DOMELOCAL 196      /* dome local parameters (24), channel */
#define ZOLT_GET_VCA_DOMELOCAL 197
#define ZOLT_GET_VCA_DOMECORE 199       /* dome core parameters (44, read only), channel; WORD max zoom at 0 */
#define ZOLT_SET_PTZPOS 292             /* moves the dome: {WORD action 1, pan, tilt, zoom} (8), channel */
#define ZOLT_GET_PTZPOS 293             /* the dome's current position (8), channel */
#define ZOLT_SET_VCA_ATMFACERULE 420    /* ATM face rule (428), channel */
#define ZOLT_GET_VCA_ATMFACERULE 421
#define ZOLT_GET_PICCFG 1002            /* ZOLT_PICCFG (64): channel name and overlay, channel */
#define ZOLT_SET_PICCFG 1003
#define ZOLT_GET_COMPRESSCFG 1040       /* compression (116), channel; resolution code at 5 */
#define ZOLT_SET_COMPRESSCFG 1041
#define ZOLT_GET_CAMERA_VIDEOPARAM 1067 /* camera picture settings (152), device-wide */
#define ZOLT_SET_CAMERA_VIDEOPARAM 1068
#define ZOLT_GET_CAMERA_IOOUT 1072      /* camera IO output (20), output number */
#define ZOLT_SET_CAMERA_IOOUT 1073
#define ZOLT_GET_CAMERA_FLASH 1074      /* camera flash (16), output number */
#define ZOLT_SET_CAMERA_FLASH 1075
#define ZOLT_GET_CAMERA_UPLOAD 1086     /* camera upload settings (76), device-wide (0 / -1) */
#define ZOLT_SET_CAMERA_UPLOAD 1087
#define ZOLT_GET_FACESNAPCFG 5001       /* face capture settings (1108), channel */
#define ZOLT_SET_FACESNAPCFG 5002

/* Device information block (command 100): 128 bytes. */
typedef struct {
    uint32_t dwSize;            /* 0: 128 */
    char sDVRName[32];          /* 4: device name (GBK) */
    uint32_t dwDVRID;           /* 36: device number */
    char sSerialNumber[48];     /* 40 (read only) */
    uint8_t byDVRType;          /* 88 (read only) */
    uint8_t byChanNum;          /* 89 (read only) */
    uint8_t byStartChan;        /* 90 (read only) */
    uint8_t byIPChanNum;        /* 91 (read only) */
    char sSoftwareVersion[16];  /* 92 (read only) */
    uint8_t byRes[20];          /* 108 */
} ZOLT_DEVICECFG;

/* Channel picture block (command 1002): 64 bytes. */
typedef struct {
    uint32_t dwSize;            /* 0: 64 */
    char sChanName[32];         /* 4: channel name (GBK) */
    uint8_t byShowChanName;     /* 36: channel name drawn into the picture */
    uint8_t byShowTime;         /* 37: time drawn into the picture */
    uint8_t byRes[26];          /* 38 */
} ZOLT_PICCFG;

/* Analytics version (ZOLT_GetVCAVersion): 20 bytes. */
typedef struct {
    uint16_t wMajorVersion;     /* 0 */
    uint16_t wMinorVersion;     /* 2 */
    uint16_t wRevisionNumber;   /* 4 */
    uint16_t wBuildNumber;      /* 6 */
    uint16_t wVersionYear;      /* 8 */
    uint8_t byVersionMonth;     /* 10 */
    uint8_t byVersionDay;       /* 11 */
    uint8_t byRes[8];           /* 12 */
} ZOLT_VCA_VERSION;

/* Analytics drawing (ZOLT_Get/SetVCADrawMode): 12 bytes. */
typedef struct {
    uint32_t dwSize;            /* 0: 12 */
    uint8_t byDspAddTarget;     /* 4: targets drawn into the stream */
    uint8_t byDspAddRule;       /* 5: rules drawn into the stream */
    uint8_t byDspPicAddTarget;  /* 6: targets drawn into snapshots */
    uint8_t byDspPicAddRule;    /* 7: rules drawn into snapshots */
    uint8_t byRes[4];           /* 8 */
} ZOLT_VCA_DRAW_MODE;

/* Device ability types (ZOLT_GetDeviceAbility). */
#define ZOLT_ABILITY_CAMERA_DOC 5      /* out: XML ability document, zero-terminated (up to 512 KiB) */
#define ZOLT_ABILITY_VCA_DEV 0x100     /* out: 44 bytes; byte 4 analytics channels, 13 face capture device */
#define ZOLT_ABILITY_VCA_CHAN 0x110    /* in: 4 bytes {type, variant, 0, 0}; out: 20 bytes, flags at 4 */
#define ZOLT_ABILITY_MATRIX 560        /* out: 25624 bytes (decoder platforms) */
#define ZOLT_ABILITY_CAMERA_IO 0x300   /* out: 40 bytes; byte 5 IO outputs */

/* Upgrade states (ZOLT_GetUpgradeState). */
#define ZOLT_UPGRADE_SUCCESS 1
#define ZOLT_UPGRADE_RUNNING 2
#define ZOLT_UPGRADE_FAILED 3
#define ZOLT_UPGRADE_NETBROKEN 4
#define ZOLT_UPGRADE_LANGMISMATCH 5

/* PTZ commands. */
#define ZOLT_PTZ_ZOOM_IN 11
#define ZOLT_PTZ_ZOOM_OUT 12
#define ZOLT_PTZ_TILT_UP 21
#define ZOLT_PTZ_TILT_DOWN 22
#define ZOLT_PTZ_PAN_LEFT 23
#define ZOLT_PTZ_PAN_RIGHT 24
#define ZOLT_PTZ_SET_PRESET 8
#define ZOLT_PTZ_CLE_PRESET 9
#define ZOLT_PTZ_GOTO_PRESET 39

/* Select-zoom frame of ZOLT_PTZSelZoomIn: corners in 0..255 of the picture, direction 1..4. */
typedef struct {
    int32_t xTop;
    int32_t yTop;
    int32_t xBottom;
    int32_t yBottom;
    int32_t bCounter;
} ZOLT_POINT_FRAME;

/* Record sizes of the PTZ and calibration calls. */
#define ZOLT_VCA_POSITION_RULE_SIZE 3316
#define ZOLT_VCA_PTZ_POSITION_SIZE 84
#define ZOLT_VCA_PATROL_TRACK_SIZE 100
#define ZOLT_VCA_LIMIT_ANGLE_SIZE 56
#define ZOLT_VCA_TRACK_MODE_SIZE 24

/* Calibration check modes (ZOLT_VerifyCalibration). */
#define ZOLT_VERIFY_PERSON_BOX 1  /* in: point (8 bytes, two floats); out: expected person box (16, four floats) */
#define ZOLT_VERIFY_LINE_LENGTH 2 /* in: calibration line (24: type byte, 3 reserved, start and end points, length); out: length in metres (float) */

/* Matrix record sizes. */
#define ZOLT_MATRIX_SUBSYSTEM_SIZE 87852
#define ZOLT_MATRIX_DECCHAN_SIZE 864
#define ZOLT_MATRIX_DISPLAYCFG_SIZE 128
#define ZOLT_MATRIX_ENCODEJOINT_SIZE 176

/* Device information of the older login: 54 bytes (serial, alarm in/out, disks, type, channels, first channel). */
typedef struct {
    char sSerialNumber[48];
    uint8_t byAlarmInPortNum;
    uint8_t byAlarmOutPortNum;
    uint8_t byDiskNum;
    uint8_t byDVRType;
    uint8_t byChanNum;
    uint8_t byStartChan;
} ZOLT_DEVICEINFO;

/* Text of an error code (*pErrorNo, or the calling thread's last error when pErrorNo is null or points
 * at a negative number; the code used is stored there). Never null; valid until the process ends. */
ZOLT_API const char* ZOLT_GetErrorMsg(int32_t* pErrorNo);

/* Older login with 54 bytes of device information; same session as ZOLT_Login_V30. */
ZOLT_API int32_t ZOLT_Login(const char* sDVRIP, uint16_t wDVRPort, const char* sUserName, const char* sPassword,
                            ZOLT_DEVICEINFO* lpDeviceInfo);
ZOLT_API int ZOLT_Logout(int32_t lUserID);

/* Device ability of a type (ZOLT_ABILITY_*): the answer is copied to lpOutBuf, which holds dwOutLength
 * bytes; an answer longer than that fails with ZOLT_ERR_NOENOUGH_BUF and writes nothing. */
ZOLT_API int ZOLT_GetDeviceAbility(int32_t lUserID, uint32_t dwAbilityType, const void* pInBuf, uint32_t dwInLength,
                                   void* pOutBuf, uint32_t dwOutLength);
ZOLT_API int ZOLT_GetVCAVersion(int32_t lUserID, int32_t lChannel, ZOLT_VCA_VERSION* lpVer);
ZOLT_API int ZOLT_GetVCADrawMode(int32_t lUserID, int32_t lChannel, ZOLT_VCA_DRAW_MODE* lpDrawMode);
ZOLT_API int ZOLT_SetVCADrawMode(int32_t lUserID, int32_t lChannel, const ZOLT_VCA_DRAW_MODE* lpDrawMode);
/* One integer per channel and key. */
ZOLT_API int ZOLT_GetBehaviorParamKey(int32_t lUserID, int32_t lChannel, uint32_t dwParameterKey, int* pValue);
ZOLT_API int ZOLT_SetBehaviorParamKey(int32_t lUserID, int32_t lChannel, uint32_t dwParameterKey, int nValue);
/* The device's whole configuration to a file / from a file (paths in GBK). A file of another model or
 * version fails with ZOLT_ERR_CONFIG_MODEL / ZOLT_ERR_CONFIG_VERSION; the device takes it at once. */
ZOLT_API int ZOLT_GetConfigFile(int32_t lUserID, const char* sFileName);
ZOLT_API int ZOLT_SetConfigFile(int32_t lUserID, const char* sFileName);

/* The picture a live view shows, as a JPEG file, ready when the call returns (waits up to dwTimeOut ms
 * for a first picture). */
ZOLT_API int ZOLT_CapturePictureBlock(int32_t lRealHandle, const char* sPicFileName, uint32_t dwTimeOut);
/* The device takes a JPEG picture of the channel into the caller's buffer of dwPicSize bytes; a larger
 * picture fails with ZOLT_ERR_NOENOUGH_BUF. */
ZOLT_API int ZOLT_CaptureJPEGPicture_NEW(int32_t lUserID, int32_t lChannel, const ZOLT_JPEGPARA* lpJpegPara,
                                         char* sJpegPicBuffer, uint32_t dwPicSize, uint32_t* lpSizeReturned);

/* Firmware upgrade: the library sends the file (path in GBK) on a connection of its own. Returns the
 * upgrade handle (negative on failure). State and progress stay readable after the upgrade ended. */
ZOLT_API int32_t ZOLT_Upgrade(int32_t lUserID, const char* sFileName);
/* -1 unknown handle, else ZOLT_UPGRADE_*. */
ZOLT_API int ZOLT_GetUpgradeState(int32_t lUpgradeHandle);
/* Percent sent and written, -1 for an unknown handle. */
ZOLT_API int ZOLT_GetUpgradeProgress(int32_t lUpgradeHandle);
/* Restarts the device: every connection to it closes; the login is not renewed. */
ZOLT_API int ZOLT_RebootDVR(int32_t lUserID);

/* PTZ. dwStop 0 starts moving, 1 stops; speed 1..7. */
ZOLT_API int ZOLT_PTZControl_Other(int32_t lUserID, int32_t lChannel, uint32_t dwPTZCommand, uint32_t dwStop);
ZOLT_API int ZOLT_PTZControlWithSpeed_Other(int32_t lUserID, int32_t lChannel, uint32_t dwPTZCommand, uint32_t dwStop,
                                            uint32_t dwSpeed);
ZOLT_API int ZOLT_PTZPreset(int32_t lRealHandle, uint32_t dwPTZPresetCmd, uint32_t dwPresetIndex);
ZOLT_API int ZOLT_PTZSelZoomIn(int32_t lRealHandle, const ZOLT_POINT_FRAME* pStruPointFrame);
/* Scene records 1..10 of a dome (buffers of the ZOLT_VCA_*_SIZE of each call). */
ZOLT_API int ZOLT_GetPositionRule(int32_t lUserID, int32_t lChannel, int32_t lScene, void* lpPositionRule);
ZOLT_API int ZOLT_SetPositionRule(int32_t lUserID, int32_t lChannel, int32_t lScene, const void* lpPositionRule);
ZOLT_API int ZOLT_GetPtzPosition(int32_t lUserID, int32_t lChannel, int32_t lScene, void* lpPtzPosition);
ZOLT_API int ZOLT_SetPtzPosition(int32_t lUserID, int32_t lChannel, int32_t lScene, const void* lpPtzPosition);
ZOLT_API int ZOLT_GetPatrolTrack(int32_t lUserID, int32_t lChannel, int32_t lIndex, void* lpPatrolTrack);
ZOLT_API int ZOLT_SetPatrolTrack(int32_t lUserID, int32_t lChannel, int32_t lIndex, const void* lpPatrolTrack);
ZOLT_API int ZOLT_GetPositionLimitAngle(int32_t lUserID, int32_t lChannel, int32_t lScene, void* lpLimitAngle);
ZOLT_API int ZOLT_SetPositionLimitAngle(int32_t lUserID, int32_t lChannel, int32_t lScene, const void* lpLimitAngle);
ZOLT_API int ZOLT_GetPatrolLimitAngle(int32_t lUserID, int32_t lChannel, int32_t lScene, void* lpLimitAngle);
ZOLT_API int ZOLT_SetPatrolLimitAngle(int32_t lUserID, int32_t lChannel, int32_t lScene, const void* lpLimitAngle);
/* Track mode (24 bytes): a lead/follow device keeps it on the lead channel, the channel of its
 * calibration block (161/160); a dome on its own channel. */
ZOLT_API int ZOLT_GetTrackMode(int32_t lUserID, int32_t lChannel, void* lpTrackMode);
ZOLT_API int ZOLT_SetTrackMode(int32_t lUserID, int32_t lChannel, const void* lpTrackMode);
/* Checks the stored calibration (ZOLT_VERIFY_*); ZOLT_ERR_VCA_NOCALIBRATION when it is off. The answer
 * must fit dwOutSize. */
ZOLT_API int ZOLT_VerifyCalibration(int32_t lUserID, uint32_t dwCommand, int32_t lChannel, const void* lpInBuffer,
                                    uint32_t dwInBufferSize, void* lpOutBuffer, uint32_t dwOutBufferSize);

/* Decoder and matrix platforms (device types 64 and 124); others answer ZOLT_ERR_NOSUPPORT.
 * Buffers of the ZOLT_MATRIX_*_SIZE of each call. */
ZOLT_API int ZOLT_MatrixGetSubSystemInfo_V40(int32_t lUserID, void* lpSubSystemInfo);
ZOLT_API int ZOLT_MatrixGetDecChanInfo_V30(int32_t lUserID, uint32_t dwDecChanNum, void* lpInter);
ZOLT_API int ZOLT_MatrixGetDisplayCfg_V40(int32_t lUserID, uint32_t dwDispChanNum, void* lpDisplayCfg);
ZOLT_API int ZOLT_MatrixGetEncodeJoint(int32_t lUserID, int32_t lChannel, void* lpEncodeJoint);

/* ==== end of configuration, abilities, upgrade, PTZ and calibration ==== */

/* ======================================================================================
 * Face analysis server (device type 177): blacklist, history searches, pictures, face detection
 * and search by picture. Wire messages: docs/telvane-protocol.md, "Face analysis server".
 *
 * Searches: a start call gives a search handle (-1 on failure); the next-record call answers
 * ZOLT_FIND_SUCCESS (one record filled), ZOLT_FIND_WAITING (the server is still searching: call
 * again; the call itself waits up to about 200 ms first, so a caller that polls without pause does
 * not spin), ZOLT_FIND_NOMORE (the end) or ZOLT_FIND_EXCEPTION (failed, ZOLT_GetLastError tells
 * why). The search's close call always follows.
 *
 * Every buffer the library fills comes with its capacity (a length field "in = capacity" or a size
 * argument); a picture or model larger than the capacity fails with ZOLT_ERR_NOENOUGH_BUF and
 * nothing is written past the buffer.
 * ====================================================================================== */
#define ZOLT_FIND_SUCCESS 1000   /* one record filled */
#define ZOLT_FIND_WAITING 1002   /* still searching: call again */
#define ZOLT_FIND_NOMORE 1003    /* no more records */
#define ZOLT_FIND_EXCEPTION 1004 /* the search failed (ZOLT_GetLastError) */

/* Error codes of the face analysis server. */
#define ZOLT_ERR_OPERATION_FAIL 29      /* the server could not carry out the operation */
#define ZOLT_ERR_FACE_LANDMARK 318      /* face landmarks could not be placed */
#define ZOLT_ERR_FACE_LANDMARK_INPUT 319
#define ZOLT_ERR_NO_FACE 320            /* no face in the picture */
#define ZOLT_ERR_FACE_TOO_SMALL 321     /* the face is too small */
#define ZOLT_ERR_FACE_QUALITY 322       /* the face picture is of poor quality */

#define ZOLT_MAX_FACE_PIC_LEN 6400      /* largest face picture the server hands out */
#define ZOLT_MAX_FACE_MODEL_LEN 1300    /* largest face model */
#define ZOLT_MAX_SNAP_PIC_LEN 6144      /* face picture inline in a capture search result */
#define ZOLT_MAX_BLIST_PICTURES 10      /* pictures per registered person */
#define ZOLT_MAX_DETECT_FACES 30        /* faces one detection reports */

/* Blacklist search condition: 140 bytes. 0 in a field means "no condition". */
typedef struct {
    int32_t lChannel;            /* 0: channel of the server */
    uint32_t dwRes1;             /* 4 */
    uint8_t byListType;          /* 8: 1 white, 2 black */
    uint8_t byLevel;             /* 9: 1 low, 2 medium, 3 high */
    uint8_t byRes2[2];           /* 10 */
    uint8_t bySex;               /* 12 */
    uint8_t byCertificateType;   /* 13 */
    char sBirthDate[10];         /* 14: "%04d%02d"; zero digits of a part mean any year / any month */
    char sName[32];              /* 24: GBK; prefix match */
    uint16_t wNationality;       /* 56 */
    uint16_t wProvince;          /* 58 */
    uint16_t wCity;              /* 60 */
    uint16_t wCounty;            /* 62 */
    uint32_t dwRes3;             /* 64 */
    char sCertificateNumber[32]; /* 68: GBK; prefix match */
    uint8_t byRes4[40];          /* 100 */
} ZOLT_BLIST_FIND_COND;

/* One registered person: 176 bytes. Bytes 16..123 are the person block of a match alarm. */
typedef struct {
    uint32_t dwSize;             /* 0: 176 when filled by the caller; 0 in the buffer of a search */
    uint32_t dwRegisterID;       /* 4: the server's id of the person */
    uint32_t dwGroupNo;          /* 8 */
    uint8_t byListType;          /* 12: 1 white, 2 black */
    uint8_t byLevel;             /* 13: 1 low, 2 medium, 3 high */
    uint8_t byRes1[2];           /* 14 */
    uint8_t bySex;               /* 16: 0 not stated, 1 male, 2 female */
    uint8_t byCertificateType;   /* 17: 0 none, 1 identity card, 2 police officer card */
    char sBirthDate[10];         /* 18: "%04d%02d", zero digits for a part not given */
    char sName[32];              /* 28: GBK */
    uint16_t wNationality;       /* 60 */
    uint16_t wProvince;          /* 62 */
    uint16_t wCity;              /* 64 */
    uint16_t wCounty;            /* 66 */
    uint32_t dwRes2;             /* 68 */
    char sCertificateNumber[32]; /* 72: GBK */
    uint8_t byRes3[20];          /* 104 */
    char sRemark[32];            /* 124: GBK */
    uint8_t byRes4[20];          /* 156 */
} ZOLT_BLIST_RECORD;

/* A face picture with its model. Lengths in: capacities of the buffers; out: bytes filled. */
typedef struct {
    uint32_t dwPicLen;           /* 0 */
    uint32_t dwModelLen;         /* 4 */
    uint8_t byRes[20];           /* 8 */
    uint8_t* pPicBuffer;         /* face picture (JPEG) */
    uint8_t* pModelBuffer;       /* face model */
} ZOLT_FACE_PIC_MODEL;

/* Pictures of a registered person. With null buffers the call reports the count and the lengths
 * only; with buffers each slot's lengths are the capacities. */
typedef struct {
    uint32_t dwRes1;             /* 0 */
    uint32_t dwPicNum;           /* 4: pictures of the person (at most 10) */
    uint8_t byRes2[20];          /* 8 */
    ZOLT_FACE_PIC_MODEL struPic[ZOLT_MAX_BLIST_PICTURES];
} ZOLT_BLIST_PICTURE;

/* Registration or update of a person with up to 10 pictures and models. */
typedef struct {
    uint32_t dwSize;             /* 0: sizeof the record */
    ZOLT_BLIST_RECORD struRecord;/* 4 */
    uint32_t dwPicNum;           /* 180 */
    ZOLT_FACE_PIC_MODEL struPic[ZOLT_MAX_BLIST_PICTURES]; /* 184; a slot with no picture counts but is ignored */
    uint8_t byRes[40];
} ZOLT_BLIST_ADD_PARAM;

/* Registration from a whole picture file (JPEG or BMP): the server finds the face and builds the model. */
typedef struct {
    uint32_t dwSize;             /* 0: sizeof the record */
    ZOLT_BLIST_RECORD struRecord;/* 4 */
    uint32_t dwPicLen;           /* 180 */
    uint8_t byRes[124];          /* 184 */
    uint8_t* pPicBuffer;         /* picture file bytes */
} ZOLT_BLIST_FAST_ADD_PARAM;

/* Match alarm and capture history searches: one channel between two local times. 64 bytes. */
typedef struct {
    int32_t lChannel;            /* 0 */
    ZOLT_TIME struStartTime;     /* 4 */
    ZOLT_TIME struStopTime;      /* 28 */
    uint8_t byRes[12];           /* 52 */
} ZOLT_FACE_MATCH_FIND_COND;
typedef ZOLT_FACE_MATCH_FIND_COND ZOLT_SNAPPIC_FIND_COND;

/* One match alarm of the history: 448 bytes. */
typedef struct {
    uint32_t dwSize;             /* 0 */
    float fSimilarity;           /* 4: 0..1 */
    uint32_t dwRes1;             /* 8 */
    uint32_t dwAbsTime;          /* 12: packed local time */
    uint32_t dwSnapFacePicID;    /* 16 */
    uint32_t dwSnapFacePicLen;   /* 20 */
    uint8_t byChannel;           /* 24 */
    uint8_t byRes2[167];         /* 25 */
    uint32_t dwRegisterID;       /* 192: also the blacklist id */
    uint32_t dwGroupNo;          /* 196 */
    uint8_t byListType;          /* 200 */
    uint8_t byRes3[3];           /* 201 */
    ZOLT_PERSON_INFO struPerson; /* 204 */
    uint8_t byRes4[52];          /* 312 */
    uint32_t dwBlackListPicID;   /* 364 */
    uint8_t byRes5[80];          /* 368 */
} ZOLT_FACE_MATCH_ALARM;

/* Pictures of a match alarm of the history. */
typedef struct {
    uint32_t dwSize;             /* 0: 36 */
    uint32_t dwSnapFacePicID;    /* 4 */
    uint32_t dwBlackListID;      /* 8 */
    uint32_t dwBlackListPicID;   /* 12 */
    uint8_t byRes[20];           /* 16 */
} ZOLT_FACE_MATCH_PIC_COND;
typedef struct {
    uint32_t dwSize;             /* 0 */
    uint32_t dwSnapPicLen;       /* 4: in capacity of pSnapPicBuffer, out bytes */
    uint32_t dwBlackListPicLen;  /* 8: in capacity of pBlackListPicBuffer, out bytes */
    uint8_t byRes[20];           /* 12 */
    uint8_t* pSnapPicBuffer;
    uint8_t* pBlackListPicBuffer;
} ZOLT_FACE_MATCH_PIC;

/* A face of an analysed picture: picture reference, face reference and rectangle. 44 bytes. */
typedef struct {
    uint32_t dwPicID;            /* 0: picture reference from ZOLT_DetectImage */
    uint32_t dwFaceID;           /* 4: face reference */
    ZOLT_FRECT struFaceRect;     /* 8 */
    uint8_t byRes[20];           /* 24 */
} ZOLT_PICTURE_MODEL_COND;

/* Captures similar to a face. 124 bytes. */
#define ZOLT_ADVFIND_BY_FACE 0    /* struFace names a face of an analysed picture */
#define ZOLT_ADVFIND_BY_CAPTURE 1 /* dwFacePicID names a capture of the history */
typedef struct {
    int32_t lChannel;            /* 0 */
    ZOLT_TIME struStartTime;     /* 4 */
    ZOLT_TIME struStopTime;      /* 28 */
    uint8_t bySimilarity;        /* 52: threshold in percent, 1..100 */
    uint8_t byRes1[23];          /* 53 */
    uint32_t dwMode;             /* 76: ZOLT_ADVFIND_* */
    union {
        ZOLT_PICTURE_MODEL_COND struFace;
        struct {
            uint32_t dwFacePicID;
            uint8_t byRes[40];
        } struCapture;
    } uCond;                     /* 80 */
} ZOLT_ADV_SNAPPIC_FIND_COND;

/* One capture of a search: 6196 bytes with the face picture inline. */
typedef struct {
    uint32_t dwFacePicID;        /* 0 */
    uint32_t dwFacePicLen;       /* 4: at most ZOLT_MAX_SNAP_PIC_LEN */
    ZOLT_TIME struSnapTime;      /* 8 */
    uint32_t dwSimilarity;       /* 32: percent (search by picture only) */
    uint8_t byChannel;           /* 36 */
    uint8_t byRes[15];           /* 37 */
    uint8_t byFacePic[ZOLT_MAX_SNAP_PIC_LEN]; /* 52 */
} ZOLT_SNAPPIC_RESULT;

/* Face detection in a picture (JPEG or BMP). */
typedef struct {
    uint32_t dwSize;             /* 0: sizeof the record */
    uint8_t byDetectMode;        /* 4: 1 */
    uint8_t byModelMode;         /* 5: 1 */
    uint8_t byRes1[58];          /* 6 */
    uint32_t dwPointNum;         /* 64: corners of the area searched (4: the whole picture) */
    float fPoints[2 * 10];       /* 68: x, y in fractions */
    uint32_t dwWidth;            /* 148 */
    uint32_t dwHeight;           /* 152 */
    uint32_t dwPicLen;           /* 156 */
    uint8_t byRes2[20];          /* 160 */
    uint8_t* pPicBuffer;         /* the picture */
} ZOLT_DETECT_IMAGE_COND;
typedef struct {
    uint32_t dwFacePicLen;       /* +0: in capacity of pFacePicBuffer, out bytes */
    uint32_t dwFaceID;           /* +4 */
    ZOLT_FRECT struFaceRect;     /* +8 */
    uint8_t byRes[20];           /* +24 */
    uint8_t* pFacePicBuffer;
} ZOLT_DETECT_FACE;
typedef struct {
    uint32_t dwSize;             /* 0 */
    uint32_t dwPicID;            /* 4: picture reference (valid on the server for later model requests) */
    uint8_t byRes1[20];          /* 8 */
    uint32_t dwFaceNum;          /* 28: faces found (at most 30) */
    ZOLT_DETECT_FACE struFace[ZOLT_MAX_DETECT_FACES]; /* 32 */
} ZOLT_DETECT_IMAGE_RESULT;

/* Blacklist of a server channel. */
ZOLT_API int32_t ZOLT_FindBlackList(int32_t lUserID, const ZOLT_BLIST_FIND_COND* lpFindCond);
ZOLT_API int32_t ZOLT_FindNextBlackList(int32_t lFindHandle, ZOLT_BLIST_RECORD* lpRecord);
ZOLT_API int ZOLT_FindBlackListClose(int32_t lFindHandle);
/* Registers a person; the server gives the person a new register id (the record's is ignored). */
ZOLT_API int ZOLT_AddBlackList(int32_t lUserID, int32_t lChannel, const ZOLT_BLIST_ADD_PARAM* lpParam);
/* Replaces data and pictures of the person with the record's register id. */
ZOLT_API int ZOLT_UpdateBlackList(int32_t lUserID, int32_t lChannel, const ZOLT_BLIST_ADD_PARAM* lpParam);
ZOLT_API int ZOLT_DelBlackList(int32_t lUserID, int32_t lChannel, uint32_t dwRegisterID);
ZOLT_API int ZOLT_FastAddBlackList(int32_t lUserID, int32_t lChannel, const ZOLT_BLIST_FAST_ADD_PARAM* lpParam);
ZOLT_API int ZOLT_GetBlackListPicture(int32_t lUserID, uint32_t dwRegisterID, ZOLT_BLIST_PICTURE* lpPicture);

/* Match alarm and capture history, search by picture. */
ZOLT_API int32_t ZOLT_FindFaceMatchAlarm(int32_t lUserID, const ZOLT_FACE_MATCH_FIND_COND* lpFindCond);
ZOLT_API int32_t ZOLT_FindNextFaceMatchAlarm(int32_t lFindHandle, ZOLT_FACE_MATCH_ALARM* lpRecord);
ZOLT_API int ZOLT_FindFaceMatchAlarmClose(int32_t lFindHandle);
ZOLT_API int ZOLT_GetFaceMatchPic(int32_t lUserID, const ZOLT_FACE_MATCH_PIC_COND* lpCond, ZOLT_FACE_MATCH_PIC* lpPic);
ZOLT_API int32_t ZOLT_FindSnapPicture(int32_t lUserID, const ZOLT_SNAPPIC_FIND_COND* lpFindCond);
/* Captures whose face is at least the threshold similar to a face, most similar first. */
ZOLT_API int32_t ZOLT_AdvanceFindSnapPicture(int32_t lUserID, const ZOLT_ADV_SNAPPIC_FIND_COND* lpFindCond);
ZOLT_API int32_t ZOLT_FindNextSnapPic(int32_t lFindHandle, ZOLT_SNAPPIC_RESULT* lpResult);
ZOLT_API int ZOLT_FindSnapPicClose(int32_t lFindHandle);
/* The scene picture (JPEG) of a capture or of the captured face of a match alarm, into a buffer of
 * dwBufSize bytes; *lpPicLen gets the picture's length. */
ZOLT_API int ZOLT_FindBackgroundPic(int32_t lUserID, uint32_t dwFacePicID, uint8_t* lpBuffer, uint32_t dwBufSize,
                                    uint32_t* lpPicLen);

/* Face detection and face models. */
ZOLT_API int ZOLT_DetectImage(int32_t lUserID, const ZOLT_DETECT_IMAGE_COND* lpCond, ZOLT_DETECT_IMAGE_RESULT* lpResult);
ZOLT_API int ZOLT_GetPictureModel(int32_t lUserID, const ZOLT_PICTURE_MODEL_COND* lpCond, ZOLT_FACE_PIC_MODEL* lpResult);
/* ====================================================================================== */

/* ==== Analytics of a channel (rule library) ==== */
/* Restarts the analytics of a channel. A device without analytics to restart answers
 * ZOLT_ERR_NOSUPPORT. */
ZOLT_API int QUORV_RestartLib(int32_t lUserID, int32_t lChannel);
/* ==== end of analytics of a channel ==== */

#ifdef __cplusplus
}
static_assert(sizeof(ZOLT_TIME) == 24, "ZOLT_TIME is 24 bytes");
static_assert(sizeof(ZOLT_DEVICEINFO_V30) == 80, "device information is 80 bytes");
static_assert(offsetof(ZOLT_DEVICEINFO_V30, byAlarmOutPortNum) == 49 && offsetof(ZOLT_DEVICEINFO_V30, byDVRType) == 51 &&
              offsetof(ZOLT_DEVICEINFO_V30, byChanNum) == 52 && offsetof(ZOLT_DEVICEINFO_V30, byStartChan) == 53,
              "device information layout");
static_assert(sizeof(ZOLT_ALARMER) == 256, "sender record is 256 bytes");
static_assert(offsetof(ZOLT_ALARMER, wLinkPort) == 0x66 && offsetof(ZOLT_ALARMER, sDeviceIP) == 0x68, "sender layout");
static_assert(offsetof(ZOLT_FACESNAP_RESULT, dwAbsTime) == 0x08 && offsetof(ZOLT_FACESNAP_RESULT, dwFacePicID) == 0x0C &&
              offsetof(ZOLT_FACESNAP_RESULT, dwFaceScore) == 0x10 && offsetof(ZOLT_FACESNAP_RESULT, struTargetRect) == 0x18 &&
              offsetof(ZOLT_FACESNAP_RESULT, struFaceRect) == 0x2C && offsetof(ZOLT_FACESNAP_RESULT, byChannel) == 0xCE &&
              offsetof(ZOLT_FACESNAP_RESULT, byServerChannel) == 0xCF &&
              offsetof(ZOLT_FACESNAP_RESULT, dwFacePicLen) == 0xD0 &&
              offsetof(ZOLT_FACESNAP_RESULT, dwBackgroundPicLen) == 0xD4,
              "face capture record layout");
static_assert(sizeof(ZOLT_PERSON_INFO) == 108 && offsetof(ZOLT_PERSON_INFO, sBirthDate) == 2 &&
              offsetof(ZOLT_PERSON_INFO, sName) == 12 && offsetof(ZOLT_PERSON_INFO, byProvince) == 46 &&
              offsetof(ZOLT_PERSON_INFO, byNationality) == 44 && offsetof(ZOLT_PERSON_INFO, byCounty) == 50 && offsetof(ZOLT_PERSON_INFO, sCertificateNumber) == 56,
              "person block layout");
static_assert(offsetof(ZOLT_FACESNAP_MATCH_ALARM, fSimilarity) == 0x04 &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, dwAbsTime) == 0x0C &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, dwSnapFacePicID) == 0x10 &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, dwSnapFacePicLen) == 0x14 &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, byChannel) == 0xAA &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, byServerChannel) == 0xAB &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, pSnapFacePic) == 0xC0 &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, dwRegisterID) == 0xC8 &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, dwGroupNo) == 0xCC &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, byListType) == 0xD0 &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, struPerson) == 0xD4 &&
              offsetof(ZOLT_FACESNAP_MATCH_ALARM, dwBlackListPicLen) == 0x174,
              "match record layout");
static_assert(sizeof(ZOLT_JPEGPARA) == 4, "JPEG parameters are 4 bytes");
static_assert(sizeof(ZOLT_NETCFG) == 1956 && offsetof(ZOLT_NETCFG, byMACAddr) == 300, "block 1000 layout");
static_assert(sizeof(ZOLT_IPPARACFG) == 50788 && offsetof(ZOLT_IPPARACFG, dwIPChanNum) == 8 &&
              offsetof(ZOLT_IPPARACFG, dwStartIPChan) == 12,
              "block 1062 layout");
static_assert(sizeof(ZOLT_DEVICECFG) == 128 && offsetof(ZOLT_DEVICECFG, sSoftwareVersion) == 92, "block 100 layout");
static_assert(sizeof(ZOLT_PICCFG) == 64 && offsetof(ZOLT_PICCFG, byShowChanName) == 36, "block 1002 layout");
static_assert(sizeof(ZOLT_VCA_VERSION) == 20 && offsetof(ZOLT_VCA_VERSION, byVersionDay) == 11, "version layout");
static_assert(sizeof(ZOLT_VCA_DRAW_MODE) == 12, "draw mode is 12 bytes");
static_assert(sizeof(ZOLT_POINT_FRAME) == 20, "select-zoom frame is 20 bytes");
static_assert(sizeof(ZOLT_DEVICEINFO) == 54, "older device information is 54 bytes");

static_assert(sizeof(ZOLT_BLIST_FIND_COND) == 140 && offsetof(ZOLT_BLIST_FIND_COND, sBirthDate) == 14 &&
              offsetof(ZOLT_BLIST_FIND_COND, sName) == 24 && offsetof(ZOLT_BLIST_FIND_COND, wProvince) == 58 &&
              offsetof(ZOLT_BLIST_FIND_COND, sCertificateNumber) == 68,
              "blacklist condition layout");
static_assert(sizeof(ZOLT_BLIST_RECORD) == 176 && offsetof(ZOLT_BLIST_RECORD, bySex) == 16 &&
              offsetof(ZOLT_BLIST_RECORD, sName) == 28 && offsetof(ZOLT_BLIST_RECORD, wNationality) == 60 &&
              offsetof(ZOLT_BLIST_RECORD, sCertificateNumber) == 72 && offsetof(ZOLT_BLIST_RECORD, sRemark) == 124,
              "blacklist record layout");
static_assert(offsetof(ZOLT_BLIST_RECORD, sCertificateNumber) - offsetof(ZOLT_BLIST_RECORD, bySex) ==
                  offsetof(ZOLT_PERSON_INFO, sCertificateNumber),
              "the person block lines up with the blacklist record");
static_assert(offsetof(ZOLT_BLIST_FIND_COND, byListType) + 4 == offsetof(ZOLT_BLIST_RECORD, byListType) &&
                  offsetof(ZOLT_BLIST_FIND_COND, sCertificateNumber) + 4 == offsetof(ZOLT_BLIST_RECORD, sCertificateNumber),
              "the condition lines up with the record from its offset 8");
static_assert(offsetof(ZOLT_FACE_PIC_MODEL, byRes) == 8 && offsetof(ZOLT_BLIST_PICTURE, dwPicNum) == 4 &&
              offsetof(ZOLT_BLIST_ADD_PARAM, dwPicNum) == 180 && offsetof(ZOLT_BLIST_ADD_PARAM, struPic) == 184 &&
              offsetof(ZOLT_BLIST_FAST_ADD_PARAM, dwPicLen) == 180,
              "blacklist registration layouts");
static_assert(sizeof(ZOLT_FACE_MATCH_FIND_COND) == 64 && offsetof(ZOLT_FACE_MATCH_FIND_COND, struStopTime) == 28,
              "history condition layout");
static_assert(sizeof(ZOLT_FACE_MATCH_ALARM) == 448 && offsetof(ZOLT_FACE_MATCH_ALARM, dwAbsTime) == 12 &&
              offsetof(ZOLT_FACE_MATCH_ALARM, dwSnapFacePicID) == 16 && offsetof(ZOLT_FACE_MATCH_ALARM, dwRegisterID) == 192 &&
              offsetof(ZOLT_FACE_MATCH_ALARM, byListType) == 200 && offsetof(ZOLT_FACE_MATCH_ALARM, struPerson) == 204 &&
              offsetof(ZOLT_FACE_MATCH_ALARM, dwBlackListPicID) == 364,
              "match history record layout");
static_assert(sizeof(ZOLT_FACE_MATCH_PIC_COND) == 36 && offsetof(ZOLT_FACE_MATCH_PIC, dwBlackListPicLen) == 8,
              "match picture layouts");
static_assert(sizeof(ZOLT_PICTURE_MODEL_COND) == 44 && sizeof(ZOLT_ADV_SNAPPIC_FIND_COND) == 124 &&
              offsetof(ZOLT_ADV_SNAPPIC_FIND_COND, bySimilarity) == 52 && offsetof(ZOLT_ADV_SNAPPIC_FIND_COND, dwMode) == 76 &&
              offsetof(ZOLT_ADV_SNAPPIC_FIND_COND, uCond) == 80,
              "search by picture condition layout");
static_assert(sizeof(ZOLT_SNAPPIC_RESULT) == 6196 && offsetof(ZOLT_SNAPPIC_RESULT, struSnapTime) == 8 &&
              offsetof(ZOLT_SNAPPIC_RESULT, dwSimilarity) == 32 && offsetof(ZOLT_SNAPPIC_RESULT, byFacePic) == 52,
              "capture search result layout");
static_assert(offsetof(ZOLT_DETECT_IMAGE_COND, dwPointNum) == 64 && offsetof(ZOLT_DETECT_IMAGE_COND, fPoints) == 68 &&
              offsetof(ZOLT_DETECT_IMAGE_COND, dwWidth) == 148 && offsetof(ZOLT_DETECT_IMAGE_COND, dwPicLen) == 156,
              "detection condition layout");
static_assert(offsetof(ZOLT_DETECT_IMAGE_RESULT, dwPicID) == 4 && offsetof(ZOLT_DETECT_IMAGE_RESULT, dwFaceNum) == 28 &&
              offsetof(ZOLT_DETECT_IMAGE_RESULT, struFace) == 32 && offsetof(ZOLT_DETECT_FACE, struFaceRect) == 8,
              "detection result layout");
// Every public structure keeps its size while the library's version stays: a caller built against
// an earlier header passes and takes them by that size (a new field goes into a reserve).
static_assert(sizeof(ZOLT_FRECT) == 16 && sizeof(ZOLT_FACESNAP_RESULT) == 296 && sizeof(ZOLT_FACESNAP_MATCH_ALARM) == 408,
              "alarm record sizes");
static_assert(sizeof(ZOLT_ALARM_DISCARD) == 32 && sizeof(ZOLT_ALARM_CLOSE_COUNT) == 32 && sizeof(ZOLT_ALARM_BACKLOG) == 32,
              "alarm channel record sizes");
static_assert(sizeof(ZOLT_CLIENTINFO) == 24, "live view parameters are 24 bytes");
static_assert(sizeof(ZOLT_FACE_PIC_MODEL) == 48 && sizeof(ZOLT_BLIST_PICTURE) == 512 &&
                  sizeof(ZOLT_BLIST_ADD_PARAM) == 704 && sizeof(ZOLT_BLIST_FAST_ADD_PARAM) == 320,
              "blacklist registration sizes");
static_assert(sizeof(ZOLT_FACE_MATCH_PIC) == 48, "match pictures are 48 bytes");
static_assert(sizeof(ZOLT_DETECT_IMAGE_COND) == 192 && sizeof(ZOLT_DETECT_FACE) == 56 &&
                  sizeof(ZOLT_DETECT_IMAGE_RESULT) == 1712,
              "detection sizes");
#endif

#endif /* TELVANE_H */
