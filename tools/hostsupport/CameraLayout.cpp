/*
 * Learns which channels and regions the camera plug-in runs with by having it export its
 * configuration and reading the file back. ReadLayout lets the plug-in save into a ScratchFolder,
 * parses the XML and hands the tree to FromDocument, which makes one ChannelLayout for each
 * Sensor. The file is gone again when ReadLayout returns or throws.
 */
#include "tools/hostsupport/CameraLayout.h"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "camera/CameraConfigKeys.h"
#include "common/ConfigKeys.h"
#include "tools/hostsupport/Failure.h"
#include "vexlo/CameraApi.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {

// A folder of our own for the exported file, gone when the object is.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "vexlo-bench-XXXXXX").string();
        // mkdtemp writes the real name over the six X characters in place, so pattern holds the
        // folder's path afterwards. After a failure the destructor does not run, and there is no
        // folder to remove.
        if (::mkdtemp(pattern.data()) == nullptr) throw Failure("cannot create a temporary folder in " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        // The overload with an error code keeps the destructor from throwing on a failed removal.
        std::error_code error;
        fs::remove_all(path_, error);
    }
    // A copy would remove the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::vector<ChannelLayout> FromDocument(const pt::ptree& document) {
    std::vector<ChannelLayout> layout;
    const pt::ptree& controllers = document.get_child(ConfigKeys::Config).get_child(ConfigKeys::Controllers);
    for (const auto& [key, controller] : controllers) {
        if (key != ConfigKeys::Controller) continue;
        const auto sensors = controller.get_child_optional(ConfigKeys::Sensors);
        // A controller without Sensors adds no channel, while a missing Config, Controllers or
        // ChannelId throws and ends up as the Failure of ReadLayout.
        if (!sensors) continue;
        for (const auto& [sensorKey, sensor] : *sensors) {
            if (sensorKey != ConfigKeys::Sensor) continue;
            ChannelLayout channel;
            channel.channel = sensor.get<int>(CameraConfigKeys::ChannelId);
            channel.module = controller.get<std::string>(ConfigKeys::Module, "");
            channel.connection = controller.get<std::string>(ConfigKeys::Connection, "");
            // A sensor without Regions is still listed, with empty cells, and Holds is then false
            // for every cell.
            if (const auto regions = sensor.get_child_optional(CameraConfigKeys::Regions)) {
                for (const auto& [regionKey, region] : *regions) {
                    if (regionKey == CameraConfigKeys::Region) {
                        channel.cells.push_back({region.get<int>(CameraConfigKeys::CellId),
                                                 region.get<int>(CameraConfigKeys::StartIndex),
                                                 region.get<int>(CameraConfigKeys::StopIndex)});
                    }
                }
            }
            layout.push_back(std::move(channel));
        }
    }
    return layout;
}

}  // namespace

bool ChannelLayout::Holds(int cell) const {
    return std::any_of(cells.begin(), cells.end(), [cell](const CellLayout& entry) { return entry.cell == cell; });
}

std::vector<ChannelLayout> ReadLayout(CameraApi& camera) {
    // Declared outside the try, so the folder outlives both the export and the parsing.
    ScratchFolder folder;
    const fs::path file = folder.Path() / "running.cfg";
    try {
        camera.SaveConfigAs(file.string());
        pt::ptree document;
        pt::read_xml(file.string(), document, pt::xml_parser::no_comments);
        return FromDocument(document);
    } catch (const std::exception& error) {
        throw Failure("cannot read the camera plug-in's running configuration: " + OneLine(error.what()));
    }
}
