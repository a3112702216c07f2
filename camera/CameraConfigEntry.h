#pragma once

#include <memory>

#include "camera/CameraConfig.h"
#include "common/ConfigTree.h"

// One controller entry of "camera.cfg". Reading upper-cases Module,
// Connection, SensorType and RegionType; the first missing key or bad integer
// in read order raises the tree library's error. Writing changes no case.
std::unique_ptr<ControllerConfig> ReadControllerEntry(const ConfigTree& entry);
ConfigTree WriteControllerEntry(const ControllerConfig& record);
