// The application object: holds the three stores that every part of the program reaches.
#pragma once
#include "SQLiteCache.h"
#include "SQLiteIPCSnap.h"
#include "SQLiteResStore.h"

class CVisagioApp {
public:
    CVisagioApp();
    CVisagioApp(const CVisagioApp&) = delete;
    CVisagioApp& operator=(const CVisagioApp&) = delete;

    CSQLiteResStore m_ResStore;       // "ResStore.db" and "Geography.db"
    CSQLiteCache m_CacheStore;        // "CacheData.db"
    CSQLiteIPCSnap m_IPCSnapStore;    // "IPCSnapFace.db"
};

extern CVisagioApp theApp;
