// The program's profile: the registry key Software\Quillmar\Visagio maps to an INI file
// ConfigDir()/Visagio.ini; sections keep their names ("Vigilo\SysSetting\PlayParam" ...),
// values keep their names. Thread-safe.
#pragma once
#include <QString>
#include <QVariant>
#include <vector>

namespace vprofile {

QString FilePath();
int GetInt(const QString& section, const QString& key, int defaultValue);
QString GetString(const QString& section, const QString& key, const QString& defaultValue);
bool WriteInt(const QString& section, const QString& key, int value);
bool WriteString(const QString& section, const QString& key, const QString& value);
// One value of WriteAll: a number or a text.
struct CValue {
    QString section;
    QString key;
    QVariant value;
};
// Writes all the values and then the file once (WriteInt and WriteString each write the whole file
// to disk); false when the file cannot be written.
bool WriteAll(const std::vector<CValue>& values);
bool Contains(const QString& section, const QString& key);
// Writes pending changes to the file; false when the file cannot be written.
bool Sync();

// Start with the desktop session: a per-user XDG autostart entry named <name>.desktop whose Exec
// line runs the quoted program path. Enabling writes it, disabling removes it (true also when it
// did not exist). $XDG_CONFIG_HOME/autostart, or ConfigDir()/autostart under VISAGIO_HOME.
bool SetAutoStart(const QString& name, bool enable, const QString& programPath);
QString AutoStartFile(const QString& name);

} // namespace vprofile
