#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/ConfigFault.h"
#include "tools/hostsupport/ConfigLocation.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/PluginMessageReading.h"

// What a plug-in's start left: the file it started from and what it printed.
struct PluginStart {
    std::string path;
    std::string messages;
};

// What a plug-in printed but the drivers' "Found ..." lines.
std::string WithoutFoundLines(const std::string& messages);

// Passes on what a plug-in printed, without the drivers' "Found ..." lines
// unless verbose, and ends the terminal's line when the plug-in did not, so
// that what follows starts a line of its own.
void PassOnMessages(const std::string& messages, bool verbose);

// Has the plug-in find its configuration by name and start from it, passing
// on what it prints. The plug-in is called what in the reasons: one that
// finds nothing names the places searched, one that does not start gives the
// file, the controller entry at fault where it can be found, and the plug-in's
// own message.
template <class Api>
PluginStart StartFromConfig(Api& api, const std::string& name, const std::string& searchPath, const std::string& what,
                            bool verbose) {
    const std::vector<std::string> places = SearchedPlaces(name, searchPath);
    if (api.FindConfigFile(name) != 0) {
        throw Failure("no " + what + " configuration found; looked for " + ListPlaces(places) + "; " + kConfigAdvice);
    }
    PluginStart start{FirstFound(places), {}};
    int started = 1;
    start.messages = ReadPluginMessages([&] { started = api.Start(); });
    PassOnMessages(start.messages, verbose);
    if (started != 0) {
        throw Failure("the " + what + " plug-in did not start from " + start.path +
                      FaultyEntry(start.path, start.messages) + ": " + OneLine(WithoutFoundLines(start.messages)));
    }
    return start;
}
