// Prepares the program's store for the device emulator's demo: unless the store holds devices
// and the region tree file exists, the demo devices are logged in (to learn their keys and
// channels), stored, their channels placed as monitoring points in one region, and the region
// tree file written. A run that stopped half-way is completed: devices, region and monitoring
// points stored before are used again, not stored twice.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace vdemo {

struct CDemoDevice {
    QString strName;
    QString strAddress;
    int nPort = 8000;
    QString strUser;
    QString strPassword;
};

// Reads the devices of an emulator scenario file (name, address, port, first account).
bool ReadScenario(const QString& path, std::vector<CDemoDevice>& devices, QString* error);

enum Result {
    RESULT_DONE = 0,         // devices, region and file written
    RESULT_SKIPPED = 1,      // the store already has devices and the file exists: nothing changed
    RESULT_FAILED = 2,       // something could not be stored or written: the file is not written
                             // (a later run completes it) or nothing could be stored
};

// Needs the device library initialised and the resource store handed to the device list and the
// region tree open.
// log receives one line per step.
Result SetupDemo(const std::vector<CDemoDevice>& devices, QStringList* log);

// Name of the region that holds the demo's monitoring points.
QString DemoRegionName();

} // namespace vdemo
