// The alarm road under test: an emulated site (capture cameras, a face analysis server and a
// device that is not configured), the device list and region tree built from it, the stores, a
// receiving main window and the alarm processor in between.
#pragma once
#include "emulated_device.h"
#include "AlarmProcessor.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SysSetting.h"
#include "ThreadProc.h"
#include "test_stores.h"
#include "alarm_test_util.h"
#include "emulator.h"
#include "wait_for.h"
#include <vplat/msgwindow.h>
#include <vplat/paths.h>
#include <vplat/sqlite.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// What the main window kept of one alarm it was handed: copies, never the node.
struct CGotAlarm {
    int nType = 0;
    QString strDevID;
    int nChannel = -1;
    int nSnapRowID = 0;
    QString strFacePicFile;
    int nAlarmID = 0;
    QByteArray face;        // face capture: face picture; match: captured face
    QByteArray background;  // face capture: background; match: registered picture
    DWORD dwPicID = 0;
    float fSimilarity = 0.0f;
    bool bLate = false;     // shown late (WM_LATE_ALARMS), not handed over on time
    quint64 nWaitToken = 0; // the store keeps it for a later write (until WM_ALARMS_STORED tells its row)
};

// A main window that keeps copies of the alarms it is handed, on time (WM_NEW_ALARM) or late
// (WM_LATE_ALARMS, from m_pProcessor), and gives those kept without a row theirs once the store
// has written them (WM_ALARMS_STORED), as the live lists do.
class CAlarmWindow : private alarmtest::CContextHolder, public CMsgReceiver {
public:
    CAlarmWindow() : CMsgReceiver(&m_context) {}
    ~CAlarmWindow() override { DetachMessages(); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_NEW_ALARM) {
            if (wParam == WPARAM(ALARM_FACE_SNAP) || wParam == WPARAM(ALARM_SNAP_MATCH))
                Keep(*reinterpret_cast<const CAlarmInfoBase*>(lParam), false);
            return 1;
        }
        if (msg == WM_LATE_ALARMS && m_pProcessor)
            m_pProcessor->ShowLateAlarms([this](const CAlarmInfoBase& alarm) { Keep(alarm, true); });
        if (msg == WM_ALARMS_STORED && m_pProcessor) {
            for (const vdb::CWrittenLate& w : m_pProcessor->TakeWrittenLate()) {
                for (CGotAlarm& got : m_got) {
                    if (got.nType != w.nAlarmType || got.nWaitToken != w.nWaitToken || !got.nWaitToken)
                        continue;
                    (got.nType == ALARM_FACE_SNAP ? got.nSnapRowID : got.nAlarmID) = w.nRowID;
                    got.strFacePicFile = w.strFacePicFile;
                    got.nWaitToken = 0;
                }
            }
        }
        return 0;
    }

    std::vector<CGotAlarm> m_got;
    std::function<void()> m_onGot;   // called on the window's thread after each alarm kept
    // The tests compare the pictures handed over; a benchmark keeps only what identifies an alarm,
    // as the main window, which copies no picture, does.
    bool m_bKeepPictures = true;
    CAlarmProcessor* m_pProcessor = nullptr; // shows the alarms that wait to be shown late

private:
    void Keep(const CAlarmInfoBase& alarm, bool bLate)
    {
        CGotAlarm got;
        got.nType = alarm.m_nAlarmType;
        got.bLate = bLate;
        if (got.nType == ALARM_FACE_SNAP) {
            const auto* p = static_cast<const CFaceSnapAlarmInfo*>(&alarm);
            got.strDevID = p->m_strDevID;
            got.nChannel = p->m_nChannel;
            got.nSnapRowID = p->m_nSnapRowID;
            got.strFacePicFile = p->m_strFacePicFile;
            got.nWaitToken = p->m_nWaitToken;
            if (m_bKeepPictures) {
                got.face = QByteArray(reinterpret_cast<const char*>(p->m_pFacePicBuff), qsizetype(p->m_nFacePicLen));
                got.background = QByteArray(reinterpret_cast<const char*>(p->m_pBackgroundPicBuff),
                                            qsizetype(p->m_nBackgroundPicLen));
            }
            got.dwPicID = p->m_dwFacePicID;
        } else if (got.nType == ALARM_SNAP_MATCH) {
            const auto* p = static_cast<const CSnapMatchAlarmInfo*>(&alarm);
            got.strDevID = p->m_strDevID;
            got.nChannel = p->m_nChannel;
            got.nAlarmID = p->m_nAlarmID;
            got.nWaitToken = p->m_nWaitToken;
            if (m_bKeepPictures) {
                got.face = QByteArray(reinterpret_cast<const char*>(p->m_pSnapFacePicBuff), qsizetype(p->m_nSnapPicLen));
                got.background = QByteArray(reinterpret_cast<const char*>(p->m_pBlacklistPicBuff),
                                            qsizetype(p->m_nBlacklistPicLen));
            }
            got.dwPicID = p->m_dwSnapFacePicID;
            got.fSimilarity = p->m_fSimilarity;
        } else {
            return;
        }
        m_got.push_back(got);
        if (m_onGot)
            m_onGot();
    }
};

