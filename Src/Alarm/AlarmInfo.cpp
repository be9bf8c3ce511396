/*
 * Holds the data of one alarm, a face capture or a match, together with its own copies of two
 * pictures. Each picture is a buffer, a capacity and a length; the length alone tells whether a
 * picture is present, so Reset can empty a node and leave its buffers for the next alarm. Setters
 * copy incoming bytes into those buffers, growing them when needed, while copying a node gives the
 * copy separate buffers of exact size. BufferBytes and ReleaseBuffers let a pool measure and drop
 * what a node keeps.
 */
#include "AlarmInfo.h"
#include <algorithm>
#include <cstring>
#include <new>

// Makes room for nNeed bytes but does not keep the old content, as the old buffer is deleted
// before the new one is requested. After a failure the pointer is null and the capacity 0, so the
// two still agree and a later call can try again.
BOOL CAlarmInfoBase::ReserveBuffer(BYTE*& pBuf, UINT& nCapacity, UINT nNeed, BOOL bExact)
{
    if (pBuf && nCapacity >= nNeed)
        return TRUE;
    delete[] pBuf;
    pBuf = nullptr;
    nCapacity = 0;
    if (nNeed == 0)
        return TRUE;
    UINT nSize = nNeed;
    // Spare room of a half saves reallocations when later pictures are slightly larger: a need of
    // 100000 gives 150000. The product is formed in 64 bits; for 3000000000 it would be
    // 4500000000, more than a UINT holds, so just the need is taken.
    if (!bExact) {
        const unsigned long long grown = static_cast<unsigned long long>(nNeed) * 3 / 2;
        nSize = grown > 0xFFFFFFFFull ? nNeed : std::max(nNeed, static_cast<UINT>(grown));
    }
    pBuf = new (std::nothrow) BYTE[nSize];
    if (!pBuf)
        return FALSE;
    nCapacity = nSize;
    return TRUE;
}

