// The behaviour analyser's channel model (device type 64): rules, enter regions and mask regions
// per day of the week and segment of the day.
#include "ChanIntelCfg.h"
#include "ChanIntelCfgIo.h"
#include "Predicates.h"

#include <QPainter>
#include <cstring>

using namespace chanio;

// Turns a combined day and segment key plus a rule number into the entry of the rule block.
// Returns null when either is out of range, and the helpers below pass that on as null or 0. The
// pointer leads into m_dayRuleCfg itself, so edits made through it are what SaveRuleCfg checks and
// writes.
VcaDayRule* CArdvekChanIntelCfg::DayRule(int rule, int daySeg)
{
    int d = 0, s = 0;
    if (rule < 0 || rule >= kMaxRules || !SplitDaySeg(daySeg, d, s))
        return nullptr;
    return &m_dayRuleCfg.Rules[d][s][rule];
}

// Unlike DayRule and MaskList this does not return null, so callers can use the result without a
// test.
VcaEnterRegion* CArdvekChanIntelCfg::EnterRegion(int daySeg)
{
    int d = 0, s = 0;
    if (!SplitDaySeg(daySeg, d, s))
        return &m_enterRegion; // a key out of range edits nothing of the day blocks
    return &m_dayEnterCfg.Regions[d][s];
}

// Gives the mask list of one day segment for editing in place, or null for a key out of range.
MaskRegionList* CArdvekChanIntelCfg::MaskList(int daySeg)
{
    int d = 0, s = 0;
    if (!SplitDaySeg(daySeg, d, s))
        return nullptr;
    return &m_dayMaskCfg.Lists[d][s];
}

VcaLine* CArdvekChanIntelCfg::RuleLine(int rule, int daySeg)
{
    VcaDayRule* r = DayRule(rule, daySeg);
    return r ? r->Line() : nullptr;
}

VcaSizeFilter* CArdvekChanIntelCfg::RuleSizeFilter(int rule, int daySeg)
{
    VcaDayRule* r = DayRule(rule, daySeg);
    return r ? &r->SizeFilter : nullptr;
}

// 0 stands for no such rule here; it is neither the line type 1 nor one of the area types in
// GetRulePolygon.
std::uint32_t CArdvekChanIntelCfg::RuleEventType(int rule, int daySeg)
{
    VcaDayRule* r = DayRule(rule, daySeg);
    return r ? r->EventType : 0;
}

// Passes on the event types whose figure is an area. Type 1 is missing because its figure is a
// line, reached through RuleLine. Callers must be ready for null, as DrawRules and CheckAllDays
// are. An area type added to the device has to be added here too, or its rules are neither drawn
// nor accepted on save.
VcaPolygon* CArdvekChanIntelCfg::GetRulePolygon(int rule, int daySeg)
{
    static const std::uint32_t kAreaTypes[] = {2,    4,    8,      16,          32,         64,        128,
                                               256,  4096, 8192,   0x4000,      0x40000000u, 0x80000000u};
    return PolygonOfType(DayRule(rule, daySeg), kAreaTypes);
}

void CArdvekChanIntelCfg::OnBnClickedBtnDrawrectangle(int rule, int flag, int daySeg)
{
    m_drawFigure.OnBnClickedBtnDrawrectangle(flag, GetRulePolygon(rule, daySeg));
}

void CArdvekChanIntelCfg::OnLButtonDownDrawLine(int x, int y, int rule, int daySeg)
{
    m_drawFigure.OnLButtonDownDrawLine(x, y, RuleLine(rule, daySeg));
}

// Stops a key out of range before the base class handles the click, since EnterRegion would answer
// such a key with m_enterRegion, which is not part of the day blocks.
void CArdvekChanIntelCfg::OnLButtonDownOnDrawEnterReg(int x, int y, int daySeg)
{
    int d = 0, s = 0;
    if (!SplitDaySeg(daySeg, d, s))
        return;
    CDVRChanIntelCfg::OnLButtonDownOnDrawEnterReg(x, y, daySeg);
}

