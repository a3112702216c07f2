#pragma once

#include <CLI/CLI.hpp>
#include <string>

// The first command or option of the command line that the bench does not
// know, named with the nearest one it does know:
//   unknown command "capure" for "vexlo-bench camera"; the nearest is "capture"
// Empty when every word is known.
std::string UnknownWord(const CLI::App& app, int argc, const char* const* argv);