inline QByteArray Bytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// Runs the calling thread's messages until pred holds; false when it did not within the bound
// (a hang guard, not a speed check). The thread sleeps in its event loop: a posted message or a
// send from the alarm thread wakes it, and the shared helper's short timer covers what other
// threads change without a message (rows, files).
inline bool WaitFor(const std::function<bool()>& pred, int nLimitMs = 30000)
{
    return vtest::WaitFor([&] {
        vmsg::ProcessPendingSends();
        return pred();
    }, nLimitMs);
}

inline int CountRows(const char* szDbFile, const char* szTable)
{
    CSqliteDb db;
    db.Open(vpaths::Join(vpaths::DataDir(), QString::fromLatin1(szDbFile)), CSqliteDb::ReadOnly);
    CSqliteQuery q = db.ExecQuery((std::string("SELECT COUNT(*) FROM ") + szTable).c_str());
    return q.GetInt(0);
}

inline void DropTable(const char* szDbFile, const char* szTable)
{
    CSqliteDb db;
    db.Open(vpaths::Join(vpaths::DataDir(), QString::fromLatin1(szDbFile)), CSqliteDb::ReadWrite);
    db.ExecDML((std::string("DROP TABLE ") + szTable).c_str());
}

// The emulated site and the program's side of it.
class CAlarmSite {
public:
    enum { CAM70 = 0, SERVER = 1, CAM = 2, STRANGER = 3 };
    static constexpr const char* USER = "admin";
    static constexpr const char* PASSWORD = "site-pass-7";

    // nWidth x nHeight: background pictures of the devices.
    explicit CAlarmSite(int nWidth = 640, int nHeight = 360) : m_nWidth(nWidth), m_nHeight(nHeight) {}

    // Starts the emulator, lists the cameras and the server, arms them, logs the stranger in with
    // an alarm channel of its own and opens the stores. FALSE with a reason on failure.
    bool Start(std::string* pError)
    {
        if (!ZOLT_Init())
            return Fail(pError, "ZOLT_Init");
        m_bInit = true;
        auto device = [this](const char* name, int type, int analog, int ip) {
            vemu::CDeviceSpec s;
            s.name = name;
            s.type = type;
            s.accounts = {{USER, PASSWORD}};
            s.analogChannels = analog;
            s.startAnalogChannel = 1;
            s.ipChannels = ip;
            s.startIpChannel = 33;
            s.noFacePictureEvery = 0;
            s.pictureWidth = m_nWidth;
            s.pictureHeight = m_nHeight;
            static std::uint8_t nMac = 0x10;
            s.mac = {0x00, 0x40, 0x48, 0x5e, 0x00, nMac++};
            return s;
        };
        vemu::CDeviceSpec specs[] = {device("cam70", 70, 2, 0), device("server", 177, 0, 2), device("cam", 31, 1, 0),
                                     device("stranger", 70, 1, 0)};
        if (m_nCam70WriteTimeoutMs > 0)
            specs[CAM70].alarmWriteTimeoutMs = m_nCam70WriteTimeoutMs;
        for (int dev : {CAM70, SERVER, CAM, STRANGER}) {
            if (m_fnSpec)
                m_fnSpec(dev, specs[dev]);
            if (m_Emu.AddDevice(specs[dev], pError) != dev)
                return false;
        }
        if (!m_Emu.Start(pError))
            return false;

        CSysSetting* pSetting = CSysSetting::GetInstance();
        pSetting->m_bSaveSnapFacePic = TRUE;
        pSetting->m_bSaveBackgroundPic = TRUE;
        pSetting->m_bAlarmSoundEnable = FALSE;
        if (!TestStores().m_ResStore.OpenConnection() || !TestStores().m_IPCSnapStore.OpenConnection())
            return Fail(pError, "stores");
        TestStores().m_IPCSnapStore.SetDeviceAddressFn([](const QString& strDevID) {
            CDevicePtr p = CDeviceManager::GetInstance()->GetDeviceByID(strDevID);
            return p ? p->GetDevIP() : QString();
        });

        for (int dev : {CAM70, SERVER, CAM}) {
            CDevicePtr p = CDevicePtr::Adopt(new CDevice);
            p->SetDevParams(
                emutest::DeviceParam(m_Emu, dev, USER, PASSWORD, QString::fromStdString(m_Emu.Spec(dev).name)));
            if (!p->Login() || !CDeviceManager::GetInstance()->AddDevice(p) || !p->SetupAlarm())
                return Fail(pError, "device " + m_Emu.Spec(dev).name);
            m_DevIDs[dev] = p->GetDevID();
        }
        const std::string strAddr = m_Emu.Address(STRANGER);
        m_lStrangerLogin = ZOLT_Login_V30(strAddr.c_str(), m_Emu.Port(STRANGER), USER, PASSWORD, nullptr);
        if (m_lStrangerLogin < 0 || ZOLT_SetupAlarmChan_V30(m_lStrangerLogin) < 0)
            return Fail(pError, "stranger");
        return true;
    }

