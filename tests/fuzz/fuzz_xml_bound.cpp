// The nesting measured before an XML text is parsed against the nesting the parser reaches on it:
// any text the measure accepts is parsed, and the parsed tree must be exactly as deep (an
// undercount would let a deeper text through to the parser's recursion).
#include <vplat/xmlbound.h>
#include "../common/xml_tree_depth.h"
#include <tinyxml.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const int depth = vxml::XmlParseDepth(text, size, 1000);
    if (depth < 0)
        return 0;
    std::string padded(text, strnlen(text, size));
    padded.append(4, '\0');
    TiXmlDocument doc;
    doc.Parse(padded.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (XmlTreeDepth(&doc) != depth)
        std::abort();
    return 0;
}
