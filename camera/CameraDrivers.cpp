#include "camera/CameraDrivers.h"

#include "camera/drivers/AlphalasCamera.h"
#include "camera/drivers/MightexCamera.h"

CameraDrivers CameraDrivers::Vendor() {
    return {
        [](std::string connection) -> std::unique_ptr<GenericCamera> {
            return std::make_unique<MightexCamera>(std::move(connection));
        },
        [](std::string connection) -> std::unique_ptr<GenericCamera> {
            return std::make_unique<AlphalasCamera>(std::move(connection));
        },
    };
}