    ~CAlarmSite()
    {
        m_Window.m_pProcessor = nullptr;
        if (m_pProcessor)
            m_pProcessor->ReleaseHeldSenders();
        ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
        if (m_pProcessor)
            m_pProcessor->EndAlarmProcThread();
        m_pProcessor.reset();
        vmsg::SetMainWindow(0);
        if (m_bInit)
            while (ZOLT_Cleanup()) {
            }
        m_Emu.Stop();
    }

    int AddRegion(const QString& strName, int nParent = -1)
    {
        const int nID = TestStores().m_ResStore.GetAvailableRgnUnitID();
        CRegionPtr pRegion = CRegionPtr::Adopt(new CRegion);
        CRgnUnitPtr pUnit = CRgnUnitPtr::Adopt(new CRgnUnit);
        pUnit->SetParams(pRegion.Get(), strName, nParent, RGNUNIT_REGION, nID);
        return CRgnUnitManager::GetInstance()->AddRgnUnit(pUnit) ? nID : -1;
    }

    // A monitoring point for channel nChannel of emulated device nDev; its ChanID or -1.
    int AddChannel(int nRegion, const QString& strName, int nDev, int nChannel)
    {
        const int nID = TestStores().m_ResStore.GetAvailableRgnUnitID();
        CChannelPtr pChannel = CChannelPtr::Adopt(new CChannel);
        pChannel->SetDevID(m_DevIDs[nDev]);
        pChannel->SetChanIndex(nChannel);
        CRgnUnitPtr pUnit = CRgnUnitPtr::Adopt(new CRgnUnit);
        pUnit->SetParams(pChannel.Get(), strName, nRegion, RGNUNIT_CHANNEL, nID);
        return CRgnUnitManager::GetInstance()->AddRgnUnit(pUnit) ? nID : -1;
    }

    // The processor with its channel set loaded from the tree, wired to the device library and
    // the main window; its threads are not started.
    CAlarmProcessor& MakeProcessor()
    {
        m_pProcessor = std::make_unique<CAlarmProcessor>();
        m_pProcessor->SetStores(&TestStores().m_ResStore, &TestStores().m_IPCSnapStore);
        // Tests that count the alarms the window was shown must not depend on how fast a loaded
        // machine schedules the window's thread: the hand-over waits for it. A test of the bound
        // sets it back.
        m_pProcessor->m_nNewAlarmWaitMs = INFINITE;
        m_Window.m_pProcessor = m_pProcessor.get();
        vmsg::SetMainWindow(m_Window.GetSafeHwnd());
        ZOLT_SetDVRMessageCallBack_V30(&CAlarmSite::OnMessage, this);
        return *m_pProcessor;
    }

    bool StartThreads() { return m_pProcessor->StartAlarmProcThread(&AlarmProcThread, &TTSProcThread); }

