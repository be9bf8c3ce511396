// Plain records that the stores read and write. The device, region, channel and alarm objects of
// the program copy their fields into these and back.
#pragma once
#include <vplat/wintypes.h>
#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

constexpr int ALARM_FACE_SNAP = 0x1112;
constexpr int ALARM_SNAP_MATCH = 0x2902;

// One row of Device.
struct CDeviceRecord {
    QString m_strDevID;
    QString m_strDevName;
    QString m_strDevIP;
    int m_nDevPort = 0;
    QString m_strUserName;
    QString m_strPwd;              // plain form; the store protects it at rest
    int m_nDevType = 0;
    int m_nAnalogChanNum = 0;
    int m_nStartAnalogChanNo = 0;
    int m_nIpChanNum = 0;
    int m_nStartIpChanNo = 0;
    QString m_strRemark;
    BOOL m_bIpChanInfoKnown = FALSE;   // set on reading when DevIpChanNum > 0
};

// A channel (monitoring point) as Channel holds it.
struct CChannelRecord {
    int m_nChanID = -1;
    QString m_strChanName;
    QString m_strDevID;
    int m_nChanIndex = -1;
};

// A region unit: the RegionUnit row with its Region or Channel row.
struct CRgnUnitRecord {
    enum { TYPE_CHANNEL = 0, TYPE_REGION = 1 };
    int m_nID = -1;
    int m_nType = -1;
    int m_nParentID = -1;
    QString m_strName;             // RegionName or ChanName
    QString m_strRemark;           // region only
    QString m_strDevID;            // channel only
    int m_nChanIndex = -1;         // channel only
};

// One recording link of a monitoring point.
struct CChanRecordInfo {
    QString m_strDevID;
    int m_nChanIndex = 0;
};

// A growable picture buffer: grows only, keeps its allocation for the next picture.
struct CPicBuffer {
    std::unique_ptr<unsigned char[]> m_pData;
    unsigned m_nCapacity = 0;
    unsigned m_nLength = 0;
    CPicBuffer() = default;
    // A copy holds the picture only (its length, no spare room).
    CPicBuffer(const CPicBuffer& other) { Assign(other.m_pData.get(), other.m_nLength); }
    CPicBuffer& operator=(const CPicBuffer& other)
    {
        if (this != &other)
            Assign(other.m_pData.get(), other.m_nLength);
        return *this;
    }
    CPicBuffer(CPicBuffer&&) noexcept = default;
    CPicBuffer& operator=(CPicBuffer&&) noexcept = default;
    // Makes room for len bytes (exactly len when a new allocation is needed) and copies them.
    void Assign(const void* data, unsigned len);
};

// A blacklist-match alarm as the stores see it.
struct CMatchAlarmRecord {
    int m_nType = ALARM_SNAP_MATCH;
    int m_nAlarmID = 0;
    QString m_strDevID;
    int m_nChannel = -1;
    double m_dtAlarmTime = 0.0;    // OLE date
    BOOL m_bTimeValid = TRUE;
    float m_fSimilarity = 0.0f;
    int m_nRegisterID = 0;
    int m_nGroupNo = 0;
    BYTE m_byListType = 0;
    DWORD m_dwSnapFacePicID = 0;
    DWORD m_dwBlackListPicID = 0;
    DWORD m_dwBlackListID = 0;
    CPicBuffer m_SnapPic;          // captured face
    CPicBuffer m_BlackListPic;     // registered picture
    // Person block.
    BYTE m_bySex = 0;
    BYTE m_byCertType = 0;
    char m_szBirthDate[10] = {};
    char m_szName[32] = {};
    WORD m_wPlace[4] = {};         // nationality, province, city, county
    char m_szCertNumber[32] = {};
    // Set by the store's insert when it keeps the alarm for a later write: the token under which
    // it reports the row once written (vdb::CWrittenLate); 0 otherwise.
    quint64 m_nWaitToken = 0;
};

// A face capture as the capture store sees it. The pictures belong to the caller.
struct CFaceSnapRecord {
    int m_nType = ALARM_FACE_SNAP;
    QString m_strDevID;
    int m_nChannel = -1;
    double m_dtAlarmTime = 0.0;    // OLE date of the capture
    const unsigned char* m_pFacePic = nullptr;
    unsigned m_nFacePicLen = 0;
    const unsigned char* m_pBackgroundPic = nullptr;
    unsigned m_nBackgroundPicLen = 0;
    DWORD m_dwFacePicID = 0;
    DWORD m_dwFaceScore = 0;
    int m_nSnapRowID = 0;          // set by the store
    QString m_strFacePicFile;      // set by the store
    quint64 m_nWaitToken = 0;      // set by the store when it keeps the capture for a later write
};

// Packs the low byte of each place field, nationality first.
inline int PackNativePlace(const WORD place[4])
{
    return int((DWORD(place[0] & 0xFF) << 24) | (DWORD(place[1] & 0xFF) << 16)
               | (DWORD(place[2] & 0xFF) << 8) | DWORD(place[3] & 0xFF));
}
inline void UnpackNativePlace(int packed, WORD place[4])
{
    const DWORD v = DWORD(packed);
    place[0] = WORD((v >> 24) & 0xFF);
    place[1] = WORD((v >> 16) & 0xFF);
    place[2] = WORD((v >> 8) & 0xFF);
    place[3] = WORD(v & 0xFF);
}
