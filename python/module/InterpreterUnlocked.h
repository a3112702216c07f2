#pragma once

#include <Python.h>

// Lets other Python threads run for the length of a scope, as around a call
// that waits on a device. Taking the interpreter lock back ends the thread
// when the interpreter is shutting down meanwhile (a daemon thread's call);
// the destructor lets that unwinding through instead of terminating.
class InterpreterUnlocked {
public:
    InterpreterUnlocked() : state_(PyEval_SaveThread()) {}
    ~InterpreterUnlocked() noexcept(false) { PyEval_RestoreThread(state_); }
    InterpreterUnlocked(const InterpreterUnlocked&) = delete;
    InterpreterUnlocked& operator=(const InterpreterUnlocked&) = delete;

private:
    PyThreadState* state_;
};
