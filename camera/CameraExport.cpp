#include "vexlo/CameraApi.h"
#include "camera/CameraDrivers.h"
#include "camera/CameraImpl.h"
#include "common/ConfigUtils.h"

// The plug-in's only export; the host deletes the facade through CameraApi.
extern "C" [[gnu::visibility("default")]] CameraApi* GetCameraApi() {
    return new CameraImpl(GetConfigUtils(), CameraDrivers::Vendor());
}
