// Turns strokes into fill geometry for the rasterizer: every segment, join
// and cap becomes a small polygon added with the same winding sign, so that
// a non-zero pass paints their union once. Works in surface pixels. Internal.
#pragma once

#include <vector>

#include "engine/render/Matrix.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/Shape.h"

namespace engine::render {

struct StrokeParams {
    double half_width = 0.5;  // pixels
    CapStyle start_cap = CapStyle::Round;
    CapStyle end_cap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    double miter_limit = 3;
    double tolerance = 0.1;  // flattening of round parts, pixels
};

class Stroker {
public:
    Stroker(Rasterizer& out, std::uint32_t style) : m_out(out), m_style(style) {}
    // One polyline (surface pixels); closed joins its ends instead of capping.
    void stroke(const std::vector<Point>& points, bool closed, const StrokeParams& params);

private:
    void polygon(const Point* pts, int n);
    void segment(Point a, Point b, double hw);
    void join(Point p, Point d0, Point d1, const StrokeParams& params);
    void cap(Point p, Point dir, CapStyle cap, double hw, double tol);
    void arc(Point centre, double r, double a0, double a1, double tol, std::vector<Point>& out);

    Rasterizer& m_out;
    std::uint32_t m_style;
    std::vector<Point> m_pts;
    std::vector<Point> m_scratch;
};

}  // namespace engine::render
