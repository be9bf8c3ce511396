// Record files of recording channels.
//  CBufferFile: gathers the small blocks of the live stream in one large buffer and writes it to
//               the file in one write whenever it is full. Every write is checked: after a failed
//               write (a full disk) the writer refuses further data and says so.
//  CRecordFile: one channel's recording: header copy, size split into numbered parts, and the
//               lock that keeps data of the library thread out of a writer being closed.
#pragma once
#include <vplat/sync.h>
#include <vplat/wintypes.h>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <vector>

class CBufferFile {
public:
    CBufferFile();
    virtual ~CBufferFile();
    CBufferFile(const CBufferFile&) = delete;
    CBufferFile& operator=(const CBufferFile&) = delete;

    // TRUE when the file was created (an existing one truncated) and the writer is ready.
    BOOL OpenFile(const QString& path);
    // Appends data. FALSE when no file is open or a write failed (now or before): the data is
    // then not recorded, and the writer stays failed until it is closed.
    BOOL WriteData(const BYTE* data, DWORD len);
    // Writes the rest and closes; TRUE when nothing was open or everything reached the file.
    BOOL CloseFile();
    BOOL InitParams();

    BOOL IsOpen() const;
    BOOL HasFailed() const;     // a write or flush of the open file failed
    int GetErrorCode() const;   // errno of the last failure, 0 when none
    QString GetFilePath() const;
    DWORD GetBufferSize() const;
    quint64 GetWritePosition() const;

protected:
    // One buffer write of n bytes at the write position, then flush; FALSE on any failure.
    BOOL WriteBuffer(DWORD n);
    void ReleaseParams();
    void Fail(int err, const char* what);

    DWORD m_dwBufferSize = 0;
    BYTE* m_pBuffer = nullptr;
    DWORD m_dwFill = 0;
    DWORD m_dwFree = 0;
    int m_hFile = -1;
    QString m_strFilePath;
    quint64 m_nWritePos = 0;
    BOOL m_bFailed = FALSE;
    int m_nError = 0;
    // Write, open and close never overlap (data thread against UI thread).
    mutable CCriticalSection m_lock;
};

class CRecordFile {
public:
    CRecordFile() = default;
    virtual ~CRecordFile();
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    // Starts a recording into "<basePath>.mp4". FALSE when a recording runs (the running one goes
    // on) or the file cannot be created; GetFailureText then says "创建录像文件失败(<errno>)",
    // EBUSY for a running recording.
    BOOL Start(const QString& basePath);
    // Ends the recording and closes its file; data arriving afterwards is dropped.
    // FALSE when the last data could not be written.
    BOOL Stop();
    // Data of the stream callback (type 1 header, 2 stream data). FALSE when the recording has
    // ended because of a failure (write, or the opening of the next part); GetFailureText tells why.
    BOOL OnRecordData(DWORD type, const BYTE* buf, DWORD size);

    BOOL IsRecording() const;
    QString GetFilePath() const;
    QString GetBasePath() const;
    int GetPartNumber() const;
    QString GetFailureText() const;
    // TRUE once after a failure that did not end the recording (a part that kept its old name at
    // a split), with its text (also GetFailureText); FALSE otherwise.
    BOOL TakeNotice(QString* pText);

    // A device address reduced to characters that are safe in a file name.
    static QString SafeFileName(const QString& text);
    // Folder and base path of a recording started at time: "<root>/<date>/<addr>_<chan>" and
    // "<folder>/<addr>_<chan>_<yyyyMMdd hhmmss>" (without ".mp4").
    static QString RecordFolder(const QString& root, const QString& address, int channel, const QDateTime& time);
    static QString RecordBasePath(const QString& root, const QString& address, int channel, const QDateTime& time);

protected:
    BOOL SplitRecordFile();
    qint64 MaxPartBytes() const;
    void FailRecording(const QString& text);

    mutable CCriticalSection m_lock;
    BOOL m_bRecording = FALSE;
    QString m_strBasePath;
    QString m_strFilePath;
    int m_nPart = 0;
    qint64 m_nPartBytes = 0;
    std::vector<BYTE> m_header;
    BOOL m_bHaveHeader = FALSE;
    QString m_strFailure;
    BOOL m_bFailed = FALSE;
    std::atomic<bool> m_bNotice{false}; // m_strFailure tells of a failure the recording went on after
    CBufferFile m_file;
};
