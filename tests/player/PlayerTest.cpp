// The player as hosts drive it: Play and Loop at the last frame, the menu's
// rewind/forward/back, the background colour, scale modes at a viewport of
// another aspect ratio, refused movies, and the repaint only on change.
#include "tests/display/Fixture.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace zorvane::test {
namespace {

using engine::player::Options;
using engine::player::ScaleMode;

// Each state can be told from the centre pixel: frame 1 is bare blue background, frame 2 covers
// the stage with the red square, and frame 3 adds nothing, so the square placed before it stays.
fmt::Bytes three_frames()
{
    fmt::SwfBuilder b(8, 20, 20, 10);
    const uint16_t sq = b.define_rect(rect_px(0, 0, 20, 20), { 255, 0, 0, 255 });
    b.background({ 0, 0, 255, 255 });
    b.show_frame();
    b.place(1, sq).show_frame();
    b.show_frame();
    return b.build();
}

TEST(Player, PlayAndLoopAtTheLastFrame)
{
    struct Case {
        bool play, loop;
        int frames_after_5_ticks;
        bool playing;
    };
    const Case cases[] = {
        { true, true, 3, true }, // 1 2 3 1 2 3
        { true, false, 3, false }, // 1 2 3, stops
        { false, true, 1, false }, // never starts
    };
    // Loading already leaves the player on frame 1, so five ticks give 2 3 1 2 3 when looping and
    // 2 3 3 3 3 when not. Both end on frame 3, which is why playing() is checked as well: it alone
    // separates those two cases.
    for (const Case& c : cases) {
        Options o;
        o.play = c.play;
        o.loop = c.loop;
        TestPlayer p(three_frames(), o);
        EXPECT_EQ(p.player.current_frame(), 1);
        EXPECT_EQ(p.player.frame_count(), 3);
        for (int i = 0; i < 5; ++i)
            p.next_frame();
        EXPECT_EQ(p.player.current_frame(), c.frames_after_5_ticks) << c.play << c.loop;
        EXPECT_EQ(p.player.playing(), c.playing) << c.play << c.loop;
    }
    // Looping back to frame 1 takes away what frame 2 placed.
    TestPlayer p(three_frames(), {}, 20, 20);
    p.next_frame();
    EXPECT_EQ(pixel(p.render(), 10, 10), (Rgb { 255, 0, 0 }));
    // Two ticks from frame 2: the first reaches frame 3, the second wraps round to frame 1.
    p.next_frame();
    p.next_frame();
    EXPECT_EQ(p.player.current_frame(), 1);
    EXPECT_EQ(pixel(p.render(), 10, 10), (Rgb { 0, 0, 255 }));
}

TEST(Player, MenuControlsStopOnTheirFrame)
{
    TestPlayer p(three_frames());
    // The movie was playing after the load, so this one call has to both step to frame 2 and stop
    // playback.
    p.player.forward();
    EXPECT_EQ(p.player.current_frame(), 2);
    EXPECT_FALSE(p.player.playing());
    p.player.forward();
    // Already on frame 3 here; this extra call must neither wrap to frame 1, although looping is
    // on by default, nor run past the end.
    p.player.forward();
    EXPECT_EQ(p.player.current_frame(), 3) << "forward stops at the last frame";
    p.player.back();
    EXPECT_EQ(p.player.current_frame(), 2);
    // The menu steps left the player stopped, so without play() the next tick would stay on frame
    // 2.
    p.player.play();
    p.next_frame();
    EXPECT_EQ(p.player.current_frame(), 3);
    p.player.rewind();
    EXPECT_EQ(p.player.current_frame(), 1);
    EXPECT_FALSE(p.player.playing());
    // A tick after rewind must not move on, which shows that playback really stopped and that
    // playing() doesn't merely say so.
    p.next_frame();
    EXPECT_EQ(p.player.current_frame(), 1);
}

TEST(Player, ScaleModesAtAViewportOfAnotherAspect)
{
    // A 40 x 20 stage, red all over, on a blue background, in 80 x 80.
    fmt::SwfBuilder b(8, 40, 20);
    b.background({ 0, 0, 255, 255 });
    const uint16_t sq = b.define_rect(rect_px(0, 0, 40, 20), { 255, 0, 0, 255 });
    b.place(1, sq).show_frame();
    const fmt::Bytes movie = b.build();
    const Rgb red { 255, 0, 0 }, blue { 0, 0, 255 };
    struct Probe {
        int x, y;
        Rgb colour;
    };
    struct Case {
        ScaleMode mode;
        std::vector<Probe> probes;
    };
    // The viewport is 2 times the stage width and 4 times its height. ShowAll takes the smaller
    // factor: 80 x 40, centred at y 20 to 60, so y 10 and 70 are blue. NoBorder takes the larger:
    // 160 x 80, sides cropped, no blue left. ExactFit stretches each axis by its own factor.
    // NoScale keeps 40 x 20, centred at x 20 to 60 and y 30 to 50, so x 15 and y 25 fall just
    // outside.
    const Case cases[] = {
        { ScaleMode::ShowAll, { { 40, 40, red }, { 40, 10, blue }, { 40, 70, blue }, { 2, 40, red } } },
        { ScaleMode::NoBorder, { { 40, 2, red }, { 40, 77, red }, { 2, 40, red } } },
        { ScaleMode::ExactFit, { { 2, 2, red }, { 77, 77, red } } },
        { ScaleMode::NoScale,
            { { 40, 40, red }, { 15, 40, blue }, { 25, 40, red }, { 40, 25, blue }, { 40, 35, red } } },
    };
    for (const Case& c : cases) {
        Options o;
        o.scale = c.mode;
        TestPlayer p(movie, o, 80, 80);
        const auto& s = p.render();
        for (const Probe& pr : c.probes)
            EXPECT_EQ(pixel(s, pr.x, pr.y), pr.colour)
                << engine::player::scale_mode_name(c.mode) << " at " << pr.x << "," << pr.y;
    }
}

// Refusal is tested by two separate routes: the first movie declares ActionScript 3 in its file
// attributes, the second has no such flag and carries only a raw tag 82. The background must still
// be taken from both, while the red square of the first must not be drawn.
TEST(Player, RefusedMoviesShowTheBackgroundOnly)
{
    fmt::SwfBuilder as3(9, 20, 20);
    as3.file_attributes(fmt::kActionScript3);
    as3.background({ 0, 128, 0, 255 });
    as3.place(1, as3.define_rect(rect_px(0, 0, 20, 20), { 255, 0, 0, 255 })).show_frame();
    fmt::SwfBuilder abc(9, 20, 20);
    abc.background({ 0, 128, 0, 255 });
    abc.raw(82, { 1, 0, 0, 0, 0, 0x10, 0, 0x2E, 0 });
    abc.show_frame();
    for (const fmt::Bytes& movie : { as3.build(), abc.build() }) {
        // Declared before the player so that it is destroyed after it; the player reports its
        // status to this object.
        NullHost host;
        engine::player::Player player(host);
        auto r = player.load_bytes(movie, "as3.swf");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, engine::ErrorKind::Unsupported);
        EXPECT_NE(host.last_status.find("ActionScript 3"), std::string::npos);
        EXPECT_FALSE(player.loaded());
        EXPECT_EQ(pixel(player.render(), 10, 10), (Rgb { 0, 128, 0 }));
    }
    // No bytes at all, a signature with nothing behind it, and a full-length buffer with a wrong
    // signature.
    for (const fmt::Bytes& junk : { fmt::Bytes {}, fmt::Bytes { 'F', 'W', 'S' }, fmt::Bytes(100, 'x') }) {
        NullHost host;
        engine::player::Player player(host);
        EXPECT_FALSE(player.load_bytes(junk, "junk.swf").ok());
        EXPECT_FALSE(host.last_status.empty());
        // Rendering with no movie must work. It also comes before advance, so a pending first
        // paint can't be what the next check sees.
        player.render();
        EXPECT_FALSE(player.advance(1000)) << "nothing plays, nothing changes";
        EXPECT_EQ(player.current_frame(), 0);
    }
}

