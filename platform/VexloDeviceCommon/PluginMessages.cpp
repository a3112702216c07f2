/*
 * Formats plug-in messages and sends them to standard output or to a sink set by the calling
 * thread. The sink is thread-local, so redirecting one thread leaves the others printing.
 */
#include "common/PluginMessages.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

namespace {

thread_local VexloMessageSink directed{nullptr, nullptr};

}  // namespace

// printf's own form, so that each message keeps its text and the compiler
// checks its format.
void PrintMessage(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
    std::va_list arguments;
    va_start(arguments, format);
    if (directed.write == nullptr) {
        std::vprintf(format, arguments);
        va_end(arguments);
        return;
    }
    // Measuring uses up an argument list, so it works on a copy and leaves the original for the
    // real formatting.
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (size > 0) {
        std::string text(static_cast<std::size_t>(size), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
        directed.write(directed.context, text.data(), text.size());
    }
    va_end(arguments);
}

// Returns the previous sink, so a caller can put it back afterwards.
VexloMessageSink VexloDirectMessages(VexloMessageSink sink) { return std::exchange(directed, sink); }
