// The box blur: kernel sizes, the fast path against the reference, and the
// picture-level properties of BlurFilter (mass, symmetry, pass shapes).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "FilterTestUtil.h"
#include "engine/render/FilterBlur.h"
#include "engine/render/Filters.h"

using namespace engine::render;
using namespace zorvane::test;

TEST(BoxKernel, WidthsToTaps)
{
    struct Case {
        double width;
        int r, frac;
    } cases[] = {
        { 0, 0, 0 },
        { 1, 0, 0 },
        { -3, 0, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 0, 0 },
        { 2, 0, 128 },
        { 2.5, 0, 192 },
        { 3, 1, 0 },
        { 4, 1, 128 },
        { 6, 2, 128 },
        { 9, 4, 0 },
        { 1.001, 0, 0 },
        { std::numeric_limits<double>::infinity(), 2000, 0 },
        { 255, 127, 0 },
        { 256, 127, 128 },
    };
    for (const Case& c : cases) {
        const BoxKernel k = BoxKernel::from_width(c.width);
        EXPECT_EQ(k.r, c.r) << "width " << c.width;
        EXPECT_EQ(k.frac, c.frac) << "width " << c.width;
        // The weights add up to the width (at one 256th resolution).
        if (!k.identity() && std::isfinite(c.width)) {
            EXPECT_NEAR(k.denominator() / 256.0, c.width, 1.0 / 256) << "width " << c.width;
        }
    }
}

// The filters' boxes: odd widths only, all taps equal.
TEST(BoxKernel, BlurAmountsToBoxes)
{
    struct Case {
        double blur;
        int r;
    } cases[] = { { 0, 0 }, { 2, 0 }, { 2.99, 0 }, { 3, 1 }, { 4, 1 }, { 4.99, 1 }, { 5, 2 }, { 6, 2 },
        { 8, 3 }, { 20, 9 }, { 255, 127 }, { -1, 0 }, { std::numeric_limits<double>::quiet_NaN(), 0 },
        { std::numeric_limits<double>::infinity(), 2000 } };
    for (const Case& c : cases) {
        const BoxKernel k = BoxKernel::from_blur(c.blur);
        EXPECT_EQ(k.r, c.r) << "blur " << c.blur;
        EXPECT_EQ(k.frac, 0) << "blur " << c.blur;
    }
}

// The running-sum path must agree with the tap-by-tap reference exactly,
// for both channel layouts, fractional and whole kernels, several passes,
// and content that touches the plane's edges.
TEST(BoxBlur, FastPathMatchesReference)
{
    struct Case {
        int w, h, channels;
        double bx, by;
        int passes;
        IntRect content;
    } cases[] = {
        { 23, 17, 1, 4, 4, 1, { 5, 4, 15, 12 } },
        { 23, 17, 4, 4, 4, 1, { 5, 4, 15, 12 } },
        { 30, 30, 1, 2.5, 7, 3, { 10, 10, 20, 20 } },
        { 30, 30, 4, 9, 3, 2, { 0, 0, 30, 30 } },
        { 40, 9, 4, 17.3, 1, 3, { 0, 2, 12, 9 } },
        { 7, 40, 1, 1, 13, 2, { 1, 0, 6, 40 } },
        { 64, 48, 4, 6, 6, 15, { 20, 20, 30, 30 } },
        { 5, 5, 1, 40, 40, 2, { 0, 0, 5, 5 } },
        { 33, 21, 4, 3, 5.75, 4, { 3, 3, 31, 19 } },
        // Whole-tap kernels take their own arithmetic: wide ones test its exactness.
        { 300, 7, 4, 255, 1, 1, { 0, 0, 300, 7 } },
        { 9, 280, 1, 1, 255, 2, { 0, 100, 9, 180 } },
        { 90, 60, 4, 41, 61, 3, { 30, 20, 60, 40 } },
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> a(std::size_t(c.w * c.h * c.channels), 0);
        for (int y = c.content.y0; y < c.content.y1; ++y)
            for (int x = c.content.x0; x < c.content.x1; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                    a[std::size_t((y * c.w + x) * c.channels + ch)] = std::uint8_t(rng() % 256);
        std::vector<std::uint8_t> b = a;
        const BoxKernel kx = BoxKernel::from_width(c.bx), ky = BoxKernel::from_width(c.by);
        BlurScratch scratch;
        box_blur({ a.data(), c.w, c.h, c.w * c.channels, c.channels }, c.content, kx, ky, c.passes, scratch);
        box_blur_reference({ b.data(), c.w, c.h, c.w * c.channels, c.channels }, kx, ky, c.passes);
        int mismatches = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            mismatches += a[i] != b[i];
        EXPECT_EQ(mismatches, 0) << c.w << "x" << c.h << "x" << c.channels << " blur " << c.bx << "," << c.by
                                 << " passes " << c.passes;
    }
}

namespace {

Surface blurred(const Surface& in, double bx, double by, int quality, IntRect* rect = nullptr)
{
    Surface out;
    const IntRect r = apply_filter(BlurFilter { bx, by, quality }, in, out);
    if (rect) *rect = r;
    return out;
}

} // namespace

// Nothing is clipped (the output grows), so the blur only moves alpha around:
// the total stays within the rounding of each pass.
TEST(BlurFilter, KeepsTotalAlpha)
{
    const Surface in = square(10, 10, { 0, 0, 10, 10 });
    const double total = double(alpha_sum(in));
    for (double b : { 2.0, 4.0, 5.5, 8.0, 16.0 })
        for (int q : { 1, 2, 3 }) {
            const Surface out = blurred(in, b, b, q);
            EXPECT_NEAR(double(alpha_sum(out)), total, total * 0.01) << "blur " << b << " quality " << q;
            EXPECT_TRUE(premultiplied_ok(out));
        }
}

// A centred square blurs into a picture symmetric about both axes, fractional
// widths included; with blurX == blurY it is also symmetric about the diagonal,
// up to the rounding between the horizontal and the vertical half of a pass.
TEST(BlurFilter, IsSymmetric)
{
    const Surface in = square(9, 9, { 2, 2, 7, 7 }, 0xFF4080C0u);
    struct Case {
        double bx, by;
        int q;
    } cases[] = { { 4, 4, 1 }, { 5.5, 5.5, 2 }, { 3, 9, 3 }, { 2.25, 6.5, 1 }, { 12, 12, 3 } };
    for (const Case& c : cases) {
        const Surface out = blurred(in, c.bx, c.by, c.q);
        const int w = out.width(), h = out.height();
        bool mirror_x = true, mirror_y = true, diagonal = true;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                mirror_x &= pixel(out, x, y) == pixel(out, w - 1 - x, y);
                mirror_y &= pixel(out, x, y) == pixel(out, x, h - 1 - y);
                if (w == h)
                    for (int ch = 0; ch < 4; ++ch)
                        diagonal &= std::abs(int(px::channel(pixel(out, x, y), ch))
                                        - int(px::channel(pixel(out, y, x), ch)))
                            <= 1;
            }
        EXPECT_TRUE(mirror_x) << c.bx << "," << c.by << " q" << c.q;
        EXPECT_TRUE(mirror_y) << c.bx << "," << c.by << " q" << c.q;
        if (c.bx == c.by) {
            EXPECT_TRUE(diagonal) << c.bx << " q" << c.q;
        }
    }
}

