// The order things run in within a tick (frame scripts, DoInitAction, clip
// events, registered classes, unload), buttons and clips acting as buttons
// under the mouse, Key and Mouse listeners, and the ScriptLimits tag.
#include "tests/scripting/ScriptFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zorvane::test {
namespace {

fmt::ClipActionRecord on_event(std::uint32_t events, const std::string& text, std::uint8_t key = 0)
{
    fmt::ClipActionRecord r;
    r.events = events;
    r.key_code = key;
    r.actions = trace_of(text);
    return r;
}

fmt::ClipActions clip_actions(std::vector<fmt::ClipActionRecord> records)
{
    fmt::ClipActions c;
    for (const auto& r : records)
        c.all_events |= r.events;
    c.records = std::move(records);
    return c;
}

fmt::PlaceObject placement(std::uint16_t depth, std::uint16_t id, const std::string& name)
{
    fmt::PlaceObject po;
    po.depth = depth;
    po.character_id = id;
    po.name = name;
    po.matrix = at_px(0, 0);
    return po;
}

// name.member = function () { trace(text); }
void set_handler(Asm& a, const std::string& target, const std::string& member, const std::string& text)
{
    a.push({ target }).op(ActionCode::GetVariable).push({ member });
    Asm::Label end = a.define_function("", {});
    a.push({ text }).op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
}

TEST(ExecutionOrder, ClipEventsAroundTheFramesScripts)
{
    // A two-frame sprite with load, enterFrame and unload actions, placed on
    // frame 1 of the main timeline and removed on frame 3, before or after
    // that frame's script in tag order.
    for (const bool remove_first : { true, false }) {
        fmt::SwfBuilder b(6, 40, 40, 10);
        fmt::SwfBuilder inner;
        inner.do_action(trace_of("A1")).show_frame().do_action(trace_of("A2")).show_frame();
        const std::uint16_t sprite = b.define_sprite(inner);
        b.do_action(trace_of("root1"));
        fmt::PlaceObject po = placement(1, sprite, "a");
        po.clip_actions = clip_actions({ on_event(fmt::kClipEventLoad, "A load"),
            on_event(fmt::kClipEventEnterFrame, "A enterFrame"), on_event(fmt::kClipEventUnload, "A unload") });
        b.place(po).show_frame();
        b.do_action(trace_of("root2")).show_frame();
        if (remove_first)
            b.remove(1).do_action(trace_of("root3")).show_frame();
        else
            b.do_action(trace_of("root3")).remove(1).show_frame();
        ScriptPlayer p(b.build());
        // The parent's frame script runs before what it placed: load, then the
        // sprite's own first frame.
        EXPECT_EQ(p.host.traced, "root1\nA load\nA1\n");
        p.host.traced.clear();
        p.next_frame();
        // Clips go newest first: the sprite's enterFrame and frame before the main timeline's.
        EXPECT_EQ(p.host.traced, "A enterFrame\nA2\nroot2\n");
        p.host.traced.clear();
        p.next_frame();
        // Taken off by the frame: its unload runs where the tags put it, and
        // what it had queued for this tick no longer runs.
        EXPECT_EQ(p.host.traced, remove_first ? "A unload\nroot3\n" : "root3\nA unload\n");
    }
}

TEST(ExecutionOrder, InitActionsConstructorsAndLoadEvents)
{
    // frame 1: DoAction "frame"; a sprite exported as "Foo" placed as "box"
    // with initialize, construct and load actions; a DoInitAction that
    // registers a class for "Foo" whose constructor traces this._name.
    fmt::SwfBuilder b(7, 40, 40, 10);
    fmt::SwfBuilder inner;
    inner.do_action(trace_of("box frame 1")).show_frame();
    const std::uint16_t sprite = b.define_sprite(inner);
    fmt::ExportAssets e;
    e.assets.push_back({ sprite, "Foo" });
    b.add(e);
    b.do_action(trace_of("frame"));
    fmt::PlaceObject po = placement(1, sprite, "box");
    po.clip_actions = clip_actions({ on_event(fmt::kClipEventLoad, "load"),
        on_event(fmt::kClipEventConstruct, "construct"), on_event(fmt::kClipEventInitialize, "initialize") });
    b.place(po);
    Asm init;
    init.push({ "init action" }).op(ActionCode::Trace);
    Asm::Label end = init.define_function("", {});
    init.push({ "ctor " }).push({ "this" }).op(ActionCode::GetVariable).push({ "_name" }).op(ActionCode::GetMember);
    init.op(ActionCode::Add2).op(ActionCode::Trace);
    init.bind(end);
    init.push({ "Foo", 2, "Object" }).op(ActionCode::GetVariable).push({ "registerClass" });
    init.op(ActionCode::CallMethod).op(ActionCode::Pop);
    b.do_init_action(sprite, assemble(init));
    b.show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "init action\ninitialize\nconstruct\nctor box\nframe\nload\nbox frame 1\n");
}

