// Setting styled text into a field's box: line breaks, alignment, margins,
// leading, auto-size, glyph positions, underlines and link regions.
#include "engine/text/Layout.h"
#include "engine/text/Html.h"
#include "engine/text/TextGeometry.h"
#include "tests/text/TestFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace engine::text {
namespace {

using testing::make_box_font;

// Box font at 20 px: letter 200 twips, 'W' 400, blank 100; ascent 312.5,
// descent 87.5 (see TestFont.h), of which a line takes the whole twips.
constexpr double kLetter = 200, kBlank = 100, kAscent = 312, kDescent = 87;

struct Field {
    std::shared_ptr<Font> font = make_box_font();
    TextFormat format()
    {
        TextFormat f;
        f.font = "Box";
        f.size_twips = 400;
        return f;
    }
    LayoutOptions options(double width_px, double height_px = 100)
    {
        LayoutOptions o;
        o.bounds = { 0, 0, width_px * 20, height_px * 20 };
        o.resolve
            = [font = font](const TextFormat& f) -> FontPtr { return f.font == "Box" ? font : nullptr; };
        return o;
    }
    TextLayout plain(std::u32string_view text, LayoutOptions o)
    {
        return layout_text(StyledText::plain(text, format()), o);
    }
};

TEST(Layout, AlignmentAndMarginsPlaceTheLine)
{
    struct Case {
        Align align;
        int left, right, indent, block; // px
        double first_x; // twips
    };
    // Box 100 px: inner 40..1960. "ab" is 400 twips wide.
    const Case cases[] = {
        { Align::Left, 0, 0, 0, 0, 40 }, { Align::Right, 0, 0, 0, 0, 1960 - 400 },
        { Align::Center, 0, 0, 0, 0, 40 + (1920 - 400) / 2.0 }, { Align::Left, 5, 10, 0, 0, 140 },
        { Align::Right, 5, 10, 0, 0, 1960 - 200 - 400 },
        { Align::Center, 5, 10, 0, 0, 140 + (1920 - 300 - 400) / 2.0 },
        { Align::Left, 5, 0, 3, 2, 40 + 100 + 60 + 40 }, { Align::Left, 0, 0, -1, 0, 20 },
        { Align::Right, 0, 0, 0, 0, 1960 - 400 },
        { Align::Justify, 0, 0, 0, 0, 40 }, // a paragraph's last line is not spread
    };
    Field field;
    for (const Case& c : cases) {
        TextFormat f = field.format();
        f.align = c.align, f.left_margin = c.left * 20, f.right_margin = c.right * 20,
        f.indent = c.indent * 20;
        f.block_indent = c.block * 20;
        const TextLayout l = layout_text(StyledText::plain(U"ab", f), field.options(100));
        ASSERT_EQ(l.glyphs.size(), 2u);
        EXPECT_DOUBLE_EQ(l.glyphs[0].x, c.first_x) << int(c.align) << " " << c.left << " " << c.right;
        EXPECT_DOUBLE_EQ(l.glyphs[1].x, c.first_x + kLetter);
        EXPECT_DOUBLE_EQ(l.glyphs[0].y, 40 + kAscent);
        EXPECT_DOUBLE_EQ(l.lines[0].width, 2 * kLetter);
    }
}

TEST(Layout, LineBreaks)
{
    struct Case {
        const char32_t* text;
        double width_px;
        bool wrap;
        std::vector<std::pair<std::size_t, std::size_t>> lines;
    };
    // 100 px box: 1920 twips for text, i.e. 9 letters, or "aaaa bbbb" (1700).
    const Case cases[] = {
        { U"aaaa bbbb cccc", 100, false, { { 0, 14 } } },
        { U"aaaa bbbb cccc", 100, true, { { 0, 10 }, { 10, 14 } } },
        { U"aaaa bbbb     cccc", 100, true, { { 0, 14 }, { 14, 18 } } }, // blanks hang at the line's end
        { U"aaaaaaaaaaaaaaaaaaaa", 100, true,
            { { 0, 9 }, { 9, 18 }, { 18, 20 } } }, // a word longer than the box
        { U"ab\rcd", 100, false, { { 0, 2 }, { 3, 5 } } },
        { U"ab\r\rcd\r", 100, true, { { 0, 2 }, { 3, 3 }, { 4, 6 }, { 7, 7 } } },
        { U"", 100, true, { { 0, 0 } } },
        { U"a b", 2, true, { { 0, 2 }, { 2, 3 } } }, // narrower than one letter: one word a line
        { U"WWWW WWWW", 100, true, { { 0, 5 }, { 5, 9 } } },
    };
    Field field;
    for (const Case& c : cases) {
        LayoutOptions o = field.options(c.width_px);
        o.word_wrap = c.wrap;
        const TextLayout l = field.plain(c.text, o);
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const LineMetrics& m : l.lines)
            got.emplace_back(m.begin, m.end);
        EXPECT_EQ(got, c.lines) << "case " << (&c - cases);
    }
}

