// The codes a person record may carry, as the program's code tables give them. Data from outside
// (a spreadsheet row, an exchange file row) with a code beyond them is refused with a reason,
// never narrowed into the record's byte or 16-bit field (99999 would become 159, -1 255).
#pragma once
#include <QString>

namespace vperson {

struct CodeRange {
    const char* field; // the field's name as the lists show it
    long long min;
    long long max;
};

// 0 stands for "not given" where the tables have no 0 (list type and level: an empty cell).
constexpr CodeRange kSex{"性别", 0, 2};
constexpr CodeRange kCertType{"证件类型", 0, 2};
constexpr CodeRange kListType{"名单类型", 0, 2};
constexpr CodeRange kLevel{"等级", 0, 3};
// Place ids travel as one byte each in the place code (bits 24-31 .. 0-7).
constexpr CodeRange kNationality{"国籍", 0, 255};
constexpr CodeRange kProvince{"省份", 0, 255};
constexpr CodeRange kCity{"城市", 0, 255};
constexpr CodeRange kCounty{"区县", 0, 255};
constexpr CodeRange kGroupNo{"分组号", 0, 0xFFFFFFFFLL};

// Empty when value lies within range, else the reason the row is refused.
inline QString CheckCode(const CodeRange& range, long long value)
{
    if (value >= range.min && value <= range.max)
        return QString();
    return QStringLiteral("%1取值 %2 超出范围(%3-%4)")
        .arg(QString::fromUtf8(range.field))
        .arg(value)
        .arg(range.min)
        .arg(range.max);
}

} // namespace vperson
