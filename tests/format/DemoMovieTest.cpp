// The demo movie the build writes holds what it promises: gradient fills, a
// morph that is animated, a sprite inside a sprite, a round-capped line and a
// frame script that traces, over a few seconds of frames.
#include "engine/format/ActionDecoder.h"
#include "engine/format/Movie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace engine::format;

// Loads the built movie, walks its top-level tags once while counting the promised features, and
// checks the counts at the end. Sprites and action blocks are opened on the way, because a nested
// placement or a trace sits inside them.
TEST(DemoMovie, HasTheAnimationItPromises)
{
    std::ifstream in(ZORVANE_DEMO_MOVIE, std::ios::binary);
    if (!in) GTEST_SKIP() << "the demo movie was not built: " << ZORVANE_DEMO_MOVIE;
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    auto movie = parse_movie(bytes);
    ASSERT_TRUE(movie.ok()) << movie.error().to_string();
    EXPECT_TRUE(movie->errors.empty());
    // Playing time in seconds: 90 frames at 30 per second would just pass.
    EXPECT_GE(movie->header.frame_count / movie->header.frame_rate_fps(), 3.0);

    int gradients = 0, round_caps = 0, morph_ratios = 0, nested_sprites = 0;
    bool traces = false;
    for (const Tag& t : movie->tags) {
        if (auto* s = t.get<DefineShape>()) {
            for (const auto& f : s->shape.styles.fills)
                gradients += is_gradient(f.type);
            // Caps count only for version 4 shapes, since earlier DefineShape tags have no cap
            // fields in their line styles.
            for (const auto& l : s->shape.styles.lines)
                round_caps
                    += s->version == 4 && l.start_cap == CapStyle::Round && l.end_cap == CapStyle::Round;
        }
        if (auto* p = t.get<PlaceObject>(); p && p->move && p->ratio) ++morph_ratios;
        if (auto* s = t.get<DefineSprite>())
            for (const Tag& inner : s->tags)
                if (auto* p = inner.get<PlaceObject>(); p && p->character_id) {
                    // A sprite definition cannot contain another, so nesting shows as a placement
                    // whose character id belongs to a top-level sprite. Placements are counted, so
                    // placing the same child twice would give 2 and fail the check for exactly
                    // one.
                    for (const Tag& other : movie->tags)
                        if (other.get<DefineSprite>() && other.get<DefineSprite>()->id == *p->character_id)
                            ++nested_sprites;
                }
        if (auto* a = t.get<DoAction>()) {
            ActionRecord rec;
            // Action records vary in length, so each decoded length leads to the next record. The
            // walk ends at the last byte or at the first record that does not decode.
            for (std::size_t at = 0;
                 at < a->actions.size() && decode_action(a->actions.data(), a->actions.size(), at, rec);
                 at += rec.length)
                traces |= rec.code == uint8_t(ActionCode::Trace);
        }
    }
    EXPECT_GE(gradients, 2);
    EXPECT_GE(round_caps, 1);
    EXPECT_NE(movie->find<DefineMorphShape>(), nullptr);
    EXPECT_GT(morph_ratios, 10);
    EXPECT_EQ(nested_sprites, 1);
    EXPECT_TRUE(traces);
}
