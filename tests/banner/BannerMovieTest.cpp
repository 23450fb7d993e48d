// The banner movie the program carries: its header, characters, placements,
// the bar and rules, the pixel font, the link fields and the icon, read back
// with engine/format's parser.
#include "BannerTestSupport.h"

#include "banner/BannerMovie.h"
#include "banner/generator/BannerContent.h"
#include "engine/format/TagCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

using namespace engine::format;
using banner_test::banner_movie;
using banner_test::definition;
using banner_test::Segment;

namespace {

// The failure is recorded with ADD_FAILURE because the fatal ASSERT macros only work in functions
// that return void. The caller then gets a reference to a static empty sprite, so its remaining
// checks run and fail normally instead of dereferencing null.
const DefineSprite& sprite(uint16_t id)
{
    const Tag* t = definition(id);
    static const DefineSprite none;
    if (!t || !t->get<DefineSprite>()) {
        ADD_FAILURE() << "character " << id << " is not a sprite";
        return none;
    }
    return *t->get<DefineSprite>();
}

// Keeps the file order, so comparing the result with an expected vector checks the number, kind
// and sequence of tags in one step.
std::vector<uint16_t> codes_of(const std::vector<Tag>& tags)
{
    std::vector<uint16_t> codes;
    for (const Tag& t : tags)
        codes.push_back(t.code);
    return codes;
}

// An expected placement. An empty name stands for a placement without a name.
struct Placement {
    uint16_t depth, id;
    std::string name;
    int32_t x, y; // twips
};

// Compares the placements in a tag list, in file order, with the expected ones, ignoring other
// tags. An ASSERT that fails here leaves only this helper, so the calling test carries on with its
// next list.
void expect_placements(
    const std::vector<Tag>& tags, const std::vector<Placement>& expected, const char* where)
{
    std::vector<const PlaceObject*> places;
    for (const Tag& t : tags)
        if (auto* p = t.get<PlaceObject>()) places.push_back(p);
    // The loop below indexes both lists together, so their lengths must agree first.
    ASSERT_EQ(places.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(std::string(where) + ", depth " + std::to_string(expected[i].depth));
        const PlaceObject& p = *places[i];
        EXPECT_EQ(p.version, 2);
        EXPECT_FALSE(p.move);
        EXPECT_EQ(p.depth, expected[i].depth);
        EXPECT_EQ(p.character_id, expected[i].id);
        // A missing name and an empty one compare as equal here.
        EXPECT_EQ(p.name.value_or(""), expected[i].name);
        ASSERT_TRUE(p.matrix.has_value());
        // Nothing is rotated or scaled at placement.
        EXPECT_EQ(*p.matrix, Matrix::translate(expected[i].x, expected[i].y));
        EXPECT_FALSE(p.cxform || p.filters || p.blend_mode || p.clip_depth || p.clip_actions);
    }
}

} // namespace

TEST(BannerMovie, HeaderAndNothingElseAtTopLevel)
{
    const std::vector<uint8_t> bytes = banner::movie_bytes();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "FWS");
    const Movie& m = banner_movie();
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(m.errors.empty()) << m.errors.front().to_string();
    EXPECT_FALSE(m.truncated);
    EXPECT_EQ(m.header.compression, Compression::None);
    EXPECT_EQ(m.header.version, 8);
    // The movie is uncompressed, so the length in the header must equal the number of bytes
    // carried.
    EXPECT_EQ(m.header.declared_length, bytes.size());
    // In twips, twenty to the pixel: a stage of 600 by 20 px.
    EXPECT_EQ(m.header.frame_size, (Rect { 0, 12000, 0, 400 }));
    // The rate is 8.8 fixed point: 0x19 in the high byte is 25 frames per second.
    EXPECT_EQ(m.header.frame_rate, 0x1900);
    EXPECT_EQ(m.header.frame_count, 1);
    ASSERT_NE(m.find<SetBackgroundColor>(), nullptr);
    EXPECT_EQ(m.find<SetBackgroundColor>()->color, (Rgba { 0xFF, 0xCC, 0x00, 0xFF }));
    for (const Tag& t : m.tags) {
        EXPECT_FALSE(t.get<FileAttributes>() || t.get<Protect>() || t.get<Metadata>() || t.get<ExportAssets>()
            || t.get<ImportAssets>() || t.get<EnableDebugger>() || t.get<RawTag>())
            << "unexpected tag " << t.code;
    }
}

