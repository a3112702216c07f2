#pragma once

#include <string>

// Where in the configuration file a failed start's message points: ", line L
// (controller N)" for the first Controller entry that lacks the key of a
// "No such node (KEY)" message, or nothing when no entry can be told.
std::string FaultyEntry(const std::string& path, const std::string& messages);
