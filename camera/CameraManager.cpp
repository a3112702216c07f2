#include "camera/CameraManager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "camera/CaseFolding.h"
#include "camera/RegionType.h"

namespace {

// Identifiers name positions compared as unsigned numbers, so negative ones
// lie past every end.
std::size_t AsPosition(int index) { return static_cast<std::size_t>(static_cast<unsigned>(index)); }

// Only Line regions can be measured, and no range may leave the line.
void RequireMeasurable(const RegionConfig& region, const CaseFolding& folding) {
    const std::optional<RegionType> type = RegionTypeFromText(region.RegionType, folding);
    if (type != RegionType::Line) {
        throw std::runtime_error("Region with CellId " + std::to_string(region.CellId) + " has RegionType \"" +
                                 region.RegionType + "\"; only Line regions can be measured");
    }
    if (!CellRegion::RangeOnLine(region.StartIndex, region.StopIndex)) {
        throw std::runtime_error("Region with CellId " + std::to_string(region.CellId) + " has StartIndex " +
                                 std::to_string(region.StartIndex) + " and StopIndex " +
                                 std::to_string(region.StopIndex) + "; both must lie in 0 to " +
                                 std::to_string(CellRegion::kLineLength));
    }
}

// A designated location leads to the controller, channel and key it names
// (Resolve), so equal locations share a region.
struct Designation {
    int controller;
    int channel;
    int key;
    int id;
    const CellRegion* region;
    bool SameLocation(const Designation& other) const {
        return controller == other.controller && channel == other.channel && key == other.key;
    }
};

// The byte at place of (controller, channel, key, id), counted from the
// last; each int has its sign bit turned, so that unsigned order is theirs.
constexpr std::size_t kOrderBytes = 16;
unsigned char OrderByte(const Designation& d, std::size_t place) {
    const int fields[] = {d.id, d.key, d.channel, d.controller};
    const std::uint32_t value = static_cast<std::uint32_t>(fields[place / 4]) ^ 0x80000000u;
    return static_cast<unsigned char>(value >> (8 * (place % 4)));
}

// Sorts by location, then identifier: one stable pass per byte from the
// last, skipping each byte that all share (most: indices and numbers are
// small). On the registry's hashed order a comparison sort guesses its
// branches wrong at nearly every step.
void SortByLocation(std::vector<Designation>& designations) {
    if (designations.empty()) return;
    std::array<std::array<std::size_t, 256>, kOrderBytes> counts{};
    for (const Designation& d : designations) {
        for (std::size_t place = 0; place < kOrderBytes; ++place) ++counts[place][OrderByte(d, place)];
    }
    std::vector<Designation> sorted(designations.size());
    for (std::size_t place = 0; place < kOrderBytes; ++place) {
        std::array<std::size_t, 256>& next = counts[place];
        if (next[OrderByte(designations.front(), place)] == designations.size()) continue;
        std::size_t start = 0;
        for (std::size_t& count : next) start += std::exchange(count, start);
        for (const Designation& d : designations) sorted[next[OrderByte(d, place)]++] = d;
        designations.swap(sorted);
    }
}

}  // namespace

CameraManager::CameraManager(CameraDriverTable drivers) : drivers_(std::move(drivers)) {}

// Channels go before their camera (the controller's member order), controllers in list order.
CameraManager::~CameraManager() {
    for (auto& controller : controllers_) controller.reset();
}

void CameraManager::Configure(const RecordList<ControllerConfig>& records) {
    // Whatever happens, every identifier then leads where its location says,
    // also one written for a controller that was not completed.
    struct ResolveOnExit {
        CameraManager& manager;
        ~ResolveOnExit() { manager.ResolveAll(); }
    } resolve{*this};
    // Registry entries carry the position the controller takes once appended;
    // positions restart at 0 for every call.
    int controllerIndex = 0;
    for (const auto& record : records) {
        auto controller = std::make_unique<CameraController>(record->Module, record->Connection, drivers_);
        try {
            ConfigureController(*controller, *record, controllerIndex);
            controllers_.push_back(std::move(controller));
        } catch (...) {
            ReleaseOn(*controller);
            throw;
        }
        ++controllerIndex;
    }
}

