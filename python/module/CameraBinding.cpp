#include "python/module/CameraBinding.h"

#include <exception>
#include <mutex>
#include <stdexcept>

#include "python/module/InterpreterUnlocked.h"
#include "python/module/PluginOutput.h"
#include "python/module/PluginPaths.h"
#include "tools/bench/CameraLayout.h"

namespace {

constexpr int kLinePixels = 3648;

const std::string& Loading(const std::string& plugin) {
    NotePluginLoaded();
    return plugin;
}

std::unique_ptr<CameraApi> NewFacade(const PluginLibrary& library) {
    return std::unique_ptr<CameraApi>(library.Factory<GetCameraApiFunction>("GetCameraApi")());
}

// Statistics are made by the thousand: filled in as the tuples they are,
// without the class's Python constructor.
py::object NewStatistics(const py::type& type, std::initializer_list<int> values) {
    PyTypeObject* tupleType = reinterpret_cast<PyTypeObject*>(type.ptr());
    PyObject* made = tupleType->tp_alloc(tupleType, static_cast<Py_ssize_t>(values.size()));
    if (made == nullptr) throw py::error_already_set();
    Py_ssize_t at = 0;
    for (int value : values) PyTuple_SET_ITEM(made, at++, PyLong_FromLong(value));
    return py::reinterpret_steal<py::object>(made);
}

}  // namespace

CameraBinding::Use::Use(CameraBinding& binding) : lock_(binding.mutex_), api_(binding.api_.get()) {
    if (api_ == nullptr) throw std::runtime_error("the camera is closed");
}

CameraBinding::CameraBinding(const std::string& plugin, py::type statisticsType)
    : library_(Loading(plugin)), api_(NewFacade(library_)), statisticsType_(std::move(statisticsType)) {
    auto* type = reinterpret_cast<PyTypeObject*>(statisticsType_.ptr());
    if (!PyType_IsSubtype(type, &PyTuple_Type) ||
        type->tp_basicsize != PyTuple_Type.tp_basicsize) {
        throw py::type_error("the statistics type must be a named tuple class");
    }
}

CameraBinding::~CameraBinding() {
    const InterpreterUnlocked unlocked;
    api_.reset();
}

std::string CameraBinding::SearchPath() { return Use(*this)->GetConfigInfo().SearchPath; }

bool CameraBinding::FindConfigFile(const std::string& name) { return Use(*this)->FindConfigFile(name) == 0; }

py::tuple CameraBinding::Start() {
    int status = 1;
    std::string messages;
    {
        const InterpreterUnlocked unlocked;
        const Use api(*this);
        messages = ReadPluginOutput([&] { status = api->Start(); });
    }
    return py::make_tuple(status, py::bytes(messages).attr("decode")("utf-8", "replace"));
}

py::list CameraBinding::Layout() {
    std::vector<ChannelLayout> layout;
    {
        const InterpreterUnlocked unlocked;
        const Use api(*this);
        layout = ReadLayout(*api);
    }
    cells_.clear();
    starts_.clear();
    py::list channels;
    for (const ChannelLayout& channel : layout) {
        py::list cells;
        for (const CellLayout& cell : channel.cells) {
            cells.append(py::make_tuple(cell.cell, cell.start, cell.stop));
            cells_.emplace_back(cell.cell, cell.start);
            starts_.emplace(cell.cell, cell.start);
        }
        channels.append(py::make_tuple(channel.channel, channel.module, channel.connection, cells));
    }
    return channels;
}

std::optional<double> CameraBinding::Exposure(int channel) {
    const InterpreterUnlocked unlocked;
    double ms = 0.0;
    if (Use(*this)->GetExposureTime(channel, &ms) != 0) return std::nullopt;
    return ms;
}

int CameraBinding::SetExposure(int channel, double ms) {
    const InterpreterUnlocked unlocked;
    return Use(*this)->SetExposureTime(channel, ms);
}

py::object CameraBinding::CaptureLine(int channel) {
    // The facade is held only while the interpreter lock is not, so that
    // closing it from another thread cannot deadlock.
    py::array_t<int> line(kLinePixels);
    int* pixels = line.mutable_data();
    int status = 1;
    {
        const InterpreterUnlocked unlocked;
        const Use api(*this);
        status = api->CaptureFrame(channel);
        if (status == 0) api->GetFramePixels(channel, pixels);
    }
    if (status != 0) return py::none();
    return line;
}

std::optional<std::string> CameraBinding::CaptureReporting(int channel) {
    const InterpreterUnlocked unlocked;
    const Use api(*this);
    int status = 1;
    std::string messages = ReadPluginOutput([&] { status = api->CaptureFrame(channel); });
    if (status != 0) return std::nullopt;
    return messages;
}

std::optional<int> CameraBinding::PixelCount(int channel) {
    int count = 0;
    if (Use(*this)->GetPixelCount(channel, &count) != 0) return std::nullopt;
    return count;
}

py::object CameraBinding::Frame(int channel) {
    py::array_t<int> line(kLinePixels);
    if (Use(*this)->GetFramePixels(channel, line.mutable_data()) != 0) return py::none();
    return line;
}

py::object CameraBinding::StatisticsOf(CameraApi& api, int cell, int start) {
    int minimum = 0, minimumAt = 0, maximum = 0, maximumAt = 0, average = 0;
    if (api.GetRegionMinimum(cell, &minimum, &minimumAt) != 0) return py::none();
    api.GetRegionMaximum(cell, &maximum, &maximumAt);
    api.GetRegionAverage(cell, &average);
    // No frame yet, or no pixels: nothing to tell.
    if (average < 0) return NewStatistics(statisticsType_, {-1, -1, -1, -1, -1});
    return NewStatistics(statisticsType_, {minimum, start + minimumAt, maximum, start + maximumAt, average});
}

py::object CameraBinding::Statistics(int cell) {
    const auto found = starts_.find(cell);
    if (found == starts_.end()) return py::none();
    const Use api(*this);
    return StatisticsOf(*api, cell, found->second);
}

py::dict CameraBinding::AllStatistics() {
    const Use api(*this);
    py::dict all;
    for (const auto& [cell, start] : cells_) all[py::int_(cell)] = StatisticsOf(*api, cell, start);
    return all;
}

py::object CameraBinding::KeyPoints(int cell) {
    const Use api(*this);
    int count = 0;
    if (api->GetKeyPointCount(cell, &count) != 0) return py::none();
    py::array_t<int> indices(count);
    py::array_t<int> values(count);
    api->GetKeyPointIndices(cell, indices.mutable_data());
    api->GetKeyPointValues(cell, values.mutable_data());
    return py::make_tuple(indices, values);
}

int CameraBinding::AddRegion(int cell, int channel, int start, int stop) {
    return Use(*this)->AddRegion(cell, channel, start, stop);
}

int CameraBinding::RemoveRegion(int cell) { return Use(*this)->RemoveRegion(cell); }

void CameraBinding::Save(const std::optional<std::string>& path) {
    std::string failure;
    {
        const InterpreterUnlocked unlocked;
        const Use api(*this);
        try {
            if (path) {
                api->SaveConfigAs(*path);
            } else {
                api->SaveConfig();
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (!failure.empty()) {
        PyErr_SetString(PyExc_OSError, failure.c_str());
        throw py::error_already_set();
    }
}

void CameraBinding::Close() {
    const InterpreterUnlocked unlocked;
    const std::unique_lock<std::shared_mutex> lock(mutex_);
    api_.reset();
}
