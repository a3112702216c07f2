#pragma once

// Where a channel identifier points: a channel of a controller.
struct ChannelLocation {
    int channelIndex = 0;
    int controllerIndex = 0;
};

// Where a region identifier points: a region key in a channel of a controller.
struct RegionLocation {
    int regionKey = 0;
    int channelIndex = 0;
    int controllerIndex = 0;

    bool operator==(const RegionLocation&) const = default;
};