TEST(Layout, LinesStackByAscentDescentAndLeading)
{
    Field field;
    TextFormat f = field.format();
    f.leading = 40;
    LayoutOptions o = field.options(100);
    o.word_wrap = true;
    const TextLayout l = layout_text(StyledText::plain(U"aaaa bbbb cccc\rd", f), o);
    ASSERT_EQ(l.lines.size(), 3u);
    const double step = kAscent + kDescent + 40;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(l.lines[i].top, 40 + step * double(i));
        EXPECT_DOUBLE_EQ(l.lines[i].baseline(), 40 + step * double(i) + kAscent);
    }
    EXPECT_DOUBLE_EQ(l.text_height, 2 * step + kAscent + kDescent); // no leading after the last line
    // The second line's first glyph is 'c' at the left edge on the second baseline.
    const PositionedGlyph& c = l.glyphs[8];
    EXPECT_EQ(c.char_index, 10u);
    EXPECT_DOUBLE_EQ(c.x, 40);
    EXPECT_DOUBLE_EQ(c.y, 40 + step + kAscent);
    // Mixed sizes: the larger size's ascent sets the line's baseline.
    StyledText mixed = StyledText::plain(U"ab", field.format());
    mixed.change_format(1, 2, [](TextFormat& g) { g.size_twips = 800; });
    const TextLayout m = layout_text(mixed, field.options(100));
    EXPECT_DOUBLE_EQ(m.lines[0].ascent, 625); // 2 x 312.5, whole already
    EXPECT_DOUBLE_EQ(m.glyphs[0].y, 40 + 625);
    EXPECT_DOUBLE_EQ(m.glyphs[1].x, 40 + kLetter);
    EXPECT_DOUBLE_EQ(m.glyphs[1].scale, 800.0 / 1024);
}

TEST(Layout, JustifySpreadsAllButTheLastLine)
{
    Field field;
    TextFormat f = field.format();
    f.align = Align::Justify;
    LayoutOptions o = field.options(100);
    o.word_wrap = true;
    const TextLayout l = layout_text(StyledText::plain(U"aaa bb cc dd", f), o);
    // "aaa bb cc " fits, "dd" does not: 7 letters and 2 inner blanks (1600
    // twips) spread over 1920, i.e. 160 more on each inner blank.
    ASSERT_EQ(l.lines.size(), 2u);
    ASSERT_EQ(l.lines[0].end, 10u);
    EXPECT_DOUBLE_EQ(l.chars[7].x, 40 + 5 * kLetter + 2 * (kBlank + 160));
    EXPECT_DOUBLE_EQ(l.chars[8].x + kLetter, 1960);
    EXPECT_DOUBLE_EQ(l.chars[10].x, 40); // last line: left
}

TEST(Layout, MissingGlyphsDrawNothingAndTakeNoRoom)
{
    Field field;
    const TextLayout l = field.plain(U"a?b\u00E9c", field.options(100));
    ASSERT_EQ(l.glyphs.size(), 3u);
    EXPECT_EQ(l.glyphs[1].char_index, 2u);
    EXPECT_DOUBLE_EQ(l.glyphs[1].x, 40 + kLetter);
    EXPECT_DOUBLE_EQ(l.glyphs[2].x, 40 + 2 * kLetter);
    EXPECT_DOUBLE_EQ(l.chars[1].advance, 0);
    // A face nobody has: nothing is drawn, the line still has a height.
    TextFormat other = field.format();
    other.font = "Nowhere";
    const TextLayout none = layout_text(StyledText::plain(U"abc", other), field.options(100));
    EXPECT_TRUE(none.glyphs.empty());
    ASSERT_EQ(none.lines.size(), 1u);
    EXPECT_GT(none.lines[0].ascent, 0);
}

