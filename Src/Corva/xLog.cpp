#include "xLog.h"

#include <vplat/msgwindow.h>
#include <vplat/paths.h>
#include <vplat/text.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMaxLineChars = 1024;     // a written line, CR LF included
constexpr int kMaxTextChars = 1023;     // formatted and exception texts
constexpr size_t kMaxPending = 10000;   // records kept while the day file cannot be opened or written
constexpr DWORD kRetryMs = 1000;        // retry of an unopenable day file while records wait

std::mutex g_instanceMutex;
std::atomic<CxLog*> g_instance{nullptr};
std::atomic<bool> g_destroyed{false};

// Destroys the logger with the static objects at process exit.
struct CxLogKeeper {
    ~CxLogKeeper()
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        CxLog* log = g_instance.exchange(nullptr);
        g_destroyed = true;
        delete log;
    }
};

QString LevelName(int level)
{
    switch (level) {
    case LOG_WARNING: return QStringLiteral("Warning");
    case LOG_EXCEPTION: return QStringLiteral("Exception");
    case LOG_ERROR: return QStringLiteral("Error");
    default: return QStringLiteral("Message");
    }
}

// Cuts a text to at most n UTF-16 units without splitting a surrogate pair.
QString CutText(const QString& s, int n)
{
    if (s.size() <= n)
        return s;
    if (n > 0 && s.at(n - 1).isHighSurrogate())
        --n;
    return s.left(n);
}

// The line written for a record: "time level<TAB>text" and CR LF, at most 1024 units.
QString FormatLine(const CxLogRecord& rec)
{
    QString line = rec.timeText + QLatin1Char(' ') + LevelName(rec.level) + QLatin1Char('\t') + rec.text
                   + QStringLiteral("\r\n");
    // A text that brings its own line end does not get an empty line after it.
    if (line.size() > 4 && rec.text.endsWith(QStringLiteral("\r\n")))
        line.chop(2);
    if (line.size() > kMaxLineChars)
        line = CutText(line, kMaxLineChars - 2) + QStringLiteral("\r\n");
    return line;
}

