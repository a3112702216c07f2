#pragma once

// The camera plug-in as a host sees it: one factory function and one
// interface. Hosts bind to the order of the operations below; it never
// changes. Every operation returns 0 when done and 1 when an identifier is
// not registered, no configuration file was found or the start failed;
// device errors never show in the result.
//
// Exceptions reach the host from these operations only:
// - SaveConfig and SaveConfigAs: std::runtime_error, its text starting
//   "Cannot save configuration to" and the file, when the file cannot be
//   written (the running configuration stays as it was); SaveConfig also
//   after a failed Start, until a Start succeeds, as the running
//   configuration may then hold only part of the file (SaveConfigAs saves);
// - GetKeyPointIndex, GetKeyPointValue, GetKeyPointIndices and
//   GetKeyPointValues: std::out_of_range for a key point the region does not
//   have (the lists read key points 0 to the count - 1);
// - any operation: std::bad_alloc when memory runs out.
// Every other operation raises nothing: no sequence of region edits leaves a
// registered identifier on a region without a range.

#include <string>

#include "ConfigInfo.h"

class CameraApi {
public:
    virtual ~CameraApi() = default;

    // Configuration file and start-up.
    virtual int SetConfigPath(std::string path) = 0;
    virtual int FindConfigFile(std::string name) = 0;
    virtual int SaveConfig() = 0;
    virtual int SaveConfigAs(std::string path) = 0;
    virtual int Start() = 0;
    virtual int ResetExposureTimes() = 0;
    virtual ConfigInfo GetConfigInfo() = 0;
    virtual int GetChannelCount(int* count) = 0;
    virtual int GetRegionCount(int* count) = 0;

    // Channels: exposure in milliseconds, capture, and the latest frame.
    virtual int GetExposureTime(int channel, double* ms) = 0;
    virtual int SetExposureTime(int channel, double ms) = 0;
    virtual int CaptureFrame(int channel) = 0;
    virtual int GetPixelCount(int channel, int* count) = 0;
    virtual int GetFramePixels(int channel, int* pixels) = 0;  // room for 3648 values
    virtual int GetSampleAverage(int channel, int* value) = 0;
    virtual int GetLeadInValue(int channel, int* value) = 0;

    // Regions. AddRegion of an identifier registered on another channel
    // moves it there, to a region of its own; its old region goes unless
    // another identifier designates it too.
    virtual int RemoveRegion(int region) = 0;
    virtual int AddRegion(int region, int channel, int start, int stop) = 0;
    virtual int ClearRegions() = 0;
    virtual int GetRegionExposureTime(int region, double* ms) = 0;
    virtual int SetRegionExposureTime(int region, double ms) = 0;
    virtual int GetRegionWidth(int region, int* width) = 0;
    virtual int GetRegionPixelIndices(int region, int* indices) = 0;  // room for the width
    virtual int GetRegionPixels(int region, int* values) = 0;         // room for the width
    virtual int GetRegionSampleAverage(int region, int* value) = 0;
    virtual int GetRegionMinimum(int region, int* value, int* position) = 0;
    virtual int GetRegionMaximum(int region, int* value, int* position) = 0;
    virtual int GetRegionAverage(int region, int* value) = 0;

    // Key points of a region; reading a missing key point raises std::out_of_range.
    virtual int AddKeyPoint(int region, int keyPoint, int offset) = 0;
    virtual int RemoveKeyPoint(int region, int keyPoint) = 0;
    virtual int SetKeyPoint(int region, int keyPoint, int offset) = 0;
    virtual int ClearKeyPoints(int region) = 0;
    virtual int GetKeyPointCount(int region, int* count) = 0;
    virtual int GetKeyPointIndices(int region, int* indices) = 0;  // room for the count
    virtual int GetKeyPointValues(int region, int* values) = 0;    // room for the count
    virtual int GetKeyPointValue(int region, int keyPoint, int* value) = 0;
    virtual int GetKeyPointIndex(int region, int keyPoint, int* index) = 0;
};

// Threads may call one facade at once; the threads page of the manual
// (docs/threads.md) says how calls on one facade and on several run. Two
// calls are two operations: a host that sizes a buffer with GetRegionWidth
// (or GetKeyPointCount) and fills it in a second call must keep other
// threads from editing that region in between, or size the buffer for 3648
// values (for key points, for as many as it may add).

// Creates a new, independent facade; the host deletes it through CameraApi.
extern "C" CameraApi* GetCameraApi();

// For hosts that look the factory up by name.
using GetCameraApiFunction = CameraApi* (*)();