// Sensor entries of one controller all address its channel 0, so a second
// entry reuses the regions of the first under the same keys.
void CameraManager::ConfigureController(CameraController& controller, const ControllerConfig& record,
                                        int controllerIndex) {
    const CaseFolding folding;
    for (const auto& sensor : record.Sensors) {
        SensorChannel* channel = controller.Channel(AsPosition(sensor->SensorId));
        IdentifierTarget& channelTarget = channelIds_.Insert(sensor->ChannelId);
        channelTarget.channelIndex = sensor->SensorId;
        channelTarget.controllerIndex = controllerIndex;
        channel->ReserveRegions(sensor->Regions.size());
        regionIds_.Reserve(static_cast<std::size_t>(regionIds_.Count()) + sensor->Regions.size());
        int key = 0;
        for (const auto& region : sensor->Regions) {
            RequireMeasurable(region, folding);
            CellRegion& cell = channel->RegionUnder(key);
            cell.SetRange(region.StartIndex, region.StopIndex);
            cell.SeedKeyPoints();
            IdentifierTarget& target = regionIds_.Insert(region.CellId);
            Release(target);
            target.regionKey = key;
            target.channelIndex = sensor->SensorId;
            target.controllerIndex = controllerIndex;
            // Designated now, while the key's entry is at hand: the location
            // leads here once the controller is appended, unless an earlier
            // call's controller holds its position (ResolveAll moves it then).
            target.channel = channel;
            target.slot = channel->Designate(key);
            ++key;
        }
    }
}

