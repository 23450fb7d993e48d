// The filters as the player uses them: defaults, clamping, bounds against the
// pixels actually drawn, filtering a layer in place, hostile parameters, and
// golden pictures of each filter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FilterTestUtil.h"
#include "engine/render/Filters.h"
#include "engine/render/Renderer.h"
#include "tests/common/ImageCompare.h"

using namespace engine::render;
using namespace zorvane::test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Wraps the filter in the variant, sanitizes it and takes the same type out again. std::get throws
// if the result holds another type, so a sanitizer that switched filters would fail the test.
template <class F> F sanitized_as(const F& f)
{
    return std::get<F>(sanitized(Filter { f }));
}

} // namespace

// The defaults of the runtime's filter classes (constructed without arguments).
TEST(Filters, Defaults)
{
    const BlurFilter blur;
    EXPECT_EQ(blur, (BlurFilter { 4, 4, 1 }));

    const GlowFilter glow;
    EXPECT_EQ(glow.color, 0xFF0000u);
    EXPECT_EQ(glow.alpha, 1.0);
    EXPECT_EQ(glow.blur_x, 6.0);
    EXPECT_EQ(glow.blur_y, 6.0);
    EXPECT_EQ(glow.strength, 2.0);
    EXPECT_EQ(glow.quality, 1);
    EXPECT_FALSE(glow.inner || glow.knockout || glow.hide_object);

    const DropShadowFilter ds;
    EXPECT_EQ(ds.distance, 4.0);
    EXPECT_EQ(ds.angle, 45.0);
    EXPECT_EQ(ds.color, 0u);
    EXPECT_EQ(ds.alpha, 1.0);
    EXPECT_EQ(ds.blur_x, 4.0);
    EXPECT_EQ(ds.blur_y, 4.0);
    EXPECT_EQ(ds.strength, 1.0);
    EXPECT_EQ(ds.quality, 1);
    EXPECT_FALSE(ds.inner || ds.knockout || ds.hide_object);

    const BevelFilter bevel;
    EXPECT_EQ(bevel.distance, 4.0);
    EXPECT_EQ(bevel.angle, 45.0);
    EXPECT_EQ(bevel.highlight_color, 0xFFFFFFu);
    EXPECT_EQ(bevel.highlight_alpha, 1.0);
    EXPECT_EQ(bevel.shadow_color, 0u);
    EXPECT_EQ(bevel.shadow_alpha, 1.0);
    EXPECT_EQ(bevel.blur_x, 4.0);
    EXPECT_EQ(bevel.strength, 1.0);
    EXPECT_EQ(bevel.quality, 1);
    EXPECT_EQ(bevel.type, BevelType::Inner);
    EXPECT_FALSE(bevel.knockout);

    // The two gradient filters share field names and defaults, so one generic visitor checks both.
    for (const auto& g : { Filter { GradientGlowFilter {} }, Filter { GradientBevelFilter {} } }) {
        std::visit(
            [](const auto& f) {
                // std::visit compiles the lambda for every type the variant can hold, including
                // those without stops. The requires test drops the body for them; without it the
                // test would not compile.
                if constexpr (requires { f.stops; }) {
                    EXPECT_EQ(f.distance, 4.0);
                    EXPECT_EQ(f.angle, 45.0);
                    EXPECT_TRUE(f.stops.empty());
                    EXPECT_EQ(f.blur_x, 4.0);
                    EXPECT_EQ(f.blur_y, 4.0);
                    EXPECT_EQ(f.strength, 1.0);
                    EXPECT_EQ(f.quality, 1);
                    EXPECT_EQ(f.type, BevelType::Inner);
                    EXPECT_FALSE(f.knockout);
                }
            },
            g);
    }

    const ConvolutionFilter conv;
    EXPECT_EQ(conv.matrix_x, 0);
    EXPECT_EQ(conv.matrix_y, 0);
    EXPECT_EQ(conv.divisor, 1.0);
    EXPECT_EQ(conv.bias, 0.0);
    EXPECT_TRUE(conv.preserve_alpha);
    EXPECT_TRUE(conv.clamp);
    EXPECT_EQ(conv.alpha, 0.0);

    const ColorMatrixFilter cm;
    // The identity's ones are at 0, 6, 12 and 18: a row is five long and the diagonal moves one
    // further each row, which makes them the multiples of 6.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(cm.matrix[std::size_t(i)], i % 6 == 0 ? 1.0 : 0.0) << i;
}

