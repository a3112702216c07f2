#include "tools/bench/record/RecordedLayout.h"

RecordedChannel RecordedChannelOf(const ChannelLayout& layout) {
    RecordedChannel channel;
    channel.channel = layout.channel;
    channel.module = layout.module;
    channel.connection = layout.connection;
    for (const CellLayout& cell : layout.cells) {
        channel.cells.push_back(cell.cell);
        channel.cellStarts.push_back(cell.start);
        channel.cellStops.push_back(cell.stop);
    }
    return channel;
}

std::vector<RecordedCell> RecordedCellsOf(const std::vector<CellReading>& cells) {
    std::vector<RecordedCell> recorded;
    recorded.reserve(cells.size());
    for (const CellReading& cell : cells) {
        recorded.push_back({cell.cell, cell.minimum, cell.minimumIndex, cell.maximum, cell.maximumIndex, cell.average});
    }
    return recorded;
}
