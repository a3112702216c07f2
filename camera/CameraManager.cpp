#include "camera/CameraManager.h"

#include <stdexcept>
#include <string>

#include "camera/RegionType.h"

namespace {

// Identifiers name positions compared as unsigned numbers, so negative ones
// lie past every end.
std::size_t AsPosition(int index) { return static_cast<std::size_t>(static_cast<unsigned>(index)); }

// Only Line regions can be measured, and no region may reach off the line.
void RequireMeasurable(const RegionConfig& region) {
    const std::optional<RegionType> type = RegionTypeFromText(region.RegionType);
    if (type != RegionType::Line) {
        throw std::runtime_error("Region with CellId " + std::to_string(region.CellId) + " has RegionType \"" +
                                 region.RegionType + "\"; only Line regions can be measured");
    }
    if (!CellRegion::FitsLineWhenSeeded(region.StartIndex, region.StopIndex)) {
        throw std::runtime_error("Region with CellId " + std::to_string(region.CellId) + " (StartIndex " +
                                 std::to_string(region.StartIndex) + ", StopIndex " +
                                 std::to_string(region.StopIndex) +
                                 ") puts pixels or key points off the line, whose indices are 0 to " +
                                 std::to_string(CellRegion::kLineLength - 1));
    }
}

}  // namespace

CameraManager::CameraManager(CameraDrivers drivers) : drivers_(std::move(drivers)) {}

// Channels go before their camera (the controller's member order), controllers in list order.
CameraManager::~CameraManager() {
    for (auto& controller : controllers_) controller.reset();
}

void CameraManager::Configure(RecordList<ControllerConfig> records) {
    // Registry entries carry the position the controller takes once appended;
    // positions restart at 0 for every call.
    int controllerIndex = 0;
    for (const auto& record : records) {
        auto controller = std::make_unique<CameraController>(record->Module, record->Connection, drivers_);
        ConfigureController(*controller, *record, controllerIndex);
        controllers_.push_back(std::move(controller));
        ++controllerIndex;
    }
}

// Sensor entries of one controller all address its channel 0, so a second
// entry reuses the regions of the first under the same keys.
void CameraManager::ConfigureController(CameraController& controller, const ControllerConfig& record,
                                        int controllerIndex) {
    for (const auto& sensor : record.Sensors) {
        SensorChannel* channel = controller.Channel(AsPosition(sensor->SensorId));
        channelIds_[sensor->ChannelId] = {sensor->SensorId, controllerIndex};
        int key = 0;
        for (const auto& region : sensor->Regions) {
            RequireMeasurable(*region);
            if (channel->FindRegion(key) == nullptr) channel->InsertRegion(key, CreateCellRegion(RegionType::Line));
            CellRegion* cell = channel->FindRegion(key);
            cell->SetRange(region->StartIndex, region->StopIndex);
            cell->SeedKeyPoints();
            regionIds_[region->CellId] = {key, sensor->SensorId, controllerIndex};
            ++key;
        }
    }
}

RecordList<ControllerConfig> CameraManager::ExportConfig() const {
    RecordList<ControllerConfig> records;
    for (std::size_t c = 0; c < controllers_.size(); ++c) {
        const CameraController& controller = *controllers_[c];
        const int controllerIndex = static_cast<int>(c);
        auto record = std::make_unique<ControllerConfig>();
        record->Module = controller.Module();
        record->Connection = controller.Connection();
        for (std::size_t i = 0; i < controller.ChannelCount(); ++i) {
            const SensorChannel& channel = *controller.Channel(i);
            auto sensor = std::make_unique<SensorConfig>();
            sensor->SensorId = static_cast<int>(i);
            sensor->SensorType = "Line";
            sensor->ChannelId = controllerIndex + 1;
            for (const int key : channel.GetRegionKeys()) {
                // A region is written once, under the smallest identifier that designates it.
                const RegionLocation location{key, sensor->SensorId, controllerIndex};
                for (const auto& [id, designated] : regionIds_) {
                    if (designated != location) continue;
                    if (id >= 0) {
                        const CellRegion& cell = *channel.FindRegion(key);
                        auto region = std::make_unique<RegionConfig>();
                        region->RegionType = "Line";
                        region->CellId = id;
                        region->StartIndex = cell.GetStart();
                        region->StopIndex = cell.GetStop();
                        sensor->Regions.push_back(std::move(region));
                    }
                    break;
                }
            }
            record->Sensors.push_back(std::move(sensor));
        }
        records.push_back(std::move(record));
    }
    return records;
}

