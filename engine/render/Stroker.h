// Turns strokes into fill geometry for the rasterizer: each polyline becomes
// one outline (one side forward with its outer joins, the end cap, the other
// side back, the start cap; inner joins pivot through the vertex). Every part
// of it winds the same way, so a non-zero pass paints the union of the
// stroke's overlaps once. Works in surface pixels. Internal.
#pragma once

#include <vector>

#include "engine/render/Matrix.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/Shape.h"

namespace engine::render {

struct StrokeParams {
    double half_width = 0.5; // pixels
    CapStyle start_cap = CapStyle::Round;
    CapStyle end_cap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    double miter_limit = 3;
    double tolerance = 0.1; // flattening of round parts, pixels
};

class Stroker {
public:
    Stroker(Rasterizer& out, std::uint32_t style)
        : m_out(out)
        , m_style(style)
    {
    }
    // One polyline (surface pixels); closed joins its ends instead of capping.
    void stroke(const std::vector<Point>& points, bool closed, const StrokeParams& params);
    // Maps the outline before it reaches the rasterizer: a stroke built in
    // a space where the shape's matrix is uniform, then stretched with it.
    void set_output_matrix(const Matrix& m) { m_map = m, m_mapped = true; }

private:
    void emit(const std::vector<Point>& loop);
    void offset_side(
        const std::vector<Point>& pts, bool closed, const StrokeParams& s, std::vector<Point>& out);
    void join(Point p, Point d0, Point d1, double len0, double len1, const StrokeParams& s,
        std::vector<Point>& out);
    void cap(Point p, Point dir, CapStyle cap, const StrokeParams& s, std::vector<Point>& out);
    void arc(Point centre, double r, double a0, double sweep, double tol, std::vector<Point>& out);

    Rasterizer& m_out;
    std::uint32_t m_style;
    Matrix m_map;
    bool m_mapped = false;
    std::vector<Point> m_pts, m_rev;
    std::vector<Point> m_loop, m_loop2;
    std::vector<Point> m_dirs;
    std::vector<double> m_lens;
};

} // namespace engine::render
