// The analysis server's channel model (device type 124).
#include "ChanIntelCfg.h"
#include "ChanIntelCfgIo.h"
#include "Predicates.h"

#include <QPainter>
#include <cstring>

using namespace chanio;

// The fixed-length field is converted to text first, so the search compares characters and not raw
// bytes. An empty name passes.
bool chanio::NameHasBadChar(const char* field, std::size_t len)
{
    QString name;
    chartostr_s(name, field, len);
    for (QChar c : BadNameChars())
        if (name.contains(c))
            return true;
    return false;
}

// The table lists the event types whose shape is a polygon. Types 1 and 1024 are absent because
// their shape is a line. The second argument is not used, and callers must be ready for a null
// result.
VcaPolygon* CSentraxChanIntelCfg::GetRulePolygon(int rule, int)
{
    static const std::uint32_t kAreaTypes[] = {2,    4,    8,      16,     32,          64,         128,
                                               256,  512,  2048,   4096,   8192,        0x4000,     0x40000000u,
                                               0x80000000u};
    return PolygonOfType(Rule(rule), kAreaTypes);
}

void CSentraxChanIntelCfg::OnBnClickedBtnDrawrectangle(int rule, int flag, int daySeg)
{
    m_drawFigure.OnBnClickedBtnDrawrectangle(flag, GetRulePolygon(rule, daySeg));
}

void CSentraxChanIntelCfg::OnLButtonDownDrawLine(int x, int y, int rule, int daySeg)
{
    m_drawFigure.OnLButtonDownDrawLine(x, y, RuleLine(rule, daySeg));
}

// Level 2 applies from analytics version 2.7.0 on, level 0 before it.
int CSentraxChanIntelCfg::SizeFilterModeLevel()
{
    return VersionAtLeast(g_strVcaVersion, "2.7.0") ? 2 : 0;
}

// Clears the working data, then reads block after block and returns a code for the step that
// failed. The control block comes first because its type and mode decide which other blocks are
// needed. Each backup is taken right after its own read, so after an early return the blocks not
// yet reached are zero in both copies.
int CSentraxChanIntelCfg::LoadCfg()
{
    if (m_lLoginID < 0 || m_nChannel < 0)
        return LOAD_NO_LOGIN;
    std::memset(&m_ctrlCfg, 0, sizeof m_ctrlCfg);
    std::memset(&m_dayRuleCfg, 0, sizeof m_dayRuleCfg);
    std::memset(&m_dayRuleCfgBak, 0, sizeof m_dayRuleCfgBak);
    std::memset(m_streamPlan, 0, sizeof m_streamPlan);
    std::memset(m_streamPlanBak, 0, sizeof m_streamPlanBak);
    std::memset(&m_dayEnterCfg, 0, sizeof m_dayEnterCfg);
    std::memset(&m_dayEnterCfgBak, 0, sizeof m_dayEnterCfgBak);
    std::memset(&m_dayMaskCfg, 0, sizeof m_dayMaskCfg);
    std::memset(&m_dayMaskCfgBak, 0, sizeof m_dayMaskCfgBak);
    std::memset(&m_srvRuleCfg, 0, sizeof m_srvRuleCfg);
    std::memset(&m_srvRuleCfgBak, 0, sizeof m_srvRuleCfgBak);
    std::memset(m_streamSrc, 0, sizeof m_streamSrc);
    std::memset(m_streamSrcBak, 0, sizeof m_streamSrcBak);
    std::memset(&m_enterRegion, 0, sizeof m_enterRegion);
    std::memset(&m_enterRegionBak, 0, sizeof m_enterRegionBak);
    std::memset(&m_maskList, 0, sizeof m_maskList);
    std::memset(&m_maskListBak, 0, sizeof m_maskListBak);
    if (!ReadBlock(m_lLoginID, 165, m_nChannel, m_ctrlCfg))
        return LOAD_CTRL;
    VcaCtrlInfo* ctrl = CtrlInfo();
    // Analytics switched off ends the load before the type and the control backup are updated.
    if (!ctrl || !ctrl->Enable)
        return LOAD_VCA_OFF;
    m_ctrlCfgBak = m_ctrlCfg;
    m_byVcaType = ctrl->VcaType;
    m_byAtm = m_byVcaType == 5 ? 1 : 0;
    RefillSizeFilterModes();
    if (m_byAtm) {
        // The enter region belongs to mode 0 only; SaveRuleCfg uses the same condition to write it
        // back.
        if (ctrl->Mode == 0) {
            if (!ReadBlock(m_lLoginID, 169, m_nChannel, m_enterRegion)) {
                // Zeroing after a failed read makes sure no enabled region is left for DrawRules
                // to paint.
                std::memset(&m_enterRegion, 0, sizeof m_enterRegion);
                return LOAD_ENTER;
            }
            m_enterRegionBak = m_enterRegion;
        }
        if (!ReadBlock(m_lLoginID, 167, m_nChannel, m_maskList)) {
            std::memset(&m_maskList, 0, sizeof m_maskList);
            return LOAD_MASK;
        }
        m_maskListBak = m_maskList;
    }
    // Calibration needs the mask list too, whatever the analytics type.
    if (IsSupportCalibration()) {
        if (!ReadBlock(m_lLoginID, 167, m_nChannel, m_maskList)) {
            std::memset(&m_maskList, 0, sizeof m_maskList);
            return LOAD_MASK;
        }
        m_maskListBak = m_maskList;
    }
    std::uint8_t out[20]{};
    // The request carries the analytics type in its first byte, so the ability returned is the one
    // for that type. The ability bits are then taken from bytes 4 to 7 of the reply.
    const std::uint8_t in[4] = {m_byVcaType, 0, 0, 0};
    if (!rsdev::GetDeviceAbility(m_lLoginID, 272, in, sizeof in, out, sizeof out))
        return LOAD_ABILITY;
    std::memcpy(&m_dwVcaAbility, out + 4, 4);
    std::uint32_t returned = 0;
    if (!ZOLT_GetDVRConfig(m_lLoginID, 187, m_nChannel, m_streamSrc, sizeof m_streamSrc, &returned))
        return LOAD_STREAM;
    if (m_streamSrc[370] == 0)
        m_streamSrc[370] = 1;
    // Both bytes zero means the value is unset. The default goes in low byte first: 8000 is
    // 0x1F40, so byte 368 gets 0x40 and byte 369 gets 0x1F. The 554 below is 0x022A and is stored
    // as 0x2A, 0x02.
    if (m_streamSrc[368] == 0 && m_streamSrc[369] == 0) {
        m_streamSrc[368] = 8000 & 0xFF;
        m_streamSrc[369] = 8000 >> 8;
    }
    if (m_streamSrc[152] == 0 && m_streamSrc[153] == 0) {
        m_streamSrc[152] = 554 & 0xFF;
        m_streamSrc[153] = 554 >> 8;
    }
    // The backup is taken after the defaults are filled in, so they do not show up as a difference
    // between the two copies.
    std::memcpy(m_streamSrcBak, m_streamSrc, sizeof m_streamSrc);
    if (!ReadBlock(m_lLoginID, 153, m_nChannel, m_srvRuleCfg))
        return LOAD_RULES;
    m_srvRuleCfgBak = m_srvRuleCfg;
    return LOAD_OK;
}