CameraController* CameraManager::ControllerAt(int controllerIndex) const {
    const std::size_t position = AsPosition(controllerIndex);
    return position < controllers_.size() ? controllers_[position].get() : nullptr;
}

SensorChannel* CameraManager::ChannelOf(const CameraController* controller, int channelIndex) {
    if (controller == nullptr) return nullptr;
    const std::size_t position = AsPosition(channelIndex);
    return position < controller->ChannelCount() ? controller->Channel(position) : nullptr;
}

CameraController* CameraManager::FindChannelController(int channel) const {
    const auto entry = channelIds_.find(channel);
    return entry == channelIds_.end() ? nullptr : ControllerAt(entry->second.controllerIndex);
}

SensorChannel* CameraManager::FindChannel(int channel) const {
    const auto entry = channelIds_.find(channel);
    if (entry == channelIds_.end()) return nullptr;
    return ChannelOf(ControllerAt(entry->second.controllerIndex), entry->second.channelIndex);
}

CameraController* CameraManager::FindRegionController(int region) const {
    const auto entry = regionIds_.find(region);
    return entry == regionIds_.end() ? nullptr : ControllerAt(entry->second.controllerIndex);
}

SensorChannel* CameraManager::FindRegionChannel(int region) const {
    const auto entry = regionIds_.find(region);
    if (entry == regionIds_.end()) return nullptr;
    return ChannelOf(ControllerAt(entry->second.controllerIndex), entry->second.channelIndex);
}

// Every region request comes through here: one look-up of the identifier.
CellRegion* CameraManager::FindCellRegion(int region) const {
    const auto entry = regionIds_.find(region);
    if (entry == regionIds_.end()) return nullptr;
    const SensorChannel* channel = ChannelOf(ControllerAt(entry->second.controllerIndex), entry->second.channelIndex);
    return channel == nullptr ? nullptr : channel->FindRegion(entry->second.regionKey);
}

// The region goes to channel 0 of the channel identifier's controller, under
// the key its identifier already has, else under the identifier itself. A
// region is created under the identifier when none is there, even when the
// key differs and it stays unused. Everything is checked before anything
// changes.
bool CameraManager::AddRegion(int region, int channel, int start, int stop) {
    const auto channelEntry = channelIds_.find(channel);
    if (channelEntry == channelIds_.end()) return false;
    const int controllerIndex = channelEntry->second.controllerIndex;
    const CameraController* controller = ControllerAt(controllerIndex);
    if (controller == nullptr) return false;
    SensorChannel* target = controller->Channel(0);

    const auto regionEntry = regionIds_.find(region);
    const bool registered = regionEntry != regionIds_.end();
    // A negative identifier is never saved, so a new one would be lost.
    if (!registered && region < 0) return false;
    const int key = registered ? regionEntry->second.regionKey : region;
    const bool createsRegion = target->FindRegion(region) == nullptr;
    const CellRegion* ranged = target->FindRegion(key);
    if (ranged == nullptr && key != region) return false;
    if (!(ranged != nullptr ? ranged->FitsLine(start, stop) : CellRegion::PixelsFitLine(start, stop))) return false;

    if (createsRegion) target->InsertRegion(region, CreateCellRegion(RegionType::Line));
    regionIds_[region] = {key, 0, controllerIndex};
    FindCellRegion(region)->SetRange(start, stop);
    return true;
}

// An identifier whose channel is gone only loses its entry.
bool CameraManager::RemoveRegion(int region) {
    const auto entry = regionIds_.find(region);
    if (entry == regionIds_.end()) return false;
    if (SensorChannel* channel = FindRegionChannel(region)) channel->RemoveRegion(entry->second.regionKey);
    regionIds_.erase(entry);
    return true;
}

void CameraManager::ClearRegions() {
    std::vector<int> regions;
    regions.reserve(regionIds_.size());
    for (const auto& entry : regionIds_) regions.push_back(entry.first);
    for (const int region : regions) RemoveRegion(region);
}
