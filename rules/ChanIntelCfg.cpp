/*
 * Keeps the analysis rules, regions and masks of one device channel: loads them, lets mouse tools
 * edit them, checks them and writes them back. SetDevInfo has to supply login, channel and device
 * type before LoadCfg, which picks the blocks to read by device type and mode. Face records and
 * dome position records are folded into m_ruleCfg, so drawing, editing and checking share one rule
 * table. Mouse handlers only choose the record and pass it to m_drawFigure. SaveRuleCfg runs
 * CheckAll, converts the table back and writes; the Bak copies hold the last loaded or accepted
 * state for RestoreCfg.
 */
#include "ChanIntelCfg.h"
#include "ChanIntelCfgIo.h"
#include "ErrorText.h"
#include "GlobalSizeFilter.h"
#include "KeyParamCfgDlg.h"
#include "Predicates.h"
#include "RsDevCalls.h"

#include <QPainter>
#include <cmath>
#include <cstring>

using namespace chanio;

namespace {

bool IsAtmFamily(std::uint32_t t) { return IsAtmDevice(t); }
// Type 61 counts as an ATM device for the ability query but not for this face test, so in mode 2
// LoadCfg does not read block 421 for it.
bool IsAtmFaceFamily(std::uint32_t t) { return IsAtmDevice(t) && t != 61; }

} // namespace

// Kinds 0 and 3 share event type 17, as does a kind outside the table, so the event type alone
// cannot tell them apart. AtmFaceToRule therefore also stores the raw kind in the rule's
// parameters.
std::uint32_t FaceKindToEventType(int kind)
{
    switch (kind) {
    case 0: return 17;
    case 1: return 18;
    case 2: return 19;
    case 3: return 17;
    case 4: return 20;
    case 5: return 22;
    case 6: return 35;
    case 7: return 24;
    default: return 17;
    }
}

// Reverse lookup used when a face rule is packed for the device. Types without an entry, 23 among
// them, give kind 0.
int EventTypeToFaceKind(std::uint32_t t)
{
    switch (t) {
    case 17: return 0;
    case 18: return 1;
    case 19: return 2;
    case 20: return 4;
    case 22: return 5;
    case 24: return 7;
    case 35: return 6;
    default: return 0;
    }
}

CBaseChanIntelCfg::CBaseChanIntelCfg() = default;
CBaseChanIntelCfg::~CBaseChanIntelCfg() = default;

// CreateChanIntelCfg sets this to the same pointer it returns, so it is null before the first call
// and after an allocation that failed.
CBaseChanIntelCfg* g_pChanIntelCfg = nullptr;

// Chooses the model class by device type: 124 and 64 have their own, and other types use
// CDVRChanIntelCfg. The nothrow allocation makes null a possible result, which the caller has to
// test.
CBaseChanIntelCfg* CBaseChanIntelCfg::CreateChanIntelCfg(std::uint8_t devType)
{
    CBaseChanIntelCfg* m = nullptr;
    if (devType == 124)
        m = new (std::nothrow) CSentraxChanIntelCfg;
    else if (devType == 64)
        m = new (std::nothrow) CArdvekChanIntelCfg;
    else
        m = new (std::nothrow) CDVRChanIntelCfg;
    g_pChanIntelCfg = m;
    return m;
}

// The segment argument is ignored here because this model has one mask list for the whole channel.
// Callers still test the result for null.
MaskRegionList* CBaseChanIntelCfg::MaskList(int)
{
    return &m_maskList;
}

// Unpacks day * 10 + segment, both counted from 0: 23 gives day 2, segment 3. A negative value
// leaves the outputs untouched, but a value that is too large writes them before returning false,
// so use them only after true.
bool SplitDaySeg(int daySeg, int& day, int& seg)
{
    if (daySeg < 0)
        return false;
    day = daySeg / 10;
    seg = daySeg % 10;
    return day < kDays && seg < kDaySegments;
}

// Copies the rules, enter region and masks of one day segment to others. The target counts from 1
// with 0 meaning all, while the source counts from 0. With toDay 0, toSeg 2, fromDay 1 and fromSeg
// 0, the first segment of day index 1 goes to segment index 1 of every day.
void CBaseChanIntelCfg::CopyDayCfg(int toDay, int toSeg, int fromDay, int fromSeg)
{
    // The target may equal kDays or kDaySegments because it counts from 1; the source may not,
    // since it is used directly as an index.
    if (toDay < 0 || toDay > kDays || toSeg < 0 || toSeg > kDaySegments || fromDay < 0 || fromDay >= kDays ||
        fromSeg < 0 || fromSeg >= kDaySegments)
        return;
    // The source is copied first, so a target that is the source itself, or a later target, never
    // reads bytes an earlier target already changed.
    VcaDayRule src[kMaxRules];
    std::memcpy(src, m_dayRuleCfg.Rules[fromDay][fromSeg], sizeof src);
    const VcaEnterRegion enter = m_dayEnterCfg.Regions[fromDay][fromSeg];
    const MaskRegionList masks = m_dayMaskCfg.Lists[fromDay][fromSeg];
    for (int d = 0; d < kDays; ++d) {
        if (toDay != 0 && d != toDay - 1)
            continue;
        for (int s = 0; s < kDaySegments; ++s) {
            if (toSeg != 0 && s != toSeg - 1)
                continue;
            for (int i = 0; i < kMaxRules; ++i) {
                // Inside the 240-byte rule: the name and the bytes after the size filter stay.
                VcaDayRule& dst = m_dayRuleCfg.Rules[d][s][i];
                dst.Enable = src[i].Enable;
                dst.EventType = src[i].EventType;
                std::memcpy(dst.Param, src[i].Param, sizeof dst.Param);
                dst.SizeFilter = src[i].SizeFilter;
            }
            m_dayEnterCfg.Regions[d][s] = enter;
            m_dayMaskCfg.Lists[d][s] = masks; // the whole list: header and all four regions
        }
    }
}

// Has to run before LoadCfg, which refuses a negative login or channel and branches on
// m_dwDevType. With a null dev the login and channel still change, while the device info and type
// from the previous call stay.
std::uint8_t CBaseChanIntelCfg::SetDevInfo(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    m_lLoginID = login;
    m_nChannel = channel;
    if (dev) {
        m_devInfo = *dev;
        m_dwDevType = dev->byDVRType;
    }
    return 1;
}

// A negative result means the channel has no control entry; both CtrlInfo versions turn that into
// null.
int CBaseChanIntelCfg::CtrlIndex() const
{
    return VcaCtrlIndex(m_devInfo, m_nChannel);
}

// Returns a pointer into m_ctrlCfg, not a copy. What it points at is zeroed and read again by
// LoadCfg and replaced by RestoreCfg.
VcaCtrlInfo* CBaseChanIntelCfg::CtrlInfo()
{
    const int i = CtrlIndex();
    return i < 0 ? nullptr : &m_ctrlCfg.Ctrl[i];
}

const VcaCtrlInfo* CBaseChanIntelCfg::CtrlInfo() const
{
    const int i = CtrlIndex();
    return i < 0 ? nullptr : &m_ctrlCfg.Ctrl[i];
}

