// Helpers shared by the stores: OLE Automation dates, the failure log text, a millisecond tick.
#pragma once
#include <vplat/wintypes.h>
#include <vplat/sqlite.h>
#include <QDateTime>
#include <QString>
#include <string>

namespace vdb {

// Local date-time -> OLE Automation date (days since 30 December 1899, whole seconds).
double ToOleDate(const QDateTime& local);
// OLE Automation date -> local date-time (whole seconds).
QDateTime FromOleDate(double ole);
// The current local time as an OLE date.
double OleNow();

// "%s[%d]: %s" text of a wrapper failure: symbolic name, code, message; a message that already
// has this form is kept as it is.
QString ErrorText(const CSqliteError& e);
// "<op>() fail,ErrCode = %d,ErrMsg = %s" for the given "Class::Method".
QString FailText(const char* op, const CSqliteError& e);

// 32-bit millisecond tick count (wraps around like the system tick).
DWORD TickCount();

// Text of a fixed 8-bit field: bytes up to the first NUL, or the whole field when it has none.
std::string FieldBytes(const char* field, std::size_t cap);

} // namespace vdb

// Logs a wrapper failure at LOG_EXCEPTION from inside the failing operation.
#define VDB_LOG_FAIL(op, e) XLOG(LOG_EXCEPTION, vdb::FailText(op, e))