TEST(Layout, TextWidthInWholeTwipsWithTheBlanksOfLeftAlignedLines)
{
    // At 401 twips a letter is 200.5 twips and a blank 100.25: each counts
    // whole twips. A left-aligned line keeps its closing blank in the width.
    Field field;
    struct Case {
        Align align;
        double width;
    };
    for (const Case c :
        { Case { Align::Left, 500 }, Case { Align::Center, 400 }, Case { Align::Right, 400 } }) {
        TextFormat f = field.format();
        f.size_twips = 401;
        f.align = c.align;
        const TextLayout l = layout_text(StyledText::plain(U"ab ", f), field.options(200));
        EXPECT_DOUBLE_EQ(l.text_width, c.width) << int(c.align);
        EXPECT_DOUBLE_EQ(l.lines[0].width, 400) << int(c.align);
    }
}

TEST(Layout, EmbeddedGlyphsScaleWithSizeOverEmSquare)
{
    // The same design in a 1024 and a 20480 EM square lands on the same twips.
    for (double em : { kEmSmall, kEmLarge }) {
        Field field;
        field.font = make_box_font("Box", em);
        for (int size : { 160, 400, 1234 }) {
            TextFormat f = field.format();
            f.size_twips = size;
            const TextLayout l = layout_text(StyledText::plain(U"ab", f), field.options(200));
            ASSERT_EQ(l.glyphs.size(), 2u);
            EXPECT_DOUBLE_EQ(l.glyphs[0].scale, size / em);
            EXPECT_NEAR(l.glyphs[1].x - l.glyphs[0].x, size * 0.5, 1e-9) << em << " " << size;
            EXPECT_DOUBLE_EQ(l.lines[0].ascent, std::trunc(size * 800.0 / 1024)); // whole twips
        }
    }
}

TEST(Layout, LetterSpacingKerningAndTabs)
{
    Field field;
    field.font->add_kerning(U'a', U'b', -128); // -50 twips at 20 px
    TextFormat f = field.format();
    f.letter_spacing = 1.5; // 30 twips after each character
    TextLayout l = layout_text(StyledText::plain(U"abab", f), field.options(200));
    EXPECT_DOUBLE_EQ(l.glyphs[1].x, 40 + kLetter + 30); // kerning is off
    f.kerning = true;
    l = layout_text(StyledText::plain(U"abab", f), field.options(200));
    EXPECT_DOUBLE_EQ(l.glyphs[1].x, 40 + kLetter + 30 - 50);
    EXPECT_DOUBLE_EQ(l.glyphs[2].x, 40 + 2 * (kLetter + 30) - 50);

    TextFormat t = field.format();
    l = layout_text(StyledText::plain(U"a\tb", t), field.options(200));
    EXPECT_DOUBLE_EQ(l.glyphs[1].x, 40 + kDefaultTabTwips);
    t.tab_stops = { 100, 1000 };
    l = layout_text(StyledText::plain(U"a\tb\tc", t), field.options(200));
    EXPECT_DOUBLE_EQ(l.glyphs[1].x, 40 + 1000); // 'a' already passed the first stop
    EXPECT_DOUBLE_EQ(l.glyphs[2].x, 40 + 1000 + kLetter); // past the last stop a tab takes no room
}

TEST(Layout, AutoSizeMovesTheBox)
{
    struct Case {
        AutoSize mode;
        bool wrap;
        TwipsRect expected;
    };
    // Box (1000, 0)-(3000, 400); "aaa" is 600 wide, so the sized box is 680 wide.
    const double h = kAscent + kDescent + 80;
    const Case cases[] = {
        { AutoSize::None, false, { 1000, 0, 3000, 400 } }, { AutoSize::Left, false, { 1000, 0, 1680, h } },
        { AutoSize::Right, false, { 2320, 0, 3000, h } }, { AutoSize::Center, false, { 1660, 0, 2340, h } },
        { AutoSize::Left, true, { 1000, 0, 3000, h } }, // wrapping fields only grow downwards
    };
    Field field;
    for (const Case& c : cases) {
        LayoutOptions o = field.options(0);
        o.bounds = { 1000, 0, 3000, 400 };
        o.auto_size = c.mode;
        o.word_wrap = c.wrap;
        const TextLayout l = field.plain(U"aaa", o);
        EXPECT_EQ(l.bounds, c.expected) << int(c.mode) << " " << c.wrap;
        EXPECT_DOUBLE_EQ(l.glyphs[0].x, l.bounds.xmin + 40);
    }
}

