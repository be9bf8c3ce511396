/*
 * Checks that settings written through vprofile come back through its getters and land in an ini
 * file, that parallel writers keep each other's values, and that the autostart entry is quoted,
 * rewritten and removed correctly. The fixture points VISAGIO_HOME at a fresh temporary folder
 * before each test and restores the variable afterwards, so tests share no stored values. The
 * round trip reads the file a second way, through QSettings, to pin the layout on disk as well as
 * the API.
 */
#include <gtest/gtest.h>
#include "vplat/paths.h"
#include "vplat/profile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

#include <thread>
#include <vector>

namespace {

const QString kPlay = QStringLiteral("Vigilo\\SysSetting\\PlayParam");
const QString kLocal = QStringLiteral("Vigilo\\SysSetting\\LocalParam");

// Each test gets its own settings folder (the profile follows VISAGIO_HOME).
class PlatProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a std::string because setenv may invalidate the pointer from
        // getenv. The flag keeps an unset variable apart from an empty one, and both are stored
        // before the assertion, since TearDown runs even when SetUp fails.
        const char* old = std::getenv("VISAGIO_HOME");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        ASSERT_TRUE(m_home.isValid());
        setenv("VISAGIO_HOME", m_home.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        if (m_hadOld)
            setenv("VISAGIO_HOME", m_old.c_str(), 1);
        else
            unsetenv("VISAGIO_HOME");
    }
    QTemporaryDir m_home;
    bool m_hadOld = false;
    std::string m_old;
};

TEST_F(PlatProfile, RoundTripThroughIniFile)
{
    EXPECT_EQ(vprofile::FilePath(), m_home.path() + "/config/Visagio.ini");
    EXPECT_EQ(vprofile::GetInt(kPlay, "NetTransMode", 2), 2);
    EXPECT_EQ(vprofile::GetString(kLocal, "CapPicPath", "dflt"), "dflt");
    EXPECT_FALSE(vprofile::Contains(kPlay, "NetTransMode"));

    EXPECT_TRUE(vprofile::WriteInt(kPlay, "NetTransMode", 3));
    EXPECT_TRUE(vprofile::WriteInt(kPlay, "Negative", -5));
    // Backslashes divide the section names but must survive inside a value, as must spaces and
    // non-ASCII text.
    EXPECT_TRUE(vprofile::WriteString(kLocal, "CapPicPath", QStringLiteral("/数据/a b\\c")));
    EXPECT_TRUE(vprofile::WriteString(kLocal, "NotANumber", "abc"));
    EXPECT_TRUE(vprofile::Contains(kPlay, "NetTransMode"));
    EXPECT_FALSE(vprofile::Contains(kLocal, "NetTransMode"));

    EXPECT_EQ(vprofile::GetInt(kPlay, "NetTransMode", 2), 3);
    EXPECT_EQ(vprofile::GetInt(kPlay, "Negative", 0), -5);
    EXPECT_EQ(vprofile::GetString(kLocal, "CapPicPath", ""), QStringLiteral("/数据/a b\\c"));
    // Text that doesn't parse as a number yields the caller's default, 9, not 0.
    EXPECT_EQ(vprofile::GetInt(kLocal, "NotANumber", 9), 9);

    // The values are in the file, under the same section path.
    ASSERT_TRUE(QFileInfo::exists(vprofile::FilePath()));
    QSettings file(vprofile::FilePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("Vigilo/SysSetting/PlayParam/NetTransMode").toInt(), 3);
    EXPECT_EQ(file.value("Vigilo/SysSetting/LocalParam/CapPicPath").toString(), QStringLiteral("/数据/a b\\c"));

    // Several values written at once, numbers and texts, over and beside those before.
    EXPECT_TRUE(vprofile::WriteAll({{kPlay, "NetTransMode", 1}, {kPlay, "Fresh", -7}, {kLocal, "CapPicPath", QStringLiteral("/新")}}));
    EXPECT_EQ(vprofile::GetInt(kPlay, "NetTransMode", 2), 1);
    EXPECT_EQ(vprofile::GetInt(kPlay, "Fresh", 0), -7);
    // This key was not in the batch, so its old value shows that WriteAll merges into the section
    // and doesn't replace it.
    EXPECT_EQ(vprofile::GetInt(kPlay, "Negative", 0), -5);
    QSettings again(vprofile::FilePath(), QSettings::IniFormat);
    EXPECT_EQ(again.value("Vigilo/SysSetting/PlayParam/Fresh").toInt(), -7);
    EXPECT_EQ(again.value("Vigilo/SysSetting/LocalParam/CapPicPath").toString(), QStringLiteral("/新"));
}

TEST_F(PlatProfile, ConcurrentReadersAndWriters)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const QString key = QStringLiteral("K%1").arg(t);
            for (int i = 0; i < 50; ++i) {
                // Each thread writes a key of its own, so its last value must be 49 whatever the
                // interleaving. A writer that saved a stale copy of the whole file could put
                // another thread's key back to an earlier number.
                vprofile::WriteString(kLocal, key, QString::number(i));
                vprofile::GetString(kLocal, key, QString());
                vprofile::GetInt(kPlay, "X", 0);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(vprofile::GetString(kLocal, QStringLiteral("K%1").arg(t), QString()), "49");
}

TEST_F(PlatProfile, AutoStartEntryQuotesTheProgramPath)
{
    const QString file = vprofile::AutoStartFile("Visagio");
    EXPECT_EQ(file, vpaths::ConfigDir() + "/autostart/Visagio.desktop");

    struct Case { QString program; QString exec; };
    // Two layers of escaping apply: quoting turns $ into \$, then the entry's string escaping
    // doubles the backslash, so a$b is stored with two backslashes before the $. A percent sign is
    // doubled because a single one starts a field code in Exec.
    const Case cases[] = {
        {"/opt/My Apps/visagio", "Exec=\"/opt/My Apps/visagio\""},
        {"/opt/a$b/x\"y", "Exec=\"/opt/a\\\\$b/x\\\\\"y\""},
        {"/opt/100%/run", "Exec=\"/opt/100%%/run\""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vprofile::SetAutoStart("Visagio", true, c.program));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        EXPECT_EQ(lines.value(0), "[Desktop Entry]");
        EXPECT_TRUE(lines.contains("Type=Application"));
        // The match is on a whole line, so extra arguments or a trailing space after the closing
        // quote would fail it.
        EXPECT_TRUE(lines.contains(c.exec)) << lines.join('|').toStdString();
    }

    EXPECT_TRUE(vprofile::SetAutoStart("Visagio", false, QString()));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Turning autostart off again succeeds with no file left, so callers needn't check first.
    EXPECT_TRUE(vprofile::SetAutoStart("Visagio", false, QString()));
    // The name becomes part of the file's path, so one that climbs out of the autostart folder is
    // refused.
    EXPECT_FALSE(vprofile::SetAutoStart("../Visagio", true, "/bin/true"));
}

} // namespace
