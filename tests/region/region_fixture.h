// Shared set-up of the device and region tree tests: the resource store in the test's data folder,
// emptied before each test, and both singletons deleted after it.
#pragma once
#include "DbRecords.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "test_stores.h"
#include <gtest/gtest.h>
#include <vplat/paths.h>
#include <vplat/sqlite.h>
#include <QFile>

namespace regiontest {

inline void OpenAndEmptyStore()
{
    static const bool opened = TestStores().m_ResStore.OpenConnection() != FALSE;
    ASSERT_TRUE(opened);
    ASSERT_TRUE(TestStores().m_ResStore.CreateTable());   // tables a test dropped come back
    std::vector<CDeviceRecord> devices;
    TestStores().m_ResStore.GetAllDevices(devices);
    for (const CDeviceRecord& dev : devices)
        ASSERT_TRUE(TestStores().m_ResStore.DelDeviceByID(dev.m_strDevID));
    ASSERT_TRUE(TestStores().m_ResStore.ClearInvalidRgnUnit({}));
    const QString xml = vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml"));
    QFile::remove(xml);
    QFile::remove(xml + QStringLiteral(".unsaved"));
}

// Runs SQL on the resource store through a connection of its own (to break the store on purpose).
inline void ExecOnStore(const char* sql)
{
    CSqliteDb db;
    db.Open(vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db")));
    db.ExecDML(sql);
    db.Close();
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { OpenAndEmptyStore(); }
    void TearDown() override
    {
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
    }
};

} // namespace regiontest
