/*
 * Measures how deep the elements of an XML text nest in one pass over its bytes, without recursion
 * or a tree; it counts tags but never compares their names.
 */
#include "XmlBounds.h"
#include <cstring>

namespace vxml {

int XmlNestingDepth(const QByteArray& text, int maxDepth)
{
    const char* p = text.constData();
    const char* const end = p + text.size();
    auto skipPast = [&](const char* q, const char* token) {
        const std::size_t n = std::strlen(token);
        for (; q + n <= end; ++q)
            if (std::memcmp(q, token, n) == 0)
                return q + n;
        // An unterminated comment, CDATA section or tag skips to the end of the text, which also
        // ends the main loop.
        return end;
    };
    int depth = 0;
    int deepest = 0;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        const std::size_t left = std::size_t(end - p);
        // Comments and CDATA are tested before the general "!" case, which would stop at the first
        // ">" inside them.
        if (left >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            p = skipPast(p + 4, "-->");
        } else if (left >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
            p = skipPast(p + 9, "]]>");
        } else if (left >= 2 && (p[1] == '?' || p[1] == '!')) {
            p = skipPast(p + 2, ">");
        } else if (left >= 2 && p[1] == '/') {
            if (depth > 0)
                --depth;
            p = skipPast(p + 2, ">");
        } else {
            // An open tag: up to its '>' outside quotes; "/>" closes it at once.
            const char* q = p + 1;
            char quote = 0;
            for (; q < end; ++q) {
                if (quote) {
                    if (*q == quote)
                        quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote = *q;
                } else if (*q == '>') {
                    break;
                }
            }
            const bool selfClosed = q < end && q[-1] == '/';
            // An element holding one self-closed child gives 1, as the child is not counted. With
            // maxDepth 2, the third open level returns -1 at once.
            if (!selfClosed && ++depth > deepest) {
                deepest = depth;
                if (deepest > maxDepth)
                    return -1;
            }
            p = q < end ? q + 1 : end;
        }
    }
    return deepest;
}

} // namespace vxml