TEST(Filters, ClampsParameters)
{
    // The rows cover both ends and NaN: 300 and infinity stop at 255, -2 and NaN become 0, and
    // quality is held to 0..15. The last row shows that fractions within the range are not
    // rounded.
    struct BlurCase {
        double bx, by;
        int q;
        BlurFilter want;
    } blurs[] = {
        { 300, -2, 20, { 255, 0, 15 } },
        { kNaN, kInf, -1, { 0, 255, 0 } },
        { 2.5, 254.9, 7, { 2.5, 254.9, 7 } },
    };
    for (const BlurCase& c : blurs)
        EXPECT_EQ(sanitized_as(BlurFilter { c.bx, c.by, c.q }), c.want);

    GlowFilter g;
    // Colours are 24-bit RGB, so the top byte 0xAB must be dropped and must not be taken as an
    // alpha.
    g.color = 0xAB123456;
    g.alpha = 3;
    g.strength = 1000;
    // NaN fails every ordered comparison, so clamping by comparison alone could let it through. It
    // must come out as 0, not as the default 6.
    g.blur_x = kNaN;
    g = sanitized_as(g);
    EXPECT_EQ(g.color, 0x123456u);
    EXPECT_EQ(g.alpha, 1.0);
    EXPECT_EQ(g.strength, 255.0);
    EXPECT_EQ(g.blur_x, 0.0);

    DropShadowFilter d;
    // Angles wrap where other values clamp: -90 comes back as the same direction, 270.
    d.angle = -90;
    d.alpha = -1;
    d.strength = kNaN;
    d.distance = kNaN;
    d = sanitized_as(d);
    EXPECT_EQ(d.angle, 270.0);
    EXPECT_EQ(d.alpha, 0.0);
    EXPECT_EQ(d.strength, 0.0);
    EXPECT_EQ(d.distance, 0.0);

    GradientGlowFilter gg;
    // Twenty stops are cut to 16. In each, the colour loses its top byte, alpha 2 becomes 1 and
    // ratio 300 becomes 255.
    gg.stops.assign(20, FilterGradientStop { 0xFF00FF00, 2, 300 });
    gg = sanitized_as(gg);
    ASSERT_EQ(gg.stops.size(), 16u);
    EXPECT_EQ(gg.stops[0], (FilterGradientStop { 0x00FF00, 1, 255 }));

    ConvolutionFilter c;
    // The width 20 is held to 15, and the weights must then fill 15 * 2 = 30 places although two
    // were given. Code that walks the matrix by its stated size would otherwise run past the end.
    c.matrix_x = 20;
    c.matrix_y = 2;
    c.matrix = { 1, kNaN };
    // A NaN divisor falls back to 1 and not to 0, unlike the NaN weight, because the sum is
    // divided by it.
    c.divisor = kNaN;
    c = sanitized_as(c);
    EXPECT_EQ(c.matrix_x, 15);
    ASSERT_EQ(c.matrix.size(), 30u);
    EXPECT_EQ(c.matrix[0], 1.0);
    EXPECT_EQ(c.matrix[1], 0.0);
    EXPECT_EQ(c.divisor, 1.0);
}

