// The bulk registration list read from a spreadsheet of any content. An input that starts like a
// compound document is read as an .xls file; any other input is a list of cells (a type byte, then
// 8 bytes of a number or a length byte and UTF-8 text) cut into rows of eleven, as a reader hands
// them over, so the row rules see every kind of cell value.
#include "BlacklistSheet.h"
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>

namespace {

QTemporaryDir* g_dir = nullptr;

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
            const std::size_t n = std::min<std::size_t>(data[i++], size - i);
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
    static const std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
        Cells(data, size);
        return 0;
    }
    if (!g_dir)
        g_dir = new QTemporaryDir;
    const QString path = g_dir->filePath(QStringLiteral("list.xls"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    std::vector<CBlacklistInfo> entries;
    vsheet::LoadBlacklistSheet(path, entries);
    return 0;
}
