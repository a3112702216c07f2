/*
 * Turns one controller subtree into a ControllerConfig and back. Reading goes down through
 * controller, sensors and regions, each level building its own record and handing it to the list
 * of the level above; writing walks the same nesting into a new tree. Both directions use the same
 * key constants, so a key changed there changes what is read and what is written alike.
 */
#include "camera/CameraConfigEntry.h"

#include "camera/CameraConfigKeys.h"
#include "camera/CaseFolding.h"

using namespace ConfigTreeAccess;

namespace {

std::unique_ptr<RegionConfig> ReadRegion(const ConfigTree& node) {
    auto region = std::make_unique<RegionConfig>();
    // The order of these reads settles which error is raised: with CellId and StopIndex both bad,
    // it is the one for CellId.
    region->CellId = Integer(node, CameraConfigKeys::CellId);
    region->RegionType = ToUpperCase(Text(node, CameraConfigKeys::RegionType));
    region->StartIndex = Integer(node, CameraConfigKeys::StartIndex);
    region->StopIndex = Integer(node, CameraConfigKeys::StopIndex);
    return region;
}

std::unique_ptr<SensorConfig> ReadSensor(const ConfigTree& node) {
    auto sensor = std::make_unique<SensorConfig>();
    sensor->SensorId = Integer(node, ConfigKeys::SensorId);
    sensor->SensorType = ToUpperCase(Text(node, ConfigKeys::SensorType));
    sensor->ChannelId = Integer(node, CameraConfigKeys::ChannelId);
    // Child names are not checked: whatever stands under Regions is read as a region, in tree
    // order, and CameraManager later numbers the regions 0, 1, 2 in that order.
    for (const auto& region : Child(node, CameraConfigKeys::Regions)) {
        sensor->Regions.push_back(ReadRegion(region.second));
    }
    return sensor;
}

}  // namespace

// Connection is read before Module, so an entry lacking both fails on Connection.
std::unique_ptr<ControllerConfig> ReadControllerEntry(const ConfigTree& entry) {
    auto controller = std::make_unique<ControllerConfig>();
    controller->Connection = ToUpperCase(Text(entry, ConfigKeys::Connection));
    controller->Module = ToUpperCase(Text(entry, ConfigKeys::Module));
    for (const auto& sensor : Child(entry, ConfigKeys::Sensors)) {
        controller->Sensors.push_back(ReadSensor(sensor.second));
    }
    return controller;
}

// Lists are filled in place, so that a save copies no subtree of its own.
ConfigTree WriteControllerEntry(const ControllerConfig& record) {
    ConfigTree controller;
    PutText(controller, ConfigKeys::Module, record.Module);
    PutText(controller, ConfigKeys::Connection, record.Connection);
    // Appended even when there are no sensors, because reading raises on a missing key.
    ConfigTree& sensors = AppendChild(controller, ConfigKeys::Sensors);
    for (const auto& s : record.Sensors) {
        ConfigTree& sensor = AppendChild(sensors, ConfigKeys::Sensor);
        PutInteger(sensor, ConfigKeys::SensorId, s->SensorId);
        PutText(sensor, ConfigKeys::SensorType, s->SensorType);
        PutInteger(sensor, CameraConfigKeys::ChannelId, s->ChannelId);
        ConfigTree& regions = AppendChild(sensor, CameraConfigKeys::Regions);
        for (const auto& r : s->Regions) {
            ConfigTree& region = AppendChild(regions, CameraConfigKeys::Region);
            PutInteger(region, CameraConfigKeys::CellId, r->CellId);
            // Written as given: an exported "Line" comes back from ReadRegion as "LINE".
            PutText(region, CameraConfigKeys::RegionType, r->RegionType);
            PutInteger(region, CameraConfigKeys::StartIndex, r->StartIndex);
            PutInteger(region, CameraConfigKeys::StopIndex, r->StopIndex);
        }
    }
    return controller;
}
