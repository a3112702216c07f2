// "stepper.cfg" from the input through the stepper facade and the library's
// save, as a tool that rewrites the file would use it: the document of a file
// that starts must save to one that starts again with the same motors and
// loads to the same tree, and a save of that reload must give the same bytes.
#include <boost/property_tree/ptree.hpp>

#include "common/ConfigUtils.h"
#include "fuzz/RoundTripFinding.h"
#include "fuzz/ScratchFiles.h"
#include "stepper/BoardDriverTable.h"
#include "stepper/StepperImpl.h"

namespace {

// No board is attached, and none is waited for: every Module that names a
// driver gets an absent HID controller.
BoardDriverTable AbsentBoards() {
    BoardDriverTable drivers = BoardDriverTable::Vendor();
    drivers.byModule.at("Phidgets") = drivers.byModule.at("Quintor");
    return drivers;
}

// The motor count after a start, or -1 when the start failed.
int MotorsAfterStart(const std::string& path) {
    StepperImpl stepper(AbsentBoards());
    stepper.SetConfigPath(path);
    if (stepper.Start() != 0) return -1;
    int count = 0;
    stepper.GetMotorCount(&count);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFiles files;
    ConfigUtils* utils = GetConfigUtils();
    const std::string given = files.Write("given.cfg", data, size);
    const std::string saved = files.Path("saved.cfg");
    const std::string resaved = files.Path("resaved.cfg");

    const int motors = MotorsAfterStart(given);
    if (motors < 0) return 0;
    const boost::property_tree::ptree document = utils->LoadTree(given);
    utils->SaveTree(document, saved);

    if (MotorsAfterStart(saved) != motors) {
        RoundTripFinding("a saved file does not start again with the same motors", ScratchFiles::Read(given),
                         ScratchFiles::Read(saved));
    }
    const boost::property_tree::ptree reloaded = utils->LoadTree(saved);
    if (reloaded != document) {
        RoundTripFinding("a saved file loads to another tree", ScratchFiles::Read(given), ScratchFiles::Read(saved));
    }
    utils->SaveTree(reloaded, resaved);
    const std::string once = ScratchFiles::Read(saved);
    const std::string twice = ScratchFiles::Read(resaved);
    if (once != twice) RoundTripFinding("the save of a reload differs from the save it reloaded", once, twice);
    return 0;
}
