// The sheet stream: what visagio-sheetread writes for one worksheet, and its decoder. The stream
// comes from a child process that has parsed an outside file, so it is decoded as outside input.
//
//   "VSR1", date mode byte (1: the workbook counts days from 1904)
//   per row: a cell count byte (at most 11), then per cell a type byte and its value:
//     0 empty; 1 integer (8 bytes); 2 real (8 bytes); 3 text, 4 date, 5 date and time, 6 time
//     (a 4-byte length, at most 1 MB + 1, then that many UTF-8 bytes)
//   0xFF after the last row
// Numbers are in the byte order of the machine: reader and decoder always run on the same one.
#pragma once
#include "BlacklistSheet.h"
#include <QByteArray>
#include <vector>

namespace vsheet {

constexpr quint32 kMaxStreamText = (1u << 20) + 1;
constexpr std::size_t kMaxStreamRows = 1u << 20;

// False when the stream is malformed or cut short; rows then holds what was decoded so far.
bool DecodeSheetStream(const QByteArray& stream, bool& bDate1904, std::vector<std::vector<SheetCell>>& rows);

} // namespace vsheet
