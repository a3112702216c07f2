#pragma once

#include <string>

// What a host sees of the stepper plug-in. Every operation returns 0 when
// done and 1 when the motor identifier is not configured, no configuration
// file was found or start-up failed. Positions are in revolutions,
// velocities in revolutions per minute, accelerations in revolutions per
// minute squared.
//
// SetTargetPosition, SetCurrentPosition, SetVelocityLimit and SetAcceleration
// answer 0 and change nothing, on the device or in the values the getters
// keep, for a value no board can take: NaN, infinite, or beyond what the
// board's field holds (1e300, say). Values the board itself refuses, beyond
// its range or limits, are dropped in the same way.
//
// No operation raises an exception, but std::bad_alloc when memory runs out;
// Start reports a failed start as 1.
//
// The host binds to the order of the operations and never destroys the
// object: it lives until the process ends, and so does the module, which
// dlclose leaves mapped. Calls on one facade and on several may overlap, on
// any thread, the Phidgets library's included; the threads page of the
// manual (docs/threads.md) says how they run, and why the module stays.
struct StepperApi {
    virtual int SetConfigPath(std::string path) = 0;
    virtual int FindConfigFile(std::string name) = 0;
    virtual int Start() = 0;
    virtual int ResetMotors() = 0;
    virtual int GetMotorCount(int* count) = 0;
    virtual int GetAcceleration(int id, double* value) = 0;
    virtual int SetAcceleration(int id, double value) = 0;
    virtual int GetActualAcceleration(int id, double* value) = 0;
    virtual int GetVelocityMax(int id, double* value) = 0;
    virtual int GetVelocityLimit(int id, double* value) = 0;
    virtual int SetVelocityLimit(int id, double value) = 0;
    virtual int GetVelocity(int id, double* value) = 0;
    virtual int AddListener(int id, void* handle) = 0;
    virtual int GetPositionMin(int id, double* value) = 0;
    virtual int GetPositionMax(int id, double* value) = 0;
    virtual int GetTargetPosition(int id, double* value) = 0;
    virtual int SetTargetPosition(int id, double value) = 0;
    virtual int GetCurrentPosition(int id, double* value) = 0;
    virtual int SetCurrentPosition(int id, double value) = 0;
    virtual int Engage(int id) = 0;
    virtual int Disengage(int id) = 0;
    virtual int IsMoving(int id, bool* moving) = 0;

protected:
    ~StepperApi() = default;
};

// The plug-in's only export: a new, independent facade on every call.
extern "C" StepperApi* GetStepperApi();

// The type to cast the result of dlsym(handle, "GetStepperApi") to.
using GetStepperApiFunction = StepperApi* (*)();
