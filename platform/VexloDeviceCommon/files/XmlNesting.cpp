/*
 * Measures element nesting in raw XML text with a loop and a counter, so deep input costs no
 * stack. The scan goes from one '<' to the next, and the kind of markup there picks the helper
 * that finds its end. Scanning resumes after that end, so a '<' inside a comment or quoted value
 * is not taken for a tag. Tag names are not matched.
 */
#include "platform/VexloDeviceCommon/files/XmlNesting.h"

#include <algorithm>

namespace vexlo::platform {
namespace {

constexpr std::size_t kEnd = std::string_view::npos;

// The position just after the first closing after from, or kEnd.
std::size_t After(std::string_view text, std::size_t from, std::string_view closing) {
    const std::size_t found = text.find(closing, from);
    return found == kEnd ? kEnd : found + closing.size();
}

// Just after the '>' that ends the markup opened at from, outside quotes and,
// for a document type, outside its bracketed internal subset; or kEnd.
std::size_t AfterMarkup(std::string_view text, std::size_t from, bool brackets) {
    // Most tags hold no quote: the first '>' ends them.
    if (!brackets) {
        const std::size_t close = text.find('>', from);
        if (close == kEnd) return kEnd;
        const std::string_view inside = text.substr(from, close - from);
        // In <a b="x>y"> the first '>' follows an open quote, so the scan below must decide.
        if (inside.find('"') == kEnd && inside.find('\'') == kEnd) return close + 1;
    }
    char quote = 0;
    int open = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (brackets && c == '[') {
            ++open;
        } else if (brackets && c == ']') {
            --open;
        } else if (c == '>' && open <= 0) {
            // In <!DOCTYPE a [<!ELEMENT b ANY>]> the inner '>' is passed at open 1; the last one
            // ends the markup.
            return i + 1;
        }
    }
    return kEnd;
}

}  // namespace

std::size_t LineNestedTooDeep(std::string_view text) {
    std::size_t depth = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != kEnd) {
        const std::string_view rest = text.substr(i);
        std::size_t next = kEnd;
        // The longer openings come before "<!", which would match them too.
        if (rest.starts_with("<!--")) {
            next = After(text, i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = After(text, i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = After(text, i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            next = AfterMarkup(text, i + 2, true);
        } else if (rest.starts_with("</")) {
            next = AfterMarkup(text, i + 2, false);
            // A stray closing tag at depth 0 must not wrap the unsigned count.
            if (depth > 0) --depth;
        } else {
            next = AfterMarkup(text, i + 1, false);
            // <a/> has no closing tag to lower the count again, so it must not raise it.
            const bool empty = next != kEnd && text[next - 2] == '/';
            if (next != kEnd && !empty && ++depth > kMaxXmlDepth) {
                return 1 +
                       static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(i), '\n'));
            }
        }
        if (next == kEnd) return 0;
        i = next;
    }
    return 0;
}

}  // namespace vexlo::platform
