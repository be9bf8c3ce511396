// The three stores as the application object holds them, for tests below the window layer. While
// a CTestStores lives, its resource store is the one handed to the device list, the region tree
// and the place names. TestStores() is the current one (made on first use in a test when no
// fixture made its own, and dropped when that test ends).
#pragma once
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SQLiteCache.h"
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"
#include "UtilFunction.h"
#include "test_env.h"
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

namespace testenv {
// The stores TestStores() made for the running test; deleted when the test ends.
inline std::unique_ptr<CTestStores>& FallbackStores()
{
    static std::unique_ptr<CTestStores> p;
    return p;
}
// The device list and the region tree start empty in each test, as in a new run of the program.
inline const CRegisterEndHook g_dropFallbackStores([] {
    CRgnUnitManager::DeleteInstance();
    CDeviceManager::DeleteInstance();
    FallbackStores().reset();
});
} // namespace testenv

inline CTestStores& TestStores()
{
    if (!CTestStores::Current())
        testenv::FallbackStores() = std::make_unique<CTestStores>();
    return *CTestStores::Current();
}
