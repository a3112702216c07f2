#pragma once

#include <string>

#include "common/ConfigFile.h"

// One driver entry of a stepper controller: a motor on a board channel.
struct DriverConfig {
    std::string MotorType;  // "3300", "3305"; any other text stands for model 1204
    int DriverId = 0;       // channel on the board, from 0
    int MotorId = 0;        // the identifier the host uses
};

// One controller entry of "stepper.cfg".
struct StepperControllerConfig {
    std::string Module;      // "Phidgets" or "Quintor", compared exactly
    std::string Connection;  // handed unchanged to the hardware driver
    RecordList<DriverConfig> Drivers;
};
