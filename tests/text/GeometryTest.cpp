// Glyph outlines as render shapes: the fill sides must give a glyph's inside
// whatever direction its contours run in.
#include "engine/text/TextGeometry.h"
#include "tests/text/TestFont.h"

#include <gtest/gtest.h>

namespace engine::text {
namespace {

// Winding of fill style 1 at a point, as the rasterizer counts it: every edge
// crossing the row to the left adds its direction for fill0 and subtracts it
// for fill1. Curves are flattened finely.
int winding_at(const render::Shape& shape, double px, double py)
{
    int w = 0;
    auto cross = [&](double x0, double y0, double x1, double y1, std::uint32_t f0, std::uint32_t f1) {
        if ((y0 > py) == (y1 > py)) return;
        const double x = x0 + (py - y0) * (x1 - x0) / (y1 - y0);
        if (x >= px) return;
        const int dir = y1 > y0 ? 1 : -1;
        w += dir * ((f0 == 1) - (f1 == 1));
    };
    for (const render::Edge& e : shape.edges) {
        if (!e.curved) {
            cross(e.x0, e.y0, e.x1, e.y1, e.fill0, e.fill1);
            continue;
        }
        double lx = e.x0, ly = e.y0;
        for (int i = 1; i <= 64; ++i) {
            const double t = i / 64.0, u = 1 - t;
            const double x = u * u * e.x0 + 2 * u * t * e.cx + t * t * e.x1;
            const double y = u * u * e.y0 + 2 * u * t * e.cy + t * t * e.y1;
            cross(lx, ly, x, y, e.fill0, e.fill1);
            lx = x, ly = y;
        }
    }
    return w;
}

void add_square(GlyphOutline& o, float x0, float y0, float x1, float y1, bool clockwise)
{
    o.move_to(x0, y0);
    if (clockwise) {
        o.line_to(x1, y0), o.line_to(x1, y1), o.line_to(x0, y1), o.line_to(x0, y0);
    } else {
        o.line_to(x0, y1), o.line_to(x1, y1), o.line_to(x1, y0), o.line_to(x0, y0);
    }
}

TEST(GlyphShape, HolesAndIslandsWhateverTheWinding)
{
    // An "o" with an island: outer 0..100, hole 20..80, island 40..60.
    for (int dirs = 0; dirs < 8; ++dirs) {
        GlyphOutline o;
        add_square(o, 0, 0, 100, 100, dirs & 1);
        add_square(o, 20, 20, 80, 80, dirs & 2);
        add_square(o, 40, 40, 60, 60, dirs & 4);
        const render::Shape s = glyph_shape(o, {255, 0, 0, 255});
        ASSERT_EQ(s.fills.size(), 1u);
        struct Probe {
            double x, y;
            bool filled;
        };
        const Probe probes[] = {{10, 50, true}, {30, 50, false}, {50, 50, true}, {-5, 50, false}, {90, 10, true}};
        for (const Probe& p : probes) {
            const int w = winding_at(s, p.x, p.y);
            EXPECT_EQ(std::abs(w), p.filled ? 1 : 0) << "directions " << dirs << " at " << p.x << "," << p.y;
        }
    }
}

TEST(GlyphShape, OpenContoursAreClosedAndCurvesKept)
{
    GlyphOutline o;
    o.move_to(0, 0);
    o.quad_to(50, -100, 100, 0);  // no closing edge back to (0, 0)
    const render::Shape s = glyph_shape(o, {0, 0, 0, 255});
    ASSERT_EQ(s.edges.size(), 2u);
    EXPECT_TRUE(s.edges[0].curved);
    EXPECT_FALSE(s.edges[1].curved);
    EXPECT_EQ(s.edges[1].x1, 0);
    EXPECT_EQ(std::abs(winding_at(s, 50, -20)), 1);
    EXPECT_EQ(winding_at(s, 50, 10), 0);
    // Nothing drawable: no edges.
    GlyphOutline degenerate;
    degenerate.move_to(5, 5);
    EXPECT_TRUE(glyph_shape(degenerate, {}).edges.empty());
}

TEST(GlyphShape, TextGeometryPlacesGlyphsAndUnderlines)
{
    auto font = testing::make_box_font();
    TextLayout layout;
    layout.fonts.push_back(font);
    const std::uint32_t a = *font->index_of(U'a');
    layout.glyphs.push_back({0, a, 100, 500, 0.5, {1, 2, 3, 255}, 0});
    layout.glyphs.push_back({0, a, 400, 500, 0.5, {1, 2, 3, 255}, 1});
    layout.underlines.push_back({100, 600, 520, 20, {1, 2, 3, 255}});
    const std::vector<TextDrawItem> items = text_geometry(layout);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].shape, items[1].shape);  // one shape for a repeated glyph
    EXPECT_EQ(items[1].matrix, (render::Matrix{0.5, 0, 0, 0.5, 400, 500}));
    EXPECT_EQ(items[0].shape->fills[0].color, (render::Rgba{1, 2, 3, 255}));
    // The glyph's box (0..448 wide, 700 high in EM units) lands at 400..624, 150..500 twips.
    const render::Point p = items[1].matrix.apply({224, -350});
    EXPECT_DOUBLE_EQ(p.x, 512);
    EXPECT_DOUBLE_EQ(p.y, 325);
    EXPECT_EQ(std::abs(winding_at(*items[1].shape, 224, -350)), 1);
    EXPECT_EQ(std::abs(winding_at(*items[2].shape, 300, 530)), 1);
    EXPECT_EQ(winding_at(*items[2].shape, 300, 545), 0);
}

}  // namespace
}  // namespace engine::text
