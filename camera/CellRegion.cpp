#include "camera/CellRegion.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Pixels per block of the statistics pass, and per block of what is left over.
constexpr int kStatisticsBlock = 64;
constexpr int kStatisticsTailBlock = 16;

struct BlockSummary {
    std::int32_t minimum;
    std::int32_t maximum;
    long long sum;
};

// Constant starting values and a fixed length let the compiler vectorise the
// loop. Pixels are 16-bit samples, so a block's sum cannot overflow.
template <int Length>
[[gnu::always_inline]] inline BlockSummary SummariseBlock(const std::int32_t* block) {
    std::int32_t minimum = std::numeric_limits<std::int32_t>::max();
    std::int32_t maximum = std::numeric_limits<std::int32_t>::min();
    std::int32_t sum = 0;
    for (int i = 0; i < Length; ++i) {
        minimum = std::min(minimum, block[i]);
        maximum = std::max(maximum, block[i]);
        sum += block[i];
    }
    return {minimum, maximum, sum};
}

[[gnu::always_inline]] inline BlockSummary SummariseTail(const std::int32_t* block, int length) {
    BlockSummary summary{block[0], block[0], 0};
    for (int i = 0; i < length; ++i) {
        summary.minimum = std::min(summary.minimum, block[i]);
        summary.maximum = std::max(summary.maximum, block[i]);
        summary.sum += block[i];
    }
    return summary;
}

[[gnu::always_inline]] inline int FirstPosition(const std::int32_t* block, int length, std::int32_t value) {
    return static_cast<int>(std::find(block, block + length, value) - block);
}

struct PixelPass {
    std::int32_t minimum;
    int minimumPosition;
    std::int32_t maximum;
    int maximumPosition;
    long long sum;
};

// One pass over width pixels, from a maximum of 0 and a minimum of 65536 at
// position 0. Blocks take their extremes and sum in branch-free loops of a
// fixed length, which the compiler vectorises; an extreme is raised only by a
// block that exceeds it strictly, so equal values still resolve to the lowest
// position, which is searched for once, in the block that raised it last.
// Where the processor has wider vector instructions, a clone built for them
// takes the pass.
#if defined(__x86_64__)
[[gnu::target_clones("avx2", "sse4.1", "default")]]
#endif
PixelPass PassOver(const std::int32_t* pixels, int width) {
    PixelPass pass{65536, 0, 0, 0, 0};
    int minimumBlock = 0, minimumLength = 0, maximumBlock = 0, maximumLength = 0;
    for (int first = 0, length = 0; first < width; first += length) {
        const std::int32_t* block = pixels + first;
        const int left = width - first;
        length = left >= kStatisticsBlock       ? kStatisticsBlock
                 : left >= kStatisticsTailBlock ? kStatisticsTailBlock
                                                : left;
        const BlockSummary summary = length == kStatisticsBlock       ? SummariseBlock<kStatisticsBlock>(block)
                                     : length == kStatisticsTailBlock ? SummariseBlock<kStatisticsTailBlock>(block)
                                                                      : SummariseTail(block, length);
        pass.sum += summary.sum;
        if (summary.maximum > pass.maximum) {
            pass.maximum = summary.maximum;
            maximumBlock = first;
            maximumLength = length;
        }
        if (summary.minimum < pass.minimum) {
            pass.minimum = summary.minimum;
            minimumBlock = first;
            minimumLength = length;
        }
    }
    if (maximumLength > 0) {
        pass.maximumPosition = maximumBlock + FirstPosition(pixels + maximumBlock, maximumLength, pass.maximum);
    }
    if (minimumLength > 0) {
        pass.minimumPosition = minimumBlock + FirstPosition(pixels + minimumBlock, minimumLength, pass.minimum);
    }
    return pass;
}

// Positions are worked out in 64 bits so that no configured value can overflow.
bool OnLine(long long index) { return index >= 0 && index < CellRegion::kLineLength; }

long long Width(int start, int stop) { return static_cast<long long>(stop) - start; }

// Default offset i of a region of the given width: i steps of width / 15,
// truncated toward zero.
long long DefaultOffset(double step, int i) { return static_cast<long long>(i * step); }

double DefaultStep(long long width) {
    return static_cast<double>(width) / (CellRegion::kDefaultKeyPointCount - 1);
}

}  // namespace

bool CellRegion::PixelsFitLine(int start, int stop) {
    return stop <= start || (start >= 0 && stop <= kLineLength);
}

bool CellRegion::FitsLineWhenSeeded(int start, int stop) {
    if (!PixelsFitLine(start, stop)) return false;
    const double step = DefaultStep(Width(start, stop));
    for (int i = 0; i < kDefaultKeyPointCount; ++i) {
        if (!OnLine(start + DefaultOffset(step, i))) return false;
    }
    return true;
}

