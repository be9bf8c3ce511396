// Shared set-up of the live page tests: the in-process device emulator with face-capture cameras
// (and optionally a face analysis server), stored with their channels under one region as the demo
// set-up does, the stores of the application object, and helpers that wait with the event loop.
#pragma once
#include "../common/wait_for.h"
#include "DbRecords.h"
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SysSetting.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "emulator.h"
#include <gtest/gtest.h>
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/msgwindow.h>
#include <vplat/paths.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QFile>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

namespace livetest {

using vtest::WaitFor;


inline vemu::CDeviceSpec Camera(const char* name, std::uint8_t macLast, int channels, int type = 70)
{
    vemu::CDeviceSpec s;
    s.name = name;
    s.type = type;
    s.serial = std::string("ZEV-LIVE-") + name;
    s.mac = {0x00, 0x40, 0x48, 0x6b, 0x00, macLast};
    s.accounts = {{"admin", "cam-pw"}};
    s.analogChannels = channels;
    s.startAnalogChannel = 1;
    s.pictureWidth = 704;
    s.pictureHeight = 576;
    s.noFacePictureEvery = 0;
    s.frameRate = 10;
    return s;
}

inline void LogInAs(int rights)
{
    CUser user;
    user.SetUserName(QStringLiteral("admin"));
    user.m_nLevel = 2;
    user.m_nPriviledge = rights;
    CUserManager::SetCurUser(user);
}

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        ASSERT_TRUE(theApp.OpenDatabases());
        LogInAs(USER_RIGHT_ALL);
        // Every test starts from an empty store and no region tree file.
        std::vector<CDeviceRecord> devices;
        theApp.m_ResStore.GetAllDevices(devices);
        for (const CDeviceRecord& dev : devices)
            ASSERT_TRUE(theApp.m_ResStore.DelDeviceByID(dev.m_strDevID));
        ASSERT_TRUE(theApp.m_ResStore.ClearInvalidRgnUnit({}));
        theApp.m_ResStore.ClearSnapMatchAlarm();
        const QString xml = vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml"));
        QFile::remove(xml);
        QFile::remove(xml + QStringLiteral(".unsaved"));
        // Settings a test changed are written back when they are destroyed: start from the defaults.
        CSysSetting::GetInstance()->m_bResumePlayStateEnable = 0;
        CSysSetting::GetInstance()->m_nDivWndMode = 1;
    }
    void TearDown() override
    {
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        CSysSetting::DestroyInstance();
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Starts the emulator with the devices and stores them with their channels under one region.
    void StartDevices(const std::vector<vemu::CDeviceSpec>& specs)
    {
        for (const auto& s : specs)
            ASSERT_GE(m_emu.AddDevice(s), 0);
        std::string error;
        ASSERT_TRUE(m_emu.Start(&error)) << error;
        std::vector<vdemo::CDemoDevice> devices;
        for (int i = 0; i < m_emu.DeviceCount(); ++i) {
            vdemo::CDemoDevice d;
            d.strName = QString::fromStdString(specs[size_t(i)].name);
            d.strAddress = QString::fromStdString(m_emu.Address(i));
            d.nPort = m_emu.Port(i);
            d.strUser = QStringLiteral("admin");
            d.strPassword = QStringLiteral("cam-pw");
            devices.push_back(d);
        }
        QStringList log;
        ASSERT_EQ(vdemo::SetupDemo(devices, &log), vdemo::RESULT_DONE) << log.join('\n').toStdString();
    }
    CDevicePtr DeviceAt(int dev)
    {
        for (const CDevicePtr& d : CDeviceManager::GetInstance()->GetAllDevices())
            if (d->GetDevPort() == m_emu.Port(dev))
                return d;
        return CDevicePtr();
    }
    // Monitoring point ids in tree order.
    std::vector<int> ChanIDs()
    {
        std::vector<int> ids;
        CRgnUnitManager::GetInstance()->GetAllChanIDs(ids);
        return ids;
    }
    int RegionID()
    {
        std::vector<CRegionPtr> regions;
        CRgnUnitManager::GetInstance()->GetAllRegions(regions);
        return regions.empty() ? -1 : regions.front()->GetRegionID();
    }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
};

inline QStringList Texts(const vmsgbox::CRecorder& boxes)
{
    QStringList out;
    for (const auto& b : boxes.Boxes())
        out << b.text;
    return out;
}

// A click of the left button in the middle of a column's header section, as the mouse gives it.
inline void ClickHeader(QTableView* list, int col)
{
    QHeaderView* h = list->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace livetest
