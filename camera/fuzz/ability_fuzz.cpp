// libFuzzer target: the ability document reader of the camera settings library, fed any bytes.
#include "AbilityXml.h"
#include <tinyxml.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<TiXmlDocument> doc;
    CAMERA_ABILITY_SET set;
    ParseAbilityXml(text.c_str(), text.size() + 1, doc, set);
    // A second document into the same tables and holder.
    ParseAbilityXml(text.c_str(), text.size() / 2, doc, set);
    CAbilityList list;
    ParseAbilityList(text.c_str(), list);
    return 0;
}
