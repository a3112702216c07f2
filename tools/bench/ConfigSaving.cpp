#include "tools/bench/ConfigSaving.h"

#include <exception>

#include "tools/bench/CameraSession.h"
#include "tools/bench/Failure.h"

std::string SaveRunningConfig(CameraSession& session, const std::string& as) {
    const std::string target = as.empty() ? session.ConfigPath() : as;
    try {
        if (as.empty()) {
            session.Api().SaveConfig();
        } else {
            session.Api().SaveConfigAs(as);
        }
    } catch (const std::exception& error) {
        throw Failure("cannot save the camera configuration to " + target + ": " + OneLine(error.what()));
    }
    return target;
}
