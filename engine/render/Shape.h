// Render geometry: the edge soup of one shape with its fill and line styles,
// in twips. Each edge carries the style on its left (fill0) and on its right
// (fill1) as one walks it in a y-down space, exactly as SWF's shape records do;
// the rasterizer needs no closed paths.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/Paint.h"

namespace engine::render {

enum class CapStyle : std::uint8_t { Round, None, Square };
enum class JoinStyle : std::uint8_t { Round, Bevel, Miter };

struct LineStyle {
    double width = 20; // twips; anything under one pixel on screen draws one pixel wide
    Rgba color;
    bool has_fill = false; // LINESTYLE2 with a fill: the stroke is painted with `fill`
    FillStyle fill;
    CapStyle start_cap = CapStyle::Round;
    CapStyle end_cap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    double miter_limit = 3; // multiple of half the width, as LINESTYLE2's MiterLimitFactor
    bool no_close = false; // a path ending where it began still gets caps
    bool no_hscale = false; // width ignores the horizontal scale of the matrix
    bool no_vscale = false; // width ignores the vertical scale (both: no scaling)
    bool pixel_hinting = false;

    static LineStyle solid(double width_twips, Rgba c)
    {
        LineStyle l;
        l.width = width_twips;
        l.color = c;
        return l;
    }
};

struct Edge {
    // Start, control (curves only) and end point, in twips.
    float x0 = 0, y0 = 0, cx = 0, cy = 0, x1 = 0, y1 = 0;
    bool curved = false;
    // 1-based indexes into Shape::fills / Shape::lines; 0 means none.
    std::uint32_t fill0 = 0, fill1 = 0, line = 0;

    static Edge line_to(
        float x0, float y0, float x1, float y1, std::uint32_t f0, std::uint32_t f1, std::uint32_t ln = 0)
    {
        return Edge { x0, y0, 0, 0, x1, y1, false, f0, f1, ln };
    }
    static Edge curve_to(float x0, float y0, float cx, float cy, float x1, float y1, std::uint32_t f0,
        std::uint32_t f1, std::uint32_t ln = 0)
    {
        return Edge { x0, y0, cx, cy, x1, y1, true, f0, f1, ln };
    }
};

// One layer of a shape (SWF's new-styles records start another Shape drawn
// after this one). Fills are drawn first, in one compound pass, then strokes
// in line-style order. For strokes, edges are taken in order: an edge with a
// line style that starts where the previous edge of that style ended joins it;
// otherwise it starts a new stroke with caps. A stroke ending where it started
// is closed (joined, no caps) unless the style says no_close. Within one
// style, overlapping outlines fill even-odd; where different styles overlap
// (not in well-formed shapes), the higher style index covers the lower.
struct Shape {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<Edge> edges;
};

} // namespace engine::render