void CSentraxChanIntelCfg::DrawRules(QPainter& p, int)
{
    const bool masks = m_byAtm || IsSupportCalibration();
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule& r = m_srvRuleCfg.Rules[i];
        if (!r.Enable)
            continue;
        const bool current = i == m_nCurRule;
        // Filters of mode 1 are not drawn; they are the ones CheckAllServer accepts only with a
        // calibration on the device.
        if (r.SizeFilter.Active && r.SizeFilter.Mode != 1)
            m_drawFigure.DrawSizeFilter(p, i, &r.SizeFilter, current);
        if (masks)
            for (int j = 0; j < kMaxMaskRegions; ++j)
                if (m_maskList.Regions[j].Enable)
                    m_drawFigure.DrawMaskRegion(p, j, &m_maskList.Regions[j].Polygon, j == m_nCurMask);
        if (r.EventType == 1) {
            m_drawFigure.DrawLine(p, i, r.Line(), current);
        } else if (r.EventType == 1024) {
            m_drawFigure.DrawEventLine(p, i, r.Line(), 1024, current);
        } else {
            // The enter region accompanies only the two highest event types, and only while it is
            // enabled.
            if (m_enterRegion.Enable && (r.EventType == 0x40000000u || r.EventType == 0x80000000u))
                m_drawFigure.DrawEnterRegion(p, 0, &m_enterRegion.Polygon);
            // An event type missing from the polygon table gives null and draws no rule region.
            if (VcaPolygon* poly = GetRulePolygon(i))
                m_drawFigure.DrawRuleRegion(p, i, poly, current);
        }
    }
}

