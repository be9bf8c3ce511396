// The region tree: regions and monitoring points in memory (one manager per process), backed by
// the resource store and by "RegionUnitTree.xml", which keeps the order and nesting of the units.
//
// Lock order: the manager lock, then regions from parent to child. Lookups add the caller's
// reference before the locks are left.
#pragma once
#include "RgnImageList.h"
#include "RgnUnit.h"
#include <vplat/sync.h>
#include <vplat/wintypes.h>
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TiXmlDocument;
class TiXmlElement;
class CSQLiteResStore;

// Payload of a monitoring-point dialog item: a region's unit id, or a channel's channel number
// with its device key.
struct CMonitorNodePayload {
    int nValue = -1;     // region: unit id; channel: channel number
    QString strDevID;    // channel only
};

// Item data of the monitoring-point dialog's tree (item-data mode 1). Stored as a pointer in
// Qt::UserRole of column 0; the dialog owns the records.
struct CMonitorNodeItemData {
    enum { KIND_CHANNEL = 0, KIND_REGION = 1 };
    int nKind = KIND_CHANNEL;
    int nParentID = -1;
    std::shared_ptr<CMonitorNodePayload> pPayload;   // null when missing
};
Q_DECLARE_METATYPE(CMonitorNodeItemData*)

class CRgnUnitManager {
public:
    // The unit ids a tree file's text names, parents before their children, as the start-up reads
    // them; FALSE when the text is refused (size, nesting), does not parse or has no root.
    static BOOL ReadTreeIds(const QByteArray& text, std::list<int>& ids);

    // Item data of a tree control: 0 the unit id (int, Qt::UserRole), 1 a CMonitorNodeItemData*.
    enum { ITEMDATA_UNITID = 0, ITEMDATA_MONITORNODE = 1 };

    // The single instance, built on first use from the file and the store.
    // The resource store behind the region tree (not owned), set by the application before first use;
    // without one every store call fails.
    static void SetResStore(CSQLiteResStore* pStore);
    static CSQLiteResStore& ResStore();
    static CRgnUnitManager* GetInstance();
    // Deletes the instance (application exit); the top-level units are released.
    static void DeleteInstance();

    // 1 when the unit is in the tree afterwards. A unit without store rows is stored first (0
    // without storing when the unsaved mark cannot be created); when it then cannot be inserted
    // its new rows are deleted again.
    BOOL AddRgnUnit(const CRgnUnitPtr& pUnit);
    // Reads the unit of that id from the store and adds it.
    BOOL LoadRgnUnit(int nID);
    // Inserts into memory only: 0 for null, an id already in the tree, a channel without parent
    // or a parent that is not in the tree.
    BOOL InsertRgnUnit(const CRgnUnitPtr& pUnit);
    // The store takes the new region name and remark (or channel name) first, then the tree's
    // object; 0 when the id is not in the tree or the store failed.
    BOOL UpdateRgnUnit(const CRgnUnitPtr& pUnit);
    // Deletes the id from the store and, when that worked, the unit with its subtree from memory.
    BOOL DelRgnUnitByID(int nID);

    void GetAllRegions(std::vector<CRegionPtr>& regions);
    void GetAllChannels(std::vector<CChannelPtr>& channels);
    // The armed channel set of the alarm thread: ChanIDs of GetAllChannels, same order.
    void GetAllChanIDs(std::vector<int>& chanIDs);
    BOOL SaveAutoPlayChannels();
    CRgnUnitPtr GetRgnUnitByID(int nID);
    int GetRgnUnitType(int nID);
    BOOL IsRgnUnitExist(int nID);
    BOOL IsRegionNameUnique(const QString& strName);
    // The top-level units in order, with references.
    std::vector<CRgnUnitPtr> GetTopLevelUnits();

    // Tree controls. Items keep their unit id (mode 0) in Qt::UserRole of column 0.
    void LoadRgnUnitTree(QTreeWidget* pTree);
    // Writes the file from a tree control; FALSE when nothing was written (the previous file stays
    // as it was). Units stored since the last successful save are kept at the next start.
    BOOL SaveRgnUnitTree(QTreeWidget* pTree, int nItemDataMode);
    BOOL SaveTreeToXml(QTreeWidget* pTree, int nItemDataMode);

    const CRgnImageList& GetImageList() const { return m_ImageList; }
    QString GetXmlFilePath() const { return m_strXmlFilePath; }
    // Present from the storing of a new unit until the next successful save: while it exists the
    // start-up keeps the store rows that the file does not name.
    QString GetUnsavedMarkPath() const { return m_strXmlFilePath + QStringLiteral(".unsaved"); }

    CRgnUnitManager(const CRgnUnitManager&) = delete;
    CRgnUnitManager& operator=(const CRgnUnitManager&) = delete;

private:
    CRgnUnitManager();
    ~CRgnUnitManager();

    // Reads the file; fills the tree control when given (units that are not in memory are skipped
    // with their children). Returns TRUE when the root "Resources" was found.
    BOOL LoadTreeFromXml(QTreeWidget* pTree, std::list<int>& ids);
    // The file's text parsed within its bounds into doc.
    static int ParseTreeText(const QByteArray& text, TiXmlDocument& doc);
    void ReadRegionUnits(TiXmlElement* pParentElem, QTreeWidget* pTree, QTreeWidgetItem* pParentItem,
                         std::list<int>& ids);
    void ReadRgnUnitElement(TiXmlElement* pElem, QTreeWidget* pTree, QTreeWidgetItem* pParentItem,
                            std::list<int>& ids);
    void WriteRegionUnits(TiXmlElement* pRoot, QTreeWidget* pTree, int nItemDataMode);
    int GetItemUnitID(QTreeWidgetItem* pItem, int nItemDataMode);
    static QTreeWidgetItem* GetNextItem(QTreeWidget* pTree, QTreeWidgetItem* pItem);
    static int GetItemDepth(QTreeWidgetItem* pItem);
    CRgnUnitPtr FindUnit(int nID);   // under the manager lock
    // The unit and every unit below it enter or leave the id index (under the manager lock).
    void IndexSubtree(const CRgnUnitPtr& pUnit);
    void UnindexSubtree(const CRgnUnitPtr& pUnit);
    // Creates the unsaved mark unless it exists; FALSE when it cannot be created.
    BOOL MarkUnsaved();

    CCriticalSection m_csManager;
    std::vector<CRgnUnitPtr> m_TopUnits;
    std::unordered_map<int, CRgnUnitPtr> m_Index;   // every unit of the tree by its id
    CRgnImageList m_ImageList;
    QString m_strXmlFilePath;
};
