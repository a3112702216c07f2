#pragma once

#include <string>

// What the device-access library tells about its configuration handling.
struct ConfigInfo {
    std::string Library;     // library name and version
    int FormatVersion = 0;   // the "FormatVersion" that CreateConfig writes
    std::string SearchPath;  // folders FindFile searches after the name itself, in order, ':'-separated
};
