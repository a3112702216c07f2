/*
 * Redraws a single terminal line in place by returning the cursor to its start, and ends that line
 * on destruction if anything was drawn.
 */
#include "tools/bench/ProgressBar.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

ProgressBar::ProgressBar(std::string label, int total)
    : label_(std::move(label)), total_(total), terminal_(::isatty(STDOUT_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    if (drawn_) std::printf("\n");
    std::fflush(stdout);
}

void ProgressBar::Show(int done) {
    if (!terminal_ || total_ <= 0) return;
    constexpr int kWidth = 30;
    // Integer division rounds down: 7 of 20 gives 210 / 20 = 10 marks, and the bar fills when done
    // reaches total_.
    const int filled = done * kWidth / total_;
    std::printf("\r%s [%s%s] %d/%d", label_.c_str(), std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), done, total_);
    std::fflush(stdout);
    drawn_ = true;
}
