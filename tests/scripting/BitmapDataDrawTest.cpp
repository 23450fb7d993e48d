// BitmapData in the player: draw() of a clip under a matrix and a colour
// transform, with a clip rectangle, and applyFilter() through the
// renderer's filters.
#include "tests/scripting/ScriptFixture.h"

namespace zorvane::test {
namespace {

// `var name = new flash.<package>.<cls>(args...)`; arguments flagged in
// `is_variable` name variables.
void make(Asm& a, const char* name, const char* package, const char* cls, std::vector<fmt::PushArg> args,
    std::vector<bool> is_variable = {})
{
    a.push({ name });
    for (std::size_t i = args.size(); i-- > 0;) {
        a.push({ args[i] });
        if (i < is_variable.size() && is_variable[i]) a.op(ActionCode::GetVariable);
    }
    a.push({ static_cast<double>(args.size()), "flash" }).op(ActionCode::GetVariable);
    a.push({ package }).op(ActionCode::GetMember);
    a.push({ cls }).op(ActionCode::NewMethod).op(ActionCode::DefineLocal);
}

// `object.method(args...)`, its result left on the stack. Arguments that
// name variables are read from them.
void call(Asm& a, const char* object, const char* method, std::vector<fmt::PushArg> args,
    std::vector<bool> is_variable = {})
{
    for (std::size_t i = args.size(); i-- > 0;) {
        a.push({ args[i] });
        if (i < is_variable.size() && is_variable[i]) a.op(ActionCode::GetVariable);
    }
    a.push({ static_cast<double>(args.size()), object }).op(ActionCode::GetVariable);
    a.push({ method }).op(ActionCode::CallMethod);
}

void trace_pixel(Asm& a, const char* bmd, int x, int y)
{
    call(a, bmd, "getPixel32", { double(x), double(y) });
    a.op(ActionCode::Trace);
}

TEST(BitmapDataDraw, ClipsUnderAMatrixAndAColourTransform)
{
    Asm a;
    // The 10 x 10 red box drawn 5 px to the right over green.
    make(a, "bmd", "display", "BitmapData", { 20.0, 10.0, false, 4278255360.0 });
    make(a, "m", "geom", "Matrix", { 1.0, 0.0, 0.0, 1.0, 5.0, 0.0 });
    call(a, "bmd", "draw", { "box", "m" }, { true, true });
    a.op(ActionCode::Pop);
    for (int x : { 2, 7, 14, 16 })
        trace_pixel(a, "bmd", x, 5);
    // Into a clear bitmap, blue through a colour transform, limited to a rectangle.
    make(a, "clear", "display", "BitmapData", { 10.0, 10.0, true, 0.0 });
    make(a, "ct", "geom", "ColorTransform", { 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 255.0, 0.0 });
    make(a, "r", "geom", "Rectangle", { 0.0, 0.0, 4.0, 10.0 });
    call(a, "clear", "draw", { "box", fmt::PushArg::null(), "ct", "normal", "r" },
        { true, false, true, false, true });
    a.op(ActionCode::Pop);
    trace_pixel(a, "clear", 2, 2);
    trace_pixel(a, "clear", 6, 2);
    ScriptPlayer p(box_movie(assemble(a)), 40, 20);
    // 0xFF00FF00, 0xFFFF0000 as signed numbers.
    EXPECT_EQ(p.host.traced, "-16711936\n-65536\n-65536\n-16711936\n-16776961\n0\n");
}

TEST(BitmapDataDraw, ApplyFilterRunsTheRenderersFilters)
{
    Asm a;
    // A colour matrix that moves red into blue.
    make(a, "src", "display", "BitmapData", { 4.0, 4.0, true, 4294901760.0 });
    a.push({ "mx" });
    std::vector<fmt::PushArg> matrix = { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0,
        0.0, 0.0, 0.0, 0.0, 1.0, 0.0 };
    std::vector<fmt::PushArg> pushed(matrix.rbegin(), matrix.rend());
    pushed.push_back(20.0);
    a.push(pushed).op(ActionCode::InitArray).op(ActionCode::DefineLocal);
    make(a, "cm", "filters", "ColorMatrixFilter", { "mx" }, { true });
    make(a, "pt", "geom", "Point", { 0.0, 0.0 });
    a.push({ "src" }).op(ActionCode::GetVariable).push({ "rectangle" }).op(ActionCode::GetMember);
    a.push({ "rect" }).op(ActionCode::StackSwap).op(ActionCode::DefineLocal);
    call(a, "src", "applyFilter", { "src", "rect", "pt", "cm" }, { true, true, true, true });
    a.op(ActionCode::Trace);
    trace_pixel(a, "src", 1, 1);
    // A blur spreads one opaque pixel into its clear neighbours.
    make(a, "dot", "display", "BitmapData", { 9.0, 9.0, true, 0.0 });
    call(a, "dot", "setPixel32", { 4.0, 4.0, 4294967295.0 });
    a.op(ActionCode::Pop);
    make(a, "blur", "filters", "BlurFilter", { 4.0, 4.0, 1.0 });
    a.push({ "dot" }).op(ActionCode::GetVariable).push({ "rectangle" }).op(ActionCode::GetMember);
    a.push({ "drect" }).op(ActionCode::StackSwap).op(ActionCode::DefineLocal);
    call(a, "dot", "applyFilter", { "dot", "drect", "pt", "blur" }, { true, true, true, true });
    a.op(ActionCode::Pop);
    call(a, "dot", "getPixel32", { 5.0, 4.0 });
    a.push({ 24.0 }).op(ActionCode::BitURShift).push({ 0.0 }).op(ActionCode::Greater).op(ActionCode::Trace);
    call(a, "dot", "getPixel32", { 0.0, 0.0 });
    a.op(ActionCode::Trace);
    ScriptPlayer p(box_movie(assemble(a)), 40, 20);
    EXPECT_EQ(p.host.traced, "0\n-16776961\ntrue\n0\n");
}

TEST(BitmapDataDraw, AttachedBitmapsAndBitmapFillsShowThePixels)
{
    Asm a;
    // A green 10 x 10 bitmap attached over the red box.
    make(a, "green", "display", "BitmapData", { 10.0, 10.0, false, 4278255360.0 });
    call(a, "_root", "attachBitmap", { "green", 10.0 }, { true });
    a.op(ActionCode::Pop);
    // A 2 x 2 yellow bitmap tiled over a rectangle drawn at x 20..30.
    make(a, "yellow", "display", "BitmapData", { 2.0, 2.0, false, 4294967040.0 });
    call(a, "_root", "createEmptyMovieClip", { "c", 20.0 });
    a.op(ActionCode::Pop);
    call(a, "c", "beginBitmapFill", { "yellow", fmt::PushArg::null(), true }, { true });
    a.op(ActionCode::Pop);
    for (auto [x, y] : { std::pair { 20.0, 0.0 }, { 30.0, 0.0 }, { 30.0, 10.0 }, { 20.0, 10.0 } }) {
        call(a, "c", x == 20.0 && y == 0.0 ? "moveTo" : "lineTo", { x, y });
        a.op(ActionCode::Pop);
    }
    call(a, "c", "endFill", {});
    a.op(ActionCode::Pop);
    // Something other than a bitmap gives no fill.
    call(a, "_root", "createEmptyMovieClip", { "d", 21.0 });
    a.op(ActionCode::Pop);
    call(a, "d", "beginBitmapFill", { 5.0 });
    a.op(ActionCode::Pop);
    for (auto [x, y] : { std::pair { 32.0, 0.0 }, { 40.0, 0.0 }, { 40.0, 10.0 }, { 32.0, 10.0 } }) {
        call(a, "d", x == 32.0 && y == 0.0 ? "moveTo" : "lineTo", { x, y });
        a.op(ActionCode::Pop);
    }
    ScriptPlayer p(box_movie(assemble(a)), 40, 20);
    const auto& s = p.render();
    EXPECT_EQ(pixel(s, 5, 5), (Rgb { 0, 255, 0 }));
    EXPECT_EQ(pixel(s, 25, 5), (Rgb { 255, 255, 0 }));
    EXPECT_EQ(pixel(s, 36, 5), (Rgb { 0, 0, 255 })); // the stage colour
    EXPECT_EQ(pixel(s, 25, 15), (Rgb { 0, 0, 255 }));
}

TEST(BitmapDataDraw, LoadBitmapTakesTheLibraryBitmapByLinkageName)
{
    // A 2 x 1 DefineBitsLossless2 exported as "pic": opaque red, then green at half alpha.
    fmt::SwfBuilder b(8, 40, 20, 10);
    fmt::DefineBitsLossless l;
    l.version = 2;
    l.id = b.next_id();
    l.format = fmt::LosslessFormat::Rgb24;
    l.width = 2;
    l.height = 1;
    l.pixels = { 255, 255, 0, 0, 128, 0, 128, 0 };
    b.add(l);
    b.add(fmt::ExportAssets { { { l.id, "pic" } } });
    Asm a;
    a.push({ "pic", 1.0, "flash" }).op(ActionCode::GetVariable).push({ "display" }).op(ActionCode::GetMember);
    a.push({ "BitmapData" }).op(ActionCode::GetMember).push({ "loadBitmap" }).op(ActionCode::CallMethod);
    a.push({ "bmd" }).op(ActionCode::StackSwap).op(ActionCode::DefineLocal);
    a.push({ "bmd" })
        .op(ActionCode::GetVariable)
        .push({ "width" })
        .op(ActionCode::GetMember)
        .op(ActionCode::Trace);
    trace_pixel(a, "bmd", 0, 0);
    trace_pixel(a, "bmd", 1, 0);
    // An unknown name gives undefined.
    a.push({ "nothing", 1.0, "flash" })
        .op(ActionCode::GetVariable)
        .push({ "display" })
        .op(ActionCode::GetMember);
    a.push({ "BitmapData" }).op(ActionCode::GetMember).push({ "loadBitmap" }).op(ActionCode::CallMethod);
    a.op(ActionCode::Trace);
    b.do_action(assemble(a));
    b.show_frame();
    ScriptPlayer p(b.build(), 40, 20);
    // 0xFFFF0000 and 0x8000FF00 as signed numbers.
    EXPECT_EQ(p.host.traced, "2\n-65536\n-2147418368\nundefined\n");
}

} // namespace
} // namespace zorvane::test