// Reads the channel's blocks from the device one after another and returns the code of the first
// step that fails. The order matters: the control block decides whether analysis is on and which
// further blocks are read. A backup is taken after each successful read, and RestoreCfg later goes
// back to it.
int CArdvekChanIntelCfg::LoadCfg()
{
    if (m_lLoginID < 0 || m_nChannel < 0)
        return LOAD_NO_LOGIN;
    // Clears the working blocks first, so that a load that stops early does not leave the rules or
    // regions of an earlier load in place.
    std::memset(&m_ctrlCfg, 0, sizeof m_ctrlCfg);
    std::memset(&m_dayRuleCfg, 0, sizeof m_dayRuleCfg);
    std::memset(&m_dayRuleCfgBak, 0, sizeof m_dayRuleCfgBak);
    std::memset(m_streamPlan, 0, sizeof m_streamPlan);
    std::memset(m_streamPlanBak, 0, sizeof m_streamPlanBak);
    std::memset(&m_dayEnterCfg, 0, sizeof m_dayEnterCfg);
    std::memset(&m_dayEnterCfgBak, 0, sizeof m_dayEnterCfgBak);
    std::memset(&m_dayMaskCfg, 0, sizeof m_dayMaskCfg);
    std::memset(&m_dayMaskCfgBak, 0, sizeof m_dayMaskCfgBak);
    if (!ReadBlock(m_lLoginID, 165, m_nChannel, m_ctrlCfg))
        return LOAD_CTRL;
    VcaCtrlInfo* ctrl = CtrlInfo();
    if (!ctrl || !ctrl->Enable)
        return LOAD_VCA_OFF;
    m_ctrlCfgBak = m_ctrlCfg;
    m_byVcaType = ctrl->VcaType;
    // This flag decides whether the enter and mask regions take part at all: LoadCfg reads them,
    // DrawRules draws the masks, and CheckAllDays and SaveRuleCfg check and write them only when
    // it is set.
    m_byAtm = m_byVcaType == 5 ? 1 : 0;
    RefillSizeFilterModes();
    if (m_byAtm) {
        // The enter regions are exchanged with the device only in mode 0; SaveRuleCfg uses the
        // same condition for writing. In other modes the block stays zeroed from above.
        if (ctrl->Mode == 0) {
            if (!ReadBlock(m_lLoginID, 175, m_nChannel, m_dayEnterCfg)) {
                // A failed read may have filled part of the block, so it is cleared again before
                // leaving.
                std::memset(&m_dayEnterCfg, 0, sizeof m_dayEnterCfg);
                return LOAD_ENTER;
            }
            m_dayEnterCfgBak = m_dayEnterCfg;
        }
        if (!ReadBlock(m_lLoginID, 173, m_nChannel, m_dayMaskCfg)) {
            std::memset(&m_dayMaskCfg, 0, sizeof m_dayMaskCfg);
            return LOAD_MASK;
        }
        m_dayMaskCfgBak = m_dayMaskCfg;
    }
    std::uint8_t ability[44]{};
    // This query only has to succeed; its answer is not used further in the load.
    if (!rsdev::GetDeviceAbility(m_lLoginID, 256, nullptr, 0, ability, sizeof ability))
        return LOAD_ABILITY;
    std::uint32_t flags = 0;
    // Asks for the abilities of this analyser type in two variants and joins the answers with OR,
    // so a bit is set if either variant reports it. Answers of 1 and 4 give 5. One failed query
    // ends the load.
    for (std::uint8_t variant : {0, 1}) {
        std::uint8_t out[20]{};
        const std::uint8_t in[4] = {m_byVcaType, variant, 0, 0};
        if (!rsdev::GetDeviceAbility(m_lLoginID, 272, in, sizeof in, out, sizeof out))
            return LOAD_ABILITY;
        std::uint32_t f = 0;
        // The flags are the four bytes at offset 4 of the answer. Copying them avoids reading a
        // 32-bit value through a byte pointer.
        std::memcpy(&f, out + 4, 4);
        flags |= f;
    }
    m_dwVcaAbility = flags;
    std::uint32_t returned = 0;
    if (!ZOLT_GetDVRConfig(m_lLoginID, 163, m_nChannel, m_streamPlan, sizeof m_streamPlan, &returned))
        return LOAD_STREAM;
    std::memcpy(m_streamPlanBak, m_streamPlan, sizeof m_streamPlan);
    // The rules come last, so a failure here leaves the other blocks loaded and backed up.
    if (!ReadBlock(m_lLoginID, 177, m_nChannel, m_dayRuleCfg))
        return LOAD_RULES;
    m_dayRuleCfgBak = m_dayRuleCfg;
    return LOAD_OK;
}

