#pragma once

#include <string>
#include <vector>

#include "tools/hostsupport/CameraLayout.h"
#include "tools/hostsupport/Failure.h"

class CameraApi;

inline constexpr int kLinePixels = 3648;
inline constexpr int kSaturated = 65535;

struct KeyPointReading {
    int index = 0;  // on the line
    int value = 0;
};

// One region's results; positions are line indices.
struct CellReading {
    int cell = 0;
    int start = 0;
    int width = 0;
    int minimum = 0;
    int minimumIndex = 0;
    int maximum = 0;
    int maximumIndex = 0;
    int average = 0;
    std::vector<KeyPointReading> keyPoints;
};

// A captured line and what the plug-in makes of its regions.
struct LineReading {
    ChannelLayout layout;
    double exposureMs = 0.0;
    int frame = 1;  // counted from 1 within one capture command
    std::vector<int> pixels;
    std::vector<CellReading> cells;

    int SaturatedPixels() const;
};

// Captures on the channel at once (CameraSession paces its captures); a
// capture the plug-in reports as failed, or one after which the channel has
// no frame, is a Failure naming the channel.
void CaptureLine(CameraApi& camera, int channel);

// A capture on a camera that the plug-in did not open (its frame-count query
// answered -1): the camera is not there.
class CameraNotOpen : public Failure {
public:
    using Failure::Failure;
};

// Reads the channel's latest frame and its regions through the interface.
LineReading ReadLine(CameraApi& camera, const ChannelLayout& layout);
