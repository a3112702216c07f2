/*
 * Collects what a piece of work prints by pointing the standard output descriptor at a temporary
 * file, then reading that file back. Working on the descriptor also catches output that bypasses
 * this program's own streams.
 */
#include "tools/bench/StdoutCapture.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "tools/bench/Failure.h"

namespace {

// The C++ and C streams can each hold unwritten text. Flushing both before each switch keeps
// earlier output out of the capture and late plug-in output in it.
void FlushBoth() {
    std::cout.flush();
    std::fflush(stdout);
}

// Puts the saved descriptor back even when the work throws.
class Diversion {
public:
    explicit Diversion(std::FILE* into) : saved_(::dup(STDOUT_FILENO)) {
        if (saved_ < 0 || ::dup2(::fileno(into), STDOUT_FILENO) < 0) {
            if (saved_ >= 0) ::close(saved_);
            throw Failure("cannot divert standard output to read the plug-in's messages");
        }
    }
    ~Diversion() {
        FlushBoth();
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    Diversion(const Diversion&) = delete;
    Diversion& operator=(const Diversion&) = delete;

private:
    int saved_;
};

}  // namespace

std::string CaptureStdout(const std::function<void()>& work) {
    // A file rather than a pipe: a talkative plug-in can never fill it and block.
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw Failure("cannot create a temporary file to read the plug-in's messages");
    FlushBoth();
    try {
        // This scope ends before the file is read or closed, so standard output is already
        // restored by then, also on the way to the handler.
        Diversion diversion(file);
        work();
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::string text;
    // The duplicated descriptor shares its file offset, which the captured writes have left at the
    // end.
    std::rewind(file);
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, read);
    std::fclose(file);
    return text;
}