// The type alone does not settle this: byte 13 of the global ability table can also make a device
// count as one. LoadCfg, CheckAll, SaveRuleCfg and DrawsMasks all branch on it, so the answer has
// to stay the same between a load and its save.
bool CBaseChanIntelCfg::IsFaceCaptureDevice() const
{
    return m_dwDevType == 177 || m_dwDevType == 36 || g_byVcaAbility[13] != 0;
}

// Clears only the working copies, which leaves the regions disabled and without points. The
// backups stay, so RestoreCfg can still bring back m_enterRegion and m_maskList.
void CBaseChanIntelCfg::ClearRegionCfg()
{
    std::memset(&m_enterRegion, 0, sizeof m_enterRegion);
    std::memset(&m_maskList, 0, sizeof m_maskList);
    std::memset(&m_dayEnterCfg, 0, sizeof m_dayEnterCfg);
    std::memset(&m_dayMaskCfg, 0, sizeof m_dayMaskCfg);
}

// n counts from 1, so 2 selects index 1. Any n outside 1 to kMaxMaskRegions disables all regions
// but keeps their polygons and the current index.
void CBaseChanIntelCfg::SelectMaskRegion(int n, int daySeg)
{
    MaskRegionList* list = MaskList(daySeg);
    if (!list)
        return;
    if (n < 1 || n > kMaxMaskRegions) {
        for (VcaMaskRegion& r : list->Regions)
            r.Enable = 0;
        return;
    }
    // Selecting also enables the region, and regions enabled earlier stay enabled. The mask
    // drawing handlers then work on m_nCurMask.
    m_nCurMask = n - 1;
    list->Regions[m_nCurMask].Enable = 1;
}

// Returns an index from 0, or -1 when no enabled region has at least three points.
// SelectMaskRegion counts from 1, so add 1 before handing the result to it.
int CBaseChanIntelCfg::GetFirstMaskRegion(int daySeg)
{
    MaskRegionList* list = MaskList(daySeg);
    if (!list)
        return -1;
    for (int j = 0; j < kMaxMaskRegions; ++j)
        if (list->Regions[j].Enable && PointCount(list->Regions[j].Polygon) > 2)
            return j;
    return -1;
}

// Routes a click by tool number; numbers without a case, such as 3 and 7, are ignored. OnMouseMove
// uses the same numbers, so a new tool needs a case in both.
void CBaseChanIntelCfg::OnLButtonDown(int x, int y, int rule, int tool, int daySeg)
{
    switch (tool) {
    case 1: SelectFigureAtPoint(x, y, rule, daySeg); break;
    case 2: SetMoveStartPoint(x, y, rule, daySeg); break;
    case 4: OnLButtonDownDrawLine(x, y, rule, daySeg); break;
    case 5: OnLButtonDownDrawRect(x, y, rule, daySeg); break;
    case 6: OnLButtonDownDrawUnRule(x, y, rule, daySeg); break;
    case 8: OnLButtonDownDrawMaxSize(x, y, rule, daySeg); break;
    case 9: OnLButtonDownDrawMinSize(x, y, rule, daySeg); break;
    case 10: OnLButtonDownOnDrawEnterReg(x, y, daySeg); break;
    case 11: OnLButtonDownOnDrawMaskReg(x, y, daySeg); break;
    default: break;
    }
}

void CBaseChanIntelCfg::OnMouseMove(int x, int y, int rule, int tool, int daySeg, bool leftButtonDown)
{
    switch (tool) {
    case 2:
        // Moving a figure is a drag and needs the button held. The drawing tools below get every
        // move, with or without the button.
        if (leftButtonDown)
            OnMouseMoveMoveFigure(x, y, rule, daySeg);
        break;
    case 4: OnMouseMoveDrawLine(x, y, rule, daySeg); break;
    case 5: OnMouseMoveDrawRect(x, y, rule, daySeg); break;
    case 6: OnMouseMoveDrawUnRule(x, y, rule, daySeg); break;
    case 8: OnMouseMoveDrawMaxSize(x, y, rule, daySeg); break;
    case 9: OnMouseMoveDrawMinSize(x, y, rule, daySeg); break;
    case 10: OnMouseMoveOnDrawEnterReg(x, y, daySeg); break;
    case 11: OnMouseMoveOnDrawMaskReg(x, y, daySeg); break;
    default: break;
    }
}

void CBaseChanIntelCfg::OnRButtonDown(int rule, int tool, int daySeg)
{
    // ClosePolygon takes the segment before the tool, the reverse of this method's own order. Both
    // are int, so the compiler would not notice a swap.
    ClosePolygon(rule, daySeg, tool);
}

// Returns 1 when the filter may be saved and 0 after telling the user why not. n is the rule
// number shown in the message, counted from 1. An inactive filter and mode 2 pass unchecked. The
// filter can be changed: a rectangle without size loses its position.
std::uint8_t CBaseChanIntelCfg::CheckSizeFilter(VcaSizeFilter* f, int n)
{
    if (!f || !f->Active || f->Mode == 2)
        return 1;
    // Sizes are fractions of the picture, scaled here to 352 by 288 pixels. The added 0.0001 keeps
    // a value stored slightly low by float rounding from failing: 24/352 is about 0.06818, which
    // gives about 24.035 instead of possibly just under 24.
    auto px = [](float v, int scale) { return (double(v) + 0.0001) * scale; };
    const VcaCtrlInfo* ctrl = CtrlInfo();
    if (ctrl && ctrl->Mode == 2) {
        struct Face {
            float v;
            int scale;
            QString text;
            int limit;
        };
        const Face face[] = {
            {f->MaxRect.fWidth, 352, RsText(2485), 25},
            {f->MaxRect.fHeight, 288, RsText(2486), 25},
            {f->MinRect.fWidth, 352, QStringLiteral("人脸路规则最小尺寸过滤的宽不能低于%d"), 24},
            {f->MinRect.fHeight, 288, QStringLiteral("人脸路规则最小尺寸过滤的高不能低于%d"), 24},
        };
        for (const Face& c : face) {
            // A side of 0 means no value was entered and is let through here; a filter with no
            // sizes at all is refused further down.
            if (c.v != 0 && px(c.v, c.scale) < 24) {
                AfxMessageBox(QString(c.text).replace(QLatin1String("%d"), QString::number(c.limit)));
                return 0;
            }
        }
    }
    // A rectangle counts as missing only when both sides are 0; a width without a height still
    // counts as entered.
    const bool maxZero = f->MaxRect.fWidth == 0 && f->MaxRect.fHeight == 0;
    const bool minZero = f->MinRect.fWidth == 0 && f->MinRect.fHeight == 0;
    if (maxZero && minZero) {
        AfxMessageBox(RsText(2165).replace(QLatin1String("%d"), QString::number(n)));
        return 0;
    }
    // Type 36 needs both rectangles, whereas other devices accept a filter with just one of them.
    if (m_dwDevType == 36) {
        if (maxZero) {
            AfxMessageBox(QStringLiteral("规则%1请输入最大尺寸过滤值！").arg(n));
            return 0;
        }
        if (minZero) {
            AfxMessageBox(QStringLiteral("规则%1请输入最小尺寸过滤值！").arg(n));
            return 0;
        }
    }
    // A maximum of 0 sets no upper limit, so it is not compared. Otherwise the maximum may equal
    // the minimum but not be smaller: 0.2 against 0.3 is refused.
    if (f->MaxRect.fHeight != 0 && f->MaxRect.fHeight < f->MinRect.fHeight) {
        AfxMessageBox(RsText(2170).replace(QLatin1String("%d"), QString::number(n)));
        return 0;
    }
    if (f->MaxRect.fWidth != 0 && f->MaxRect.fWidth < f->MinRect.fWidth) {
        AfxMessageBox(RsText(2171).replace(QLatin1String("%d"), QString::number(n)));
        return 0;
    }
    // At most one rectangle can be empty at this point. Its corner is cleared so that no leftover
    // position is saved with a size of 0.
    if (minZero)
        f->MinRect.fX = f->MinRect.fY = 0;
    if (maxZero)
        f->MaxRect.fX = f->MaxRect.fY = 0;
    return 1;
}