TEST(Layout, AutoSizedHeightCountsLeadingAsTextHeightDoes)
{
    // A single line keeps its own leading below it; more lines only the
    // leading between them.
    Field field;
    TextFormat f = field.format();
    f.leading = 60;
    const double line = kAscent + kDescent;
    for (const auto& [text, height] :
        { std::pair { U"a", line + 60 }, std::pair { U"a\rb", 2 * line + 60 } }) {
        LayoutOptions o = field.options(100);
        o.auto_size = AutoSize::Left;
        o.word_wrap = true;
        const TextLayout l = layout_text(StyledText::plain(text, f), o);
        EXPECT_DOUBLE_EQ(l.bounds.height(), height + 80) << l.lines.size();
    }
}

TEST(Layout, UnderlinesAndLinkRegions)
{
    Field field;
    const StyledText t = parse_html(
        std::string_view("<u>ab</u> <a href='u1'>cd</a> <a href='u2' target='_blank'><u>ef </u></a>"),
        field.format());
    const TextLayout l = layout_text(t, field.options(200));
    const double top = 40, bottom = 40 + kAscent + kDescent;
    // Underlines: "ab" and "ef" (the trailing blank is not underlined).
    ASSERT_EQ(l.underlines.size(), 2u);
    EXPECT_DOUBLE_EQ(l.underlines[0].x0, 40);
    EXPECT_DOUBLE_EQ(l.underlines[0].x1, 40 + 2 * kLetter);
    EXPECT_GT(l.underlines[0].y, 40 + kAscent - 1);
    EXPECT_DOUBLE_EQ(l.underlines[1].x1 - l.underlines[1].x0, 2 * kLetter);

    struct Hit {
        double x, y;
        const char* url; // null: no link there
        const char* target;
    };
    const double cd = 40 + 2 * kLetter + kBlank, ef = cd + 2 * kLetter + kBlank;
    const Hit hits[] = {
        { cd + 1, top + 1, "u1", "" }, { cd + 2 * kLetter - 1, bottom - 1, "u1", "" },
        { cd - 1, top + 100, nullptr, nullptr }, // in the blank before the link
        { cd + 100, bottom + 1, nullptr, nullptr }, // under the line
        { cd + 100, top - 1, nullptr, nullptr }, // above it
        { ef + 10, top + 100, "u2", "_blank" },
        { ef + 2 * kLetter + 10, top + 100, nullptr, nullptr }, // trailing blank is no link
    };
    for (const Hit& h : hits) {
        const LinkRegion* link = l.link_at(h.x, h.y);
        if (!h.url) {
            EXPECT_EQ(link, nullptr) << h.x << "," << h.y;
            continue;
        }
        ASSERT_NE(link, nullptr) << h.x << "," << h.y;
        EXPECT_EQ(link->url, h.url);
        EXPECT_EQ(link->target, h.target);
    }

    // A wrapped link has a region on each of its lines.
    LayoutOptions o = field.options(100);
    o.word_wrap = true;
    const TextLayout wrapped
        = layout_text(parse_html(std::string_view("aaaa <a href='w'>bbbb cccc</a>"), field.format()), o);
    ASSERT_EQ(wrapped.links.size(), 2u);
    EXPECT_EQ(wrapped.links[1].rect.xmin, 40);
    EXPECT_EQ(wrapped.links[1].rect.ymin, wrapped.lines[1].top);
    const LinkRegion* second = wrapped.link_at(50, wrapped.lines[1].baseline());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->url, "w");
}

TEST(Layout, ScrollLimits)
{
    Field field;
    // Lines of 400 twips (312.5 + 87.5); the box's inner height is 1000:
    // two whole lines fit.
    LayoutOptions o = field.options(50, 54);
    const TextLayout l = field.plain(U"a\rb\rc\rd\raaaaaaaaaa", o);
    ASSERT_EQ(l.lines.size(), 5u);
    EXPECT_EQ(l.max_scroll(), 3u);
    EXPECT_DOUBLE_EQ(l.max_hscroll(), 40 + 10 * kLetter - (1000 - 40));
    const TextLayout small = field.plain(U"a", o);
    EXPECT_EQ(small.max_scroll(), 0u);
    EXPECT_EQ(small.max_hscroll(), 0);
}

