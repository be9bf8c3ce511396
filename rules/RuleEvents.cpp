/*
 * Translates between three numberings of a rule event through one constant table: the type stored
 * in the rule, the code used as combo item data, and the ability bit that offers the event.
 * EventChoicesForRow and RuleTypeChoices turn a channel's flags into what its lists may offer.
 * ApplyRuleType and ApplyEventCode then write a choice into the raw rule bytes, with ApplyRuleType
 * passing region rules on to ApplyEventCode. The table is the only state shared between calls.
 */
#include "RuleEvents.h"
#include "Predicates.h"
#include "RsGlobals.h"

#include <cstring>

// Type and ability bit can differ, so one cannot stand in for the other: type 0x400 is offered by
// bit 0x800, while bit 0x400 offers type 0x200. The table is built on the first call and lives
// until the program ends, which keeps the row pointers handed out by the lookups valid.
const std::vector<RuleEventInfo>& RuleEvents()
{
    static const std::vector<RuleEventInfo> k = {
        {0x1, 1, 1552, "穿越警戒面", 0x1, true},
        {0x400, 15, 2244, "攀高检测", 0x800, true},
        {0x2, 2, 1553, "进入区域", 0x2, false},
        {0x4, 3, 1554, "离开区域", 0x4, false},
        {0x8, 4, 1555, "区域入侵", 0x8, false},
        {0x10, 5, 1556, "徘徊", 0x10, false},
        {0x20, 6, 1557, "物品拿取放置", 0x20, false},
        {0x40, 7, 1558, "停车", 0x40, false},
        {0x80, 8, 1559, "快速移动", 0x80, false},
        {0x100, 9, 1560, "人员聚集", 0x100, false},
        {0x200, 14, 2245, "剧烈运动检测", 0x400, false},
        {0x800, 16, 2246, "起身检测", 0x1000, false},
        {0x1000, 19, 2345, "物品遗留", 0x2000, false},
        {0x2000, 20, 2344, "物品拿取", 0x4000, false},
        {0x4000, 22, 2530, "离岗", 0x8000, false},
        {0x8000, 23, 0, "尾随", 0x10000, false},
        {0x80000, 24, 0, "倒地", 0x80000, false},
        {0x100000, 25, 0, "声强突变", 0x100000, false},
        {0x40000000, 10, 1898, "异物粘贴", 0x40000000, false},
        {0x80000000, 11, 1899, "安装读卡器", 0x80000000, false},
        {0x20000000, 12, 2341, "操作超时", 0x20000000, false},
        {0x10000000, 13, 2342, "人员进入", 0x10000000, false},
        {0x11, 17, 2343, "异常人脸检测", 0, false},
        {0x12, 18, 2525, "正常人脸检测", 0, false},
        {0x23, 35, 2526, "异常和正常人脸检测", 0, false},
        {0x17, 21, 0, "人脸抓拍", 0, false},
    };
    return k;
}

const RuleEventInfo* FindEventByType(std::uint32_t type)
{
    for (const RuleEventInfo& e : RuleEvents())
        if (e.type == type)
            return &e;
    return nullptr;
}

// Expects a single nonzero bit. Zero would match the first of the rows whose ability is 0, and a
// combined mask matches no row. The callers use the result without a null test, so a bit added to
// their lists needs a row in the table.
static const RuleEventInfo* EventByAbility(std::uint32_t bit)
{
    for (const RuleEventInfo& e : RuleEvents())
        if (e.ability == bit)
            return &e;
    return nullptr;
}

const RuleEventInfo* FindEventByCode(int code)
{
    for (const RuleEventInfo& e : RuleEvents())
        if (e.code == code)
            return &e;
    return nullptr;
}

QString RuleEventText(std::uint32_t type)
{
    const RuleEventInfo* e = FindEventByType(type);
    if (!e)
        return RsText(1549);
    return e->textId ? RsText(std::uint32_t(e->textId)) : QString::fromUtf8(e->text);
}

EventChoices EventChoicesForRow(int row, std::uint32_t deviceType, std::uint32_t flags, std::uint8_t vcaType,
                                std::uint8_t vcaMode, bool faceCapture, const QString& version)
{
    EventChoices c;
    c.codes.push_back(0);
    // The lookup result is used unchecked, so add may be called only with types the table holds.
    auto add = [&](std::uint32_t type) { c.codes.push_back(FindEventByType(type)->code); };
    // Analytics type 5 with mode 1 matches neither of the first two branches and goes on to the
    // device test and the ability list.
    if (vcaType == 5 && vcaMode == 0) {
        for (std::uint32_t t : {0x40000000u, 0x80000000u, 0x20000000u, 0x10000000u})
            if (flags & FindEventByType(t)->ability)
                add(t);
        c.selected = 1;
    } else if (vcaType == 5 && vcaMode == 2) {
        if (row == 0) {
            add(0x11);
            if (VersionAtLeast(version, "1.1.0")) {
                add(0x12);
                add(0x23);
            }
            c.selected = 1;
        }
    } else if (deviceType == 177 || deviceType == 36 || faceCapture) {
        if (row == 0) {
            add(0x17);
            c.selected = 1;
        }
    } else {
        // By ability bit, in the order the list shows them.
        for (std::uint32_t bit : {0x1u, 0x800u, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x2000u, 0x4000u, 0x40u, 0x80u, 0x100u,
                                  0x400u, 0x1000u, 0x8000u, 0x10000u, 0x80000u, 0x100000u})
            if (flags & bit)
                c.codes.push_back(EventByAbility(bit)->code);
    }
    // The selection was set to 1 before it was known whether an event follows the 0 entry. With no
    // matching flag the list is just {0}, and 1 >= 1 turns the selection back to -1.
    if (c.selected >= int(c.codes.size()))
        c.selected = -1;
    return c;
}

