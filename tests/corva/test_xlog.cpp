// The logger: the bytes of the day file, the posted copies and the end of a run.
#include "xLog.h"
#include "file_mode.h"
#include "wait_for.h"

#include <vplat/msgwindow.h>
#include <vplat/paths.h>
#include <vplat/text.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QThread>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// These tests drive the single CxLog instance and judge it by what lands on disk or in a
// receiver's hands. The usual path is to read the day file as `before`, log, and let NewLines
// flush and decode the bytes added since. The instance and its file are shared by the tests and
// outlive each one, so a test must either measure from its own `before` or first put a fresh file
// in place. The posted-copy tests set m_hNotifyWnd for a few records and return it to 0 before
// their receiver goes.
QByteArray ReadDayFile()
{
    QFile file(CxLog::GetInstance().GetDayFilePath());
    // A day file that does not exist yet reads as empty, which is a valid `before`: any later
    // content starts with it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Joins bytes in pairs, low byte first: 2D 4E becomes 0x2D | 0x4E << 8 = 0x4E2D. The uchar casts
// keep bytes above 0x7F from being sign-extended into the other half. A single byte left at the
// end is ignored, so a caller that cares must check for an even size.
QString DecodeUtf16Le(const QByteArray& bytes)
{
    QString s;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        s.append(QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
    return s;
}

// The lines written after `before` was read, each with its CR LF.
QStringList NewLines(const QByteArray& before)
{
    // Logging only queues a record, so without the flush the read below could miss the newest
    // ones.
    CxLog::GetInstance().Flush();
    const QByteArray all = ReadDayFile();
    // Earlier bytes must still be there unchanged. This also makes before.size() a valid place to
    // cut, since the rest is taken by position.
    EXPECT_TRUE(all.startsWith(before));
    const QString text = DecodeUtf16Le(all.mid(before.size()));
    QStringList lines;
    int start = 0;
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'\r' && text[i + 1] == u'\n') {
            lines.append(text.mid(start, i + 2 - start));
            start = i + 2;
            // Steps over the LF as well, so the search goes on at the first character of the next
            // line.
            ++i;
        }
    }
    // `start` reaches the end only if the last two characters were CR LF. With nothing added both
    // sides are 0.
    EXPECT_EQ(start, text.size()) << "the file ends inside a line";
    return lines;
}

// Matches 24 characters: 23 of date and time with milliseconds, then the blank that divides them
// from the level name.
const QRegularExpression kTimePrefix(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} "));

// Collects the records posted to it.
class RecordCollector : public CMsgReceiver {
public:
    RecordCollector() : CMsgReceiver(&m_context) {}
    // Detaches here, while `records` and m_context still exist. Once the base destructor runs, a
    // message could no longer reach this class's OnMessage.
    ~RecordCollector() override { DetachMessages(); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg == WM_LOG_RECORD) {
            // The message carries a heap record that belongs to the receiver. It is copied into
            // `records` before Clear and delete, because the pointer is dead afterwards.
            auto* rec = reinterpret_cast<CxLogRecord*>(lParam);
            records.emplace_back(*rec);
            rec->Clear();
            delete rec;
        }
        return 0;
    }
    // Runs the event loop on the calling thread until at least `count` records are in, or gives up
    // after kHangGuardMs and returns false. More than `count` may have arrived, so callers check
    // the exact size themselves.
    bool WaitFor(size_t count)
    {
        QElapsedTimer timer;
        timer.start();
        while (records.size() < count && timer.elapsed() < vtest::kHangGuardMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return records.size() >= count;
    }
    std::vector<CxLogRecord> records;

private:
    QObject m_context;
};

} // namespace

