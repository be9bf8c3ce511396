// The rows of the bulk registration list from cells of any content: the input is a list of cells
// (a type byte, then 8 bytes of a number or a length byte and UTF-8 text) cut into rows of eleven,
// so the row rules see every kind of cell value. The same bytes are also decoded as the stream the
// sheet reader process writes, which is outside input as well. The .xls container itself is parsed
// only inside that reader process, which is not fuzzed here.
#include "BlacklistSheet.h"
#include "SheetStream.h"
#include <cstdint>
#include <cstring>

namespace {

void Cells(const std::uint8_t* data, std::size_t size)
{
    std::vector<vsheet::SheetCell> row;
    std::size_t i = 0;
    while (i < size) {
        vsheet::SheetCell c;
        c.type = vsheet::SheetCell::Type(data[i++] % 7);
        if (c.type == vsheet::SheetCell::Integer || c.type == vsheet::SheetCell::Real) {
            std::uint8_t raw[8] = {};
            const std::size_t n = std::min<std::size_t>(8, size - i);
            std::memcpy(raw, data + i, n);
            i += n;
            std::memcpy(c.type == vsheet::SheetCell::Integer ? static_cast<void*>(&c.integer)
                                                              : static_cast<void*>(&c.real),
                        raw, 8);
        } else if (c.type != vsheet::SheetCell::Empty && i < size) {
            const std::size_t claimed = data[i++];   // a text's length byte, then at most that much
            const std::size_t n = std::min(claimed, size - i);
            c.text = QString::fromUtf8(reinterpret_cast<const char*>(data + i), qsizetype(n));
            i += n;
        }
        row.push_back(c);
        if (row.size() == 11 || i == size) {
            CBlacklistInfo e;
            vsheet::RowToEntry(row, false, e);
            vsheet::RowToEntry(row, true, e);
            row.clear();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Cells(data, size);
    bool date1904 = false;
    std::vector<std::vector<vsheet::SheetCell>> rows;
    vsheet::DecodeSheetStream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), date1904, rows);
    for (const auto& row : rows) {
        CBlacklistInfo e;
        vsheet::RowToEntry(row, date1904, e);
    }
    return 0;
}
