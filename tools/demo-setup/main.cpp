// visagio-demo-setup: puts the device emulator's demo devices into the program's store and region
// tree when the store has no device yet, so that alarms flow after the first login.
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SQLiteResStore.h"
#include <telvane.h>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

// Exit code 0 means stored or nothing to do, 1 that the library, the store or the setup failed, 2
// that the scenario is not given or not readable.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString scenario;
    for (int i = 1; i < argc; ++i) {
        // A trailing --scenario without a value matches neither branch, so the empty path is
        // reported below. If the option is repeated, the last one counts.
        if (!std::strcmp(argv[i], "--scenario") && i + 1 < argc) {
            scenario = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--help")) {
            std::printf("usage: visagio-demo-setup --scenario <file.json>\n");
            return 0;
        }
    }
    if (scenario.isEmpty()) {
        std::fprintf(stderr, "visagio-demo-setup: --scenario <file.json> is required\n");
        return 2;
    }
    std::vector<vdemo::CDemoDevice> devices;
    QString error;
    if (!vdemo::ReadScenario(scenario, devices, &error)) {
        std::fprintf(stderr, "visagio-demo-setup: %s\n", qPrintable(error));
        return 2;
    }
    if (!ZOLT_Init()) {
        std::fprintf(stderr, "visagio-demo-setup: the device library could not start\n");
        return 1;
    }
    int rc = 1;
    CSQLiteResStore store;
    // SetupDemo reaches the store through CDeviceManager::ResStore, so the pointer has to be set
    // before it runs.
    CDeviceManager::SetResStore(&store);
    CRgnUnitManager::SetResStore(&store);
    if (!store.OpenConnection()) {
        std::fprintf(stderr, "visagio-demo-setup: ResStore.db could not be opened\n");
    } else {
        QStringList log;
        const vdemo::Result r = vdemo::SetupDemo(devices, &log);
        for (const QString& line : log)
            std::printf("%s\n", qPrintable(line));
        rc = r == vdemo::RESULT_FAILED ? 1 : 0;
    }
    // Both managers were given the address of the local store, so they are deleted while it still
    // exists, and the device library is shut down after them.
    CRgnUnitManager::DeleteInstance();
    CDeviceManager::DeleteInstance();
    ZOLT_Cleanup();
    return rc;
}