namespace {

// Copies a picture into a node buffer; the length is 0 when nothing was copied.
BOOL CopyPicture(BYTE*& pBuf, UINT& nCapacity, UINT& nLen, const BYTE* pData, UINT nSrcLen, BOOL bExact)
{
    // Cleared first, so neither an empty source nor a failed allocation leaves the former
    // picture's length standing. An empty source counts as success and keeps the buffer. pData
    // must not point into pBuf, which ReserveBuffer may delete.
    nLen = 0;
    if (!pData || nSrcLen == 0)
        return TRUE;
    if (!CAlarmInfoBase::ReserveBuffer(pBuf, nCapacity, nSrcLen, bExact))
        return FALSE;
    std::memcpy(pBuf, pData, nSrcLen);
    nLen = nSrcLen;
    return TRUE;
}

// A copy of another node's picture in a buffer of its own, exactly as long as the picture.
void ClonePicture(BYTE*& pBuf, UINT& nCapacity, UINT& nLen, const BYTE* pSrc, UINT nSrcLen)
{
    // Dropping the old buffer first forces an allocation of the exact length, where CopyPicture
    // alone would keep a larger one. If memory is short, the copy is left without this picture,
    // with length 0.
    delete[] pBuf;
    pBuf = nullptr;
    nCapacity = 0;
    CopyPicture(pBuf, nCapacity, nLen, pSrc, nSrcLen, TRUE);
}

void FreePicture(BYTE*& pBuf, UINT& nCapacity, UINT& nLen)
{
    delete[] pBuf;
    pBuf = nullptr;
    nCapacity = 0;
    nLen = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

CFaceSnapAlarmInfo::CFaceSnapAlarmInfo() : CAlarmInfoBase(ALARM_FACE_SNAP) {}

CFaceSnapAlarmInfo::~CFaceSnapAlarmInfo()
{
    delete[] m_pFacePicBuff;
    delete[] m_pBackgroundPicBuff;
}

// The assignment deletes the buffers it finds in the target, so the picture pointers must already
// be null when this body runs.
CFaceSnapAlarmInfo::CFaceSnapAlarmInfo(const CFaceSnapAlarmInfo& other) : CAlarmInfoBase(ALARM_FACE_SNAP)
{
    *this = other;
}

CFaceSnapAlarmInfo& CFaceSnapAlarmInfo::operator=(const CFaceSnapAlarmInfo& other)
{
    // Without this test a self-assignment would delete the very picture it is about to copy.
    if (this != &other)
        Assign(other, true);
    return *this;
}

// Leaves out the background picture, whose buffer stays null with length 0, so the copy costs only
// the face picture's bytes.
std::unique_ptr<CAlarmInfoBase> CFaceSnapAlarmInfo::CopyForShowing() const
{
    auto copy = std::make_unique<CFaceSnapAlarmInfo>();
    copy->Assign(*this, false);
    return copy;
}

// Used for full copies and for those made for showing. A field added to the class must be added
// here and in Reset, or copies miss it and reused nodes carry it over from an earlier alarm.
void CFaceSnapAlarmInfo::Assign(const CFaceSnapAlarmInfo& other, bool bBackground)
{
    m_nAlarmType = other.m_nAlarmType;
    m_strDevID = other.m_strDevID;
    m_nChannel = other.m_nChannel;
    m_dtAlarmTime = other.m_dtAlarmTime;
    ClonePicture(m_pFacePicBuff, m_nFacePicBuffSize, m_nFacePicLen, other.m_pFacePicBuff, other.m_nFacePicLen);
    ClonePicture(m_pBackgroundPicBuff, m_nBackgroundPicBuffSize, m_nBackgroundPicLen,
                 other.m_pBackgroundPicBuff, bBackground ? other.m_nBackgroundPicLen : 0);
    m_dwFacePicID = other.m_dwFacePicID;
    m_dwFaceScore = other.m_dwFaceScore;
    m_nSnapRowID = other.m_nSnapRowID;
    m_strFacePicFile = other.m_strFacePicFile;
    m_nWaitToken = other.m_nWaitToken;
}

void CFaceSnapAlarmInfo::Reset()
{
    m_nAlarmType = ALARM_FACE_SNAP;
    m_strDevID.clear();
    m_nChannel = -1;
    m_dtAlarmTime = 0.0;
    // Only the lengths go to 0; pointers and capacities stay, so the old bytes remain in memory
    // but no longer count as a picture.
    m_nFacePicLen = 0;
    m_nBackgroundPicLen = 0;
    m_dwFacePicID = 0;
    m_dwFaceScore = 0;
    m_nSnapRowID = 0;
    m_strFacePicFile.clear();
    m_nWaitToken = 0;
}

// Counts capacities, not picture lengths, so a node after Reset still reports the memory it keeps.
// The first operand is widened so that on a 64-bit build two capacities of 3000000000 add up to
// 6000000000 instead of wrapping.
std::size_t CFaceSnapAlarmInfo::BufferBytes() const
{
    return std::size_t(m_nFacePicBuffSize) + m_nBackgroundPicBuffSize;
}

// Lengths are cleared along with the buffers, so the node stays usable: the next setter finds
// capacity 0 and allocates again. The other fields keep their values.
void CFaceSnapAlarmInfo::ReleaseBuffers()
{
    FreePicture(m_pFacePicBuff, m_nFacePicBuffSize, m_nFacePicLen);
    FreePicture(m_pBackgroundPicBuff, m_nBackgroundPicBuffSize, m_nBackgroundPicLen);
}

// Grows with spare room: after a 100000-byte picture the buffer holds 150000, and a following one
// of 110000 fits without a new allocation.
BOOL CFaceSnapAlarmInfo::SetFacePicture(const BYTE* pData, UINT nLen)
{
    return CopyPicture(m_pFacePicBuff, m_nFacePicBuffSize, m_nFacePicLen, pData, nLen, FALSE);
}

BOOL CFaceSnapAlarmInfo::SetBackgroundPicture(const BYTE* pData, UINT nLen)
{
    return CopyPicture(m_pBackgroundPicBuff, m_nBackgroundPicBuffSize, m_nBackgroundPicLen, pData, nLen, FALSE);
}

// ---------------------------------------------------------------------------------------------

CSnapMatchAlarmInfo::CSnapMatchAlarmInfo() : CAlarmInfoBase(ALARM_SNAP_MATCH) {}

CSnapMatchAlarmInfo::~CSnapMatchAlarmInfo()
{
    delete[] m_pSnapFacePicBuff;
    delete[] m_pBlacklistPicBuff;
}

CSnapMatchAlarmInfo::CSnapMatchAlarmInfo(const CSnapMatchAlarmInfo& other) : CAlarmInfoBase(ALARM_SNAP_MATCH)
{
    *this = other;
}

CSnapMatchAlarmInfo& CSnapMatchAlarmInfo::operator=(const CSnapMatchAlarmInfo& other)
{
    // As with face captures, copying onto itself would free the source pictures before they are
    // read.
    if (this == &other)
        return *this;
    m_nAlarmType = other.m_nAlarmType;
    m_nAlarmID = other.m_nAlarmID;
    m_nWaitToken = other.m_nWaitToken;
    m_strDevID = other.m_strDevID;
    m_nChannel = other.m_nChannel;
    m_dtAlarmTime = other.m_dtAlarmTime;
    m_strDisplayText = other.m_strDisplayText;
    m_fSimilarity = other.m_fSimilarity;
    m_nRegisterID = other.m_nRegisterID;
    m_nGroupNo = other.m_nGroupNo;
    m_byListType = other.m_byListType;
    m_dwSnapFacePicID = other.m_dwSnapFacePicID;
    m_dwBlacklistPicID = other.m_dwBlacklistPicID;
    m_dwBlacklistID = other.m_dwBlacklistID;
    // Only the used length is copied, so spare capacity in the source node is not carried into the
    // copy.
    ClonePicture(m_pSnapFacePicBuff, m_nSnapPicBuffSize, m_nSnapPicLen, other.m_pSnapFacePicBuff, other.m_nSnapPicLen);
    ClonePicture(m_pBlacklistPicBuff, m_nBlacklistPicBuffSize, m_nBlacklistPicLen,
                 other.m_pBlacklistPicBuff, other.m_nBlacklistPicLen);
    m_PersonInfo = other.m_PersonInfo;
    return *this;
}

std::unique_ptr<CAlarmInfoBase> CSnapMatchAlarmInfo::CopyForShowing() const
{
    // Both pictures are shown (the latest alarm pictures).
    return std::make_unique<CSnapMatchAlarmInfo>(*this);
}

void CSnapMatchAlarmInfo::Reset()
{
    m_nAlarmType = ALARM_SNAP_MATCH;
    m_nAlarmID = 0;
    m_nWaitToken = 0;
    m_strDevID.clear();
    m_nChannel = -1;
    m_dtAlarmTime = 0.0;
    m_strDisplayText.clear();
    m_fSimilarity = 0.0f;
    m_nRegisterID = 0;
    m_nGroupNo = 0;
    m_byListType = 0;
    m_dwSnapFacePicID = 0;
    m_dwBlacklistPicID = 0;
    m_dwBlacklistID = 0;
    m_nSnapPicLen = 0;
    m_nBlacklistPicLen = 0;
    // Assigning a fresh value clears the whole record, so fields added to that struct need no line
    // of their own here.
    m_PersonInfo = ZOLT_PERSON_INFO{};
}

std::size_t CSnapMatchAlarmInfo::BufferBytes() const
{
    return std::size_t(m_nSnapPicBuffSize) + m_nBlacklistPicBuffSize;
}

void CSnapMatchAlarmInfo::ReleaseBuffers()
{
    FreePicture(m_pSnapFacePicBuff, m_nSnapPicBuffSize, m_nSnapPicLen);
    FreePicture(m_pBlacklistPicBuff, m_nBlacklistPicBuffSize, m_nBlacklistPicLen);
}

// Allocates exactly the picture's length, unlike the face capture setters: after 100000 bytes a
// picture of 110000 needs a new buffer, while one of 90000 reuses the old.
BOOL CSnapMatchAlarmInfo::SetSnapPicture(const BYTE* pData, UINT nLen)
{
    return CopyPicture(m_pSnapFacePicBuff, m_nSnapPicBuffSize, m_nSnapPicLen, pData, nLen, TRUE);
}

BOOL CSnapMatchAlarmInfo::SetBlacklistPicture(const BYTE* pData, UINT nLen)
{
    return CopyPicture(m_pBlacklistPicBuff, m_nBlacklistPicBuffSize, m_nBlacklistPicLen, pData, nLen, TRUE);
}
