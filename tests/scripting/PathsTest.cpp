// Names and paths through the player: target paths in their three
// syntaxes, variables reached through the scope chain and with(),
// tell-targets that name nothing, clips that leave while code still refers
// to them, and what SWF 5 makes of buttons.
#include "tests/scripting/ScriptFixture.h"

namespace zorvane::test {
namespace {

// A sprite placing `child` (0: nothing) as `name` at depth 1, with an
// optional frame script before it.
std::uint16_t sprite_with(fmt::SwfBuilder& b, std::uint16_t child, const std::string& name,
    const fmt::Bytes& script = {})
{
    fmt::SwfBuilder inner;
    if (!script.empty()) inner.do_action(script);
    if (child != 0) {
        fmt::PlaceObject po;
        po.depth = 1;
        po.character_id = child;
        po.name = name;
        inner.place(po);
    }
    inner.show_frame();
    return b.define_sprite(inner);
}

// The main timeline holds clip a, which holds b, which holds c; then the
// frame script runs. Variables: the main timeline's `a` (shadowing the
// clip's name), b's `b2` and c's `v`.
fmt::Bytes nested_clips_movie(const fmt::Bytes& script, std::uint8_t version = 8)
{
    fmt::SwfBuilder b(version, 40, 20, 10);
    const std::uint16_t c = sprite_with(b, 0, "");
    const std::uint16_t bb = sprite_with(b, c, "c");
    const std::uint16_t a = sprite_with(b, bb, "b");
    place_named(b, 1, a, 0, 0, "a");
    b.do_action(script);
    b.show_frame();
    return b.build();
}

void set_variables(Asm& a)
{
    a.push({ "a", "shadow" }).op(ActionCode::SetVariable);
    a.push({ "/a/b/c:v", "cv" }).op(ActionCode::SetVariable);
    a.push({ "/a/b:b2", "b's" }).op(ActionCode::SetVariable);
}

TEST(TargetPaths, TellTargetFindsTheClipEachSyntaxNames)
{
    struct Case {
        const char* path;
        const char* name; // _name inside tellTarget(path); "undefined" for none
    };
    const Case cases[] = {
        { "a", "a" }, // the child comes before the variable of its name
        { "a.b", "b" },
        { "a:b:c", "c" },
        { "a/b:c", "c" },
        { "/a/b", "b" },
        { "a.b/c", "c" },
        { "a/b.c", "undefined" }, // after a '/', a '.' is part of the name
        { "/a.b", "undefined" },
        { "a/b/", "b" },
        { "a:b:c:", "c" },
        { "a:b:c::", "undefined" }, // a second ':' at the end is an empty name
        { "::a.:::b", "b" }, // empty names between separators are skipped
        { "a/b/c/..", "b" },
        { "a/b/c/../../b:c", "c" },
        { "a:b:_parent", "a" },
        { "a...b", "undefined" },
        { "a.", "a" }, // one separator may end a path
        { "a/:", "undefined" }, // two may not
        { "a//b", "undefined" }, // a '/' follows a name
        { "a:/b", "undefined" },
        { "..:a", "undefined" }, // the main timeline has no parent
        { "a/b/..:b.c", "undefined" }, // after "..", too, a '.' is part of a name
        { ":", "undefined" },
        { "this.a", "undefined" }, // `this` is a variable, not a target name
        { "nothing", "undefined" },
    };
    for (const Case& c : cases) {
        // In a function, where a target that names nothing leaves no clip.
        Asm a;
        set_variables(a);
        const Asm::Label end = a.define_function("f", {});
        a.push({ c.path }).op(ActionCode::SetTarget2);
        a.push({ "", 13 }).op(ActionCode::GetProperty).op(ActionCode::Trace);
        a.set_target("");
        a.bind(end);
        a.push({ 0, "f" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
        ScriptPlayer p(nested_clips_movie(assemble(a)));
        EXPECT_EQ(p.host.traced, std::string(c.name) + "\n") << c.path;
    }
}

TEST(TargetPaths, VariablePathsSplitAtTheLastColonOrDot)
{
    struct Case {
        const char* path;
        const char* value;
    };
    const Case cases[] = {
        { "a/b/c:v", "cv" },
        { "a.b.c.v", "cv" },
        { "a:b.c:v", "cv" },
        { "a:b:c::v", "cv" }, // the target "a:b:c:" ends in one ':'
        { "a:b:c:::v", "undefined" },
        { "a/b.c:v", "undefined" },
        { "a/b/c/.v", "cv" },
        { "a", "shadow" }, // a plain name is the variable
        { "a/b", "_level0.a.b" }, // slashes alone: the clip, without a variable of that name
        { "a.b.c.missing", "undefined" },
        { ":a", "undefined" }, // no target before the name
        { "a/b/..:b2", "undefined" }, // a has no b2
        { "a/b/c/..:b2", "b's" },
    };
    for (const Case& c : cases) {
        Asm a;
        set_variables(a);
        a.push({ c.path }).op(ActionCode::GetVariable).op(ActionCode::Trace);
        ScriptPlayer p(nested_clips_movie(assemble(a)));
        EXPECT_EQ(p.host.traced, std::string(c.value) + "\n") << c.path;
    }
}

TEST(TargetPaths, ANameWithSlashesAloneIsAVariableWhenWritten)
{
    Asm a;
    a.push({ "a/b", "plain" }).op(ActionCode::SetVariable);
    a.push({ "a/b" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "this" }).op(ActionCode::GetVariable).push({ "a/b" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    a.push({ "a/b:x", 1 }).op(ActionCode::SetVariable);
    a.push({ "/a/b:x" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    ScriptPlayer p(nested_clips_movie(assemble(a)));
    EXPECT_EQ(p.host.traced, "plain\nplain\n1\n");
}

TEST(ScopeChain, ADottedPathTriesEachObjectOfTheChain)
{
    // The timeline's o.b has no c; _global's o.b.c has: a read of o.b.c
    // finds _global's, a write of o.b.c.d too (the timeline's o.b.c leads
    // nowhere), and a write of o.b.x goes to the first o.b.
    Asm a;
    a.push({ "_global" }).op(ActionCode::GetVariable);
    a.push({ "o", "b", "c", "g", 1 }).op(ActionCode::InitObject).push({ 1 }).op(ActionCode::InitObject);
    a.op(ActionCode::SetMember);
    a.push({ "o", "b", 0 }).op(ActionCode::InitObject).push({ 1 }).op(ActionCode::InitObject);
    a.op(ActionCode::SetVariable);
    a.push({ "o.b.c" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "o.b.x", "x" }).op(ActionCode::SetVariable);
    a.push({ "this" }).op(ActionCode::GetVariable).push({ "o" }).op(ActionCode::GetMember);
    a.push({ "b" }).op(ActionCode::GetMember).push({ "x" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    ScriptPlayer p(nested_clips_movie(assemble(a)));
    EXPECT_EQ(p.host.traced, "g\nx\n");
}

TEST(ScopeChain, DefineLocalInWithKeepsWhatTheObjectOwns)
{
    // with (o) { var own = 10; var inherited = 10; var fresh = 10; }: o keeps
    // its own name; the others go to the timeline. DefineLocal2 leaves a
    // name that is there (even on a prototype) as it is.
    Asm a;
    auto trace_var = [&](const char* name) { a.push({ name }).op(ActionCode::GetVariable).op(ActionCode::Trace); };
    a.push({ "p", "inherited", 20, 1 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    a.push({ "o", "own", 20, 1 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    a.push({ "o" }).op(ActionCode::GetVariable).push({ "__proto__", "p" }).op(ActionCode::GetVariable);
    a.op(ActionCode::SetMember);
    a.push({ "o" }).op(ActionCode::GetVariable);
    const Asm::Label end = a.with_block();
    for (const char* n : { "own", "inherited", "fresh" })
        a.push({ n, 10 }).op(ActionCode::DefineLocal);
    a.push({ "own" }).op(ActionCode::DefineLocal2);
    a.push({ "inherited" }).op(ActionCode::DefineLocal2);
    a.bind(end);
    trace_var("o.own");
    trace_var("o.inherited");
    trace_var("inherited");
    trace_var("fresh");
    a.push({ "o.fresh" }).op(ActionCode::GetVariable).op(ActionCode::TypeOf).op(ActionCode::Trace);
    ScriptPlayer p(nested_clips_movie(assemble(a)));
    EXPECT_EQ(p.host.traced, "10\n20\n10\n10\nundefined\n");
}

TEST(ScopeChain, PathsInDefineLocalAndDelete2)
{
    Asm a;
    a.push({ "/:x", "rooted" }).op(ActionCode::DefineLocal);
    a.push({ "_root" }).op(ActionCode::GetVariable).push({ "x" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    a.push({ "/:x" }).op(ActionCode::DefineLocal2); // there already: kept
    a.push({ "x" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "o", "c", "f", 1, 1 }).op(ActionCode::InitObject).push({ 1 }).op(ActionCode::InitObject);
    a.op(ActionCode::SetVariable);
    a.push({ "o:c.f" }).op(ActionCode::Delete2).op(ActionCode::Trace);
    a.push({ "o.c.f" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "o.c.f" }).op(ActionCode::Delete2).op(ActionCode::Trace);
    a.push({ "s", "text" }).op(ActionCode::SetVariable);
    a.push({ "s.length" }).op(ActionCode::Delete2).op(ActionCode::Trace);
    ScriptPlayer p(nested_clips_movie(assemble(a)));
    EXPECT_EQ(p.host.traced,
        "rooted\nrooted\ntrue\nundefined\nfalse\n"
        "Parameters of primitive types are no longer coerced into the required type - Object.\nfalse\n");
}

TEST(TellTarget, ATargetThatNamesNothingReadsFromTheRoot)
{
    // Reads reach the main timeline, new variables set go nowhere, and var
    // declares on the main timeline.
    Asm a;
    a.push({ "n", "root" }).op(ActionCode::SetVariable);
    a.set_target("nothing");
    a.push({ "n" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "set", 1 }).op(ActionCode::SetVariable);
    a.push({ "declared", 2 }).op(ActionCode::DefineLocal);
    a.push({ "set" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.set_target("");
    a.push({ "set" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "declared" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    ScriptPlayer p(nested_clips_movie(assemble(a)));
    EXPECT_EQ(p.host.traced, "root\nundefined\nundefined\n2\n");
}

TEST(TellTarget, UndefinedEndsTheTargetUpToSwf6)
{
    struct Case {
        std::uint8_t version;
        const char* traced;
    };
    const Case cases[] = { { 6, "a\n" }, { 7, "\n" } };
    for (const Case& c : cases) {
        // Code on clip a: tellTarget("b") { tellTarget(undefined) { trace(_name) } }
        Asm a;
        a.set_target("b");
        a.push({ fmt::PushArg::undefined() }).op(ActionCode::SetTarget2);
        a.push({ "", 13 }).op(ActionCode::GetProperty).op(ActionCode::Trace);
        a.set_target("");
        fmt::SwfBuilder b(c.version, 40, 20, 10);
        const std::uint16_t inner = sprite_with(b, 0, "");
        const std::uint16_t outer = sprite_with(b, inner, "b", assemble(a));
        place_named(b, 1, outer, 0, 0, "a");
        b.show_frame();
        ScriptPlayer p(b.build());
        EXPECT_EQ(p.host.traced, c.traced) << int(c.version);
    }
}

TEST(TellTarget, InAFunctionItTakesClipPropertiesAndNewVariablesFromSwf6)
{
    // function f() { tellTarget("a") { trace(_target); fresh = 1; } } f();
    // trace(a.fresh); trace(fresh);
    struct Case {
        std::uint8_t version;
        const char* traced;
    };
    const Case cases[] = { { 5, "/\nundefined\n1\n" }, { 6, "/a\n1\nundefined\n" }, { 8, "/a\n1\nundefined\n" } };
    for (const Case& c : cases) {
        Asm a;
        const Asm::Label end = a.define_function("f", {});
        a.set_target("a");
        a.push({ "_target" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
        a.push({ "fresh", 1 }).op(ActionCode::SetVariable);
        a.set_target("");
        a.bind(end);
        a.push({ 0, "f" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
        a.push({ "a.fresh" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
        a.push({ "fresh" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
        ScriptPlayer p(nested_clips_movie(assemble(a), c.version));
        EXPECT_EQ(p.host.traced, c.traced) << int(c.version);
    }
}

// obj.method(args...) with the result dropped; `args` in call order.
void call_method(Asm& a, const char* obj, const char* method, std::vector<fmt::PushArg> args)
{
    std::vector<fmt::PushArg> pushed(args.rbegin(), args.rend());
    pushed.push_back(static_cast<int>(args.size()));
    pushed.push_back(obj);
    a.push(pushed).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod).op(ActionCode::Pop);
}

TEST(RemovedClips, CodeOfARemovedTargetFallsBackToItsClipThenTheRoot)
{
    // Code on clip a: tellTarget("b") removes b; the code acts on a again
    // (its _target and its variables); once a is removed too, on the root.
    Asm a;
    auto trace_target = [&]() { a.push({ "", 11 }).op(ActionCode::GetProperty).op(ActionCode::Trace); };
    call_method(a, "this", "createEmptyMovieClip", { "b", 1 });
    a.push({ "mine", "a's" }).op(ActionCode::SetVariable);
    a.set_target("b");
    a.push({ "/a/b" }).op(ActionCode::RemoveSprite);
    trace_target();
    a.push({ "mine" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "this" }).op(ActionCode::GetVariable).op(ActionCode::RemoveSprite);
    trace_target();
    a.push({ "mine" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.set_target("");
    fmt::SwfBuilder b(8, 40, 20, 10);
    const std::uint16_t outer = sprite_with(b, 0, "", assemble(a));
    b.add(fmt::ExportAssets { { { outer, "outer" } } });
    Asm root;
    call_method(root, "this", "attachMovie", { "outer", "a", 1 });
    b.do_action(assemble(root));
    b.show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "/a\na's\n/\nundefined\n");
}

TEST(RemovedClips, AReferenceFindsTheClipMadeAgainAtItsPath)
{
    // clip = createEmptyMovieClip("m"); clip._name = "renamed"; remove it:
    // the reference reads as nothing until a clip "m" is made again.
    Asm a;
    a.push({ "clip", 5, "m", 2, "this" }).op(ActionCode::GetVariable);
    a.push({ "createEmptyMovieClip" }).op(ActionCode::CallMethod).op(ActionCode::SetVariable);
    a.push({ "clip" }).op(ActionCode::GetVariable).push({ "_name", "renamed" }).op(ActionCode::SetMember);
    a.push({ "clip" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    call_method(a, "clip", "removeMovieClip", {});
    a.push({ "clip" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    a.push({ "clip" }).op(ActionCode::GetVariable).push({ "_x" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    call_method(a, "this", "createEmptyMovieClip", { "m", 6 });
    a.push({ "clip" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    ScriptPlayer p(nested_clips_movie(assemble(a)));
    EXPECT_EQ(p.host.traced, "_level0.renamed\n\nundefined\n_level0.m\n");
}

TEST(RemovedClips, ARemovedClipsOwnCodeReadsTheRootsVariables)
{
    // Clip a's frame script sends the main timeline to frame 2, which
    // removes a, then reads a variable only the main timeline has.
    Asm child;
    child.set_target("_root").goto_frame(1).set_target("");
    child.push({ "only_root" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    fmt::SwfBuilder b(8, 40, 20, 10);
    const std::uint16_t a = sprite_with(b, 0, "", assemble(child));
    Asm root;
    root.push({ "only_root", "found" }).op(ActionCode::SetVariable).op(ActionCode::Stop);
    b.do_action(assemble(root));
    place_named(b, 1, a, 0, 0, "a");
    b.show_frame();
    b.remove(1);
    b.show_frame();
    ScriptPlayer p(b.build());
    EXPECT_EQ(p.host.traced, "found\n");
}

TEST(Buttons, Swf5SeesNoButtonObjects)
{
    // The main timeline traces _root.btn, a button whose up state holds a
    // sprite that traces its _parent and its own path.
    struct Case {
        std::uint8_t version;
        const char* traced;
    };
    const Case cases[] = {
        { 5, "_level0\n_level0\n_level0.btn.instance1\n" },
        { 6, "_level0.btn\n_level0.btn\n_level0.btn.instance1\n" },
    };
    for (const Case& c : cases) {
        Asm inner;
        inner.push({ "_parent" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
        inner.push({ "this" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
        fmt::SwfBuilder b(c.version, 40, 20, 10);
        const std::uint16_t sprite = sprite_with(b, 0, "", assemble(inner));
        fmt::DefineButton2 button;
        button.id = b.next_id();
        fmt::ButtonRecord r;
        r.state_up = r.state_hit_test = true;
        r.character_id = sprite;
        r.depth = 1;
        button.records.push_back(r);
        b.add(button);
        place_named(b, 1, button.id, 0, 0, "btn");
        Asm root;
        root.push({ "_root" }).op(ActionCode::GetVariable).push({ "btn" }).op(ActionCode::GetMember);
        root.op(ActionCode::Trace);
        b.do_action(assemble(root));
        b.show_frame();
        ScriptPlayer p(b.build());
        EXPECT_EQ(p.host.traced, c.traced) << int(c.version);
    }
}

} // namespace
} // namespace zorvane::test
