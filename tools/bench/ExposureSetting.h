#pragma once

#include <string>

class CameraApi;

// Sets the channel's exposure time and reads it back: the interface drops the
// camera's answer, so a time the camera refused shows only in what it keeps.
// A time outside the range the camera's driver takes (ExposureRefusal) is
// never sent. A refusal is a Failure that says what the channel kept and, for
// a camera Module it knows, the range the camera takes.
void ApplyExposure(CameraApi& camera, int channel, const std::string& module, double ms);
