/*
 * Keeps one pixel range on a line of pixels it does not own, and derives widths, pixel copies,
 * key-point readings and statistics from the two. A new range only marks the statistics stale,
 * while a new line recomputes them at once if a range is set. Key points are stored as offsets
 * from the start, so they move with the range and become line indices at each read.
 */
#include "camera/CellRegion.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Key-point line indices are worked out in 64 bits, so that no offset overflows.
bool OnLine(long long index) { return index >= 0 && index < CellRegion::kLineLength; }

long long Width(int start, int stop) { return static_cast<long long>(stop) - start; }

// Default offset i of a region of the given width: i steps of width / 15,
// truncated toward zero.
long long DefaultOffset(double step, int i) { return static_cast<long long>(i * step); }

// Sixteen points leave 15 gaps. A width of 100 gives a step of about 6.67 and offsets 0, 6, 13; a
// reversed range of width -6 gives -0.4, so point 3 gets offset -1.
double DefaultStep(long long width) { return static_cast<double>(width) / (CellRegion::kDefaultKeyPointCount - 1); }

}  // namespace

bool CellRegion::RangeOnLine(int start, int stop) {
    return start >= 0 && start <= kLineLength && stop >= 0 && stop <= kLineLength;
}

void CellRegion::SetRange(int start, int stop) {
    // Checked before the first store, so a rejected range leaves the old one and its statistics
    // intact.
    if (!RangeOnLine(start, stop)) {
        throw std::out_of_range("region range " + std::to_string(start) + " to " + std::to_string(stop) +
                                " leaves the line");
    }
    start_ = start;
    stop_ = stop;
    // An empty or reversed range keeps the previous divisor, which Summarise does not reach for
    // such a range.
    if (stop > start) average_ = AverageDivisor(stop - start);
    hasRange_ = true;
    stale_ = true;
}

int CellRegion::GetStart() const { return TheRange().start; }

int CellRegion::GetStop() const { return TheRange().stop; }

int CellRegion::GetWidth() const { return static_cast<int>(Width(TheRange().start, TheRange().stop)); }

// The last point can fall on the exclusive stop: for 3498 to 3648, point 15 gets offset 150, line
// index 3648, and its value reads -1.
void CellRegion::SeedKeyPoints() {
    const Range range = TheRange();
    const double step = DefaultStep(Width(range.start, range.stop));
    if (keyPoints_.empty()) {
        // A new region's points come in order of id: they are appended as they are.
        keyPoints_.resize(kDefaultKeyPointCount);
        for (int i = 0; i < kDefaultKeyPointCount; ++i)
            keyPoints_[static_cast<std::size_t>(i)] = {i, static_cast<int>(DefaultOffset(step, i))};
        return;
    }
    for (int i = 0; i < kDefaultKeyPointCount; ++i) SetKeyPoint(i, static_cast<int>(DefaultOffset(step, i)));
}

void CellRegion::GetPixelIndices(int* out) const {
    const Range range = TheRange();
    for (int index = range.start; index < range.stop; ++index) *out++ = index;
}

void CellRegion::GetPixels(int* out) const {
    const Range range = TheRange();
    const int width = range.stop - range.start;
    if (width <= 0) return;
    if (line_ == nullptr) {
        std::fill_n(out, width, -1);
    } else {
        std::copy_n(line_ + range.start, width, out);
    }
}

std::vector<CellRegion::KeyPoint>::iterator CellRegion::KeyPointAt(int id) {
    return std::lower_bound(keyPoints_.begin(), keyPoints_.end(), id,
                            [](const KeyPoint& point, int wanted) { return point.id < wanted; });
}

std::vector<CellRegion::KeyPoint>::const_iterator CellRegion::KeyPointAt(int id) const {
    return std::lower_bound(keyPoints_.begin(), keyPoints_.end(), id,
                            [](const KeyPoint& point, int wanted) { return point.id < wanted; });
}

