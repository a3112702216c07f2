#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/doctor/UsbSurvey.h"

// The doctor's report for the devices on the bus and the configuration files
// (a path each, empty when none was found): the settings in force, each device
// and whether this user may use it, which Controller entry each matches and
// which entries match nothing, then what to do. Answers 0 when every entry
// that names a device on the bus has a usable one, else 1.
int WriteDoctorReport(const std::string& cameraConfig, const std::string& stepperConfig,
                      const std::vector<SurveyedDevice>& bus, std::FILE* out);

// The settings the device-access library would use now.
void WriteSettings(std::FILE* out);
