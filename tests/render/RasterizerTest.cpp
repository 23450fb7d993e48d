// The compound rasterizer against the point-sampling oracle, the seam
// guarantee, fill rules, quality levels and hostile geometry.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "engine/render/Renderer.h"
#include "tests/common/ImageCompare.h"
#include "tests/render/Oracle.h"
#include "tests/render/TestShapes.h"

namespace zorvane::test {
namespace {

constexpr Rgba kBackground { 255, 255, 255, 255 };

// Random geometry of one kind, in twips, for a 48 x 48 px surface (960 twips).
enum class ShapeKind { Polygons, Curves, SelfIntersecting, SharedEdges, Tiny, Huge, Translucent };

Shape random_shape(ShapeKind kind, std::mt19937& rng)
{
    std::uniform_real_distribution<double> pos(-100, 1060);
    Shape s;
    const int styles = 3;
    for (int i = 0; i < styles; ++i) {
        std::uint8_t a = kind == ShapeKind::Translucent ? std::uint8_t(80 + 60 * i) : 255;
        s.fills.push_back(FillStyle::solid(
            Rgba { std::uint8_t(rng() & 255), std::uint8_t(rng() & 255), std::uint8_t(rng() & 255), a }));
    }
    auto pt = [&](double scale, double cx, double cy) {
        return Point { cx + (pos(rng) - 480) * scale, cy + (pos(rng) - 480) * scale };
    };
    if (kind == ShapeKind::SharedEdges) {
        // A fan of wedges around a centre: every inner edge has a fill on each side.
        Point c = pt(0.3, 480, 480);
        const int n = 5;
        std::vector<Point> rim;
        for (int i = 0; i < n; ++i) {
            double ang = 2 * M_PI * (i + std::uniform_real_distribution<double>(0.1, 0.9)(rng)) / n;
            double r = std::uniform_real_distribution<double>(250, 600)(rng);
            rim.push_back({ c.x + r * std::cos(ang), c.y + r * std::sin(ang) });
        }
        // Wedge i lies between spoke i and spoke i+1 (clockwise on screen).
        auto style = [&](int i) { return std::uint32_t(1 + ((i + n) % n) % styles); };
        for (int i = 0; i < n; ++i) {
            const Point &a = rim[i], &b = rim[(i + 1) % n];
            s.edges.push_back(
                Edge::line_to(float(c.x), float(c.y), float(a.x), float(a.y), style(i - 1), style(i)));
            Point ctl { (a.x + b.x) / 2 + (pos(rng) - 480) * 0.2, (a.y + b.y) / 2 + (pos(rng) - 480) * 0.2 };
            s.edges.push_back(Edge::curve_to(
                float(a.x), float(a.y), float(ctl.x), float(ctl.y), float(b.x), float(b.y), 0, style(i)));
        }
        return s;
    }
    const int loops = kind == ShapeKind::Tiny ? 6 : 3;
    // One style for all loops: overlaps within a style follow the even-odd
    // rule exactly, while overlaps of different styles (malformed shapes) are
    // only resolved per pixel, which no point sampler reproduces.
    const std::uint32_t style = 1 + rng() % styles;
    for (int l = 0; l < loops; ++l) {
        double scale = kind == ShapeKind::Tiny ? 0.01 : kind == ShapeKind::Huge ? 400.0 : 0.8;
        Point centre = kind == ShapeKind::Tiny ? pt(0.9, 480, 480) : Point { 480, 480 };
        if (kind == ShapeKind::Huge) centre = pt(0.2, 480, 480);
        const int n = kind == ShapeKind::SelfIntersecting ? 7 : 4 + int(rng() % 4);
        std::vector<Point> p;
        if (kind == ShapeKind::SelfIntersecting || kind == ShapeKind::Huge || kind == ShapeKind::Tiny) {
            for (int i = 0; i < n; ++i)
                p.push_back(pt(scale, centre.x, centre.y));
        } else {
            // Star-shaped (simple) loops in clockwise order.
            double r0 = std::uniform_real_distribution<double>(120, 420)(rng);
            Point c = pt(0.5, 480, 480);
            for (int i = 0; i < n; ++i) {
                double ang = 2 * M_PI * (i + std::uniform_real_distribution<double>(0, 0.8)(rng)) / n;
                double r = r0 * std::uniform_real_distribution<double>(0.5, 1.0)(rng);
                p.push_back({ c.x + r * std::cos(ang), c.y + r * std::sin(ang) });
            }
        }
        bool curves
            = kind == ShapeKind::Curves || kind == ShapeKind::Huge || kind == ShapeKind::SelfIntersecting;
        for (int i = 0; i < n; ++i) {
            const Point &a = p[i], &b = p[(i + 1) % n];
            if (curves && (rng() & 1)) {
                Point ctl = pt(scale, (a.x + b.x) / 2, (a.y + b.y) / 2);
                s.edges.push_back(Edge::curve_to(
                    float(a.x), float(a.y), float(ctl.x), float(ctl.y), float(b.x), float(b.y), 0, style));
            } else {
                s.edges.push_back(Edge::line_to(float(a.x), float(a.y), float(b.x), float(b.y), 0, style));
            }
        }
    }
    return s;
}

struct OracleCase {
    const char* name;
    ShapeKind kind;
};

// Exact-area accumulation averages a style's winding over the pixel before
// the even-odd fold, so where one style's winding varies by two or more
// inside one pixel (its own edges crossing, or running within a pixel of each
// other) it cannot agree with point sampling; the oracle marks those pixels
// and they are left out.
// Exact-area coverage and 16x16 point sampling differ by up to about one
// sample row along an edge (1/16 of a pixel, 16 levels) plus flattening; the
// tolerance below is what the rasterizer must meet everywhere except a
// handful of pixels at vertices where many edges meet inside one pixel.
constexpr ImageTolerance kOracleTolerance { 12, 3 };

TEST(RasterizerOracle, RandomShapesMatchPointSampling)
{
    const OracleCase cases[] = {
        { "polygons", ShapeKind::Polygons },
        { "curves", ShapeKind::Curves },
        { "self_intersecting", ShapeKind::SelfIntersecting },
        { "shared_edges", ShapeKind::SharedEdges },
        { "tiny", ShapeKind::Tiny },
        { "huge", ShapeKind::Huge },
        { "translucent", ShapeKind::Translucent },
    };
    for (const OracleCase& c : cases) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            std::mt19937 rng(seed * 7919u + unsigned(c.kind));
            Shape shape = random_shape(c.kind, rng);
            Matrix m = Matrix::twips_to_pixels();
            if (seed % 3 == 0)
                m = Matrix::translate(24, 24) * Matrix::rotate(0.3 * seed) * Matrix::translate(-24, -24) * m;
            Surface ours = filled_surface(48, 48, kBackground);
            Surface reference = ours;
            Renderer r(ours);
            r.draw_shape(shape, m);
            std::vector<std::uint8_t> ambiguous;
            oracle_draw(reference, shape, m, 16, &ambiguous);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                    if (ambiguous[std::size_t(y) * 48 + std::size_t(x)])
                        px::store(ours.row(y) + 4 * x, pixel(reference, x, y));
            auto result = compare_images(ours, reference, kOracleTolerance,
                std::string("oracle_") + c.name + "_" + std::to_string(seed));
            EXPECT_TRUE(result.ok) << result.message;
        }
    }
}

