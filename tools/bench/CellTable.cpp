/*
 * Writes one captured line as plain text: a heading with the spread of its pixel values, then for
 * each cell a row of figures and its key points, eight to a row. The cell figures come ready from
 * the LineReading.
 */
#include "tools/bench/CellTable.h"

#include <algorithm>
#include <string>

void PrintCellTable(const LineReading& line, std::FILE* out) {
    // Both iterators are dereferenced in the heading, so the line must hold at least one pixel.
    const auto [lowest, highest] = std::minmax_element(line.pixels.begin(), line.pixels.end());
    std::fprintf(out, "channel %d (%s %s), exposure %.1f ms: pixels %d to %d, %d saturated\n", line.layout.channel,
                 line.layout.module.c_str(), line.layout.connection.c_str(), line.exposureMs, *lowest, *highest,
                 line.SaturatedPixels());
    if (line.cells.empty()) {
        std::fprintf(out, "  no cells on this channel\n");
        return;
    }
    std::fprintf(out, "  %6s  %-11s  %7s  %6s  %7s  %6s  %7s\n", "cell", "pixels", "minimum", "at", "maximum", "at",
                 "average");
    for (const CellReading& cell : line.cells) {
        // The range includes its last pixel: start 100 and width 50 give 100-149.
        const std::string range = std::to_string(cell.start) + "-" + std::to_string(cell.start + cell.width - 1);
        std::fprintf(out, "  %6d  %-11s  %7d  %6d  %7d  %6d  %7d%s\n", cell.cell, range.c_str(), cell.minimum,
                     cell.minimumIndex, cell.maximum, cell.maximumIndex, cell.average,
                     cell.maximum == kSaturated ? "  saturated" : "");
        constexpr std::size_t kPerRow = 8;
        std::string row;
        for (std::size_t i = 0; i < cell.keyPoints.size(); ++i) {
            // A full row goes out when the next point begins another: 20 points write rows at i =
            // 8 and i = 16, and the last four after the loop.
            if (i % kPerRow == 0) {
                if (!row.empty()) std::fprintf(out, "%s\n", row.c_str());
                row = i == 0 ? "          key points" : "                    ";
            }
            char entry[32];
            std::snprintf(entry, sizeof entry, " %5d:%-5d", cell.keyPoints[i].index, cell.keyPoints[i].value);
            row += entry;
        }
        if (row.empty()) row = "          no key points";
        // Left-aligned values pad short numbers with blanks, which would otherwise trail on the
        // cell's last row.
        row.erase(row.find_last_not_of(' ') + 1);
        std::fprintf(out, "%s\n", row.c_str());
    }
}