// Fills the first two %d marks in order. The second search runs on the text already changed, which
// works because a decimal number cannot contain %d. A text with fewer marks is returned with what
// could be filled.
static QString Format2(const QString& text, int a, int b)
{
    QString s = text;
    const int i = s.indexOf(QLatin1String("%d"));
    if (i >= 0)
        s.replace(i, 2, QString::number(a));
    const int j = s.indexOf(QLatin1String("%d"));
    if (j >= 0)
        s.replace(j, 2, QString::number(b));
    return s;
}

// Compares each enabled rule's duration with the minimum for its event type and stops with a
// message at the first one that is too short. A null table is refused as well.
std::uint8_t CBaseChanIntelCfg::CheckRuleDuration(VcaRuleCfg* cfg, std::uint32_t devType)
{
    if (!cfg) {
        AfxMessageBox(RsText(2050));
        return 0;
    }
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule& r = cfg->Rules[i];
        if (!r.Enable)
            continue;
        std::uint16_t duration = 0;
        // The duration lies as two bytes inside the parameter area, so it is copied out rather
        // than read through a cast pointer, which could be misaligned.
        std::memcpy(&duration, r.At(VCA_RULE_DURATION), 2);
        // Staying at -1 means this event type has no minimum on this device, and the rule is
        // skipped below.
        int minimum = -1;
        QString text;
        switch (r.EventType) {
        case 4096: minimum = 5; text = RsText(2501); break;
        case 8192: minimum = 5; text = RsText(2502); break;
        case 0x40000000u: minimum = 4; text = RsText(2504); break;
        case 0x80000000u: minimum = 4; text = RsText(2505); break;
        case 32:
            // Event 32 may be as short as 1 on these four device types; elsewhere a value of 3 is
            // refused and 4 passes.
            minimum = (devType == 40 || devType == 42 || devType == 43 || devType == 124) ? 1 : 4;
            text = RsText(2506);
            break;
        case 0x20000000u: minimum = 4; text = RsText(2507); break;
        case 64:
            // Event 64 has a minimum here only on type 124. CheckAll tests its range separately
            // for a list of ATM types.
            if (devType == 124) {
                minimum = 7;
                text = QStringLiteral("规则%d停车持续时间不能小于%d");
            }
            break;
        default:
            if (IsFaceEvent(r.EventType)) {
                minimum = 4;
                text = RsText(2503);
            }
            break;
        }
        if (minimum < 0)
            continue;
        if (duration < minimum) {
            AfxMessageBox(Format2(text, i + 1, minimum));
            return 0;
        }
        // A face rule that passes ends the check with success, and the rules after it are not
        // looked at. The face loaders fill rule 0 only.
        if (IsFaceEvent(r.EventType))
            return 1;
    }
    return 1;
}

// ---- The default model --------------------------------------------------------------------------

VcaPolygon* CDVRChanIntelCfg::GetRulePolygon(int rule, int)
{
    // Event types whose figure is a polygon. Types 1 and 1024 are absent because DrawRules draws
    // them as lines; 0x10000000 and 0x100000 are absent too, and CheckAll exempts the same four
    // from its polygon test.
    static const std::uint32_t kAreaTypes[] = {2,      4,       8,           16,          32,         64,
                                               128,    256,     512,         2048,        4096,       8192,
                                               0x4000, 0x8000,  0x80000,     0x20000000u, 0x40000000u, 0x80000000u};
    // Type 23 is listed although no face kind maps to it: FaceSnapToRule sets it directly.
    static const std::uint32_t kFaceTypes[] = {17, 18, 19, 20, 22, 23, 24, 35};
    VcaRule* r = Rule(rule);
    // Face events edit rule 0's polygon.
    if (r && std::find(std::begin(kFaceTypes), std::end(kFaceTypes), r->EventType) != std::end(kFaceTypes))
        return m_ruleCfg.Rules[0].Polygon();
    return PolygonOfType(r, kAreaTypes);
}

// Returns null when there is no list or the current index is out of range, so the mask handlers do
// not reach past the array.
VcaPolygon* CDVRChanIntelCfg::CurMaskPolygon(int daySeg)
{
    MaskRegionList* list = MaskList(daySeg);
    if (!list || m_nCurMask < 0 || m_nCurMask >= kMaxMaskRegions)
        return nullptr;
    return &list->Regions[m_nCurMask].Polygon;
}

// The same conditions under which LoadCfg reads the mask block, so masks are drawn just for
// channels that load them.
bool CDVRChanIntelCfg::DrawsMasks() const
{
    return m_byAtm || IsSupportCalibration() || IsFaceCaptureDevice();
}

// Unpacks the single ATM face record into rule 0, so the rule table code can edit and check it.
// LoadCfg has zeroed the table beforehand, which leaves the other rules disabled. RuleToAtmFace is
// the way back; a field added to one belongs in the other.
void CDVRChanIntelCfg::AtmFaceToRule()
{
    const VcaAtmFaceRule& a = m_atmFaceRule;
    VcaRule& r = m_ruleCfg.Rules[0];
    m_ruleCfg.UploadPic = a.UploadPic;
    m_ruleCfg.PicStore = a.PicStore;
    m_ruleCfg.PicResolution = a.PicResolution;
    m_ruleCfg.PicQuality = a.PicQuality;
    r.Enable = a.Enable;
    r.EventType = FaceKindToEventType(a.FaceEvent);
    *r.At(VCA_RULE_FACE_KIND) = a.FaceEvent;
    std::memcpy(r.RuleName, a.RuleName, sizeof r.RuleName);
    *r.Polygon() = a.Polygon;
    *r.At(VCA_RULE_SENSITIVITY) = a.Sensitivity;
    std::memcpy(r.At(VCA_RULE_DURATION), &a.Duration, 2);
    r.SizeFilter = a.SizeFilter;
    std::memcpy(r.Sched, a.Sched, sizeof r.Sched);
    r.Linkage = a.Linkage;
    std::memcpy(r.RecordChan, a.RecordChan, sizeof r.RecordChan);
}