TEST(LogFile, DayFileIsNamedAfterTheStartDateInTheLogFolder)
{
    CxLog& log = CxLog::GetInstance();
    EXPECT_EQ(CxLog::GetLogPath(), vpaths::DataDir() + QStringLiteral("/Log/"));
    EXPECT_EQ(log.GetDayFilePath(),
              CxLog::GetLogPath() + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
}

TEST(LogFile, WritesOneUtf16LeLinePerRecordWithoutBom)
{
    const QByteArray before = ReadDayFile();
    // Four UTF-8 bytes that become two QChars, so the record shows that both halves of a pair
    // reach the file in order.
    const QString nonBmp = QString::fromUtf8("\xF0\x9F\x98\x80");   // one surrogate pair
    struct Case {
        QString text;
        int level;
        QString expectedTail;
    } cases[] = {
        {QStringLiteral("plain"), LOG_MESSAGE, QStringLiteral("Message\tplain\r\n")},
        {QStringLiteral("warned"), LOG_WARNING, QStringLiteral("Warning\twarned\r\n")},
        {QStringLiteral("中文 text"), LOG_EXCEPTION, QStringLiteral("Exception\t中文 text\r\n")},
        {nonBmp, LOG_ERROR, QStringLiteral("Error\t") + nonBmp + QStringLiteral("\r\n")},
        // A text that brings its own CR LF gives one line, not a line and an empty one.
        {QStringLiteral("ends\r\n"), LOG_MESSAGE, QStringLiteral("Message\tends\r\n")},
        // Only the last CR LF is dropped.
        {QStringLiteral("two\r\n\r\n"), LOG_MESSAGE, QStringLiteral("Message\ttwo\r\n\r\n")},
        {QString(), LOG_MESSAGE, QStringLiteral("Message\t\r\n")},
        {QStringLiteral("a\tb"), LOG_WARNING, QStringLiteral("Warning\ta\tb\r\n")},
    };
    for (const Case& c : cases)
        CxLog::GetInstance().Log(c.text, c.level, __FILE__, "LogFile::Test", __LINE__);

    // Eight records give nine lines, because one of them holds a line break of its own.
    QStringList lines = NewLines(before);
    // "two\r\n\r\n" is one record whose text keeps its first CR LF: it reads back as two lines.
    ASSERT_EQ(lines.size(), int(std::size(cases)) + 1);
    // Counts lines of the file, not cases. The two drift apart by one after the record that spans
    // two lines, which is put together again before it is compared.
    int i = 0;
    for (const Case& c : cases) {
        QString line = lines[i++];
        if (c.text == QStringLiteral("two\r\n\r\n"))
            line += lines[i++];
        SCOPED_TRACE(c.expectedTail.toStdString());
        const auto m = kTimePrefix.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(line.mid(m.capturedLength()), c.expectedTail);
    }
    // The file starts with the first line's year, not with a byte order mark.
    EXPECT_EQ(ReadDayFile().left(2), QByteArray("2\0", 2));
}

TEST(LogFile, FileBytesAreLittleEndianCodeUnits)
{
    const QByteArray before = ReadDayFile();
    CxLog::GetInstance().Log(QStringLiteral("中"), LOG_MESSAGE, nullptr, nullptr, 0);
    CxLog::GetInstance().Flush();
    const QByteArray added = ReadDayFile().mid(before.size());
    // ... "Message\t" 中 CR LF, each as two bytes, low byte first.
    EXPECT_TRUE(added.endsWith(QByteArray("\t\x00\x2D\x4E\r\x00\n\x00", 8))) << added.toHex().toStdString();
    // An odd size would mean half a code unit was written and would shift the decoding of what
    // follows.
    EXPECT_EQ(added.size() % 2, 0);
}

TEST(LogFile, LongTextGivesOneLineCutTo1024Characters)
{
    const QByteArray before = ReadDayFile();
    const QString nonBmp = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 24 + 8 = 32 characters. "Warning\t" is also 8 long, so the same sum holds for the formatted
    // record below.
    const int prefix = 24 + QStringLiteral("Message\t").size();   // time text and a blank
    CxLog& log = CxLog::GetInstance();
    // The limit of 1024 counts the time, the level and the CR LF too, which leaves 1024 - 32 - 2 =
    // 990 of the 2000 characters.
    log.Log(QString(2000, u'x'), LOG_MESSAGE, nullptr, nullptr, 0);
    log.Log(QString(1024 - prefix - 2, u'y'), LOG_MESSAGE, nullptr, nullptr, 0);   // fits exactly
    // A cut that would fall inside a surrogate pair keeps the pair whole or drops it.
    log.Log(QString(1024 - prefix - 3, u'z') + nonBmp + QStringLiteral("tail"), LOG_MESSAGE, nullptr, nullptr, 0);
    log.LogFormat(__LINE__, LOG_WARNING, __FILE__, "LogFile::Test", "%s", std::string(3000, 'f').c_str());

    const QStringList lines = NewLines(before);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].size(), 1024);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("xx\r\n")));
    EXPECT_EQ(lines[1].size(), 1024);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("yy\r\n")));
    // 32 + 989 + 2 = 1023, which leaves room for one unit. The pair needs two, so it is dropped
    // whole, with the tail behind it, and the line ends one short of the limit.
    EXPECT_EQ(lines[2].size(), 1023);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("zz\r\n")));
    EXPECT_EQ(lines[3].size(), 1024);
    EXPECT_TRUE(lines[3].contains(QStringLiteral("Warning\tfff")));
}

