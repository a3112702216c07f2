/*
 * Tests the arithmetic of a single region on a pixel line: its range, the statistics over it and
 * its key points, together with the AverageDivisor behind the average. The fixture owns the line,
 * and the region keeps a pointer into it. Statistics are taken when AttachPixels or SetRange is
 * called, while pixel and key point reads look at the line itself, so the order of filling,
 * attaching and setting the range decides what a test sees. Positions are counted from the
 * region's start, key point indices along the whole line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "camera/CellRegion.h"
#include "camera/RegionStatistics.h"
#include "camera/drivers/FrameRecord.h"

namespace {

// A region on a line that the test fills; the region reads it in place.
class CellRegionTest : public ::testing::Test {
protected:
    void Range(int start, int stop) {
        region_.SetRange(start, stop);
        region_.SeedKeyPoints();
    }
    // Stands for the arrival of a frame. The pointer stays the same from call to call, but each
    // call makes the region summarise the line again.
    void Attach() { region_.AttachPixels(line_.Pixels()); }
    // Writes to the line without telling the region. Until Attach or a new range, its statistics
    // stay those of the values before.
    void Fill(int start, const std::vector<int>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) line_.Pixels()[start + static_cast<int>(i)] = values[i];
    }
    // Positions are relative to the region: pixel 139 in a region that starts at 10 has position
    // 129.
    void ExpectStatistics(int minimum, int minimumPosition, int maximum, int maximumPosition, int average) {
        int value = 0, position = 0;
        region_.GetMinimum(value, position);
        EXPECT_EQ(value, minimum);
        EXPECT_EQ(position, minimumPosition);
        region_.GetMaximum(value, position);
        EXPECT_EQ(value, maximum);
        EXPECT_EQ(position, maximumPosition);
        region_.GetAverage(value);
        EXPECT_EQ(value, average);
    }
    std::vector<int> KeyPointIndices() {
        std::vector<int> out(static_cast<std::size_t>(region_.GetKeyPointCount()));
        region_.GetKeyPointIndices(out.data());
        return out;
    }

    // Declared before region_, which holds a pointer into it, so the line is destroyed after the
    // region.
    FrameRecord line_;
    CellRegion region_;
};

struct StatisticsCase {
    std::vector<int> pixels;
    int minimum, minimumPosition, maximum, maximumPosition, average;
};

// The average drops its fraction: 5 + 9 + 9 + 2 + 2 is 27, and 27 / 5 gives 5. In the same row
// both 9 and 2 occur twice, and the first of each wins, at positions 1 and 3.
TEST_F(CellRegionTest, StatisticsComeFromOnePassAndLowestPositionWinsTies) {
    const StatisticsCase cases[] = {
        {{5, 9, 9, 2, 2}, 2, 3, 9, 1, 5},
        {{0, 0, 0, 0}, 0, 0, 0, 0, 0},
        {{7}, 7, 0, 7, 0, 7},
        {{65535, 65535, 1}, 1, 2, 65535, 0, 43690},
        {{3, 1, 4, 1, 5, 9, 2, 6}, 1, 1, 9, 5, 3},
    };
    // Region and line are reused from case to case. Pixels left over from a longer case lie at or
    // beyond the new stop and must not count. The start at 100 would expose positions given along
    // the line.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pixels));
        Range(100, 100 + static_cast<int>(c.pixels.size()));
        Fill(100, c.pixels);
        Attach();
        ExpectStatistics(c.minimum, c.minimumPosition, c.maximum, c.maximumPosition, c.average);
    }
}

// Long regions are summarised in vector steps; the results must be those of
// one pass pixel by pixel, ties, full-scale values and step edges included.
TEST_F(CellRegionTest, LongRegionsGiveTheOnePassResultsAcrossBlockEdges) {
    // base fills the whole line and pixels overrides single places, so the expected values can be
    // worked out by hand. In the second case 127 pixels of 50, two of 3 and one of 60000 make
    // 66356, and divided by 130 that is 510.
    const struct {
        const char* name;
        int start, stop, base;
        std::vector<std::pair<int, int>> pixels;  // line index, value
        int minimum, minimumPosition, maximum, maximumPosition, average;
    } cases[] = {
        {"ties in later blocks lose", 0, 3648, 100, {{70, 5}, {3000, 5}, {63, 900}, {64, 900}}, 5, 70, 900, 63, 100},
        {"extreme in the tail, region off the block grid",
         10,
         140,
         50,
         {{139, 60000}, {10, 3}, {75, 3}},
         3,
         0,
         60000,
         129,
         510},
        {"lower minimum in a later block", 0, 200, 10, {{5, 4}, {190, 2}, {100, 2}}, 2, 100, 10, 0, 9},
        {"saturated line", 0, 3648, 65535, {}, 65535, 0, 65535, 0, 65535},
        {"maximum on the last pixel", 0, 3648, 0, {{3647, 1}}, 0, 0, 1, 3647, 0},
        {"full-scale extremes late, tied",
         0,
         3648,
         1000,
         {{3640, 65535}, {3646, 65535}, {3000, 0}, {2000, 0}},
         0,
         2000,
         65535,
         3640,
         1034},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filling the complete record, not just the range under test, removes the extremes the
        // previous case left behind.
        std::fill_n(line_.Pixels(), FrameRecord::kPixelCount, c.base);
        for (const auto& [index, value] : c.pixels) line_.Pixels()[index] = value;
        Range(c.start, c.stop);
        Attach();
        ExpectStatistics(c.minimum, c.minimumPosition, c.maximum, c.maximumPosition, c.average);
    }
}

// The average is a multiplication standing for sum / width: it must be the
// integer quotient for every width a region can have, where a sum lies just
// below or on a multiple of the width, full scale included.
TEST(AverageDivisorTest, GivesTheIntegerQuotientForEveryWidthAndSum) {
    // Failures are counted in full, but just the first five are reported, so that a wrong divisor
    // does not flood the log with thousands of lines.
    int wrong = 0;
    for (int width = 1; width <= CellRegion::kLineLength; ++width) {
        const AverageDivisor average(width);
        // The largest sum a region of this width can have. At 3648 pixels it is 239071680, which
        // still fits an int.
        const int full = 65535 * width;
        // Quotients change at multiples of the width, so the sums sit on such a step or one below
        // it. For width 10, 19 must give 1 and 20 would already give 2; 655349 must give 65534 and
        // 655350 must give 65535.
        for (const int sum : {0, width - 1, width, 2 * width - 1, full / 2, full - width, full - 1, full}) {
            if (average(sum) != sum / width) {
                if (++wrong <= 5) ADD_FAILURE() << sum << " / " << width << " gave " << average(sum);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(CellRegionTest, WithoutPixelsStatisticsAreSentinels) {
    Range(10, 14);
    ExpectStatistics(-1, 0, -1, 0, -1);

    // Before a capture reads give -1 too, as many as there are.
    std::vector<int> pixels(4, 0), values(16, 0);
    region_.GetPixels(pixels.data());
    EXPECT_EQ(pixels, std::vector<int>(4, -1));
    region_.GetKeyPointValues(values.data());
    EXPECT_EQ(values, std::vector<int>(16, -1));
    EXPECT_EQ(region_.GetKeyPointValue(2), -1);

    // Attached but empty or inverted: no pixels to look at.
    for (const int stop : {10, 5}) {
        region_.SetRange(10, stop);
        Attach();
        // An empty scan differs from having no pixels at all, which gave -1 for all three. The
        // minimum reads 65536, one above full scale, the maximum 0 and the average -1.
        ExpectStatistics(65536, 0, 0, 0, -1);
    }
}

TEST_F(CellRegionTest, StatisticsStayUntilTheRangeChangesOrAFrameArrives) {
    Range(0, 3);
    Fill(0, {4, 8, 6});
    Attach();
    int value = 0, position = 0;
    region_.GetMaximum(value, position);
    EXPECT_EQ(value, 8);

    Fill(0, {4, 20, 6});  // overwritten in place, not yet announced
    region_.GetMaximum(value, position);
    EXPECT_EQ(value, 8);

    // A new range is summarised at once from the pixels already attached. Pixel 2 holds 6 and is
    // now the first of the region, hence position 0.
    region_.SetRange(2, 3);  // same frame, new range
    region_.GetMaximum(value, position);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(position, 0);

    region_.SetRange(0, 3);
    Attach();
    region_.GetMaximum(value, position);
    EXPECT_EQ(value, 20);
    std::vector<int> pixels(3);
    region_.GetPixels(pixels.data());
    EXPECT_EQ(pixels, (std::vector<int>{4, 20, 6}));
    // Key points read the line directly. Id 1 was seeded for 0 to 3 at 3 / 15 = 0.2, cut to offset
    // 0, so it reads the 4 at pixel 0.
    EXPECT_EQ(region_.GetKeyPointValue(1), 4);

    // They are taken when the frame arrives, before any query.
    Fill(0, {1, 2, 3});
    Attach();
    Fill(0, {9, 9, 9});
    // 2 is the average of 1, 2 and 3. A summary computed on demand would have seen the nines.
    region_.GetAverage(value);
    EXPECT_EQ(value, 2);
}

// Offsets are computed in floating point and cut toward zero. That is why the inverted range 7 to
// 0 gives 0 for id 2, at -0.93, and not -1.
TEST_F(CellRegionTest, DefaultKeyPointsDivideTheRangeInFifteenSteps) {
    const struct {
        int start, stop;
        std::vector<int> offsets;
    } cases[] = {
        {0, 100, {0, 6, 13, 20, 26, 33, 40, 46, 53, 60, 66, 73, 80, 86, 93, 100}},
        {0, 150, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150}},
        {0, 7, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7}},
        // 123 / 15.0 is not exact: fifteen steps come out just below 123.
        {0, 123, {0, 8, 16, 24, 32, 41, 49, 57, 65, 73, 82, 90, 98, 106, 114, 122}},
        // An inverted range seeds toward its stop.
        {7, 0, {0, 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        CellRegion region;
        region.SetRange(c.start, c.stop);
        // An id outside 0 to 15, set before seeding. Seeding writes its sixteen ids and does not
        // clear the table, so the count becomes 17.
        region.SetKeyPoint(20, 1);
        region.SeedKeyPoints();
        EXPECT_EQ(region.GetKeyPointCount(), 17) << "ids beyond 15 stay";
        for (int id = 0; id < 16; ++id)
            EXPECT_EQ(region.GetKeyPointIndex(id), c.start + c.offsets[static_cast<std::size_t>(id)]);
    }
}

TEST_F(CellRegionTest, PixelIndicesRunFromStartToStopExclusive) {
    region_.SetRange(100, 104);
    std::vector<int> out(4, 0);
    region_.GetPixelIndices(out.data());
    EXPECT_EQ(out, (std::vector<int>{100, 101, 102, 103}));
    EXPECT_EQ(region_.GetWidth(), 4);

    // An inverted range has no pixels, so both reads must leave the buffer alone even though the
    // width comes out as -4. Callers cannot use the width as a buffer size without checking its
    // sign.
    std::vector<int> untouched(2, 9);
    region_.SetRange(104, 100);
    region_.GetPixelIndices(untouched.data());
    region_.GetPixels(untouched.data());
    EXPECT_EQ(untouched, (std::vector<int>{9, 9}));
    EXPECT_EQ(region_.GetWidth(), -4);
}

// The bulk reads walk the ids from 0 up to the count, not the ids that exist. A table with a gap
// therefore raises on reaching it, after the ids before it were written.
TEST_F(CellRegionTest, MissingKeyPointsRaiseAndLeaveTheTableAlone) {
    Range(0, 100);
    region_.RemoveKeyPoint(3);
    region_.RemoveKeyPoint(99);  // absent: nothing happens
    EXPECT_EQ(region_.GetKeyPointCount(), 15);
    std::vector<int> out(15, -9);
    EXPECT_THROW(region_.GetKeyPointIndices(out.data()), std::out_of_range);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 13);
    EXPECT_EQ(out[3], -9) << "nothing written from the missing id on";
    EXPECT_THROW(region_.GetKeyPointValues(out.data()), std::out_of_range);
    EXPECT_THROW(region_.GetKeyPointIndex(3), std::out_of_range);
    EXPECT_THROW(region_.GetKeyPointValue(3), std::out_of_range);
    // Still 15: looking up the missing id 3 did not insert it.
    EXPECT_EQ(region_.GetKeyPointCount(), 15);

    region_.SetKeyPoint(3, 13);
    // With 0 to 15 complete and 20 added, the count is 17, so the read tries id 16 and raises
    // there. The first sixteen values have been written by then, and id 20 is not reached.
    region_.SetKeyPoint(20, 50);
    EXPECT_EQ(region_.GetKeyPointCount(), 17);
    std::vector<int> all(17, -9);
    EXPECT_THROW(region_.GetKeyPointIndices(all.data()), std::out_of_range);
    EXPECT_EQ(all[15], 100);
    EXPECT_EQ(all[16], -9);

    region_.ClearKeyPoints();
    EXPECT_EQ(region_.GetKeyPointCount(), 0);
    region_.GetKeyPointIndices(nullptr);  // nothing to write
}

TEST_F(CellRegionTest, ARegionWithoutRangeRaises) {
    auto region = CreateCellRegion(RegionType::Line);
    ASSERT_NE(region, nullptr);
    EXPECT_THROW(region->GetWidth(), std::out_of_range);
    EXPECT_THROW(region->SeedKeyPoints(), std::out_of_range);
    EXPECT_THROW(region->GetPixelIndices(nullptr), std::out_of_range);
    // A key point can be stored before there is a range, because it is just an offset. Turning it
    // into a line index needs the start, and that is what raises.
    region->SetKeyPoint(0, 0);
    EXPECT_THROW(region->GetKeyPointIndex(0), std::out_of_range);
    EXPECT_EQ(region->GetKeyPointCount(), 1);
    // Line is the one type that yields a region. For the others the factory returns null, so its
    // result has to be checked before use.
    for (const RegionType other : {RegionType::Point, RegionType::Area, RegionType::Space}) {
        EXPECT_EQ(CreateCellRegion(other), nullptr);
    }
}

TEST_F(CellRegionTest, RangesLieOnTheLineAndKeyPointsAnywhere) {
    // Either bound may be anything from 0 to 3648, in either order. In the last three rows stop
    // minus start does not fit an int, so the check must not rest on that difference.
    const struct {
        int start, stop;
        bool onLine;
    } ranges[] = {
        {0, 3648, true},  // the whole line
        {3648, 3648, true},
        {3648, 0, true},  // reversed: no pixels
        {500, 100, true},
        {-1, 10, false},
        {0, 3649, false},
        {3649, 3600, false},
        {1, -2147483647 - 1, false},
        {2147483647, -2147483647 - 1, false},
        {100, -2147483647 - 1, false},
    };
    for (const auto& c : ranges) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.stop);
        EXPECT_EQ(CellRegion::RangeOnLine(c.start, c.stop), c.onLine);
        CellRegion region;
        if (c.onLine) {
            region.SetRange(c.start, c.stop);
            EXPECT_EQ(region.GetWidth(), c.stop - c.start);
        } else {
            // SetRange applies the same test as RangeOnLine, but before it stores anything: the
            // region still has no range afterwards, and GetWidth raises as it does on a new one.
            EXPECT_THROW(region.SetRange(c.start, c.stop), std::out_of_range);
            EXPECT_THROW(region.GetWidth(), std::out_of_range) << "nothing changed";
        }
    }

    // The whole line: pixels 0 to 3647, key point 15 on 3648 where no pixel is.
    Range(0, 3648);
    Fill(0, {4});
    line_.Pixels()[3647] = 9;
    Attach();
    // The line starts out as zeros, so the minimum 0 is first met at position 1, behind the 4. The
    // sum of 13 over 3648 pixels averages to 0.
    ExpectStatistics(0, 1, 9, 3647, 0);
    EXPECT_EQ(region_.GetKeyPointIndex(15), 3648);
    EXPECT_EQ(region_.GetKeyPointValue(15), -1);
    EXPECT_EQ(region_.GetKeyPointValue(0), 4);

    // Any offset is kept; its line index is worked out without overflow.
    region_.SetRange(100, 200);
    // Indices are 100 plus the offset. 100 + 2147483647 would overflow and is held at 2147483647,
    // while the smallest offset gives -2147483548, which fits. An index outside 0 to 3647 reads as
    // -1 instead of touching memory beyond the line.
    const struct {
        int offset;
        int index;
        int value;
    } offsets[] = {{-100, 0, 4},
                   {-101, -1, -1},
                   {3547, 3647, 9},
                   {3548, 3648, -1},
                   {2147483647, 2147483647, -1},
                   {-2147483647 - 1, -2147483547 - 1, -1}};
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.offset);
        region_.SetKeyPoint(1, c.offset);
        EXPECT_EQ(region_.GetKeyPointIndex(1), c.index);
        EXPECT_EQ(region_.GetKeyPointValue(1), c.value);
    }
    std::vector<int> values(17, -9);
    // Id 16 closes the row 0 to 16, so the bulk read writes exactly the 17 slots. Id 1 still has
    // the smallest offset from the loop, and the bulk read gives -1 for it just as the single read
    // does.
    region_.SetKeyPoint(16, 0);
    region_.GetKeyPointValues(values.data());
    EXPECT_EQ(values[1], -1);
}

}  // namespace