// A 20 x 20 button at (10, 10) of a 40 x 40 stage whose conditions trace
// the transitions.
fmt::Bytes button_movie(std::uint8_t version = 6)
{
    fmt::SwfBuilder b(version, 40, 40, 10);
    const std::uint16_t square = b.define_rect(rect_px(0, 0, 20, 20), { 255, 0, 0, 255 });
    fmt::DefineButton2 button;
    button.id = b.next_id();
    fmt::ButtonRecord r;
    r.character_id = square;
    r.depth = 1;
    r.state_up = r.state_over = r.state_down = r.state_hit_test = true;
    button.records = { r };
    const std::pair<std::uint16_t, const char*> conditions[] = {
        { fmt::kCondIdleToOverUp, "rollOver" },
        { fmt::kCondOverUpToIdle, "rollOut" },
        { fmt::kCondOverUpToOverDown, "press" },
        { fmt::kCondOverDownToOverUp, "release" },
        { fmt::kCondOverDownToOutDown, "dragOut" },
        { fmt::kCondOutDownToOverDown, "dragOver" },
        { fmt::kCondOutDownToIdle, "releaseOutside" },
        { std::uint16_t(1u << 9), "key left" }, // keyPress <Left>
        { std::uint16_t('a' << 9), "key a" },
    };
    for (const auto& [condition, text] : conditions) {
        Asm a;
        a.push({ std::string(text) + " " }).push({ "this" }).op(ActionCode::GetVariable).op(ActionCode::Add2);
        a.op(ActionCode::Trace);
        button.actions.push_back({ condition, assemble(a) });
    }
    b.add(button);
    b.place(placement(1, button.id, "btn"));
    b.move(1, at_px(10, 10));
    b.show_frame();
    return b.build();
}

TEST(Buttons, TransitionsRunTheirConditionsOnTheTimeline)
{
    using engine::player::MouseButton;
    struct Step {
        char what; // m(ove), d(own), u(p)
        double x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* traced;
    };
    const Case cases[] = {
        { "click", { { 'm', 15, 15 }, { 'd', 15, 15 }, { 'u', 15, 15 }, { 'm', 35, 35 } },
            "rollOver _level0\npress _level0\nrelease _level0\nrollOut _level0\n" },
        { "drag out and back",
            { { 'm', 15, 15 }, { 'd', 15, 15 }, { 'm', 35, 35 }, { 'm', 20, 20 }, { 'u', 20, 20 } },
            "rollOver _level0\npress _level0\ndragOut _level0\ndragOver _level0\nrelease _level0\n" },
        { "release outside", { { 'd', 15, 15 }, { 'm', 2, 2 }, { 'u', 2, 2 } },
            "rollOver _level0\npress _level0\ndragOut _level0\nreleaseOutside _level0\n" },
        { "pressed elsewhere, released over it", { { 'd', 2, 2 }, { 'm', 15, 15 }, { 'u', 15, 15 } },
            "rollOver _level0\n" },
        { "nonsense coordinates from the host",
            { { 'm', std::nan(""), std::nan("") }, { 'd', 1e300, -1e300 },
                { 'u', std::numeric_limits<double>::infinity(), 0 } },
            "" },
    };
    for (const Case& c : cases) {
        ScriptPlayer p(button_movie(), 40, 40);
        for (const Step& s : c.steps) {
            if (s.what == 'm') p.player.mouse_move(s.x, s.y);
            if (s.what == 'd') p.player.mouse_down(s.x, s.y, MouseButton::Left);
            if (s.what == 'u') p.player.mouse_up(s.x, s.y, MouseButton::Left);
        }
        EXPECT_EQ(p.host.traced, c.traced) << c.name;
    }
}

