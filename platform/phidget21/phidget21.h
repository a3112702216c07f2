#ifndef VEXLO_PHIDGET21_H
#define VEXLO_PHIDGET21_H

/* Our own Phidgets layer: the calls the stepper plug-in and PhidgetsComms
 * make, no more. Handles are opaque; a stepper handle may be passed wherever
 * a generic handle is asked for (cast it). Every call returns a result code,
 * PHIDGET21_OK on success; a failing getter leaves its output untouched.
 *
 * Events (attach, detach, error, velocity change) reach their handlers on one
 * thread of the layer, in the order they happened. After CPhidget_close
 * returns, no handler of that handle runs any more. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CPhidget_Handle* CPhidgetHandle;
typedef struct CPhidgetStepper_Handle* CPhidgetStepperHandle;

enum {
    PHIDGET21_OK = 0,
    PHIDGET21_INVALID_ARGUMENT = 1, /* unknown handle or null output */
    PHIDGET21_NOT_ATTACHED = 2,     /* no board attached to the handle */
    PHIDGET21_OUT_OF_BOUNDS = 3,    /* channel index not on the board, or a value beyond its limits */
    PHIDGET21_BAD_STATE = 4         /* opened twice, or closed while not open */
};

/* Generic handle: a board is looked for by its serial number from open on and
 * attaches to the handle once it is present; close lets it go. */
int CPhidget_open(CPhidgetHandle handle, int serialNumber);
int CPhidget_close(CPhidgetHandle handle);
int CPhidget_delete(CPhidgetHandle handle);
int CPhidget_set_OnAttach_Handler(CPhidgetHandle handle, int (*handler)(CPhidgetHandle handle, void* userPtr),
                                  void* userPtr);
int CPhidget_set_OnDetach_Handler(CPhidgetHandle handle, int (*handler)(CPhidgetHandle handle, void* userPtr),
                                  void* userPtr);
int CPhidget_set_OnError_Handler(CPhidgetHandle handle,
                                 int (*handler)(CPhidgetHandle handle, void* userPtr, int errorCode,
                                                const char* description),
                                 void* userPtr);

/* Stepper boards. Positions in microsteps, velocities in microsteps per
 * second, accelerations in microsteps per second squared, currents in
 * amperes. */
int CPhidgetStepper_create(CPhidgetStepperHandle* handle);
int CPhidgetStepper_set_OnVelocityChange_Handler(CPhidgetStepperHandle handle,
                                                 int (*handler)(CPhidgetStepperHandle handle, void* userPtr,
                                                                int channel, double velocity),
                                                 void* userPtr);
int CPhidgetStepper_getMotorCount(CPhidgetStepperHandle handle, int* count);
int CPhidgetStepper_getAccelerationMin(CPhidgetStepperHandle handle, int channel, double* value);
int CPhidgetStepper_getAccelerationMax(CPhidgetStepperHandle handle, int channel, double* value);
int CPhidgetStepper_getAcceleration(CPhidgetStepperHandle handle, int channel, double* value);
int CPhidgetStepper_setAcceleration(CPhidgetStepperHandle handle, int channel, double value);
int CPhidgetStepper_getVelocityMin(CPhidgetStepperHandle handle, int channel, double* value);
int CPhidgetStepper_getVelocityMax(CPhidgetStepperHandle handle, int channel, double* value);
int CPhidgetStepper_getVelocity(CPhidgetStepperHandle handle, int channel, double* value);
int CPhidgetStepper_getVelocityLimit(CPhidgetStepperHandle handle, int channel, double* value);
int CPhidgetStepper_setVelocityLimit(CPhidgetStepperHandle handle, int channel, double value);
int CPhidgetStepper_getCurrentLimit(CPhidgetStepperHandle handle, int channel, double* value);
int CPhidgetStepper_setCurrentLimit(CPhidgetStepperHandle handle, int channel, double value);
int CPhidgetStepper_getPositionMin(CPhidgetStepperHandle handle, int channel, long long* value);
int CPhidgetStepper_getPositionMax(CPhidgetStepperHandle handle, int channel, long long* value);
int CPhidgetStepper_getCurrentPosition(CPhidgetStepperHandle handle, int channel, long long* value);
int CPhidgetStepper_setCurrentPosition(CPhidgetStepperHandle handle, int channel, long long value);
int CPhidgetStepper_getTargetPosition(CPhidgetStepperHandle handle, int channel, long long* value);
int CPhidgetStepper_setTargetPosition(CPhidgetStepperHandle handle, int channel, long long value);
int CPhidgetStepper_setEngaged(CPhidgetStepperHandle handle, int channel, int engaged);
int CPhidgetStepper_getStopped(CPhidgetStepperHandle handle, int channel, int* stopped);

#ifdef __cplusplus
}
#endif

#endif
