#pragma once

#include <string>

#include "common/ConfigFile.h"

// The records of one load of "camera.cfg" or of one export of the running
// state. Each list owns its elements.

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
    RecordList<RegionConfig> Regions;
};

struct ControllerConfig {
    std::string Module;
    std::string Connection;
    RecordList<SensorConfig> Sensors;
};
