// Nodes of the region tree: a unit stands for a region or a channel (monitoring point); a region
// holds its child units in insertion order.
//
// Each region's lock guards its children; regions are locked parent before child.
#pragma once
#include "Channel.h"
#include "RefCounted.h"
#include <vplat/sync.h>
#include <vplat/wintypes.h>
#include <QString>
#include <atomic>
#include <mutex>
#include <vector>

struct CRgnUnitRecord;
class CRegion;
class CRgnUnit;
using CRegionPtr = CCountedPtr<CRegion>;
using CRgnUnitPtr = CCountedPtr<CRgnUnit>;

enum RgnUnitType { RGNUNIT_NONE = -1, RGNUNIT_CHANNEL = 0, RGNUNIT_REGION = 1 };

class CRgnUnit : public CRefCounted {
public:
    CRgnUnit();

    // Sets type, object (the unit takes one reference of its own), name (also the object's name),
    // id (also the object's ChanID or RegionID) and parent id.
    void SetParams(CRefCounted* pObject, const QString& strName, int nParentRgnID, int nRgnUnitType, int nRgnUnitID);
    void SetName(const QString& strName);   // also the object's name
    QString GetName() const;

    int GetRgnUnitType() const { return m_nRgnUnitType.load(); }
    int GetParentRgnID() const { return m_nParentRgnID.load(); }
    int GetRgnUnitID() const { return m_nRgnUnitID.load(); }
    BOOL IsRegion() const { return GetRgnUnitType() == RGNUNIT_REGION; }
    BOOL IsChannel() const { return GetRgnUnitType() == RGNUNIT_CHANNEL; }

    // The object with a reference for the caller; null when the unit is not of that kind.
    CRegionPtr GetRegion() const;
    CChannelPtr GetChannel() const;

    // Builds a unit (with a new region or channel object) from a store record; null for an
    // unknown type.
    static CRgnUnitPtr FromRecord(const CRgnUnitRecord& rec);
    // The record of this unit with the object's name, remark and channel data.
    CRgnUnitRecord ToRecord() const;

protected:
    ~CRgnUnit() override;   // releases the object

private:
    mutable std::mutex m_csData;   // guards the object pointer and the name (leaf lock)
    CRefCounted* m_pObject = nullptr;
    std::atomic<int> m_nRgnUnitType{RGNUNIT_NONE};
    std::atomic<int> m_nParentRgnID{-1};
    std::atomic<int> m_nRgnUnitID{-1};
    QString m_strName;
};

class CRegion : public CRefCounted {
public:
    CRegion();

    int GetRegionID() const { return m_nRegionID.load(); }
    void SetRegionID(int nID) { m_nRegionID.store(nID); }
    QString GetName() const;
    void SetName(const QString& strName);
    QString GetRemark() const;
    void SetRemark(const QString& strRemark);

    // Appends the unit to this region or to the first descendant region (depth first) whose id is
    // the unit's parent id; 0 when there is none or the unit is null.
    BOOL AddRgnUnit(const CRgnUnitPtr& pUnit);
    // Every descendant region, each before its own descendants.
    void GetAllSubRegions(std::vector<CRegionPtr>& regions);
    // Every channel of the subtree, depth first.
    void GetAllChannels(std::vector<CChannelPtr>& channels);
    // The first unit of the subtree with that id; null when none.
    CRgnUnitPtr GetRgnUnitByID(int nID);
    // Removes the first unit of the subtree with that id from its parent; 1 when found. The
    // removed unit is handed to pRemoved when given (so that it is released outside the locks).
    BOOL DelRgnUnitByID(int nID, CRgnUnitPtr* pRemoved = nullptr);
    // Every child unit in order, with references.
    std::vector<CRgnUnitPtr> GetChildren();

protected:
    ~CRegion() override;   // releases the children

private:
    std::vector<CRgnUnitPtr> m_Children;
    mutable CCriticalSection m_csRegion;   // guards the children and the strings
    std::atomic<int> m_nRegionID{-1};
    QString m_strRegionName;
    QString m_strRegionRemark;
};
