// Filters carried on display objects: the records' fixed-point fields as the
// renderer's parameters, the filtered object drawn through a layer at the
// player's zoom, and the dirty area grown by what the filters spread.
#include "tests/display/Fixture.h"

#include "engine/display/FilterMap.h"

#include <cmath>

namespace zorvane::test {
namespace {

namespace render = engine::render;

const fmt::Rgba kRed { 255, 0, 0, 255 }, kWhite { 255, 255, 255, 255 };
const Rgb kRedPx { 255, 0, 0 }, kWhitePx { 255, 255, 255 };

constexpr std::int32_t fx16(double v)
{
    return std::int32_t(v * 65536.0);
}

TEST(FilterRecords, FixedPointFieldsBecomeFilterParameters)
{
    // A drop shadow: 16.16 blur and distance, the angle in radians, 8.8
    // strength; a cleared CompositeSource hides the object.
    fmt::Filter shadow;
    shadow.type = fmt::FilterType::DropShadow;
    shadow.color = { 0x11, 0x22, 0x33, 51 };
    shadow.blur_x = fx16(5.5), shadow.blur_y = fx16(2);
    shadow.angle = fx16(std::acos(-1.0) / 2), shadow.distance = fx16(-3);
    shadow.strength = 384;
    shadow.passes = 3;
    shadow.inner = true, shadow.knockout = false, shadow.composite_source = false;
    const auto d = std::get<render::DropShadowFilter>(disp::to_render_filter(shadow));
    EXPECT_DOUBLE_EQ(d.blur_x, 5.5);
    EXPECT_DOUBLE_EQ(d.blur_y, 2);
    EXPECT_NEAR(d.angle, 90, 1e-3);
    EXPECT_DOUBLE_EQ(d.distance, -3);
    EXPECT_DOUBLE_EQ(d.strength, 1.5);
    EXPECT_EQ(d.quality, 3);
    EXPECT_EQ(d.color, 0x112233u);
    EXPECT_NEAR(d.alpha, 0.2, 1e-9);
    EXPECT_TRUE(d.inner);
    EXPECT_TRUE(d.hide_object);

    // A bevel's first colour is its highlight (a recorded frame shows the
    // first colour on the lit side); OnTop and InnerShadow pick the type.
    struct BevelCase {
        bool inner, on_top;
        render::BevelType type;
    };
    for (const BevelCase& c : { BevelCase { true, false, render::BevelType::Inner },
             BevelCase { false, false, render::BevelType::Outer },
             BevelCase { false, true, render::BevelType::Full } }) {
        fmt::Filter bevel;
        bevel.type = fmt::FilterType::Bevel;
        bevel.color = { 0xFF, 0, 0, 255 };
        bevel.highlight_color = { 0, 0, 0xFF, 128 };
        bevel.inner = c.inner, bevel.on_top = c.on_top, bevel.composite_source = true;
        const auto b = std::get<render::BevelFilter>(disp::to_render_filter(bevel));
        EXPECT_EQ(b.highlight_color, 0xFF0000u);
        EXPECT_EQ(b.shadow_color, 0x0000FFu);
        EXPECT_NEAR(b.shadow_alpha, 128 / 255.0, 1e-9);
        EXPECT_EQ(b.type, c.type) << "inner " << c.inner << " on_top " << c.on_top;
        EXPECT_FALSE(b.hide_object);
    }

    // Out-of-range values come out in the ranges the filter classes allow.
    fmt::Filter huge;
    huge.type = fmt::FilterType::Blur;
    huge.blur_x = fx16(30000), huge.blur_y = -fx16(4);
    huge.passes = 31;
    const auto blur = std::get<render::BlurFilter>(disp::to_render_filter(huge));
    EXPECT_LE(blur.blur_x, 255);
    EXPECT_GE(blur.blur_y, 0);
    EXPECT_LE(blur.quality, 15);

    // Gradient stops pair colours with ratios; a short ratio list cuts them.
    fmt::Filter glow;
    glow.type = fmt::FilterType::GradientGlow;
    glow.gradient_colors = { { 1, 2, 3, 255 }, { 4, 5, 6, 0 }, { 7, 8, 9, 255 } };
    glow.gradient_ratios = { 0, 200 };
    const auto g = std::get<render::GradientGlowFilter>(disp::to_render_filter(glow));
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[1].color, 0x040506u);
    EXPECT_EQ(g.stops[1].ratio, 200);
    EXPECT_DOUBLE_EQ(g.stops[1].alpha, 0);
}

fmt::Filter glow_record(double blur, bool composite_source = true)
{
    fmt::Filter f;
    f.type = fmt::FilterType::Glow;
    f.color = { 0, 0, 255, 255 };
    f.blur_x = f.blur_y = fx16(blur);
    f.strength = 256;
    f.passes = 1;
    f.composite_source = composite_source;
    return f;
}

fmt::PlaceObject filtered(uint16_t depth, std::optional<uint16_t> id, std::vector<fmt::Filter> filters)
{
    fmt::PlaceObject p;
    p.version = 3;
    p.depth = depth;
    p.character_id = id;
    p.move = !id;
    p.filters = std::move(filters);
    return p;
}

// Blue glow over the white stage.
bool blueish(const Rgb& c)
{
    return c.b >= 250 && c.r < 245 && c.g < 245;
}

// A red 10x10 px square at (15, 15) of a 40x40 stage with an outer glow.
fmt::Bytes glow_movie(double blur, bool composite_source)
{
    fmt::SwfBuilder b(8, 40, 40);
    b.background(kWhite);
    const uint16_t red = b.define_rect(rect_px(15, 15, 25, 25), kRed);
    b.place(filtered(1, red, { glow_record(blur, composite_source) })).show_frame();
    return b.build();
}

TEST(FilterDraw, GlowSpreadsAroundTheObjectAtThePlayersZoom)
{
    {
        // A blur of 8 is a box of 7: the glow reaches 3 px past the edge.
        TestPlayer p(glow_movie(8, true), {}, 40, 40);
        const auto& s = p.render();
        EXPECT_EQ(pixel(s, 20, 20), kRedPx);
        EXPECT_TRUE(blueish(pixel(s, 13, 20))) << pixel(s, 13, 20);
        EXPECT_TRUE(blueish(pixel(s, 20, 26))) << pixel(s, 20, 26);
        EXPECT_EQ(pixel(s, 10, 20), kWhitePx);
        EXPECT_EQ(pixel(s, 20, 30), kWhitePx);
    }
    {
        // At twice the size the blur is twice as wide in device pixels,
        // not the same number of them.
        TestPlayer p(glow_movie(8, true), {}, 80, 80);
        const auto& s = p.render();
        EXPECT_EQ(pixel(s, 40, 40), kRedPx);
        EXPECT_TRUE(blueish(pixel(s, 25, 40))) << pixel(s, 25, 40) << " 5 device px out";
        EXPECT_EQ(pixel(s, 18, 40), kWhitePx);
    }
    {
        // CompositeSource cleared: the glow alone, the square not drawn.
        TestPlayer p(glow_movie(8, false), {}, 40, 40);
        const auto& s = p.render();
        EXPECT_NE(pixel(s, 20, 20), kRedPx);
        EXPECT_TRUE(blueish(pixel(s, 13, 20))) << pixel(s, 13, 20);
    }
}

// A colour matrix that makes every pixel opaque green shows the area the
// filter works on: the pixels the object touched, one more column to the
// right and one more row below, and nothing else.
TEST(FilterDraw, FiltersWorkOnTheDrawnAreaAndOnePixelRightAndBelow)
{
    fmt::Filter fill;
    fill.type = fmt::FilterType::ColorMatrix;
    fill.color_matrix = {};
    fill.color_matrix[9] = 255; // green offset
    fill.color_matrix[19] = 255; // alpha offset
    fmt::SwfBuilder b(8, 40, 40);
    b.background(kWhite);
    const uint16_t red = b.define_rect(rect_px(10, 10, 20, 20), kRed);
    b.place(filtered(1, red, { fill })).show_frame();
    TestPlayer p(b.build(), {}, 40, 40);
    const auto& s = p.render();
    for (const auto& [x, y] : { std::pair { 10, 10 }, { 19, 19 }, { 20, 15 }, { 15, 20 }, { 20, 20 } })
        EXPECT_EQ(pixel(s, x, y), (Rgb { 0, 255, 0 })) << x << "," << y;
    for (const auto& [x, y] : { std::pair { 9, 15 }, { 15, 9 }, { 21, 15 }, { 15, 21 } })
        EXPECT_EQ(pixel(s, x, y), kWhitePx) << x << "," << y;
}

TEST(FilterDraw, ChangedFiltersRepaintTheFilteredAreaOnly)
{
    // Frame 2 widens the glow on the square; the rest of the 100x100 stage
    // (another square far away) stays as it was.
    fmt::SwfBuilder b(8, 100, 100);
    b.background(kWhite);
    const uint16_t red = b.define_rect(rect_px(10, 10, 20, 20), kRed);
    const uint16_t other = b.define_rect(rect_px(80, 80, 90, 90), kRed);
    b.place(filtered(1, red, { glow_record(4) })).place(2, other).show_frame();
    b.place(filtered(1, std::nullopt, { glow_record(16) })).show_frame();
    TestPlayer p(b.build(), {}, 100, 100);
    p.player.render().reset_dirty();
    p.next_frame();
    const auto& s = p.render();
    const render::IntRect d = s.dirty();
    // A blur of 16 is a box of 15: 7 px past each edge.
    EXPECT_LE(d.x0, 3);
    EXPECT_LE(d.y0, 3);
    EXPECT_GE(d.x1, 27);
    EXPECT_GE(d.y1, 27);
    EXPECT_LT(d.x1, 80) << "the far square was not touched";
    EXPECT_TRUE(blueish(pixel(s, 5, 15))) << pixel(s, 5, 15);
    EXPECT_EQ(pixel(s, 85, 85), kRedPx);
}

} // namespace
} // namespace zorvane::test
