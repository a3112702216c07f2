/*
 * Keeps one slot per channel, overwritten by each Publish, and a list of weak listeners. A reader
 * gets the message as a shared pointer, so it can go on using it after a newer frame has taken the
 * slot.
 */
#include "tools/bench/live/FrameHub.h"

#include <algorithm>
#include <utility>

FrameHub::FrameHub(const std::vector<int>& channels) : channels_(channels) {
    // Makes the slots up front, so a channel still without a frame reads as sequence 0 with no
    // message.
    for (int channel : channels_) slots_[channel];
}

void FrameHub::Publish(int channel, std::uint64_t sequence, double framesPerSecond, std::string message) {
    auto shared = std::make_shared<const std::string>(std::move(message));
    std::vector<std::shared_ptr<FrameListener>> told;
    {
        const vexlo::ScopedLock hold(lock_);
        Slot& slot = slots_[channel];
        slot.newest = {sequence, std::move(shared)};
        slot.framesPerSecond = framesPerSecond;
        // Clears out listeners that are gone and takes a strong pointer to the others, which keeps
        // them alive until they are told.
        std::erase_if(listeners_, [&told](const std::weak_ptr<FrameListener>& entry) {
            auto listener = entry.lock();
            if (!listener) return true;
            told.push_back(std::move(listener));
            return false;
        });
    }
    // Called with the lock released, so that a listener can take the frame from within FrameReady.
    for (const auto& listener : told) listener->FrameReady();
}

FrameHub::Newest FrameHub::Take(int channel) const {
    const vexlo::ScopedLock hold(lock_);
    const auto found = slots_.find(channel);
    return found == slots_.end() ? Newest{} : found->second.newest;
}

FrameHub::Rate FrameHub::RateOf(int channel) const {
    const vexlo::ScopedLock hold(lock_);
    const auto found = slots_.find(channel);
    if (found == slots_.end()) return {};
    return {found->second.newest.sequence, found->second.framesPerSecond};
}

void FrameHub::Listen(const std::weak_ptr<FrameListener>& listener) {
    const vexlo::ScopedLock hold(lock_);
    listeners_.push_back(listener);
}
