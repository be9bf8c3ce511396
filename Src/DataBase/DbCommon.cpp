/*
 * Shared helpers of the database code: they convert between Qt times and day-number doubles, turn
 * SQLite errors into log lines, and move match alarm records to and from statements. Alarm times
 * stay doubles in the record and the table. BindMatchAlarm and ReadMatchAlarm mirror each other,
 * so a new column has to be added to both.
 */
#include "DbCommon.h"
#include "xLog.h"
#include <vplat/text.h>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vdb {

namespace {
// Day 0 of OLE dates; the fraction of a value is the time of day.
const QDate kOleEpoch(1899, 12, 30);
}

double ToOleDate(const QDateTime& local)
{
    const QDateTime lt = local.toLocalTime();
    const qint64 days = kOleEpoch.daysTo(lt.date());
    // Milliseconds are dropped. 2 January 1900, 06:00 local time, becomes 3.25.
    const int secs = lt.time().msecsSinceStartOfDay() / 1000;
    return double(days) + double(secs) / 86400.0;
}

void OleDateParts(double ole, QDate& date, int& secs)
{
    // floor keeps the time part positive before day 0 too, matching ToOleDate: -1.25 reads as 28
    // December 1899, 18:00.
    double dayPart = std::floor(ole);
    qint64 s = std::llround((ole - dayPart) * 86400.0);
    // Rounding can reach a full day: 2.999999 gives 86400 seconds, which become second 0 of day 3.
    // This keeps secs within 0 to 86399.
    if (s >= 86400) {
        dayPart += 1;
        s -= 86400;
    }
    date = kOleEpoch.addDays(qint64(dayPart));
    secs = int(s);
}

QDateTime FromOleDate(double ole)
{
    QDate date;
    int secs = 0;
    OleDateParts(ole, date, secs);
    return QDateTime(date, QTime(0, 0).addSecs(secs));
}

double OleNow()
{
    return ToOleDate(QDateTime::currentDateTime());
}

QString ErrorText(const CSqliteError& e)
{
    const char* msg = e.Message() ? e.Message() : "";
    // The wrapper's messages carry "NAME[code]: " already; others get it here.
    const std::string tag = "[" + std::to_string(e.Code()) + "]: ";
    if (std::strstr(msg, tag.c_str()) != nullptr)
        return QString::fromUtf8(msg);
    // The message goes in last, so a sequence like %1 inside it is not taken for a placeholder.
    return QStringLiteral("%1[%2]: %3")
        .arg(QString::fromLatin1(CSqliteError::CodeName(e.Code()))).arg(e.Code()).arg(QString::fromUtf8(msg));
}

QString FailText(const char* op, const CSqliteError& e)
{
    return QStringLiteral("%1() fail,ErrCode = %2,ErrMsg = %3")
        .arg(QString::fromLatin1(op)).arg(e.Code()).arg(ErrorText(e));
}

DWORD TickCount()
{
    using namespace std::chrono;
    // The cast keeps only the low bits, so with a 32-bit DWORD the count wraps after about 49.7
    // days. The clock's starting point is arbitrary: use differences, not the value itself.
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string FieldBytes(const char* field, std::size_t cap)
{
    // A field filled to its last byte has no terminator; the search stops at cap and all cap bytes
    // are returned.
    const void* nul = std::memchr(field, 0, cap);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : cap);
}

std::string Fmt(const char* format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 511 bytes plus the terminator.
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    return buf;
}

void LogFailAt(const char* op, const CSqliteError& e, const SourceLoc& where)
{
    // where is the place handed in by the caller, so the log names the failing code and not this
    // helper.
    CxLog::GetInstance().Log(FailText(op, e), LOG_EXCEPTION, where.file_name(),
                             CxLogFunctionName(where.function_name()), int(where.line()));
}

void LogTextAt(const char* text, const SourceLoc& where)
{
    CxLog::GetInstance().Log(QString::fromUtf8(text), LOG_EXCEPTION, where.file_name(),
                             CxLogFunctionName(where.function_name()), int(where.line()));
}