// Packs rule 0 back into the face record just before SaveRuleCfg writes it. Fields not assigned
// here keep the values LoadCfg read.
void CDVRChanIntelCfg::RuleToAtmFace()
{
    VcaAtmFaceRule& a = m_atmFaceRule;
    VcaRule& r = m_ruleCfg.Rules[0];
    a.UploadPic = m_ruleCfg.UploadPic;
    a.PicStore = m_ruleCfg.PicStore;
    a.PicResolution = m_ruleCfg.PicResolution;
    a.PicQuality = m_ruleCfg.PicQuality;
    a.Enable = r.Enable;
    a.FaceEvent = std::uint8_t(EventTypeToFaceKind(r.EventType));
    std::memcpy(a.RuleName, r.RuleName, sizeof a.RuleName);
    a.Polygon = *r.Polygon();
    // CheckAll refuses a bad point count only on enabled rules, so a disabled rule 0 can still
    // bring one here. The clamp keeps the count within the point array.
    if (a.Polygon.PointNum > std::uint32_t(kMaxPolygonPoints))
        a.Polygon.PointNum = kMaxPolygonPoints;
    a.Sensitivity = *r.At(VCA_RULE_SENSITIVITY);
    std::memcpy(&a.Duration, r.At(VCA_RULE_DURATION), 2);
    a.SizeFilter = r.SizeFilter;
    std::memcpy(a.Sched, r.Sched, sizeof a.Sched);
    a.Linkage = r.Linkage;
    std::memcpy(a.RecordChan, r.RecordChan, sizeof a.RecordChan);
}

// Turns the face capture record into rule 0 with event type 23. Zero settings are first replaced
// by defaults in m_faceSnapCfg itself; LoadCfg has made its backup by then, so the backup keeps
// the device's own values.
void CDVRChanIntelCfg::FaceSnapToRule()
{
    FaceSnapCfg& f = m_faceSnapCfg;
    // The interval decides for both fields: interval 0 with threshold 5 becomes 1 and 2, while
    // interval 4 with threshold 0 stays as it is.
    if (f.SnapInterval == 0) {
        f.SnapInterval = 1;
        f.SnapThreshold = 2;
    }
    if (f.GenerateRate == 0)
        f.GenerateRate = 3;
    if (f.Sensitive == 0)
        f.Sensitive = 3;
    VcaRule& r = m_ruleCfg.Rules[0];
    m_ruleCfg.PicResolution = f.PicSize;
    m_ruleCfg.PicQuality = f.PicQuality;
    r.Enable = f.Rules[0].Active;
    r.EventType = 23;
    // These six bytes are laid over the parameter area from the duration offset on, so for this
    // record those bytes hold capture settings and not a duration. RuleToFaceSnap reads them back
    // by position, so the order must match there.
    const std::uint8_t snap[6] = {f.SnapTime, f.SnapInterval, f.SnapThreshold, f.GenerateRate, f.Sensitive, f.Brightness};
    std::memcpy(r.At(VCA_RULE_DURATION), snap, 6);
    r.SizeFilter = f.Rules[0].SizeFilter;
    *r.Polygon() = f.Rules[0].Polygon;
}

// Reverse of FaceSnapToRule, run just before the write. The record goes back whole, with anything
// not assigned here as it was loaded.
void CDVRChanIntelCfg::RuleToFaceSnap()
{
    FaceSnapCfg& f = m_faceSnapCfg;
    VcaRule& r = m_ruleCfg.Rules[0];
    f.Rules[0].Active = r.Enable;
    const std::uint8_t* snap = r.At(VCA_RULE_DURATION);
    f.SnapTime = snap[0];
    f.SnapInterval = snap[1];
    f.SnapThreshold = snap[2];
    f.GenerateRate = snap[3];
    f.Sensitive = snap[4];
    f.Brightness = snap[5];
    f.PicSize = m_ruleCfg.PicResolution;
    f.PicQuality = m_ruleCfg.PicQuality;
    f.Rules[0].SizeFilter = r.SizeFilter;
    f.Rules[0].Polygon = *r.Polygon();
}

// Gives the level handed to the size filter dialog. For an ATM device with analysis type 5 it is 2
// in a nonzero mode and 1 in mode 0 or without a control entry. For the listed types it is 2 when
// the version test passes, and type 115 gets 2 whatever its version. Everything else gets 0.
int CBaseChanIntelCfg::SizeFilterModeLevel()
{
    const std::uint32_t t = m_dwDevType;
    if (m_byVcaType == 5 && IsAtmDevice(t)) {
        const VcaCtrlInfo* ctrl = CtrlInfo();
        return ctrl && ctrl->Mode != 0 ? 2 : 1;
    }
    for (std::uint32_t pixel : {63u, 65u, 68u, 69u, 111u, 115u, 124u, 175u})
        if (t == pixel)
            return VersionAtLeast(g_strVcaVersion, "2.7.0") || t == 115 ? 2 : 0;
    return 0;
}

// LoadCfg calls this after reading the control block and storing m_byVcaType, because the level is
// worked out from both. Without an open dialog nothing happens.
void CBaseChanIntelCfg::RefillSizeFilterModes()
{
    if (g_pGlobalSizeFilter)
        g_pGlobalSizeFilter->SetSizeFilterModeList(SizeFilterModeLevel(), 0);
}

