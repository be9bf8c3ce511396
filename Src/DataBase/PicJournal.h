// The names of the capture pictures written whose rows may not be committed yet, kept in a small
// file beside the capture store: a picture is written before its row, so a run that ends between
// the two (killed, or with rows still waiting in memory for a full disk) leaves a whole picture
// that no row names. The next start looks up only these names and removes the pictures without a
// row, instead of searching the picture folders.
#pragma once
#include <QString>
#include <cstddef>
#include <vector>

namespace vdb {

class CPicJournal {
public:
    // A picture's name with what finds its row through the store's channel and time index.
    struct Entry {
        QString strDevID;
        int nChanIndex = 0;
        double dtAlarmTime = 0.0;
        QString path;
    };

    CPicJournal() = default;
    ~CPicJournal();
    CPicJournal(const CPicJournal&) = delete;
    CPicJournal& operator=(const CPicJournal&) = delete;

    // Opens (makes) the file for appending, emptied; FALSE when it cannot be (the pictures are
    // written all the same, unlisted).
    bool Open(const QString& path);
    void Close();
    // Appends a name before the picture appears under it. Not synced: what a killed program
    // wrote reaches the file all the same.
    void Add(const Entry& entry);
    // Entries since the file was last started anew.
    std::size_t Count() const { return m_nCount; }
    // Starts the file anew with only these entries (the pictures still waiting for their rows).
    void Restart(const std::vector<Entry>& waiting);
    // The whole entries of a file (a line cut by the end of a run is left out).
    static std::vector<Entry> Read(const QString& path);

private:
    QString m_path;
    int m_fd = -1;
    std::size_t m_nCount = 0;
};

} // namespace vdb
