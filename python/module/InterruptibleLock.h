#pragma once

#include <pybind11/pybind11.h>

#include <mutex>

// Takes the lock for a thread that has let go of the interpreter lock,
// looking for Ctrl-C every so often while it waits (behind another thread's
// capture, say): a KeyboardInterrupt then raises at once, as
// py::error_already_set.
std::unique_lock<std::timed_mutex> LockInterruptibly(std::timed_mutex& mutex);
