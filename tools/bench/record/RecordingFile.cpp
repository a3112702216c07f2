/*
 * Writes a recording as an HDF5 file that readers can follow while it grows. The constructor
 * builds the whole layout in a temporary file beside the target, switches to single-writer mode
 * and then renames it into place. Append groups frames by channel and extends that channel's
 * datasets; Flush brings them to readers. Both first reserve disk space through a second
 * descriptor, to learn of a full disk before HDF5 writes. Once a write itself fails, Abandon cuts
 * HDF5 off from the file and later appends and flushes throw. Close serves both the destructor and
 * a failed constructor.
 */
#include "tools/bench/record/RecordingFile.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <random>
#include <regex>
#include <system_error>

#include "tools/hostsupport/Failure.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFormatVersion = 1;
// Lines per compressed block: a flush rewrites at most one unfinished block
// of each channel.
constexpr hsize_t kPixelChunkFrames = 32;
constexpr hsize_t kColumnChunkFrames = 1024;
constexpr hsize_t kCellChunkFrames = 256;
// Fast settings: a line of noise compresses little whatever the level.
constexpr unsigned kDeflateLevel = 1;
// What one flush may write besides the frames: every channel's unfinished
// block again, and the metadata.
constexpr std::uintmax_t kFlushBytesPerChannel = kPixelChunkFrames * 3648 * 2 + 64 * 1024;
// With the line above, two channels ask for 1,048,576 + 2 * 299,008 = 1,646,592 bytes ahead of a
// flush.
constexpr std::uintmax_t kFlushBytes = 1 << 20;
// Reservations grow by this at least, to be seldom.
constexpr std::uintmax_t kReserveStep = 16 << 20;

// HDF5 prints its error stack unless told not to, on each thread.
void QuietErrors() {
    thread_local bool quiet = false;
    if (!quiet) H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    quiet = true;
}

// Returning 0 lets the walk go on; a report without text still gets an entry, as an empty string.
herr_t CollectDescription(unsigned, const H5E_error2_t* error, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(error->desc == nullptr ? "" : error->desc);
    return 0;
}

// The reason of the HDF5 call that just failed: the system's error where
// HDF5 met one ("errno = 28" in its innermost report), else its innermost text.
std::string Hdf5Reason() {
    // Must come before another HDF5 call on this thread, since a new call clears the error stack.
    // Walking upward begins at the innermost report, so front() below is the cause and not the
    // outer call that gave up. An "errno = 28" becomes "No space left on device".
    std::vector<std::string> descriptions;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, CollectDescription, &descriptions);
    H5Eclear2(H5E_DEFAULT);
    static const std::regex systemError(R"(errno = (\d+))");
    std::smatch match;
    for (const std::string& description : descriptions) {
        if (std::regex_search(description, match, systemError))
            return std::generic_category().message(std::stoi(match[1]));
    }
    return descriptions.empty() ? "HDF5 failed without saying why" : descriptions.front();
}

