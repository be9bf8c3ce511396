// visagio-sheetread: reads the first worksheet of an .xls workbook and writes its cells to standard
// output in the sheet stream format (see SheetStream.h). The spreadsheet library is not safe on a
// malformed workbook, so the program never opens a workbook in its own process: it runs this
// reader, with tight resource limits, and only decodes the reader's output.
#include <csignal>
#include <freexl.h>
#include <sys/resource.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define SHEETREAD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHEETREAD_ASAN 1
#endif
#endif

namespace {

constexpr unsigned kColumns = 11;
constexpr std::uint32_t kMaxTextBytes = 1u << 20;

std::string out;

void Put(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
void PutByte(std::uint8_t b) { Put(&b, 1); }

void Limit(int resource, rlim_t value)
{
    struct rlimit r;
    r.rlim_cur = r.rlim_max = value;
    setrlimit(resource, &r);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 64;
    Limit(RLIMIT_CORE, 0);
    Limit(RLIMIT_CPU, 30);
#ifndef SHEETREAD_ASAN // the address sanitizer reserves far more address space than it uses
    Limit(RLIMIT_AS, rlim_t(1) << 30);
#endif
    Limit(RLIMIT_FSIZE, 0);
    // The reader writes no file: a write to one ends it (the program ignores the signal, and a
    // disposition to ignore it would be inherited).
    std::signal(SIGXFSZ, SIG_DFL);

    const void* h = nullptr;
    if (freexl_open(argv[1], &h) != FREEXL_OK) {
        if (h)
            freexl_close(h);
        return 2;
    }
    unsigned sheets = 0, dateMode = 0;
    unsigned rows = 0;
    unsigned short cols = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(h, 0) != FREEXL_OK || freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
        freexl_close(h);
        return 3;
    }
    freexl_get_info(h, FREEXL_BIFF_DATEMODE, &dateMode);
    Put("VSR1", 4);
    PutByte(dateMode == FREEXL_BIFF_DATEMODE_1904 ? 1 : 0);
    const unsigned n = cols < kColumns ? cols : kColumns;
    for (unsigned r = 0; r < rows; ++r) {
        PutByte(std::uint8_t(n));
        for (unsigned short c = 0; c < n; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) {
                PutByte(0);
                continue;
            }
            switch (v.type) {
            case FREEXL_CELL_INT: {
                PutByte(1);
                const std::int64_t i = v.value.int_value;
                Put(&i, 8);
                break;
            }
            case FREEXL_CELL_DOUBLE:
                PutByte(2);
                Put(&v.value.double_value, 8);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                PutByte(v.type == FREEXL_CELL_DATE       ? 4
                        : v.type == FREEXL_CELL_DATETIME ? 5
                        : v.type == FREEXL_CELL_TIME     ? 6
                                                         : 3);
                const char* t = v.value.text_value ? v.value.text_value : "";
                std::uint32_t len = std::uint32_t(strnlen(t, kMaxTextBytes + 1));
                if (len > kMaxTextBytes)
                    len = kMaxTextBytes + 1; // longer than any field: refused by the row rules, never cut to fit
                const std::string text(t, len <= kMaxTextBytes ? len : kMaxTextBytes);
                Put(&len, 4);
                Put(text.data(), text.size());
                if (len > kMaxTextBytes)
                    PutByte('.');
                break;
            }
            default: PutByte(0); break;
            }
        }
    }
    PutByte(0xFF);
    freexl_close(h);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        return 4;
    return 0;
}
