// Device fonts: finding system faces through fontconfig and reading their
// outlines with FreeType, and the cubic-to-quadratic conversion they use.
#include "engine/text/DeviceFonts.h"
#include "engine/text/Layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine::text {
namespace {

// Follows device text from a font name to fontconfig families, to a face, to its glyphs and
// finally to laid-out lines; the cubic conversion is checked on its own and needs no installed
// font. Which faces exist depends on the machine, so tests that need one go through REQUIRE_FONT
// and skip without it, and their checks are proportions and ranges, not exact measurements. All
// look-ups share one DeviceFonts, whose cache lets the tests compare faces by pointer.
TEST(DeviceFonts, GenericNamesMapToFontconfigFamilies)
{
    // Generic names match in lower case only, so "_Sans" passes through as an ordinary family
    // name. Spaces around a name are dropped, and an empty name means serif.
    const std::pair<const char*, const char*> cases[] = {
        { "_sans", "sans-serif" },
        { "_serif", "serif" },
        { "_typewriter", "monospace" },
        { "", "serif" },
        { "  Arial ", "Arial" },
        { "_Sans", "_Sans" },
    };
    for (const auto& [name, family] : cases)
        EXPECT_EQ(device_family_for(name), family) << name;
    EXPECT_EQ(
        device_families_for("Verdana, _sans,,"), (std::vector<std::string> { "Verdana", "sans-serif" }));
    // A list with nothing left after the empty entries are dropped still gives one family, so a
    // caller has something to look up.
    EXPECT_EQ(device_families_for(" , "), (std::vector<std::string> { "serif" }));
}

// Null covers both fontconfig being unavailable and no face being found; callers skip in either
// case.
FontPtr find_or_skip(const char* name, bool bold = false, bool italic = false)
{
    DeviceFonts& fonts = DeviceFonts::shared();
    if (!fonts.available()) return nullptr;
    return fonts.find(name, bold, italic);
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would end
// the helper and let the test run on with a null font. It expands to several statements, so it
// can't be the body of an if without braces.
#define REQUIRE_FONT(var, ...)                                                                               \
    FontPtr var = find_or_skip(__VA_ARGS__);                                                                 \
    if (!var) GTEST_SKIP() << "fontconfig finds no scalable face on this machine"

TEST(DeviceFonts, FindsAFaceAndReadsOutlines)
{
    REQUIRE_FONT(font, "_sans");
    EXPECT_TRUE(font->is_device());
    EXPECT_GT(font->em_size(), 0);
    EXPECT_GT(font->ascent(), 0);
    EXPECT_GT(font->descent(), 0);
    // This pointer is compared again at the end, after other look-ups: glyphs already handed out
    // must keep their address while the table grows.
    const Glyph* a = font->find(U'A');
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->advance, 0);
    ASSERT_FALSE(a->outline.empty());
    EXPECT_EQ(a->outline.segments.front().op, PathSegment::Op::Move);
    // y grows downwards: a capital reaches above the baseline, not below it.
    EXPECT_LT(a->bounds.ymin, -0.5 * font->em_size());
    EXPECT_GE(a->bounds.ymax, -0.02 * font->em_size());
    // A space is a glyph with an advance and no outline, unlike a character the face lacks, for
    // which find gives null.
    const Glyph* space = font->find(U' ');
    ASSERT_NE(space, nullptr);
    EXPECT_TRUE(space->outline.empty());
    EXPECT_GT(space->advance, 0);
    // A private-use code point no face draws.
    EXPECT_EQ(font->find(char32_t(0x10FFFD)), nullptr);
    // The glyph table grows as asked; the same code gives the same glyph.
    EXPECT_EQ(font->find(U'A'), a);
}

TEST(DeviceFonts, CachesAndStyles)
{
    REQUIRE_FONT(plain, "_serif");
    EXPECT_EQ(DeviceFonts::shared().find("_serif"), plain);
    EXPECT_EQ(DeviceFonts::shared().find(""), plain); // the default face is the serif one
    const FontPtr bold = DeviceFonts::shared().find("_serif", true, false);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(bold, plain);
    EXPECT_TRUE(bold->bold());
    // Bold is wider than plain, from the face or from emboldening.
    const Glyph* pb = plain->find(U'm');
    const Glyph* bb = bold->find(U'm');
    ASSERT_TRUE(pb && bb);
    // Compares the width of the drawn shape, not the advance.
    EXPECT_GT(bb->bounds.xmax - bb->bounds.xmin, pb->bounds.xmax - pb->bounds.xmin);
}

TEST(DeviceFonts, FaceListsFallBackInOrder)
{
    // Looked up alone first, so that the list below can be checked to end at this very face.
    // Fontconfig offers a substitute for a family it does not know, and taking that for a match
    // would stop the list at its first name.
    REQUIRE_FONT(mono, "_typewriter");
    // A face nobody has, then a generic one: the generic one is used.
    EXPECT_EQ(DeviceFonts::shared().find("No Such Face 1234, _typewriter"), mono);
}

TEST(DeviceFonts, TypewriterIsMonospacedAndSansIsNot)
{
    REQUIRE_FONT(mono, "_typewriter");
    // A narrow and a wide letter: equal advances for these two are what sets a monospaced face
    // apart.
    EXPECT_EQ(mono->find(U'i')->advance, mono->find(U'W')->advance);
    const FontPtr sans = DeviceFonts::shared().find("_sans");
    ASSERT_NE(sans, nullptr);
    EXPECT_LT(sans->find(U'i')->advance, sans->find(U'W')->advance);
}

TEST(DeviceFonts, LayOutTextWithADeviceFont)
{
    REQUIRE_FONT(sans, "_sans");
    TextFormat f;
    f.font = "_sans";
    // 20 twips make a pixel, so 240 is 12 px.
    f.size_twips = 240;
    LayoutOptions o;
    o.bounds = { 0, 0, 4000, 600 };
    o.resolve = DeviceFonts::resolver();
    const TextLayout l = layout_text(StyledText::plain(U"Hello", f), o);
    ASSERT_EQ(l.glyphs.size(), 5u);
    // 12 px text: each letter between 2 and 12 px wide.
    for (std::size_t i = 1; i < 5; ++i) {
        // The distance between two origins is the advance of the earlier letter, so five glyphs
        // give four steps.
        const double step = l.glyphs[i].x - l.glyphs[i - 1].x;
        EXPECT_GT(step, 40);
        EXPECT_LT(step, 240);
    }
    // In pixels this is 7.5 to 15 for 12 px text, wide enough for different sans faces.
    EXPECT_GT(l.lines[0].ascent, 150);
    EXPECT_LT(l.lines[0].ascent, 300);
}

// Points of a cubic and of the quadratic pieces at matching parameters.
struct P {
    double x, y;
};
// Weighs the four points by the Bernstein polynomials: at t = 0.5 the weights are 1/8, 3/8, 3/8
// and 1/8, which puts the arch below at (500, 750).
P cubic_at(const P c[4], double t)
{
    const double u = 1 - t;
    return { u * u * u * c[0].x + 3 * u * u * t * c[1].x + 3 * u * t * t * c[2].x + t * t * t * c[3].x,
        u * u * u * c[0].y + 3 * u * u * t * c[1].y + 3 * u * t * t * c[2].y + t * t * t * c[3].y };
}

// Takes the nearest point anywhere on the line, because a cubic and its quadratic pieces do not
// pass the same place at the same parameter.
double distance_to_polyline(P p, const std::vector<P>& line)
{
    // A line of fewer than two points leaves this value, which fails any tolerance.
    double best = 1e300;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const P a = line[i - 1], b = line[i];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        // A segment of no length would divide by zero; it counts as its start point.
        double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
        // Keeps the nearest point on the segment; unclamped, a point past the end would be
        // measured to the endless line through it.
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
    }
    return best;
}

