/*
 * Puts a pipe in place of standard output and reads it back on a thread, which copies the bytes to
 * the earlier output and cuts them into numbered lines. The constructor diverts the output; the
 * destructor undoes that, which ends the thread. Meanwhile readers fetch the kept lines by number,
 * under the lock the thread also takes to add one.
 */
#include "tools/bench/live/PrintedLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "tools/hostsupport/Failure.h"

namespace {

constexpr std::size_t kKeptLines = 500;
// A line without its end this long is kept in pieces.
constexpr std::size_t kLongestLine = 4096;

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the terminal went away; the page still gets the lines
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

PrintedLog::PrintedLog() {
    int ends[2];
    // Text buffered earlier has to leave now, or it would enter the pipe and be kept as a line.
    std::fflush(stdout);
    std::cout.flush();
    if (::pipe2(ends, O_CLOEXEC) != 0) throw Failure("cannot create a pipe to read the plug-ins' messages");
    terminal_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (terminal_ < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw Failure("cannot divert standard output to read the plug-ins' messages");
    }
    ::close(ends[1]);
    // Standard output is now this process's only writing end, so the pump can meet the end of the
    // pipe once the destructor replaces it.
    pipeIn_ = ends[0];
    // A line reaches the page as soon as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    pump_ = std::thread([this] { Pump(); });
}

PrintedLog::~PrintedLog() {
    std::fflush(stdout);
    std::cout.flush();
    // Putting standard output back closes the pipe's last writing end: the pump reads its end.
    ::dup2(terminal_, STDOUT_FILENO);
    // The pump still drains the pipe into terminal_, so both descriptors stay open until it has
    // ended.
    pump_.join();
    ::close(pipeIn_);
    ::close(terminal_);
}

void PrintedLog::Pump() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeIn_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const auto size = static_cast<std::size_t>(got);
        WriteAll(terminal_, buffer, size);
        pending.append(buffer, size);
        std::size_t begin = 0;
        for (std::size_t end; (end = pending.find('\n', begin)) != std::string::npos; begin = end + 1) {
            Keep(pending.substr(begin, end - begin));
        }
        pending.erase(0, begin);
        // Up to 4095 bytes can be left from before and a read adds at most 4096, so a piece has
        // 4096 to 8191 bytes.
        if (pending.size() >= kLongestLine) {
            Keep(pending);
            pending.clear();
        }
    }
    if (!pending.empty()) Keep(pending);
}

void PrintedLog::Keep(std::string text) {
    const vexlo::ScopedLock hold(lock_);
    lines_.push_back({++last_, std::move(text)});
    if (lines_.size() > kKeptLines) lines_.pop_front();
}

// Returns copies, oldest first. After 600 lines only 101 to 600 remain, so After(50) begins at
// 101.
std::vector<PrintedLog::Line> PrintedLog::After(std::uint64_t number) const {
    const vexlo::ScopedLock hold(lock_);
    std::vector<Line> after;
    for (const Line& line : lines_) {
        if (line.number > number) after.push_back(line);
    }
    return after;
}

// Goes round the pipe, so it can overtake output the pump has not passed on yet.
void PrintedLog::Tell(const std::string& text) const { WriteAll(terminal_, text.data(), text.size()); }