TEST(Player, LoadFileTakesOnlyRegularFiles)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zorvane-player-load";
    // Clears what an earlier run that ended early may have left; mkfifo fails if its path already
    // exists.
    std::filesystem::remove_all(dir);
    // A directory with a movie's file ending, so a check of the name alone would let it through.
    std::filesystem::create_directories(dir / "folder.swf");
    const std::string fifo = (dir / "fifo.swf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = (dir / "good.swf").string();
    {
        const fmt::Bytes movie = three_frames();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the player opens it.
        std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()),
            std::streamsize(movie.size()));
    }
    // A FIFO with no writer would block a plain read for ever; /dev/zero
    // would never end.
    for (const std::string& path : { (dir / "folder.swf").string(), fifo, (dir / "missing.swf").string(),
             std::string("/dev/zero"), std::string() }) {
        NullHost host;
        engine::player::Player player(host);
        EXPECT_FALSE(player.load_file(path).ok()) << path;
        EXPECT_FALSE(player.loaded()) << path;
        EXPECT_FALSE(host.last_status.empty()) << path;
    }
    NullHost host;
    engine::player::Player player(host);
    // The counterpart to the refusals: a regular file in the same directory loads, so they were
    // not caused by the location.
    EXPECT_TRUE(player.load_file(good).ok());
    EXPECT_EQ(player.frame_count(), 3);
    std::filesystem::remove_all(dir);
}

