// The slow reference for the rasterizer: each pixel point-sampled 16 x 16
// times against the exact edges (quadratics solved, never flattened), with
// the same fill0/fill1 model and even-odd rule. Solid fills only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/Matrix.h"
#include "engine/render/Shape.h"
#include "engine/render/Surface.h"

namespace zorvane::test {

// Draws shape's fills (solid colours) over what `surface` holds, src-over,
// like Renderer::draw_shape without strokes. When `ambiguous` is given it
// receives one flag per pixel: set where some style's winding number takes
// values two or more apart among the pixel's samples.
void oracle_draw(engine::render::Surface& surface, const engine::render::Shape& shape,
    const engine::render::Matrix& matrix, int samples_per_axis = 16,
    std::vector<std::uint8_t>* ambiguous = nullptr);

} // namespace zorvane::test