TEST(DeviceFonts, CubicsBecomeQuadraticsWithinTolerance)
{
    const P cubics[][4] = {
        { { 0, 0 }, { 0, 1000 }, { 1000, 1000 }, { 1000, 0 } }, // arch
        { { 0, 0 }, { 1000, 1000 }, { 0, 1000 }, { 1000, 0 } }, // loop-like S
        { { 0, 0 }, { 333, 0 }, { 666, 0 }, { 1000, 0 } }, // straight
        { { 0, 0 }, { 2000, -500 }, { -1000, -500 }, { 1000, 0 } }, // cusp-ish
    };
    for (float tolerance : { 0.5f, 4.0f }) {
        for (const auto& c : cubics) {
            GlyphOutline out;
            // The conversion appends to an open path, so the start point must already be there;
            // the count below is this move and at least one curve.
            out.move_to(float(c[0].x), float(c[0].y));
            append_cubic_as_quads(out, float(c[0].x), float(c[0].y), float(c[1].x), float(c[1].y),
                float(c[2].x), float(c[2].y), float(c[3].x), float(c[3].y), tolerance);
            ASSERT_GE(out.segments.size(), 2u);
            // The last piece must end on the cubic's own end point, or the next curve of an
            // outline would start with a gap.
            EXPECT_FLOAT_EQ(out.segments.back().x, float(c[3].x));
            EXPECT_FLOAT_EQ(out.segments.back().y, float(c[3].y));
            // Sample the quadratics densely and compare with the cubic.
            std::vector<P> quad_points { { c[0].x, c[0].y } };
            for (std::size_t k = 1; k < out.segments.size(); ++k) {
                const PathSegment& s = out.segments[k];
                ASSERT_EQ(s.op, PathSegment::Op::Quad);
                // The last sample of a piece is at t = 1, its end point, so the newest point is
                // also where the next piece starts.
                const P p0 = quad_points.back();
                for (int i = 1; i <= 32; ++i) {
                    const double t = i / 32.0, u = 1 - t;
                    quad_points.push_back({ u * u * p0.x + 2 * u * t * s.cx + t * t * s.x,
                        u * u * p0.y + 2 * u * t * s.cy + t * t * s.y });
                }
            }
            double worst = 0;
            for (int i = 0; i <= 256; ++i)
                worst = std::max(worst, distance_to_polyline(cubic_at(c, i / 256.0), quad_points));
            // The extra half unit leaves room for the samples: straight chords between them cut
            // slightly inside the curves.
            EXPECT_LE(worst, tolerance + 0.5) << "tolerance " << tolerance;
        }
    }
}

