// Glyph outlines as render shapes: the fill sides must give a glyph's inside
// whatever direction its contours run in.
#include "engine/render/Renderer.h"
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
        const render::Shape s = glyph_shape(o, { 255, 0, 0, 255 });
        ASSERT_EQ(s.fills.size(), 1u);
        struct Probe {
            double x, y;
            bool filled;
        };
        const Probe probes[]
            = { { 10, 50, true }, { 30, 50, false }, { 50, 50, true }, { -5, 50, false }, { 90, 10, true } };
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
    o.quad_to(50, -100, 100, 0); // no closing edge back to (0, 0)
    const render::Shape s = glyph_shape(o, { 0, 0, 0, 255 });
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
    layout.glyphs.push_back({ 0, a, 100, 500, 0.5, { 1, 2, 3, 255 }, 0 });
    layout.glyphs.push_back({ 0, a, 400, 500, 0.5, { 1, 2, 3, 255 }, 1 });
    layout.underlines.push_back({ 100, 600, 520, 20, { 1, 2, 3, 255 } });
    const std::vector<TextDrawItem> items = text_geometry(layout);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].shape, items[1].shape); // one shape for a repeated glyph
    EXPECT_EQ(items[1].matrix, (render::Matrix { 0.5, 0, 0, 0.5, 400, 500 }));
    EXPECT_EQ(items[0].shape->fills[0].color, (render::Rgba { 1, 2, 3, 255 }));
    // The glyph's box (0..448 wide, 700 high in EM units) lands at 400..624, 150..500 twips.
    const render::Point p = items[1].matrix.apply({ 224, -350 });
    EXPECT_DOUBLE_EQ(p.x, 512);
    EXPECT_DOUBLE_EQ(p.y, 325);
    EXPECT_EQ(std::abs(winding_at(*items[1].shape, 224, -350)), 1);
    EXPECT_EQ(std::abs(winding_at(*items[2].shape, 300, 530)), 1);
    EXPECT_EQ(winding_at(*items[2].shape, 300, 545), 0);
}

// End to end: a pixel font on a 128-unit grid, set at 8 px, draws whole
// pixels where its outline says, in the field's colour.
TEST(GlyphShape, PixelFontDrawsCrispPixels)
{
    auto font = std::make_shared<Font>("pixel");
    font->set_metrics(1280, 256, 512);
    Glyph bar; // one pixel wide, 7 high, advance 2 px
    bar.code = U'I';
    bar.advance = 256;
    bar.outline.move_to(0, 0);
    bar.outline.line_to(0, -896);
    bar.outline.line_to(128, -896);
    bar.outline.line_to(128, 0);
    bar.outline.line_to(0, 0);
    font->add_glyph(bar);
    Glyph dot; // a hollow 3x3 ring with a pixel hole in the middle
    dot.code = U'o';
    dot.advance = 512;
    dot.outline.move_to(0, 0), dot.outline.line_to(384, 0), dot.outline.line_to(384, -384);
    dot.outline.line_to(0, -384), dot.outline.line_to(0, 0);
    dot.outline.move_to(128, -128), dot.outline.line_to(256, -128), dot.outline.line_to(256, -256);
    dot.outline.line_to(128, -256), dot.outline.line_to(128, -128);
    font->add_glyph(dot);

    TextFormat f;
    f.font = "pixel";
    f.size_twips = 160;
    f.color = 0xCC0000;
    LayoutOptions o;
    o.bounds = { 0, 0, 400, 400 };
    o.resolve = [&](const TextFormat&) -> FontPtr { return font; };
    const TextLayout layout = layout_text(StyledText::plain(U"Io", f), o);
    // Gutter 2 px, ascent 1280/1024 * 8 px = 10 px: the baseline is at y = 12 px.
    render::Surface surface(12, 16);
    render::Renderer renderer(surface);
    renderer.begin_frame({ 0, 0, 0, 0 });
    for (const TextDrawItem& item : text_geometry(layout))
        renderer.draw_shape(*item.shape, render::Matrix::twips_to_pixels() * item.matrix);

    auto alpha = [&](int x, int y) { return surface.row(y)[x * 4 + 3]; };
    std::string picture;
    for (int y = 3; y < 13; ++y) {
        for (int x = 0; x < 9; ++x)
            picture += alpha(x, y) == 255 ? '#' : alpha(x, y) == 0 ? '.' : '?';
        picture += '\n';
    }
    EXPECT_EQ(picture,
        ".........\n"
        ".........\n"
        "..#......\n" // y = 5: the bar's top, 7 px above the baseline
        "..#......\n"
        "..#......\n"
        "..#......\n"
        "..#.###..\n" // the ring starts 2 px after the bar
        "..#.#.#..\n"
        "..#.###..\n" // y = 11: the last row above the baseline
        ".........\n");
    EXPECT_EQ(surface.row(8)[2 * 4 + 0], 0xCC);
    EXPECT_EQ(surface.row(8)[2 * 4 + 1], 0);
}

TEST(GlyphShape, OutlinesFromShapeEdges)
{
    using render::Edge;
    // A square drawn as two separate pieces, a curve, and a NaN edge to drop.
    const std::vector<Edge> edges = {
        Edge::line_to(0, 0, 10, 0, 0, 1),
        Edge::line_to(10, 0, 10, 10, 0, 1),
        Edge::line_to(0, 10, 0, 0, 0, 1), // does not start where the last ended
        Edge::line_to(NAN, 0, 1, 1, 0, 1),
        Edge::curve_to(0, 0, 5, -5, 10, 0, 1, 0),
    };
    const GlyphOutline o = outline_from_edges(edges);
    using Op = PathSegment::Op;
    // The curve continues from (0, 0), where the second contour ended.
    const Op ops[] = { Op::Move, Op::Line, Op::Line, Op::Move, Op::Line, Op::Quad };
    ASSERT_EQ(o.segments.size(), std::size(ops));
    for (std::size_t i = 0; i < std::size(ops); ++i)
        EXPECT_EQ(o.segments[i].op, ops[i]) << i;
    EXPECT_EQ(o.segments[3], (PathSegment { Op::Move, 0, 0, 0, 10 }));
    EXPECT_EQ(o.segments[5], (PathSegment { Op::Quad, 5, -5, 10, 0 }));
}

} // namespace
} // namespace engine::text
