// What the program has logged so far, for tests that look for a log line.
#pragma once

#include "xLog.h"

#include <QFile>
#include <QString>

namespace testlog {

// Everything logged so far by this process (the day file, UTF-16LE).
inline QString LogText()
{
    CxLog::GetInstance().Flush();
    QFile f(CxLog::GetInstance().GetDayFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray raw = f.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
}

} // namespace testlog
