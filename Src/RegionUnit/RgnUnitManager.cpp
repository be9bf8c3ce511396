/*
 * Keeps the tree of regions and channels in memory and in step with the resource store, which
 * holds the units' data, and an XML file, which holds their order and nesting. On creation the
 * manager reads the ids from the file, loads each unit from the store and hangs it under its
 * parent. Additions, updates and deletions reach the store before memory, and m_csManager guards
 * the top units together with the id index. The constructor already uses the store, so SetResStore
 * must come before the first GetInstance. A marker file covers the time between adding a unit and
 * the next successful save of the tree.
 */
#include "RgnUnitManager.h"
#include <vplat/xmlbound.h>
#include "DbRecords.h"
#include "DeviceManager.h"
#include "SQLiteResStore.h"
#include "xLog.h"
#include <tinyxml.h>
#include <vplat/paths.h>
#include <vplat/text.h>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// Not owned: nothing here deletes the store, so whoever sets it must keep it alive while the
// manager is in use.
std::atomic<CSQLiteResStore*> g_pRgnStore{nullptr};
} // namespace

void CRgnUnitManager::SetResStore(CSQLiteResStore* pStore)
{
    g_pRgnStore.store(pStore, std::memory_order_release);
}

CSQLiteResStore& CRgnUnitManager::ResStore()
{
    if (CSQLiteResStore* p = g_pRgnStore.load(std::memory_order_acquire))
        return *p;
    // Stands in when no store was set, so callers always get a valid reference and need no null
    // test.
    static CSQLiteResStore unopened;
    return unopened;
}


namespace {

std::atomic<CRgnUnitManager*> g_pRgnUnitManager{nullptr};
std::mutex g_csRgnUnitManagerInstance;

// Bounds of the tree file: far above any real tree, low enough that the parser's recursion over
// the nesting stays within the stack.
constexpr qint64 kMaxXmlBytes = 16 << 20;
constexpr int kMaxXmlDepth = 256;

// The reader and the writer share these names; changing one makes tree files already written
// unreadable.
constexpr const char* kRootElem = "Resources";
constexpr const char* kUnitsElem = "RegionUnits";
constexpr const char* kUnitElem = "RegionUnit";
constexpr const char* kNameAttr = "Name";
constexpr const char* kIDAttr = "ID";

// The ids of the unit elements below parent (and of parent itself when self), in file order.
void CollectUnitIds(TiXmlElement* parent, std::list<int>& ids, bool self = false)
{
    if (self) {
        const char* idText = parent->Attribute(kIDAttr);
        // A missing or non-numeric ID becomes 0. The element's own id goes in before those of its
        // children, and the constructor relies on that order.
        ids.push_back(idText ? std::atoi(idText) : 0);
    }
    for (TiXmlElement* elem = parent->FirstChildElement(kUnitElem); elem; elem = elem->NextSiblingElement(kUnitElem))
        CollectUnitIds(elem, ids, true);
}


} // namespace

CRgnUnitManager* CRgnUnitManager::GetInstance()
{
    // Fast path without the mutex. The acquire pairs with the release store below, so a thread
    // that sees the pointer also sees a fully built manager.
    CRgnUnitManager* p = g_pRgnUnitManager.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(g_csRgnUnitManagerInstance);
    // Another thread may have created the manager while this one waited. The mutex already gives
    // the ordering, so a relaxed load is enough.
    p = g_pRgnUnitManager.load(std::memory_order_relaxed);
    if (!p) {
        // The constructor runs with the instance mutex held, so nothing it calls may call
        // GetInstance or DeleteInstance.
        p = new CRgnUnitManager;
        g_pRgnUnitManager.store(p, std::memory_order_release);
    }
    return p;
}

void CRgnUnitManager::DeleteInstance()
{
    std::lock_guard<std::mutex> lock(g_csRgnUnitManagerInstance);
    // Deleting null does nothing, so a repeated call is harmless. Pointers from earlier
    // GetInstance calls are invalid afterwards, and the next GetInstance builds a new manager.
    delete g_pRgnUnitManager.exchange(nullptr);
}

