// The colour matrix and the convolution: known matrices on known pixels,
// and the convolution's edge modes.
#include <gtest/gtest.h>

#include "FilterTestUtil.h"
#include "engine/render/Filters.h"

using namespace engine::render;
using namespace zorvane::test;

namespace {

// Packs the channels as given and does not multiply by alpha, so the tables write colours already
// premultiplied: straight (100, 200, 255) at alpha 128 is about rgba(50, 100, 128, 128).
std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return px::pack(r, g, b, a);
}

// Runs the filter on a 1 x 1 surface and returns the only output pixel. It also checks that the
// returned rectangle equals the input's bounds, because a filter that grew or moved the picture
// would make (0, 0) the wrong pixel to read.
std::uint32_t one_pixel(const Filter& f, std::uint32_t p)
{
    Surface in(1, 1), out;
    px::store(in.row(0), p);
    const IntRect r = apply_filter(f, in, out);
    EXPECT_EQ(r, in.bounds());
    return pixel(out, 0, 0);
}

// The 20 numbers are four rows of five, for red, green, blue and alpha out. Each row holds the
// weights of the four input channels, then a constant in 0..255 units.
ColorMatrixFilter matrix(std::array<double, 20> m)
{
    ColorMatrixFilter f;
    f.matrix = m;
    return f;
}

} // namespace

TEST(ColorMatrixFilter, KnownMatrices)
{
    const auto identity = ColorMatrixFilter {};
    // Each colour row is -1 times its own channel plus 255, so 10 becomes 245. The alpha row
    // leaves alpha alone.
    const auto invert = matrix({ -1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0 });
    const auto swap_rb = matrix({ 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0 });
    // All three colour rows are the same, so the outputs are equal: pure red gives 0.3 * 255 =
    // 76.5, expected as 77.
    const auto grey
        = matrix({ 0.3, 0.59, 0.11, 0, 0, 0.3, 0.59, 0.11, 0, 0, 0.3, 0.59, 0.11, 0, 0, 0, 0, 0, 1, 0 });
    // Only the alpha row changes, yet the stored colours halve too: straight 200 is multiplied by
    // the new alpha, 128 / 255, and is stored as 100.
    const auto half_alpha = matrix({ 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5, 0 });
    // All weights are zero and only the constants for red and alpha are 255, so the input does not
    // matter. A filter that skipped transparent pixels would fail this case.
    const auto paint_red = matrix({ 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255 });
    // Red 200 doubles to 400, which must stop at 255 and not wrap round to 144.
    const auto double_red = matrix({ 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 });
    struct Case {
        const char* name;
        ColorMatrixFilter f;
        std::uint32_t in, out;
    } cases[] = {
        { "identity opaque", identity, rgba(10, 20, 30, 255), rgba(10, 20, 30, 255) },
        { "identity half", identity, rgba(50, 100, 128, 128), rgba(50, 100, 128, 128) },
        { "identity empty", identity, 0, 0 },
        { "invert", invert, rgba(10, 20, 30, 255), rgba(245, 235, 225, 255) },
        // On straight colour: (40, 0, 100) at alpha 0.5 inverts to (215, 255, 155).
        { "invert half", invert, rgba(20, 0, 50, 128), rgba(108, 128, 78, 128) },
        { "swap", swap_rb, rgba(10, 20, 30, 255), rgba(30, 20, 10, 255) },
        { "grey", grey, rgba(255, 0, 0, 255), rgba(77, 77, 77, 255) },
        { "half alpha", half_alpha, rgba(200, 100, 0, 255), rgba(100, 50, 0, 128) },
        { "paints the transparent", paint_red, 0, rgba(255, 0, 0, 255) },
        { "clamps", double_red, rgba(200, 20, 30, 255), rgba(255, 20, 30, 255) },
    };
    for (const Case& c : cases) {
        // Matrices work on straight colour while pixels are stored premultiplied, so a value is
        // rounded on the way out and again on the way back. The comparison allows each channel to
        // be off by 1 for that.
        const std::uint32_t got = one_pixel(c.f, c.in);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(int(px::channel(got, ch)), int(px::channel(c.out, ch)), 1)
                << c.name << " channel " << ch;
    }
}