// Draws the enabled rules of one day segment and marks the current one. A key out of range draws
// nothing.
void CArdvekChanIntelCfg::DrawRules(QPainter& p, int daySeg)
{
    int d = 0, s = 0;
    if (!SplitDaySeg(daySeg, d, s))
        return;
    MaskRegionList& masks = m_dayMaskCfg.Lists[d][s];
    VcaEnterRegion& enter = m_dayEnterCfg.Regions[d][s];
    for (int i = 0; i < kMaxRules; ++i) {
        VcaDayRule& r = m_dayRuleCfg.Rules[d][s][i];
        if (!r.Enable)
            continue;
        const bool current = i == m_nCurRule;
        if (r.SizeFilter.Active && r.SizeFilter.Mode != 1)
            m_drawFigure.DrawSizeFilter(p, i, &r.SizeFilter, current);
        // The masks are drawn from inside the rule loop, after the test for an enabled rule, so a
        // segment without enabled rules shows none.
        if (m_byAtm)
            for (int j = 0; j < kMaxMaskRegions; ++j)
                if (masks.Regions[j].Enable)
                    m_drawFigure.DrawMaskRegion(p, j, &masks.Regions[j].Polygon, j == m_nCurMask);
        if (r.EventType == 1) {
            m_drawFigure.DrawLine(p, i, r.Line(), current);
        } else {
            // The enter region is drawn only along with a rule of one of these two event types,
            // and only while the region itself is enabled.
            if (enter.Enable && (r.EventType == 0x40000000u || r.EventType == 0x80000000u))
                m_drawFigure.DrawEnterRegion(p, 0, &enter.Polygon);
            if (VcaPolygon* poly = GetRulePolygon(i, daySeg))
                m_drawFigure.DrawRuleRegion(p, i, poly, current);
        }
    }
}

// Every check of a save over all days, segments and rules, before anything is written.
bool CArdvekChanIntelCfg::CheckAllDays()
{
    // Shows the message with the day's name and the segment and rule counted from 1, then returns
    // false so that a check can report and leave in one statement. The texts go through UTF-8
    // because QString::asprintf expects that for %s.
    auto refuse = [](int id, int d, int s, int i) {
        QString day;
        GetWeekdayText(day, d);
        AfxMessageBox(QString::asprintf(RsText(id).toUtf8().constData(), day.toUtf8().constData(), s + 1, i + 1));
        return false;
    };
    // Each check has its own pass over the week, so the order of the checks decides which message
    // comes first: a bad size filter on the last day is reported before a bad line on the first.
    // This pass also covers disabled rules.
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kDaySegments; ++s)
            for (int i = 0; i < kMaxRules; ++i) {
                const VcaDayRule& r = m_dayRuleCfg.Rules[d][s][i];
                const VcaSizeFilter& f = r.SizeFilter;
                // A maximum with a width or height of 0 is not compared. Otherwise both sides must
                // reach the minimum: a maximum of 0.5 by 0.5 with a minimum of 0.6 by 0.2 is
                // refused for its width.
                if (f.Active && f.MaxRect.fWidth != 0 && f.MaxRect.fHeight != 0 &&
                    (f.MaxRect.fWidth < f.MinRect.fWidth || f.MaxRect.fHeight < f.MinRect.fHeight))
                    return refuse(1817, d, s, i);
            }
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kDaySegments; ++s)
            for (int i = 0; i < kMaxRules; ++i) {
                const VcaDayRule& r = m_dayRuleCfg.Rules[d][s][i];
                const VcaSizeFilter& f = r.SizeFilter;
                if (!r.Enable || !f.Active)
                    continue;
                const float v[4] = {f.MinRect.fWidth, f.MinRect.fHeight, f.MaxRect.fWidth, f.MaxRect.fHeight};
                // One negative side is enough to refuse the filter, but zeros are refused only
                // when all four sides are 0.
                const bool negative = v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0;
                const bool zero = v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0;
                if (negative || zero)
                    return refuse(1818, d, s, i);
            }
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kDaySegments; ++s)
            for (int i = 0; i < kMaxRules; ++i) {
                VcaDayRule& r = m_dayRuleCfg.Rules[d][s][i];
                // A line whose two ends are the same point has no length and no direction. Only
                // exact equality counts, so a very short line passes.
                if (r.Enable && r.EventType == 1 && r.Line()->Start.fX == r.Line()->End.fX &&
                    r.Line()->Start.fY == r.Line()->End.fY)
                    return refuse(1657, d, s, i);
            }
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kDaySegments; ++s)
            for (int i = 0; i < kMaxRules; ++i) {
                const VcaDayRule& r = m_dayRuleCfg.Rules[d][s][i];
                if (!r.Enable || r.EventType == 1)
                    continue;
                // GetRulePolygon takes the combined key, so it is built again from day and
                // segment. No polygon at all is refused just like one with too few or too many
                // points; 3 is the smallest number that encloses an area.
                VcaPolygon* p = GetRulePolygon(i, MakeDaySegmentId(d, s));
                if (!p || p->PointNum < 3 || p->PointNum > std::uint32_t(kMaxPolygonPoints))
                    return refuse(1819, d, s, i);
            }
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kDaySegments; ++s)
            for (int i = 0; i < kMaxRules; ++i) {
                // Names are checked for disabled rules too, since the whole rule block is written
                // to the device.
                if (!NameHasBadChar(m_dayRuleCfg.Rules[d][s][i].RuleName, kRuleNameLen))
                    continue;
                QString day;
                GetWeekdayText(day, d);
                AfxMessageBox(QStringLiteral("%1 时间段%2 规则%3名称中不能包含以下字符: %4")
                                  .arg(day)
                                  .arg(s + 1)
                                  .arg(i + 1)
                                  .arg(BadNameChars()));
                return false;
            }
    if (m_byAtm) {
        const VcaCtrlInfo* ctrl = CtrlInfo();
        for (int d = 0; d < kDays; ++d)
            for (int s = 0; s < kDaySegments; ++s) {
                VcaEnterRegion& e = m_dayEnterCfg.Regions[d][s];
                // Changes the data before testing it: an enter region with fewer than three points
                // is switched off and then counts as missing in the test below.
                if (PointCount(e.Polygon) < 3)
                    e.Enable = 0;
                bool anyRule = false;
                for (const VcaDayRule& r : m_dayRuleCfg.Rules[d][s])
                    anyRule = anyRule || r.Enable;
                // In mode 0 a segment with at least one enabled rule needs an enter region. A
                // segment without enabled rules passes without one.
                if (anyRule && ctrl && ctrl->Mode == 0 && !e.Enable) {
                    QString day;
                    GetWeekdayText(day, d);
                    AfxMessageBox(QString::asprintf(RsText(1881).toUtf8().constData(), day.toUtf8().constData(), s + 1));
                    return false;
                }
            }
        // A mask region with more points than a polygon holds is refused, never written.
        for (int d = 0; d < kDays; ++d)
            for (int s = 0; s < kDaySegments; ++s)
                for (int j = 0; j < kMaxMaskRegions; ++j)
                    if (MaskOverfull(m_dayMaskCfg.Lists[d][s].Regions[j])) {
                        QString day;
                        GetWeekdayText(day, d);
                        AfxMessageBox(QStringLiteral("%1 时间段%2 第%3个屏蔽区域多边形绘制不合理！")
                                          .arg(day)
                                          .arg(s + 1)
                                          .arg(j + 1));
                        return false;
                    }
        // Unfinished mask regions are switched off silently and do not stop the save. This comes
        // after the last refusal, so a refused save leaves the mask switches as they were.
        for (auto& day : m_dayMaskCfg.Lists)
            for (MaskRegionList& list : day)
                for (VcaMaskRegion& m : list.Regions)
                    if (m.Polygon.PointNum < 3)
                        m.Enable = 0;
    }
    return true;
}

