// The region tree of a large site: 2,000 regions and 10,000 monitoring points. Loading builds the
// tree from "RegionUnitTree.xml" and the resource store, fills a tree control and sorts it as the
// region page does; saving writes the control back to the file. Beside each, the same work done
// with bare SQLite and TinyXML calls.
#include "RgnUnitCfgDlg.h"
#include "RgnUnitManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "offscreen_bench_main.h"
#include <sqlite3.h>
#include <tinyxml.h>
#include <vplat/paths.h>
#include <vplat/sqlite.h>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kTopRegions = 20;
constexpr int kSubRegions = 99;   // under each top region: 20 x 100 = 2,000 regions
constexpr int kPointsPerRegion = 5;   // 10,000 points

struct Unit {
    int id;
    int parent;
    int type;
    std::string name;
    std::string devID;
    int chan;
};

std::vector<Unit> g_Units;

QString ResDbPath()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db"));
}

QString TreePath()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml"));
}

// Points are written in reverse order of device and channel, so that the sort has work to do.
void MakeSite()
{
    int next = 1;
    for (int t = 0; t < kTopRegions; ++t) {
        const int top = next++;
        g_Units.push_back({top, -1, 1, "区域" + std::to_string(top), "", 0});
        std::vector<int> regions = {top};
        for (int s = 0; s < kSubRegions; ++s) {
            const int sub = next++;
            g_Units.push_back({sub, top, 1, "区域" + std::to_string(sub), "", 0});
            regions.push_back(sub);
        }
        for (int region : regions) {
            for (int p = kPointsPerRegion; p > 0; --p) {
                const int id = next++;
                char dev[32];
                std::snprintf(dev, sizeof dev, "0040481a%04x8000", 5000 - id % 50);
                g_Units.push_back({id, region, 0, "监控点" + std::to_string(id), dev, p});
            }
        }
    }
}

void WriteStore()
{
    theApp.m_ResStore.OpenConnection();
    CSqliteDb db;
    db.Open(ResDbPath());
    db.ExecDML("BEGIN;");
    for (const Unit& u : g_Units) {
        char sql[256];
        std::snprintf(sql, sizeof sql, "INSERT INTO RegionUnit VALUES(%d,%d,%d);", u.id, u.type, u.parent);
        db.ExecDML(sql);
        if (u.type == 1)
            std::snprintf(sql, sizeof sql, "INSERT INTO Region VALUES(%d,'%s','');", u.id, u.name.c_str());
        else
            std::snprintf(sql, sizeof sql, "INSERT INTO Channel(ChanID,ChanName,DevID,ChanIndex) VALUES(%d,'%s','%s',%d);",
                          u.id, u.name.c_str(), u.devID.c_str(), u.chan);
        db.ExecDML(sql);
    }
    db.ExecDML("COMMIT;");
}

// The file in the tree's nesting (names in GBK are not needed for the figures: ASCII ids).
void WriteTreeFile()
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "GB2312", "yes"));
    auto* root = new TiXmlElement("Resources");
    doc.LinkEndChild(root);
    auto* units = new TiXmlElement("RegionUnits");
    root->LinkEndChild(units);
    std::vector<TiXmlElement*> elems(g_Units.size() + 2, nullptr);
    for (const Unit& u : g_Units) {
        auto* e = new TiXmlElement("RegionUnit");
        e->SetAttribute("Name", ("U" + std::to_string(u.id)).c_str());
        e->SetAttribute("ID", u.id);
        (u.parent < 0 ? units : elems[size_t(u.parent)])->LinkEndChild(e);
        elems[size_t(u.id)] = e;
    }
    doc.SaveFile(TreePath().toLocal8Bit().constData());
}

void SetUpSite()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    MakeSite();
    WriteStore();
    WriteTreeFile();
}

void BM_RegionTreeLoadAndSort(benchmark::State& state)
{
    SetUpSite();
    size_t items = 0;
    for (auto _ : state) {
        CRgnUnitManager::DeleteInstance();
        CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
        QTreeWidget tree;
        mgr->LoadRgnUnitTree(&tree);
        CUtilFunction::SortRgnUnitTree(&tree, &CRgnUnitCfgDlg::CompareRgnUnit);
        items = 0;
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            ++items;
    }
    if (items != g_Units.size())
        state.SkipWithError("not every unit was loaded");
    state.counters["units"] = double(items);
}
BENCHMARK(BM_RegionTreeLoadAndSort)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegionTreeSave(benchmark::State& state)
{
    SetUpSite();
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    QTreeWidget tree;
    mgr->LoadRgnUnitTree(&tree);
    for (auto _ : state) {
        if (!mgr->SaveRgnUnitTree(&tree, CRgnUnitManager::ITEMDATA_UNITID))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_RegionTreeSave)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same reading with the bare libraries: every unit row with its region or channel row, the
// file parsed and walked, the points of each region sorted by device and channel.
void BM_BareLoadAndSort(benchmark::State& state)
{
    SetUpSite();
    size_t items = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(ResDbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::vector<Unit> rows;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT u.RgnUnitID,u.RgnUnitType,u.ParentRgnID,r.RegionName,c.ChanName,c.DevID,c.ChanIndex "
                           "FROM RegionUnit u LEFT JOIN Region r ON r.RegionID=u.RgnUnitID "
                           "LEFT JOIN Channel c ON c.ChanID=u.RgnUnitID;",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [st](int c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
            };
            rows.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 2), sqlite3_column_int(st, 1),
                            text(3) + text(4), text(5), sqlite3_column_int(st, 6)});
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        std::vector<const Unit*> byID(g_Units.size() + 2, nullptr);
        for (const Unit& u : rows)
            byID[size_t(u.id)] = &u;

        TiXmlDocument doc;
        doc.LoadFile(TreePath().toLocal8Bit().constData());
        std::vector<TiXmlElement*> stack = {doc.FirstChildElement("Resources")->FirstChildElement("RegionUnits")};
        items = 0;
        while (!stack.empty()) {
            TiXmlElement* parent = stack.back();
            stack.pop_back();
            std::vector<const Unit*> children;
            for (TiXmlElement* e = parent->FirstChildElement("RegionUnit"); e; e = e->NextSiblingElement("RegionUnit")) {
                int id = 0;
                e->Attribute("ID", &id);
                children.push_back(byID[size_t(id)]);
                stack.push_back(e);
                ++items;
            }
            std::stable_sort(children.begin(), children.end(), [](const Unit* a, const Unit* b) {
                if (a->type != b->type)
                    return a->type < b->type;
                return a->type == 0 && (a->devID != b->devID ? a->devID < b->devID : a->chan < b->chan);
            });
        }
    }
    state.counters["units"] = double(items);
}
BENCHMARK(BM_BareLoadAndSort)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same writing: the file built from the units in tree order and saved.
void BM_BareSave(benchmark::State& state)
{
    SetUpSite();
    for (auto _ : state)
        WriteTreeFile();
}
BENCHMARK(BM_BareSave)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir* scratch = nullptr;
    return RunOffscreenBenchmarks(argc, argv, scratch);
}
