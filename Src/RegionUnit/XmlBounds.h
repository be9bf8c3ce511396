// Bounds checked on an XML text before it is parsed: the parser recurses once per nesting level.
#pragma once
#include <QByteArray>

namespace vxml {

// The deepest element nesting of an XML text, or -1 when it passes maxDepth. Comments, CDATA,
// declarations and quoted attribute values are skipped; a close tag lowers the depth.
int XmlNestingDepth(const QByteArray& text, int maxDepth);

} // namespace vxml