TEST(LogFile, FormatAndExceptionTexts)
{
    const QByteArray before = ReadDayFile();
    XLOGF(LOG_WARNING, "code %d name %s", 42, "设备");
    // The what() text arrives as GBK bytes, while the file must hold the same characters in
    // UTF-16. The plain ASCII message after it must pass through the same route unchanged.
    XLOG_EXCEPTION(std::runtime_error(vtext::ToGbk(QStringLiteral("数据库错误"))));   // 8-bit code page
    XLOG_EXCEPTION(std::runtime_error("no such table: Device"));
    const QStringList lines = NewLines(before);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Warning\tcode 42 name 设备\r\n"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Exception\t数据库错误\r\n"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Exception\tno such table: Device\r\n")));
}

TEST(LogFile, NextRunOfTheSameDayAppendsAndNothingQueuedIsLost)
{
    const QString dayFile = CxLog::GetInstance().GetDayFilePath();
    const QByteArray before = ReadDayFile();
    constexpr int kRecords = 2000;
    for (int i = 0; i < kRecords; ++i)
        CxLog::GetInstance().Log(QStringLiteral("first run %1").arg(i), LOG_MESSAGE, nullptr, nullptr, 0);
    // The run ends at once, with records still queued: every one of them reaches the file.
    CxLog::RestartForTest();
    // This goes to the new run's instance, which must find the existing file and add to it. Had it
    // started the file afresh, the startsWith check in NewLines would fail.
    CxLog::GetInstance().Log(QStringLiteral("second run"), LOG_MESSAGE, nullptr, nullptr, 0);
    EXPECT_EQ(CxLog::GetInstance().GetDayFilePath(), dayFile);

    const QStringList lines = NewLines(before);
    ASSERT_EQ(lines.size(), kRecords + 1);
    // Compares by index, so a record that is lost, doubled or out of order fails at the first
    // place where it shows.
    for (int i = 0; i < kRecords; ++i)
        ASSERT_TRUE(lines[i].endsWith(QStringLiteral("\tfirst run %1\r\n").arg(i))) << i;
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("\tsecond run\r\n")));
}

// Records name persons, devices and accounts: the Log folder and the day file are the user's
// alone, a day file an earlier run left readable by others included.
TEST(LogFile, TheLogFolderAndTheDayFileAreTheUsersAlone)
{
    // Takes off the trailing slash of the log path, so the folder itself is named.
    const QString folder = QDir::cleanPath(CxLog::GetLogPath());
    const QString dayFile = CxLog::GetInstance().GetDayFilePath();
    // Under this mask a folder would by default come out as 0755 and a file as 0644. The 0700 and
    // 0600 expected below can therefore not be a gift of the caller's umask.
    const mode_t oldMask = ::umask(022);
    // A run that starts without the folder.
    CxLog::RestartForTest();
    // Removed only after the restart has ended the earlier run, so that run's queued records
    // cannot bring the folder back. The next record has to create both folder and file.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    XLOG(LOG_MESSAGE, QStringLiteral("孙一 注册成功"));
    CxLog::GetInstance().Flush();
    EXPECT_EQ(vtest::FileMode(folder), 0700);
    EXPECT_EQ(vtest::FileMode(dayFile), 0600);
    // A day file others can read is narrowed at the next write.
    ASSERT_TRUE(QFile::setPermissions(dayFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    XLOG(LOG_MESSAGE, QStringLiteral("孙二 注册成功"));
    CxLog::GetInstance().Flush();
    ::umask(oldMask);
    EXPECT_EQ(vtest::FileMode(dayFile), 0600);
    EXPECT_TRUE(DecodeUtf16Le(ReadDayFile()).contains(QStringLiteral("孙二 注册成功")));
}

TEST(LogFile, RecordsFromManyThreadsAreAllWritten)
{
    const QByteArray before = ReadDayFile();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, since the loop changes it while earlier threads are still
        // running. QThread::create hands the thread to the caller, hence the unique_ptr.
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < kPerThread; ++i)
                XLOG(LOG_MESSAGE, QStringLiteral("t%1 n%2").arg(t).arg(i));
        }));
        threads.back()->start();
    }
    // The threads must be finished before NewLines flushes, or records could still be queued after
    // that flush.
    for (auto& thread : threads)
        thread->wait();
    const QStringList lines = NewLines(before);
    ASSERT_EQ(lines.size(), kThreads * kPerThread);
    // Each thread's records keep their order.
    std::vector<int> next(kThreads, 0);
    static const QRegularExpression re(QStringLiteral("\tt(\\d+) n(\\d+)\r\n$"));
    for (const QString& line : lines) {
        const auto m = re.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        // Lines of different threads may mix freely, but within one thread the numbers must run 0,
        // 1, 2 and so on. Together with the total of 4 * 500 = 2000 lines this rules out lost and
        // doubled records.
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
    }
}

