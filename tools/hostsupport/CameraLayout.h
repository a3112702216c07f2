#pragma once

#include <string>
#include <vector>

class CameraApi;

// One region of the running configuration: its StartIndex and StopIndex,
// which the interface gives only for a region with pixels.
struct CellLayout {
    int cell = 0;
    int start = 0;
    int stop = 0;
};

// One sensor channel of the running camera configuration.
struct ChannelLayout {
    int channel = 0;
    std::string module;
    std::string connection;
    std::vector<CellLayout> cells;  // the regions on the channel, in their order

    bool Holds(int cell) const;
};

// The channels and regions the plug-in runs with, taken from the
// configuration it exports: the interface counts channels and regions but
// does not list them, nor says which channel holds a region.
std::vector<ChannelLayout> ReadLayout(CameraApi& camera);
