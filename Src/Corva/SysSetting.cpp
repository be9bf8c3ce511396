/*
 * Keeps the program's settings in one shared object and carries them between memory and the
 * profile store. Two tables tie each stored key to a member or to a getter and setter pair, and
 * loading and saving both walk these tables, so a setting is described in one place. The
 * constructor loads and the destructor saves; DestroyInstance is therefore what writes the shared
 * object's values back at the end. Integer settings are accessed directly, while string settings
 * go through a common lock.
 */
#include "SysSetting.h"
#include "UtilFunction.h"

#include <vplat/paths.h>
#include <vplat/profile.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

namespace {

// Section paths of the stored values. Changing one, or a key in the tables, makes existing values
// unreachable, and the next load takes the defaults.
const QString kPlayParam = QStringLiteral("Vigilo\\SysSetting\\PlayParam");
const QString kAlarmParam = QStringLiteral("Vigilo\\SysSetting\\AlarmParam");
const QString kLocalParam = QStringLiteral("Vigilo\\SysSetting\\LocalParam");
const QString kIPCParam = QStringLiteral("Vigilo\\SysSetting\\IPCParam");
const QString kOther = QStringLiteral("Vigilo\\SysSetting\\Other");

constexpr int kMinRecordBufferSize = 512;
constexpr int kMaxRecordBufferSize = 5120;

// Serializes creation and destruction of the shared object; g_instance is also read without it on
// the fast path.
std::mutex g_instanceMutex;
std::atomic<CSysSetting*> g_instance{nullptr};

QString DefaultFolder(const char* windowsPath)
{
    return vpaths::MapDefaultFolder(QString::fromLatin1(windowsPath));
}

// An integer setting, read as defaultValue when absent and kept within [minValue, maxValue].
struct IntSetting {
    const QString& section;
    const char* key;
    // A pointer to member, so one loop can reach a different field of the object for each table
    // row.
    CSettingInt CSysSetting::*member;
    int defaultValue;
    // Without explicit bounds the whole int range is allowed and clamping changes nothing.
    int minValue = std::numeric_limits<int>::min();
    int maxValue = std::numeric_limits<int>::max();
};

// To add an integer setting, add a row here: load and save pick it up. The section and key pair
// must be unique, or two members would share one stored value.
const IntSetting kIntSettings[] = {
    {kPlayParam, "ThrowBFrameNum", &CSysSetting::m_nThrowBFrameNum, 0},
    {kPlayParam, "NetTransMode", &CSysSetting::m_nNetTransMode, 2},
    {kPlayParam, "CapPicResolution", &CSysSetting::m_nCapPicResolution, 0},
    {kPlayParam, "CapPicQuality", &CSysSetting::m_nCapPicQuality, 0},
    {kPlayParam, "CapPicType", &CSysSetting::m_nCapPicType, 1},
    {kAlarmParam, "AlarmSoundEnable", &CSysSetting::m_bAlarmSoundEnable, 0},
    {kAlarmParam, "AlarmSoundMode", &CSysSetting::m_nAlarmSoundMode, 0},
    {kAlarmParam, "TimeAlarmBefore", &CSysSetting::m_nTimeAlarmBefore, 30},
    {kAlarmParam, "TimeAlarmAfter", &CSysSetting::m_nTimeAlarmAfter, 30},
    {kLocalParam, "AutoRunEnable", &CSysSetting::m_bAutoRunEnable, 0},
    {kLocalParam, "ResumePlayStateEnable", &CSysSetting::m_bResumePlayStateEnable, 0},
    {kLocalParam, "NotifyQuit", &CSysSetting::m_bNotifyQuit, 1},
    {kLocalParam, "QuitMode", &CSysSetting::m_nQuitMode, 0},
    {kLocalParam, "NotifyDelRgnUnit", &CSysSetting::m_bNotifyDelRgnUnit, 1},
    {kLocalParam, "NotifyDelDev", &CSysSetting::m_bNotifyDelDev, 1},
    {kLocalParam, "NotifyDelUser", &CSysSetting::m_bNotifyDelUser, 1},
    {kLocalParam, "NotifyDelBlist", &CSysSetting::m_bNotifyDelBlist, 1},
    {kLocalParam, "ReserveSize", &CSysSetting::m_nReserveSize, 1024},
    {kLocalParam, "MaxRecFileSize", &CSysSetting::m_nMaxRecFileSize, 500},
    {kLocalParam, "RecordBufferSize", &CSysSetting::m_nRecordBufferSize, 2048, kMinRecordBufferSize, kMaxRecordBufferSize},
    {kIPCParam, "SaveSnapFacePic", &CSysSetting::m_bSaveSnapFacePic, 1},
    {kIPCParam, "SaveBackgroundPic", &CSysSetting::m_bSaveBackgroundPic, 1},
    {kOther, "DivWndMode", &CSysSetting::m_nDivWndMode, 1},
};

// A string setting, kept behind its locked getter and setter; its default is worked out when
// the settings are loaded.
struct StringSetting {
    const QString& section;
    const char* key;
    QString (CSysSetting::*get)() const;
    void (CSysSetting::*set)(const QString&);
    // A function rather than a ready string, so that folder mapping and the voice lookup run at
    // load time and not during static initialization.
    QString (*defaultValue)();
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// defaultValue.
const StringSetting kStringSettings[] = {
    {kAlarmParam, "AlarmSoundFile", &CSysSetting::GetAlarmSoundFile, &CSysSetting::SetAlarmSoundFile,
     [] { return QString(); }},
    {kAlarmParam, "TTSSoundName", &CSysSetting::GetTTSSoundName, &CSysSetting::SetTTSSoundName,
     &CUtilFunction::GetDefaultTTSVoice},
    {kLocalParam, "CapPicPath", &CSysSetting::GetCapPicPath, &CSysSetting::SetCapPicPath,
     [] { return DefaultFolder("C:\\Quillmar\\Vigilo\\Pic\\CapPic"); }},
    {kLocalParam, "RecordPath", &CSysSetting::GetRecordPath, &CSysSetting::SetRecordPath,
     [] { return DefaultFolder("C:\\Quillmar\\Vigilo\\Record"); }},
    {kLocalParam, "IntelCfgPath", &CSysSetting::GetIntelCfgPath, &CSysSetting::SetIntelCfgPath,
     [] { return DefaultFolder("C:\\Quillmar\\Vigilo\\IntelCfg"); }},
    {kIPCParam, "SnapFacePicPath", &CSysSetting::GetSnapFacePicPath, &CSysSetting::SetSnapFacePicPath,
     [] { return DefaultFolder("C:\\Quillmar\\Vigilo\\SnapFacePic"); }},
    {kIPCParam, "BackgroundPicPath", &CSysSetting::GetBackgroundPicPath, &CSysSetting::SetBackgroundPicPath,
     [] { return DefaultFolder("C:\\Quillmar\\Vigilo\\BackgroundPic"); }},
};

} // namespace

CSysSetting::CSysSetting()
{
    LoadSetting();
}

CSysSetting::~CSysSetting()
{
    SaveSetting();
}

// The first check avoids the lock once the object exists. The second, under the lock, keeps two
// threads that both saw null from creating two objects.
CSysSetting* CSysSetting::GetInstance()
{
    if (CSysSetting* p = g_instance.load(std::memory_order_acquire))
        return p;
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (CSysSetting* p = g_instance.load())
        return p;
    // The constructor loads the settings while g_instanceMutex is held, so nothing called during
    // loading may call GetInstance: it would wait for the same mutex. When allocation fails, null
    // is stored and returned, and the next call tries again.
    CSysSetting* p = new (std::nothrow) CSysSetting;
    // Release pairs with the acquire load above: a thread that sees the pointer also sees the
    // loaded settings.
    g_instance.store(p, std::memory_order_release);
    return p;
}

// Pointers obtained earlier are invalid after this. The destructor saves while the mutex is held,
// so a concurrent GetInstance waits and then creates a new object that loads again.
void CSysSetting::DestroyInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    delete g_instance.exchange(nullptr);
}

