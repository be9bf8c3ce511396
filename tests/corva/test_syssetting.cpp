// Local settings: defaults, limits and the round trip through the profile file.
#include "SysSetting.h"
#include "UtilFunction.h"

#include <vplat/paths.h>
#include <vplat/profile.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The tests use these section names to read and write the profile directly, past the settings
// object, so they must match the ones CSysSetting uses.
const QString kPlay = QStringLiteral("Vigilo\\SysSetting\\PlayParam");
const QString kAlarm = QStringLiteral("Vigilo\\SysSetting\\AlarmParam");
const QString kLocal = QStringLiteral("Vigilo\\SysSetting\\LocalParam");
const QString kIPC = QStringLiteral("Vigilo\\SysSetting\\IPCParam");
const QString kOther = QStringLiteral("Vigilo\\SysSetting\\Other");

// One integer setting: where it is stored, the member that holds it and its value under an empty
// profile. The section is a reference, so it must name an object that outlives the table, as the
// constants above do.
struct IntSetting {
    const QString& section;
    const char* key;
    // A pointer to member lets one loop read or set each setting through settings->*s.member.
    CSettingInt CSysSetting::*member;
    int defaultValue;
};

// The rows are walked in this order by the round trip test, which hands out values by counting. A
// new row needs no other change there unless its setting is limited at load, as RecordBufferSize
// is.
const IntSetting kIntSettings[] = {
    {kPlay, "ThrowBFrameNum", &CSysSetting::m_nThrowBFrameNum, 0},
    {kPlay, "NetTransMode", &CSysSetting::m_nNetTransMode, 2},
    {kPlay, "CapPicResolution", &CSysSetting::m_nCapPicResolution, 0},
    {kPlay, "CapPicQuality", &CSysSetting::m_nCapPicQuality, 0},
    {kPlay, "CapPicType", &CSysSetting::m_nCapPicType, 1},
    {kAlarm, "AlarmSoundEnable", &CSysSetting::m_bAlarmSoundEnable, 0},
    {kAlarm, "AlarmSoundMode", &CSysSetting::m_nAlarmSoundMode, 0},
    {kAlarm, "TimeAlarmBefore", &CSysSetting::m_nTimeAlarmBefore, 30},
    {kAlarm, "TimeAlarmAfter", &CSysSetting::m_nTimeAlarmAfter, 30},
    {kLocal, "AutoRunEnable", &CSysSetting::m_bAutoRunEnable, 0},
    {kLocal, "ResumePlayStateEnable", &CSysSetting::m_bResumePlayStateEnable, 0},
    {kLocal, "NotifyQuit", &CSysSetting::m_bNotifyQuit, 1},
    {kLocal, "QuitMode", &CSysSetting::m_nQuitMode, 0},
    {kLocal, "NotifyDelRgnUnit", &CSysSetting::m_bNotifyDelRgnUnit, 1},
    {kLocal, "NotifyDelDev", &CSysSetting::m_bNotifyDelDev, 1},
    {kLocal, "NotifyDelUser", &CSysSetting::m_bNotifyDelUser, 1},
    {kLocal, "NotifyDelBlist", &CSysSetting::m_bNotifyDelBlist, 1},
    {kLocal, "ReserveSize", &CSysSetting::m_nReserveSize, 1024},
    {kLocal, "MaxRecFileSize", &CSysSetting::m_nMaxRecFileSize, 500},
    {kLocal, "RecordBufferSize", &CSysSetting::m_nRecordBufferSize, 2048},
    {kIPC, "SaveSnapFacePic", &CSysSetting::m_bSaveSnapFacePic, 1},
    {kIPC, "SaveBackgroundPic", &CSysSetting::m_bSaveBackgroundPic, 1},
    {kOther, "DivWndMode", &CSysSetting::m_nDivWndMode, 1},
};

// One text setting, reached through its getter and setter. There is no default column because most
// defaults depend on the data folder, known only once a test runs.
struct StringSetting {
    const QString& section;
    const char* key;
    QString (CSysSetting::*get)() const;
    void (CSysSetting::*set)(const QString&);
};

const StringSetting kStringSettings[] = {
    {kAlarm, "AlarmSoundFile", &CSysSetting::GetAlarmSoundFile, &CSysSetting::SetAlarmSoundFile},
    {kAlarm, "TTSSoundName", &CSysSetting::GetTTSSoundName, &CSysSetting::SetTTSSoundName},
    {kLocal, "CapPicPath", &CSysSetting::GetCapPicPath, &CSysSetting::SetCapPicPath},
    {kLocal, "RecordPath", &CSysSetting::GetRecordPath, &CSysSetting::SetRecordPath},
    {kLocal, "IntelCfgPath", &CSysSetting::GetIntelCfgPath, &CSysSetting::SetIntelCfgPath},
    {kIPC, "SnapFacePicPath", &CSysSetting::GetSnapFacePicPath, &CSysSetting::SetSnapFacePicPath},
    {kIPC, "BackgroundPicPath", &CSysSetting::GetBackgroundPicPath, &CSysSetting::SetBackgroundPicPath},
};

