/*
 * Holds one process-wide mutex for the whole capture, so a second caller waits until the first
 * one's work has finished and its text is collected.
 */
#include "python/module/PluginOutput.h"

#include <mutex>

#include "tools/bench/StdoutCapture.h"

std::string ReadPluginOutput(const std::function<void()>& work) {
    static std::mutex turn;
    const std::lock_guard<std::mutex> lock(turn);
    return CaptureStdout(work);
}
