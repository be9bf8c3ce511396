// Per-user folders of the program.
#pragma once
#include <QFile>
#include <QSaveFile>
#include <QString>

namespace vpaths {

// The program's data folder: $VISAGIO_HOME when set, else $XDG_DATA_HOME/Quillmar/Visagio.
// Databases, RegionUnitTree.xml and the Log folder live here. Created on first use.
QString DataDir();
// Folder of the settings (INI profile, key files): $VISAGIO_HOME/config when VISAGIO_HOME is set,
// else $XDG_CONFIG_HOME/Quillmar. Created on first use with mode 0700.
QString ConfigDir();
// Folder of what the program may lose and make again, such as alarms that memory cannot hold
// while they wait: $VISAGIO_HOME/cache when VISAGIO_HOME is set, else $XDG_CACHE_HOME/Quillmar/
// Visagio (on disk, unlike TempDir). Created on first use with mode 0700.
QString CacheDir();
// Per-user temporary folder with mode 0700 (never a fixed name in a shared /tmp). Empty when no
// such folder can be had: callers then write no temporary file.
QString TempDir();
// Folder of read-only data shipped with the program (Geography.db): $VISAGIO_SHARE_DIR when set,
// else <program folder>/../share/visagio, else the program folder.
QString ShareDir();
// Maps a Windows default folder "C:\Quillmar\Vigilo\X\Y" to DataDir()/X/Y; other paths are
// returned with backslashes turned into slashes.
QString MapDefaultFolder(const QString& windowsPath);
// Joins a folder and a name with one slash.
QString Join(const QString& dir, const QString& name);

// Pictures, recordings and captures show people: wherever they are written (folders set by the
// operator included) only the user may read them.
// Makes dir and its missing parents; every level made here gets mode 0700 (levels that exist keep
// theirs). True when dir is a folder afterwards.
bool MakePrivateFolder(const QString& dir);
// Opens file for writing (mode includes WriteOnly): a new file is made with mode 0600, and an
// existing file of the user's is made 0600 too.
bool OpenPrivateFile(QFile& file, QIODevice::OpenMode mode);
// The same for a file written whole and renamed over its target on commit: the file being written
// is made 0600 before anything is written to it, so the target is 0600 once committed (whether it
// existed, with any mode, or not).
bool OpenPrivateFile(QSaveFile& file, QIODevice::OpenMode mode);
// The mode of a private file and folder.
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

} // namespace vpaths
