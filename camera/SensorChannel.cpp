#include "camera/SensorChannel.h"

SensorChannel::SensorChannel(GenericCamera* camera, int index) : camera_(camera), index_(index) {}

CellRegion* SensorChannel::FindRegion(int key) const {
    const auto entry = regions_.find(key);
    return entry == regions_.end() ? nullptr : entry->second.get();
}

void SensorChannel::InsertRegion(int key, std::unique_ptr<CellRegion> region) {
    regions_.try_emplace(key, std::move(region));
}

void SensorChannel::RemoveRegion(int key) { regions_.erase(key); }

std::vector<int> SensorChannel::GetRegionKeys() const {
    std::vector<int> keys;
    keys.reserve(regions_.size());
    for (const auto& entry : regions_) keys.push_back(entry.first);
    return keys;
}

void SensorChannel::OnFrameCaptured() {
    for (auto& entry : regions_) entry.second->AttachPixels(frames_.front().Pixels());
}
