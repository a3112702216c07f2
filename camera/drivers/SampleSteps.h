#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// How a frame's 16-bit image samples become pixels, sixteen at a time: one
// load and two widenings of eight, where eight at a time cost a load, two
// widenings of four and a join. Written as vectors: whether the compiler
// vectorises the plain loop turned on what else the function holds. Inline,
// into every pass built per vector instruction set.
namespace SampleSteps {

constexpr int kLanes = 8;
constexpr int kStep = 2 * kLanes;
using Lanes = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using Words = std::uint16_t __attribute__((vector_size(kStep * sizeof(std::uint16_t))));
using Step = std::int32_t __attribute__((vector_size(kStep * sizeof(std::int32_t))));
using Counts = std::int16_t __attribute__((vector_size(kStep * sizeof(std::int16_t))));

template <bool BigEndian>
constexpr bool kSwapped = BigEndian != (std::endian::native == std::endian::big);

template <bool BigEndian>
[[gnu::always_inline]] inline std::int32_t Sample(const std::uint8_t* samples, int index) {
    std::uint16_t word;
    std::memcpy(&word, samples + 2 * static_cast<std::ptrdiff_t>(index), sizeof word);
    if constexpr (kSwapped<BigEndian>) word = __builtin_bswap16(word);
    return word;
}

// Pixels at to at + 7 and at + 8 to at + 15 converted into first and second
// and stored. (Vectors go out through references: returned, they would
// change with the clones; the step's sixteen stay local, or they would go
// through memory.)
template <bool BigEndian>
[[gnu::always_inline]] inline void Widen(const std::uint8_t* __restrict samples, std::int32_t* __restrict pixels,
                                         int at, Lanes& first, Lanes& second) {
    Words w;
    std::memcpy(&w, samples + 2 * at, sizeof w);
    if constexpr (kSwapped<BigEndian>) w = static_cast<Words>(w << 8 | w >> 8);
    const Step v = __builtin_convertvector(w, Step);
    first = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    second = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    std::memcpy(pixels + at, &first, sizeof first);
    std::memcpy(pixels + at + kLanes, &second, sizeof second);
}

// The samples at to at + 15 that are at full scale (65535 in either byte
// order), added one per lane to full. A lane counts up to 32767, more than
// a line's 3648 / 16.
[[gnu::always_inline]] inline void CountFullScale(const std::uint8_t* samples, int at, Counts& full) {
    Words w;
    std::memcpy(&w, samples + 2 * at, sizeof w);
    full -= w == 0xFFFF;  // a true lane is -1
}

[[gnu::always_inline]] inline std::int32_t SumOfLanes(const Counts& full) {
    std::int32_t count = 0;
    for (int lane = 0; lane < kStep; ++lane) count += full[lane];
    return count;
}

// The samples from to to - 1 at full scale.
[[gnu::always_inline]] inline std::int32_t FullScaleCount(const std::uint8_t* samples, int from, int to) {
    const Counts none = {};
    Counts full = none;
    int i = from;
    for (; i + kStep <= to; i += kStep) CountFullScale(samples, i, full);
    std::int32_t count = SumOfLanes(full);
    for (; i < to; ++i) count += Sample<false>(samples, i) == 65535 ? 1 : 0;
    return count;
}

// Pixels from to to - 1 converted and stored, their sum and the count of
// those at 65535 added to sum and saturated.
template <bool BigEndian>
[[gnu::always_inline]] inline void ConvertRun(const std::uint8_t* __restrict samples, std::int32_t* __restrict pixels,
                                              int from, int to, std::int32_t& sum, std::int32_t& saturated) {
    int i = from;
    if (to - from >= kStep) {
        const Lanes zero = {};
        const Counts none = {};
        Lanes sums = zero;
        Counts full = none;
        for (; i + kStep <= to; i += kStep) {
            Lanes first, second;
            Widen<BigEndian>(samples, pixels, i, first, second);
            sums += first + second;
            CountFullScale(samples, i, full);
        }
        for (int lane = 0; lane < kLanes; ++lane) sum += sums[lane];
        saturated += SumOfLanes(full);
    }
    for (; i < to; ++i) {
        const std::int32_t v = Sample<BigEndian>(samples, i);
        pixels[i] = v;
        sum += v;
        saturated += v >= 65535 ? 1 : 0;
    }
}

}  // namespace SampleSteps
