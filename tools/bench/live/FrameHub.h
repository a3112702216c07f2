#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"

// Told that a channel has a new frame; called on the capture thread, so it
// only hands the news on.
class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void FrameReady() = 0;
};

// The newest frame of every channel, as its encoded message. Nothing older is
// kept: whoever reads takes the newest, so a slow reader skips frames and
// holds up no one.
class FrameHub {
public:
    struct Newest {
        std::uint64_t sequence = 0;  // 0: none yet
        std::shared_ptr<const std::string> message;
    };
    struct Rate {
        std::uint64_t frames = 0;
        double framesPerSecond = 0.0;
    };

    explicit FrameHub(const std::vector<int>& channels);

    void Publish(int channel, std::uint64_t sequence, double framesPerSecond, std::string message);
    Newest Take(int channel) const;
    Rate RateOf(int channel) const;
    const std::vector<int>& Channels() const { return channels_; }

    void Listen(const std::weak_ptr<FrameListener>& listener);

private:
    struct Slot {
        Newest newest;
        double framesPerSecond = 0.0;
    };

    const std::vector<int> channels_;
    // Capture threads publish, the server's thread takes and listens.
    mutable vexlo::Mutex lock_;
    std::map<int, Slot> slots_ VEXLO_GUARDED_BY(lock_);
    std::vector<std::weak_ptr<FrameListener>> listeners_ VEXLO_GUARDED_BY(lock_);
};