TEST(DeviceFonts, LinesOfADeviceFontStandOnWholePixels)
{
    REQUIRE_FONT(font, "_sans");
    LayoutOptions o;
    o.bounds = { 0, 0, 2000, 2000 };
    // Returns the same face for any format, so the layout and the expected values below are
    // computed from one font.
    o.resolve = [font](const TextFormat&) { return font; };
    for (int px = 9; px <= 19; ++px) {
        TextFormat f;
        f.size_twips = px * 20;
        const TextLayout l = layout_text(StyledText::plain(U"Ag\rAg", f), o);
        ASSERT_EQ(l.lines.size(), 2u);
        const double scale = font->scale_for(f.size_twips);
        // Ascent and descent are each rounded to whole pixels: a scaled ascent of 215 twips is
        // 10.75 px, becomes 11 and is stored as 220.
        EXPECT_DOUBLE_EQ(l.lines[0].ascent, std::round(font->ascent() * scale / 20) * 20) << px;
        EXPECT_DOUBLE_EQ(l.lines[0].descent, std::round(font->descent() * scale / 20) * 20) << px;
        // So the text's height is whole pixels too.
        EXPECT_DOUBLE_EQ(std::fmod(l.text_height, 20.0), 0.0) << px;
    }
}

} // namespace
} // namespace engine::text
