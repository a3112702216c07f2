#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

// The base class of vexlo.Camera: the calls a script makes after every frame
// as methods written here, which the interpreter calls without a frame of
// Python or pybind11's dispatch, each costing about as much as the plug-in's
// answers to it. Its methods:
// - _bind(facade, capture_times): the CameraFacade they call, kept alive,
//   and the dict in which a capture notes, under the channel, the
//   time.monotonic() at which it answered a line: when the camera's exposure
//   may have restarted;
// - capture(channel, wait=True, timeout=None): an int channel without
//   waiting is captured here; any other call is the subclass's
//   _capture(channel, wait, timeout), and a channel that answers no line the
//   subclass's _no_line(channel), which raises;
// - statistics_table(), and _capture_line(channel) and _cell_statistics(cell)
//   as CameraBinding answers them (None for an identifier beyond an int).
py::object CameraCallsType();
