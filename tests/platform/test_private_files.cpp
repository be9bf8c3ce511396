// Pictures, recordings and captures are written private wherever they go.
#include <vplat/paths.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

int Mode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(PrivateFiles, FoldersMadeAndFilesWrittenAreTheUsersAlone)
{
    const mode_t oldMask = ::umask(022);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther));
    const QString deep = root.path() + QStringLiteral("/图片/a/b");
    EXPECT_TRUE(vpaths::MakePrivateFolder(deep));
    EXPECT_TRUE(vpaths::MakePrivateFolder(deep + QStringLiteral("/"))) << "an existing folder is fine";
    for (const QString& level : {root.path() + QStringLiteral("/图片"), root.path() + QStringLiteral("/图片/a"), deep})
        EXPECT_EQ(Mode(level), 0700) << level.toStdString();
    EXPECT_EQ(Mode(root.path()), 0755) << "a level that was there keeps its mode";
    EXPECT_FALSE(vpaths::MakePrivateFolder(QString()));

    // A new file, and an existing file of the user's that others could read.
    const QString fresh = deep + QStringLiteral("/new.jpg");
    const QString old = deep + QStringLiteral("/old.jpg");
    QFile make(old);
    ASSERT_TRUE(make.open(QIODevice::WriteOnly));
    make.close();
    ASSERT_EQ(Mode(old), 0644);
    for (const QString& path : {fresh, old}) {
        QFile f(path);
        ASSERT_TRUE(vpaths::OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write("x"), 1);
        f.close();
        EXPECT_EQ(Mode(path), 0600) << path.toStdString();
    }
    // A level that is a file holds no folder.
    EXPECT_FALSE(vpaths::MakePrivateFolder(old + QStringLiteral("/x")));
    ::umask(oldMask);
}

} // namespace