CRgnUnitManager::CRgnUnitManager()
    : m_strXmlFilePath(vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml")))
{
    std::list<int> ids;
    // With no tree widget the call only collects ids.
    const BOOL bFileRead = LoadTreeFromXml(nullptr, ids);
    // Parents come before their children in the file, so they are in the tree when the children
    // arrive; a unit whose parent is missing is refused.
    for (int id : ids)
        LoadRgnUnit(id);
    // Without a usable file the id list says nothing about which stored units are still wanted, so
    // the clean-up is skipped.
    if (!bFileRead)
        return;
    if (QFileInfo::exists(GetUnsavedMarkPath())) {
        XLOG(LOG_WARNING, QStringLiteral("CRgnUnitManager::CRgnUnitManager() %1 was not saved after the last "
                                         "change, stored region units are kept")
                              .arg(m_strXmlFilePath));
        return;
    }
    // The list holds every id found in the file, including those that LoadRgnUnit refused.
    ResStore().ClearInvalidRgnUnit(ids);
}

CRgnUnitManager::~CRgnUnitManager()
{
    // The containers are emptied under the lock, but the units are released after it, when these
    // locals go.
    std::vector<CRgnUnitPtr> units;
    std::unordered_map<int, CRgnUnitPtr> index;
    {
        CAutoLock lock(m_csManager);
        units.swap(m_TopUnits);
        index.swap(m_Index);
    }
}

// ---------------------------------------------------------------------------------------------
// Units

BOOL CRgnUnitManager::AddRgnUnit(const CRgnUnitPtr& pUnit)
{
    if (!pUnit)
        return FALSE;
    // InsertRgnUnit and FindUnit take this lock again on the same thread, so m_csManager has to be
    // re-entrant.
    CAutoLock lock(m_csManager);
    const int id = pUnit->GetRgnUnitID();
    // A unit that is already stored only needs its place in memory. This is the way start-up takes
    // through LoadRgnUnit, and it sets no mark.
    if (ResStore().IsRgnUnitExists(id))
        return InsertRgnUnit(pUnit);
    const CRgnUnitRecord rec = pUnit->ToRecord();
    // Without the mark a failed save would let the next start purge the new unit: nothing is
    // stored then.
    if (!MarkUnsaved())
        return FALSE;
    if (!ResStore().AddRgnUnit(&rec))
        return FALSE;
    if (InsertRgnUnit(pUnit))
        return TRUE;
    // The tree refused the unit, for instance because its parent is missing, so the stored record
    // is taken back. The mark stays until the next successful save.
    ResStore().DelRgnUnitByID(id);
    return FALSE;
}

BOOL CRgnUnitManager::MarkUnsaved()
{
    // From now until the next successful save the file lacks a unit that the store holds; the
    // mark keeps the next start from removing it.
    // The start-up's test decides: a link to nothing does not count as the mark.
    if (QFileInfo::exists(GetUnsavedMarkPath()))
        return TRUE;
    QFile mark(GetUnsavedMarkPath());
    // Opening for writing creates the file. Its existence is the whole message; nothing is written
    // to it.
    if (mark.open(QIODevice::WriteOnly))
        return TRUE;
    XLOG(LOG_WARNING, QStringLiteral("CRgnUnitManager::MarkUnsaved() cannot create %1").arg(mark.fileName()));
    return FALSE;
}

BOOL CRgnUnitManager::LoadRgnUnit(int nID)
{
    CRgnUnitRecord rec;
    if (!ResStore().GetRegionUnitByID(nID, &rec))
        return FALSE;
    CRgnUnitPtr unit = CRgnUnit::FromRecord(rec);
    if (!unit)
        return FALSE;
    return AddRgnUnit(unit);
}

BOOL CRgnUnitManager::InsertRgnUnit(const CRgnUnitPtr& pUnit)
{
    if (!pUnit)
        return FALSE;
    CAutoLock lock(m_csManager);
    // The index holds one unit per id, so a second unit with the same id is refused.
    if (FindUnit(pUnit->GetRgnUnitID()))
        return FALSE;
    // A parent id of -1 means top level.
    if (pUnit->GetParentRgnID() != -1) {
        // The parent straight from the index: the unit is appended to it.
        CRgnUnitPtr parent = FindUnit(pUnit->GetParentRgnID());
        CRegionPtr region = parent ? parent->GetRegion() : CRegionPtr();
        // The parent region's id equals the unit's parent id, so AddRgnUnit appends at its first
        // test without searching deeper. A channel as parent gives no region and is refused.
        if (!region || !region->AddRgnUnit(pUnit))
            return FALSE;
        // The unit may arrive with children, so its whole subtree is indexed.
        IndexSubtree(pUnit);
        return TRUE;
    }
    // Only regions may stand at the top; a channel needs a parent region.
    if (!pUnit->IsRegion())
        return FALSE;
    m_TopUnits.push_back(pUnit);
    IndexSubtree(pUnit);
    return TRUE;
}

// Takes only the name from pUnit, and for a region also the remark. The unit to change is found by
// id and must be of the same kind; its parent, type and channel data stay as they are.
BOOL CRgnUnitManager::UpdateRgnUnit(const CRgnUnitPtr& pUnit)
{
    if (!pUnit)
        return FALSE;
    CAutoLock lock(m_csManager);
    CRgnUnitPtr unit = FindUnit(pUnit->GetRgnUnitID());
    if (!unit)
        return FALSE;
    // Starting from the tree's own unit keeps the fields that an update may not change.
    CRgnUnitRecord rec = unit->ToRecord();
    if (CRegionPtr region = unit->GetRegion()) {
        CRegionPtr given = pUnit->GetRegion();
        if (!given)
            return FALSE;
        rec.m_strName = given->GetName();
        rec.m_strRemark = given->GetRemark();
        // The store comes first, so a refused update leaves the unit in memory untouched.
        if (!ResStore().UpdateRgnUnit(rec))
            return FALSE;
        unit->SetName(rec.m_strName);   // the unit and its region
        region->SetRemark(rec.m_strRemark);
        return TRUE;
    }
    if (CChannelPtr channel = unit->GetChannel()) {
        CChannelPtr given = pUnit->GetChannel();
        if (!given)
            return FALSE;
        rec.m_strName = given->GetName();
        if (!ResStore().UpdateRgnUnit(rec))
            return FALSE;
        unit->SetName(rec.m_strName);   // the unit and its channel
        return TRUE;
    }
    return FALSE;
}

BOOL CRgnUnitManager::DelRgnUnitByID(int nID)
{
    CRgnUnitPtr removed;   // released after the manager lock is left
    {
        CAutoLock lock(m_csManager);
        // Store first, memory only on success: a failed store call leaves the tree as it was.
        if (!ResStore().DelRgnUnitByID(nID))
            return FALSE;
        for (auto it = m_TopUnits.begin(); it != m_TopUnits.end(); ++it) {
            if ((*it)->GetRgnUnitID() == nID) {
                removed = std::move(*it);
                m_TopUnits.erase(it);
                break;
            }
            CRegionPtr region = (*it)->GetRegion();
            // The removed unit is handed out through the pointer, so it outlives the region locks
            // and can still be taken out of the index.
            if (region && region->DelRgnUnitByID(nID, &removed))
                break;
        }
        if (removed)
            UnindexSubtree(removed);
    }
    // TRUE reports the deletion from the store; the unit need not have been in memory.
    return TRUE;
}

void CRgnUnitManager::GetAllRegions(std::vector<CRegionPtr>& regions)
{
    // The manager lock is taken before the region locks, and code that needs both must keep to
    // that order.
    CAutoLock lock(m_csManager);
    for (const CRgnUnitPtr& top : m_TopUnits) {
        if (CRegionPtr region = top->GetRegion()) {
            regions.push_back(region);
            region->GetAllSubRegions(regions);
        }
    }
}

void CRgnUnitManager::GetAllChannels(std::vector<CChannelPtr>& channels)
{
    CAutoLock lock(m_csManager);
    for (const CRgnUnitPtr& top : m_TopUnits) {
        if (CChannelPtr channel = top->GetChannel())
            channels.push_back(std::move(channel));
        else if (CRegionPtr region = top->GetRegion())
            region->GetAllChannels(channels);
    }
}

void CRgnUnitManager::GetAllChanIDs(std::vector<int>& chanIDs)
{
    std::vector<CChannelPtr> channels;
    GetAllChannels(channels);
    // Ids are appended to what the caller's vector already holds.
    chanIDs.reserve(chanIDs.size() + channels.size());
    for (const CChannelPtr& channel : channels)
        chanIDs.push_back(channel->GetChanID());
}

BOOL CRgnUnitManager::SaveAutoPlayChannels()
{
    std::vector<CChannelPtr> channels;
    GetAllChannels(channels);
    std::list<int> ids;
    // The manager lock has been left by now; the counted pointers keep the channels alive while
    // they are asked for their state.
    for (const CChannelPtr& channel : channels) {
        if (channel->IsRealPlaying())
            ids.push_back(channel->GetChanID());
    }
    return ResStore().UpdateAutoPlayChannels(ids);
}

CRgnUnitPtr CRgnUnitManager::FindUnit(int nID)
{
    CAutoLock lock(m_csManager);
    auto it = m_Index.find(nID);
    // The caller gets a reference of its own, so the unit stays valid even if it is deleted from
    // the tree right afterwards.
    return it == m_Index.end() ? CRgnUnitPtr() : it->second;
}

void CRgnUnitManager::IndexSubtree(const CRgnUnitPtr& pUnit)
{
    m_Index[pUnit->GetRgnUnitID()] = pUnit;
    if (CRegionPtr region = pUnit->GetRegion()) {
        // GetChildren returns a copy, so no region lock is held during the recursion.
        for (const CRgnUnitPtr& child : region->GetChildren())
            IndexSubtree(child);
    }
}

void CRgnUnitManager::UnindexSubtree(const CRgnUnitPtr& pUnit)
{
    auto it = m_Index.find(pUnit->GetRgnUnitID());
    // The entry goes only if it refers to this very unit; another unit registered under the same
    // id keeps its place.
    if (it != m_Index.end() && it->second == pUnit)
        m_Index.erase(it);
    if (CRegionPtr region = pUnit->GetRegion()) {
        for (const CRgnUnitPtr& child : region->GetChildren())
            UnindexSubtree(child);
    }
}

CRgnUnitPtr CRgnUnitManager::GetRgnUnitByID(int nID)
{
    return FindUnit(nID);
}

int CRgnUnitManager::GetRgnUnitType(int nID)
{
    CRgnUnitPtr unit = FindUnit(nID);
    return unit ? unit->GetRgnUnitType() : RGNUNIT_NONE;
}

BOOL CRgnUnitManager::IsRgnUnitExist(int nID)
{
    return FindUnit(nID) ? TRUE : FALSE;
}

BOOL CRgnUnitManager::IsRegionNameUnique(const QString& strName)
{
    std::vector<CRegionPtr> regions;
    GetAllRegions(regions);
    for (const CRegionPtr& region : regions) {
        // The comparison is case-sensitive and covers the whole tree, so asking for a region's own
        // current name gives FALSE.
        if (region->GetName() == strName)
            return FALSE;
    }
    return TRUE;
}

std::vector<CRgnUnitPtr> CRgnUnitManager::GetTopLevelUnits()
{
    CAutoLock lock(m_csManager);
    return m_TopUnits;
}

// ---------------------------------------------------------------------------------------------
// The file

BOOL CRgnUnitManager::LoadTreeFromXml(QTreeWidget* pTree, std::list<int>& ids)
{
    // Serves two callers: the constructor passes no tree and wants the ids, LoadRgnUnitTree passes
    // a widget to be filled with items.
    QFile file(m_strXmlFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    // A file too large or nested too deeply is refused before parsing, like an unreadable one.
    if (file.size() > kMaxXmlBytes) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CRgnUnitManager::LoadTreeFromXml() fail,%1 is larger than %2 bytes")
                                .arg(m_strXmlFilePath)
                                .arg(kMaxXmlBytes));
        return FALSE;
    }
    // Reads up to one byte beyond the limit of 16 << 20 = 16777216. If the file grew after the
    // size test, 16777217 bytes arrive and ParseTreeText refuses them instead of parsing a cut-off
    // text.
    const QByteArray data = file.read(kMaxXmlBytes + 1);
    file.close();
    TiXmlDocument doc;
    const auto parsed = vxml::ParseResult(ParseTreeText(data, doc));
    if (parsed == vxml::ParseResult::Refused) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CRgnUnitManager::LoadTreeFromXml() fail,%1 is larger than %2 bytes or "
                                           "nested deeper than %3 levels")
                                .arg(m_strXmlFilePath)
                                .arg(kMaxXmlBytes)
                                .arg(kMaxXmlDepth));
        return FALSE;
    }
    if (parsed != vxml::ParseResult::Ok) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CRgnUnitManager::LoadTreeFromXml() fail,%1 at row %2: %3")
                                .arg(m_strXmlFilePath)
                                .arg(doc.ErrorRow())
                                .arg(QString::fromLatin1(doc.ErrorDesc())));
        return FALSE;
    }
    TiXmlElement* root = doc.FirstChildElement(kRootElem);
    if (!root)
        return FALSE;
    // A root without this element is read as an empty tree and still counts as success.
    if (TiXmlElement* units = root->FirstChildElement(kUnitsElem))
        ReadRegionUnits(units, pTree, nullptr, ids);
    return TRUE;
}