TEST(LogFile, UnopenableDayFileIsRetriedAndKeepsTheRecords)
{
    CxLog& log = CxLog::GetInstance();
    const QString dayFile = log.GetDayFilePath();
    // Empties the queue first, so that older records go to the file about to be set aside and not
    // among the two lines counted below.
    log.Flush();
    // A folder in place of the day file makes every open fail.
    const QString saved = dayFile + QStringLiteral(".saved");
    // QFile::rename does not overwrite, so a copy left by a broken-off run would make it fail.
    QFile::remove(saved);
    if (QFile::exists(dayFile)) {
        ASSERT_TRUE(QFile::rename(dayFile, saved));
    }
    ASSERT_TRUE(QDir().mkdir(dayFile));

    log.Log(QStringLiteral("while blocked"), LOG_WARNING, nullptr, nullptr, 0);
    log.Flush();   // returns after the failed pass
    ASSERT_TRUE(QDir().rmdir(dayFile));

    // No new record is needed: the writer tries again by itself.
    ASSERT_TRUE(log.WaitWritten(10000));
    EXPECT_TRUE(QFile::exists(dayFile));
    log.Log(QStringLiteral("after"), LOG_MESSAGE, nullptr, nullptr, 0);
    // The day file was created anew after the block, so it is compared from its first byte and
    // must hold just these two records in the order they were logged.
    const QStringList lines = NewLines(QByteArray());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Warning\twhile blocked\r\n")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Message\tafter\r\n")));

    // Put the earlier lines back in front.
    if (QFile::exists(saved)) {
        QFile old(saved), now(dayFile);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly) && now.open(QIODevice::ReadOnly));
        // The saved lines are older, so they go first and the day file stays in order of time.
        const QByteArray merged = old.readAll() + now.readAll();
        old.close();
        now.close();
        QFile out(dayFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(merged);
        QFile::remove(saved);
    }
}

TEST(LogFile, AFullDiskKeepsAtMostTenThousandRecordsAndTheNewestAreWrittenLater)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    CxLog& log = CxLog::GetInstance();
    const QString dayFile = log.GetDayFilePath();
    log.Flush();
    // The day file opens, but every write fails as on a full disk.
    QFile::remove(dayFile);
    // The day file becomes a symbolic link to the device, which opens normally and refuses writes
    // with "no space left".
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), dayFile));

    // 25000 records against a limit of 10000 means at least the oldest 15000, numbers 0 to 14999,
    // must be given up.
    for (int i = 0; i < 25000; ++i)
        log.Log(QStringLiteral("full %1").arg(i), LOG_MESSAGE, nullptr, nullptr, 0);
    log.Flush();   // returns after a failed pass
    EXPECT_LE(log.PendingCount(), 10000u);

    // Removes the link, not the device. It must be gone before NewLines reads the day file,
    // because reading /dev/full yields zero bytes without end.
    ASSERT_TRUE(QFile::remove(dayFile));
    log.Log(QStringLiteral("after"), LOG_MESSAGE, nullptr, nullptr, 0);
    // One pass may not empty the queue, so it flushes again, but at most 50 times so that a writer
    // that is stuck fails the test and does not hang it.
    for (int pass = 0; pass < 50 && log.PendingCount() > 0; ++pass)
        log.Flush();   // each call waits for the writer's next pass
    ASSERT_EQ(log.PendingCount(), 0u);
    const QStringList lines = NewLines(QByteArray());
    ASSERT_GE(lines.size(), 2);
    // Up to 10000 kept records and the one logged after the disk was freed.
    EXPECT_LE(lines.size(), 10001);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\tfull ")));
    // The part after the last blank is the number with its CR LF, which trimmed() removes: "...
    // full 15000" gives 15000, the lowest number that can remain.
    EXPECT_GE(lines.first().section(QLatin1Char(' '), -1).trimmed().toInt(), 15000) << lines.first().toStdString() << lines.size() << lines.last().toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("full 24999\r\n")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Message\tafter\r\n")));
}

