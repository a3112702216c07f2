#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

// The calls a script makes after every frame, as builtin functions bound to
// one camera facade: called so, they skip pybind11's dispatch, which costs
// about as much as the plug-in's answers to them. Each keeps its facade
// alive. The calls: capture_line(channel), statistics(cell) and
// statistics_table(), as CameraBinding answers them; an identifier beyond an
// int is unknown. Given a dict, capture_line notes in it, under the channel,
// the time.monotonic() of each capture that answered a line: when the
// camera's exposure may have restarted.
py::object BoundCall(py::object facade, const std::string& name, py::object captureTimes);
