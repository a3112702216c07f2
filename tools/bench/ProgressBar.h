#pragma once

#include <string>

// A bar on standard output that counts work done, drawn only when standard
// output is a terminal: a log or a pipe gets no carriage returns.
class ProgressBar {
public:
    ProgressBar(std::string label, int total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Show(int done);

private:
    std::string label_;
    int total_;
    bool drawn_ = false;
    bool terminal_;
};