// Two fills of one paint meeting along a curve: no pixel inside the square
// may show any of the background, and the split square looks exactly like
// the same square drawn whole. Solid, gradient and bitmap paints (the last
// two go through the general mixing of several paints in one pixel).
TEST(Rasterizer, SharedCurvedEdgeLeavesNoSeam)
{
    FillStyle solid = FillStyle::solid(Rgba { 0, 0, 0, 255 });
    FillStyle gradient;
    gradient.kind = FillKind::Gradient;
    gradient.gradient.kind = GradientKind::Radial;
    gradient.gradient.stops = { { 0, Rgba { 0, 0, 0, 255 } }, { 255, Rgba { 40, 0, 90, 255 } } };
    gradient.matrix = Matrix::translate(640, 640) * Matrix::scale(0.03, 0.03);
    FillStyle bitmap;
    bitmap.kind = FillKind::Bitmap;
    bitmap.bitmap = checker_bitmap(4, 4);
    bitmap.matrix = Matrix::rotate(0.3) * Matrix::scale(90, 90);
    const FillStyle paints[] = { solid, gradient, bitmap };
    const Matrix matrices[] = {
        Matrix::twips_to_pixels(),
        Matrix::translate(32, 32) * Matrix::rotate(0.7) * Matrix::translate(-32, -32)
            * Matrix::twips_to_pixels(),
        Matrix::translate(0.37, 0.61) * Matrix::scale(0.0371, 0.0533),
    };
    const float a = 160, b = 1120;
    for (const FillStyle& paint : paints) {
        for (const Matrix& m : matrices) {
            Shape split;
            split.fills = { paint, paint };
            // Diagonal curve from top-left to bottom-right: style 1 above-right, style 2 below-left.
            split.edges.push_back(Edge::curve_to(a, a, 1000, 300, b, b, 2, 1));
            split.edges.push_back(Edge::line_to(a, a, b, a, 0, 1));
            split.edges.push_back(Edge::line_to(b, a, b, b, 0, 1));
            split.edges.push_back(Edge::line_to(b, b, a, b, 0, 2));
            split.edges.push_back(Edge::line_to(a, b, a, a, 0, 2));
            Shape whole;
            whole.fills = { paint };
            add_rect(whole, a, a, b, b, 1);
            Surface surf = filled_surface(64, 64, Rgba { 255, 255, 255, 255 });
            Surface ref = surf;
            Renderer(surf).draw_shape(split, m);
            Renderer(ref).draw_shape(whole, m);
            // Every pixel whose whole square lies inside the transformed square.
            Matrix inv;
            ASSERT_TRUE(m.invert(inv));
            int inside = 0;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    bool all_in = true;
                    for (int k = 0; k < 4; ++k) {
                        Point p = inv.apply({ x + double(k & 1), y + double(k >> 1) });
                        all_in &= p.x > a && p.x < b && p.y > a && p.y < b;
                    }
                    if (!all_in) continue;
                    ++inside;
                    for (int c = 0; c < 3; ++c)
                        // Each style's coverage is rounded to 1/256 on its own and
                        // paints step across a run in fixed point, so a shared
                        // pixel may differ by a level or two; a seam would be
                        // tens of levels.
                        ASSERT_NEAR(px::channel(pixel(surf, x, y), c), px::channel(pixel(ref, x, y), c), 2)
                            << "seam at " << x << "," << y << " paint " << int(paint.kind) << " channel "
                            << c;
                }
            }
            EXPECT_GT(inside, 500);
        }
    }
}

