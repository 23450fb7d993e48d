// Masks, layers (group alpha, effects) and the blend modes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/Composite.h"
#include "engine/render/Renderer.h"
#include "tests/render/TestShapes.h"

namespace zorvane::test {
namespace {

const Matrix kPx = Matrix::twips_to_pixels();

Shape circle(double cx, double cy, double r, Rgba c)
{
    Shape s;
    s.fills = { FillStyle::solid(c) };
    const int n = 8;
    for (int i = 0; i < n; ++i) {
        double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n, am = (a0 + a1) / 2;
        double rc = r / std::cos(M_PI / n);
        s.edges.push_back(Edge::curve_to(float(cx + r * std::cos(a0)), float(cy + r * std::sin(a0)),
            float(cx + rc * std::cos(am)), float(cy + rc * std::sin(am)), float(cx + r * std::cos(a1)),
            float(cy + r * std::sin(a1)), 0, 1));
    }
    return s;
}

// A backdrop with every kind of value: a grey ramp left to right, colour
// bands top to bottom, a transparent strip at the bottom.
void draw_backdrop(Renderer& r)
{
    Shape bands;
    const Rgba colours[]
        = { { 230, 30, 30, 255 }, { 30, 200, 60, 255 }, { 40, 60, 230, 255 }, { 250, 220, 40, 255 } };
    for (int i = 0; i < 4; ++i) {
        bands.fills.push_back(FillStyle::solid(colours[i]));
        add_rect(bands, 0, i * 140, 640, (i + 1) * 140, std::uint32_t(i + 1));
    }
    r.draw_shape(bands, kPx);
    Shape ramp;
    FillStyle g;
    g.kind = FillKind::Gradient;
    g.gradient.stops = { { 0, Rgba { 0, 0, 0, 0 } }, { 255, Rgba { 255, 255, 255, 255 } } };
    g.matrix = Matrix::translate(320, 0) * Matrix::scale(640.0 / 32768, 1);
    ramp.fills = { g };
    add_rect(ramp, 0, 0, 640, 560, 1);
    r.draw_shape(ramp, kPx, ColorTransform::alpha(0.6));
}

TEST(Composite, BlendModeGoldens)
{
    struct Case {
        const char* name;
        BlendMode mode;
    };
    const Case cases[] = {
        { "normal", BlendMode::Normal },
        { "layer", BlendMode::Layer },
        { "multiply", BlendMode::Multiply },
        { "screen", BlendMode::Screen },
        { "lighten", BlendMode::Lighten },
        { "darken", BlendMode::Darken },
        { "difference", BlendMode::Difference },
        { "add", BlendMode::Add },
        { "subtract", BlendMode::Subtract },
        { "invert", BlendMode::Invert },
        { "alpha", BlendMode::Alpha },
        { "erase", BlendMode::Erase },
        { "overlay", BlendMode::Overlay },
        { "hardlight", BlendMode::Hardlight },
    };
    for (const Case& c : cases) {
        Surface s(32, 32);
        Renderer r(s);
        // Alpha and Erase need a layer below them, as in the original runtime.
        r.push_layer({ BlendMode::Layer, {}, nullptr });
        draw_backdrop(r);
        r.push_layer({ c.mode, {}, nullptr });
        r.draw_shape(circle(220, 280, 200, Rgba { 200, 120, 255, 255 }), kPx);
        r.draw_shape(circle(420, 280, 160, Rgba { 60, 255, 160, 140 }), kPx);
        r.pop_layer();
        r.pop_layer();
        auto res = check_golden(s, std::string("blend_") + c.name);
        EXPECT_TRUE(res.ok) << res.message;
    }
}

// The arithmetic of each mode on opaque pixels, where every mode has a
// textbook result.
TEST(Composite, BlendModeArithmetic)
{
    const std::uint32_t d = px::pack(200, 100, 0, 255), s = px::pack(100, 100, 255, 255);
    struct Case {
        BlendMode mode;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { BlendMode::Normal, s },
        { BlendMode::Multiply, px::pack(78, 39, 0, 255) },
        { BlendMode::Screen, px::pack(222, 161, 255, 255) },
        { BlendMode::Lighten, px::pack(200, 100, 255, 255) },
        { BlendMode::Darken, px::pack(100, 100, 0, 255) },
        { BlendMode::Difference, px::pack(100, 0, 255, 255) },
        { BlendMode::Add, px::pack(255, 200, 255, 255) },
        { BlendMode::Subtract, px::pack(100, 0, 0, 255) },
        { BlendMode::Invert, px::pack(55, 155, 255, 255) },
        { BlendMode::Hardlight, px::pack(157, 78, 255, 255) },
        { BlendMode::Overlay, px::pack(188, 78, 0, 255) },
    };
    for (const Case& c : cases) {
        std::uint32_t got = blend_pixel(c.mode, d, s);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(px::channel(got, ch), px::channel(c.expected, ch), 1)
                << "mode " << int(c.mode) << " channel " << ch;
    }
    // A translucent source: Add sums the premultiplied colours, with no
    // source-over part and no limit but 255 (a recorded frame: cyan at
    // alpha 68 onto yellow at alpha 34 gives 102 in green, not 93).
    struct Partial {
        BlendMode mode;
        std::uint32_t d, s, expected;
    };
    const Partial partial[] = {
        { BlendMode::Add, px::pack(34, 34, 0, 255), px::pack(0, 68, 68, 68), px::pack(34, 102, 68, 255) },
        { BlendMode::Add, px::pack(204, 238, 0, 255), px::pack(0, 68, 68, 68), px::pack(204, 255, 68, 255) },
        { BlendMode::Add, px::pack(0, 0, 0, 0), px::pack(0, 68, 68, 68), px::pack(0, 68, 68, 68) },
        { BlendMode::Add, px::pack(34, 34, 0, 34), px::pack(0, 68, 68, 68), px::pack(34, 102, 68, 102) },
        { BlendMode::Normal, px::pack(34, 34, 0, 255), px::pack(0, 68, 68, 68), px::pack(25, 93, 68, 255) },
    };
    for (const Partial& c : partial) {
        std::uint32_t got = blend_pixel(c.mode, c.d, c.s);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(px::channel(got, ch), px::channel(c.expected, ch), 1)
                << "mode " << int(c.mode) << " channel " << ch << " over " << std::hex << c.d;
    }
    // Alpha keeps the destination where the source is opaque, Erase removes it.
    const std::uint32_t half = px::pack(0, 0, 0, 128);
    EXPECT_EQ(blend_pixel(BlendMode::Alpha, d, half), px::pack(100, 50, 0, 128));
    EXPECT_EQ(blend_pixel(BlendMode::Erase, d, half), px::pack(100, 50, 0, 127));
}

TEST(Composite, GroupAlphaCompositesOnce)
{
    Surface s = filled_surface(20, 10, Rgba { 255, 255, 255, 255 });
    Renderer r(s);
    r.push_layer({ BlendMode::Normal, ColorTransform::alpha(0.5), nullptr });
    r.draw_shape(solid_rect_shape(0, 0, 300, 200, Rgba { 0, 0, 0, 255 }), kPx);
    r.draw_shape(solid_rect_shape(100, 0, 400, 160, Rgba { 0, 0, 0, 255 }), kPx);
    r.pop_layer();
    // The overlap is no darker than either square alone.
    EXPECT_EQ(pixel(s, 7, 5), pixel(s, 2, 5));
    EXPECT_EQ(pixel(s, 7, 5), pixel(s, 17, 5));
    EXPECT_NEAR(px::channel(pixel(s, 7, 5), 0), 127, 1);
    EXPECT_EQ(pixel(s, 19, 9) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(Composite, EraseCutsThroughItsParentLayer)
{
    Surface s = filled_surface(20, 20, Rgba { 0, 255, 0, 255 });
    Renderer r(s);
    r.push_layer({ BlendMode::Layer, {}, nullptr });
    r.draw_shape(solid_rect_shape(0, 0, 400, 400, Rgba { 255, 0, 0, 255 }), kPx);
    r.push_layer({ BlendMode::Erase, {}, nullptr });
    r.draw_shape(solid_rect_shape(100, 100, 300, 300, Rgba { 0, 0, 0, 255 }), kPx);
    r.pop_layer();
    r.pop_layer();
    EXPECT_EQ(pixel(s, 10, 10), premultiply(Rgba { 0, 255, 0, 255 })); // background shows through the hole
    EXPECT_EQ(pixel(s, 2, 2), premultiply(Rgba { 255, 0, 0, 255 }));
}

// Alpha gives its parent layer the child's alpha everywhere: where the child
// drew nothing the parent goes clear, not only inside the child's box.
TEST(Composite, AlphaClearsItsParentLayerWhereItDrawsNothing)
{
    Surface s = filled_surface(20, 20, Rgba { 0, 255, 0, 255 });
    Renderer r(s);
    r.push_layer({ BlendMode::Layer, {}, nullptr });
    r.draw_shape(solid_rect_shape(0, 0, 400, 400, Rgba { 255, 0, 0, 255 }), kPx);
    r.push_layer({ BlendMode::Alpha, {}, nullptr });
    r.draw_shape(solid_rect_shape(100, 100, 300, 300, Rgba { 0, 0, 0, 128 }), kPx);
    r.pop_layer();
    r.pop_layer();
    // Inside the child the parent keeps half its alpha over the background.
    EXPECT_NEAR(px::channel(pixel(s, 10, 10), 0), 128, 2);
    EXPECT_NEAR(px::channel(pixel(s, 10, 10), 1), 127, 2);
    // Outside it, far from the child's box, only the background is left.
    EXPECT_EQ(pixel(s, 2, 2), premultiply(Rgba { 0, 255, 0, 255 }));
    EXPECT_EQ(pixel(s, 18, 2), premultiply(Rgba { 0, 255, 0, 255 }));
}

TEST(Composite, MaskGoldenAndNesting)
{
    Surface s = filled_surface(32, 32, Rgba { 255, 255, 255, 255 });
    Renderer r(s);
    r.begin_mask();
    r.draw_shape(circle(320, 320, 260, Rgba { 0, 0, 0, 40 }), kPx); // colour and alpha do not matter
    r.end_mask();
    Shape stripes;
    stripes.fills
        = { FillStyle::solid(Rgba { 200, 30, 30, 255 }), FillStyle::solid(Rgba { 30, 30, 200, 255 }) };
    for (int i = 0; i < 8; ++i)
        add_rect(stripes, i * 80, 0, i * 80 + 80, 640, std::uint32_t(1 + i % 2));
    r.draw_shape(stripes, kPx);
    EXPECT_EQ(r.mask_depth(), 1);
    r.pop_mask();
    auto res = check_golden(s, "mask_circle_over_stripes");
    EXPECT_TRUE(res.ok) << res.message;

    // Nested: the inner mask is intersected with the outer one.
    Surface n = filled_surface(30, 10, Rgba { 255, 255, 255, 255 });
    Renderer rn(n);
    rn.begin_mask();
    rn.draw_shape(solid_rect_shape(0, 0, 400, 200, Rgba { 0, 0, 0, 255 }), kPx); // x 0..20
    rn.end_mask();
    rn.begin_mask();
    rn.draw_shape(solid_rect_shape(200, 0, 600, 200, Rgba { 0, 0, 0, 255 }), kPx); // x 10..30
    rn.end_mask();
    rn.draw_shape(solid_rect_shape(0, 0, 600, 200, Rgba { 0, 0, 0, 255 }), kPx);
    rn.pop_mask();
    // With only the outer mask left, drawing reaches x 0..20 again.
    rn.draw_shape(solid_rect_shape(0, 0, 600, 200, Rgba { 255, 0, 0, 255 }), kPx, ColorTransform::alpha(0.0));
    rn.pop_mask();
    EXPECT_EQ(pixel(n, 5, 5), 0xFFFFFFFFu); // outer only
    EXPECT_EQ(pixel(n, 15, 5), premultiply(Rgba { 0, 0, 0, 255 })); // both
    EXPECT_EQ(pixel(n, 25, 5), 0xFFFFFFFFu); // inner only
}

TEST(Composite, MaskLimitsALayer)
{
    Surface s = filled_surface(20, 10, Rgba { 255, 255, 255, 255 });
    Renderer r(s);
    r.begin_mask();
    r.draw_shape(solid_rect_shape(0, 0, 200, 200, Rgba { 0, 0, 0, 255 }), kPx);
    r.end_mask();
    r.push_layer({ BlendMode::Multiply, {}, nullptr });
    r.draw_shape(solid_rect_shape(0, 0, 400, 200, Rgba { 0, 0, 255, 255 }), kPx);
    r.pop_layer();
    r.pop_mask();
    EXPECT_EQ(pixel(s, 5, 5), premultiply(Rgba { 0, 0, 255, 255 }));
    EXPECT_EQ(pixel(s, 15, 5), 0xFFFFFFFFu);
    EXPECT_EQ(r.mask_depth(), 0);
    EXPECT_EQ(r.layer_depth(), 0);
}

// An effect sees the layer and may grow its area; the composite covers the growth.
TEST(Composite, LayerEffectRunsBeforeCompositing)
{
    Surface s = filled_surface(20, 10, Rgba { 255, 255, 255, 255 });
    s.reset_dirty();
    Renderer r(s);
    IntRect seen;
    r.push_layer(
        { BlendMode::Normal, {}, [&](Surface& layer, IntRect& area) {
             seen = area;
             area = IntRect { area.x0 - 3, area.y0, area.x1 + 3, area.y1 }.intersected(layer.bounds());
             for (int y = area.y0; y < area.y1; ++y)
                 for (int x = area.x0; x < area.x1; ++x)
                     px::store(layer.row(y) + 4 * x, 0xFF000000u);
         } });
    r.draw_shape(solid_rect_shape(100, 40, 200, 160, Rgba { 255, 0, 0, 255 }), kPx);
    r.pop_layer();
    EXPECT_EQ(seen.x0, 5);
    EXPECT_EQ(seen.x1, 10);
    EXPECT_EQ(pixel(s, 3, 5), 0xFF000000u);
    EXPECT_EQ(pixel(s, 11, 5), 0xFF000000u);
    EXPECT_EQ(pixel(s, 14, 5), 0xFFFFFFFFu);
    EXPECT_LE(s.dirty().x0, 2);
    EXPECT_GE(s.dirty().x1, 13);
}

// Unbalanced calls are tolerated: stray pops do nothing, begin_frame closes everything.
TEST(Composite, UnbalancedStacks)
{
    Surface s(8, 8);
    Renderer r(s);
    r.pop_layer();
    r.pop_mask();
    r.end_mask();
    r.push_layer({});
    r.begin_mask();
    r.push_layer({});
    r.begin_frame(Rgba { 1, 2, 3, 255 });
    EXPECT_EQ(r.layer_depth(), 0);
    EXPECT_EQ(r.mask_depth(), 0);
    EXPECT_EQ(pixel(s, 0, 0), premultiply(Rgba { 1, 2, 3, 255 }));
}

} // namespace
} // namespace zorvane::test

namespace zorvane::test {
namespace {

// Inside a mask that covers a pixel whole, drawing gives exactly the pixel
// drawing without the mask gives: every paint kind, opaque and translucent,
// anti-aliased edges included, and through a layer as well.
TEST(Composite, FullMaskChangesNoPixel)
{
    auto with_paint = [](FillStyle f) {
        Shape s = circle(320, 320, 260, Rgba { 0, 0, 0, 255 });
        s.fills = { f };
        return s;
    };
    FillStyle gradient;
    gradient.kind = FillKind::Gradient;
    gradient.gradient.stops = { { 0, Rgba { 250, 10, 10, 90 } }, { 255, Rgba { 10, 200, 250, 230 } } };
    gradient.matrix = Matrix::translate(320, 320) * Matrix::scale(640.0 / 32768, 640.0 / 32768);
    FillStyle bitmap;
    bitmap.kind = FillKind::Bitmap;
    bitmap.bitmap = checker_bitmap(8, 8);
    bitmap.matrix = Matrix::scale(53, 47);
    const Shape shapes[] = {
        with_paint(FillStyle::solid(Rgba { 200, 120, 255, 255 })),
        with_paint(FillStyle::solid(Rgba { 60, 255, 160, 140 })),
        with_paint(gradient),
        with_paint(bitmap),
    };
    for (const bool in_layer : { false, true }) {
        for (std::size_t i = 0; i < std::size(shapes); ++i) {
            Surface plain(32, 32), masked(32, 32);
            for (Surface* s : { &plain, &masked }) {
                Renderer r(*s);
                draw_backdrop(r);
                const bool mask = s == &masked;
                if (mask) {
                    r.begin_mask();
                    r.draw_shape(solid_rect_shape(-100, -100, 740, 740, Rgba { 0, 0, 0, 255 }), kPx);
                    r.end_mask();
                }
                if (in_layer) r.push_layer({ BlendMode::Normal, ColorTransform::alpha(0.7), nullptr });
                r.draw_shape(shapes[i], kPx, ColorTransform::alpha(0.9));
                if (in_layer) r.pop_layer();
                if (mask) r.pop_mask();
            }
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(pixel(masked, x, y), pixel(plain, x, y))
                        << "paint " << i << (in_layer ? " in a layer" : "") << " at " << x << "," << y;
        }
    }
}

} // namespace
} // namespace zorvane::test
