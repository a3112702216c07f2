/*
 * Implements a Python heap type whose C-level methods forward to a CameraBinding and keep a dict
 * of capture times. _bind must come first: it stores the facade, its binding and the dict, and
 * until then forwarded calls raise RuntimeError. Forwarded calls pass through OnFacade, which
 * keeps the facade alive and turns C++ exceptions into Python errors. Capture sorts its arguments
 * first: a plain int channel with a false wait goes down the native path, which also notes the
 * time, while other calls go to the subclass's _capture. Clear undoes the binding, for the
 * collector and the deallocator alike.
 */
#include "python/module/CameraCalls.h"

#include <array>
#include <chrono>
#include <climits>
#include <exception>
#include <new>

#include "python/module/CameraBinding.h"

namespace {

// PyObject_HEAD must stay first, for CallsOf casts a PyObject* straight to this struct. The
// allocation behind PyType_GenericNew is zeroed, so the three pointers start out null.
struct CameraCalls {
    PyObject_HEAD
        // The facade's binding, and the facade that owns it; null until bound.
        CameraBinding* binding;
    // An owned reference, and the only thing that keeps the raw binding pointer valid; the two
    // must change together.
    PyObject* facade;
    PyObject* captureTimes;
};

CameraCalls& CallsOf(PyObject* self) { return *reinterpret_cast<CameraCalls*>(self); }

// A call's C++ exception as the Python one pybind11 would raise for it.
PyObject* Raised() {
    // Works only inside a catch block, for the bare throw raises the current exception again. The
    // base class std::exception is caught last, or it would swallow the two cases above it.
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

// The facade is held for the call, so that a camera bound anew meanwhile by
// another thread cannot free the binding under it.
template <typename Call>
PyObject* OnFacade(PyObject* self, Call call) {
    const CameraCalls& calls = CallsOf(self);
    if (calls.binding == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "the camera is closed");
        return nullptr;
    }
    const auto facade = py::reinterpret_borrow<py::object>(calls.facade);
    try {
        // release() gives the caller the new reference; without it the result would be dropped as
        // the temporary ends.
        return call(*calls.binding).release().ptr();
    } catch (...) {
        return Raised();
    }
}

// The member pointer is a template argument, so each instance is a plain function that fits the
// METH_O signature.
template <py::object (CameraBinding::*Call)(int)>
PyObject* WithIdentifier(PyObject* self, PyObject* identifier) {
    int overflow = 0;
    // A result of -1 has three meanings: the number -1, an error, or an overflow. A str sets
    // TypeError and gives null; 2**70 sets overflow without an error and gives None; 2**31 fits a
    // 64-bit long but exceeds INT_MAX, so None again.
    const long value = PyLong_AsLongAndOverflow(identifier, &overflow);
    if (value == -1 && PyErr_Occurred()) return nullptr;
    if (overflow != 0 || value < INT_MIN || value > INT_MAX) Py_RETURN_NONE;
    return OnFacade(self, [&](CameraBinding& binding) { return (binding.*Call)(static_cast<int>(value)); });
}

// time.monotonic(): the same clock, in seconds as it counts them.
double MonotonicSeconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1e9;
}

PyObject* CaptureLine(PyObject* self, PyObject* channel) {
    PyObject* line = WithIdentifier<&CameraBinding::CaptureLine>(self, channel);
    PyObject* times = CallsOf(self).captureTimes;
    // A time is noted only for a line that was answered; an error or None passes through and
    // leaves the dict as it was.
    if (line == nullptr || line == Py_None || times == nullptr) return line;
    PyObject* now = PyFloat_FromDouble(MonotonicSeconds());
    // The dict takes its own references to key and value, so the float is released whether or not
    // the store succeeded. If it fails, the line is dropped too, for a method may not return a
    // value with an error set.
    const int noted = now == nullptr ? -1 : PyDict_SetItem(times, channel, now);
    Py_XDECREF(now);
    if (noted != 0) {
        Py_DECREF(line);
        return nullptr;
    }
    return line;
}

// The order is that of the positional arguments, and ChannelNotWaitedFor relies on it: 0 is the
// channel, 1 the wait.
constexpr std::array<const char*, 3> kCaptureParameters = {"channel", "wait", "timeout"};

// Their names interned, as the keywords of a call in the source are: most
// keywords are found by address.
std::array<PyObject*, kCaptureParameters.size()> captureKeywords{};

