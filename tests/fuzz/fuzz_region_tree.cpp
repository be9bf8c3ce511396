// "RegionUnitTree.xml" of any content read at the region tree's start (without a store every unit
// is refused, so only the file's reading is exercised).
#include "RgnUnitManager.h"
#include <vplat/paths.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir home;
    setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QFile f(vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    CRgnUnitManager::GetInstance();
    CRgnUnitManager::DeleteInstance();
    return 0;
}
