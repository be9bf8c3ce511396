// Per-user folders: data, settings, temporary files and shipped read-only data.
#include "vplat/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

QString Env(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? QString::fromLocal8Bit(v) : QString();
}

QString HomeDir()
{
    QString home = Env("HOME");
    if (home.isEmpty()) {
        if (const passwd* pw = getpwuid(getuid()))
            home = QString::fromLocal8Bit(pw->pw_dir);
    }
    return home.isEmpty() ? QStringLiteral("/") : home;
}

// An XDG base folder: the variable when it holds an absolute path, else HOME/fallback.
QString XdgDir(const char* var, const char* fallback)
{
    const QString v = Env(var);
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return QDir::cleanPath(v);
    return QDir::cleanPath(HomeDir() + QLatin1Char('/') + QLatin1String(fallback));
}

// Creates the folder (and its parents) when missing; the folder itself gets mode 0700.
QString EnsurePrivate(const QString& dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        QDir().mkpath(QFileInfo(dir).absolutePath());
        ::mkdir(native.constData(), 0700);
    }
    return dir;
}

// True when path is a real folder (no link) owned by the user with mode 0700, fixing the mode of
// an own folder. Creates it when missing.
bool UsablePrivateDir(const QString& dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        QDir().mkpath(QFileInfo(dir).absolutePath());
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

namespace vpaths {

QString DataDir()
{
    // It holds face pictures and personal data of watched persons: made private to the user.
    const QString home = Env("VISAGIO_HOME");
    if (!home.isEmpty())
        return EnsurePrivate(QDir::cleanPath(home));
    return EnsurePrivate(XdgDir("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Quillmar/Visagio"));
}

QString ConfigDir()
{
    const QString home = Env("VISAGIO_HOME");
    if (!home.isEmpty())
        return EnsurePrivate(QDir::cleanPath(home) + QStringLiteral("/config"));
    return EnsurePrivate(XdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Quillmar"));
}

QString CacheDir()
{
    const QString home = Env("VISAGIO_HOME");
    if (!home.isEmpty())
        return EnsurePrivate(QDir::cleanPath(home) + QStringLiteral("/cache"));
    return EnsurePrivate(XdgDir("XDG_CACHE_HOME", ".cache") + QStringLiteral("/Quillmar/Visagio"));
}

QString TempDir()
{
    QString dir;
    const QString home = Env("VISAGIO_HOME");
    if (!home.isEmpty()) {
        dir = QDir::cleanPath(home) + QStringLiteral("/tmp");
    } else {
        const QString runtime = Env("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
            dir = QDir::cleanPath(runtime) + QStringLiteral("/visagio");
        else
            dir = QStringLiteral("/tmp/visagio-%1").arg(getuid());
    }
    if (UsablePrivateDir(dir))
        return dir;

    // Someone else owns the expected folder (or it is a link): fall back to a fresh private
    // folder with a unique name under $TMPDIR (an absolute one), else /tmp, kept for the rest of
    // the process. When none can be made there is no temporary folder: empty, never the
    // unusable one.
    static QMutex mutex;
    static QHash<QString, QString> fallbacks;
    QMutexLocker lock(&mutex);
    auto it = fallbacks.constFind(dir);
    if (it != fallbacks.constEnd() && UsablePrivateDir(*it))
        return *it;
    QString base = Env("TMPDIR");
    base = (!base.isEmpty() && QDir::isAbsolutePath(base)) ? QDir::cleanPath(base) : QStringLiteral("/tmp");
    QByteArray templ = QFile::encodeName(vpaths::Join(base, QStringLiteral("visagio-%1-XXXXXX").arg(getuid())));
    if (::mkdtemp(templ.data()) == nullptr)
        return QString();
    const QString made = QFile::decodeName(templ);
    fallbacks.insert(dir, made);
    return made;
}

QString ShareDir()
{
    const QString env = Env("VISAGIO_SHARE_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    const QString exeDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    const QString share = QDir::cleanPath(exeDir + QStringLiteral("/../share/visagio"));
    if (QFileInfo(share).isDir())
        return share;
    return exeDir;
}

QString MapDefaultFolder(const QString& windowsPath)
{
    QString p = windowsPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QString prefix = QStringLiteral("C:/Quillmar/Vigilo");
    if (p.startsWith(prefix, Qt::CaseInsensitive)
        && (p.size() == prefix.size() || p.at(prefix.size()) == QLatin1Char('/'))) {
        const QString rest = p.mid(prefix.size());
        return rest.isEmpty() || rest == QLatin1String("/") ? DataDir() : Join(DataDir(), rest);
    }
    return p;
}

QString Join(const QString& dir, const QString& name)
{
    if (dir.isEmpty())
        return name;
    if (name.isEmpty())
        return dir;
    QString d = dir;
    while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
        d.chop(1);
    qsizetype start = 0;
    while (start < name.size() && name.at(start) == QLatin1Char('/'))
        ++start;
    if (d == QLatin1String("/"))
        return d + name.mid(start);
    return d + QLatin1Char('/') + name.mid(start);
}

bool MakePrivateFolder(const QString& dir)
{
    if (dir.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    // From the outermost missing level in.
    QStringList missing;
    QString level = clean;
    while (!QFileInfo(level).exists()) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).absolutePath();
        if (parent == level)
            break;
        level = parent;
    }
    for (const QString& m : missing) {
        if (::mkdir(QFile::encodeName(m).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

bool OpenPrivateFile(QFile& file, QIODevice::OpenMode mode)
{
    if (!file.open(mode, kPrivateFile))
        return false;
    // An existing file keeps its mode through open(): narrow it (only its owner can).
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    struct stat st;
    if (::fstat(file.handle(), &st) == 0 && S_ISREG(st.st_mode) && (file.permissions() & others))
        ::fchmod(file.handle(), 0600);
    return true;
}

bool OpenPrivateFile(QSaveFile& file, QIODevice::OpenMode mode)
{
    if (!file.open(mode))
        return false;
    // A new target's temporary file is made with the umask's mode and an existing target's mode is
    // copied to it: narrowed here, before any byte is in it.
    struct stat st;
    const int fd = file.handle();
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return true;
}

} // namespace vpaths
