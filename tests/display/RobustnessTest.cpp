// Hostile movies: corrupted copies of a movie that uses every character kind
// load, play and draw without a fault (the sanitizer build checks memory),
// and floods of objects or nested sprites stay within the limits.
#include "tests/display/Fixture.h"
#include "tests/display/ImageFixtures.h"

#include "engine/display/Bitmap.h"

#include "engine/Limits.h"

#include <random>

namespace zorvane::test {
namespace {

// Shapes with gradients and strokes, a morph, a bitmap fill, text, a
// sprite in a sprite, a mask, a button, and a few frames of moves.
fmt::Bytes everything_movie()
{
    fmt::SwfBuilder b(8, 64, 64, 30);
    b.background({ 200, 200, 200, 255 });
    fmt::ShapeBuilder sb;
    fmt::FillStyle grad;
    grad.type = fmt::FillType::RadialGradient;
    grad.gradient.records = { { 0, { 255, 0, 0, 255 } }, { 255, { 0, 0, 255, 128 } } };
    // A gradient spans a square of 32768 units, so a scale of 1/40 brings it to about 819 twips,
    // close to the 800 twip width of the shape.
    grad.matrix.scale_x = grad.matrix.scale_y = fmt::kFixed16One / 40;
    fmt::LineStyle line;
    line.width = 40;
    line.color = { 0, 0, 0, 255 };
    sb.fill0(sb.add_fill(grad)).line(sb.add_line(line));
    sb.move_to(0, 0).curve_to(400, -200, 800, 0).line_to(800, 800).line_to(0, 800).line_to(0, 0);
    const uint16_t shape = b.define_shape(sb.build(), sb.bounds(), 4);
    fmt::DefineBitsLossless bmp;
    bmp.version = 2;
    bmp.id = b.next_id();
    bmp.width = bmp.height = 4;
    // 4 x 4 pixels of 4 bytes make 64. Alpha is 0x80 as well, so the fill is half transparent and
    // blending is exercised.
    bmp.pixels.assign(64, 0x80);
    b.add(bmp);
    fmt::ShapeBuilder bf;
    fmt::FillStyle bfill;
    bfill.type = fmt::FillType::RepeatingBitmap;
    bfill.bitmap_id = bmp.id;
    // Bitmap pixels are mapped to twips, so a scale of 20 draws each as one stage pixel; the 4
    // pixel tile then repeats across the 30 pixel box.
    bfill.matrix.scale_x = bfill.matrix.scale_y = 20 * fmt::kFixed16One;
    bf.fill1(bf.add_fill(bfill)).rect(rect_px(0, 0, 30, 30));
    const uint16_t bitmap_shape = b.define_shape(bf.build(), rect_px(0, 0, 30, 30), 3);
    fmt::DefineMorphShape morph;
    morph.id = b.next_id();
    fmt::MorphFillStyle mf;
    mf.start_color = { 255, 255, 0, 255 };
    mf.end_color = { 0, 255, 255, 255 };
    morph.fills = { mf };
    fmt::StyleChange sc;
    sc.move_x = 0;
    sc.move_y = 0;
    sc.fill0 = 1;
    morph.start_edges = { sc, fmt::StraightEdge { 400, 0 }, fmt::CurvedEdge { 0, 200, -200, 200 },
        fmt::StraightEdge { -200, -400 } };
    // Both outlines have three edges and close: the start returns to (0, 0), the end to (100,
    // 100). The kinds differ in places, a straight edge facing a curve, so the morph must blend
    // between them.
    fmt::StyleChange ec;
    ec.move_x = 100;
    ec.move_y = 100;
    morph.end_edges = { ec, fmt::CurvedEdge { 100, 0, 100, 0 }, fmt::StraightEdge { 0, 300 },
        fmt::StraightEdge { -200, -300 } };
    b.add(morph);
    fmt::DefineFont font;
    font.id = b.next_id();
    fmt::Shape glyph;
    fmt::StyleChange gs;
    gs.move_x = 0;
    gs.move_y = -800;
    gs.fill1 = 1;
    glyph.records = { gs, fmt::StraightEdge { 600, 0 }, fmt::StraightEdge { 0, 800 },
        fmt::StraightEdge { -600, 0 }, fmt::StraightEdge { 0, -800 } };
    font.glyphs = { glyph, glyph };
    b.add(font);
    fmt::DefineText text;
    text.id = b.next_id();
    text.bounds = rect_px(0, 0, 64, 20);
    fmt::TextRecord tr;
    tr.font_id = font.id;
    tr.text_height = 240;
    tr.color = { 0, 0, 0, 255 };
    tr.y_offset = 300;
    tr.glyphs = { { 0, 200 }, { 1, 200 }, { 5, 200 } }; // index 5 does not exist
    text.records = { tr };
    b.add(text);
    fmt::SwfBuilder inner;
    // Two frames, so the nested sprite changes while its parent, which has one frame, stands
    // still.
    inner.place(1, shape).show_frame().move(1, at_px(2, 2)).show_frame();
    const uint16_t inner_id = b.define_sprite(inner);
    fmt::SwfBuilder outer;
    outer.place(1, inner_id).place(2, morph.id).show_frame();
    const uint16_t outer_id = b.define_sprite(outer);
    fmt::DefineButton2 button;
    button.id = b.next_id();
    fmt::ButtonRecord br;
    br.character_id = bitmap_shape;
    br.depth = 1;
    br.state_up = br.state_over = br.state_down = br.state_hit_test = true;
    button.records = { br };
    b.add(button);
    fmt::PlaceObject mask;
    mask.depth = 1;
    mask.character_id = shape;
    // The shape at depth 1 masks depths 2 and 3, the sprite and the text; the button at depth 4 is
    // outside the mask.
    mask.clip_depth = 3;
    b.place(mask).place(2, outer_id).place(3, text.id).place(4, button.id, at_px(30, 30)).show_frame();
    fmt::PlaceObject ratio;
    ratio.depth = 5;
    ratio.character_id = morph.id;
    // Ratios run from 0 to 65535, so this is a little under halfway through the morph.
    ratio.ratio = 30000;
    b.place(ratio).move(2, at_px(10, 10)).show_frame();
    // Taking away depth 1 ends the masking while the sprite and text stay, so the last frame draws
    // them unclipped.
    b.remove(1).remove(5).show_frame();
    return b.build();
}

// Has no expectations: refusing the bytes is a valid outcome, and a failure shows up as a crash or
// a sanitizer report. Four advances carry the intact three-frame movie past its end, and the
// rewind then restarts it from a used state.
void play_a_little(const fmt::Bytes& bytes)
{
    NullHost host;
    engine::player::Player player(host);
    player.set_viewport(64, 64);
    if (!player.load_bytes(bytes, "fuzz.swf")) return;
    for (int f = 0; f < 4; ++f) {
        player.advance(player.frame_interval_ms());
        // Inside the button, which covers 30 to 60 pixels both ways in the intact movie, so
        // pointer handling runs too.
        player.mouse_move(35, 35);
        (void)player.render();
    }
    player.rewind();
    (void)player.render();
}

TEST(Robustness, CorruptedMoviesPlayWithoutFaults)
{
    const fmt::Bytes original = everything_movie();
    // The intact movie goes first, so a fault that needs no corruption shows before the random
    // rounds.
    play_a_little(original);
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 rng(20261218);
    for (int round = 0; round < 300; ++round) {
        fmt::Bytes b = original;
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            const std::size_t at = 8 + rng() % (b.size() - 8); // keep the container header sane
            // Three kinds of damage: a random byte, one flipped bit, and the extremes 0xFF or
            // 0x00, which push counts and lengths to their limits.
            switch (rng() % 3) {
            case 0:
                b[at] = std::uint8_t(rng());
                break;
            case 1:
                b[at] ^= std::uint8_t(1u << (rng() % 8));
                break;
            case 2:
                b[at] = (rng() % 2) ? 0xFF : 0x00;
                break;
            }
        }
        // The new length lies between 8 and one less than the old, so the header survives and some
        // data is lost.
        if (round % 10 == 0) b.resize(8 + rng() % (b.size() - 8)); // cut short
        play_a_little(b);
    }
}

TEST(Robustness, CorruptedImagesDecodeOrFailCleanly)
{
    const auto jpeg = encode_jpeg(24, 16, { 10, 200, 30 });
    const auto [tables, image] = split_tables(jpeg);
    // The second entry lacks its quantization and Huffman tables, so it depends on the tables
    // passed to decode_image.
    const std::vector<std::vector<uint8_t>> originals
        = { jpeg, image, encode_png_bytes(9, 7, { 1, 2, 3 }, 100), tiny_gif() };
    std::mt19937 rng(7);
    for (const auto& original : originals) {
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> b = original;
            const int flips = 1 + int(rng() % 6);
            for (int i = 0; i < flips; ++i)
                b[rng() % b.size()] = std::uint8_t(rng());
            // The length may come out as 0, so empty input is covered as well.
            if (round % 7 == 0) b.resize(rng() % b.size());
            // Odd rounds supply the separate tables and even rounds none, so each format meets
            // both.
            auto decoded = engine::display::decode_image(b, round % 2 ? tables : std::vector<uint8_t> {});
            // Failing to decode is accepted; a bitmap that does come back must be valid and within
            // the limit. The product is taken in 64 bits because damaged dimensions could overflow
            // an int.
            if (decoded) {
                EXPECT_TRUE(decoded->valid());
                EXPECT_LE(std::uint64_t(decoded->width) * std::uint64_t(decoded->height),
                    engine::limits::kMaxBitmapPixels);
            }
        }
    }
}

