// The font model: code point lookup, glyph indices, metrics.
#include "engine/text/Font.h"
#include "engine/text/Utf8.h"

#include <gtest/gtest.h>

namespace engine::text {
namespace {

// Checks three separate things: lookup of glyphs by code and by index, a font's metrics with and
// without layout data, and UTF-8 conversion in both directions. The two font tests get their
// glyphs from one helper, a closed square whose side equals its advance. It stands on the baseline
// at y = 0 and reaches up to -size, since y grows downwards, and the expected bounds and ascents
// follow from that.
Glyph square(char32_t code, float size)
{
    Glyph g;
    g.code = code;
    g.advance = size;
    g.outline.move_to(0, 0);
    g.outline.line_to(size, 0);
    g.outline.line_to(size, -size);
    g.outline.line_to(0, -size);
    g.outline.line_to(0, 0);
    return g;
}

TEST(FontModel, LooksUpGlyphsByCodeAndIndex)
{
    Font font("Test");
    EXPECT_EQ(font.add_glyph(square(U'A', 500)), 0u);
    EXPECT_EQ(font.add_glyph(square(U'B', 600)), 1u);
    EXPECT_EQ(font.add_glyph(square(U'A', 700)), 2u); // a duplicate code keeps the first glyph
    EXPECT_EQ(font.glyph_count(), 3u);
    EXPECT_EQ(font.index_of(U'A'), 0u);
    EXPECT_EQ(font.index_of(U'B'), 1u);
    EXPECT_EQ(font.index_of(U'C'), std::nullopt);
    EXPECT_EQ(font.find(U'C'), nullptr);
    // The second 'A' is shadowed only in lookups by code; its own index still reaches it.
    EXPECT_EQ(font.glyph(2)->advance, 700);
    EXPECT_EQ(font.glyph(3), nullptr);
    // The helper leaves bounds untouched, so these values are worked out from the outline: side
    // 600 gives y from -600 to 0.
    const OutlineBounds b = font.glyph(1)->bounds;
    EXPECT_FALSE(b.empty);
    EXPECT_EQ(b.xmin, 0);
    EXPECT_EQ(b.ymin, -600);
    EXPECT_EQ(b.xmax, 600);
    EXPECT_EQ(b.ymax, 0);
}

TEST(FontModel, MetricsWithAndWithoutLayout)
{
    // Without layout data the ascent and descent come from the outlines.
    Font plain("NoLayout");
    Glyph g = square(U'g', 400);
    g.outline.line_to(0, 200); // a descender
    plain.add_glyph(g);
    EXPECT_FALSE(plain.has_layout());
    // The outline now spans y = -400 to 200, and both distances from the baseline are reported as
    // positive numbers.
    EXPECT_EQ(plain.ascent(), 400);
    EXPECT_EQ(plain.descent(), 200);

    Font laid("Layout", kEmLarge);
    laid.set_metrics(1280 * 20, 256 * 20, 512 * 20);
    laid.add_glyph(square(U'x', 100));
    EXPECT_TRUE(laid.has_layout());
    // 1280 * 20 = 25600. The 100-unit glyph added after set_metrics does not replace it.
    EXPECT_EQ(laid.ascent(), 25600);
    // The large EM is 20480 units, so 160 twips scale by 1/128.
    EXPECT_DOUBLE_EQ(laid.scale_for(160), 160.0 / 20480);
    laid.add_kerning(U'A', U'V', -80);
    EXPECT_EQ(laid.kerning(U'A', U'V'), -80);
    // A kerning pair is ordered: the reverse pair has no entry and gives 0.
    EXPECT_EQ(laid.kerning(U'V', U'A'), 0);
}

TEST(Utf8, DecodesTolerantlyAndRoundTrips)
{
    struct Case {
        std::string bytes;
        std::u32string text;
    };
    const Case cases[] = {
        { "abc", U"abc" }, { "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600" },
        { "\xC3", U"\uFFFD" }, // truncated
        { "\xC0\xAF", U"\uFFFD\uFFFD" }, // overlong
        { "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD" }, // surrogate
        { "\x80z", U"\uFFFDz" }, { "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD" }, // past U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_u32(c.bytes), c.text) << c.bytes;
        // The round trip starts from the decoded text, because malformed bytes have already become
        // U+FFFD and cannot be recovered.
        EXPECT_EQ(utf8_to_u32(u32_to_utf8(c.text)), c.text);
    }
    EXPECT_EQ(u32_to_utf8(std::u32string(1, char32_t(0x110000))), "\xEF\xBF\xBD");
}

} // namespace
} // namespace engine::text
