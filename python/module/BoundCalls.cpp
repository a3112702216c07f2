/*
 * Makes builtin functions whose self is a capsule pointing at a CameraBinding, so a call goes from
 * the method table straight to a member. BoundCall finds the table entry by name and ties the
 * facade's lifetime to the capsule; the two templates convert the argument, make the call and pass
 * the result's reference to Python. C++ exceptions must not run into the interpreter's C code, so
 * the templates turn them into a pending Python error.
 */
#include "python/module/BoundCalls.h"

#include <climits>
#include <exception>
#include <iterator>
#include <new>

#include "python/module/CameraBinding.h"

namespace {

// A call's C++ exception as the Python one pybind11 would raise for it.
PyObject* Raised() {
    // Rethrows the exception being handled, so this may be called only from within a catch block.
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

CameraBinding& BindingOf(PyObject* capsule) {
    return *static_cast<CameraBinding*>(PyCapsule_GetPointer(capsule, nullptr));
}

template <py::object (CameraBinding::*Call)(int)>
PyObject* WithIdentifier(PyObject* capsule, PyObject* identifier) {
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(identifier, &overflow);
    if (value == -1 && PyErr_Occurred()) return nullptr;
    // On overflow the value is -1 with no error set, so the flag is tested apart; the int bounds
    // matter where long is wider.
    if (overflow != 0 || value < INT_MIN || value > INT_MAX) Py_RETURN_NONE;
    try {
        return (BindingOf(capsule).*Call)(static_cast<int>(value)).release().ptr();
    } catch (...) {
        return Raised();
    }
}

template <py::array (CameraBinding::*Call)()>
PyObject* WithoutArguments(PyObject* capsule, PyObject*) {
    try {
        return (BindingOf(capsule).*Call)().release().ptr();
    } catch (...) {
        return Raised();
    }
}

// Must outlive the functions made from it, as each keeps a pointer to its entry.
PyMethodDef kCalls[] = {
    {"capture_line", WithIdentifier<&CameraBinding::CaptureLine>, METH_O,
     "capture_line(channel): the capture, then the line; None for an unknown channel."},
    {"statistics", WithIdentifier<&CameraBinding::Statistics>, METH_O,
     "statistics(cell): the cell's statistics; None for an unknown cell."},
    {"statistics_table", WithoutArguments<&CameraBinding::StatisticsTable>, METH_NOARGS,
     "statistics_table(): every cell's statistics as one structured array."},
};

// The context is null until BoundCall sets it, which Py_XDECREF accepts.
void ReleaseFacade(PyObject* capsule) { Py_XDECREF(static_cast<PyObject*>(PyCapsule_GetContext(capsule))); }

}  // namespace

py::object BoundCall(py::object facade, const std::string& name) {
    PyMethodDef* call = std::begin(kCalls);
    while (call != std::end(kCalls) && name != call->ml_name) ++call;
    if (call == std::end(kCalls)) throw py::value_error("no call " + name + " to bind");
    auto* binding = facade.cast<CameraBinding*>();
    auto capsule = py::reinterpret_steal<py::object>(PyCapsule_New(binding, nullptr, ReleaseFacade));
    if (!capsule) throw py::error_already_set();
    // The capsule holds the facade from here on.
    PyCapsule_SetContext(capsule.ptr(), facade.release().ptr());
    // The function takes its own reference to the capsule, which in turn holds the facade.
    auto function = py::reinterpret_steal<py::object>(PyCFunction_New(call, capsule.ptr()));
    if (!function) throw py::error_already_set();
    return function;
}
