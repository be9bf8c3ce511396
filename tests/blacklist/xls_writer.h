// A small writer of .xls workbooks (one worksheet of integer, real and text cells, optionally a
// date-formatted real) for the bulk registration tests, fuzz seeds and the benchmark: the compound
// document container with one "Workbook" stream in plain sectors, and the BIFF8 records a reader
// needs to find the sheet and its cells.
#pragma once
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace xlstest {

// Builds the bytes of an .xls file in memory, from the inside out. Workbook turns the rows into
// one stream of records, MakeXls pads that stream to whole 512-byte sectors and wraps it in a
// header, a sector table and a directory, and WriteXls saves the result. Positions tie the layers
// together: the sheet's offset is patched into the stream once it is known, and sector numbers are
// worked out before any sector is written. Integers are stored low byte first, and an empty cell
// produces no record.
struct Date {
    double serial; // days since 1899-12-30
};
// One cell: empty, integer, real, text or a date-formatted real.
using Cell = std::variant<std::monostate, int, double, QString, Date>;
using Row = std::vector<Cell>;

namespace detail {

// The low byte goes first, so 0x0809 becomes 09 08. Bits above the low 16 are dropped silently, so
// a value must stay within 0..65535.
inline void Put16(std::vector<std::uint8_t>& b, unsigned v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Overwrites four bytes in place and never grows the vector, so at + 4 must not exceed its size.
inline void Set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
// The body length is a 16-bit field and nothing is split into continuation records, so a body has
// to fit in one record.
inline void Record(std::vector<std::uint8_t>& out, unsigned type, const std::vector<std::uint8_t>& body)
{
    Put16(out, type);
    Put16(out, unsigned(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}
inline std::vector<std::uint8_t> Bof(unsigned kind)
{
    std::vector<std::uint8_t> b;
    Put16(b, 0x0600);
    Put16(b, kind);
    Put16(b, 0x0DBB);
    Put16(b, 0x07CC);
    Put32(b, 0);
    Put32(b, 6);
    return b;
}
// Only the first three fields matter here; the zero fill brings the body to the fixed 20 bytes of
// a BIFF8 cell format.
inline std::vector<std::uint8_t> Xf(unsigned format)
{
    std::vector<std::uint8_t> b;
    Put16(b, 0);      // font
    Put16(b, format); // number format
    Put16(b, 0x0001); // locked
    b.resize(20, 0);
    return b;
}

// The BIFF8 stream of one worksheet.
inline std::vector<std::uint8_t> Workbook(const std::vector<Row>& rows, const QString& sheetName)
{
    std::vector<std::uint8_t> s;
    Record(s, 0x0809, Bof(0x0005));
    Record(s, 0x0042, {0xB0, 0x04}); // code page: UTF-16
    Record(s, 0x0022, {0x00, 0x00}); // dates count from 1900
    std::vector<std::uint8_t> font;
    Put16(font, 200);
    font.resize(14, 0);
    // The name's length, then a zero flag for one byte per character. The 5 has to match the
    // length of "Arial" below.
    font.push_back(5);
    font.push_back(0);
    for (const char c : std::string("Arial")) {
        font.push_back(std::uint8_t(c));
    }
    for (int i = 0; i < 5; ++i) // the reader wants fonts 0..4 before font 5
        Record(s, 0x0031, font);
    for (int i = 0; i < 16; ++i) // style records
        Record(s, 0x00E0, Xf(0));
    // Cell formats are numbered by position from 0, so after the sixteen above these two are 16
    // and 17, the numbers the cells refer to. Adding or removing one earlier would shift both.
    Record(s, 0x00E0, Xf(0));  // cell format 16: general
    Record(s, 0x00E0, Xf(14)); // cell format 17: a date
    std::vector<std::uint8_t> sheet;
    // Record puts a 4-byte header before the body, and the offset is the body's first field, so it
    // will land 4 bytes past the current end. This must be taken before the sheet record is
    // appended.
    const std::size_t posAt = s.size() + 4;
    Put32(sheet, 0); // the sheet's offset, set below
    sheet.push_back(0);
    sheet.push_back(0);
    // The length is one byte and counts UTF-16 units, not bytes.
    sheet.push_back(std::uint8_t(sheetName.size()));
    sheet.push_back(1); // UTF-16
    for (QChar c : sheetName)
        Put16(sheet, c.unicode());
    Record(s, 0x0085, sheet);
    Record(s, 0x000A, {});

    // The stream's size is now exactly where the sheet's opening record will start, so this line
    // has to stay directly before that record.
    Set32(s, posAt, std::uint32_t(s.size()));
    Record(s, 0x0809, Bof(0x0010));
    std::size_t cols = 0;
    for (const Row& r : rows)
        cols = std::max(cols, r.size());
    std::vector<std::uint8_t> dim;
    Put32(dim, 0);
    // The upper bounds are one past the last row and column: 3 rows with at most 2 cells give 3
    // and 2.
    Put32(dim, std::uint32_t(rows.size()));
    Put16(dim, 0);
    Put16(dim, unsigned(cols));
    Put16(dim, 0);
    Record(s, 0x0200, dim);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            std::vector<std::uint8_t> b;
            Put16(b, unsigned(r));
            Put16(b, unsigned(c));
            if (const int* i = std::get_if<int>(&cell)) {
                Put16(b, 16);
                // The value sits above two flag bits, of which 2 marks an integer: 5 is stored as
                // 22. Values outside -536870912..536870911 lose their top bits.
                Put32(b, (std::uint32_t(*i) << 2) | 2); // RK: a 30-bit integer
                Record(s, 0x027E, b);
            } else if (std::holds_alternative<double>(cell) || std::holds_alternative<Date>(cell)) {
                const bool date = std::holds_alternative<Date>(cell);
                const double v = date ? std::get<Date>(cell).serial : std::get<double>(cell);
                Put16(b, date ? 17 : 16);
                std::uint8_t raw[8];
                // Copies the bytes as the host holds them, which is the file's order on a
                // little-endian machine.
                std::memcpy(raw, &v, 8);
                b.insert(b.end(), raw, raw + 8);
                Record(s, 0x0203, b);
            } else if (const QString* t = std::get_if<QString>(&cell)) {
                Put16(b, 16);
                Put16(b, unsigned(t->size()));
                b.push_back(1); // UTF-16
                for (QChar ch : *t)
                    Put16(b, ch.unicode());
                Record(s, 0x0204, b);
            }
        }
    }
    Record(s, 0x000A, {});
    return s;
}

} // namespace detail

// The whole .xls file: a compound document whose only stream is the workbook.
inline std::vector<std::uint8_t> MakeXls(const std::vector<Row>& rows, const QString& sheetName = QStringLiteral("Sheet1"))
{
    using namespace detail;
    constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD;
    std::vector<std::uint8_t> wb = Workbook(rows, sheetName);
    if (wb.size() < 4096) // smaller streams would live in the mini stream
        wb.resize(4096, 0);
    // Rounds up to whole sectors. The zero padding also counts in the stream size recorded in the
    // directory.
    const std::uint32_t n = std::uint32_t((wb.size() + 511) / 512);
    wb.resize(std::size_t(n) * 512, 0);
    // The table needs an entry for its own sectors, the n stream sectors and the directory, at 128
    // entries a sector, so its size depends on itself. With n = 126 one sector is just enough (128
    // entries); n = 127 needs two.
    std::uint32_t fat = 1;
    while (fat * 128 < fat + n + 1)
        ++fat;
    const std::uint32_t dirSect = fat + n;

    // The header is not counted as a sector, so sector k starts at byte 512 * (k + 1). The order
    // after it is table, workbook, directory.
    std::vector<std::uint8_t> out(512, 0);
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), sig, 8);
    auto set16 = [&](std::size_t at, unsigned v) {
        out[at] = std::uint8_t(v);
        out[at + 1] = std::uint8_t(v >> 8);
    };
    set16(24, 0x003E);
    set16(26, 0x0003);
    set16(28, 0xFFFE);
    // Sizes are given as powers of two: 9 means 512-byte sectors and 6 means 64-byte mini sectors.
    set16(30, 9);
    set16(32, 6);
    Set32(out, 44, fat);
    Set32(out, 48, dirSect);
    Set32(out, 56, 4096);
    Set32(out, 60, kEnd);
    Set32(out, 68, kEnd);
    // The header has room for 109 table sectors, and only these are listed.
    for (std::uint32_t i = 0; i < 109; ++i)
        Set32(out, 76 + 4 * i, i < fat ? i : kFree);

    std::vector<std::uint8_t> table;
    // For n = 8 and fat = 1, entry 0 marks the table itself, entries 1 to 7 point to 2 to 8,
    // entries 8 and 9 end their chains, and the rest are free.
    for (std::uint32_t i = 0; i < fat * 128; ++i) {
        std::uint32_t v = kFree;
        if (i < fat)
            v = kFatSect;
        else if (i < fat + n)
            v = i + 1 < fat + n ? i + 1 : kEnd;
        else if (i == dirSect)
            v = kEnd;
        Put32(table, v);
    }
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), wb.begin(), wb.end());

    std::vector<std::uint8_t> dir(512, 0);
    auto entry = [&](int idx, const char* name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        const std::size_t at = std::size_t(idx) * 128;
        std::size_t len = 0;
        for (; name[len]; ++len)
            dir[at + 2 * len] = std::uint8_t(name[len]);
        // The name's size is in bytes and includes the terminator: "Workbook" gives 18. The high
        // bytes and the terminator are already zero in dir.
        dir[at + 64] = std::uint8_t(2 * (len + 1));
        dir[at + 66] = type;
        dir[at + 67] = 1;
        Set32(dir, at + 68, kFree);
        Set32(dir, at + 72, kFree);
        Set32(dir, at + 76, child);
        Set32(dir, at + 116, start);
        Set32(dir, at + 120, size);
    };
    // The root has entry 1 as its child and no data of its own, because there is no mini stream.
    entry(0, "Root Entry", 5, 1, kEnd, 0);
    entry(1, "Workbook", 2, kFree, fat, std::uint32_t(wb.size()));
    // A sector holds four entries. The two unused ones need explicit "none" links, since a zero
    // would refer to entry 0.
    for (int i = 2; i < 4; ++i) {
        Set32(dir, std::size_t(i) * 128 + 68, kFree);
        Set32(dir, std::size_t(i) * 128 + 72, kFree);
        Set32(dir, std::size_t(i) * 128 + 76, kFree);
    }
    out.insert(out.end(), dir.begin(), dir.end());
    return out;
}

// Replaces an existing file. Returns false if the file can't be opened or fewer bytes are accepted
// than were built.
inline bool WriteXls(const QString& path, const std::vector<Row>& rows)
{
    const auto bytes = MakeXls(rows);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace xlstest