// An HDF5 identifier closed with its scope.
class Handle {
public:
    // Takes over the identifier. A negative one, from a call that failed, is held but not closed,
    // so a result may be wrapped before it is checked.
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle() {
        if (id_ >= 0) close_(id_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator hid_t() const { return id_; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// Passes a valid identifier through, so that creating, checking and wrapping fit in one
// expression.
hid_t Checked(hid_t id, const char* what) {
    if (id < 0) throw Failure(std::string(what) + ": " + Hdf5Reason());
    return id;
}

void Checked(herr_t status, const char* what) {
    if (status < 0) throw Failure(std::string(what) + ": " + Hdf5Reason());
}

// The caller closes it. Variable length means that data of this type is an array of char pointers,
// not the characters themselves, which is why WriteText hands over the address of its pointer.
hid_t StringType() {
    const hid_t type = Checked(H5Tcopy(H5T_C_S1), "cannot make a string type");
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    return type;
}

// The file type fixes the stored form, such as little-endian integers, while the memory type
// describes data as it lies here; HDF5 converts between them.
void WriteAttribute(hid_t owner, const char* name, hid_t fileType, hid_t memoryType, hid_t space, const void* data) {
    const Handle attribute(Checked(H5Acreate2(owner, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT), name), H5Aclose);
    Checked(H5Awrite(attribute, memoryType, data), name);
}

void WriteText(hid_t owner, const char* name, const std::string& text) {
    const Handle type(StringType(), H5Tclose);
    const Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    const char* value = text.c_str();
    WriteAttribute(owner, name, type, type, space, &value);
}

void WriteTexts(hid_t owner, const char* name, const std::vector<std::string>& texts) {
    const Handle type(StringType(), H5Tclose);
    const hsize_t count = texts.size();
    const Handle space(H5Screate_simple(1, &count, nullptr), H5Sclose);
    std::vector<const char*> values;
    for (const std::string& text : texts) values.push_back(text.c_str());
    WriteAttribute(owner, name, type, type, space, values.data());
}

void WriteIntegers(hid_t owner, const char* name, const std::vector<int>& values) {
    // HDF5 takes no null buffer, not even for no values.
    std::vector<std::int32_t> stored(values.begin(), values.end());
    const hsize_t count = stored.size();
    stored.reserve(1);
    const Handle space(H5Screate_simple(1, &count, nullptr), H5Sclose);
    WriteAttribute(owner, name, H5T_STD_I32LE, H5T_NATIVE_INT32, space, stored.data());
}

// An extensible dataset of no rows yet: rank 1 (a column) or 2 (rows of width).
hid_t NewDataset(hid_t group, const char* name, hid_t type, hsize_t width, hsize_t chunkRows, bool compressed) {
    const int rank = width == 0 ? 1 : 2;
    const hsize_t dims[2] = {0, width};
    // A table of no columns cannot have a chunk of its fixed width.
    const hsize_t limits[2] = {H5S_UNLIMITED, width == 0 ? 0 : width};
    const hsize_t chunk[2] = {chunkRows, width == 0 ? 1 : width};
    const Handle space(Checked(H5Screate_simple(rank, dims, limits), name), H5Sclose);
    const Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    // HDF5 lets only a chunked dataset grow.
    Checked(H5Pset_chunk(properties, rank, chunk), name);
    if (compressed) {
        // Filters run in the order they are set: shuffle first gathers the high bytes and the low
        // bytes of the samples, which deflate then usually packs better.
        Checked(H5Pset_shuffle(properties), name);
        Checked(H5Pset_deflate(properties, kDeflateLevel), name);
    }
    return Checked(H5Dcreate2(group, name, type, space, H5P_DEFAULT, properties, H5P_DEFAULT), name);
}

// A dataset of no cells still has two dimensions, the second of none.
hid_t NewCellTable(hid_t group, hid_t type, hsize_t cells) {
    const hsize_t dims[2] = {0, cells};
    // A fixed dimension must be at least as large as its chunk, and a chunk at least 1, so a table
    // of no cells needs the unlimited second dimension.
    const hsize_t limits[2] = {H5S_UNLIMITED, cells == 0 ? H5S_UNLIMITED : cells};
    const hsize_t chunk[2] = {kCellChunkFrames, cells == 0 ? 1 : cells};
    const Handle space(Checked(H5Screate_simple(2, dims, limits), "cells"), H5Sclose);
    const Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    Checked(H5Pset_chunk(properties, 2, chunk), "cells");
    return Checked(H5Dcreate2(group, "cells", type, space, H5P_DEFAULT, properties, H5P_DEFAULT), "cells");
}

hid_t NewCellType() {
    // Serves as both file and memory type, so whole vectors of RecordedCell are written without
    // repacking. A member added to the struct has to be inserted here too, or it is not stored.
    const hid_t type = Checked(H5Tcreate(H5T_COMPOUND, sizeof(RecordedCell)), "cannot make the cell type");
    H5Tinsert(type, "cell", offsetof(RecordedCell, cell), H5T_NATIVE_INT32);
    H5Tinsert(type, "minimum", offsetof(RecordedCell, minimum), H5T_NATIVE_INT32);
    H5Tinsert(type, "minimum_at", offsetof(RecordedCell, minimumAt), H5T_NATIVE_INT32);
    H5Tinsert(type, "maximum", offsetof(RecordedCell, maximum), H5T_NATIVE_INT32);
    H5Tinsert(type, "maximum_at", offsetof(RecordedCell, maximumAt), H5T_NATIVE_INT32);
    H5Tinsert(type, "average", offsetof(RecordedCell, average), H5T_NATIVE_INT32);
    return type;
}

// Appends rows at row `from` of a dataset whose rows are `width` wide (0: a column).
void AppendRows(hid_t dataset, hid_t memoryType, hsize_t from, hsize_t rows, hsize_t width, const void* data,
                const char* name) {
    // The rank comes from the dataset, as width 0 can mean two things: a column, or a table of no
    // cells. For a column the second entries of the arrays below are ignored.
    const int rank = H5Sget_simple_extent_ndims(Handle(H5Dget_space(dataset), H5Sclose));
    const hsize_t extent[2] = {from + rows, width};
    Checked(H5Dset_extent(dataset, extent), name);
    const Handle fileSpace(Checked(H5Dget_space(dataset), name), H5Sclose);
    const hsize_t start[2] = {from, 0};
    const hsize_t count[2] = {rows, width};
    // The selection covers just the new rows: from 100 with 5 rows selects rows 100 to 104 of an
    // extent of 105.
    Checked(H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, count, nullptr), name);
    const Handle memorySpace(Checked(H5Screate_simple(rank, count, nullptr), name), H5Sclose);
    // A table of no cells has grown by its rows above but has nothing to write: 5 rows of 0 give
    // 0, while a column of 5 counts as 5 * 1.
    if (rows * (rank == 1 ? 1 : width) == 0) return;
    Checked(H5Dwrite(dataset, memoryType, memorySpace, fileSpace, H5P_DEFAULT, data), name);
}

const char* KindOf(const fs::file_status& status) {
    switch (status.type()) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::character:
        case fs::file_type::block:
            return "a device";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

// A new empty file beside the path, under a name no one else uses.
std::string NewTemporaryFile(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        // For runs/a.h5 this is like runs/.a.h5.123456.part. It lies in the target's folder
        // because a rename cannot cross file systems.
        const fs::path temporary = folder / ("." + path.filename().string() + "." + std::to_string(random()) + ".part");
        // O_EXCL makes the creation fail when the name is taken, which leads to another random
        // number; other errors end the search at once, and so does the 101st taken name.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return temporary.string();
        }
        if (errno != EEXIST || attempt == 100) {
            throw Failure("cannot create a file in " + folder.string() + ": " + std::generic_category().message(errno));
        }
    }
}

}  // namespace

void RequireRecordable(const std::string& path, bool overwrite) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            throw Failure("cannot record to " + path + ": it is " + KindOf(status) + ", not a regular file");
        }
        if (!overwrite) throw Failure("cannot record to " + path + ": it exists (--overwrite replaces it)");
        return;
    }
    const fs::path file(path);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) {
        throw Failure("cannot record to " + path + ": there is no folder " + folder.string());
    }
}

