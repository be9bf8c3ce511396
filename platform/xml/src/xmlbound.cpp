#include "vplat/xmlbound.h"

#include <tinyxml.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vxml {
namespace {

// Bytes after the text: the parser may step up to three bytes past the terminator (the length of
// "-->" or "]]>" added at an unfinished comment or CDATA section) before it reads again.
constexpr std::size_t kPadding = 4;

// The parser's character classes (legacy 8-bit text): the C library's, in the same locale; every
// byte from 127 up counts as a letter.
bool IsWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r'; }
bool IsAlpha(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b < 127 ? std::isalpha(b) != 0 : true;
}
bool IsNameChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b < 127 ? std::isalnum(b) != 0 : true) || c == '_' || c == '-' || c == '.' || c == ':';
}
bool IsNameStart(char c) { return IsAlpha(c) || c == '_'; }

// Null at the end of the text, as the parser's own skip gives it.
const char* SkipWhite(const char* p)
{
    if (!p || !*p)
        return nullptr;
    while (*p && IsWhite(*p))
        ++p;
    return p;
}

// Whether the text at p begins with tag (ASCII, optionally ignoring case).
bool Equal(const char* p, const char* tag, bool ignoreCase = false)
{
    if (!p || !*p)
        return false;
    for (; *tag; ++p, ++tag) {
        if (!*p)
            return false;
        const bool same = ignoreCase ? std::tolower(static_cast<unsigned char>(*p)) ==
                                           std::tolower(static_cast<unsigned char>(*tag))
                                     : *p == *tag;
        if (!same)
            return false;
    }
    return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An entity at p ('&'): where the parser goes on, or null where it gives up. A character
// reference runs to the next ';' wherever it is, when only digits lie between it and the '#' or
// 'x' nearest before that ';'.
const char* Entity(const char* p)
{
    if (p[1] == '#' && p[2]) {
        const bool hex = p[2] == 'x';
        if (hex && !p[3])
            return nullptr;
        const char* semi = std::strchr(p + (hex ? 3 : 2), ';');
        if (!semi)
            return nullptr;
        for (const char* q = semi - 1; *q != (hex ? 'x' : '#'); --q)
            if (hex ? !IsHexDigit(*q) : !(*q >= '0' && *q <= '9'))
                return nullptr;
        return semi + 1;
    }
    for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        const std::size_t n = std::strlen(named);
        if (std::strncmp(named, p, n) == 0)
            return p + n;
    }
    return p + 1;
}

// Text up to endTag, past it; at the terminator the parser still adds the length of endTag.
const char* ReadText(const char* p, const char* endTag, bool trim)
{
    if (trim)
        p = SkipWhite(p);
    while (p && *p && !Equal(p, endTag))
        p = *p == '&' ? Entity(p) : p + 1;
    if (p)
        p += std::strlen(endTag);
    return p;
}

// A name at p: its end, or null when none begins there.
const char* ReadName(const char* p)
{
    if (!p || !*p || !IsNameStart(*p))
        return nullptr;
    while (*p && IsNameChar(*p))
        ++p;
    return p;
}

// An attribute at p: its end (null where the parser fails), its name in name.
const char* Attribute(const char* p, std::string_view* name)
{
    p = SkipWhite(p);
    if (!p || !*p)
        return nullptr;
    const char* start = p;
    p = ReadName(p);
    if (!p || !*p)
        return nullptr;
    if (name)
        *name = std::string_view(start, std::size_t(p - start));
    p = SkipWhite(p);
    if (!p || !*p || *p != '=')
        return nullptr;
    p = SkipWhite(p + 1);
    if (!p || !*p)
        return nullptr;
    if (*p == '\'')
        return ReadText(p + 1, "'", false);
    if (*p == '"')
        return ReadText(p + 1, "\"", false);
    // Unquoted: up to white space, '/' or '>'; a quote inside is an error.
    for (; *p && !IsWhite(*p) && *p != '/' && *p != '>'; ++p)
        if (*p == '\'' || *p == '"')
            return nullptr;
    return p;
}

// "<?xml ...": up to a '>' outside the values of its version, encoding and standalone attributes.
const char* Declaration(const char* p)
{
    p += 5;
    while (p && *p) {
        if (*p == '>')
            return p + 1;
        p = SkipWhite(p);
        if (!p || !*p)
            return nullptr;
        if (Equal(p, "version", true) || Equal(p, "encoding", true) || Equal(p, "standalone", true)) {
            p = Attribute(p, nullptr);
        } else {
            while (*p && *p != '>' && !IsWhite(*p))
                ++p;
        }
    }
    return nullptr;
}

