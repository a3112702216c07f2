// "camera.cfg" from the input through the camera facade: a file that starts
// must save to a file that starts again with the channels and regions that
// ran, and a save of that reload must give the same bytes (what a first save
// normalises stays normalised). After a NUL byte, which no configuration
// file holds, the input lists region edits that the host makes between the
// start and the save.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camera/CameraDriverTable.h"
#include "camera/CameraImpl.h"
#include "common/ConfigKeys.h"
#include "common/ConfigUtils.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/RoundTripFinding.h"
#include "fuzz/ScratchFiles.h"

namespace {

// No camera is attached; every Module that names a driver gets an absent
// camera, so that Alphalas entries start too instead of failing to open.
CameraDriverTable AbsentCameras() {
    CameraDriverTable drivers = CameraDriverTable::Vendor();
    const CameraDriverTable::Constructor mightex = *drivers.For("Mightex");
    for (CameraDriverTable::Entry& entry : drivers.entries) entry.construct = mightex;
    return drivers;
}

int StartFrom(CameraImpl& camera, const std::string& path) {
    camera.SetConfigPath(path);
    return camera.Start();
}

// What a host does to the regions between a start and a save.
void EditRegions(CameraApi& camera, FuzzInput& edits) {
    for (int edit = 0; edit < 16 && !edits.Empty(); ++edit) {
        const int region = edits.Value<std::int8_t>();
        switch (edits.Byte() % 3) {
            case 0: {
                const int channel = edits.Value<std::int8_t>();
                const int start = edits.Value<std::int16_t>();
                camera.AddRegion(region, channel, start, edits.Value<std::int16_t>());
                break;
            }
            case 1:
                camera.RemoveRegion(region);
                break;
            default:
                camera.ClearRegions();
                break;
        }
    }
}

// What a host sees of the regions whose identifiers the edits can name
// (-128 to 127): the pixels of each.
struct Seen {
    int channels = 0;
    int identifiers = 0;
    std::map<int, std::vector<int>> regions;
};

Seen Look(CameraApi& camera) {
    Seen seen;
    camera.GetChannelCount(&seen.channels);
    camera.GetRegionCount(&seen.identifiers);
    for (int id = -128; id <= 127; ++id) {
        int width = 0;
        if (camera.GetRegionWidth(id, &width) != 0) continue;
        std::vector<int> indices(static_cast<std::size_t>(std::max(width, 0)));
        camera.GetRegionPixelIndices(id, indices.data());
        seen.regions.emplace(id, std::move(indices));
    }
    return seen;
}

// A file that started made one controller of each Controller entry, and each
// controller has one channel, whatever identifiers name it.
int ControllersIn(const std::string& path) {
    ConfigUtils& utils = *GetConfigUtils();
    const auto config = utils.ExtractConfig(utils.LoadTree(path));
    const auto controllers = config.get_child_optional(ConfigKeys::Controllers);
    return controllers ? static_cast<int>(controllers->size()) : 0;
}

std::string Describe(const Seen& seen) {
    std::string text =
        std::to_string(seen.channels) + " channels, " + std::to_string(seen.identifiers) + " region identifiers:";
    for (const auto& [id, indices] : seen.regions) {
        text += " " + std::to_string(id) + "=" +
                (indices.empty() ? std::string("[]")
                                 : std::to_string(indices.front()) + ".." + std::to_string(indices.back()));
    }
    return text;
}

// The save keeps every controller's channel, numbering them 1 on (so
// channels that shared an identifier come back apart, and identifiers that
// shared a channel come back as one), and writes each region once, under the
// smallest identifier that designates it unless that is negative; so the
// reload has one channel per controller that ran, no region that did not
// run, none with other pixels, and, when every identifier that ran is one
// looked at, each region under its smallest identifier.
const char* Lost(const Seen& ran, int controllers, const Seen& reloaded) {
    if (reloaded.channels != controllers) return "the reload does not have one channel per controller that ran";
    for (const auto& [id, indices] : reloaded.regions) {
        const auto before = ran.regions.find(id);
        if (before == ran.regions.end()) return "the reload has a region that did not run";
        if (before->second != indices) return "a region has other pixels after the reload";
    }
    if (ran.identifiers != static_cast<int>(ran.regions.size())) return nullptr;
    for (auto region = ran.regions.begin(); region != ran.regions.end(); ++region) {
        if (region->first < 0 || reloaded.regions.contains(region->first)) continue;
        const bool alias =
            std::any_of(ran.regions.begin(), region, [&](const auto& other) { return other.second == region->second; });
        if (!alias) return "a region that ran is gone after the reload";
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFiles files;
    const auto fileSize = static_cast<std::size_t>(std::find(data, data + size, std::uint8_t{0}) - data);
    FuzzInput edits(data + fileSize, size - fileSize);
    edits.Byte();  // the NUL
    const std::string given = files.Write("given.cfg", data, fileSize);
    const std::string saved = files.Path("saved.cfg");
    const std::string resaved = files.Path("resaved.cfg");

    CameraImpl first(GetConfigUtils(), AbsentCameras());
    if (StartFrom(first, given) != 0) return 0;
    EditRegions(first, edits);
    first.SaveConfigAs(saved);
    const Seen ran = Look(first);

    CameraImpl second(GetConfigUtils(), AbsentCameras());
    if (StartFrom(second, saved) != 0) {
        RoundTripFinding("a saved file does not start again", ScratchFiles::Read(given), ScratchFiles::Read(saved));
    }
    const Seen reloaded = Look(second);
    if (const char* lost = Lost(ran, ControllersIn(given), reloaded)) {
        RoundTripFinding(lost, Describe(ran) + "\n" + ScratchFiles::Read(given),
                         Describe(reloaded) + "\n" + ScratchFiles::Read(saved));
    }
    second.SaveConfigAs(resaved);
    const std::string once = ScratchFiles::Read(saved);
    const std::string twice = ScratchFiles::Read(resaved);
    if (once != twice) RoundTripFinding("the save of a reload differs from the save it reloaded", once, twice);
    return 0;
}
