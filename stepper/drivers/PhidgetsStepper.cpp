/*
 * Adapts one Phidgets board to the GenericStepper operations through the library's C calls.
 * Opening has two halves: the deferred constructor creates the handle and asks for the board, then
 * FinishOpening waits, caches the limits and registers the velocity event. After that, reads and
 * writes depend on the attach status, and positions are shifted by the offset GetProperties
 * computes. Velocity events arrive on the library's thread, so the handler list is shared under a
 * mutex and the status is read atomically.
 */
#include "stepper/drivers/PhidgetsStepper.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "common/DeviceSearchLog.h"

namespace {

// A subtraction overflows only when the operands' signs differ, so the sign of b alone tells the
// direction. For a = 5 and b = -2^63 the true result is too large and becomes the maximum; for a =
// -2 and b = 2^63 - 1 it becomes the minimum.
std::int64_t SaturatedDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

PhidgetsStepper::PhidgetsStepper(std::string connectionText) : PhidgetsStepper(std::move(connectionText), Deferred{}) {
    FinishOpening();
}

PhidgetsStepper::PhidgetsStepper(std::string connectionText, Deferred) {
    CPhidgetStepperHandle handle = nullptr;
    CPhidgetStepper_create(&handle);
    connection = handle;
    PhidgetsComms::BeginOpen(std::move(connectionText));
}

std::unique_ptr<PhidgetsStepper> PhidgetsStepper::Request(std::string connectionText) {
    // std::make_unique could not reach the private constructor, hence the plain new.
    return std::unique_ptr<PhidgetsStepper>(new PhidgetsStepper(std::move(connectionText), Deferred{}));
}

void PhidgetsStepper::FinishOpening() {
    if (PhidgetsComms::WaitForAttach() != 0) {
        LogDeviceNotFound("Phidgets board", std::to_string(serialNumber),
                          "no board with this serial number attached within 2 s of the start");
        return;
    }
    // This must come before positions are used: it sets positionOffset, and until then board
    // positions would pass through unshifted.
    GetProperties();
    CPhidgetStepper_set_OnVelocityChange_Handler(Handle(), OnVelocityChange, this);
}

PhidgetsStepper::~PhidgetsStepper() {
    // No event reaches the handlers once the connection is closed.
    PhidgetsComms::CloseConnection();
}

int PhidgetsStepper::GetProperties() {
    // Without a usable board the cached limits keep their earlier values; the result is 0 either
    // way.
    if (!Usable()) return 0;
    PhidgetsComms::GetProperties();
    CPhidgetStepperHandle h = Handle();
    // The limits of channel 0 stand for all channels of the board.
    CPhidgetStepper_getMotorCount(h, &motorCount);
    CPhidgetStepper_getAccelerationMin(h, 0, &accelerationMin);
    CPhidgetStepper_getAccelerationMax(h, 0, &accelerationMax);
    CPhidgetStepper_getVelocityMin(h, 0, &velocityMin);
    CPhidgetStepper_getVelocityMax(h, 0, &velocityMax);
    // The library wants long long pointers, and std::int64_t may be a different type of the same
    // width, so the values pass through temporaries.
    long long min = 0;
    long long max = 0;
    CPhidgetStepper_getPositionMin(h, 0, &min);
    CPhidgetStepper_getPositionMax(h, 0, &max);
    positionMin = min;
    positionMax = max;
    // min + (max - min) / 2, truncated toward zero, without overflowing.
    positionOffset = std::midpoint(positionMin, positionMax);
    return 0;
}

int PhidgetsStepper::GetMotorCount() { return motorCount; }

double PhidgetsStepper::GetCurrentLimit(int channel) { return GetDouble(CPhidgetStepper_getCurrentLimit, channel); }

void PhidgetsStepper::SetCurrentLimit(int channel, double value) {
    if (Usable()) CPhidgetStepper_setCurrentLimit(Handle(), channel, value);
}

double PhidgetsStepper::GetActualAcceleration(int channel) {
    return GetDouble(CPhidgetStepper_getAcceleration, channel);
}

double PhidgetsStepper::GetAcceleration(int channel) { return GetDouble(CPhidgetStepper_getAcceleration, channel); }

void PhidgetsStepper::SetAcceleration(int channel, double value) {
    if (Usable()) CPhidgetStepper_setAcceleration(Handle(), channel, value);
}

double PhidgetsStepper::GetVelocityMin(int channel) { return GetDouble(CPhidgetStepper_getVelocityMin, channel); }

double PhidgetsStepper::GetVelocityMax(int channel) { return GetDouble(CPhidgetStepper_getVelocityMax, channel); }

double PhidgetsStepper::GetVelocity(int channel) { return GetDouble(CPhidgetStepper_getVelocity, channel); }

void PhidgetsStepper::AddVelocityChangeHandler(void* userData, VelocityChangeCallback callback) {
    const vexlo::ScopedLock lock(handlersMutex);
    handlers.push_back({callback, userData});
}

double PhidgetsStepper::GetVelocityLimit(int channel) { return GetDouble(CPhidgetStepper_getVelocityLimit, channel); }

void PhidgetsStepper::SetVelocityLimit(int channel, double value) {
    if (Usable()) CPhidgetStepper_setVelocityLimit(Handle(), channel, std::fabs(value));
}

std::int64_t PhidgetsStepper::GetCurrentPosition(int channel) {
    return GetPosition(CPhidgetStepper_getCurrentPosition, channel);
}

void PhidgetsStepper::SetCurrentPosition(int channel, std::int64_t value) {
    SetPosition(CPhidgetStepper_setCurrentPosition, channel, value);
}

std::int64_t PhidgetsStepper::GetTargetPosition(int channel) {
    return GetPosition(CPhidgetStepper_getTargetPosition, channel);
}

void PhidgetsStepper::SetTargetPosition(int channel, std::int64_t value) {
    SetPosition(CPhidgetStepper_setTargetPosition, channel, value);
}

// Both ends are moved by the same offset as the positions. A board range of -100 to 301 has offset
// 100 and is reported as -200 to 201.
std::int64_t PhidgetsStepper::GetPositionMin(int) { return SaturatedDifference(positionMin, positionOffset); }

std::int64_t PhidgetsStepper::GetPositionMax(int) { return SaturatedDifference(positionMax, positionOffset); }

void PhidgetsStepper::Engage(int channel) {
    if (Usable()) CPhidgetStepper_setEngaged(Handle(), channel, 1);
}

void PhidgetsStepper::Disengage(int channel) {
    if (Usable()) CPhidgetStepper_setEngaged(Handle(), channel, 0);
}

bool PhidgetsStepper::IsMoving(int channel) {
    if (!Usable()) return moving;
    int stopped = 0;
    CPhidgetStepper_getStopped(Handle(), channel, &stopped);
    // The library reports the opposite condition; the inverted answer is kept for calls made while
    // the board is detached.
    moving = stopped == 0;
    return moving;
}

int PhidgetsStepper::OnVelocityChange(CPhidgetStepperHandle, void* userData, int channel, double velocity) {
    auto& stepper = *static_cast<PhidgetsStepper*>(userData);
    std::vector<VelocityChangeHandler> current;
    {
        // The list is copied under the lock and called without it, so a callback may add a handler
        // without deadlocking. A handler added meanwhile is first called on the next event.
        const vexlo::ScopedLock lock(stepper.handlersMutex);
        current = stepper.handlers;
    }
    for (const VelocityChangeHandler& handler : current) handler.callback(handler.userData, channel, velocity);
    return 0;
}

// The library's thread writes status as the board attaches and detaches.
bool PhidgetsStepper::Usable() { return std::atomic_ref(status).load() != 0; }

double PhidgetsStepper::GetDouble(int (*read)(CPhidgetStepperHandle, int, double*), int channel) {
    double value = 0.0;
    if (Usable()) read(Handle(), channel, &value);
    return value;
}

std::int64_t PhidgetsStepper::GetPosition(int (*read)(CPhidgetStepperHandle, int, long long*), int channel) {
    long long position = 0;
    if (Usable()) read(Handle(), channel, &position);
    return SaturatedDifference(position, positionOffset);
}

void PhidgetsStepper::SetPosition(int (*write)(CPhidgetStepperHandle, int, long long), int channel,
                                  std::int64_t value) {
    long long position = 0;
    // The inverse of GetPosition: with offset 100, a value of 50 is written as 150. The sum is
    // checked first because signed overflow is undefined.
    if (__builtin_add_overflow(value, positionOffset, &position)) return;
    if (Usable()) write(Handle(), channel, position);
}
