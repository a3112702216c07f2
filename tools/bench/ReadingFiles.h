#pragma once

#include <cstdio>
#include <string>

#include "tools/hostsupport/LineReading.h"

// A Failure unless the file can be written (created in its folder, or
// replaced), to be asked before a capture rather than after it.
void RequireWritable(const std::string& path);

// A result file of one capture, written frame by frame as the frames come,
// so that memory stays flat however many there are and a run that is
// stopped keeps what it captured. Opening refuses at once, without waiting,
// a path that names no regular file (a FIFO, a folder, a device). Failures
// are a Failure naming the file.
class ReadingFile {
public:
    enum class Format {
        Json,  // an array of frames, each with its pixels and cells
        Csv,   // one row per frame and cell, key points as blank-separated "index:value"
    };

    ReadingFile(std::string path, Format format);
    ~ReadingFile();
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

    void Add(const LineReading& frame);
    // Ends the document and closes the file.
    void Finish();

    const std::string& Path() const { return path_; }

private:
    void Put(const std::string& text);

    std::string path_;
    Format format_;
    std::FILE* file_ = nullptr;
    bool empty_ = true;
};

inline constexpr const char* kCsvHeader =
    "frame,channel,exposure_ms,cell,start,stop,minimum,minimum_index,maximum,maximum_index,average,key_points";