// The file's order: background, the frame script, the twelve definitions in
// id order, the placements, the end of the frame.
TEST(BannerMovie, CharactersInTheirOrderAndKinds)
{
    using C = TagCode;
    // Ids run from 1 to 12 without gaps. Characters 3 and 9 are not placed anywhere: the text
    // fields refer to the font, and the icon square's fill to the bitmap.
    const std::vector<std::pair<uint16_t, C>> characters { { 1, C::DefineShape2 }, { 2, C::DefineSprite },
        { 3, C::DefineFont2 }, { 4, C::DefineEditText }, { 5, C::DefineEditText }, { 6, C::DefineEditText },
        { 7, C::DefineShape2 }, { 8, C::DefineEditText }, { 9, C::DefineBitsLossless2 },
        { 10, C::DefineShape }, { 11, C::DefineSprite }, { 12, C::DefineSprite } };
    // The full list comes to 21 codes: 2 here, 12 definitions, 6 placements and the closing
    // ShowFrame.
    std::vector<uint16_t> expected { uint16_t(C::SetBackgroundColor), uint16_t(C::DoAction) };
    for (const auto& [id, code] : characters)
        expected.push_back(uint16_t(code));
    for (int i = 0; i < 6; ++i)
        expected.push_back(uint16_t(C::PlaceObject2));
    expected.push_back(uint16_t(C::ShowFrame));
    const Movie& m = banner_movie();
    // Fatal, because the loop below reads m.tags[i + 2], where the 2 skips the background and the
    // script. Codes alone cannot show which id a definition has, so that loop checks the ids.
    ASSERT_EQ(codes_of(m.tags), expected);
    for (std::size_t i = 0; i < characters.size(); ++i)
        EXPECT_EQ(defined_character_id(m.tags[i + 2].body), characters[i].first) << "definition " << i;
}

TEST(BannerMovie, PlacementsOnTheMainTimelineAndInsideTheClips)
{
    // Each row is depth, character, name, x and y. The version clip at (10180, 20) twips sits at
    // 509 px across and 1 px down.
    expect_placements(banner_movie().tags,
        { { 1, 2, "bg_mc", 0, 0 }, { 4, 4, "", 100, 60 }, { 5, 5, "", 1499, 60 }, { 6, 6, "", 2619, 60 },
            { 8, 7, "", 0, 0 }, { 9, 12, "version_mc", 10180, 20 } },
        "main timeline");
    using C = TagCode;
    const uint16_t place = uint16_t(C::PlaceObject2), show = uint16_t(C::ShowFrame);
    struct Clip {
        uint16_t id;
        std::vector<uint16_t> codes;
        std::vector<Placement> placements;
    };
    // The clips nest: 2 holds the bar, 11 holds the icon square, and 12 holds the version field
    // and clip 11. The field's x of 360 twips is 18 px, which leaves 2 px after the 16 px icon.
    // Its y of 40 plus the clip's 20 gives 60, level with the three link fields.
    const Clip clips[] = {
        { 2, { place, show }, { { 2, 1, "", 0, 0 } } },
        { 11, { place, show }, { { 1, 10, "", 0, 0 } } },
        { 12, { uint16_t(C::DoAction), place, place, show },
            { { 1, 8, "txtVersion", 360, 40 }, { 2, 11, "qorb", 0, 0 } } },
    };
    for (const Clip& c : clips) {
        const DefineSprite& s = sprite(c.id);
        EXPECT_EQ(s.frame_count, 1) << "clip " << c.id;
        EXPECT_EQ(codes_of(s.tags), c.codes) << "clip " << c.id;
        // The temporary string lives until the end of this full expression, so the pointer from
        // c_str() stays valid during the call.
        expect_placements(s.tags, c.placements, ("clip " + std::to_string(c.id)).c_str());
    }
}

