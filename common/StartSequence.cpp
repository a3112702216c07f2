/*
 * Prints a failed start as one message, adding no line end.
 */
#include "common/StartSequence.h"

#include "common/PluginMessages.h"

void ReportStartFailure(const char* firstLine, const std::exception& error) {
    PrintMessage("%s%s", firstLine, error.what());
}
