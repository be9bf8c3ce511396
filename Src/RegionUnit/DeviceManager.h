// The list of configured devices, loaded from the resource store at first use.
//
// Lock order: the list lock before a device's lock. Lookups add the caller's reference while the
// list lock is held.
#pragma once
#include "Device.h"
#include <vplat/sync.h>
#include <vplat/wintypes.h>
#include <QString>
#include <vector>

class CSQLiteResStore;

class CDeviceManager {
public:
    // The resource store behind the device list and the devices' channels (not owned), set by the application before first use;
    // without one every store call fails.
    static void SetResStore(CSQLiteResStore* pStore);
    static CSQLiteResStore& ResStore();
    // The single instance, created (and loaded from the store) on first use.
    static CDeviceManager* GetInstance();
    // Deletes the instance (application exit); every listed device is released.
    static void DeleteInstance();

    // 1 when the device was stored as a new row and appended; 0 for null or a store failure.
    BOOL AddDevice(const CDevicePtr& pDevice);
    // The listed device of the same key takes name and remark once the store took them.
    BOOL UpdateDevice(const CDevicePtr& pDevice);
    // Deletes the device (and its channels, their units and recording links) from the store and,
    // when that worked, removes the first listed device of that key (case-insensitive).
    BOOL DelDeviceByID(const QString& strDevID);
    CDevicePtr GetDeviceByID(const QString& strDevID);
    // Address compared after trimming both sides (case-sensitive), port exactly.
    CDevicePtr GetDeviceByIPPort(const QString& strIP, int nPort);
    std::vector<CDevicePtr> GetAllDevices();
    int GetTotalChanNum();
    BOOL IsDevNameUnique(const QString& strName);

    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

private:
    CDeviceManager();
    ~CDeviceManager();

    std::vector<CDevicePtr> m_Devices;
    CCriticalSection m_csList;
};
