/*
 * Implements the nodes of the region tree and their conversion to and from store records. A unit
 * holds one reference to a region or channel object and passes its name and id on to it; a region
 * holds child units, and its recursive methods go from a child unit through GetRegion to the next
 * region. Each region keeps its lock while the call works further down, so locks are taken from
 * parent to child. A unit's own mutex comes last and is left before a method of the object is
 * called.
 */
#include "RgnUnit.h"
#include "DbRecords.h"

// ---------------------------------------------------------------------------------------------
// CRgnUnit

CRgnUnit::CRgnUnit() = default;

CRgnUnit::~CRgnUnit()
{
    if (m_pObject)
        m_pObject->Release();
}

void CRgnUnit::SetParams(CRefCounted* pObject, const QString& strName, int nParentRgnID, int nRgnUnitType,
                         int nRgnUnitID)
{
    // The new reference is taken before the old one is dropped, so setting the object the unit
    // already holds cannot destroy it on the way.
    if (pObject)
        pObject->AddRef();
    CRefCounted* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_csData);
        // The old object is only remembered here and released at the end, because its destructor
        // may release a whole subtree and must not run under this mutex.
        old = m_pObject;
        m_pObject = pObject;
        m_strName = strName;
        m_nRgnUnitType.store(nRgnUnitType);
        m_nRgnUnitID.store(nRgnUnitID);
        m_nParentRgnID.store(nParentRgnID);
    }
    // GetRegion and GetChannel lock m_csData again and std::mutex is not recursive, so this has to
    // follow the block above. If the type does not match the object's class, both return null and
    // name and id are not passed on.
    if (CRegionPtr region = GetRegion()) {
        region->SetName(strName);
        region->SetRegionID(nRgnUnitID);
    } else if (CChannelPtr channel = GetChannel()) {
        channel->SetName(strName);
        channel->SetChanID(nRgnUnitID);
    }
    if (old)
        old->Release();
}

void CRgnUnit::SetName(const QString& strName)
{
    {
        std::lock_guard<std::mutex> lock(m_csData);
        m_strName = strName;
    }
    if (CRegionPtr region = GetRegion())
        region->SetName(strName);
    else if (CChannelPtr channel = GetChannel())
        channel->SetName(strName);
}

QString CRgnUnit::GetName() const
{
    std::lock_guard<std::mutex> lock(m_csData);
    return m_strName;
}

CRegionPtr CRgnUnit::GetRegion() const
{
    std::lock_guard<std::mutex> lock(m_csData);
    if (m_nRgnUnitType.load() != RGNUNIT_REGION)
        return nullptr;
    // The reference is added while the mutex is held, so a SetParams on another thread cannot
    // release the object between reading the pointer and counting it.
    return CRegionPtr::Share(dynamic_cast<CRegion*>(m_pObject));
}

CChannelPtr CRgnUnit::GetChannel() const
{
    std::lock_guard<std::mutex> lock(m_csData);
    if (m_nRgnUnitType.load() != RGNUNIT_CHANNEL)
        return nullptr;
    return CChannelPtr::Share(dynamic_cast<CChannel*>(m_pObject));
}

CRgnUnitPtr CRgnUnit::FromRecord(const CRgnUnitRecord& rec)
{
    CRgnUnitPtr unit = CRgnUnitPtr::Adopt(new CRgnUnit);
    if (rec.m_nType == CRgnUnitRecord::TYPE_REGION) {
        CRegionPtr region = CRegionPtr::Adopt(new CRegion);
        region->SetRemark(rec.m_strRemark);
        // SetParams raises the region's count from 1 to 2; when the local pointer goes it falls
        // back to 1, held by the unit alone.
        unit->SetParams(region.Get(), rec.m_strName, rec.m_nParentID, RGNUNIT_REGION, rec.m_nID);
    } else if (rec.m_nType == CRgnUnitRecord::TYPE_CHANNEL) {
        CChannelPtr channel = CChannelPtr::Adopt(new CChannel);
        channel->SetDevID(rec.m_strDevID);
        channel->SetChanIndex(rec.m_nChanIndex);
        unit->SetParams(channel.Get(), rec.m_strName, rec.m_nParentID, RGNUNIT_CHANNEL, rec.m_nID);
    } else {
        return nullptr;
    }
    return unit;
}

