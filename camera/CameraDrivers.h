#pragma once

#include <functional>
#include <memory>
#include <string>

#include "camera/drivers/GenericCamera.h"

// How a controller builds the camera driver its Module names, given the
// Connection value. Tests put cameras of their own in place of the vendors'.
struct CameraDrivers {
    using Constructor = std::function<std::unique_ptr<GenericCamera>(std::string connection)>;

    Constructor mightex;
    Constructor alphalas;  // may raise while it opens the camera

    static CameraDrivers Vendor();
};
