/*
 * Fills frame records with a marker value before a driver call and checks afterwards that no value
 * in them has changed.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "camera/drivers/FrameRecord.h"

// Records that a driver must leave alone are filled with this first.
inline constexpr std::int32_t kUntouched = -77;

inline std::vector<FrameRecord> UntouchedRecords(int count) {
    std::vector<FrameRecord> records(static_cast<std::size_t>(count));
    for (auto& record : records) record.values.fill(kUntouched);
    return records;
}

// An empty vector counts as untouched, so check the record count separately where it matters.
inline bool Untouched(const std::vector<FrameRecord>& records) {
    return std::all_of(records.begin(), records.end(), [](const FrameRecord& record) {
        return std::all_of(record.values.begin(), record.values.end(), [](std::int32_t v) { return v == kUntouched; });
    });
}
