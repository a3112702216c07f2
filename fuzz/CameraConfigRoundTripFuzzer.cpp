// "camera.cfg" from the input through the camera facade: a file that starts
// must save to a file that starts again, and a save of that reload must give
// the same bytes (what a first save normalises stays normalised). After a NUL
// byte, which no configuration file holds, the input lists region edits that
// the host makes between the start and the save.
#include <algorithm>
#include <cstdint>

#include "camera/CameraDrivers.h"
#include "camera/CameraImpl.h"
#include "common/ConfigUtils.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/RoundTripFinding.h"
#include "fuzz/ScratchFiles.h"

namespace {

// No camera is attached; every Module that names a driver gets an absent
// camera, so that Alphalas entries start too instead of failing to open.
CameraDrivers AbsentCameras() {
    CameraDrivers drivers = CameraDrivers::Vendor();
    const CameraDrivers::Constructor mightex = *drivers.For("Mightex");
    for (CameraDrivers::Entry& entry : drivers.entries) entry.construct = mightex;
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

    CameraImpl second(GetConfigUtils(), AbsentCameras());
    if (StartFrom(second, saved) != 0) {
        RoundTripFinding("a saved file does not start again", ScratchFiles::Read(given), ScratchFiles::Read(saved));
    }
    second.SaveConfigAs(resaved);
    const std::string once = ScratchFiles::Read(saved);
    const std::string twice = ScratchFiles::Read(resaved);
    if (once != twice) RoundTripFinding("the save of a reload differs from the save it reloaded", once, twice);
    return 0;
}