TEST(BannerMovie, GradientBarWithHairline)
{
    const DefineShape* bar = definition(1)->get<DefineShape>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->version, 2);
    // The left edge is -20 rather than 0 because the hairline starts one pixel outside the stage.
    EXPECT_EQ(bar->bounds, (Rect { -20, 12000, 0, 440 }));
    ASSERT_EQ(bar->shape.styles.fills.size(), 1u);
    const FillStyle& fill = bar->shape.styles.fills[0];
    EXPECT_EQ(fill.type, FillType::LinearGradient);
    // With no scale and only skew, the gradient's own x axis runs down the bar. Skews are 16.16
    // fixed point: 1880 / 65536 * 16384 is 470 twips either side of the centre at 510, and 24000
    // gives 6000 either side of x 6000, the full width of the bar.
    EXPECT_EQ(fill.matrix.scale_x, 0);
    EXPECT_EQ(fill.matrix.scale_y, 0);
    EXPECT_EQ(fill.matrix.rotate_skew0, 1880);
    EXPECT_EQ(fill.matrix.rotate_skew1, -24000);
    EXPECT_EQ(fill.matrix.translate_x, 6000);
    EXPECT_EQ(fill.matrix.translate_y, 510);
    // Pad holds the first colour above the ramp, so the top 2 px are flat and match the movie's
    // background. The bar ends at 440 twips, less than halfway from 40 to 980, so the second
    // stop's full colour is not reached inside it.
    EXPECT_EQ(fill.gradient.spread, SpreadMode::Pad);
    EXPECT_EQ(fill.gradient.interpolation, InterpolationMode::Normal);
    EXPECT_EQ(fill.gradient.records,
        (std::vector<GradientRecord> {
            { 0, { 0xFF, 0xCC, 0x00, 0xFF } }, { 255, { 0xD9, 0xAD, 0x00, 0xFF } } }));
    // Where the stops land: ratio 0 at 2 px, ratio 255 at 49 px.
    EXPECT_EQ(std::lround(fill.matrix.b() * -16384 + fill.matrix.translate_y), 40);
    EXPECT_EQ(std::lround(fill.matrix.b() * 16384 + fill.matrix.translate_y), 980);
    ASSERT_EQ(bar->shape.styles.lines.size(), 1u);
    // One twip, a twentieth of a pixel.
    EXPECT_EQ(bar->shape.styles.lines[0].width, 1);
    EXPECT_EQ(bar->shape.styles.lines[0].color, (Rgba { 0xCE, 0xA5, 0x00, 0xFF }));

    // Edges are sorted by whether they carry a line style, so the filled rectangle and the
    // hairline can be checked separately.
    std::vector<Segment> filled, lines;
    for (const Segment& s : banner_test::segments(bar->shape)) {
        EXPECT_FALSE(s.curved);
        EXPECT_FALSE((s.fill0 || s.fill1) && s.line) << "the rectangle has no outline";
        (s.line ? lines : filled).push_back(s);
    }
    // The fill is the rectangle (0, 0)-(600, 22) px, a closed contour.
    EXPECT_DOUBLE_EQ(banner_test::filled_area(filled), 12000.0 * 440.0);
    // Other outlines could have the same area, so each edge must also be horizontal or vertical
    // and have both ends on corners of the rectangle.
    for (const Segment& s : filled) {
        EXPECT_TRUE(s.x0 == s.x1 || s.y0 == s.y1);
        for (int32_t x : { s.x0, s.x1 })
            EXPECT_TRUE(x == 0 || x == 12000);
        for (int32_t y : { s.y0, s.y1 })
            EXPECT_TRUE(y == 0 || y == 440);
    }
    ASSERT_EQ(lines.size(), 1u);
    // y 380 is 19 px, the top of the last pixel row on the 20 px stage.
    EXPECT_EQ(lines[0], (Segment { -20, 380, 11999, 380, 0, 0, 1, false }));
}

TEST(BannerMovie, SeparatorRules)
{
    const DefineShape* rules = definition(7)->get<DefineShape>();
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->version, 2);
    EXPECT_TRUE(rules->shape.styles.fills.empty());
    ASSERT_EQ(rules->shape.styles.lines.size(), 2u);
    // Line style numbers in a shape start at 1, as 0 means no line. Looking colours up by number
    // lets the two styles be stored in either order.
    const std::map<uint32_t, Rgba> colour { { 1, rules->shape.styles.lines[0].color },
        { 2, rules->shape.styles.lines[1].color } };
    // 20 twips, so each rule is one pixel wide.
    for (const LineStyle& l : rules->shape.styles.lines)
        EXPECT_EQ(l.width, 20);
    const Rgba orange { 0xFF, 0x99, 0x00, 0xFF }, white { 0xFF, 0xFF, 0xFF, 0xFF };
    struct Line {
        int32_t x, y0, y1;
        Rgba colour;
    };
    // Each separator is an orange line with a white one 20 twips to the right and 20 lower: 1339
    // and 41 become 1359 and 61. The second pair repeats the first 1080 twips, or 54 px, further
    // right. Rows are matched by index, so drawing order counts.
    const Line expected[] = { { 1339, 41, 320, orange }, { 1359, 61, 340, white }, { 2419, 41, 320, orange },
        { 2439, 61, 340, white } };
    const std::vector<Segment> got = banner_test::segments(rules->shape);
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        // The OR is zero only when neither side of the line has a fill.
        EXPECT_EQ(got[i].fill0 | got[i].fill1, 0u);
        EXPECT_EQ(got[i].x0, expected[i].x);
        EXPECT_EQ(got[i].x1, expected[i].x);
        // Taking the smaller and larger y accepts a line drawn in either direction.
        EXPECT_EQ(std::min(got[i].y0, got[i].y1), expected[i].y0);
        EXPECT_EQ(std::max(got[i].y0, got[i].y1), expected[i].y1);
        // Fatal, because at() on the next line throws for a style number that is not in the map.
        ASSERT_TRUE(colour.count(got[i].line));
        EXPECT_EQ(colour.at(got[i].line), expected[i].colour);
    }
}