// Every check of a save, before anything is written.
bool CSentraxChanIntelCfg::CheckAllServer()
{
    // The checks stop at the first refusal, and messages count rules and regions from 1. This is
    // more than a test: the ATM and mask steps further down also change the data that SaveRuleCfg
    // then writes.
    VcaRuleCfg& cfg = m_srvRuleCfg;
    auto refuse = [](int id, int rule) {
        AfxMessageBox(RsText(id).replace(QLatin1String("%d"), QString::number(rule)));
        return false;
    };
    for (int i = 0; i < kMaxRules; ++i)
        if (cfg.Rules[i].Enable && !CheckSizeFilter(&cfg.Rules[i].SizeFilter, i + 1))
            return false;
    // One calibration query serves all rules, so only the last enabled rule with an active mode 1
    // filter is remembered. If the rules at index 0 and 3 both use it, the message names rule 4.
    int actual = -1;
    for (int i = 0; i < kMaxRules; ++i) {
        const VcaRule& r = cfg.Rules[i];
        if (r.Enable && r.SizeFilter.Active && r.SizeFilter.Mode == 1)
            actual = i;
    }
    if (actual >= 0) {
        std::uint8_t calib[260]{};
        std::uint32_t returned = 0;
        // A failed read and a zero in byte 4 are refused alike.
        if (!ZOLT_GetDVRConfig(m_lLoginID, 183, m_nChannel, calib, sizeof calib, &returned) || calib[4] == 0)
            return refuse(2181, actual + 1);
    }
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule& r = cfg.Rules[i];
        // Only a line whose two ends are exactly equal is refused, which includes one whose points
        // are all still zero.
        if (r.Enable && (r.EventType == 1 || r.EventType == 1024) && r.Line()->Start.fX == r.Line()->End.fX &&
            r.Line()->Start.fY == r.Line()->End.fY)
            return refuse(1662, i + 1);
    }
    for (int i = 0; i < kMaxRules; ++i) {
        const VcaRule& r = cfg.Rules[i];
        if (!r.Enable || r.EventType == 1 || r.EventType == 1024)
            continue;
        VcaPolygon* p = GetRulePolygon(i);
        // A null polygon is refused as well, so an enabled rule must have either a line type or a
        // type from the polygon table.
        if (!p || p->PointNum < 3 || p->PointNum > std::uint32_t(kMaxPolygonPoints))
            return refuse(2236, i + 1);
    }
    // Disabled rules are checked too, since the whole rule block is written at once.
    for (int i = 0; i < kMaxRules; ++i) {
        if (NameHasBadChar(cfg.Rules[i].RuleName, kRuleNameLen)) {
            AfxMessageBox(QStringLiteral("规则%1名称中不能包含以下字符: %2").arg(i + 1).arg(BadNameChars()));
            return false;
        }
    }
    if (!CheckRuleDuration(&cfg, m_dwDevType))
        return false;
    if (m_byAtm) {
        // An unfinished region is switched off first, so that the test below treats it as missing.
        // In mode 0 an enabled region is required as soon as one rule is enabled.
        if (PointCount(m_enterRegion.Polygon) < 3)
            m_enterRegion.Enable = 0;
        bool anyRule = false;
        for (const VcaRule& r : cfg.Rules)
            anyRule = anyRule || r.Enable;
        const VcaCtrlInfo* ctrl = CtrlInfo();
        if (anyRule && ctrl && ctrl->Mode == 0 && !m_enterRegion.Enable) {
            AfxMessageBox(RsText(2237));
            return false;
        }
    }
    if (m_byAtm || IsSupportCalibration()) {
        // A mask region with more points than a polygon holds is refused; one still being drawn
        // (fewer than 3 points) is cleared.
        for (int j = 0; j < kMaxMaskRegions; ++j) {
            if (MaskOverfull(m_maskList.Regions[j])) {
                AfxMessageBox(QStringLiteral("第%1个屏蔽区域多边形绘制不合理！").arg(j + 1));
                return false;
            }
        }
        // Clearing waits until every region has passed the point limit, so a refusal above leaves
        // all masks untouched.
        for (VcaMaskRegion& m : m_maskList.Regions)
            if (m.Polygon.PointNum < 3)
                std::memset(&m, 0, sizeof m);
    }
    return true;
}

// Writes the control block, enter region, masks and rules in that order, and stops at the first
// failure. Each backup is renewed right after its own write. If the masks fail, the control block
// and enter region already written stay on the device, and RestoreCfg returns to them instead of
// to the older values.
std::uint8_t CSentraxChanIntelCfg::SaveRuleCfg()
{
    if (!CheckAllServer())
        return 0;
    const VcaCtrlInfo* ctrl = CtrlInfo();
    if (m_byAtm) {
        if (!WriteBlock(m_lLoginID, 164, m_nChannel, m_ctrlCfg)) {
            ShowTextAndDeviceError(RsText(1882));
            return 0;
        }
        m_ctrlCfgBak = m_ctrlCfg;
        if (ctrl && ctrl->Mode == 0) {
            if (!WriteBlock(m_lLoginID, 168, m_nChannel, m_enterRegion)) {
                ShowTextAndDeviceError(RsText(2176));
                return 0;
            }
            m_enterRegionBak = m_enterRegion;
        }
    }
    if (m_byAtm || IsSupportCalibration()) {
        if (!WriteBlock(m_lLoginID, 166, m_nChannel, m_maskList)) {
            ShowDeviceError();
            return 0;
        }
        m_maskListBak = m_maskList;
    }
    if (!WriteBlock(m_lLoginID, 152, m_nChannel, m_srvRuleCfg)) {
        ShowTextAndDeviceError(RsText(2179));
        return 0;
    }
    m_srvRuleCfgBak = m_srvRuleCfg;
    return 1;
}

// Works in memory only and sends nothing to the device. It brings back what was last loaded or
// successfully written, block by block.
std::uint8_t CSentraxChanIntelCfg::RestoreCfg()
{
    m_ctrlCfg = m_ctrlCfgBak;
    m_srvRuleCfg = m_srvRuleCfgBak;
    m_enterRegion = m_enterRegionBak;
    m_maskList = m_maskListBak;
    return 1;
}
