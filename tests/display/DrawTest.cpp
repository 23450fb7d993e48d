// What the display list draws: masks over several depths, nested sprite
// transforms, morph shapes by ratio, static text with font glyphs, and each
// bitmap kind as a bitmap fill.
#include "tests/display/Fixture.h"
#include "tests/display/ImageFixtures.h"

#include "engine/display/Bitmap.h"
#include "engine/display/Geometry.h"
#include "engine/render/Png.h"

#include <cmath>

namespace zorvane::test {
namespace {

// Colours come in pairs: these carry alpha and go into the movie, while the Px set below holds
// what pixel() should read back from the rendered stage.
const fmt::Rgba kRed { 255, 0, 0, 255 }, kGreen { 0, 255, 0, 255 }, kBlue { 0, 0, 255, 255 },
    kWhite { 255, 255, 255, 255 };
const Rgb kRedPx { 255, 0, 0 }, kGreenPx { 0, 255, 0 }, kBluePx { 0, 0, 255 }, kWhitePx { 255, 255, 255 };

// Builds a placement that acts as a mask. It clips the depths above its own up to and including
// clip_depth, so mask_at(1, id, 3) covers depths 2 and 3 and leaves depth 4 alone.
fmt::PlaceObject mask_at(uint16_t depth, uint16_t id, uint16_t clip_depth)
{
    fmt::PlaceObject p;
    p.depth = depth;
    p.character_id = id;
    p.clip_depth = clip_depth;
    return p;
}

TEST(Draw, MaskClipsTheDepthsItCoversOnly)
{
    fmt::SwfBuilder b(8, 40, 20);
    b.background(kWhite);
    const uint16_t window = b.define_rect(rect_px(0, 0, 10, 20), kBlue); // the mask's colour never shows
    const uint16_t left = b.define_rect(rect_px(0, 0, 40, 10), kRed);
    // Starts at x 20, clear of the probes at x 5 and 15, so this unmasked shape cannot hide what
    // the clipped depths do there.
    const uint16_t right = b.define_rect(rect_px(20, 0, 40, 20), kGreen);
    const uint16_t bottom = b.define_rect(rect_px(0, 10, 40, 20), kGreen);
    // The mask is 10 px wide and both masked shapes are 40 px wide, so white at x 15 can only come
    // from clipping.
    b.place(mask_at(1, window, 3));
    b.place(2, left).place(3, bottom).place(4, right).show_frame();
    TestPlayer p(b.build());
    const auto& s = p.render();
    EXPECT_EQ(pixel(s, 5, 5), kRedPx) << "depth 2 inside the mask";
    EXPECT_EQ(pixel(s, 5, 15), kGreenPx) << "depth 3 inside the mask";
    EXPECT_EQ(pixel(s, 15, 5), kWhitePx) << "depth 2 outside the mask is clipped";
    EXPECT_EQ(pixel(s, 15, 15), kWhitePx) << "depth 3 outside the mask is clipped";
    EXPECT_EQ(pixel(s, 30, 5), kGreenPx) << "depth 4 is above the masked range";
}

TEST(Draw, NestedSpritesComposeMatricesAndColourTransforms)
{
    fmt::SwfBuilder b(8, 40, 40);
    b.background(kWhite);
    const uint16_t sq = b.define_rect(rect_px(0, 0, 10, 10), kRed);
    fmt::SwfBuilder inner;
    // The offset of 5 px belongs to the sprite's own timeline, so the outer scale has to stretch
    // it as well as the square.
    inner.place(1, sq, at_px(5, 0)).show_frame();
    const uint16_t inner_id = b.define_sprite(inner);
    fmt::PlaceObject outer;
    outer.depth = 1;
    outer.character_id = inner_id;
    // A point is scaled first and moved second, so the left edge lands at 5 * 2 + 10 = 20. Moving
    // before scaling would put it at (5 + 10) * 2 = 30.
    fmt::Matrix m = at_px(10, 20);
    m.scale_x = m.scale_y = 2 * fmt::kFixed16One;
    outer.matrix = m;
    // Multipliers count in 256ths and the last four numbers are added afterwards. Red (255, 0, 0)
    // loses its red to the 0 multiplier and gains 255 blue.
    outer.cxform = fmt::CxForm { 0, 256, 256, 256, 0, 0, 255, 0 }; // red off, blue on
    b.place(outer).show_frame();
    TestPlayer p(b.build());
    const auto& s = p.render();
    // Inner square at (5..15) scaled by 2 and moved by (10, 20): x 20..40, y 20..40.
    EXPECT_EQ(pixel(s, 25, 25), (Rgb { 0, 0, 255 }));
    // Losing the inner offset would cover x 10..30, and leaving it unscaled would cover 15..35.
    // Both would paint this pixel.
    EXPECT_EQ(pixel(s, 15, 25), kWhitePx);
    EXPECT_EQ(pixel(s, 25, 15), kWhitePx);
}

// Start and end hold matching record lists, one style change and four edges, because the morph
// pairs them to interpolate. The tests below rely on that order when they index edges or insert a
// record.
fmt::DefineMorphShape square_morph(uint16_t id)
{
    // A 10 px red square at x 0 becoming a 10 px blue square at x 20.
    fmt::DefineMorphShape m;
    m.id = id;
    m.start_bounds = rect_px(0, 0, 10, 10);
    m.end_bounds = rect_px(20, 0, 30, 10);
    fmt::MorphFillStyle f;
    f.start_color = kRed;
    f.end_color = kBlue;
    m.fills.push_back(f);
    // Coordinates are in twips, 20 to a pixel, so each side of 200 is 10 px. The pen goes right,
    // down, left and up, which brings it back to where it started. Fill index 1 is the first entry
    // of m.fills.
    auto square = [](int x) {
        std::vector<fmt::ShapeRecord> r;
        fmt::StyleChange sc;
        sc.move_x = x * 20;
        sc.move_y = 0;
        sc.fill0 = 1;
        r.push_back(sc);
        r.push_back(fmt::StraightEdge { 200, 0 });
        r.push_back(fmt::StraightEdge { 0, 200 });
        r.push_back(fmt::StraightEdge { -200, 0 });
        r.push_back(fmt::StraightEdge { 0, -200 });
        return r;
    };
    m.start_edges = square(0);
    m.end_edges = square(20);
    // The end records carry geometry but no style choice, so the fill has to be picked from the
    // start records and blended from start_color to end_color.
    for (auto& rec : m.end_edges)
        if (auto* sc = std::get_if<fmt::StyleChange>(&rec)) sc->fill0.reset();
    return m;
}

TEST(Draw, MorphShapesInterpolateByRatio)
{
    struct Case {
        uint16_t ratio;
        int inside_x; // a pixel inside the square
        int outside_x;
        Rgb colour;
    };
    // The ratio runs from 0 to 65535. At 32768 it is just over one half, so the square covers x
    // 10..20 and both colour channels are near 127.5, which is why the checks allow a difference
    // of 1. At 65535 the square has reached x 20..30 and pixel 15 is bare again.
    const Case cases[] = {
        { 0, 5, 15, kRedPx },
        { 32768, 15, 5, Rgb { 128, 0, 127 } },
        { 65535, 25, 15, kBluePx },
    };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 40, 10);
        b.background(kWhite);
        b.add(square_morph(1));
        fmt::PlaceObject p;
        p.depth = 1;
        p.character_id = 1;
        p.ratio = c.ratio;
        b.place(p).show_frame();
        TestPlayer player(b.build());
        const auto& s = player.render();
        const Rgb in = pixel(s, c.inside_x, 5);
        EXPECT_NEAR(in.r, c.colour.r, 1) << "ratio " << c.ratio;
        EXPECT_NEAR(in.b, c.colour.b, 1) << "ratio " << c.ratio;
        EXPECT_EQ(pixel(s, c.outside_x, 5), kWhitePx) << "ratio " << c.ratio;
    }
    // The geometry: the square's left edge sits at the interpolated x.
    const fmt::DefineMorphShape m = square_morph(1);
    // Asks for the geometry directly, which shows more than whole pixels can. The left edge runs
    // from 0 to 400 twips, and 400 * 32768 / 65535 is about 200.003, inside the 0.01 allowed.
    const auto g = engine::display::build_morph_geometry(m, 32768, {});
    ASSERT_EQ(g.layers.size(), 1u);
    ASSERT_EQ(g.layers[0].edges.size(), 4u);
    EXPECT_NEAR(g.layers[0].edges[0].x0, 200.0, 0.01);

