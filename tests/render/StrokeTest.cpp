// Strokes: caps, joins and miter limits, closed and no-close paths, curves,
// fill-style strokes, hairlines and the width scaling flags.
#include <gtest/gtest.h>

#include <limits>

#include "engine/render/Renderer.h"
#include "tests/render/TestShapes.h"

namespace zorvane::test {
namespace {

const Rgba kInk { 20, 20, 120, 255 };

// A zig-zag with a sharp and a wide angle, then a curve, in a 60 x 40 tile.
Shape zigzag(const LineStyle& ls)
{
    Shape s;
    s.lines = { ls };
    s.edges.push_back(Edge::line_to(100, 650, 300, 120, 0, 0, 1));
    s.edges.push_back(Edge::line_to(300, 120, 480, 650, 0, 0, 1));
    s.edges.push_back(Edge::line_to(480, 650, 700, 300, 0, 0, 1));
    s.edges.push_back(Edge::curve_to(700, 300, 1150, 0, 1050, 650, 0, 0, 1));
    return s;
}

Shape triangle(const LineStyle& ls)
{
    Shape s;
    s.lines = { ls };
    add_polygon(s, { { 200, 150 }, { 1000, 300 }, { 400, 650 } }, 0, 0, 1);
    return s;
}

Surface draw(const Shape& s, const Matrix& m = Matrix::twips_to_pixels(), int w = 60, int h = 40)
{
    Surface surf = filled_surface(w, h, Rgba { 255, 255, 255, 255 });
    Renderer r(surf);
    r.draw_shape(s, m);
    return surf;
}

TEST(Stroke, CapAndJoinGoldens)
{
    struct Case {
        const char* name;
        CapStyle cap;
        JoinStyle join;
        double miter_limit;
        bool closed_shape;
        bool no_close;
    };
    const Case cases[] = {
        { "round_round", CapStyle::Round, JoinStyle::Round, 3, false, false },
        { "none_bevel", CapStyle::None, JoinStyle::Bevel, 3, false, false },
        { "square_miter_limit_3", CapStyle::Square, JoinStyle::Miter, 3, false, false },
        { "none_miter_limit_1", CapStyle::None, JoinStyle::Miter, 1, false, false },
        { "closed_miter", CapStyle::Square, JoinStyle::Miter, 10, true, false },
        { "no_close_square_caps", CapStyle::Square, JoinStyle::Miter, 10, true, true },
    };
    for (const Case& c : cases) {
        LineStyle ls = LineStyle::solid(100, kInk);
        ls.start_cap = ls.end_cap = c.cap;
        ls.join = c.join;
        ls.miter_limit = c.miter_limit;
        ls.no_close = c.no_close;
        Surface s = draw(c.closed_shape ? triangle(ls) : zigzag(ls));
        auto r = check_golden(s, std::string("stroke_") + c.name);
        EXPECT_TRUE(r.ok) << r.message;
    }
}

TEST(Stroke, FillStyleStrokeGolden)
{
    LineStyle ls = LineStyle::solid(160, kInk);
    ls.has_fill = true;
    ls.fill.kind = FillKind::Gradient;
    ls.fill.gradient.stops = { { 0, Rgba { 255, 0, 0, 255 } }, { 255, Rgba { 0, 0, 255, 255 } } };
    ls.fill.matrix = Matrix::translate(600, 400) * Matrix::scale(1200.0 / 32768, 1);
    auto r = check_golden(draw(zigzag(ls)), "stroke_gradient_fill");
    EXPECT_TRUE(r.ok) << r.message;
}

// Sum of ink coverage across one row (0..255 per pixel) for a vertical line
// drawn at x = 20.3 px, in pixels.
double ink_width(const LineStyle& ls, const Matrix& m)
{
    Shape s;
    s.lines = { ls };
    Matrix inv;
    m.invert(inv);
    Point a = inv.apply({ 20.3, 2 }), b = inv.apply({ 20.3, 38 });
    s.edges.push_back(Edge::line_to(float(a.x), float(a.y), float(b.x), float(b.y), 0, 0, 1));
    Surface surf(40, 40);
    Renderer r(surf);
    r.set_stage_scale(1.0 / 20);
    r.draw_shape(s, m);
    double sum = 0;
    for (int x = 0; x < 40; ++x)
        sum += px::alpha(pixel(surf, x, 20));
    return sum / 255.0;
}

TEST(Stroke, WidthsAndScalingFlags)
{
    struct Case {
        const char* name;
        double width_twips;
        bool no_h, no_v;
        Matrix matrix;
        double expected_px;
    };
    const Matrix px = Matrix::twips_to_pixels();
    const Matrix wide = Matrix::scale(4.0 / 20, 1.0 / 20); // 4x horizontally, 1x vertically
    const Case cases[] = {
        { "hairline", 0, false, false, px, 1 },
        { "below_one_pixel", 6, false, false, px, 1 },
        { "three_pixels", 60, false, false, px, 3 },
        { "scaled_by_zoom", 60, false, false, Matrix::scale(2.0 / 20, 2.0 / 20), 6 },
        // A scaling stroke stretches with the shape per axis (a recorded
        // frame: a 20 px stroke under 0.82 x 1.11 draws 16.5 px wide
        // vertical and 22 px wide horizontal sides).
        { "normal_stretches_per_axis", 40, false, false, wide, 8 },
        { "normal_thin_across_the_unstretched_axis", 40, false, false, Matrix::scale(1.0 / 20, 4.0 / 20), 2 },
        { "no_hscale_takes_vertical", 40, true, false, wide, 2 },
        { "no_vscale_takes_horizontal", 40, false, true, wide, 8 },
        { "no_scale_uses_stage", 40, true, true, Matrix::scale(3.0 / 20, 3.0 / 20), 2 },
    };
    for (const Case& c : cases) {
        LineStyle ls = LineStyle::solid(c.width_twips, kInk);
        ls.start_cap = ls.end_cap = CapStyle::None;
        ls.no_hscale = c.no_h;
        ls.no_vscale = c.no_v;
        EXPECT_NEAR(ink_width(ls, c.matrix), c.expected_px, 0.05) << c.name;
    }
}

// Hostile line styles: absurd miter limits and widths, every cap and join.
TEST(Stroke, HostileStyles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double width : { 0.0, 1e-300, 1e12, 1e300 }) {
        for (double limit : { nan, -5.0, 0.0, 1e300 }) {
            for (JoinStyle join : { JoinStyle::Round, JoinStyle::Bevel, JoinStyle::Miter }) {
                LineStyle ls = LineStyle::solid(width, kInk);
                ls.miter_limit = limit;
                ls.join = join;
                ls.start_cap = CapStyle::Square;
                ls.end_cap = CapStyle::Round;
                Shape s = zigzag(ls);
                // A hairpin turn and a zero-length edge.
                s.edges.push_back(Edge::line_to(1050, 650, 1050, 100, 0, 0, 1));
                s.edges.push_back(Edge::line_to(1050, 100, 1050, 100, 0, 0, 1));
                Surface surf = draw(s);
                EXPECT_EQ(surf.dirty().intersected(surf.bounds()), surf.dirty());
            }
        }
    }
}

// Pixel hinting moves a line onto the pixel grid: a 1 px line between two
// columns becomes one solid column instead of two half-covered ones.
TEST(Stroke, PixelHintingSnapsToPixels)
{
    for (bool hinted : { false, true }) {
        LineStyle ls = LineStyle::solid(20, Rgba { 0, 0, 0, 255 });
        ls.pixel_hinting = hinted;
        ls.start_cap = ls.end_cap = CapStyle::None;
        Shape s;
        s.lines = { ls };
        s.edges.push_back(Edge::line_to(406, 40, 406, 600, 0, 0, 1)); // x = 20.3 px
        Surface surf = draw(s);
        int partial = 0;
        for (int x = 0; x < 60; ++x) {
            unsigned red = px::channel(pixel(surf, x, 15), 0);
            partial += red != 0 && red != 255;
        }
        if (hinted) {
            EXPECT_EQ(partial, 0);
            EXPECT_EQ(px::channel(pixel(surf, 20, 15), 0), 0);
        } else {
            EXPECT_EQ(partial, 2);
        }
    }
}

// Strokes thinner than a pixel along the pixel grid fill the one row or
// column their line runs through at full colour (a one-twip rule on a pixel
// boundary is one solid row, not two half-covered ones); other thin strokes
// keep their anti-aliased pixel width.
TEST(Stroke, HairlinesFillThePixelsTheyRunThrough)
{
    struct Case {
        const char* name;
        double width_twips;
        float x0, y0, x1, y1; // twips
        int row; // the row (or column, for a vertical line) drawn solid; -1: none expected
        bool vertical;
    };
    const Case cases[] = {
        { "one twip on a row boundary", 1, 20, 380, 1000, 380, 19, false },
        { "hairline inside a row", 0, 20, 390, 1000, 390, 19, false },
        { "just below a boundary", 6, 20, 399, 1000, 399, 19, false },
        { "one twip on a column boundary", 1, 300, 20, 300, 700, 15, true },
        { "a one-pixel stroke still spreads", 20, 20, 380, 1000, 380, -1, false },
    };
    for (const Case& c : cases) {
        LineStyle ls = LineStyle::solid(c.width_twips, Rgba { 0, 0, 0, 255 });
        ls.start_cap = ls.end_cap = CapStyle::None;
        Shape s;
        s.lines = { ls };
        s.edges.push_back(Edge::line_to(c.x0, c.y0, c.x1, c.y1, 0, 0, 1));
        Surface surf = draw(s);
        int solid = 0, partial = 0;
        for (int i = 0; i < 40; ++i) {
            const auto p = c.vertical ? pixel(surf, i, 20) : pixel(surf, 20, i);
            const unsigned red = px::channel(p, 0);
            solid += red == 0;
            partial += red != 0 && red != 255;
            if (c.row >= 0 && i == c.row) {
                EXPECT_EQ(red, 0u) << c.name;
            }
        }
        if (c.row >= 0) {
            EXPECT_EQ(solid, 1) << c.name;
            EXPECT_EQ(partial, 0) << c.name;
        } else {
            EXPECT_EQ(partial, 2) << c.name;
        }
    }
    // A diagonal hairline is left where it is: anti-aliased, about one
    // pixel of ink per row.
    LineStyle ls = LineStyle::solid(1, Rgba { 0, 0, 0, 255 });
    Shape s;
    s.lines = { ls };
    s.edges.push_back(Edge::line_to(100, 100, 700, 700, 0, 0, 1));
    Surface surf = draw(s);
    double ink = 0;
    int partial = 0;
    for (int x = 0; x < 60; ++x) {
        const unsigned red = px::channel(pixel(surf, x, 20), 0);
        ink += (255.0 - red) / 255.0;
        partial += red != 0 && red != 255;
    }
    EXPECT_NEAR(ink, std::sqrt(2.0), 0.2);
    EXPECT_GT(partial, 0);
}

// A translucent stroke that crosses itself is painted once, not twice.
TEST(Stroke, OverlapsPaintOnce)
{
    LineStyle ls = LineStyle::solid(100, Rgba { 0, 0, 0, 128 });
    Shape s;
    s.lines = { ls };
    s.edges.push_back(Edge::line_to(100, 400, 1100, 400, 0, 0, 1));
    s.edges.push_back(Edge::line_to(1100, 400, 600, 50, 0, 0, 1));
    s.edges.push_back(Edge::line_to(600, 50, 600, 750, 0, 0, 1));
    Surface surf = draw(s);
    // (30, 20) lies on both the horizontal and the vertical part.
    EXPECT_EQ(pixel(surf, 30, 20), pixel(surf, 10, 20));
    EXPECT_EQ(px::channel(pixel(surf, 10, 20), 0), 127);
}

// Consecutive edges join only when they meet; a gap starts a new capped stroke.
TEST(Stroke, DisjointEdgesGetCaps)
{
    LineStyle ls = LineStyle::solid(100, kInk);
    ls.start_cap = ls.end_cap = CapStyle::Square;
    ls.join = JoinStyle::Bevel;
    Shape joined, split;
    joined.lines = split.lines = { ls };
    joined.edges
        = { Edge::line_to(200, 400, 600, 400, 0, 0, 1), Edge::line_to(600, 400, 1000, 400, 0, 0, 1) };
    split.edges = { Edge::line_to(200, 400, 560, 400, 0, 0, 1), Edge::line_to(640, 400, 1000, 400, 0, 0, 1) };
    // Square caps of 2.5 px on each side of the 4 px gap close it.
    Surface a = draw(joined), b = draw(split);
    EXPECT_EQ(pixel(a, 30, 20), pixel(b, 30, 20));
    EXPECT_EQ(pixel(b, 30, 20), premultiply(kInk));
    // With no caps the gap shows.
    split.lines[0].start_cap = split.lines[0].end_cap = CapStyle::None;
    Surface c = draw(split);
    EXPECT_EQ(pixel(c, 30, 20), 0xFFFFFFFFu);
}

} // namespace
} // namespace zorvane::test

