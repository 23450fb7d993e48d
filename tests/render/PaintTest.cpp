// Paints: gradients (every kind, spread and interpolation), bitmap fills
// (clipped and repeating, nearest and bilinear) and colour transforms.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "engine/render/Renderer.h"
#include "tests/render/TestShapes.h"

namespace zorvane::test {
namespace {

constexpr int kTile = 40; // pixels; the shapes below are 800 twips square

Gradient three_stops(GradientKind kind, SpreadMode spread, Interpolation interp)
{
    Gradient g;
    g.kind = kind;
    g.spread = spread;
    g.interpolation = interp;
    g.stops = { { 0, Rgba { 255, 0, 0, 255 } }, { 128, Rgba { 0, 0, 255, 255 } },
        { 255, Rgba { 0, 255, 0, 128 } } };
    return g;
}

Surface draw_fill(const FillStyle& fill, const ColorTransform& cx = {}, Quality q = Quality::High)
{
    Shape s;
    s.fills = { fill };
    add_rect(s, 0, 0, kTile * 20, kTile * 20, 1);
    Surface surf = filled_surface(kTile, kTile, Rgba { 255, 255, 255, 255 });
    Renderer r(surf);
    r.set_quality(q);
    r.draw_shape(s, Matrix::twips_to_pixels(), cx);
    return surf;
}

FillStyle gradient_fill(const Gradient& g)
{
    FillStyle f;
    f.kind = FillKind::Gradient;
    f.gradient = g;
    // The gradient square scaled to a third of the tile and centred, so the
    // spread modes show beyond it.
    f.matrix = Matrix::translate(400, 400) * Matrix::scale(800.0 / 32768 / 3 * 1.0, 800.0 / 32768 / 3);
    return f;
}

TEST(Paint, GradientGoldens)
{
    struct Case {
        const char* name;
        GradientKind kind;
        SpreadMode spread;
        Interpolation interp;
        double focal;
    };
    const Case cases[] = {
        { "linear_pad", GradientKind::Linear, SpreadMode::Pad, Interpolation::Normal, 0 },
        { "linear_reflect", GradientKind::Linear, SpreadMode::Reflect, Interpolation::Normal, 0 },
        { "linear_repeat", GradientKind::Linear, SpreadMode::Repeat, Interpolation::Normal, 0 },
        { "linear_pad_linear_rgb", GradientKind::Linear, SpreadMode::Pad, Interpolation::LinearRgb, 0 },
        { "radial_pad", GradientKind::Radial, SpreadMode::Pad, Interpolation::Normal, 0 },
        { "radial_reflect", GradientKind::Radial, SpreadMode::Reflect, Interpolation::Normal, 0 },
        { "radial_repeat_linear_rgb", GradientKind::Radial, SpreadMode::Repeat, Interpolation::LinearRgb, 0 },
        { "focal_pad", GradientKind::Focal, SpreadMode::Pad, Interpolation::Normal, 0.75 },
        { "focal_reflect_negative", GradientKind::Focal, SpreadMode::Reflect, Interpolation::Normal, -0.6 },
    };
    for (const Case& c : cases) {
        Gradient g = three_stops(c.kind, c.spread, c.interp);
        g.focal = c.focal;
        Surface s = draw_fill(gradient_fill(g));
        auto r = check_golden(s, std::string("gradient_") + c.name);
        EXPECT_TRUE(r.ok) << r.message;
    }
}

// Properties the goldens alone would not explain: ends of a padded linear
// gradient are its end stops; reflect mirrors around the square's edge;
// repeat starts over; linear-RGB mixing is brighter mid-way.
TEST(Paint, GradientSpreadAndInterpolation)
{
    Gradient g;
    g.stops = { { 0, Rgba { 0, 0, 0, 255 } }, { 255, Rgba { 255, 255, 255, 255 } } };
    FillStyle f;
    f.kind = FillKind::Gradient;
    // Gradient square mapped onto x in [0, 20) px of a 40 px row.
    f.matrix = Matrix::translate(200, 0) * Matrix::scale(400.0 / 32768, 1);
    auto red_at = [&](SpreadMode spread, Interpolation interp, int x) {
        g.spread = spread;
        g.interpolation = interp;
        f.gradient = g;
        Surface s = draw_fill(f);
        return int(px::channel(pixel(s, x, 5), 0));
    };
    EXPECT_LE(red_at(SpreadMode::Pad, Interpolation::Normal, 0), 8);
    EXPECT_GE(red_at(SpreadMode::Pad, Interpolation::Normal, 19), 245);
    EXPECT_EQ(red_at(SpreadMode::Pad, Interpolation::Normal, 35), 255);
    EXPECT_NEAR(red_at(SpreadMode::Reflect, Interpolation::Normal, 25),
        red_at(SpreadMode::Pad, Interpolation::Normal, 14), 8);
    EXPECT_NEAR(red_at(SpreadMode::Repeat, Interpolation::Normal, 25),
        red_at(SpreadMode::Pad, Interpolation::Normal, 5), 8);
    int mid = red_at(SpreadMode::Pad, Interpolation::Normal, 10);
    int mid_linear = red_at(SpreadMode::Pad, Interpolation::LinearRgb, 10);
    EXPECT_NEAR(mid, 128, 10);
    EXPECT_GT(mid_linear, mid + 40); // sRGB of a 50 % linear mix is about 188
}

// Stops whose ratios go backwards: the colour table walks the stops in
// their order, so a stop at a lower ratio than the one before is stepped
// over in the ramp but still starts the next segment, and beyond the stops
// the colour is the last stop's (not the one with the highest ratio).
TEST(Paint, GradientStopsOutOfOrder)
{
    const Rgba red { 255, 0, 0, 255 }, green { 0, 255, 0, 255 }, blue { 0, 0, 255, 255 },
        white { 255, 255, 255, 255 }, yellow { 255, 255, 0, 255 };
    Gradient g;
    g.stops = { { 40, red }, { 120, green }, { 80, blue }, { 160, white }, { 220, red }, { 200, yellow } };
    FillStyle f;
    f.kind = FillKind::Gradient;
    f.gradient = g;
    // Ratio i at pixel column i of a 256 px row.
    f.matrix = Matrix::translate(128 * 20, 0) * Matrix::scale(256.0 * 20 / 32768, 1);
    Shape s;
    s.fills = { f };
    add_rect(s, 0, 0, 256 * 20, 20, 1);
    Surface surf(256, 1);
    Renderer r(surf);
    r.draw_shape(s, Matrix::twips_to_pixels());
    struct Case {
        int ratio;
        Rgba expected;
    };
    const Case cases[] = {
        { 10, red }, // before the first stop
        { 80, Rgba { 128, 128, 0, 255 } }, // half way from red (40) to green (120)
        { 120, green },
        { 140, Rgba { 191, 191, 255, 255 } }, // from blue (80) to white (160): 0.75 of the way
        { 190, Rgba { 255, 128, 128, 255 } }, // half way from white (160) to red (220)
        { 240, yellow }, // past the stops: the last one's colour
    };
    for (const Case& c : cases) {
        const std::uint32_t p = pixel(surf, c.ratio, 0);
        EXPECT_NEAR(px::channel(p, 0), c.expected.r, 3) << "ratio " << c.ratio;
        EXPECT_NEAR(px::channel(p, 1), c.expected.g, 3) << "ratio " << c.ratio;
        EXPECT_NEAR(px::channel(p, 2), c.expected.b, 3) << "ratio " << c.ratio;
    }
}

TEST(Paint, BitmapGoldens)
{
    struct Case {
        const char* name;
        bool repeat;
        bool smooth;
        Quality quality;
        Matrix matrix; // bitmap pixels -> twips
    };
    Matrix rotated = Matrix::translate(400, 100) * Matrix::rotate(0.5) * Matrix::scale(100, 100);
    const Case cases[] = {
        { "clipped_nearest", false, false, Quality::High,
            Matrix::translate(200, 200) * Matrix::scale(100, 100) },
        { "repeat_nearest", true, false, Quality::High,
            Matrix::translate(200, 200) * Matrix::scale(100, 100) },
        { "repeat_smooth_rotated", true, true, Quality::High, rotated },
        { "clipped_smooth_rotated", false, true, Quality::High, rotated },
        { "smooth_ignored_at_medium", true, true, Quality::Medium, rotated },
        { "always_smooth_at_best", true, false, Quality::Best, rotated },
    };
    for (const Case& c : cases) {
        FillStyle f;
        f.kind = FillKind::Bitmap;
        f.bitmap = checker_bitmap(4, 3);
        f.bitmap_repeat = c.repeat;
        f.bitmap_smooth = c.smooth;
        f.matrix = c.matrix;
        Surface s = draw_fill(f, {}, c.quality);
        auto r = check_golden(s, std::string("bitmap_") + c.name);
        EXPECT_TRUE(r.ok) << r.message;
    }
}

// Nearest sampling copies the bitmap's premultiplied pixels exactly.
TEST(Paint, BitmapOneToOneIsExact)
{
    auto bm = checker_bitmap(5, 4);
    Surface s(5, 4);
    Renderer r(s);
    r.draw_bitmap(bm, Matrix::identity(), {}, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(s, x, y), px::load(bm->pixels.data() + (y * 5 + x) * 4)) << x << "," << y;
}

TEST(Paint, ColorTransformOnEveryPaint)
{
    struct Case {
        const char* name;
        ColorTransform cx;
    };
    ColorTransform half_alpha = ColorTransform::alpha(0.5);
    ColorTransform tint;
    tint.mul[0] = 128, tint.mul[1] = 512, tint.mul[2] = 0, tint.add[2] = 200, tint.add[0] = -40;
    ColorTransform alpha_add;
    alpha_add.mul[3] = 0, alpha_add.add[3] = 255; // transparent pixels become opaque
    const Case cases[] = { { "half_alpha", half_alpha }, { "tint", tint }, { "alpha_add", alpha_add } };
    for (const Case& c : cases) {
        // Solid: exact per-channel arithmetic.
        Rgba base { 200, 100, 50, 200 };
        Surface solid(4, 4);
        Renderer r(solid);
        r.draw_shape(solid_rect_shape(0, 0, 80, 80, base), Matrix::twips_to_pixels(), c.cx);
        EXPECT_EQ(pixel(solid, 2, 2), premultiply(c.cx.apply(base))) << c.name;
        // Gradient and bitmap: goldens.
        Surface g = draw_fill(
            gradient_fill(three_stops(GradientKind::Linear, SpreadMode::Pad, Interpolation::Normal)), c.cx);
        auto rg = check_golden(g, std::string("cxform_gradient_") + c.name);
        EXPECT_TRUE(rg.ok) << rg.message;
        FillStyle bf;
        bf.kind = FillKind::Bitmap;
        bf.bitmap = checker_bitmap(4, 3);
        bf.matrix = Matrix::scale(200, 200);
        Surface b = draw_fill(bf, c.cx);
        auto rb = check_golden(b, std::string("cxform_bitmap_") + c.name);
        EXPECT_TRUE(rb.ok) << rb.message;
    }
}

TEST(Paint, ColorTransformClampsAndConcatenates)
{
    ColorTransform a;
    a.mul[0] = 512, a.add[1] = 300, a.add[2] = -300;
    Rgba c = a.apply(Rgba { 200, 10, 250, 255 });
    EXPECT_EQ(c, (Rgba { 255, 255, 0, 255 }));
    ColorTransform parent = ColorTransform::alpha(0.5), child;
    child.add[3] = -64;
    // Child first, then parent: (255 - 64) * 0.5.
    EXPECT_EQ((parent * child).apply(Rgba { 0, 0, 0, 255 }).a, 95);
}

// Hostile paint parameters draw something or nothing, but never crash or
// trip the sanitizers (NaN to integer conversions, out-of-range table reads).
TEST(Paint, HostileParameters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<FillStyle> fills;
    for (GradientKind kind : { GradientKind::Linear, GradientKind::Radial, GradientKind::Focal }) {
        Gradient g = three_stops(kind, SpreadMode::Reflect, Interpolation::LinearRgb);
        g.focal = nan;
        g.stops.insert(g.stops.begin(), { 200, Rgba { 1, 2, 3, 4 } }); // ratios out of order
        for (int i = 0; i < 20; ++i)
            g.stops.push_back({ std::uint8_t(i * 12), Rgba { 9, 9, 9, 9 } }); // past 15
        FillStyle f = gradient_fill(g);
        fills.push_back(f);
        f.matrix = Matrix::scale(1e-300, 1e300); // nearly singular
        fills.push_back(f);
        f.matrix = Matrix { 1e30, 1e30, -1e30, 1e30, 0, 0 };
        fills.push_back(f);
    }
    for (Matrix m :
        { Matrix::scale(1e-9, 1e-9), Matrix::scale(1e12, 1e12), Matrix { 1, 0, 0, 1, 1e300, -1e300 } }) {
        FillStyle f;
        f.kind = FillKind::Bitmap;
        f.bitmap = checker_bitmap(3, 2);
        f.matrix = m;
        for (bool repeat : { false, true }) {
            f.bitmap_repeat = repeat;
            fills.push_back(f);
        }
    }
    ColorTransform wild;
    wild.mul[0] = 65536, wild.mul[3] = -65536, wild.add[1] = 65536, wild.add[3] = 300;
    for (const FillStyle& f : fills) {
        for (const ColorTransform& cx :
            { ColorTransform {}, wild, ColorTransform::alpha(nan), ColorTransform::alpha(inf) }) {
            Surface s = draw_fill(f, cx);
            EXPECT_EQ(s.width(), kTile);
        }
    }
}

TEST(Paint, DegenerateFillsDrawNothing)
{
    Gradient empty;
    FillStyle no_stops;
    no_stops.kind = FillKind::Gradient;
    no_stops.gradient = empty;
    FillStyle singular
        = gradient_fill(three_stops(GradientKind::Radial, SpreadMode::Pad, Interpolation::Normal));
    singular.matrix = Matrix::scale(0, 0);
    FillStyle no_bitmap;
    no_bitmap.kind = FillKind::Bitmap;
    for (const FillStyle& f : { no_stops, singular, no_bitmap }) {
        Surface s = draw_fill(f);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x)
                ASSERT_EQ(pixel(s, x, y), 0xFFFFFFFFu);
    }
}

} // namespace
} // namespace zorvane::test

namespace zorvane::test {
namespace {

// The vector bilinear mix must equal the scalar reference bit for bit.
TEST(Paint, BilinearMatchesScalarReference)
{
    std::mt19937 rng(17);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t p[4];
        for (auto& v : p) {
            unsigned a = rng() & 255;
            v = px::pack(rng() % (a + 1), rng() % (a + 1), rng() % (a + 1), a);
        }
        unsigned wx = rng() & 255, wy = rng() & 255;
        if (i < 4) wx = wy = i * 85; // include 0 and 255
        ASSERT_EQ(
            px::bilinear(p[0], p[1], p[2], p[3], wx, wy), px::bilinear_scalar(p[0], p[1], p[2], p[3], wx, wy))
            << "wx " << wx << " wy " << wy;
    }
}

} // namespace
} // namespace zorvane::test