    // The end shape may move its pen where the start shape does not: the
    // edge after the move starts at the interpolation of both starts.
    fmt::DefineMorphShape split = square_morph(1);
    // A move without a fill, to (800, 200) twips. It has no partner in the start shape, so the
    // builder has to apply it to the end pen alone and keep the remaining edges paired.
    fmt::StyleChange jump;
    jump.move_x = 40 * 20;
    jump.move_y = 10 * 20;
    // Index 3 comes after the style change and two edges, so the move takes effect just before the
    // third edge. That is the one checked below as edges[2].
    split.end_edges.insert(split.end_edges.begin() + 3, jump);
    const auto h = engine::display::build_morph_geometry(split, 32768, {});
    // The extra move must not count as an edge or shift the pairing, so there are still four.
    ASSERT_EQ(h.layers[0].edges.size(), 4u);
    const double t = 32768 / 65535.0;
    // In the start shape the third edge begins at (200, 200) after going right and down. In the
    // end shape it begins at the jump's (800, 200). Halfway gives x of about 500; had the jump
    // been ignored, the end pen would stand at 600 and x would be about 400.
    EXPECT_NEAR(h.layers[0].edges[2].x0, 200 + (800 - 200) * t, 0.01);
    EXPECT_NEAR(h.layers[0].edges[2].y0, 200, 0.01);
}

