// Shape records to render geometry: DefineShape 1-4 edges and styles become
// the renderer's edge soup (one render::Shape per style-array layer), and
// morph shapes are interpolated by ratio into the same form.
#pragma once

#include "engine/format/Shapes.h"
#include "engine/render/Matrix.h"
#include "engine/render/Shape.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine::display {

// One drawable shape: its layers in drawing order.
struct Geometry {
    std::vector<render::Shape> layers;
    // The box around every point with the widest stroke on its outline: the
    // renderer's bounds of this stand-in cover the whole geometry at a
    // fraction of the cost (see finish_geometry).
    render::Shape bounds_proxy;
    bool empty() const { return layers.empty(); }
};

// Sets bounds_proxy from the layers; the builders below call it.
void finish_geometry(Geometry& geometry);

// Finds the decoded bitmap of a bitmap fill (null: missing, draws nothing).
using BitmapLookup = std::function<std::shared_ptr<const render::Bitmap>(std::uint16_t id)>;

render::Matrix to_render_matrix(const format::Matrix& m);
render::Rgba to_render_color(const format::Rgba& c);

// A SHAPEWITHSTYLE. `glyph_fill`, when set, is the fill style 1 of a glyph
// shape (a SHAPE without styles, as fonts store them).
Geometry build_geometry(
    const format::Shape& shape, const BitmapLookup& bitmaps, const render::FillStyle* glyph_fill = nullptr);

// A morph shape at ratio 0..65535 (0 = start shape, 65535 = end shape).
Geometry build_morph_geometry(
    const format::DefineMorphShape& morph, std::uint16_t ratio, const BitmapLookup& bitmaps);

} // namespace engine::display
