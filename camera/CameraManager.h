#pragma once

#include <memory>
#include <vector>

#include "camera/CameraConfig.h"
#include "camera/CameraController.h"
#include "camera/CameraDriverTable.h"
#include "camera/IdentifierTable.h"

// Builds the controllers of "camera.cfg", maps the host's channel and region
// identifiers onto them, edits regions at run time and describes the running
// state for a save. Lookups of an identifier that leads nowhere return null;
// each costs one hash look-up whatever the number of identifiers.
class CameraManager {
public:
    explicit CameraManager(CameraDriverTable drivers);
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // Appends one controller per record. Raises std::out_of_range for a
    // SensorId other than 0, std::runtime_error for a region that is not a
    // Line or whose range leaves the line, and whatever a camera raises while
    // it opens; controllers completed before stay.
    void Configure(const RecordList<ControllerConfig>& records);
    RecordList<ControllerConfig> ExportConfig() const;

    CameraController* FindChannelController(int channel) const;
    SensorChannel* FindChannel(int channel) const;
    CameraController* FindRegionController(int region) const;
    SensorChannel* FindRegionChannel(int region) const;
    // Inline: every region request of the host starts here.
    CellRegion* FindCellRegion(int region) const {
        const IdentifierTarget* target = regionIds_.Find(region);
        const RegionSlot* slot = target == nullptr ? nullptr : target->slot.Load();
        return slot == nullptr ? nullptr : slot->region.Load();
    }

    // Returns false, having changed nothing, when the channel does not
    // resolve, the range leaves the line or a new identifier is negative.
    // Afterwards the identifier designates a region with the range.
    bool AddRegion(int region, int channel, int start, int stop);
    // Nothing happens for an identifier that is not registered.
    void RemoveRegion(int region);
    void ClearRegions();

    int ChannelCount() const { return channelIds_.Count(); }
    int RegionCount() const { return regionIds_.Count(); }

private:
    CameraController* ControllerAt(int controllerIndex) const;
    static SensorChannel* ChannelOf(const CameraController* controller, int channelIndex);
    void ConfigureController(CameraController& controller, const ControllerConfig& record, int controllerIndex);
    void Resolve(IdentifierTarget& target, bool designates) const;
    void ResolveAll();
    void ReleaseOn(const CameraController& controller);
    static void Release(IdentifierTarget& target);
    static void PutRangedRegion(SensorChannel& channel, int key, int start, int stop);
    // Channel 0 of the controller, under key.
    void Locate(IdentifierTarget& entry, int key, int controllerIndex);
    void Move(IdentifierTarget& entry, SensorChannel& target, int controllerIndex, int key, int start, int stop);

    CameraDriverTable drivers_;
    std::vector<std::unique_ptr<CameraController>> controllers_;
    IdentifierTable channelIds_;
    IdentifierTable regionIds_;
};
