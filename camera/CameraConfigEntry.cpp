/*
 * Turns one controller entry of the configuration tree into a ControllerConfig record and back.
 * Reading goes down from controller to sensors to regions, building each record from the node at
 * hand, and an error on the way frees whatever was built so far. Writing goes down the same levels
 * with the same keys, so a written entry can be read again. Neither direction judges the values;
 * CameraManager checks region types and ranges when it configures.
 */
#include "camera/CameraConfigEntry.h"

#include "camera/CameraConfigKeys.h"
#include "camera/CaseFolding.h"

using namespace ConfigTreeAccess;

namespace {

// Fills an element that already sits in the sensor's list. If a key fails halfway, the half-filled
// region goes with the sensor, which its unique_ptr frees as the error passes.
void ReadRegion(const ConfigTree& node, const CaseFolding& folding, RegionConfig& region) {
    region.CellId = Integer(node, CameraConfigKeys::CellId);
    region.RegionType = folding.Upper(Text(node, CameraConfigKeys::RegionType));
    region.StartIndex = Integer(node, CameraConfigKeys::StartIndex);
    region.StopIndex = Integer(node, CameraConfigKeys::StopIndex);
}

std::unique_ptr<SensorConfig> ReadSensor(const ConfigTree& node, const CaseFolding& folding) {
    auto sensor = std::make_unique<SensorConfig>();
    sensor->SensorId = Integer(node, ConfigKeys::SensorId);
    sensor->SensorType = folding.Upper(Text(node, ConfigKeys::SensorType));
    sensor->ChannelId = Integer(node, CameraConfigKeys::ChannelId);
    const ConfigTree& regions = Child(node, CameraConfigKeys::Regions);
    sensor->Regions.reserve(regions.size());
    // Only the value of each child is read, so the entry's own key is not checked. The reference
    // from emplace_back is used up before the next element is added.
    for (const auto& region : regions) ReadRegion(region.second, folding, sensor->Regions.emplace_back());
    return sensor;
}

}  // namespace

// Connection is read before Module, so an entry lacking both fails on Connection.
std::unique_ptr<ControllerConfig> ReadControllerEntry(const ConfigTree& entry) {
    const CaseFolding folding;
    auto controller = std::make_unique<ControllerConfig>();
    controller->Connection = folding.Upper(Text(entry, ConfigKeys::Connection));
    controller->Module = folding.Upper(Text(entry, ConfigKeys::Module));
    for (const auto& sensor : Child(entry, ConfigKeys::Sensors)) {
        controller->Sensors.push_back(ReadSensor(sensor.second, folding));
    }
    return controller;
}

// Lists are filled in place, so that a save copies no subtree of its own;
// every node is fresh, so children are appended from ready ones.
ConfigTree WriteControllerEntry(const ControllerConfig& record) {
    // Built once, on the first call, and shared by all later ones, so these must stay constant and
    // hold nothing that belongs to one record.
    static const ReadyChild module = MakeReadyChild(ConfigKeys::Module);
    static const ReadyChild connection = MakeReadyChild(ConfigKeys::Connection);
    static const ReadyChild sensorList = MakeReadyChild(ConfigKeys::Sensors);
    static const ReadyChild sensorEntry = MakeReadyChild(ConfigKeys::Sensor);
    static const ReadyChild sensorId = MakeReadyChild(ConfigKeys::SensorId);
    static const ReadyChild sensorType = MakeReadyChild(ConfigKeys::SensorType);
    static const ReadyChild channelId = MakeReadyChild(CameraConfigKeys::ChannelId);
    static const ReadyChild regionList = MakeReadyChild(CameraConfigKeys::Regions);
    static const ReadyChild regionEntry = MakeReadyChild(CameraConfigKeys::Region);
    static const ReadyChild cellId = MakeReadyChild(CameraConfigKeys::CellId);
    static const ReadyChild regionType = MakeReadyChild(CameraConfigKeys::RegionType);
    static const ReadyChild startIndex = MakeReadyChild(CameraConfigKeys::StartIndex);
    static const ReadyChild stopIndex = MakeReadyChild(CameraConfigKeys::StopIndex);

    ConfigTree controller;
    AppendText(controller, module, record.Module);
    AppendText(controller, connection, record.Connection);
    ConfigTree& sensors = AppendChild(controller, sensorList);
    for (const auto& s : record.Sensors) {
        // The references point into the tree being built. Each sensor is filled completely before
        // its list gets another child, and the controller gets none after its sensor list.
        ConfigTree& sensor = AppendChild(sensors, sensorEntry);
        AppendInteger(sensor, sensorId, s->SensorId);
        AppendText(sensor, sensorType, s->SensorType);
        AppendInteger(sensor, channelId, s->ChannelId);
        ConfigTree& regions = AppendChild(sensor, regionList);
        for (const auto& r : s->Regions) {
            ConfigTree& region = AppendChild(regions, regionEntry);
            AppendInteger(region, cellId, r.CellId);
            AppendText(region, regionType, r.RegionType);
            AppendInteger(region, startIndex, r.StartIndex);
            AppendInteger(region, stopIndex, r.StopIndex);
        }
    }
    return controller;
}
