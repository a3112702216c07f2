#pragma once

#include <optional>
#include <string>

// The exposure times a camera can be set to, as its driver takes them: from
// 0 ms up to, not including, the limit its protocol's exposure word sets.
// Every host of ours refuses the same times with the same words.

// The limit in ms for a camera of the Module (as the plug-in reports it, in
// any case); none for a Module no driver takes.
std::optional<double> ExposureLimitMs(const std::string& module);

// Empty when a camera of the Module takes the time, else the range it takes:
// "a Mightex camera takes 0 ms up to below 6553.6 ms". A Module no driver
// takes has no range, so only a time that is no number of milliseconds from 0
// up is refused for it.
std::string ExposureRefusal(const std::string& module, double ms);
