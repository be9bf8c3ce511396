// Alarm nodes: the in-memory records of a face capture and of a blacklist match. The alarm
// buffers reuse them for the whole run; views and stores keep copies.
#pragma once
#include "../DataBase/DbRecords.h"   // ALARM_FACE_SNAP, ALARM_SNAP_MATCH
#include <telvane.h>                 // ZOLT_PERSON_INFO
#include <vplat/wintypes.h>
#include <QString>
#include <cstddef>
#include <memory>

// Common part of both node types: the type tag.
class CAlarmInfoBase {
public:
    virtual ~CAlarmInfoBase() = default;

    // Back to the state of a new node, keeping the picture buffers and their capacities for the
    // next alarm; every picture length is 0 afterwards.
    virtual void Reset() = 0;

    // A copy of its own of what the live views show of the alarm (a face capture's background
    // picture is left out: no live list shows it, and a copy kept for a while should not hold it).
    // Its pictures are its own buffers of exactly their lengths; a picture that cannot be held has
    // length 0. Throws std::bad_alloc when the copy itself cannot be made.
    virtual std::unique_ptr<CAlarmInfoBase> CopyForShowing() const = 0;

    // Bytes of the node's picture buffers (their capacities).
    virtual std::size_t BufferBytes() const = 0;
    // Frees the picture buffers (a node back in the pool that would hold too much for it); the
    // pictures' lengths are 0 afterwards.
    virtual void ReleaseBuffers() = 0;

    // Makes *ppBuf hold at least nNeed bytes. A buffer that is absent or smaller is freed and
    // replaced: by exactly nNeed bytes when bExact, else by one and a half times nNeed. On
    // allocation failure the buffer is gone (NULL, capacity 0) and FALSE is returned.
    static BOOL ReserveBuffer(BYTE*& pBuf, UINT& nCapacity, UINT nNeed, BOOL bExact);

    int m_nAlarmType;          // ALARM_FACE_SNAP or ALARM_SNAP_MATCH

protected:
    explicit CAlarmInfoBase(int nType) : m_nAlarmType(nType) {}
    CAlarmInfoBase(const CAlarmInfoBase&) = default;
    CAlarmInfoBase& operator=(const CAlarmInfoBase&) = default;
};

// A face capture.
class CFaceSnapAlarmInfo : public CAlarmInfoBase {
public:
    CFaceSnapAlarmInfo();
    ~CFaceSnapAlarmInfo() override;
    // Copies hold their own buffers of exactly the pictures' lengths.
    CFaceSnapAlarmInfo(const CFaceSnapAlarmInfo& other);
    CFaceSnapAlarmInfo& operator=(const CFaceSnapAlarmInfo& other);

    void Reset() override;
    std::unique_ptr<CAlarmInfoBase> CopyForShowing() const override;
    std::size_t BufferBytes() const override;
    void ReleaseBuffers() override;

    // Copy a picture into the node, growing its buffer (one and a half times) when needed.
    // FALSE when the buffer could not grow: the picture is then not held (length 0).
    BOOL SetFacePicture(const BYTE* pData, UINT nLen);
    BOOL SetBackgroundPicture(const BYTE* pData, UINT nLen);

    QString m_strDevID;                 // sending device, empty when unknown
    int m_nChannel = -1;                // channel index as the device reported it
    double m_dtAlarmTime = 0.0;         // OLE date of the capture
    BYTE* m_pFacePicBuff = nullptr;
    BYTE* m_pBackgroundPicBuff = nullptr;
    UINT m_nFacePicBuffSize = 0;        // capacity
    UINT m_nFacePicLen = 0;
    UINT m_nBackgroundPicBuffSize = 0;  // capacity
    UINT m_nBackgroundPicLen = 0;
    DWORD m_dwFacePicID = 0;
    DWORD m_dwFaceScore = 0;
    int m_nSnapRowID = 0;               // set by the capture store
    QString m_strFacePicFile;           // set by the capture store
    // While the capture store keeps the capture for a later write (no row yet): the token under
    // which it reports the row once written (WM_ALARMS_STORED); 0 otherwise.
    quint64 m_nWaitToken = 0;

private:
    // Every field of other; its background only when bBackground.
    void Assign(const CFaceSnapAlarmInfo& other, bool bBackground);
};

// A blacklist match.
class CSnapMatchAlarmInfo : public CAlarmInfoBase {
public:
    CSnapMatchAlarmInfo();
    ~CSnapMatchAlarmInfo() override;
    CSnapMatchAlarmInfo(const CSnapMatchAlarmInfo& other);
    CSnapMatchAlarmInfo& operator=(const CSnapMatchAlarmInfo& other);

    void Reset() override;
    std::unique_ptr<CAlarmInfoBase> CopyForShowing() const override;
    std::size_t BufferBytes() const override;
    void ReleaseBuffers() override;

    // Copy a picture into the node; a buffer that must grow gets exactly nLen bytes.
    // FALSE when the buffer could not grow: the picture is then not held (length 0).
    BOOL SetSnapPicture(const BYTE* pData, UINT nLen);
    BOOL SetBlacklistPicture(const BYTE* pData, UINT nLen);

    int m_nAlarmID = 0;                 // row id in the resource store, set by its insert
    // While the resource store keeps the alarm for a later write (no id yet): the token under
    // which it reports the id once written (WM_ALARMS_STORED); 0 otherwise.
    quint64 m_nWaitToken = 0;
    QString m_strDevID;
    int m_nChannel = -1;
    double m_dtAlarmTime = 0.0;         // OLE date
    QString m_strDisplayText;           // row text kept by the alarm list for its detail window
    float m_fSimilarity = 0.0f;
    int m_nRegisterID = 0;
    int m_nGroupNo = 0;
    BYTE m_byListType = 0;              // 1 white list, 2 blacklist
    DWORD m_dwSnapFacePicID = 0;
    DWORD m_dwBlacklistPicID = 0;       // filled by the history query only
    DWORD m_dwBlacklistID = 0;          // filled by the history query only
    UINT m_nSnapPicLen = 0;
    UINT m_nBlacklistPicLen = 0;
    UINT m_nSnapPicBuffSize = 0;        // capacity
    UINT m_nBlacklistPicBuffSize = 0;   // capacity
    BYTE* m_pSnapFacePicBuff = nullptr;
    BYTE* m_pBlacklistPicBuff = nullptr;
    ZOLT_PERSON_INFO m_PersonInfo{};    // the listed person, as the device library delivers it
};