TEST(Player, RepaintsOnlyWhatChanged)
{
    fmt::SwfBuilder b(8, 100, 100);
    b.background({ 255, 255, 255, 255 });
    const uint16_t sq = b.define_rect(rect_px(0, 0, 10, 10), { 255, 0, 0, 255 });
    // Lies wholly below y 50, clear of the square's path, so a dirty area reaching down to it
    // would reveal needless repainting.
    const uint16_t big = b.define_rect(rect_px(0, 50, 100, 100), { 0, 0, 255, 255 });
    b.place(1, sq).place(2, big).show_frame();
    b.show_frame(); // 2: nothing changes
    b.move(1, at_px(20, 20)).show_frame(); // 3: the square moves
    const fmt::Bytes movie = b.build();
    TestPlayer p(movie, {}, 100, 100);
    auto& s = p.player.render();
    EXPECT_EQ(s.dirty(), s.bounds()) << "the first frame is drawn whole";
    // The dirty area has to be cleared by the caller after each look at it; otherwise the
    // whole-surface area of the first draw would hide what later frames add.
    s.reset_dirty();

    EXPECT_FALSE(p.player.advance(p.player.frame_interval_ms())) << "frame 2 changes nothing";
    EXPECT_TRUE(p.player.render().dirty().empty());

    EXPECT_TRUE(p.player.advance(p.player.frame_interval_ms()));
    // Copied, not referenced, as later renders and resets change the surface's own area. The
    // square goes from 0..10 to 20..30 on both axes, so the union spans 0..30; the upper limit of
    // 33 leaves a few pixels for edge smoothing.
    const engine::render::IntRect d = p.player.render().dirty();
    EXPECT_LE(d.x0, 0);
    EXPECT_GE(d.x1, 30);
    EXPECT_LE(d.x1, 33) << "only the square's old and new place";
    EXPECT_LE(d.y1, 33);

    // The picture is the one a full draw of frame 3 gives.
    TestPlayer fresh(movie, {}, 100, 100);
    // Steps to frame 3 with no render call in between, so this player has no partial repaint from
    // earlier frames to build on. A stale or missed pixel in the first player's picture then shows
    // as a difference.
    fresh.player.forward();
    fresh.player.forward();
    ASSERT_EQ(fresh.player.current_frame(), 3);
    const auto& a = p.player.render();
    const auto& e = fresh.player.render();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(pixel(a, x, y), pixel(e, x, y)) << x << "," << y;

    // Anything that moves the whole picture draws it whole again.
    p.player.render().reset_dirty();
    // The dirty area was emptied just before, so the full bounds found next can only come from the
    // zoom.
    p.player.zoom(2);
    EXPECT_EQ(p.player.render().dirty(), s.bounds());
}

// Placed at 10,10, the drawing covers 10..30 on both axes but the hit area only 10..20. The probe
// at 15,15 lies inside both, and each state has its own colour there. The hit shape is black, so
// drawing it by mistake would show too.
TEST(Player, ButtonsShowTheStateOfTheMouse)
{
    fmt::SwfBuilder b(8, 40, 40);
    b.background({ 255, 255, 255, 255 });
    const uint16_t up = b.define_rect(rect_px(0, 0, 20, 20), { 255, 0, 0, 255 });
    const uint16_t over = b.define_rect(rect_px(0, 0, 20, 20), { 0, 255, 0, 255 });
    const uint16_t down = b.define_rect(rect_px(0, 0, 20, 20), { 0, 0, 255, 255 });
    const uint16_t hit
        = b.define_rect(rect_px(0, 0, 10, 10), { 0, 0, 0, 255 }); // only the top-left quarter reacts
    fmt::DefineButton2 button;
    button.id = b.next_id();
    // Builds a record for one character; the four flags say in which states it takes part. All
    // records share depth 1, since just one of the drawings is meant to show at a time.
    auto record = [](uint16_t id, bool u, bool o, bool d, bool h) {
        fmt::ButtonRecord r;
        r.character_id = id;
        r.depth = 1;
        r.state_up = u, r.state_over = o, r.state_down = d, r.state_hit_test = h;
        return r;
    };
    button.records = { record(up, true, false, false, false), record(over, false, true, false, false),
        record(down, false, false, true, false), record(hit, false, false, false, true) };
    b.add(button);
    b.place(1, button.id, at_px(10, 10)).show_frame();
    TestPlayer p(b.build(), {}, 40, 40);
    const Rgb red { 255, 0, 0 }, green { 0, 255, 0 }, blue { 0, 0, 255 };
    using engine::player::MouseButton;
    struct Step {
        const char* what;
        std::function<void(engine::player::Player&)> act;
        Rgb shown;
    };
    // The order matters: all steps act on one player, and each starts from the state the previous
    // one left. The right button, for instance, is pressed while the button is in its over state,
    // so green means that nothing changed.
    const Step steps[] = {
        { "start", [](auto&) {}, red },
        { "over the drawing but outside the hit area", [](auto& pl) { pl.mouse_move(25, 25); }, red },
        { "over the hit area", [](auto& pl) { pl.mouse_move(12, 12); }, green },
        { "pressed", [](auto& pl) { pl.mouse_down(12, 12, MouseButton::Left); }, blue },
        { "released", [](auto& pl) { pl.mouse_up(12, 12, MouseButton::Left); }, green },
        { "the right button does nothing", [](auto& pl) { pl.mouse_down(12, 12, MouseButton::Right); },
            green },
        { "mouse gone", [](auto& pl) { pl.mouse_leave(); }, red },
    };
    for (const Step& step : steps) {
        step.act(p.player);
        EXPECT_EQ(pixel(p.render(), 15, 15), step.shown) << step.what;
    }
}

} // namespace
} // namespace zorvane::test
