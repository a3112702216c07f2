#pragma once

#include <exception>

// What a facade prints when its start fails: its own first line, then the
// error's text as it stands, and a line end when the text has none, so the
// next diagnostic starts on a line of its own.
void ReportStartFailure(const char* firstLine, const std::exception& error);