namespace {

// Falls back to a static empty font, in the same way as sprite().
const DefineFont2& pixel_font()
{
    const Tag* t = definition(3);
    static const DefineFont2 none;
    if (!t || !t->get<DefineFont2>()) {
        ADD_FAILURE() << "character 3 is not a DefineFont2";
        return none;
    }
    return *t->get<DefineFont2>();
}

// The glyph index of a character, or -1.
int glyph_of(const DefineFont2& font, char c)
{
    // The cast through uint8_t matters where char is signed: byte 0xE9 would otherwise widen to
    // 0xFFE9 and not match. The index found also serves for the glyphs, advances and bounds.
    auto it = std::find(font.codes.begin(), font.codes.end(), uint16_t(uint8_t(c)));
    return it == font.codes.end() ? -1 : int(it - font.codes.begin());
}

} // namespace

TEST(BannerMovie, PixelFontRecord)
{
    const DefineFont2& f = pixel_font();
    EXPECT_EQ(f.version, 2);
    EXPECT_EQ(f.name, "standard 07_55");
    EXPECT_FALSE(f.bold);
    EXPECT_FALSE(f.italic);
    EXPECT_FALSE(f.shift_jis);
    EXPECT_FALSE(f.ansi);
    EXPECT_TRUE(f.wide_codes);
    EXPECT_EQ(f.language, 1);
    ASSERT_TRUE(f.layout.has_value());
    // In the font's 1024-unit em, drawn at 8 px, one pixel is 128 units. Ascent, descent and
    // leading are therefore 10, 2 and 4 px.
    EXPECT_EQ(f.layout->ascent, 1280);
    EXPECT_EQ(f.layout->descent, 256);
    EXPECT_EQ(f.layout->leading, 512);
    EXPECT_TRUE(f.layout->kerning.empty());
    const std::string charset = " ,.0123456789INWabcdeghilmnorsyz";
    ASSERT_EQ(f.glyphs.size(), 32u);
    ASSERT_EQ(f.codes.size(), 32u);
    // Multisets ignore the order of the codes but still catch a duplicate or a missing character.
    EXPECT_EQ(std::multiset<uint16_t>(f.codes.begin(), f.codes.end()),
        std::multiset<uint16_t>(charset.begin(), charset.end()));
}

