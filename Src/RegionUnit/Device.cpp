/*
 * Connects one device through the ZOLT library and turns its raw replies into the channel layout,
 * key and status that the rest of the program reads. Login() stores the layout and the login id,
 * then builds the key from the device's network block; SetupAlarm() needs that id and logs in
 * first when there is none. Calls that open or close a connection run one at a time under
 * m_csDevice, while m_csData is taken inside it only to copy strings. The atomics let getters and
 * the status text answer without waiting for a slow device call. FromRecord() and ToRecord() carry
 * the same settings to and from the store, but never the live handles.
 */
#include "Device.h"
#include "DbRecords.h"
#include "DeviceManager.h"
#include "SQLiteResStore.h"
#include "xLog.h"
#include <telvane.h>
#include <vplat/text.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kNetCfgSize = 1956;      // block 1000
constexpr uint32_t kIpParaCfgSize = 50788;  // block 1062
constexpr size_t kMacOffset = 300;
constexpr size_t kIpChanNumOffset = 8;
constexpr int kMaxChannelNo = 255; // channel numbers are one byte wide
constexpr size_t kStartIpChanOffset = 12;
// These three are byte offsets into the login reply; those above index the two configuration
// blocks.
constexpr size_t kDevTypeOffset = 51;
constexpr size_t kChanNumOffset = 52;
constexpr size_t kStartChanOffset = 53;

