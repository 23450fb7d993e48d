// MovieClip geometry as scripts see it, through the real player: _width and
// _height, scale and rotation read-back, getBounds in other spaces, hit
// tests, coordinate conversion, depth rules, init objects and the drawing
// API (what it shows and what it measures).
#include "tests/scripting/ScriptFixture.h"

#include <algorithm>
#include <functional>

namespace zorvane::test {
namespace {

// The few statement forms the cases need, assembled in order.
struct Script {
    Asm a;
    // target.method(args...) left on the stack.
    Script& call_raw(const char* target, const char* method, std::vector<fmt::PushArg> args)
    {
        std::reverse(args.begin(), args.end());
        args.push_back(double(args.size()));
        a.push(args);
        a.push({ target }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod);
        return *this;
    }
    Script& call(const char* target, const char* method, std::vector<fmt::PushArg> args = {})
    {
        call_raw(target, method, std::move(args));
        a.op(ActionCode::Pop);
        return *this;
    }
    Script& trace_call(const char* target, const char* method, std::vector<fmt::PushArg> args = {})
    {
        call_raw(target, method, std::move(args));
        a.op(ActionCode::Trace);
        return *this;
    }
    // trace(target.method(args...).member)
    Script& trace_call_member(const char* target, const char* method, std::vector<fmt::PushArg> args, const char* member)
    {
        call_raw(target, method, std::move(args));
        a.push({ member }).op(ActionCode::GetMember).op(ActionCode::Trace);
        return *this;
    }
    Script& set(const char* target, const char* member, fmt::PushArg v)
    {
        a.push({ target }).op(ActionCode::GetVariable).push({ member, v }).op(ActionCode::SetMember);
        return *this;
    }
    Script& trace(const char* target, const char* member)
    {
        a.push({ target }).op(ActionCode::GetVariable).push({ member }).op(ActionCode::GetMember).op(ActionCode::Trace);
        return *this;
    }
    Script& trace_text(const std::string& text)
    {
        a.push({ text }).op(ActionCode::Trace);
        return *this;
    }
    // target.method(<the variable var>) left on the stack.
    Script& call_with_var_raw(const char* target, const char* method, const char* var)
    {
        a.push({ var }).op(ActionCode::GetVariable).push({ 1.0 });
        a.push({ target }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod);
        return *this;
    }
    Script& call_with_var(const char* target, const char* method, const char* var)
    {
        call_with_var_raw(target, method, var);
        a.op(ActionCode::Pop);
        return *this;
    }
    // var = {name: value}
    Script& object(const char* var, const char* name, fmt::PushArg value)
    {
        a.push({ var, name, value, 1.0 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
        return *this;
    }
    // The drawing API's rectangle: a closed path from (x0, y0) to (x1, y1).
    Script& rect(const char* target, double x0, double y0, double x1, double y1)
    {
        call(target, "moveTo", { x0, y0 });
        call(target, "lineTo", { x1, y0 });
        call(target, "lineTo", { x1, y1 });
        call(target, "lineTo", { x0, y1 });
        call(target, "lineTo", { x0, y0 });
        return *this;
    }
    fmt::Bytes bytes() { return assemble(a); }
};

// A 100 x 100 stage with a sprite "box" (a 20 x 10 red rectangle at its
// origin) placed at (10, 20), its sprite exported as "Box", and the script.
fmt::Bytes box_movie(Script& script, int version = 8)
{
    fmt::SwfBuilder b(version, 100, 100, 10);
    b.background({ 0, 0, 255, 255 });
    const uint16_t sprite = define_red_box_sprite(b, 20, 10);
    b.add(fmt::ExportAssets { { { sprite, "Box" } } });
    place_named(b, 1, sprite, 10, 20, "box");
    b.do_action(script.bytes());
    b.show_frame();
    return b.build();
}

std::string run(Script& s)
{
    ScriptPlayer p(box_movie(s), 100, 100);
    return p.host.traced;
}

std::string run_version(Script& s, int version)
{
    ScriptPlayer p(box_movie(s, version), 100, 100);
    return p.host.traced;
}

TEST(ClipGeometry, ScaleAndRotationReadBackAsSet)
{
    Script s;
    // A mirrored clip keeps its sign and its angle; the matrix alone could
    // not tell -100 % at 0 degrees from 100 % at 180.
    s.set("box", "_xscale", -50.0).trace("box", "_xscale").trace("box", "_rotation");
    s.set("box", "_rotation", 190.0).trace("box", "_rotation").trace("box", "_xscale");
    s.set("box", "_yscale", 300.0).trace("box", "_yscale").trace("box", "_xscale");
    // NaN leaves them alone.
    s.a.push({ "box" }).op(ActionCode::GetVariable).push({ "_xscale", "x" }).op(ActionCode::ToNumber).op(
        ActionCode::SetMember);
    s.trace("box", "_xscale");
    EXPECT_EQ(run(s), "-50\n0\n-170\n-50\n300\n-50\n-50\n");
}

TEST(ClipGeometry, AMirroredPlacementReadsAsARotationAndTheEndsOfTheCircleStay)
{
    // The timeline mirrors "box" left to right (a = -1, d = 1).
    fmt::SwfBuilder b(8, 100, 100, 10);
    fmt::PlaceObject po;
    po.depth = 1;
    po.character_id = define_red_box_sprite(b, 20, 10);
    po.matrix = at_px(50, 50);
    po.matrix->scale_x = -fmt::kFixed16One;
    po.name = "box";
    b.place(po);
    Script s;
    s.trace("box", "_xscale").trace("box", "_yscale").trace("box", "_rotation");
    // Turned back to 0 degrees it stays mirrored, now upside down: the same box.
    s.set("box", "_rotation", 0.0).trace("box", "_yscale").trace("box", "_width").trace("box", "_height");
    for (double r : { -180.0, 180.0, 540.0, -540.0, 181.0, -181.0 })
        s.set("box", "_rotation", r).trace("box", "_rotation");
    b.do_action(s.bytes()).show_frame();
    ScriptPlayer p(b.build(), 100, 100);
    EXPECT_EQ(p.host.traced, "100\n100\n180\n100\n20\n10\n-180\n180\n180\n-180\n-179\n179\n");
}

// The timeline moves "box" to (50, 50) on frame 2, after frame 1's script
// did `what` to it.
TEST(ClipGeometry, TimelineMovesLeaveAScriptedClipAlone)
{
    struct Case {
        const char* what;
        std::function<void(Script&)> script;
        const char* x_on_frame_2;
    };
    const Case cases[] = {
        { "nothing", [](Script&) {}, "50" },
        { "_alpha", [](Script& s) { s.set("box", "_alpha", 50.0); }, "10" },
        // Even a swap onto its own depth hands the clip to the script.
        { "swapDepths", [](Script& s) { s.call("box", "swapDepths", { -16383.0 }); }, "10" },
        { "Color.setTransform",
            [](Script& s) {
                // new Color(box).setTransform({ ra: 50 })
                s.a.push({ "ra", 50.0, 1.0 }).op(ActionCode::InitObject).push({ 1.0 });
                s.a.push({ "box" }).op(ActionCode::GetVariable).push({ 1.0, "Color" }).op(ActionCode::NewObject);
                s.a.push({ "setTransform" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
            },
            "10" },
    };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 100, 100, 10);
        place_named(b, 1, define_red_box_sprite(b, 20, 10), 10, 20, "box");
        Script s;
        c.script(s);
        b.do_action(s.bytes()).show_frame();
        b.move(1, at_px(50, 50));
        Script t;
        t.trace("box", "_x");
        t.a.op(ActionCode::Stop);
        b.do_action(t.bytes()).show_frame();
        ScriptPlayer p(b.build(), 100, 100);
        p.next_frame();
        EXPECT_EQ(p.host.traced, std::string(c.x_on_frame_2) + "\n") << c.what;
    }
}

TEST(ClipGeometry, SettingWidthAndHeightScalesToFit)
{
    Script s;
    s.set("box", "_width", 50.0).trace("box", "_xscale").trace("box", "_width");
    s.set("box", "_height", 5.0).trace("box", "_yscale").trace("box", "_height");
    s.set("box", "_xscale", 100.0).set("box", "_rotation", 90.0).trace("box", "_width");
    // An empty clip has no size to scale: it stays at 100 %.
    s.call("_root", "createEmptyMovieClip", { "e", 5.0 });
    s.set("e", "_width", 100.0).trace("e", "_xscale").trace("e", "_width");
    EXPECT_EQ(run(s), "250\n50\n50\n5\n5\n100\n0\n");
}

TEST(ClipGeometry, BoundsInTheirSpaceAndTheRuntimesEmptyBox)
{
    Script s;
    s.trace_call_member("box", "getBounds", {}, "xMax");
    s.trace_call_member("box", "getBounds", { "_root" }, "xMin");
    s.trace_call_member("box", "getBounds", { "_root" }, "yMax");
    s.set("box", "_xscale", 200.0).trace_call_member("box", "getBounds", { "_root" }, "xMax");
    // Naming no clip gives no answer.
    s.trace_call("box", "getBounds", { 2.0 });
    s.call("_root", "createEmptyMovieClip", { "e", 5.0 });
    s.trace_call_member("e", "getBounds", {}, "xMin");
    s.trace_call_member("e", "getBounds", { "_root" }, "yMax");
    EXPECT_EQ(run(s), "20\n10\n30\n50\nundefined\n6710886.35\n6710886.4\n");

    // SWF 7 code, with no SWF 8 code measuring first, gets the narrower box
    // in another clip's space too.
    fmt::SwfBuilder b(7, 100, 100, 10);
    Script t;
    t.call("_root", "createEmptyMovieClip", { "e", 5.0 });
    t.trace_call_member("e", "getBounds", { "_root" }, "yMax");
    t.trace_call_member("e", "getBounds", { "_root" }, "xMin");
    b.do_action(t.bytes()).show_frame();
    ScriptPlayer p(b.build(), 100, 100);
    EXPECT_EQ(p.host.traced, "6710886.35\n6710886.35\n");
}

TEST(ClipGeometry, HitTestsTakeTheMainTimelinesTransformIntoAccount)
{
    Script s;
    s.trace_call("box", "hitTest", { 15.0, 25.0, true });
    s.trace_call("box", "hitTest", { 35.0, 25.0, false });
    // A point on the box's top-left corner is outside, as the runtime counts it.
    s.trace_call("box", "hitTest", { 10.0, 20.0, true });
    s.set("_root", "_x", 50.0).set("_root", "_rotation", 45.0);
    s.trace("_root", "_rotation");
    s.trace_call("box", "hitTest", { 15.0, 25.0, true });
    EXPECT_EQ(run(s), "true\nfalse\nfalse\n45\ntrue\n");
}

TEST(ClipGeometry, ShapeHitTestsSeeHolesAndStrokes)
{
    Script s;
    s.call("_root", "createEmptyMovieClip", { "d", 5.0 });
    // One fill with a square inside a square: the inner one is a hole.
    s.call("d", "beginFill", { 65280.0 });
    s.rect("d", 0, 0, 60, 60).rect("d", 20, 20, 40, 40);
    s.call("d", "endFill");
    // A 6-pixel stroke away from the fill.
    s.call("d", "lineStyle", { 6.0, 0.0 });
    s.call("d", "moveTo", { 80.0, 10.0 }).call("d", "lineTo", { 80.0, 90.0 });
    struct Case {
        double x, y;
        bool shape;
    };
    const Case cases[] = {
        { 10, 10, true }, // the fill
        { 30, 30, true }, // the hole
        { 30, 30, false }, // the hole is inside the box
        { 82, 50, true }, // on the stroke
        { 86, 50, true }, // beside it
        { 70, 50, true }, // between
    };
    for (const Case& c : cases)
        s.trace_call("d", "hitTest", { c.x, c.y, c.shape });
    s.trace("d", "_width");
    // getRect leaves the strokes' width out.
    s.trace_call_member("d", "getBounds", {}, "yMax").trace_call_member("d", "getRect", {}, "yMax");
    EXPECT_EQ(run(s), "true\nfalse\ntrue\ntrue\nfalse\nfalse\n86\n96\n90\n")
        << "the stroke widens the box by its width";
}

TEST(ClipGeometry, ShapeHitTestsAndMasks)
{
    // A sprite "clipped" at (0, 50): a 40 x 10 bar under a mask layer that
    // shows only its left 10 pixels.
    fmt::SwfBuilder b(8, 100, 100, 10);
    const uint16_t bar = b.define_rect(rect_px(0, 0, 40, 10), { 255, 0, 0, 255 });
    const uint16_t window = b.define_rect(rect_px(0, 0, 10, 10), { 0, 0, 0, 255 });
    fmt::SwfBuilder inner;
    fmt::PlaceObject mask;
    mask.depth = 1;
    mask.character_id = window;
    mask.clip_depth = 2;
    inner.place(mask).place(2, bar).show_frame();
    const uint16_t sprite = b.define_sprite(inner);
    place_named(b, 1, sprite, 0, 50, "clipped");
    Script s;
    s.trace_call("clipped", "hitTest", { 5.0, 55.0, true });
    s.trace_call("clipped", "hitTest", { 30.0, 55.0, true }) // hidden by the mask layer
        .trace_call("clipped", "hitTest", { 30.0, 55.0, false }); // but inside the box
    // Hidden clips are hit all the same.
    s.set("clipped", "_visible", false).trace_call("clipped", "hitTest", { 5.0, 55.0, true });
    // A mask set by a script clips the clip's own test.
    s.call("_root", "createEmptyMovieClip", { "m", 5.0 });
    s.call("m", "beginFill", { 0.0 }).rect("m", 0, 0, 3, 100).call("m", "endFill");
    s.call_with_var("clipped", "setMask", "m");
    s.trace_call("clipped", "hitTest", { 2.0, 55.0, true }).trace_call("clipped", "hitTest", { 5.0, 55.0, true });
    b.do_action(s.bytes()).show_frame();
    ScriptPlayer p(b.build(), 100, 100);
    EXPECT_EQ(p.host.traced, "true\nfalse\ntrue\ntrue\ntrue\nfalse\n");
}

TEST(ClipGeometry, HitTestBetweenClipsComparesTheirBoxes)
{
    Script s;
    s.call("box", "duplicateMovieClip", { "near", 3.0 });
    s.set("near", "_x", 25.0);
    s.call("box", "duplicateMovieClip", { "far", 4.0 });
    s.set("far", "_x", 60.0);
    s.call_with_var_raw("box", "hitTest", "near").a.op(ActionCode::Trace);
    s.call_with_var_raw("box", "hitTest", "far").a.op(ActionCode::Trace);
    s.trace_call("box", "hitTest", { "near" }); // a target path from the box
    s.trace_call("box", "hitTest", { "" });
    EXPECT_EQ(run(s), "true\nfalse\nfalse\nfalse\n");
}

TEST(ClipGeometry, PointsConvertInWholeTwipsAndOnlyWhenNumbers)
{
    Script s;
    s.set("box", "_xscale", 50.0);
    s.object("p", "x", 1.0).set("p", "y", 0.5);
    s.call_with_var("box", "localToGlobal", "p").trace("p", "x").trace("p", "y");
    s.call_with_var("box", "globalToLocal", "p").trace("p", "x").trace("p", "y");
    // 2^31 pixels wrap around the 32-bit twips to 0.
    s.object("q", "x", 2147483648.0).set("q", "y", 0.0);
    s.call_with_var("box", "localToGlobal", "q").trace("q", "x");
    // A point with a text for y is left as it is.
    s.object("t", "x", 1.0).set("t", "y", "a");
    s.call_with_var("box", "localToGlobal", "t").trace("t", "x");
    EXPECT_EQ(run(s), "10.5\n20.5\n1\n0.5\n10\n1\n");
}

TEST(ClipGeometry, DepthRules)
{
    Script s;
    // The deepest a script may place at, and one past it.
    s.trace_call("_root", "attachMovie", { "Box", "top", 2130690044.0 });
    s.trace_call("_root", "attachMovie", { "Box", "past", 2130690045.0 });
    s.trace_call("_root", "getNextHighestDepth");
    // A clip below depth 0 can't be removed; one at 0 can.
    s.call("_root", "createEmptyMovieClip", { "low", -5.0 });
    s.call("low", "removeMovieClip").trace("low", "_name");
    s.call("_root", "createEmptyMovieClip", { "zero", 0.0 });
    s.call("zero", "removeMovieClip").trace("zero", "_name");
    // Depths wrap as 32-bit integers; undefined moves nothing.
    s.call("low", "swapDepths", { 4294967297.0 }).trace_call("low", "getDepth");
    s.call("low", "swapDepths", { fmt::PushArg::undefined() }).trace_call("low", "getDepth");
    // A clip of another parent is no partner.
    s.call("low", "createEmptyMovieClip", { "inner", 7.0 });
    s.call("box", "swapDepths", { "_root.low.inner" }).trace_call("box", "getDepth");
    s.call("box", "swapDepths", { "_root.low" }).trace_call("box", "getDepth").trace_call("low", "getDepth");
    s.trace_call("_root", "getDepth");
    EXPECT_EQ(run(s), "_level0.top\nundefined\n2130690045\nlow\nundefined\n1\n1\n-16383\n1\n-16383\n-16384\n");
}

TEST(ClipGeometry, AShapeReachedByDepthOrNameIsItsClip)
{
    // The main timeline holds a shape named "sq" at depth 2 (script depth -16382).
    fmt::SwfBuilder b(8, 40, 40, 10);
    const uint16_t sq = b.define_rect(rect_px(0, 0, 5, 5), { 255, 0, 0, 255 });
    fmt::PlaceObject po;
    po.depth = 2;
    po.character_id = sq;
    po.name = "sq";
    b.place(po);
    Script s;
    s.trace_call("_root", "getInstanceAtDepth", { -16382.0 });
    s.trace_call("_root", "getInstanceAtDepth", { -16381.0 });
    s.trace_call("_root", "getInstanceAtDepth", { fmt::PushArg::undefined() });
    s.a.push({ "sq" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    b.do_action(s.bytes()).show_frame();
    ScriptPlayer p(b.build(), 40, 40);
    EXPECT_EQ(p.host.traced, "_level0\nundefined\nundefined\n_level0\n");
}

TEST(ClipGeometry, UnnamedSpritesAndEditTextsGetInstanceNames)
{
    // A sprite at depth 1, an edit text at depth 2 and a shape at depth 3,
    // none named: the shape is no instance, so it takes no number.
    fmt::SwfBuilder b(8, 40, 40, 10);
    const uint16_t sprite = define_red_box_sprite(b, 5, 5);
    fmt::TagBody body = fmt::DefineEditText {};
    auto& field = std::get<fmt::DefineEditText>(body);
    field.id = b.next_id();
    field.bounds = rect_px(0, 0, 30, 10);
    field.initial_text = "x";
    const uint16_t field_id = field.id;
    b.add(std::move(body));
    const uint16_t sq = b.define_rect(rect_px(0, 0, 5, 5), { 0, 255, 0, 255 });
    b.place(1, sprite).place(2, field_id).place(3, sq);
    Script s;
    for (double depth : { -16383.0, -16382.0, -16381.0 })
        s.trace_call("_root", "getInstanceAtDepth", { depth });
    b.do_action(s.bytes()).show_frame();
    ScriptPlayer p(b.build(), 40, 40);
    EXPECT_EQ(p.host.traced, "_level0.instance1\n_level0.instance2\n_level0\n");
}

TEST(ClipGeometry, InitObjectsAndDuplicatesCarryTheirProperties)
{
    Script s;
    s.object("init", "speed", 7.0);
    s.a.push({ "init" }).op(ActionCode::GetVariable);
    s.a.push({ 3.0, "made", "Box", 4.0, "_root" }).op(ActionCode::GetVariable).push({ "attachMovie" }).op(
        ActionCode::CallMethod);
    s.a.op(ActionCode::Pop);
    s.trace("made", "speed");
    s.set("box", "_rotation", 30.0).set("box", "_alpha", 40.0);
    s.call("box", "duplicateMovieClip", { "copy", 6.0 });
    // Alpha comes back in the 1/256 steps it is kept in.
    s.trace("copy", "_rotation").trace("copy", "_alpha");
    EXPECT_EQ(run(s), "7\n30\n39.84375\n");
}

TEST(ClipGeometry, BlendModeByNameOrNumber)
{
    Script s;
    struct Case {
        fmt::PushArg value;
        const char* after; // what blendMode reads after setting it on "invert"
    };
    const Case cases[] = {
        { "layer", "layer" },
        { 3.0, "multiply" },
        { 259.0, "multiply" },
        { fmt::PushArg::null(), "normal" },
        { "LAYER", "invert" },
        { true, "invert" },
        { -1.0, "invert" },
    };
    std::string expected;
    for (const Case& c : cases) {
        s.set("box", "blendMode", "invert").set("box", "blendMode", c.value).trace("box", "blendMode");
        expected += std::string(c.after) + "\n";
    }
    s.set("box", "cacheAsBitmap", 1.0).trace("box", "cacheAsBitmap").trace("box", "_lockroot");
    expected += "true\nfalse\n";
    EXPECT_EQ(run(s), expected);
}

TEST(ClipGeometry, TheMainTimelineDrawsWithItsOwnTransform)
{
    Script s;
    s.set("_root", "_x", 30.0).set("_root", "_yscale", 200.0);
    ScriptPlayer p(box_movie(s), 100, 100);
    // The box (10..30 x 20..30) now covers 40..60 x 40..60.
    EXPECT_EQ(pixel(p.render(), 45, 55), (Rgb { 255, 0, 0 }));
    EXPECT_EQ(pixel(p.render(), 15, 25), (Rgb { 0, 0, 255 }));

    Script hide;
    hide.set("_root", "_visible", false);
    ScriptPlayer q(box_movie(hide), 100, 100);
    EXPECT_EQ(pixel(q.render(), 15, 25), (Rgb { 0, 0, 255 }));
}

TEST(ClipGeometry, DragsFollowTheMouseWithinTheirBox)
{
    // Frame 1 starts the drag; each later frame traces where the box is.
    fmt::SwfBuilder b(8, 100, 100, 10);
    const uint16_t sprite = define_red_box_sprite(b, 20, 10);
    fmt::PlaceObject po;
    po.depth = 1;
    po.character_id = sprite;
    po.matrix = at_px(10, 20);
    po.name = "box";
    b.place(po);
    po.depth = 2;
    po.matrix = at_px(60, 60);
    po.name = "pad";
    b.place(po);
    struct Case {
        const char* what;
        std::vector<fmt::PushArg> args; // startDrag's
        double mx, my; // where the mouse goes
        const char* traced; // box._x, box._y, box._xmouse after the move, then after stopDrag
    };
    const Case cases[] = {
        { "lock centre", { true }, 50, 40, "50\n40\n0\n" },
        { "keeps its distance", { false }, 50, 40, "60\n60\n-10\n" },
        { "constrained", { true, 0.0, 0.0, 30.0, 35.0 }, 50, 40, "30\n35\n20\n" },
    };
    for (const Case& c : cases) {
        fmt::SwfBuilder movie = b;
        Script start;
        start.call("box", "startDrag", c.args);
        movie.do_action(start.bytes()).show_frame();
        Script report;
        report.trace("box", "_x").trace("box", "_y").trace("box", "_xmouse");
        movie.do_action(report.bytes()).show_frame();
        ScriptPlayer p(movie.build(), 100, 100);
        p.player.mouse_move(40, 20);
        p.player.mouse_move(c.mx, c.my);
        p.next_frame();
        EXPECT_EQ(p.host.traced, c.traced) << c.what;
    }

    // Dropped over the pad: _droptarget names it; after stopDrag the box stays.
    fmt::SwfBuilder movie = b;
    movie.do_action(Script().call("box", "startDrag", { true }).bytes()).show_frame();
    movie.do_action(Script().trace("box", "_droptarget").call("box", "stopDrag").bytes()).show_frame();
    movie.do_action(Script().trace("box", "_x").bytes()).show_frame();
    ScriptPlayer p(movie.build(), 100, 100);
    p.player.mouse_move(65, 65);
    p.next_frame();
    p.player.mouse_move(5, 5);
    p.next_frame();
    EXPECT_EQ(p.host.traced, "/pad\n65\n");
}

// ---- The drawing API in the picture ----

TEST(DrawingApi, FillsStrokesAndTheirOrder)
{
    Script s;
    s.call("_root", "createEmptyMovieClip", { "d", 5.0 });
    // A red square, a green stroke across it, then a yellow fill over the
    // stroke's right half: later fills cover earlier strokes.
    s.call("d", "beginFill", { 16711680.0 }).rect("d", 0, 50, 40, 90).call("d", "endFill");
    s.call("d", "lineStyle", { 4.0, 65280.0 });
    s.call("d", "moveTo", { 0.0, 70.0 }).call("d", "lineTo", { 40.0, 70.0 });
    s.call("d", "lineStyle");
    s.call("d", "beginFill", { 16776960.0 }).rect("d", 20, 60, 40, 80).call("d", "endFill");
    // An open path fills as if closed.
    s.call("d", "beginFill", { 16777215.0 });
    s.call("d", "moveTo", { 60.0, 50.0 }).call("d", "lineTo", { 90.0, 50.0 }).call("d", "lineTo", { 90.0, 80.0 });
    ScriptPlayer p(box_movie(s), 100, 100);
    const auto& img = p.render();
    EXPECT_EQ(pixel(img, 5, 55), (Rgb { 255, 0, 0 }));
    EXPECT_EQ(pixel(img, 5, 70), (Rgb { 0, 255, 0 })) << "the stroke over the first fill";
    EXPECT_EQ(pixel(img, 30, 70), (Rgb { 255, 255, 0 })) << "the later fill over the stroke";
    EXPECT_EQ(pixel(img, 85, 55), (Rgb { 255, 255, 255 })) << "inside the closed triangle";
    EXPECT_EQ(pixel(img, 65, 75), (Rgb { 0, 0, 255 })) << "outside it";
    // The drawing lies below the box the clip holds: the box is drawn last.
    EXPECT_EQ(pixel(img, 15, 25), (Rgb { 255, 0, 0 }));
}

TEST(DrawingApi, DrawingLiesBelowTheClipsChildrenAndClearRemovesIt)
{
    Script s;
    // Inside the box's sprite: a white square behind the red box's corner.
    s.call("box", "beginFill", { 16777215.0 }).rect("box", 10, 5, 30, 30).call("box", "endFill");
    ScriptPlayer p(box_movie(s), 100, 100);
    EXPECT_EQ(pixel(p.render(), 25, 27), (Rgb { 255, 0, 0 })) << "the box's own shape stays on top";
    EXPECT_EQ(pixel(p.render(), 35, 40), (Rgb { 255, 255, 255 }));

    Script c;
    c.call("box", "beginFill", { 16777215.0 }).rect("box", 10, 5, 30, 30).call("box", "endFill");
    c.call("box", "clear");
    c.trace("box", "_height");
    ScriptPlayer q(box_movie(c), 100, 100);
    EXPECT_EQ(pixel(q.render(), 35, 40), (Rgb { 0, 0, 255 }));
    EXPECT_EQ(q.host.traced, "10\n");
}

TEST(DrawingApi, GradientFillsFollowTheirBox)
{
    Script s;
    s.call("_root", "createEmptyMovieClip", { "g", 5.0 });
    // m = {matrixType: "box", x: 0, y: 0, w: 100, h: 100, r: 0}
    s.a.push({ "m", "matrixType", "box", "x", 0.0, "y", 0.0, "w", 100.0, "h", 100.0, "r", 0.0, 6.0 })
        .op(ActionCode::InitObject)
        .op(ActionCode::SetVariable);
    // beginGradientFill("linear", [red, blue], [100, 100], [0, 255], m)
    s.a.push({ "m" }).op(ActionCode::GetVariable);
    s.a.push({ 255.0, 0.0, 2.0 }).op(ActionCode::InitArray);
    s.a.push({ 100.0, 100.0, 2.0 }).op(ActionCode::InitArray);
    s.a.push({ 255.0, 16711680.0, 2.0 }).op(ActionCode::InitArray);
    s.a.push({ "linear", 5.0, "g" }).op(ActionCode::GetVariable).push({ "beginGradientFill" }).op(
        ActionCode::CallMethod);
    s.a.op(ActionCode::Pop);
    s.rect("g", 0, 0, 100, 100).call("g", "endFill");
    ScriptPlayer p(box_movie(s), 100, 100);
    const Rgb left = pixel(p.render(), 2, 90), right = pixel(p.render(), 97, 90), mid = pixel(p.render(), 50, 90);
    EXPECT_GT(left.r, 240);
    EXPECT_LT(left.b, 15);
    EXPECT_GT(right.b, 240);
    EXPECT_LT(right.r, 15);
    EXPECT_NEAR(mid.r, 128, 12);
    EXPECT_NEAR(mid.b, 128, 12);
}

TEST(DrawingApi, HostileValuesStayQuiet)
{
    Script s;
    const double huge = 1e308;
    s.call("_root", "createEmptyMovieClip", { "d", 5.0 });
    s.call("d", "lineStyle", { huge, -1.0, huge, true, "none", "square", "miter", huge });
    s.call("d", "moveTo", { -huge, huge }).call("d", "curveTo", { huge, -huge, huge, huge });
    s.call("d", "beginGradientFill", { "radial", 1.0, 2.0, 3.0, 4.0 }); // no arrays: no fill
    s.call("d", "lineTo", { 10.0, 10.0 }).call("d", "endFill");
    s.set("box", "_xscale", huge * 10).set("box", "_rotation", -huge * 10).set("box", "_width", huge);
    s.set("box", "_height", -5.0);
    s.trace("box", "_rotation").trace("box", "_height");
    // A clip does not mask itself.
    s.call("box", "setMask", { "box" });
    ScriptPlayer p(box_movie(s), 100, 100);
    p.render();
    EXPECT_EQ(p.host.traced, "0\n0\n");
}

TEST(ClipGeometry, TextFieldsKeepWholeTwipsCutTowardZero)
{
    // A clip keeps the position as set; a text field drops the part of a twip.
    Script s;
    s.call("_root", "createTextField", { "t", 5.0, 0.0, 0.0, 50.0, 20.0 });
    s.set("t", "_x", 3.94).set("t", "_y", -3.94).trace("t", "_x").trace("t", "_y");
    s.set("box", "_x", 3.94).trace("box", "_x");
    EXPECT_EQ(run(s), "3.9\n-3.9\n3.94\n");
}

TEST(ClipGeometry, AZeroScaledClipsMouseIsThePointerOverTwenty)
{
    // Nothing inverts a matrix scaled to nothing: the pointer's pixels are
    // taken for twips, wherever the clip stands.
    Script s;
    s.set("box", "_xscale", 0.0).set("box", "_yscale", 0.0);
    fmt::SwfBuilder b(8, 100, 100, 10);
    const uint16_t sprite = define_red_box_sprite(b, 20, 10);
    place_named(b, 1, sprite, 10, 20, "box");
    b.do_action(s.bytes()).show_frame();
    b.do_action(Script().trace("box", "_xmouse").trace("box", "_ymouse").bytes()).show_frame();
    ScriptPlayer p(b.build(), 100, 100);
    p.player.mouse_move(40, 30);
    p.next_frame();
    EXPECT_EQ(p.host.traced, "2\n1.5\n");
}

// ---- Clip properties besides geometry ----

TEST(ClipProperties, AssignedValuesConvertByTheMoviesVersion)
{
    struct Case {
        const char* what;
        int version;
        const char* member;
        fmt::PushArg first, second; // set in turn, then traced
        const char* traced;
    };
    const Case cases[] = {
        // _visible takes a number: "false" is NaN and leaves it as it was.
        { "visible NaN", 8, "_visible", false, "false", "false\n" },
        { "visible string number", 8, "_visible", false, "2", "true\n" },
        { "visible zero string", 8, "_visible", true, "0", "false\n" },
        { "visible NaN after true", 8, "_visible", true, "x", "true\n" },
        // Before SWF 7 undefined and null change nothing; later undefined is NaN.
        { "x undefined swf6", 6, "_x", 5.0, fmt::PushArg::undefined(), "5\n" },
        { "x null swf6", 6, "_x", 5.0, fmt::PushArg::null(), "5\n" },
        { "alpha undefined swf6", 6, "_alpha", 25.0, fmt::PushArg::undefined(), "25\n" },
        { "visible null swf6", 6, "_visible", false, fmt::PushArg::null(), "false\n" },
        { "x undefined swf8", 8, "_x", 5.0, fmt::PushArg::undefined(), "5\n" },
    };
    for (const Case& c : cases) {
        Script s;
        s.set("box", c.member, c.first).set("box", c.member, c.second).trace("box", c.member);
        EXPECT_EQ(run_version(s, c.version), c.traced) << c.what;
    }
}

TEST(ClipProperties, LockRootMakesAClipTheRootOfWhatIsUnderIt)
{
    Script s;
    s.call("_root", "createEmptyMovieClip", { "a", 1.0 });
    s.call("a", "createEmptyMovieClip", { "b", 1.0 });
    s.trace("a.b", "_root");
    s.set("a", "_lockroot", true);
    // As a member and as a name read by code acting on the clip.
    s.trace("a.b", "_root").trace("a", "_root");
    s.a.set_target("a.b").push({ "_root" }).op(ActionCode::GetVariable).op(ActionCode::Trace).set_target("");
    s.trace("box", "_root");
    EXPECT_EQ(run(s), "_level0\n_level0.a\n_level0.a\n_level0.a\n_level0\n");
}

TEST(Masks, SetMaskShowsTheClipThroughTheMaskOnly)
{
    Script s;
    s.call("_root", "createEmptyMovieClip", { "m", 5.0 });
    s.call("m", "beginFill", { 0.0 }).rect("m", 0, 0, 15, 100).call("m", "endFill");
    s.call_with_var("box", "setMask", "m");
    ScriptPlayer p(box_movie(s), 100, 100);
    EXPECT_EQ(pixel(p.render(), 12, 25), (Rgb { 255, 0, 0 })) << "inside the mask";
    EXPECT_EQ(pixel(p.render(), 25, 25), (Rgb { 0, 0, 255 })) << "outside it";
    EXPECT_EQ(pixel(p.render(), 5, 60), (Rgb { 0, 0, 255 })) << "the mask itself is not drawn";

    Script off;
    off.call("_root", "createEmptyMovieClip", { "m", 5.0 });
    off.call("m", "beginFill", { 0.0 }).rect("m", 0, 0, 15, 100).call("m", "endFill");
    off.call_with_var("box", "setMask", "m").call("box", "setMask", { fmt::PushArg::null() });
    ScriptPlayer q(box_movie(off), 100, 100);
    EXPECT_EQ(pixel(q.render(), 25, 25), (Rgb { 255, 0, 0 })) << "no mask any more";
    EXPECT_EQ(pixel(q.render(), 5, 60), (Rgb { 0, 0, 0 })) << "the former mask draws again";
}

} // namespace
} // namespace zorvane::test