TEST(Buttons, KeyPressConditionsAndEnabled)
{
    ScriptPlayer p(button_movie(), 40, 40);
    p.player.key_down(37, 0); // Key.LEFT
    p.player.key_up(37, 0);
    p.player.key_down(65, 'a');
    p.player.key_down(66, 'b');
    EXPECT_EQ(p.host.traced, "key left _level0\nkey a _level0\n");

    // btn.enabled = false: the mouse passes it by.
    Asm off;
    off.push({ "btn" }).op(ActionCode::GetVariable).push({ "enabled", false }).op(ActionCode::SetMember);
    fmt::SwfBuilder b(6, 40, 40, 10);
    auto parsed = fmt::parse_movie(button_movie());
    ASSERT_TRUE(parsed.ok());
    for (const fmt::Tag& t : parsed.value().tags)
        if (!t.get<fmt::ShowFrame>()) b.add(t.body);
    b.do_action(assemble(off)).show_frame();
    ScriptPlayer q(b.build(), 40, 40);
    q.player.mouse_move(15, 15);
    q.player.mouse_down(15, 15, engine::player::MouseButton::Left);
    EXPECT_EQ(q.host.traced, "");
}

TEST(Buttons, ClipsWithHandlersActAsButtons)
{
    // A sprite with a square becomes a button once it has onPress (and the
    // other handlers); on(release) clip actions do the same without script.
    fmt::SwfBuilder b(6, 40, 40, 10);
    const std::uint16_t square = b.define_rect(rect_px(0, 0, 20, 20), { 0, 255, 0, 255 });
    fmt::SwfBuilder inner;
    inner.place(1, square).show_frame();
    const std::uint16_t sprite = b.define_sprite(inner);
    b.place(placement(1, sprite, "a"));
    fmt::PlaceObject second = placement(2, sprite, "b");
    second.matrix = at_px(20, 20);
    second.clip_actions = clip_actions({ on_event(fmt::kClipEventRelease, "b on(release)") });
    b.place(second);
    Asm a;
    set_handler(a, "a", "onPress", "a.onPress");
    set_handler(a, "a", "onRollOut", "a.onRollOut");
    set_handler(a, "a", "onMouseDown", "a.onMouseDown");
    b.do_action(assemble(a)).show_frame();
    ScriptPlayer p(b.build(), 40, 40);
    using engine::player::MouseButton;
    p.player.mouse_down(5, 5, MouseButton::Left); // every clip hears onMouseDown, then a's press
    p.player.mouse_up(5, 5, MouseButton::Left);
    p.player.mouse_move(25, 25);
    p.player.mouse_down(25, 25, MouseButton::Left);
    p.player.mouse_up(25, 25, MouseButton::Left);
    EXPECT_EQ(p.host.traced, "a.onMouseDown\na.onPress\na.onRollOut\na.onMouseDown\nb on(release)\n");
}

