// Device-type predicates and channel facts: which pages, blocks and rules fit the bound device,
// the analytics type a device expects, main-stream sizes and small text helpers.
#pragma once
#include "RsGlobals.h"

#include <QString>
#include <cstddef>
#include <cstdint>

bool IsBehaviorDevice(std::uint32_t type);
bool IsAnalyserServer(std::uint32_t type);
bool IsBehaviorAnalyser(std::uint32_t type);
bool IsStreamSourceDevice(std::uint32_t type);
bool IsLFTrackDevice(std::uint32_t type);
bool IsPeopleCountDevice(std::uint32_t type);
bool IsPtzDomeDevice(std::uint32_t type);
bool IsAtmDevice(std::uint32_t type);
bool IsKestrelSmartDvr(std::uint32_t type);
bool IsCifOnlyAtmDevice(std::uint32_t type);
bool IsSupportCalibration();
bool IsAtmFaceMode();
bool IsAtmPanelChannel();
bool IsAtmFaceChannel();
bool IsSupportPicStore();

// The analytics type a channel of the bound device must run.
int ExpectVcaType();

// The entries of the analytics control block (commands 165 / 164).
constexpr int kVcaCtrlEntries = 16;
// Where a channel's entry lies in the analytics control block: the device's analog channels from its
// start channel (byte 53, as many as byte 52) take the first entries, its IP channels from
// g_nStartIPChan (as many as byte 55) the next ones. -1 for a channel the device does not have and
// for one past the last entry.
int VcaCtrlIndex(const CDeviceInfo& dev, int channel);

// Picture size of a main-stream resolution code (352 x 288 for unknown codes).
void ResolutionOfCode(int code, int& width, int& height);
// Reads block 1040 of the channel and sets g_nStreamWidth / g_nStreamHeight.
void GetMainStreamResolution(std::int32_t login, int channel);
// The same through a login to the stream source named in a 492-byte stream-source block.
void GetStreamSrcResolution(const std::uint8_t* streamSrcCfg);

// Length of a fixed field up to its first NUL (the field length when there is none).
std::size_t charlen_s(const char* p, std::size_t fieldLen);
// A fixed GBK field as text.
void chartostr_s(QString& result, const char* p, std::size_t fieldLen);

// Texts 431 (Monday) .. 437 (Sunday); empty for other days.
QString& GetWeekdayText(QString& result, int day);

void OutputDebugTrace(const QString& text);

// Compares analytics versions as the library does: as text, character by character.
inline bool VersionAtLeast(const QString& version, const char* fixed)
{
    return QString::compare(version, QLatin1String(fixed), Qt::CaseSensitive) >= 0;
}
