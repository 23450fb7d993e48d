// The box blur behind every Flash 8 filter that blurs (blur, glow, drop
// shadow, bevel and the gradient ones): a separable box run `passes` times,
// in integer arithmetic, on planes of 1 (alpha only) or 4 (premultiplied
// RGBA) interleaved 8-bit channels. Each pass rounds back to 8 bits, so a
// fast path and the scalar reference agree bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render/Surface.h"

namespace engine::render {

// One pass of a box of real width w pixels, centred on the pixel: the pixel
// and its r neighbours each side weigh 1, the pixel after them on each side
// weighs frac (in 1/256). Total weight w, so a box of width 4 averages
// [0.5 1 1 1 0.5] / 4 and stays symmetric. Widths at or below 1 do nothing.
struct BoxKernel {
    int r = 0;
    int frac = 0; // 0..255, weight of the two outermost taps in 1/256

    static BoxKernel from_width(double width);
    // The box the filters use for a blur amount of `blur` device pixels: the
    // largest odd width not above it, all taps equal (what the original
    // runtime draws: a blur of 5 averages 5 pixels, one of 20 averages 19;
    // amounts below 3 leave the picture as it is).
    static BoxKernel from_blur(double blur);
    bool identity() const { return r == 0 && frac == 0; }
    // How far one pass spreads a pixel.
    int growth() const { return r + (frac ? 1 : 0); }
    // The sum of the weights, in 1/256.
    std::uint32_t denominator() const { return std::uint32_t(2 * r + 1) * 256u + 2u * std::uint32_t(frac); }
    bool operator==(const BoxKernel&) const = default;
};

// A plane of 8-bit samples with `channels` interleaved channels (1 or 4).
struct BlurPlane {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes per row
    int channels = 1;
};

// Working memory of box_blur(), kept by callers that blur often.
struct BlurScratch {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> sums;
    std::vector<std::uint8_t> transposed;
};

// Blurs `plane` in place. `content` is the area that may be non-zero (every
// sample outside it must be zero); each pass reads and writes only around it,
// so a small sprite in a large plane costs what the sprite needs. Samples
// past the plane's edge count as zero. `scratch` is reused between calls.
void box_blur(BlurPlane plane, IntRect content, BoxKernel kx, BoxKernel ky, int passes, BlurScratch& scratch);

// The same result computed the obvious way (every tap of every pixel, exact
// division), for the tests to hold the fast path against.
void box_blur_reference(BlurPlane plane, BoxKernel kx, BoxKernel ky, int passes);

} // namespace engine::render
