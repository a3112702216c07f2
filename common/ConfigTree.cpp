#include "common/ConfigTree.h"

#include <boost/property_tree/exceptions.hpp>
#include <charconv>
#include <iterator>
#include <limits>
#include <string_view>

namespace ConfigTreeAccess {

// Every key is one path element, so the child is found by its key alone,
// without the tree library's path walk; a miss raises its error all the same.
// The nodes asked hold a handful of children: walking them in order, without
// making a string of the key, costs less than the tree's index.
const ConfigTree& Child(const ConfigTree& node, const char* key) {
    const std::string_view wanted(key);
    for (const auto& [name, child] : node) {
        if (name == wanted) return child;
    }
    throw boost::property_tree::ptree_bad_path("No such node", ConfigTree::path_type(key));
}

std::string Text(const ConfigTree& node, const char* key) { return Child(node, key).data(); }

// The tree library names the type in its own messages by its mangled name;
// the messages here name it as users write it. Plain decimal digits with an
// optional minus, as every saved file has them, convert without a stream;
// any other text (blanks, a plus, an overflow) goes through the tree
// library's stream, which decides as it always has.
int Integer(const ConfigTree& node, const char* key) {
    const ConfigTree& child = Child(node, key);
    const std::string& text = child.data();
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc() && stop == end) return value;
    if (auto converted = child.get_value_optional<int>()) return *converted;
    throw boost::property_tree::ptree_bad_data("conversion of data to type \"int\" failed", text);
}

void PutText(ConfigTree& node, const char* key, const std::string& value) {
    if (const auto found = node.find(key); found != node.not_found()) {
        found->second.data() = value;
    } else {
        node.push_back(ConfigTree::value_type(key, ConfigTree(value)));
    }
}

namespace {

// Decimal digits, as the stream would write them in the classic locale.
template <class Put>
void WithDigits(int value, Put put) {
    char digits[std::numeric_limits<int>::digits10 + 3];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
    put(std::string(digits, end));
}

}  // namespace

void PutInteger(ConfigTree& node, const char* key, int value) {
    WithDigits(value, [&](const std::string& text) { PutText(node, key, text); });
}

ConfigTree& AppendChild(ConfigTree& node, const char* key) {
    return node.push_back(ConfigTree::value_type(key, ConfigTree()))->second;
}

ReadyChild MakeReadyChild(const char* key) { return {key, ConfigTree()}; }

ConfigTree& AppendChild(ConfigTree& node, const ReadyChild& ready) { return node.push_back(ready)->second; }

void AppendText(ConfigTree& node, const ReadyChild& ready, const std::string& value) {
    AppendChild(node, ready).data() = value;
}

void AppendInteger(ConfigTree& node, const ReadyChild& ready, int value) {
    WithDigits(value, [&](const std::string& text) { AppendText(node, ready, text); });
}

}  // namespace ConfigTreeAccess