// Reads the channel block by block and returns at the first failure with a code naming the stage.
// The order matters: the control block supplies the mode and analysis type that later steps branch
// on. After a failure the object is only partly filled, so its contents should not be saved.
int CDVRChanIntelCfg::LoadCfg()
{
    if (m_lLoginID < 0 || m_nChannel < 0)
        return LOAD_NO_LOGIN;
    // Working copies and backups are cleared together, so RestoreCfg after a failed load cannot
    // bring back the rules or regions of the channel loaded before.
    std::memset(&m_ruleCfg, 0, sizeof m_ruleCfg);
    std::memset(&m_ruleCfgBak, 0, sizeof m_ruleCfgBak);
    std::memset(&m_atmFaceRule, 0, sizeof m_atmFaceRule);
    std::memset(&m_atmFaceRuleBak, 0, sizeof m_atmFaceRuleBak);
    std::memset(&m_enterRegion, 0, sizeof m_enterRegion);
    std::memset(&m_enterRegionBak, 0, sizeof m_enterRegionBak);
    std::memset(&m_maskList, 0, sizeof m_maskList);
    std::memset(&m_maskListBak, 0, sizeof m_maskListBak);
    std::memset(m_streamSrc, 0, sizeof m_streamSrc);
    std::memset(m_streamSrcBak, 0, sizeof m_streamSrcBak);
    std::memset(&m_faceSnapCfg, 0, sizeof m_faceSnapCfg);
    std::memset(&m_faceSnapCfgBak, 0, sizeof m_faceSnapCfgBak);
    std::memset(&m_ctrlCfg, 0, sizeof m_ctrlCfg);
    const std::uint32_t t = m_dwDevType;
    VcaCtrlInfo* ctrl = nullptr;
    // Type 36 skips the control block, which leaves ctrl null; that is why the later mode tests
    // check the pointer first.
    if (t != 36) {
        if (!ReadBlock(m_lLoginID, 165, m_nChannel, m_ctrlCfg))
            return LOAD_CTRL;
        ctrl = CtrlInfo();
        if (!ctrl || !ctrl->Enable)
            return LOAD_VCA_OFF;
        m_ctrlCfgBak = m_ctrlCfg;
        if (g_pKeyParamCfgDlg)
            g_pKeyParamCfgDlg->m_nVcaMode = ctrl->Mode;
        m_byVcaType = ctrl->VcaType;
        m_byAtm = m_byVcaType == 5 ? 1 : 0;
        RefillSizeFilterModes();
        if (IsStreamSourceDevice(t)) {
            std::uint32_t returned = 0;
            if (!ZOLT_GetDVRConfig(m_lLoginID, 187, m_nChannel, m_streamSrc, sizeof m_streamSrc, &returned))
                return LOAD_STREAM;
            // The text at offset 224 is compared including its terminator. The resolution is asked
            // for only when an address is set, that is, neither empty nor 0.0.0.0.
            if (std::strncmp(reinterpret_cast<const char*>(m_streamSrc + 224), "0.0.0.0", 16) != 0 &&
                m_streamSrc[224] != 0)
                GetStreamSrcResolution(m_streamSrc);
            if (m_streamSrc[370] == 0)
                m_streamSrc[370] = 1;
            // Two-byte value, low byte first: 8000 is stored as 64 and 31, since 31 * 256 + 64 =
            // 8000. The default applies only when both bytes are 0, because one of them can be 0
            // in a valid number.
            if (m_streamSrc[368] == 0 && m_streamSrc[369] == 0) {
                m_streamSrc[368] = 8000 & 0xFF;
                m_streamSrc[369] = 8000 >> 8;
            }
            // Same layout as above: 554 becomes 42 and 2.
            if (m_streamSrc[152] == 0 && m_streamSrc[153] == 0) {
                m_streamSrc[152] = 554 & 0xFF;
                m_streamSrc[153] = 554 >> 8;
            }
            // Copied after the defaults are filled in, so the backup contains them too.
            std::memcpy(m_streamSrcBak, m_streamSrc, sizeof m_streamSrc);
        }
    }
    if (m_byAtm) {
        // The enter region is read only in mode 0, the same condition under which SaveRuleCfg
        // writes it. The masks are read in every mode.
        if (ctrl && ctrl->Mode == 0) {
            if (!ReadBlock(m_lLoginID, 169, m_nChannel, m_enterRegion)) {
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
    // Other devices keep their masks in the same block. An ATM channel that also meets this
    // condition reads it a second time, and the later answer stays.
    if (IsSupportCalibration() || IsFaceCaptureDevice()) {
        if (!ReadBlock(m_lLoginID, 167, m_nChannel, m_maskList)) {
            std::memset(&m_maskList, 0, sizeof m_maskList);
            return LOAD_MASK;
        }
        m_maskListBak = m_maskList;
    }
    if (t != 36) {
        // Only the success of this call counts; the returned bytes are not used.
        std::uint8_t ability[44]{};
        if (!rsdev::GetDeviceAbility(m_lLoginID, 256, nullptr, 0, ability, sizeof ability))
            return LOAD_ABILITY;
    }
    std::uint8_t out[20]{};
    if (IsAtmFamily(t)) {
        std::uint32_t flags = 0;
        // ATM devices are asked once for each variant and the flags are combined, so a feature
        // offered by either one counts: 0x3 and 0x4 give 0x7.
        for (std::uint8_t variant : {0, 1}) {
            const std::uint8_t in[4] = {m_byVcaType, variant, 0, 0};
            if (!rsdev::GetDeviceAbility(m_lLoginID, 272, in, sizeof in, out, sizeof out))
                return LOAD_ABILITY;
            std::uint32_t f = 0;
            std::memcpy(&f, out + 4, 4);
            flags |= f;
        }
        m_dwVcaAbility = flags;
    } else if (t == 36 || IsFaceCaptureDevice()) {
        // No flags are queried for face capture devices; the zero also removes those of a
        // previously loaded channel.
        m_dwVcaAbility = 0;
    } else {
        const std::uint8_t in[4] = {m_byVcaType, 0, 0, 0};
        if (!rsdev::GetDeviceAbility(m_lLoginID, 272, in, sizeof in, out, sizeof out))
            return LOAD_ABILITY;
        std::memcpy(&m_dwVcaAbility, out + 4, 4);
    }
    // Publishes the flags globally, so the global always describes the channel whose load last got
    // this far.
    g_dwVcaAbilityFlags = m_dwVcaAbility;
    if (IsPeopleCountDevice(t)) {
        std::uint32_t returned = 0;
        if (!ZOLT_GetDVRConfig(m_lLoginID, 163, m_nChannel, m_streamPlan, sizeof m_streamPlan, &returned))
            return LOAD_STREAM;
        std::memcpy(m_streamPlanBak, m_streamPlan, sizeof m_streamPlan);
    }
    // The first matching branch supplies the rules, and SaveRuleCfg tests in the same order: dome,
    // ATM face, face capture, plain rule block. A dome keeps its rules inside the position record,
    // from which they are copied into the common table.
    if (IsPtzDomeDevice(t)) {
        if (!ZOLT_GetPositionRule(m_lLoginID, m_nChannel, 1, &m_positionRule)) {
            AfxMessageBox(RsText(2180));
            return LOAD_RULES;
        }
        m_positionRuleBak = m_positionRule;
        m_ruleCfg = m_positionRule.RuleCfg;
    } else if (IsAtmFaceFamily(t) && ctrl && ctrl->Mode == 2) {
        if (!ReadBlock(m_lLoginID, 421, m_nChannel, m_atmFaceRule))
            return LOAD_RULES;
        // Valid sensitivities are 1 to 7, so 0 or 9 becomes 5 while 7 stays. The backup below
        // already holds the corrected value.
        if (m_atmFaceRule.Sensitivity == 0 || m_atmFaceRule.Sensitivity > 7)
            m_atmFaceRule.Sensitivity = 5;
        m_atmFaceRuleBak = m_atmFaceRule;
        AtmFaceToRule();
    } else if (IsFaceCaptureDevice()) {
        if (!ReadBlock(m_lLoginID, 5001, m_nChannel, m_faceSnapCfg))
            return LOAD_RULES;
        m_faceSnapCfgBak = m_faceSnapCfg;
        FaceSnapToRule();
    } else if (!ReadBlock(m_lLoginID, 153, m_nChannel, m_ruleCfg)) {
        return LOAD_RULES;
    }
    m_ruleCfgBak = m_ruleCfg;
    return LOAD_OK;
}

// Disabled regions may have any number of points. An enabled one needs at least 3 and no more than
// the array holds; the message counts regions from 1.
bool CDVRChanIntelCfg::CheckMaskRegions()
{
    for (int j = 0; j < kMaxMaskRegions; ++j) {
        const VcaMaskRegion& m = m_maskList.Regions[j];
        if (m.Enable && (m.Polygon.PointNum < 3 || m.Polygon.PointNum > std::uint32_t(kMaxPolygonPoints))) {
            AfxMessageBox(QStringLiteral("第%1个屏蔽区域多边形绘制不合理！").arg(j + 1));
            return false;
        }
    }
    return true;
}

// Runs the checks in turn and stops at the first failure, which has then been shown to the user.
// It is not read-only: CheckSizeFilter may clear a position, and an unfinished enter region is
// switched off, even if a later check refuses the save.
bool CDVRChanIntelCfg::CheckAll()
{
    const std::uint32_t t = m_dwDevType;
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule& r = m_ruleCfg.Rules[i];
        if (r.Enable && !CheckSizeFilter(&r.SizeFilter, i + 1))
            return false;
    }
    // Size filters in mode 1 depend on calibration data. That belongs to the channel, so one query
    // serves all rules, and the message names the last rule that needs it.
    int actual = -1;
    for (int i = 0; i < kMaxRules; ++i) {
        const VcaRule& r = m_ruleCfg.Rules[i];
        if (r.Enable && r.SizeFilter.Active && r.SizeFilter.Mode == 1)
            actual = i;
    }
    if (actual >= 0) {
        std::uint8_t calib[260]{};
        std::uint32_t returned = 0;
        if (!ZOLT_GetDVRConfig(m_lLoginID, 183, m_nChannel, calib, sizeof calib, &returned) || calib[4] == 0) {
            AfxMessageBox(RsText(2181).replace(QLatin1String("%d"), QString::number(actual + 1)));
            return false;
        }
    }
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule& r = m_ruleCfg.Rules[i];
        // A line whose ends coincide has no direction or length. The comparison is exact, so even
        // a tiny line passes.
        if (r.Enable && r.EventType == 1 && r.Line()->Start.fX == r.Line()->End.fX &&
            r.Line()->Start.fY == r.Line()->End.fY) {
            AfxMessageBox(RsText(1662).replace(QLatin1String("%d"), QString::number(i + 1)));
            return false;
        }
    }
    for (int i = 0; i < kMaxRules; ++i) {
        const VcaRule& r = m_ruleCfg.Rules[i];
        if (!r.Enable || r.EventType == 1 || r.EventType == 1024 || r.EventType == 0x10000000u || r.EventType == 0x100000u)
            continue;
        // For face events this gives rule 0's polygon, so such a rule is judged by that polygon
        // whatever its own index.
        VcaPolygon* p = GetRulePolygon(i);
        if (!p || p->PointNum < 3 || p->PointNum > std::uint32_t(kMaxPolygonPoints)) {
            AfxMessageBox(RsText(1655).replace(QLatin1String("%d"), QString::number(i + 1)));
            return false;
        }
    }
    // Names are checked on disabled rules as well, because the whole table is written.
    for (int i = 0; i < kMaxRules; ++i) {
        if (NameHasBadChar(m_ruleCfg.Rules[i].RuleName, kRuleNameLen)) {
            AfxMessageBox(QStringLiteral("规则%1名称中不能包含以下字符: %2").arg(i + 1).arg(BadNameChars()));
            return false;
        }
    }
    if (!CheckRuleDuration(&m_ruleCfg, t))
        return false;
    if (m_byAtm) {
        // An enter region with fewer than three points is not an error by itself; it is just
        // turned off. In mode 0 the save is then refused if any rule is enabled.
        if (PointCount(m_enterRegion.Polygon) < 3)
            m_enterRegion.Enable = 0;
        bool anyRule = false;
        for (const VcaRule& r : m_ruleCfg.Rules)
            anyRule = anyRule || r.Enable;
        const VcaCtrlInfo* ctrl = CtrlInfo();
        if (anyRule && ctrl && ctrl->Mode == 0 && !m_enterRegion.Enable) {
            AfxMessageBox(RsText(1906));
            return false;
        }
        if (!CheckMaskRegions())
            return false;
    }
    static const std::uint32_t kAtmDurationTypes[] = {61, 66, 67, 93, 94, 171, 172, 175, 178};
    // For these device types the minimum of 4 repeats what CheckRuleDuration asks, with other
    // messages. What is new is the range for event 64.
    if (std::find(std::begin(kAtmDurationTypes), std::end(kAtmDurationTypes), t) != std::end(kAtmDurationTypes)) {
        for (int i = 0; i < kMaxRules; ++i) {
            VcaRule& r = m_ruleCfg.Rules[i];
            if (!r.Enable)
                continue;
            std::uint16_t d = 0;
            std::memcpy(&d, r.At(VCA_RULE_DURATION), 2);
            auto refuse = [](int id, int a) {
                AfxMessageBox(RsText(id).replace(QLatin1String("%d"), QString::number(a)));
                return false;
            };
            if (r.EventType == 0x20000000u && d < 4)
                return refuse(2381, 4);
            if (r.EventType == 0x40000000u && d < 4)
                return refuse(2384, 4);
            if (r.EventType == 0x80000000u && d < 4)
                return refuse(2383, 4);
            if (r.EventType == 32 && d < 4)
                return refuse(2382, 4);
            // Both ends are allowed: 5 and 100 pass, 4 and 101 are refused.
            if (r.EventType == 64 && (d < 5 || d > 100)) {
                AfxMessageBox(Format2(RsText(2569), 5, 100));
                return false;
            }
        }
    }
    if ((IsSupportCalibration() || IsFaceCaptureDevice()) && !CheckMaskRegions())
        return false;
    return true;
}

// Writes the blocks one after another, not as a unit: if a later write fails, the earlier ones are
// already on the device.
std::uint8_t CDVRChanIntelCfg::SaveRuleCfg()
{
    // Every check runs before the first write: a refused save leaves the device as it was.
    if (!CheckAll())
        return 0;
    const std::uint32_t t = m_dwDevType;
    const VcaCtrlInfo* ctrl = CtrlInfo();
    if (m_byAtm) {
        if (ctrl && ctrl->Mode == 0) {
            if (!WriteBlock(m_lLoginID, 168, m_nChannel, m_enterRegion)) {
                AfxMessageBox(RsText(2176));
                return 0;
            }
            // Each backup is renewed right after its own write succeeds. If a later write fails,
            // RestoreCfg returns this part to what the device accepted, not to the state before
            // the save.
            m_enterRegionBak = m_enterRegion;
        }
        if (!WriteBlock(m_lLoginID, 166, m_nChannel, m_maskList)) {
            ShowDeviceError();
            return 0;
        }
        m_maskListBak = m_maskList;
    }
    if (IsPtzDomeDevice(t)) {
        // The whole position record is sent, so the edited table has to be put back into it first.
        m_positionRule.RuleCfg = m_ruleCfg;
        if (!ZOLT_SetPositionRule(m_lLoginID, m_nChannel, m_nPositionScene, &m_positionRule)) {
            AfxMessageBox(RsText(2178));
            return 0;
        }
        m_positionRuleBak = m_positionRule;
    } else if (ctrl && ctrl->Mode == 2 && (m_byVcaType == 5 || IsAtmFaceFamily(t))) {
        RuleToAtmFace();
        if (!WriteBlock(m_lLoginID, 420, m_nChannel, m_atmFaceRule)) {
            ShowDeviceError();
            return 0;
        }
        m_atmFaceRuleBak = m_atmFaceRule;
    } else if (IsFaceCaptureDevice()) {
        RuleToFaceSnap();
        // For this record the write command is the read command plus one, 5001 and 5002. For the
        // other blocks here it is the read command minus one, such as 153 and 152.
        if (!WriteBlock(m_lLoginID, 5002, m_nChannel, m_faceSnapCfg)) {
            ShowDeviceError();
            return 0;
        }
        m_faceSnapCfgBak = m_faceSnapCfg;
    } else if (!WriteBlock(m_lLoginID, 152, m_nChannel, m_ruleCfg)) {
        OutputDebugTrace(QStringLiteral("rule block not written (%1)").arg(ZOLT_GetLastError()));
        ShowDeviceError();
        return 0;
    }
    // Reached after whichever rule branch succeeded, since the table was the source for all of
    // them.
    m_ruleCfgBak = m_ruleCfg;
    if (IsSupportCalibration() || IsFaceCaptureDevice()) {
        if (!WriteBlock(m_lLoginID, 166, m_nChannel, m_maskList)) {
            ShowDeviceError();
            return 0;
        }
        m_maskListBak = m_maskList;
    }
    return 1;
}

// Drops edits made in memory without contacting the device. The face and position records need no
// restoring of their rule part, because SaveRuleCfg fills it again from m_ruleCfg.
std::uint8_t CDVRChanIntelCfg::RestoreCfg()
{
    m_ctrlCfg = m_ctrlCfgBak;
    m_ruleCfg = m_ruleCfgBak;
    m_enterRegion = m_enterRegionBak;
    m_maskList = m_maskListBak;
    return 1;
}

// Puts a two-byte 1 at the start of the scene part and sends that part alone, so edited rules are
// not saved by this call. The 1 stays in m_positionRule afterwards.
std::uint8_t CDVRChanIntelCfg::SaveSceneCmd()
{
    const std::uint16_t one = 1;
    std::memcpy(m_positionRule.ScenePart, &one, 2);
    if (!ZOLT_SetDVRConfig(m_lLoginID, 292, m_nChannel, m_positionRule.ScenePart, sizeof m_positionRule.ScenePart)) {
        AfxMessageBox(RsText(2033));
        return 0;
    }
    return 1;
}

// Draws the enabled rules from m_ruleCfg; the segment argument is ignored. Within a rule the size
// filter comes first and the line or polygon last, so the figure being edited ends up on top.
void CDVRChanIntelCfg::DrawRules(QPainter& p, int)
{
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule& r = m_ruleCfg.Rules[i];
        if (!r.Enable)
            continue;
        const bool current = i == m_nCurRule;
        // Only mode 0 filters are drawn. Type 115 has its own routines for the filter and for the
        // line of event 1.
        if (r.SizeFilter.Active && r.SizeFilter.Mode == 0) {
            if (m_dwDevType == 115)
                m_drawFigure.DrawSizeFilterV2(p, i, &r.SizeFilter, current);
            else
                m_drawFigure.DrawSizeFilter(p, i, &r.SizeFilter, current);
        }
        if (DrawsMasks())
            for (int j = 0; j < kMaxMaskRegions; ++j)
                if (m_maskList.Regions[j].Enable)
                    m_drawFigure.DrawMaskRegion(p, j, &m_maskList.Regions[j].Polygon, j == m_nCurMask);
        if (r.EventType == 1) {
            if (m_dwDevType == 115)
                m_drawFigure.DrawEventLine(p, i, r.Line(), 1, current);
            else
                m_drawFigure.DrawLine(p, i, r.Line(), current);
        } else if (r.EventType == 1024) {
            m_drawFigure.DrawEventLine(p, i, r.Line(), 1024, current);
        } else {
            // These four event types are used together with the enter region, so it is painted
            // before the rule's own polygon.
            if (m_enterRegion.Enable && (r.EventType == 0x10000000u || r.EventType == 0x20000000u ||
                                         r.EventType == 0x40000000u || r.EventType == 0x80000000u))
                m_drawFigure.DrawEnterRegion(p, 0, &m_enterRegion.Polygon);
            if (VcaPolygon* poly = GetRulePolygon(i))
                m_drawFigure.DrawRuleRegion(p, i, poly, current);
        }
    }
}

