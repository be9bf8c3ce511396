// Pictures, recordings and captures are written private wherever they go.
#include "file_mode.h"
#include <vplat/paths.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

using vtest::FileMode;

TEST(PrivateFiles, FoldersMadeAndFilesWrittenAreTheUsersAlone)
{
    // With this mask a plain create gives 0666 & ~022 = 0644 and a plain mkdir 0755, so the
    // private modes checked below can't come from the mask. The mask belongs to the whole process,
    // so the old one is put back at the end.
    const mode_t oldMask = ::umask(022);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // QTemporaryDir makes its folder 0700. Widening it to 0755 lets the later check tell a parent
    // left alone from one narrowed to 0700.
    ASSERT_TRUE(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther));
    const QString deep = root.path() + QStringLiteral("/图片/a/b");
    EXPECT_TRUE(vpaths::MakePrivateFolder(deep));
    EXPECT_TRUE(vpaths::MakePrivateFolder(deep + QStringLiteral("/"))) << "an existing folder is fine";
    for (const QString& level : {root.path() + QStringLiteral("/图片"), root.path() + QStringLiteral("/图片/a"), deep})
        EXPECT_EQ(FileMode(level), 0700) << level.toStdString();
    EXPECT_EQ(FileMode(root.path()), 0755) << "a level that was there keeps its mode";
    EXPECT_FALSE(vpaths::MakePrivateFolder(QString()));

    // A new file, and an existing file of the user's that others could read.
    const QString fresh = deep + QStringLiteral("/new.jpg");
    const QString old = deep + QStringLiteral("/old.jpg");
    QFile make(old);
    ASSERT_TRUE(make.open(QIODevice::WriteOnly));
    make.close();
    // Confirms the starting point: the file exists and others can read it, so the 0600 found later
    // is the work of OpenPrivateFile.
    ASSERT_EQ(FileMode(old), 0644);
    for (const QString& path : {fresh, old}) {
        QFile f(path);
        ASSERT_TRUE(vpaths::OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write("x"), 1);
        f.close();
        EXPECT_EQ(FileMode(path), 0600) << path.toStdString();
    }
    // A level that is a file holds no folder.
    EXPECT_FALSE(vpaths::MakePrivateFolder(old + QStringLiteral("/x")));

    // Written whole and renamed on commit: new, and over a file others could read.
    const QString saved = deep + QStringLiteral("/saved.xml");
    QFile open(saved);
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    open.close();
    ASSERT_EQ(FileMode(saved), 0644);
    // QSaveFile writes a temporary file and renames it over the target, so the mode that counts is
    // the one found after commit. An existing target's permissions carry over to the replacement
    // unless changed, hence the second path, which starts at 0644.
    for (const QString& path : {deep + QStringLiteral("/fresh.xml"), saved}) {
        QSaveFile f(path);
        ASSERT_TRUE(vpaths::OpenPrivateFile(f, QIODevice::WriteOnly));
        EXPECT_EQ(f.write("<x/>"), 4);
        ASSERT_TRUE(f.commit());
        EXPECT_EQ(FileMode(path), 0600) << path.toStdString();
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), QByteArray("<x/>"));
    }
    ::umask(oldMask);
}

} // namespace
