// Text fields from scripts, through the real player: TextField properties
// and their conversions, new text laid out and drawn again, variables bound
// to fields both ways, createTextField, TextFormat's conversion rules per
// version, formats over ranges, and a click on a link reaching the host.
#include "engine/player/TextFieldBridge.h"
#include "engine/text/Utf8.h"
#include "tests/scripting/ScriptFixture.h"

#include <optional>

namespace zorvane::test {
namespace {

using fmt::PushArg;

const Rgb kGreen { 0, 128, 0 }, kRed { 255, 0, 0 };

// A font of two square glyphs ('A' and 'B', 1 EM square, advance 1.5 EM) and
// a field "field" with it at (10, 5), 60 x 20 px, 10-px red text, read-only,
// on a 80 x 30 green stage. Frame 1 runs `script`, frame 2 `script2`.
fmt::Bytes field_movie(const fmt::Bytes& script, uint8_t version = 8, const char* initial = "A",
    const char* variable = "", bool html = false, const fmt::Bytes& script2 = {},
    std::optional<fmt::CsmTextSettings> settings = {})
{
    fmt::SwfBuilder b(version, 80, 30, 10);
    b.background({ 0, 128, 0, 255 });
    const std::uint16_t font_id = add_box_font(b);
    fmt::TagBody body = fmt::DefineEditText {};
    auto& field = std::get<fmt::DefineEditText>(body);
    field.id = b.next_id();
    field.bounds = rect_px(0, 0, 60, 20);
    field.use_outlines = true;
    field.read_only = true;
    field.html = html;
    field.font_id = font_id;
    field.font_height = 200;
    field.color = fmt::Rgba { 255, 0, 0, 255 };
    field.initial_text = initial;
    field.variable_name = variable;
    const uint16_t field_id = field.id;
    b.add(std::move(body));
    if (settings) {
        settings->text_id = field_id;
        b.add(fmt::TagBody(*settings));
    }
    place_named(b, 1, field_id, 10, 5, "field");
    b.do_action(script);
    b.show_frame();
    if (!script2.empty()) b.do_action(script2);
    b.show_frame();
    return b.build();
}

// Statements of a frame script, written as the compiler writes them.
struct Script {
    Asm a;
    // path.name = value (path "" sets a timeline variable)
    Script& set(const char* path, const char* name, PushArg value)
    {
        if (!*path) {
            a.push({ name, value }).op(ActionCode::SetVariable);
            return *this;
        }
        a.push({ path }).op(ActionCode::GetVariable);
        a.push({ name, value }).op(ActionCode::SetMember);
        return *this;
    }
    // trace(path.name), or trace(name) for a timeline variable
    Script& trace(const char* path, const char* name)
    {
        if (*path) {
            a.push({ path }).op(ActionCode::GetVariable);
            a.push({ name }).op(ActionCode::GetMember);
        } else {
            a.push({ name }).op(ActionCode::GetVariable);
        }
        a.op(ActionCode::Trace);
        return *this;
    }
    // path.method(args...), its result left on the stack
    Script& call(const char* path, const char* method, std::vector<PushArg> args)
    {
        std::vector<PushArg> pushed(args.rbegin(), args.rend());
        pushed.push_back(int(args.size()));
        a.push(pushed);
        a.push({ path }).op(ActionCode::GetVariable);
        a.push({ method }).op(ActionCode::CallMethod);
        return *this;
    }
    // var name = new TextFormat()
    Script& new_format(const char* name)
    {
        a.push({ name, 0, "TextFormat" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
        return *this;
    }
    Script& store(const char* name)
    {
        // The value on the stack goes into a variable.
        a.push({ name }).op(ActionCode::StackSwap).op(ActionCode::SetVariable);
        return *this;
    }
    Script& pop()
    {
        a.op(ActionCode::Pop);
        return *this;
    }
    fmt::Bytes bytes() { return assemble(a); }
};

std::string traced_frame1(const fmt::Bytes& movie)
{
    ScriptPlayer p(movie, 80, 30);
    return p.host.traced;
}

TEST(TextFieldProperties, ScriptsSetAndReadThemWithTheRuntimeConversions)
{
    struct Case {
        const char* property;
        PushArg value;
        const char* traced; // what reading it back gives
    };
    const Case cases[] = {
        { "text", "AB", "AB" }, { "text", "A\nB", "A\rB" }, // line ends become paragraph breaks
        { "autoSize", true, "left" }, { "autoSize", "CENTER", "center" }, { "autoSize", "sideways", "none" },
        { "backgroundColor", -1, "16777215" },
        { "borderColor", 0x12345678, "3430008" }, // only the colour bits
        { "textColor", 0x00FF00, "65280" }, { "type", "input", "input" }, { "type", "nonsense", "dynamic" },
        { "variable", PushArg::null(), "null" }, { "variable", "_root.v", "_root.v" },
        { "maxChars", 5.7, "5" }, { "maxChars", -3, "null" }, { "restrict", "a-z", "a-z" },
        { "scroll", 50, "1" }, // one line only: nothing to scroll
        { "hscroll", -10, "0" }, { "antiAliasType", "ADVANCED", "advanced" },
        { "gridFitType", "bogus", "pixel" }, { "sharpness", -539, "-539" }, // kept as given
        { "thickness", 300, "300" }, { "multiline", 1, "true" }, { "length", 99, "1" }, // read-only
        { "_width", 30, "30" }, // sizes the box
    };
    for (const Case& c : cases) {
        Script s;
        s.set("field", c.property, c.value).trace("field", c.property);
        EXPECT_EQ(traced_frame1(field_movie(s.bytes())), std::string(c.traced) + "\n") << c.property;
    }
}

TEST(TextFieldProperties, InitialValuesComeFromTheDefinition)
{
    Script s;
    for (const char* p : { "text", "length", "type", "selectable", "embedFonts", "border", "variable",
             "maxChars", "textColor", "_width", "_height", "html", "htmlText" })
        s.trace("field", p);
    EXPECT_EQ(traced_frame1(field_movie(s.bytes(), 8, "AB", "", true)),
        "AB\n2\ndynamic\ntrue\ntrue\nfalse\nnull\nnull\n16711680\n60\n20\ntrue\n"
        "<P ALIGN=\"LEFT\"><FONT FACE=\"Boxes\" SIZE=\"10\" COLOR=\"#FF0000\" LETTERSPACING=\"0\" "
        "KERNING=\"0\">AB</FONT></P>\n");
    // A field is an object (not a movie clip) of class TextField from SWF 6.
    Script t;
    t.a.push({ "field" }).op(ActionCode::GetVariable).op(ActionCode::TypeOf).op(ActionCode::Trace);
    t.a.push({ "field" }).op(ActionCode::GetVariable);
    t.a.push({ "TextField" }).op(ActionCode::GetVariable).op(ActionCode::InstanceOf).op(ActionCode::Trace);
    EXPECT_EQ(traced_frame1(field_movie(t.bytes())), "object\ntrue\n");
}

TEST(TextFieldProperties, RenderingSettingsComeFromTheFieldsCsmTextSettings)
{
    struct Case {
        std::optional<fmt::CsmTextSettings> settings;
        const char* traced; // antiAliasType, gridFitType, thickness, sharpness
    };
    const Case cases[] = {
        { std::nullopt, "normal\npixel\n0\n0\n" },
        { fmt::CsmTextSettings { 0, 1, 2, -100, 50.5 }, "advanced\nsubpixel\n-100\n50.5\n" },
        { fmt::CsmTextSettings { 0, 0, 0, 0, 0 }, "normal\nnone\n0\n0\n" },
        { fmt::CsmTextSettings { 0, 1, 7, 1, 2 }, "advanced\npixel\n1\n2\n" }, // an unknown fit is ignored
    };
    for (const Case& c : cases) {
        Script s;
        for (const char* p : { "antiAliasType", "gridFitType", "thickness", "sharpness" })
            s.trace("field", p);
        // A field a script makes is not the defined one: it starts plain.
        s.call("_root", "createTextField", { "made", 5, 0, 0, 10, 10 }).pop();
        s.trace("made", "antiAliasType");
        EXPECT_EQ(traced_frame1(field_movie(s.bytes(), 8, "A", "", false, {}, c.settings)),
            std::string(c.traced) + "normal\n")
            << c.traced;
    }
}

TEST(TextFieldProperties, BoundsFollowTheBoxAsScriptsAndAutoSizeChangeIt)
{
    // The field alone in _root: the clip's bounds are the field's box, at
    // (10, 5), 60 x 20 px as defined.
    struct Case {
        const char* property;
        PushArg value;
        const char* traced; // xMin, xMax, yMin, yMax, then _x after more text
    };
    // Growing to the left moves the field: its _x stays the box's left edge.
    const Case cases[] = {
        { "text", "AAAAAAAA", "10\n70\n5\n25\n10\n" }, // a fixed box keeps its size
        { "_width", 30, "10\n40\n5\n25\n10\n" },
        { "autoSize", "left", "10\n134\n5\n19\n10\n" }, // eight 15-px glyphs and the gutters
        { "autoSize", "right", "-54\n70\n5\n19\n-69\n" },
        { "autoSize", "center", "-22\n102\n5\n19\n-29.5\n" },
    };
    for (const Case& c : cases) {
        Script s;
        s.set("field", "text", "AAAAAAAA").set("field", c.property, c.value);
        s.a.push({ "b" });
        s.call("_root", "getBounds", {});
        s.a.op(ActionCode::SetVariable);
        for (const char* edge : { "xMin", "xMax", "yMin", "yMax" })
            s.trace("b", edge);
        s.set("field", "text", "AAAAAAAAA").trace("field", "_x");
        EXPECT_EQ(traced_frame1(field_movie(s.bytes())), c.traced) << c.property;
    }
}

TEST(TextFieldDrawing, NewTextIsLaidOutAndDrawnAgain)
{
    // Glyphs are 10 px squares 15 px apart from x = 12, y 7..17.
    struct Case {
        const char* what;
        PushArg text;
        const char* property;
        Rgb first, second; // at the first and second glyph's middle
    };
    const Case cases[] = {
        { "as defined", "A", "", kRed, kGreen },
        { "longer", "AB", "text", kRed, kRed },
        { "emptied", "", "text", kGreen, kGreen },
        { "markup is text in a plain field", "<B>A</B>", "htmlText", kRed, kRed },
        { "a character the font lacks draws nothing and takes no room", "xA", "text", kRed, kGreen },
    };
    for (const Case& c : cases) {
        Script s;
        if (*c.property) s.set("field", c.property, c.text);
        ScriptPlayer p(field_movie(s.bytes()), 80, 30);
        const auto& pic = p.render();
        EXPECT_EQ(pixel(pic, 17, 12), c.first) << c.what;
        EXPECT_EQ(pixel(pic, 32, 12), c.second) << c.what;
    }
    // A change after the first picture repaints it.
    Script later;
    later.set("field", "text", "BB").trace("field", "text");
    ScriptPlayer p(field_movie(trace_of("1"), 8, "A", "", false, later.bytes()), 80, 30);
    EXPECT_EQ(pixel(p.render(), 32, 12), kGreen);
    p.next_frame();
    EXPECT_EQ(p.host.traced, "1\nBB\n");
    EXPECT_EQ(pixel(p.render(), 32, 12), kRed);
}

TEST(TextFieldDrawing, BackgroundBorderAndScrolling)
{
    Script s;
    s.set("field", "background", true).set("field", "backgroundColor", 0x0000FF);
    s.set("field", "border", true).set("field", "borderColor", 0xFFFF00);
    ScriptPlayer p(field_movie(s.bytes()), 80, 30);
    const auto& pic = p.render();
    EXPECT_EQ(pixel(pic, 50, 15), (Rgb { 0, 0, 255 })) << "background";
    EXPECT_EQ(pixel(pic, 10, 15), (Rgb { 255, 255, 0 })) << "border";
    EXPECT_EQ(pixel(pic, 17, 12), kRed) << "text above the background";

    // Three lines in a box that shows one: scrolling shows the second.
    Script t;
    t.set("field", "multiline", true).set("field", "text", "A\rB\rA").set("field", "scroll", 2);
    t.trace("field", "scroll").trace("field", "maxscroll").trace("field", "bottomScroll");
    ScriptPlayer q(field_movie(t.bytes()), 80, 30);
    EXPECT_EQ(q.host.traced, "2\n3\n2\n");
    EXPECT_EQ(pixel(q.render(), 17, 12), kRed) << "the second line moved up";
}

TEST(TextFieldVariables, FieldAndVariableFollowEachOther)
{
    // The variable takes the defined text; a script's change of the
    // variable shows in the field, one of the field's text in the variable.
    Script s;
    s.trace("", "v").set("", "v", "AB").trace("field", "text");
    s.set("field", "text", "B").trace("", "v");
    ScriptPlayer p(field_movie(s.bytes(), 8, "A", "v"), 80, 30);
    EXPECT_EQ(p.host.traced, "A\nAB\nB\n");

    // The variable changed later: the next frame draws it.
    Script later;
    later.set("", "v", "BB");
    ScriptPlayer q(field_movie(trace_of("1"), 8, "A", "v", false, later.bytes()), 80, 30);
    EXPECT_EQ(pixel(q.render(), 32, 12), kGreen);
    q.next_frame();
    EXPECT_EQ(pixel(q.render(), 32, 12), kRed);

    // An empty field leaves an unset variable alone; a variable set first
    // wins over the defined text.
    Script e;
    e.a.push({ "w" }).op(ActionCode::GetVariable).op(ActionCode::TypeOf).op(ActionCode::Trace);
    EXPECT_EQ(traced_frame1(field_movie(e.bytes(), 8, "", "w")), "undefined\n");
    // Paths that lead nowhere bind to nothing, quietly.
    for (const char* bad : { "nowhere.v", "/:", "..", "a..b:" }) {
        Script b;
        b.set("field", "variable", bad).trace("field", "text");
        EXPECT_EQ(traced_frame1(field_movie(b.bytes(), 8, "A")), "A\n") << bad;
    }
}

TEST(TextFieldVariables, AnObjectsVariableIsReadOnlyWhenTheFieldBinds)
{
    // Frame 1 makes o = {v: "x"}; the field bound to o.v shows it. Later
    // changes of o.v stay out of the field; the field's own reach o.v.
    Script s;
    s.a.push({ "o", "v", "x", 1 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    Script later;
    later.trace("field", "text").set("o", "v", "y").trace("field", "text");
    later.set("field", "text", "z").trace("o", "v");
    ScriptPlayer p(field_movie(s.bytes(), 8, "A", "o.v", false, later.bytes()), 80, 30);
    p.next_frame();
    EXPECT_EQ(p.host.traced, "x\nx\nz\n");

    // A variable that went away is not given the field's text again.
    Script set;
    set.set("", "v", "B");
    Script gone;
    gone.a.push({ "v" }).op(ActionCode::Delete2).op(ActionCode::Pop);
    gone.trace("field", "text");
    gone.a.push({ "v" }).op(ActionCode::GetVariable).op(ActionCode::TypeOf).op(ActionCode::Trace);
    ScriptPlayer q(field_movie(set.bytes(), 8, "A", "v", false, gone.bytes()), 80, 30);
    q.next_frame();
    EXPECT_EQ(q.host.traced, "B\nundefined\n");
}

TEST(TextFieldProperties, AHugeTextIsCutToTheFieldsLimit)
{
    // s = "A"; 21 times s = s + s; field.text = s; field.replaceSel(s)
    Script s;
    s.set("", "s", "A").set("", "n", 0);
    auto loop = s.a.new_label(), done = s.a.new_label();
    s.a.bind(loop);
    s.a.push({ "n" }).op(ActionCode::GetVariable).push({ 21 }).op(ActionCode::Less2).op(ActionCode::Not);
    s.a.branch_if(done);
    s.a.push({ "s", "s" }).op(ActionCode::GetVariable).push({ "s" }).op(ActionCode::GetVariable);
    s.a.op(ActionCode::Add2).op(ActionCode::SetVariable);
    s.a.push({ "n", "n" }).op(ActionCode::GetVariable).op(ActionCode::Increment).op(ActionCode::SetVariable);
    s.a.jump(loop);
    s.a.bind(done);
    s.a.push({ "field" }).op(ActionCode::GetVariable).push({ "text", "s" }).op(ActionCode::GetVariable);
    s.a.op(ActionCode::SetMember);
    s.trace("field", "length");
    s.a.push({ "s" }).op(ActionCode::GetVariable).push({ 1, "field" }).op(ActionCode::GetVariable);
    s.a.push({ "replaceSel" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    s.trace("field", "length");
    EXPECT_EQ(traced_frame1(field_movie(s.bytes())), "1048576\n1048576\n");
}

TEST(CreateTextField, MakesAnEmptyFieldAndReturnsItFromSwf8)
{
    for (const uint8_t version : { uint8_t(7), uint8_t(8) }) {
        Script s;
        s.call("_root", "createTextField", { "made", 5, 2.9, 3.1, 40.7, -20, PushArg::undefined() }).pop();
        s.call("_root", "createTextField", { "t", 6, 2.9, 3.1, 40.7, -20 });
        s.a.op(ActionCode::TypeOf).op(ActionCode::Trace);
        s.trace("t", "_x").trace("t", "_width").trace("t", "_height").trace("t", "text");
        s.a.push({ "t" }).op(ActionCode::GetVariable).op(ActionCode::TypeOf).op(ActionCode::Trace);
        s.set("t", "text", "made").trace("t", "text");
        s.call("t", "getDepth", {}).a.op(ActionCode::Trace);
        s.call("t", "removeTextField", {}).pop();
        s.a.push({ "t" }).op(ActionCode::GetVariable).op(ActionCode::TypeOf).op(ActionCode::Trace);
        const std::string returned = version >= 8 ? "object" : "undefined";
        EXPECT_EQ(traced_frame1(field_movie(s.bytes(), version)),
            returned + "\n2\n40\n20\n\nobject\nmade\n6\nundefined\n")
            << int(version);
    }
}

TEST(TextFormatValues, ConvertAsTheMoviesVersionSays)
{
    struct Case {
        uint8_t version;
        const char* property;
        PushArg value;
        const char* traced;
    };
    const Case cases[] = {
        { 8, "size", 1.5, "2" }, // SWF 8 rounds half to even
        { 8, "size", 2.5, "2" },
        { 7, "size", 1.9, "1" }, // earlier versions cut
        { 8, "leftMargin", -3, "0" }, // margins are never negative
        { 8, "indent", -3, "-3" },
        { 7, "indent", -3, "0" },
        { 8, "color", -1, "4294967295" },
        { 8, "bold", "", "false" },
        { 8, "bold", PushArg::null(), "null" },
        { 8, "align", "CENTER", "center" },
        { 8, "align", "sideways", "null" }, // never set: stays null
        { 8, "display", "inline", "inline" },
        { 8, "display", PushArg::null(), "block" },
        { 8, "font", std::string(80, 'f'),
            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff" },
    };
    for (const Case& c : cases) {
        Script s;
        s.new_format("tf").set("tf", c.property, c.value).trace("tf", c.property);
        EXPECT_EQ(traced_frame1(field_movie(s.bytes(), c.version)), std::string(c.traced) + "\n")
            << int(c.version) << " " << c.property;
    }
    // The constructor cuts numbers in every version and keeps negatives.
    Script s;
    s.a.push({ "tf", -2.7, 1.9, "Boxes", 3, "TextFormat" })
        .op(ActionCode::NewObject)
        .op(ActionCode::SetVariable);
    s.trace("tf", "font").trace("tf", "size").trace("tf", "color");
    EXPECT_EQ(traced_frame1(field_movie(s.bytes())), "Boxes\n1\n4294967294\n");
}

TEST(TextFormatRanges, SetOnARangeReadBackAsCommonOrNull)
{
    // setTextFormat(1, 2, b): b is fetched as a variable.
    Script t;
    t.set("field", "text", "ABA").new_format("b").set("b", "bold", true);
    t.a.push({ "b" }).op(ActionCode::GetVariable);
    t.a.push({ 2, 1, 3, "field" }).op(ActionCode::GetVariable);
    t.a.push({ "setTextFormat" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    for (const std::vector<PushArg>& range :
        { std::vector<PushArg> { 1 }, { 0, 2 }, { 2, 3 }, { 0, 0 }, {} }) {
        t.call("field", "getTextFormat", range).store("got").trace("got", "bold");
    }
    t.call("field", "getTextFormat", {}).store("got").trace("got", "font");
    EXPECT_EQ(traced_frame1(field_movie(t.bytes())), "true\nnull\nfalse\nnull\nnull\nBoxes\n");

    // replaceText gives new text the format of what follows it; a missing
    // format object is ignored.
    Script r;
    r.set("field", "text", "AB").call("field", "replaceText", { 0, 1, "BBB" }).pop();
    r.call("field", "setTextFormat", { "not a format" }).pop();
    r.trace("field", "text").trace("field", "length");
    EXPECT_EQ(traced_frame1(field_movie(r.bytes())), "BBBB\n4\n");
}

// The main timeline's static text "ABBA" (two records of one font), and a
// frame script.
fmt::Bytes static_text_movie(const fmt::Bytes& script)
{
    fmt::SwfBuilder b(8, 80, 30, 10);
    fmt::DefineFont2 font;
    font.id = b.next_id();
    font.name = "Boxes";
    font.glyphs = { fmt::Shape {}, fmt::Shape {} };
    font.codes = { 'A', 'B' };
    b.add(font);
    fmt::DefineText text;
    text.version = 2;
    text.id = b.next_id();
    text.bounds = rect_px(0, 0, 60, 20);
    fmt::TextRecord r1;
    r1.font_id = font.id;
    r1.text_height = 200;
    r1.glyphs = { { 0, 200 }, { 1, 200 } };
    fmt::TextRecord r2;
    r2.glyphs = { { 1, 200 }, { 0, 200 }, { 7, 200 } }; // glyph 7 has no code: no character
    text.records = { r1, r2 };
    const uint16_t text_id = text.id;
    b.add(text);
    b.place(1, text_id);
    b.do_action(script);
    b.show_frame();
    return b.build();
}

TEST(TextSnapshot, ReadsAndSearchesAClipsStaticText)
{
    Script s;
    s.call("_root", "getTextSnapshot", {}).store("snap");
    s.call("snap", "getCount", {}).a.op(ActionCode::Trace);
    const std::vector<std::vector<PushArg>> gets { { 0, 3 }, { 1, 1 }, { -5, 100 }, { 9, 12 } };
    for (const auto& range : gets)
        s.call("snap", "getText", range).a.op(ActionCode::Trace);
    const std::vector<std::vector<PushArg>> finds { { 0, "BA", true }, { 0, "ba", true }, { 0, "ba", false },
        { 3, "A", true }, { -1, "A", true }, { 0, "", true }, { 0, "A" } };
    for (const auto& args : finds)
        s.call("snap", "findText", args).a.op(ActionCode::Trace);
    EXPECT_EQ(
        traced_frame1(static_text_movie(s.bytes())), "4\nABBA\nB\nABBA\n\n2\n-1\n2\n3\n-1\n-1\nundefined\n");
}

TEST(Selection, FocusMovesBetweenObjectsAndIsBroadcast)
{
    // A listener traces what onSetFocus hears.
    Script s;
    s.a.push({ "l", 0, "Object" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    s.a.push({ "l" }).op(ActionCode::GetVariable).push({ "onSetFocus" });
    auto end = s.a.define_function("", { "old", "now" });
    s.a.push({ "old" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    s.a.push({ "now" }).op(ActionCode::GetVariable).op(ActionCode::Trace);
    s.a.bind(end);
    s.a.op(ActionCode::SetMember);
    s.a.push({ "l" }).op(ActionCode::GetVariable).push({ 1, "Selection" }).op(ActionCode::GetVariable);
    s.a.push({ "addListener" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    s.a.push({ "field" }).op(ActionCode::GetVariable).push({ 1, "Selection" }).op(ActionCode::GetVariable);
    s.a.push({ "setFocus" }).op(ActionCode::CallMethod).op(ActionCode::Trace);
    s.call("Selection", "getFocus", {}).a.op(ActionCode::Trace);
    s.call("Selection", "setFocus", { false }).a.op(ActionCode::Trace);
    s.call("Selection", "setFocus", { PushArg::null() }).a.op(ActionCode::Trace);
    s.call("Selection", "getFocus", {}).a.op(ActionCode::Trace);
    s.call("Selection", "getCaretIndex", {}).a.op(ActionCode::Trace);
    EXPECT_EQ(traced_frame1(field_movie(s.bytes())),
        "null\n_level0.field\ntrue\n_level0.field\nfalse\n_level0.field\nnull\ntrue\nnull\n-1\n");
}

class LinkHost : public ScriptHostRecorder {
public:
    void open_url(std::string_view url, std::string_view target) override
    {
        opened.append(url).append(" ").append(target).append("\n");
    }
    std::string opened;
};

TEST(TextFieldLinks, AClickOnALinkAsksTheHostToOpenIt)
{
    Script s;
    s.set("field", "htmlText", "<a href=\"http://example.com/x\" target=\"_blank\">A</a>B");
    LinkHost host;
    engine::player::Player player(host);
    player.set_viewport(80, 30);
    ASSERT_TRUE(player.load_bytes(field_movie(s.bytes(), 8, "", "", true), "test.swf").ok());
    player.render();
    using engine::player::MouseButton;
    for (const auto& [x, opens] :
        { std::pair { 32.0, false }, std::pair { 17.0, true }, std::pair { 75.0, false } }) {
        host.opened.clear();
        player.mouse_down(x, 12, MouseButton::Left);
        player.mouse_up(x, 12, MouseButton::Left);
        EXPECT_EQ(host.opened, opens ? "http://example.com/x _blank\n" : "") << x;
    }
}

TEST(TextFieldProperties, SizesAreTheBoxTransformedOntoWholeTwips)
{
    Script s;
    s.set("field", "_width", 100).set("field", "_height", 30).set("field", "_rotation", 20);
    // Each corner lands on a whole twip: 104.23 px across, 62.39 down.
    s.trace("field", "_width").trace("field", "_height");
    // A size sets the box itself, which the field's scale then stretches.
    s.set("field", "_rotation", 0).set("field", "_xscale", 200).set("field", "_width", 20);
    s.trace("field", "_width").trace("field", "_xscale");
    EXPECT_EQ(traced_frame1(field_movie(s.bytes())), "104.2\n62.4\n40\n200\n");
}

TEST(TextFieldProperties, TextHeightOfOneLineCountsItsLeading)
{
    // 10-px box font: ascent 10 px, descent 0; leading 3 px.
    for (const auto& [text, traced] : { std::pair { "A", "13\n" }, std::pair { "A\rB", "23\n" } }) {
        Script s;
        s.set("field", "multiline", true).new_format("f").set("f", "leading", 3);
        s.a.push({ "f" }).op(ActionCode::GetVariable);
        s.a.push({ 1, "field" }).op(ActionCode::GetVariable).push({ "setNewTextFormat" });
        s.a.op(ActionCode::CallMethod).op(ActionCode::Pop);
        s.set("field", "text", text).trace("field", "textHeight");
        EXPECT_EQ(traced_frame1(field_movie(s.bytes())), traced) << text;
    }
}

TEST(TextFormatRanges, ARangeReportsItsTextNotItsParagraphBreaks)
{
    // Each break carries its paragraph's own format (kerning off), the text
    // the font's (kerning on).
    Script s;
    s.set("field", "multiline", true).set("field", "html", true);
    s.set("field", "htmlText", "<p><font kerning=\"1\">A</font></p><p><font kerning=\"1\">B</font></p>");
    s.call("field", "getTextFormat", {}).store("all").trace("all", "kerning");
    s.call("field", "getTextFormat", { 1, 2 }).store("br").trace("br", "kerning");
    s.call("field", "getTextFormat", { 0, 2 }).store("ab").trace("ab", "kerning");
    EXPECT_EQ(traced_frame1(field_movie(s.bytes())), "true\nfalse\ntrue\n");
}

TEST(TextFormatValues, TextExtentIsABareObjectAsWideAsAsked)
{
    Script s;
    s.new_format("tf").call("tf", "getTextExtent", { "A B", 100 }).store("e");
    s.trace("e", "textFieldWidth").trace("", "e");
    s.call("tf", "getTextExtent", { "A B" }).store("n");
    // Without a width the field fits the text: 2 px of gutter each side.
    s.a.push({ "n" }).op(ActionCode::GetVariable).push({ "textFieldWidth" }).op(ActionCode::GetMember);
    s.a.push({ "n" }).op(ActionCode::GetVariable).push({ "width" }).op(ActionCode::GetMember);
    s.a.op(ActionCode::Subtract).op(ActionCode::Trace);
    EXPECT_EQ(traced_frame1(field_movie(s.bytes())), "100\n[type Object]\n4\n");
}

// var ss = new TextField.StyleSheet()
Script& new_style_sheet(Script& s)
{
    s.a.push({ "ss", 0, "TextField" }).op(ActionCode::GetVariable);
    s.a.push({ "StyleSheet" }).op(ActionCode::NewMethod).op(ActionCode::SetVariable);
    return s;
}

TEST(StyleSheet, ParseCssTakesAllOfTheTextOrNone)
{
    struct Case {
        const char* css;
        const char* selector;
        const char* property;
        const char* traced; // parseCSS's result, then getStyle(selector)[property]
    };
    const Case cases[] = {
        { "a { color: red; }", "a", "color", "true\nred\n" },
        { "a { kerning: 5 }", "a", "kerning", "true\n5 \n" }, // a value keeps its trailing blanks
        { "a, b { kerning: 5 }", "b", "kerning", "true\n5 \n" },
        { "a { font-size: 12px; }", "a", "fontSize", "true\n12px\n" }, // dashes go, camel case
        { "a { this--one: x; }", "a", "this-one", "true\nx\n" },
        { "a{;;key: value;;other: v;}", "a", ";other", "true\nv\n" }, // a name runs to its colon
        { "a{name}b{:value}", "a", "name}b{", "true\nvalue\n" },
        { "a{key:;", "a", "key", "true\n\n" }, // the end closes a block between properties
        { "a}{}", "a}", "x", "true\nundefined\n" },
        { "KeY { c: 1 }", "key", "c", "true\nundefined\n" }, // selectors keep their case
        { "a{key:value", "a", "key", "false\nundefined\n" }, // ... but not inside a value
        { "a{key", "a", "key", "false\nundefined\n" },
        { "long key { c: 1 }", "key", "c", "false\nundefined\n" },
        { "a { my prop: 1 }", "a", "my prop", "false\nundefined\n" },
        { "{c: 1}", "", "c", "false\nundefined\n" },
        // Malformed text after a good rule: the good rule is not taken either.
        { "a { c: 1 }; bad", "a", "c", "false\nundefined\n" },
    };
    for (const Case& c : cases) {
        Script s;
        new_style_sheet(s).call("ss", "parseCSS", { c.css }).a.op(ActionCode::Trace);
        s.call("ss", "getStyle", { c.selector })
            .a.push({ c.property })
            .op(ActionCode::GetMember)
            .op(ActionCode::Trace);
        EXPECT_EQ(traced_frame1(field_movie(s.bytes())), c.traced) << c.css;
    }
}

TEST(StyleSheet, TransformReadsCssValuesIntoATextFormat)
{
    struct Case {
        const char* css_name;
        PushArg value;
        const char* format_name;
        const char* traced;
    };
    const Case cases[] = {
        { "color", "#faFAfa", "color", "16448250" },
        { "color", "#456", "color", "null" }, // six digits and nothing else
        { "color", 4, "color", "null" },
        { "fontSize", "42px", "size", "42" },
        { "fontSize", 1.9, "size", "1" },
        { "fontSize", -5, "size", "null" },
        { "fontFamily", "  A ,, B", "font", "A ,B" },
        { "fontFamily", "sans-serif", "font", "_sans" },
        { "fontFamily", 0, "font", "null" },
        { "fontWeight", "bold", "bold", "true" },
        { "fontWeight", "Bold", "bold", "null" },
        { "fontStyle", "normal", "italic", "false" },
        { "textAlign", "CENTER", "align", "center" },
        { "textAlign", " center", "align", "null" },
        { "textDecoration", "underline", "underline", "true" },
        { "kerning", "true", "kerning", "true" },
        { "kerning", true, "kerning", "false" }, // only the text "true" or a number
        { "kerning", "-10", "kerning", "true" },
        { "kerning", 0.5, "kerning", "false" },
        { "leading", "x", "leading", "0" },
        { "leading", -1.5, "leading", "-1" },
        { "leading", 0, "leading", "null" },
        { "letterSpacing", "x", "letterSpacing", "NaN" },
        { "marginLeft", -5, "leftMargin", "0" },
        { "marginRight", "10 px", "rightMargin", "10" },
        { "display", "inline", "display", "inline" },
        { "display", "Inline", "display", "block" },
    };
    for (const Case& c : cases) {
        Script s;
        new_style_sheet(s);
        s.a.push({ c.css_name, c.value, 1 }).op(ActionCode::InitObject);
        s.a.push({ 1, "ss" }).op(ActionCode::GetVariable).push({ "transform" }).op(ActionCode::CallMethod);
        s.store("tf").trace("tf", c.format_name);
        EXPECT_EQ(traced_frame1(field_movie(s.bytes())), std::string(c.traced) + "\n") << c.css_name;
    }
    // Nothing to transform gives null.
    Script s;
    new_style_sheet(s).call("ss", "transform", { PushArg::null() }).a.op(ActionCode::Trace);
    EXPECT_EQ(traced_frame1(field_movie(s.bytes())), "null\n");
}

TEST(StyleSheet, StylesAreCopiesAndGoThroughTheSheetsOwnTransform)
{
    Script s;
    new_style_sheet(s);
    // ss.transform = function (style) { trace("transform " + style.color); return 7; }
    s.a.push({ "ss" }).op(ActionCode::GetVariable).push({ "transform" });
    auto end = s.a.define_function("", { "style" });
    s.a.push({ "transform " }).push({ "style" }).op(ActionCode::GetVariable).push({ "color" });
    s.a.op(ActionCode::GetMember).op(ActionCode::Add2).op(ActionCode::Trace);
    s.a.push({ 7 }).op(ActionCode::Return);
    s.a.bind(end);
    s.a.op(ActionCode::SetMember);
    // var o = {color: "red"}; ss.setStyle("x", o); o.color = "blue";
    s.a.push({ "o", "color", "red", 1 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    s.a.push({ "o" }).op(ActionCode::GetVariable).push({ "x", 2, "ss" }).op(ActionCode::GetVariable);
    s.a.push({ "setStyle" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    s.set("o", "color", "blue");
    s.call("ss", "getStyle", { "x" }).a.push({ "color" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    s.trace("ss._styles", "x");
    s.call("ss", "parseCSS", { "y { color: green }" }).pop();
    s.call("ss", "getStyleNames", {}).a.op(ActionCode::Trace);
    // A style that is no object is kept as null.
    s.call("ss", "setStyle", { "z", "text" }).pop();
    s.call("ss", "getStyle", { "z" }).a.op(ActionCode::Trace);
    s.call("ss", "clear", {}).pop();
    s.call("ss", "getStyle", { "x" }).a.op(ActionCode::Trace);
    s.call("ss", "getStyleNames", {}).a.op(ActionCode::Trace);
    EXPECT_EQ(traced_frame1(field_movie(s.bytes())),
        "transform red\nred\n7\ntransform green \nx,y\ntransform undefined\nnull\nnull\n\n");
}

TEST(TextFieldInput, RestrictSaysWhatMayBeTyped)
{
    struct Case {
        const char32_t* restrict;
        char32_t c;
        bool allowed;
    };
    const Case cases[] = {
        { U"a-z", U'q', true },
        { U"a-z", U'Q', false },
        { U"abc", U'b', true },
        { U"^0-9", U'5', false },
        { U"^0-9", U'x', true }, // a leading ^ allows the rest
        { U"a-z^q", U'q', false },
        { U"a-z^q", U'r', true },
        { U"\\-", U'-', true },
        { U"\\-", U'a', false }, // a quoted dash is itself
        { U"\\^a", U'^', true },
        { U"", U'a', false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::player::restrict_allows(c.restrict, c.c), c.allowed)
            << engine::text::u32_to_utf8(c.restrict) << " " << uint32_t(c.c);
}

} // namespace
} // namespace zorvane::test
