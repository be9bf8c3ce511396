// Devices and the device list against the in-process device emulator.
#include "emulated_device.h"
#include "region_fixture.h"
#include <atomic>

#include "emulator_devices.h"
#include "telvane.h"

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

using namespace regiontest;

namespace {

constexpr const char* kUser = "admin";
// The two emulated devices have different passwords, so a device object given the other one's
// password cannot log in by accident.
constexpr const char* kCamPassword = "cam-pass-1";
constexpr const char* kSrvPassword = "srv-pass-2";

// Builds the expected device key without a separator: "0040481a2b3c" and port 8000 give
// "0040481a2b3c8000".
QString Key(const char* mac, int port)
{
    return QString::fromLatin1(mac) + QString::number(port);
}

// Runs each test against two emulated devices, addressed by index: 0 is the camera with two analog
// channels, 1 the server with three IP channels. The store is emptied before the emulator starts,
// so no row of an earlier test is left.
class DeviceTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(ZOLT_Init());
        // AddAndStart may fail with a fatal assertion, which by itself leaves just that function.
        // The wrapper passes the failure on, so the test body does not run without devices.
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(
            emu, {emutest::TwoChannelCamera(kUser, kCamPassword),
                  emutest::IpChannelServer({0x00, 0x40, 0x48, 0xAB, 0xCD, 0xEF}, kUser, kSrvPassword)}));
    }

    void TearDown() override
    {
        StoreTest::TearDown();   // devices log out while the library still runs
        ZOLT_Cleanup();
        // The emulator stops last, so the logouts above still have a device at the other end.
        emu.Stop();
    }

    // Makes a device object with address and login data but neither logs it in nor stores it. An
    // empty name becomes 设备0 or 设备1 after the device index.
    CDevicePtr MakeDevice(int dev, const char* password, const QString& name = QString())
    {
        CDevicePtr p = CDevicePtr::Adopt(new CDevice);
        CDeviceParam param = emutest::DeviceParam(emu, dev, kUser, password,
                                                  name.isEmpty() ? QStringLiteral("设备%1").arg(dev) : name);
        param.strRemark = QStringLiteral("备注");
        p->SetDevParams(param);
        return p;
    }

    // Stores a Device row as the add-device dialog leaves it (logged in once for its key).
    CDeviceRecord StoreDevice(int dev, const char* password)
    {
        CDevicePtr p = MakeDevice(dev, password);
        EXPECT_TRUE(p->Login());
        // The record must be taken after the login, because the key is empty until then and the
        // row would be stored without one. The row goes straight to the store, past the device
        // manager, so it has to be there before the manager loads its list.
        CDeviceRecord rec = p->ToRecord();
        EXPECT_TRUE(TestStores().m_ResStore.AddDevice(&rec));
        return rec;
    }

    QString CamKey() { return Key("0040481a2b3c", emu.Port(0)); }
    // The MAC repeats the six bytes given to IpChannelServer in SetUp; change both together.
    QString SrvKey() { return Key("004048abcdef", emu.Port(1)); }

    vemu::CEmulator emu;
};

TEST_F(DeviceTest, ListLoadsFromStoreAndLogsEveryDeviceIn)
{
    StoreDevice(0, kCamPassword);
    StoreDevice(1, kSrvPassword);

    // The manager is first asked for here, after both rows are stored. The loaded devices have
    // their keys from the store before any login.
    std::vector<CDevicePtr> devices = CDeviceManager::GetInstance()->GetAllDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->GetDevID(), CamKey());   // store order
    EXPECT_EQ(devices[1]->GetDevID(), SrvKey());
    EXPECT_EQ(devices[0]->GetPassword(), QString::fromLatin1(kCamPassword));
    for (const CDevicePtr& dev : devices) {
        // Loading the list logs nothing in: until Login is called the login id is -1 and the text
        // says the device was not tried.
        EXPECT_EQ(dev->GetStatusText(), QStringLiteral("未登录"));
        EXPECT_EQ(dev->GetLoginID(), -1);
        EXPECT_TRUE(dev->Login());
        EXPECT_NE(dev->GetLoginID(), -1);
        EXPECT_EQ(dev->GetStatusText(), QStringLiteral("在线"));
    }
    // The key found at login must equal the stored one, since channel rows refer to their device
    // by it.
    EXPECT_EQ(devices[0]->GetDevID(), CamKey());
    EXPECT_EQ(devices[1]->GetDevID(), SrvKey());

    // The layout of the login and of block 1062.
    EXPECT_EQ(devices[0]->GetDevType(), 70);
    EXPECT_EQ(devices[0]->GetAnalogChanNum(), 2);
    EXPECT_EQ(devices[0]->GetStartAnalogChanNo(), 1);
    EXPECT_EQ(devices[1]->GetDevType(), 177);
    EXPECT_EQ(devices[1]->GetIpChanNum(), 3);
    EXPECT_EQ(devices[1]->GetStartIpChanNo(), 33);
    EXPECT_TRUE(devices[1]->HasIpChanBlock());
    // IP channels are numbered from the start number: channel 33 with start 33 is 33 - 33 + 1 = 1,
    // hence IP通道1.
    EXPECT_EQ(devices[1]->GetChanName(33), QStringLiteral("IP通道1"));
    EXPECT_EQ(devices[0]->GetChanName(2), QStringLiteral("通道2"));
    // The camera's 2 analog channels and the server's 3 IP channels make 5.
    EXPECT_EQ(CDeviceManager::GetInstance()->GetTotalChanNum(), 5);
}

