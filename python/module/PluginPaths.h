#pragma once

#include <string>

// The plug-ins this module loads: those of its own build when it runs from
// the build folder, those installed with it otherwise, wherever the tree was put.
struct PluginPaths {
    std::string camera;
    std::string stepper;
};

PluginPaths LocatePlugins();

// Whether a plug-in has been loaded into this process, by this module or by
// any other host in it. The device-access library reads the simulation
// switch once, when the first connection opens.
bool PluginsLoaded();

// Marks that this module has loaded a plug-in.
void NotePluginLoaded();
