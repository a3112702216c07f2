/*
 * Answers the C calls of the phidget21 library from boards kept in memory by the Registry. Calls
 * that manage a handle or its handlers find it under the registry's lock through WithHandle and
 * change it there. Calls that touch a channel go through Registry::Call, which records them,
 * refuses them while no board is attached, and then runs a small lambda on the channels; pointers
 * to members tell the shared templates which field to read or write. Failures come back as
 * PHIDGET21 codes.
 */
#include "platform/phidget21/phidget21.h"

#include <cstddef>
#include <vector>

#include "platform/phidget21/Registry.h"

using vexlo::phidget21::ChannelState;
using vexlo::phidget21::Handle;
using vexlo::phidget21::Registry;

namespace {

// Runs set with the registry's lock held for its whole duration. The mutex is not recursive, so
// set must not use Registry::Call or Registry::Lock, which would take it again. The lock is handed
// on because Close has to release it while it waits for a running handler.
template <class Set>
int WithHandle(const void* key, Set set) {
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    Handle* handle = registry.Find(key);
    if (handle == nullptr) return PHIDGET21_INVALID_ARGUMENT;
    return set(*handle, lock);
}

// Checks come in a fixed order: unknown handle, board not attached, channel out of range, then
// whatever access itself refuses. Registry::Call records before the lambda runs, so a refused
// channel still shows up: on a board with one motor, channel 1 is recorded and then answered with
// PHIDGET21_OUT_OF_BOUNDS.
template <class Access>
int OnChannel(CPhidgetStepperHandle key, const char* function, int channel, Access access) {
    return Registry::Instance().Call(key, function, channel, [&](std::vector<ChannelState>& channels, bool) -> int {
        if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size()) return PHIDGET21_OUT_OF_BOUNDS;
        return access(channels[static_cast<std::size_t>(channel)]);
    });
}

// Sets a field that the board bounds by its limits when it keeps them.
template <class T>
int SetWithin(CPhidgetStepperHandle key, const char* function, int channel, T value, T ChannelState::*field,
              T ChannelState::*low, T ChannelState::*high) {
    return Registry::Instance().Call(key, function, channel, [&](std::vector<ChannelState>& channels, bool limits) {
        if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size()) return PHIDGET21_OUT_OF_BOUNDS;
        ChannelState& state = channels[static_cast<std::size_t>(channel)];
        // Both bounds are inclusive: with limits -100 and 100, a value of 100 is stored, while 101
        // is refused and the old value stays. The test is written as a negated "inside" so that
        // NaN, which fails every comparison, is refused too.
        if (limits && !(value >= state.*low && value <= state.*high)) {
            return PHIDGET21_OUT_OF_BOUNDS;
        }
        state.*field = value;
        return PHIDGET21_OK;
    });
}

// T is deduced from both parameters, so they must agree exactly; that is why callers convert a
// size or a flag to int first.
template <class T>
int Answer(T* out, T value) {
    if (out == nullptr) return PHIDGET21_INVALID_ARGUMENT;
    *out = value;
    return PHIDGET21_OK;
}

// The value is copied out while the lock is held, so the motion thread cannot change it halfway. A
// null out is noticed only after the call was recorded and the channel accepted.
template <class T>
int Get(CPhidgetStepperHandle key, const char* function, int channel, T* out, T ChannelState::*field) {
    return OnChannel(key, function, channel, [&](ChannelState& state) { return Answer(out, state.*field); });
}

// Stores without a range check, even on a board that keeps its limits; it serves fields for which
// ChannelState has no minimum and maximum.
template <class T>
int Set(CPhidgetStepperHandle key, const char* function, int channel, T value, T ChannelState::*field) {
    return OnChannel(key, function, channel, [&](ChannelState& state) {
        state.*field = value;
        return PHIDGET21_OK;
    });
}

}  // namespace

