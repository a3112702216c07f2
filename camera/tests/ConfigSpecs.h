#pragma once

#include <string>
#include <vector>

#include "camera/CameraConfig.h"
#include "common/testing/ConfigXml.h"

// Camera configurations in brief as records for the manager; their XML text
// comes from common/testing/ConfigXml.h.
using vexlo::test::ControllerSpec;
using vexlo::test::RegionSpec;
using vexlo::test::SensorSpec;

inline RecordList<ControllerConfig> Records(const std::vector<ControllerSpec>& controllers) {
    RecordList<ControllerConfig> records;
    for (const auto& c : controllers) {
        auto record = std::make_unique<ControllerConfig>();
        record->Module = c.module;
        record->Connection = c.connection;
        for (const auto& s : c.sensors) {
            auto sensor = std::make_unique<SensorConfig>();
            sensor->SensorId = s.sensorId;
            sensor->SensorType = "LINE";
            sensor->ChannelId = s.channelId;
            for (const auto& r : s.regions) sensor->Regions.push_back({r.type, r.cellId, r.start, r.stop});
            record->Sensors.push_back(std::move(sensor));
        }
        records.push_back(std::move(record));
    }
    return records;
}
