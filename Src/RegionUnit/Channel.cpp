#include "Channel.h"
#include "DbRecords.h"

CChannel::CChannel() = default;

CChannel::~CChannel() = default;

QString CChannel::GetDevID() const
{
    std::lock_guard<std::mutex> lock(m_csData);
    return m_strDevID;
}

void CChannel::SetDevID(const QString& strDevID)
{
    std::lock_guard<std::mutex> lock(m_csData);
    m_strDevID = strDevID;
}

QString CChannel::GetName() const
{
    std::lock_guard<std::mutex> lock(m_csData);
    return m_strName;
}

void CChannel::SetName(const QString& strName)
{
    std::lock_guard<std::mutex> lock(m_csData);
    m_strName = strName;
}

void CChannel::SetStateBits(DWORD bits, BOOL on)
{
    if (on)
        m_dwState.fetch_or(bits);
    else
        m_dwState.fetch_and(~bits);
}

void CChannel::FromRecord(const CChannelRecord& rec)
{
    {
        std::lock_guard<std::mutex> lock(m_csData);
        m_strDevID = rec.m_strDevID;
        m_strName = rec.m_strChanName;
    }
    m_nChanID.store(rec.m_nChanID);
    m_nChanIndex.store(rec.m_nChanIndex);
}

CChannelRecord CChannel::ToRecord() const
{
    CChannelRecord rec;
    {
        std::lock_guard<std::mutex> lock(m_csData);
        rec.m_strDevID = m_strDevID;
        rec.m_strChanName = m_strName;
    }
    rec.m_nChanID = m_nChanID.load();
    rec.m_nChanIndex = m_nChanIndex.load();
    return rec;
}
