#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "camera/RegionType.h"

// The pixel range of one sample cell on the line, key points chosen in it,
// and the minimum, maximum and average of its pixels in the latest frame.
//
// Every operation that needs the range raises std::out_of_range while the
// region has none, as do key-point reads of an absent id. Reads never leave
// the line: one that would raises std::out_of_range too.
class CellRegion {
public:
    static constexpr int kLineLength = 3648;
    static constexpr int kDefaultKeyPointCount = 16;

    // Whether pixels start .. stop - 1 lie on the line (no pixels always do).
    static bool PixelsFitLine(int start, int stop);
    // Whether a region ranged (start, stop) with its default key points lies on the line.
    static bool FitsLineWhenSeeded(int start, int stop);
    // Whether this region, ranged (start, stop), keeps its pixels and key points on the line.
    bool FitsLine(int start, int stop) const;

    void SetRange(int start, int stop);
    int GetStart() const;
    int GetStop() const;
    int GetWidth() const;

    // Key points 0 to 15 divide the range into 15 equal steps; other ids stay.
    void SeedKeyPoints();

    // Statistics are computed in one pass at the first query after a range
    // change or a capture. Before the region has pixels they are all -1.
    void GetMinimum(int& value, int& position);
    void GetMaximum(int& value, int& position);
    void GetAverage(int& value);

    void GetPixelIndices(int* out) const;
    // -1 for each pixel while the region has no pixels.
    void GetPixels(int* out) const;

    // Refused (false, nothing changed) when start + offset leaves the line.
    bool SetKeyPoint(int id, int offset);
    void RemoveKeyPoint(int id);
    void ClearKeyPoints();
    int GetKeyPointCount() const;
    int GetKeyPointIndex(int id) const;
    // -1 while the region has no pixels.
    int GetKeyPointValue(int id) const;
    // Ids 0 to count - 1 in order; the first absent id raises after the ones before it are written.
    void GetKeyPointIndices(int* out) const;
    void GetKeyPointValues(int* out) const;

    // The line of the channel's latest frame, pixel 0 first; read in place.
    void AttachPixels(const std::int32_t* line);

private:
    struct Range {
        int start;
        int stop;
    };
    struct Statistics {
        int minimum;
        int minimumPosition;
        int maximum;
        int maximumPosition;
        int average;
    };

    const Range& TheRange() const;
    const std::int32_t* RegionPixels() const;
    int LineIndexOf(int id) const;
    const Statistics& CurrentStatistics();

    std::optional<Range> range_;
    std::map<int, int> keyPointOffsets_;
    const std::int32_t* line_ = nullptr;
    Statistics statistics_{};
    bool stale_ = true;
};

// A new region without range, key points or pixels for Line; none for the
// other types.
std::unique_ptr<CellRegion> CreateCellRegion(RegionType type);
