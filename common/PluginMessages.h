// Implemented in platform/VexloDeviceCommon/ (PluginMessages.cpp): the one way the plug-ins print their messages.
#pragma once

#include <cstddef>

// A plug-in's message, printed as std::printf prints it to standard output
// (the same bytes, through the same stdio buffer), unless the calling thread's
// messages are directed to a sink.
void PrintMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where the messages printed on one thread go instead of standard output:
// write(context, text, size) gets each message whole, on the thread that
// printed it.
struct VexloMessageSink {
    void (*write)(void* context, const char* text, std::size_t size);
    void* context;
};

extern "C" {
// Directs the messages the plug-ins print on the calling thread to the sink,
// or back to standard output for a sink without write; answers the sink it
// replaces, so that a host can put that back. For our hosts, which do not
// link the device library: they look it up by this name in the loaded library.
VexloMessageSink VexloDirectMessages(VexloMessageSink sink);
}