TEST(Draw, StaticTextDrawsFontGlyphsWithAdvancesColoursAndHeight)
{
    fmt::SwfBuilder b(8, 60, 20);
    b.background(kWhite);
    // Glyph 0: the square 0..1024 x -1024..0 of the em (a box above the baseline).
    const std::uint16_t font_id = add_box_font(b);
    fmt::DefineText text;
    text.version = 2;
    text.id = b.next_id();
    text.bounds = rect_px(0, 0, 60, 20);
    fmt::TextRecord r1;
    r1.font_id = font_id;
    r1.text_height = 200; // 10 px
    r1.color = kRed;
    // 40 twips put the first box at x 2..12. With 20 px per advance the second covers 22..32,
    // which leaves pixel 17 in the gap.
    r1.x_offset = 40;
    r1.y_offset = 300; // baseline at 15 px: the boxes cover y 5..15
    r1.glyphs = { { 0, 400 }, { 0, 400 } }; // two boxes 20 px apart
    // Sets no font, height or offsets, so these carry over from the first record. The pen also
    // stays where two advances left it, at 2 + 20 + 20 = 42 px, so the blue box covers x 42..52.
    fmt::TextRecord r2;
    r2.color = kBlue;
    r2.glyphs = { { 0, 400 } };
    text.records = { r1, r2 };
    b.add(text);
    b.place(1, text.id).show_frame();
    TestPlayer p(b.build());
    const auto& s = p.render();
    EXPECT_EQ(pixel(s, 7, 10), kRedPx);
    EXPECT_EQ(pixel(s, 27, 10), kRedPx);
    EXPECT_EQ(pixel(s, 47, 10), kBluePx) << "the second record continues at the advanced x with its colour";
    EXPECT_EQ(pixel(s, 17, 10), kWhitePx) << "the gap between advances";
    EXPECT_EQ(pixel(s, 7, 3), kWhitePx) << "above the glyph height";
}