// Applies the same size and depth limits to the tree file and to text given to ReadTreeIds. The
// result is a vxml::ParseResult carried as an int.
int CRgnUnitManager::ParseTreeText(const QByteArray& text, TiXmlDocument& doc)
{
    if (text.size() > kMaxXmlBytes)
        return int(vxml::ParseResult::Refused);
    return int(vxml::ParseBounded(doc, text.constData(), std::size_t(text.size()), kMaxXmlDepth));
}

// Gives the ids that start-up would find in this text, without touching the store, the units in
// memory or a widget.
BOOL CRgnUnitManager::ReadTreeIds(const QByteArray& text, std::list<int>& ids)
{
    TiXmlDocument doc;
    if (vxml::ParseResult(ParseTreeText(text, doc)) != vxml::ParseResult::Ok)
        return FALSE;
    TiXmlElement* root = doc.FirstChildElement(kRootElem);
    if (!root)
        return FALSE;
    if (TiXmlElement* units = root->FirstChildElement(kUnitsElem))
        CollectUnitIds(units, ids);
    return TRUE;
}

void CRgnUnitManager::ReadRegionUnits(TiXmlElement* pParentElem, QTreeWidget* pTree, QTreeWidgetItem* pParentItem,
                                      std::list<int>& ids)
{
    for (TiXmlElement* elem = pParentElem->FirstChildElement(kUnitElem); elem;
         elem = elem->NextSiblingElement(kUnitElem))
        ReadRgnUnitElement(elem, pTree, pParentItem, ids);
}