// The parameter a keyword names, or -1.
int CaptureParameter(PyObject* keyword) {
    for (std::size_t at = 0; at < captureKeywords.size(); ++at) {
        if (keyword == captureKeywords[at]) return static_cast<int>(at);
    }
    // A name built at run time, as from a ** dict, may be an equal string at another address, so
    // the text is compared before giving up.
    for (std::size_t at = 0; at < kCaptureParameters.size(); ++at) {
        if (PyUnicode_CompareWithASCIIString(keyword, kCaptureParameters[at]) == 0) return static_cast<int>(at);
    }
    return -1;
}

// The channel of a capture without waiting, or null for any other call
// (errors in the arguments included, which the subclass's method raises).
PyObject* ChannelNotWaitedFor(PyObject* const* args, Py_ssize_t positional, PyObject* keywords, bool& failed) {
    std::array<PyObject*, kCaptureParameters.size()> given{};
    // Checked before the copy, which would otherwise write past the end of the array.
    if (positional > static_cast<Py_ssize_t>(given.size())) return nullptr;
    for (Py_ssize_t at = 0; at < positional; ++at) given[static_cast<std::size_t>(at)] = args[at];
    const Py_ssize_t named = keywords == nullptr ? 0 : PyTuple_GET_SIZE(keywords);
    for (Py_ssize_t at = 0; at < named; ++at) {
        const int parameter = CaptureParameter(PyTuple_GET_ITEM(keywords, at));
        if (parameter < 0 || given[static_cast<std::size_t>(parameter)] != nullptr) return nullptr;
        // Keyword values follow the positional ones in args, in the order of their names. For
        // capture(0, wait=False), positional is 1 and args[1] is False, which lands in given[1].
        given[static_cast<std::size_t>(parameter)] = args[positional + at];
    }
    // The timeout is of a wait only.
    PyObject* const channel = given[0];
    PyObject* const wait = given[1];
    // A missing wait means the default, True, so it is not for the native path. The exact check
    // also leaves bools and other int subclasses to _capture.
    if (channel == nullptr || wait == nullptr || !PyLong_CheckExact(channel)) return nullptr;
    const int waits = PyObject_IsTrue(wait);
    // Truth testing may run Python code and raise. The flag tells that null, with an error set,
    // from the null that means another kind of call.
    failed = waits < 0;
    return waits == 0 ? channel : nullptr;
}

PyObject* Capture(PyObject* self, PyObject* const* args, Py_ssize_t positional, PyObject* keywords) {
    bool failed = false;
    PyObject* channel = ChannelNotWaitedFor(args, positional, keywords, failed);
    if (failed) return nullptr;
    if (channel == nullptr) {
        const auto capture = py::reinterpret_steal<py::object>(PyObject_GetAttrString(self, "_capture"));
        if (!capture) return nullptr;
        // The arguments go on in the layout they came in, so defaults and argument errors are
        // settled by _capture's own signature.
        return PyObject_Vectorcall(capture.ptr(), args, static_cast<std::size_t>(positional), keywords);
    }
    PyObject* line = CaptureLine(self, channel);
    // A null line, with its error set, returns here as well; only None goes on to _no_line.
    if (line != Py_None) return line;
    Py_DECREF(line);
    return PyObject_CallMethod(self, "_no_line", "O", channel);
}

PyObject* StatisticsTable(PyObject* self, PyObject*) {
    return OnFacade(self, [](CameraBinding& binding) { return binding.StatisticsTable(); });
}

PyObject* Bind(PyObject* self, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_SetString(PyExc_TypeError, "_bind(facade, capture_times)");
        return nullptr;
    }
    CameraBinding* binding = nullptr;
    try {
        // The pointer belongs to the Python object in args[0]; an object of another type throws
        // here.
        binding = py::handle(args[0]).cast<CameraBinding*>();
    } catch (...) {
        return Raised();
    }
    if (!PyDict_Check(args[1])) {
        PyErr_SetString(PyExc_TypeError, "capture times: a dict");
        return nullptr;
    }
    // Nothing is changed until both arguments have passed, so a refused _bind leaves the earlier
    // binding in force.
    CameraCalls& calls = CallsOf(self);
    calls.binding = binding;
    // The new references are taken before the old ones are dropped, so binding the same facade
    // again cannot destroy it in between.
    Py_INCREF(args[0]);
    Py_INCREF(args[1]);
    Py_XSETREF(calls.facade, args[0]);
    Py_XSETREF(calls.captureTimes, args[1]);
    Py_RETURN_NONE;
}

