#include "camera/SensorChannel.h"

#include <limits>

SensorChannel::SensorChannel(GenericCamera* camera, int index) : camera_(camera), index_(index) {}

SensorChannel::~SensorChannel() = default;

CellRegion* SensorChannel::FindRegion(int key) const {
    const auto entry = keys_.find(key);
    return entry == keys_.end() ? nullptr : entry->second.slot.region;
}

void SensorChannel::InsertRegion(int key, std::unique_ptr<CellRegion> region) {
    KeyEntry& entry = keys_[key];
    if (entry.region.has_value() || region == nullptr) return;
    entry.slot.region = &entry.region.emplace(std::move(*region));
    entry.walked = walked_.size();
    walked_.push_back(&entry);
}

void SensorChannel::RemoveRegion(int key) {
    const auto entry = keys_.find(key);
    if (entry == keys_.end() || !entry->second.region.has_value()) return;
    KeyEntry* last = walked_.back();
    walked_[entry->second.walked] = last;
    last->walked = entry->second.walked;
    walked_.pop_back();
    entry->second.slot.region = nullptr;
    entry->second.region.reset();
    EraseIfUnused(entry);
}

std::vector<int> SensorChannel::GetRegionKeys() const {
    std::vector<int> keys;
    keys.reserve(walked_.size());
    for (const auto& [key, entry] : keys_) {
        if (entry.region.has_value()) keys.push_back(key);
    }
    return keys;
}

RegionSlot* SensorChannel::Designate(int key) {
    KeyEntry& entry = keys_[key];
    ++entry.designators;
    return &entry.slot;
}

void SensorChannel::Undesignate(int key) {
    const auto entry = keys_.find(key);
    if (entry == keys_.end()) return;
    --entry->second.designators;
    EraseIfUnused(entry);
}

bool SensorChannel::Designated(int key) const {
    const auto entry = keys_.find(key);
    return entry != keys_.end() && entry->second.designators > 0;
}

// A key is in use while the map holds it, which it never does for every int.
int SensorChannel::FreeKeyFrom(int preferred) const {
    int key = preferred;
    while (keys_.count(key) != 0)
        key = key == std::numeric_limits<int>::max() ? std::numeric_limits<int>::min() : key + 1;
    return key;
}

void SensorChannel::EraseIfUnused(std::map<int, KeyEntry>::iterator entry) {
    if (!entry->second.region.has_value() && entry->second.designators <= 0) keys_.erase(entry);
}

CaptureOutcome SensorChannel::Exchange() {
    CaptureOutcome outcome;
    int waiting = 0;
    outcome.countResult = camera_->GetFrameBufferCount(&waiting);
    if (outcome.countResult == 0 && waiting >= 1) outcome.fetchResult = camera_->GetNewFrames(&staging_, 1);
    return outcome;
}

void SensorChannel::PublishStaged() {
    frames_.front() = staging_;
    OnFrameCaptured();
}

void SensorChannel::OnFrameCaptured() {
    const std::int32_t* line = frames_.front().Pixels();
    for (KeyEntry* entry : walked_) entry->region->AttachPixels(line);
}
