#pragma once

#include <string>

class CameraSession;

// Writes the running configuration through the plug-in: to the file it
// started from (SaveConfig), or with a name to that file (SaveConfigAs).
// Returns the file written; a save that fails is a Failure naming it.
std::string SaveRunningConfig(CameraSession& session, const std::string& as);