RecordingFile::RecordingFile(std::string path, const RecordingHeader& header, bool overwrite) : path_(std::move(path)) {
    QuietErrors();
    // Outside the try, since its messages already begin with "cannot record to".
    RequireRecordable(path_, overwrite);
    // A link is followed: the file it names is the one replaced.
    std::error_code error;
    const std::string target = fs::is_symlink(path_, error) ? fs::canonical(path_, error).string() : path_;
    std::string temporary;
    try {
        temporary = NewTemporaryFile(target);
        Create(temporary, header);
        // Without overwrite, a file that appeared at the path meanwhile stays.
        const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
        // The layout is complete and flushed by now, so nobody finds a half-made file at the path.
        // The open descriptors follow the file, not its name, and stay valid.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
            throw Failure(errno == EEXIST ? "it exists (--overwrite replaces it)"
                                          : std::generic_category().message(errno));
        }
    } catch (const Failure& failure) {
        // A constructor that throws gets no destructor call, so what Create had opened is closed
        // here.
        Close();
        if (!temporary.empty()) ::unlink(temporary.c_str());
        throw Failure("cannot record to " + path_ + ": " + failure.what());
    }
}

RecordingFile::~RecordingFile() { Close(); }

void RecordingFile::Reserve(std::uintmax_t bytes) {
    if (!reserving_) return;
    const std::uintmax_t wanted = Size() + bytes;
    if (wanted <= reservedTo_) return;
    // Beyond the file's end without changing its size: HDF5 writes there.
    const auto reserve = [this](std::uintmax_t to) {
        return ::fallocate(reserveFd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(to)) == 0;
    };
    if (reserve(std::max(wanted, reservedTo_ + kReserveStep)) || reserve(wanted)) {
        reservedTo_ = wanted;
        return;
    }
    // The file system cannot reserve: recording goes on without it, and a full disk then shows as
    // a failed write. Other errors, such as no space left, are thrown before HDF5 is asked to
    // write.
    if (errno == EOPNOTSUPP) {
        reserving_ = false;
        return;
    }
    throw Failure(std::generic_category().message(errno));
}