// The copy avoids a misaligned read at a byte offset; the value is taken in the machine's own byte
// order.
int32_t ReadInt32(const unsigned char* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

CDevice::CDevice() = default;

// The alarm channel was opened on the login, so it is closed before the logout. A handle of -1
// means there is nothing to close.
CDevice::~CDevice()
{
    CAutoLock lock(m_csDevice);
    const LONG handle = m_lAlarmHandle.load();
    if (handle != -1 && ZOLT_CloseAlarmChan_V30(handle))
        m_lAlarmHandle.store(-1);
    const LONG login = m_lLoginID.load();
    if (login != -1 && ZOLT_Logout_V30(login))
        m_lLoginID.store(-1);
    m_bReconnecting.store(FALSE);
}

// Generates one getter and setter pair for each string member. The getter returns a copy made
// under m_csData, so callers never hold a reference that a setter on another thread could change.
#define VREGION_STRING_ACCESSORS(Name, member)                   \
    QString CDevice::Get##Name() const                           \
    {                                                            \
        std::lock_guard<std::mutex> lock(m_csData);              \
        return member;                                           \
    }                                                            \
    void CDevice::Set##Name(const QString& s)                    \
    {                                                            \
        std::lock_guard<std::mutex> lock(m_csData);              \
        member = s;                                              \
    }

VREGION_STRING_ACCESSORS(DevID, m_strDevID)
VREGION_STRING_ACCESSORS(DevName, m_strDevName)
VREGION_STRING_ACCESSORS(DevIP, m_strDevIP)
VREGION_STRING_ACCESSORS(UserName, m_strUserName)
VREGION_STRING_ACCESSORS(Password, m_strPassword)
VREGION_STRING_ACCESSORS(Remark, m_strRemark)
#undef VREGION_STRING_ACCESSORS

void CDevice::SetDevParams(const CDeviceParam& param)
{
    {
        // All strings change under one lock, so a Login() on another thread cannot pair the new
        // address with the old password. The key is left as it is.
        std::lock_guard<std::mutex> lock(m_csData);
        m_strDevIP = param.strDevIP;
        m_strUserName = param.strUserName;
        m_strPassword = param.strPassword;
        m_strDevName = param.strDevName;
        m_strRemark = param.strRemark;
    }
    m_nDevPort.store(param.nDevPort);
}

// Runs under m_csDevice throughout, also when SetupAlarm() already holds it on the same thread. A
// refused login returns before any layout field is touched, so values loaded from the store
// survive an offline device.
BOOL CDevice::Login()
{
    CAutoLock lock(m_csDevice);
    m_bLoginTried.store(TRUE);
    // Another thread may have logged the device in while this one waited for the lock: a second
    // login would replace that one and leave it open for ever.
    if (m_lLoginID.load() != -1)
        return TRUE;

    // The account is copied out so that m_csData is free again before the network call, which may
    // take long.
    std::string ip, user, pwd;
    {
        std::lock_guard<std::mutex> data(m_csData);
        ip = vtext::ToGbk(m_strDevIP);
        user = vtext::ToGbk(m_strUserName);
        pwd = vtext::ToGbk(m_strPassword);
    }
    ZOLT_DEVICEINFO_V30 info;
    std::memset(&info, 0, sizeof info);
    const LONG login = ZOLT_Login_V30(ip.c_str(), static_cast<uint16_t>(m_nDevPort.load()), user.c_str(), pwd.c_str(),
                                      &info);
    if (login == -1)
        return FALSE;

    std::vector<unsigned char> block(kIpParaCfgSize, 0);
    uint32_t returned = 0;
    if (ZOLT_GetDVRConfig(login, ZOLT_GET_IPPARACFG, 0, block.data(), kIpParaCfgSize, &returned)) {
        // Channel numbers are single bytes in alarm records and the region tree: a device that claims
        // more than they can hold is not believed.
        const int count = ReadInt32(block.data() + kIpChanNumOffset);
        const int start = ReadInt32(block.data() + kStartIpChanOffset);
        // The last channel number must fit too: 32 channels from 33 end at 64 and pass, while 200
        // from 100 would end at 299 and are refused. A refused or unread block leaves the earlier
        // IP layout in place.
        if (count >= 0 && count <= kMaxChannelNo && start >= 0 && start <= kMaxChannelNo &&
            (count == 0 || start + count - 1 <= kMaxChannelNo)) {
            m_bIpChanBlock.store(TRUE);
            m_nIpChanNum.store(count);
            m_nStartIpChanNo.store(start);
        } else {
            XLOG(LOG_WARNING, QStringLiteral("CDevice::Login() %1: IP channel count %2 from %3 refused")
                                  .arg(vtext::FromGbk(ip)).arg(count).arg(start));
        }
    }

    const auto* raw = reinterpret_cast<const unsigned char*>(&info);
    m_nDevType.store(raw[kDevTypeOffset]);
    m_nAnalogChanNum.store(raw[kChanNumOffset]);
    m_nStartAnalogChanNo.store(raw[kStartChanOffset]);
    // Stored after the layout, so a thread that sees the id also sees the layout of this login,
    // and before MakeDevID(), which reads the id from the member.
    m_lLoginID.store(login);

    const BOOL keyBuilt = MakeDevID();
    m_bReconnecting.store(FALSE);
    return keyBuilt;
}

// The key is six bytes as lower-case hex followed by the port: 00 1a 2b 3c 4d 5e with port 8000
// gives 001a2b3c4d5e8000. The port is part of it, so two devices reached through different ports
// get different keys. On failure the previous key stays.
BOOL CDevice::MakeDevID()
{
    const LONG login = m_lLoginID.load();
    if (login == -1)
        return FALSE;
    std::vector<unsigned char> block(kNetCfgSize, 0);
    uint32_t returned = 0;
    // A short reply is refused as well, since the zeros the buffer was filled with would otherwise
    // end up in the key.
    if (!ZOLT_GetDVRConfig(login, ZOLT_GET_NETCFG, -1, block.data(), kNetCfgSize, &returned)
        || returned != kNetCfgSize)
        return FALSE;
    char key[64];
    const unsigned char* mac = block.data() + kMacOffset;
    std::snprintf(key, sizeof key, "%02x%02x%02x%02x%02x%02x%d", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
                  m_nDevPort.load());
    SetDevID(QString::fromLatin1(key));
    return TRUE;
}

BOOL CDevice::SetupAlarm()
{
    CAutoLock lock(m_csDevice);
    // An existing channel is kept, so repeated calls do not open a second one.
    if (m_lAlarmHandle.load() == -1) {
        if (m_lLoginID.load() == -1)
            Login();
        m_lAlarmHandle.store(ZOLT_SetupAlarmChan_V30(m_lLoginID.load()));
    }
    return m_lAlarmHandle.load() != -1 ? TRUE : FALSE;
}

// The handle stays stored: the device still counts as armed until CloseAlarm() closes the channel
// and collects its counts.
void CDevice::StopAlarmReading()
{
    CAutoLock lock(m_csDevice);
    const LONG handle = m_lAlarmHandle.load();
    if (handle != -1)
        ZOLT_StopAlarmChanReading(handle);
}

BOOL CDevice::CloseAlarm(int* pDropped)
{
    CAutoLock lock(m_csDevice);
    const LONG handle = m_lAlarmHandle.load();
    // Zeroed first, so a device without an alarm channel reports no losses and the call simply
    // returns TRUE.
    ZOLT_ALARM_CLOSE_COUNT counts{};
    counts.dwSize = sizeof(counts);
    if (handle != -1 && ZOLT_CloseAlarmChanCounts(handle, &counts))
        m_lAlarmHandle.store(-1);
    // Dropped by the close: what the channel had read and not handed on, and what its camera had
    // sent whole that it had not read yet.
    const uint32_t nDropped = counts.dwDropped + counts.dwUnread;
    const QString strSender = QStringLiteral("%1(%2:%3)").arg(GetDevName(), GetDevIP()).arg(GetDevPort());
    for (const QString& strLine :
         DiscardTexts(strSender, counts.dwDiscarded, counts.dwDiscardedCut, counts.dwDiscardedTooLong))
        XLOG(LOG_EXCEPTION, strLine);
    // The count goes either to the caller or to the log, not both, so a caller that passes
    // pDropped has to report it itself. The discard lines above are logged in either case.
    if (pDropped)
        *pDropped = int(std::min<uint32_t>(nDropped, INT_MAX));
    else if (nDropped > 0)
        XLOG(LOG_EXCEPTION,
             QStringLiteral("设备 %1报警通道关闭, %2 条已收到的报警未及处理, 已丢弃").arg(strSender).arg(nDropped));
    return m_lAlarmHandle.load() == -1 ? TRUE : FALSE;
}

QStringList CDevice::DiscardTexts(const QString& strSender, quint32 nAlarms, quint32 nCut, quint32 nTooLong)
{
    // Each cause is limited to what is left of the total, so the unsigned subtractions cannot
    // wrap. With 10 alarms, 3 cut and 9 too long, the too-long count becomes 7 and nRoom 0. Causes
    // with a count of 0 give no line.
    nCut = std::min(nCut, nAlarms);
    nTooLong = std::min(nTooLong, nAlarms - nCut);
    const quint32 nRoom = nAlarms - nCut - nTooLong;
    QStringList lines;
    if (nRoom > 0)
        lines << QStringLiteral("设备 %1报警处理不及, %2 条报警在接收时已丢弃").arg(strSender).arg(nRoom);
    if (nCut > 0)
        lines << QStringLiteral("设备 %1报警发送中断, %2 条未收完整的报警已丢弃").arg(strSender).arg(nCut);
    if (nTooLong > 0)
        lines << QStringLiteral("设备 %1发送的报警超过最大长度, %2 条报警已丢弃").arg(strSender).arg(nTooLong);
    return lines;
}

// The first matching state wins: reconnecting hides everything else, then a missing login, then a
// missing alarm channel. Only atomics are read, so the text is available while a login is still
// running.
QString CDevice::GetStatusText() const
{
    if (m_bReconnecting.load())
        return QStringLiteral("重连中...");
    if (m_lLoginID.load() == -1)
        return m_bLoginTried.load() ? QStringLiteral("离线") : QStringLiteral("未登录");
    if (m_lAlarmHandle.load() == -1)
        return QStringLiteral("在线");
    return QStringLiteral("布防");
}

// With analog channels from 1 and IP channels from 33, number 34 is shown as IP channel 2 and
// number 5 as plain channel 5. Without a known IP layout the number itself is always shown.
QString CDevice::GetChanName(int n) const
{
    const int startIp = m_nStartIpChanNo.load();
    if (m_bIpChanBlock.load() && n >= m_nStartAnalogChanNo.load() + 32 && n < startIp + 32)
        return QStringLiteral("IP通道%1").arg(n - startIp + 1);
    return QStringLiteral("通道%1").arg(n);
}

int CDevice::GetChanIDByIndex(const QString& strDevID, int nChanIndex) const
{
    // A scratch channel that lives only for this call; the counted pointer is needed because the
    // destructor of CChannel is protected.
    CChannelPtr channel = CChannelPtr::Adopt(new CChannel);
    if (!LoadChannel(strDevID, nChanIndex, channel.Get()))
        return -1;
    return channel->GetChanID();
}

BOOL CDevice::LoadChannel(const QString& strDevID, int nChanIndex, CChannel* pChannel) const
{
    if (!pChannel)
        return FALSE;
    CChannelRecord rec;
    if (!CDeviceManager::ResStore().GetChannel(strDevID, nChanIndex, &rec))
        return FALSE;
    // Reached only with a row in hand, so a failed lookup leaves the caller's channel unchanged.
    pChannel->FromRecord(rec);
    return TRUE;
}

void CDevice::FromRecord(const CDeviceRecord& rec)
{
    {
        std::lock_guard<std::mutex> lock(m_csData);
        m_strDevID = rec.m_strDevID;
        m_strDevName = rec.m_strDevName;
        m_strDevIP = rec.m_strDevIP;
        m_strUserName = rec.m_strUserName;
        m_strPassword = rec.m_strPwd;
        m_strRemark = rec.m_strRemark;
    }
    m_nDevPort.store(rec.m_nDevPort);
    m_nDevType.store(rec.m_nDevType);
    m_nAnalogChanNum.store(rec.m_nAnalogChanNum);
    m_nStartAnalogChanNo.store(rec.m_nStartAnalogChanNo);
    m_nIpChanNum.store(rec.m_nIpChanNum);
    m_nStartIpChanNo.store(rec.m_nStartIpChanNo);
    // A device with 0 IP channels may still have reported its layout, so the stored flag counts as
    // well as the number.
    m_bIpChanBlock.store(rec.m_nIpChanNum > 0 || rec.m_bIpChanInfoKnown ? TRUE : FALSE);
}

CDeviceRecord CDevice::ToRecord() const
{
    CDeviceRecord rec;
    {
        // One lock for all strings, so the record cannot mix values from before and after a
        // SetDevParams() on another thread.
        std::lock_guard<std::mutex> lock(m_csData);
        rec.m_strDevID = m_strDevID;
        rec.m_strDevName = m_strDevName;
        rec.m_strDevIP = m_strDevIP;
        rec.m_strUserName = m_strUserName;
        rec.m_strPwd = m_strPassword;
        rec.m_strRemark = m_strRemark;
    }
    rec.m_nDevPort = m_nDevPort.load();
    rec.m_nDevType = m_nDevType.load();
    rec.m_nAnalogChanNum = m_nAnalogChanNum.load();
    rec.m_nStartAnalogChanNo = m_nStartAnalogChanNo.load();
    rec.m_nIpChanNum = m_nIpChanNum.load();
    rec.m_nStartIpChanNo = m_nStartIpChanNo.load();
    rec.m_bIpChanInfoKnown = m_bIpChanBlock.load();
    return rec;
}