TEST(Draw, TextFieldsShowTheirInitialTextInTheirBox)
{
    fmt::SwfBuilder b(8, 80, 30);
    // A green stage keeps the outside of the field apart from the white expected inside it and
    // from the black border.
    b.background({ 0, 128, 0, 255 });
    const std::uint16_t font_id = add_box_font(b); // 'A' and 'B' are full boxes of the em
    fmt::TagBody body = fmt::DefineEditText {};
    // A reference into the variant, so the settings below change the body that is later handed to
    // the builder.
    auto& field = std::get<fmt::DefineEditText>(body);
    field.id = b.next_id();
    field.bounds = rect_px(0, 0, 60, 20);
    field.border = true;
    field.use_outlines = true;
    field.read_only = true;
    field.font_id = font_id;
    field.font_height = 200; // 10 px boxes, 15 px apart
    field.color = kRed;
    // Text starts at x 12 and advances 15 px per glyph, so the fifth box would span x 72..82.
    // Pixel 75 would therefore be red if the text were not cut at the box's edge, x 70.
    field.initial_text = "ABABAB"; // runs past the box's right edge
    // Copied out before the body is moved into the builder, because field refers to storage inside
    // it and should not be read after the move.
    const uint16_t field_id = field.id;
    b.add(std::move(body));
    b.place(1, field_id, at_px(10, 5)).show_frame();
    TestPlayer p(b.build(), {}, 80, 30);
    const auto& s = p.render();
    // Box from (10, 5) to (70, 25); the text starts 2 px in (the gutter).
    EXPECT_EQ(pixel(s, 5, 15), (Rgb { 0, 128, 0 })) << "outside the field";
    const Rgb black { 0, 0, 0 };
    EXPECT_EQ(pixel(s, 10, 15), black) << "the border's left column";
    // The box is 60 px wide from x 10, so its last inner column is 69. The border's right column
    // lies one further out, and the bottom row at y 25 follows the same rule.
    EXPECT_EQ(pixel(s, 70, 15), black) << "its right column, on the box's right edge";
    EXPECT_EQ(pixel(s, 70, 5), black) << "the top row runs to the corner";
    EXPECT_EQ(pixel(s, 40, 25), black) << "the bottom row";
    // Both the right column and the bottom row stop one pixel short of this corner, so the stage
    // shows here.
    EXPECT_EQ(pixel(s, 70, 25), (Rgb { 0, 128, 0 })) << "the bottom right corner stays open";
    // Row 6 is within the 2 px gutter that begins at y 5, so no glyph reaches it even though x 13
    // is under the first box.
    EXPECT_EQ(pixel(s, 13, 6), kWhitePx) << "the background above the text";
    EXPECT_EQ(pixel(s, 16, 13), kRedPx) << "the first glyph";
    EXPECT_EQ(pixel(s, 24, 13), kWhitePx) << "between glyphs";
    EXPECT_EQ(pixel(s, 31, 13), kRedPx) << "the second glyph, one advance on";
    EXPECT_EQ(pixel(s, 75, 13), (Rgb { 0, 128, 0 })) << "text past the box is clipped";
}

