#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "common/ConfigFile.h"

// What a facade prints when its start fails: its own first line, then the
// error's text exactly as it stands, so a host can compare it byte for byte.
void ReportStartFailure(const char* firstLine, const std::exception& error);

// How both facades start. Without a configuration path the default file is
// searched for, and becomes the path when found; the file is loaded entry by
// entry with readEntry and the records handed to configure. A standard
// exception on that road is reported after failureLine and answers 1.
// Afterwards reset runs whatever happened, over what was registered so far.
template <class Reader, class Configure, class Reset>
int StartFromConfigFile(ConfigFile& file, const char* defaultName, const char* failureLine, Reader readEntry,
                        Configure configure, Reset reset) {
    int result = 0;
    try {
        if (file.path.empty() && !file.Find(defaultName)) throw std::runtime_error("Failed to find config file.\n");
        file.Load(file.path, readEntry, configure);
    } catch (const std::exception& error) {
        ReportStartFailure(failureLine, error);
        result = 1;
    }
    reset();
    return result;
}
