// Shared set-up of the device page tests: the emptied store of the resource tests, the device
// library, an in-process emulator, the device page inside a host window, and a current user with
// every right.
#pragma once
#include "../common/emulated_device.h"
#include "../common/emulator_devices.h"
#include "../resource/res_fixture.h"
#include "DeviceCfgDlg.h"
#include "FileChooser.h"
#include "UserManager.h"
#include <telvane.h>
#include <QTableWidget>
#include <memory>

namespace devtest {

using namespace restest;

// Both the emulated devices and the login in Listed() use this pair, so the two sides agree unless
// a test types another password on purpose.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "dev-pw-1";

// Cameras in one test need different macLast values, because the device ID is built from the
// hardware address and the port.
inline vemu::CDeviceSpec Camera(const std::string& address, std::uint8_t macLast, int channels = 2)
{
    vemu::CDeviceSpec s = emutest::Device("cam", 70, {0x00, 0x40, 0x48, 0x5a, 0x00, macLast}, kUser, kPassword, channels);
    s.address = address;
    s.serial = "ZEV-TEST-CAM";
    return s;
}

// The fourth address byte is 0x5b here and 0x5a for a camera, so both kinds can use the same
// macLast without sharing a hardware address.
inline vemu::CDeviceSpec FaceServer(const std::string& address, std::uint8_t macLast, int channels)
{
    vemu::CDeviceSpec s = emutest::Device("server", 177, {0x00, 0x40, 0x48, 0x5b, 0x00, macLast}, kUser, kPassword,
                                          channels);
    s.address = address;
    s.serial = "ZEV-TEST-SRV";
    return s;
}

class DevPageTest : public ResTest {
protected:
    void SetUp() override
    {
        ResTest::SetUp();
        ASSERT_TRUE(ZOLT_Init());
        CUser user;
        user.SetUserName(QStringLiteral("op"));
        user.m_nLevel = 2;
        user.m_nPriviledge = USER_RIGHT_ALL;
        CUserManager::SetCurUser(user);
    }
    void TearDown() override
    {
        // The page goes before the host it was created in: a Qt parent deletes its children, and
        // m_page would then be left owning a dead widget. The library is cleaned up last, after
        // the devices and the emulator are gone.
        m_page.reset();
        m_host.reset();
        ResTest::TearDown();
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    void Start(std::initializer_list<vemu::CDeviceSpec> devices)
    {
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, devices));
    }
    // A device of the emulator in the list and the store, logged in.
    CDevicePtr Listed(int dev, const QString& name)
    {
        // Uses EXPECT because ASSERT needs a function returning void; a failed login is reported,
        // yet the device is still added.
        CDevicePtr d = CDevicePtr::Adopt(new CDevice);
        d->SetDevParams(emutest::DeviceParam(m_emu, dev, kUser, kPassword, name));
        EXPECT_TRUE(d->Login());
        EXPECT_TRUE(CDeviceManager::GetInstance()->AddDevice(d));
        return d;
    }
    CDeviceCfgDlg* Page()
    {
        // Built on the first call, so a test can list its devices beforehand. Cell() and Select()
        // use m_page directly and need this call, or a page the test made itself, first.
        if (!m_page) {
            m_host = std::make_unique<QWidget>();
            m_host->resize(1100, 600);
            m_page = std::make_unique<CDeviceCfgDlg>();
            EXPECT_TRUE(m_page->Create(m_host.get()));
            m_page->setGeometry(0, 0, 1100, 600);
            m_host->show();
            m_page->show();
        }
        return m_page.get();
    }
    QString Cell(int row, int col) const
    {
        QTableWidgetItem* item = m_page->m_listDevice->item(row, col);
        return item ? item->text() : QString();
    }
    void Select(int row) { m_page->m_listDevice->selectRow(row); }

    vemu::CEmulator m_emu;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<CDeviceCfgDlg> m_page;
};

} // namespace devtest
