#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

// The configuration tree and the only ways the plug-ins touch it. Every key
// is a single path element.
using ConfigTree = boost::property_tree::ptree;

namespace ConfigTreeAccess {

// The first child under key, in the node's order; raises the tree library's path error
// ("No such node (key)") when there is none.
const ConfigTree& Child(const ConfigTree& node, const char* key);

// The value of Child(node, key), exactly as stored.
std::string Text(const ConfigTree& node, const char* key);

// The value of Child(node, key) as an int: optional blanks, an optional sign,
// decimal digits, optional blanks, under the global locale. Anything else
// raises the data error "conversion of data to type \"int\" failed".
int Integer(const ConfigTree& node, const char* key);

// Set the value of the first child under key, appending the child if absent.
void PutText(ConfigTree& node, const char* key, const std::string& value);
void PutInteger(ConfigTree& node, const char* key, int value);

// Append an empty child under key, even if the key is present, and return it
// to be filled in place.
ConfigTree& AppendChild(ConfigTree& node, const char* key);

// An empty child under its key, made once and copied into every node that
// gets one: the tree type cannot move, so appending a child built for the
// call copies it and frees it again. Writers building a fresh node keep one
// per key and append with the calls below, which look for nothing.
using ReadyChild = ConfigTree::value_type;
ReadyChild MakeReadyChild(const char* key);
ConfigTree& AppendChild(ConfigTree& node, const ReadyChild& ready);
// A new child with the value, present or not (fresh nodes have none).
void AppendText(ConfigTree& node, const ReadyChild& ready, const std::string& value);
void AppendInteger(ConfigTree& node, const ReadyChild& ready, int value);

}  // namespace ConfigTreeAccess