const char* Comment(const char* p)
{
    p += 4;
    while (*p && !Equal(p, "-->"))
        ++p;
    return p + 3;
}

const char* CData(const char* p)
{
    p += 9;
    while (*p && !Equal(p, "]]>"))
        ++p;
    return p + 3;
}

// Any other markup ("<?x", "<!DOCTYPE", "< a", "</a" outside an element): up to the first '>'.
const char* Unknown(const char* p)
{
    ++p;
    while (*p && *p != '>')
        ++p;
    return *p == '>' ? p + 1 : p;
}

enum class Node { Declaration, Comment, CData, Unknown, Element };

Node Identify(const char* p)
{
    if (Equal(p, "<?xml", true))
        return Node::Declaration;
    if (Equal(p, "<!--"))
        return Node::Comment;
    if (Equal(p, "<![CDATA["))
        return Node::CData;
    if (Equal(p, "<!"))
        return Node::Unknown;
    if (IsNameStart(p[1]))
        return Node::Element;
    return Node::Unknown;
}

// Follows the parse of a NUL-terminated text with kPadding NULs after it, without recursion: the
// names of the elements whose content is being read are kept on a list. Stops where the parser
// stops (the end, an error, text after the root).
int Scan(const char* s, int maxDepth, int maxAttributes)
{
    struct Open {
        const char* name;
        std::size_t len;
    };
    std::vector<Open> open;
    std::vector<std::string_view> attributes;
    int deepest = 0;
    const char* p = SkipWhite(s);
    while (p && *p) {
        if (*p != '<') {
            if (open.empty())
                break; // text after the root ends the document
            p = ReadText(p, "<", true);
            if (!p)
                break;
            --p; // the '<' is read next
        } else if (!open.empty() && Equal(p, "</")) {
            // The end of the innermost element: "</name", white space, '>'.
            const Open& e = open.back();
            if (std::strncmp(p + 2, e.name, e.len) != 0)
                break;
            p = SkipWhite(p + 2 + e.len);
            if (!p || *p != '>')
                break;
            ++p;
            open.pop_back();
        } else {
            switch (Identify(p)) {
            case Node::Declaration:
                p = Declaration(p);
                break;
            case Node::Comment:
                p = Comment(p);
                break;
            case Node::CData:
                p = CData(p);
                break;
            case Node::Unknown:
                p = Unknown(p);
                break;
            case Node::Element: {
                // The parser is one level deeper from here, whatever follows.
                if (int(open.size()) + 1 > deepest) {
                    deepest = int(open.size()) + 1;
                    if (deepest > maxDepth)
                        return -1;
                }
                const char* name = SkipWhite(p + 1);
                p = ReadName(name);
                if (!p || !*p)
                    return deepest;
                const Open e{name, std::size_t(p - name)};
                // The start tag's attributes, up to "/>" or ">".
                attributes.clear();
                bool content = false;
                bool ended = false;
                while (*p) {
                    p = SkipWhite(p);
                    if (!p || !*p)
                        return deepest;
                    if (*p == '/') {
                        if (p[1] != '>')
                            return deepest;
                        p += 2;
                        ended = true;
                        break;
                    }
                    if (*p == '>') {
                        ++p;
                        content = true;
                        break;
                    }
                    std::string_view attr;
                    p = Attribute(p, &attr);
                    if (!p || !*p)
                        return deepest;
                    for (const std::string_view& a : attributes)
                        if (a == attr)
                            return deepest; // the parser gives up at a repeated attribute
                    if (int(attributes.size()) >= maxAttributes)
                        return -1;
                    attributes.push_back(attr);
                }
                if (content)
                    open.push_back(e);
                else if (!ended)
                    return deepest;
                break;
            }
            }
        }
        p = SkipWhite(p);
    }
    return deepest;
}

std::string Padded(const char* text, std::size_t len)
{
    const std::size_t n = text ? strnlen(text, len) : 0;
    std::string copy;
    copy.reserve(n + kPadding);
    copy.assign(text ? text : "", n);
    copy.append(kPadding, '\0');
    return copy;
}

} // namespace

int XmlParseDepth(const char* text, std::size_t len, int maxDepth, int maxAttributes)
{
    const std::string copy = Padded(text, len);
    return Scan(copy.c_str(), maxDepth, maxAttributes);
}

ParseResult ParseBounded(TiXmlDocument& doc, const char* text, std::size_t len, int maxDepth, int maxAttributes)
{
    doc.Clear();
    const std::string copy = Padded(text, len);
    if (Scan(copy.c_str(), maxDepth, maxAttributes) < 0)
        return ParseResult::Refused;
    doc.Parse(copy.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return doc.Error() ? ParseResult::Malformed : ParseResult::Ok;
}

} // namespace vxml
