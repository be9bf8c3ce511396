// The three stores as the application object holds them, for tests below the window layer. While
// a CTestStores lives, its resource store is the one handed to the device list, the region tree
// and the place names. TestStores() is the current one (made on first use when no test
// fixture made its own).
#pragma once
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SQLiteCache.h"
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"
#include "UtilFunction.h"
#include <memory>

class CTestStores {
public:
    CTestStores()
    {
        m_IPCSnapStore.SetCache(&m_CacheStore);
        m_pPrevious = Current();
        Current() = this;
        Hand(&m_ResStore);
    }
    ~CTestStores()
    {
        Current() = m_pPrevious;
        Hand(m_pPrevious ? &m_pPrevious->m_ResStore : nullptr);
    }
    CTestStores(const CTestStores&) = delete;
    CTestStores& operator=(const CTestStores&) = delete;

    CSQLiteResStore m_ResStore;
    CSQLiteCache m_CacheStore;
    CSQLiteIPCSnap m_IPCSnapStore;

    static CTestStores*& Current()
    {
        static CTestStores* p = nullptr;
        return p;
    }

private:
    static void Hand(CSQLiteResStore* p)
    {
        CDeviceManager::SetResStore(p);
        CRgnUnitManager::SetResStore(p);
        CUtilFunction::SetPlaceNames(p);
    }
    CTestStores* m_pPrevious = nullptr;
};

inline CTestStores& TestStores()
{
    if (!CTestStores::Current()) {
        static CTestStores fallback;
    }
    return *CTestStores::Current();
}