void CRgnUnitManager::ReadRgnUnitElement(TiXmlElement* pElem, QTreeWidget* pTree, QTreeWidgetItem* pParentItem,
                                         std::list<int>& ids)
{
    // Must come before the type test below: the constructor calls this while the index is still
    // empty, and every unit would be skipped as unknown.
    if (!pTree) {
        CollectUnitIds(pElem, ids, true);
        return;
    }
    const char* idText = pElem->Attribute(kIDAttr);
    const int id = idText ? std::atoi(idText) : 0;
    ids.push_back(id);
    const int type = GetRgnUnitType(id);
    if (type == RGNUNIT_NONE)
        return;   // not in memory: skipped together with its children
    const char* name = pElem->Attribute(kNameAttr);
    auto* item = new QTreeWidgetItem;
    // Names are GBK bytes in the file, matching ToGbk in WriteRegionUnits.
    item->setText(0, name ? vtext::FromGbk(name) : QString());
    const int image = type == RGNUNIT_CHANNEL ? CRgnImageList::IMG_CHANNEL : CRgnImageList::IMG_REGION;
    item->setIcon(0, m_ImageList.GetIcon(image));
    // SaveRgnUnitTree reads this id back from the same role in ITEMDATA_UNITID mode.
    item->setData(0, Qt::UserRole, id);
    if (pParentItem)
        pParentItem->addChild(item);
    else
        pTree->addTopLevelItem(item);
    ReadRegionUnits(pElem, pTree, item, ids);
}