TEST_F(DeviceTest, KeyIsMacInLowerCaseHexThenPort)
{
    CDevicePtr dev = MakeDevice(1, kSrvPassword);
    // The MAC part comes from the device, so there is no key before the first login.
    EXPECT_EQ(dev->GetDevID(), QString());
    ASSERT_TRUE(dev->Login());
    EXPECT_EQ(dev->GetDevID(), QStringLiteral("004048abcdef%1").arg(emu.Port(1)));
}

// A device that claims more IP channels than channel numbers can name is not believed.
TEST_F(DeviceTest, ImpossibleIpChannelCountsAreRefused)
{
    // The last channel number is start + count - 1. 23 from 233 ends at 255 and is taken, while 10
    // from 250 would end at 259 and is refused. The two huge counts check that the sum does not
    // overflow and that a count with the top bit set is not read as negative. No channels at all
    // is a valid answer.
    const struct {
        std::uint32_t count, start;
        bool taken;
    } cases[] = {{0x7FFFFFFFu, 33, false}, {0x80000000u, 33, false}, {300, 1, false},
                 {10, 250, false},         {23, 233, true},          {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " from " << c.start);
        std::vector<std::uint8_t> block;
        // The block is read, changed in two places and written back, so the rest stays as the
        // emulator made it: the count is at byte 8, the start number at byte 12.
        ASSERT_TRUE(emu.GetBlock(1, ZOLT_GET_IPPARACFG, 0, block));
        std::memcpy(block.data() + 8, &c.count, 4);
        std::memcpy(block.data() + 12, &c.start, 4);
        ASSERT_TRUE(emu.PutBlock(1, ZOLT_GET_IPPARACFG, 0, block));
        // Each case uses a new device object, so channel data accepted in one round cannot be
        // mistaken for the result of the next.
        CDevicePtr dev = MakeDevice(1, kSrvPassword);
        // A refused block does not fail the login; the device just counts as having no IP channel
        // information.
        ASSERT_TRUE(dev->Login());
        EXPECT_EQ(dev->HasIpChanBlock(), c.taken);
        EXPECT_EQ(dev->GetIpChanNum(), c.taken ? int(c.count) : 0);
    }
}

TEST_F(DeviceTest, StatusTextFollowsTheDevice)
{
    CDevicePtr dev = MakeDevice(0, kCamPassword);
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("未登录"));

    // A second object for the same camera takes the failed login, so the state of dev stays
    // untouched. After a failed attempt the text is 离线, no longer 未登录.
    CDevicePtr wrong = MakeDevice(0, "wrong-password");
    EXPECT_FALSE(wrong->Login());
    EXPECT_EQ(wrong->GetLoginID(), -1);
    EXPECT_EQ(wrong->GetStatusText(), QStringLiteral("离线"));

    ASSERT_TRUE(dev->Login());
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("在线"));
    ASSERT_TRUE(dev->SetupAlarm());
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("布防"));

    // The device goes away: the exception handling marks the alarm channel reconnecting.
    ASSERT_TRUE(emu.SetOnline(0, false));
    // The test sets the flag itself in place of the exception handling. The alarm channel is still
    // open, so this also shows that reconnecting takes precedence over armed in the text.
    dev->SetReconnecting(TRUE);
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("重连中..."));
    // A login attempt while it is away keeps the login the library reconnects (no second login)
    // and leaves the flag as it was.
    const std::uint64_t logins = emu.Counters(0).logins;
    EXPECT_TRUE(dev->Login());
    EXPECT_TRUE(dev->IsReconnecting());
    EXPECT_EQ(emu.Counters(0).logins, logins);

    // Back: the reconnect clears the flag; the alarm channel is still open.
    ASSERT_TRUE(emu.SetOnline(0, true));
    dev->SetReconnecting(FALSE);
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("布防"));
    // Closing the alarm channel keeps the login, so the text falls back to online.
    ASSERT_TRUE(dev->CloseAlarm());
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("在线"));
}

