// "RegionUnitTree.xml" of any content, read as the region tree's start reads it: the bounds, the
// parse and the unit ids in file order (fed straight to the reader: no file, store or tree).
#include "RgnUnitManager.h"
#include <QByteArray>
#include <cstdint>
#include <list>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    std::list<int> ids;
    CRgnUnitManager::ReadTreeIds(text, ids);
    return 0;
}
