#pragma once

#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vexlo::test {

// The stack that GUI toolkits and thread pools give their threads: code that
// a host may call there must not need more.
inline constexpr std::size_t kSmallThreadStack = 512 * 1024;

// Runs work on a new thread with a stack of kSmallThreadStack bytes and waits
// for it; work overflowing that stack crashes the test.
inline void RunOnSmallStack(std::function<void()> work) {
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, kSmallThreadStack);
    pthread_t thread;
    const int error = ::pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            (*static_cast<std::function<void()>*>(argument))();
            return nullptr;
        },
        &work);
    ::pthread_attr_destroy(&attributes);
    if (error != 0) throw std::runtime_error(std::string("pthread_create: ") + std::generic_category().message(error));
    ::pthread_join(thread, nullptr);
}

}  // namespace vexlo::test
