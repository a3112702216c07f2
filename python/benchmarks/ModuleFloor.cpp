// The least a round of capture and statistics table can cost any module that
// keeps the package's promises, with no plug-in behind it: two builtin calls,
// each letting go of the interpreter lock once and answering a fresh array,
// the 3648-value line and a table of 16 rows, made as the package makes them.

#include <Python.h>

#include "python/module/InterpreterUnlocked.h"
#include "python/module/NewArrays.h"

namespace {

constexpr int kLinePixels = 3648;
constexpr int kCells = 16;

// The table's row type, as the package's: the cell and five statistics;
// kept for the life of the process, never freed after the interpreter.
const py::dtype& RowType() {
    static const py::dtype& type = *new py::dtype([] {
        py::list fields;
        for (const char* name : {"cell", "minimum", "minimum_at", "maximum", "maximum_at", "average"}) {
            fields.append(py::make_tuple(name, "<i4"));
        }
        return py::dtype::from_args(fields);
    }());
    return type;
}

PyObject* Line(PyObject*, PyObject*) {
    try {
        py::array line = NewInt32Array(kLinePixels);
        { const InterpreterUnlocked unlocked; }
        return line.release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
        return nullptr;
    }
}

PyObject* Table(PyObject*, PyObject*) {
    try {
        py::array table = NewRowArray(RowType(), kCells);
        { const InterpreterUnlocked unlocked; }
        return table.release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
        return nullptr;
    }
}

PyMethodDef kCalls[] = {
    {"line", Line, METH_O, "line(channel): a fresh line, the interpreter lock let go once."},
    {"table", Table, METH_NOARGS, "table(): a fresh table of 16 rows, the interpreter lock let go once."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT,
                       "module_floor",
                       "The Python benchmark's floor.",
                       -1,
                       kCalls,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_module_floor() {
    try {
        ImportNumpyArrays();
        RowType();
    } catch (py::error_already_set& error) {
        error.restore();
        return nullptr;
    }
    return PyModule_Create(&kModule);
}
