#include "SysSetting.h"
#include "UtilFunction.h"

#include <vplat/paths.h>
#include <vplat/profile.h>

#include <atomic>
#include <new>

namespace {

const QString kPlayParam = QStringLiteral("Vigilo\\SysSetting\\PlayParam");
const QString kAlarmParam = QStringLiteral("Vigilo\\SysSetting\\AlarmParam");
const QString kLocalParam = QStringLiteral("Vigilo\\SysSetting\\LocalParam");
const QString kIPCParam = QStringLiteral("Vigilo\\SysSetting\\IPCParam");
const QString kOther = QStringLiteral("Vigilo\\SysSetting\\Other");

constexpr int kMinRecordBufferSize = 512;
constexpr int kMaxRecordBufferSize = 5120;

std::mutex g_instanceMutex;
std::atomic<CSysSetting*> g_instance{nullptr};

QString DefaultFolder(const char* windowsPath)
{
    return vpaths::MapDefaultFolder(QString::fromLatin1(windowsPath));
}

} // namespace

CSysSetting::CSysSetting()
{
    LoadSetting();
}

CSysSetting::~CSysSetting()
{
    SaveSetting();
}

CSysSetting* CSysSetting::GetInstance()
{
    if (CSysSetting* p = g_instance.load(std::memory_order_acquire))
        return p;
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (CSysSetting* p = g_instance.load())
        return p;
    CSysSetting* p = new (std::nothrow) CSysSetting;
    g_instance.store(p, std::memory_order_release);
    return p;
}

void CSysSetting::DestroyInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    delete g_instance.exchange(nullptr);
}

void CSysSetting::LoadSetting()
{
    using vprofile::GetInt;
    using vprofile::GetString;

    m_nThrowBFrameNum = GetInt(kPlayParam, QStringLiteral("ThrowBFrameNum"), 0);
    m_nNetTransMode = GetInt(kPlayParam, QStringLiteral("NetTransMode"), 2);
    m_nCapPicResolution = GetInt(kPlayParam, QStringLiteral("CapPicResolution"), 0);
    m_nCapPicQuality = GetInt(kPlayParam, QStringLiteral("CapPicQuality"), 0);
    m_nCapPicType = GetInt(kPlayParam, QStringLiteral("CapPicType"), 1);

    m_bAlarmSoundEnable = GetInt(kAlarmParam, QStringLiteral("AlarmSoundEnable"), 0);
    m_nAlarmSoundMode = GetInt(kAlarmParam, QStringLiteral("AlarmSoundMode"), 0);
    SetAlarmSoundFile(GetString(kAlarmParam, QStringLiteral("AlarmSoundFile"), QString()));
    m_nTimeAlarmBefore = GetInt(kAlarmParam, QStringLiteral("TimeAlarmBefore"), 30);
    m_nTimeAlarmAfter = GetInt(kAlarmParam, QStringLiteral("TimeAlarmAfter"), 30);
    const QString defaultVoice = CUtilFunction::GetDefaultTTSVoice();
    SetTTSSoundName(GetString(kAlarmParam, QStringLiteral("TTSSoundName"), defaultVoice));

    SetCapPicPath(GetString(kLocalParam, QStringLiteral("CapPicPath"), DefaultFolder("C:\\Quillmar\\Vigilo\\Pic\\CapPic")));
    SetRecordPath(GetString(kLocalParam, QStringLiteral("RecordPath"), DefaultFolder("C:\\Quillmar\\Vigilo\\Record")));
    SetIntelCfgPath(GetString(kLocalParam, QStringLiteral("IntelCfgPath"), DefaultFolder("C:\\Quillmar\\Vigilo\\IntelCfg")));
    m_bAutoRunEnable = GetInt(kLocalParam, QStringLiteral("AutoRunEnable"), 0);
    m_bResumePlayStateEnable = GetInt(kLocalParam, QStringLiteral("ResumePlayStateEnable"), 0);
    m_bNotifyQuit = GetInt(kLocalParam, QStringLiteral("NotifyQuit"), 1);
    m_nQuitMode = GetInt(kLocalParam, QStringLiteral("QuitMode"), 0);
    m_bNotifyDelRgnUnit = GetInt(kLocalParam, QStringLiteral("NotifyDelRgnUnit"), 1);
    m_bNotifyDelDev = GetInt(kLocalParam, QStringLiteral("NotifyDelDev"), 1);
    m_bNotifyDelUser = GetInt(kLocalParam, QStringLiteral("NotifyDelUser"), 1);
    m_bNotifyDelBlist = GetInt(kLocalParam, QStringLiteral("NotifyDelBlist"), 1);
    m_nReserveSize = GetInt(kLocalParam, QStringLiteral("ReserveSize"), 1024);
    m_nMaxRecFileSize = GetInt(kLocalParam, QStringLiteral("MaxRecFileSize"), 500);
    int recordBufferSize = GetInt(kLocalParam, QStringLiteral("RecordBufferSize"), 2048);
    if (recordBufferSize < kMinRecordBufferSize)
        recordBufferSize = kMinRecordBufferSize;
    if (recordBufferSize > kMaxRecordBufferSize)
        recordBufferSize = kMaxRecordBufferSize;
    m_nRecordBufferSize = recordBufferSize;

    m_bSaveSnapFacePic = GetInt(kIPCParam, QStringLiteral("SaveSnapFacePic"), 1);
    m_bSaveBackgroundPic = GetInt(kIPCParam, QStringLiteral("SaveBackgroundPic"), 1);
    SetSnapFacePicPath(GetString(kIPCParam, QStringLiteral("SnapFacePicPath"), DefaultFolder("C:\\Quillmar\\Vigilo\\SnapFacePic")));
    SetBackgroundPicPath(GetString(kIPCParam, QStringLiteral("BackgroundPicPath"), DefaultFolder("C:\\Quillmar\\Vigilo\\BackgroundPic")));

    m_nDivWndMode = GetInt(kOther, QStringLiteral("DivWndMode"), 1);
}

