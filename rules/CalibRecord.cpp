/*
 * Converts the calibration block between its percent editing form and its fractional wire form,
 * and moves it to and from the device. A read fills a local block and scales its horizon before
 * handing it out. A write sends a converted copy and orders the vertical lines of the editing copy
 * alike, so both run the same way afterwards.
 */
#include "CalibRecord.h"
#include "Predicates.h"

#include "telvane.h"

#include <utility>

namespace calib {

bool IsIndoorType(std::uint32_t devType)
{
    return IsAtmDevice(devType);
}

void ToPercent(VcaCalibration& c, std::uint32_t devType)
{
    // The place follows the device type, not byMode; a fraction of 0.35 there becomes 35.
    const int at = IsIndoorType(devType) ? kIndoorHorizon : kLineHorizon;
    SetF(c, at, GetF(c, at) * 100.f);
}

void OrderEndPoints(VcaCalibration& c, int mode)
{
    const std::uint32_t n = Count(c);
    if (mode == 3) {
        // The count may come from the device, so it is capped before it serves as an index.
        for (int i = 0; i < int(std::min<std::uint32_t>(n, kMaxGroups)); ++i) {
            VcaIndoorCalib g = Group(c, i);
            if (g.Line.byType == 0 && g.Line.End.fY <= g.Line.Start.fY) {
                std::swap(g.Line.Start, g.Line.End);
                SetGroup(c, i, g);
            }
        }
        return;
    }
    for (int i = 0; i < int(std::min<std::uint32_t>(n, kMaxLines)); ++i) {
        VcaCalibLine l = Line(c, i);
        if (l.byType == 0 && l.End.fY <= l.Start.fY) {
            std::swap(l.Start, l.End);
            SetLine(c, i, l);
        }
    }
}

VcaCalibration ToWire(const VcaCalibration& edit, int mode)
{
    VcaCalibration w = edit;
    if (mode == 3) {
        SetF(w, kIndoorHorizon, GetF(w, kIndoorHorizon) / 100.f);
        w.byMode = 3;
    } else {
        // The tiny addition keeps a horizon of 0 from going out as exactly zero.
        SetF(w, kLineHorizon, GetF(w, kLineHorizon) * 0.01f + 1e-7f);
        w.byMode = 2;
    }
    OrderEndPoints(w, mode);
    return w;
}

bool Read(std::int32_t login, int channel, std::uint32_t devType, VcaCalibration& out, std::uint32_t& error)
{
    VcaCalibration buf{};
    std::uint32_t got = 0;
    // On failure `out` keeps its former content.
    if (!ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_CALIBRATION, channel, &buf, sizeof buf, &got)) {
        error = ZOLT_GetLastError();
        return false;
    }
    ToPercent(buf, devType);
    out = buf;
    return true;
}

bool Write(std::int32_t login, int channel, VcaCalibration& edit, int mode, std::uint32_t& error)
{
    // The conversion works on a copy, so the percent of the editing copy never drifts.
    const VcaCalibration wire = ToWire(edit, mode);
    edit.byMode = std::uint8_t(mode == 3 ? 3 : 2);
    OrderEndPoints(edit, mode);
    if (!ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_CALIBRATION, channel, &wire, sizeof wire)) {
        error = ZOLT_GetLastError();
        return false;
    }
    return true;
}

} // namespace calib