// Every test starts without a settings object, in a data folder of its own without settings.
class SysSettingTest : public ::testing::Test {
protected:
    // The old object goes first, while the old folder is still in force, because destroying it
    // saves the settings. After the switch that save would fill the new folder.
    void SetUp() override
    {
        CSysSetting::DestroyInstance();
        m_oldHome = qgetenv("VISAGIO_HOME");
        ASSERT_TRUE(m_home.isValid());
        qputenv("VISAGIO_HOME", QFile::encodeName(m_home.path()));
        // Proves that the profile now in use is empty. A value left from elsewhere would make the
        // checks of defaults meaningless.
        for (const auto& s : kIntSettings)
            ASSERT_FALSE(vprofile::Contains(s.section, QString::fromLatin1(s.key))) << s.key;
    }
    // The object is destroyed before the variable is restored, so its save lands in the test's own
    // folder and not in the one used before.
    void TearDown() override
    {
        CSysSetting::DestroyInstance();
        qputenv("VISAGIO_HOME", m_oldHome);
    }

private:
    // Deleted with the fixture, which happens after TearDown, so the folder still exists for the
    // last save.
    QTemporaryDir m_home;
    QByteArray m_oldHome;
};

} // namespace

TEST_F(SysSettingTest, EmptyProfileGivesDefaultsAndTheRunEndWritesThemAll)
{
    CSysSetting* settings = CSysSetting::GetInstance();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(CSysSetting::GetInstance(), settings);
    for (const auto& s : kIntSettings)
        EXPECT_EQ(settings->*s.member, s.defaultValue) << s.key;

    // Read after SetUp has switched the folder, so the expected paths and the object's paths start
    // from the same place.
    const QString data = vpaths::DataDir();
    EXPECT_EQ(settings->GetAlarmSoundFile(), QString());
    EXPECT_EQ(settings->GetTTSSoundName(), CUtilFunction::GetDefaultTTSVoice());
    EXPECT_EQ(settings->GetCapPicPath(), data + QStringLiteral("/Pic/CapPic"));
    EXPECT_EQ(settings->GetRecordPath(), data + QStringLiteral("/Record"));
    EXPECT_EQ(settings->GetIntelCfgPath(), data + QStringLiteral("/IntelCfg"));
    EXPECT_EQ(settings->GetSnapFacePicPath(), data + QStringLiteral("/SnapFacePic"));
    EXPECT_EQ(settings->GetBackgroundPicPath(), data + QStringLiteral("/BackgroundPic"));

    // Nothing has called SaveSetting: the file checked next comes from destroying the object.
    CSysSetting::DestroyInstance();
    EXPECT_TRUE(QFile::exists(vprofile::FilePath()));
    for (const auto& s : kIntSettings) {
        const QString key = QString::fromLatin1(s.key);
        EXPECT_TRUE(vprofile::Contains(s.section, key)) << s.key;
        // The fallback -12345 is no setting's default, so an unreadable value cannot pass as a
        // correct one.
        EXPECT_EQ(vprofile::GetInt(s.section, key, -12345), s.defaultValue) << s.key;
    }
    // Only presence is checked, since a default may be empty: AlarmSoundFile must be written even
    // so.
    for (const auto& s : kStringSettings)
        EXPECT_TRUE(vprofile::Contains(s.section, QString::fromLatin1(s.key))) << s.key;
    EXPECT_EQ(vprofile::GetString(kLocal, QStringLiteral("RecordPath"), QString()), data + QStringLiteral("/Record"));
}

TEST_F(SysSettingTest, RecordBufferSizeIsClampedAtLoadAndWrittenBackClamped)
{
    // The limits are 512 and 5120, both included. The rows stand on each limit and one step
    // outside it: 511 becomes 512 and 5121 becomes 5120.
    const struct {
        int stored;
        int used;
    } cases[] = {{100, 512}, {511, 512}, {512, 512}, {3000, 3000}, {5120, 5120}, {5121, 5120}, {9999, 5120}, {-5, 512}};
    // Each pass writes while no object exists, so GetInstance has to load the value. A stored 100
    // is used as 512, and destroying the object replaces the 100 in the file by 512.
    for (const auto& c : cases) {
        vprofile::WriteInt(kLocal, QStringLiteral("RecordBufferSize"), c.stored);
        CSysSetting* settings = CSysSetting::GetInstance();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->m_nRecordBufferSize, c.used) << c.stored;
        CSysSetting::DestroyInstance();
        EXPECT_EQ(vprofile::GetInt(kLocal, QStringLiteral("RecordBufferSize"), 0), c.used) << c.stored;
    }
}

