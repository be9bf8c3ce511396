// Helpers shared by the stores: OLE Automation dates, the failure log text, a millisecond tick,
// guarded operations and the blacklist-match alarm columns.
#pragma once
#include "DbRecords.h"
#include <vplat/wintypes.h>
#include <vplat/sqlite.h>
#include <QDateTime>
#include <QString>
#include <concepts>
#include <source_location>
#include <string>
#include <utility>

namespace vdb {

// Where a log record comes from. Some compilers (clang 14 with this standard library) lack
// std::source_location; the same builtins serve there.
#if defined(__cpp_lib_source_location)
using SourceLoc = std::source_location;
#else
class SourceLoc {
public:
    static constexpr SourceLoc current(const char* file = __builtin_FILE(),
                                       const char* function = __builtin_FUNCTION(),
                                       unsigned line = __builtin_LINE()) noexcept
    {
        SourceLoc loc;
        loc.m_file = file;
        loc.m_function = function;
        loc.m_line = line;
        return loc;
    }
    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr const char* function_name() const noexcept { return m_function; }
    constexpr unsigned line() const noexcept { return m_line; }
    constexpr unsigned column() const noexcept { return 0; }

private:
    const char* m_file = "";
    const char* m_function = "";
    unsigned m_line = 0;
};
#endif

// Local date-time -> OLE Automation date (days since 30 December 1899, whole seconds).
double ToOleDate(const QDateTime& local);
// OLE Automation date -> local date-time (whole seconds).
QDateTime FromOleDate(double ole);
// OLE Automation date -> its day and the whole seconds into it, as written (no time zone).
void OleDateParts(double ole, QDate& date, int& secs);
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

// printf-style SQL text (at most 511 bytes).
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs at LOG_EXCEPTION as if from the place where: FailText(op, e), or a text of its own.
void LogFailAt(const char* op, const CSqliteError& e, const SourceLoc& where);
void LogTextAt(const char* text, const SourceLoc& where);
// Logs a failure that is not the wrapper's: text when given, else "<op>() fail,exception occurs".
// Never throws.
void LogOtherFailAt(const char* op, const char* text, const SourceLoc& where) noexcept;

// Runs body and hands back what it returns. Nothing escapes: a wrapper failure is logged with
// FailText(op, e), any other exception with otherFail when given, else with
// "<op>() fail,exception occurs"; both give fallback. The log record names the caller's file,
// function and line.
template <typename R, std::invocable Body>
R Guarded(const char* op, R fallback, Body&& body, const char* otherFail = nullptr,
          SourceLoc where = SourceLoc::current())
{
    try {
        return std::forward<Body>(body)();
    } catch (const CSqliteError& e) {
        LogFailAt(op, e, where);
    } catch (...) {
        LogOtherFailAt(op, otherFail, where);
    }
    return fallback;
}

// The same for a body that returns nothing.
template <std::invocable Body>
void Guarded(const char* op, Body&& body, const char* otherFail = nullptr,
             SourceLoc where = SourceLoc::current())
{
    Guarded(op, 0, [&] { std::forward<Body>(body)(); return 0; }, otherFail, where);
}

// The columns of a blacklist-match alarm row that both stores keep: the device and channel the
// alarm came through, the match and the person block, and the alarm time.
void BindMatchAlarm(CSqliteStmt& stmt, const CMatchAlarmRecord& alarm, const QString& strDevID, int nChanIndex);
// Reads AlarmID and those columns of the current row into alarm, whose time is then valid. Texts
// are cut to fit their fields, always zero-terminated.
void ReadMatchAlarm(const CSqliteQuery& q, CMatchAlarmRecord& alarm);

} // namespace vdb

// Logs a wrapper failure at LOG_EXCEPTION from inside the failing operation.
#define VDB_LOG_FAIL(op, e) XLOG(LOG_EXCEPTION, vdb::FailText(op, e))
