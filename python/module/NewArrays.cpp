/*
 * Allocates numpy arrays and hands them to pybind11 as owned objects. ImportNumpyArrays has to
 * succeed first, because it fills the table of numpy functions that both allocators call through.
 */
#include "python/module/NewArrays.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

namespace {

py::array Made(PyObject* array) {
    // Null means that numpy has already set the Python error, which travels on as a C++ exception.
    if (array == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::array>(array);
}

}  // namespace

void ImportNumpyArrays() {
    if (_import_array() < 0) throw py::error_already_set();
}

py::array NewInt32Array(std::int64_t length) {
    npy_intp shape = length;
    return Made(PyArray_SimpleNew(1, &shape, NPY_INT32));
}

py::array NewRowArray(const py::dtype& rowType, std::int64_t rows) {
    npy_intp shape = rows;
    // The call takes a reference to the type.
    auto* type = reinterpret_cast<PyArray_Descr*>(rowType.inc_ref().ptr());
    return Made(PyArray_NewFromDescr(&PyArray_Type, type, 1, &shape, nullptr, nullptr, 0, nullptr));
}