// Advances in pixels at 8 px, and how far each glyph reaches above and below
// the baseline. Every outline is pixels: straight edges on the 128-unit grid,
// its ink ending one pixel before the advance.
TEST(BannerMovie, PixelFontGlyphs)
{
    struct Row {
        const char* chars;
        int advance_px;
    };
    // Characters are grouped by advance. The six groups hold 4, 3, 2, 11, 10 and 2 characters, 32
    // in all, which the count at the end relies on.
    const Row advances[] = { { ".Iil", 2 }, { " ,1", 3 }, { "rs", 4 }, { "abcdeghnoyz", 5 },
        { "023456789N", 6 }, { "Wm", 8 } };
    const std::string tall = "0123456789INWbdhil"; // 7 px above the baseline; other letters 5
    const std::string descending = ",gy"; // 2 px below it
    const DefineFont2& f = pixel_font();
    ASSERT_TRUE(f.layout.has_value());
    // Advances and bounds are indexed by glyph below, so both lists must be as long as the glyph
    // list.
    ASSERT_EQ(f.layout->advances.size(), f.glyphs.size());
    ASSERT_EQ(f.layout->bounds.size(), f.glyphs.size());
    int seen = 0;
    for (const Row& row : advances)
        for (const char* c = row.chars; *c; ++c, ++seen) {
            SCOPED_TRACE(std::string("glyph '") + *c + "'");
            const int g = glyph_of(f, *c);
            // Fatal, since -1 cast to size_t would become a huge index.
            ASSERT_GE(g, 0);
            EXPECT_EQ(f.layout->advances[std::size_t(g)], row.advance_px * 128);

            const std::vector<Segment> edges = banner_test::segments(f.glyphs[std::size_t(g)]);
            // A space has an advance but no outline. It must leave the loop body here because the
            // ink box is started from the first edge.
            if (*c == ' ') {
                EXPECT_TRUE(edges.empty());
                continue;
            }
            ASSERT_FALSE(edges.empty());
            // Starts from a real point instead of zero, so a glyph drawn away from the origin
            // cannot pass the x_min check by accident.
            Rect ink { edges[0].x0, edges[0].x0, edges[0].y0, edges[0].y0 };
            for (const Segment& s : edges) {
                EXPECT_FALSE(s.curved);
                EXPECT_TRUE(s.x0 == s.x1 || s.y0 == s.y1) << "pixel edges are horizontal or vertical";
                // At least one side must have fill 1, and no other fill number may appear.
                EXPECT_EQ(s.fill0 | s.fill1, 1u);
                EXPECT_EQ(s.line, 0u);
                for (int32_t v : { s.x0, s.y0, s.x1, s.y1 })
                    EXPECT_EQ(v % 128, 0) << "off the pixel grid: " << v;
                // Grows the box over both ends of each edge. y runs downwards, so ink above the
                // baseline has negative y.
                ink.x_min = std::min({ ink.x_min, s.x0, s.x1 });
                ink.x_max = std::max({ ink.x_max, s.x0, s.x1 });
                ink.y_min = std::min({ ink.y_min, s.y0, s.y1 });
                ink.y_max = std::max({ ink.y_max, s.y0, s.y1 });
            }
            // Closed contours around whole pixels.
            const double area = banner_test::filled_area(edges);
            EXPECT_GT(area, 0);
            EXPECT_EQ(std::fmod(area, 128.0 * 128.0), 0.0);
            EXPECT_EQ(ink.x_min, 0);
            // An advance of 5 px is 640 units, and its ink must end at 4 px, or 512.
            EXPECT_EQ(ink.x_max, (row.advance_px - 1) * 128);
            EXPECT_EQ(ink.y_max, descending.find(*c) != std::string::npos ? 256 : 0);
            // The comma and the full stop fit neither letter height, so only their lower edge is
            // checked.
            if (*c != ',' && *c != '.') {
                EXPECT_EQ(ink.y_min, tall.find(*c) != std::string::npos ? -7 * 128 : -5 * 128);
            }
            // The bounds stored in the font must equal the box measured from the outline.
            EXPECT_EQ(f.layout->bounds[std::size_t(g)], ink);
        }
    EXPECT_EQ(seen, 32) << "every glyph has its row above";
}

