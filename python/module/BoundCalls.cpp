#include "python/module/BoundCalls.h"

#include <climits>
#include <exception>
#include <new>

#include "python/module/CameraBinding.h"

namespace {

// A call's C++ exception as the Python one pybind11 would raise for it.
PyObject* Raised() {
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

PyObject* CaptureLine(PyObject* capsule, PyObject* channel) {
    int overflow = 0;
    const long identifier = PyLong_AsLongAndOverflow(channel, &overflow);
    if (identifier == -1 && PyErr_Occurred()) return nullptr;
    // No channel has an identifier beyond an int.
    if (overflow != 0 || identifier < INT_MIN || identifier > INT_MAX) Py_RETURN_NONE;
    try {
        return BindingOf(capsule).CaptureLine(static_cast<int>(identifier)).release().ptr();
    } catch (...) {
        return Raised();
    }
}

PyObject* StatisticsTable(PyObject* capsule, PyObject*) {
    try {
        return BindingOf(capsule).StatisticsTable().release().ptr();
    } catch (...) {
        return Raised();
    }
}

PyMethodDef kCaptureLine = {"capture_line", CaptureLine, METH_O,
                            "capture_line(channel): the capture, then the line; None for an unknown channel."};
PyMethodDef kStatisticsTable = {"statistics_table", StatisticsTable, METH_NOARGS,
                                "statistics_table(): every cell's statistics as one structured array."};

void ReleaseFacade(PyObject* capsule) { Py_XDECREF(static_cast<PyObject*>(PyCapsule_GetContext(capsule))); }

py::object Bound(PyMethodDef& call, py::object facade) {
    auto* binding = facade.cast<CameraBinding*>();
    auto capsule = py::reinterpret_steal<py::object>(PyCapsule_New(binding, nullptr, ReleaseFacade));
    if (!capsule) throw py::error_already_set();
    // The capsule holds the facade from here on.
    PyCapsule_SetContext(capsule.ptr(), facade.release().ptr());
    auto function = py::reinterpret_steal<py::object>(PyCFunction_New(&call, capsule.ptr()));
    if (!function) throw py::error_already_set();
    return function;
}

}  // namespace

py::object BoundCaptureLine(py::object facade) { return Bound(kCaptureLine, std::move(facade)); }

py::object BoundStatisticsTable(py::object facade) { return Bound(kStatisticsTable, std::move(facade)); }
