/*
 * Keeps the list of devices in memory in step with the resource store. The store has to be set
 * before the first GetInstance(), because the constructor loads its rows. Changes go to the store
 * first and reach the list only when that worked, both under m_csList, so the two cannot be
 * changed in different orders. Lookups return counted pointers, which stay valid after the lock is
 * left even if the device is then deleted.
 */
#include "DeviceManager.h"
#include "DbRecords.h"
#include "SQLiteResStore.h"
#include <atomic>
#include <mutex>

namespace {
std::atomic<CSQLiteResStore*> g_pDeviceStore{nullptr};
} // namespace

void CDeviceManager::SetResStore(CSQLiteResStore* pStore)
{
    g_pDeviceStore.store(pStore, std::memory_order_release);
}

CSQLiteResStore& CDeviceManager::ResStore()
{
    if (CSQLiteResStore* p = g_pDeviceStore.load(std::memory_order_acquire))
        return *p;
    // Gives callers a valid reference even when no store was set.
    static CSQLiteResStore unopened;
    return unopened;
}


namespace {
std::atomic<CDeviceManager*> g_pDeviceManager{nullptr};
std::mutex g_csDeviceManagerInstance;
} // namespace

// The usual path takes no lock. The second check under the mutex stops two threads from each
// creating a list. The constructor runs with this mutex held, so nothing it calls may come back to
// GetInstance().
CDeviceManager* CDeviceManager::GetInstance()
{
    CDeviceManager* p = g_pDeviceManager.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> lock(g_csDeviceManagerInstance);
    p = g_pDeviceManager.load(std::memory_order_relaxed);
    if (!p) {
        p = new CDeviceManager;
        g_pDeviceManager.store(p, std::memory_order_release);
    }
    return p;
}

// Pointers handed out by GetInstance() are invalid afterwards, and a later GetInstance() would
// load a new list. The devices are released with the instance mutex held.
void CDeviceManager::DeleteInstance()
{
    std::lock_guard<std::mutex> lock(g_csDeviceManagerInstance);
    delete g_pDeviceManager.exchange(nullptr);
}

CDeviceManager::CDeviceManager()
{
    std::vector<CDeviceRecord> rows;
    ResStore().GetAllDevices(rows);
    m_Devices.reserve(rows.size());
    // Devices are only filled from their rows here; none is logged in. No list lock is needed, as
    // no other thread can have the pointer yet.
    for (const CDeviceRecord& row : rows) {
        CDevicePtr dev = CDevicePtr::Adopt(new CDevice);
        dev->FromRecord(row);
        m_Devices.push_back(std::move(dev));
    }
}

CDeviceManager::~CDeviceManager()
{
    std::vector<CDevicePtr> devices;
    {
        CAutoLock lock(m_csList);
        // Swapped out so that logouts, which may be slow, do not run under the list lock.
        devices.swap(m_Devices);
    }
    // Released here: the last holder logs each device out.
}

BOOL CDeviceManager::AddDevice(const CDevicePtr& pDevice)
{
    if (!pDevice)
        return FALSE;
    const CDeviceRecord rec = pDevice->ToRecord();
    CAutoLock lock(m_csList);
    if (!ResStore().AddDevice(&rec))
        return FALSE;
    m_Devices.push_back(pDevice);
    return TRUE;
}

BOOL CDeviceManager::UpdateDevice(const CDevicePtr& pDevice)
{
    if (!pDevice)
        return FALSE;
    const QString key = pDevice->GetDevID();
    const QString name = pDevice->GetDevName();
    const QString remark = pDevice->GetRemark();
    CAutoLock lock(m_csList);
    for (const CDevicePtr& dev : m_Devices) {
        if (dev->GetDevID().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // Starts from the listed device's own record, so only name and remark are taken from
        // pDevice; a different address or account in it is ignored.
        CDeviceRecord rec = dev->ToRecord();
        rec.m_strDevName = name;
        rec.m_strRemark = remark;
        // Store first, memory only on success: a failed store call leaves the device as it was.
        if (!ResStore().UpdateDevice(rec))
            return FALSE;
        dev->SetDevName(name);
        dev->SetRemark(remark);
        return TRUE;
    }
    return FALSE;
}

BOOL CDeviceManager::DelDeviceByID(const QString& strDevID)
{
    CDevicePtr removed;   // released after the list lock is left
    {
        CAutoLock lock(m_csList);
        auto it = m_Devices.begin();
        while (it != m_Devices.end() && (*it)->GetDevID().compare(strDevID, Qt::CaseInsensitive) != 0)
            ++it;
        // The store keeps keys as they were built: a listed device is deleted by its own key.
        const QString key = it != m_Devices.end() ? (*it)->GetDevID() : strDevID;
        // A key that is not listed is still passed to the store as given. For a listed device, an
        // id typed in upper case is replaced by the stored lower-case key.
        if (!ResStore().DelDeviceByID(key))
            return FALSE;
        if (it != m_Devices.end()) {
            removed = std::move(*it);
            m_Devices.erase(it);
        }
    }
    return TRUE;
}

CDevicePtr CDeviceManager::GetDeviceByID(const QString& strDevID)
{
    CAutoLock lock(m_csList);
    for (const CDevicePtr& dev : m_Devices) {
        if (dev->GetDevID().compare(strDevID, Qt::CaseInsensitive) == 0)
            return dev;
    }
    return nullptr;
}

CDevicePtr CDeviceManager::GetDeviceByIPPort(const QString& strIP, int nPort)
{
    const QString ip = strIP.trimmed();
    CAutoLock lock(m_csList);
    for (const CDevicePtr& dev : m_Devices) {
        if (dev->GetDevPort() == nPort && dev->GetDevIP().trimmed() == ip)
            return dev;
    }
    return nullptr;
}

// Returns a copy of the list, so callers can go through it and make slow device calls without
// holding the lock.
std::vector<CDevicePtr> CDeviceManager::GetAllDevices()
{
    CAutoLock lock(m_csList);
    return m_Devices;
}

// Uses the stored or last reported layout: devices with 16 analog and 8 IP channels, and 0 and 4,
// give 28.
int CDeviceManager::GetTotalChanNum()
{
    CAutoLock lock(m_csList);
    int total = 0;
    for (const CDevicePtr& dev : m_Devices)
        total += dev->GetAnalogChanNum() + dev->GetIpChanNum();
    return total;
}

// Compares exactly, so names differing only in case count as different. A device being renamed is
// not left out: its own current name is reported as taken.
BOOL CDeviceManager::IsDevNameUnique(const QString& strName)
{
    CAutoLock lock(m_csList);
    for (const CDevicePtr& dev : m_Devices) {
        if (dev->GetDevName() == strName)
            return FALSE;
    }
    return TRUE;
}
