/*
 * Opens the camera that the table finds for the module, then adds one channel either way; without
 * a driver that channel holds a null camera pointer.
 */
#include "camera/CameraController.h"

CameraController::CameraController(std::string module, std::string connection, const CameraDriverTable& drivers)
    : module_(std::move(module)), connection_(std::move(connection)) {
    if (const CameraDriverTable::Constructor* construct = drivers.For(module_)) camera_ = (*construct)(connection_);
    channels_.push_back(std::make_unique<SensorChannel>(camera_.get(), 0));
}
