/*
 * Turns laid-out text into shapes, each with a matrix, ready to draw. text_geometry() takes the
 * glyphs and then the underline bars; for a glyph not yet met in its colour, glyph_shape() splits
 * the outline into closed contours, counts how deeply each is nested and puts the fill on one side
 * of its edges. Glyph shapes stay in the outline's units and the matrix scales and moves them,
 * while bars are already in field twips. outline_from_edges() goes the other way, from edges to an
 * outline.
 */
#include "engine/text/TextGeometry.h"

#include <cmath>
#include <map>
#include <tuple>

namespace engine::text {

namespace {

constexpr std::size_t kMaxNestedContours = 512;

struct Pt {
    double x, y;
};

struct Contour {
    std::vector<render::Edge> edges;
    std::vector<Pt> polygon; // end points and curve midpoints, for area and containment
};

// Shoelace sum, with the last point joined to the first. With y down, (0,0), (1,0), (1,1), (0,1)
// runs clockwise on screen and gives +1; the reverse order gives -1.
double signed_area(const std::vector<Pt>& p)
{
    double sum = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Pt& a = p[i];
        const Pt& b = p[(i + 1) % p.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

bool inside(const std::vector<Pt>& poly, Pt q)
{
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Pt& a = poly[i];
        const Pt& b = poly[j];
        // Counts the edges that a ray to the right crosses; an odd count is inside. Using > for
        // both ends counts a corner passed through once and skips level edges, which would divide
        // by zero.
        if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

std::vector<Contour> split_contours(const GlyphOutline& outline)
{
    std::vector<Contour> contours;
    float sx = 0, sy = 0, px = 0, py = 0;
    auto close = [&]() {
        if (contours.empty()) return;
        Contour& c = contours.back();
        if (!c.edges.empty() && (px != sx || py != sy)) {
            c.edges.push_back(render::Edge::line_to(px, py, sx, sy, 0, 0));
            c.polygon.push_back({ sx, sy });
        }
        px = sx, py = sy;
    };
    for (const PathSegment& s : outline.segments) {
        if (s.op == PathSegment::Op::Move) {
            close();
            contours.emplace_back();
            sx = px = s.x, sy = py = s.y;
            contours.back().polygon.push_back({ s.x, s.y });
            continue;
        }
        if (contours.empty()) { // drawing before any move starts at the origin
            contours.emplace_back();
            contours.back().polygon.push_back({ 0, 0 });
        }
        Contour& c = contours.back();
        if (s.op == PathSegment::Op::Line) {
            c.edges.push_back(render::Edge::line_to(px, py, s.x, s.y, 0, 0));
        } else {
            c.edges.push_back(render::Edge::curve_to(px, py, s.cx, s.cy, s.x, s.y, 0, 0));
            // The curve's point at t = 0.5: (0,0), (10,20), (20,0) gives (10,10). Without it a
            // contour of two curves would collapse to a line of no area.
            c.polygon.push_back({ 0.25 * px + 0.5 * s.cx + 0.25 * s.x, 0.25 * py + 0.5 * s.cy + 0.25 * s.y });
        }
        c.polygon.push_back({ s.x, s.y });
        px = s.x, py = s.y;
    }
    close();
    // Drops bare moves, among others, and so guarantees glyph_shape() a first point in each
    // polygon.
    std::erase_if(contours, [](const Contour& c) { return c.edges.empty() || c.polygon.size() < 3; });
    return contours;
}

} // namespace

GlyphOutline outline_from_edges(const std::vector<render::Edge>& edges)
{
    GlyphOutline out;
    bool open = false;
    float px = 0, py = 0;
    for (const render::Edge& e : edges) {
        const bool finite = std::isfinite(e.x0) && std::isfinite(e.y0) && std::isfinite(e.x1)
            && std::isfinite(e.y1) && (!e.curved || (std::isfinite(e.cx) && std::isfinite(e.cy)));
        if (!finite) continue;
        // Moves only where an edge does not start exactly at the last end, so joined edges form
        // one contour; the first edge moves even from (0,0).
        if (!open || e.x0 != px || e.y0 != py) out.move_to(e.x0, e.y0);
        if (e.curved)
            out.quad_to(e.cx, e.cy, e.x1, e.y1);
        else
            out.line_to(e.x1, e.y1);
        open = true;
        px = e.x1, py = e.y1;
    }
    return out;
}

render::Shape glyph_shape(const GlyphOutline& outline, render::Rgba color)
{
    render::Shape shape;
    shape.fills.push_back(render::FillStyle::solid(color));
    std::vector<Contour> contours = split_contours(outline);
    // Nesting costs contours x points; a glyph with absurdly many contours
    // (only a hostile font has them) is taken as all outer contours.
    const bool find_nesting = contours.size() <= kMaxNestedContours;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        int depth = 0;
        // One point stands for the whole contour, which holds as long as contours do not cross.
        const Pt probe = contours[i].polygon.front();
        for (std::size_t j = 0; find_nesting && j < contours.size(); ++j)
            if (j != i && inside(contours[j].polygon, probe)) ++depth;
        // In y-down space a positive shoelace area means the contour's inside
        // lies on the right of travel (fill1); a hole is filled outside it.
        const bool inside_right = signed_area(contours[i].polygon) > 0;
        // Makes the result independent of winding: the hole of an O has depth 1, so a clockwise
        // one (true != true) is filled on its left and a counter-clockwise one (false != true) on
        // its right, both times towards the ring.
        const bool fill_right = inside_right != (depth % 2 == 1);
        for (render::Edge e : contours[i].edges) {
            e.fill0 = fill_right ? 0 : 1;
            e.fill1 = fill_right ? 1 : 0;
            shape.edges.push_back(e);
        }
    }
    return shape;
}

std::vector<TextDrawItem> text_geometry(const TextLayout& layout)
{
    std::vector<TextDrawItem> items;
    items.reserve(layout.glyphs.size() + layout.underlines.size());
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    std::map<Key, std::size_t> built; // first item holding this glyph in this colour
    for (const PositionedGlyph& g : layout.glyphs) {
        if (g.font >= layout.fonts.size() || !layout.fonts[g.font]) continue;
        const render::Matrix m { g.scale, 0, 0, g.scale, g.x, g.y };
        const std::uint32_t rgba = std::uint32_t(g.color.r) << 24 | std::uint32_t(g.color.g) << 16
            | std::uint32_t(g.color.b) << 8 | g.color.a;
        // Size is left out because the matrix carries it, so two sizes share one shape; the colour
        // is part of the key because the shape's fill holds it.
        const Key key { g.font, g.glyph, rgba };
        if (auto it = built.find(key); it != built.end()) {
            items.push_back({ items[it->second].shape, m });
            continue;
        }
        const Glyph* glyph = layout.fonts[g.font]->glyph(g.glyph);
        if (!glyph || glyph->outline.empty()) continue;
        // Taken before the push, items.size() is the index the new item will get.
        built.emplace(key, items.size());
        items.push_back({ std::make_shared<const render::Shape>(glyph_shape(glyph->outline, g.color)), m });
    }
    for (const UnderlineSegment& u : layout.underlines) {
        render::Shape bar;
        bar.fills.push_back(render::FillStyle::solid(u.color));
        const float x0 = float(u.x0), x1 = float(u.x1), y0 = float(u.y), y1 = float(u.y + u.thickness);
        // Clockwise on screen: the inside is on the right of every edge.
        bar.edges.push_back(render::Edge::line_to(x0, y0, x1, y0, 0, 1));
        bar.edges.push_back(render::Edge::line_to(x1, y0, x1, y1, 0, 1));
        bar.edges.push_back(render::Edge::line_to(x1, y1, x0, y1, 0, 1));
        bar.edges.push_back(render::Edge::line_to(x0, y1, x0, y0, 0, 1));
        items.push_back(
            { std::make_shared<const render::Shape>(std::move(bar)), render::Matrix::identity() });
    }
    return items;
}

} // namespace engine::text
