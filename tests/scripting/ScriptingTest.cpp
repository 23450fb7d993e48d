// Frame scripts running in the player: what they trace, clip properties they
// set showing up in the picture, timeline control from scripts, scripts on a
// sprite's own timeline, timers on the host clock and fscommand("quit").
#include "tests/scripting/ScriptFixture.h"

#include <algorithm>

namespace zorvane::test {
namespace {

TEST(FrameScripts, SetPropertiesMoveWhatIsDrawn)
{
    struct Case {
        const char* what;
        std::vector<fmt::PushArg> set; // target, property index, value
        Rgb at_5_5, at_25_5;
    };
    const Rgb red { 255, 0, 0 }, blue { 0, 0, 255 };
    const Case cases[] = {
        { "_x = 20", { "box", 0.0, 20.0 }, blue, red },
        { "_visible = false", { "box", 7.0, 0.0 }, blue, blue },
        { "_xscale = 300", { "box", 2.0, 300.0 }, red, red },
        { "a missing target", { "nobox", 0.0, 20.0 }, red, blue },
    };
    for (const Case& c : cases) {
        Asm a;
        a.push({ "moving" }).op(ActionCode::Trace);
        a.push(c.set).op(ActionCode::SetProperty);
        ScriptPlayer p(box_movie(assemble(a)), 40, 20);
        EXPECT_EQ(p.host.traced, "moving\n") << c.what;
        const auto& s = p.render();
        EXPECT_EQ(pixel(s, 5, 5), c.at_5_5) << c.what;
        EXPECT_EQ(pixel(s, 25, 5), c.at_25_5) << c.what;
    }
}

TEST(FrameScripts, PropertiesReadBackThroughMembers)
{
    // box._x = 12.5; box._rotation = 90; trace(box._x); trace(box._rotation);
    // trace(box._name); trace(box._target); trace(box._currentframe);
    Asm a;
    a.push({ "box" }).op(ActionCode::GetVariable).push({ "_x", 12.5 }).op(ActionCode::SetMember);
    a.push({ "box" }).op(ActionCode::GetVariable).push({ "_rotation", 90.0 }).op(ActionCode::SetMember);
    for (const char* prop : { "_x", "_rotation", "_name", "_target", "_currentframe", "_totalframes" })
        a.push({ "box" }).op(ActionCode::GetVariable).push({ prop }).op(ActionCode::GetMember).op(ActionCode::Trace);
    ScriptPlayer p(box_movie(assemble(a)));
    EXPECT_EQ(p.host.traced, "12.5\n90\nbox\n/box\n1\n1\n");

    // The size follows the scale; the main timeline measures what it holds.
    Asm sized;
    sized.push({ "box" }).op(ActionCode::GetVariable).push({ "_xscale", 250.0 }).op(ActionCode::SetMember);
    sized.push({ "box" }).op(ActionCode::GetVariable).push({ "_x", 5.0 }).op(ActionCode::SetMember);
    for (const char* target : { "box", "_root" })
        for (const char* prop : { "_width", "_height" })
            sized.push({ target }).op(ActionCode::GetVariable).push({ prop }).op(ActionCode::GetMember).op(
                ActionCode::Trace);
    ScriptPlayer q(box_movie(assemble(sized)));
    EXPECT_EQ(q.host.traced, "25\n10\n25\n10\n");
}

// Three frames, each tracing its number; frame 1 also runs `first`.
fmt::Bytes three_frames(const fmt::Bytes& first)
{
    fmt::SwfBuilder b(8, 20, 20, 10);
    b.do_action(first).do_action(trace_of("f1")).show_frame();
    b.do_action(trace_of("f2")).show_frame();
    b.frame_label("last");
    b.do_action(trace_of("f3")).show_frame();
    return b.build();
}

TEST(FrameScripts, TimelineControlFromScripts)
{
    struct Case {
        const char* what;
        fmt::Bytes script;
        int frame_at_load;
        bool playing;
        const char* traced_after_two_frames;
    };
    Asm stop_at_3;
    stop_at_3.goto_frame(2).op(ActionCode::Stop);
    Asm play_label;
    play_label.goto_label("last").op(ActionCode::Play);
    Asm stop_here;
    stop_here.op(ActionCode::Stop);
    Asm next;
    next.op(ActionCode::NextFrame);
    const Case cases[] = {
        // The frame gone to runs its scripts after the block that went there.
        { "gotoAndStop(3)", assemble(stop_at_3), 3, false, "f1\nf3\n" },
        // Playing on from the last frame loops to frame 1, whose script goes again.
        { "gotoAndPlay(\"last\")", assemble(play_label), 3, true, "f1\nf3\nf1\nf3\nf1\nf3\n" },
        { "stop()", assemble(stop_here), 1, false, "f1\n" },
        { "nextFrame()", assemble(next), 2, false, "f1\nf2\n" },
    };
    for (const Case& c : cases) {
        ScriptPlayer p(three_frames(c.script));
        EXPECT_EQ(p.player.current_frame(), c.frame_at_load) << c.what;
        EXPECT_EQ(p.player.playing(), c.playing) << c.what;
        p.next_frame();
        p.next_frame();
        EXPECT_EQ(p.host.traced, c.traced_after_two_frames) << c.what;
    }
}

TEST(FrameScripts, ASpriteRunsItsOwnFramesAfterItsParent)
{
    // The sprite's two frames trace their number and this._name.
    fmt::SwfBuilder b(8, 20, 20, 10);
    fmt::SwfBuilder inner;
    for (const char* f : { "s1 ", "s2 " }) {
        Asm a;
        a.push({ f, "", 13.0 }).op(ActionCode::GetProperty).op(ActionCode::Add2).op(ActionCode::Trace);
        inner.do_action(assemble(a)).show_frame();
    }
    const uint16_t sprite = b.define_sprite(inner);
    fmt::PlaceObject po;
    po.depth = 1;
    po.character_id = sprite;
    po.name = "kid";
    b.place(po);
    b.do_action(trace_of("root")).show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "root\ns1 kid\n");
    p.next_frame();
    p.next_frame();
    EXPECT_EQ(p.host.traced, "root\ns1 kid\ns2 kid\ns1 kid\n");