// One pass over the registry, then one sort by location, gives the regions
// in the order of the file, each with the smallest identifier that
// designates it first: a save needs no walk of the channels' key maps and
// no search per region, and stays linear in the regions.
RecordList<ControllerConfig> CameraManager::ExportConfig() const {
    std::vector<Designation> designations;
    designations.reserve(static_cast<std::size_t>(regionIds_.Count()));
    regionIds_.ForEach([&](int id, const IdentifierTarget& target) {
        if (target.slot == nullptr || target.slot->region == nullptr) return;
        designations.push_back(
            {target.controllerIndex, target.channelIndex, target.regionKey, id, target.slot->region});
    });
    SortByLocation(designations);

    RecordList<ControllerConfig> records;
    auto next = designations.cbegin();
    for (std::size_t c = 0; c < controllers_.size(); ++c) {
        const CameraController& controller = *controllers_[c];
        auto record = std::make_unique<ControllerConfig>();
        record->Module = controller.Module();
        record->Connection = controller.Connection();
        for (std::size_t i = 0; i < controller.ChannelCount(); ++i) {
            auto sensor = std::make_unique<SensorConfig>();
            sensor->SensorId = static_cast<int>(i);
            sensor->SensorType = "Line";
            sensor->ChannelId = static_cast<int>(c) + 1;
            const auto end = std::find_if(next, designations.cend(), [&](const Designation& d) {
                return AsPosition(d.controller) != c || AsPosition(d.channel) != i;
            });
            sensor->Regions.reserve(static_cast<std::size_t>(end - next));
            // A region is written once, under the smallest identifier that
            // designates it, and not at all when that one is negative.
            for (; next != end; ++next) {
                if (next != designations.cbegin() && next->SameLocation(*(next - 1))) continue;
                if (next->id < 0) continue;
                sensor->Regions.push_back({"Line", next->id, next->region->GetStart(), next->region->GetStop()});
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

// A region identifier designates its key in its channel, whether or not a
// region is there now, so that it sees one that an edit puts there later.
void CameraManager::Resolve(IdentifierTarget& target, bool designates) const {
    target.controller = ControllerAt(target.controllerIndex);
    target.channel = ChannelOf(target.controller, target.channelIndex);
    if (designates && target.channel != nullptr) target.slot = target.channel->Designate(target.regionKey);
}

void CameraManager::Release(IdentifierTarget& target) {
    if (target.slot != nullptr) target.channel->Undesignate(target.regionKey);
    target.slot = nullptr;
    target.channel = nullptr;
    target.controller = nullptr;
}

// A region identifier that designates its key on the channel its location
// leads to keeps its slot.
void CameraManager::ResolveAll() {
    channelIds_.ForEach([&](int, IdentifierTarget& target) { Resolve(target, false); });
    regionIds_.ForEach([&](int, IdentifierTarget& target) {
        CameraController* controller = ControllerAt(target.controllerIndex);
        if (target.slot != nullptr && target.channel == ChannelOf(controller, target.channelIndex)) {
            target.controller = controller;
            return;
        }
        Release(target);
        Resolve(target, true);
    });
}

// The controller goes: no identifier may hold one of its channels.
void CameraManager::ReleaseOn(const CameraController& controller) {
    regionIds_.ForEach([&](int, IdentifierTarget& target) {
        for (std::size_t i = 0; i < controller.ChannelCount(); ++i) {
            if (target.channel == controller.Channel(i)) Release(target);
        }
    });
}

CameraController* CameraManager::FindChannelController(int channel) const {
    const IdentifierTarget* target = channelIds_.Find(channel);
    return target == nullptr ? nullptr : target->controller;
}

SensorChannel* CameraManager::FindChannel(int channel) const {
    const IdentifierTarget* target = channelIds_.Find(channel);
    return target == nullptr ? nullptr : target->channel;
}

CameraController* CameraManager::FindRegionController(int region) const {
    const IdentifierTarget* target = regionIds_.Find(region);
    return target == nullptr ? nullptr : target->controller;
}

SensorChannel* CameraManager::FindRegionChannel(int region) const {
    const IdentifierTarget* target = regionIds_.Find(region);
    return target == nullptr ? nullptr : target->channel;
}

// The region goes to channel 0 of the channel identifier's controller. On
// the channel the identifier is registered on, or for a new identifier, it
// takes the key the identifier already has, else the identifier itself, and
// a region is created under the identifier when none is there, even when the
// key differs. Every region created gets the call's range, so none that an
// identifier designates, now or later, is ever without one. An identifier
// registered on another channel moves instead. Everything is checked before
// anything changes.
bool CameraManager::AddRegion(int region, int channel, int start, int stop) {
    const IdentifierTarget* channelTarget = channelIds_.Find(channel);
    if (channelTarget == nullptr || channelTarget->controller == nullptr) return false;
    if (!CellRegion::RangeOnLine(start, stop)) return false;
    const int controllerIndex = channelTarget->controllerIndex;
    SensorChannel& target = *channelTarget->controller->Channel(0);

    IdentifierTarget* registered = regionIds_.Find(region);
    // A negative identifier is never saved, so a new one would be lost.
    if (registered == nullptr && region < 0) return false;
    if (registered != nullptr && registered->channel != &target) {
        Move(*registered, target, controllerIndex, target.FreeKeyFrom(region), start, stop);
    } else {
        const int key = registered != nullptr ? registered->regionKey : region;
        PutRangedRegion(target, region, start, stop);
        // The key's region may have gone with another identifier of it.
        PutRangedRegion(target, key, start, stop);
        Locate(registered != nullptr ? *registered : regionIds_.Insert(region), key, controllerIndex);
    }
    FindCellRegion(region)->SetRange(start, stop);
    return true;
}

void CameraManager::PutRangedRegion(SensorChannel& channel, int key, int start, int stop) {
    if (channel.FindRegion(key) != nullptr) return;
    auto cell = CreateCellRegion(RegionType::Line);
    cell->SetRange(start, stop);
    channel.InsertRegion(key, std::move(cell));
}

// The identifier gets a new region of its own under a free key, so no other
// identifier's region changes; its old region goes unless another
// identifier still designates it.
void CameraManager::Move(IdentifierTarget& entry, SensorChannel& target, int controllerIndex, int key, int start,
                         int stop) {
    PutRangedRegion(target, key, start, stop);
    SensorChannel* from = entry.channel;
    const int oldKey = entry.regionKey;
    Locate(entry, key, controllerIndex);
    if (from != nullptr && !from->Designated(oldKey)) from->RemoveRegion(oldKey);
}

void CameraManager::Locate(IdentifierTarget& entry, int key, int controllerIndex) {
    Release(entry);
    entry.regionKey = key;
    entry.channelIndex = 0;
    entry.controllerIndex = controllerIndex;
    Resolve(entry, true);
}

// The region goes; identifiers that designate it with this one stay and
// lead to no region until one is put under the key again.
void CameraManager::RemoveRegion(int region) {
    IdentifierTarget* target = regionIds_.Find(region);
    if (target == nullptr) return;
    SensorChannel* channel = target->channel;
    const int key = target->regionKey;
    Release(*target);
    regionIds_.Erase(region);
    if (channel != nullptr) channel->RemoveRegion(key);
}

void CameraManager::ClearRegions() {
    for (const int region : regionIds_.AscendingIdentifiers()) RemoveRegion(region);
}