TEST_F(DeviceTest, ArmAndDisarmKeepTheOperatorDisarmedFlag)
{
    CDevicePtr dev = MakeDevice(0, kCamPassword);
    // Arming logs in on its own.
    ASSERT_TRUE(dev->SetupAlarm());
    EXPECT_NE(dev->GetLoginID(), -1);
    EXPECT_EQ(emu.Counters(0).openAlarmChannels, 1);
    // The handle is kept to show that arming twice reuses the open channel instead of opening a
    // second one.
    const LONG handle = dev->GetAlarmHandle();
    EXPECT_TRUE(dev->SetupAlarm());                  // already armed: same channel
    EXPECT_EQ(dev->GetAlarmHandle(), handle);

    // The operator disarms; nothing but the operator clears the flag again.
    ASSERT_TRUE(dev->CloseAlarm());
    dev->SetOperatorDisarmed(TRUE);
    EXPECT_EQ(dev->GetAlarmHandle(), -1);
    EXPECT_TRUE(dev->CloseAlarm());                  // nothing to close
    // Login and SetupAlarm are both tried with the flag set, because neither may clear it; just
    // the explicit call further down does.
    EXPECT_TRUE(dev->Login());
    EXPECT_TRUE(dev->IsOperatorDisarmed());
    ASSERT_TRUE(dev->SetupAlarm());
    EXPECT_TRUE(dev->IsOperatorDisarmed());
    dev->SetOperatorDisarmed(FALSE);
    EXPECT_FALSE(dev->IsOperatorDisarmed());

    // Releasing the last reference closes the alarm channel and logs out.
    dev.Reset();
    // The counter is waited for rather than compared once, as the emulator may register the
    // closing a little after Reset returns.
    EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openAlarmChannels == 0; }));
}

TEST_F(DeviceTest, TwoThreadsLoggingOneDeviceInAtOnceMakeOneLoginThatIsLoggedOut)
{
    // Whether the two logins really overlap depends on scheduling, so several rounds raise the
    // chance of hitting it.
    for (int round = 0; round < 5; ++round) {
        CDevicePtr dev = MakeDevice(0, kCamPassword);
        // The login counter keeps growing over the rounds, so the difference is compared, not the
        // total.
        const std::uint64_t before = emu.Counters(0).logins;
        std::atomic<int> ready{0};
        auto login = [&] {
            ++ready;
            // Each thread announces itself and spins until both have, so the two Login calls start
            // as close together as possible.
            while (ready.load() < 2) {
            }
            EXPECT_TRUE(dev->Login());
        };
        std::thread a(login), b(login);
        a.join();
        b.join();
        EXPECT_EQ(emu.Counters(0).logins - before, 1u) << "round " << round;
        // Releasing the device logs its one login out.
        dev.Reset();
        EXPECT_TRUE(emu.WaitCounters(0, [](const vemu::CCounters& c) { return c.openSessions == 0; }))
            << "round " << round;
    }
}

TEST_F(DeviceTest, ArmingAnUnreachableDeviceTriesOneLoginAndFails)
{
    // Built by hand, because MakeDevice would fill in the address of a running emulated device.
    CDevicePtr dev = CDevicePtr::Adopt(new CDevice);
    CDeviceParam param;
    param.strDevIP = QStringLiteral("127.0.0.1");
    param.nDevPort = emutest::DeadPort();
    param.strUserName = QString::fromLatin1(kUser);
    param.strPassword = QString::fromLatin1(kCamPassword);
    dev->SetDevParams(param);
    EXPECT_FALSE(dev->SetupAlarm());
    // The tried flag goes with the text 离线; a device whose login was not attempted shows 未登录.
    EXPECT_TRUE(dev->IsLoginTried());
    EXPECT_EQ(dev->GetLoginID(), -1);
    EXPECT_EQ(dev->GetAlarmHandle(), -1);
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("离线"));
}

