/*
 * Answers what the bound device and channel can do, mostly by looking up type numbers and ability
 * bytes in the shared globals, and holds the helpers for stream size, fixed text fields and
 * control block entries. The globals have to be filled for the current channel before the
 * functions without a type argument are asked. The two resolution readers leave their result in
 * g_nStreamWidth and g_nStreamHeight.
 */
#include "Predicates.h"
#include "RsGlobals.h"

#include <vplat/text.h>

#include <QDebug>
#include <cstring>
#include <initializer_list>

namespace {
bool OneOf(std::uint32_t v, std::initializer_list<std::uint32_t> set)
{
    for (std::uint32_t s : set)
        if (s == v)
            return true;
    return false;
}
} // namespace

bool IsBehaviorDevice(std::uint32_t t)
{
    return OneOf(t, {30, 60, 61, 62, 63, 65, 66, 67, 68, 69, 93, 94, 111, 115, 171, 172, 175, 178});
}
bool IsAnalyserServer(std::uint32_t t) { return t == 64 || t == 124; }
bool IsBehaviorAnalyser(std::uint32_t t) { return t == 64; }
bool IsStreamSourceDevice(std::uint32_t t) { return OneOf(t, {111, 115, 124, 177, 178}); }
// Type 62 qualifies by itself; types 65, 68 and 175 also need bit 0x200 in the ability flags.
bool IsLFTrackDevice(std::uint32_t t)
{
    return t == 62 || (OneOf(t, {65, 68, 175}) && (g_dwVcaAbilityFlags & 0x200));
}
bool IsPeopleCountDevice(std::uint32_t t) { return t == 110; }
bool IsPtzDomeDevice(std::uint32_t t) { return OneOf(t, {40, 42, 43}); }
bool IsAtmDevice(std::uint32_t t) { return OneOf(t, {61, 67, 93, 94, 171, 172, 178}); }
bool IsKestrelSmartDvr(std::uint32_t t) { return t == 65 || t == 68; }
bool IsCifOnlyAtmDevice(std::uint32_t t) { return t == 93 || t == 94; }

// The channel's ability bit is required first. An ATM type then passes only in mode 1, and types
// 177 and 110 are refused even with the bit set.
bool IsSupportCalibration()
{
    if (!(g_byChanVcaAbility[10] & 1))
        return false;
    if (IsAtmDevice(g_dwDevType) && g_nVcaMode != 1)
        return false;
    return g_dwDevType != 177 && g_dwDevType != 110;
}

bool IsAtmFaceMode()
{
    return OneOf(g_dwDevType, {67, 93, 94, 171, 172, 178}) && g_nVcaMode == 2;
}
bool IsAtmPanelChannel() { return g_nVcaType == 5 && g_nVcaMode == 0; }
bool IsAtmFaceChannel() { return g_nVcaType == 5 && g_nVcaMode == 2; }
bool IsSupportPicStore() { return OneOf(g_dwDevType, {67, 171, 172}) && g_byVcaAbility[9] != 0; }

// The order decides: the type number is tested before ability byte 13, so type 115 gives 8 even
// with that byte set, while a type not listed gives 9 with it and 3 without.
int ExpectVcaType()
{
    const std::uint32_t t = g_dwDevType;
    if (OneOf(t, {61, 66, 67, 93, 94, 171, 172, 178}))
        return 5;
    if (t == 110)
        return 6;
    if (t == 114)
        return 7;
    if (t == 115)
        return 8;
    if (t == 177 || g_byVcaAbility[13])
        return 9;
    return 3;
}

void ResolutionOfCode(int code, int& w, int& h)
{
    struct Size {
        int code, w, h;
    };
    static const Size kSizes[] = {
        {0, 528, 384},   {1, 352, 288},    {2, 176, 144},   {3, 704, 576},    {4, 704, 288},
        {16, 640, 480},  {17, 1600, 1200}, {18, 800, 600},  {19, 1280, 720},  {20, 1024, 768},
        {21, 1600, 912}, {22, 1280, 1024}, {27, 1920, 1080}, {28, 2560, 1920}, {29, 1600, 304},
        {30, 2048, 1536}, {31, 2448, 2048}, {32, 2448, 1200}, {33, 2448, 800},
    };
    for (const Size& s : kSizes) {
        if (s.code == code) {
            w = s.w;
            h = s.h;
            return;
        }
    }
    w = 352;
    h = 288;
}

// Byte 5 of the block is the resolution code; 19, for example, sets 1280 x 720. A failed read sets
// 352 x 288, so no size of an earlier channel remains.
void GetMainStreamResolution(std::int32_t login, int channel)
{
    std::uint8_t block[116]{};
    std::uint32_t returned = 0;
    if (!ZOLT_GetDVRConfig(login, 1040, channel, block, sizeof block, &returned)) {
        g_nStreamWidth = 352;
        g_nStreamHeight = 288;
        return;
    }
    ResolutionOfCode(block[5], g_nStreamWidth, g_nStreamHeight);
}

void GetStreamSrcResolution(const std::uint8_t* cfg)
{
    if (!cfg)
        return;
    // Each buffer is one byte longer than its field, so a completely filled field still ends in a
    // NUL. The device block starts at 224 within cfg, which puts the port at 224 + 144 = 368 and
    // the channel at 370.
    char ip[17]{}, user[33]{}, pwd[17]{};
    std::memcpy(ip, cfg + 224, 16);
    std::memcpy(user, cfg + 444, 32);
    std::memcpy(pwd, cfg + 476, 16);
    std::uint16_t port = std::uint16_t(cfg[368] | (cfg[369] << 8));
    int chan = cfg[370];
    if (port == 0)
        port = 8000;
    if (chan == 0)
        chan = 1;
    CDeviceInfo info{};
    // A failed login leaves the stream size as it was, unlike a failed read after it.
    const std::int32_t login = ZOLT_Login_V30(ip, port, user, pwd, &info);
    if (login < 0)
        return;
    GetMainStreamResolution(login, chan);
    ZOLT_Logout_V30(login);
}

std::size_t charlen_s(const char* p, std::size_t fieldLen)
{
    if (!p || fieldLen == 0)
        return 0;
    const void* nul = std::memchr(p, 0, fieldLen);
    return nul ? std::size_t(static_cast<const char*>(nul) - p) : fieldLen;
}

void chartostr_s(QString& result, const char* p, std::size_t fieldLen)
{
    if (!p) {
        result.clear();
        return;
    }
    result = vtext::FromGbk(p, charlen_s(p, fieldLen));
}

QString& GetWeekdayText(QString& result, int day)
{
    if (day >= 0 && day <= 6)
        result = RsText(431 + day);
    else
        result.clear();
    return result;
}

void OutputDebugTrace(const QString& text)
{
    qDebug().noquote() << "[Rulesmith]" << text;
}

// With start channel 1, 14 analog channels and IP channels from 33, channel 3 gets entry 2 and
// channel 34 gets 14 + 1 = 15. Channel 35 would get 16, past the last entry, and yields -1.
int VcaCtrlIndex(const CDeviceInfo& dev, int channel)
{
    int index = -1;
    if (channel >= dev.byStartChan && channel < dev.byStartChan + dev.byChanNum)
        index = channel - dev.byStartChan;
    else if (channel >= g_nStartIPChan && channel < g_nStartIPChan + dev.byIPChanNum)
        index = dev.byChanNum + (channel - g_nStartIPChan);
    return index < kVcaCtrlEntries ? index : -1;
}