std::vector<int> RuleTypeChoices(std::uint32_t deviceType, std::uint32_t f, std::uint8_t vcaType, std::uint8_t vcaMode,
                                 bool faceCapture, bool ability13)
{
    std::vector<int> types;
    if (deviceType == 36 && ability13)
        types.push_back(0);
    auto any = [f](std::initializer_list<std::uint32_t> bits) {
        for (std::uint32_t b : bits)
            if (f & b)
                return true;
        return false;
    };
    if (vcaType == 5) {
        if (vcaMode == 1 && (f & 0x1))
            types.push_back(1);
        if (any({0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x40000000, 0x80000000, 0x10000000, 0x2000, 0x4000, 0x8000,
                 0x10000, 0x80000, 0x100000}))
            types.push_back(2);
    } else {
        if (f & (0x1 | 0x800))
            types.push_back(1);
        if (any({0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x400, 0x2000, 0x4000, 0x8000}) || deviceType == 177 ||
            deviceType == 36 || faceCapture)
            types.push_back(2);
    }
    return types;
}

int RuleTypeOfEvent(std::uint32_t type)
{
    const RuleEventInfo* e = type ? FindEventByType(type) : nullptr;
    return !e ? 0 : e->line ? 1 : 2;
}

// The order of the list decides the result, not the numeric order of the bits. With flags 0x2040
// the bit 0x2000 is tried before 0x40, and the result is 0x1000, the type of the row with ability
// 0x2000.
std::uint32_t FirstRegionEvent(std::uint32_t flags)
{
    for (std::uint32_t bit : {0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x2000u, 0x4000u, 0x40u, 0x80u, 0x100u, 0x400u, 0x1000u,
                              0x8000u, 0x10000u, 0x80000u, 0x100000u})
        if (flags & bit)
            return EventByAbility(bit)->type;
    return 0;
}

bool ApplyEventCode(std::uint8_t* rule, int code, std::uint32_t deviceType)
{
    if (rule && code == 0) {
        // No event: the figure stays, the other parameters of a known event go. A value this list
        // does not know is shown as no event already; its parameter bytes are not ours to clear.
        std::uint32_t old = 0;
        std::memcpy(&old, rule + 40, 4);
        if (old != 0 && FindEventByType(old))
            std::memset(rule + 44 + sizeof(VcaPolygon), 0, 92 - sizeof(VcaPolygon));
        std::memset(rule + 40, 0, 4);
        return true;
    }
    const RuleEventInfo* e = FindEventByCode(code);
    if (!rule || !e)
        return false;
    std::uint32_t old = 0;
    std::memcpy(&old, rule + 40, 4);
    const bool face = code == 17 || code == 18 || code == 35 || code == 21;
    // Taking the event the rule already holds clears nothing, so its parameters survive a repeated
    // choice. Otherwise the bytes from the end of the figure up to 135 are cleared. Code 25 keeps
    // no figure: its sensitivity lies at byte 46, inside the room a polygon would use.
    if (old != e->type && !face) {
        std::size_t keep = 0;
        if (code == 1 || code == 15)
            keep = sizeof(VcaLine);
        else if (code != 25)
            keep = sizeof(VcaPolygon);
        std::memset(rule + 44 + keep, 0, 92 - keep);
    }
    std::memcpy(rule + 40, &e->type, 4);
    std::uint8_t* p = rule;
    // Defaults go in only where the tested bytes are still zero, so a value set earlier survives.
    // For 0x17 byte 132 alone decides about both defaults.
    switch (e->type) {
    case 0x10:
        if (deviceType == 115 && p[128] == 0 && p[129] == 0) {
            const std::uint16_t v = 120;
            std::memcpy(p + 128, &v, 2);
        }
        break;
    case 0x200:
    case 0x8000:
        if (p[130] == 0)
            p[130] = 3;
        break;
    case 0x40000000:
    case 0x80000000:
        if (p[130] == 0)
            p[130] = 4;
        break;
    case 0x11:
    case 0x12:
    case 0x23:
        if (p[130] == 0)
            p[130] = 5;
        break;
    case 0x17:
        if (p[132] == 0) {
            p[132] = 4;
            p[128] = 2;
        }
        break;
    default: break;
    }
    return true;
}

int ApplyRuleType(std::uint8_t* rule, int type, std::uint32_t flags, std::uint32_t deviceType)
{
    if (!rule || (type != 1 && type != 2))
        return -1;
    std::uint32_t old = 0;
    std::memcpy(&old, rule + 40, 4);
    const bool wasLine = RuleTypeOfEvent(old) == 1;
    std::uint32_t count = 0;
    std::memcpy(&count, rule + 44, 4);
    // A line has float coordinates where a polygon has its point count: 0.5f read as an integer is
    // 1056964608. With the count reset, a line that becomes a region starts as an empty polygon
    // instead of one with a huge number of points.
    if (count > 100 && !(wasLine && type == 1))
        std::memset(rule + 44, 0, 4);
    if (type == 1) {
        if (!(flags & (0x1 | 0x800)))
            return 0;
        const std::uint32_t event = (flags & 0x1) ? 0x1u : 0x400u;
        if (!wasLine)
            std::memset(rule + 44, 0, 92);
        std::memcpy(rule + 40, &event, 4);
        return FindEventByType(event)->code;
    }
    const std::uint32_t event = FirstRegionEvent(flags);
    // The event stays as it was here, but the point count may already have been cleared above.
    if (!event)
        return 0;
    const int code = FindEventByType(event)->code;
    ApplyEventCode(rule, code, deviceType);
    return code;
}
