#include "platform/VexloDeviceCommon/XmlDocumentReader.h"

#include <algorithm>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/detail/xml_parser_error.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/VexloDeviceCommon/ConfigFileErrors.h"
#include "platform/VexloDeviceCommon/XmlNesting.h"
#include "platform/VexloDeviceCommon/XmlTextCheck.h"

// The parser recurses once per element level, so the levels are counted
// where it enters an element: anything deeper than kMaxXmlDepth stops the
// parse there, before the stack can run out. It gives no hook for this; its
// recursion is closed through two flag values of our own instead. Neither
// sets a bit the parser knows, so both parse as the default flags do, and
// only this reader uses them. Entering an element under kCountedFlags counts
// the level and parses the element under kInnerFlags, whose child nodes go
// back to kCountedFlags: every level passes the count.
namespace vexlo::platform {
namespace {

namespace pt = boost::property_tree;
namespace rapidxml = boost::property_tree::detail::rapidxml;

constexpr int kCountedFlags = 1 << 20;
constexpr int kInnerFlags = 1 << 21;

constexpr int kParsersFlags = rapidxml::parse_full | rapidxml::parse_fastest | rapidxml::parse_no_element_values |
                              rapidxml::parse_no_utf8 | rapidxml::parse_trim_whitespace |
                              rapidxml::parse_normalize_whitespace;
static_assert(((kCountedFlags | kInnerFlags) & kParsersFlags) == 0, "a flag of our own is one the parser reads");

using XmlDocument = rapidxml::xml_document<char>;

// A document that knows how deep its parse is.
struct DepthCountedDocument : XmlDocument {
    std::size_t depth = 0;
};

// Where the first element nested too deep starts.
struct NestedTooDeepAt {
    const char* where;
};

}  // namespace
}  // namespace vexlo::platform

namespace boost::property_tree::detail::rapidxml {

template <>
template <>
xml_node<char>* xml_document<char>::parse_element<vexlo::platform::kCountedFlags>(char*& text);
template <>
template <>
xml_node<char>* xml_document<char>::parse_node<vexlo::platform::kInnerFlags>(char*& text);

template <>
template <>
xml_node<char>* xml_document<char>::parse_element<vexlo::platform::kCountedFlags>(char*& text) {
    auto& document = static_cast<vexlo::platform::DepthCountedDocument&>(*this);
    if (++document.depth > vexlo::platform::kMaxXmlDepth) throw vexlo::platform::NestedTooDeepAt{text};
    xml_node<char>* element = parse_element<vexlo::platform::kInnerFlags>(text);
    --document.depth;
    return element;
}

template <>
template <>
xml_node<char>* xml_document<char>::parse_node<vexlo::platform::kInnerFlags>(char*& text) {
    return parse_node<vexlo::platform::kCountedFlags>(text);
}

}  // namespace boost::property_tree::detail::rapidxml

namespace vexlo::platform {
namespace {

constexpr const char* kBlanks = " \t\r\n";

// How many distinct names are kept ready; a real document has about twenty.
constexpr std::size_t kMaxReadyNames = 64;

void Trim(std::string& text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(kBlanks) + 1);
    text.erase(0, first);
}

class TreeBuilder {
public:
    void Children(const rapidxml::xml_node<char>& element, pt::ptree& node) {
        for (const rapidxml::xml_node<char>* child = element.first_node(); child != nullptr;
             child = child->next_sibling()) {
            switch (child->type()) {
                case rapidxml::node_element:
                    Children(*child, Append(node, {child->name(), child->name_size()}));
                    break;
                case rapidxml::node_data:
                case rapidxml::node_cdata:
                    node.data().append(child->value(), child->value_size());
                    break;
                default:
                    break;
            }
        }
        // The layout a save puts between child elements would otherwise
        // grow the parent's value with every save and load.
        if (!node.empty()) Trim(node.data());
        allHeld_ = allHeld_ && XmlCanHold(node.data());
    }

    // Whether every value read is one that an XML document can hold.
    bool AllHeld() const { return allHeld_; }

private:
    // The tree copies what it is given; copying a ready child of the same
    // name spares building and freeing a new one for every element.
    pt::ptree& Append(pt::ptree& node, std::string_view name) {
        const auto ready = std::find_if(ready_.begin(), ready_.end(),
                                        [name](const pt::ptree::value_type& child) { return child.first == name; });
        if (ready != ready_.end()) return node.push_back(*ready)->second;
        if (ready_.size() < kMaxReadyNames) {
            ready_.emplace_back(std::string(name), pt::ptree());
            return node.push_back(ready_.back())->second;
        }
        return node.push_back(pt::ptree::value_type(std::string(name), pt::ptree()))->second;
    }

    std::vector<pt::ptree::value_type> ready_;
    bool allHeld_ = true;
};

}  // namespace

pt::ptree ReadXmlDocument(const std::string& text, const std::string& path) {
    // The parser writes into what it parses and reads up to the terminating
    // NUL, which the string holds. Its errors name the line as the tree
    // library's reader counts it, in what the parse left; a level too deep
    // names the line in the text as it was.
    std::string parsed = text;
    const auto line = [](const std::string& in, const char* where) {
        return 1 + static_cast<unsigned long>(std::count(static_cast<const char*>(in.data()), where, '\n'));
    };
    DepthCountedDocument document;
    try {
        document.parse<kCountedFlags>(parsed.data());
    } catch (const rapidxml::parse_error& error) {
        throw pt::xml_parser::xml_parser_error(error.what(), path, line(parsed, error.where<char>()));
    } catch (const NestedTooDeepAt& deep) {
        const char* where = text.data() + (deep.where - parsed.data());
        throw std::runtime_error(CannotLoad(path) + "line " + std::to_string(line(text, where)) + ": " +
                                 NestedTooDeep());
    }
    pt::ptree tree;
    TreeBuilder builder;
    builder.Children(document, tree);
    // The check walks the tree again only to name what it refuses.
    if (!builder.AllHeld()) CheckXmlText(tree, CannotLoad(path));
    return tree;
}

}  // namespace vexlo::platform
