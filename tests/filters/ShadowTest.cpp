// Glow, drop shadow, bevel and the gradient filters on an opaque square:
// where the effect lands, what happens to the object, and the modes.
#include <gtest/gtest.h>

#include <cmath>

#include "FilterTestUtil.h"
#include "engine/render/Filters.h"

using namespace engine::render;
using namespace zorvane::test;

namespace {

constexpr std::uint32_t kBlue = 0xFFC08020u; // the object: r 0x20, g 0x80, b 0xC0, opaque

// A filtered picture read in the input's coordinates.
struct Result {
    Surface out;
    IntRect rect;
    std::uint32_t at(int x, int y) const
    {
        const int ox = x - rect.x0, oy = y - rect.y0;
        if (ox < 0 || oy < 0 || ox >= out.width() || oy >= out.height()) return 0;
        return pixel(out, ox, oy);
    }
    unsigned a(int x, int y) const { return at(x, y) >> 24; }
    unsigned r(int x, int y) const { return at(x, y) & 0xFF; }
    unsigned g(int x, int y) const { return (at(x, y) >> 8) & 0xFF; }
    unsigned b(int x, int y) const { return (at(x, y) >> 16) & 0xFF; }
};

Result run(const Filter& f, const Surface& in, FilterScale scale = 1.0)
{
    Result r;
    r.rect = apply_filter(f, in, r.out, scale);
    return r;
}

GlowFilter green_glow()
{
    GlowFilter g;
    g.color = 0x00FF00;
    g.blur_x = g.blur_y = 6;
    return g;
}

} // namespace

// Outer and inner, with knockout and with the object hidden, read at the
// centre, just inside the edge and just outside it.
namespace {

enum class Seen { Source, Empty, Green, Mixed };

bool seen(std::uint32_t p, Seen s)
{
    const unsigned r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF, a = p >> 24;
    switch (s) {
    case Seen::Source:
        return p == kBlue;
    case Seen::Empty:
        return p == 0;
    case Seen::Green:
        return a > 0 && r == 0 && b == 0 && g == a;
    case Seen::Mixed:
        return a == 255 && g > 0x80 && b > 0 && b < 0xC0;
    }
    return false;
}

} // namespace

TEST(GlowFilter, ModesOnAnOpaqueSquare)
{
    const Surface in = square(20, 20, { 0, 0, 20, 20 }, kBlue);
    struct Case {
        bool inner, knockout, hide;
        Seen centre, edge_inside, outside;
    } cases[] = {
        { false, false, false, Seen::Source, Seen::Source, Seen::Green },
        { false, true, false, Seen::Empty, Seen::Empty, Seen::Green },
        { false, false, true, Seen::Green, Seen::Green, Seen::Green },
        { true, false, false, Seen::Source, Seen::Mixed, Seen::Empty },
        { true, true, false, Seen::Empty, Seen::Green, Seen::Empty },
        { true, false, true, Seen::Empty, Seen::Green, Seen::Empty },
    };
    for (const Case& c : cases) {
        GlowFilter f = green_glow();
        f.inner = c.inner;
        f.knockout = c.knockout;
        f.hide_object = c.hide;
        const Result r = run(f, in);
        const std::string what = std::string(c.inner ? "inner" : "outer") + (c.knockout ? " knockout" : "")
            + (c.hide ? " hidden" : "");
        EXPECT_TRUE(seen(r.at(10, 10), c.centre)) << what << std::hex << " centre " << r.at(10, 10);
        EXPECT_TRUE(seen(r.at(0, 10), c.edge_inside)) << what << std::hex << " edge " << r.at(0, 10);
        EXPECT_TRUE(seen(r.at(-1, 10), c.outside)) << what << std::hex << " outside " << r.at(-1, 10);
        EXPECT_TRUE(premultiplied_ok(r.out)) << what;
    }
}

TEST(GlowFilter, InnerGlowStaysInside)
{
    const Surface in = square(16, 12, { 0, 0, 16, 12 }, kBlue);
    for (bool knockout : { false, true }) {
        GlowFilter f = green_glow();
        f.inner = true;
        f.knockout = knockout;
        const Result r = run(f, in);
        EXPECT_EQ(r.rect, in.bounds());
    }
}

