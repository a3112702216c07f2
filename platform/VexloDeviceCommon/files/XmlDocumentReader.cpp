#include "platform/VexloDeviceCommon/files/XmlDocumentReader.h"

#include <algorithm>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <boost/property_tree/detail/xml_parser_error.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/VexloDeviceCommon/files/ConfigFileErrors.h"
#include "platform/VexloDeviceCommon/files/XmlNesting.h"
#include "platform/VexloDeviceCommon/files/XmlTextCheck.h"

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

// Grows the tree as a read meets elements and text, whichever way it reads.
class TreeFiller {
public:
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

    // Once all of a node's content is in.
    void Finish(pt::ptree& node) {
        // The layout a save puts between child elements would otherwise
        // grow the parent's value with every save and load.
        if (!node.empty()) Trim(node.data());
        allHeld_ = allHeld_ && XmlCanHold(node.data());
    }

    // Whether every value read is one that an XML document can hold.
    bool AllHeld() const { return allHeld_; }

private:
    std::vector<pt::ptree::value_type> ready_;
    bool allHeld_ = true;
};

// The tree of the parser's document: every element a child under its name,
// its text and CDATA sections joined into its value.
void CopyChildren(const rapidxml::xml_node<char>& element, pt::ptree& node, TreeFiller& filler) {
    for (const rapidxml::xml_node<char>* child = element.first_node(); child != nullptr;
         child = child->next_sibling()) {
        switch (child->type()) {
            case rapidxml::node_element:
                CopyChildren(*child, filler.Append(node, {child->name(), child->name_size()}), filler);
                break;
            case rapidxml::node_data:
            case rapidxml::node_cdata:
                node.data().append(child->value(), child->value_size());
                break;
            default:
                break;
        }
    }
    filler.Finish(node);
}

// Reads a document straight into the tree, as the parser reads it under the
// default flags, for what configuration files hold: elements without
// attributes, text, the five named entities, comments, the declaration and
// processing instructions. On anything else, or anything malformed, it
// gives up and the parser reads the text instead, which then names the
// error; characters are classed by the parser's own tables.
class DirectReader {
public:
    DirectReader(const std::string& text, TreeFiller& filler) : at_(text.c_str()), filler_(filler) {}

    // Whether the whole document was read into tree.
    bool Document(pt::ptree& tree) {
        if (Starts("\xEF\xBB\xBF")) at_ += 3;
        for (;;) {
            SkipBlanks();
            // The parser reads up to the first NUL.
            if (*at_ == '\0') break;
            if (*at_ != '<') return false;
            ++at_;
            if (!Markup(tree, 0)) return false;
        }
        filler_.Finish(tree);
        return true;
    }

private:
    using Table = rapidxml::internal::lookup_tables<0>;

    static bool Blank(char c) { return Table::lookup_whitespace[static_cast<unsigned char>(c)] != 0; }
    static bool NameCharacter(char c) { return Table::lookup_node_name[static_cast<unsigned char>(c)] != 0; }
    static bool AttributeNameCharacter(char c) {
        return Table::lookup_attribute_name[static_cast<unsigned char>(c)] != 0;
    }

    // Compared up to the first difference, so never beyond the text's NUL.
    bool Starts(std::string_view prefix) const {
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (at_[i] != prefix[i]) return false;
        }
        return true;
    }
    void SkipBlanks() {
        while (Blank(*at_)) ++at_;
    }

    // Past end, when it comes before the next NUL.
    bool SkipPast(std::string_view end) {
        for (; *at_ != '\0'; ++at_) {
            if (Starts(end)) {
                at_ += end.size();
                return true;
            }
        }
        return false;
    }

    // What follows a '<' that opens no closing tag, within node.
    bool Markup(pt::ptree& node, std::size_t depth) {
        // A declaration or processing instruction: the parser looks for its end after the '?'.
        if (*at_ == '?') {
            ++at_;
            return SkipPast("?>");
        }
        if (*at_ == '!') {
            if (!Starts("!--")) return false;
            at_ += 3;
            return SkipPast("-->");
        }
        return Element(node, depth + 1);
    }

    bool Element(pt::ptree& parent, std::size_t depth) {
        if (depth > kMaxXmlDepth) return false;
        const char* name = at_;
        while (NameCharacter(*at_)) ++at_;
        if (at_ == name) return false;
        const std::string_view key(name, static_cast<std::size_t>(at_ - name));
        SkipBlanks();
        if (AttributeNameCharacter(*at_)) return false;
        if (*at_ == '/') {
            if (at_[1] != '>') return false;
            at_ += 2;
            filler_.Finish(filler_.Append(parent, key));
            return true;
        }
        if (*at_ != '>') return false;
        ++at_;
        return Content(filler_.Append(parent, key), depth);
    }

    // Up to and with the closing tag, whatever name it gives.
    bool Content(pt::ptree& node, std::size_t depth) {
        for (;;) {
            if (*at_ == '\0') return false;
            if (*at_ != '<') {
                if (!Text(node.data())) return false;
                continue;
            }
            ++at_;
            if (*at_ != '/') {
                if (!Markup(node, depth)) return false;
                continue;
            }
            ++at_;
            while (NameCharacter(*at_)) ++at_;
            SkipBlanks();
            if (*at_ != '>') return false;
            ++at_;
            filler_.Finish(node);
            return true;
        }
    }

    // Text up to the next '<', its named entities replaced.
    bool Text(std::string& value) {
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&gt;", '>'}, {"&lt;", '<'}};
        const char* run = at_;
        for (; *at_ != '<'; ++at_) {
            if (*at_ == '\0') return false;
            if (*at_ != '&') continue;
            // Character references are left to the parser.
            if (at_[1] == '#') return false;
            for (const auto& [entity, character] : kEntities) {
                if (!Starts(entity)) continue;
                value.append(run, at_).push_back(character);
                at_ += entity.size() - 1;
                run = at_ + 1;
                break;
            }
        }
        value.append(run, at_);
        return true;
    }

    const char* at_;
    TreeFiller& filler_;
};

}  // namespace

namespace {

// The parser's reading of text, for documents the direct reader gives up on.
void ReadParsed(const std::string& text, const std::string& path, pt::ptree& tree, TreeFiller& filler) {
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
    CopyChildren(document, tree, filler);
}

}  // namespace

pt::ptree ReadXmlDocument(const std::string& text, const std::string& path) {
    pt::ptree tree;
    TreeFiller filler;
    if (!DirectReader(text, filler).Document(tree)) {
        tree.clear();
        filler = TreeFiller();
        ReadParsed(text, path, tree, filler);
    }
    // The check walks the tree again only to name what it refuses.
    if (!filler.AllHeld()) CheckXmlText(tree, CannotLoad(path));
    return tree;
}

}  // namespace vexlo::platform