namespace {

// A 4x3 picture with every pixel different and opaque.
Surface ramp()
{
    // Red steps through 10, 50, 90, 130 along x and green through 5, 65, 125 down y, so a pixel's
    // colour tells where it came from and a wrong shift cannot pass unnoticed.
    Surface s(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            px::store(s.row(y) + x * 4, rgba(40 * x + 10, 60 * y + 5, 100, 255));
    return s;
}

// Takes the weights row by row, mx to a row. Divisor, bias and edge settings keep their defaults,
// so a test sets just what it is about.
ConvolutionFilter kernel(int mx, int my, std::vector<double> m)
{
    ConvolutionFilter f;
    f.matrix_x = mx;
    f.matrix_y = my;
    f.matrix = std::move(m);
    return f;
}

} // namespace

TEST(ConvolutionFilter, IdentityAndShifts)
{
    const Surface in = ramp();
    struct Case {
        const char* name;
        ConvolutionFilter f;
        int dx, dy; // output pixel (x, y) takes input (x + dx, y + dy), clamped
    } cases[] = {
        { "3x3 identity", kernel(3, 3, { 0, 0, 0, 0, 1, 0, 0, 0, 0 }), 0, 0 },
        { "1x1", kernel(1, 1, { 1 }), 0, 0 },
        { "empty", kernel(0, 0, {}), 0, 0 },
        { "right", kernel(3, 1, { 0, 0, 1 }), 1, 0 },
        { "up-left", kernel(3, 3, { 1, 0, 0, 0, 0, 0, 0, 0, 0 }), -1, -1 },
        // Even sizes centre on (mx / 2, my / 2): the first tap is 1 to the left.
        { "even", kernel(2, 1, { 1, 0 }), -1, 0 },
        { "divisor",
            [] {
                auto f = kernel(1, 1, { 3 });
                f.divisor = 3;
                return f;
            }(),
            0, 0 },
        { "divisor 0 is 1",
            [] {
                auto f = kernel(1, 1, { 1 });
                f.divisor = 0;
                return f;
            }(),
            0, 0 },
    };
    for (const Case& c : cases)
        for (bool preserve : { true, false }) {
            // The table entry is const, so the flag is set on a copy. The picture is opaque and
            // clamping repeats opaque pixels, so both settings must give the same result.
            ConvolutionFilter f = c.f;
            f.preserve_alpha = preserve;
            Surface out;
            apply_filter(f, in, out);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(
                        pixel(out, x, y), pixel(in, std::clamp(x + c.dx, 0, 3), std::clamp(y + c.dy, 0, 2)))
                        << c.name << " at " << x << "," << y << (preserve ? " preserving alpha" : "");
        }
}

// Past the edge: clamp repeats the edge pixel; otherwise the filter's colour
// and alpha stand in. A 3x3 box on a uniform picture shows which.
TEST(ConvolutionFilter, EdgeModes)
{
    // Five pixels a side leave the 3 x 3 box around (2, 2) wholly inside, so the centre must stay
    // 90 in every mode.
    Surface in(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            px::store(in.row(y) + x * 4, rgba(90, 90, 90, 255));
    // Nine weights of 1 over a divisor of 9 make a plain average, so each expected value can be
    // worked out by counting the taps that fall outside.
    auto box = [](bool clamp, std::uint32_t color, double alpha, bool preserve) {
        ConvolutionFilter f = kernel(3, 3, std::vector<double>(9, 1.0));
        f.divisor = 9;
        f.clamp = clamp;
        f.color = color;
        f.alpha = alpha;
        f.preserve_alpha = preserve;
        return f;
    };
    // Worked for white: a corner has 4 taps of 90 and 5 of 255, (360 + 1275) / 9 = 181.7, so 182;
    // an edge has 6 and 3, (540 + 765) / 9 = 145. For transparent, the corner's alpha is 4 * 255 /
    // 9 = 113.
    struct Case {
        const char* name;
        ConvolutionFilter f;
        std::uint32_t corner, edge, centre;
    } cases[] = {
        { "clamp", box(true, 0, 0, false), rgba(90, 90, 90, 255), rgba(90, 90, 90, 255),
            rgba(90, 90, 90, 255) },
        // 4 of 9 taps inside at a corner, 6 at an edge.
        { "transparent", box(false, 0, 0, false), rgba(40, 40, 40, 113), rgba(60, 60, 60, 170),
            rgba(90, 90, 90, 255) },
        { "white", box(false, 0xFFFFFF, 1, false), rgba(182, 182, 182, 255), rgba(145, 145, 145, 255),
            rgba(90, 90, 90, 255) },
        { "white, alpha kept", box(false, 0xFFFFFF, 1, true), rgba(182, 182, 182, 255),
            rgba(145, 145, 145, 255), rgba(90, 90, 90, 255) },
    };
    for (const Case& c : cases) {
        Surface out;
        apply_filter(c.f, in, out);
        // Opposite corners are both read, so running over the left and top is tested as well as
        // the right and bottom.
        EXPECT_EQ(pixel(out, 0, 0), c.corner) << c.name;
        EXPECT_EQ(pixel(out, 4, 4), c.corner) << c.name;
        EXPECT_EQ(pixel(out, 2, 0), c.edge) << c.name;
        EXPECT_EQ(pixel(out, 2, 2), c.centre) << c.name;
    }
}

// preserve_alpha filters colour only; bias adds in 0..255 units.
TEST(ConvolutionFilter, PreserveAlphaAndBias)
{
    // One opaque, one half transparent and one empty pixel, since bias treats the three
    // differently once alpha is filtered too.
    Surface in(3, 1);
    px::store(in.row(0), rgba(100, 0, 0, 255));
    px::store(in.row(0) + 4, rgba(50, 0, 0, 128));
    px::store(in.row(0) + 8, 0);
    ConvolutionFilter f = kernel(1, 1, { 1 });
    f.bias = 20;
    Surface out;
    apply_filter(f, in, out);
    EXPECT_EQ(pixel(out, 0, 0), rgba(120, 20, 20, 255));
    // Only alpha is checked here: it must stay 128, without the bias of 20.
    EXPECT_EQ(px::alpha(pixel(out, 1, 0)), 128u);
    EXPECT_EQ(pixel(out, 2, 0), 0u); // alpha 0 stays empty
    // Now the bias reaches alpha as well: 128 + 20 = 148, while 255 + 20 stops at 255. The empty
    // pixel becomes a faint grey with alpha 20.
    f.preserve_alpha = false;
    apply_filter(f, in, out);
    EXPECT_EQ(pixel(out, 0, 0), rgba(120, 20, 20, 255));
    EXPECT_EQ(pixel(out, 1, 0), rgba(70, 20, 20, 148));
    EXPECT_EQ(pixel(out, 2, 0), rgba(20, 20, 20, 20));
}