extern "C" {

// Succeeds even when no board with that number is present or free. The handle then waits, and the
// attach handler tells when an attached board was bound to it.
int CPhidget_open(CPhidgetHandle handle, int serialNumber) {
    return WithHandle(handle, [serialNumber](Handle& held, auto&) {
        if (held.open) return PHIDGET21_BAD_STATE;
        Registry::Instance().Open(held, serialNumber);
        return PHIDGET21_OK;
    });
}

// The handle and its handlers survive, so it can be opened again. Unless called from a handler,
// this may block until a running handler of the handle returns.
int CPhidget_close(CPhidgetHandle handle) {
    return WithHandle(handle, [](Handle& held, auto& lock) {
        if (!held.open) return PHIDGET21_BAD_STATE;
        Registry::Instance().Close(held, lock);
        return PHIDGET21_OK;
    });
}

// Accepts an open handle, which is closed first. Afterwards the registry no longer finds the
// pointer, and calls with it get PHIDGET21_INVALID_ARGUMENT.
int CPhidget_delete(CPhidgetHandle handle) {
    return WithHandle(handle, [](Handle& held, auto& lock) {
        Registry::Instance().DeleteHandle(held, lock);
        return PHIDGET21_OK;
    });
}

// Handlers are looked up when an event is delivered, not when it is raised, so an attach still in
// the queue reaches a handler set now. One already delivered is not repeated. A null handler turns
// the notification off.
int CPhidget_set_OnAttach_Handler(CPhidgetHandle handle, int (*handler)(CPhidgetHandle, void*), void* userPtr) {
    return WithHandle(handle, [&](Handle& held, auto&) {
        held.handlers.onAttach = {handler, userPtr};
        return PHIDGET21_OK;
    });
}

int CPhidget_set_OnDetach_Handler(CPhidgetHandle handle, int (*handler)(CPhidgetHandle, void*), void* userPtr) {
    return WithHandle(handle, [&](Handle& held, auto&) {
        held.handlers.onDetach = {handler, userPtr};
        return PHIDGET21_OK;
    });
}

int CPhidget_set_OnError_Handler(CPhidgetHandle handle, int (*handler)(CPhidgetHandle, void*, int, const char*),
                                 void* userPtr) {
    return WithHandle(handle, [&](Handle& held, auto&) {
        held.handlers.onError = {handler, userPtr};
        return PHIDGET21_OK;
    });
}

// The new handle is closed and has no board until CPhidget_open. One address serves as both
// stepper and generic handle.
int CPhidgetStepper_create(CPhidgetStepperHandle* handle) {
    if (handle == nullptr) return PHIDGET21_INVALID_ARGUMENT;
    auto& registry = Registry::Instance();
    auto lock = registry.Lock();
    *handle = reinterpret_cast<CPhidgetStepperHandle>(registry.CreateHandle());
    return PHIDGET21_OK;
}

int CPhidgetStepper_set_OnVelocityChange_Handler(CPhidgetStepperHandle handle,
                                                 int (*handler)(CPhidgetStepperHandle, void*, int, double),
                                                 void* userPtr) {
    // Taken outside the lambda, where __func__ would name the lambda's call operator instead.
    const char* function = __func__;
    // Registering needs no attached board: it holds from now on.
    return WithHandle(handle, [&](Handle& held, auto&) {
        // The result is ignored on purpose, as a detached board is no obstacle here. Before the
        // handle has a board, nothing is recorded.
        Registry::Instance().Record(held, function, -1);
        held.handlers.onVelocityChange = {handler, userPtr};
        return PHIDGET21_OK;
    });
}

int CPhidgetStepper_getMotorCount(CPhidgetStepperHandle handle, int* count) {
    return Registry::Instance().Call(handle, __func__, -1, [count](std::vector<ChannelState>& channels, bool) {
        return Answer(count, static_cast<int>(channels.size()));
    });
}

int CPhidgetStepper_getAccelerationMin(CPhidgetStepperHandle handle, int channel, double* value) {
    return Get(handle, __func__, channel, value, &ChannelState::accelerationMin);
}

int CPhidgetStepper_getAccelerationMax(CPhidgetStepperHandle handle, int channel, double* value) {
    return Get(handle, __func__, channel, value, &ChannelState::accelerationMax);
}

int CPhidgetStepper_getAcceleration(CPhidgetStepperHandle handle, int channel, double* value) {
    return Get(handle, __func__, channel, value, &ChannelState::acceleration);
}

int CPhidgetStepper_setAcceleration(CPhidgetStepperHandle handle, int channel, double value) {
    return SetWithin(handle, __func__, channel, value, &ChannelState::acceleration, &ChannelState::accelerationMin,
                     &ChannelState::accelerationMax);
}

int CPhidgetStepper_getVelocityMin(CPhidgetStepperHandle handle, int channel, double* value) {
    return Get(handle, __func__, channel, value, &ChannelState::velocityMin);
}

int CPhidgetStepper_getVelocityMax(CPhidgetStepperHandle handle, int channel, double* value) {
    return Get(handle, __func__, channel, value, &ChannelState::velocityMax);
}

int CPhidgetStepper_getVelocity(CPhidgetStepperHandle handle, int channel, double* value) {
    return Get(handle, __func__, channel, value, &ChannelState::velocity);
}

int CPhidgetStepper_getVelocityLimit(CPhidgetStepperHandle handle, int channel, double* value) {
    return Get(handle, __func__, channel, value, &ChannelState::velocityLimit);
}

int CPhidgetStepper_setVelocityLimit(CPhidgetStepperHandle handle, int channel, double value) {
    return SetWithin(handle, __func__, channel, value, &ChannelState::velocityLimit, &ChannelState::velocityMin,
                     &ChannelState::velocityMax);
}

int CPhidgetStepper_getCurrentLimit(CPhidgetStepperHandle handle, int channel, double* value) {
    return Get(handle, __func__, channel, value, &ChannelState::currentLimit);
}

// No limits apply here, whatever the board's time scale.
int CPhidgetStepper_setCurrentLimit(CPhidgetStepperHandle handle, int channel, double value) {
    return Set(handle, __func__, channel, value, &ChannelState::currentLimit);
}

int CPhidgetStepper_getPositionMin(CPhidgetStepperHandle handle, int channel, long long* value) {
    return Get(handle, __func__, channel, value, &ChannelState::positionMin);
}

int CPhidgetStepper_getPositionMax(CPhidgetStepperHandle handle, int channel, long long* value) {
    return Get(handle, __func__, channel, value, &ChannelState::positionMax);
}

int CPhidgetStepper_getCurrentPosition(CPhidgetStepperHandle handle, int channel, long long* value) {
    return Get(handle, __func__, channel, value, &ChannelState::currentPosition);
}

// Rewrites the position count and leaves the target alone: with both at 0, setting 500 puts the
// motor 500 steps away from its target.
int CPhidgetStepper_setCurrentPosition(CPhidgetStepperHandle handle, int channel, long long value) {
    return SetWithin(handle, __func__, channel, value, &ChannelState::currentPosition, &ChannelState::positionMin,
                     &ChannelState::positionMax);
}

int CPhidgetStepper_getTargetPosition(CPhidgetStepperHandle handle, int channel, long long* value) {
    return Get(handle, __func__, channel, value, &ChannelState::targetPosition);
}

// Returns as soon as the target is stored; any travel happens later on the motion thread, which
// Registry::Call wakes.
int CPhidgetStepper_setTargetPosition(CPhidgetStepperHandle handle, int channel, long long value) {
    return SetWithin(handle, __func__, channel, value, &ChannelState::targetPosition, &ChannelState::positionMin,
                     &ChannelState::positionMax);
}

int CPhidgetStepper_setEngaged(CPhidgetStepperHandle handle, int channel, int engaged) {
    return Set(handle, __func__, channel, engaged != 0, &ChannelState::engaged);
}

// Cannot use Get, because the flag is a bool while the caller's variable is an int.
int CPhidgetStepper_getStopped(CPhidgetStepperHandle handle, int channel, int* stopped) {
    return OnChannel(handle, __func__, channel,
                     [stopped](ChannelState& state) { return Answer(stopped, state.stopped ? 1 : 0); });
}

}  // extern "C"
