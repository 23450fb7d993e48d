// Draws a display list with the renderer: each object under its parent's
// matrix and colour transform, masks over the depths they clip, blend modes
// through layers. The same walk lists what each object drew and where, so
// the next frame can tell which area changed.
#pragma once

#include "engine/display/Dictionary.h"
#include "engine/display/DisplayList.h"
#include "engine/render/Renderer.h"

#include <vector>

namespace engine::display {

// One thing drawn: a shape layer set, a text or a bitmap, with everything
// that decides its pixels. Two equal items draw the same pixels.
struct DrawItem {
    std::uint64_t serial = 0; // the display object
    const void* source = nullptr; // its geometry or bitmap
    render::Matrix matrix;
    render::ColorTransform cxform;
    std::uint8_t role = 0; // 0 drawn, 1 a mask, 2 opens a layer
    render::IntRect bounds; // surface pixels it may touch (a layer: everything inside it)
    std::uint64_t effect = 0; // a layer's blend mode and filters, hashed

    bool same_drawing(const DrawItem& o) const
    {
        return serial == o.serial && source == o.source && matrix == o.matrix && cxform == o.cxform
            && role == o.role && effect == o.effect;
    }
};

// `matrix` maps the clip's twips to surface pixels. When `items` is given,
// what was drawn is appended to it. With `draw` false nothing is drawn and
// only the items are listed.
void draw_clip(render::Renderer& renderer, const Dictionary& dictionary, const ClipState& clip,
    const render::Matrix& matrix, const render::ColorTransform& cxform = {},
    std::vector<DrawItem>* items = nullptr, bool draw = true);

// The area where two lists of items draw differently (empty when they draw
// the same). A change of drawing order among the same items counts as all.
render::IntRect changed_area(const std::vector<DrawItem>& before, const std::vector<DrawItem>& after,
    const render::IntRect& everything);

} // namespace engine::display
