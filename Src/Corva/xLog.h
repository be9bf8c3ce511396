// The program's logger: any thread logs; a writer thread appends the records to the day file
// (UTF-16LE, no BOM) under the Log folder, and a copy of each record is posted to a notify window.
#pragma once
#include <vplat/wintypes.h>
#include <vplat/sync.h>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <exception>
#include <list>
#include <memory>

enum CxLogLevel { LOG_MESSAGE = 0, LOG_WARNING = 1, LOG_EXCEPTION = 2, LOG_ERROR = 3 };

constexpr UINT WM_LOG_RECORD = 0xC98;

// One log record; owned by whoever holds it (the queue, or the receiver of a posted copy).
struct CxLogRecord {
    QDateTime time;          // local time when the record was made
    QString timeText;        // "yyyy-MM-dd hh:mm:ss.zzz"
    QString sourceFile;      // base name of the caller's source file; empty when none
    QString function;        // "Class::Method"
    int line = 0;            // 0 when no source file was passed
    int level = LOG_MESSAGE;
    QString text;

    void Init(const QString& text, int level, const char* file, const char* function, int line);
    void Clear();
};

class CWorkerThread;

class CxLog {
public:
    static CxLog& GetInstance();

    void Log(const QString& text, int level, const char* file, const char* function, int line);
    void LogFormat(int line, int level, const char* file, const char* function, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void LogException(const std::exception& e, const char* file, const char* function, int line);

    static QString GetLogPath();      // the Log folder, with a trailing slash
    QString GetDayFilePath() const;   // the file of this run's start day

    // Writes everything queued now and waits until it is on disk (tests, shutdown).
    void Flush();
    // Waits, without asking for a pass, until every record queued now has been written (or
    // dropped) by the writer's own passes; false when that did not happen within ms.
    bool WaitWritten(DWORD ms);
    // Records not yet written. While the day file cannot be written, at most 10000 wait (the
    // oldest are dropped).
    size_t PendingCount() const;

    // Ends this run's logger as process exit does (every queued record is written); the next
    // GetInstance() builds a new one, as a new run of the program would. For tests.
    static void RestartForTest();

    // Set by the main window when it is created, cleared when it is destroyed; read by any thread.
    std::atomic<HWND> m_hNotifyWnd{0};

    ~CxLog();
    CxLog(const CxLog&) = delete;
    CxLog& operator=(const CxLog&) = delete;

private:
    struct NoWriter {};
    CxLog();
    explicit CxLog(NoWriter);   // the inert logger handed out after destruction
    static void ThreadProc(CxLog* self);
    void Run();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// "Class::Method" from __PRETTY_FUNCTION__.
const char* CxLogFunctionName(const char* prettyFunction);

#define XLOG_FUNC CxLogFunctionName(__PRETTY_FUNCTION__)
// Logs text (QString) at level from the current source file, function and line.
#define XLOG(level, text) CxLog::GetInstance().Log((text), (level), __FILE__, XLOG_FUNC, __LINE__)
// printf-style.
#define XLOGF(level, ...) CxLog::GetInstance().LogFormat(__LINE__, (level), __FILE__, XLOG_FUNC, __VA_ARGS__)
#define XLOG_EXCEPTION(e) CxLog::GetInstance().LogException((e), __FILE__, XLOG_FUNC, __LINE__)
