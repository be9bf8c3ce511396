// Bounded reading of XML from outside with TinyXML.
//
// TinyXML recurses once per element level and keeps an element's attributes in a list it searches
// for every new attribute, so a document's nesting decides the stack it needs and its attributes
// per element the time it takes. Both are measured here before parsing, by following the text the
// way the parser reads it (8-bit legacy text, up to the first NUL): comments, CDATA, declarations,
// other markup ("<?x>", "<!x>", ended by the first '>'), entities, quoted and unquoted attribute
// values and end tags are delimited exactly as the parser delimits them, so what is counted is the
// nesting the parser reaches, never a lower one.
#pragma once
#include <cstddef>

class TiXmlDocument;

namespace vxml {

// Attributes one element may carry (no document read here comes near it).
constexpr int kMaxAttributes = 64;

// The deepest element nesting TinyXML reaches on text (len bytes, read up to the first NUL within
// them), or -1 when that passes maxDepth or an element carries more than maxAttributes.
int XmlParseDepth(const char* text, std::size_t len, int maxDepth, int maxAttributes = kMaxAttributes);

enum class ParseResult {
    Ok,
    Refused,   // nested deeper than allowed or too many attributes on an element: not parsed
    Malformed, // parsed, with an error
};

// Parses text into doc (emptied first) as 8-bit legacy text when XmlParseDepth accepts it. The
// parser is given a copy ending in several NULs: at an unfinished comment, CDATA section or
// attribute value it steps up to three bytes past the terminator before it looks again.
ParseResult ParseBounded(TiXmlDocument& doc, const char* text, std::size_t len, int maxDepth,
                         int maxAttributes = kMaxAttributes);

} // namespace vxml
