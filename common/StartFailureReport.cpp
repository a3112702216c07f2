/*
 * Writes a start failure to standard output as separate unformatted pieces, so nothing in the
 * error text is interpreted.
 */
#include "common/StartFailureReport.h"

#include <cstdio>
#include <cstring>

void ReportStartFailure(const char* firstLine, const std::exception& error) {
    const char* text = error.what();
    const std::size_t length = std::strlen(text);
    std::fputs(firstLine, stdout);
    std::fputs(text, stdout);
    // The length is tested first because an empty text has no last character to look at.
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stdout);
}