bool CellRegion::FitsLine(int start, int stop) const {
    return PixelsFitLine(start, stop) &&
           std::all_of(keyPointOffsets_.begin(), keyPointOffsets_.end(),
                       [start](const auto& point) { return OnLine(static_cast<long long>(start) + point.second); });
}

void CellRegion::SetRange(int start, int stop) {
    range_ = Range{start, stop};
    stale_ = true;
}

int CellRegion::GetStart() const { return TheRange().start; }

int CellRegion::GetStop() const { return TheRange().stop; }

int CellRegion::GetWidth() const { return static_cast<int>(Width(TheRange().start, TheRange().stop)); }

void CellRegion::SeedKeyPoints() {
    const Range& range = TheRange();
    const double step = DefaultStep(Width(range.start, range.stop));
    for (int i = 0; i < kDefaultKeyPointCount; ++i) {
        keyPointOffsets_[i] = static_cast<int>(DefaultOffset(step, i));
    }
}

void CellRegion::GetMinimum(int& value, int& position) {
    const Statistics& statistics = CurrentStatistics();
    value = statistics.minimum;
    position = statistics.minimumPosition;
}

void CellRegion::GetMaximum(int& value, int& position) {
    const Statistics& statistics = CurrentStatistics();
    value = statistics.maximum;
    position = statistics.maximumPosition;
}

void CellRegion::GetAverage(int& value) { value = CurrentStatistics().average; }

void CellRegion::GetPixelIndices(int* out) const {
    const Range& range = TheRange();
    for (int index = range.start; index < range.stop; ++index) *out++ = index;
}

void CellRegion::GetPixels(int* out) const {
    const int width = GetWidth();
    if (width <= 0) return;
    const std::int32_t* pixels = RegionPixels();
    if (pixels == nullptr) {
        std::fill_n(out, width, -1);
    } else {
        std::copy_n(pixels, width, out);
    }
}

bool CellRegion::SetKeyPoint(int id, int offset) {
    if (!OnLine(static_cast<long long>(TheRange().start) + offset)) return false;
    keyPointOffsets_[id] = offset;
    return true;
}

void CellRegion::RemoveKeyPoint(int id) { keyPointOffsets_.erase(id); }

void CellRegion::ClearKeyPoints() { keyPointOffsets_.clear(); }

int CellRegion::GetKeyPointCount() const { return static_cast<int>(keyPointOffsets_.size()); }

int CellRegion::GetKeyPointIndex(int id) const { return LineIndexOf(id); }

int CellRegion::GetKeyPointValue(int id) const {
    const int index = LineIndexOf(id);
    return line_ == nullptr ? -1 : line_[index];
}

void CellRegion::GetKeyPointIndices(int* out) const {
    const int count = GetKeyPointCount();
    for (int id = 0; id < count; ++id) out[id] = GetKeyPointIndex(id);
}

void CellRegion::GetKeyPointValues(int* out) const {
    const int count = GetKeyPointCount();
    for (int id = 0; id < count; ++id) out[id] = GetKeyPointValue(id);
}

void CellRegion::AttachPixels(const std::int32_t* line) {
    line_ = line;
    stale_ = true;
}

const CellRegion::Range& CellRegion::TheRange() const {
    if (!range_) throw std::out_of_range("region has no pixel range");
    return *range_;
}

// The region's first pixel in the attached line, or null before a capture;
// only for a region with pixels.
const std::int32_t* CellRegion::RegionPixels() const {
    const Range& range = TheRange();
    if (!PixelsFitLine(range.start, range.stop)) {
        throw std::out_of_range("region pixels " + std::to_string(range.start) + " to " +
                                std::to_string(range.stop) + " leave the line");
    }
    return line_ == nullptr ? nullptr : line_ + range.start;
}

int CellRegion::LineIndexOf(int id) const {
    const auto point = keyPointOffsets_.find(id);
    if (point == keyPointOffsets_.end()) throw std::out_of_range("no key point " + std::to_string(id));
    const long long index = static_cast<long long>(TheRange().start) + point->second;
    if (!OnLine(index)) throw std::out_of_range("key point " + std::to_string(id) + " lies off the line");
    return static_cast<int>(index);
}

const CellRegion::Statistics& CellRegion::CurrentStatistics() {
    if (!stale_) return statistics_;
    Statistics statistics{-1, 0, -1, 0, -1};
    if (line_ != nullptr) {
        const int width = GetWidth();
        statistics = {65536, 0, 0, 0, -1};
        if (width > 0) {
            const std::int32_t* pixels = RegionPixels();
            const PixelPass pass = PassOver(pixels, width);
            statistics = {pass.minimum, pass.minimumPosition, pass.maximum, pass.maximumPosition,
                          static_cast<int>(pass.sum / width)};
        }
    }
    statistics_ = statistics;
    stale_ = false;
    return statistics_;
}

std::unique_ptr<CellRegion> CreateCellRegion(RegionType type) {
    if (type != RegionType::Line) return nullptr;
    return std::make_unique<CellRegion>();
}
