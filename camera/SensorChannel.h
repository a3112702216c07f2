#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "camera/CellRegion.h"
#include "camera/drivers/FrameRecord.h"
#include "camera/drivers/GenericCamera.h"

// One channel of a camera controller: the frames captured from the
// controller's camera and the regions of the line, by region key.
class SensorChannel {
public:
    SensorChannel(GenericCamera* camera, int index);
    // Regions point into the frames.
    SensorChannel(const SensorChannel&) = delete;
    SensorChannel& operator=(const SensorChannel&) = delete;

    // Null when the controller's Module names no driver.
    GenericCamera* Camera() const { return camera_; }
    int Index() const { return index_; }

    CellRegion* FindRegion(int key) const;
    // Puts the region under key; a region already there stays instead.
    void InsertRegion(int key, std::unique_ptr<CellRegion> region);
    void RemoveRegion(int key);
    std::vector<int> GetRegionKeys() const;

    // Captures go into the first record.
    FrameRecord* Frames() { return frames_.data(); }
    const FrameRecord& LatestFrame() const { return frames_.front(); }

    // Points every region at the first record and has it recompute its statistics.
    void OnFrameCaptured();

private:
    GenericCamera* camera_;  // owned by the controller
    std::map<int, std::unique_ptr<CellRegion>> regions_;
    int index_;
    std::array<FrameRecord, 4> frames_{};
};