namespace {

// A filter with the label used in failure messages. In GoldenPictures the label is also the name
// of the PNG it is compared with.
struct Named {
    const char* name;
    Filter filter;
};

// Filters that draw past their input, as BoundsMatchTheDrawnArea requires a result wider than the
// picture. An inner effect added here would fail that check.
std::vector<Named> growing_filters()
{
    auto drop = [](double dist, double angle, double blur, int q) {
        DropShadowFilter d;
        d.distance = dist;
        d.angle = angle;
        d.blur_x = d.blur_y = blur;
        d.quality = q;
        return d;
    };
    auto bevel = [](BevelType t) {
        BevelFilter b;
        b.type = t;
        return b;
    };
    // The type must be set, since the default is Inner, which belongs to the effects kept out of
    // this list.
    GradientGlowFilter gg;
    gg.type = BevelType::Outer;
    gg.stops = { { 0xFF0000, 0.5, 0 }, { 0x00FF00, 1, 255 } };
    GlowFilter big_glow;
    big_glow.blur_x = 20;
    big_glow.blur_y = 3;
    big_glow.quality = 3;
    return {
        { "blur 4", BlurFilter {} },
        { "blur 5.5 x 2 q3", BlurFilter { 5.5, 2, 3 } },
        { "blur 16 q2", BlurFilter { 16, 16, 2 } },
        { "glow", GlowFilter {} },
        { "glow 20x3 q3", big_glow },
        { "drop shadow", DropShadowFilter {} },
        { "drop shadow 10 @ 200", drop(10, 200, 6, 2) },
        { "drop shadow 7 @ 300, sharp", drop(7, 300, 0, 1) },
        { "bevel outer", bevel(BevelType::Outer) },
        { "bevel full", bevel(BevelType::Full) },
        { "gradient glow outer", gg },
    };
}

} // namespace

// filter_bounds says where the output can be non-zero: nothing is drawn past
// it, and for one pass the drawn pixels of an opaque picture reach every edge
// of it (with more passes the faintest outer taps round away to zero).
TEST(Filters, BoundsMatchTheDrawnArea)
{
    const Surface in = square(12, 9, { 0, 0, 12, 9 }, 0xFF3060FFu);
    for (const Named& n : growing_filters())
        for (double scale : { 1.0, 1.5 }) {
            // The bounds are worked out before drawing and from the same scale, then compared with
            // what apply_filter reports and with the size of the surface it made.
            const IntRect want = filter_bounds(n.filter, in.bounds(), scale);
            Surface out;
            const IntRect r = apply_filter(n.filter, in, out, scale);
            EXPECT_EQ(r, want) << n.name << " at " << scale;
            EXPECT_GT(want.width(), in.width()) << n.name;
            ASSERT_EQ(out.width(), r.width()) << n.name;
            ASSERT_EQ(out.height(), r.height()) << n.name;
            const IntRect nz = nonzero_bounds(out);
            const IntRect all { 0, 0, out.width(), out.height() };
            EXPECT_EQ(nz.intersected(all), nz) << n.name;
            const bool one_pass = std::visit(
                [](const auto& f) {
                    // A filter without a quality field counts as one pass and so gets the strict
                    // check.
                    if constexpr (requires { f.quality; }) return f.quality == 1;
                    return true;
                },
                n.filter);
            if (one_pass) {
                EXPECT_EQ(nz, all) << n.name << " at " << scale;
            } else {
                // With several passes the outermost pixels may round to zero, so it is enough that
                // something was drawn beyond the input's width.
                EXPECT_GT(nz.width(), in.width()) << n.name;
            }
        }
}

TEST(Filters, BoundsOfAListAndOfNonGrowingFilters)
{
    const IntRect in { 10, 20, 30, 25 };
    EXPECT_EQ(filter_bounds(ColorMatrixFilter {}, in), in);
    EXPECT_EQ(filter_bounds(ConvolutionFilter {}, in), in);
    // An inner glow stays within the object, so the bounds must not grow even though its blur is
    // 6.
    GlowFilter inner;
    inner.inner = true;
    EXPECT_EQ(filter_bounds(inner, in), in);
    // Blur 4 averages 3 pixels, growing 1 a pass; glow 6 averages 5, growing 2.
    EXPECT_EQ(filter_bounds(BlurFilter {}, in), (IntRect { 9, 19, 31, 26 }));
    EXPECT_EQ(filter_bounds(GlowFilter {}, in), (IntRect { 8, 18, 32, 27 }));
    // Growth adds up along a list: 1 for the blur and 2 for the glow move each side by 3, from 10
    // to 7 and from 30 to 33.
    EXPECT_EQ(
        filter_bounds(std::vector<Filter> { BlurFilter {}, GlowFilter {} }, in), (IntRect { 7, 17, 33, 28 }));
    // At scale 2 blur 4 is 8 device pixels: 7 wide, 3 a pass.
    EXPECT_EQ(filter_bounds(BlurFilter { 4, 4, 3 }, in, 2.0), (IntRect { 1, 11, 39, 34 }));
    // An empty area stays empty. Growing it by 1 a side would claim pixels where there is nothing
    // to draw.
    EXPECT_EQ(filter_bounds(BlurFilter {}, IntRect {}), IntRect {});
}

