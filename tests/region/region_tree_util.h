// Building blocks of the region tree tests.
#pragma once
#include "RgnUnitManager.h"
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <string>
#include <vector>

namespace regiontest {

// The name goes to SetParams alone, which passes it on to the region object; DumpUnit reads it
// back from there. The remark has to be set on the region itself. A parent of -1 makes a top-level
// unit. Nothing is added to the manager here.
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
    // The device key and channel index tie the point to its device, while the unit id is a
    // separate number that the test picks.
    CChannelPtr channel = CChannelPtr::Adopt(new CChannel);
    channel->SetDevID(devID);
    channel->SetChanIndex(chanIndex);
    CRgnUnitPtr unit = CRgnUnitPtr::Adopt(new CRgnUnit);
    unit->SetParams(channel.Get(), name, parent, RGNUNIT_CHANNEL, id);
    return unit;
}

// One line per unit in tree order: depth, id, type and the object's name.
inline void DumpUnit(const CRgnUnitPtr& unit, int depth, std::vector<std::string>& out)
{
    // The name is read from the region or channel object, not from the unit, so a rename that
    // reached the unit alone would show up as a difference.
    QString name;
    if (CRegionPtr region = unit->GetRegion())
        name = region->GetName();
    else if (CChannelPtr channel = unit->GetChannel())
        name = channel->GetName();
    // Channel 11 directly under a top-level region gives "1 11 0" and its name: depth 1, id 11,
    // type 0 for a channel. Regions have type 1.
    out.push_back(std::to_string(depth) + " " + std::to_string(unit->GetRgnUnitID()) + " "
                  + std::to_string(unit->GetRgnUnitType()) + " " + name.toStdString());
    if (CRegionPtr region = unit->GetRegion()) {
        for (const CRgnUnitPtr& child : region->GetChildren())
            DumpUnit(child, depth + 1, out);
    }
}

inline std::vector<std::string> DumpTree()
{
    std::vector<std::string> out;
    for (const CRgnUnitPtr& top : CRgnUnitManager::GetInstance()->GetTopLevelUnits())
        DumpUnit(top, 0, out);
    return out;
}

// The same lines for a tree control filled in item-data mode 0.
inline void DumpItem(QTreeWidgetItem* item, int depth, std::vector<std::string>& out)
{
    // The item supplies id and text, but the type is looked up in the manager. A control filled
    // from a file may therefore show names that differ from those in memory.
    const int id = item->data(0, Qt::UserRole).toInt();
    out.push_back(std::to_string(depth) + " " + std::to_string(id) + " "
                  + std::to_string(CRgnUnitManager::GetInstance()->GetRgnUnitType(id)) + " "
                  + item->text(0).toStdString());
    for (int i = 0; i < item->childCount(); ++i)
        DumpItem(item->child(i), depth + 1, out);
}

inline std::vector<std::string> DumpControl(QTreeWidget& tree)
{
    std::vector<std::string> out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        DumpItem(tree.topLevelItem(i), 0, out);
    return out;
}

// Fills a tree control (mode 0) with the in-memory tree, as a configuration page shows it.
inline void AddItems(const CRgnUnitPtr& unit, QTreeWidget& tree, QTreeWidgetItem* parent)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, unit->GetName());
    item->setData(0, Qt::UserRole, unit->GetRgnUnitID());
    if (parent)
        parent->addChild(item);
    else
        tree.addTopLevelItem(item);
    // Children are added in the order of GetChildren, so DumpControl on the filled control lists
    // the units in the same order as DumpTree. A channel has no region object and ends the
    // recursion.
    if (CRegionPtr region = unit->GetRegion()) {
        for (const CRgnUnitPtr& child : region->GetChildren())
            AddItems(child, tree, item);
    }
}

inline void FillFromMemory(QTreeWidget& tree)
{
    // Clearing first deletes the old items, so a control can be filled again without showing units
    // twice.
    tree.clear();
    for (const CRgnUnitPtr& top : CRgnUnitManager::GetInstance()->GetTopLevelUnits())
        AddItems(top, tree, nullptr);
}

} // namespace regiontest
