#pragma once

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>

namespace vexlo::test {

// What the tree library's own XML reader gives for text, with what a load
// does to it: attributes and comments dropped, and the value of an element
// that has child elements without blanks at both ends. Raises the reader's
// xml_parser_error for a malformed document.
inline boost::property_tree::ptree ReadByTheTreeLibrary(const std::string& text) {
    namespace pt = boost::property_tree;
    std::istringstream stream(text);
    pt::ptree tree;
    pt::read_xml(stream, tree, pt::xml_parser::no_comments);
    const auto strip = [](auto& self, pt::ptree& node) -> void {
        for (auto it = node.begin(); it != node.end();) {
            if (it->first == "<xmlattr>") {
                it = node.erase(it);
                continue;
            }
            self(self, it->second);
            ++it;
        }
        if (node.empty()) return;
        std::string& value = node.data();
        const std::size_t first = value.find_first_not_of(" \t\r\n");
        value = first == std::string::npos ? "" : value.substr(first, value.find_last_not_of(" \t\r\n") + 1 - first);
    };
    strip(strip, tree);
    return tree;
}

}  // namespace vexlo::test