TEST(Rasterizer, FillRules)
{
    struct Case {
        const char* name;
        bool pixel_filled_at_centre;
        Shape shape;
    };
    const Rgba red { 255, 0, 0, 255 };
    std::vector<Case> cases;
    {
        // The same loop twice (drawing-API style, fill0 only): even-odd leaves it empty.
        Shape s;
        s.fills = { FillStyle::solid(red) };
        add_polygon(s, { { 0, 0 }, { 400, 0 }, { 400, 400 }, { 0, 400 } }, 0, 1);
        add_polygon(s, { { 0, 0 }, { 400, 0 }, { 400, 400 }, { 0, 400 } }, 0, 1);
        cases.push_back({ "doubled_loop_is_hole", false, s });
    }
    {
        // A square inside a square, same direction, same style: the inner one is a hole.
        Shape s;
        s.fills = { FillStyle::solid(red) };
        add_polygon(s, { { 0, 0 }, { 400, 0 }, { 400, 400 }, { 0, 400 } }, 1);
        add_polygon(s, { { 100, 100 }, { 300, 100 }, { 300, 300 }, { 100, 300 } }, 1);
        cases.push_back({ "nested_same_direction_is_hole", false, s });
    }
    {
        // Counter-clockwise with the style on the left is the same fill as clockwise on the right.
        Shape s;
        s.fills = { FillStyle::solid(red) };
        add_polygon(s, { { 0, 0 }, { 0, 400 }, { 400, 400 }, { 400, 0 } }, 0, 1);
        cases.push_back({ "left_fill_ccw", true, s });
    }
    {
        // Overlapping squares of two styles: the higher index covers the lower.
        Shape s;
        s.fills = { FillStyle::solid(Rgba { 0, 0, 255, 255 }), FillStyle::solid(red) };
        add_polygon(s, { { 0, 0 }, { 300, 0 }, { 300, 300 }, { 0, 300 } }, 2);
        add_polygon(s, { { 100, 100 }, { 400, 100 }, { 400, 400 }, { 100, 400 } }, 1);
        cases.push_back({ "higher_style_covers_lower", true, s });
    }
    {
        // Style indexes past the style list are ignored rather than read.
        Shape s;
        s.fills = { FillStyle::solid(red) };
        add_polygon(s, { { 0, 0 }, { 400, 0 }, { 400, 400 }, { 0, 400 } }, 7);
        cases.push_back({ "unknown_style_ignored", false, s });
    }
    for (const Case& c : cases) {
        Surface surf = filled_surface(20, 20, kBackground);
        Renderer r(surf);
        r.draw_shape(c.shape, Matrix::twips_to_pixels());
        bool filled = pixel(surf, 10, 10) == premultiply(red);
        EXPECT_EQ(filled, c.pixel_filled_at_centre) << c.name;
        if (c.pixel_filled_at_centre) {
            EXPECT_EQ(pixel(surf, 10, 10), premultiply(red)) << c.name;
        } else {
            EXPECT_EQ(pixel(surf, 10, 10), premultiply(kBackground)) << c.name;
        }
    }
}

