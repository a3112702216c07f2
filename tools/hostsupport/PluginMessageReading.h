#pragma once

#include <functional>
#include <string>

// Runs the work and answers what the plug-ins printed on the calling thread
// meanwhile, which then does not reach standard output. They print through
// the device-access library, which directs one thread's messages to us
// (common/PluginMessages.h); the process's standard output and other
// threads' output are left alone.
std::string ReadPluginMessages(const std::function<void()>& work);
