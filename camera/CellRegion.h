#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "camera/RegionStatistics.h"
#include "camera/RegionType.h"
#include "camera/SharedField.h"

// The pixel range of one sample cell on the line, key points chosen in it,
// and the minimum, maximum and average of its pixels in the latest frame.
//
// Every operation that needs the range raises std::out_of_range while the
// region has none, as do key-point reads of an absent id. Reads never leave
// the line: a key point whose line index has no pixel reads -1.
//
// The range, the statistics and whether they are stale are SharedFields:
// getters read them without the facade's lock (ReadWidth, StatisticsFresh and PublishedStatistics).
class CellRegion {
public:
    struct Statistics {
        int minimum;
        int minimumPosition;
        int maximum;
        int maximumPosition;
        int average;
    };

    static constexpr int kLineLength = 3648;
    static constexpr int kDefaultKeyPointCount = 16;

    // The one rule for ranges, shared by the start and every edit: start and
    // stop both lie in 0 to 3648 (the stop is exclusive, so a whole-line
    // region is 0 to 3648). Reversed ranges have no pixels and are accepted;
    // no width can overflow.
    static bool RangeOnLine(int start, int stop);

    // Raises std::out_of_range, changing nothing, for a range off the line.
    void SetRange(int start, int stop);
    int GetStart() const;
    int GetStop() const;
    int GetWidth() const;

    // Key points 0 to 15 divide the range into 15 equal steps; other ids stay.
    void SeedKeyPoints();

    // Statistics come from one pass over the pixels: at each capture, and at
    // the first query after a range change. Before the region has pixels
    // they are all -1.
    // Inline, as the host asks them of every region of every frame.
    void GetMinimum(int& value, int& position) {
        const Statistics statistics = CurrentStatistics();
        value = statistics.minimum;
        position = statistics.minimumPosition;
    }
    void GetMaximum(int& value, int& position) {
        const Statistics statistics = CurrentStatistics();
        value = statistics.maximum;
        position = statistics.maximumPosition;
    }
    void GetAverage(int& value) { value = CurrentStatistics().average; }

    // What GetWidth and the statistics answer, for a reader without the
    // lock; nullopt, or not fresh, where they would raise or first have to
    // work the statistics out, which only the lock's holder may do.
    std::optional<int> ReadWidth() const {
        if (!hasRange_) return std::nullopt;
        return stop_ - start_;
    }
    // The statistics as the last holder left them; only while fresh are
    // they what the getters answer.
    struct SharedStatistics {
        SharedField<int> minimum, minimumPosition, maximum, maximumPosition, average;
    };
    bool StatisticsFresh() const { return !stale_; }
    const SharedStatistics& PublishedStatistics() const { return statistics_; }

    void GetPixelIndices(int* out) const;
    // -1 for each pixel while the region has no pixels.
    void GetPixels(int* out) const;

    // Any offset; a key point off the line reads -1.
    void SetKeyPoint(int id, int offset);
    void RemoveKeyPoint(int id);
    void ClearKeyPoints();
    int GetKeyPointCount() const;
    // start + offset; beyond the largest int it saturates there.
    int GetKeyPointIndex(int id) const;
    // -1 while the region has no pixels, and for a line index outside 0 to 3647.
    int GetKeyPointValue(int id) const;
    // Ids 0 to count - 1 in order; the first absent id raises after the ones before it are written.
    void GetKeyPointIndices(int* out) const;
    void GetKeyPointValues(int* out) const;

    // The line of the channel's latest frame, pixel 0 first; read in place.
    // A region with a range takes its statistics from the line at once, so
    // that the queries of the frame only read them.
    void AttachPixels(const std::int32_t* line);
    // The same, with the statistics of its pixels worked out already, in a
    // pass over the whole frame (FramePass). Needs a range of a pixel or more.
    // Inline, so that the pass hands the summary over in registers.
    void AttachSummarised(const std::int32_t* line, PixelSummary pass) {
        line_ = line;
        Publish({pass.Minimum(), pass.MinimumPosition(), pass.Maximum(), pass.MaximumPosition(), average_(pass.sum)});
    }
    // Start and width for such a pass; a width of 0 without a range.
    std::pair<int, int> PassRange() const {
        return hasRange_ ? std::pair<int, int>(start_, stop_ - start_) : std::pair<int, int>(0, 0);
    }

private:
    struct Range {
        int start;
        int stop;
    };
    Range TheRange() const {
        if (!hasRange_) ThrowNoRange();
        return {start_, stop_};
    }
    [[noreturn]] static void ThrowNoRange();
    long long LineIndexOf(int id) const;
    Statistics CurrentStatistics() {
        if (stale_) return Recompute();
        return {statistics_.minimum, statistics_.minimumPosition, statistics_.maximum, statistics_.maximumPosition,
                statistics_.average};
    }
    Statistics Summarise(Range range) const;
    Statistics Recompute();
    void Publish(const Statistics& statistics) {
        statistics_.minimum = statistics.minimum;
        statistics_.minimumPosition = statistics.minimumPosition;
        statistics_.maximum = statistics.maximum;
        statistics_.maximumPosition = statistics.maximumPosition;
        statistics_.average = statistics.average;
        stale_ = false;
    }

    // What a statistics or width request reads lies together at the front,
    // in one cache line with the slot that leads to the region; the key
    // points, which those requests never read, come last.
    SharedField<bool> hasRange_ = false;
    SharedField<int> start_ = 0;
    SharedField<int> stop_ = 0;
    SharedStatistics statistics_;
    SharedField<bool> stale_ = true;
    const std::int32_t* line_ = nullptr;
    AverageDivisor average_;  // of the range's width, while it has pixels
    // By id, ascending, in one block: a start seeds 16 of them per region.
    struct KeyPoint {
        int id;
        int offset;
    };
    std::vector<KeyPoint>::iterator KeyPointAt(int id);
    std::vector<KeyPoint>::const_iterator KeyPointAt(int id) const;
    std::vector<KeyPoint> keyPoints_;
};

// A new region without range, key points or pixels for Line; none for the
// other types.
std::unique_ptr<CellRegion> CreateCellRegion(RegionType type);