// ---- Figure slots: pick the record, hand it to the editor ---------------------------------------

VcaLine* CDVRChanIntelCfg::RuleLine(int rule, int)
{
    VcaRule* r = Rule(rule);
    return r ? r->Line() : nullptr;
}

VcaSizeFilter* CDVRChanIntelCfg::RuleSizeFilter(int rule, int)
{
    VcaRule* r = Rule(rule);
    return r ? &r->SizeFilter : nullptr;
}

// Returns 0 for a rule that does not exist, a value none of the event tests here match.
std::uint32_t CDVRChanIntelCfg::RuleEventType(int rule, int)
{
    VcaRule* r = Rule(rule);
    return r ? r->EventType : 0;
}

// The editor knows which figure is selected, so it gets every figure that could be meant. The size
// filter doubles as the test for a valid rule: without it nothing is deleted.
void CDVRChanIntelCfg::DeleteCurFigure(int rule, int daySeg)
{
    VcaSizeFilter* f = RuleSizeFilter(rule, daySeg);
    if (!f)
        return;
    m_drawFigure.DeleteCurFigure(RuleEventType(rule, daySeg), RuleLine(rule, daySeg), GetRulePolygon(rule, daySeg), f,
                                 &EnterRegion(daySeg)->Polygon, MaskList(daySeg));
}

