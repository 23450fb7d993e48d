// What BitmapData needs of the player's drawing: a clip drawn into a
// script bitmap's pixels, and a bitmap filter run on them.
#pragma once

#include "engine/avm1/DisplayBridge.h"
#include "engine/display/Dictionary.h"
#include "engine/display/DisplayList.h"
#include "engine/format/PlaceObject.h"
#include "engine/render/Paint.h"

#include <cstdint>
#include <vector>

namespace engine::player {

// Draws `clip` (its display list, in its own space) over the premultiplied
// 0xAARRGGBB words of a width x height bitmap; `m` maps the clip's pixels to
// the bitmap's. False when the bitmap is empty or the sizes disagree.
bool draw_clip_pixels(const display::Dictionary& dictionary, const display::ClipState& clip,
    std::vector<std::uint32_t>& argb, int width, int height, const avm1::NodeMatrix& m,
    const avm1::NodeColor& c);

// Runs one filter over the same kind of pixels, in place; what it spreads
// past the edges is cut.
bool filter_pixels(const format::Filter& filter, std::vector<std::uint32_t>& argb, int width, int height);

// A drawing API fill that paints a copy of the pixels through `m` (bitmap
// pixels to the clip's pixels).
render::FillStyle bitmap_fill(const std::vector<std::uint32_t>& argb, int width, int height,
    const avm1::NodeMatrix& m, bool repeat, bool smooth);

// The pixels of bitmap character `id` (premultiplied 0xAARRGGBB); false
// when it is no bitmap.
bool bitmap_pixels(const display::Dictionary& dictionary, std::uint16_t id, int& width, int& height,
    std::vector<std::uint32_t>& argb);

} // namespace engine::player