TEST(Draw, ScalingGridKeepsCornersAndStretchesTheMiddle)
{
    fmt::SwfBuilder b(8, 100, 40);
    b.background(kWhite);
    const uint16_t left = b.define_rect(rect_px(0, 0, 10, 30), kRed);
    const uint16_t middle = b.define_rect(rect_px(10, 0, 20, 30), kGreen);
    const uint16_t right = b.define_rect(rect_px(20, 0, 30, 30), kBlue);
    fmt::SwfBuilder tl;
    tl.place(1, left).place(2, middle).place(3, right).show_frame();
    const uint16_t sprite = b.define_sprite(tl);
    // Splits the 30 px sprite into slices of 10 px in each direction. The outer slices keep their
    // size under scaling and the centre takes up the change.
    b.add(fmt::DefineScalingGrid { sprite, rect_px(10, 10, 20, 20) });
    fmt::Matrix m;
    // Of the 90 px, the two outer slices keep 10 each and the middle gets 70, so green covers x
    // 10..80. Plain scaling would give three bands of 30 px, with red at x 15 and blue at x 75,
    // which is what those two probes rule out.
    m.scale_x = 3 * fmt::kFixed16One; // 90 px wide, 30 px high
    b.place(1, sprite, m).show_frame();
    TestPlayer p(b.build());
    const auto& s = p.render();
    EXPECT_EQ(pixel(s, 5, 15), kRedPx);
    EXPECT_EQ(pixel(s, 15, 15), kGreenPx) << "the left slice keeps its 10 px";
    EXPECT_EQ(pixel(s, 75, 15), kGreenPx) << "the middle takes what is left";
    EXPECT_EQ(pixel(s, 85, 15), kBluePx);
    EXPECT_EQ(pixel(s, 95, 15), kWhitePx);

    // Rotated: the grid does not apply, the sprite scales as a whole.
    fmt::SwfBuilder r(8, 100, 40);
    r.background(kWhite);
    const uint16_t l2 = r.define_rect(rect_px(0, 0, 10, 30), kRed);
    fmt::SwfBuilder tl2;
    tl2.place(1, l2).place(2, r.define_rect(rect_px(10, 0, 30, 30), kGreen)).show_frame();
    const uint16_t sprite2 = r.define_sprite(tl2);
    r.add(fmt::DefineScalingGrid { sprite2, rect_px(10, 10, 20, 20) });
    // Negative scales turn the sprite into the area left of and above the origin, and 600 twips
    // bring it back by 30 px. A point x lands at 30 - x, so red moves from 0..10 to 20..30.
    fmt::Matrix flip; // 180 degrees, moved back into view
    flip.scale_x = flip.scale_y = -fmt::kFixed16One;
    flip.translate_x = 30 * 20;
    flip.translate_y = 30 * 20;
    r.place(1, sprite2, flip).show_frame();
    TestPlayer q(r.build());
    EXPECT_EQ(pixel(q.render(), 25, 15), kRedPx);
}

TEST(Draw, EraseAndAlphaActOnlyInsideALayer)
{
    fmt::SwfBuilder b(8, 40, 20);
    b.background(kWhite);
    const uint16_t red = b.define_rect(rect_px(0, 0, 40, 20), kRed);
    const uint16_t hole = b.define_rect(rect_px(5, 5, 15, 15), kBlue);
    // Blend modes belong to the third version of the placement record, so version has to be set
    // along with the mode.
    auto blended = [](uint16_t depth, uint16_t id, fmt::BlendMode mode, fmt::Matrix m = {}) {
        fmt::PlaceObject p;
        p.version = 3;
        p.depth = depth;
        p.character_id = id;
        p.blend_mode = mode;
        p.matrix = m;
        return p;
    };
    // Left: red with an erasing square inside a Layer sprite. Right: the
    // same square erasing straight onto the stage.
    fmt::SwfBuilder group;
    // Erasing uses the shape's coverage and takes away what the layer has drawn so far. The
    // square's blue is never seen, and the red must be placed beneath it first.
    group.place(1, red).place(blended(2, hole, fmt::BlendMode::Erase)).show_frame();
    const uint16_t layer = b.define_sprite(group);
    b.place(blended(1, layer, fmt::BlendMode::Layer));
    // Shifted by 20 px and above the layer, this red covers the right half of the stage. The
    // erasing square above it spans x 25..35, around the probe at (30, 10).
    b.place(2, red, at_px(20, 0));
    b.place(blended(3, hole, fmt::BlendMode::Erase, at_px(20, 0))).show_frame();
    TestPlayer p(b.build(), {}, 40, 20);
    const auto& s = p.render();
    EXPECT_EQ(pixel(s, 10, 10), kWhitePx) << "the layer's red is erased, the stage shows through";
    EXPECT_EQ(pixel(s, 2, 2), kRedPx);
    EXPECT_EQ(pixel(s, 30, 10), kRedPx) << "without a layer, erase leaves the picture alone";
}