TEST(Layout, CharactersAndCaretsFromPoints)
{
    Field field;
    LayoutOptions o = field.options(100);
    o.word_wrap = true;
    // "aaaa bbbb " on the first line, "cc" on the second (see LineBreaks).
    const TextLayout l = field.plain(U"aaaa bbbb cc", o);
    ASSERT_EQ(l.lines.size(), 2u);
    const double y0 = l.lines[0].baseline(), y1 = l.lines[1].baseline();
    struct Case {
        double x, y;
        std::optional<std::size_t> hit;
        std::size_t caret;
    };
    const Case cases[] = {
        { 40 + 10, y0, 0, 0 }, { 40 + 150, y0, 0, 1 }, // right half of the first 'a'
        { 40 + 4 * kLetter + 50, y0, 4, 5 }, // in the blank
        { 40 + 4 * kLetter + 10, y0, 4, 4 }, { 1900, y0, std::nullopt, 10 }, // past the line's end
        { 10, y0, std::nullopt, 0 }, // in the gutter
        { 40 + kLetter + 10, y1, 11, 11 },
        { 40 + 10, l.lines[1].bottom() + 500, std::nullopt, 10 }, // below: the last line
        { 40 + 10, -100, std::nullopt, 0 }, // above: the first line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l.char_at(c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(l.caret_at(c.x, c.y), c.caret) << c.x << "," << c.y;
    }
}

TEST(Layout, BulletsIndentTheirParagraph)
{
    Field field;
    const StyledText t = parse_html(std::string_view("<li>ab</li>cd"), field.format());
    const TextLayout l = layout_text(t, field.options(200));
    ASSERT_EQ(l.glyphs.size(), 5u); // bullet, a, b, c, d
    EXPECT_EQ(field.font->glyph(l.glyphs[0].glyph)->code, char32_t(0x2022));
    EXPECT_DOUBLE_EQ(l.glyphs[0].x, 40);
    EXPECT_DOUBLE_EQ(l.glyphs[1].x, 40 + 400);
    EXPECT_DOUBLE_EQ(l.glyphs[3].x, 40);
}

TEST(Layout, PasswordFieldsShowStars)
{
    Field field;
    LayoutOptions o = field.options(200);
    o.password = true;
    const TextLayout l = field.plain(U"ab c\rd", o);
    ASSERT_EQ(l.glyphs.size(), 5u); // the blank is a star too; the break is not
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(field.font->glyph(l.glyphs[i].glyph)->code, U'*');
        EXPECT_DOUBLE_EQ(l.glyphs[i].x, 40 + 400.0 * double(i));
    }
    EXPECT_EQ(l.lines.size(), 2u);
}

TEST(Layout, ColoursAndAlpha)
{
    Field field;
    LayoutOptions o = field.options(200);
    o.alpha = 128;
    const TextLayout l
        = layout_text(parse_html(std::string_view("a<font color='#cc0000'>b</font>"), field.format()), o);
    ASSERT_EQ(l.glyphs.size(), 2u);
    EXPECT_EQ(l.glyphs[0].color, (render::Rgba { 0, 0, 0, 128 }));
    EXPECT_EQ(l.glyphs[1].color, (render::Rgba { 0xCC, 0, 0, 128 }));
}

// The banner's link fields: an 8-px pixel font (EM 1024, ascent 1280), a box
// from (-2, -2) px, no wrap, the link HTML. The text starts at the placement
// point, its baseline 10 px below it, and a click on it finds the link.
TEST(Layout, BannerLinkField)
{
    auto font = std::make_shared<Font>("standard 07_55");
    font->set_metrics(1280, 256, 512);
    for (char32_t c : std::u32string_view(U"abcdegilmnorsyz.")) {
        Glyph g;
        g.code = c;
        g.advance = (c == U'.' || c == U'i' || c == U'l') ? 256 : 640; // 2 px or 5 px at 8 px
        g.outline.move_to(0, 0), g.outline.line_to(128, 0), g.outline.line_to(128, -640);
        g.outline.line_to(0, -640), g.outline.line_to(0, 0);
        font->add_glyph(std::move(g));
    }
    TextFormat base;
    base.font = "standard 07_55";
    base.size_twips = 160;
    base.color = 0xCC0000;
    base.leading = 40;
    const StyledText t
        = parse_html(std::string_view("<p align=\"left\"><font face=\"standard 07_55\" size=\"8\" "
                                      "color=\"#cc0000\" letterSpacing=\"0.000000\" kerning=\"0\">"
                                      "<a href=\"http://example.org/?r8\" target=\"_blank\">"
                                      "daring.org</a></font></p>"),
            base);
    LayoutOptions o;
    o.bounds = { -40, -40, 1059, 320 }; // (-2, -2) to (52.95, 16) px
    o.resolve = [&](const TextFormat& f) -> FontPtr { return f.font == font->name() ? font : nullptr; };
    const TextLayout l = layout_text(t, o);
    ASSERT_EQ(l.glyphs.size(), 10u);
    EXPECT_DOUBLE_EQ(l.glyphs[0].x, 0);
    EXPECT_DOUBLE_EQ(l.glyphs[0].y, 200);
    EXPECT_DOUBLE_EQ(l.glyphs[0].scale, 160.0 / 1024);
    EXPECT_EQ(l.glyphs[0].color, (render::Rgba { 0xCC, 0, 0, 255 }));
    // "daring" is five letters of 5 px and an 'i' of 2 px; then '.', then "org".
    EXPECT_DOUBLE_EQ(l.glyphs[6].x, 5 * 100 + 40); // the full stop
    EXPECT_DOUBLE_EQ(l.lines[0].width, (5 + 3) * 100 + 40 + 40);
    EXPECT_EQ(l.bounds, o.bounds); // no auto-size
    const LinkRegion* link = l.link_at(850, 100);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->url, "http://example.org/?r8");
    EXPECT_EQ(link->target, "_blank");
    EXPECT_EQ(l.link_at(1000, 100), nullptr); // beyond the text, inside the box
}