// An invalid rule is ignored here, whereas the matching mouse handlers still call the editor with
// a null rectangle.
void CDVRChanIntelCfg::OnBnClickedBtnDrawMaxsize(int rule, int flag, int daySeg)
{
    if (VcaSizeFilter* f = RuleSizeFilter(rule, daySeg))
        m_drawFigure.OnBnClickedBtnDrawMaxsize(flag, &f->MaxRect);
}

void CDVRChanIntelCfg::OnBnClickedBtnDrawMinsize(int rule, int flag, int daySeg)
{
    if (VcaSizeFilter* f = RuleSizeFilter(rule, daySeg))
        m_drawFigure.OnBnClickedBtnDrawMinsize(flag, &f->MinRect);
}

void CDVRChanIntelCfg::OnBnClickedBtnDrawunrule(int rule, int flag, int daySeg)
{
    m_drawFigure.OnBnClickedBtnDrawunrule(flag, GetRulePolygon(rule, daySeg));
}

void CDVRChanIntelCfg::OnBnClickedBtnDrawline(int rule, int flag, int daySeg)
{
    m_drawFigure.OnBnClickedBtnDrawline(flag, RuleLine(rule, daySeg));
}

void CDVRChanIntelCfg::OnBnClickedBtnDrawrectangle(int rule, int flag, int daySeg)
{
    // An ATM face channel has a single rule, stored at index 0, so the index chosen by the caller
    // does not apply.
    if (IsAtmFaceChannel())
        rule = 0;
    m_drawFigure.OnBnClickedBtnDrawrectangle(flag, GetRulePolygon(rule, daySeg));
}

