#pragma once

#include <string>
#include <vector>

class CameraApi;

// Drives the camera plug-in as a host would and tells what it sees.
class CameraBench {
public:
    explicit CameraBench(CameraApi& camera) : camera_(camera) {}

    // Starts from the file and lists channels and regions; false when the
    // start failed.
    bool Start(const std::string& path);
    // Captures on the channel and shows the frame and the given regions of it.
    void Capture(int channel, double exposureMs, const std::vector<int>& cells);
    // Adds a region, saves the running configuration and shows the file.
    void AddRegionAndSave(int region, int channel, int start, int stop, const std::string& path);

private:
    void ShowRegion(int region);

    CameraApi& camera_;
};