namespace {

// The html flag also stands for multiline and for having initial text; the test expects all three
// to agree.
struct FieldCase {
    uint16_t id;
    Rect bounds;
    bool html;
};

// The boxes start at -40, which leaves the usual 2 px gutter of a text field, so the text itself
// begins at the placement's x.
const FieldCase kFields[] = {
    { 4, { -40, 1359, -40, 320 }, true },
    { 5, { -40, 932, -40, 320 }, true },
    { 6, { -40, 1674, -40, 320 }, true },
    { 8, { -40, 1421, -40, 280 }, false },
};

const DefineEditText& field(uint16_t id)
{
    const Tag* t = definition(id);
    static const DefineEditText none;
    if (!t || !t->get<DefineEditText>()) {
        ADD_FAILURE() << "character " << id << " is not an edit text";
        return none;
    }
    return *t->get<DefineEditText>();
}

struct Link {
    std::string href, text;
};

// The one form of a link field's HTML, with the address and the text taken out.
std::optional<Link> parse_link(const std::string& html)
{
    const std::string head = "<p align=\"left\"><font face=\"standard 07_55\" size=\"8\" color=\"#cc0000\" "
                             "letterSpacing=\"0.000000\" kerning=\"0\"><a href=\"";
    const std::string middle = "\" target=\"_blank\">", tail = "</a></font></p>";
    // The head contains no "</", with which the tail begins, so the two cannot overlap and the
    // length computed next cannot drop below zero.
    if (!html.starts_with(head) || !html.ends_with(tail)) return std::nullopt;
    const std::string inner = html.substr(head.size(), html.size() - head.size() - tail.size());
    // Splits at the first closing quote and target: an inner part made of X, the middle and Y
    // gives address X and text Y.
    const auto split = inner.find(middle);
    if (split == std::string::npos) return std::nullopt;
    Link link { inner.substr(0, split), inner.substr(split + middle.size()) };
    // Refuses leftover markup, quotes and entities, so address and text can be compared and
    // measured as plain characters.
    for (const std::string* part : { &link.href, &link.text })
        if (part->find_first_of("<>\"&") != std::string::npos) return std::nullopt;
    return link;
}

// The host of an http or https address, or "".
std::string host_of(const std::string& href)
{
    for (const char* scheme : { "http://", "https://" })
        if (href.starts_with(scheme)) {
            const std::string rest = href.substr(std::string_view(scheme).size());
            // With no slash, question mark or hash, find_first_of returns npos and substr keeps
            // the whole rest. "host/a?b" gives "host"; a port would stay in the result.
            return rest.substr(0, rest.find_first_of("/?#"));
        }
    return {};
}

std::string query_of(const std::string& href)
{
    const auto q = href.find('?');
    // Cuts at the first question mark only, so "a?b?c" gives "b?c".
    return q == std::string::npos ? std::string() : href.substr(q + 1);
}

} // namespace

TEST(BannerMovie, FieldBoxesAndFlags)
{
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE("field " + std::to_string(c.id));
        const DefineEditText& f = field(c.id);
        EXPECT_EQ(f.bounds, c.bounds);
        EXPECT_EQ(f.html, c.html);
        EXPECT_EQ(f.multiline, c.html);
        EXPECT_EQ(f.initial_text.has_value(), c.html) << "the version field starts empty";
        // Character 3 is the pixel font.
        EXPECT_EQ(f.font_id, 3);
        // 160 twips are 8 px. This and the colour below repeat the size and colour written in the
        // link fields' HTML.
        EXPECT_EQ(f.font_height, 160);
        EXPECT_EQ(f.color, (Rgba { 0xCC, 0x00, 0x00, 0xFF }));
        ASSERT_TRUE(f.layout.has_value());
        EXPECT_EQ(*f.layout, (EditTextLayout { TextAlign::Left, 0, 0, 0, 40 }));
        EXPECT_TRUE(f.read_only);
        EXPECT_TRUE(f.no_select);
        // Draws with the embedded glyphs instead of a device font.
        EXPECT_TRUE(f.use_outlines);
        EXPECT_FALSE(f.border || f.word_wrap || f.auto_size || f.password || f.font_class);
        EXPECT_FALSE(f.max_length.has_value());
        EXPECT_EQ(f.variable_name, "");
    }
}

