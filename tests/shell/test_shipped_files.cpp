// The files the build lays out for the program to run from (the program, the programs and
// libraries it starts and loads from its own folder, the share folder's data) are readable by every
// account, the programs and libraries runnable, and their folders open to every account: a shared
// install is run by accounts other than the builder's.
#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <sys/stat.h>
#include "target_paths.h" // paths of this build (visagio_target_paths)

namespace {

// "path mode" for each file whose mode lacks what other accounts need.
QStringList Shut(const QStringList& paths, mode_t need)
{
    QStringList shut;
    for (const QString& path : paths) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            shut << path + QStringLiteral(" missing");
            continue;
        }
        if ((st.st_mode & need) != need)
            shut << QStringLiteral("%1 %2").arg(path).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return shut;
}

TEST(ShippedFiles, EveryAccountMayReadAndRunThem)
{
    const QFileInfo program(QStringLiteral(VISAGIO_PROGRAM));
    ASSERT_TRUE(program.isFile());
    const QDir bin = program.absoluteDir();
    const QString share = QDir::cleanPath(bin.filePath(QStringLiteral("../share/visagio")));
    // The program, the sheet reader it starts, and the libraries it loads from its own folder.
    QStringList runnable = {program.absoluteFilePath(), bin.filePath(QStringLiteral("visagio-sheetread"))};
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program.absoluteFilePath()});
    ASSERT_TRUE(ldd.waitForFinished(-1));
    const QString linked = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    const QRegularExpression line(QStringLiteral("=> (\\S+)"));
    for (auto it = line.globalMatch(linked); it.hasNext();) {
        const QString lib = it.next().captured(1);
        if (QFileInfo(lib).absolutePath() == bin.absolutePath()) {
            runnable << lib << QFileInfo(lib).canonicalFilePath();
        }
    }
    EXPECT_GE(runnable.size(), 4) << linked.toStdString();
    QStringList data;
    for (QDirIterator it(share, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        data << it.next();
    EXPECT_TRUE(data.contains(share + QStringLiteral("/Geography.db"))) << data.join(u' ').toStdString();
    EXPECT_TRUE(data.contains(share + QStringLiteral("/DeviceType.ini"))) << data.join(u' ').toStdString();
    QStringList folders = {bin.absolutePath(), QDir::cleanPath(share + QStringLiteral("/..")), share};
    for (QDirIterator it(share, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        folders << it.next();

    EXPECT_EQ(Shut(data, S_IROTH).join(u'\n').toStdString(), "");
    EXPECT_EQ(Shut(runnable, S_IROTH | S_IXOTH).join(u'\n').toStdString(), "");
    EXPECT_EQ(Shut(folders, S_IROTH | S_IXOTH).join(u'\n').toStdString(), "");
}

} // namespace
