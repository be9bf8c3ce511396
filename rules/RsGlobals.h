// Library-wide state of the rule library: the login of the configured device, its facts, the
// analytics version and abilities, the known stream sources and the text source. Written only on
// the host's UI thread.
#pragma once
#include "QmrStrSrc.h"
#include "rulesmith.h"
#include "telvane.h"

#include <vplat/wintypes.h>

#include <QString>
#include <cstddef>
#include <cstdint>

class CIChanCfgDlg;
class CRulesmithDlg;

using CDeviceInfo = ZOLT_DEVICEINFO_V30;

// Known stream sources (9252 bytes).
struct StreamSrcTable {
    StreamSrcTable();
    void Clear();

    std::int32_t nCount;
    std::int32_t nZero;
    char sAddress[120][16];
    std::uint8_t byType[120];     // 1 decoder, 2 encoder
    char sUser[120][32];
    char sPassword[120][16];
    std::uint8_t byChanNum[120];
    std::uint8_t byUnread[120];
    std::uint8_t byHD[120];       // 1 HD, else SD
    std::uint32_t dwPort[120];
    std::uint8_t byVGA[120];
    std::uint8_t byBNC[120];
    std::uint8_t byHDMI[120];
    std::uint8_t byDVI[120];
    std::uint8_t bySlot[120];
    std::uint8_t byDecoderData;
    std::uint8_t byRes[3];
};
static_assert(sizeof(StreamSrcTable) == 9252 && offsetof(StreamSrcTable, sAddress) == 8 &&
                  offsetof(StreamSrcTable, byType) == 1928 && offsetof(StreamSrcTable, sUser) == 2048 &&
                  offsetof(StreamSrcTable, sPassword) == 5888 && offsetof(StreamSrcTable, byChanNum) == 7808 &&
                  offsetof(StreamSrcTable, byUnread) == 7928 && offsetof(StreamSrcTable, byHD) == 8048 &&
                  offsetof(StreamSrcTable, dwPort) == 8168 && offsetof(StreamSrcTable, byVGA) == 8648 &&
                  offsetof(StreamSrcTable, byDVI) == 9008 && offsetof(StreamSrcTable, bySlot) == 9128 &&
                  offsetof(StreamSrcTable, byDecoderData) == 9248,
              "stream source table layout");

// Analytics version record of the device (20 bytes).
struct VcaVersion {
    std::uint16_t wMajor;
    std::uint16_t wMinor;
    std::uint16_t wRevision;
    std::uint16_t wRes;
    std::uint16_t wYear;
    std::uint8_t byMonth;
    std::uint8_t byDay;
    std::uint8_t byRes[8];
};
static_assert(sizeof(VcaVersion) == 20 && offsetof(VcaVersion, wYear) == 8 && offsetof(VcaVersion, byDay) == 11,
              "analytics version layout");

extern CQmrStrSrc g_QmrStrSrc;
extern CIChanCfgDlg* g_pChanCfgDlg;
extern CRulesmithDlg* g_pRulesmithDlg;
extern bool g_bWndCreated;
extern bool g_bOtherLang;
extern bool g_bSdkInit; // the library holds one reference of the device library
extern std::int32_t g_lLoginID;
extern CDeviceLoginInfo g_struLoginInfo;
extern CDeviceInfo g_struDeviceInfo;
extern std::uint32_t g_dwDevType;
extern std::uint32_t g_nChanCount;
extern QString g_strVcaVersion;
extern QString g_strVcaBuild;
extern std::uint8_t g_byVcaAbility[44];
extern std::uint8_t g_byChanVcaAbility[20];
extern std::uint32_t g_dwVcaAbilityFlags;
extern int g_nVcaType;
extern int g_nVcaMode;
extern int g_nStreamWidth;
extern int g_nStreamHeight;
extern std::int32_t g_lStreamDevLoginID;
extern CDeviceLoginInfo g_struStreamDevLogin;
extern int g_nStreamDevChan;
// First IP channel number of the bound device (block 1062; 33 when the device does not say).
extern int g_nStartIPChan;
extern bool g_bStreamDevSet;
extern std::uint8_t g_bShowRuleTab;
extern StreamSrcTable g_struStreamSrcTable;

// A default login record: empty texts, port 8000, zero integers.
CDeviceLoginInfo DefaultLoginInfo();

// The text of an id, copied at once.
QString RsText(std::uint32_t id);
// Watches the ids the library asks texts for (null: none). The table checks of the tests use it.
using RsTextObserver = void (*)(std::uint32_t id);
void RsSetTextObserver(RsTextObserver observer);

// Message flags of the library's boxes.
constexpr unsigned RS_MB_SKINNED = 0x10000000u;
constexpr unsigned RS_MB_WARNING = 0x40000000u;
// Shows a message as the library does (skinned box with RS_MB_SKINNED); returns 1 or 2 for the
// two-button forms, 1 for one button.
int AfxMessageBox(const QString& text, unsigned flags = RS_MB_SKINNED);