void CSysSetting::LoadSetting()
{
    // The default passes through the clamp too. RecordBufferSize stored as 100 becomes 512, 9000
    // becomes 5120, and 2048 stays. Values assigned later are not clamped until the next load.
    for (const IntSetting& s : kIntSettings)
        this->*s.member = std::clamp(vprofile::GetInt(s.section, QString::fromLatin1(s.key), s.defaultValue),
                                     s.minValue, s.maxValue);
    // The default is worked out for each string on every load, even when the key is present,
    // because it is an argument of the read.
    for (const StringSetting& s : kStringSettings)
        (this->*s.set)(vprofile::GetString(s.section, QString::fromLatin1(s.key), s.defaultValue()));
}

void CSysSetting::SaveSetting()
{
    // One write of the file for all of them.
    std::vector<vprofile::CValue> values;
    values.reserve(std::size(kIntSettings) + std::size(kStringSettings));
    for (const IntSetting& s : kIntSettings)
        values.push_back({s.section, QString::fromLatin1(s.key), QVariant((this->*s.member).load())});
    // Each getter locks separately, so strings changed by another thread meanwhile may be saved in
    // a mix of old and new.
    for (const StringSetting& s : kStringSettings)
        values.push_back({s.section, QString::fromLatin1(s.key), QVariant((this->*s.get)())});
    vprofile::WriteAll(values);
}

