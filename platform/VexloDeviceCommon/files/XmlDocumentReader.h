#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

namespace vexlo::platform {

// The configuration tree of an XML document, read as the parser of the
// tree library's own XML reader reads it with that reader's settings, so
// that the same files load and fail alike (what configuration files hold is
// read straight into the tree, anything else and every failure by that
// parser): every element becomes a child under its name,
// its text and CDATA sections joined into its value; comments and
// attributes are left out, and the value of an element that has child
// elements loses its blanks at both ends (the layout between them).
// A malformed document raises the tree library's xml_parser_error naming
// path and the line, counted as that reader counts it; one whose
// elements nest more than kMaxXmlDepth deep a runtime_error naming path and
// the line of the first element too deep, as soon as the parse reaches it;
// a value that an XML document cannot hold is refused as CheckXmlText
// refuses it.
boost::property_tree::ptree ReadXmlDocument(const std::string& text, const std::string& path);

}  // namespace vexlo::platform