// apply_filters is what a layer's effect runs: it must leave the filtered
// area where apply_filter puts it, zero elsewhere, and clip at the layer.
TEST(Filters, FiltersALayerInPlace)
{
    // Where the layer clips a filter's output, the next filter cannot see
    // what was cut, so chains are compared away from the edges only.
    const std::vector<Filter> chain { GlowFilter {}, BlurFilter { 3, 3, 2 } };
    // The two cases that touch the layer's edge use this one-filter list, so no later filter
    // depends on pixels that were cut off.
    const std::vector<Filter> single { GlowFilter {} };
    struct Case {
        IntRect drawn;
        const std::vector<Filter>& list;
    } cases[] = { { { 20, 24, 30, 30 }, chain }, { { 0, 0, 6, 6 }, single }, { { 58, 40, 64, 48 }, single } };
    for (const Case& c : cases) {
        const std::vector<Filter>& list = c.list;
        Surface layer = square(64, 48, c.drawn, 0xFF102030u);
        // Passed in as the area that holds the drawing and changed by apply_filters to the area
        // that holds the result, already clipped to the layer.
        IntRect area = c.drawn;
        apply_filters(list, layer, area);
        EXPECT_EQ(area, filter_bounds(list, c.drawn).intersected(layer.bounds()));

        // The same chain through apply_filter on the bare picture.
        Surface step = square(
            c.drawn.width(), c.drawn.height(), { 0, 0, c.drawn.width(), c.drawn.height() }, 0xFF102030u);
        // Tracks where the unclipped picture lies in layer coordinates. Each returned rectangle is
        // relative to its input's top left corner, so it is added to at.x0 and at.y0. In the first
        // case the glow returns (-2, -2, 12, 8), moving (20, 24, 30, 30) to (18, 22, 32, 32), and
        // the blur then makes it (16, 20, 34, 34).
        IntRect at = c.drawn;
        for (const Filter& f : list) {
            Surface out;
            const IntRect r = apply_filter(f, step, out);
            at = IntRect { at.x0 + r.x0, at.y0 + r.y0, at.x0 + r.x1, at.y0 + r.y1 };
            // The output becomes the next filter's input, so its size has to match the rectangle
            // just stored in at.
            step = std::move(out);
        }
        bool same = true, clean = true;
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x) {
                // The rectangle is half open: x1 and y1 are the first column and row outside it.
                const bool in_area = x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1;
                if (!in_area) {
                    clean &= pixel(layer, x, y) == 0;
                    continue;
                }
                // Subtracting at, not area, keeps the pictures aligned when the layer cuts off the
                // top or left. In the second case at starts at (-2, -2), so layer pixel (0, 0)
                // matches pixel (2, 2) of the unclipped picture.
                same &= pixel(layer, x, y) == pixel(step, x - at.x0, y - at.y0);
            }
        EXPECT_TRUE(same) << c.drawn.x0 << "," << c.drawn.y0;
        EXPECT_TRUE(clean) << c.drawn.x0 << "," << c.drawn.y0;
    }
}