// Keeps HDF5 from writing further to a file after a failed write. HDF5 may still hold unwritten
// data and would write it when closing, perhaps over what readers rely on. dup3 therefore puts
// /dev/null on HDF5's own descriptor number, and those writes go nowhere.
void RecordingFile::Abandon() {
    abandoned_ = true;
    void* handle = nullptr;
    // For the default file driver the handle is a pointer to its descriptor.
    if (file_ < 0 || H5Fget_vfd_handle(file_, H5P_DEFAULT, &handle) < 0 || handle == nullptr) return;
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    ::dup3(nowhere, *static_cast<int*>(handle), O_CLOEXEC);
    ::close(nowhere);
}

// May run more than once, or on a half-built object: each identifier is checked first and reset
// afterwards.
void RecordingFile::Close() {
    for (auto& [channel, datasets] : channels_) {
        for (const hid_t dataset :
             {datasets.pixels, datasets.sequence, datasets.time, datasets.exposure, datasets.cells})
            if (dataset >= 0) H5Dclose(dataset);
    }
    channels_.clear();
    if (cellType_ >= 0) H5Tclose(cellType_);
    cellType_ = H5I_INVALID_HID;
    // After the datasets, because HDF5 keeps a file open as long as objects in it are, and before
    // the fstat below, since closing can still change the file's size.
    if (file_ >= 0) H5Fclose(file_);
    file_ = H5I_INVALID_HID;
    if (reserveFd_ >= 0) {
        // What the recording did not take goes back to the disk.
        struct stat status {};
        if (::fstat(reserveFd_, &status) == 0 && reservedTo_ > static_cast<std::uintmax_t>(status.st_size)) {
            ::fallocate(reserveFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, status.st_size,
                        static_cast<off_t>(reservedTo_) - status.st_size);
        }
        ::close(reserveFd_);
    }
    reserveFd_ = -1;
}

