#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "camera/CameraDriverTable.h"

// Holds a camera's frame fetch until the test opens it, so that the test
// acts while a capture is inside its exchange with the camera.
class FetchGate {
public:
    void Pass() {
        std::unique_lock hold(lock_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return open_; });
    }
    bool AwaitEntered(std::chrono::seconds limit) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, limit, [this] { return entered_; });
    }
    void Open() {
        const std::lock_guard hold(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// Cameras played by the tests. Each camera reports to a state that the test
// keeps, so what happened stays visible after the camera is gone.
struct FakeCameraState {
    std::string vendor;
    std::string connection;
    double exposure = 10.0;
    std::vector<double> exposuresSet;
    int frameCountResult = 0;
    int framesWaiting = 1;
    int newFramesResult = 0;
    int newFramesCalls = 0;
    FrameRecord frame;                // delivered by GetNewFrames
    std::shared_ptr<FetchGate> gate;  // passed by GetNewFrames, when set
    std::atomic<bool> alive = true;
};

class FakeCamera : public GenericCamera {
public:
    explicit FakeCamera(std::shared_ptr<FakeCameraState> state) : state_(std::move(state)) {}
    ~FakeCamera() override { state_->alive = false; }

    int ResetDevice() override { return 0; }
    int GetSerialNumber(std::string& serial) override {
        serial = state_->connection;
        return 0;
    }
    int SetExposureTime(double ms) override {
        state_->exposuresSet.push_back(ms);
        state_->exposure = ms;
        return 0;
    }
    int GetExposureTime(double* ms) override {
        *ms = state_->exposure;
        return 0;
    }
    int GetFrameBufferCount(int* count) override {
        *count = state_->framesWaiting;
        return state_->frameCountResult;
    }
    int GetFrames(FrameRecord* records, int count) override {
        for (int i = 0; i < count; ++i) records[i] = state_->frame;
        return 0;
    }
    int GetNewFrames(FrameRecord* records, int count) override {
        ++state_->newFramesCalls;
        if (state_->gate) state_->gate->Pass();
        GetFrames(records, count);
        // As the drivers do, from the exposure that a setting may change.
        for (int i = 0; i < count; ++i) records[i].values[FrameRecord::kExposure] = static_cast<int>(state_->exposure);
        return state_->newFramesResult;
    }

private:
    std::shared_ptr<FakeCameraState> state_;
};

// Makes a fake camera for each controller, in order. An Alphalas camera
// whose connection is "UNPLUGGED" raises as the real one does when it cannot open.
class FakeCameras {
public:
    CameraDriverTable Drivers() {
        return {{
            {"Mightex", [this](std::string connection) { return Make("Mightex", std::move(connection)); }},
            {"Alphalas",
             [this](std::string connection) {
                 if (std::string_view(connection) == "UNPLUGGED")
                     throw std::invalid_argument("Alphalas camera does not answer");
                 return Make("Alphalas", std::move(connection));
             }},
        }};
    }

    std::size_t Count() const { return made_.size(); }
    FakeCameraState& operator[](std::size_t i) { return *made_.at(i); }

private:
    std::unique_ptr<GenericCamera> Make(std::string vendor, std::string connection) {
        auto state = std::make_shared<FakeCameraState>();
        state->vendor = std::move(vendor);
        state->connection = std::move(connection);
        made_.push_back(state);
        return std::make_unique<FakeCamera>(state);
    }

    std::vector<std::shared_ptr<FakeCameraState>> made_;
};
