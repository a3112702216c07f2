/*
 * Computes sensor counts from the scene's settings alone: lamp, cells and exposure time on top of
 * the dark offset, plus noise, rounded and clipped to 16 bits. Noise is a hash of seed, frame
 * number and index, so calls may come in any order; dark samples use indices from kPixels up,
 * apart from those of the pixels.
 */
#include "platform/DeviceModels/LineScene.h"

#include <algorithm>
#include <cmath>

namespace vexlo::models {

namespace {

// A well-mixed 32-bit hash, so that noise needs no generator state.
std::uint32_t Mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

std::uint16_t Clip(double counts) {
    return static_cast<std::uint16_t>(std::clamp(std::round(counts), 0.0, static_cast<double>(LineScene::kMaxCount)));
}

}  // namespace

double LineScene::Lamp(int pixel) const {
    const double half = (kPixels - 1) / 2.0;
    // With half 1823.5, pixel 0 gives -1 and a falloff of 0.15 leaves 0.85 there.
    const double u = (pixel - half) / half;  // -1 to 1
    return 1.0 - edgeFalloff * u * u;
}

double LineScene::Transmission(int pixel) const {
    double transmission = 1.0;
    for (const Cell& cell : cells) {
        if (pixel >= cell.first && pixel <= cell.last) transmission *= cell.transmission;
    }
    return transmission;
}

double LineScene::Expected(int pixel, double exposureMs) const {
    return darkOffset + countsPerMs * exposureMs * Lamp(pixel) * Transmission(pixel);
}

int LineScene::Noise(std::uint32_t frameNumber, int index) const {
    if (noiseAmplitude <= 0) return 0;
    const std::uint32_t hash = Mix(noiseSeed ^ Mix(frameNumber * 0x9E3779B9U ^ static_cast<std::uint32_t>(index)));
    const auto span = static_cast<std::uint32_t>(2 * noiseAmplitude + 1);
    // An amplitude of 2 gives a span of 5, so remainders 0 to 4 become -2 to 2.
    return static_cast<int>(hash % span) - noiseAmplitude;
}

void LineScene::Render(double exposureMs, std::uint32_t frameNumber, std::uint16_t* pixels) const {
    for (int x = 0; x < kPixels; ++x) {
        pixels[x] = Clip(Expected(x, exposureMs) + Noise(frameNumber, x));
    }
}

std::uint16_t LineScene::Dark(std::uint32_t frameNumber, int sample) const {
    return Clip(darkOffset + Noise(frameNumber, kPixels + sample));
}

}  // namespace vexlo::models
