#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <string>
#include <vector>

namespace vexlo::platform {

// The XML text of a configuration document, written straight into pieces
// of about 64 KiB that follow one another (a large document is never copied
// to grow one string): an "utf-8" declaration, then every element on its own line,
// indented two blanks a level. Element texts go on the element's line when
// it has no child elements. "<xmlattr>" children become attributes,
// "<xmlcomment>" ones comments and "<xmltext>" ones text; '<', '>', '&',
// '"' and '\'' are written as entities, and a text of blanks alone starts
// with "&#32;" so that it reads back. These are the bytes the tree
// library's own writer gives with those settings, without its stream.
//
// The same walk checks what a load would refuse: it stops at the first node
// nested more than kMaxXmlDepth deep below the document node (nestedTooDeep,
// the text then incomplete), and valuesHeld says whether every value of the
// tree, also those it does not write, passes XmlCanHold.
struct XmlText {
    std::vector<std::string> pieces;
    std::size_t size = 0;  // of all pieces together
    bool nestedTooDeep = false;
    bool valuesHeld = true;
};
XmlText WriteXmlDocument(const boost::property_tree::ptree& document);

}  // namespace vexlo::platform
