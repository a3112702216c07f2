#pragma once

#include <phidget21.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/PhidgetsComms.h"
#include "stepper/drivers/GenericStepper.h"
#include "stepper/drivers/VelocityChangeHandler.h"

// A Phidgets stepper board; its channels are the motor channels. Library calls
// are made only while the board is usable (status non-zero); otherwise getters
// answer 0 and setters do nothing. Positions are relative to the middle of the
// board's position range (positionOffset).
class PhidgetsStepper : public PhidgetsComms, public GenericStepper {
public:
    // Opens the board whose serial number the text holds and waits for it, as
    // FinishOpening does.
    explicit PhidgetsStepper(std::string connectionText);
    // Only asks for the board, so that the boards of one start attach at the
    // same time; FinishOpening must follow before the driver is used.
    static std::unique_ptr<PhidgetsStepper> Request(std::string connectionText);
    ~PhidgetsStepper() override;

    // Waits until the board is attached, at most 2 s after it was asked for,
    // then reads its limits and registers for velocity changes; a board that
    // did not attach keeps motorCount 0.
    void FinishOpening();

    int GetProperties() override;

    int GetMotorCount() override;
    double GetCurrentLimit(int channel) override;
    void SetCurrentLimit(int channel, double value) override;
    double GetActualAcceleration(int channel) override;
    double GetAcceleration(int channel) override;
    void SetAcceleration(int channel, double value) override;
    double GetVelocityMin(int channel) override;
    double GetVelocityMax(int channel) override;
    double GetVelocity(int channel) override;
    void AddVelocityChangeHandler(void* userData, VelocityChangeCallback callback) override;
    double GetVelocityLimit(int channel) override;
    // The board gets the absolute value: the direction comes from the target.
    void SetVelocityLimit(int channel, double value) override;
    // Positions read are saturated where board position - positionOffset does
    // not fit 64 bits; a written position whose board position would not fit
    // is not sent.
    std::int64_t GetCurrentPosition(int channel) override;
    void SetCurrentPosition(int channel, std::int64_t value) override;
    std::int64_t GetTargetPosition(int channel) override;
    void SetTargetPosition(int channel, std::int64_t value) override;
    std::int64_t GetPositionMin(int channel) override;
    std::int64_t GetPositionMax(int channel) override;
    void Engage(int channel) override;
    void Disengage(int channel) override;
    // The last answer while the board is not usable.
    bool IsMoving(int channel) override;

private:
    struct Deferred {};
    PhidgetsStepper(std::string connectionText, Deferred);

    // Registered with the library; runs on its thread.
    static int OnVelocityChange(CPhidgetStepperHandle handle, void* userData, int channel, double velocity);

    bool Usable();
    CPhidgetStepperHandle Handle() const { return static_cast<CPhidgetStepperHandle>(connection); }
    double GetDouble(int (*read)(CPhidgetStepperHandle, int, double*), int channel);
    std::int64_t GetPosition(int (*read)(CPhidgetStepperHandle, int, long long*), int channel);
    void SetPosition(int (*write)(CPhidgetStepperHandle, int, long long), int channel, std::int64_t value);

    int motorCount = 0;
    bool moving = false;
    double accelerationMin = 0.0;
    double accelerationMax = 0.0;
    double velocityMin = 0.0;
    double velocityMax = 0.0;
    std::int64_t positionMin = 0;
    std::int64_t positionMax = 0;
    std::int64_t positionOffset = 0;
    // Added to on the host's thread while events read it on the library's.
    vexlo::Mutex handlersMutex;
    std::vector<VelocityChangeHandler> handlers VEXLO_GUARDED_BY(handlersMutex);
};
