// Configuration files from the input, loaded through the library, against
// the tree library's own XML reader: every file the load reads must give
// the same tree, every file it refuses as malformed the same message and
// line, and a value the load refuses must be one the reader would have let
// into the tree. Documents nested too deep for the reader are left out.
#include <boost/property_tree/xml_parser.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "common/ConfigUtils.h"
#include "common/testing/TreeLibraryXml.h"
#include "fuzz/RoundTripFinding.h"
#include "fuzz/ScratchFiles.h"
#include "platform/VexloDeviceCommon/files/ConfigFileErrors.h"
#include "platform/VexloDeviceCommon/files/XmlNesting.h"
#include "platform/VexloDeviceCommon/files/XmlTextCheck.h"

namespace pt = boost::property_tree;

namespace {

// The tree, or the message and line of the failure.
struct Outcome {
    std::optional<pt::ptree> tree;
    std::string failure;
};

std::string Failure(const pt::xml_parser_error& error) {
    return error.message() + " at line " + std::to_string(error.line());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFiles files;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (vexlo::platform::LineNestedTooDeep(text) != 0) return 0;
    const std::string path = files.Write("given.cfg", data, size);

    Outcome expected;
    try {
        expected.tree = vexlo::test::ReadByTheTreeLibrary(text);
        vexlo::platform::CheckXmlText(*expected.tree, vexlo::platform::CannotLoad(path));
    } catch (const pt::xml_parser_error& error) {
        expected.failure = Failure(error);
        expected.tree.reset();
    } catch (const std::runtime_error& error) {
        expected.failure = error.what();
        expected.tree.reset();
    }

    Outcome loaded;
    try {
        loaded.tree = GetConfigUtils()->LoadTree(path);
    } catch (const pt::xml_parser_error& error) {
        loaded.failure = Failure(error);
    } catch (const std::runtime_error& error) {
        loaded.failure = error.what();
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
