/*
 * Turns a captured line into one binary message: the readings become a JSON header, and the pixels
 * follow as raw words, which keeps thousands of numbers out of the JSON.
 */
#include "tools/bench/live/LiveFrame.h"

#include <nlohmann/json.hpp>

namespace {

nlohmann::json CellJson(const CellReading& cell) {
    nlohmann::json points = nlohmann::json::array();
    // A key point becomes a pair, index first, so the page gets an array such as [[12, 340]].
    for (const KeyPointReading& point : cell.keyPoints) points.push_back({point.index, point.value});
    return {{"cell", cell.cell},
            {"start", cell.start},
            {"width", cell.width},
            {"minimum", cell.minimum},
            {"minimumAt", cell.minimumIndex},
            {"maximum", cell.maximum},
            {"maximumAt", cell.maximumIndex},
            {"average", cell.average},
            {"keyPoints", points}};
}

// Lowest byte first by shifting, so the result does not depend on the machine's byte order: 258 in
// 2 bytes gives 02 01.
void PutWord(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

}  // namespace

std::string EncodeFrame(const LiveFrame& frame) {
    nlohmann::json cells = nlohmann::json::array();
    for (const CellReading& cell : frame.cells) cells.push_back(CellJson(cell));
    std::string header = nlohmann::json{
        {"channel", frame.channel},
        {"sequence", frame.sequence},
        {"exposureMs", frame.exposureMs},
        {"framesPerSecond", frame.framesPerSecond},
        {"cells", cells}}.dump();
    // The page reads the pixels as a Uint16Array, which must start at an even offset.
    if (header.size() % 2 != 0) header += ' ';
    // Padding comes before the length is written, so the length counts the space. A header of 201
    // bytes becomes 202, and the pixels start at 4 + 202 = 206.
    std::string message;
    message.reserve(4 + header.size() + 2 * frame.pixels.size());
    PutWord(message, static_cast<std::uint32_t>(header.size()), 4);
    message += header;
    for (std::uint16_t pixel : frame.pixels) PutWord(message, pixel, 2);
    return message;
}
