#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "common/Mutex.h"

// What the plug-ins print, for the page: standard output goes through a pipe
// and on to where it went before, and every line is kept (the newest few
// hundred) with a number, so that a page can ask for the lines after the last
// it has seen.
class PrintedLog {
public:
    struct Line {
        std::uint64_t number = 0;  // counted from 1
        std::string text;
    };

    PrintedLog();
    ~PrintedLog();
    PrintedLog(const PrintedLog&) = delete;
    PrintedLog& operator=(const PrintedLog&) = delete;

    std::vector<Line> After(std::uint64_t number) const;
    // Our own message for the terminal only, not for the page.
    void Tell(const std::string& text) const;

private:
    void Pump();
    void Keep(std::string text);

    int terminal_ = -1;  // standard output as it was
    int pipeIn_ = -1;
    // The pump keeps lines, the server's thread reads them.
    mutable vexlo::Mutex lock_;
    std::deque<Line> lines_ VEXLO_GUARDED_BY(lock_);
    std::uint64_t last_ VEXLO_GUARDED_BY(lock_) = 0;
    std::thread pump_;
};
