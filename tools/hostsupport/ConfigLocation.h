#pragma once

#include <string>
#include <vector>

// The name a plug-in is asked to find: the default file name when nothing is
// given, the default file name inside a given folder, or the given file.
std::string ConfigName(const std::string& given, const std::string& defaultName);

// The places a search for the name looks at, in the order the device-access
// library takes them: the name itself, then (for a relative name) each folder
// of its search path, a ':'-separated list.
std::vector<std::string> SearchedPlaces(const std::string& name, const std::string& searchPath);

// The first of the places that holds a file, as an absolute path; empty when
// none does.
std::string FirstFound(const std::vector<std::string>& places);

// What to do when no configuration is found.
inline constexpr const char* kConfigAdvice =
    "run \"vexlo-bench init\" to copy the examples into ~/.config/vexlo, where the plug-ins search, or name a "
    "configuration file or folder with --config";

// "camera.cfg, /etc/vexlo/camera.cfg": the places for a one-line reason.
std::string ListPlaces(const std::vector<std::string>& places);