// Nothing a script or a movie can put in a filter crashes, hangs or draws
// outside the stated area; the output stays valid premultiplied pixels.
TEST(Filters, HostileParameters)
{
    std::vector<Named> hostile;
    hostile.push_back({ "blur NaN", BlurFilter { kNaN, kNaN, 3 } });
    hostile.push_back({ "blur inf", BlurFilter { kInf, -kInf, 15 } });
    hostile.push_back({ "blur huge q15", BlurFilter { 255, 255, 15 } });
    // Quality is the number of passes, so without its limit of 15 this case would run about a
    // billion of them.
    hostile.push_back({ "blur quality huge", BlurFilter { 4, 4, 1 << 30 } });
    GlowFilter g;
    g.alpha = kNaN;
    g.strength = kInf;
    g.blur_x = 1e300;
    hostile.push_back({ "glow", g });
    DropShadowFilter d;
    d.distance = 1e12;
    d.angle = kInf;
    hostile.push_back({ "drop far", d });
    // The same object is used again, so the infinite angle stays in force beside the NaN distance.
    // The earlier entry holds its own copy and does not change.
    d.distance = kNaN;
    d.inner = true;
    hostile.push_back({ "drop NaN inner", d });
    BevelFilter b;
    b.distance = -1e9;
    b.type = BevelType(7);
    hostile.push_back({ "bevel odd type", b });
    GradientBevelFilter gb;
    // More stops than the 16 that are kept, each with a NaN alpha and a ratio below 0.
    gb.stops.assign(40, FilterGradientStop { 0xFFFFFFFF, kNaN, -5 });
    gb.strength = -3;
    hostile.push_back({ "gradient bevel", gb });
    ColorMatrixFilter cm;
    // Infinity times a zero channel is NaN, and so is the infinite weights' sum with the -infinity
    // constant of the red row. The result must still become a valid pixel.
    cm.matrix.fill(kInf);
    cm.matrix[4] = -kInf;
    hostile.push_back({ "colour matrix inf", cm });
    ConvolutionFilter cv;
    // Both sizes are out of range and a single weight is given, so neither the sizes nor the
    // matrix length can be used as they stand.
    cv.matrix_x = 1000;
    cv.matrix_y = -4;
    cv.matrix = { kNaN };
    hostile.push_back({ "convolution sizes", cv });
    // The full 15 x 15 = 225 weights. Their sums are finite but far beyond an integer's range, so
    // they must be clamped before conversion, which C++ otherwise leaves undefined. Divisor 0
    // counts as 1.
    cv.matrix_x = cv.matrix_y = 15;
    cv.matrix.assign(225, 1e300);
    cv.divisor = 0;
    cv.clamp = false;
    hostile.push_back({ "convolution huge", cv });

    // An empty surface, one with height but no width, an ordinary picture, and a column one pixel
    // wide that is much taller than it is broad.
    const Surface inputs[]
        = { Surface(), Surface(0, 5), square(16, 16, { 2, 2, 14, 14 }), square(1, 300, { 0, 0, 1, 300 }) };
    for (const Named& n : hostile)
        for (const Surface& in : inputs)
            for (double scale : { 1.0, 0.0, kNaN, 1e9, -2.0 }) {
                Surface out;
                const IntRect r = apply_filter(n.filter, in, out, scale);
                // Both functions get the raw parameters and the raw scale, so they must clean them
                // in the same way. If they differed, a caller who sized a buffer by filter_bounds
                // would not match what is drawn.
                EXPECT_EQ(r, filter_bounds(n.filter, in.bounds(), scale)) << n.name;
                EXPECT_EQ(out.width(), r.width()) << n.name;
                EXPECT_EQ(out.height(), r.height()) << n.name;
                EXPECT_LE(out.width(), kMaxFilterSide) << n.name;
                EXPECT_TRUE(premultiplied_ok(out)) << n.name;
            }
    // Past the size limit the filter is skipped, as the runtime skips it.
    const Surface in = square(16, 16, { 2, 2, 14, 14 });
    Surface out;
    // A box of 255 grows the picture by 127 pixels a pass, 1905 a side after 15 passes, which
    // would make 16 pixels 3826. The skipped filter returns the input's bounds, and the picture
    // must still be copied to the output.
    EXPECT_EQ(apply_filter(BlurFilter { 255, 255, 15 }, in, out), in.bounds());
    EXPECT_EQ(pixel(out, 5, 5), pixel(in, 5, 5));
}

