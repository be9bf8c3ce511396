// Event types of a rule: their names, the ability bits that offer them, which rows of a channel
// may take which events, and what a rule's parameters become when it takes a new event.
#pragma once
#include "VcaRecords.h"

#include <QString>
#include <cstdint>
#include <vector>

struct RuleEventInfo {
    std::uint32_t type;    // value stored at offset 40 of the rule
    int code;              // item data of the event combo
    int textId;            // 0: fixed text below
    const char* text;      // fixed text (also the text of the id in Chinese)
    std::uint32_t ability; // analytics ability bit offering it (0: by mode or device)
    bool line;             // line rule (else region)
};

const std::vector<RuleEventInfo>& RuleEvents();
const RuleEventInfo* FindEventByType(std::uint32_t type);
const RuleEventInfo* FindEventByCode(int code);
// The event's name; "无" for 0 and unknown types.
QString RuleEventText(std::uint32_t type);

// What the event combo of a row offers: codes in order, "无" (0) first, and the entry selected
// when the list is filled (-1: none).
struct EventChoices {
    std::vector<int> codes;
    int selected = -1;
};
// deviceType, the channel's ability flags, analytics type and mode; faceCapture: device type
// 177 or 36, or ability byte 13 set; version: the analytics version.
EventChoices EventChoicesForRow(int row, std::uint32_t deviceType, std::uint32_t abilityFlags, std::uint8_t vcaType,
                                std::uint8_t vcaMode, bool faceCapture, const QString& version);

// Rule types a row offers: 0 none, 1 line, 2 region.
std::vector<int> RuleTypeChoices(std::uint32_t deviceType, std::uint32_t abilityFlags, std::uint8_t vcaType,
                                 std::uint8_t vcaMode, bool faceCapture, bool ability13);

// Rule type of an event type: 0 none (0 and unknown types), 1 line, 2 region.
int RuleTypeOfEvent(std::uint32_t type);

// The first region event the ability flags offer (0 when none).
std::uint32_t FirstRegionEvent(std::uint32_t abilityFlags);

// A rule takes the event of a code: its parameters are cleared except the figure (line or
// polygon; face events keep all), the event type stored and the defaults set. Code 0 ("无")
// stores event 0 and keeps the polygon (all parameters when the rule held an event type this
// table does not know). `rule` is the
// first byte of a 392- or 240-byte rule; only its first 172 bytes are touched. False for codes
// without an entry (nothing changed).
bool ApplyEventCode(std::uint8_t* rule, int code, std::uint32_t deviceType);

// A rule takes a rule type (1 line, 2 region; other values change nothing and give -1). A point
// count above 100 at offset 44 (a line's coordinates read as one) is cleared first, except when a
// line rule takes the line type again. Line: event 0x400 when the flags offer only climbing (bit
// 0x800 without 0x1), else line crossing; the parameters are cleared unless the rule already was
// a line. Region: the first region event the flags offer (as ApplyEventCode). Returns the event
// code the rule now holds, 0 when the flags offer no event of the type (the event left as it was).
int ApplyRuleType(std::uint8_t* rule, int type, std::uint32_t abilityFlags, std::uint32_t deviceType);
