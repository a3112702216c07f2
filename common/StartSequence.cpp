/*
 * Writes both pieces unformatted, so a percent sign in the error text prints as it stands.
 */
#include "common/StartSequence.h"

#include <cstdio>

void ReportStartFailure(const char* firstLine, const std::exception& error) {
    std::fputs(firstLine, stdout);
    std::fputs(error.what(), stdout);
}