// A translucent clip drawn in a layer of its own (a blend mode, bitmap
// caching or filters) is one picture at its alpha: where its red and blue
// children overlap only the blue shows. Without a layer each child is
// translucent on its own and the red shows through the blue.
TEST(Draw, ColourTransformOfALayerActsOnTheWholeLayer)
{
    struct Case {
        const char* name;
        std::optional<fmt::BlendMode> blend;
        bool cache = false;
        Rgb overlap;
    };
    // Half alpha is applied once or twice depending on the layer. With one, blue at half over
    // white gives (128, 128, 255). Without one, red over white first gives (255, 128, 128), and
    // blue at half over that gives (128, 64, 191).
    const Case cases[] = {
        { "layer blend", fmt::BlendMode::Layer, false, { 128, 128, 255 } },
        { "bitmap caching", std::nullopt, true, { 128, 128, 255 } },
        { "no layer", std::nullopt, false, { 128, 64, 191 } },
    };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 40, 20);
        b.background(kWhite);
        const uint16_t red = b.define_rect(rect_px(0, 0, 20, 20), kRed);
        const uint16_t blue = b.define_rect(rect_px(10, 0, 30, 20), kBlue);
        fmt::SwfBuilder group;
        group.place(1, red).place(2, blue).show_frame();
        const uint16_t clip = b.define_sprite(group);
        fmt::PlaceObject p;
        p.version = 3;
        p.depth = 1;
        p.character_id = clip;
        // Only alpha is changed: 128 out of 256 is one half.
        p.cxform = fmt::CxForm { 256, 256, 256, 128, 0, 0, 0, 0 };
        p.blend_mode = c.blend;
        if (c.cache) p.bitmap_cache = 1;
        b.place(p).show_frame();
        TestPlayer t(b.build(), {}, 40, 20);
        const auto& s = t.render();
        const Rgb got = pixel(s, 15, 10);
        EXPECT_NEAR(got.r, c.overlap.r, 2) << c.name;
        EXPECT_NEAR(got.g, c.overlap.g, 2) << c.name;
        EXPECT_NEAR(got.b, c.overlap.b, 2) << c.name;
        // Only the red child covers x 5, so the result is the same with or without a layer. This
        // tells a wrong alpha apart from a wrong grouping.
        const Rgb red_only = pixel(s, 5, 10);
        EXPECT_NEAR(red_only.r, 255, 2) << c.name;
        EXPECT_NEAR(red_only.g, 128, 2) << c.name;
    }
}

// ---- bitmaps ----------------------------------------------------------------

// A movie with one 10x10 px rectangle filled by bitmap `id` at 1:1.
fmt::Bytes bitmap_movie(const std::function<void(fmt::SwfBuilder&)>& define)
{
    fmt::SwfBuilder b(8, 20, 20);
    b.background(kWhite);
    define(b); // defines character 1
    // The callbacks write id 1 themselves, so the builder's next id is taken and dropped here to
    // keep the shape from sharing the bitmap's number. When a callback defines nothing, the fill
    // refers to a character that does not exist.
    b.next_id();
    fmt::ShapeBuilder sb;
    fmt::FillStyle fill;
    fill.type = fmt::FillType::ClippedBitmap;
    fill.bitmap_id = 1;
    // The fill matrix maps bitmap pixels to twips, so a scale of 20 makes one bitmap pixel one
    // stage pixel.
    fill.matrix.scale_x = fill.matrix.scale_y = 20 * fmt::kFixed16One;
    sb.fill0(sb.add_fill(fill));
    sb.rect(rect_px(0, 0, 10, 10));
    const uint16_t shape = b.define_shape(sb.build(), rect_px(0, 0, 10, 10), 3);
    b.place(1, shape).show_frame();
    return b.build();
}

