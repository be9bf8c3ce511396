// 8-bit text of the program: device record fields, database text columns and exchange/XML files
// hold GBK bytes (code page 936). UI text is QString.
#pragma once
#include <QString>
#include <string>
#include <cstddef>

namespace vtext {

// QString -> GBK bytes. Characters GBK cannot hold become '?'.
std::string ToGbk(const QString& s);
// GBK bytes -> QString. Stops at the first NUL when len is npos; invalid bytes become U+FFFD.
QString FromGbk(const char* bytes, std::size_t len = std::string::npos);
inline QString FromGbk(const std::string& s) { return FromGbk(s.data(), s.size()); }

// Number of leading bytes of a GBK string (at most maxBytes) that ends on a character boundary.
std::size_t GbkCutLength(const char* bytes, std::size_t len, std::size_t maxBytes);

// Copies s as GBK into a fixed field of cap bytes: at most cap-1 bytes, cut at a character
// boundary, zero-terminated, the rest of the field zero-filled. Returns the bytes copied.
std::size_t CopyToGbkField(char* field, std::size_t cap, const QString& s);
// Same for text that is GBK already.
std::size_t CopyGbkField(char* field, std::size_t cap, const char* gbk, std::size_t len = std::string::npos);

// Reads a fixed field of cap bytes that may lack a terminating zero.
QString FromGbkField(const char* field, std::size_t cap);

} // namespace vtext