namespace zorvane::test {
namespace {

// Squared distance from p to the segment ab.
double distance2(Point a, Point b, Point p)
{
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0;
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

// A round-capped, round-joined stroke is every point within half the width
// of the path: point-sample that 16 x 16 per pixel against the densely
// sampled exact curve and compare.
TEST(Stroke, RoundStrokesMatchDistanceOracle)
{
    const double widths_px[] = { 1.0, 2.5, 7.0 };
    for (double w : widths_px) {
        Shape s = zigzag(LineStyle::solid(w * 20, Rgba { 0, 0, 0, 255 }));
        std::vector<Point> path;
        for (const Edge& e : s.edges) {
            for (int k = path.empty() ? 0 : 1; k <= 400; ++k) {
                double t = k / 400.0, mt = 1 - t;
                Point q = e.curved ? Point { mt * mt * e.x0 + 2 * mt * t * e.cx + t * t * e.x1,
                    mt * mt * e.y0 + 2 * mt * t * e.cy + t * t * e.y1 }
                                   : Point { e.x0 + (e.x1 - e.x0) * t, e.y0 + (e.y1 - e.y0) * t };
                path.push_back({ q.x / 20, q.y / 20 });
            }
        }
        Surface ours = draw(s);
        Surface expected = filled_surface(60, 40, Rgba { 255, 255, 255, 255 });
        std::vector<Point> near;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                // Only the path pieces within reach of this pixel matter.
                near.clear();
                const double reach = w / 2 + 1.5;
                for (std::size_t k = 0; k + 1 < path.size(); ++k) {
                    const Point &a = path[k], &b = path[k + 1];
                    if (std::min(a.x, b.x) > x + 1 + reach || std::max(a.x, b.x) < x - reach
                        || std::min(a.y, b.y) > y + 1 + reach || std::max(a.y, b.y) < y - reach)
                        continue;
                    near.push_back(a);
                    near.push_back(b);
                }
                int inside = 0;
                for (int j = 0; j < 16 && !near.empty(); ++j)
                    for (int i = 0; i < 16; ++i) {
                        Point q { x + (i + 0.5) / 16, y + (j + 0.5) / 16 };
                        bool hit = false;
                        for (std::size_t k = 0; k < near.size() && !hit; k += 2)
                            hit = distance2(near[k], near[k + 1], q) <= w * w / 4;
                        inside += hit;
                    }
                std::uint8_t v = std::uint8_t(255 - (inside * 255 + 128) / 256);
                px::store(expected.row(y) + 4 * x, px::pack(v, v, v, 255));
            }
        // Within 16 levels (1/16 of a pixel of edge position) everywhere.
        auto r = compare_images(
            ours, expected, ImageTolerance { 16, 0 }, "stroke_oracle_" + std::to_string(int(w * 10)));
        EXPECT_TRUE(r.ok) << r.message;
    }
}

} // namespace
} // namespace zorvane::test
