// The permission bits of a file or folder, as the private-file checks compare them.
#pragma once
#include <QFile>
#include <QString>
#include <sys/stat.h>

namespace vtest {

// The mode bits (07777) of path; -1 when it cannot be read.
inline int FileMode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace vtest