CRgnUnitRecord CRgnUnit::ToRecord() const
{
    CRgnUnitRecord rec;
    rec.m_nID = GetRgnUnitID();
    // The unit type is stored unchanged, while FromRecord compares with the record's TYPE_
    // constants, so the two sets of values must agree.
    rec.m_nType = GetRgnUnitType();
    rec.m_nParentID = GetParentRgnID();
    rec.m_strName = GetName();
    if (CRegionPtr region = GetRegion()) {
        // The object's name wins over the unit's, since a region or channel can be renamed
        // directly without its unit knowing.
        rec.m_strName = region->GetName();
        rec.m_strRemark = region->GetRemark();
    } else if (CChannelPtr channel = GetChannel()) {
        rec.m_strName = channel->GetName();
        rec.m_strDevID = channel->GetDevID();
        rec.m_nChanIndex = channel->GetChanIndex();
    }
    return rec;
}

// ---------------------------------------------------------------------------------------------
// CRegion

CRegion::CRegion() = default;

CRegion::~CRegion()
{
    // Declared outside the locked block, so the children and their subtrees are released after the
    // lock is left.
    std::vector<CRgnUnitPtr> children;
    {
        CAutoLock lock(m_csRegion);
        children.swap(m_Children);
    }
}

QString CRegion::GetName() const
{
    CAutoLock lock(m_csRegion);
    return m_strRegionName;
}

void CRegion::SetName(const QString& strName)
{
    CAutoLock lock(m_csRegion);
    m_strRegionName = strName;
}

QString CRegion::GetRemark() const
{
    CAutoLock lock(m_csRegion);
    return m_strRegionRemark;
}

void CRegion::SetRemark(const QString& strRemark)
{
    CAutoLock lock(m_csRegion);
    m_strRegionRemark = strRemark;
}

BOOL CRegion::AddRgnUnit(const CRgnUnitPtr& pUnit)
{
    if (!pUnit)
        return FALSE;
    CAutoLock lock(m_csRegion);
    // With regions 1 > 2 > 5 and a unit whose parent id is 5, region 1 and region 2 fail this test
    // and pass the unit down, and region 5 appends it. Duplicate ids are not looked for here;
    // CRgnUnitManager::InsertRgnUnit does that first.
    if (pUnit->GetParentRgnID() == GetRegionID()) {
        m_Children.push_back(pUnit);
        return TRUE;
    }
    for (const CRgnUnitPtr& child : m_Children) {
        if (CRegionPtr region = child->GetRegion()) {
            if (region->AddRgnUnit(pUnit))
                return TRUE;
        }
    }
    return FALSE;
}

void CRegion::GetAllSubRegions(std::vector<CRegionPtr>& regions)
{
    CAutoLock lock(m_csRegion);
    for (const CRgnUnitPtr& child : m_Children) {
        if (CRegionPtr region = child->GetRegion()) {
            regions.push_back(region);
            region->GetAllSubRegions(regions);
        }
    }
}

void CRegion::GetAllChannels(std::vector<CChannelPtr>& channels)
{
    CAutoLock lock(m_csRegion);
    for (const CRgnUnitPtr& child : m_Children) {
        if (CChannelPtr channel = child->GetChannel())
            channels.push_back(std::move(channel));
        else if (CRegionPtr region = child->GetRegion())
            region->GetAllChannels(channels);
    }
}

// Tests only the units below this region, not the region's own id.
CRgnUnitPtr CRegion::GetRgnUnitByID(int nID)
{
    CAutoLock lock(m_csRegion);
    for (const CRgnUnitPtr& child : m_Children) {
        if (child->GetRgnUnitID() == nID)
            return child;
        if (CRegionPtr region = child->GetRegion()) {
            if (CRgnUnitPtr found = region->GetRgnUnitByID(nID))
                return found;
        }
    }
    return nullptr;
}

BOOL CRegion::DelRgnUnitByID(int nID, CRgnUnitPtr* pRemoved)
{
    CAutoLock lock(m_csRegion);
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        if ((*it)->GetRgnUnitID() == nID) {
            CRgnUnitPtr removed = std::move(*it);
            m_Children.erase(it);
            // Without pRemoved the unit is released at the end of this block, while this region's
            // lock and those of its ancestors are still held.
            if (pRemoved)
                *pRemoved = std::move(removed);
            return TRUE;
        }
        if (CRegionPtr region = (*it)->GetRegion()) {
            if (region->DelRgnUnitByID(nID, pRemoved))
                return TRUE;
        }
    }
    return FALSE;
}

std::vector<CRgnUnitPtr> CRegion::GetChildren()
{
    CAutoLock lock(m_csRegion);
    return m_Children;
}
