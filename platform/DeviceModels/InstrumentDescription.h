#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/DeviceModel.h"
#include "platform/DeviceModels/LineScene.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/DeviceModels/QuintorModel.h"

namespace vexlo::models {

// An instrument description that cannot be read or is not valid. The
// message names the file, the key and what is wrong.
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The devices of an instrument and what they look at, as a JSON file
// describes them (docs/simulation.md has it key by key).
struct InstrumentDescription {
    struct Mightex {
        std::string serialNumber;
        std::string name;
        LinkFaults link;
        MightexFaults faults;
    };
    struct Alphalas {
        std::string deviceText;
        AlphalasModel::Serial serialBytes{};
        LinkFaults link;
        AlphalasFaults faults;
        std::optional<int> baud{};  // of its serial line; else the rate the connection sets
    };
    struct Quintor {
        std::string name;
        double acceleration = QuintorModel::kDefaultAcceleration;
        LinkFaults link;
        QuintorFaults faults;
    };
    struct Phidgets {
        int serialNumber = 0;
        int motors = 4;
        long long positionMin = 0;
        long long positionMax = 4000000;
        std::optional<long long> position;  // every motor's at the start; the middle when not given
        double velocityMax = 250000.0;
        double accelerationMin = 100.0;
        double accelerationMax = 10000000.0;
        double currentLimit = 0.0;
        std::optional<long long> attachAfterMs;
        std::optional<long long> detachAfterMs;
        bool attached = true;
    };

    std::string path;
    double timeScale = 1.0;
    LineScene scene;
    // In the order of the file; absent devices are left out, so the Mightex
    // cameras are in bus order.
    std::vector<Mightex> mightex;
    std::vector<Alphalas> alphalas;
    std::vector<Quintor> quintor;
    std::vector<Phidgets> phidgets;
};

// Throws DescriptionError.
InstrumentDescription ReadInstrumentDescription(const std::string& path);

}  // namespace vexlo::models
