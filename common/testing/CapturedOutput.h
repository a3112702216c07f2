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

}  // namespace vexlo::test
