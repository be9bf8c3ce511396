/*
 * Writes a recording's bytes to disk through a memory buffer and splits them into numbered parts.
 * Data enters at OnRecordData, which remembers the latest header, passes the bytes to the
 * CBufferFile and starts a new part when the size limit is reached or the header changes. Data is
 * written only after a successful Start, and Stop or the destructor writes out what is still
 * buffered. Each class has its own lock; CRecordFile takes its lock first and the writer's inside
 * it. A write error ends the recording and stays readable until the next Start.
 */
#include "RecordFile.h"
#include "SysSetting.h"
#include "xLog.h"
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <new>
#include <unistd.h>

namespace {
constexpr DWORD kMinHalvingSize = 524288; // below 512 KB the buffer is not halved any more

int RecordBufferKB()
{
    CSysSetting* setting = CSysSetting::GetInstance();
    return setting ? setting->m_nRecordBufferSize : 2048;
}

// A copy of a member, taken while its object's lock is held.
template <class T>
T Locked(CCriticalSection& lock, const T& member)
{
    CAutoLock guard(lock);
    return member;
}

// "<base>(<part>).mp4": the name of a numbered part of a recording.
QString PartPath(const QString& basePath, int part)
{
    return QStringLiteral("%1(%2).mp4").arg(basePath).arg(part);
}

// Why a recording could not start: its file could not be created (err).
QString OpenFailureText(int err)
{
    return QString::fromUtf8("创建录像文件失败(%1)").arg(err);
}

// Why a recording ended when data could not be written to path.
QString WriteFailureText(const QString& path, int err)
{
    return QString::fromUtf8("录像失败(写入录像文件 %1 失败,出错代码 %2),录像已停止").arg(path).arg(err);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// CBufferFile

CBufferFile::CBufferFile() = default;

CBufferFile::~CBufferFile()
{
    CloseFile();
}

BOOL CBufferFile::InitParams()
{
    CAutoLock lock(m_lock);
    const int kb = RecordBufferKB();
    m_dwBufferSize = DWORD(kb > 0 ? kb : 2048) * 1024u;
    m_dwFill = 0;
    m_nWritePos = 0;
    m_bFailed = FALSE;
    m_nError = 0;
    for (;;) {
        m_pBuffer = new (std::nothrow) BYTE[m_dwBufferSize];
        if (m_pBuffer)
            break;
        // Tested before halving, so from 2048 KB the sizes tried are 2048, 1024, 512 and 256 KB,
        // and a failure at 256 KB gives up.
        if (m_dwBufferSize < kMinHalvingSize) {
            XLOGF(LOG_EXCEPTION, "初始化录像文件缓冲区失败,缓冲区大小 %d KB", int(m_dwBufferSize / 1024));
            return FALSE;
        }
        m_dwBufferSize /= 2;
    }
    m_dwFree = m_dwBufferSize;
    std::memset(m_pBuffer, 0, m_dwBufferSize);
    m_strFilePath.clear();
    return TRUE;
}

void CBufferFile::ReleaseParams()
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_dwFill = 0;
    m_dwFree = 0;
}

BOOL CBufferFile::OpenFile(const QString& path)
{
    CAutoLock lock(m_lock);
    // Refused before InitParams, which would replace the buffer and the write position of the file
    // still open.
    if (m_hFile >= 0) {
        XLOG(LOG_EXCEPTION, QString::fromUtf8("文件未关闭，打开文件 %1 失败").arg(path));
        return FALSE;
    }
    if (!InitParams())
        return FALSE;
    const QByteArray native = QFile::encodeName(path);
    // An existing file of that name loses its content. The mode counts only for a newly created
    // file, hence the check of the mode below.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Taken first, since the logging and cleanup that follow may change errno.
        m_nError = errno;
        XLOG(LOG_EXCEPTION, QString::fromUtf8("打开文件 %1 失败,出错代码 %2").arg(path).arg(m_nError));
        ReleaseParams();
        return FALSE;
    }
    // A recording shows people: an earlier file of that name becomes the user's alone too (a
    // device such as /dev/null is left as it is).
    struct stat st;
    // An earlier file with mode 0644 becomes 0600; one that is already closed to group and others
    // is left alone.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
        ::fchmod(fd, 0600);
    m_hFile = fd;
    m_strFilePath = path;
    return TRUE;
}

