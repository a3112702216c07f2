#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

namespace vexlo::platform {

// The XML text of a configuration document, written straight into one
// string: an "utf-8" declaration, then every element on its own line,
// indented two blanks a level. Element texts go on the element's line when
// it has no child elements. "<xmlattr>" children become attributes,
// "<xmlcomment>" ones comments and "<xmltext>" ones text; '<', '>', '&',
// '"' and '\'' are written as entities, and a text of blanks alone starts
// with "&#32;" so that it reads back. These are the bytes the tree
// library's own writer gives with those settings, without its stream.
std::string XmlDocumentText(const boost::property_tree::ptree& document);

}  // namespace vexlo::platform
