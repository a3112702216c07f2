#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/ConfigLocation.h"
#include "tools/bench/Failure.h"
#include "tools/bench/StdoutCapture.h"

// Has the plug-in find its configuration by name and start from it, passing
// on what it prints; answers the file it started from. The plug-in is called
// what in the reasons: one that finds nothing names the places searched, one
// that does not start gives the plug-in's own message.
template <class Api>
std::string StartFromConfig(Api& api, const std::string& name, const std::string& searchPath, const std::string& what) {
    const std::vector<std::string> places = SearchedPlaces(name, searchPath);
    if (api.FindConfigFile(name) != 0) {
        throw Failure("no " + what + " configuration found; looked for " + ListPlaces(places));
    }
    const std::string path = FirstFound(places);
    int started = 1;
    const std::string messages = CaptureStdout([&] { started = api.Start(); });
    std::fputs(messages.c_str(), stdout);
    if (started != 0) throw Failure("the " + what + " plug-in did not start from " + path + ": " + OneLine(messages));
    return path;
}
