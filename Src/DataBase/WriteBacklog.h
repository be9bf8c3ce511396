// Alarms a store keeps in memory while it cannot write them for a passing reason (the disk full, a
// file-size limit, a lock), in the order they came, to write them as soon as writing works again.
#pragma once
#include <vplat/sqlite.h>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

namespace vdb {

// Whether a failed SQLite write may succeed later by itself: room (SQLITE_FULL, SQLITE_IOERR),
// locks (SQLITE_BUSY, SQLITE_LOCKED), memory, a file that could not be opened.
bool IsPassingFailure(const CSqliteError& e);
// The same for a failed file write (errno): the disk or the quota full, an I/O error, memory or
// descriptors short. A file larger than the file-size limit (EFBIG) never fits: not passing.
bool IsPassingFileError(int err);

enum class WriteOutcome { Stored, Later, Failed };

// An alarm a store kept for a later write and has now written: the token the store gave it when
// it kept it (the record's m_nWaitToken), its row id and, for a capture, the face picture file
// its row names. The live lists showed the alarm without its row until then.
struct CWrittenLate {
    int nAlarmType = 0;         // ALARM_FACE_SNAP or ALARM_SNAP_MATCH
    quint64 nWaitToken = 0;
    int nRowID = 0;
    QString strFacePicFile;
};
// Told of each alarm written late, on the thread that writes it and under the store's lock: it
// must not call the store.
using WrittenLateFn = std::function<void(const CWrittenLate&)>;

// One try to write an alarm: Later with the reason when it may succeed later.
struct WriteAttempt {
    WriteOutcome outcome = WriteOutcome::Failed;
    QString why;
};

// What a backlog tells the log: one ordinary line when writing stops (with the reason), one when
// it works again (how many were written late, how many of them without their pictures, how many
// had to be given up), one error line at the first alarm whose pictures go beyond the byte bound,
// one at the first alarm given up beyond the count bound, and one at the end of the run for those
// still waiting.
class CBacklogReport {
public:
    // what: the alarms in the log's words ("人脸抓拍信息").
    explicit CBacklogReport(QString what) : m_what(std::move(what)) {}
    void Stopped(const QString& why);
    void WrittenLate(bool withoutPictures)
    {
        ++m_late;
        if (withoutPictures)
            ++m_withoutPictures;
    }
    void PicturesLetGo(std::size_t maxBytes);
    void GivenUp(std::size_t maxEntries);
    void Resumed();
    void EndedWith(int waiting);

private:
    void EndSpell();

    QString m_what;
    bool m_spell = false;
    bool m_picturesLetGo = false;
    int m_late = 0;
    int m_withoutPictures = 0;
    int m_givenUp = 0;
};

// The alarms waiting, oldest first, within a bound of entries and of bytes held. Entry has
// `std::size_t Bytes() const`, the bytes it holds in memory, and `void DropPictures()`, which lets
// the pictures it still holds go (Bytes() is 0 then): past the byte bound the oldest wait on
// without them, so that a long spell loses pictures before it loses alarms. Not locked: the
// store's lock guards it.
template <typename Entry>
class CWriteBacklog {
public:
    // A write of what waits is tried at most this often (each new alarm and the alarm thread's
    // idle passes ask).
    static constexpr std::chrono::milliseconds kRetrySpacing{1000};
    static constexpr std::size_t kMaxEntries = 1000;
    static constexpr std::size_t kMaxBytes = std::size_t(64) << 20;

    explicit CWriteBacklog(QString what) : m_report(std::move(what)) {}

    bool Empty() const { return m_entries.empty(); }
    std::size_t Size() const { return m_entries.size(); }
    std::size_t Bytes() const { return m_bytes; }
    bool Due() const { return std::chrono::steady_clock::now() - m_lastTry >= kRetrySpacing; }