void CDVRChanIntelCfg::OnBnClickedBtnDrawEnterReg(int flag, int daySeg)
{
    m_drawFigure.OnBnClickedBtnDrawEnterReg(flag, &EnterRegion(daySeg)->Polygon);
}

void CDVRChanIntelCfg::OnBnClickedBtnDrawMaskReg(int flag, int daySeg)
{
    if (VcaPolygon* p = CurMaskPolygon(daySeg))
        m_drawFigure.OnBnClickedBtnDrawMaskReg(flag, p);
}

// Only the free polygon, enter region and mask tools have something to close; a right click with
// another tool does nothing.
void CDVRChanIntelCfg::ClosePolygon(int rule, int daySeg, int tool)
{
    if (tool == 6)
        m_drawFigure.ClosePolygon(GetRulePolygon(rule, daySeg), tool);
    else if (tool == 10)
        m_drawFigure.ClosePolygon(&EnterRegion(daySeg)->Polygon, tool);
    else if (tool == 11)
        m_drawFigure.ClosePolygon(CurMaskPolygon(daySeg), tool);
}

void CDVRChanIntelCfg::OnLButtonDownDrawLine(int x, int y, int rule, int daySeg)
{
    // Type 115 starts a line with a different editor routine, but later mouse moves go through the
    // same OnMouseMoveDrawLine as on other devices.
    if (m_dwDevType == 115)
        m_drawFigure.OnLButtonDownDrawFreeLine(x, y, RuleLine(rule, daySeg));
    else
        m_drawFigure.OnLButtonDownDrawLine(x, y, RuleLine(rule, daySeg));
}

void CDVRChanIntelCfg::OnLButtonDownDrawRect(int x, int y, int rule, int daySeg)
{
    m_drawFigure.OnLButtonDownDrawRect(x, y, GetRulePolygon(rule, daySeg));
}

void CDVRChanIntelCfg::OnLButtonDownDrawUnRule(int x, int y, int rule, int daySeg)
{
    m_drawFigure.OnLButtonDownDrawUnRule(x, y, GetRulePolygon(rule, daySeg));
}

void CDVRChanIntelCfg::OnLButtonDownDrawMaxSize(int x, int y, int rule, int daySeg)
{
    VcaSizeFilter* f = RuleSizeFilter(rule, daySeg);
    m_drawFigure.OnLButtonDownDrawMaxSize(x, y, f ? &f->MaxRect : nullptr);
}

void CDVRChanIntelCfg::OnLButtonDownDrawMinSize(int x, int y, int rule, int daySeg)
{
    VcaSizeFilter* f = RuleSizeFilter(rule, daySeg);
    m_drawFigure.OnLButtonDownDrawMinSize(x, y, f ? &f->MinRect : nullptr);
}

void CDVRChanIntelCfg::SelectFigureAtPoint(int x, int y, int rule, int)
{
    m_drawFigure.SelectFigureAtPoint(x, y, rule);
}

// Only the starting point is recorded. The rule and its figures are passed later, by
// OnMouseMoveMoveFigure.
void CDVRChanIntelCfg::SetMoveStartPoint(int x, int y, int, int)
{
    m_drawFigure.SetMoveStartPoint(x, y);
}

void CDVRChanIntelCfg::OnLButtonDownOnDrawEnterReg(int x, int y, int daySeg)
{
    VcaEnterRegion* e = EnterRegion(daySeg);
    if (!e)
        return;
    // The first click already enables the region, before it has enough points. On ATM channels
    // CheckAll switches it off again if it is left with fewer than three.
    e->Enable = 1;
    m_drawFigure.OnLButtonDownOnDrawEnterReg(x, y, &e->Polygon);
}

void CDVRChanIntelCfg::OnLButtonDownOnDrawMaskReg(int x, int y, int daySeg)
{
    MaskRegionList* list = MaskList(daySeg);
    if (!list || m_nCurMask < 0 || m_nCurMask >= kMaxMaskRegions)
        return;
    // Enabled from the first click as well, but an unfinished mask is not switched off later:
    // where masks are checked, CheckMaskRegions refuses the save until it has three points.
    list->Regions[m_nCurMask].Enable = 1;
    m_drawFigure.OnLButtonDownOnDrawMaskReg(x, y, &list->Regions[m_nCurMask].Polygon);
}

void CDVRChanIntelCfg::OnMouseMoveDrawLine(int x, int y, int rule, int daySeg)
{
    m_drawFigure.OnMouseMoveDrawLine(x, y, RuleLine(rule, daySeg));
}

void CDVRChanIntelCfg::OnMouseMoveDrawRect(int x, int y, int rule, int daySeg)
{
    m_drawFigure.OnMouseMoveDrawRect(x, y, GetRulePolygon(rule, daySeg));
}

void CDVRChanIntelCfg::OnMouseMoveDrawUnRule(int x, int y, int rule, int daySeg)
{
    m_drawFigure.OnMouseMoveDrawUnRule(x, y, GetRulePolygon(rule, daySeg));
}

void CDVRChanIntelCfg::OnMouseMoveDrawMaxSize(int x, int y, int rule, int daySeg)
{
    VcaSizeFilter* f = RuleSizeFilter(rule, daySeg);
    m_drawFigure.OnMouseMoveDrawMaxSize(x, y, f ? &f->MaxRect : nullptr);
}

void CDVRChanIntelCfg::OnMouseMoveDrawMinSize(int x, int y, int rule, int daySeg)
{
    VcaSizeFilter* f = RuleSizeFilter(rule, daySeg);
    m_drawFigure.OnMouseMoveDrawMinSize(x, y, f ? &f->MinRect : nullptr);
}

// Takes the same set of figures as DeleteCurFigure, since the editor decides which one is being
// dragged.
void CDVRChanIntelCfg::OnMouseMoveMoveFigure(int x, int y, int rule, int daySeg)
{
    VcaSizeFilter* f = RuleSizeFilter(rule, daySeg);
    if (!f)
        return;
    m_drawFigure.OnMouseMoveMoveFigure(x, y, RuleEventType(rule, daySeg), RuleLine(rule, daySeg),
                                       GetRulePolygon(rule, daySeg), f, &EnterRegion(daySeg)->Polygon,
                                       MaskList(daySeg));
}

void CDVRChanIntelCfg::OnMouseMoveOnDrawEnterReg(int x, int y, int daySeg)
{
    m_drawFigure.OnMouseMoveOnDrawEnterReg(x, y, &EnterRegion(daySeg)->Polygon);
}

void CDVRChanIntelCfg::OnMouseMoveOnDrawMaskReg(int x, int y, int daySeg)
{
    if (VcaPolygon* p = CurMaskPolygon(daySeg))
        m_drawFigure.OnMouseMoveOnDrawMaskReg(x, y, p);
}

// The step goes to the editor unchanged; this method only adds the polygon, which for face events
// is that of rule 0.
void CDVRChanIntelCfg::OnDrawFullWndTimer(int step, int rule, int daySeg)
{
    m_drawFigure.OnDrawFullWndTimer(step, GetRulePolygon(rule, daySeg));
}
