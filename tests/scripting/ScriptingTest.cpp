// Frame scripts running in the player: what they trace, clip properties they
// set showing up in the picture, timeline control from scripts, scripts on a
// sprite's own timeline, timers on the host clock and fscommand("quit").
#include "tests/scripting/ScriptFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zorvane::test {
namespace {

// Assembles action scripts into small movies held in memory, plays them and compares the traced
// text, the playhead and drawn pixels with fixed expectations. An Asm collects actions that work
// on one stack, assemble() turns them into bytes, and a SwfBuilder sets those among placements and
// frames in playing order. Constructing a ScriptPlayer already runs frame 1, so checks made before
// the first next_frame() see the state at load. The helpers that emit method calls leave one
// result on the stack, which the script has to trace, use or pop. One test looks at placement
// refusals in the timeline's own log instead of at scripts.
TEST(FrameScripts, SetPropertiesMoveWhatIsDrawn)
{
    struct Case {
        const char* what;
        std::vector<fmt::PushArg> set; // target, property index, value
        Rgb at_5_5, at_25_5;
    };
    const Rgb red { 255, 0, 0 }, blue { 0, 0, 255 };
    // The box is 10 pixels square at the origin on blue. With _x = 20 it covers 20 to 30, so x = 5
    // turns blue and x = 25 red; at 300 percent it covers 0 to 30 and both points are red.
    const Case cases[] = {
        { "_x = 20", { "box", 0.0, 20.0 }, blue, red },
        { "_visible = false", { "box", 7.0, 0.0 }, blue, blue },
        { "_xscale = 300", { "box", 2.0, 300.0 }, red, red },
        { "a missing target", { "nobox", 0.0, 20.0 }, red, blue },
    };
    for (const Case& c : cases) {
        Asm a;
        // The trace shows that the script ran. Without it, the case with the missing target would
        // look the same as a script that never started, since its picture is unchanged.
        a.push({ "moving" }).op(ActionCode::Trace);
        // SetProperty takes the value from the top of the stack, then the index, then the target,
        // so the vector lists them in the opposite order.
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
    // GetVariable swaps the name "box" for the clip itself, and SetMember then finds value, member
    // name and object from the top down.
    a.push({ "box" }).op(ActionCode::GetVariable).push({ "_x", 12.5 }).op(ActionCode::SetMember);
    a.push({ "box" }).op(ActionCode::GetVariable).push({ "_rotation", 90.0 }).op(ActionCode::SetMember);
    for (const char* prop : { "_x", "_rotation", "_name", "_target", "_currentframe", "_totalframes" })
        a.push({ "box" }).op(ActionCode::GetVariable).push({ prop }).op(ActionCode::GetMember).op(ActionCode::Trace);
    ScriptPlayer p(box_movie(assemble(a)));
    // A position of 12.5 pixels is 250 twips, a whole number, so it reads back exactly. The later
    // rotation must leave it alone. The last two lines are the current and total frames of a
    // sprite with one frame.
    EXPECT_EQ(p.host.traced, "12.5\n90\nbox\n/box\n1\n1\n");

    // The size follows the scale; the main timeline measures what it holds.
    Asm sized;
    sized.push({ "box" }).op(ActionCode::GetVariable).push({ "_xscale", 250.0 }).op(ActionCode::SetMember);
    // Moving the box separates size from position: it now spans 5 to 30, and _root has to report a
    // width of 25, not the 30 it would give if measured from its origin.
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
    // `first` gets a block of its own ahead of the trace, so a goto or stop in it still lets "f1"
    // come out. That is why the expectations below start with f1.
    b.do_action(first).do_action(trace_of("f1")).show_frame();
    b.do_action(trace_of("f2")).show_frame();
    // A label belongs to the frame that the next show_frame() closes, so it has to be added after
    // frame 2 is closed.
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
    // GotoFrame counts from 0 while current_frame() counts from 1, so 2 here means the third
    // frame.
    stop_at_3.goto_frame(2).op(ActionCode::Stop);
    Asm play_label;
    play_label.goto_label("last").op(ActionCode::Play);
    Asm stop_here;
    stop_here.op(ActionCode::Stop);
    Asm next;
    next.op(ActionCode::NextFrame);
    // _root.gotoAndStop(frame)
    auto root_goto_stop = [](fmt::PushArg frame) {
        Asm a;
        // From the top, CallMethod reads the method name, the object, the argument count and then
        // the arguments. The frame therefore goes in first, followed by the count 1. The Pop
        // afterwards drops the result nobody uses.
        a.push({ frame, 1.0, "_root" }).op(ActionCode::GetVariable).push({ "gotoAndStop" });
        a.op(ActionCode::CallMethod).op(ActionCode::Pop);
        return assemble(a);
    };
    Asm past_end;
    past_end.goto_frame(98);
    Asm at_last;
    // Both actions stand in one block, so NextFrame starts from frame 3, where the goto has just
    // put the playhead, and finds no frame to move to.
    at_last.goto_frame(2).op(ActionCode::NextFrame);
    const Case cases[] = {
        // The frame gone to runs its scripts after the block that went there.
        { "gotoAndStop(3)", assemble(stop_at_3), 3, false, "f1\nf3\n" },
        // Playing on from the last frame loops to frame 1, whose script goes again.
        { "gotoAndPlay(\"last\")", assemble(play_label), 3, true, "f1\nf3\nf1\nf3\nf1\nf3\n" },
        { "stop()", assemble(stop_here), 1, false, "f1\n" },
        { "nextFrame()", assemble(next), 2, false, "f1\nf2\n" },
        // A frame before the first is no goto: the movie plays on.
        { "gotoAndStop(0)", root_goto_stop(0.0), 1, true, "f1\nf2\nf3\n" },
        { "gotoAndStop(-3)", root_goto_stop(-3.0), 1, true, "f1\nf2\nf3\n" },
        // One past the last lands on the last, stopped, without its script.
        { "gotoAndStop(99)", root_goto_stop(99.0), 3, false, "f1\n" },
        { "GotoFrame 99", assemble(past_end), 3, false, "f1\n" },
        { "nextFrame() on the last frame", assemble(at_last), 3, false, "f1\nf3\n" },
        // A path before the colon names the clip, as in GotoFrame2.
        { "gotoAndStop(\"/:3\")", root_goto_stop("/:3"), 3, false, "f1\nf3\n" },
        { "gotoAndStop(\"_root:last\")", root_goto_stop("_root:last"), 3, false, "f1\nf3\n" },
        { "gotoAndStop(\"nowhere:2\")", root_goto_stop("nowhere:2"), 1, true, "f1\nf2\nf3\n" },
    };
    for (const Case& c : cases) {
        ScriptPlayer p(three_frames(c.script));
        // These checks come before any tick, so they show that a goto in frame 1 has taken effect
        // by the end of loading. The two ticks that follow tell a stopped movie, which adds no
        // text, from one that plays on.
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
    // This builder only collects the frames of a sprite. It is used for two movies, each of which
    // defines the sprite under an id of its own.
    fmt::SwfBuilder inner;
    for (const char* f : { "s1 ", "s2 " }) {
        Asm a;
        // GetProperty uses up the index 13 and the target above `f` and leaves the name there, so
        // Add2 joins the two in reading order: "s1 " and "kid" give "s1 kid".
        a.push({ f, "", 13.0 }).op(ActionCode::GetProperty).op(ActionCode::Add2).op(ActionCode::Trace);
        inner.do_action(assemble(a)).show_frame();
    }
    const uint16_t sprite = b.define_sprite(inner);
    fmt::PlaceObject po;
    po.depth = 1;
    po.character_id = sprite;
    po.name = "kid";
    b.place(po);
    // The sprite is placed before this script in the frame, yet "root" has to be traced first: the
    // order comes from parent and child, not from the position of the tags.
    b.do_action(trace_of("root")).show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "root\ns1 kid\n");
    p.next_frame();
    p.next_frame();
    // The main timeline has a single frame and does not run its script again, while the sprite
    // keeps looping over its two frames by itself.
    EXPECT_EQ(p.host.traced, "root\ns1 kid\ns2 kid\ns1 kid\n");

    // kid.stop() from the main timeline holds the sprite on its frame.
    fmt::SwfBuilder c(8, 20, 20, 10);
    const uint16_t sprite2 = c.define_sprite(inner);
    po.character_id = sprite2;
    c.place(po);
    Asm a;
    // The 0 is the argument count. The parent's script runs first, so the stop arrives before the
    // sprite's own frame script, which still runs once: stop() holds the playhead and does not
    // cancel the script of the frame it is on.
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
    // The init block is added after the frame's action on purpose. Tracing "init" first shows that
    // it does not depend on the order of the tags.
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
    // Both values wait on the stack while the function is built. At the call the stack holds "id",
    // 100, the function, 2 and the name, so the function is the first argument, and the returned
    // id is stored under "id".
    a.push({ "id", 100.0 });
    // With an empty name the function is left on the stack as a value. The actions up to bind(end)
    // form its body and do not run when the frame does.
    const auto end = a.define_function("", {});
    a.push({ "tick" }).op(ActionCode::Trace);
    // GetVariable uses up the upper "n" only. The lower one stays as the name that SetVariable
    // needs for the increased value.
    a.push({ "n", "n" }).op(ActionCode::GetVariable).op(ActionCode::Increment).op(ActionCode::SetVariable);
    const auto skip = a.new_label();
    // Not turns the test around: the branch skips the clearing while n is 1 or 2 and falls through
    // to it when n is 3.
    a.push({ "n" }).op(ActionCode::GetVariable).push({ 3.0 }).op(ActionCode::Equals2).op(ActionCode::Not).branch_if(skip);
    a.push({ "id" }).op(ActionCode::GetVariable).push({ 1.0, "clearInterval" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
    a.bind(skip);
    a.bind(end);
    a.push({ 2.0, "setInterval" }).op(ActionCode::CallFunction).op(ActionCode::SetVariable);
    fmt::SwfBuilder b(8, 20, 20, 10);
    b.do_action(assemble(a)).show_frame();
    ScriptPlayer p(b.build());
    // The first call waits for a full interval, so nothing is traced at load.
    EXPECT_EQ(p.host.traced, "");
    // Six frames at 10 fps make 600 ms, twice what three ticks of 100 ms need. An interval that
    // was not cleared would show up as extra ticks.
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
    // The address is joined while the script runs, so the command has to be recognised from the
    // value on the stack and not just from text stored in the action.
    by_url2.push({ "FSCommand:", "quit" }).op(ActionCode::Add2).push({ "" }).get_url2(0);
    const Case cases[] = { { "GetURL", assemble(by_url) }, { "GetURL2", assemble(by_url2) } };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 20, 20, 10);
        b.do_action(trace_of("one")).show_frame();
        // The quit and "two" are separate blocks of one frame, so the quit has to drop the blocks
        // still waiting in that frame as well as the later frames.
        b.do_action(c.quit).do_action(trace_of("two")).show_frame();
        b.do_action(trace_of("three")).show_frame();
        ScriptPlayer p(b.build());
        EXPECT_FALSE(p.player.quit_requested()) << c.what;
        // The first tick reaches frame 2 and quits. The other three would go on to frame 3 and
        // loop if the movie were still running.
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
    // Arguments are read from the top of the stack, first one first, so they are pushed in
    // reverse. For ("e", 5) the stack gets 5, "e", 2; the count is computed before push_back adds
    // its own entry.
    std::reverse(args.begin(), args.end());
    args.push_back(double(args.size()));
    a.push(args);
    a.push({ target }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod);
}

// Leaves the stack as it found it, because Trace uses up the value, so no Pop is needed after it.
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
    // attachMovie looks a sprite up by its exported name, whereas the placement below uses the id.
    // Both lead to the same sprite.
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
    // At this point the scripts' clips sit at depths 5, 10 and 3, so the next free depth above
    // them is 11.
    call_method(a, "_root", "getNextHighestDepth", {});
    a.op(ActionCode::Trace);
    // The timeline's box can't be removed; the attached one can.
    call_method(a, "box", "removeMovieClip", {});
    a.op(ActionCode::Pop);
    call_method(a, "att", "removeMovieClip", {});
    a.op(ActionCode::Pop);
    // Once the clip is gone its name finds nothing, so typeof gives "undefined". Had the removal
    // failed, it would give "movieclip".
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
    // The sample points follow from the positions: the box covers x from 0 to 10, the duplicate 15
    // to 25, and the attached clip would have covered 30 to 40.
    EXPECT_EQ(pixel(s, 5, 5), (Rgb { 255, 0, 0 })) << "the timeline's box stays";
    EXPECT_EQ(pixel(s, 17, 5), (Rgb { 255, 0, 0 })) << "the duplicate, moved";
    EXPECT_EQ(pixel(s, 32, 5), (Rgb { 0, 0, 255 })) << "the attached clip, removed";
    // The main timeline's next frame keeps what scripts made.
    p.next_frame();
    EXPECT_EQ(pixel(p.render(), 17, 5), (Rgb { 255, 0, 0 }));
}

TEST(ScriptedClips, ARewindClearsTheTimelinesDepthsAndLeavesTheScriptsOnes)
{
    // Frame 1 places "kid" at depth 1; the first time its script makes
    // clips at depth -100 and 5, the second time it reports. Frame 2 swaps
    // kid to depth 7, out of the timeline's reach.
    fmt::SwfBuilder b(8, 20, 20, 10);
    fmt::SwfBuilder inner;
    inner.show_frame();
    fmt::PlaceObject po;
    po.depth = 1;
    po.character_id = b.define_sprite(inner);
    po.name = "kid";
    b.place(po);
    Asm a;
    const auto first = a.new_label(), end = a.new_label();
    // `done` is unset on the first pass, so Not gives true and the script jumps to the part that
    // makes the clips. On the second pass it falls through to the report.
    a.push({ "done" }).op(ActionCode::GetVariable).op(ActionCode::Not).branch_if(first);
    a.push({ "neg" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "pos" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    // Scripts see a timeline depth lowered by 16384, so the placement at depth 1 is found at
    // -16383. Depth 7 is where the swapped clip should still be.
    for (double depth : { 7.0, -16383.0 }) {
        // This 0 is the argument count for getDepth. It has to lie under the clip that
        // getInstanceAtDepth returns, so it is pushed before that call.
        a.push({ 0.0 });
        call_method(a, "_root", "getInstanceAtDepth", { depth });
        a.push({ "getDepth" }).op(ActionCode::CallMethod).op(ActionCode::Trace);
        call_method(a, "_root", "getInstanceAtDepth", { depth });
        a.op(ActionCode::Trace);
    }
    a.op(ActionCode::Stop).jump(end);
    a.bind(first);
    a.push({ "done", 1.0 }).op(ActionCode::SetVariable);
    // -100 lies in the negative range that belongs to the timeline, so the rewind clears this
    // clip, while "pos" at 5 survives it.
    call_method(a, "_root", "createEmptyMovieClip", { "neg", -100.0 });
    a.op(ActionCode::Pop);
    call_method(a, "_root", "createEmptyMovieClip", { "pos", 5.0 });
    a.op(ActionCode::Pop);
    a.bind(end);
    b.do_action(assemble(a)).show_frame();
    Asm swap;
    call_method(swap, "kid", "swapDepths", { 7.0 });
    swap.op(ActionCode::Pop);
    b.do_action(assemble(swap)).show_frame();
    ScriptPlayer p(b.build());
    // The first tick runs the swap on frame 2, and the second loops back to frame 1 and prints the
    // report.
    p.next_frame();
    p.next_frame();
    // The swapped kid stays where the script put it; the replay places a new one.
    EXPECT_EQ(p.host.traced, "undefined\n_level0.pos\n7\n_level0.kid\n-16383\n_level0.kid\n");
}

TEST(ScriptedClips, AttachMovieInALoadedMovieUsesThatMoviesLibrary)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zv-clips-XXXXXX").string();
    // mkdtemp writes the real name over the X characters of `pattern`, so the string must be
    // writable and `dir` may be taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    auto write = [&](const char* name, const fmt::Bytes& bytes) {
        // The stream closes when the lambda returns, so the file is complete before a player opens
        // it.
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // Each movie exports a sprite of its own: "Kid" in the child, "Top" in
    // the main movie. Both try both names.
    auto attach_both = [](Asm& a, const char* target) {
        for (const char* name : { "Kid", "Top" }) {
            // Each name gets its own depth, 1 or 2, so that a second successful attach could not
            // push out the first. The type of the result tells a clip from a failed lookup.
            call_method(a, target, "attachMovie", { name, std::string("a") + name, name[0] == 'K' ? 1.0 : 2.0 });
            a.op(ActionCode::TypeOf).op(ActionCode::Trace);
        }
    };
    fmt::SwfBuilder child(8, 20, 20, 10);
    child.add(fmt::ExportAssets { { { define_red_box_sprite(child, 5, 5), "Kid" } } });
    Asm c;
    attach_both(c, "this");
    child.do_action(assemble(c)).show_frame();
    write("child.swf", child.build());

    fmt::SwfBuilder b(8, 20, 20, 10);
    b.add(fmt::ExportAssets { { { define_red_box_sprite(b, 5, 5), "Top" } } });
    Asm a;
    call_method(a, "_root", "createEmptyMovieClip", { "holder", 10.0 });
    a.op(ActionCode::Pop);
    call_method(a, "holder", "loadMovie", { "child.swf" });
    a.op(ActionCode::Pop);
    // In _root "Kid" has to fail and "Top" to succeed. The child traces the reverse, which shows
    // that neither movie looks into the other's exports.
    attach_both(a, "_root");
    a.op(ActionCode::Stop);
    b.do_action(assemble(a)).show_frame();
    const fmt::Bytes movie = b.build();
    write("main.swf", movie);
    {
        // The inner block ends the player before the directory with its files is removed, and the
        // host, declared first, outlives the player that refers to it.
        ScriptHostRecorder host;
        engine::player::Player player(host);
        // The path goes along with the bytes because the script loads "child.swf" by a relative
        // name, which has to be found in the temporary directory.
        ASSERT_TRUE(player.load_bytes(movie, (dir / "main.swf").string()).ok());
        for (int i = 0; i < 3; ++i) {
            // The host clock moves before the player advances, by the same amount, so both agree
            // on the time within a tick.
            host.now += player.frame_interval_ms();
            player.advance(player.frame_interval_ms());
        }
        // The main movie's frame first, then the child's.
        EXPECT_EQ(host.traced, "undefined\nmovieclip\nmovieclip\nundefined\n");
    }
    std::error_code ec;
    // With an error code remove_all does not throw, so leftovers in the directory cannot fail the
    // test.
    fs::remove_all(dir, ec);
}

TEST(StageObject, DisplayStateTakesTwoWordsAndTellsTheListeners)
{
    // l = {}; l.onFullScreen = function (full) { trace("full " + full); };
    // Stage.addListener(l); then each value is set and read back.
    Asm a;
    a.push({ "l", 0.0 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    // The object and the member name stay on the stack under the function, ready for the SetMember
    // after its body.
    a.push({ "l" }).op(ActionCode::GetVariable).push({ "onFullScreen" });
    const auto end = a.define_function("", { "full" });
    a.push({ "full " }).push({ "full" }).op(ActionCode::GetVariable).op(ActionCode::Add2).op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    a.push({ "l" }).op(ActionCode::GetVariable);
    a.push({ 1.0, "Stage" }).op(ActionCode::GetVariable).push({ "addListener" }).op(ActionCode::CallMethod);
    a.op(ActionCode::Pop);
    // Works on `a` by reference: a call appends a read to the script being built, so the order of
    // these calls is the order in the trace.
    auto read = [&] {
        a.push({ "Stage" }).op(ActionCode::GetVariable).push({ "displayState" }).op(ActionCode::GetMember);
        a.op(ActionCode::Trace);
    };
    read();
    // "bogus" changes nothing, and case does not matter. The listener is told about real changes
    // only: "FULLSCREEN" gives "full true", while "fullScreen" after it gives no call. The call
    // happens during the assignment, so its line comes before the value read back.
    for (const char* v : { "bogus", "FULLSCREEN", "fullScreen", "Normal", "" }) {
        a.push({ "Stage" }).op(ActionCode::GetVariable).push({ "displayState", v }).op(ActionCode::SetMember);
        read();
    }
    ScriptPlayer p(box_movie(assemble(a)));
    EXPECT_EQ(p.host.traced, "normal\nnormal\nfull true\nfullScreen\nfullScreen\nfull false\nnormal\nnormal\n");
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
    // The handler is set in the first block of frame 1, yet it is not called at load; its first
    // call comes with the next tick.
    b.do_action(assemble(a)).do_action(trace_of("frame")).show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "frame\nload\n") << "load comes after the frame's scripts";
    p.next_frame();
    p.next_frame();
    // Clips go newest first, the main timeline last.
    EXPECT_EQ(p.host.traced,
        "frame\nload\nkid enterFrame\nroot enterFrame\nkid enterFrame\nroot enterFrame\n");
}

TEST(TimelineLog, APlacementOntoATakenDepthIsRefusedAndLogged)
{
    fmt::SwfBuilder b(8, 20, 20, 10);
    const uint16_t red = b.define_rect(rect_px(0, 0, 5, 5), { 255, 0, 0, 255 });
    const uint16_t green = b.define_rect(rect_px(0, 0, 5, 5), { 0, 255, 0, 255 });
    // The second placement finds depth 1 taken by red and is dropped with a warning. Depth 2 is
    // free and takes green.
    b.place(1, red).place(1, green).place(2, green).show_frame();
    // A move onto a taken depth is no refusal.
    fmt::PlaceObject move;
    move.version = 2;
    move.depth = 2;
    // With the move flag and a character id, the placement replaces what stands at the depth, so
    // green becomes red. The plain placement after it is refused again.
    move.move = true;
    move.character_id = red;
    b.place(move).place(2, green).show_frame();
    LoadedMovie m(b.build());
    EXPECT_EQ(m.at(1)->character_id, red) << "the first placement stays";
    EXPECT_EQ(m.playback->log(), std::vector<std::string> { "Warning: Failed to place object at depth 1." });
    // Emptying the log lets the next check see just the warnings of the second frame.
    m.playback->log().clear();
    m.playback->tick(false);
    EXPECT_EQ(m.at(2)->character_id, red);
    EXPECT_EQ(m.playback->log(), std::vector<std::string> { "Warning: Failed to place object at depth 2." });
}

TEST(ClipEvents, ThePlacementsEventSummaryGatesItsRecords)
{
    // Three clips with the same records (load; enterFrame), whose summaries
    // name both events, only load, or none.
    fmt::SwfBuilder b(8, 20, 20, 10);
    fmt::SwfBuilder inner;
    inner.show_frame();
    const uint16_t sprite = b.define_sprite(inner);
    // The clips carry equal records, so any difference in the trace comes from these masks alone.
    const std::uint32_t summaries[] = { fmt::kClipEventLoad | fmt::kClipEventEnterFrame, fmt::kClipEventLoad, 0 };
    for (std::uint16_t i = 0; i < 3; ++i) {
        fmt::PlaceObject po;
        // Depths start at 1. The sum is an int, hence the cast back to the 16-bit depth.
        po.depth = std::uint16_t(i + 1);
        po.character_id = sprite;
        po.name = "c" + std::to_string(i + 1);
        fmt::ClipActions actions;
        actions.all_events = summaries[i];
        // The traced text is taken from po.name, so the name has to be set before the records are
        // built.
        actions.records.push_back({ fmt::kClipEventLoad, 0, trace_of(*po.name + " load") });
        actions.records.push_back({ fmt::kClipEventEnterFrame, 0, trace_of(*po.name + " enterFrame") });
        po.clip_actions = actions;
        b.place(po);
    }
    b.show_frame();
    ScriptPlayer p(b.build());
    p.next_frame();
    // c1 runs both records and c2 its load alone. c3 stays silent although it holds both, because
    // its mask is 0.
    EXPECT_EQ(p.host.traced, "c1 load\nc2 load\nc1 enterFrame\n");
}

} // namespace
} // namespace zorvane::test
