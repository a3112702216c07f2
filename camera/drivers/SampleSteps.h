#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// How a frame's 16-bit image samples become pixels, sixteen at a time: one
// load and two widenings of eight, where eight at a time cost a load, two
// widenings of four and a join. Written as vectors, since the compiler does
// not vectorise the plain loop by itself. Inline, into every pass built per
// vector instruction set.
namespace SampleSteps {

constexpr int kLanes = 8;
constexpr int kStep = 2 * kLanes;
using Lanes = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using Words = std::uint16_t __attribute__((vector_size(kStep * sizeof(std::uint16_t))));
using Step = std::int32_t __attribute__((vector_size(kStep * sizeof(std::int32_t))));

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
[[gnu::always_inline]] inline void Widen(const std::uint8_t* __restrict samples, std::int32_t* __restrict pixels, int at,
                                         Lanes& first, Lanes& second) {
    Words w;
    std::memcpy(&w, samples + 2 * at, sizeof w);
    if constexpr (kSwapped<BigEndian>) w = static_cast<Words>(w << 8 | w >> 8);
    const Step v = __builtin_convertvector(w, Step);
    first = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    second = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    std::memcpy(pixels + at, &first, sizeof first);
    std::memcpy(pixels + at + kLanes, &second, sizeof second);
}

// Pixels from to to - 1 converted and stored, their sum and the count of
// those at 65535 added to sum and saturated.
template <bool BigEndian>
[[gnu::always_inline]] inline void ConvertRun(const std::uint8_t* __restrict samples, std::int32_t* __restrict pixels,
                                              int from, int to, std::int32_t& sum, std::int32_t& saturated) {
    int i = from;
    if (to - from >= kStep) {
        const Lanes zero = {};
        Lanes sums = zero, full = zero;
        for (; i + kStep <= to; i += kStep) {
            Lanes first, second;
            Widen<BigEndian>(samples, pixels, i, first, second);
            sums += first + second;
            full -= first >= 65535;  // a true lane is -1
            full -= second >= 65535;
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            sum += sums[lane];
            saturated += full[lane];
        }
    }
    for (; i < to; ++i) {
        const std::int32_t v = Sample<BigEndian>(samples, i);
        pixels[i] = v;
        sum += v;
        saturated += v >= 65535 ? 1 : 0;
    }
}

}  // namespace SampleSteps