TEST(Robustness, ObjectFloodsAndDeepNestingStayBounded)
{
    // A sprite that places itself twice: unbounded without the nesting limit.
    fmt::SwfBuilder b(8, 20, 20);
    const uint16_t sq = b.define_rect(rect_px(0, 0, 2, 2), { 0, 0, 0, 255 });
    // The placements below need the id before define_sprite hands it out. The rectangle takes the
    // first id, so the sprite gets 2, and the expectation after it confirms this.
    const uint16_t self = 2; // the sprite's own id
    fmt::SwfBuilder tl;
    tl.place(1, sq).place(2, self).place(3, self, at_px(1, 1)).show_frame();
    EXPECT_EQ(b.define_sprite(tl), self);
    b.place(1, self).show_frame();
    LoadedMovie m(b.build());
    // Each level doubles the sprites, so ten levels down there are 1024. The lower bound shows
    // that the nesting really unfolded, the upper one that the object limit held.
    EXPECT_GT(m.playback->objects_alive(), 1000u);
    EXPECT_LE(m.playback->objects_alive(), engine::limits::kMaxDisplayObjects);
    // Drawing and ticking it terminates.
    TestPlayer p(b.build(), {}, 20, 20);
    // The first frame was built on load; this runs a tick over the whole flood before it is drawn.
    p.next_frame();
    (void)p.render();
}

} // namespace
} // namespace zorvane::test