// Ids mostly come in ascending order, so an append is the usual insertion.
void CellRegion::SetKeyPoint(int id, int offset) {
    if (keyPoints_.empty() || keyPoints_.back().id < id) {
        keyPoints_.push_back({id, offset});
        return;
    }
    const auto point = KeyPointAt(id);
    // The search yields the first id not below the wanted one, so equality must still be tested;
    // failing that, inserting here keeps the ids ascending.
    if (point != keyPoints_.end() && point->id == id) {
        point->offset = offset;
    } else {
        keyPoints_.insert(point, {id, offset});
    }
}

void CellRegion::RemoveKeyPoint(int id) {
    const auto point = KeyPointAt(id);
    if (point != keyPoints_.end() && point->id == id) keyPoints_.erase(point);
}

void CellRegion::ClearKeyPoints() { keyPoints_.clear(); }

int CellRegion::GetKeyPointCount() const { return static_cast<int>(keyPoints_.size()); }

int CellRegion::GetKeyPointIndex(int id) const {
    // Start 10 with offset 2147483647 sums to 2147483657 and returns 2147483647. The low end needs
    // no clamp, since a start is never negative.
    return static_cast<int>(std::min<long long>(LineIndexOf(id), std::numeric_limits<int>::max()));
}

// No pixel lies off the line, so a key point there reads like one without pixels.
int CellRegion::GetKeyPointValue(int id) const {
    const long long index = LineIndexOf(id);
    return line_ == nullptr || !OnLine(index) ? -1 : line_[index];
}

void CellRegion::GetKeyPointIndices(int* out) const {
    // The count serves as the bound for ids: with 0, 1 and 5 stored it is 3, so id 2 raises after
    // two entries are written.
    const int count = GetKeyPointCount();
    for (int id = 0; id < count; ++id) out[id] = GetKeyPointIndex(id);
}

void CellRegion::GetKeyPointValues(int* out) const {
    const int count = GetKeyPointCount();
    for (int id = 0; id < count; ++id) out[id] = GetKeyPointValue(id);
}

void CellRegion::ThrowNoRange() { throw std::out_of_range("region has no pixel range"); }

long long CellRegion::LineIndexOf(int id) const {
    const auto point = KeyPointAt(id);
    if (point == keyPoints_.end() || point->id != id) throw std::out_of_range("no key point " + std::to_string(id));
    return static_cast<long long>(TheRange().start) + point->offset;
}

// Inline into both callers, so that the statistics stay in registers.
[[gnu::always_inline]] inline CellRegion::Statistics CellRegion::Summarise(Range range) const {
    if (line_ == nullptr) return {-1, 0, -1, 0, -1};
    const int width = range.stop - range.start;
    // Returns before average_ is used, as its divisor may belong to an earlier range or to none.
    if (width <= 0) return {65536, 0, 0, 0, -1};
    const PixelSummary pass = SummariseRegion(line_ + range.start, width);
    return {pass.Minimum(), pass.MinimumPosition(), pass.Maximum(), pass.MaximumPosition(), average_(pass.sum)};
}

CellRegion::Statistics CellRegion::Recompute() {
    // Without a range this raises before Publish, so stale_ stays set and nothing half-computed
    // becomes visible.
    const Statistics statistics = Summarise(TheRange());
    Publish(statistics);
    return statistics;
}

// Called for every region of every frame: what it calls is inlined.
[[gnu::flatten]] void CellRegion::AttachPixels(const std::int32_t* line) {
    // Stored before Recompute, which reads through it. The pixels are not copied, so the line must
    // stay alive until another is attached.
    line_ = line;
    if (hasRange_) {
        Recompute();
    } else {
        stale_ = true;
    }
}

std::unique_ptr<CellRegion> CreateCellRegion(RegionType type) {
    if (type != RegionType::Line) return nullptr;
    return std::make_unique<CellRegion>();
}
