/*
 * Gives Python the plug-in's camera facade under two locks: the interpreter lock, let go by
 * InterpreterUnlocked, and the binding's mutex, held by Use. A method lets go of the first before
 * it takes the second, calls the plug-in on plain C++ data, and makes Python objects only outside
 * that scope. Layout records the cells and their start pixels, and the statistics methods work
 * from that record. Once Close has dropped the facade, a new Use throws.
 */
#include "python/module/CameraBinding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "python/module/InterpreterUnlocked.h"
#include "python/module/InterruptibleLock.h"
#include "python/module/NewArrays.h"
#include "python/module/PluginPaths.h"
#include "tools/hostsupport/CameraLayout.h"
#include "tools/hostsupport/PluginMessageReading.h"

namespace {

constexpr int kLinePixels = 3648;

const std::string& Loading(const std::string& plugin) {
    // Passing the path through here makes the note before library_ is constructed from it.
    NotePluginLoaded();
    return plugin;
}

std::unique_ptr<CameraApi> NewFacade(const PluginLibrary& library) {
    return std::unique_ptr<CameraApi>(library.Factory<GetCameraApiFunction>("GetCameraApi")());
}

// Statistics are made by the thousand: filled in as the tuples they are,
// without the class's Python constructor.
PyObject* NewStatistics(PyTypeObject* type, const std::array<int, 5>& values) {
    // The allocated tuple starts with null items, so it can be dropped half filled when a number
    // cannot be made.
    PyObject* made = type->tp_alloc(type, static_cast<Py_ssize_t>(values.size()));
    if (made == nullptr) throw py::error_already_set();
    Py_ssize_t at = 0;
    for (int value : values) {
        PyObject* item = PyLong_FromLong(value);
        if (item == nullptr) {
            Py_DECREF(made);
            throw py::error_already_set();
        }
        // Takes over the reference to item, which is why item is not released here.
        PyTuple_SET_ITEM(made, at++, item);
    }
    return made;
}

// The class the statistics are made of: a named tuple class of five fields,
// with none of its own in the tuple's memory.
py::type StatisticsClass(py::type type) {
    auto* tupleType = reinterpret_cast<PyTypeObject*>(type.ptr());
    // NewStatistics bypasses the class's constructor and fills exactly five items, so the shape is
    // checked once here instead of at each result.
    if (!PyType_IsSubtype(tupleType, &PyTuple_Type) || tupleType->tp_basicsize != PyTuple_Type.tp_basicsize ||
        !py::hasattr(type, "_fields") || py::len(type.attr("_fields")) != std::tuple_size_v<std::array<int, 5>>) {
        throw py::type_error("the statistics type must be a named tuple class of five fields");
    }
    return type;
}

// The table's rows: the cell, then its statistics in the tuple's order.
py::dtype TableType(const py::type& statisticsType) {
    py::list fields;
    fields.append(py::make_tuple("cell", "<i4"));
    // The field names must stand in the order ReadStatistics writes: minimum, its position,
    // maximum, its position, average. With the cell, a row is six 32-bit integers, 24 bytes, which
    // StatisticsTable fills through a plain pointer.
    for (const py::handle name : statisticsType.attr("_fields")) fields.append(py::make_tuple(name, "<i4"));
    return py::dtype::from_args(fields);
}

}  // namespace

CameraBinding::Use::Use(CameraBinding& binding) : lock_(LockInterruptibly(binding.mutex_)), api_(binding.api_.get()) {
    // Null after Close. The exception passes the caller's InterpreterUnlocked on its way out, so
    // the interpreter lock is held again when it becomes a Python error.
    if (api_ == nullptr) throw std::runtime_error("the camera is closed");
}

// The class has to declare these members in this order, since declaration order decides
// initialisation: the facade comes out of the library, and the table type reads the checked
// statistics type.
CameraBinding::CameraBinding(const std::string& plugin, py::type statisticsType)
    : library_(Loading(plugin)),
      api_(NewFacade(library_)),
      statisticsType_(StatisticsClass(std::move(statisticsType))),
      tableType_(TableType(statisticsType_)) {}

CameraBinding::~CameraBinding() {
    const InterpreterUnlocked unlocked;
    // Reset here rather than with the other members, so that the plug-in's clean-up runs while
    // other Python threads can go on. After Close there is nothing left to do.
    api_.reset();
}

std::string CameraBinding::SearchPath() {
    const InterpreterUnlocked unlocked;
    // The temporary Use lasts until the whole expression is done, so the mutex also covers copying
    // the path.
    return Use(*this)->GetConfigInfo().SearchPath;
}

bool CameraBinding::FindConfigFile(const std::string& name) {
    const InterpreterUnlocked unlocked;
    return Use(*this)->FindConfigFile(name) == 0;
}

