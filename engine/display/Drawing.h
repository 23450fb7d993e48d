// What a clip's scripts draw with moveTo, lineTo, curveTo, beginFill, ...:
// the commands turned into render geometry as they come, with bounds, kept
// for the clip and drawn below its children.
//
// Invariant: every finished fill is a layer of its own, so a fill begun
// later covers the strokes drawn before it, and a layer's strokes (drawn
// after its fill) cover that fill. The fill of a layer has style index 1
// and fills even-odd along its own edges; an open sub-path of the fill is
// drawn as if closed by a straight line back to where it began.
#pragma once

#include "engine/display/Geometry.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace engine::display {

// A box in twips; empty until something is added.
struct DrawingBounds {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;
    void add(double x, double y, double margin = 0);
};

class Drawing {
public:
    // Coordinates in the clip's twips. Non-finite points are ignored (the
    // pen stays where it was).
    void move_to(double x, double y);
    void line_to(double x, double y);
    void curve_to(double cx, double cy, double x, double y);
    // Starts a fill at the pen (nullopt: no fill; the previous one ends
    // either way).
    void begin_fill(std::optional<render::FillStyle> fill);
    void end_fill();
    // The style of the strokes that follow (nullopt: none).
    void line_style(std::optional<render::LineStyle> line);
    // Paints the current stroke style with a fill (lineGradientStyle);
    // nothing without a stroke style.
    void line_fill(const render::FillStyle& fill);
    void clear();

    bool empty() const { return m_layers.empty() && m_current.edges.empty(); }
    // The drawing as render geometry; the same object until the next change.
    std::shared_ptr<const Geometry> geometry() const;
    // Strokes widen it by their width on every side; hairlines add nothing.
    const DrawingBounds& bounds() const { return m_bounds; }
    // Edges and fills only: the area a shape hit test looks at.
    const DrawingBounds& fill_bounds() const { return m_fill_bounds; }
    // Every edge, strokes at no width (MovieClip.getRect).
    const DrawingBounds& edge_bounds() const { return m_edge_bounds; }

private:
    void add_edge(const render::Edge& e, bool stroke);
    void close_subpath();
    void finish_layer();
    void changed() { m_cache.reset(); }

    std::vector<render::Shape> m_layers; // finished layers, in drawing order
    render::Shape m_current; // the layer being drawn into
    bool m_fill_open = false; // m_current's fill 1 takes the edges that follow
    std::optional<render::LineStyle> m_line;
    std::uint32_t m_line_index = 0; // m_line in m_current.lines (0: not there yet)
    double m_pen_x = 0, m_pen_y = 0;
    double m_start_x = 0, m_start_y = 0; // where the open fill's sub-path began
    bool m_subpath_drawn = false; // the open sub-path has an edge
    std::size_t m_edge_count = 0;
    DrawingBounds m_bounds, m_fill_bounds, m_edge_bounds;
    mutable std::shared_ptr<const Geometry> m_cache;
};

} // namespace engine::display