namespace {

// The golden pictures' input: an anti-aliased disc beside a square, two
// colours, on a transparent ground with room for the effects.
Surface golden_input()
{
    Surface s(40, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 40; ++x) {
            // 4x4 supersampled disc of radius 9 at (13, 16)
            int cover = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples sit at the centres of a 4 x 4 grid, 0.125 to 0.875 into the pixel,
                    // and are measured from the disc's centre. The loop below compares squares, 81
                    // being 9 * 9, so no root is needed.
                    const double fx = x + (sx + 0.5) / 4 - 13, fy = y + (sy + 0.5) / 4 - 16;
                    cover += fx * fx + fy * fy <= 81;
                }
            std::uint32_t p = 0;
            if (cover) {
                // Coverage of 0 to 16 samples is scaled to alpha: 16 gives 255 and 8 gives 127.
                const unsigned a = unsigned(cover * 255 / 16);
                // Surfaces hold premultiplied pixels, so each colour is scaled by alpha: at alpha
                // 127 red is 127 * 230 / 255 = 114. Unscaled colours would exceed alpha along the
                // disc's rim.
                p = px::pack(a * 230 / 255, a * 140 / 255, a * 20 / 255, a);
            }
            // The square starts at x = 22, where the disc ends (13 + 9), so the two shapes touch
            // without sharing a pixel.
            if (x >= 22 && x < 34 && y >= 10 && y < 22) p = px::pack(40, 90, 200, 255);
            px::store(s.row(y) + x * 4, p);
        }
    return s;
}

} // namespace

TEST(Filters, GoldenPictures)
{
    GlowFilter glow;
    glow.color = 0x2266FF;
    glow.blur_x = glow.blur_y = 8;
    glow.quality = 2;
    // The variants are copied after the glow is set up, so they share its blur of 8 and quality of
    // 2. A change to the glow above therefore changes three golden pictures.
    GlowFilter inner = glow;
    inner.inner = true;
    inner.color = 0xFFFFFF;
    GlowFilter knockout = glow;
    knockout.knockout = true;
    DropShadowFilter shadow;
    shadow.distance = 5;
    shadow.alpha = 0.7;
    shadow.quality = 3;
    BevelFilter bevel;
    bevel.blur_x = bevel.blur_y = 5;
    bevel.strength = 1.5;
    // Copies the bevel's blur and strength, so the two bevel pictures differ in type alone.
    BevelFilter full = bevel;
    full.type = BevelType::Full;
    GradientGlowFilter gg;
    gg.type = BevelType::Outer;
    // Cancels the default distance of 4, so the glow is centred on the shapes and not shifted like
    // a shadow.
    gg.distance = 0;
    gg.blur_x = gg.blur_y = 10;
    gg.quality = 2;
    // Each stop is colour, alpha and position from 0 to 255. Position 0 has alpha 0, so places the
    // blurred shape does not reach stay unpainted.
    gg.stops = { { 0xFFFF00, 0, 0 }, { 0xFF0000, 0.8, 128 }, { 0x800080, 1, 255 } };
    GradientBevelFilter gb;
    // The transparent stop in the middle is the neutral point of a bevel: flat areas map there and
    // keep their colour, while the highlight and shadow sides move towards the two ends.
    gb.stops = { { 0xFFFFFF, 1, 0 }, { 0x808080, 0, 128 }, { 0x000080, 1, 255 } };
    // The red and green rows add up to more than 1 (1.351 and 1.203), so bright input also tests
    // the clamp.
    ColorMatrixFilter sepia;
    sepia.matrix
        = { 0.393, 0.769, 0.189, 0, 0, 0.349, 0.686, 0.168, 0, 0, 0.272, 0.534, 0.131, 0, 0, 0, 0, 0, 1, 0 };
    ConvolutionFilter emboss;
    emboss.matrix_x = emboss.matrix_y = 3;
    // The weights add up to 1, so with the default divisor flat areas keep their colour and only
    // changes in the picture stand out.
    emboss.matrix = { -2, -1, 0, -1, 1, 1, 0, 1, 2 };
    const Named cases[] = {
        { "blur_q1", BlurFilter { 6, 6, 1 } },
        { "blur_q3", BlurFilter { 6, 3, 3 } },
        { "glow_outer", glow },
        { "glow_inner", inner },
        { "glow_knockout", knockout },
        { "drop_shadow", shadow },
        { "bevel_inner", bevel },
        { "bevel_full", full },
        { "gradient_glow", gg },
        { "gradient_bevel", gb },
        { "color_matrix_sepia", sepia },
        { "convolution_emboss", emboss },
    };
    const Surface in = golden_input();
    for (const Named& n : cases) {
        Surface out;
        apply_filter(n.filter, in, out);
        // The label picks the reference file, so renaming a case also means renaming its PNG.
        const auto r
            = compare_with_png(out, golden_dir("filters") / (std::string(n.name) + ".png"), { 1, 0 }, n.name);
        EXPECT_TRUE(r.ok) << r.message;
    }
}

