// Keyboard focus through the player: what Selection.setFocus accepts, the
// order Tab walks (by place on the stage or by tabIndex), what a focused clip
// hears of the keys, and the focus leaving with the object that had it.
#include "tests/scripting/ScriptFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace zorvane::test {
namespace {

// A clip of the movie: a 10 x 10 px square sprite at (x, y) px.
struct ClipAt {
    const char* name;
    int x, y;
};

// target.member = value
void set_member(Asm& a, const std::string& target, const std::string& member, fmt::PushArg value)
{
    a.push({ target }).op(ActionCode::GetVariable).push({ member, value }).op(ActionCode::SetMember);
}

// Selection.method(variable) (or null for no variable), its result left on the stack.
void selection_call(Asm& a, const char* method, const char* variable)
{
    if (variable)
        a.push({ variable }).op(ActionCode::GetVariable);
    else
        a.push({ fmt::PushArg::null() });
    a.push({ 1, "Selection" }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod);
}

// l = {}; l.onSetFocus = function (o, n) { trace("" + n); }; Selection.addListener(l);
void trace_focus_changes(Asm& a)
{
    a.push({ "l", 0 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    a.push({ "l" }).op(ActionCode::GetVariable).push({ "onSetFocus" });
    Asm::Label end = a.define_function("", { "o", "n" });
    a.push({ "" }).push({ "n" }).op(ActionCode::GetVariable).op(ActionCode::Add2).op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    selection_call(a, "addListener", "l");
    a.op(ActionCode::Pop);
}

// trace(Selection.setFocus(target)) when `target` is a name; target null: setFocus(null).
void set_focus(Asm& a, const char* target)
{
    selection_call(a, "setFocus", target);
    a.op(ActionCode::Trace);
}

// The clips at their places (depths in the order given) and frame 1's script.
fmt::Bytes clips_movie(const std::vector<ClipAt>& clips, const fmt::Bytes& script)
{
    fmt::SwfBuilder b(8, 200, 200, 10);
    const std::uint16_t sprite = define_red_box_sprite(b, 10, 10);
    std::uint16_t depth = 1;
    for (const ClipAt& c : clips) {
        fmt::PlaceObject po;
        po.depth = depth++;
        po.character_id = sprite;
        po.matrix = at_px(c.x, c.y);
        po.name = c.name;
        b.place(po);
    }
    b.do_action(script);
    b.show_frame();
    return b.build();
}

TEST(Focus, TabWalksThePlacesOrTheTabIndexes)
{
    struct Case {
        const char* name;
        std::vector<ClipAt> clips;
        // Run before the listener is added: tabEnabled, tabIndex, tabChildren.
        std::vector<std::pair<std::string, std::pair<std::string, fmt::PushArg>>> props;
        int tabs;
        bool backwards;
        const char* traced; // each focus change's new object
    };
    const fmt::PushArg yes(true), no(false);
    const Case cases[] = {
        { "top to bottom, then left to right, whatever the depths",
            { { "c", 10, 50 }, { "a", 50, 10 }, { "b", 10, 30 }, { "d", 60, 50 } },
            { { "a", { "tabEnabled", yes } }, { "b", { "tabEnabled", yes } }, { "c", { "tabEnabled", yes } },
                { "d", { "tabEnabled", yes } } },
            5, false, "_level0.a\n_level0.b\n_level0.c\n_level0.d\n_level0.a\n" },
        { "shift-Tab walks back from the last", { { "a", 10, 10 }, { "b", 10, 30 }, { "c", 10, 50 } },
            { { "a", { "tabEnabled", yes } }, { "b", { "tabEnabled", yes } },
                { "c", { "tabEnabled", yes } } },
            3, true, "_level0.c\n_level0.b\n_level0.a\n" },
        { "of two clips at one place only the first counts; tabEnabled false leaves one out",
            { { "a", 10, 10 }, { "twin", 10, 10 }, { "off", 10, 20 }, { "b", 10, 30 } },
            { { "a", { "tabEnabled", yes } }, { "twin", { "tabEnabled", yes } },
                { "off", { "tabEnabled", no } }, { "b", { "tabEnabled", yes } } },
            3, false, "_level0.a\n_level0.b\n_level0.a\n" },
        { "any tabIndex: only indexed clips, lowest first, -1 out, negatives in",
            { { "a", 10, 10 }, { "b", 10, 30 }, { "c", 10, 50 }, { "d", 10, 70 }, { "e", 10, 90 } },
            { { "a", { "tabIndex", 5 } }, { "b", { "tabIndex", -1 } }, { "c", { "tabIndex", -3 } },
                { "d", { "tabIndex", 0 } }, { "e", { "tabEnabled", yes } } },
            4, false, "_level0.c\n_level0.d\n_level0.a\n_level0.c\n" },
        { "nothing tab-enabled: Tab moves nothing", { { "a", 10, 10 } }, {}, 2, false, "" },
    };
    for (const Case& c : cases) {
        Asm a;
        for (const auto& [target, prop] : c.props)
            set_member(a, target, prop.first, prop.second);
        trace_focus_changes(a);
        ScriptPlayer p(clips_movie(c.clips, assemble(a)), 200, 200);
        if (c.backwards) p.player.key_down(16, 0);
        for (int i = 0; i < c.tabs; ++i) {
            p.player.key_down(9, 9);
            p.player.key_up(9, 9);
        }
        EXPECT_EQ(p.host.traced, c.traced) << c.name;
    }
}

TEST(Focus, TabChildrenFalseKeepsAClipsChildrenOut)
{
    // top at (0, 0); outer at (0, 100) holds a square at its origin and
    // inner at (20, 20); all tab-enabled.
    for (const bool children : { true, false }) {
        fmt::SwfBuilder b(8, 200, 200, 10);
        const std::uint16_t box = define_red_box_sprite(b, 10, 10);
        fmt::SwfBuilder holder;
        fmt::PlaceObject in;
        in.depth = 1;
        in.character_id = box;
        in.matrix = at_px(20, 20);
        in.name = "inner";
        holder.place(2, box).place(in).show_frame();
        fmt::PlaceObject top;
        top.depth = 1;
        top.character_id = box;
        top.matrix = at_px(0, 0);
        top.name = "top";
        fmt::PlaceObject outer;
        outer.depth = 2;
        outer.character_id = b.define_sprite(holder);
        outer.matrix = at_px(0, 100);
        outer.name = "outer";
        Asm a;
        set_member(a, "top", "tabEnabled", true);
        set_member(a, "outer", "tabEnabled", true);
        if (!children) set_member(a, "outer", "tabChildren", false);
        a.push({ "outer" })
            .op(ActionCode::GetVariable)
            .push({ "inner" })
            .op(ActionCode::GetMember)
            .push({ "tabEnabled", true })
            .op(ActionCode::SetMember);
        trace_focus_changes(a);
        b.place(top).place(outer).do_action(assemble(a)).show_frame();
        ScriptPlayer p(b.build(), 200, 200);
        for (int i = 0; i < 3; ++i)
            p.player.key_down(9, 9);
        EXPECT_EQ(p.host.traced,
            children ? "_level0.top\n_level0.outer\n_level0.outer.inner\n"
                     : "_level0.top\n_level0.outer\n_level0.top\n")
            << children;
    }
}

TEST(Focus, SetFocusTakesFocusableObjectsOnly)
{
    // A plain clip can't have the focus; focusEnabled or a mouse handler
    // lets it; the main timeline never; null clears; false is no target.
    Asm a;
    trace_focus_changes(a);
    set_focus(a, "a");
    set_member(a, "a", "focusEnabled", true);
    set_focus(a, "a");
    set_focus(a, "_root");
    a.push({ "b" }).op(ActionCode::GetVariable).push({ "onRelease" });
    Asm::Label end = a.define_function("", {});
    a.bind(end);
    a.op(ActionCode::SetMember);
    set_focus(a, "b");
    set_focus(a, nullptr);
    a.push({ false, 1, "Selection" })
        .op(ActionCode::GetVariable)
        .push({ "setFocus" })
        .op(ActionCode::CallMethod)
        .op(ActionCode::Trace);
    ScriptPlayer p(clips_movie({ { "a", 10, 10 }, { "b", 10, 30 } }, assemble(a)), 200, 200);
    EXPECT_EQ(p.host.traced,
        "false\n"
        "_level0.a\ntrue\n"
        "false\n"
        "_level0.b\ntrue\n"
        "null\ntrue\n"
        "false\n");
}

TEST(Focus, TheFocusLeavesWithItsObject)
{
    // a has the focus; a.removeMovieClip() tells the listeners at once and
    // Selection.getFocus() is null after it.
    Asm a;
    set_member(a, "a", "focusEnabled", true);
    a.push({ 0, 1, "a" }).op(ActionCode::GetVariable).push({ "swapDepths" }); // removable at depth 0
    a.op(ActionCode::CallMethod).op(ActionCode::Pop);
    trace_focus_changes(a);
    set_focus(a, "a");
    a.push({ 0, "a" })
        .op(ActionCode::GetVariable)
        .push({ "removeMovieClip" })
        .op(ActionCode::CallMethod)
        .op(ActionCode::Pop);
    a.push({ "after " })
        .push({ 0, "Selection" })
        .op(ActionCode::GetVariable)
        .push({ "getFocus" })
        .op(ActionCode::CallMethod)
        .op(ActionCode::Add2)
        .op(ActionCode::Trace);
    ScriptPlayer p(clips_movie({ { "a", 10, 10 } }, assemble(a)), 200, 200);
    EXPECT_EQ(p.host.traced, "_level0.a\ntrue\nnull\nafter null\n");
}

TEST(Focus, KeysReachTheFocusedClipWhileTheFocusShows)
{
    // a: onKeyDown, onKeyUp, onPress and onRelease trace; it takes the focus
    // by script. Enter presses it (while _focusrect holds); the mouse hides the
    // focus and the keys pass it by.
    Asm a;
    for (const char* h : { "onKeyDown", "onKeyUp", "onPress", "onRelease" }) {
        a.push({ "a" }).op(ActionCode::GetVariable).push({ h });
        Asm::Label end = a.define_function("", {});
        a.push({ std::string(h) }).op(ActionCode::Trace);
        a.bind(end);
        a.op(ActionCode::SetMember);
    }
    selection_call(a, "setFocus", "a");
    a.op(ActionCode::Pop);
    ScriptPlayer p(clips_movie({ { "a", 100, 100 } }, assemble(a)), 200, 200);
    p.player.key_down(13, 13);
    p.player.key_up(13, 13);
    EXPECT_EQ(p.host.traced, "onKeyDown\nonPress\nonRelease\nonKeyUp\n");
    p.host.traced.clear();
    p.player.mouse_move(5, 5);
    p.player.key_down(13, 13);
    p.player.key_up(13, 13);
    EXPECT_EQ(p.host.traced, "");
}

// target.method(args...), its result left on the stack.
void call(Asm& a, const std::string& target, const char* method, std::vector<fmt::PushArg> args)
{
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        a.push({ *it });
    a.push({ int(args.size()), target })
        .op(ActionCode::GetVariable)
        .push({ method })
        .op(ActionCode::CallMethod);
}

// trace(label + Selection.getBeginIndex() + "," + getEndIndex() + "," + getCaretIndex())
void trace_selection(Asm& a, const std::string& label)
{
    a.push({ label });
    const char* getters[] = { "getBeginIndex", "getEndIndex", "getCaretIndex" };
    for (int i = 0; i < 3; ++i) {
        call(a, "Selection", getters[i], {});
        a.op(ActionCode::Add2);
        if (i < 2) a.push({ "," }).op(ActionCode::Add2);
    }
    a.op(ActionCode::Trace);
}

// A movie whose script makes "f", a 100 x 20 px input field holding
// "hello", and runs `more` after it.
fmt::Bytes field_movie(const std::function<void(Asm&)>& more)
{
    fmt::SwfBuilder b(8, 200, 200, 10);
    Asm a;
    call(a, "_root", "createTextField", { "f", 1, 10, 10, 100, 20 });
    a.op(ActionCode::Pop);
    set_member(a, "f", "type", "input");
    set_member(a, "f", "text", "hello");
    more(a);
    b.do_action(assemble(a)).show_frame();
    return b.build();
}

TEST(Focus, SelectionOfTheFocusedField)
{
    // setFocus selects the whole text once the listeners heard of it;
    // setSelection orders and clamps its ends; a clip has no selection.
    ScriptPlayer p(field_movie([](Asm& a) {
        trace_selection(a, "none ");
        call(a, "Selection", "setFocus", { "f" });
        a.op(ActionCode::Pop);
        trace_selection(a, "focused ");
        call(a, "Selection", "setSelection", { 4, 1 });
        a.op(ActionCode::Pop);
        trace_selection(a, "4..1 ");
        call(a, "Selection", "setSelection", { -3, 99 });
        a.op(ActionCode::Pop);
        trace_selection(a, "clamped ");
        call(a, "Selection", "setSelection", { 2 });
        a.op(ActionCode::Pop);
        trace_selection(a, "one argument ");
        call(a, "f", "replaceSel", { "J" });
        a.op(ActionCode::Pop);
        a.push({ "f" })
            .op(ActionCode::GetVariable)
            .push({ "text" })
            .op(ActionCode::GetMember)
            .op(ActionCode::Trace);
        trace_selection(a, "after replaceSel ");
    }),
        200, 200);
    EXPECT_EQ(p.host.traced,
        "none -1,-1,-1\nfocused 0,5,5\n4..1 1,4,1\nclamped 0,5,5\none argument 0,5,5\nJ\nafter replaceSel "
        "1,1,1\n");
}

// f.onChanged = function () { trace(f.text); }; Selection.setFocus("f");
void trace_changes_and_focus(Asm& a)
{
    a.push({ "f" }).op(ActionCode::GetVariable).push({ "onChanged" });
    Asm::Label end = a.define_function("", {});
    a.push({ "f" })
        .op(ActionCode::GetVariable)
        .push({ "text" })
        .op(ActionCode::GetMember)
        .op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    call(a, "Selection", "setFocus", { "f" });
    a.op(ActionCode::Pop);
}

TEST(Focus, TypingGoesIntoTheFocusedInputField)
{
    // f.onChanged traces the text. Typed text replaces the selection; the
    // editing keys move and delete; Enter breaks a line only in a multiline
    // field; once a click elsewhere took the focus away, typing goes nowhere.
    ScriptPlayer p(field_movie([](Asm& a) {
        trace_changes_and_focus(a);
    }),
        200, 200);
    using engine::player::TextControl;
    p.player.set_text_apart();
    p.player.text_input('A'); // replaces the selected "hello"
    p.player.text_input(0xE4); // a character of two bytes
    p.player.text_control(TextControl::MoveLeft);
    p.player.text_control(TextControl::Backspace);
    p.player.text_control(TextControl::MoveToEnd);
    p.player.text_input('z');
    p.player.text_control(TextControl::Enter); // single line: nothing
    p.player.text_control(TextControl::MoveToStart);
    p.player.text_control(TextControl::Delete);
    p.player.mouse_down(150, 150, engine::player::MouseButton::Left);
    p.player.text_input('q');
    EXPECT_EQ(p.host.traced, "A\nA\u00e4\n\u00e4\n\u00e4z\nz\n");
}

TEST(Focus, CopyCutAndPasteKeepPasswordsIn)
{
    // f holds "hello", all of it selected by setFocus; f.onChanged traces
    // its text. Cut empties it into the clipboard and Paste brings it back
    // twice; a password field gives nothing to Copy or Cut, and an empty
    // clipboard pastes nothing.
    struct Case {
        bool password;
        const char* traced;
        const char* copied;
    };
    const Case cases[] = {
        { false, "\nhello\nhellohello\nhellohelloX\n", "hellohello" },
        { true, "helloX\n", "" },
    };
    for (const Case& c : cases) {
        ScriptPlayer p(field_movie([&](Asm& a) {
            if (c.password) set_member(a, "f", "password", true);
            trace_changes_and_focus(a);
        }),
            200, 200);
        using engine::player::TextControl;
        p.player.set_text_apart();
        p.player.text_control(TextControl::Cut);
        p.player.text_control(TextControl::Paste);
        p.player.text_control(TextControl::Paste);
        p.player.text_control(TextControl::SelectAll);
        p.player.text_control(TextControl::Copy);
        EXPECT_EQ(p.player.clipboard_text(), c.copied) << c.password;
        p.player.set_clipboard_text("X");
        p.player.text_control(TextControl::MoveToEnd);
        p.player.text_control(TextControl::Paste);
        EXPECT_EQ(p.host.traced, c.traced) << c.password;
    }
}

TEST(Focus, AnAsfunctionLinkCallsTheMoviesFunction)
{
    // The field's link names g (on the main timeline) and its argument;
    // a click on it calls g with this = _root instead of opening anything.
    struct LinkHost : ScriptHostRecorder {
        void open_url(std::string_view url, std::string_view) override { opened.append(url); }
        std::string opened;
    } host;
    engine::player::Player player(host);
    ASSERT_TRUE(player
                    .load_bytes(field_movie([](Asm& a) {
                        a.push({ "g" });
                        Asm::Label end = a.define_function("", { "arg" });
                        a.push({ "g " })
                            .push({ "arg" })
                            .op(ActionCode::GetVariable)
                            .op(ActionCode::Add2)
                            .push({ " " })
                            .op(ActionCode::Add2)
                            .push({ "this" })
                            .op(ActionCode::GetVariable)
                            .op(ActionCode::Add2)
                            .op(ActionCode::Trace);
                        a.bind(end);
                        a.op(ActionCode::SetVariable);
                        set_member(a, "f", "html", true);
                        set_member(a, "f", "htmlText", "<a href='asfunction:g,one, two'>WWWWWWWWWW</a>");
                    }),
                        "test.swf")
                    .ok());
    player.set_viewport(200, 200);
    player.mouse_move(15, 15);
    player.mouse_down(15, 15, engine::player::MouseButton::Left);
    player.mouse_up(15, 15, engine::player::MouseButton::Left);
    EXPECT_EQ(host.traced, "g one, two _level0\n");
    EXPECT_EQ(host.opened, "");
}

TEST(Focus, TheYellowRectangleShowsWhereTheFocusIs)
{
    // a: a 20 x 20 px box at (20, 20) that takes the focus by script. Its
    // rectangle is three pixels wide inside its bounds; _focusrect = false
    // or a mouse move takes it away.
    struct Case {
        const char* name;
        bool focus_rect_off;
        bool mouse_moved;
        bool yellow;
    };
    const Case cases[] = {
        { "focused by script", false, false, true },
        { "_focusrect = false", true, false, false },
        { "the mouse moved", false, true, false },
    };
    const Rgb red { 255, 0, 0 }, yellow { 255, 255, 0 };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 100, 100, 10);
        place_named(b, 1, define_red_box_sprite(b, 20, 20), 20, 20, "a");
        Asm a;
        set_member(a, "a", "focusEnabled", true);
        if (c.focus_rect_off) a.push({ "_focusrect", false }).op(ActionCode::SetVariable);
        selection_call(a, "setFocus", "a");
        a.op(ActionCode::Pop);
        b.do_action(assemble(a)).show_frame();
        ScriptPlayer p(b.build(), 100, 100);
        p.render();
        if (c.mouse_moved) p.player.mouse_move(90, 90);
        const engine::render::Surface& s = p.render();
        EXPECT_EQ(pixel(s, 21, 30), c.yellow ? yellow : red) << c.name;
        EXPECT_EQ(pixel(s, 38, 30), c.yellow ? yellow : red) << c.name;
        EXPECT_EQ(pixel(s, 30, 30), red) << c.name << ": the middle stays as drawn";
    }
}

} // namespace
} // namespace zorvane::test