TEST(Rasterizer, LowQualityHasNoPartialPixels)
{
    std::mt19937 rng(5);
    Shape shape = random_shape(ShapeKind::Curves, rng);
    Surface surf = filled_surface(48, 48, kBackground);
    Renderer r(surf);
    r.set_quality(Quality::Low);
    r.draw_shape(shape, Matrix::twips_to_pixels());
    std::vector<std::uint32_t> allowed { premultiply(kBackground) };
    for (const auto& f : shape.fills)
        allowed.push_back(premultiply(f.color));
    int painted = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            std::uint32_t p = pixel(surf, x, y);
            ASSERT_NE(std::find(allowed.begin(), allowed.end(), p), allowed.end()) << x << "," << y;
            painted += p != allowed[0];
        }
    EXPECT_GT(painted, 50);
}

// Low quality decides each pixel by its centre alone (as the runtime does,
// so that edges land on the same pixels): random shapes match the oracle
// with one sample per pixel, up to pixels whose centre lies within the
// vertex rounding of an edge. (Mostly straight edges: Low flattens curves
// coarsely, so their pixels follow the chords, not the curve.)
TEST(Rasterizer, LowQualitySamplesPixelCentres)
{
    const OracleCase cases[] = {
        { "polygons", ShapeKind::Polygons },
        { "tiny", ShapeKind::Tiny },
        { "huge", ShapeKind::Huge },
    };
    for (const OracleCase& c : cases) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::mt19937 rng(seed * 104729u + unsigned(c.kind));
            Shape shape = random_shape(c.kind, rng);
            Matrix m = Matrix::twips_to_pixels();
            if (seed % 2 == 0)
                m = Matrix::translate(24, 24) * Matrix::rotate(0.4 * seed) * Matrix::translate(-24, -24) * m;
            Surface ours = filled_surface(48, 48, kBackground);
            Surface reference = ours;
            Renderer r(ours);
            r.set_quality(Quality::Low);
            r.draw_shape(shape, m);
            oracle_draw(reference, shape, m, 1);
            auto result = compare_images(
                ours, reference, { 0, 2 }, std::string("low_centres_") + c.name + "_" + std::to_string(seed));
            EXPECT_TRUE(result.ok) << result.message;
        }
    }
    // Edges a hair either side of a pixel centre: a square from 2.49 to
    // 5.51 px covers pixels 2..5; one from 2.51 to 5.49 covers 3..4.
    struct Edge {
        double lo, hi;
        int first, last;
    };
    for (const Edge& e : { Edge { 2.49, 5.51, 2, 5 }, Edge { 2.51, 5.49, 3, 4 } }) {
        Surface s = filled_surface(8, 8, kBackground);
        Renderer r(s);
        r.set_quality(Quality::Low);
        r.draw_shape(solid_rect_shape(e.lo * 20, e.lo * 20, e.hi * 20, e.hi * 20, Rgba { 0, 0, 0, 255 }),
            Matrix::twips_to_pixels());
        for (int i = 0; i < 8; ++i) {
            const bool inside = i >= e.first && i <= e.last;
            EXPECT_EQ(pixel(s, i, 4) == premultiply(Rgba { 0, 0, 0, 255 }), inside)
                << "x " << i << " lo " << e.lo;
            EXPECT_EQ(pixel(s, 4, i) == premultiply(Rgba { 0, 0, 0, 255 }), inside)
                << "y " << i << " lo " << e.lo;
        }
    }
    // A sliver a tenth of a pixel wide over the centres of column 2 draws
    // that column whole; one beside the centres draws nothing.
    for (const double x0 : { 2.45, 2.6 }) {
        Surface s = filled_surface(8, 8, kBackground);
        Renderer r(s);
        r.set_quality(Quality::Low);
        r.draw_shape(solid_rect_shape(x0 * 20, 20, (x0 + 0.1) * 20, 140, Rgba { 0, 0, 0, 255 }),
            Matrix::twips_to_pixels());
        for (int y = 1; y < 7; ++y)
            EXPECT_EQ(pixel(s, 2, y) == premultiply(Rgba { 0, 0, 0, 255 }), x0 < 2.5)
                << "x0 " << x0 << " y " << y;
    }
}