// Everything must be created before H5Fstart_swmr_write: after it HDF5 accepts no new groups,
// datasets or attributes. A failure on the way leaves the members opened so far for the
// constructor to close.
void RecordingFile::Create(const std::string& temporary, const RecordingHeader& header) {
    // The newest format: the one that single-writer-multiple-reader mode needs.
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    Checked(H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST), "cannot ask for the newest format");
    file_ = Checked(H5Fcreate(temporary.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access), "cannot create the file");
    // fallocate needs a descriptor open for writing; this one is opened by the temporary name,
    // which is gone after the rename.
    reserveFd_ = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
    if (reserveFd_ < 0) throw Failure(std::string("cannot open it again: ") + std::generic_category().message(errno));
    cellType_ = NewCellType();

    const Handle root(Checked(H5Gopen2(file_, "/", H5P_DEFAULT), "/"), H5Gclose);
    WriteText(root, "format", "vexlo-recording");
    const std::int32_t version = kFormatVersion;
    const Handle scalar(H5Screate(H5S_SCALAR), H5Sclose);
    WriteAttribute(root, "format_version", H5T_STD_I32LE, H5T_NATIVE_INT32, scalar, &version);
    WriteText(root, "start_time", header.startTime);
    WriteText(root, "configuration_file", header.configurationPath);
    WriteText(root, "configuration", header.configuration);
    std::vector<int> identifiers;
    std::vector<std::string> modules;
    std::vector<std::string> connections;
    for (const RecordedChannel& channel : header.channels) {
        identifiers.push_back(channel.channel);
        modules.push_back(channel.module);
        connections.push_back(channel.connection);
    }
    WriteIntegers(root, "channels", identifiers);
    WriteTexts(root, "modules", modules);
    WriteTexts(root, "connections", connections);

    for (const RecordedChannel& channel : header.channels) {
        const std::string name = "channel_" + std::to_string(channel.channel);
        const Handle group(Checked(H5Gcreate2(file_, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "group"),
                           H5Gclose);
        WriteIntegers(group, "cell_ids", channel.cells);
        WriteIntegers(group, "cell_start", channel.cellStarts);
        WriteIntegers(group, "cell_stop", channel.cellStops);
        ChannelDatasets& datasets = channels_[channel.channel];
        datasets.cellCount = channel.cells.size();
        datasets.pixels = NewDataset(group, "pixels", H5T_STD_U16LE, kLinePixels, kPixelChunkFrames, true);
        datasets.sequence = NewDataset(group, "sequence", H5T_STD_U64LE, 0, kColumnChunkFrames, false);
        datasets.time = NewDataset(group, "time", H5T_IEEE_F64LE, 0, kColumnChunkFrames, false);
        datasets.exposure = NewDataset(group, "exposure_ms", H5T_IEEE_F64LE, 0, kColumnChunkFrames, false);
        datasets.cells = NewCellTable(group, cellType_, datasets.cellCount);
    }
    Reserve(kFlushBytes + kFlushBytesPerChannel * header.channels.size());
    Checked(H5Fstart_swmr_write(file_), "cannot start writing for readers that follow");
    Checked(H5Fflush(file_, H5F_SCOPE_GLOBAL), "cannot write the file's layout");
}

// Reserves for the whole batch first, so a refusal there leaves the datasets as they were and a
// Flush may follow. Past that point a failure may leave some datasets of a channel longer than
// others, and the file is abandoned.
void RecordingFile::Append(const std::vector<RecordedFrame>& frames) {
    QuietErrors();
    if (abandoned_) throw Failure("cannot write " + path_ + ": a write failed before");
    std::map<int, std::vector<const RecordedFrame*>> byChannel;
    // Room for the next flush is included. A frame of 1000 pixels and 4 cells adds (2000 + 96) *
    // 101 / 100 + 24 = 2140 bytes, the 24 being its sequence, time and exposure.
    std::uintmax_t bytes = kFlushBytes + kFlushBytesPerChannel * channels_.size();
    for (const RecordedFrame& frame : frames) {
        byChannel[frame.channel].push_back(&frame);
        // Compressed, a line takes at most a little more than its pixels.
        bytes += (frame.pixels.size() * sizeof(std::uint16_t) + frame.cells.size() * sizeof(RecordedCell)) * 101 / 100 +
                 3 * sizeof(double);
    }
    try {
        Reserve(bytes);
    } catch (const Failure& failure) {
        throw Failure("cannot write " + path_ + ": " + failure.what());
    }
    try {
        for (const auto& [channel, held] : byChannel) {
            const auto found = channels_.find(channel);
            if (found == channels_.end()) throw Failure("channel " + std::to_string(channel) + " is not recorded");
            AppendChannel(found->second, held);
        }
    } catch (const Failure& failure) {
        Abandon();
        throw Failure("cannot write " + path_ + ": " + failure.what());
    }
}