template <typename Function>
PyCFunction AsMethod(Function function) {
    // The interpreter picks the real signature by the METH_ flags, so an entry's flags must match
    // its function.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef kMethods[] = {
    {"capture", AsMethod(Capture), METH_FASTCALL | METH_KEYWORDS,
     "capture($self, /, channel, wait=True, timeout=None)\n--\n\n"
     "Captures a frame and answers the line: a numpy array of 3648 values.\n\n"
     "With ``wait``, first waits until the camera has a new frame (a\n"
     "Mightex camera two exposures after the previous capture began, or one\n"
     "after its exposure time changed; an Alphalas camera exposes when\n"
     "asked), and waits at most ``timeout`` seconds (by default 1 s plus\n"
     "two exposures) for a channel's first frame; TimeoutError after that.\n"
     "A capture the plug-in reports as failed raises CaptureError with its\n"
     "message. Without ``wait`` it is the plug-in's capture alone: it\n"
     "returns at once, with the previous line when the camera had no new\n"
     "frame, and the plug-in's messages go to standard output."},
    {"statistics_table", StatisticsTable, METH_NOARGS,
     "statistics_table($self, /)\n--\n\n"
     "Every cell's statistics for its channel's latest frame, at once.\n\n"
     "A numpy structured array with a row per cell, in the order of\n"
     "``cells``, and the int32 fields cell, minimum, minimum_at, maximum,\n"
     "maximum_at and average: ``table[\"average\"]`` is every cell's average\n"
     "as an array, ``table[i]`` the row of ``cells[i]``. The values are\n"
     "those of statistics(cell). Each call answers a new array: the cheap\n"
     "way to read every cell after each capture."},
    {"_capture_line", CaptureLine, METH_O,
     "_capture_line(channel): the capture, then the line; None for an unknown channel."},
    {"_cell_statistics", WithIdentifier<&CameraBinding::Statistics>, METH_O,
     "_cell_statistics(cell): the cell's statistics; None for an unknown cell."},
    {"_bind", AsMethod(Bind), METH_FASTCALL,
     "_bind(facade, capture_times): the facade the calls go to, and the dict of capture times."},
    {nullptr, nullptr, 0, nullptr},
};

int Traverse(PyObject* self, visitproc visit, void* arg) {
    // An instance of a heap type owns a reference to its type, so the collector must be told of
    // it.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(CallsOf(self).facade);
    Py_VISIT(CallsOf(self).captureTimes);
    return 0;
}

int Clear(PyObject* self) {
    CameraCalls& calls = CallsOf(self);
    // Nulled first, for dropping the facade may destroy the binding; a later call then finds the
    // camera closed.
    calls.binding = nullptr;
    Py_CLEAR(calls.facade);
    Py_CLEAR(calls.captureTimes);
    return 0;
}

void Deallocate(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // Untracked before its fields are cleared, so that the collector never visits a
    // half-dismantled object. The type is released last, as tp_free is still reached through it.
    PyObject_GC_UnTrack(self);
    Clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

const char kDoc[] = "The calls made after every frame, written in the compiled half; vexlo.Camera is made of them.";

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_methods, kMethods},
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_traverse, reinterpret_cast<void*>(Traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(Clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(Deallocate)},
    {0, nullptr},
};

// BASETYPE lets Python subclass the type, which Capture needs for _capture and _no_line. HAVE_GC
// goes with the traverse and clear slots.
PyType_Spec kTypeShape = {"vexlo._vexlo.CameraCalls", sizeof(CameraCalls), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, kSlots};

}  // namespace

py::object CameraCallsType() {
    for (std::size_t at = 0; at < kCaptureParameters.size(); ++at) {
        // Kept for the life of the process, as the interpreter keeps the names of its sources.
        if (captureKeywords[at] == nullptr) captureKeywords[at] = PyUnicode_InternFromString(kCaptureParameters[at]);
        if (captureKeywords[at] == nullptr) throw py::error_already_set();
    }
    auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&kTypeShape));
    if (!type) throw py::error_already_set();
    return type;
}