void AppendUtf16Le(QByteArray& out, const QString& s)
{
    const int start = out.size();
    out.resize(start + s.size() * 2);
    char* p = out.data() + start;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        *p++ = char(u & 0xFF);
        *p++ = char(u >> 8);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

void CxLogRecord::Init(const QString& text_, int level_, const char* file, const char* function_, int line_)
{
    time = QDateTime::currentDateTime();
    timeText = time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    sourceFile.clear();
    line = 0;
    if (file) {
        const char* base = file;
        for (const char* p = file; *p; ++p)
            if (*p == '\\' || *p == '/')
                base = p + 1;
        sourceFile = QString::fromUtf8(base);
        line = line_;
    }
    function = function_ ? QString::fromUtf8(function_) : QString();
    text = text_;
    level = level_;
}

void CxLogRecord::Clear()
{
    sourceFile.clear();
    function.clear();
    text.clear();
}

// ---------------------------------------------------------------------------------------------

struct CxLog::Impl {
    CCriticalSection lock;                // the callers' lock: guards the queue and closed
    std::list<CxLogRecord*> queue;        // oldest first
    QString dayFile;
    CEvent dataEvent{false, false};       // auto reset: records are waiting
    CEvent stopEvent{true, false};        // manual reset: the writer must end
    std::thread writer;
    bool closed = false;                  // writer ended: Log() writes its record itself

    // One writer of the day file at a time (the writer thread, or callers once it ended).
    std::mutex writeMutex;
    std::atomic<bool> lastPassFailed{false};
    std::atomic<size_t> inPass{0};        // records taken by the pass under way

    // Flush(): records queued so far and records done with (written or dropped).
    unsigned long long queued = 0;
    unsigned long long done = 0;
    unsigned long long failedPasses = 0;
    std::mutex doneMutex;
    std::condition_variable doneCv;

    // One pass: takes the queue under the callers' lock, then encodes and appends it to the day
    // file without that lock. On failure the records go back to the queue for the next pass, the
    // oldest dropped beyond kMaxPending.
    bool WritePass();
    // While passes fail, drops the oldest queued records beyond what may wait; the lock is held.
    void BoundQueueLocked();
    void NotifyDone(unsigned long long count, bool failed);
};

void CxLog::Impl::NotifyDone(unsigned long long count, bool failed)
{
    {
        std::lock_guard<std::mutex> guard(doneMutex);
        done += count;
        if (failed)
            ++failedPasses;
    }
    doneCv.notify_all();
}

void CxLog::Impl::BoundQueueLocked()
{
    if (!lastPassFailed.load())
        return;
    unsigned long long dropped = 0;
    while (queue.size() > kMaxPending) {
        delete queue.front();
        queue.pop_front();
        ++dropped;
    }
    if (dropped)
        NotifyDone(dropped, false);
}

bool CxLog::Impl::WritePass()
{
    std::lock_guard<std::mutex> writing(writeMutex);
    std::list<CxLogRecord*> batch;
    {
        CAutoLock guard(lock);
        batch.swap(queue);
        inPass = batch.size();
    }
    if (batch.empty()) {
        lastPassFailed = false;
        return true;
    }

    bool ok = false;
    // Records name persons, devices and accounts: the file is the user's alone.
    QFile file(dayFile);
    if (vpaths::OpenPrivateFile(file, QIODevice::ReadWrite)) {
        const qint64 end = file.size();
        file.seek(end);
        QByteArray bytes;
        for (const CxLogRecord* rec : batch)
            AppendUtf16Le(bytes, FormatLine(*rec));
        ok = file.write(bytes) == bytes.size() && file.flush();
        // On failure the file is left as it was, so that the retry does not write a line twice.
        if (!ok)
            file.resize(end);
        file.close();
    }
    if (!ok) {
        // The records go back in front of those that came meanwhile; the oldest beyond the bound
        // are dropped.
        CAutoLock guard(lock);
        queue.splice(queue.begin(), batch);
        inPass = 0;
        lastPassFailed = true;
        unsigned long long dropped = 0;
        while (queue.size() > kMaxPending) {
            delete queue.front();
            queue.pop_front();
            ++dropped;
        }
        NotifyDone(dropped, true);
        return false;
    }
    const unsigned long long count = batch.size();
    for (CxLogRecord* rec : batch)
        delete rec;
    inPass = 0;
    lastPassFailed = false;
    NotifyDone(count, false);
    return true;
}

// ---------------------------------------------------------------------------------------------

CxLog::CxLog() : m_impl(std::make_unique<Impl>())
{
    const QString dir = GetLogPath();
    vpaths::MakePrivateFolder(dir);
    m_impl->dayFile = dir + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    m_impl->writer = std::thread(&CxLog::ThreadProc, this);
}

CxLog::CxLog(NoWriter) {}

CxLog::~CxLog()
{
    if (!m_impl)
        return;
    m_hNotifyWnd = 0;
    m_impl->stopEvent.Set();
    if (m_impl->writer.joinable())
        m_impl->writer.join();
    // Whatever came in after the writer's last pass is written now; later calls write directly.
    {
        CAutoLock guard(m_impl->lock);
        m_impl->closed = true;
    }
    m_impl->WritePass();
    CAutoLock guard(m_impl->lock);
    for (CxLogRecord* rec : m_impl->queue)
        delete rec;
    m_impl->queue.clear();
}

CxLog& CxLog::GetInstance()
{
    if (CxLog* log = g_instance.load(std::memory_order_acquire))
        return *log;
    if (g_destroyed.load()) {
        // A programming error: nothing may log after static destruction has begun.
        std::fputs("CxLog has destroy!\n", stderr);
        static CxLog* inert = new CxLog(NoWriter{});
        return *inert;
    }
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (CxLog* log = g_instance.load())
        return *log;
    static CxLogKeeper keeper;
    CxLog* log = new CxLog();
    g_instance.store(log, std::memory_order_release);
    return *log;
}

void CxLog::RestartForTest()
{
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    delete g_instance.exchange(nullptr);
}

void CxLog::ThreadProc(CxLog* self)
{
    self->Run();
}

void CxLog::Run()
{
    Impl& d = *m_impl;
    for (;;) {
        const bool retry = d.lastPassFailed.load();
        const DWORD r = WaitForEvents({&d.dataEvent, &d.stopEvent}, false, retry ? kRetryMs : INFINITE);
        const bool stop = r == WAIT_OBJECT_0 + 1 || d.stopEvent.IsSet();
        d.WritePass();
        if (stop)
            break;
    }
}

QString CxLog::GetLogPath()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("Log")) + QLatin1Char('/');
}

QString CxLog::GetDayFilePath() const
{
    return m_impl ? m_impl->dayFile : QString();
}