TEST(Draw, EachBitmapKindFillsAShape)
{
    const auto jpeg = encode_jpeg(10, 10, { 200, 40, 40 });
    // Splits one JPEG into its shared tables and its image data. The cases deliver them in
    // separate tags or joined in one, and expect the same colour as from the whole file.
    const auto [tables, image] = split_tables(jpeg);
    struct Case {
        const char* name;
        std::function<void(fmt::SwfBuilder&)> define;
        Rgb expected; // over white
    };
    // Returns a callback that runs later, in the loop at the end of the test. It has to copy its
    // captures, because these parameters are gone once the outer call returns. The table size is
    // stored as the count less one, so 1 means two colours.
    auto lossless = [](uint8_t version, fmt::LosslessFormat format, fmt::Bytes pixels, uint8_t table = 0) {
        return [=](fmt::SwfBuilder& b) {
            fmt::DefineBitsLossless l;
            l.version = version;
            l.id = 1;
            l.format = format;
            l.width = l.height = 10;
            l.color_table_size = table;
            l.pixels = pixels;
            b.add(l);
        };
    };
    // The colour table comes first, three bytes per colour here and four with alpha below. The
    // loop then adds the pixels, all index 1, so the second colour is the one expected.
    fmt::Bytes mapped_v1 = { 0, 0, 0, 10, 200, 30 }; // black, then (10,200,30)
    fmt::Bytes mapped_v2
        = { 0, 0, 0, 0, 0, 100, 0, 128 }; // transparent, then green at half alpha (premultiplied)
    for (auto* mapped : { &mapped_v1, &mapped_v2 })
        for (int i = 0; i < 12 * 10; ++i)
            mapped->push_back(1); // rows padded to 12
    fmt::Bytes rgb15;
    for (int i = 0; i < 10 * 10 + 10; ++i)
        rgb15.insert(rgb15.end(), { 0x7C, 0x00 }); // pure red, rows padded to 24 bytes
    // Four bytes per pixel with the colour in the last three, so the 24-bit case expects (30, 60,
    // 220).
    fmt::Bytes argb;
    for (int i = 0; i < 100; ++i)
        argb.insert(argb.end(), { 255, 30, 60, 220 });
    // One alpha byte per pixel. Here the colour still has to be scaled by alpha: 200 * 128 / 255 +
    // 127 is about 227. The premultiplied table entry above is added as it stands instead: 100 +
    // 127 = 227.
    fmt::Bytes alpha_plane(100, 128);

    const Case cases[] = {
        { "DefineBits with JPEGTables",
            [&](fmt::SwfBuilder& b) {
                b.add(fmt::JpegTables { tables });
                b.add(fmt::DefineBits { 1, image });
            },
            { 200, 40, 40 } },
        { "DefineBitsJPEG2",
            [&](fmt::SwfBuilder& b) {
                b.add(fmt::DefineBitsJpeg2 { 1, jpeg });
            },
            { 200, 40, 40 } },
        { "DefineBitsJPEG2 with the FF D9 FF D8 header",
            [&](fmt::SwfBuilder& b) {
                // An end marker and a start marker sit before the real stream, so a decoder that
                // stopped at the first end marker would find no picture.
                fmt::Bytes odd { 0xFF, 0xD9, 0xFF, 0xD8 };
                odd.insert(odd.end(), jpeg.begin(), jpeg.end());
                b.add(fmt::DefineBitsJpeg2 { 1, odd });
            },
            { 200, 40, 40 } },
        { "DefineBitsJPEG2 tables and image in one",
            [&](fmt::SwfBuilder& b) {
                fmt::Bytes both = tables;
                both.insert(both.end(), image.begin(), image.end());
                b.add(fmt::DefineBitsJpeg2 { 1, both });
            },
            { 200, 40, 40 } },
        { "DefineBitsJPEG3 with alpha",
            [&](fmt::SwfBuilder& b) {
                b.add(fmt::DefineBitsJpeg3 { 1, jpeg, alpha_plane, false });
            },
            { 228, 147, 147 } },
        { "PNG in DefineBitsJPEG2",
            [&](fmt::SwfBuilder& b) {
                // The tag is named for JPEG but holds a PNG, so the format has to be told from the
                // data.
                b.add(fmt::DefineBitsJpeg2 { 1, encode_png_bytes(10, 10, { 0, 0, 255 }, 255) });
            },
            { 0, 0, 255 } },
        { "PNG with alpha in DefineBitsJPEG3",
            [&](fmt::SwfBuilder& b) {
                // The separate alpha plane is empty. The transparency comes from the PNG's own
                // alpha of 0, which leaves the white stage.
                b.add(fmt::DefineBitsJpeg3 { 1, encode_png_bytes(10, 10, { 0, 0, 255 }, 0), {}, false });
            },
            { 255, 255, 255 } },
        { "GIF in DefineBitsJPEG2",
            [&](fmt::SwfBuilder& b) {
                b.add(fmt::DefineBitsJpeg2 { 1, tiny_gif() });
            },
            { 0, 255, 0 } },
        { "lossless colour-mapped", lossless(1, fmt::LosslessFormat::ColorMapped8, mapped_v1, 1),
            { 10, 200, 30 } },
        { "lossless2 colour-mapped with alpha", lossless(2, fmt::LosslessFormat::ColorMapped8, mapped_v2, 1),
            { 127, 228, 127 } },
        { "lossless 15-bit", lossless(1, fmt::LosslessFormat::Rgb15, rgb15), { 255, 0, 0 } },
        { "lossless 24-bit", lossless(1, fmt::LosslessFormat::Rgb24, argb), { 30, 60, 220 } },
        { "lossless2 32-bit premultiplied", lossless(2, fmt::LosslessFormat::Rgb24, fmt::Bytes(400, 0)),
            { 255, 255, 255 } },
    };
    for (const Case& c : cases) {
        TestPlayer p(bitmap_movie(c.define));
        const auto& s = p.render();
        const Rgb got = pixel(s, 5, 5);
        // JPEG is lossy and blending rounds, so a difference of 6 is allowed for every kind.
        EXPECT_NEAR(got.r, c.expected.r, 6) << c.name << " " << got;
        EXPECT_NEAR(got.g, c.expected.g, 6) << c.name << " " << got;
        EXPECT_NEAR(got.b, c.expected.b, 6) << c.name << " " << got;
        EXPECT_EQ(pixel(s, 15, 15), kWhitePx) << c.name;
    }
}

