/*
 * Writes captured frames to a JSON or CSV file one at a time, and checks beforehand that a path
 * can be written. The constructor opens the file and puts the opening bracket or the header row,
 * Add appends one frame, and Finish closes the document. All text passes through Put, which
 * flushes it and throws on an error. Finish must come last, since it gives up the file handle that
 * Put needs.
 */
#include "tools/bench/ReadingFiles.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/VexloDeviceCommon/filesafety/RegularFileOpen.h"
#include "tools/hostsupport/Failure.h"

namespace {

// stop is the pixel after the cell's last: a start of 100 and a width of 50 give 150. CsvRows
// derives it the same way, so both formats agree.
nlohmann::json CellJson(const CellReading& cell) {
    nlohmann::json keyPoints = nlohmann::json::array();
    for (const KeyPointReading& point : cell.keyPoints)
        keyPoints.push_back({{"index", point.index}, {"value", point.value}});
    return {{"cell", cell.cell},
            {"start", cell.start},
            {"stop", cell.start + cell.width},
            {"minimum", {{"value", cell.minimum}, {"index", cell.minimumIndex}}},
            {"maximum", {{"value", cell.maximum}, {"index", cell.maximumIndex}}},
            {"average", cell.average},
            {"key_points", keyPoints}};
}

// One frame as an element of the array, indented as the whole array would
// be with one blank a level (JSON text holds no raw line ends to confuse).
std::string JsonElement(const LineReading& frame) {
    nlohmann::json cells = nlohmann::json::array();
    for (const CellReading& cell : frame.cells) cells.push_back(CellJson(cell));
    const nlohmann::json element = {{"frame", frame.frame},
                                    {"channel", frame.layout.channel},
                                    {"module", frame.layout.module},
                                    {"connection", frame.layout.connection},
                                    {"exposure_ms", frame.exposureMs},
                                    {"saturated_pixels", frame.SaturatedPixels()},
                                    {"pixels", frame.pixels},
                                    {"cells", cells}};
    // dump(1) indents as if the frame were the outermost value. One blank at the start and one
    // after each line end push the whole text a level deeper, to where it belongs inside the
    // array.
    std::string text = " ";
    for (const char c : element.dump(1)) {
        text += c;
        if (c == '\n') text += ' ';
    }
    return text;
}

// A frame without cells gives an empty string and so no row. Key points share one column,
// separated by blanks, because a comma would start a new column.
std::string CsvRows(const LineReading& frame) {
    std::string text;
    for (const CellReading& cell : frame.cells) {
        std::string points;
        for (const KeyPointReading& point : cell.keyPoints) {
            if (!points.empty()) points += ' ';
            points += std::to_string(point.index) + ":" + std::to_string(point.value);
        }
        // The exposure goes through the JSON writer, which prints the shortest text that reads
        // back as the same number, whereas std::to_string would fix it at six decimals: 0.5 stays
        // 0.5 rather than 0.500000.
        text += std::to_string(frame.frame) + "," + std::to_string(frame.layout.channel) + "," +
                nlohmann::json(frame.exposureMs).dump() + "," + std::to_string(cell.cell) + "," +
                std::to_string(cell.start) + "," + std::to_string(cell.start + cell.width) + "," +
                std::to_string(cell.minimum) + "," + std::to_string(cell.minimumIndex) + "," +
                std::to_string(cell.maximum) + "," + std::to_string(cell.maximumIndex) + "," +
                std::to_string(cell.average) + "," + points + "\n";
    }
    return text;
}

}  // namespace

ReadingFile::ReadingFile(std::string path, Format format) : path_(std::move(path)), format_(format) {
    std::string why;
    const int fd = vexlo::platform::OpenRegularFileForWriting(path_, why);
    if (fd >= 0 && (file_ = ::fdopen(fd, "w")) == nullptr) {
        // The reason is taken before close, which may change errno. The descriptor is closed here
        // because without a stream nothing else owns it.
        why = std::generic_category().message(errno);
        ::close(fd);
    }
    if (file_ == nullptr) throw Failure("cannot write " + path_ + ": " + why);
    Put(format_ == Format::Json ? "[\n" : std::string(kCsvHeader) + "\n");
}

ReadingFile::~ReadingFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void ReadingFile::Add(const LineReading& frame) {
    if (format_ == Format::Json) {
        // The separator goes before each frame except the first, so the text never ends in a comma
        // while the capture runs. That is why Finish supplies the line end before the closing
        // bracket, and a bracket alone when no frame came.
        Put((empty_ ? "" : ",\n") + JsonElement(frame));
    } else {
        Put(CsvRows(frame));
    }
    empty_ = false;
}

void ReadingFile::Finish() {
    if (format_ == Format::Json) Put(empty_ ? "]\n" : "\n]\n");
    std::FILE* file = file_;
    // The member is cleared before fclose because the stream is gone even when closing fails; the
    // destructor would otherwise close it again while the Failure unwinds.
    file_ = nullptr;
    if (std::fclose(file) != 0) throw Failure("cannot write " + path_ + ": " + std::generic_category().message(errno));
}

// Each frame reaches the file at once: a run killed later keeps it.
void ReadingFile::Put(const std::string& text) {
    if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0) {
        throw Failure("cannot write " + path_ + ": " + std::generic_category().message(errno));
    }
}

void RequireWritable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(path);
    // A bare name such as out.json has no parent path, so the current folder stands in for it.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const bool exists = fs::exists(file, error);
    if (exists && fs::is_directory(file, error)) throw Failure("cannot write " + path + ": it is a folder");
    // An existing file is asked about itself, since replacing its content needs no right on the
    // folder. For a new file the folder must allow the entry to be created.
    if (::access(exists ? path.c_str() : folder.c_str(), W_OK) != 0) {
        throw Failure("cannot write " + path + ": " + std::generic_category().message(errno));
    }
}
