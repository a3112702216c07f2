#include "platform/VexloDeviceCommon/files/XmlDocumentWriter.h"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/VexloDeviceCommon/files/XmlNesting.h"
#include "platform/VexloDeviceCommon/files/XmlTextCheck.h"

namespace vexlo::platform {
namespace {

namespace pt = boost::property_tree;

// Keys as strings, so that comparing and finding them builds none.
const std::string kAttributes = "<xmlattr>";
const std::string kComment = "<xmlcomment>";
const std::string kText = "<xmltext>";
constexpr int kIndent = 2;
// A piece is handed on once it holds this much, at the end of a line; a
// line rarely outgrows the rest of the room.
constexpr std::size_t kPieceRoom = 64 * 1024;
constexpr std::size_t kPieceFull = kPieceRoom - 1024;

// What a value's bytes ask of the writer, a bit each, so that one look at
// each byte decides how most values are written and checked.
constexpr unsigned char kNotBlank = 1;
constexpr unsigned char kEntity = 2;
// A byte that may start a character XmlCanHold refuses: a control character
// other than tab, line feed and carriage return, or the lead byte of a
// surrogate (ED) or of U+FFFE and U+FFFF (EF).
constexpr unsigned char kSuspect = 4;
constexpr std::array<unsigned char, 256> kByteClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned char& c : classes) c = kNotBlank;
    classes[' '] = 0;
    for (const char c : {'<', '>', '&', '"', '\''}) classes[static_cast<unsigned char>(c)] |= kEntity;
    for (int c = 0; c < 0x20; ++c) {
        if (c != '\t' && c != '\n' && c != '\r') classes[static_cast<std::size_t>(c)] |= kSuspect;
    }
    classes[0xED] |= kSuspect;
    classes[0xEF] |= kSuspect;
    return classes;
}();

unsigned char ClassesOf(const std::string& text) {
    unsigned char classes = 0;
    for (const char c : text) classes |= kByteClasses[static_cast<unsigned char>(c)];
    return classes;
}

bool Held(const std::string& text, unsigned char classes) { return (classes & kSuspect) == 0 || XmlCanHold(text); }

class DocumentWriter {
public:
    explicit DocumentWriter(XmlText& out) : result_(out) { out_.reserve(kPieceRoom); }

