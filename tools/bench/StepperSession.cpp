#include "tools/bench/StepperSession.h"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <exception>

#include "tools/bench/BenchFiles.h"
#include "tools/bench/CameraSession.h"
#include "tools/bench/IdentifierList.h"
#include "tools/bench/PluginStart.h"
#include "tools/hostsupport/ConfigLocation.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/MotorList.h"
#include "tools/hostsupport/PluginLibrary.h"

namespace {

constexpr const char* kDefaultName = "stepper.cfg";
// How long the plug-in waits for its boards to attach.
constexpr const char* kAttachWait = "2 s";

// The Phidgets controllers of the file as written, each with its motors.
std::vector<StepperSession::Board> PhidgetsBoards(const std::string& path) {
    namespace pt = boost::property_tree;
    std::vector<StepperSession::Board> boards;
    pt::ptree document;
    try {
        pt::read_xml(path, document, pt::xml_parser::no_comments);
        for (const auto& [name, controller] : document.get_child("Config.Controllers")) {
            if (name != "Controller" || controller.get<std::string>("Module", "") != "Phidgets") continue;
            StepperSession::Board board{controller.get<std::string>("Connection", ""), {}};
            if (const auto drivers = controller.get_child_optional("Drivers")) {
                for (const auto& [driverName, driver] : *drivers) {
                    if (driverName == "Driver") board.motors.push_back(driver.get<int>("MotorId", 0));
                }
            }
            boards.push_back(board);
        }
    } catch (const std::exception&) {
        // The plug-in started from the file; what it cannot tell here goes unnamed.
    }
    return boards;
}

// Held here for the rest of the process: the facade is never destroyed.
StepperApi* Facade() {
    static PluginLibrary library(LocateBenchFiles().stepperPlugin);
    static StepperApi* const facade = library.Factory<GetStepperApiFunction>("GetStepperApi")();
    return facade;
}

}  // namespace

StepperSession::StepperSession(const BenchOptions& options) : stepper_(Facade()) {
    // The stepper interface does not tell its search path; both plug-ins
    // search through the same device-access library.
    path_ = StartFromConfig(*stepper_, ConfigName(options.config, kDefaultName), CameraSearchPath(), "stepper",
                            options.verbose)
                .path;
}

std::vector<int> StepperSession::Motors() { return ListMotors(*stepper_); }

int StepperSession::MotorCount() {
    int count = 0;
    stepper_->GetMotorCount(&count);
    return count;
}

void StepperSession::RequireMotor(int motor) {
    double minimum = 0.0;
    if (stepper_->GetPositionMin(motor, &minimum) == 0) return;
    for (const Board& board : MissingBoards()) {
        if (std::find(board.motors.begin(), board.motors.end(), motor) != board.motors.end()) {
            throw Failure("motor " + std::to_string(motor) + ": " + Missing(board));
        }
    }
    const std::vector<int> motors = Motors();
    std::string reason =
        "no motor " + std::to_string(motor) + " in " + path_ + "; its motors are " + ListIdentifiers(motors);
    if (static_cast<int>(motors.size()) < MotorCount()) {
        reason += " (" + std::to_string(MotorCount() - static_cast<int>(motors.size())) +
                  " more on controllers without a driver)";
    }
    throw Failure(reason);
}

std::vector<StepperSession::Board> StepperSession::MissingBoards() {
    std::vector<Board> missing;
    double minimum = 0.0;
    for (const Board& board : PhidgetsBoards(path_)) {
        // A board that attached gives all its motors, one that did not none.
        const bool attached = std::any_of(board.motors.begin(), board.motors.end(),
                                          [&](int motor) { return stepper_->GetPositionMin(motor, &minimum) == 0; });
        if (!attached && !board.motors.empty()) missing.push_back(board);
    }
    return missing;
}

std::string StepperSession::Missing(const Board& board) {
    return "Phidgets board " + board.serial + " did not attach within " + kAttachWait;
}
