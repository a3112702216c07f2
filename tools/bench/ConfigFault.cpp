/*
 * Traces a "No such node" message back to a configuration entry by reading the file again and
 * comparing its Controller entries with each other. CollectHolders first gathers the places where
 * entries keep the key, then Lacks finds the first entry that has such an element without the key.
 * ControllerLine searches the raw text for that entry, since the parsed tree holds no line
 * numbers. A message of another form or a file that cannot be parsed gives an empty string.
 */
#include "tools/bench/ConfigFault.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <exception>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace pt = boost::property_tree;

namespace {

// The paths, from a Controller entry, of the elements that hold the key.
void CollectHolders(const pt::ptree& node, const std::string& path, const std::string& key,
                    std::set<std::string>& holders) {
    for (const auto& [name, child] : node) {
        if (name == key) holders.insert(path);
        CollectHolders(child, path + "/" + name, key, holders);
    }
}

// Whether an element at a holder's path lacks the key: an entry written
// like the others but for the key.
bool Lacks(const pt::ptree& node, const std::string& path, const std::string& key,
           const std::set<std::string>& holders) {
    // Only elements that are present are compared: if one entry has the key in /Settings, another
    // whose Settings lacks it is a match, but one with no Settings at all is not.
    if (holders.count(path) != 0 && node.count(key) == 0) return true;
    for (const auto& [name, child] : node) {
        if (Lacks(child, path + "/" + name, key, holders)) return true;
    }
    return false;
}

// The line of the index-th (from 0) Controller element, outside comments; 0 when there is none.
int ControllerLine(const std::string& text, std::size_t index) {
    int line = 1;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n') ++line;
        if (text.compare(at, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", at);
            if (end == std::string::npos) return 0;
            // Newlines inside the comment still count, or later line numbers would be too low.
            for (; at < end; ++at) line += text[at] == '\n';
            continue;
        }
        // The same 11 characters also begin <Controllers>, so the character after them decides.
        if (text.compare(at, 11, "<Controller") != 0 || at + 11 >= text.size()) continue;
        const char next = text[at + 11];
        if (next != '>' && next != '/' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
        // Only openings that passed the test use up the index: with index 1 the first is skipped
        // and the second one's line returned.
        if (index-- == 0) return line;
    }
    return 0;
}

}  // namespace

std::string FaultyEntry(const std::string& path, const std::string& messages) {
    std::smatch match;
    static const std::regex missingKey(R"(No such node \(([^()]*)\))");
    if (!std::regex_search(messages, match, missingKey)) return {};
    const std::string key = match[1];
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    pt::ptree document;
    try {
        std::istringstream input(text.str());
        pt::read_xml(input, document, pt::xml_parser::no_comments);
    } catch (const std::exception&) {
        return {};
    }
    const auto controllers = document.get_child_optional("Config.Controllers");
    if (!controllers) return {};
    std::set<std::string> holders;
    for (const auto& [name, entry] : *controllers) {
        if (name == "Controller") CollectHolders(entry, "", key, holders);
    }
    // A key that no entry holds is missing from the first.
    if (holders.empty()) holders.insert("");
    // Counts Controller elements alone, as ControllerLine does, so that both mean the same entry.
    std::size_t index = 0;
    for (const auto& [name, entry] : *controllers) {
        if (name != "Controller") continue;
        if (Lacks(entry, "", key, holders)) {
            const int line = ControllerLine(text.str(), index);
            const std::string controller = "controller " + std::to_string(index + 1);
            return line > 0 ? ", line " + std::to_string(line) + " (" + controller + ")" : " (" + controller + ")";
        }
        ++index;
    }
    return {};
}
