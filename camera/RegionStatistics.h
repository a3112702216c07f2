#pragma once

#include <cstdint>

// Minimum, maximum and sum of a region's pixels in one pass. Each extreme
// is a key of the pixel's value above its position, which fits 12 bits,
// since a region lies on a line of 3648 pixels: the smallest value-plus-
// position key is the smallest value at its lowest position; the largest
// value-minus-position key is the largest value at its lowest position, and
// costs one subtraction where counting a second position down would cost
// two operations. Twelve bytes, so that a summary comes back in registers.
struct PixelSummary {
    static constexpr int kPositionBits = 12;
    static constexpr std::int32_t kTopPosition = (1 << kPositionBits) - 1;

    std::int32_t lowestKey = 65536 << kPositionBits;  // a minimum of 65536 at position 0
    std::int32_t highestKey = 0;                      // a maximum of 0 at position 0
    std::int32_t sum = 0;                             // at most 3648 pixels of 65535: an int holds it

    int Minimum() const { return lowestKey >> kPositionBits; }
    int MinimumPosition() const { return lowestKey & kTopPosition; }
    // Value times 4096 less a position below 4096.
    int Maximum() const { return (highestKey + kTopPosition) >> kPositionBits; }
    int MaximumPosition() const { return kTopPosition - ((highestKey + kTopPosition) & kTopPosition); }
};

// From a maximum of 0 and a minimum of 65536, both at position 0, only a
// strictly greater or smaller pixel replaces an extreme, so among equal
// values the lowest position wins. Pixels are 16-bit samples (0 to 65535)
// and at most one line of them (3648) is summarised.
PixelSummary SummarisePixels(const std::int32_t* pixels, int width);

// Regions narrower than one vector step of SummarisePixels.
constexpr int kNarrowRegion = 8;

// Eight pixels at a time, as wide as the widest vectors of the clones.
using PixelLanes = std::int32_t __attribute__((vector_size(kNarrowRegion * sizeof(std::int32_t))));

// One vector step of a summary: the pixels v at positions folded into the
// lowest and highest keys and the sums, positions moved on. Inlined into
// every clone of the passes that call it.
[[gnu::always_inline]] inline void FoldPixelLanes(const PixelLanes& v, PixelLanes& position, PixelLanes& lowest,
                                                  PixelLanes& highest, PixelLanes& sum) {
    const PixelLanes shifted = v << PixelSummary::kPositionBits;
    const PixelLanes lowKey = shifted | position;
    const PixelLanes highKey = shifted - position;
    lowest = lowKey < lowest ? lowKey : lowest;
    highest = highKey > highest ? highKey : highest;
    sum += v;
    position += kNarrowRegion;
}

// Pixels from to width - 1 folded into summary one by one. Conditional
// moves, not branches: which pixel is an extreme cannot be predicted.
[[nodiscard]] inline PixelSummary SummariseOneByOne(const std::int32_t* pixels, int from, int width,
                                                    PixelSummary summary) {
    for (int n = from; n < width; ++n) {
        const std::int32_t v = pixels[n];
        const std::int32_t shifted = v << PixelSummary::kPositionBits;
        const std::int32_t lowKey = shifted | n;
        const std::int32_t highKey = shifted - n;
        summary.lowestKey = lowKey < summary.lowestKey ? lowKey : summary.lowestKey;
        summary.highestKey = highKey > summary.highestKey ? highKey : summary.highestKey;
        summary.sum += v;
    }
    return summary;
}

// SummarisePixels, with narrow regions done in place: where a line holds
// hundreds of regions, the call would cost more than their few pixels.
inline PixelSummary SummariseRegion(const std::int32_t* pixels, int width) {
    if (width >= kNarrowRegion) return SummarisePixels(pixels, width);
    return SummariseOneByOne(pixels, 0, width, {});
}

// The integer average sum / width of a region's pixels as a multiplication:
// a division would cost every region of every frame tens of cycles. With
// factor 2^40 / width + 1 the product exceeds sum * 2^40 / width by less
// than sum / 2^40 <= width / 2^24, which stays below the 1 / width that
// separates a quotient from the next integer for every width below 4096, and
// sum * factor stays below 2^64 for sums of 16-bit pixels.
class AverageDivisor {
public:
    AverageDivisor() = default;
    // A width of 1 to 3648.
    explicit AverageDivisor(int width)
        : factor_((std::uint64_t{1} << kShift) / static_cast<std::uint64_t>(width) + 1) {}
    // sum / width for a sum of width pixels of 0 to 65535.
    std::int32_t operator()(std::int32_t sum) const {
        return static_cast<std::int32_t>((static_cast<std::uint64_t>(sum) * factor_) >> kShift);
    }

private:
    static constexpr int kShift = 40;
    std::uint64_t factor_ = 0;
};