// The three links: the one HTML form, addresses on reserved example domains,
// the two maker links sharing one query word and the vendor link carrying the
// maker's address; texts the font can draw that stay clear of the next rule
// or field.
TEST(BannerMovie, LinkTexts)
{
    std::map<uint16_t, Link> links;
    for (uint16_t id : { 4, 5, 6 }) {
        // A missing initial text becomes an empty string, which parse_link rejects.
        const auto link = parse_link(field(id).initial_text.value_or(""));
        ASSERT_TRUE(link) << "field " << id << ": " << field(id).initial_text.value_or("(none)");
        links[id] = *link;
    }
    const std::set<std::string> reserved { "example.com", "example.org", "example.net" };
    for (const auto& [id, link] : links) {
        const std::string host = host_of(link.href);
        const bool on_reserved = std::any_of(reserved.begin(), reserved.end(), [&](const std::string& d) {
            return host == d || (host.size() > d.size() && host.ends_with("." + d));
        });
        EXPECT_TRUE(on_reserved) << link.href;
    }
    const std::string release = query_of(links[4].href);
    EXPECT_FALSE(release.empty());
    // all_of is true for an empty range, hence the separate check for emptiness. The cast is
    // needed because isalnum is undefined for negative values.
    EXPECT_TRUE(std::all_of(release.begin(), release.end(), [](char c) { return std::isalnum(uint8_t(c)); }))
        << "one word: " << release;
    EXPECT_EQ(query_of(links[5].href), release);
    EXPECT_NE(links[4].href, links[5].href) << "the blog page and the home page";
    const std::string maker_address = links[5].href.substr(0, links[5].href.find('?'));
    // The vendor link's whole query is the home page address with its own query cut off.
    EXPECT_EQ(query_of(links[6].href), maker_address);

    // What stops each text: the next rule or link to its right, and its box.
    std::vector<int32_t> obstacles; // twips on the stage
    // The rules are vertical and their shape is placed at (0, 0), so the x in the shape is also
    // the x on the stage.
    for (const Segment& s : banner_test::segments(definition(7)->get<DefineShape>()->shape))
        obstacles.push_back(s.x0 - 10); // the left edge of a 1-px line
    std::map<uint16_t, int32_t> at; // placement x
    for (const Tag& t : banner_movie().tags)
        if (auto* p = t.get<PlaceObject>(); p && p->character_id && links.count(*p->character_id))
            at[*p->character_id] = p->matrix->translate_x;
    // The start of each link also limits the texts to its left.
    for (const auto& [id, x] : at)
        obstacles.push_back(x);
    const DefineFont2& font = pixel_font();
    ASSERT_TRUE(font.layout.has_value());
    for (const auto& [id, link] : links) {
        SCOPED_TRACE("link \"" + link.text + "\"");
        ASSERT_FALSE(link.text.empty());
        int32_t width = 0;
        for (char c : link.text) {
            const int g = glyph_of(font, c);
            ASSERT_GE(g, 0) << "no glyph for '" << c << "'";
            // At a height of 160 twips, an advance of 640 units gives 640 * 160 / 1024 = 100
            // twips, or 5 px. Advances are multiples of 128, so the division is exact.
            width += font.layout->advances[std::size_t(g)] * 160 / 1024;
        }
        const int32_t ink_end = at[id] + width - 20; // the last pixel is spacing
        // The 40 is the right gutter. Field 5 starts at 1499, so its ink may reach 1499 + 932 - 40
        // = 2391, just short of the rule at 2409. For field 4 the rule at 1329 is tighter than its
        // box, which allows 1419.
        EXPECT_LE(ink_end, at[id] + field(id).bounds.x_max - 40) << "inside the box";
        // Only obstacles to the right count, and the strict comparison also leaves out the field's
        // own start.
        for (int32_t o : obstacles)
            if (o > at[id]) {
                EXPECT_LE(ink_end, o);
            }
    }
}

TEST(BannerMovie, IconBitmap)
{
    const DefineBitsLossless* icon = definition(9)->get<DefineBitsLossless>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->version, 2);
    EXPECT_EQ(icon->format, LosslessFormat::Rgb24);
    ASSERT_EQ(icon->width, 16);
    ASSERT_EQ(icon->height, 16);
    // Four bytes per pixel, 1024 in all. The px helper below does no range check and relies on
    // this size.
    ASSERT_EQ(icon->pixels.size(), 16u * 16u * 4u);
    EXPECT_FALSE(icon->truncated);
    // Rows run top to bottom, and each pixel starts with its alpha byte.
    auto px = [&](int x, int y) { return &icon->pixels[std::size_t(y * 16 + x) * 4]; };
    int soft = 0, red = 0, grey = 0;
    double rim_sum = 0, inner_sum = 0;
    int rim_n = 0, inner_n = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* p = px(x, y);
            const uint8_t a = p[0], r = p[1], g = p[2], b = p[3];
            // In premultiplied colour no channel can exceed the alpha.
            EXPECT_LE(std::max({ r, g, b }), a) << "premultiplied at " << x << "," << y;
            // A round badge: the alpha is symmetric about both middle lines.
            EXPECT_EQ(a, px(15 - x, y)[0]) << x << "," << y;
            EXPECT_EQ(a, px(x, 15 - y)[0]) << x << "," << y;
            soft += a > 0 && a < 255;
            // Only opaque pixels are sorted by colour, as a soft edge pixel has its channels
            // scaled down by its alpha.
            if (a < 255) continue;
            // The bytes are promoted to int, so doubling does not wrap. With green and blue at 60,
            // red must be above 120.
            if (r > 2 * g && r > 2 * b) {
                ++red;
                continue;
            }
            // Pixels whose channels differ by more than 12 are neither red nor grey and are left
            // out of both counts.
            if (std::max({ r, g, b }) - std::min({ r, g, b }) > 12) continue;
            ++grey;
            // Measures from the pixel's centre to the middle of the icon at (8, 8): pixel (0, 7)
            // gives about 7.5 and counts as rim. Distances from 5 to 6.6 belong to neither group,
            // which keeps the two averages apart.
            const double d = std::hypot(x + 0.5 - 8, y + 0.5 - 8);
            if (d > 6.6) rim_sum += g, ++rim_n;
            if (d < 5) inner_sum += g, ++inner_n;
        }
    for (auto [x, y] : { std::pair { 0, 0 }, { 1, 0 }, { 0, 1 }, { 15, 0 }, { 0, 15 }, { 15, 15 } })
        EXPECT_EQ(px(x, y)[0], 0) << "corner " << x << "," << y;
    EXPECT_GE(soft, 16) << "soft edge pixels all round";
    EXPECT_GE(red, 12) << "the letter";
    EXPECT_GE(grey, 100) << "the badge";
    // Both counts are divisors below, so they must not be zero.
    ASSERT_GT(rim_n, 0);
    ASSERT_GT(inner_n, 0);
    // The rim's average must be more than 40 levels below the inner one. Green stands for
    // brightness, since the channels of a grey pixel are nearly equal.
    EXPECT_LT(rim_sum / rim_n + 40, inner_sum / inner_n) << "a darker rim";
}