// Checks the whole week first, then writes block by block and stops at the first failure with a
// message and 0. Blocks written before the failure stay on the device. Without m_byAtm the rule
// block is the only one written.
std::uint8_t CArdvekChanIntelCfg::SaveRuleCfg()
{
    if (!CheckAllDays())
        return 0;
    if (m_byAtm) {
        const VcaCtrlInfo* ctrl = CtrlInfo();
        if (!WriteBlock(m_lLoginID, 164, m_nChannel, m_ctrlCfg)) {
            AfxMessageBox(RsText(1882));
            return 0;
        }
        // Each backup follows its own successful write. If a later block fails, RestoreCfg still
        // returns this one to what the device accepted.
        m_ctrlCfgBak = m_ctrlCfg;
        if (ctrl && ctrl->Mode == 0) {
            if (!WriteBlock(m_lLoginID, 174, m_nChannel, m_dayEnterCfg)) {
                AfxMessageBox(RsText(2176));
                return 0;
            }
            m_dayEnterCfgBak = m_dayEnterCfg;
        }
        if (!WriteBlock(m_lLoginID, 172, m_nChannel, m_dayMaskCfg)) {
            ShowDeviceError();
            return 0;
        }
        m_dayMaskCfgBak = m_dayMaskCfg;
    }
    if (!WriteBlock(m_lLoginID, 176, m_nChannel, m_dayRuleCfg)) {
        AfxMessageBox(RsText(2179));
        return 0;
    }
    m_dayRuleCfgBak = m_dayRuleCfg;
    return 1;
}

// Drops unsaved edits by copying the backups over the working blocks, without asking the device.
// The backups hold what was last read or written successfully, block by block.
std::uint8_t CArdvekChanIntelCfg::RestoreCfg()
{
    m_ctrlCfg = m_ctrlCfgBak;
    m_dayRuleCfg = m_dayRuleCfgBak;
    m_dayEnterCfg = m_dayEnterCfgBak;
    m_dayMaskCfg = m_dayMaskCfgBak;
    return 1;
}
