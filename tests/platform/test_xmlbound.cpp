// The nesting measured before an XML text is parsed is the nesting the parser reaches.
#include <vplat/xmlbound.h>
#include "../common/xml_tree_depth.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Gives the depth TinyXML really builds, as the reference for XmlParseDepth. Parse errors are not
// looked at: the levels built before an error still count, which the unclosed inputs below need.
int ParsedDepth(const std::string& text)
{
    std::string padded = text;
    // Extra zero bytes behind the text keep a parser that looks a few bytes ahead inside the
    // buffer.
    padded.append(4, '\0');
    TiXmlDocument doc;
    doc.Parse(padded.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return XmlTreeDepth(&doc);
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(XmlBound, CountsTheNestingTheParserReaches)
{
    // Five open tags that raise the depth by five only where the parser still gets to them: after
    // "<r><?x>" the result is 1 + 5 = 6, but after "<r><a></b>" the parse has stopped and it stays
    // 2.
    const std::string deep5 = Repeat("<a>", 5);
    struct Case {
        const char* name;
        std::string text;
        int depth;
    };
    // The last text is built with its length, 6 + 1 + 9 = 16 bytes, as a plain literal would end
    // at the NUL and lose the tags behind it.
    const std::vector<Case> cases = {
        {"flat", "<r><a/><b>x</b></r>", 2},
        {"comment and CDATA hide tags", "<r><!-- <a><a> --><![CDATA[<a><a>]]></r>", 1},
        {"processing instruction ends at its first '>'", "<r><?x>" + deep5, 6},
        {"document type ends at its first '>'", "<r><!DOCTYPE x [<!ENTITY e 'v'>]>" + deep5, 6},
        {"declaration value may hold '>'", "<?xml version=\"1>\"?><r>" + deep5, 6},
        {"quoted attribute hides tags", "<r x='<a><a><a>'><b/></r>", 2},
        {"unquoted attribute ends at '>'", "<r x=1><a><a/></a></r>", 3},
        {"end tag must match exactly", "<r><a></b>" + deep5, 2},
        {"end tag may hold white space", "<r><a></a >" + deep5, 6},
        {"end tag name must end there", "<r><a></ab>" + deep5, 2},
        {"character reference runs to its ';'", "<r>&#" + Repeat("</r>", 3) + "#1;" + deep5, 6},
        {"hex reference needs hex digits", "<r>&#x</r>x1g;" + deep5, 1},
        {"space after '<' is not an element", "<r>< a>" + deep5, 6},
        {"text after the root ends the document", "<r/>text" + deep5, 1},
        {"repeated attribute ends the parse", "<r><a x='1' x='2'>" + deep5, 2},
        {"top-level end tag is skipped", "</x><r>" + deep5, 6},
        {"high bytes start names", "<r><\xb0\xa1>" + deep5, 7},
        {"unfinished comment", "<r><!-- <a>", 1},
        {"unfinished attribute value", "<r><a x=\"<a><a>", 2},
        {"NUL ends the text", std::string("<r><a>\0<a><a><a>", 16), 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vxml::XmlParseDepth(c.text.data(), c.text.size(), 100), c.depth) << c.name;
        EXPECT_EQ(ParsedDepth(c.text), c.depth) << c.name;
    }
}

TEST(XmlBound, RefusesBeyondTheBoundsWithoutParsing)
{
    // A processing instruction ends at the first '>' for the parser: the levels after it count.
    const std::string pi = "<r><?x>" + Repeat("<a>", 170000);
    TiXmlDocument doc;
    EXPECT_EQ(vxml::ParseBounded(doc, pi.data(), pi.size(), 32), vxml::ParseResult::Refused);
    EXPECT_EQ(vxml::XmlParseDepth(pi.data(), pi.size(), 32), -1);
    // Nothing was added to doc, so the refusal came before TinyXML, which recurses into each
    // level, saw the 170001 levels.
    EXPECT_EQ(doc.FirstChild(), nullptr);

    // <r> and 31 nested elements make 32 levels, which the bound of 32 still allows; one more is
    // refused.
    const std::string within = "<r>" + Repeat("<a>", 31) + Repeat("</a>", 31) + "</r>";
    EXPECT_EQ(vxml::ParseBounded(doc, within.data(), within.size(), 32), vxml::ParseResult::Ok);
    const std::string beyond = "<r>" + Repeat("<a>", 32) + Repeat("</a>", 32) + "</r>";
    EXPECT_EQ(vxml::ParseBounded(doc, beyond.data(), beyond.size(), 32), vxml::ParseResult::Refused);

    // The parser searches an element's attributes for each new one: their number is bounded.
    std::string attrs = "<r";
    // The names differ because a repeated attribute would end the parse. The tag is left open so
    // that one more attribute can push it past the limit.
    for (int i = 0; i < vxml::kMaxAttributes; ++i)
        attrs += " a" + std::to_string(i) + "=''";
    EXPECT_EQ(vxml::ParseBounded(doc, (attrs + "/>").data(), attrs.size() + 2, 32), vxml::ParseResult::Ok);
    attrs += " last=''/>";
    EXPECT_EQ(vxml::ParseBounded(doc, attrs.data(), attrs.size(), 32), vxml::ParseResult::Refused);

    // Within the bounds but not well formed, so the answer is Malformed; a null text of length 0
    // gets the same answer.
    const std::string bad = "<r><a></r>";
    EXPECT_EQ(vxml::ParseBounded(doc, bad.data(), bad.size(), 32), vxml::ParseResult::Malformed);
    EXPECT_EQ(vxml::ParseBounded(doc, nullptr, 0, 32), vxml::ParseResult::Malformed);
}

} // namespace