TEST_F(DeviceTest, LookupsByKeyAndByAddress)
{
    StoreDevice(0, kCamPassword);
    StoreDevice(1, kSrvPassword);
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    const QString camIP = QString::fromStdString(emu.Address(0));
    const int camPort = emu.Port(0);

    struct Case {
        const char* what;
        CDevicePtr found;
        QString expectKey;   // empty: nothing found
    };
    // The lookups run while the array is filled, before the first check. The unknown key is the
    // camera's MAC with port 1, so matching the MAC part alone is not enough.
    const Case cases[] = {
        {"exact key", mgr->GetDeviceByID(CamKey()), CamKey()},
        {"key in upper case", mgr->GetDeviceByID(SrvKey().toUpper()), SrvKey()},
        {"unknown key", mgr->GetDeviceByID(QStringLiteral("0040481a2b3c1")), QString()},
        {"address and port", mgr->GetDeviceByIPPort(camIP, camPort), CamKey()},
        {"address with blanks", mgr->GetDeviceByIPPort(QStringLiteral("  %1\t ").arg(camIP), camPort), CamKey()},
        {"other port", mgr->GetDeviceByIPPort(camIP, camPort + 1), QString()},
        {"other address", mgr->GetDeviceByIPPort(QStringLiteral("127.0.0.2"), camPort), QString()},
    };
    for (const Case& c : cases) {
        const QString key = c.found ? c.found->GetDevID() : QString();
        EXPECT_EQ(key, c.expectKey) << c.what;
    }

    // A stored address with blanks around it is found by the bare address as well.
    CDevicePtr padded = mgr->GetDeviceByID(SrvKey());
    // The list hands out the shared object, so this changes the address the lookup compares
    // against, and the result must be that same object.
    padded->SetDevIP(QStringLiteral(" %1 ").arg(QString::fromStdString(emu.Address(1))));
    CDevicePtr byAddr = mgr->GetDeviceByIPPort(QString::fromStdString(emu.Address(1)), emu.Port(1));
    EXPECT_EQ(byAddr, padded);
}

TEST_F(DeviceTest, AddUpdateAndNameUniqueness)
{
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    EXPECT_EQ(mgr->GetTotalChanNum(), 0);
    EXPECT_FALSE(mgr->AddDevice(nullptr));

    CDevicePtr cam = MakeDevice(0, kCamPassword, QStringLiteral("大门"));
    ASSERT_TRUE(cam->Login());
    ASSERT_TRUE(mgr->AddDevice(cam));
    EXPECT_FALSE(mgr->IsDevNameUnique(QStringLiteral("大门")));
    // Names are compared exactly: a trailing blank makes a different name.
    EXPECT_TRUE(mgr->IsDevNameUnique(QStringLiteral("大门 ")));

    // The same key again: the store refuses it and nothing is appended.
    CDevicePtr again = MakeDevice(0, kCamPassword);
    ASSERT_TRUE(again->Login());
    EXPECT_FALSE(mgr->AddDevice(again));
    EXPECT_EQ(mgr->GetAllDevices().size(), 1u);

    // Update takes name and remark only, found by key in any case.
    CDevicePtr edit = CDevicePtr::Adopt(new CDevice);
    // The new address set below must be ignored. The listed object is cam itself, so the changes
    // are visible through it without another lookup.
    edit->SetDevID(CamKey().toUpper());
    edit->SetDevName(QStringLiteral("后门"));
    edit->SetRemark(QStringLiteral("新备注"));
    edit->SetDevIP(QStringLiteral("192.0.2.1"));
    EXPECT_TRUE(mgr->UpdateDevice(edit));
    EXPECT_EQ(cam->GetDevName(), QStringLiteral("后门"));
    EXPECT_EQ(cam->GetRemark(), QStringLiteral("新备注"));
    EXPECT_EQ(cam->GetDevIP(), QString::fromStdString(emu.Address(0)));

    CDevicePtr unknown = CDevicePtr::Adopt(new CDevice);
    unknown->SetDevID(QStringLiteral("ffffffffffff1"));
    EXPECT_FALSE(mgr->UpdateDevice(unknown));

    // A new list reads what the store kept.
    CDeviceManager::DeleteInstance();
    std::vector<CDevicePtr> reloaded = CDeviceManager::GetInstance()->GetAllDevices();
    ASSERT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(reloaded[0]->GetDevName(), QStringLiteral("后门"));
    EXPECT_EQ(reloaded[0]->GetRemark(), QStringLiteral("新备注"));
    // This device has not logged in, so the channel count can come from the stored row alone.
    EXPECT_EQ(reloaded[0]->GetAnalogChanNum(), 2);
}

