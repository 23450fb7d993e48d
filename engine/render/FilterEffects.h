// Internal to the filters: the pieces Filters.cpp dispatches to, one per
// family of filters (blur, the alpha-driven shadow family, colour).
#pragma once

#include "engine/render/FilterBlur.h"
#include "engine/render/Filters.h"

namespace engine::render::filter_detail {

// The blur of a filter in device pixels: one box per axis and the pass count.
struct BlurSize {
    BoxKernel kx, ky;
    int passes = 0;
    int grow_x() const { return kx.growth() * passes; }
    int grow_y() const { return ky.growth() * passes; }
};
BlurSize blur_size(double blur_x, double blur_y, int quality, FilterScale scale);

// `r` grown by dx, dy each side (computed without overflow: a result that
// would not fit is reported as too large).
bool grow(const IntRect& r, long long dx0, long long dy0, long long dx1, long long dy1, IntRect& out);

// Glow, drop shadow, bevel, gradient glow and gradient bevel.
bool shadow_bounds(const Filter& f, const IntRect& input, FilterScale scale, IntRect& out);
void apply_shadow(
    const Filter& f, const Surface& in, Surface& out, const IntRect& out_rect, FilterScale scale);

void apply_color_matrix(const ColorMatrixFilter& f, const Surface& in, Surface& out);
void apply_convolution(const ConvolutionFilter& f, const Surface& in, Surface& out);

// Reused working memory of the blur (one per thread).
BlurScratch& blur_scratch();

} // namespace engine::render::filter_detail
