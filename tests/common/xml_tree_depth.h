// The element nesting of a parsed TinyXML document (nodes of a failed parse included: the parser
// links every element it began), walked without recursion.
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <utility>
#include <vector>

inline int XmlTreeDepth(const TiXmlNode* root)
{
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [node, depth] = todo.back();
        todo.pop_back();
        if (node->ToElement())
            ++depth;
        deepest = std::max(deepest, depth);
        for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling())
            todo.emplace_back(c, depth);
    }
    return deepest;
}