TEST(BannerMovie, IconSquareShowsTheBitmapAtOnePixelPerPixel)
{
    const DefineShape* square = definition(10)->get<DefineShape>();
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->version, 1);
    // 320 twips are 16 px, the size of the bitmap.
    EXPECT_EQ(square->bounds, (Rect { 0, 320, 0, 320 }));
    ASSERT_EQ(square->shape.styles.fills.size(), 1u);
    EXPECT_TRUE(square->shape.styles.lines.empty());
    const FillStyle& fill = square->shape.styles.fills[0];
    EXPECT_EQ(fill.type, FillType::ClippedBitmap);
    EXPECT_EQ(fill.bitmap_id, 9);
    Matrix twenty;
    // A bitmap fill maps one bitmap pixel to one twip unless scaled, so a factor of 20 makes it
    // one screen pixel.
    twenty.scale_x = twenty.scale_y = 20 * kFixed16One;
    EXPECT_EQ(fill.matrix, twenty);
    const auto edges = banner_test::segments(square->shape);
    EXPECT_DOUBLE_EQ(banner_test::filled_area(edges), 320.0 * 320.0);
    for (const Segment& s : edges)
        EXPECT_EQ(s.line, 0u);
}

// The program carries exactly what the generator writes: the bytes compiled
// in, the movie file left beside them, and a fresh run of the generator's code.
TEST(BannerMovie, ProgramCarriesTheGeneratedBytes)
{
    const std::vector<uint8_t> carried = banner::movie_bytes();
    // Binary mode keeps the bytes as they are on platforms that translate line endings.
    std::ifstream in(ZORVANE_BANNER_SWF, std::ios::binary);
    ASSERT_TRUE(in) << ZORVANE_BANNER_SWF;
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(carried, written);
    // Running the generator again shows when its code has changed but the bytes compiled in have
    // not.
    auto fresh = banner::generator::banner_movie();
    ASSERT_TRUE(fresh.ok()) << fresh.error().to_string();
    EXPECT_EQ(carried, fresh.value());
}

// The generator refuses link texts that the font cannot draw or that do not
// fit; the movie is then not written at all.
TEST(BannerMovie, GeneratorRefusesTextsThatCannotShow)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*change)(banner::generator::BannerSettings&);
    };
    // Each case changes one setting. By the font's advances, the long credit text is 76 px wide
    // and the long maker domain 55 px.
    const Case cases[] = {
        { "a letter without a glyph", [](auto& s) { s.credit_text = "made by x"; } },
        { "a capital without a glyph", [](auto& s) { s.vendor_domain_text = "Ombrelic.org"; } },
        { "too wide for the room before the rule", [](auto& s) { s.credit_text = "made by lobzi and"; } },
        { "too wide for its box", [](auto& s) { s.maker_domain_text = "lobzimm.com"; } },
        { "empty", [](auto& s) { s.maker_domain_text = ""; } },
    };
    for (const Case& c : cases) {
        // Fresh settings for each case, so one change cannot affect the next.
        banner::generator::BannerSettings s;
        c.change(s);
        EXPECT_FALSE(banner::generator::banner_movie(s).ok()) << c.what;
    }
}
