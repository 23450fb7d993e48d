/*
 * Turns pen commands into render edges, collected in an open layer that begin_fill moves to the
 * list of finished ones. Lines and curves reach that layer through add_edge, which also grows the
 * three boxes; the pen moves on even when neither a stroke nor a fill is active. An edge takes its
 * style indices when it is added, so fill and stroke commands must come before the edges they
 * apply to. geometry() copies the finished layers and the open one into a shared object and keeps
 * it until changed() drops it.
 */
#include "engine/display/Drawing.h"

#include "engine/Limits.h"

#include <algorithm>
#include <cmath>

namespace engine::display {

namespace {

bool finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Twips as the edges keep them (floats), held inside what a float carries
// without losing whole twips.
float coord(double v) { return float(std::clamp(v, -1.0e7, 1.0e7)); }

// The points of the quadratic curve a-c-b where it turns in x or y, for the
// bounds of its outline.
template <typename Add> void curve_extrema(double ax, double ay, double cx, double cy, double bx, double by, Add add)
{
    auto at = [&](double t) {
        const double u = 1 - t;
        add(u * u * ax + 2 * u * t * cx + t * t * bx, u * u * ay + 2 * u * t * cy + t * t * by);
    };
    const double dx = ax - 2 * cx + bx, dy = ay - 2 * cy + by;
    // A coordinate turns where its derivative is zero, at t = (a - c) / (a - 2c + b). With a = 0,
    // c = 100, b = 0 that is -100 / -200 = 0.5, where x is 50: the box reaches 50, not the control
    // point's 100. A zero divisor means there is no single turn, and a t outside 0 to 1 lies
    // beyond the ends, which add_edge adds itself.
    if (dx != 0) {
        const double t = (ax - cx) / dx;
        if (t > 0 && t < 1) at(t);
    }
    if (dy != 0) {
        const double t = (ay - cy) / dy;
        if (t > 0 && t < 1) at(t);
    }
}

} // namespace

void DrawingBounds::add(double x, double y, double margin)
{
    // The first point sets the box instead of widening it; the zero corners of an empty box would
    // otherwise pull in the origin.
    if (empty) {
        x0 = x - margin, y0 = y - margin, x1 = x + margin, y1 = y + margin;
        empty = false;
        return;
    }
    x0 = std::min(x0, x - margin);
    y0 = std::min(y0, y - margin);
    x1 = std::max(x1, x + margin);
    y1 = std::max(y1, y + margin);
}

void Drawing::add_edge(const render::Edge& e, bool stroke)
{
    // Past the limit the edge is dropped and no box grows, though the callers still move the pen.
    if (m_edge_count >= limits::kMaxDrawingEdges) return;
    ++m_edge_count;
    m_current.edges.push_back(e);
    // Strokes widen the bounds by their whole width, as the runtime counts them.
    const double margin = stroke && m_line ? m_line->width : 0;
    // A filled edge from x 0 to 200 with a stroke 40 wide gives 0 to 200 in the edge and fill
    // boxes and -40 to 240 in m_bounds. The unstroked line that closes a fill enters m_bounds
    // without a margin.
    auto add = [&](double x, double y) {
        m_edge_bounds.add(x, y);
        if (stroke) m_bounds.add(x, y, margin);
        if (e.fill1) {
            m_fill_bounds.add(x, y);
            if (!stroke) m_bounds.add(x, y);
        }
    };
    add(e.x0, e.y0);
    add(e.x1, e.y1);
    if (e.curved) curve_extrema(e.x0, e.y0, e.cx, e.cy, e.x1, e.y1, add);
    changed();
}

void Drawing::move_to(double x, double y)
{
    if (!finite(x, y)) return;
    // Must run before the pen moves, since the closing line starts at the old pen position.
    close_subpath();
    m_pen_x = m_start_x = coord(x);
    m_pen_y = m_start_y = coord(y);
}

void Drawing::line_to(double x, double y)
{
    if (!finite(x, y)) return;
    const float nx = coord(x), ny = coord(y);
    if (m_fill_open || m_line) {
        // A style enters the layer only with its first edge, so unused styles leave no entry.
        // Indices count from 1: the size after the push is the new style's index.
        if (m_line && m_line_index == 0) {
            m_current.lines.push_back(*m_line);
            m_line_index = std::uint32_t(m_current.lines.size());
        }
        add_edge(render::Edge::line_to(float(m_pen_x), float(m_pen_y), nx, ny, 0, m_fill_open ? 1 : 0,
                     m_line ? m_line_index : 0),
            m_line.has_value());
        if (m_fill_open) m_subpath_drawn = true;
    }
    m_pen_x = nx;
    m_pen_y = ny;
}

void Drawing::curve_to(double cx, double cy, double x, double y)
{
    if (!finite(x, y) || !finite(cx, cy)) return;
    const float nx = coord(x), ny = coord(y);
    if (m_fill_open || m_line) {
        if (m_line && m_line_index == 0) {
            m_current.lines.push_back(*m_line);
            m_line_index = std::uint32_t(m_current.lines.size());
        }
        add_edge(render::Edge::curve_to(float(m_pen_x), float(m_pen_y), coord(cx), coord(cy), nx, ny, 0,
                     m_fill_open ? 1 : 0, m_line ? m_line_index : 0),
            m_line.has_value());
        if (m_fill_open) m_subpath_drawn = true;
    }
    m_pen_x = nx;
    m_pen_y = ny;
}

// A fill's sub-path ends with a straight, unstroked line back to its start.
void Drawing::close_subpath()
{
    if (!m_fill_open || !m_subpath_drawn) return;
    m_subpath_drawn = false;
    if (m_pen_x == m_start_x && m_pen_y == m_start_y) return;
    add_edge(render::Edge::line_to(float(m_pen_x), float(m_pen_y), float(m_start_x), float(m_start_y), 0, 1, 0),
        false);
    m_pen_x = m_start_x;
    m_pen_y = m_start_y;
}

void Drawing::finish_layer()
{
    close_subpath();
    m_fill_open = false;
    // A fill that never got an edge is dropped here with its layer. The fresh shape has an empty
    // style list, so the line index goes back to 0 and the next stroke adds its style again.
    if (!m_current.edges.empty()) m_layers.push_back(std::move(m_current));
    m_current = render::Shape {};
    m_line_index = 0;
    changed();
}

void Drawing::begin_fill(std::optional<render::FillStyle> fill)
{
    finish_layer();
    if (!fill) return;
    m_current.fills.push_back(std::move(*fill));
    m_fill_open = true;
    m_start_x = m_pen_x;
    m_start_y = m_pen_y;
    m_subpath_drawn = false;
}

void Drawing::end_fill()
{
    if (!m_fill_open) return;
    close_subpath();
    m_fill_open = false;
    changed();
}

void Drawing::line_style(std::optional<render::LineStyle> line)
{
    m_line = std::move(line);
    m_line_index = 0;
}

void Drawing::line_fill(const render::FillStyle& fill)
{
    // The layer holds a copy of the style, so edges already drawn keep the old paint; the zero
    // index makes the next edge add the changed style.
    if (!m_line) return;
    m_line->has_fill = true;
    m_line->fill = fill;
    m_line_index = 0;
}

void Drawing::clear()
{
    *this = Drawing {};
}

std::shared_ptr<const Geometry> Drawing::geometry() const
{
    if (m_cache) return m_cache;
    auto g = std::make_shared<Geometry>();
    g->layers = m_layers;
    if (!m_current.edges.empty()) {
        // Works on a copy, so the closing line added for display does not end the sub-path the
        // script may still be drawing.
        render::Shape open = m_current;
        // An open fill shows as if closed.
        if (m_fill_open && m_subpath_drawn && (m_pen_x != m_start_x || m_pen_y != m_start_y))
            open.edges.push_back(render::Edge::line_to(
                float(m_pen_x), float(m_pen_y), float(m_start_x), float(m_start_y), 0, 1, 0));
        g->layers.push_back(std::move(open));
    }
    finish_geometry(*g);
    m_cache = std::move(g);
    return m_cache;
}

} // namespace engine::display