// Drawing reports what it changed, and a shape that misses the surface changes nothing.
TEST(Rasterizer, DirtyAreaCoversWhatChanged)
{
    Surface surf = filled_surface(40, 30, kBackground);
    surf.reset_dirty();
    Renderer r(surf);
    r.draw_shape(solid_rect_shape(100, 120, 300, 260, Rgba { 0, 0, 255, 255 }), Matrix::twips_to_pixels());
    IntRect d = surf.dirty();
    EXPECT_LE(d.x0, 5);
    EXPECT_LE(d.y0, 6);
    EXPECT_GE(d.x1, 15);
    EXPECT_GE(d.y1, 13);
    EXPECT_LE(d.y1, 14); // rows below the shape are not reported
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = x >= d.x0 && x < d.x1 && y >= d.y0 && y < d.y1;
            if (!inside) {
                ASSERT_EQ(pixel(surf, x, y), premultiply(kBackground)) << x << "," << y;
            }
        }
    surf.reset_dirty();
    r.draw_shape(
        solid_rect_shape(-900, -900, -200, -100, Rgba { 0, 0, 255, 255 }), Matrix::twips_to_pixels());
    EXPECT_TRUE(surf.dirty().empty());
}

// Hostile geometry: nothing crashes, nothing hangs, nothing is written
// outside the surface, and what should not draw leaves the surface alone.
TEST(Rasterizer, HostileInput)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const Rgba ink { 10, 20, 30, 255 };
    struct Case {
        const char* name;
        Shape shape;
        Matrix matrix;
        bool may_draw;
    };
    std::vector<Case> cases;
    Matrix px = Matrix::twips_to_pixels();
    cases.push_back({ "far_outside", solid_rect_shape(-4e8, -4e8, -3e8, 3e8, ink), px, false });
    cases.push_back({ "far_right_and_below", solid_rect_shape(3e8, 3e8, 4e8, 4e8, ink), px, false });
    cases.push_back({ "covering_far_beyond", solid_rect_shape(-4e8, -4e8, 4e8, 4e8, ink), px, true });
    cases.push_back(
        { "nan_matrix", solid_rect_shape(0, 0, 200, 200, ink), Matrix { nan, 0, 0, 1, 0, 0 }, false });
    cases.push_back(
        { "inf_matrix", solid_rect_shape(0, 0, 200, 200, ink), Matrix { 1, 0, 0, 1, inf, 0 }, false });
    cases.push_back(
        { "huge_scale", solid_rect_shape(0, 0, 200, 200, ink), Matrix::scale(1e300, 1e300), true });
    cases.push_back(
        { "singular_matrix", solid_rect_shape(0, 0, 200, 200, ink), Matrix { 0, 0, 0, 0, 5, 5 }, false });
    {
        Shape s = solid_rect_shape(0, 0, 200, 200, ink);
        s.edges.push_back(Edge::line_to(fnan, 0, 100, finf, 0, 1));
        s.edges.push_back(Edge::curve_to(0, fnan, finf, 0, 5, 5, 1, 0));
        cases.push_back({ "nan_and_inf_coordinates", s, px, true });
    }
    {
        Shape s;
        s.fills = { FillStyle::solid(ink) };
        add_polygon(s, { { 10, 10 }, { 300, 10 }, { 10, 10 } }, 1); // back and forth
        add_polygon(s, { { 50, 50 }, { 50, 50 }, { 50, 50 } }, 1); // a point
        add_polygon(s, { { 0, 100 }, { 200, 100 }, { 400, 100 } }, 1); // collinear
        cases.push_back({ "zero_area", s, px, false });
    }
    {
        Shape s;
        s.lines = { LineStyle::solid(0, ink), LineStyle::solid(-5, ink), LineStyle::solid(nan, ink) };
        s.edges.push_back(Edge::line_to(20, 20, 300, 300, 0, 0, 1));
        s.edges.push_back(Edge::line_to(20, 300, 300, 20, 0, 0, 2));
        s.edges.push_back(Edge::curve_to(20, 20, 300, 20, 300, 300, 0, 0, 3));
        s.edges.push_back(Edge::line_to(100, 100, 100, 100, 0, 0, 1));
        cases.push_back({ "zero_and_bad_width_lines", s, px, true });
    }
    {
        Shape s;
        s.lines = { LineStyle::solid(40, ink) };
        s.edges.push_back(Edge::curve_to(-1e9f, 5e8f, 2e9f, -3e9f, 1e9f, 1e9f, 0, 0, 1));
        cases.push_back({ "huge_stroke", s, px, true });
    }
    for (const Case& c : cases) {
        Surface surf = filled_surface(32, 24, kBackground);
        surf.reset_dirty();
        Renderer r(surf);
        r.draw_shape(c.shape, c.matrix);
        IntRect d = surf.dirty();
        EXPECT_EQ(d.intersected(surf.bounds()), d) << c.name;
        if (!c.may_draw) {
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(pixel(surf, x, y), premultiply(kBackground))
                        << c.name << " at " << x << "," << y;
        }
    }
}

