// What the program's log tells of its alarm road, as the load runs read it from the day file: the
// captures discarded on receipt (by device and by cause), the hold episodes, and what the stop dropped.
// A line of the file is "time level<TAB>text" ending in CR LF; the patterns match the record's
// text, from its start to its end.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>

namespace loadsite {

// The text of a day file (UTF-16LE) from byte nFrom on; empty when it cannot be read.
inline QString ReadLogFile(const QString& strPath, qint64 nFrom = 0)
{
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(nFrom))
        return QString();
    const QByteArray raw = f.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
}

struct CRoadLogCounts {
    int nDiscarded = 0;                 // captures discarded on receipt, whatever the cause ...
    int nDiscardLines = 0;              // ... in this many lines
    std::map<QString, int> discardedBy; // ... by device name
    int nCut = 0;                       // of them, cut off by their device
    int nTooLong = 0;                   // of them, longer than a device may send
    int nHoldBegins = 0;                // hold episodes begun
    int nHoldSummaries = 0;             // lines while they lasted
    int nHoldEnds = 0;                  // ended ...
    int nHeld = 0;                      // ... with this many captures that waited
    int nHeldOpen = 0;                  // waited in an episode not ended yet, as its last line gives
    int nStopDropped = 0;               // received and not stored at the stop (its line and later ones)
    int nStopLines = 0;
    int nChannelDropped = 0;            // held by channels closed while the program ran
};

// The text of each record of the log (what follows the time and level), without its line end.
inline QStringList RecordTexts(const QString& strLog)
{
    QStringList texts;
    for (QString line : strLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        texts.push_back(tab >= 0 ? line.mid(tab + 1) : line);
    }
    return texts;
}

inline CRoadLogCounts CountRoadLog(const QString& strLog)
{
    static const QRegularExpression discard(
        QStringLiteral("^设备 (.*)\\(.*:\\d+\\)报警处理不及, (\\d+) 条报警在接收时已丢弃$"));
    static const QRegularExpression cut(
        QStringLiteral("^设备 (.*)\\(.*:\\d+\\)报警发送中断, (\\d+) 条未收完整的报警已丢弃$"));
    static const QRegularExpression tooLong(
        QStringLiteral("^设备 (.*)\\(.*:\\d+\\)发送的报警超过最大长度, (\\d+) 条报警已丢弃$"));
    static const QRegularExpression begin(QStringLiteral("^报警处理线程处理不及, 后续报警暂缓接收, 设备等待发送$"));
    static const QRegularExpression summary(QStringLiteral("^报警处理线程仍处理不及, 本次已有 (\\d+) 条报警等待接收$"));
    static const QRegularExpression end(QStringLiteral("^报警处理线程已跟上, (\\d+) 条报警曾等待接收$"));
    static const QRegularExpression stop(QStringLiteral("^报警处理线程已?结束, (\\d+) 条已收到的报警未及存储, 已丢弃$"));
    static const QRegularExpression closed(
        QStringLiteral("^设备 .*报警通道关闭, (\\d+) 条已收到的报警未及处理, 已丢弃$"));
    CRoadLogCounts c;
    for (const QString& text : RecordTexts(strLog)) {
        const QRegularExpressionMatch m = discard.match(text), mc = cut.match(text), ml = tooLong.match(text);
        if (const QRegularExpressionMatch& d = m.hasMatch() ? m : mc.hasMatch() ? mc : ml; d.hasMatch()) {
            c.nDiscarded += d.captured(2).toInt();
            c.discardedBy[d.captured(1)] += d.captured(2).toInt();
            c.nCut += mc.hasMatch() ? d.captured(2).toInt() : 0;
            c.nTooLong += ml.hasMatch() ? d.captured(2).toInt() : 0;
            ++c.nDiscardLines;
        } else if (begin.match(text).hasMatch()) {
            ++c.nHoldBegins;
            c.nHeldOpen = 1;
        } else if (const QRegularExpressionMatch m = summary.match(text); m.hasMatch()) {
            ++c.nHoldSummaries;
            c.nHeldOpen = m.captured(1).toInt();
        } else if (const QRegularExpressionMatch e = end.match(text); e.hasMatch()) {
            ++c.nHoldEnds;
            c.nHeld += e.captured(1).toInt();
            c.nHeldOpen = 0;
        } else if (const QRegularExpressionMatch s = stop.match(text); s.hasMatch()) {
            c.nStopDropped += s.captured(1).toInt();
            ++c.nStopLines;
        } else if (const QRegularExpressionMatch d = closed.match(text); d.hasMatch()) {
            c.nChannelDropped += d.captured(1).toInt();
        }
    }
    return c;
}

} // namespace loadsite
