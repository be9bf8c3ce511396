/*
 * Defines the state shared by the whole library with its values before a login, and turns text ids
 * into strings. Handles and numbers that start at -1 have no value yet.
 */
#include "RsGlobals.h"

#include <atomic>

#include <vplat/text.h>

#include <cstring>

// Construction order is the order below.
CQmrStrSrc g_QmrStrSrc;
CDeviceLoginInfo g_struLoginInfo = DefaultLoginInfo();
StreamSrcTable g_struStreamSrcTable;
QString g_strVcaVersion;
QString g_strVcaBuild;
CDeviceLoginInfo g_struStreamDevLogin = DefaultLoginInfo();

CIChanCfgDlg* g_pChanCfgDlg = nullptr;
CRulesmithDlg* g_pRulesmithDlg = nullptr;
bool g_bWndCreated = false;
bool g_bOtherLang = false;
bool g_bSdkInit = false;
std::int32_t g_lLoginID = -1;
CDeviceInfo g_struDeviceInfo{};
std::uint32_t g_dwDevType = 0;
std::uint32_t g_nChanCount = 0;
std::uint8_t g_byVcaAbility[44]{};
std::uint8_t g_byChanVcaAbility[20]{};
std::uint32_t g_dwVcaAbilityFlags = 0;
int g_nVcaType = -1;
int g_nVcaMode = -1;
int g_nStreamWidth = 352;
int g_nStreamHeight = 288;
std::int32_t g_lStreamDevLoginID = -1;
int g_nStreamDevChan = -1;
int g_nStartIPChan = 33;
bool g_bStreamDevSet = false;
std::uint8_t g_bShowRuleTab = 0;

StreamSrcTable::StreamSrcTable()
{
    Clear();
}

void StreamSrcTable::Clear()
{
    // Zeroing the whole object works because its members are plain numbers and character arrays; a
    // new member with a constructor would break it.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

CDeviceLoginInfo DefaultLoginInfo()
{
    CDeviceLoginInfo r;
    std::memset(&r, 0, sizeof r);
    r.wPort = 8000;
    return r;
}

namespace {
std::atomic<RsTextObserver> g_textObserver{nullptr};
}

void RsSetTextObserver(RsTextObserver observer)
{
    g_textObserver.store(observer);
}

QString RsText(std::uint32_t id)
{
    // One load into a local keeps the test and the call on the same pointer, even if the observer
    // is taken off in between.
    if (RsTextObserver observer = g_textObserver.load(std::memory_order_relaxed))
        observer(id);
    return vtext::FromGbk(g_QmrStrSrc.fGetString(id));
}
