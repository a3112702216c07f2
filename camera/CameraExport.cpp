#include "vexlo/CameraApi.h"
#include "camera/CameraDrivers.h"
#include "camera/CameraImpl.h"
#include "common/ConfigUtils.h"

extern "C" CameraApi* GetCameraApi() { return new CameraImpl(GetConfigUtils(), CameraDrivers::Vendor()); }
