/*
 * Decides which failed writes are worth another try and words the log lines of a backlog. One
 * spell runs from Stopped to Resumed or EndedWith. In between it counts what was written late or
 * given up, and both ends reset those counts so that the next spell logs its lines anew.
 */
#include "WriteBacklog.h"
#include "xLog.h"
#include <sqlite3.h>
#include <cerrno>

namespace vdb {

bool IsPassingFailure(const CSqliteError& e)
{
    // The low byte is the primary result code, so extended codes match as well:
    // SQLITE_IOERR_WRITE, 778, gives 10, SQLITE_IOERR.
    switch (e.Code() & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}

bool IsPassingFileError(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case EINTR:
    case EAGAIN:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
        return true;
    default:
        return false;
    }
}

void CBacklogReport::Stopped(const QString& why)
{
    m_spell = true;
    XLOG(LOG_WARNING, QStringLiteral("%1暂时无法写入(%2), 先留在内存中, 可以写入时补存").arg(m_what, why));
}

void CBacklogReport::PicturesLetGo(std::size_t maxBytes)
{
    if (m_picturesLetGo)
        return;
    m_picturesLetGo = true;
    // Shifting by 20 turns bytes into whole megabytes, rounded down: 67108864 is logged as 64.
    XLOG(LOG_ERROR, QStringLiteral("等待写入的%1图片超过上限(%2 MB), 最早的只保留报警记录, 不保留图片")
                        .arg(m_what)
                        .arg(qulonglong(maxBytes >> 20)));
}

void CBacklogReport::GivenUp(std::size_t maxEntries)
{
    // Each alarm given up is counted, but only the first in a spell is logged; Resumed reports the
    // total.
    if (m_givenUp++ == 0)
        XLOG(LOG_ERROR, QStringLiteral("等待写入的%1超过上限(%2 条), 最早的已放弃等待").arg(m_what).arg(qulonglong(maxEntries)));
}

void CBacklogReport::Resumed()
{
    if (!m_spell)
        return;
    QString text = QStringLiteral("恢复写入, %1 条%2已补存").arg(m_late).arg(m_what);
    if (m_withoutPictures > 0)
        text += QStringLiteral(", 其中 %1 条未保留图片").arg(m_withoutPictures);
    if (m_givenUp > 0)
        text += QStringLiteral(", %1 条超过等待上限").arg(m_givenUp);
    XLOG(LOG_MESSAGE, text);
    EndSpell();
}

void CBacklogReport::EndedWith(int waiting)
{
    XLOG(LOG_ERROR, QStringLiteral("程序结束, %1 条等待写入的%2未能保存").arg(waiting).arg(m_what));
    EndSpell();
}

void CBacklogReport::EndSpell()
{
    m_spell = false;
    m_picturesLetGo = false;
    m_late = 0;
    m_withoutPictures = 0;
    m_givenUp = 0;
}

} // namespace vdb