void CBufferFile::Fail(int err, const char* what)
{
    // The first failure of a file is logged. m_bFailed then holds until the next open, and
    // meanwhile WriteData refuses and CloseFile skips the rest of the buffer.
    if (!m_bFailed)
        XLOG(LOG_EXCEPTION, QString::fromUtf8("%1录像文件 %2 失败,出错代码 %3")
                                .arg(QString::fromUtf8(what), m_strFilePath).arg(err));
    m_bFailed = TRUE;
    m_nError = err;
}

BOOL CBufferFile::WriteBuffer(DWORD n)
{
    const BYTE* p = m_pBuffer;
    DWORD left = n;
    while (left > 0) {
        // One call may write less than asked. If 2,000,000 of 2,097,152 bytes go out, the loop
        // writes the remaining 97,152 at the advanced position.
        const ssize_t done = ::pwrite(m_hFile, p, left, off_t(m_nWritePos));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno, "写入");
            return FALSE;
        }
        // No progress without an error is treated as a full disk; otherwise the loop could run
        // forever.
        if (done == 0) {
            Fail(ENOSPC, "写入");
            return FALSE;
        }
        p += done;
        left -= DWORD(done);
        m_nWritePos += quint64(done);
    }
    // EINVAL comes from files that cannot be synced, such as /dev/null, and does not count as a
    // failure.
    if (::fdatasync(m_hFile) != 0 && errno != EINVAL) {
        Fail(errno, "刷新");
        return FALSE;
    }
    return TRUE;
}

BOOL CBufferFile::WriteData(const BYTE* data, DWORD len)
{
    CAutoLock lock(m_lock);
    if (m_hFile < 0 || !m_pBuffer || m_bFailed)
        return FALSE;
    // Comes after the state check, so a closed or failed file answers FALSE even to empty data.
    if (!data || len == 0)
        return TRUE;
    // Fills and writes whole buffers until the rest fits. With a buffer of 10 bytes, 7 of them
    // used, 15 new bytes go as 3 (write), 10 (write) and 2 that stay buffered. Data that fills the
    // buffer exactly is written by the next call or by CloseFile.
    while (len > m_dwFree) {
        std::memcpy(m_pBuffer + m_dwFill, data, m_dwFree);
        data += m_dwFree;
        len -= m_dwFree;
        m_dwFill = 0;
        m_dwFree = m_dwBufferSize;
        if (!WriteBuffer(m_dwBufferSize))
            return FALSE;
    }
    std::memcpy(m_pBuffer + m_dwFill, data, len);
    m_dwFill += len;
    m_dwFree -= len;
    return TRUE;
}

BOOL CBufferFile::CloseFile()
{
    CAutoLock lock(m_lock);
    if (m_hFile < 0)
        return TRUE;
    // After a failed write the buffered rest is dropped: bytes before it are missing, so it would
    // no longer join on.
    BOOL ok = !m_bFailed;
    if (ok && m_dwFill > 0)
        ok = WriteBuffer(m_dwFill);
    m_dwFill = 0;
    m_dwFree = m_dwBufferSize;
    // A close error is recorded only if nothing failed before, which keeps the code of the first
    // cause.
    if (::close(m_hFile) != 0 && ok) {
        Fail(errno, "关闭");
        ok = FALSE;
    }
    // Cleared even when close reported an error: Linux has released the descriptor by then, and
    // closing the number again could hit another file.
    m_hFile = -1;
    // Releases the buffer but leaves the error code and path, which CRecordFile reads after the
    // close.
    ReleaseParams();
    return ok;
}

// These getters share the lock of WriteData, so a caller may wait here while a full buffer is
// written and synced.
BOOL CBufferFile::IsOpen() const { return Locked(m_lock, m_hFile) >= 0; }
BOOL CBufferFile::HasFailed() const { return Locked(m_lock, m_bFailed); }
int CBufferFile::GetErrorCode() const { return Locked(m_lock, m_nError); }
QString CBufferFile::GetFilePath() const { return Locked(m_lock, m_strFilePath); }
DWORD CBufferFile::GetBufferSize() const { return Locked(m_lock, m_dwBufferSize); }
quint64 CBufferFile::GetWritePosition() const { return Locked(m_lock, m_nWritePos); }