void CRgnUnitManager::LoadRgnUnitTree(QTreeWidget* pTree)
{
    if (!pTree)
        return;
    // Updates are switched on again at the end, so no return may be added in between.
    pTree->setUpdatesEnabled(false);
    pTree->clear();
    pTree->setIconSize(QSize(CRgnImageList::IMAGE_SIZE, CRgnImageList::IMAGE_SIZE));
    std::list<int> ids;
    // If the file cannot be read, the widget is left empty, because it was cleared above.
    LoadTreeFromXml(pTree, ids);
    if (QTreeWidgetItem* first = pTree->topLevelItem(0))
        first->setExpanded(true);
    pTree->setUpdatesEnabled(true);
}

BOOL CRgnUnitManager::SaveRgnUnitTree(QTreeWidget* pTree, int nItemDataMode)
{
    const BOOL ok = SaveTreeToXml(pTree, nItemDataMode);
    if (!ok)
        XLOG(LOG_EXCEPTION, QStringLiteral("CRgnUnitManager::SaveRgnUnitTree() fail,%1 not saved").arg(m_strXmlFilePath));
    return ok;
}

BOOL CRgnUnitManager::SaveTreeToXml(QTreeWidget* pTree, int nItemDataMode)
{
    if (!pTree)
        return FALSE;
    TiXmlDocument doc;
    // LinkEndChild hands ownership to the document, which frees the linked nodes with itself.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "GB2312", "yes"));
    auto* root = new TiXmlElement(kRootElem);
    doc.LinkEndChild(root);
    WriteRegionUnits(root, pTree, nItemDataMode);
    TiXmlPrinter printer;
    doc.Accept(&printer);

    // Written beside the old file and renamed over it: a failed save leaves the old file whole.
    QSaveFile file(m_strXmlFilePath);
    if (!vpaths::OpenPrivateFile(file, QIODevice::WriteOnly))
        return FALSE;
    const qint64 len = qint64(printer.Size());
    if (file.write(printer.CStr(), len) != len) {
        // After cancelWriting, commit discards the temporary file and leaves the old one in place.
        file.cancelWriting();
        file.commit();
        return FALSE;
    }
    if (!file.commit())
        return FALSE;
    // The file names every unit of the tree again.
    QFile::remove(GetUnsavedMarkPath());
    return TRUE;
}