py::tuple CameraBinding::Start() {
    int status = 1;
    std::string messages;
    {
        const InterpreterUnlocked unlocked;
        // Declared after unlocked, so it is destroyed first: the mutex is free before this thread
        // waits for the interpreter lock. The other order could block a thread that holds one and
        // wants the other.
        const Use api(*this);
        messages = ReadPluginMessages([&] { status = api->Start(); });
    }
    // Bytes that are not valid UTF-8 become replacement characters; a strict decode would raise
    // and lose the status.
    return py::make_tuple(status, py::bytes(messages).attr("decode")("utf-8", "replace"));
}

py::list CameraBinding::Layout() {
    std::vector<ChannelLayout> layout;
    {
        const InterpreterUnlocked unlocked;
        const Use api(*this);
        layout = ReadLayout(*api);
        // Both records are replaced under the mutex: cells_ keeps the layout's order for the table
        // and the dict, starts_ finds a single cell.
        cells_.clear();
        starts_.clear();
        for (const ChannelLayout& channel : layout) {
            for (const CellLayout& cell : channel.cells) {
                cells_.emplace_back(cell.cell, cell.start);
                starts_.emplace(cell.cell, cell.start);
            }
        }
        // A copy of the count that StatisticsTable can read without the mutex. Relaxed order is
        // enough, as the count is checked again under the mutex.
        cellCount_.store(cells_.size(), std::memory_order_relaxed);
    }
    // Built from the local copy, because another thread may replace cells_ once the mutex is free.
    py::list channels;
    for (const ChannelLayout& channel : layout) {
        py::list cells;
        for (const CellLayout& cell : channel.cells) cells.append(py::make_tuple(cell.cell, cell.start, cell.stop));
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

std::optional<double> CameraBinding::SetExposure(int channel, double ms) {
    const InterpreterUnlocked unlocked;
    const Use api(*this);
    // Whether the plug-in took the time, the time it keeps tells.
    api->SetExposureTime(channel, ms);
    double kept = 0.0;
    // A time that was not taken shows as a different value, not as an error.
    if (api->GetExposureTime(channel, &kept) != 0) return std::nullopt;
    return kept;
}

py::object CameraBinding::CaptureLine(int channel) {
    // The facade is held only while the interpreter lock is not, so that
    // closing it from another thread cannot deadlock.
    py::array line = NewInt32Array(kLinePixels);
    // Fetched while the interpreter lock is held. The plug-in can then write without it, as no
    // other Python code has seen this array yet.
    auto* pixels = static_cast<int*>(line.mutable_data());
    int status = 1;
    {
        const InterpreterUnlocked unlocked;
        // One hold of the mutex covers capture and copy, so another thread's capture cannot come
        // between them.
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
    std::string messages = ReadPluginMessages([&] { status = api->CaptureFrame(channel); });
    // The messages of a failed capture are dropped; an empty string means a capture that said
    // nothing.
    if (status != 0) return std::nullopt;
    return messages;
}

std::optional<int> CameraBinding::PixelCount(int channel) {
    const InterpreterUnlocked unlocked;
    int count = 0;
    if (Use(*this)->GetPixelCount(channel, &count) != 0) return std::nullopt;
    return count;
}

py::object CameraBinding::Frame(int channel) {
    py::array line = NewInt32Array(kLinePixels);
    auto* pixels = static_cast<int*>(line.mutable_data());
    int status = 1;
    {
        const InterpreterUnlocked unlocked;
        status = Use(*this)->GetFramePixels(channel, pixels);
    }
    if (status != 0) return py::none();
    return line;
}

// Needs room for five ints at into. An unknown cell and a known one without data both leave five
// times -1; only the returned value tells them apart.
bool CameraBinding::ReadStatistics(CameraApi& api, int cell, int start, int* into) {
    int& minimum = into[0];
    int& minimumAt = into[1];
    int& maximum = into[2];
    int& maximumAt = into[3];
    int& average = into[4];
    const bool known = api.GetRegionMinimum(cell, &minimum, &minimumAt) == 0;
    if (known) {
        api.GetRegionMaximum(cell, &maximum, &maximumAt);
        api.GetRegionAverage(cell, &average);
    }
    // No frame yet, no pixels, or a cell the plug-in does not know: nothing to tell.
    if (!known || average < 0) {
        std::fill_n(into, std::tuple_size_v<CellStatistics>, -1);
    } else {
        // Positions are moved from the region to the line: with start 100, a minimum at 7 becomes
        // 107. The -1 entries above must stay unshifted.
        minimumAt += start;
        maximumAt += start;
    }
    return known;
}

std::optional<CameraBinding::CellStatistics> CameraBinding::StatisticsOf(CameraApi& api, int cell, int start) {
    CellStatistics statistics{};
    if (!ReadStatistics(api, cell, start, statistics.data())) return std::nullopt;
    return statistics;
}

py::object CameraBinding::NewStatisticsObject(const CellStatistics& statistics) const {
    return py::reinterpret_steal<py::object>(NewStatistics(StatisticsType(), statistics));
}

py::object CameraBinding::Statistics(int cell) {
    std::optional<CellStatistics> statistics;
    {
        const InterpreterUnlocked unlocked;
        const Use api(*this);
        // Only cells of the last Layout are found, so a region added since then answers None until
        // Layout runs again.
        const auto found = starts_.find(cell);
        if (found != starts_.end()) statistics = StatisticsOf(*api, cell, found->second);
    }
    if (!statistics) return py::none();
    return NewStatisticsObject(*statistics);
}

py::dict CameraBinding::AllStatistics() {
    // Collected as plain values first, since the dict and its objects need the interpreter lock.
    std::vector<std::pair<int, CellStatistics>> read;
    {
        const InterpreterUnlocked unlocked;
        const Use api(*this);
        read.reserve(cells_.size());
        for (const auto& [cell, start] : cells_) {
            // A cell the plug-in no longer knows is left out here, whereas StatisticsTable keeps
            // its row.
            if (const std::optional<CellStatistics> statistics = StatisticsOf(*api, cell, start)) {
                read.emplace_back(cell, *statistics);
            }
        }
    }
    py::dict all;
    for (const auto& [cell, statistics] : read) {
        const auto key = py::reinterpret_steal<py::object>(PyLong_FromLong(cell));
        const py::object value = NewStatisticsObject(statistics);
        if (!key || PyDict_SetItem(all.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
    }
    return all;
}

py::array CameraBinding::StatisticsTable() {
    // The table is made before the facade is taken, for the cells counted
    // then; a layout read meanwhile by another thread makes it again.
    for (;;) {
        const std::size_t rows = cellCount_.load(std::memory_order_relaxed);
        py::array table = NewRowArray(tableType_, static_cast<std::int64_t>(rows));
        auto* row = static_cast<std::int32_t*>(table.mutable_data());
        {
            const InterpreterUnlocked unlocked;
            const Use api(*this);
            // With 16 rows made and 20 cells now recorded, the loop would write past the table.
            // Continuing ends the scope, so the mutex is released and the interpreter lock is back
            // before the old table is dropped.
            if (cells_.size() != rows) continue;
            for (const auto& [cell, start] : cells_) {
                *row = cell;
                // A cell the plug-in no longer knows: its row says nothing, as before a frame.
                ReadStatistics(*api, cell, start, row + 1);
                // One cell and five statistics: six integers on to the next row.
                row += 1 + std::tuple_size_v<CellStatistics>;
            }
        }
        return table;
    }
}

py::object CameraBinding::KeyPoints(int cell) {
    std::vector<int> indices;
    std::vector<int> values;
    bool known = false;
    {
        const InterpreterUnlocked unlocked;
        // Held over all three calls, so that the count still fits when the arrays are filled.
        const Use api(*this);
        int count = 0;
        known = api->GetKeyPointCount(cell, &count) == 0;
        if (known && count > 0) {
            indices.resize(static_cast<std::size_t>(count));
            values.resize(static_cast<std::size_t>(count));
            api->GetKeyPointIndices(cell, indices.data());
            api->GetKeyPointValues(cell, values.data());
        }
    }
    if (!known) return py::none();
    // Without a base object the arrays copy the vectors, which end with this call. A known cell
    // without key points gives two empty arrays, not None.
    return py::make_tuple(py::array_t<int>(static_cast<py::ssize_t>(indices.size()), indices.data()),
                          py::array_t<int>(static_cast<py::ssize_t>(values.size()), values.data()));
}

int CameraBinding::AddRegion(int cell, int channel, int start, int stop) {
    const InterpreterUnlocked unlocked;
    // Leaves the recorded cells as they are; Layout has to run before the statistics methods see
    // the change.
    return Use(*this)->AddRegion(cell, channel, start, stop);
}

int CameraBinding::RemoveRegion(int cell) {
    const InterpreterUnlocked unlocked;
    return Use(*this)->RemoveRegion(cell);
}

void CameraBinding::Save(const std::optional<std::string>& path) {
    std::string failure;
    {
        const InterpreterUnlocked unlocked;
        // Taken outside the try block, so a closed camera stays a RuntimeError and does not turn
        // into the OSError below.
        const Use api(*this);
        try {
            if (path) {
                api->SaveConfigAs(*path);
            } else {
                api->SaveConfig();
            }
        } catch (const std::exception& error) {
            // Only the text is kept, because a Python error cannot be set without the interpreter
            // lock.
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
    // Waits for a running call to finish before the facade goes. Taking the mutex directly, not
    // through Use, lets a second Close pass without an error.
    const std::unique_lock<std::timed_mutex> lock = LockInterruptibly(mutex_);
    api_.reset();
}