void LogOtherFailAt(const char* op, const char* text, const SourceLoc& where) noexcept
{
    // Runs inside a catch handler, possibly after running out of memory: a failing log write
    // must not take the program down.
    try {
        // Building the line allocates memory too, so it stays inside the try block.
        if (text) {
            LogTextAt(text, where);
        } else {
            const std::string line = std::string(op) + "() fail,exception occurs";
            LogTextAt(line.c_str(), where);
        }
    } catch (...) {
    }
}

void BindMatchAlarm(CSqliteStmt& stmt, const CMatchAlarmRecord& alarm, const QString& strDevID, int nChanIndex)
{
    // The device and channel come from the arguments, not from the record's own fields. AlarmID is
    // not bound here, though ReadMatchAlarm reads it.
    stmt.BindText(":DevID", strDevID);
    stmt.Bind(":ChanIndex", nChanIndex);
    stmt.Bind(":Similarity", double(alarm.m_fSimilarity));
    // Widened to 64 bits so that an ID above 2147483647 stays positive; ReadMatchAlarm narrows it
    // back.
    stmt.Bind(":SnapFacePicID", std::int64_t(alarm.m_dwSnapFacePicID));
    stmt.Bind(":RegisterID", alarm.m_nRegisterID);
    stmt.Bind(":GroupNo", alarm.m_nGroupNo);
    stmt.Bind(":ListType", int(alarm.m_byListType));
    stmt.Bind(":Name", FieldBytes(alarm.m_szName, sizeof(alarm.m_szName)));
    stmt.Bind(":BirthDate", FieldBytes(alarm.m_szBirthDate, sizeof(alarm.m_szBirthDate)));
    stmt.Bind(":Sex", int(alarm.m_bySex));
    stmt.Bind(":NativePlace", PackNativePlace(alarm.m_wPlace));
    stmt.Bind(":CertificateType", int(alarm.m_byCertType));
    stmt.Bind(":CertificateNumber", FieldBytes(alarm.m_szCertNumber, sizeof(alarm.m_szCertNumber)));
    stmt.Bind(":AlarmTime", alarm.m_dtAlarmTime);
}

void ReadMatchAlarm(const CSqliteQuery& q, CMatchAlarmRecord& alarm)
{
    // Columns are fetched by name, so their order in the query does not matter, but each one named
    // here must be selected.
    alarm.m_nAlarmID = q.GetInt("AlarmID");
    alarm.m_strDevID = q.GetText("DevID");
    alarm.m_nChannel = q.GetInt("ChanIndex");
    alarm.m_fSimilarity = float(q.GetFloat("Similarity"));
    alarm.m_dwSnapFacePicID = DWORD(q.GetInt64("SnapFacePicID"));
    alarm.m_nRegisterID = q.GetInt("RegisterID");
    alarm.m_nGroupNo = q.GetInt("GroupNo");
    alarm.m_byListType = BYTE(q.GetInt("ListType"));
    alarm.m_dtAlarmTime = q.GetFloat("AlarmTime");
    // Set for every row, whatever AlarmTime holds.
    alarm.m_bTimeValid = TRUE;
    const std::string name = q.GetString("Name");
    vtext::CopyGbkField(alarm.m_szName, sizeof(alarm.m_szName), name.data(), name.size());
    const std::string birth = q.GetString("BirthDate");
    vtext::CopyGbkField(alarm.m_szBirthDate, sizeof(alarm.m_szBirthDate), birth.data(), birth.size());
    const std::string cert = q.GetString("CertificateNumber");
    vtext::CopyGbkField(alarm.m_szCertNumber, sizeof(alarm.m_szCertNumber), cert.data(), cert.size());
    alarm.m_bySex = BYTE(q.GetInt("Sex"));
    alarm.m_byCertType = BYTE(q.GetInt("CertificateType"));
    // Reverses PackNativePlace, which stores the whole m_wPlace field in one column.
    UnpackNativePlace(q.GetInt("NativePlace"), alarm.m_wPlace);
}

} // namespace vdb