// An unknown mode gets the same 21 as mode 2, which is also the default mode.
int CSysSetting::GetPlayerBufNum() const
{
    switch (m_nNetTransMode) {
    case 0: return 1;
    case 1: return 6;
    case 2: return 21;
    case 3: return 36;
    default: return 21;
    }
}

// Takes the member by reference so that the copy is made under the lock; passing it by value would
// read it before locking.
QString CSysSetting::Get(const QString& member) const
{
    std::lock_guard<std::mutex> guard(m_strLock);
    return member;
}

// Shares m_strLock with Get, so a reader gets the old or the new string, never one in the middle
// of an assignment.
void CSysSetting::Set(QString& member, const QString& value)
{
    std::lock_guard<std::mutex> guard(m_strLock);
    member = value;
}

QString CSysSetting::GetAlarmSoundFile() const { return Get(m_strAlarmSoundFile); }
void CSysSetting::SetAlarmSoundFile(const QString& v) { Set(m_strAlarmSoundFile, v); }
QString CSysSetting::GetTTSSoundName() const { return Get(m_strTTSSoundName); }
void CSysSetting::SetTTSSoundName(const QString& v) { Set(m_strTTSSoundName, v); }
QString CSysSetting::GetCapPicPath() const { return Get(m_strCapPicPath); }
void CSysSetting::SetCapPicPath(const QString& v) { Set(m_strCapPicPath, v); }
QString CSysSetting::GetRecordPath() const { return Get(m_strRecordPath); }
void CSysSetting::SetRecordPath(const QString& v) { Set(m_strRecordPath, v); }
QString CSysSetting::GetIntelCfgPath() const { return Get(m_strIntelCfgPath); }
void CSysSetting::SetIntelCfgPath(const QString& v) { Set(m_strIntelCfgPath, v); }
QString CSysSetting::GetSnapFacePicPath() const { return Get(m_strSnapFacePicPath); }
void CSysSetting::SetSnapFacePicPath(const QString& v) { Set(m_strSnapFacePicPath, v); }
QString CSysSetting::GetBackgroundPicPath() const { return Get(m_strBackgroundPicPath); }
void CSysSetting::SetBackgroundPicPath(const QString& v) { Set(m_strBackgroundPicPath, v); }
