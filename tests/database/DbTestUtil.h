// Helpers of the store tests: the log text, a raw connection to a store file, read-only files.
#pragma once
#include "log_text.h"
#include "xLog.h"
#include <vplat/paths.h>
#include <vplat/sqlite.h>
#include <QFile>
#include <QString>
#include <QStringList>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace dbtest {

using testlog::LogText;

inline QString DataFile(const char* name)
{
    return vpaths::Join(vpaths::DataDir(), QString::fromLatin1(name));
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every test starts without store files, also when several run in one process.
inline void ResetDataFiles()
{
    for (const char* name : {"ResStore.db", "ResStore.db-journal", "CacheData.db", "CacheFaceSnap.db", "IPCSnapFace.db"}) {
        const QString path = DataFile(name);
        ::chmod(QFile::encodeName(path).constData(), 0644);
        QFile::remove(path);
    }
}

// Names of the tables of a database file, in creation order.
inline QStringList TableNames(CSqliteDb& db)
{
    QStringList names;
    CSqliteQuery q = db.ExecQuery("SELECT name FROM sqlite_master WHERE type='table' "
                                  "AND name <> 'sqlite_sequence' ORDER BY rowid");
    for (; !q.Eof(); q.NextRow())
        names << QString::fromStdString(q.GetString(0));
    return names;
}

inline std::string TableSql(CSqliteDb& db, const char* table)
{
    CSqliteStmt st = db.Prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=:n");
    st.Bind(":n", table);
    CSqliteQuery q = st.ExecQuery();
    return q.Eof() ? std::string() : q.GetString(0);
}

// Columns of a table as "name|declared type|notnull|default|pk", in order.
inline QStringList Columns(CSqliteDb& db, const char* table)
{
    QStringList cols;
    CSqliteQuery q = db.ExecQuery((std::string("PRAGMA table_info(") + table + ")").c_str());
    for (; !q.Eof(); q.NextRow())
        cols << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(QString::fromStdString(q.GetString("name")), QString::fromStdString(q.GetString("type")))
                    .arg(q.GetInt("notnull"))
                    .arg(QString::fromStdString(q.GetString("dflt_value")))
                    .arg(q.GetInt("pk"));
    return cols;
}

// Makes a file unwritable, also for root (immutable flag). Returns false when that is not
// possible here. Undo with MakeWritable.
inline bool MakeReadOnly(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    ::chmod(p.constData(), 0444);
    int fd = ::open(p.constData(), O_RDONLY);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    fd = ::open(p.constData(), O_RDWR);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return true;
}

inline void MakeWritable(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    int fd = ::open(p.constData(), O_RDONLY);
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    ::chmod(p.constData(), 0644);
}

} // namespace dbtest
