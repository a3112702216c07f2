#include "common/ConfigTree.h"

#include <boost/property_tree/exceptions.hpp>

namespace ConfigTreeAccess {

const ConfigTree& Child(const ConfigTree& node, const char* key) { return node.get_child(key); }

std::string Text(const ConfigTree& node, const char* key) { return Child(node, key).data(); }

// The tree library names the type in its own messages by its mangled name;
// the messages here name it as users write it.
int Integer(const ConfigTree& node, const char* key) {
    const ConfigTree& child = Child(node, key);
    if (auto value = child.get_value_optional<int>()) return *value;
    throw boost::property_tree::ptree_bad_data("conversion of data to type \"int\" failed", child.data());
}

void PutText(ConfigTree& node, const char* key, const std::string& value) { node.put(key, value); }

void PutInteger(ConfigTree& node, const char* key, int value) {
    try {
        node.put(key, value);
    } catch (const boost::property_tree::ptree_bad_data&) {
        throw boost::property_tree::ptree_bad_data("conversion of type \"int\" to data failed", value);
    }
}

ConfigTree& AppendChild(ConfigTree& node, const char* key) {
    return node.push_back(ConfigTree::value_type(key, ConfigTree()))->second;
}

}  // namespace ConfigTreeAccess