void CSysSetting::SaveSetting()
{
    using vprofile::WriteInt;
    using vprofile::WriteString;

    WriteInt(kPlayParam, QStringLiteral("ThrowBFrameNum"), m_nThrowBFrameNum);
    WriteInt(kPlayParam, QStringLiteral("NetTransMode"), m_nNetTransMode);
    WriteInt(kPlayParam, QStringLiteral("CapPicResolution"), m_nCapPicResolution);
    WriteInt(kPlayParam, QStringLiteral("CapPicQuality"), m_nCapPicQuality);
    WriteInt(kPlayParam, QStringLiteral("CapPicType"), m_nCapPicType);

    WriteInt(kAlarmParam, QStringLiteral("AlarmSoundEnable"), m_bAlarmSoundEnable);
    WriteInt(kAlarmParam, QStringLiteral("AlarmSoundMode"), m_nAlarmSoundMode);
    WriteString(kAlarmParam, QStringLiteral("AlarmSoundFile"), GetAlarmSoundFile());
    WriteInt(kAlarmParam, QStringLiteral("TimeAlarmBefore"), m_nTimeAlarmBefore);
    WriteInt(kAlarmParam, QStringLiteral("TimeAlarmAfter"), m_nTimeAlarmAfter);
    WriteString(kAlarmParam, QStringLiteral("TTSSoundName"), GetTTSSoundName());

    WriteString(kLocalParam, QStringLiteral("CapPicPath"), GetCapPicPath());
    WriteString(kLocalParam, QStringLiteral("RecordPath"), GetRecordPath());
    WriteString(kLocalParam, QStringLiteral("IntelCfgPath"), GetIntelCfgPath());
    WriteInt(kLocalParam, QStringLiteral("AutoRunEnable"), m_bAutoRunEnable);
    WriteInt(kLocalParam, QStringLiteral("ResumePlayStateEnable"), m_bResumePlayStateEnable);
    WriteInt(kLocalParam, QStringLiteral("NotifyQuit"), m_bNotifyQuit);
    WriteInt(kLocalParam, QStringLiteral("QuitMode"), m_nQuitMode);
    WriteInt(kLocalParam, QStringLiteral("NotifyDelRgnUnit"), m_bNotifyDelRgnUnit);
    WriteInt(kLocalParam, QStringLiteral("NotifyDelDev"), m_bNotifyDelDev);
    WriteInt(kLocalParam, QStringLiteral("NotifyDelUser"), m_bNotifyDelUser);
    WriteInt(kLocalParam, QStringLiteral("NotifyDelBlist"), m_bNotifyDelBlist);
    WriteInt(kLocalParam, QStringLiteral("ReserveSize"), m_nReserveSize);
    WriteInt(kLocalParam, QStringLiteral("MaxRecFileSize"), m_nMaxRecFileSize);
    WriteInt(kLocalParam, QStringLiteral("RecordBufferSize"), m_nRecordBufferSize);

    WriteInt(kIPCParam, QStringLiteral("SaveSnapFacePic"), m_bSaveSnapFacePic);
    WriteInt(kIPCParam, QStringLiteral("SaveBackgroundPic"), m_bSaveBackgroundPic);
    WriteString(kIPCParam, QStringLiteral("SnapFacePicPath"), GetSnapFacePicPath());
    WriteString(kIPCParam, QStringLiteral("BackgroundPicPath"), GetBackgroundPicPath());

    WriteInt(kOther, QStringLiteral("DivWndMode"), m_nDivWndMode);
    vprofile::Sync();
}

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

QString CSysSetting::Get(const QString& member) const
{
    std::lock_guard<std::mutex> guard(m_strLock);
    return member;
}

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