// How the display list filters an object: the object is drawn into a layer
// whose effect runs the filters; the glow lands on the surface around the
// object, and the surface's dirty area covers it.
TEST(Filters, AsALayerEffect)
{
    Surface surface(64, 48);
    Renderer r(surface);
    r.begin_frame(Rgba { 255, 255, 255, 255 });
    // Forgets whatever beginning the frame marked as dirty, so the check at the end sees the area
    // the layer itself added.
    surface.reset_dirty();

    const std::vector<Filter> filters { GlowFilter {} }; // red, blur 6, strength 2
    LayerOptions layer;
    // Holds the filter list by reference, so the vector must outlive the layer's use of this
    // effect.
    layer.effect = [&](Surface& pixels, IntRect& area) { apply_filters(filters, pixels, area, 1.0); };
    r.push_layer(layer);
    Shape box;
    box.fills.push_back(FillStyle::solid(Rgba { 0, 0, 255, 255 }));
    // There are 20 twips to a pixel, so the box covers pixels 20 to 30 across and 16 to 26 down.
    const float x0 = 20 * 20, y0 = 16 * 20, x1 = 30 * 20, y1 = 26 * 20; // twips
    box.edges = { Edge::line_to(x0, y0, x1, y0, 0, 1), Edge::line_to(x1, y0, x1, y1, 0, 1),
        Edge::line_to(x1, y1, x0, y1, 0, 1), Edge::line_to(x0, y1, x0, y0, 0, 1) };
    r.draw_shape(box, Matrix::twips_to_pixels());
    r.pop_layer();

    // The glow of a 10 x 10 square grows it by 2 pixels each side.
    const IntRect glow { 18, 14, 32, 28 };
    // The union equals the dirty area only if that area already contains the glow. A larger dirty
    // area passes too.
    EXPECT_EQ(surface.dirty().united(glow), surface.dirty());
    // Red is the lowest byte of the packed pixel and blue the third, so this is opaque blue: the
    // glow must not tint the object itself.
    EXPECT_EQ(pixel(surface, 25, 21), 0xFFFF0000u); // the object
    // Column 18 is the first one the glow reaches, where it is weakest. If the bounds were a pixel
    // too small, this would still be white.
    const std::uint32_t beside = pixel(surface, 18, 21);
    EXPECT_EQ(beside >> 24, 255u);
    EXPECT_EQ(beside & 0xFF, 255u); // red stays full over white
    EXPECT_LT((beside >> 8) & 0xFF, 0xC0u); // green and blue drop
    EXPECT_EQ(pixel(surface, 5, 5), 0xFFFFFFFFu); // far away: the background
    EXPECT_EQ(pixel(surface, 16, 21), 0xFFFFFFFFu); // just past the glow
}
