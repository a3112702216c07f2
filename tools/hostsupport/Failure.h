#pragma once

#include <stdexcept>

// A command that cannot go on: its text is the one-line reason the person at
// the bench reads on standard error, saying what is wrong and where.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#include <string>

// A plug-in's message of several lines as part of a one-line reason.
inline std::string OneLine(const std::string& text) {
    std::string line;
    bool gap = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            gap = !line.empty();
        } else {
            if (gap) line += ' ';
            gap = false;
            line += c;
        }
    }
    return line;
}
