#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A round trip that went wrong: says what and with which files on standard
// error, then aborts so that the fuzzer keeps the input.
[[noreturn]] inline void RoundTripFinding(const char* what, const std::string& first, const std::string& second) {
    std::fprintf(stderr, "\n==== round-trip finding: %s\n---- first:\n%s\n---- second:\n%s\n----\n", what,
                 first.c_str(), second.c_str());
    std::abort();
}
