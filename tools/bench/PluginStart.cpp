/*
 * Filters the text captured from a plug-in line by line and forwards it to standard output,
 * flushed at once.
 */
#include "tools/bench/PluginStart.h"

#include <sstream>

std::string WithoutFoundLines(const std::string& messages) {
    std::string kept;
    std::istringstream lines(messages);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Found ", 0) == 0) continue;
        kept += line;
        // End of file is already set here when the last line had no line end, so "a\nb" does not
        // gain one.
        if (!lines.eof()) kept += '\n';
    }
    return kept;
}

void PassOnMessages(const std::string& messages, bool verbose) {
    const std::string shown = verbose ? messages : WithoutFoundLines(messages);
    std::fputs(shown.c_str(), stdout);
    if (!shown.empty() && shown.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
}
