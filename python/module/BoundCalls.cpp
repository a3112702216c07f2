/*
 * Builds Python builtin functions from the rows of kCalls, each with a capsule as its self
 * argument. A call finds its Bound record through that capsule, runs a CameraBinding method and
 * hands the result over as a new reference. Exceptions from the binding become Python errors in
 * Raised, so that none leaves through the interpreter's C code.
 */
#include "python/module/BoundCalls.h"

#include <chrono>
#include <climits>
#include <exception>
#include <iterator>
#include <memory>
#include <new>

#include "python/module/CameraBinding.h"

namespace {

// What a bound function holds: its binding, the facade object that owns it,
// and the dict of capture times, if any.
struct Bound {
    // Not owned: it stays valid because facade keeps the object alive.
    CameraBinding* binding;
    py::object facade;
    py::object captureTimes;
};

// A call's C++ exception as the Python one pybind11 would raise for it.
PyObject* Raised() {
    // To be called from a catch block only, since the bare throw raises the current exception
    // again. The specific handlers come before std::exception, which would otherwise catch theirs
    // too.
    try {
        throw;
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

Bound& BoundOf(PyObject* capsule) { return *static_cast<Bound*>(PyCapsule_GetPointer(capsule, nullptr)); }

template <py::object (CameraBinding::*Call)(int)>
PyObject* WithIdentifier(PyObject* capsule, PyObject* identifier) {
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(identifier, &overflow);
    // -1 is also a valid identifier, so only a pending error tells a failure. An overflow sets no
    // error and is answered with None below.
    if (value == -1 && PyErr_Occurred()) return nullptr;
    if (overflow != 0 || value < INT_MIN || value > INT_MAX) Py_RETURN_NONE;
    try {
        return (BoundOf(capsule).binding->*Call)(static_cast<int>(value)).release().ptr();
    } catch (...) {
        return Raised();
    }
}

// time.monotonic(): the same clock, in seconds as it counts them.
double MonotonicSeconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1e9;
}

PyObject* CaptureNoted(PyObject* capsule, PyObject* channel) {
    PyObject* line = WithIdentifier<&CameraBinding::CaptureLine>(capsule, channel);
    const py::object& times = BoundOf(capsule).captureTimes;
    // Null carries a pending error and None means that no line was captured, so neither is noted.
    if (line == nullptr || line == Py_None || times.is_none()) return line;
    PyObject* now = PyFloat_FromDouble(MonotonicSeconds());
    const int noted = now == nullptr ? -1 : PyDict_SetItem(times.ptr(), channel, now);
    // The dict holds its own reference by now, if it took the time at all.
    Py_XDECREF(now);
    if (noted != 0) {
        Py_DECREF(line);
        return nullptr;
    }
    return line;
}

template <py::array (CameraBinding::*Call)()>
PyObject* WithoutArguments(PyObject* capsule, PyObject*) {
    try {
        return (BoundOf(capsule).binding->*Call)().release().ptr();
    } catch (...) {
        return Raised();
    }
}

// A function object keeps a pointer to its row, so the table has to outlive them all.
PyMethodDef kCalls[] = {
    {"capture_line", CaptureNoted, METH_O,
     "capture_line(channel): the capture, then the line; None for an unknown channel."},
    {"statistics", WithIdentifier<&CameraBinding::Statistics>, METH_O,
     "statistics(cell): the cell's statistics; None for an unknown cell."},
    {"statistics_table", WithoutArguments<&CameraBinding::StatisticsTable>, METH_NOARGS,
     "statistics_table(): every cell's statistics as one structured array."},
};

void ReleaseBound(PyObject* capsule) { delete static_cast<Bound*>(PyCapsule_GetPointer(capsule, nullptr)); }

}  // namespace

py::object BoundCall(py::object facade, const std::string& name, py::object captureTimes) {
    PyMethodDef* call = std::begin(kCalls);
    while (call != std::end(kCalls) && name != call->ml_name) ++call;
    if (call == std::end(kCalls)) throw py::value_error("no call " + name + " to bind");
    if (!captureTimes.is_none() && !PyDict_Check(captureTimes.ptr())) throw py::type_error("capture times: a dict");
    // Cast before the facade is moved into the record, which would leave nothing to cast.
    auto* binding = facade.cast<CameraBinding*>();
    auto bound = std::make_unique<Bound>(Bound{binding, std::move(facade), std::move(captureTimes)});
    // Until the capsule exists the unique_ptr frees the record on failure; afterwards ReleaseBound
    // does.
    auto capsule = py::reinterpret_steal<py::object>(PyCapsule_New(bound.get(), nullptr, ReleaseBound));
    if (!capsule) throw py::error_already_set();
    // The capsule holds it from here on.
    static_cast<void>(bound.release());
    // The function takes its own reference to the capsule, so the record lives as long as the
    // function.
    auto function = py::reinterpret_steal<py::object>(PyCFunction_New(call, capsule.ptr()));
    if (!function) throw py::error_already_set();
    return function;
}
