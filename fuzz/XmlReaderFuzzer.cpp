// Configuration files from the input, loaded through the library, against
// the tree library's own XML reader: every file the load reads must give
// the same tree, every file it refuses as malformed the same message and
// line, and a value the load refuses must be one the reader would have let
// into the tree. A file refused as nested too deep must be one that the
// reader reads deeper than the limit, or refuses at that line or later.
#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ConfigUtils.h"
#include "common/testing/TreeLibraryXml.h"
#include "fuzz/RoundTripFinding.h"
#include "fuzz/ScratchFiles.h"
#include "platform/VexloDeviceCommon/ConfigFileErrors.h"
#include "platform/VexloDeviceCommon/XmlNesting.h"
#include "platform/VexloDeviceCommon/XmlTextCheck.h"

namespace pt = boost::property_tree;

namespace {

// The tree, or the message of the failure.
struct Outcome {
    std::optional<pt::ptree> tree;
    std::string failure;
};

Outcome Failed(const pt::xml_parser_error& error) {
    return {std::nullopt, error.message() + " at line " + std::to_string(error.line())};
}

// How many levels of elements the tree holds below its root.
std::size_t Depth(const pt::ptree& node) {
    std::size_t deepest = 0;
    for (const auto& child : node) deepest = std::max(deepest, 1 + Depth(child.second));
    return deepest;
}

// The line a load names when it refuses a file of path as nested too deep,
// or 0 for any other failure.
unsigned long LineRefusedAsTooDeep(const std::string& failure, const std::string& path) {
    const std::string start = vexlo::platform::CannotLoad(path) + "line ";
    const std::string end = ": " + vexlo::platform::NestedTooDeep();
    if (!failure.starts_with(start) || !failure.ends_with(end)) return 0;
    return std::stoul(failure.substr(start.size(), failure.size() - start.size() - end.size()));
}

// The line of text, as given, at which the reader's parser stops on it.
// The reader names the line in what the parse wrote into its copy, which
// can hold fewer or more line ends before that point.
unsigned long LineWhereTheParseStops(const std::string& text) {
    namespace rapidxml = boost::property_tree::detail::rapidxml;
    std::vector<char> parsed(text.begin(), text.end());
    parsed.push_back('\0');
    rapidxml::xml_document<char> document;
    try {
        document.parse<0>(parsed.data());
        return 0;
    } catch (const rapidxml::parse_error& error) {
        const auto offset = static_cast<std::ptrdiff_t>(error.where<char>() - parsed.data());
        return 1 + static_cast<unsigned long>(std::count(text.begin(), text.begin() + offset, '\n'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFiles files;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = files.Write("given.cfg", data, size);

    Outcome expected;
    std::optional<std::size_t> readDepth;  // when the reader read a tree
    try {
        expected.tree = vexlo::test::ReadByTheTreeLibrary(text);
        readDepth = Depth(*expected.tree);
        vexlo::platform::CheckXmlText(*expected.tree, vexlo::platform::CannotLoad(path));
    } catch (const pt::xml_parser_error& error) {
        expected = Failed(error);
    } catch (const std::runtime_error& error) {
        expected = {std::nullopt, error.what()};
    }

    Outcome loaded;
    try {
        loaded.tree = GetConfigUtils()->LoadTree(path);
    } catch (const pt::xml_parser_error& error) {
        loaded = Failed(error);
    } catch (const std::runtime_error& error) {
        loaded = {std::nullopt, error.what()};
    }

    // The load stops at the first element too deep; the reader reads on.
    if (const unsigned long line = LineRefusedAsTooDeep(loaded.failure, path)) {
        const bool readerAgrees =
            readDepth ? *readDepth > vexlo::platform::kMaxXmlDepth : LineWhereTheParseStops(text) >= line;
        if (!readerAgrees) {
            RoundTripFinding("the load refuses as too deep what the tree library's reader does not read so deep", text,
                             "load: " + loaded.failure + "\nreader: " + expected.failure);
        }
        return 0;
    }
    if (readDepth && *readDepth > vexlo::platform::kMaxXmlDepth) {
        RoundTripFinding("the load does not refuse a file nested deeper than the limit", text,
                         "load: " + loaded.failure);
    }
    if (loaded.failure != expected.failure) {
        RoundTripFinding("the load fails otherwise than the tree library's reader", text,
                         "load: " + loaded.failure + "\nreader: " + expected.failure);
    }
    if (loaded.tree && expected.tree && *loaded.tree != *expected.tree) {
        RoundTripFinding("the load reads another tree than the tree library's reader", text, "");
    }
    return 0;
}
