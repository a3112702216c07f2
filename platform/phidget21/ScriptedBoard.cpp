/*
 * Lets a test play the hardware's side: it sets channel values, attaches or detaches the board,
 * raises events and reads back the recorded calls. Every method takes the registry's lock, which
 * also guards the board's own fields, and events leave through the Registry's queue.
 */
#include "platform/phidget21/ScriptedBoard.h"

#include "platform/phidget21/Registry.h"

namespace vexlo::phidget21 {

// A negative motor count gives no channels. Registration comes last because it may bind a waiting
// handle at once.
ScriptedBoard::ScriptedBoard(int serialNumber, int motorCount, ChannelState initial, bool attached)
    : serialNumber_(serialNumber),
      channels_(static_cast<std::size_t>(motorCount < 0 ? 0 : motorCount), initial),
      attached_(attached) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    registry.AddBoard(*this);
}

ScriptedBoard::~ScriptedBoard() {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    registry.RemoveBoard(*this);
}

// Returns a copy. A negative index turns into a huge one, so at() throws std::out_of_range for it
// as well.
ChannelState ScriptedBoard::Channel(int index) const {
    auto lock = Registry::Instance().Lock();
    return channels_.at(static_cast<std::size_t>(index));
}

// Replaces the whole state unchecked and raises no event.
void ScriptedBoard::SetChannel(int index, const ChannelState& state) {
    auto lock = Registry::Instance().Lock();
    channels_.at(static_cast<std::size_t>(index)) = state;
}

std::vector<BoardCall> ScriptedBoard::Calls() const {
    auto lock = Registry::Instance().Lock();
    return calls_;
}

void ScriptedBoard::ClearCalls() {
    auto lock = Registry::Instance().Lock();
    calls_.clear();
}

void ScriptedBoard::Attach() {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    registry.SetAttached(*this, true);
}

void ScriptedBoard::Detach() {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    registry.SetAttached(*this, false);
}

void ScriptedBoard::RaiseVelocityChange(int channel, double velocity) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    // Stored before the event is queued, so a handler reading the velocity finds it. A channel out
    // of range changes nothing but is still reported.
    if (channel >= 0 && static_cast<std::size_t>(channel) < channels_.size()) {
        channels_[static_cast<std::size_t>(channel)].velocity = velocity;
    }
    Event event(Event::Kind::VelocityChange, nullptr);
    event.channel = channel;
    event.velocity = velocity;
    registry.Raise(*this, std::move(event));
}

void ScriptedBoard::RaiseError(int code, std::string description) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    Event event(Event::Kind::Error, nullptr);
    event.code = code;
    event.description = std::move(description);
    registry.Raise(*this, std::move(event));
}

bool WaitForDelivery(std::chrono::milliseconds limit) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    return registry.WaitIdle(lock, limit);
}

}  // namespace vexlo::phidget21