TEST(LogRecord, PostedCopyGoesToTheNotifyWindow)
{
    RecordCollector receiver;
    CxLog& log = CxLog::GetInstance();
    log.m_hNotifyWnd = receiver.GetSafeHwnd();
    // Must stay directly above the XLOG line, whose __LINE__ it foretells.
    const int line = __LINE__ + 1;
    XLOG(LOG_WARNING, QStringLiteral("copied"));
    // The line number 77 is passed without a source file, and the record is expected to carry 0.
    log.Log(QStringLiteral("no file"), LOG_ERROR, nullptr, "CFoo::Bar", 77);
    log.Log(QString(), LOG_MESSAGE, "C:\\src\\Alarm\\AlarmProc.cpp", "CAlarmProc::Run", 12);
    log.m_hNotifyWnd = 0;
    log.Log(QStringLiteral("not copied"), LOG_MESSAGE, nullptr, nullptr, 0);

    ASSERT_TRUE(receiver.WaitFor(3));
    // One more round of events after the third copy, so that a fourth posted by mistake would be
    // counted below.
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.records.size(), 3u);

    const CxLogRecord& a = receiver.records[0];
    EXPECT_EQ(a.text, QStringLiteral("copied"));
    EXPECT_EQ(a.level, LOG_WARNING);
    EXPECT_EQ(a.sourceFile, QStringLiteral("test_xlog.cpp"));
    EXPECT_EQ(a.line, line);
    // The TEST macro makes a class named after suite and test with the suffix _Test, and the body
    // is its TestBody method.
    EXPECT_EQ(a.function, QStringLiteral("LogRecord_PostedCopyGoesToTheNotifyWindow_Test::TestBody"));
    // The pattern ends in a blank that timeText does not have, so one is added.
    EXPECT_TRUE(kTimePrefix.match(a.timeText + QLatin1Char(' ')).hasMatch());
    EXPECT_EQ(a.timeText, a.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));

    const CxLogRecord& b = receiver.records[1];
    EXPECT_EQ(b.line, 0) << "no source file, no line";
    EXPECT_TRUE(b.sourceFile.isEmpty());
    EXPECT_EQ(b.function, QStringLiteral("CFoo::Bar"));

    const CxLogRecord& c = receiver.records[2];
    EXPECT_EQ(c.sourceFile, QStringLiteral("AlarmProc.cpp"));
    EXPECT_EQ(c.line, 12);
    EXPECT_TRUE(c.text.isEmpty());
}

TEST(LogRecord, CopyToAWindowGoneBeforeDeliveryIsDropped)
{
    auto receiver = std::make_unique<RecordCollector>();
    CxLog& log = CxLog::GetInstance();
    log.m_hNotifyWnd = receiver->GetSafeHwnd();
    log.Log(QStringLiteral("to a closing window"), LOG_MESSAGE, nullptr, nullptr, 0);
    // The handle is cleared before the receiver is destroyed, so only the one copy already posted
    // is left without a target.
    log.m_hNotifyWnd = 0;
    receiver.reset();
    QCoreApplication::processEvents();   // the queued copy is freed, not delivered
    log.Flush();
    // Read after the flush, so the line of the first record is already part of `before` and only
    // the next one counts as new.
    const QByteArray before = ReadDayFile();
    log.Log(QStringLiteral("still logging"), LOG_MESSAGE, nullptr, nullptr, 0);
    EXPECT_EQ(NewLines(before).size(), 1);
}

TEST(LogFunctionName, ClassAndMethodFromPrettyNames)
{
    // Return type, arguments, qualifiers and outer namespaces fall away, and a lambda is reported
    // as the method around it. Template arguments holding blanks, commas or "::" must not be taken
    // for the end of the name.
    const struct {
        const char* pretty;
        const char* expected;
    } cases[] = {
        {"void CFoo::Bar(int)", "CFoo::Bar"},
        {"static int ns::inner::CFoo::Bar(const std::map<int, int>&) const", "CFoo::Bar"},
        {"CFoo::CFoo()", "CFoo::CFoo"},
        {"virtual CFoo::~CFoo()", "CFoo::~CFoo"},
        {"int main(int, char**)", "main"},
        {"std::vector<int> CFoo::Get()", "CFoo::Get"},
        {"const QString& CFoo::Name() const", "CFoo::Name"},
        {"CFoo::Run()::<lambda()>", "CFoo::Run"},
        {"bool CFoo::operator()(int)", "CFoo::operator()"},
        {"void CList<T>::Add(T) [with T = int]", "CList<T>::Add"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CxLogFunctionName(c.pretty), c.expected) << c.pretty;
    // The same name gives the same stored text.
    const char* pretty = "void CFoo::Bar(int)";
    // Compares the pointers, not the characters, so the second call must return the very same
    // stored string.
    EXPECT_EQ(CxLogFunctionName(pretty), CxLogFunctionName(pretty));
}
