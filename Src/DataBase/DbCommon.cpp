#include "DbCommon.h"
#include <chrono>
#include <cmath>
#include <cstring>

namespace vdb {

namespace {
const QDate kOleEpoch(1899, 12, 30);
}

double ToOleDate(const QDateTime& local)
{
    const QDateTime lt = local.toLocalTime();
    const qint64 days = kOleEpoch.daysTo(lt.date());
    const int secs = lt.time().msecsSinceStartOfDay() / 1000;
    return double(days) + double(secs) / 86400.0;
}

QDateTime FromOleDate(double ole)
{
    double dayPart = std::floor(ole);
    qint64 secs = std::llround((ole - dayPart) * 86400.0);
    if (secs >= 86400) {
        dayPart += 1;
        secs -= 86400;
    }
    const QDate date = kOleEpoch.addDays(qint64(dayPart));
    return QDateTime(date, QTime(0, 0).addSecs(int(secs)));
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
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string FieldBytes(const char* field, std::size_t cap)
{
    const void* nul = std::memchr(field, 0, cap);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : cap);
}

} // namespace vdb