    void Declaration() { out_ += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"; }

    // Hands on the last piece, however full.
    void Finish() {
        result_.size += out_.size();
        result_.pieces.push_back(std::move(out_));
    }

    // depth -1 is the document node, which has no tag of its own. The walk
    // that writes checks as it goes, so that a save walks the tree once.
    void Element(const std::string& key, const pt::ptree& node, int depth) {
        if (!Checked(node, static_cast<std::size_t>(depth + 1))) return;
        // Most elements hold a value and nothing else: written as one line.
        if (node.empty() && depth >= 0) {
            const std::string& value = node.data();
            const std::size_t indent = static_cast<std::size_t>(depth) * kIndent;
            if (value.empty()) {
                char* at = Extend(indent + key.size() + 4);
                at = Blanks(at, indent);
                *at++ = '<';
                at = Copy(at, key);
                Copy(at, "/>\n");
            } else if ((classes_ & (kEntity | kSuspect)) == 0 && (classes_ & kNotBlank) != 0) {
                char* at = Extend(indent + 2 * key.size() + value.size() + 6);
                at = Blanks(at, indent);
                *at++ = '<';
                at = Copy(at, key);
                *at++ = '>';
                at = Copy(at, value);
                at = Copy(at, "</");
                at = Copy(at, key);
                Copy(at, ">\n");
            } else {
                Indent(depth);
                out_ += '<';
                out_ += key;
                out_ += '>';
                Escaped(value);
                out_ += "</";
                out_ += key;
                out_ += ">\n";
            }
            NewPieceIfFull();
            return;
        }
        bool hasElements = false;
        bool attributesOnly = node.data().empty();
        for (const auto& [childKey, child] : node) {
            if (childKey == kAttributes) continue;
            attributesOnly = false;
            if (childKey != kText) {
                hasElements = true;
                break;
            }
        }
        if (node.data().empty() && node.empty()) {
            if (depth >= 0) {
                Indent(depth);
                out_ += '<';
                out_ += key;
                out_ += "/>\n";
            }
            return;
        }
        if (depth >= 0) {
            Indent(depth);
            out_ += '<';
            out_ += key;
            if (const auto attributes = node.find(kAttributes); attributes != node.not_found()) {
                for (const auto& [name, value] : attributes->second) {
                    out_ += ' ';
                    out_ += name;
                    out_ += "=\"";
                    Escaped(value.data());
                    out_ += '"';
                }
            }
            out_ += attributesOnly ? "/>\n" : hasElements ? ">\n" : ">";
        }
        if (!node.data().empty()) Text(node.data(), depth + 1, hasElements);
        for (const auto& [childKey, child] : node) {
            if (childKey == kAttributes || childKey == kComment || childKey == kText) {
                // Written from their values alone, checked whole.
                if (!CheckedWhole(child, static_cast<std::size_t>(depth + 2))) return;
            }
            if (childKey == kAttributes) continue;
            if (childKey == kComment) {
                Indent(depth + 1);
                out_ += "<!--";
                out_ += child.data();
                out_ += "-->\n";
            } else if (childKey == kText) {
                Text(child.data(), depth + 1, hasElements);
            } else {
                Element(childKey, child, depth + 1);
                if (result_.nestedTooDeep) return;
            }
        }
        if (depth >= 0 && !attributesOnly) {
            if (hasElements) Indent(depth);
            out_ += "</";
            out_ += key;
            out_ += ">\n";
        }
        NewPieceIfFull();
    }

private:
    void NewPieceIfFull() {
        if (out_.size() < kPieceFull) return;
        Finish();
        out_ = std::string();
        out_.reserve(kPieceRoom);
    }

    // Notes whether node's value can be held and returns true, or stops the
    // walk at a node nested too deep (depth counted from the document node).
    bool Checked(const pt::ptree& node, std::size_t depth) {
        if (depth > kMaxXmlDepth) {
            result_.nestedTooDeep = true;
            return false;
        }
        classes_ = ClassesOf(node.data());
        result_.valuesHeld = result_.valuesHeld && Held(node.data(), classes_);
        return true;
    }

    // n more bytes at the end of the piece, to be written at the pointer.
    char* Extend(std::size_t n) {
        const std::size_t at = out_.size();
        out_.resize(at + n);
        return out_.data() + at;
    }
    static char* Blanks(char* at, std::size_t n) { return static_cast<char*>(std::memset(at, ' ', n)) + n; }
    static char* Copy(char* at, std::string_view text) {
        return static_cast<char*>(std::memcpy(at, text.data(), text.size())) + text.size();
    }

    bool CheckedWhole(const pt::ptree& node, std::size_t depth) {
        if (!Checked(node, depth)) return false;
        for (const auto& child : node) {
            if (!CheckedWhole(child.second, depth + 1)) return false;
        }
        return true;
    }

    void Indent(int depth) { out_.append(static_cast<std::size_t>(depth) * kIndent, ' '); }

    void Text(const std::string& text, int depth, bool ownLine) {
        if (ownLine) Indent(depth);
        Escaped(text);
        if (ownLine) out_ += '\n';
    }

    void Escaped(const std::string& text) {
        if (text.empty()) return;
        if (text.find_first_not_of(' ') == std::string::npos) {
            out_ += "&#32;";
            out_.append(text.size() - 1, ' ');
            return;
        }
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char* entity = Entity(text[i]);
            if (entity == nullptr) continue;
            out_.append(text, plain, i - plain);
            out_ += entity;
            plain = i + 1;
        }
        out_.append(text, plain);
    }

    static const char* Entity(char c) {
        switch (c) {
            case '<':
                return "&lt;";
            case '>':
                return "&gt;";
            case '&':
                return "&amp;";
            case '"':
                return "&quot;";
            case '\'':
                return "&apos;";
            default:
                return nullptr;
        }
    }

    std::string out_;            // the piece being written
    unsigned char classes_ = 0;  // of the value Checked last
    XmlText& result_;
};

}  // namespace

XmlText WriteXmlDocument(const pt::ptree& document) {
    XmlText out;
    DocumentWriter writer(out);
    writer.Declaration();
    writer.Element({}, document, -1);
    writer.Finish();
    return out;
}

}  // namespace vexlo::platform
