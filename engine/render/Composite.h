// Compositing of a finished layer onto the one below with a blend mode, a
// colour transform and an optional coverage mask. Internal to the renderer.
#pragma once

#include <cstdint>

#include "engine/render/ColorTransform.h"
#include "engine/render/Renderer.h"
#include "engine/render/Surface.h"

namespace engine::render {

// Composites src onto dst inside `area` (clipped to both). mask, when not
// null, is an 8-bit coverage plane of dst's size that limits the effect.
void composite_layer(Surface& dst, const Surface& src, IntRect area, BlendMode mode,
    const ColorTransform& cxform, const std::uint8_t* mask);

// One premultiplied pixel through a colour transform (exact, unpremultiplies).
std::uint32_t transform_premultiplied(std::uint32_t p, const ColorTransform& cxform);

// Blends one premultiplied pixel s onto d (both 0..255 premultiplied).
std::uint32_t blend_pixel(BlendMode mode, std::uint32_t d, std::uint32_t s);

} // namespace engine::render
