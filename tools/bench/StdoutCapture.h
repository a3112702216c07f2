#pragma once

#include <functional>
#include <string>

// Runs the work with the process's standard output diverted and returns what
// was written there. The plug-ins report on standard output, so this is how a
// host reads their messages.
std::string CaptureStdout(const std::function<void()>& work);
