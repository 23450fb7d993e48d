// The display list as timelines drive it: place, move, replace, remove by
// depth; nested sprites; goto backwards (replay from frame 1, persisting
// objects keep identity and state) and forwards (net changes only).
#include "tests/display/Fixture.h"

namespace zorvane::test {
namespace {

using fmt::PlaceObject;

// Builds small SWF movies tag by tag, loads them and checks the display list after each timeline
// step. SwfBuilder output goes as bytes into a LoadedMovie, which already stands at frame 1 once
// constructed; from there tick(true) plays on by one frame and goto_frame jumps. Identity is
// checked through serial: the same serial means the object was kept, another one means it was
// created anew. Matrices hold twips, 20 to a pixel, so at_px(5, 5) reads back as tx 100. The goto
// tests share the movie from goto_movie, whose frames 1 to 4 differ in what sits at depths 1 and
// 3.
PlaceObject place2(uint16_t depth, std::optional<uint16_t> id, bool move, std::optional<fmt::Matrix> m = {})
{
    PlaceObject p;
    p.version = 2;
    p.depth = depth;
    p.character_id = id;
    // With an id set, move chooses between replacing the character of the object at this depth
    // (true) and placing a new object there (false).
    p.move = move;
    p.matrix = m;
    return p;
}

TEST(Timeline, PlaceMoveReplaceRemoveByDepth)
{
    fmt::SwfBuilder b;
    const uint16_t red = b.define_rect(rect_px(0, 0, 10, 10), { 255, 0, 0, 255 });
    const uint16_t blue = b.define_rect(rect_px(0, 0, 10, 10), { 0, 0, 255, 255 });
    b.place(1, red, at_px(5, 5)).place(3, blue).show_frame(); // 1: two objects
    b.move(1, at_px(7, 9)).show_frame(); // 2: move keeps the object
    // No matrix is passed, so the tag carries none and the object must stay where frame 2 moved
    // it, at tx 140.
    b.place(place2(1, blue, true)).show_frame(); // 3: replace the character in place
    b.place(place2(3, red, false)).show_frame(); // 4: placing onto a taken depth does nothing
    b.remove(3).show_frame(); // 5: remove
    LoadedMovie m(b.build());

    ASSERT_NE(m.at(1), nullptr);
    ASSERT_NE(m.at(3), nullptr);
    EXPECT_EQ(m.at(1)->character_id, red);
    EXPECT_DOUBLE_EQ(m.at(1)->matrix.tx, 100);
    const auto serial = m.at(1)->serial;

    m.playback->tick(true);
    EXPECT_EQ(m.at(1)->serial, serial);
    EXPECT_DOUBLE_EQ(m.at(1)->matrix.tx, 140);
    EXPECT_DOUBLE_EQ(m.at(1)->matrix.ty, 180);

    m.playback->tick(true);
    EXPECT_EQ(m.at(1)->serial, serial) << "a replace keeps the display object";
    EXPECT_EQ(m.at(1)->character_id, blue);
    EXPECT_DOUBLE_EQ(m.at(1)->matrix.tx, 140) << "a replace without a matrix keeps the old one";

    m.playback->tick(true);
    // Blue has been at depth 3 since frame 1, so finding it here shows that frame 4's placement of
    // red was ignored.
    EXPECT_EQ(m.at(3)->character_id, blue);

    m.playback->tick(true);
    EXPECT_EQ(m.at(3), nullptr);
    EXPECT_EQ(m.root().children.size(), 1u);
    EXPECT_EQ(m.root().current_frame, 5);
}

TEST(Timeline, NestedSpritesRunTheirOwnTimelines)
{
    fmt::SwfBuilder b;
    const uint16_t red = b.define_rect(rect_px(0, 0, 10, 10), { 255, 0, 0, 255 });
    fmt::SwfBuilder inner_tl;
    // Three frames with the rectangle at tx 0, 20 and 40, so its position tells which frame the
    // sprite shows.
    inner_tl.place(1, red).show_frame().move(1, at_px(1, 0)).show_frame().move(1, at_px(2, 0)).show_frame();
    const uint16_t inner = b.define_sprite(inner_tl);
    fmt::SwfBuilder outer_tl;
    // Two frames against the inner sprite's three: the two wrap on different ticks, which shows
    // that each keeps its own count.
    outer_tl.place(1, inner).show_frame().show_frame();
    const uint16_t outer = b.define_sprite(outer_tl);
    b.place(1, outer).show_frame();
    b.show_frame();
    b.place(2, inner).show_frame(); // placed later: starts at its own frame 1
    b.show_frame();
    LoadedMovie m(b.build());

    // Takes the object at depth 1 inside the clip at the given root depth. It dereferences the
    // clip unchecked, so the assertions on m.at(1) have to come before its first use.
    auto inner_of = [&](int depth) { return m.at(depth)->clip->children.at(1); };
    ASSERT_NE(m.at(1), nullptr);
    ASSERT_TRUE(m.at(1)->clip);
    ASSERT_NE(inner_of(1), nullptr);
    ASSERT_TRUE(inner_of(1)->clip);
    EXPECT_EQ(m.at(1)->clip->current_frame, 1);
    EXPECT_EQ(inner_of(1)->clip->current_frame, 1);

    m.playback->tick(true);
    EXPECT_EQ(m.at(1)->clip->current_frame, 2);
    EXPECT_EQ(inner_of(1)->clip->current_frame, 2);
    EXPECT_DOUBLE_EQ(inner_of(1)->clip->children.at(1)->matrix.tx, 20);

    m.playback->tick(true);
    EXPECT_EQ(m.at(1)->clip->current_frame, 1) << "a sprite loops";
    // The outer sprite has just wrapped to frame 1, where its inner sprite is placed, yet the
    // inner one goes on from 2 to 3: looping keeps the child instead of restarting it.
    EXPECT_EQ(inner_of(1)->clip->current_frame, 3);
    ASSERT_NE(m.at(2), nullptr);
    EXPECT_EQ(m.at(2)->clip->current_frame, 1) << "a sprite shows its frame 1 in the tick it is placed";

    m.playback->tick(true);
    EXPECT_EQ(inner_of(1)->clip->current_frame, 1);
    EXPECT_EQ(m.at(2)->clip->current_frame, 2);
    EXPECT_DOUBLE_EQ(inner_of(1)->clip->children.at(1)->matrix.tx, 0)
        << "looping rebuilds frame 1's placement";
}

// Frame 1: A at depth 1, a sprite at depth 2. Frame 2: B placed at 3.
// Frame 3: A moved, B removed. Frame 4: A removed, C placed at 1.
fmt::Bytes goto_movie(uint16_t& a, uint16_t& sprite, uint16_t& c)
{
    fmt::SwfBuilder b;
    // The ids go back through the reference parameters because the tests compare them with
    // character_id; B's id stays local, as the tests only ask whether depth 3 is occupied.
    a = b.define_rect(rect_px(0, 0, 10, 10), { 255, 0, 0, 255 });
    const uint16_t bb = b.define_rect(rect_px(0, 0, 10, 10), { 0, 255, 0, 255 });
    c = b.define_rect(rect_px(0, 0, 10, 10), { 0, 0, 255, 255 });
    fmt::SwfBuilder s;
    // Three frames, so that after two ticks the sprite stands at 3 and a jump that reset it to 1
    // would show.
    s.place(1, a).show_frame().show_frame().show_frame();
    sprite = b.define_sprite(s);
    b.place(1, a, at_px(1, 1)).place(2, sprite).show_frame();
    b.place(3, bb).show_frame();
    b.move(1, at_px(3, 3)).remove(3).show_frame();
    // The removal has to come first: a plain placement onto a taken depth does nothing, so C would
    // never appear.
    b.remove(1).place(1, c).show_frame();
    return b.build();
}

TEST(Timeline, GotoBackwardsReplaysAndKeepsPersistingObjects)
{
    uint16_t a, sprite, c;
    LoadedMovie m(goto_movie(a, sprite, c));
    // Serials are copied out rather than pointers, because A is removed later and a new object
    // could reuse its address.
    const auto a_serial = m.at(1)->serial;
    const auto sprite_serial = m.at(2)->serial;
    m.playback->tick(true);
    m.playback->tick(true);
    ASSERT_EQ(m.root().current_frame, 3);
    EXPECT_EQ(m.at(1)->serial, a_serial);
    EXPECT_EQ(m.at(2)->clip->current_frame, 3);

    m.playback->goto_frame(m.root(), 2);
    EXPECT_EQ(m.root().current_frame, 2);
    ASSERT_NE(m.at(1), nullptr);
    EXPECT_EQ(m.at(1)->serial, a_serial) << "A persists through the rewind";
    // Frame 2 has no tag for A, so 20 comes from replaying frame 1's at_px(1, 1); without the
    // replay A would keep 60 from frame 3.
    EXPECT_DOUBLE_EQ(m.at(1)->matrix.tx, 20) << "and gets frame 2's placement back";
    EXPECT_EQ(m.at(2)->serial, sprite_serial);
    EXPECT_EQ(m.at(2)->clip->current_frame, 3) << "a persisting sprite keeps its own state";
    ASSERT_NE(m.at(3), nullptr) << "B is back";

    // From frame 4 (C at depth 1) back to 1: C goes, a new A comes.
    m.playback->goto_frame(m.root(), 4);
    ASSERT_EQ(m.at(1)->character_id, c);
    const auto c_serial = m.at(1)->serial;
    m.playback->goto_frame(m.root(), 1);
    ASSERT_NE(m.at(1), nullptr);
    EXPECT_EQ(m.at(1)->character_id, a);
    EXPECT_NE(m.at(1)->serial, c_serial);
    EXPECT_NE(m.at(1)->serial, a_serial) << "A was removed at frame 4, so this is a new A";
    // B belongs to frames 2 and 3 only, which leaves A and the sprite as the two children counted
    // next.
    EXPECT_EQ(m.at(3), nullptr);
    EXPECT_EQ(m.root().children.size(), 2u);
}

TEST(Timeline, RewindLeavesObjectsThatScriptsCreatedAlone)
{
    uint16_t a, sprite, c;
    LoadedMovie m(goto_movie(a, sprite, c));
    // As attachMovie would put one, at a depth of the scripts' range.
    auto o = std::make_unique<disp::DisplayObject>();
    o->serial = 9000;
    o->depth = 16384;
    o->character_id = a;
    o->character = m.dictionary->get(a);
    // Sets the object apart from those placed by tags. Both jumps below must leave it alone
    // although no frame of the movie mentions its depth.
    o->timeline_placed = false;
    m.root().children.insert(std::move(o));
    m.playback->goto_frame(m.root(), 4);
    m.playback->goto_frame(m.root(), 1);
    ASSERT_NE(m.at(16384), nullptr);
    EXPECT_EQ(m.at(16384)->serial, 9000u);
    // A at depth 1, the sprite at depth 2 and the object inserted by hand.
    EXPECT_EQ(m.root().children.size(), 3u);
}

TEST(Timeline, GotoForwardsAppliesNetChanges)
{
    uint16_t a, sprite, c;
    LoadedMovie m(goto_movie(a, sprite, c));
    // Taken at frame 1, where A, the sprite and the sprite's own rectangle exist. The jump to
    // frame 3 neither adds nor removes an object on balance, so the count must come out the same.
    const std::size_t alive_before = m.playback->objects_alive();
    const auto sprite_serial = m.at(2)->serial;
    m.playback->goto_frame(m.root(), 3);
    // B was placed in frame 2 and removed in frame 3: never created.
    EXPECT_EQ(m.playback->objects_alive(), alive_before);
    EXPECT_EQ(m.at(3), nullptr);
    EXPECT_DOUBLE_EQ(m.at(1)->matrix.tx, 60);
    EXPECT_EQ(m.at(2)->serial, sprite_serial);

    // The same state as playing through frame by frame.
    LoadedMovie played(goto_movie(a, sprite, c));
    // Two ticks from frame 1 reach frame 3, the frame the other movie jumped to.
    played.playback->tick(true);
    played.playback->tick(true);
    ASSERT_EQ(played.root().children.size(), m.root().children.size());
    // B's depth 3 is empty by frame 3, so these two depths are all there is to compare; serials
    // are left out because the movies were loaded separately.
    for (int depth : { 1, 2 }) {
        EXPECT_EQ(played.at(depth)->character_id, m.at(depth)->character_id);
        EXPECT_EQ(played.at(depth)->matrix, m.at(depth)->matrix);
    }

    // Out-of-range frames clamp to the timeline.
    m.playback->goto_frame(m.root(), 99);
    EXPECT_EQ(m.root().current_frame, 4);
    EXPECT_EQ(m.at(1)->character_id, c);
}

TEST(Timeline, FrameScriptsQueueOnlyForTheFrameLandedOn)
{
    fmt::SwfBuilder b;
    b.do_action({ 0x07, 0x00 }).show_frame(); // stop
    b.do_action({ 0x06, 0x00 }).show_frame(); // play
    b.do_action({ 0x04, 0x00 }).frame_label("Third").show_frame();
    LoadedMovie m(b.build());
    // Loading enters frame 1 and queues its script without running it, so the entry stays until
    // the test clears it.
    ASSERT_EQ(m.playback->action_queue().size(), 1u);
    EXPECT_EQ(m.playback->action_queue()[0].action->actions[0], 0x07);
    // Empties the queue so that the count after the jump covers only what the jump itself queued.
    m.playback->action_queue().clear();
    m.playback->goto_frame(m.root(), 3);
    ASSERT_EQ(m.playback->action_queue().size(), 1u) << "frame 2's script is skipped by the jump";
    EXPECT_EQ(m.playback->action_queue()[0].action->actions[0], 0x04);
    // The label was written as "Third", so this also checks that lookup ignores case.
    EXPECT_EQ(m.timeline->frame_of_label("third"), 3);
    // Zero stands for an unknown label; it cannot be mistaken for a frame, since frames count from
    // 1.
    EXPECT_EQ(m.timeline->frame_of_label("fourth"), 0);
}

TEST(Timeline, PlacementPropertiesAreCarried)
{
    fmt::SwfBuilder b;
    const uint16_t red = b.define_rect(rect_px(0, 0, 10, 10), { 255, 0, 0, 255 });
    PlaceObject p = place2(4, red, false);
    // Overrides the 2 set by place2: filters, blend mode and bitmap caching exist only in
    // PlaceObject3.
    p.version = 3;
    p.name = "box";
    p.clip_depth = 9;
    p.ratio = 1234;
    // Four multipliers, then four addends, red first. Multipliers are in 1/256 steps, so 128
    // halves red, 256 leaves the other channels as they are, and 10 is added to red.
    p.cxform = fmt::CxForm { 128, 256, 256, 256, 10, 0, 0, 0 };
    p.blend_mode = fmt::BlendMode::Multiply;
    p.bitmap_cache = 1;
    fmt::Filter blur;
    blur.type = fmt::FilterType::Blur;
    // Blur sizes are 16.16 fixed point, so this is 4.0 pixels.
    blur.blur_x = blur.blur_y = 4 << 16;
    p.filters = std::vector<fmt::Filter> { blur };
    b.place(p).show_frame();
    LoadedMovie m(b.build());
    const disp::DisplayObject* o = m.at(4);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->name, "box");
    EXPECT_EQ(o->clip_depth, 9);
    EXPECT_EQ(o->ratio, 1234);
    EXPECT_EQ(o->cxform.mul[0], 128);
    EXPECT_EQ(o->cxform.add[0], 10);
    EXPECT_EQ(o->blend_mode, fmt::BlendMode::Multiply);
    EXPECT_TRUE(o->cache_as_bitmap);
    ASSERT_EQ(o->filters.size(), 1u);
    EXPECT_EQ(o->filters[0].blur_x, 4 << 16);
}

// A sprite loops only when its tags close properly: a ShowFrame ending the
// last frame and an End tag. Cut off either way, it plays into its last
// frame and waits there.
TEST(Timeline, SpriteCutOffBeforeItsEndDoesNotLoop)
{
    struct Case {
        const char* name;
        bool last_show_frame;
        bool end_tag;
        bool loops;
    };
    // Loops is true only in the first row; each other row drops one or both of the two closing
    // tags.
    const Case cases[] = {
        { "ShowFrame then End", true, true, true },
        { "no End", true, false, false },
        { "last frame without ShowFrame", false, true, false },
        { "neither", false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmt::SwfBuilder b;
        const uint16_t red = b.define_rect(rect_px(0, 0, 10, 10), { 255, 0, 0, 255 });
        fmt::SwfBuilder tl;
        // The move opens frame 2 but does not close it; the next line adds the closing ShowFrame
        // only where the case asks for it.
        tl.place(1, red).show_frame().move(1, at_px(1, 0));
        if (c.last_show_frame) tl.show_frame();
        const uint16_t sprite = b.define_sprite(tl, c.end_tag);
        b.place(1, sprite).show_frame();
        LoadedMovie m(b.build());
        ASSERT_NE(m.at(1), nullptr);
        ASSERT_TRUE(m.at(1)->clip);
        // Held by reference across the ticks below, which works because the root's single frame
        // keeps the same sprite object in place.
        const disp::ClipState& clip = *m.at(1)->clip;
        ASSERT_TRUE(clip.timeline);
        // Two in every case: tags after the last ShowFrame still count as a frame of their own.
        EXPECT_EQ(clip.timeline->frame_count(), 2);
        EXPECT_EQ(clip.timeline->loops(), c.loops);

        m.playback->tick(true);
        EXPECT_EQ(clip.current_frame, 2) << "the last frame plays, ShowFrame or not";
        ASSERT_NE(clip.children.at(1), nullptr);
        EXPECT_DOUBLE_EQ(clip.children.at(1)->matrix.tx, 20);

        for (int i = 0; i < 3; ++i) {
            m.playback->tick(true);
            // One tick has already run, so i = 0 is tick 2. A looping sprite then shows frames 1,
            // 2, 1, while one that was cut off stays on 2.
            EXPECT_EQ(clip.current_frame, c.loops ? 1 + i % 2 : 2) << "tick " << i + 2;
        }
        // A sprite held on its last frame still counts as playing, so playing alone does not tell
        // whether the frame will change.
        EXPECT_TRUE(clip.playing) << "waiting on the last frame is not a stop";
    }
}

} // namespace
} // namespace zorvane::test
