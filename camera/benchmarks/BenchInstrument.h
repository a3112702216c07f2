#pragma once

// What the camera benchmarks share: configurations of many regions, a frame
// with varied pixels, and a started facade with a zero-latency scripted
// Mightex camera behind channel 1.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/CameraDriverTable.h"
#include "camera/CameraImpl.h"
#include "common/ConfigUtils.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/testing/ScriptedTransport.h"

namespace bench {

constexpr int kLine = 3648;

struct RegionRange {
    int start;
    int stop;
};

// count regions side by side that tile the whole line.
inline std::vector<RegionRange> TilingRegions(int count) {
    std::vector<RegionRange> ranges;
    for (int i = 0; i < count; ++i) ranges.push_back({i * kLine / count, (i + 1) * kLine / count});
    return ranges;
}

// count regions of 16 pixels spread over the line, overlapping once there
// are more than fit.
inline std::vector<RegionRange> SpreadRegions(int count) {
    std::vector<RegionRange> ranges;
    for (int i = 0; i < count; ++i) {
        const int start = static_cast<int>((static_cast<long long>(i) * 7919) % (kLine - 16));
        ranges.push_back({start, start + 16});
    }
    return ranges;
}

// One controller (Mightex unless told) with one channel (ChannelId 1) whose
// regions have CellIds 1 to the number of ranges.
inline std::string Configuration(const std::vector<RegionRange>& ranges, const std::string& module = "Mightex") {
    std::string regions;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        regions += "<Region><CellId>" + std::to_string(i + 1) + "</CellId><RegionType>Line</RegionType><StartIndex>" +
                   std::to_string(ranges[i].start) + "</StartIndex><StopIndex>" + std::to_string(ranges[i].stop) +
                   "</StopIndex></Region>";
    }
    return "<Config><Controllers><Controller><Module>" + module +
           "</Module><Connection>BENCH-1</Connection><Sensors><Sensor>"
           "<SensorId>0</SensorId><SensorType>Line</SensorType><ChannelId>1</ChannelId><Regions>" +
           regions + "</Regions></Sensor></Sensors></Controller></Controllers></Config>";
}

inline std::vector<std::uint8_t> RawFrame() {
    std::vector<std::uint8_t> raw(vexlo::models::MightexModel::kFrameBytes);
    for (int i = 0; i < vexlo::models::MightexModel::kFrameWords; ++i) {
        const auto word = static_cast<std::uint16_t>((i * 7919) % 60000);
        raw[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(word & 0xFF);
        raw[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(word >> 8);
    }
    return raw;
}

// A facade started on a configuration, the scripted camera serving one frame
// without delay and without recording what it is sent.
class Instrument {
public:
    explicit Instrument(const std::vector<RegionRange>& ranges)
        : folder_("vexlo-bench"), camera_("BENCH-1"), provider_(camera_.Provider()) {
        camera_.SetRecording(false);
        camera_.SetFramesWaiting(1);
        const std::vector<std::uint8_t> raw = RawFrame();
        camera_.SetFrame(
            std::span<const std::uint8_t, vexlo::models::MightexModel::kFrameBytes>(raw.data(), raw.size()));
        facade_.SetConfigPath(folder_.Write("camera.cfg", Configuration(ranges)));
        std::fflush(stdout);
        started_ = facade_.Start() == 0;
    }

    bool Started() const { return started_; }
    CameraImpl& Facade() { return facade_; }
    vexlo::models::MightexModel& Camera() { return camera_; }
    long long FramesSent() const { return camera_.FramesSent(); }
    const vexlo::test::TemporaryFolder& Folder() const { return folder_; }

private:
    vexlo::test::TemporaryFolder folder_;
    vexlo::models::MightexModel camera_;
    vexlo::platform::ScopedTransportProvider provider_;
    CameraImpl facade_{GetConfigUtils(), CameraDriverTable::Vendor()};
    bool started_ = false;
};

// Builds the instrument, or marks the benchmark skipped with the reason.
inline std::unique_ptr<Instrument> StartInstrument(benchmark::State& state, const std::vector<RegionRange>& ranges) {
    try {
        auto instrument = std::make_unique<Instrument>(ranges);
        if (instrument->Started()) return instrument;
        state.SkipWithError("start failed");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    return nullptr;
}

}  // namespace bench
