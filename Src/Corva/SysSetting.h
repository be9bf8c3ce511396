// Local settings of the program, kept in the profile sections "Vigilo\SysSetting\...".
// Integer settings are public members read and written directly; they are atomic (CSettingInt),
// and string settings go through getters and setters that take a lock, because the alarm and
// speech threads read them while the UI thread may change them.
#pragma once
#include <vplat/wintypes.h>
#include <QString>
#include <atomic>
#include <mutex>

// An integer setting that any thread reads while another may change it: it converts to int and
// takes ints, each read and write one atomic access.
class CSettingInt {
public:
    constexpr explicit CSettingInt(int value = 0) noexcept : m_value(value) {}
    CSettingInt(const CSettingInt& other) noexcept : m_value(other.load()) {}
    CSettingInt& operator=(const CSettingInt& other) noexcept
    {
        store(other.load());
        return *this;
    }
    CSettingInt& operator=(int value) noexcept
    {
        store(value);
        return *this;
    }
    operator int() const noexcept { return load(); }
    int load() const noexcept { return m_value.load(std::memory_order_relaxed); }
    void store(int value) noexcept { m_value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<int> m_value;
};

class CSysSetting {
public:
    // The singleton, built and loaded on first use; NULL only when it cannot be allocated.
    static CSysSetting* GetInstance();
    // Saves and deletes the singleton (application shutdown); a later GetInstance loads anew.
    static void DestroyInstance();

    void LoadSetting();
    void SaveSetting();

    // Player buffers of a live view for the network transfer mode.
    int GetPlayerBufNum() const;

    QString GetAlarmSoundFile() const;
    void SetAlarmSoundFile(const QString& value);
    QString GetTTSSoundName() const;
    void SetTTSSoundName(const QString& value);
    QString GetCapPicPath() const;
    void SetCapPicPath(const QString& value);
    QString GetRecordPath() const;
    void SetRecordPath(const QString& value);
    QString GetIntelCfgPath() const;
    void SetIntelCfgPath(const QString& value);
    QString GetSnapFacePicPath() const;
    void SetSnapFacePicPath(const QString& value);
    QString GetBackgroundPicPath() const;
    void SetBackgroundPicPath(const QString& value);

    // PlayParam
    CSettingInt m_nThrowBFrameNum{0};
    CSettingInt m_nNetTransMode{2};
    CSettingInt m_nCapPicResolution{0};
    CSettingInt m_nCapPicQuality{0};
    CSettingInt m_nCapPicType{1};
    // AlarmParam
    CSettingInt m_bAlarmSoundEnable{0};
    CSettingInt m_nAlarmSoundMode{0};
    CSettingInt m_nTimeAlarmBefore{30};
    CSettingInt m_nTimeAlarmAfter{30};
    // LocalParam
    CSettingInt m_bAutoRunEnable{0};
    CSettingInt m_bResumePlayStateEnable{0};
    CSettingInt m_bNotifyQuit{1};
    CSettingInt m_nQuitMode{0};
    CSettingInt m_bNotifyDelRgnUnit{1};
    CSettingInt m_bNotifyDelDev{1};
    CSettingInt m_bNotifyDelUser{1};
    CSettingInt m_bNotifyDelBlist{1};
    CSettingInt m_nReserveSize{1024};
    CSettingInt m_nMaxRecFileSize{500};
    CSettingInt m_nRecordBufferSize{2048};
    // IPCParam
    CSettingInt m_bSaveSnapFacePic{1};
    CSettingInt m_bSaveBackgroundPic{1};
    // Other
    CSettingInt m_nDivWndMode{1};

    ~CSysSetting();
    CSysSetting(const CSysSetting&) = delete;
    CSysSetting& operator=(const CSysSetting&) = delete;

private:
    CSysSetting();

    QString Get(const QString& member) const;
    void Set(QString& member, const QString& value);

    mutable std::mutex m_strLock;   // guards the strings below
    QString m_strAlarmSoundFile;
    QString m_strTTSSoundName;
    QString m_strCapPicPath;
    QString m_strRecordPath;
    QString m_strIntelCfgPath;
    QString m_strSnapFacePicPath;
    QString m_strBackgroundPicPath;
};
