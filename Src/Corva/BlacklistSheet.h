// Reading the bulk registration list from a spreadsheet, and reading the picture file of an entry.
// Both are outside input: the sheet's texts are checked against the device's field sizes, and a
// picture path from anywhere is used only for a regular file, within a size bound, that decodes as
// a JPEG or BMP picture.
#pragma once
#include "BlacklistInfo.h"
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vsheet {

// One cell as the spreadsheet reader hands it over.
struct SheetCell {
    enum Type { Empty, Integer, Real, Text, Date, DateTime, Time };
    Type type = Empty;
    std::int64_t integer = 0;
    double real = 0.0;
    QString text; // Text; Date "yyyy-MM-dd", DateTime "yyyy-MM-dd hh:mm:ss", Time "hh:mm:ss"
};

constexpr int kTextBytes = 31;  // name, certificate number, remark: bytes of GBK without the NUL
constexpr int kBirthBytes = 9;  // the birth text
constexpr int kColumns = 11;    // A .. K

// The text of a cell: an integer's digits, the digits of a real's integer part (a date-formatted
// cell is a real: the serial day number, counted from 1899-12-30 or, with bDate1904, 1904-01-01),
// a text cell's text, empty for anything else.
QString CellText(const SheetCell& cell, bool bDate1904 = false);
// The decimal number at the start of a text (leading blanks and a sign allowed), 0 when there is
// none; clamped to the range of int.
int IntValue(const QString& text);
// The entry of one row (cells A .. K; fewer cells count as empty). False when the row is refused: a
// text longer than its field, a code beyond its table (PersonCodes.h; reason tells which), or a
// row with no cell filled at all (reason empty).
bool RowToEntry(const std::vector<SheetCell>& cells, bool bDate1904, CBlacklistInfo& entry,
                QString* reason = nullptr);

enum class LoadResult { Ok, OpenFailed, NoSheet, Cancelled };
// Reads the first worksheet of an .xls workbook; accepted rows are appended to entries. A relative
// picture path is taken from the workbook's own folder. The workbook is parsed by the reader program
// visagio-sheetread beside this program (SheetReaderPath()), in a process of its own; a reader that
// crashes, overruns its time or writes a malformed stream counts as a file that cannot be opened.
// Each refused row that holds anything is listed in refused as "第 %d 行: reason" (rows counted
// from 1). The read may take long (up to the reader's time limit): callers on the UI thread run it
// on a thread of their own. Setting *cancel ends the reader within about 100 ms (Cancelled,
// nothing appended).
QString SheetReaderPath();
LoadResult LoadBlacklistSheet(const QString& path, std::vector<CBlacklistInfo>& entries,
                              std::vector<QString>* refused = nullptr, const std::atomic<bool>* cancel = nullptr);
// Another reader program in place of SheetReaderPath() (tests; empty: the one beside this program).
void SetSheetReaderPath(const QString& path);

// The largest picture file read: what one request to a face analysis server carries at most.
constexpr qint64 kMaxPictureBytes = 16 << 20;
enum class PictureRead { Ok, Missing, ReadFailed, NotRegularFile, TooLarge, NotPicture };
// Reads a regular file of at most maxBytes whole into buf (resized to it; std::bad_alloc when its
// bytes cannot be had), opened without waiting (a FIFO named by the path cannot hold the caller):
// Ok, Missing, ReadFailed, NotRegularFile or TooLarge (nothing read).
PictureRead ReadBoundedFile(const QString& path, QByteArray& buf, qint64 maxBytes = kMaxPictureBytes);
// Reads a picture file whole into buf (kept and reused between calls; it grows as needed). Only a
// regular file of at most maxBytes whose bytes decode as a JPEG or BMP picture is accepted.
PictureRead ReadPictureFile(const QString& path, QByteArray& buf, qint64 maxBytes = kMaxPictureBytes);

} // namespace vsheet
