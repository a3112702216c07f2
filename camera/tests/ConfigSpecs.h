#pragma once

#include <string>
#include <vector>

#include "camera/CameraConfig.h"

// Camera configurations in brief, as records for the manager or as the XML
// text of "camera.cfg".
struct RegionSpec {
    int cellId;
    int start;
    int stop;
    std::string type = "LINE";
};

struct SensorSpec {
    int channelId;
    std::vector<RegionSpec> regions;
    int sensorId = 0;
};

struct ControllerSpec {
    std::string module;
    std::string connection;
    std::vector<SensorSpec> sensors;
};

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
            for (const auto& r : s.regions) {
                auto region = std::make_unique<RegionConfig>();
                region->RegionType = r.type;
                region->CellId = r.cellId;
                region->StartIndex = r.start;
                region->StopIndex = r.stop;
                sensor->Regions.push_back(std::move(region));
            }
            record->Sensors.push_back(std::move(sensor));
        }
        records.push_back(std::move(record));
    }
    return records;
}

inline std::string ConfigXml(const std::vector<ControllerSpec>& controllers) {
    auto element = [](const char* key, const std::string& value) {
        return "<" + std::string(key) + ">" + value + "</" + key + ">";
    };
    std::string xml = "<?xml version=\"1.0\"?>\n<Config>\n  <Controllers>\n";
    for (const auto& c : controllers) {
        xml += "    <Controller>" + element("Module", c.module) + element("Connection", c.connection) + "<Sensors>\n";
        for (const auto& s : c.sensors) {
            xml += "      <Sensor>" + element("SensorId", std::to_string(s.sensorId)) + element("SensorType", "Line") +
                   element("ChannelId", std::to_string(s.channelId)) + "<Regions>\n";
            for (const auto& r : s.regions) {
                xml += "        <Region>" + element("CellId", std::to_string(r.cellId)) + element("RegionType", r.type) +
                       element("StartIndex", std::to_string(r.start)) + element("StopIndex", std::to_string(r.stop)) +
                       "</Region>\n";
            }
            xml += "      </Regions></Sensor>\n";
        }
        xml += "    </Sensors></Controller>\n";
    }
    return xml + "  </Controllers>\n</Config>\n";
}
