// Laid-out text as render geometry: each glyph becomes a shape in its font's
// EM units under a matrix that places it in the field, and underlines become
// filled rectangles in field twips. The display code draws the items in order
// under the field's own matrix and colour transform.
#pragma once

#include "engine/render/Matrix.h"
#include "engine/render/Shape.h"
#include "engine/text/Layout.h"

#include <memory>
#include <vector>

namespace engine::text {

// A glyph outline as a render shape with one solid fill (style 1). Each
// contour carries the fill on the side where the glyph's inside lies under
// the even-odd rule (found from the contour's direction and how deeply other
// contours enclose it), so the shape draws the same whatever way the face
// winds its contours. An open contour is closed with a straight edge.
render::Shape glyph_shape(const GlyphOutline& outline, render::Rgba color);

// A glyph outline from shape edges, as a DefineFont glyph's SHAPE reads once
// its records are turned into edges (in EM units): a contour starts wherever
// an edge does not begin where the previous one ended. Fill and line styles
// are ignored; non-finite edges are dropped.
GlyphOutline outline_from_edges(const std::vector<render::Edge>& edges);

struct TextDrawItem {
    std::shared_ptr<const render::Shape> shape; // shared by repeats of one glyph
    render::Matrix matrix; // shape units to field twips
};

// Glyphs in text order, then the underlines (one shape per line's segments of
// one colour). Glyph shapes are built once per font, glyph and colour.
std::vector<TextDrawItem> text_geometry(const TextLayout& layout);

} // namespace engine::text
