#pragma once

#include <string>
#include <vector>

#include "common/ConfigFile.h"

// The records of one load of "camera.cfg" or of one export of the running
// state. Each list owns its elements.

// Regions are held by value: a file holds thousands of them.
struct RegionConfig {
    std::string RegionType;
    int CellId = 0;
    int StartIndex = 0;
    int StopIndex = 0;
};

struct SensorConfig {
    int SensorId = 0;
    std::string SensorType;
    int ChannelId = 0;
    std::vector<RegionConfig> Regions;
};

struct ControllerConfig {
    std::string Module;
    std::string Connection;
    RecordList<SensorConfig> Sensors;
};
