/*
 * Decodes the byte stream of one worksheet into rows of typed cells. A single index moves forward
 * through the stream, and each read is preceded by a check that enough bytes remain. Decoding
 * succeeds only when the end mark is the very last byte.
 */
#include "SheetStream.h"
#include <cstring>

namespace vsheet {

bool DecodeSheetStream(const QByteArray& stream, bool& bDate1904, std::vector<std::vector<SheetCell>>& rows)
{
    const char* p = stream.constData();
    const std::size_t size = std::size_t(stream.size());
    std::size_t i = 0;
    // Subtracting cannot wrap because i never passes size; writing i + n <= size could overflow
    // for a large n.
    auto have = [&](std::size_t n) { return size - i >= n; };
    if (!have(5) || std::memcmp(p, "VSR1", 4) != 0 || std::uint8_t(p[4]) > 1)
        return false;
    // Set only once the five header bytes are accepted; a bad header leaves the caller's value
    // alone.
    bDate1904 = p[4] == 1;
    i = 5;
    while (have(1)) {
        const std::uint8_t count = std::uint8_t(p[i++]);
        // Must come before the column check, which would refuse 255 as a count. Bytes after the
        // mark make the stream malformed.
        if (count == 0xFF)
            return i == size;
        // Rows are appended, so any the caller passes in count towards the limit.
        if (count > kColumns || rows.size() >= kMaxStreamRows)
            return false;
        std::vector<SheetCell> row(count);
        for (SheetCell& cell : row) {
            if (!have(1))
                return false;
            const std::uint8_t type = std::uint8_t(p[i++]);
            switch (type) {
            case 0: break;
            case 1:
            case 2:
                if (!have(8))
                    return false;
                if (type == 1) {
                    cell.type = SheetCell::Integer;
                    // Copied bytewise because the value may start at an unaligned address.
                    std::memcpy(&cell.integer, p + i, 8);
                } else {
                    cell.type = SheetCell::Real;
                    std::memcpy(&cell.real, p + i, 8);
                }
                i += 8;
                break;
            case 3:
            case 4:
            case 5:
            case 6: {
                quint32 len = 0;
                if (!have(4))
                    return false;
                std::memcpy(&len, p + i, 4);
                i += 4;
                if (len > kMaxStreamText || !have(len))
                    return false;
                cell.type = type == 3 ? SheetCell::Text : type == 4 ? SheetCell::Date
                                                         : type == 5 ? SheetCell::DateTime
                                                                     : SheetCell::Time;
                cell.text = QString::fromUtf8(p + i, qsizetype(len));
                i += len;
                break;
            }
            default: return false;
            }
        }
        rows.push_back(std::move(row));
    }
    return false; // no end mark: the reader stopped early
}

} // namespace vsheet
