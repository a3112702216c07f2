#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

// The calls made after every frame, as builtin functions bound to one camera
// facade: called so, they skip pybind11's dispatch, which costs about as
// much as the plug-in's answers to them. Each keeps its facade alive.

// capture_line(channel): CameraBinding::CaptureLine of the facade.
py::object BoundCaptureLine(py::object facade);
// statistics_table(): CameraBinding::StatisticsTable of the facade.
py::object BoundStatisticsTable(py::object facade);