// ---------------------------------------------------------------------------------------------
// CRecordFile

CRecordFile::~CRecordFile()
{
    Stop();
}

// Letters, digits, dot, minus and underscore stay and other characters become underscores, so no
// separator in the text can add a folder level: "cam 1/a" gives "cam_1_a" and ".." gives "_.". The
// result has 1 to 64 characters.
QString CRecordFile::SafeFileName(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'-' || c == u'_';
        out += safe ? c : QChar(u'_');
    }
    // No hidden names and no "." or ".." walking up.
    while (out.startsWith(u'.'))
        out[0] = u'_';
    if (out.isEmpty())
        out = QStringLiteral("_");
    return out.left(64);
}

QString CRecordFile::RecordFolder(const QString& root, const QString& address, int channel, const QDateTime& time)
{
    // One trailing separator is cut, so "/rec/" and "/rec" lead to the same folder.
    QString base = root;
    if (base.endsWith(u'/') || base.endsWith(u'\\'))
        base.chop(1);
    return QStringLiteral("%1/%2/%3_%4")
        .arg(base, time.toString(QStringLiteral("yyyy-MM-dd")), SafeFileName(address))
        .arg(channel);
}

// Returns the path without an extension: Start adds ".mp4" and PartPath adds the part number as
// well.
QString CRecordFile::RecordBasePath(const QString& root, const QString& address, int channel, const QDateTime& time)
{
    return QStringLiteral("%1/%2_%3_%4")
        .arg(RecordFolder(root, address, channel, time), SafeFileName(address))
        .arg(channel)
        .arg(time.toString(QStringLiteral("yyyyMMdd hhmmss")));
}

qint64 CRecordFile::MaxPartBytes() const
{
    CSysSetting* setting = CSysSetting::GetInstance();
    const int mb = setting ? setting->m_nMaxRecFileSize : 500;
    // Widened before multiplying, as 2048 MB would already overflow an int. 500 MB gives
    // 524,288,000 bytes.
    return qint64(mb > 0 ? mb : 500) * 1048576;
}

// Runs with m_lock held by the caller. m_bFailed outlasts the recording, so OnRecordData keeps
// answering FALSE until the next successful pass through Start's reset.
void CRecordFile::FailRecording(const QString& text)
{
    m_strFailure = text;
    m_bFailed = TRUE;
    XLOG(LOG_EXCEPTION, text);
    m_bRecording = FALSE;
    m_file.CloseFile();
}

BOOL CRecordFile::Start(const QString& basePath)
{
    CAutoLock lock(m_lock);
    if (m_bRecording) {
        // The running recording keeps its file; the caller shows why no new one was created.
        m_strFailure = OpenFailureText(EBUSY);
        XLOG(LOG_EXCEPTION, QString::fromUtf8("录像进行中,创建录像文件 %1.mp4 失败").arg(basePath));
        return FALSE;
    }
    m_file.CloseFile(); // a writer left open by a failed start
    m_strBasePath = basePath;
    m_strFilePath = basePath + QStringLiteral(".mp4");
    m_nPart = 0;
    m_nPartBytes = 0;
    // The header of an earlier stream must not start a part of this recording. With m_bHaveHeader
    // cleared, the first header that arrives does not count as a change either.
    m_header.clear();
    m_bHaveHeader = FALSE;
    m_strFailure.clear();
    m_bFailed = FALSE;
    m_bNotice = false;
    if (!m_file.OpenFile(m_strFilePath)) {
        m_strFailure = OpenFailureText(m_file.GetErrorCode());
        return FALSE;
    }
    m_bRecording = TRUE;
    return TRUE;
}

BOOL CRecordFile::Stop()
{
    CAutoLock lock(m_lock);
    m_bRecording = FALSE;
    m_nPart = 0;
    m_nPartBytes = 0;
    // FALSE when the buffered rest could not be written; with no file open the result is TRUE.
    return m_file.CloseFile();
}

