// "camera.cfg" from the input through the camera facade: a file that starts
// must save to a file that starts again, and a save of that reload must give
// the same bytes (what a first save normalises stays normalised).
#include "camera/CameraDrivers.h"
#include "camera/CameraImpl.h"
#include "common/ConfigUtils.h"
#include "fuzz/QuietOutput.h"
#include "fuzz/RoundTripFinding.h"
#include "fuzz/ScratchFiles.h"

namespace {

// No camera is attached; every Module that names a driver gets an absent
// camera, so that Alphalas entries start too instead of failing to open.
CameraDrivers AbsentCameras() {
    CameraDrivers drivers = CameraDrivers::Vendor();
    drivers.alphalas = drivers.mightex;
    return drivers;
}

int StartFrom(CameraImpl& camera, const std::string& path) {
    camera.SetConfigPath(path);
    return camera.Start();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFiles files;
    const std::string given = files.Write("given.cfg", data, size);
    const std::string saved = files.Path("saved.cfg");
    const std::string resaved = files.Path("resaved.cfg");

    CameraImpl first(GetConfigUtils(), AbsentCameras());
    if (StartFrom(first, given) != 0) return 0;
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
