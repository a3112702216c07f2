#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace vexlo::test {

// Runs call with the process's standard output captured; answers what it
// answered and what was printed, flushed first so that nothing printed stays
// in stdio's buffer.
template <class Call>
auto CapturedStdout(Call call) {
    testing::internal::CaptureStdout();
    auto result = call();
    std::fflush(stdout);
    return std::pair{std::move(result), testing::internal::GetCapturedStdout()};
}

// The same for a call that answers nothing: what was printed.
template <class Call>
std::string PrintedBy(Call call) {
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// What call logged on standard error (the device library's log), with what
// it answered.
template <class Call>
auto CapturedStderr(Call call) {
    testing::internal::CaptureStderr();
    auto result = call();
    std::fflush(stderr);
    return std::pair{std::move(result), testing::internal::GetCapturedStderr()};
}

// The same for a call that answers nothing: what was logged.
template <class Call>
std::string LoggedBy(Call call) {
    testing::internal::CaptureStderr();
    call();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

}  // namespace vexlo::test
