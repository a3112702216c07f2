#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/hostsupport/PluginLibrary.h"
#include "vexlo/CameraApi.h"

namespace py = pybind11;

// One camera facade of a loaded plug-in, called as a host calls it. Every
// call that reaches the facade lets go of the interpreter lock first, for it
// may wait behind a capture of another thread. The facade may be called from
// several threads, one call at a time, so that a call's several requests to
// the plug-in (a cell's statistics, its key points and their count) see one
// frame and one layout; closing waits for the call under way. No call takes
// the interpreter lock while it holds the facade, and a wait for the facade
// raises KeyboardInterrupt on Ctrl-C.
class CameraBinding {
public:
    CameraBinding(const std::string& plugin, py::type statisticsType);
    ~CameraBinding();
    CameraBinding(const CameraBinding&) = delete;
    CameraBinding& operator=(const CameraBinding&) = delete;

    std::string SearchPath();
    bool FindConfigFile(const std::string& name);
    // (status, what the plug-in printed while starting)
    py::tuple Start();
    // [(channel, module, connection, [(cell, start, stop), ...]), ...]
    py::list Layout();

    std::optional<double> Exposure(int channel);
    // Sets the time and answers the one the channel keeps then, before any
    // other call can change it; None for an unknown channel.
    std::optional<double> SetExposure(int channel, double ms);
    // The plug-in's capture, its messages going to standard output, and the
    // line then; None for an unknown channel.
    py::object CaptureLine(int channel);
    // The capture with its messages read: None for an unknown channel.
    std::optional<std::string> CaptureReporting(int channel);
    std::optional<int> PixelCount(int channel);
    // The latest line as 3648 values, or None for an unknown channel.
    py::object Frame(int channel);
    // The cell's statistics, extremes at line indices, or None for an unknown cell.
    py::object Statistics(int cell);
    // Every cell of the layout read last: {cell: statistics}.
    py::dict AllStatistics();
    // Every cell of the layout read last, in its order, as one structured
    // array: a row (cell, minimum, minimum_at, maximum, maximum_at, average)
    // each, made afresh.
    py::array StatisticsTable();
    // (line indices, values) of the cell's key points, or None.
    py::object KeyPoints(int cell);

    int AddRegion(int cell, int channel, int start, int stop);
    int RemoveRegion(int cell);
    void Save(const std::optional<std::string>& path);
    void Close();

private:
    // A call on an open facade, made without the interpreter lock; refused
    // once the facade is closed.
    class Use {
    public:
        explicit Use(CameraBinding& binding);
        CameraApi& operator*() const { return *api_; }
        CameraApi* operator->() const { return api_; }

    private:
        std::unique_lock<std::timed_mutex> lock_;
        CameraApi* api_;
    };

    // minimum, minimum_at, maximum, maximum_at, average
    using CellStatistics = std::array<int, 5>;
    // The cell's statistics into five ints (into may be a table's row), all
    // -1 when there is nothing to tell; false for an unknown cell.
    static bool ReadStatistics(CameraApi& api, int cell, int start, int* into);
    // Nothing for an unknown cell.
    static std::optional<CellStatistics> StatisticsOf(CameraApi& api, int cell, int start);
    PyTypeObject* StatisticsType() const { return reinterpret_cast<PyTypeObject*>(statisticsType_.ptr()); }
    py::object NewStatisticsObject(const CellStatistics& statistics) const;

    std::timed_mutex mutex_;
    PluginLibrary library_;
    std::unique_ptr<CameraApi> api_;
    // A named tuple class: a tuple subclass with no fields of its own.
    py::type statisticsType_;
    // The structured type of StatisticsTable's rows.
    py::dtype tableType_;
    // StartIndex of each cell in the layout read last, in its order and by
    // cell. Both are read and written only inside a Use, so under mutex_; the
    // interpreter lock is let go by then and guards neither.
    std::vector<std::pair<int, int>> cells_;
    std::unordered_map<int, int> starts_;
    // The size of cells_, for a table made before the facade is taken.
    std::atomic<std::size_t> cellCount_{0};
};
