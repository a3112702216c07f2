#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

namespace py = pybind11;

// Fresh arrays made through numpy's own C API: pybind11's constructors cost
// two vectors (shape, strides) and a dtype look-up on every call, as much as
// numpy's allocation itself.

// Once, at the module's import: raises ImportError as numpy does.
void ImportNumpyArrays();

// A one-dimensional array of int32 of the length, not filled in.
py::array NewInt32Array(std::int64_t length);

// A one-dimensional array of rows of the structured type, not filled in.
py::array NewRowArray(const py::dtype& rowType, std::int64_t rows);