    // Closes the alarm channels of the listed devices as the main window does at the program's end;
    // the alarms they had read and not handed on.
    int CloseAlarmChannels()
    {
        int nDropped = 0;
        for (int dev : {CAM70, SERVER, CAM}) {
            int n = 0;
            if (CDevicePtr p = CDeviceManager::GetInstance()->GetDeviceByID(m_DevIDs[dev])) {
                if (m_pProcessor)
                    m_pProcessor->LetCameraGoAtStop(p->GetDevIP(), p->GetDevPort());
                p->CloseAlarm(&n);
            }
            nDropped += n;
        }
        return nDropped;
    }

    // The backlog of a listed device's alarm channel in the device library (zero when it has none).
    ZOLT_ALARM_BACKLOG Backlog(int dev)
    {
        ZOLT_ALARM_BACKLOG b{};
        if (CDevicePtr p = CDeviceManager::GetInstance()->GetDeviceByID(m_DevIDs[dev]))
            ZOLT_GetAlarmChanBacklog(p->GetAlarmHandle(), &b);
        return b;
    }

    // Every alarm the library delivered was taken by the processor and every node is back in the
    // pool (handled or dropped). The hang guard counts from the last step of the road (an alarm
    // delivered, a node taken or freed), not from the start: a long burst on a slow build (the
    // sanitizers) is waited for as long as it moves.
    bool WaitSettled(int nCallbacks)
    {
        CAlarmBuffManager* pBuff = m_pProcessor->GetAlarmBuffManager();
        auto settled = [&] {
            return m_nCallbacks.load() >= nCallbacks && pBuff->IsPendingEmpty()
                   && pBuff->GetFreeCount(ALARM_FACE_SNAP) + pBuff->GetFreeCount(ALARM_SNAP_MATCH) == pBuff->GetNodeCount();
        };
        auto step = [&] {
            return std::pair(m_nCallbacks.load(), pBuff->GetFreeCount(ALARM_FACE_SNAP) + pBuff->GetFreeCount(ALARM_SNAP_MATCH));
        };
        auto last = step();
        while (!settled()) {
            if (!WaitFor([&] { return settled() || step() != last; }))
                return false;
            last = step();
        }
        return true;
    }

    // The library delivered this many alarms (the processor took them, the alarm thread may not).
    // As WaitSettled, the hang guard counts from the last alarm delivered.
    bool WaitCallbacks(int nCallbacks)
    {
        for (int last = m_nCallbacks.load(); last < nCallbacks; last = m_nCallbacks.load())
            if (!WaitFor([&] { return m_nCallbacks.load() != last; }))
                return false;
        return true;
    }

    // The type-70 camera's bound on writing an alarm to a client that does not read, after which it
    // gives the alarm channel up (0: the emulator's default); set before Start.
    int m_nCam70WriteTimeoutMs = 0;
    // Changes the devices' settings before Start adds them (their pictures, for example).
    std::function<void(int, vemu::CDeviceSpec&)> m_fnSpec;
    vemu::CEmulator m_Emu;
    QString m_DevIDs[4];
    CAlarmWindow m_Window;
    std::unique_ptr<CAlarmProcessor> m_pProcessor;
    std::atomic<int> m_nCallbacks{0};
    std::atomic<int> m_nCallbacksOf[4] = {0, 0, 0, 0}; // by device

private:
    static bool Fail(std::string* pError, const std::string& what)
    {
        if (pError)
            *pError = what + " failed";
        return false;
    }

    // The program's message callback, counting what passed through it.
    static int OnMessage(int32_t lCommand, ZOLT_ALARMER* pAlarmer, char* pInfo, uint32_t dwLen, void* pUser)
    {
        auto* self = static_cast<CAlarmSite*>(pUser);
        const int r = AlarmMsgCallBack(lCommand, pAlarmer, pInfo, dwLen, self->m_pProcessor.get());
        ++self->m_nCallbacks;
        for (int dev : {CAM70, SERVER, CAM, STRANGER})
            if (pAlarmer && pAlarmer->wLinkPort == self->m_Emu.Port(dev))
                ++self->m_nCallbacksOf[dev];
        return r;
    }

    int m_nWidth;
    int m_nHeight;
    bool m_bInit = false;
    int32_t m_lStrangerLogin = -1;
};

} // namespace e2e