void RecordingFile::AppendChannel(ChannelDatasets& datasets, const std::vector<const RecordedFrame*>& frames) {
    const hsize_t rows = frames.size();
    std::vector<std::uint16_t> pixels;
    pixels.reserve(rows * kLinePixels);
    std::vector<RecordedCell> cells;
    cells.reserve(rows * datasets.cellCount);
    std::vector<std::uint64_t> sequence;
    std::vector<double> time;
    std::vector<double> exposure;
    for (const RecordedFrame* frame : frames) {
        // Checked because the joined buffers are cut into rows by fixed widths: one short line
        // would shift all those after it.
        if (frame->pixels.size() != kLinePixels || frame->cells.size() != datasets.cellCount) {
            throw Failure("frame " + std::to_string(frame->sequence) + " of channel " + std::to_string(frame->channel) +
                          " has " + std::to_string(frame->pixels.size()) + " pixels and " +
                          std::to_string(frame->cells.size()) + " cells");
        }
        pixels.insert(pixels.end(), frame->pixels.begin(), frame->pixels.end());
        cells.insert(cells.end(), frame->cells.begin(), frame->cells.end());
        sequence.push_back(frame->sequence);
        time.push_back(frame->time);
        exposure.push_back(frame->exposureMs);
    }
    const hsize_t from = datasets.frames;
    // The numbers last: a reader that finds a frame numbered finds the rest of it.
    AppendRows(datasets.pixels, H5T_NATIVE_UINT16, from, rows, kLinePixels, pixels.data(), "pixels");
    AppendRows(datasets.cells, cellType_, from, rows, datasets.cellCount, cells.data(), "cells");
    AppendRows(datasets.exposure, H5T_NATIVE_DOUBLE, from, rows, 0, exposure.data(), "exposure_ms");
    AppendRows(datasets.time, H5T_NATIVE_DOUBLE, from, rows, 0, time.data(), "time");
    AppendRows(datasets.sequence, H5T_NATIVE_UINT64, from, rows, 0, sequence.data(), "sequence");
    // Moved on only once every dataset has the rows, so that a frame has the same row number in
    // each.
    datasets.frames = from + rows;
}

void RecordingFile::Flush() {
    QuietErrors();
    if (abandoned_) throw Failure("cannot write " + path_ + ": a write failed before");
    try {
        // A refusal here does not abandon the file, so a later flush may still succeed.
        Reserve(kFlushBytes + kFlushBytesPerChannel * channels_.size());
    } catch (const Failure& failure) {
        throw Failure("cannot write " + path_ + ": " + failure.what());
    }
    if (H5Fflush(file_, H5F_SCOPE_GLOBAL) < 0) {
        // Read first, since Abandon calls HDF5 itself and that clears the error stack.
        const std::string reason = Hdf5Reason();
        Abandon();
        throw Failure("cannot write " + path_ + ": " + reason);
    }
}

// HDF5's figure, not the disk's: space reserved past the end is not counted. Without an open file
// it is 0.
std::uintmax_t RecordingFile::Size() const {
    hsize_t size = 0;
    if (file_ >= 0) H5Fget_filesize(file_, &size);
    return size;
}
