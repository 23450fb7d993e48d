// The drawing API's content as the display side keeps it: bounds with curves
// and strokes, open fills closed, even-odd holes, later fills above earlier
// strokes, and the cached geometry.
#include "engine/display/Drawing.h"
#include "engine/display/HitTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zorvane::test {
namespace {

namespace disp = engine::display;
namespace render = engine::render;

render::FillStyle red() { return render::FillStyle::solid({ 255, 0, 0, 255 }); }

void square(disp::Drawing& d, double x0, double y0, double x1, double y1)
{
    d.move_to(x0, y0);
    d.line_to(x1, y0);
    d.line_to(x1, y1);
    d.line_to(x0, y1);
    d.line_to(x0, y0);
}

TEST(Drawing, BoundsFollowCurvesAndStrokes)
{
    disp::Drawing d;
    d.begin_fill(red());
    d.move_to(0, 0);
    // The curve's far point is halfway to its control point.
    d.curve_to(100, 200, 200, 0);
    d.end_fill();
    EXPECT_DOUBLE_EQ(d.bounds().y1, 100);
    EXPECT_DOUBLE_EQ(d.bounds().x1, 200);
    EXPECT_DOUBLE_EQ(d.fill_bounds().y1, 100);

    // A 40-twip stroke widens the box by its width; a hairline by nothing.
    d.line_style(render::LineStyle::solid(40, { 0, 0, 0, 255 }));
    d.move_to(300, 0);
    d.line_to(300, 50);
    EXPECT_DOUBLE_EQ(d.bounds().x1, 340);
    EXPECT_DOUBLE_EQ(d.bounds().y0, -40);
    EXPECT_DOUBLE_EQ(d.fill_bounds().x1, 200) << "strokes are not fill";
    d.line_style(render::LineStyle::solid(0, { 0, 0, 0, 255 }));
    d.line_to(500, 50);
    EXPECT_DOUBLE_EQ(d.bounds().x1, 500);

    // Moves alone and non-finite points add nothing.
    disp::Drawing e;
    e.move_to(10, 10);
    e.line_to(std::numeric_limits<double>::quiet_NaN(), 5);
    e.line_to(20, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(e.empty());
    EXPECT_TRUE(e.bounds().empty);
}

TEST(Drawing, FillsCloseThemselvesAndHoleEvenOdd)
{
    disp::Drawing d;
    d.begin_fill(red());
    square(d, 0, 0, 300, 300);
    square(d, 100, 100, 200, 200); // inside the first: a hole
    // A second sub-path left open: it is closed back to (400, 0).
    d.move_to(400, 0);
    d.line_to(600, 0);
    d.line_to(600, 200);
    auto g = d.geometry();
    ASSERT_TRUE(g);
    struct Case {
        double x, y;
        bool inside;
    };
    const Case cases[] = { { 50, 50, true }, { 150, 150, false }, { 580, 100, true }, { 420, 100, false } };
    for (const Case& c : cases)
        EXPECT_EQ(disp::geometry_contains(*g, c.x, c.y), c.inside) << c.x << "," << c.y;
    // Showing the open fill closed does not close it: drawing goes on.
    d.line_to(400, 200);
    EXPECT_TRUE(disp::geometry_contains(*d.geometry(), 420, 100));
}

TEST(Drawing, EachFillIsALayerAboveTheStrokesBeforeIt)
{
    disp::Drawing d;
    d.line_style(render::LineStyle::solid(20, { 0, 0, 255, 255 }));
    d.begin_fill(red());
    square(d, 0, 0, 100, 100);
    d.end_fill();
    d.begin_fill(render::FillStyle::solid({ 0, 255, 0, 255 }));
    square(d, 50, 50, 150, 150);
    d.end_fill();
    auto g = d.geometry();
    ASSERT_EQ(g->layers.size(), 2u);
    for (const render::Shape& layer : g->layers) {
        EXPECT_EQ(layer.fills.size(), 1u);
        ASSERT_EQ(layer.lines.size(), 1u) << "each layer strokes its own outline";
        for (const render::Edge& e : layer.edges)
            EXPECT_EQ(e.fill1, 1u);
    }
    EXPECT_EQ(g->layers[1].fills[0].color.g, 255);
}

TEST(Drawing, GeometryIsCachedUntilTheNextChange)
{
    disp::Drawing d;
    d.begin_fill(red());
    square(d, 0, 0, 100, 100);
    auto first = d.geometry();
    EXPECT_EQ(first, d.geometry());
    d.line_to(50, 200);
    auto second = d.geometry();
    EXPECT_NE(first, second);
    d.clear();
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(d.bounds().empty);
    EXPECT_TRUE(d.geometry()->layers.empty());
    // After clear the pen is back at the origin and no style is left.
    d.line_to(100, 100);
    EXPECT_TRUE(d.empty());
}

TEST(Drawing, LineFillNeedsAStrokeStyle)
{
    disp::Drawing d;
    render::FillStyle gradient;
    gradient.kind = render::FillKind::Gradient;
    d.line_fill(gradient);
    d.line_to(100, 0);
    EXPECT_TRUE(d.empty()) << "no stroke style: nothing drawn";
    d.line_style(render::LineStyle::solid(20, { 0, 0, 0, 255 }));
    d.line_fill(gradient);
    d.line_to(100, 100);
    auto g = d.geometry();
    ASSERT_EQ(g->layers.size(), 1u);
    ASSERT_EQ(g->layers[0].lines.size(), 1u);
    EXPECT_TRUE(g->layers[0].lines[0].has_fill);
    EXPECT_EQ(g->layers[0].lines[0].fill.kind, render::FillKind::Gradient);
}

} // namespace
} // namespace zorvane::test
