#include "camera/CameraDriverTable.h"
#include "camera/CameraImpl.h"
#include "common/ConfigUtils.h"
#include "vexlo/CameraApi.h"

// The plug-in's only export; the host deletes the facade through CameraApi.
extern "C" [[gnu::visibility("default")]] CameraApi* GetCameraApi() {
    return new CameraImpl(GetConfigUtils(), CameraDriverTable::Vendor());
}
