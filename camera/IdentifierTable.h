#pragma once

#include <algorithm>
#include <unordered_map>
#include <vector>

class CameraController;
class SensorChannel;
struct RegionSlot;

// Where one identifier of the host leads: the location the registry keeps
// (what the start wrote and a save describes) and what that location leads
// to now. The manager resolves the location again whenever what it leads to
// may have changed, so a request costs one hash look-up.
struct IdentifierTarget {
    int regionKey = 0;  // region identifiers only
    int channelIndex = 0;
    int controllerIndex = 0;

    CameraController* controller = nullptr;  // null while the location leads to no controller
    SensorChannel* channel = nullptr;        // null while it leads to no channel
    RegionSlot* slot = nullptr;              // region identifiers: designated while not null
};

// The channel identifiers, or the region identifiers, of one manager.
class IdentifierTable {
public:
    const IdentifierTarget* Find(int id) const {
        const auto entry = targets_.find(id);
        return entry == targets_.end() ? nullptr : &entry->second;
    }
    IdentifierTarget* Find(int id) {
        const auto entry = targets_.find(id);
        return entry == targets_.end() ? nullptr : &entry->second;
    }
    // The identifier's target, a new unresolved one if it had none.
    IdentifierTarget& Insert(int id) { return targets_[id]; }
    void Erase(int id) { targets_.erase(id); }

    int Count() const { return static_cast<int>(targets_.size()); }
    std::vector<int> AscendingIdentifiers() const {
        std::vector<int> ids;
        ids.reserve(targets_.size());
        for (const auto& entry : targets_) ids.push_back(entry.first);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    auto begin() { return targets_.begin(); }
    auto end() { return targets_.end(); }
    auto begin() const { return targets_.begin(); }
    auto end() const { return targets_.end(); }

private:
    std::unordered_map<int, IdentifierTarget> targets_;
};
