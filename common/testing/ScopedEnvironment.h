#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace vexlo::test {

// Sets one environment variable, or unsets it, for the object's lifetime and
// then puts back the value it had, or its absence.
class ScopedEnvironment {
public:
    // value nullptr unsets the variable.
    ScopedEnvironment(const char* name, const char* value)
        : ScopedEnvironment(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt) {}

    // value std::nullopt unsets the variable.
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* previous = std::getenv(name)) previous_ = previous;
        Apply(value);
    }

    ~ScopedEnvironment() { Apply(previous_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // A test sets its variables before it starts threads.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    void Apply(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // NOLINTEND(concurrency-mt-unsafe)

    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace vexlo::test
