/*
 * Checks where the program keeps its data, config, temporary and shared files, and that the
 * private folders get mode 0700. Each test that needs certain folders points the environment
 * variables at QTemporaryDir folders through CEnvGuard, calls vpaths and compares the path, often
 * with Mode() for the permission bits. The environment belongs to the whole process, so the guard
 * has to put it back before the next test runs. The mapping and joining of paths are checked as
 * plain string tables.
 */
#include <gtest/gtest.h>
#include "vplat/paths.h"
#include "vplat/sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets environment variables for one test and restores them afterwards.
class CEnvGuard {
public:
    ~CEnvGuard()
    {
        // The flag in each pair tells a variable that was unset from one set to an empty string,
        // so the first is removed again instead of being left behind empty.
        for (const auto& [name, value] : m_saved) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Set(const char* name, const QString& value)
    {
        Save(name);
        setenv(name, value.toLocal8Bit().constData(), 1);
    }
    void Unset(const char* name)
    {
        Save(name);
        unsetenv(name);
    }
private:
    void Save(const char* name)
    {
        // Only the first save of a name counts. A test that unsets VISAGIO_HOME and sets it later
        // would otherwise save its own change and restore that.
        if (m_saved.count(name))
            return;
        const char* v = getenv(name);
        m_saved[name] = {v != nullptr, v ? v : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

// Gives the permission bits of the path itself, or -1 when it cannot be examined. lstat does not
// follow a link, so a link standing in for a folder is not reported with its target's mode.
int Mode(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

TEST(PlatPaths, FoldersUnderVisagioHome)
{
    QTemporaryDir home;
    // Declared after the temporary folder, so it is destroyed first: the variables no longer name
    // the folder when it is deleted.
    CEnvGuard env;
    env.Set("VISAGIO_HOME", home.path());
    EXPECT_EQ(vpaths::DataDir(), QDir::cleanPath(home.path()));
    EXPECT_EQ(vpaths::ConfigDir(), home.path() + "/config");
    EXPECT_EQ(Mode(vpaths::ConfigDir()), 0700);
    EXPECT_EQ(vpaths::TempDir(), home.path() + "/tmp");
    EXPECT_EQ(Mode(vpaths::TempDir()), 0700);
}

TEST(PlatPaths, TheDataFolderAndTheDatabasesItGetsArePrivate)
{
    QTemporaryDir base;
    CEnvGuard env;
    env.Unset("VISAGIO_HOME");
    env.Set("XDG_DATA_HOME", base.path() + "/data");
    EXPECT_EQ(Mode(vpaths::DataDir()), 0700);
    env.Set("VISAGIO_HOME", base.path() + "/home");
    EXPECT_EQ(Mode(vpaths::DataDir()), 0700);

    const QString file = vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db"));
    CSqliteDb db;
    db.Open(file);
    // Writing a table makes sure there is a database file on disk for Mode() to look at.
    db.ExecDML("CREATE TABLE t (a INTEGER)");
    db.Close();
    EXPECT_EQ(Mode(file), 0600);
}

TEST(PlatPaths, XdgFoldersWithoutVisagioHome)
{
    QTemporaryDir base;
    CEnvGuard env;
    env.Unset("VISAGIO_HOME");
    env.Set("XDG_DATA_HOME", base.path() + "/data");
    env.Set("XDG_CONFIG_HOME", base.path() + "/cfg");
    env.Set("XDG_RUNTIME_DIR", base.path() + "/run");
    // Only the runtime folder is made beforehand; the data folder is left to DataDir(), which the
    // isDir() check below relies on.
    QDir().mkpath(base.path() + "/run");
    EXPECT_EQ(vpaths::DataDir(), base.path() + "/data/Quillmar/Visagio");
    EXPECT_TRUE(QFileInfo(vpaths::DataDir()).isDir());
    EXPECT_EQ(vpaths::ConfigDir(), base.path() + "/cfg/Quillmar");
    EXPECT_EQ(vpaths::TempDir(), base.path() + "/run/visagio");
    EXPECT_EQ(Mode(base.path() + "/run/visagio"), 0700);
}

TEST(PlatPaths, TempDirRefusesLinkAndFixesMode)
{
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    CEnvGuard env;
    env.Unset("VISAGIO_HOME");
    env.Set("XDG_RUNTIME_DIR", base.path());

    // An own folder with a loose mode is tightened.
    QDir().mkpath(base.path() + "/visagio");
    ::chmod(QFile::encodeName(base.path() + "/visagio").constData(), 0777);
    EXPECT_EQ(vpaths::TempDir(), base.path() + "/visagio");
    EXPECT_EQ(Mode(base.path() + "/visagio"), 0700);

    // A link in its place is not followed: a fresh private folder is used instead.
    QDir(base.path() + "/visagio").removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere.path(), base.path() + "/visagio"));
    const QString tmp = vpaths::TempDir();
    EXPECT_NE(tmp, base.path() + "/visagio");
    EXPECT_FALSE(tmp.startsWith(elsewhere.path()));
    EXPECT_EQ(Mode(tmp), 0700);
    // A second call gives the same fallback folder, not another new one.
    EXPECT_EQ(vpaths::TempDir(), tmp);
    // The fallback lies outside base, so the QTemporaryDir objects would not remove it.
    QDir(tmp).removeRecursively();
}

TEST(PlatPaths, TempDirFallbackIsMadeUnderTmpdirOrNotAtAll)
{
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    CEnvGuard env;
    env.Unset("VISAGIO_HOME");
    // The expected folder is a link each time, so a fresh one is wanted.
    struct Case {
        const char* what;
        QString runtime;   // under base, made fresh for each case
        QString tmpdir;
        bool made;
    };
    QFile plain(base.path() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Case cases[] = {
        {"under TMPDIR", "/r1", base.path() + "/t", true},
        {"TMPDIR missing", "/r2", base.path() + "/none/deeper", false},
        {"TMPDIR is a file", "/r3", base.path() + "/plain", false},
    };
    // Made so that the first case has a usable TMPDIR; "/none/deeper" stays missing, and "/plain"
    // exists but cannot hold a folder.
    QDir().mkpath(base.path() + "/t");
    for (const Case& c : cases) {
        const QString runtime = base.path() + c.runtime;
        QDir().mkpath(runtime);
        ASSERT_TRUE(QFile::link(elsewhere.path(), runtime + "/visagio")) << c.what;
        env.Set("XDG_RUNTIME_DIR", runtime);
        env.Set("TMPDIR", c.tmpdir);
        const QString tmp = vpaths::TempDir();
        if (c.made) {
            EXPECT_TRUE(tmp.startsWith(c.tmpdir + "/visagio-")) << c.what << ": " << tmp.toStdString();
            EXPECT_EQ(Mode(tmp), 0700) << c.what;
        } else {
            // Never the refused folder, and nothing to join a name to.
            EXPECT_TRUE(tmp.isEmpty()) << c.what << ": " << tmp.toStdString();
        }
    }
    // Nothing was created through the links in any of the cases.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(PlatPaths, MapDefaultFolderAndJoin)
{
    const QString data = vpaths::DataDir();
    struct Case { QString in; QString out; };
    // The prefix matches in any letter case but only up to a separator:
    // "c:\quillmar\vigilo\Record" becomes data + "/Record", while "VigiloX" is another folder and
    // only has its backslashes turned.
    const Case cases[] = {
        {"C:\\Quillmar\\Vigilo\\Pic\\CapPic", data + "/Pic/CapPic"},
        {"c:\\quillmar\\vigilo\\Record", data + "/Record"},
        {"C:\\Quillmar\\Vigilo", data},
        {"C:\\Quillmar\\VigiloX\\A", "C:/Quillmar/VigiloX/A"},
        {"D:\\Data\\x", "D:/Data/x"},
        {"/home/u/pics", "/home/u/pics"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vpaths::MapDefaultFolder(c.in), c.out) << c.in.toStdString();

    struct JoinCase { QString dir, name, out; };
    // One slash joins the parts however many they bring: "/a//" and "/b" give "/a/b". An empty
    // side adds none, so an empty folder leaves the relative name "b".
    const JoinCase joins[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a//", "/b", "/a/b"},
        {"/", "b", "/b"}, {"", "b", "b"}, {"/a", "", "/a"},
    };
    for (const JoinCase& j : joins)
        EXPECT_EQ(vpaths::Join(j.dir, j.name), j.out) << j.dir.toStdString() << " + " << j.name.toStdString();
}

TEST(PlatPaths, ShareDirFromEnvironment)
{
    CEnvGuard env;
    env.Set("VISAGIO_SHARE_DIR", "/opt/visagio/share/");
    EXPECT_EQ(vpaths::ShareDir(), "/opt/visagio/share");
}

} // namespace
