#include "tools/bench/ReadingFiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/bench/Failure.h"

namespace {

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

// Writes the whole text or fails naming the file: a half-written result file
// must not look like a complete one.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file << text;
    if (file) file.close();
    if (!file) throw Failure("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

void WriteJson(const std::vector<LineReading>& frames, const std::string& path) {
    nlohmann::json document = nlohmann::json::array();
    for (const LineReading& frame : frames) {
        nlohmann::json cells = nlohmann::json::array();
        for (const CellReading& cell : frame.cells) cells.push_back(CellJson(cell));
        document.push_back({{"frame", frame.frame},
                            {"channel", frame.layout.channel},
                            {"module", frame.layout.module},
                            {"connection", frame.layout.connection},
                            {"exposure_ms", frame.exposureMs},
                            {"saturated_pixels", frame.SaturatedPixels()},
                            {"pixels", frame.pixels},
                            {"cells", cells}});
    }
    WriteFile(path, document.dump(1) + "\n");
}

void WriteCsv(const std::vector<LineReading>& frames, const std::string& path) {
    std::string text = std::string(kCsvHeader) + "\n";
    for (const LineReading& frame : frames) {
        for (const CellReading& cell : frame.cells) {
            std::string points;
            for (const KeyPointReading& point : cell.keyPoints) {
                if (!points.empty()) points += ' ';
                points += std::to_string(point.index) + ":" + std::to_string(point.value);
            }
            text += std::to_string(frame.frame) + "," + std::to_string(frame.layout.channel) + "," +
                    nlohmann::json(frame.exposureMs).dump() + "," + std::to_string(cell.cell) + "," +
                    std::to_string(cell.start) + "," + std::to_string(cell.start + cell.width) + "," +
                    std::to_string(cell.minimum) + "," + std::to_string(cell.minimumIndex) + "," +
                    std::to_string(cell.maximum) + "," + std::to_string(cell.maximumIndex) + "," +
                    std::to_string(cell.average) + "," + points + "\n";
        }
    }
    WriteFile(path, text);
}