// A million edges (tiny random triangles and long slivers) draw in bounded
// time; the guard is CTest's timeout, this only has to finish.
TEST(Rasterizer, MillionEdges)
{
    Shape s;
    s.fills = { FillStyle::solid(Rgba { 0, 128, 0, 255 }), FillStyle::solid(Rgba { 0, 0, 128, 128 }) };
    s.lines = { LineStyle::solid(20, Rgba { 200, 0, 0, 255 }) };
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-2000, 8000);
    s.edges.reserve(1000000);
    while (s.edges.size() < 999000) {
        float x = d(rng), y = d(rng);
        std::uint32_t st = 1 + (rng() & 1);
        s.edges.push_back(Edge::line_to(x, y, x + 30, y + 7, 0, st));
        s.edges.push_back(Edge::line_to(x + 30, y + 7, x + 3, y + 40, 0, st));
        s.edges.push_back(Edge::line_to(x + 3, y + 40, x, y, 0, st));
    }
    for (int i = 0; i < 1000; ++i)
        s.edges.push_back(Edge::line_to(d(rng), d(rng), d(rng), d(rng), 0, 0, 1));
    Surface surf = filled_surface(320, 240, kBackground);
    Renderer r(surf);
    r.draw_shape(s, Matrix::twips_to_pixels());
    EXPECT_EQ(surf.dirty(), surf.bounds());
}

} // namespace
} // namespace zorvane::test