// Strength multiplies the blurred alpha, capped at opaque; alpha scales the
// whole glow; strength 0 leaves only the object.
TEST(GlowFilter, StrengthAndAlpha)
{
    const Surface in = square(12, 12, { 0, 0, 12, 12 }, kBlue);
    GlowFilter f = green_glow();
    f.strength = 0;
    Result r = run(f, in);
    EXPECT_EQ(r.a(-1, 6), 0u);
    EXPECT_EQ(r.at(6, 6), kBlue);

    f.strength = 255;
    r = run(f, in);
    EXPECT_EQ(r.at(-1, 6), 0xFF00FF00u);
    EXPECT_EQ(r.at(-2, 6), 0xFF00FF00u); // the faintest tap, amplified
    EXPECT_EQ(r.at(-3, 6), 0u);

    f.strength = 1;
    const unsigned weak = run(f, in).a(-1, 6);
    f.strength = 2;
    const unsigned strong = run(f, in).a(-1, 6);
    EXPECT_NEAR(int(strong), 2 * int(weak), 1);

    f.strength = 255;
    f.alpha = 0.5;
    r = run(f, in);
    EXPECT_EQ(r.a(-1, 6), 128u);
    EXPECT_EQ(r.g(-1, 6), 128u);
}

// With no blur and the object hidden, the shadow is the square itself,
// moved by the distance along the angle (degrees, y down).
TEST(DropShadowFilter, OffsetByDistanceAndAngle)
{
    const Surface in = square(6, 6, { 0, 0, 6, 6 }, kBlue);
    struct Case {
        double distance, angle;
        int dx, dy;
        FilterScale scale = 1.0;
    } cases[] = {
        { 4, 45, 3, 3 },
        { 10, 0, 10, 0 },
        { 10, 90, 0, 10 },
        { 5, 180, -5, 0 },
        { 6, 270, 0, -6 },
        { -4, 0, -4, 0 },
        { 8, 405, 6, 6 },
        { 0, 45, 0, 0 },
        { 4, 0, 8, 0, 2.0 },
        { 10, 45, 14, 7, { 2.0, 1.0 } },
    };
    for (const Case& c : cases) {
        DropShadowFilter f;
        f.distance = c.distance;
        f.angle = c.angle;
        f.blur_x = f.blur_y = 0;
        f.color = 0xFF0000;
        f.hide_object = true;
        const Result r = run(f, in, c.scale);
        const IntRect nz = nonzero_bounds(r.out);
        const IntRect shadow { nz.x0 + r.rect.x0, nz.y0 + r.rect.y0, nz.x1 + r.rect.x0, nz.y1 + r.rect.y0 };
        EXPECT_EQ(shadow, (IntRect { c.dx, c.dy, 6 + c.dx, 6 + c.dy })) << c.distance << " @ " << c.angle;
        EXPECT_EQ(r.at(c.dx + 3, c.dy + 3), 0xFF0000FFu) << c.distance << " @ " << c.angle;
    }
}

// Blurred, the shadow's centre of mass still sits at the offset; the object
// is drawn on top of it.
TEST(DropShadowFilter, BlurredShadowCentredOnTheOffset)
{
    const Surface in = square(10, 10, { 0, 0, 10, 10 }, kBlue);
    DropShadowFilter f; // distance 4, angle 45, blur 4, black
    f.quality = 3;
    f.hide_object = true;
    const Result r = run(f, in);
    double sx = 0, sy = 0, sum = 0;
    for (int y = r.rect.y0; y < r.rect.y1; ++y)
        for (int x = r.rect.x0; x < r.rect.x1; ++x) {
            sx += (x + 0.5) * r.a(x, y);
            sy += (y + 0.5) * r.a(x, y);
            sum += r.a(x, y);
        }
    EXPECT_NEAR(sx / sum, 5 + 3, 0.05);
    EXPECT_NEAR(sy / sum, 5 + 3, 0.05);

    f.hide_object = false;
    const Result shown = run(f, in);
    EXPECT_EQ(shown.at(5, 5), kBlue);
    EXPECT_EQ(shown.at(0, 0), kBlue);
    EXPECT_GT(shown.a(11, 11), 0u);
    EXPECT_LT(shown.a(-1, -1) * 4, shown.a(10, 10)); // the shadow moved away from the up-left corner
}

