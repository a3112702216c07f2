#pragma once

#include <hdf5.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/bench/record/RecordedFrame.h"
#include "tools/bench/record/RecordingSink.h"

// A Failure unless a recording may go to the path: its folder exists, and
// the path names nothing, or with overwrite a regular file (never a FIFO, a
// device or a folder). Asked before a capture starts.
void RequireRecordable(const std::string& path, bool overwrite);

// A recording as an HDF5 file, laid out as docs/recording.md says, written
// in single-writer-multiple-reader mode so that a reader can follow it and a
// crash keeps every frame up to the last flush. It is made complete under a
// temporary name in the path's folder, and only then moved to the path: a
// file that could not be begun replaces nothing. Failures are a Failure
// naming the path and the reason.
//
// The disk space of each append and flush is reserved beyond the file's end
// before HDF5 writes a byte, so a full disk refuses an append whole and what
// came before still flushes. A write HDF5 fails all the same (a disk error,
// or a file system that reserves nothing) leaves the file as its last flush
// left it: nothing more reaches it, not even on closing.
class RecordingFile : public RecordingSink {
public:
    RecordingFile(std::string path, const RecordingHeader& header, bool overwrite);
    ~RecordingFile() override;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    void Append(const std::vector<RecordedFrame>& frames) override;
    void Flush() override;
    std::uintmax_t Size() const override;

    static constexpr hsize_t kLinePixels = 3648;

private:
    struct ChannelDatasets {
        hid_t pixels = H5I_INVALID_HID;
        hid_t sequence = H5I_INVALID_HID;
        hid_t time = H5I_INVALID_HID;
        hid_t exposure = H5I_INVALID_HID;
        hid_t cells = H5I_INVALID_HID;
        hsize_t cellCount = 0;
        hsize_t frames = 0;
    };

    void Create(const std::string& temporary, const RecordingHeader& header);
    void AppendChannel(ChannelDatasets& datasets, const std::vector<const RecordedFrame*>& frames);
    // Makes sure the next bytes HDF5 writes have their space on the disk.
    void Reserve(std::uintmax_t bytes);
    // After a failed write: HDF5's descriptor then writes nowhere.
    void Abandon();
    void Close();

    std::string path_;
    hid_t file_ = H5I_INVALID_HID;
    int reserveFd_ = -1;             // the file, for its reservation
    std::uintmax_t reservedTo_ = 0;  // bytes from the file's start that have their space
    bool reserving_ = true;          // false where the file system cannot
    bool abandoned_ = false;
    hid_t cellType_ = H5I_INVALID_HID;
    std::map<int, ChannelDatasets> channels_;
};