    // kid.stop() from the main timeline holds the sprite on its frame.
    fmt::SwfBuilder c(8, 20, 20, 10);
    const uint16_t sprite2 = c.define_sprite(inner);
    po.character_id = sprite2;
    c.place(po);
    Asm a;
    a.push({ 0.0, "kid" }).op(ActionCode::GetVariable).push({ "stop" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    c.do_action(assemble(a)).show_frame();
    ScriptPlayer q(c.build());
    q.next_frame();
    q.next_frame();
    EXPECT_EQ(q.host.traced, "s1 kid\n");
}

TEST(FrameScripts, DoInitActionRunsOnceBeforeTheFrameScripts)
{
    fmt::SwfBuilder b(8, 20, 20, 10);
    fmt::SwfBuilder inner;
    inner.show_frame();
    const uint16_t sprite = b.define_sprite(inner);
    b.do_action(trace_of("action")).do_init_action(sprite, trace_of("init")).show_frame();
    b.show_frame();
    ScriptPlayer p(b.build());
    p.next_frame();
    p.next_frame(); // back on frame 1: only its DoAction again
    EXPECT_EQ(p.host.traced, "init\naction\naction\n");
}

TEST(Timers, SetIntervalRunsOnTheHostClockUntilCleared)
{
    // At 10 fps: id = setInterval(function () { trace("tick " + getTimer()); if (++n == 3) clearInterval(id); }, 100)
    Asm a;
    a.push({ "n", 0.0 }).op(ActionCode::SetVariable);
    a.push({ "id", 100.0 });
    const auto end = a.define_function("", {});
    a.push({ "tick" }).op(ActionCode::Trace);
    a.push({ "n", "n" }).op(ActionCode::GetVariable).op(ActionCode::Increment).op(ActionCode::SetVariable);
    const auto skip = a.new_label();
    a.push({ "n" }).op(ActionCode::GetVariable).push({ 3.0 }).op(ActionCode::Equals2).op(ActionCode::Not).branch_if(skip);
    a.push({ "id" }).op(ActionCode::GetVariable).push({ 1.0, "clearInterval" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
    a.bind(skip);
    a.bind(end);
    a.push({ 2.0, "setInterval" }).op(ActionCode::CallFunction).op(ActionCode::SetVariable);
    fmt::SwfBuilder b(8, 20, 20, 10);
    b.do_action(assemble(a)).show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "");
    for (int i = 0; i < 6; ++i)
        p.next_frame();
    EXPECT_EQ(p.host.traced, "tick\ntick\ntick\n");
}

TEST(FrameScripts, FscommandQuitStopsTheMovie)
{
    struct Case {
        const char* what;
        fmt::Bytes quit;
    };
    Asm by_url;
    by_url.get_url("FSCommand:quit", "");
    Asm by_url2; // getURL("FSCommand:" + "quit", "")
    by_url2.push({ "FSCommand:", "quit" }).op(ActionCode::Add2).push({ "" }).get_url2(0);
    const Case cases[] = { { "GetURL", assemble(by_url) }, { "GetURL2", assemble(by_url2) } };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 20, 20, 10);
        b.do_action(trace_of("one")).show_frame();
        b.do_action(c.quit).do_action(trace_of("two")).show_frame();
        b.do_action(trace_of("three")).show_frame();
        ScriptPlayer p(b.build());
        EXPECT_FALSE(p.player.quit_requested()) << c.what;
        for (int i = 0; i < 4; ++i)
            p.next_frame();
        EXPECT_TRUE(p.player.quit_requested()) << c.what;
        EXPECT_EQ(p.host.traced, "one\n") << c.what << ": nothing runs after the quit";
        EXPECT_EQ(p.host.fscommands, "quit:\n") << c.what;
        EXPECT_EQ(p.player.current_frame(), 2) << c.what;
    }
}

// Calls target.method(args...) and leaves its result on the stack.
void call_method(Asm& a, const char* target, const char* method, std::vector<fmt::PushArg> args)
{
    std::reverse(args.begin(), args.end());
    args.push_back(double(args.size()));
    a.push(args);
    a.push({ target }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod);
}

void trace_expr(Asm& a, const char* target, const char* member)
{
    a.push({ target }).op(ActionCode::GetVariable).push({ member }).op(ActionCode::GetMember).op(ActionCode::Trace);
}

TEST(ScriptedClips, CreateAttachDuplicateRemoveAndSwap)
{
    // The 40 x 20 stage of box_movie, with the box's sprite also exported as "Box".
    fmt::SwfBuilder b(8, 40, 20, 10);
    b.background({ 0, 0, 255, 255 });
    const uint16_t sprite = define_red_box_sprite(b, 10, 10);
    b.add(fmt::ExportAssets { { { sprite, "Box" } } });
    fmt::PlaceObject po;
    po.depth = 1;
    po.character_id = sprite;
    po.name = "box";
    b.place(po);
    Asm a;
    call_method(a, "_root", "createEmptyMovieClip", { "e", 5.0 });
    a.op(ActionCode::Pop);
    trace_expr(a, "e", "_name");
    call_method(a, "e", "getDepth", {});
    a.op(ActionCode::Trace);
    call_method(a, "_root", "attachMovie", { "Box", "att", 10.0 });
    a.op(ActionCode::Pop);
    a.push({ "att" }).op(ActionCode::GetVariable).push({ "_x", 30.0 }).op(ActionCode::SetMember);
    call_method(a, "box", "duplicateMovieClip", { "dup", 3.0 });
    a.op(ActionCode::Pop);
    a.push({ "dup" }).op(ActionCode::GetVariable).push({ "_x", 15.0 }).op(ActionCode::SetMember);
    trace_expr(a, "dup", "_target");
    call_method(a, "_root", "getNextHighestDepth", {});
    a.op(ActionCode::Trace);
    // The timeline's box can't be removed; the attached one can.
    call_method(a, "box", "removeMovieClip", {});
    a.op(ActionCode::Pop);
    call_method(a, "att", "removeMovieClip", {});
    a.op(ActionCode::Pop);
    a.push({ "att" }).op(ActionCode::GetVariable).op(ActionCode::TypeOf).op(ActionCode::Trace);
    // dup moves to depth 20.
    call_method(a, "dup", "swapDepths", { 20.0 });
    a.op(ActionCode::Pop);
    call_method(a, "dup", "getDepth", {});
    a.op(ActionCode::Trace);
    b.do_action(assemble(a)).show_frame();
    ScriptPlayer p(b.build(), 40, 20);
    EXPECT_EQ(p.host.traced, "e\n5\n/dup\n11\nundefined\n20\n");
    const auto& s = p.render();
    EXPECT_EQ(pixel(s, 5, 5), (Rgb { 255, 0, 0 })) << "the timeline's box stays";
    EXPECT_EQ(pixel(s, 17, 5), (Rgb { 255, 0, 0 })) << "the duplicate, moved";
    EXPECT_EQ(pixel(s, 32, 5), (Rgb { 0, 0, 255 })) << "the attached clip, removed";
    // The main timeline's next frame keeps what scripts made.
    p.next_frame();
    EXPECT_EQ(pixel(p.render(), 17, 5), (Rgb { 255, 0, 0 }));
}

TEST(ClipEvents, LoadOnceThenEnterFrameEachTick)
{
    fmt::SwfBuilder b(8, 20, 20, 10);
    fmt::SwfBuilder inner;
    inner.show_frame();
    const uint16_t sprite = b.define_sprite(inner);
    fmt::PlaceObject po;
    po.depth = 1;
    po.character_id = sprite;
    po.name = "kid";
    fmt::ClipActions actions;
    actions.all_events = fmt::kClipEventLoad | fmt::kClipEventEnterFrame;
    actions.records.push_back({ fmt::kClipEventLoad, 0, trace_of("load") });
    actions.records.push_back({ fmt::kClipEventEnterFrame, 0, trace_of("kid enterFrame") });
    po.clip_actions = actions;
    b.place(po);
    // _root.onEnterFrame = function () { trace("root enterFrame"); }
    Asm a;
    a.push({ "_root" }).op(ActionCode::GetVariable).push({ "onEnterFrame" });
    const auto end = a.define_function("", {});
    a.push({ "root enterFrame" }).op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    b.do_action(assemble(a)).do_action(trace_of("frame")).show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "frame\nload\n") << "load comes after the frame's scripts";
    p.next_frame();
    p.next_frame();
    // Clips go newest first, the main timeline last.
    EXPECT_EQ(p.host.traced,
        "frame\nload\nkid enterFrame\nroot enterFrame\nkid enterFrame\nroot enterFrame\n");
}

} // namespace
} // namespace zorvane::test
