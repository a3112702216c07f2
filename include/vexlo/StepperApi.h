#pragma once

#include <string>

// What a host sees of the stepper plug-in. Every operation returns 0 when
// done and 1 when the motor identifier is not configured, no configuration
// file was found, start-up failed or a value was refused. Positions are in
// revolutions, velocities in revolutions per minute, accelerations in
// revolutions per minute squared.
//
// The host binds to the order of the operations and never destroys the
// object: it lives until the process ends.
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