    // Keeps an alarm at the end; why starts a spell (the first alarm kept). Beyond the byte bound
    // the oldest let their pictures go; beyond the count bound the oldest are handed to
    // giveUp(Entry&), which stores what it still can of them.
    template <typename GiveUp>
    void Keep(Entry&& entry, const QString& why, GiveUp&& giveUp)
    {
        if (m_entries.empty()) {
            m_report.Stopped(why);
            m_lastTry = std::chrono::steady_clock::now();
        }
        m_bytes += entry.Bytes();
        m_entries.push_back({std::move(entry), false});
        // The oldest m_nWithoutPictures hold none any more: the next to let go follows them.
        while (m_bytes > m_nMaxBytes && m_nWithoutPictures < m_entries.size()) {
            Waiting& oldest = m_entries[m_nWithoutPictures++];
            if (oldest.entry.Bytes() == 0)
                continue;
            m_report.PicturesLetGo(m_nMaxBytes);
            m_bytes -= oldest.entry.Bytes();
            oldest.entry.DropPictures();
            oldest.withoutPictures = true;
        }
        while (m_entries.size() > m_nMaxEntries) {
            m_report.GivenUp(m_nMaxEntries);
            Waiting& oldest = m_entries.front();
            m_bytes -= oldest.entry.Bytes();
            giveUp(oldest.entry);
            PopOldest();
        }
    }

    // Writes from the oldest with write(Entry&) -> WriteAttempt until one has to wait again.
    // True when nothing waits any more.
    template <typename Write>
    bool WriteWaiting(Write&& write)
    {
        m_lastTry = std::chrono::steady_clock::now();
        while (!m_entries.empty()) {
            Waiting& oldest = m_entries.front();
            const std::size_t before = oldest.entry.Bytes();
            const WriteAttempt attempt = write(oldest.entry);
            m_bytes = m_bytes - before + oldest.entry.Bytes();
            if (attempt.outcome == WriteOutcome::Later)
                return false;
            if (attempt.outcome == WriteOutcome::Stored)
                m_report.WrittenLate(oldest.withoutPictures);
            m_bytes -= oldest.entry.Bytes();
            PopOldest();
        }
        m_report.Resumed();
        return true;
    }

    // Writes what waits when a try is due, or at once with bNow; true when nothing waits any more.
    template <typename Write>
    bool WriteWhenDue(bool bNow, Write&& write)
    {
        if (m_entries.empty())
            return true;
        if (!bNow && !Due())
            return false;
        return WriteWaiting(write);
    }

    // The end of the run: one more try, then every alarm still waiting goes to giveUp and is
    // counted in the log.
    template <typename Write, typename GiveUp>
    void End(Write&& write, GiveUp&& giveUp)
    {
        if (m_entries.empty() || WriteWaiting(write))
            return;
        m_report.EndedWith(int(m_entries.size()));
        for (Waiting& waiting : m_entries)
            giveUp(waiting.entry);
        m_entries.clear();
        m_nWithoutPictures = 0;
        m_bytes = 0;
    }

    // Calls f(const Entry&) for each alarm waiting, oldest first.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (const Waiting& waiting : m_entries)
            f(waiting.entry);
    }

    // Bounds: alarms, and bytes held (tests lower them).
    void SetBounds(std::size_t nEntries, std::size_t nBytes)
    {
        m_nMaxEntries = std::max<std::size_t>(nEntries, 1);
        m_nMaxBytes = nBytes;
    }

private:
    struct Waiting {
        Entry entry;
        bool withoutPictures;   // its pictures let go past the byte bound
    };
    void PopOldest()
    {
        m_entries.pop_front();
        if (m_nWithoutPictures > 0)
            --m_nWithoutPictures;
    }

    std::size_t m_nMaxEntries = kMaxEntries;
    std::size_t m_nMaxBytes = kMaxBytes;
    CBacklogReport m_report;
    std::deque<Waiting> m_entries;
    std::size_t m_nWithoutPictures = 0;   // the oldest entries whose pictures are let go
    std::size_t m_bytes = 0;
    std::chrono::steady_clock::time_point m_lastTry{};
};

} // namespace vdb
