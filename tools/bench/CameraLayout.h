#pragma once

#include <string>
#include <vector>

class CameraApi;

// One sensor channel of the running camera configuration.
struct ChannelLayout {
    int channel = 0;
    std::string module;
    std::string connection;
    std::vector<int> cells;  // the regions on the channel, in their order
};

// The channels and regions the plug-in runs with, taken from the
// configuration it exports: the interface counts channels and regions but
// does not list them, nor says which channel holds a region.
std::vector<ChannelLayout> ReadLayout(CameraApi& camera);