// One pass of a box spreads a point into a flat run; three passes make a bell
// three times as wide that falls off from the centre.
TEST(BlurFilter, QualityShapesTheProfile)
{
    const Surface dot = square(1, 1, { 0, 0, 1, 1 }, 0xFFFFFFFFu);
    const Surface q1 = blurred(dot, 9, 1, 1);
    ASSERT_EQ(q1.width(), 9);
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(alpha_at(q1, x, 0), alpha_at(q1, 4, 0)) << x;
    EXPECT_NEAR(int(alpha_at(q1, 4, 0)), 255 / 9, 1);

    const Surface q3 = blurred(dot, 9, 1, 3);
    ASSERT_EQ(q3.width(), 25);
    const int c = 12;
    for (int d = 0; d < 12; ++d) {
        EXPECT_GE(alpha_at(q3, c + d, 0), alpha_at(q3, c + d + 1, 0)) << d;
        EXPECT_EQ(alpha_at(q3, c + d, 0), alpha_at(q3, c - d, 0)) << d;
    }
    EXPECT_GT(alpha_at(q3, c, 0), 2 * alpha_at(q3, c + 8, 0));
    // The outermost tap weighs 1/729 of the dot: it rounds away, the one inside it does not.
    EXPECT_GT(alpha_at(q3, c + 11, 0), 0u);
}

TEST(BlurFilter, NothingToBlurIsIdentity)
{
    const Surface in = square(6, 5, { 1, 1, 4, 4 }, 0x80402010u);
    struct Case {
        double bx, by;
        int q;
    } cases[] = { { 0, 0, 3 }, { 1, 1, 2 }, { 8, 8, 0 }, { 0.5, 0.9, 15 } };
    for (const Case& c : cases) {
        IntRect r;
        const Surface out = blurred(in, c.bx, c.by, c.q, &r);
        EXPECT_EQ(r, in.bounds());
        ASSERT_EQ(out.width(), in.width());
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x)
                EXPECT_EQ(pixel(out, x, y), pixel(in, x, y));
    }
}

// Blur amounts are stage pixels: at twice the scale the box is twice as wide.
TEST(BlurFilter, ScalesWithTheStage)
{
    const Surface in = square(8, 8, { 2, 2, 6, 6 });
    Surface a, b;
    const IntRect ra = apply_filter(BlurFilter { 3, 5, 2 }, in, a, 2.0);
    const IntRect rb = apply_filter(BlurFilter { 6, 10, 2 }, in, b, 1.0);
    EXPECT_EQ(ra, rb);
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(pixel(a, x, y), pixel(b, x, y));

    // Each axis by its own scale (a stretched stage).
    const IntRect rc = apply_filter(BlurFilter { 3, 10, 2 }, in, a, FilterScale { 2.0, 1.0 });
    EXPECT_EQ(rc, rb);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(pixel(a, x, y), pixel(b, x, y));
}
