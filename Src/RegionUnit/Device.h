// A configured device (face-capture camera, face analysis server, recorder): its address and
// account, the channel layout it reports at login, the login id and alarm channel, and the flags
// its status text is made from.
#pragma once
#include "Channel.h"
#include "RefCounted.h"
#include <vplat/sync.h>
#include <vplat/wintypes.h>
#include <QString>
#include <atomic>
#include <mutex>

struct CDeviceRecord;

constexpr int DEFAULT_DEV_PORT = 8000;

// What the add-device dialog hands to CDevice::SetDevParams.
struct CDeviceParam {
    QString strDevIP;
    int nDevPort = DEFAULT_DEV_PORT;
    QString strUserName;
    QString strPassword;
    QString strDevName;
    QString strRemark;
};

class CDevice : public CRefCounted {
public:
    CDevice();

    // Strings and port.
    QString GetDevID() const;
    void SetDevID(const QString& s);
    QString GetDevName() const;
    void SetDevName(const QString& s);
    QString GetDevIP() const;
    void SetDevIP(const QString& s);
    QString GetUserName() const;
    void SetUserName(const QString& s);
    QString GetPassword() const;
    void SetPassword(const QString& s);
    QString GetRemark() const;
    void SetRemark(const QString& s);
    int GetDevPort() const { return m_nDevPort.load(); }
    void SetDevPort(int nPort) { m_nDevPort.store(nPort); }
    void SetDevParams(const CDeviceParam& param);

    // Channel layout (from the login, block 1062 or the store).
    int GetDevType() const { return m_nDevType.load(); }
    int GetAnalogChanNum() const { return m_nAnalogChanNum.load(); }
    int GetStartAnalogChanNo() const { return m_nStartAnalogChanNo.load(); }
    int GetIpChanNum() const { return m_nIpChanNum.load(); }
    int GetStartIpChanNo() const { return m_nStartIpChanNo.load(); }
    BOOL HasIpChanBlock() const { return m_bIpChanBlock.load(); }

    LONG GetLoginID() const { return m_lLoginID.load(); }
    LONG GetAlarmHandle() const { return m_lAlarmHandle.load(); }
    BOOL IsLoginTried() const { return m_bLoginTried.load(); }

    // Set by the device view when the operator disarms, cleared when the operator arms; the
    // arming patrol leaves a device carrying it alone.
    BOOL IsOperatorDisarmed() const { return m_bOperatorDisarmed.load(); }
    void SetOperatorDisarmed(BOOL b) { m_bOperatorDisarmed.store(b ? TRUE : FALSE); }
    // Set while the device library reports the alarm channel reconnecting.
    BOOL IsReconnecting() const { return m_bReconnecting.load(); }
    void SetReconnecting(BOOL b) { m_bReconnecting.store(b ? TRUE : FALSE); }

    // Logs in and builds the key: 1 when logged in and the key was built. The login id stays
    // stored when only the key could not be built.
    BOOL Login();
    // 1 when the device has an alarm channel afterwards (logs in first when needed).
    BOOL SetupAlarm();
    // 1 when the device has no alarm channel afterwards. The alarms the channel had read and not
    // handed on go into *pDropped when given, else they are logged as dropped. Alarms it had
    // discarded at the door and not yet told are logged as such (DiscardTexts), never counted
    // with the dropped ones.
    BOOL CloseAlarm(int* pDropped = nullptr);
    // Stops the alarm channel's reading ahead of its close (which counts what this dropped).
    void StopAlarmReading();
    // The lines that tell alarms a device's channel discarded at the door, one for each cause:
    // nAlarms in all, of them nCut cut off by the device (it fell silent in them, its connection
    // ended, or their bytes came far below any link's pace) and nTooLong whose header claimed more
    // than a device may send (the device's fault), the rest for want of room (the program fell
    // behind and neither memory nor disk had room). strSender is "name(address:port)".
    static QStringList DiscardTexts(const QString& strSender, quint32 nAlarms, quint32 nCut, quint32 nTooLong);
    QString GetStatusText() const;

    // Display name of channel number n of this device.
    QString GetChanName(int nChanIndex) const;
    // ChanID of the Channel row stored for the device key and channel number, -1 when none.
    int GetChanIDByIndex(const QString& strDevID, int nChanIndex) const;
    // Fills pChannel (ChanID, name, DevID, channel number) from the stored Channel row; FALSE when
    // pChannel is null or there is no such row.
    BOOL LoadChannel(const QString& strDevID, int nChanIndex, CChannel* pChannel) const;

    // Record conversion (Device row of the resource store).
    void FromRecord(const CDeviceRecord& rec);
    CDeviceRecord ToRecord() const;

protected:
    ~CDevice() override;   // closes the alarm channel and logs out

private:
    BOOL MakeDevID();

    mutable std::mutex m_csData;   // guards the strings (leaf lock, never held during a device call)
    QString m_strDevID;
    QString m_strDevName;
    QString m_strDevIP;
    QString m_strUserName;
    QString m_strPassword;
    QString m_strRemark;
    std::atomic<int> m_nDevPort{DEFAULT_DEV_PORT};
    std::atomic<int> m_nDevType{0};
    std::atomic<int> m_nAnalogChanNum{0};
    std::atomic<int> m_nStartAnalogChanNo{0};
    std::atomic<int> m_nIpChanNum{0};
    std::atomic<int> m_nStartIpChanNo{0};
    std::atomic<LONG> m_lLoginID{-1};
    std::atomic<LONG> m_lAlarmHandle{-1};
    std::atomic<BOOL> m_bIpChanBlock{FALSE};
    std::atomic<BOOL> m_bLoginTried{FALSE};
    std::atomic<BOOL> m_bOperatorDisarmed{FALSE};
    std::atomic<BOOL> m_bReconnecting{FALSE};
    // Serialises login, arming, disarming and destruction (re-entrant: arming may log in).
    mutable CCriticalSection m_csDevice;
};

using CDevicePtr = CCountedPtr<CDevice>;
