#pragma once

// Where a motor identifier points: a channel of a controller, both as
// configured and not necessarily existing.
struct MotorLocation {
    int driverIndex = 0;      // the DriverId, a channel of the board from 0
    int controllerIndex = 0;  // position of the controller in configuration order
};
