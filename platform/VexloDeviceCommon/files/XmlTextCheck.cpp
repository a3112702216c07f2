#include "platform/VexloDeviceCommon/files/XmlTextCheck.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vexlo::platform {
namespace {

// The first character of text that XML 1.0 cannot hold, as its code point.
std::optional<unsigned> ForbiddenCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return byte;
        if (i + 2 >= text.size()) continue;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        const auto third = static_cast<unsigned char>(text[i + 2]);
        const bool continued = (third & 0xC0) == 0x80;
        // ED A0..BF xx encodes U+D800 to U+DFFF.
        if (byte == 0xED && second >= 0xA0 && second <= 0xBF && continued) {
            return 0xD000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
        }
        // EF BF BE and EF BF BF encode U+FFFE and U+FFFF.
        if (byte == 0xEF && second == 0xBF && (third == 0xBE || third == 0xBF)) {
            return third == 0xBE ? 0xFFFEu : 0xFFFFu;
        }
    }
    return std::nullopt;
}

// keys holds the keys from the root down to node; they are joined only for
// the message, so that a check of a good tree builds no string.
void Check(const boost::property_tree::ptree& node, std::vector<const std::string*>& keys, const std::string& context) {
    if (const auto character = ForbiddenCharacter(node.data())) {
        std::string names;
        for (const std::string* key : keys) names += (names.empty() ? "" : ".") + *key;
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", *character);
        throw std::runtime_error(context +
                                 (names.empty() ? std::string("the document's text") : "the value of " + names) +
                                 " holds the character " + code + ", which an XML document cannot hold");
    }
    for (const auto& [key, child] : node) {
        keys.push_back(&key);
        Check(child, keys, context);
        keys.pop_back();
    }
}

}  // namespace

bool XmlCanHold(std::string_view text) { return !ForbiddenCharacter(text); }

void CheckXmlText(const boost::property_tree::ptree& tree, const std::string& context) {
    std::vector<const std::string*> keys;
    Check(tree, keys, context);
}

}  // namespace vexlo::platform