void CxLog::Log(const QString& text, int level, const char* file, const char* function, int line)
{
    if (!m_impl)
        return;
    auto* rec = new (std::nothrow) CxLogRecord;
    if (!rec)
        return;
    rec->Init(text, level, file, function, line);

    const HWND notify = m_hNotifyWnd;
    if (notify && IsWindow(notify)) {
        if (auto* copy = new (std::nothrow) CxLogRecord(*rec))
            PostMessage(notify, WM_LOG_RECORD, 0, reinterpret_cast<LPARAM>(copy), [copy] { delete copy; });
    }

    Impl& d = *m_impl;
    bool closed;
    {
        CAutoLock guard(d.lock);
        d.queue.push_back(rec);
        {
            std::lock_guard<std::mutex> g(d.doneMutex);
            ++d.queued;
        }
        d.BoundQueueLocked();
        closed = d.closed;
    }
    if (closed)
        d.WritePass();
    else
        d.dataEvent.Set();
}

size_t CxLog::PendingCount() const
{
    if (!m_impl)
        return 0;
    CAutoLock guard(m_impl->lock);
    return m_impl->queue.size() + m_impl->inPass.load();
}

void CxLog::LogFormat(int line, int level, const char* file, const char* function, const char* format, ...)
{
    if (!format)
        return;
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string buf;
    if (n > 0) {
        buf.resize(size_t(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, ap);
        buf.resize(size_t(n));
    }
    va_end(ap);
    Log(CutText(QString::fromUtf8(buf), kMaxTextChars), level, file, function, line);
}

void CxLog::LogException(const std::exception& e, const char* file, const char* function, int line)
{
    const char* what = e.what();
    const QByteArray bytes(what ? what : "");
    // Messages come in the 8-bit code page (GBK); the database library reports in UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = vtext::FromGbk(bytes.constData(), size_t(bytes.size()));
    Log(CutText(text, kMaxTextChars), LOG_EXCEPTION, file, function, line);
}

void CxLog::Flush()
{
    if (!m_impl)
        return;
    Impl& d = *m_impl;
    unsigned long long target, failedBefore;
    {
        std::lock_guard<std::mutex> g(d.doneMutex);
        target = d.queued;
        failedBefore = d.failedPasses;
    }
    d.dataEvent.Set();
    std::unique_lock<std::mutex> g(d.doneMutex);
    // Ends when everything queued before the call is on disk, or a pass failed to open the file.
    d.doneCv.wait_for(g, std::chrono::seconds(10),
                      [&] { return d.done >= target || d.failedPasses > failedBefore; });
}

bool CxLog::WaitWritten(DWORD ms)
{
    if (!m_impl)
        return true;
    Impl& d = *m_impl;
    std::unique_lock<std::mutex> g(d.doneMutex);
    const unsigned long long target = d.queued;
    return d.doneCv.wait_for(g, std::chrono::milliseconds(ms), [&] { return d.done >= target; });
}

// ---------------------------------------------------------------------------------------------

namespace {

// "Class::Method" from a pretty function name such as "virtual int ns::CFoo::Bar(int) const".
std::string ShortFunctionName(const char* pretty)
{
    const std::string s(pretty);
    // The parameter list: the first '(' outside template brackets, skipping "operator()".
    size_t open = std::string::npos;
    int depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            if (i >= 8 && s.compare(i - 8, 8, "operator") == 0 && i + 1 < s.size() && s[i + 1] == ')') {
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    if (open == std::string::npos)
        return s;
    // The qualified name before it, back to the first space outside template brackets.
    size_t begin = open;
    depth = 0;
    while (begin > 0) {
        const char c = s[begin - 1];
        if (c == '>')
            ++depth;
        else if (c == '<' && depth > 0)
            --depth;
        else if ((c == ' ' || c == '*' || c == '&') && depth == 0)
            break;
        --begin;
    }
    const std::string qualified = s.substr(begin, open - begin);
    // Keep the last two components: class and method.
    std::vector<size_t> seps;
    depth = 0;
    for (size_t i = 0; i + 1 < qualified.size(); ++i) {
        const char c = qualified[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == ':' && qualified[i + 1] == ':' && depth == 0) {
            seps.push_back(i);
            ++i;
        }
    }
    if (seps.size() < 2)
        return qualified;
    return qualified.substr(seps[seps.size() - 2] + 2);
}

} // namespace

const char* CxLogFunctionName(const char* prettyFunction)
{
    if (!prettyFunction)
        return "";
    static std::mutex mutex;
    static auto* names = new std::unordered_map<const char*, std::string>; // kept for the whole run
    std::lock_guard<std::mutex> guard(mutex);
    auto it = names->find(prettyFunction);
    if (it == names->end())
        it = names->emplace(prettyFunction, ShortFunctionName(prettyFunction)).first;
    return it->second.c_str();
}