BOOL CRecordFile::OnRecordData(DWORD type, const BYTE* buf, DWORD size)
{
    CAutoLock lock(m_lock);
    // Data arriving after a normal Stop is ignored with TRUE; after a failure the answer is FALSE.
    if (!m_bRecording)
        return !m_bFailed;
    if (!buf || size == 0)
        return TRUE;
    bool changed = false;
    if (type == 1) {
        // Only a header that differs from the previous one splits the file; a repeat of the same
        // bytes does not.
        changed = m_bHaveHeader
            && (m_header.size() != size || std::memcmp(m_header.data(), buf, size) != 0);
        // Replaced before the split, so the next part starts with the new header.
        m_header.assign(buf, buf + size);
        m_bHaveHeader = TRUE;
    }
    m_nPartBytes += size;
    if (!m_file.WriteData(buf, size)) {
        FailRecording(WriteFailureText(m_strFilePath, m_file.GetErrorCode()));
        return FALSE;
    }
    // Checked after the write: a block is not cut in two, and a part may pass the limit by less
    // than its last block.
    if (changed || m_nPartBytes >= MaxPartBytes())
        return SplitRecordFile();
    return TRUE;
}

// Called with m_lock held. The first split renames base.mp4 to base(0).mp4 and goes on in
// base(1).mp4; the second finds base(1).mp4 already numbered and only opens base(2).mp4. A
// recording that is never split keeps its plain name.
BOOL CRecordFile::SplitRecordFile()
{
    const QString closedPath = m_strFilePath;
    // Closing writes out the buffer, so the old part is complete before it is renamed.
    if (!m_file.CloseFile()) {
        FailRecording(WriteFailureText(closedPath, m_file.GetErrorCode()));
        return FALSE;
    }
    m_nPartBytes = 0;
    const int old = m_nPart;
    m_nPart = old + 1;
    const QString numbered = PartPath(m_strBasePath, old);
    if (closedPath != numbered) {
        if (::rename(QFile::encodeName(closedPath).constData(), QFile::encodeName(numbered).constData()) != 0) {
            // The part keeps its old name; its data is complete. Recording goes on, and the
            // channel shows the text (TakeNotice).
            const int err = errno;
            m_strFailure = QString::fromUtf8("录像文件 %1 重命名为 %2 失败,出错代码 %3").arg(closedPath, numbered).arg(err);
            m_bNotice = true;
            XLOG(LOG_EXCEPTION, m_strFailure);
        }
    }
    m_strFilePath = PartPath(m_strBasePath, m_nPart);
    if (!m_file.OpenFile(m_strFilePath)) {
        FailRecording(QString::fromUtf8("录像分段失败(创建录像文件 %1 失败,出错代码 %2),录像已停止")
                          .arg(m_strFilePath).arg(m_file.GetErrorCode()));
        return FALSE;
    }
    if (m_bHaveHeader && !m_header.empty()) {
        // The repeated header counts towards the new part's size like other data.
        m_nPartBytes += qint64(m_header.size());
        if (!m_file.WriteData(m_header.data(), DWORD(m_header.size()))) {
            FailRecording(WriteFailureText(m_strFilePath, m_file.GetErrorCode()));
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CRecordFile::IsRecording() const { return Locked(m_lock, m_bRecording); }
QString CRecordFile::GetFilePath() const { return Locked(m_lock, m_strFilePath); }
QString CRecordFile::GetBasePath() const { return Locked(m_lock, m_strBasePath); }
// 0 until the first split and again after Stop, while GetFilePath keeps naming the last file.
int CRecordFile::GetPartNumber() const { return Locked(m_lock, m_nPart); }
QString CRecordFile::GetFailureText() const { return Locked(m_lock, m_strFailure); }

BOOL CRecordFile::TakeNotice(QString* pText)
{
    if (!m_bNotice.load())
        return FALSE; // the usual case, without the lock
    CAutoLock lock(m_lock);
    // Two callers may both have seen the flag set; the exchange gives the text to just one of
    // them.
    if (!m_bNotice.exchange(false))
        return FALSE;
    if (pText)
        *pText = m_strFailure;
    return TRUE;
}