void CRgnUnitManager::WriteRegionUnits(TiXmlElement* pRoot, QTreeWidget* pTree, int nItemDataMode)
{
    auto* units = new TiXmlElement(kUnitsElem);
    pRoot->LinkEndChild(units);
    std::vector<TiXmlElement*> levels;   // the last element written at each depth
    for (QTreeWidgetItem* item = GetNextItem(pTree, nullptr); item; item = GetNextItem(pTree, item)) {
        const int depth = GetItemDepth(item);
        // Items come parent before child, so the entry one level up is always the current item's
        // parent. For A, its child B, B's child C, then A's child D: at D the list is A, B, C and
        // the parent is levels[0] = A.
        TiXmlElement* parent = depth == 0 ? units : levels[size_t(depth - 1)];
        auto* elem = new TiXmlElement(kUnitElem);
        elem->SetAttribute(kNameAttr, vtext::ToGbk(item->text(0)).c_str());
        elem->SetAttribute(kIDAttr, GetItemUnitID(item, nItemDataMode));
        parent->LinkEndChild(elem);
        // Cuts off deeper entries of a finished branch or adds one level. At D in that example the
        // size goes from 3 to 2, and D then replaces B.
        levels.resize(size_t(depth) + 1);
        levels[size_t(depth)] = elem;
    }
}

// Finds the unit id behind an item. In ITEMDATA_UNITID mode the item holds the id itself,
// otherwise a pointer to node data. An item that cannot be resolved gives -1, and that value is
// written to the file.
int CRgnUnitManager::GetItemUnitID(QTreeWidgetItem* pItem, int nItemDataMode)
{
    const QVariant data = pItem->data(0, Qt::UserRole);
    if (nItemDataMode == ITEMDATA_UNITID) {
        bool ok = false;
        const int id = data.toInt(&ok);
        return ok ? id : -1;
    }
    const CMonitorNodeItemData* node = data.value<CMonitorNodeItemData*>();
    if (!node || !node->pPayload)
        return -1;
    if (node->nKind == CMonitorNodeItemData::KIND_REGION)
        return node->pPayload->nValue;
    CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(node->pPayload->strDevID);
    if (!device)
        return -1;
    // A temporary channel for LoadChannel to fill from the device id and the payload's number;
    // only its ChanID is used, and it is released on return.
    CChannelPtr channel = CChannelPtr::Adopt(new CChannel);
    if (!device->LoadChannel(device->GetDevID(), node->pPayload->nValue, channel.Get()))
        return -1;
    return channel->GetChanID();
}

// Walks the tree in display order, parent before children; a null item starts at the first
// top-level item, and null comes back after the last one.
QTreeWidgetItem* CRgnUnitManager::GetNextItem(QTreeWidget* pTree, QTreeWidgetItem* pItem)
{
    if (!pItem)
        return pTree->topLevelItem(0);
    if (pItem->childCount() > 0)
        return pItem->child(0);
    // Without children, the next item is the nearest following sibling, either the item's own or
    // an ancestor's. If A has children B and C, then after C the climb reaches A and returns the
    // top-level item after A.
    for (QTreeWidgetItem* cur = pItem; cur; cur = cur->parent()) {
        QTreeWidgetItem* parent = cur->parent();
        const int index = parent ? parent->indexOfChild(cur) : pTree->indexOfTopLevelItem(cur);
        // Qt returns null for an index past the end, so the last sibling makes the loop climb one
        // level.
        QTreeWidgetItem* next = parent ? parent->child(index + 1) : pTree->topLevelItem(index + 1);
        if (next)
            return next;
    }
    return nullptr;
}

int CRgnUnitManager::GetItemDepth(QTreeWidgetItem* pItem)
{
    int depth = 0;
    for (QTreeWidgetItem* p = pItem->parent(); p; p = p->parent())
        ++depth;
    return depth;
}