// Whatever the markup and box, a layout covers the text with lines in order
// and places only real glyphs at finite positions.
TEST(Layout, InvariantsOnRandomInput)
{
    const char* pieces[] = { "<p>", "</p>", "<p align='right'>", "<p align='justify'>", "<p align='center'>",
        "<b>", "</b>", "<font size='40'>", "<font size='1'>", "<font face='Nowhere'>", "</font>", "<br>",
        "<li>", "</li>", "<textformat indent='-30' leftmargin='50'>",
        "<textformat leading='-8' tabstops='3'>", "</textformat>", "<a href='u'>", "</a>", "<u>", "</u>", "a",
        "bb", "ccc dd", "W", "  ", "\t", "\n", "?", "\xC3\xA9", "<font letterspacing='-30'>" };
    Field field;
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::string html;
        for (int k = int(rng() % 25); k > 0; --k)
            html += pieces[rng() % std::size(pieces)];
        const StyledText t = parse_html(std::string_view(html), field.format());
        LayoutOptions o = field.options(double(rng() % 120), double(rng() % 60));
        o.word_wrap = rng() % 2;
        o.auto_size = AutoSize(rng() % 4);
        o.password = rng() % 5 == 0;
        const TextLayout l = layout_text(t, o);
        ASSERT_FALSE(l.lines.empty()) << html;
        ASSERT_EQ(l.lines.front().begin, 0u);
        ASSERT_EQ(l.lines.back().end, t.size()) << html;
        for (std::size_t i = 1; i < l.lines.size(); ++i) {
            const std::size_t prev_end = l.lines[i - 1].end;
            const bool after_break = prev_end < t.size() && t.text()[prev_end] == kParagraphBreak;
            ASSERT_EQ(l.lines[i].begin, after_break ? prev_end + 1 : prev_end) << html;
            ASSERT_LE(l.lines[i].begin, l.lines[i].end);
        }
        ASSERT_EQ(l.chars.size(), t.size());
        for (const CharPlace& c : l.chars) {
            ASSERT_LT(c.line, l.lines.size());
            ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.advance));
        }
        std::size_t last_char = 0;
        for (const PositionedGlyph& g : l.glyphs) {
            ASSERT_LT(g.font, l.fonts.size());
            ASSERT_NE(l.fonts[g.font]->glyph(g.glyph), nullptr);
            // Only the bullet of an empty last paragraph stands past the text.
            if (g.char_index >= t.size()) {
                ASSERT_EQ(g.char_index, t.size());
                ASSERT_EQ(l.fonts[g.font]->glyph(g.glyph)->code, char32_t(0x2022));
            }
            ASSERT_GE(g.char_index, last_char);
            ASSERT_TRUE(std::isfinite(g.x) && std::isfinite(g.y));
            last_char = g.char_index;
        }
        for (const LinkRegion& r : l.links) {
            ASSERT_EQ(r.url, "u");
            ASSERT_LE(r.rect.xmin, r.rect.xmax);
        }
        for (const TextDrawItem& item : text_geometry(l)) {
            ASSERT_EQ(item.shape->fills.size(), 1u);
            for (const render::Edge& e : item.shape->edges)
                ASSERT_LE(std::max(e.fill0, e.fill1), 1u);
        }
    }
}

} // namespace
} // namespace engine::text
