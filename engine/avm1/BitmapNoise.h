// The noise pictures of BitmapData: noise() (independent random samples per
// pixel and channel) and perlinNoise() (octaves of gradient noise), drawn
// into a bitmap's pixels from a seed, the same picture for the same seed.
#pragma once

#include "engine/avm1/BitmapPixels.h"

#include <functional>
#include <utility>
#include <vector>

namespace engine::avm1::bitmap {

// Channels are the BitmapData channel bits: 1 red, 2 green, 4 blue, 8 alpha
// (a channel left out is 0, alpha 255); gray puts one sample in red, green
// and blue.
struct NoiseOptions {
    int low = 0, high = 255; // 0..255, in either order
    int channels = 7;
    bool gray = false;
};
void fill_noise(Pixels& p, double seed, const NoiseOptions& o);

struct PerlinOptions {
    double base_x = 1, base_y = 1; // the first octave's wavelength in pixels
    int octaves = 1; // 0..32
    double seed = 0;
    bool stitch = false; // tiles seamlessly at the bitmap's edges
    bool fractal = false; // signed sum (else the sum of magnitudes: turbulence)
    int channels = 7;
    bool gray = false;
    std::vector<std::pair<double, double>> offsets; // per octave, in pixels
};
// `row_done` runs before each row; false stops the picture there.
void fill_perlin(Pixels& p, const PerlinOptions& o, const std::function<bool()>& row_done);

} // namespace engine::avm1::bitmap
