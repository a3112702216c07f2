#pragma once

#include <functional>
#include <string>

// Runs the work with standard output diverted and answers what the plug-in
// printed there. Standard output belongs to the whole process, so calls from
// several threads take turns.
std::string ReadPluginOutput(const std::function<void()>& work);
