#include "camera/CameraController.h"

#include "camera/CaseFolding.h"

CameraController::CameraController(std::string module, std::string connection, const CameraDrivers& drivers)
    : module_(std::move(module)), connection_(std::move(connection)) {
    if (EqualsIgnoringCase(module_, "Mightex")) {
        camera_ = drivers.mightex(connection_);
    } else if (EqualsIgnoringCase(module_, "Alphalas")) {
        camera_ = drivers.alphalas(connection_);
    }
    channels_.push_back(std::make_unique<SensorChannel>(camera_.get(), 0));
}
