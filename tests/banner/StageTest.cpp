// The Stage object in the player: its size under each scale mode, scale mode
// and alignment set by scripts (read back in the runtime's spelling, and
// laying the movie out anew), onResize when the control's size changes under
// noScale, intervals that run between frames without repainting, showMenu,
// and the main timeline's $version.
#include "tests/scripting/ScriptFixture.h"

#include <string>
#include <vector>

namespace zorvane::test {
namespace {

namespace ep = engine::player;

// A player on a host clock that the test moves.
struct StagePlayer {
    ScriptHostRecorder host;
    ep::Player player;
    StagePlayer(const fmt::Bytes& bytes, ep::Options options, int width, int height)
        : player(host, options)
    {
        player.set_viewport(width, height);
        auto r = player.load_bytes(bytes, "test.swf");
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    }
    void advance(double ms)
    {
        host.now += ms;
        player.advance(ms);
    }
};

void get_member(Asm& a, const char* object, const char* member)
{
    a.push({ object }).op(ActionCode::GetVariable).push({ member }).op(ActionCode::GetMember);
}

void trace_member(Asm& a, const char* object, const char* member)
{
    get_member(a, object, member);
    a.op(ActionCode::Trace);
}

void set_member(Asm& a, const char* object, const char* member, fmt::PushArg value)
{
    a.push({ object }).op(ActionCode::GetVariable).push({ member, value }).op(ActionCode::SetMember);
}

// l = new Object(); l.onResize = function () { <body> }; Stage.addListener(l);
void listen_for_resize(Asm& a, void (*body)(Asm&))
{
    a.push({ "l", 0, "Object" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    a.push({ "l" }).op(ActionCode::GetVariable).push({ "onResize" });
    auto end = a.define_function("", {});
    body(a);
    a.bind(end);
    a.op(ActionCode::SetMember);
    a.push({ "l" }).op(ActionCode::GetVariable).push({ 1, "Stage" }).op(ActionCode::GetVariable);
    a.push({ "addListener" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
}

// trace("resize " + Stage.width + "x" + Stage.height)
void trace_resize(Asm& a)
{
    a.push({ "resize " });
    get_member(a, "Stage", "width");
    a.op(ActionCode::Add2).push({ "x" }).op(ActionCode::Add2);
    get_member(a, "Stage", "height");
    a.op(ActionCode::Add2).op(ActionCode::Trace);
}

const Rgb kRed { 255, 0, 0 }, kBlue { 0, 0, 255 };

TEST(Stage, SizeIsTheControlsUnderNoScaleAndTheMoviesOtherwise)
{
    struct Case {
        const char* what;
        ep::ScaleMode mode; // the control's setting
        const char* script_mode; // set by the script first, if any
        const char* expected;
    };
    const Case cases[] = {
        { "noScale", ep::ScaleMode::NoScale, nullptr, "300\n50\n" },
        { "showAll", ep::ScaleMode::ShowAll, nullptr, "40\n20\n" },
        { "exactFit", ep::ScaleMode::ExactFit, nullptr, "40\n20\n" },
        { "noScale from the script", ep::ScaleMode::ShowAll, "noScale", "300\n50\n" },
        { "showAll from the script", ep::ScaleMode::NoScale, "showAll", "40\n20\n" },
    };
    for (const Case& c : cases) {
        Asm a;
        if (c.script_mode) set_member(a, "Stage", "scaleMode", c.script_mode);
        trace_member(a, "Stage", "width");
        trace_member(a, "Stage", "height");
        ep::Options options;
        options.scale = c.mode;
        StagePlayer p(box_movie(assemble(a)), options, 300, 50);
        EXPECT_EQ(p.host.traced, c.expected) << c.what;
    }
}

TEST(Stage, ScaleModeAndAlignReadBackInTheRuntimesSpelling)
{
    struct Case {
        const char* property;
        fmt::PushArg value;
        const char* expected;
    };
    const Case cases[] = {
        { "scaleMode", "noScale", "noScale" },
        { "scaleMode", "NOSCALE", "noScale" },
        { "scaleMode", "exactfit", "exactFit" },
        { "scaleMode", "noBorder", "noBorder" },
        { "scaleMode", "stretch", "showAll" },
        { "scaleMode", "", "showAll" },
        { "scaleMode", 3.0, "showAll" },
        { "align", "TL", "LT" },
        { "align", "tl", "LT" },
        { "align", "BR", "RB" },
        { "align", "RT", "TR" },
        { "align", "B", "B" },
        { "align", "LR", "L" },
        { "align", "xyz", "" },
        { "width", 5.0, "40" },  // read only
        { "height", 5.0, "20" }, // read only
        { "showMenu", false, "false" },
        { "showMenu", 1.0, "true" },
    };
    for (const Case& c : cases) {
        Asm a;
        set_member(a, "Stage", c.property, c.value);
        trace_member(a, "Stage", c.property);
        StagePlayer p(box_movie(assemble(a)), {}, 40, 20);
        EXPECT_EQ(p.host.traced, std::string(c.expected) + "\n") << c.property << " = " << c.expected;
    }

    // Before any script sets them they are the control's settings.
    Asm a;
    trace_member(a, "Stage", "scaleMode");
    trace_member(a, "Stage", "align");
    trace_member(a, "Stage", "showMenu");
    ep::Options options;
    options.scale = ep::ScaleMode::NoScale;
    options.align = ep::parse_align("TL");
    StagePlayer p(box_movie(assemble(a)), options, 40, 20);
    EXPECT_EQ(p.host.traced, "noScale\nLT\ntrue\n");
    EXPECT_TRUE(p.player.stage_show_menu());
}

TEST(Stage, WhatAMovieSetsReachesThePlayerAndLastsForThatMovie)
{
    Asm a;
    set_member(a, "Stage", "showMenu", false);
    set_member(a, "Stage", "scaleMode", "noScale");
    set_member(a, "Stage", "align", "B");
    StagePlayer p(box_movie(assemble(a)), {}, 40, 20);
    EXPECT_FALSE(p.player.stage_show_menu());

    // The next movie starts from the control's settings again.
    Asm b;
    trace_member(b, "Stage", "scaleMode");
    trace_member(b, "Stage", "align");
    trace_member(b, "Stage", "showMenu");
    ASSERT_TRUE(p.player.load_bytes(box_movie(assemble(b)), "next.swf").ok());
    EXPECT_EQ(p.host.traced, "showAll\n\ntrue\n");
    EXPECT_TRUE(p.player.stage_show_menu());
}

TEST(Stage, ScaleModeAndAlignFromTheScriptLayTheMovieOut)
{
    // An 80 x 40 viewport: showAll doubles the stage, so the box covers the
    // top-left 20 x 20; noScale with bottom-right alignment puts the stage
    // at 1:1 in the lower right, the box at (40, 20) to (50, 30).
    struct Case {
        const char* what;
        const char* mode;
        const char* align;
        Rgb at_5_5, at_15_15, at_45_25;
    };
    const Case cases[] = {
        { "as the control says", nullptr, nullptr, kRed, kRed, kBlue },
        { "noScale, BR", "noScale", "BR", kBlue, kBlue, kRed },
        { "noScale, TL", "noScale", "TL", kRed, kBlue, kBlue },
    };
    for (const Case& c : cases) {
        Asm a;
        if (c.mode) set_member(a, "Stage", "scaleMode", c.mode);
        if (c.align) set_member(a, "Stage", "align", c.align);
        StagePlayer p(box_movie(assemble(a)), {}, 80, 40);
        const auto& s = p.player.render();
        EXPECT_EQ(pixel(s, 5, 5), c.at_5_5) << c.what;
        EXPECT_EQ(pixel(s, 15, 15), c.at_15_15) << c.what;
        EXPECT_EQ(pixel(s, 45, 25), c.at_45_25) << c.what;
    }
}

TEST(Stage, OnResizeGoesToListenersOnEveryChangeOfSizeUnderNoScale)
{
    Asm a;
    listen_for_resize(a, trace_resize);
    a.push({ "frame 1" }).op(ActionCode::Trace);
    const fmt::Bytes movie = box_movie(assemble(a));

    ep::Options no_scale;
    no_scale.scale = ep::ScaleMode::NoScale;
    StagePlayer p(movie, no_scale, 100, 20);
    EXPECT_EQ(p.host.traced, "frame 1\n");
    p.player.set_viewport(120, 20);
    p.player.set_viewport(120, 20); // no change, no event
    p.player.set_viewport(120, 35); // the height alone
    p.player.set_viewport(0, 0);    // minimised
    EXPECT_EQ(p.host.traced, "frame 1\nresize 120x20\nresize 120x35\nresize 0x0\n");

    // In the other modes the stage keeps the movie's size: no event.
    StagePlayer q(movie, {}, 100, 20);
    q.player.set_viewport(300, 200);
    EXPECT_EQ(q.host.traced, "frame 1\n");

    // A script that switches to noScale gets the events from then on.
    Asm b;
    set_member(b, "Stage", "scaleMode", "noScale");
    listen_for_resize(b, trace_resize);
    StagePlayer r(box_movie(assemble(b)), {}, 100, 20);
    r.player.set_viewport(64, 20);
    EXPECT_EQ(r.host.traced, "resize 64x20\n");
}

TEST(Stage, WhatOnResizeChangesIsDrawnWithoutWaitingForAFrame)
{
    // box._x = Stage.width - 10: the box keeps to the right edge.
    Asm a;
    listen_for_resize(a, [](Asm& f) {
        f.push({ "box" }).op(ActionCode::GetVariable).push({ "_x" });
        get_member(f, "Stage", "width");
        f.push({ 10 }).op(ActionCode::Subtract).op(ActionCode::SetMember);
    });
    ep::Options no_scale;
    no_scale.scale = ep::ScaleMode::NoScale;
    no_scale.align = ep::parse_align("LT");
    StagePlayer p(box_movie(assemble(a)), no_scale, 40, 20);
    EXPECT_EQ(pixel(p.player.render(), 5, 5), kRed);
    p.player.set_viewport(120, 20);
    const auto& s = p.player.render();
    EXPECT_EQ(pixel(s, 5, 5), kBlue);
    EXPECT_EQ(pixel(s, 115, 5), kRed);
}

TEST(Stage, IntervalsRunOnTheHostClockBetweenFramesAndRepaintWithTheNextFrame)
{
    // n = 0; setInterval(function () { box._x = ++n; trace(n); }, 10);
    Asm a;
    a.push({ "n", 0 }).op(ActionCode::SetVariable);
    a.push({ 10 });
    auto end = a.define_function("", {});
    a.push({ "n", "n" }).op(ActionCode::GetVariable).op(ActionCode::Increment).op(ActionCode::SetVariable);
    a.push({ "box" }).op(ActionCode::GetVariable).push({ "_x", "n" }).op(ActionCode::GetVariable);
    a.op(ActionCode::SetMember);
    a.push({ "n" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.bind(end);
    a.push({ 2, "setInterval" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
    StagePlayer p(box_movie(assemble(a)), {}, 40, 20);

    ep::Player& player = p.player;
    EXPECT_EQ(pixel(player.render(), 5, 5), kRed);
    player.render().reset_dirty();
    // The frames are 100 ms apart; the interval is the host's to keep.
    EXPECT_LE(player.next_event_ms(), 10.0);
    for (int i = 0; i < 5; ++i)
        p.advance(10);
    EXPECT_EQ(p.host.traced, "1\n2\n3\n4\n5\n");
    // The box has moved, but nothing is drawn before the next frame.
    const auto& between = player.render();
    EXPECT_TRUE(between.dirty().empty());
    EXPECT_EQ(pixel(between, 5, 5), kRed);
    EXPECT_LE(player.next_event_ms(), 10.0);

    for (int i = 0; i < 5; ++i)
        p.advance(10);
    EXPECT_EQ(p.host.traced, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    const auto& at_frame = player.render();
    EXPECT_FALSE(at_frame.dirty().empty());
    EXPECT_EQ(pixel(at_frame, 5, 5), kBlue);
    EXPECT_EQ(pixel(at_frame, 15, 5), kRed);

    // With no timer the host is woken only for frames.
    Asm idle;
    idle.push({ "still" }).op(ActionCode::Trace);
    StagePlayer q(box_movie(assemble(idle)), {}, 40, 20);
    EXPECT_DOUBLE_EQ(q.player.next_event_ms(), 100.0);
}

TEST(Stage, TheMainTimelineCarriesTheVersion)
{
    // trace(_root.$version); trace(_level0.$version); trace(getVersion());
    // and for (k in _root) trace(k): $version is one of its variables, beside
    // the clip it holds.
    Asm a;
    for (const char* target : { "_root", "_level0" })
        trace_member(a, target, "$version");
    a.push({ 0, "getVersion" }).op(ActionCode::CallFunction).op(ActionCode::Trace);
    a.push({ "_root" }).op(ActionCode::GetVariable).op(ActionCode::Enumerate2);
    auto loop = a.new_label(), done = a.new_label();
    a.bind(loop);
    a.store_register(0).push({ fmt::PushArg::null() }).op(ActionCode::Equals2).branch_if(done);
    a.push({ fmt::PushArg::reg(0) }).op(ActionCode::Trace).jump(loop);
    a.bind(done);
    StagePlayer p(box_movie(assemble(a)), {}, 40, 20);
    EXPECT_EQ(p.host.traced, "WIN 8,0,0,500\nWIN 8,0,0,500\nWIN 8,0,0,500\n$version\nbox\n");
}

} // namespace
} // namespace zorvane::test
