// Many threads take and release references to devices, units and channels while the UI thread
// edits the device list and the region tree.
#include "region_fixture.h"
#include "region_tree_util.h"

#include <QTreeWidget>
#include <atomic>
#include <random>
#include <thread>

using namespace regiontest;

#if defined(__SANITIZE_THREAD__)
// Qt's shared string data is released with atomics inside the uninstrumented Qt library, which the
// thread checker cannot see; a copy freed there is reported as a race although it is not one.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so\n";
}
#endif

namespace {

// The sanitizer build names the suite apart.
#ifndef REGION_CONCURRENCY_SUITE
#define REGION_CONCURRENCY_SUITE ConcurrencyTest
#endif
class REGION_CONCURRENCY_SUITE : public StoreTest {};

TEST_F(REGION_CONCURRENCY_SUITE, ReadersAndAnEditingUiThread)
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CDeviceManager* devices = CDeviceManager::GetInstance();
    const QString devKey = QStringLiteral("0040481a2b3c8000");
    ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(1, -1, QStringLiteral("根"))));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(100 + i, 1, devKey, i + 1, QStringLiteral("c%1").arg(i))));
    CChannelPtr watched = mgr->GetRgnUnitByID(100)->GetChannel();

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 rng{unsigned(t)};
            while (!stop.load()) {
                std::vector<CChannelPtr> channels;
                mgr->GetAllChannels(channels);
                for (const CChannelPtr& c : channels)
                    (void)c->GetName().size();
                std::vector<int> ids;
                mgr->GetAllChanIDs(ids);
                const int id = int(rng() % 12);
                if (CRgnUnitPtr unit = mgr->GetRgnUnitByID(id < 6 ? id : 100 + id - 6)) {
                    CRgnUnitPtr copy = unit;
                    if (CRegionPtr region = copy->GetRegion())
                        (void)region->GetChildren().size();
                    (void)copy->GetName();
                }
                // As a tree control's sort does: two units and their channels.
                CRgnUnitPtr a = mgr->GetRgnUnitByID(100 + int(rng() % 4));
                CRgnUnitPtr b = mgr->GetRgnUnitByID(int(rng() % 6));
                if (CChannelPtr ca = a ? a->GetChannel() : CChannelPtr())
                    (void)(ca->GetDevID().size() + ca->GetChanIndex());
                if (b)
                    (void)b->IsChannel();
                std::vector<CRegionPtr> regions;
                mgr->GetAllRegions(regions);
                if (CDevicePtr dev = devices->GetDeviceByID(devKey.toUpper()))
                    (void)dev->GetStatusText();
                (void)devices->GetAllDevices();
                ++reads;
            }
        });
    }

    // The UI thread: regions and points come and go, names change, the device is added and
    // removed, and the tree is saved now and then.
    for (int round = 0; round < 40; ++round) {
        const int region = 2 + round % 4;
        ASSERT_TRUE(mgr->AddRgnUnit(MakeRegion(region, 1, QStringLiteral("r%1").arg(round))));
        ASSERT_TRUE(mgr->AddRgnUnit(MakeChannel(104, region, devKey, 5, QStringLiteral("n%1").arg(round))));
        ASSERT_TRUE(mgr->UpdateRgnUnit(MakeChannel(100, 1, devKey, 1, QStringLiteral("u%1").arg(round))));
        if (round % 2 == 0) {
            CDevicePtr dev = CDevicePtr::Adopt(new CDevice);
            dev->SetDevID(devKey);
            ASSERT_TRUE(devices->AddDevice(dev));
        } else {
            ASSERT_TRUE(devices->DelDeviceByID(devKey));
        }
        if (round % 10 == 0) {
            QTreeWidget tree;
            FillFromMemory(tree);
            EXPECT_TRUE(mgr->SaveRgnUnitTree(&tree, CRgnUnitManager::ITEMDATA_UNITID));
        }
        ASSERT_TRUE(mgr->DelRgnUnitByID(region));   // takes channel 104 with it
        ASSERT_TRUE(TestStores().m_ResStore.DelRgnUnitByID(104));
    }
    ASSERT_TRUE(mgr->DelRgnUnitByID(1));
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_GT(reads.load(), 0);

    // Everything the readers took was given back: only this test still holds the channel.
    EXPECT_EQ(watched->GetName(), QStringLiteral("u39"));
    EXPECT_EQ(watched->GetRefCount(), 1);
    EXPECT_TRUE(mgr->GetTopLevelUnits().empty());
}

} // namespace