TEST_F(SysSettingTest, PlayerBuffersFollowTheTransferMode)
{
    CSysSetting* settings = CSysSetting::GetInstance();
    // Modes 0 to 3 have their own counts; other values, negative ones included, get the 21 of mode
    // 2.
    const struct {
        int mode;
        int buffers;
    } cases[] = {{0, 1}, {1, 6}, {2, 21}, {3, 36}, {4, 21}, {7, 21}, {-1, 21}};
    for (const auto& c : cases) {
        settings->m_nNetTransMode = c.mode;
        EXPECT_EQ(settings->GetPlayerBufNum(), c.buffers) << c.mode;
    }
    // A stored mode is used the same way.
    CSysSetting::DestroyInstance();
    // Must follow the destruction, whose save writes the current mode, here -1, and would
    // overwrite a 7 stored earlier.
    vprofile::WriteInt(kPlay, QStringLiteral("NetTransMode"), 7);
    EXPECT_EQ(CSysSetting::GetInstance()->GetPlayerBufNum(), 21);
}

TEST_F(SysSettingTest, EveryValueRoundTripsThroughTheProfile)
{
    CSysSetting* settings = CSysSetting::GetInstance();
    // Counting gives each setting a different number, so two settings that share or swap a key are
    // noticed. RecordBufferSize gets 4096 instead, since a small number would be raised to 512 at
    // load. It does not advance the counter.
    int value = 3;
    for (const auto& s : kIntSettings)
        settings->*s.member = (s.member == &CSysSetting::m_nRecordBufferSize) ? 4096 : value++;
    int n = 0;
    // The numbered names tell the paths apart, and the Chinese characters show that the file keeps
    // text beyond ASCII.
    for (const auto& s : kStringSettings)
        (settings->*s.set)(QStringLiteral("/媒体/folder %1").arg(n++));

    // Saves and drops the object, so the next GetInstance has to read the values back from the
    // file.
    CSysSetting::DestroyInstance();
    settings = CSysSetting::GetInstance();
    // The counter starts again at 3 and follows the same row order, which reproduces the number
    // given to each setting.
    value = 3;
    for (const auto& s : kIntSettings)
        EXPECT_EQ(settings->*s.member, (s.member == &CSysSetting::m_nRecordBufferSize) ? 4096 : value++) << s.key;
    n = 0;
    for (const auto& s : kStringSettings)
        EXPECT_EQ((settings->*s.get)(), QStringLiteral("/媒体/folder %1").arg(n++)) << s.key;

    // A setter changes the value in memory only; saving writes it.
    settings->SetRecordPath(QStringLiteral("/elsewhere"));
    EXPECT_NE(vprofile::GetString(kLocal, QStringLiteral("RecordPath"), QString()), QStringLiteral("/elsewhere"));
    // Here the object stays alive, so the save is seen apart from the one at destruction.
    settings->SaveSetting();
    EXPECT_EQ(vprofile::GetString(kLocal, QStringLiteral("RecordPath"), QString()), QStringLiteral("/elsewhere"));
}

TEST_F(SysSettingTest, StringsReadOnOtherThreadsWhileTheyAreChanged)
{
    CSysSetting* settings = CSysSetting::GetInstance();
    const QString a = QStringLiteral("/a/short");
    // The two values differ in length and content, so a read that mixes them equals neither and is
    // counted.
    const QString b = QStringLiteral("/b/a much longer folder name that needs its own buffer");
    settings->SetAlarmSoundFile(a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The lambda holds references to locals of this test, so the thread must have ended before
    // they go. The unique_ptr owns the QThread object but does not stop the thread.
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (!stop) {
            const QString v = settings->GetAlarmSoundFile();
            if (v != a && v != b)
                ++bad;
        }
    }));
    reader->start();
    // Even passes set the long value and odd ones the short one, so each call really changes the
    // string.
    for (int i = 0; i < 20000; ++i)
        settings->SetAlarmSoundFile(i % 2 ? a : b);
    // The reader loops until it sees this flag; waiting before setting it would never return.
    stop = true;
    reader->wait();
    EXPECT_EQ(bad.load(), 0);
}
