// A monitoring point: channel number n of the device with key DevID. It is the object of a
// channel unit of the region tree, and its ChanID is also that unit's id.
#pragma once
#include "RefCounted.h"
#include <vplat/wintypes.h>
#include <QString>
#include <atomic>
#include <mutex>

struct CChannelRecord;

class CChannel : public CRefCounted {
public:
    // State bits.
    enum : DWORD {
        CHAN_STATE_REALPLAY = 0x1,   // live view on
        CHAN_STATE_RECORD = 0x2,     // recording
    };

    CChannel();

    QString GetDevID() const;
    void SetDevID(const QString& strDevID);
    QString GetName() const;
    void SetName(const QString& strName);
    int GetChanID() const { return m_nChanID.load(); }
    void SetChanID(int nChanID) { m_nChanID.store(nChanID); }
    int GetChanIndex() const { return m_nChanIndex.load(); }
    void SetChanIndex(int nChanIndex) { m_nChanIndex.store(nChanIndex); }

    DWORD GetState() const { return m_dwState.load(); }
    BOOL IsRealPlaying() const { return (m_dwState.load() & CHAN_STATE_REALPLAY) ? TRUE : FALSE; }
    BOOL IsRecording() const { return (m_dwState.load() & CHAN_STATE_RECORD) ? TRUE : FALSE; }
    // Sets or clears state bits; for the live view and recording code.
    void SetStateBits(DWORD bits, BOOL on);

    // Record conversion (Channel row of the resource store).
    void FromRecord(const CChannelRecord& rec);
    CChannelRecord ToRecord() const;

    // Live view (StartRealPlay / StopRealPlay), recording (StartRecord / StopRecord, the data
    // callback and file splitting), picture capture (CapturePicture) and the message shown over
    // the video (DrawMessage and its timer) are added here with the channel's video work; until
    // then a channel is data only and its state bits stay 0.

protected:
    ~CChannel() override;

private:
    mutable std::mutex m_csData;   // guards the strings below (leaf lock)
    QString m_strDevID;
    QString m_strName;
    std::atomic<int> m_nChanID{-1};
    std::atomic<int> m_nChanIndex{0};
    std::atomic<DWORD> m_dwState{0};
};

using CChannelPtr = CCountedPtr<CChannel>;