TEST_F(DeviceTest, DeleteRemovesListedDeviceAndStoredRows)
{
    StoreDevice(0, kCamPassword);
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    CDevicePtr held = mgr->GetDeviceByID(CamKey());
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->SetupAlarm());

    // A channel of the device and of a device that is not listed.
    CRgnUnitRecord chan;
    chan.m_nID = 501;
    chan.m_nType = CRgnUnitRecord::TYPE_CHANNEL;
    chan.m_nParentID = 500;
    chan.m_strName = QStringLiteral("通道1");
    chan.m_strDevID = CamKey();
    chan.m_nChanIndex = 1;
    ASSERT_TRUE(TestStores().m_ResStore.AddRgnUnit(&chan));
    CRgnUnitRecord orphan = chan;
    orphan.m_nID = 502;
    orphan.m_strDevID = QStringLiteral("0011223344558000");
    ASSERT_TRUE(TestStores().m_ResStore.AddRgnUnit(&orphan));
    // The lookup goes by key and channel index to the channel rows: 501 is found for index 1, and
    // -1 means no row. After the device is deleted the same call gives -1.
    EXPECT_EQ(held->GetChanIDByIndex(CamKey(), 1), 501);
    EXPECT_EQ(held->GetChanIDByIndex(CamKey(), 2), -1);

    // Key in another case; a holder keeps the removed device alive and logged in.
    EXPECT_TRUE(mgr->DelDeviceByID(CamKey().toUpper()));
    EXPECT_TRUE(mgr->GetAllDevices().empty());
    EXPECT_FALSE(TestStores().m_ResStore.IsRgnUnitExists(501));
    EXPECT_EQ(held->GetChanIDByIndex(CamKey(), 1), -1);
    EXPECT_NE(held->GetLoginID(), -1);
    EXPECT_EQ(held->GetStatusText(), QStringLiteral("布防"));

    // A key that is not listed still has its stored rows deleted.
    EXPECT_TRUE(mgr->DelDeviceByID(QStringLiteral("0011223344558000")));
    EXPECT_FALSE(TestStores().m_ResStore.IsRgnUnitExists(502));
}

TEST_F(DeviceTest, DeleteThatFailsInTheStoreLeavesTheList)
{
    StoreDevice(0, kCamPassword);
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    // Without this table the delete fails in the store. The set-up of the next test creates it
    // again.
    ExecOnStore("DROP TABLE ChanRecord;");
    EXPECT_FALSE(mgr->DelDeviceByID(CamKey()));
    EXPECT_TRUE(mgr->GetDeviceByID(CamKey()));
    // The rows are read from the store as well, since the device must survive there and not just
    // in the manager's list.
    std::vector<CDeviceRecord> rows;
    TestStores().m_ResStore.GetAllDevices(rows);
    EXPECT_EQ(rows.size(), 1u);
}

// Channel names depend on the record alone, so this test needs neither store nor emulator nor
// login.
TEST(DeviceModel, ChannelNames)
{
    struct Case {
        bool block;
        int startAnalog, startIp, ipCount;
        int n;
        const char* name;
    };
    // With start 33 and 32 IP channels the range is 33 to 64: 64 becomes 64 - 33 + 1 = 32, while
    // 32 and 65 lie just outside and keep their plain number. With start 40, channel 40 is the
    // first IP channel.
    const Case cases[] = {
        {false, 1, 33, 0, 33, "通道33"},   // block never read, no stored IP channels
        {true, 1, 33, 32, 1, "通道1"},
        {true, 1, 33, 32, 33, "IP通道1"},
        {true, 1, 33, 32, 64, "IP通道32"},
        {true, 1, 33, 32, 65, "通道65"},
        {true, 1, 33, 32, 32, "通道32"},
        {true, 1, 40, 4, 40, "IP通道1"},
    };
    for (const Case& c : cases) {
        CDeviceRecord rec;
        rec.m_nStartAnalogChanNo = c.startAnalog;
        rec.m_nStartIpChanNo = c.startIp;
        rec.m_nIpChanNum = c.ipCount;
        rec.m_bIpChanInfoKnown = c.block ? TRUE : FALSE;
        CDevicePtr dev = CDevicePtr::Adopt(new CDevice);
        dev->FromRecord(rec);
        EXPECT_EQ(dev->GetChanName(c.n), QString::fromUtf8(c.name)) << c.n;
    }
}

TEST_F(DeviceTest, ListIsMadeOnceWhenThreadsAskTogether)
{
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, and each thread writes its own slot,
    // so no lock is needed. The slots are read after the joins.
    std::vector<CDeviceManager*> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CDeviceManager::GetInstance(); });
    for (auto& t : threads)
        t.join();
    // Equal pointers collapse in the set, so a second instance would make its size larger than 1.
    EXPECT_EQ(std::set<CDeviceManager*>(seen.begin(), seen.end()).size(), 1u);
}

} // namespace
