// Local settings of the program, kept in the profile sections "Vigilo\SysSetting\...".
// Integer settings are public members read and written directly as single 32-bit values; string
// settings go through getters and setters that take a lock, because the alarm and speech
// threads read them while the UI thread may change them.
#pragma once
#include <vplat/wintypes.h>
#include <QString>
#include <mutex>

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
    int m_nThrowBFrameNum = 0;
    int m_nNetTransMode = 2;
    int m_nCapPicResolution = 0;
    int m_nCapPicQuality = 0;
    int m_nCapPicType = 1;
    // AlarmParam
    BOOL m_bAlarmSoundEnable = 0;
    int m_nAlarmSoundMode = 0;
    int m_nTimeAlarmBefore = 30;
    int m_nTimeAlarmAfter = 30;
    // LocalParam
    BOOL m_bAutoRunEnable = 0;
    BOOL m_bResumePlayStateEnable = 0;
    BOOL m_bNotifyQuit = 1;
    int m_nQuitMode = 0;
    BOOL m_bNotifyDelRgnUnit = 1;
    BOOL m_bNotifyDelDev = 1;
    BOOL m_bNotifyDelUser = 1;
    BOOL m_bNotifyDelBlist = 1;
    int m_nReserveSize = 1024;
    int m_nMaxRecFileSize = 500;
    int m_nRecordBufferSize = 2048;
    // IPCParam
    BOOL m_bSaveSnapFacePic = 1;
    BOOL m_bSaveBackgroundPic = 1;
    // Other
    int m_nDivWndMode = 1;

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
