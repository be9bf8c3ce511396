// Small helpers the channel models share: whole-block reads and writes, the device's error text
// in the library's message box, the rule-name check and the polygon a rule's event type edits.
#pragma once
#include "ErrorText.h"
#include "Predicates.h"
#include "RsDevCalls.h"
#include "RsGlobals.h"
#include "VcaRecords.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <iterator>

namespace chanio {

template <class T>
bool ReadBlock(std::int32_t login, std::uint32_t cmd, int channel, T& block)
{
    std::uint32_t returned = 0;
    return ZOLT_GetDVRConfig(login, cmd, channel, &block, sizeof block, &returned) != 0;
}

template <class T>
bool WriteBlock(std::int32_t login, std::uint32_t cmd, int channel, T& block)
{
    return ZOLT_SetDVRConfig(login, cmd, channel, &block, sizeof block) != 0;
}

inline void ShowDeviceError()
{
    AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
}

// "%s(%s)" of a library text and the device's error text.
inline void ShowTextAndDeviceError(const QString& text)
{
    AfxMessageBox(QStringLiteral("%1(%2)").arg(text, SdkErrorText(ZOLT_GetLastError())));
}

inline bool IsFaceEvent(std::uint32_t t)
{
    return t == 17 || t == 18 || t == 19 || t == 20 || t == 22 || t == 24 || t == 35;
}

// Characters a rule name may not hold.
inline const QString& BadNameChars()
{
    static const QString kBad = QStringLiteral("%'％\\/:*?\"<>|");
    return kBad;
}
bool NameHasBadChar(const char* field, std::size_t len);

// The polygon of a rule (VcaRule or VcaDayRule) whose event type is one of a model's area types;
// null for no rule, and null with a trace for any other type.
template <class Rule, std::size_t N>
VcaPolygon* PolygonOfType(Rule* r, const std::uint32_t (&areaTypes)[N])
{
    if (!r)
        return nullptr;
    if (std::find(std::begin(areaTypes), std::end(areaTypes), r->EventType) != std::end(areaTypes))
        return r->Polygon();
    OutputDebugTrace(QStringLiteral("switch to default!!!"));
    return nullptr;
}

// A mask region the device cannot take: more points than a polygon holds.
inline bool MaskOverfull(const VcaMaskRegion& m)
{
    return m.Polygon.PointNum > std::uint32_t(kMaxPolygonPoints);
}

} // namespace chanio