TEST(Input, KeyAndMouseListenersAndClipEvents)
{
    // Key.addListener(l); l.onKeyDown traces Key.getCode(), Key.getAscii(),
    // Key.isDown(65) and Key.isToggled(65) (each press flips it); Mouse.addListener(l) with onMouseUp; a clip with
    // onClipEvent(keyUp) and onClipEvent(mouseMove).
    fmt::SwfBuilder b(6, 40, 40, 10);
    fmt::SwfBuilder inner;
    inner.show_frame();
    const std::uint16_t sprite = b.define_sprite(inner);
    fmt::PlaceObject po = placement(1, sprite, "c");
    po.clip_actions
        = clip_actions({ on_event(fmt::kClipEventKeyUp, "c keyUp"), on_event(fmt::kClipEventMouseMove, "c mouseMove") });
    b.place(po);
    Asm a;
    a.push({ "l", 0 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    a.push({ "l" }).op(ActionCode::GetVariable).push({ "onKeyDown" });
    Asm::Label end = a.define_function("", {});
    for (const char* method : { "getCode", "getAscii" })
        a.push({ 0, "Key" }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod).op(
            ActionCode::Trace);
    for (const char* method : { "isDown", "isToggled" })
        a.push({ 65, 1, "Key" }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod).op(
            ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    set_handler(a, "l", "onMouseUp", "l.onMouseUp");
    // l.onMouseWheel = function (lines) { trace(lines); }
    a.push({ "l" }).op(ActionCode::GetVariable).push({ "onMouseWheel" });
    Asm::Label wheel_end = a.define_function("", { "lines" });
    a.push({ "lines" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.bind(wheel_end);
    a.op(ActionCode::SetMember);
    for (const char* broadcaster : { "Key", "Mouse" })
        a.push({ "l" }).op(ActionCode::GetVariable).push({ 1, broadcaster }).op(ActionCode::GetVariable).push(
            { "addListener" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    b.do_action(assemble(a)).show_frame();
    ScriptPlayer p(b.build(), 40, 40);
    p.player.key_down(65, 'a');
    p.player.key_up(65, 'a');
    p.player.mouse_move(3, 3);
    p.player.mouse_down(3, 3, engine::player::MouseButton::Left);
    p.player.mouse_up(3, 3, engine::player::MouseButton::Left);
    p.player.mouse_wheel(3, 3, -2);
    p.player.key_down(65, 'a');
    p.player.key_down(65, 'a'); // held: repeats, no second toggle
    EXPECT_EQ(p.host.traced,
        "65\n97\ntrue\ntrue\nc keyUp\nc mouseMove\nl.onMouseUp\n-2\n65\n97\ntrue\nfalse\n65\n97\ntrue\nfalse\n");
}

TEST(Input, NothingRunsWithoutAMovieOrAfterQuit)
{
    ScriptHostRecorder host;
    engine::player::Player empty(host);
    empty.mouse_move(5, 5);
    empty.mouse_down(5, 5, engine::player::MouseButton::Left);
    empty.key_down(-1, 0xFFFFFFFF);
    empty.key_up(1 << 30, 0);
    EXPECT_EQ(host.traced, "");

    // A movie that quits on its first frame hears no more input.
    fmt::SwfBuilder b(6, 40, 40, 10);
    fmt::SwfBuilder inner;
    inner.show_frame();
    const std::uint16_t sprite = b.define_sprite(inner);
    fmt::PlaceObject po = placement(1, sprite, "c");
    po.clip_actions = clip_actions({ on_event(fmt::kClipEventMouseDown, "down") });
    b.place(po);
    Asm quit;
    quit.get_url("FSCommand:quit", "");
    b.do_action(assemble(quit)).show_frame();
    ScriptPlayer p(b.build(), 40, 40);
    p.player.mouse_down(5, 5, engine::player::MouseButton::Left);
    EXPECT_EQ(p.host.traced, "");
}

TEST(ExecutionOrder, ScriptsThatGoBackAndForthForeverStop)
{
    // Frame 1 goes to frame 2 and frame 2 to frame 1, each in its script:
    // the queue never empties by itself; the drain stops and the movie goes on.
    fmt::SwfBuilder b(6, 40, 40, 10);
    Asm to2, to1;
    to2.goto_frame(1).op(ActionCode::Play);
    to1.goto_frame(0).op(ActionCode::Play);
    b.do_action(assemble(to2)).show_frame().do_action(assemble(to1)).show_frame();
    ScriptPlayer p(b.build());
    p.next_frame();
    EXPECT_GE(p.player.current_frame(), 1);
}

TEST(ScriptLimits, RecursionDepthComesFromTheTag)
{
    // function f() { depth++; f(); } f(); then frame 2 traces depth.
    auto movie = [](std::optional<fmt::ScriptLimits> limits) {
        fmt::SwfBuilder b(6, 40, 40, 10);
        if (limits) b.add(*limits);
        Asm a;
        a.push({ "depth", 0 }).op(ActionCode::SetVariable);
        Asm::Label end = a.define_function("f", {});
        a.push({ "depth", "depth" }).op(ActionCode::GetVariable).op(ActionCode::Increment).op(ActionCode::SetVariable);
        a.push({ 0, "f" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
        a.bind(end);
        a.push({ 0, "f" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
        Asm show;
        show.push({ "depth" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
        b.do_action(assemble(a)).show_frame().do_action(assemble(show)).show_frame();
        return b.build();
    };
    struct Case {
        std::optional<fmt::ScriptLimits> limits;
        const char* traced;
    };
    const Case cases[] = {
        { std::nullopt, "256\n" },
        { fmt::ScriptLimits { 20, 15 }, "20\n" },
        { fmt::ScriptLimits { 0, 0 }, "1\n" }, // kept at one level; a 0 s limit is ignored
        { fmt::ScriptLimits { 65535, 15 }, "1024\n" }, // bounded to keep the interpreter's stack safe
    };
    for (const Case& c : cases) {
        ScriptPlayer p(movie(c.limits));
        p.next_frame();
        EXPECT_EQ(p.host.traced, c.traced) << (c.limits ? c.limits->max_recursion_depth : -1);
    }
}

} // namespace
} // namespace zorvane::test

namespace zorvane::test {
namespace {

// obj.method(args...) with the result dropped; args pushed last first.
void call_method(Asm& a, const std::string& target, const char* method, std::vector<fmt::PushArg> args)
{
    std::vector<fmt::PushArg> pushed(args.rbegin(), args.rend());
    pushed.push_back(int(args.size()));
    a.push(pushed);
    a.push({ target }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod).op(ActionCode::Pop);
}

TEST(ExecutionOrder, RemovedClipsWithUnloadHandlersWaitForThem)
{
    // a holds b (with onUnload) and c (without). a.removeMovieClip() keeps a
    // below every depth with b in it until b's handler ran; c goes at once.
    // The next frame a is gone.
    fmt::SwfBuilder b(6, 40, 40, 10);
    Asm a;
    call_method(a, "_root", "createEmptyMovieClip", { "a", 0 });
    call_method(a, "a", "createEmptyMovieClip", { "b", 1 });
    call_method(a, "a", "createEmptyMovieClip", { "c", 2 });
    a.push({ "a" }).op(ActionCode::GetVariable).push({ "b" }).op(ActionCode::GetMember).push({ "onUnload" });
    Asm::Label end = a.define_function("", {});
    a.push({ "unload " }).push({ "this" }).op(ActionCode::GetVariable).op(ActionCode::Add2).op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    call_method(a, "a", "removeMovieClip", {});
    a.push({ 0, "a" }).op(ActionCode::GetVariable).push({ "getDepth" }).op(ActionCode::CallMethod).op(ActionCode::Trace);
    for (const char* child : { "b", "c" })
        a.push({ "a" }).op(ActionCode::GetVariable).push({ child }).op(ActionCode::GetMember).op(ActionCode::Trace);
    call_method(a, "a", "removeMovieClip", {}); // already on its way out: nothing more happens
    Asm after;
    after.push({ "a" }).op(ActionCode::GetVariable).op(ActionCode::TypeOf).op(ActionCode::Trace);
    b.do_action(assemble(a)).show_frame().do_action(assemble(after)).show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "-32769\n_level0.a.b\nundefined\nunload _level0.a.b\n");
    p.next_frame();
    EXPECT_EQ(p.host.traced, "-32769\n_level0.a.b\nundefined\nunload _level0.a.b\nundefined\n");
}

} // namespace
} // namespace zorvane::test

namespace zorvane::test {
namespace {

TEST(ExecutionOrder, GoingBackRecreatesWhatALaterFramePlaced)
{
    // Frame 1 places a sprite at depth 1; frame 2 removes it and places the
    // same character there again. Looping back to frame 1, the second one is
    // not the first: it unloads and a new one starts.
    fmt::SwfBuilder b(6, 40, 40, 10);
    fmt::SwfBuilder inner;
    inner.do_action(trace_of("S")).show_frame();
    const std::uint16_t sprite = b.define_sprite(inner);
    fmt::PlaceObject po = placement(1, sprite, "s");
    po.clip_actions = clip_actions({ on_event(fmt::kClipEventUnload, "unload") });
    b.place(po).show_frame();
    b.remove(1).place(po).show_frame();
    ScriptPlayer p(b.build());
    p.next_frame();
    p.next_frame();
    EXPECT_EQ(p.host.traced, "S\nunload\nS\nunload\nS\n");
}

} // namespace
} // namespace zorvane::test
