// The program's profile as an INI file, and the per-user autostart entry.
#include "vplat/profile.h"
#include "vplat/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// One settings object for the whole process, guarded by a mutex. It follows FilePath(), so a
// changed VISAGIO_HOME (tests) gets its own file.
std::mutex& ProfileMutex()
{
    static auto* m = new std::mutex; // never destroyed: threads may still read at exit
    return *m;
}

QSettings& Settings()
{
    static QSettings* settings = nullptr;
    const QString path = vprofile::FilePath();
    if (!settings || settings->fileName() != path) {
        if (settings) {
            settings->sync();
            delete settings;
        }
        settings = new QSettings(path, QSettings::IniFormat);
        // No thread runs its deferred write-back (which would bypass the mutex); every write
        // syncs under the mutex instead.
        settings->moveToThread(nullptr);
    }
    return *settings;
}

// Section "Vigilo\SysSetting\PlayParam" and key "ThrowBFrameNum" -> one settings key. Both
// separators mean the same to the settings object, so writing and reading always agree.
QString Key(const QString& section, const QString& key)
{
    QString s = section;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s.isEmpty() ? key : s + QLatin1Char('/') + key;
}

bool SyncLocked(QSettings& s)
{
    s.sync();
    return s.status() == QSettings::NoError;
}

// A value of a Desktop Entry "string" field.
QString EscapeDesktopString(const QString& v)
{
    QString out;
    for (QChar c : v) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// One quoted argument of an Exec line: inside double quotes '"', '`', '$' and '\' are escaped
// with a backslash, '%' is doubled (field codes); then the string escapes of the file apply.
QString QuoteExecArg(const QString& arg)
{
    QString quoted = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return EscapeDesktopString(quoted);
}

bool ValidEntryName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

} // namespace

namespace vprofile {

QString FilePath()
{
    return vpaths::Join(vpaths::ConfigDir(), QStringLiteral("Visagio.ini"));
}

int GetInt(const QString& section, const QString& key, int defaultValue)
{
    std::lock_guard lock(ProfileMutex());
    const QVariant v = Settings().value(Key(section, key));
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok)
        return n;
    // 32-bit values written as unsigned numbers keep their bits.
    const uint u = v.toUInt(&ok);
    return ok ? static_cast<int>(u) : defaultValue;
}

QString GetString(const QString& section, const QString& key, const QString& defaultValue)
{
    std::lock_guard lock(ProfileMutex());
    const QVariant v = Settings().value(Key(section, key));
    return v.isValid() ? v.toString() : defaultValue;
}

bool WriteInt(const QString& section, const QString& key, int value)
{
    std::lock_guard lock(ProfileMutex());
    QSettings& s = Settings();
    s.setValue(Key(section, key), value);
    return SyncLocked(s);
}

bool WriteString(const QString& section, const QString& key, const QString& value)
{
    std::lock_guard lock(ProfileMutex());
    QSettings& s = Settings();
    s.setValue(Key(section, key), value);
    return SyncLocked(s);
}

bool WriteAll(const std::vector<CValue>& values)
{
    std::lock_guard lock(ProfileMutex());
    QSettings& s = Settings();
    for (const CValue& v : values)
        s.setValue(Key(v.section, v.key), v.value);
    return SyncLocked(s);
}

bool Contains(const QString& section, const QString& key)
{
    std::lock_guard lock(ProfileMutex());
    return Settings().contains(Key(section, key));
}

bool Sync()
{
    std::lock_guard lock(ProfileMutex());
    return SyncLocked(Settings());
}

QString AutoStartFile(const QString& name)
{
    QString dir;
    const char* home = std::getenv("VISAGIO_HOME");
    if (home && *home) {
        dir = vpaths::Join(vpaths::ConfigDir(), QStringLiteral("autostart"));
    } else {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        QString base = (xdg && *xdg && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)))
            ? QString::fromLocal8Bit(xdg)
            : QDir::homePath() + QStringLiteral("/.config");
        dir = vpaths::Join(base, QStringLiteral("autostart"));
    }
    return vpaths::Join(dir, name + QStringLiteral(".desktop"));
}

bool SetAutoStart(const QString& name, bool enable, const QString& programPath)
{
    if (!ValidEntryName(name))
        return false;
    const QString file = AutoStartFile(name);
    if (!enable) {
        QFile f(file);
        return !f.exists() || f.remove();
    }
    if (programPath.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + EscapeDesktopString(name) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + QuoteExecArg(programPath) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

} // namespace vprofile