// An inner shadow darkens the side the light comes from (the copy moved
// down-right uncovers the top-left inside edge).
TEST(DropShadowFilter, InnerShadowOnTheNearEdges)
{
    const Surface in = square(20, 20, { 0, 0, 20, 20 }, 0xFFFFFFFFu);
    DropShadowFilter f;
    f.inner = true;
    const Result r = run(f, in);
    EXPECT_EQ(r.rect, in.bounds());
    EXPECT_LT(r.r(1, 10), 0x80u); // dark at the left edge
    EXPECT_LT(r.g(10, 1), 0x80u); // and the top
    EXPECT_EQ(r.at(18, 10), 0xFFFFFFFFu); // untouched at the far edge
    EXPECT_EQ(r.at(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(r.a(1, 10), 255u);
}

// Light from the top-left (angle 45): highlight on the top-left edges, shadow
// on the bottom-right; inside for inner, outside for outer, both for full.
TEST(BevelFilter, HighlightAndShadowSides)
{
    const Surface in = square(24, 24, { 0, 0, 24, 24 }, 0xFF808080u);
    struct Case {
        BevelType type;
        bool knockout;
    } cases[] = { { BevelType::Inner, false }, { BevelType::Outer, false }, { BevelType::Full, false },
        { BevelType::Inner, true }, { BevelType::Outer, true }, { BevelType::Full, true } };
    for (const Case& c : cases) {
        BevelFilter f;
        f.type = c.type;
        f.knockout = c.knockout;
        const Result r = run(f, in);
        const std::string what = std::to_string(int(c.type)) + (c.knockout ? " knockout" : "");
        const bool inside = c.type != BevelType::Outer, outside = c.type != BevelType::Inner;
        // Centre: the object, or nothing when knocked out.
        EXPECT_EQ(r.at(12, 12), c.knockout ? 0u : 0xFF808080u) << what;
        if (inside) {
            EXPECT_GT(r.r(1, 12), 0xC0u) << what; // white highlight
            EXPECT_GT(r.a(1, 12), 0x80u) << what;
            EXPECT_LT(r.r(22, 12), 0x40u) << what; // black shadow
            EXPECT_GT(r.a(22, 12), 0x80u) << what;
        } else if (!c.knockout) {
            EXPECT_EQ(r.at(1, 12), 0xFF808080u) << what;
            EXPECT_EQ(r.at(22, 12), 0xFF808080u) << what;
        }
        if (outside) {
            EXPECT_GT(r.a(-2, 12), 0x20u) << what;
            EXPECT_EQ(r.r(-2, 12), r.a(-2, 12)) << what; // white
            EXPECT_GT(r.a(25, 12), 0x20u) << what;
            EXPECT_EQ(r.r(25, 12), 0u) << what; // black
        } else {
            EXPECT_EQ(r.rect, in.bounds()) << what;
        }
        EXPECT_TRUE(premultiplied_ok(r.out)) << what;
    }
}

// The glow's strength picks the gradient colour: strongest (ratio 255) next
// to the object, weakest (ratio 0) far out.
TEST(GradientGlowFilter, ColourFollowsTheRatio)
{
    const Surface in = square(16, 16, { 0, 0, 16, 16 }, kBlue);
    GradientGlowFilter f;
    f.distance = 0;
    f.type = BevelType::Outer;
    f.blur_x = f.blur_y = 10;
    f.quality = 2;
    f.stops = { { 0xFF0000, 1, 0 }, { 0x0000FF, 1, 255 } };
    const Result r = run(f, in);
    EXPECT_EQ(r.at(8, 8), kBlue);
    EXPECT_GT(r.b(-1, 8), r.b(-8, 8));
    EXPECT_GT(r.r(-8, 8), r.r(-1, 8));
    EXPECT_GT(r.r(-8, 8), r.b(-8, 8));
    // Opaque stops: the glow covers its whole area (two passes of 9 wide).
    EXPECT_EQ(r.a(-8, 8), 255u);
    EXPECT_EQ(r.a(-9, 8), 0u);

    f.stops.clear(); // no colours, no glow
    const Result none = run(f, in);
    EXPECT_EQ(none.a(-1, 8), 0u);
    EXPECT_EQ(none.at(8, 8), kBlue);
}

TEST(GradientBevelFilter, HighlightLowShadowHigh)
{
    const Surface in = square(24, 24, { 0, 0, 24, 24 }, 0xFF808080u);
    GradientBevelFilter f; // inner
    f.stops = { { 0xFFFFFF, 1, 0 }, { 0x000000, 0, 128 }, { 0x000000, 1, 255 } };
    const Result r = run(f, in);
    EXPECT_EQ(r.rect, in.bounds());
    EXPECT_EQ(r.at(12, 12), 0xFF808080u); // flat face: ratio 128 is transparent
    EXPECT_GT(r.r(1, 12), 0xA0u);
    EXPECT_LT(r.r(22, 12), 0x60u);
}
