// The names of the capture pictures written whose rows may not be committed yet, kept in a small
// file beside the capture store: a picture is written before its row, so a run that ends between
// the two (killed, or with rows still waiting in memory for a full disk) leaves a whole picture
// that no row names. The next start looks up only these names and removes the pictures without a
// row, instead of searching the picture folders.
//
// The file is a list of lines "<device key> <channel> <capture time> <path>" (an entry), each
// field percent-encoded, separated by one space. Lines of any other form (the folder lines of
// earlier versions among them) are passed over. The file is only ever made anew, never opened
// for writing where it stands: whatever lies at its path (a pipe, a link, a device) is replaced
// by a new file, and nothing there can hold the program up.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace vdb {

class CPicJournal {
public:
    // A picture's name with the capture that listed it (a start finds the picture's rows by its
    // path alone: what a line says of the capture may be wrong).
    struct Entry {
        QString strDevID;
        int nChanIndex = 0;
        double dtAlarmTime = 0.0;
        QString path;
    };

    // What a list may hold before it is no longer trusted.
    //  - Lines: one run's list holds at most some 6,100 entries: it is started anew once it holds
    //    64 names more than four per capture waiting for its row, at most 1,000 captures wait, and
    //    one pass writes at most two pictures for each of them before the list is looked at again
    //    (a picture whose name another capture took first lists each name it tries: rare).
    //  - A line: a device key (50 bytes at most), a channel, a time and a path (4,095 bytes at
    //    most), percent-encoded (at most three bytes for each): some 12,500 bytes.
    struct Bounds {
        std::size_t nLines = 20000;
        std::size_t nLineBytes = 16384;
    };

    CPicJournal() = default;
    ~CPicJournal();
    CPicJournal(const CPicJournal&) = delete;
    CPicJournal& operator=(const CPicJournal&) = delete;

    // Makes the file anew for appending, with these entries (none: empty); false (errno tells
    // why) when it cannot be made (the pictures are written all the same, unlisted).
    bool Open(const QString& path, const std::vector<Entry>& listed = {});
    void Close();
    // Appends a name before the picture appears under it. Not synced: what a killed program wrote
    // reaches the file all the same.
    void Add(const Entry& entry);
    // Entries since the file was last started anew.
    std::size_t Count() const { return m_nCount; }
    // Starts the file anew with only these entries (the pictures still waiting for their rows):
    // a new file replaces the old one whole. False (errno tells why) when it cannot be made; the
    // old one is kept then.
    bool Restart(const std::vector<Entry>& waiting);

    // Reads a list line by line, within the bounds: a line longer than the line bound or a line
    // past the bound of lines ends the reading there and the rest of the file is given up
    // (GaveUp). Lines that are not whole entries are passed over (a line cut by the end of a run
    // among them); they count toward the bound. Memory stays within one line and a read buffer,
    // whatever the file holds. What is not a regular file (a link, a pipe, a device, a folder) is
    // not opened, nor read (NotAFile).
    class CReader {
    public:
        enum class Stop { Reading, End, NotAFile, LineTooLong, TooManyLines };

        explicit CReader(const QString& path);
        CReader(const QString& path, Bounds bounds);
        ~CReader();
        CReader(const CReader&) = delete;
        CReader& operator=(const CReader&) = delete;

        // The next entry; false at the end of the file or where the list is given up.
        bool Next(Entry& entry);
        Stop Stopped() const { return m_stop; }
        bool GaveUp() const { return m_stop == Stop::LineTooLong || m_stop == Stop::TooManyLines; }
        // The lines handled; once given up, the line it was given up at is the next one.
        std::size_t Lines() const { return m_nLines; }
        // The bytes of the file from the line it was given up at on.
        qint64 LeftBytes() const { return m_nSize - m_nLineStart; }
        const Bounds& Limits() const { return m_bounds; }

    private:
        // The next whole line (without its end) into m_line; false at the end or when given up.
        bool NextLine();
        bool Fill();

        Bounds m_bounds;
        int m_fd = -1;
        qint64 m_nSize = 0;        // the file's size when opened
        qint64 m_nLineStart = 0;   // where the line being read begins
        std::unique_ptr<char[]> m_buf;   // as large as the file, up to 64 KB
        std::size_t m_nBufSize = 0;
        qint64 m_nBufStart = 0;    // where the buffer's bytes begin in the file
        std::size_t m_nBufPos = 0, m_nBufEnd = 0;
        QByteArray m_line;
        std::size_t m_nLines = 0;
        Stop m_stop = Stop::Reading;
    };

private:
    QString m_path;
    int m_fd = -1;
    std::size_t m_nCount = 0;
};

} // namespace vdb