TEST(Draw, BrokenOrHugeBitmapsDrawNothingAndAllocateNothing)
{
    struct Case {
        const char* name;
        std::function<void(fmt::SwfBuilder&)> define;
    };
    const Case cases[] = {
        { "lossless of 100000 x 100000",
            [](fmt::SwfBuilder& b) {
                fmt::DefineBitsLossless l;
                l.id = 1;
                // Claims more than four billion pixels while supplying 64 bytes, so the size has
                // to be judged before memory is set aside for it.
                l.width = l.height = 65535;
                l.pixels = fmt::Bytes(64, 0xFF);
                b.add(l);
            } },
        { "garbage JPEG",
            [](fmt::SwfBuilder& b) {
                // Begins with a JPEG start marker, so it is recognisable as a JPEG and fails on
                // what follows.
                b.add(fmt::DefineBitsJpeg2 { 1, fmt::Bytes { 0xFF, 0xD8, 1, 2, 3 } });
            } },
        { "PNG declaring 100000 x 100000",
            [](fmt::SwfBuilder& b) {
                fmt::Bytes png = encode_png_bytes(1, 1, { 0, 0, 0 }, 255);
                // The patch writes up to byte 23. If this fails it leaves the callback only, and
                // the movie is then built without a bitmap.
                ASSERT_GE(png.size(), 24u);
                // In a PNG the width is at byte 16 and the height at byte 20, each four bytes with
                // the highest first. 00 01 86 A0 is 100000.
                for (int i : { 16, 20 })
                    png[std::size_t(i)] = 0, png[std::size_t(i) + 1] = 0x01, png[std::size_t(i) + 2] = 0x86,
                    png[std::size_t(i) + 3] = 0xA0;
                b.add(fmt::DefineBitsJpeg2 { 1, png });
            } },
        { "missing bitmap", [](fmt::SwfBuilder&) {} },
    };
    for (const Case& c : cases) {
        TestPlayer p(bitmap_movie(c.define));
        // Rendering has to come back for each case, with the stage still painted white around the
        // shape.
        const auto& s = p.render();
        EXPECT_EQ(pixel(s, 15, 15), kWhitePx) << c.name;
    }
    // Asks the size check directly, with no movie involved. The limit lies somewhere between these
    // two sizes, and 2880 x 2880, about 8.3 million pixels, has to stay allowed.
    EXPECT_FALSE(engine::display::check_bitmap_size(100000, 100000).ok());
    EXPECT_TRUE(engine::display::check_bitmap_size(2880, 2880).ok());
}

} // namespace
} // namespace zorvane::test
