// Shared set-up of the resource view tests: an emptied resource store and tree file in the test's
// data folder, devices put straight into the device list, the message boxes recorded, and the
// singletons deleted after each test.
#pragma once
#include "../common/wait_for.h"
#include "CtrlId.h"
#include "DbRecords.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "VisagioApp.h"
#include <gtest/gtest.h>
#include <vplat/msgbox.h>
#include <vplat/paths.h>
#include <vplat/sqlite.h>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>
#include <string>
#include <vector>

namespace restest {

inline QString TreeFilePath()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml"));
}

inline void OpenAndEmptyStore()
{
    const bool opened = theApp.m_ResStore.OpenConnection() != FALSE;
    ASSERT_TRUE(opened);
    ASSERT_TRUE(theApp.m_ResStore.CreateTable());   // tables a test dropped come back
    std::vector<CDeviceRecord> devices;
    theApp.m_ResStore.GetAllDevices(devices);
    for (const CDeviceRecord& dev : devices)
        ASSERT_TRUE(theApp.m_ResStore.DelDeviceByID(dev.m_strDevID));
    ASSERT_TRUE(theApp.m_ResStore.ClearInvalidRgnUnit({}));
    QFile::remove(TreeFilePath());
    QFile::remove(TreeFilePath() + QStringLiteral(".unsaved"));
}

// Runs SQL on the resource store through a connection of its own (to break the store on purpose).
inline void ExecOnStore(const char* sql)
{
    CSqliteDb db;
    db.Open(vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db")));
    db.ExecDML(sql);
    db.Close();
}

// A device in the list (and the store) with analog channels from 1 and IP channels from 33.
inline CDevicePtr AddDevice(const QString& devID, const QString& name, int analog, int ip = 0,
                            const QString& address = QStringLiteral("127.0.0.11"))
{
    CDeviceRecord rec;
    rec.m_strDevID = devID;
    rec.m_strDevName = name;
    rec.m_strDevIP = address;
    rec.m_nDevPort = 8000;
    rec.m_strUserName = QStringLiteral("admin");
    rec.m_nAnalogChanNum = analog;
    rec.m_nStartAnalogChanNo = 1;
    rec.m_nIpChanNum = ip;
    rec.m_nStartIpChanNo = 33;
    CDevicePtr dev = CDevicePtr::Adopt(new CDevice);
    dev->FromRecord(rec);
    EXPECT_TRUE(CDeviceManager::GetInstance()->AddDevice(dev));
    return dev;
}

inline CRgnUnitPtr MakeRegion(int id, int parent, const QString& name, const QString& remark = QString())
{
    CRegionPtr region = CRegionPtr::Adopt(new CRegion);
    region->SetRemark(remark);
    CRgnUnitPtr unit = CRgnUnitPtr::Adopt(new CRgnUnit);
    unit->SetParams(region.Get(), name, parent, RGNUNIT_REGION, id);
    return unit;
}

inline CRgnUnitPtr MakeChannel(int id, int parent, const QString& devID, int chanIndex, const QString& name)
{
    CChannelPtr channel = CChannelPtr::Adopt(new CChannel);
    channel->SetDevID(devID);
    channel->SetChanIndex(chanIndex);
    CRgnUnitPtr unit = CRgnUnitPtr::Adopt(new CRgnUnit);
    unit->SetParams(channel.Get(), name, parent, RGNUNIT_CHANNEL, id);
    return unit;
}

// One line per item of a tree control filled with unit ids: indentation, id and text.
inline void DumpItem(QTreeWidgetItem* item, int depth, std::vector<std::string>& out)
{
    out.push_back(std::string(size_t(depth) * 2, ' ') + std::to_string(item->data(0, Qt::UserRole).toInt()) + " "
                  + item->text(0).toStdString());
    for (int i = 0; i < item->childCount(); ++i)
        DumpItem(item->child(i), depth + 1, out);
}

inline std::vector<std::string> DumpControl(const QTreeWidget& tree)
{
    std::vector<std::string> out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        DumpItem(tree.topLevelItem(i), 0, out);
    return out;
}

// The tree file as a control fills from it (names from the file, units the manager knows).
inline std::vector<std::string> DumpFile()
{
    QTreeWidget tree;
    CRgnUnitManager::GetInstance()->LoadRgnUnitTree(&tree);
    return DumpControl(tree);
}

// The same lines from the manager's memory (names of the units).
inline void DumpUnit(const CRgnUnitPtr& unit, int depth, std::vector<std::string>& out)
{
    out.push_back(std::string(size_t(depth) * 2, ' ') + std::to_string(unit->GetRgnUnitID()) + " "
                  + unit->GetName().toStdString());
    if (CRegionPtr region = unit->GetRegion()) {
        for (const CRgnUnitPtr& child : region->GetChildren())
            DumpUnit(child, depth + 1, out);
    }
}

inline std::vector<std::string> DumpMemory()
{
    std::vector<std::string> out;
    for (const CRgnUnitPtr& top : CRgnUnitManager::GetInstance()->GetTopLevelUnits())
        DumpUnit(top, 0, out);
    return out;
}

// Runs the event loop until cond holds or ms passed; returns cond().
using vtest::WaitFor;

inline QStringList BoxTexts(const vmsgbox::CRecorder& boxes)
{
    QStringList out;
    for (const auto& b : boxes.Boxes())
        out << b.text;
    return out;
}

// Calls fn once with the first visible top-level window of type T, polling from the event loop
// (so it also runs inside a modal loop). A window that never shows fails the test and ends the
// modal loop that waits.
template <class T>
void OnWindow(std::function<void(T*)> fn, int timeoutMs = vtest::kHangGuardMs)
{
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, deadline] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (T* t = qobject_cast<T*>(w); t && t->isVisible()) {
                timer->stop();
                timer->deleteLater();
                fn(t);
                return;
            }
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "window " << T::staticMetaObject.className() << " never showed";
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    timer->start();
}

// The failures a test can put into the store; each test starts without them.
inline void FailStoreOn(const char* table, const char* op)
{
    const std::string sql = std::string("CREATE TRIGGER IF NOT EXISTS fail_") + op + "_" + table + " BEFORE " + op
                            + " ON " + table + " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    ExecOnStore(sql.c_str());
}

inline void HealStore()
{
    for (const char* table : {"Region", "Channel", "RegionUnit", "ChanRecord"}) {
        for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
            const std::string sql = std::string("DROP TRIGGER IF EXISTS fail_") + op + "_" + table + ";";
            ExecOnStore(sql.c_str());
        }
    }
}

class ResTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HealStore();
        OpenAndEmptyStore();
    }
    void TearDown() override
    {
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
    }
    vmsgbox::CRecorder m_boxes;
};

} // namespace restest
