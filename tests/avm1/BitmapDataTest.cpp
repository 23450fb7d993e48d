// flash.display.BitmapData through the Vm: the premultiplied storage and
// its rounding, the constructor's size rules, disposed and short calls,
// hitTest, threshold, pixelDissolve's walk, the area operations, and the
// memory the pixels count against.
#include "tests/avm1/HeadlessMovie.h"
#include "tests/avm1/ScriptRunner.h"

#include "engine/Limits.h"
#include "engine/avm1/BitmapNoise.h"
#include "engine/avm1/BitmapPixels.h"
#include "engine/avm1/BuiltinsBitmapData.h"
#include "engine/avm1/Vm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <set>

using namespace engine::avm1;
using engine::format::ActionAssembler;
using C = engine::format::ActionCode;

namespace {

Value num(double d)
{
    return Value::number(d);
}

// A Vm with shortcuts for making bitmaps and calling their methods. Objects
// a test keeps are stored in globals so that a collection cannot take them.
struct Fixture {
    explicit Fixture(uint8_t version = 8)
        : vm(host, version)
    {
    }
    Value global() { return Value::object(vm.global); }
    Value cls(std::string_view name)
    {
        Value pkg = vm.get(vm.get(global(), "flash"), name == "BitmapData" ? "display" : "geom");
        return vm.get(pkg, name);
    }
    Value make(std::string_view cls_name, std::initializer_list<Value> args, const char* keep)
    {
        Value v = vm.construct(cls(cls_name), { args.begin(), static_cast<int>(args.size()) });
        vm.set(global(), keep, v);
        return v;
    }
    Value bitmap(std::initializer_list<Value> args, const char* keep = "bmd")
    {
        return make("BitmapData", args, keep);
    }
    Value point(double x, double y, const char* keep = "pt")
    {
        return make("Point", { num(x), num(y) }, keep);
    }
    Value rect(double x, double y, double w, double h, const char* keep = "rc")
    {
        return make("Rectangle", { num(x), num(y), num(w), num(h) }, keep);
    }
    Value call(Value self, std::string_view method, std::initializer_list<Value> args = {})
    {
        return vm.call_method(self, method, { args.begin(), static_cast<int>(args.size()) });
    }
    uint32_t pixel32(Value bmd, int x, int y)
    {
        return static_cast<uint32_t>(vm.to_int(call(bmd, "getPixel32", { num(x), num(y) })));
    }
    std::string text(Value v) { return vm.to_string(v); }

    zv_test::TraceHost host;
    Vm vm;
};

} // namespace

TEST(BitmapData, StoredPremultipliedWithTheRuntimesRounding)
{
    const struct {
        bool transparent;
        uint32_t written, read;
    } cases[] = {
        { true, 0xAABBCCDD, 0xAABBCCDC }, // halves round down on the way back
        { true, 0x12345678, 0x12395571 }, // low alpha loses colour precision
        { true, 0x80FFFFFF, 0x80FFFFFF },
        { true, 0x01FFFFFF, 0x01FFFFFF }, // white survives any alpha
        { true, 0x00FFFFFF, 0x00000000 }, // no alpha, no colour
        { true, 0xFF123456, 0xFF123456 },
        { false, 0xAABBCCDD, 0xFFBBCCDD }, // opaque bitmaps drop the alpha
        { false, 0x00000002, 0xFF000002 },
    };
    for (const auto& c : cases) {
        Fixture f;
        Value b = f.bitmap({ num(2), num(2), Value::boolean(c.transparent), num(0) });
        f.call(b, "setPixel32", { num(1), num(1), num(c.written) });
        EXPECT_EQ(f.pixel32(b, 1, 1), c.read) << std::hex << c.written;
        // The constructor's fill takes the same path.
        Value filled = f.bitmap({ num(1), num(1), Value::boolean(c.transparent), num(c.written) }, "filled");
        EXPECT_EQ(f.pixel32(filled, 0, 0), c.read) << std::hex << c.written;
    }
}

TEST(BitmapData, SetPixelKeepsTheAlphaAndGetPixelDropsIt)
{
    Fixture f;
    Value b = f.bitmap({ num(1), num(1), Value::boolean(true), num(0x80FFFFFF) });
    f.call(b, "setPixel", { num(0), num(0), num(0xBBBBBB) });
    EXPECT_EQ(f.pixel32(b, 0, 0), 0x80BBBBBBu);
    EXPECT_EQ(f.vm.to_number(f.call(b, "getPixel", { num(0), num(0) })), double(0xBBBBBB));
}

TEST(BitmapData, ConstructorSizeRules)
{
    Fixture f;
    const Value nan = num(NAN);
    const struct {
        std::vector<Value> args;
        double width; // -2: no object
    } cases[] = {
        { { num(5), num(6) }, 5 },
        { { num(2880), num(1) }, 2880 },
        { { num(2.9), num(1) }, 2 },
        { { num(5) }, -2 },
        { {}, -2 },
        { { num(0), num(6) }, -2 },
        { { num(2881), num(6) }, -2 },
        { { num(6), num(-1) }, -2 },
        { { Value::null(), num(6) }, -2 },
        { { nan, num(6) }, -2 },
    };
    for (const auto& c : cases) {
        Value v = f.vm.construct(f.cls("BitmapData"), { c.args.data(), static_cast<int>(c.args.size()) });
        if (c.width == -2) {
            EXPECT_TRUE(v.is_undefined()) << c.args.size();
            continue;
        }
        ASSERT_TRUE(v.is_object());
        EXPECT_EQ(f.vm.to_number(f.vm.get(v, "width")), c.width);
        EXPECT_TRUE(f.vm.to_boolean(f.vm.get(v, "transparent")));
        EXPECT_EQ(f.pixel32(v, 0, 0), 0xFFFFFFFFu); // opaque white by default
    }
    // A refusal is the refused construction's alone: neither a plain call of
    // the constructor on a bitmap nor a refused `new` leaks into the next one.
    Value b = f.bitmap({ num(2), num(2) });
    f.vm.call(f.cls("BitmapData"), b, {});
    EXPECT_TRUE(f.vm.construct(f.vm.get(f.global(), "Object"), {}).is_object());
    f.vm.construct(f.cls("BitmapData"), {});
    EXPECT_TRUE(f.bitmap({ num(1), num(1) }, "next").is_object());
}

TEST(BitmapData, NewWithABadSizeGivesUndefinedInScripts)
{
    // new flash.display.BitmapData(0, 1); and a good one after it.
    ActionAssembler a;
    for (int w : { 0, 3 }) {
        a.push({ 1, w, 2, "flash" });
        a.op(C::GetVariable);
        a.push({ "display" });
        a.op(C::GetMember);
        a.push({ "BitmapData" });
        a.op(C::NewMethod);
        a.push({ "width" });
        a.op(C::GetMember);
        a.op(C::Trace);
    }
    EXPECT_EQ(zv_test::run_script(a, 8), "undefined\n3\n");
}

TEST(BitmapData, DisposedAndShortCallsAnswerMinusOne)
{
    Fixture f;
    Value b = f.bitmap({ num(3), num(3) });
    // Too few arguments on a live bitmap.
    for (const char* m :
        { "getPixel", "getPixel32", "setPixel", "setPixel32", "fillRect", "getColorBoundsRect" })
        EXPECT_EQ(f.text(f.call(b, m, { num(0) })), "-1") << m;
    // Outside the bitmap reads 0 and writes nothing.
    EXPECT_EQ(f.text(f.call(b, "getPixel32", { num(-1), num(0) })), "0");
    EXPECT_EQ(f.text(f.call(b, "getPixel", { num(3), num(0) })), "0");
    f.call(b, "dispose");
    for (const char* p : { "width", "height", "transparent", "rectangle" })
        EXPECT_EQ(f.text(f.vm.get(b, p)), "-1") << p;
    for (const char* m : { "getPixel32", "setPixel32", "clone", "dispose", "fillRect", "floodFill", "hitTest",
             "threshold", "copyPixels", "noise", "scroll", "pixelDissolve", "colorTransform" })
        EXPECT_EQ(f.text(f.call(b, m, { num(0), num(0), num(0) })), "-1") << m;
    EXPECT_EQ(f.vm.bitmap_data_bytes, 0u);
}

TEST(BitmapData, HitTestAgainstPointsRectanglesAndBitmaps)
{
    Fixture f;
    // A 5 x 5 clear bitmap with a 3 x 3 block of alpha 0xA0 and an opaque centre.
    Value b = f.bitmap({ num(5), num(5), Value::boolean(true), num(0) });
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            f.call(b, "setPixel32", { num(x), num(y), num(0xA0FFFFFF) });
    f.call(b, "setPixel32", { num(2), num(2), num(0xFFFFFFFF) });
    Value other = f.call(b, "clone");
    f.vm.set(f.global(), "other", other);

    auto test = [&](double fx, double fy, int t1, Value second, Value sp = Value(), int t2 = 0) {
        Value p = f.point(fx, fy, "p1");
        return f.text(f.call(b, "hitTest", { p, num(t1), second, sp, num(t2) }));
    };
    EXPECT_EQ(test(0, 0, 0xA0, f.point(2, 2)), "true");
    EXPECT_EQ(test(0, 0, 0xFF, f.point(0, 0)), "false");
    EXPECT_EQ(test(-1, -1, 0xA0, f.point(0, 0)), "true"); // the first point moves the bitmap
    EXPECT_EQ(test(0, 0, 0, f.point(0, 0)), "false"); // a clear pixel is never hit by a point
    EXPECT_EQ(test(0, 0, 0, f.rect(0, 0, 1, 1)), "true"); // ... but is inside a rectangle
    EXPECT_EQ(test(2, 2, 0xFF, f.rect(4, 4, 1, 1)), "true");
    EXPECT_EQ(test(-10, 10, 0, f.rect(0, 0, 1, 1)), "false");
    EXPECT_EQ(test(1, 1, 0xFF, other, f.point(3, 3, "p2"), 0xA0), "false");
    EXPECT_EQ(test(2, 1, 0xA0, other, f.point(1, 3, "p2"), 0xA0), "true");
    // Errors: no first point, no second object, no point for a second bitmap.
    EXPECT_EQ(f.text(f.call(b, "hitTest", { Value::null(), num(0), b })), "-2");
    Object* inherited = f.vm.new_object();
    Object* base = f.vm.new_object();
    f.vm.set(Value::object(base), "x", num(0));
    f.vm.set(Value::object(base), "y", num(0));
    inherited->set_proto(base);
    f.vm.set(f.global(), "inherited", Value::object(inherited));
    EXPECT_EQ(f.text(f.call(b, "hitTest", { Value::object(inherited), num(0), b })), "-2");
    EXPECT_EQ(test(0, 0, 0, Value::object(f.vm.new_object())), "-3");
    EXPECT_EQ(test(0, 0, 0, other, Value::null()), "-4");
    f.call(other, "dispose");
    EXPECT_EQ(test(0, 0, 0, other, f.point(0, 0, "p2")), "-3");
}

TEST(BitmapData, ThresholdOperationsMaskAndCopySource)
{
    const struct {
        const char* op;
        uint32_t threshold;
        bool copy_source;
        int count;
        uint32_t pixel; // afterwards
    } cases[] = {
        { "==", 0xFF000000, false, 4, 0xFFFF0000 }, { "!=", 0xFF000000, false, 0, 0x00000000 },
        { "!=", 0xFF000000, true, 0, 0xFFFFFFFF }, // unmatched pixels take the source
        { "<", 0xFFF00000, false, 0, 0x00000000 }, { "<=", 0xFFF00000, false, 4, 0xFFFF0000 },
        { ">=", 0x10000000, false, 4, 0xFFFF0000 }, { ">", 0xFF000000, false, 0, 0x00000000 },
        { "equals", 0xFF000000, false, 0, 0x00000000 }, // unknown operation: nothing
    };
    for (const auto& c : cases) {
        Fixture f;
        Value dst = f.bitmap({ num(2), num(2), Value::boolean(true), num(0) }, "dst");
        Value src = f.bitmap({ num(2), num(2), Value::boolean(true), num(0xFFFFFFFF) }, "src");
        Value r = f.vm.get(src, "rectangle");
        f.vm.set(f.global(), "r", r);
        Value n = f.call(dst, "threshold",
            { src, r, f.point(0, 0), f.vm.str(c.op), num(c.threshold), num(0xFFFF0000), num(0xFF000000),
                Value::boolean(c.copy_source) });
        EXPECT_EQ(f.vm.to_number(n), c.count) << c.op;
        EXPECT_EQ(f.pixel32(dst, 1, 1), c.pixel) << c.op;
    }
}

TEST(BitmapData, PixelDissolveWalksEveryCellOnce)
{
    // The walk is a full cycle of any area: every cell once before a repeat.
    for (uint32_t cells : { 2u, 3u, 21u, 63u, 64u, 65u, 300u }) {
        std::set<uint32_t> seen;
        uint32_t s = 0;
        for (uint32_t i = 0; i < cells; ++i) {
            EXPECT_LT(s, cells);
            seen.insert(s);
            s = bitmap::dissolve_next(s, cells);
        }
        EXPECT_EQ(seen.size(), cells);
        EXPECT_EQ(s, 0u);
    }
    // Through the method: each call writes the seed's cell and numPixels more,
    // and the answer is where the next call starts.
    Fixture f;
    Value b = f.bitmap({ num(7), num(9), Value::boolean(false), num(0xFFCCCCCC) });
    Value r = f.vm.get(b, "rectangle");
    f.vm.set(f.global(), "r", r);
    Value seed = num(0);
    auto count_red = [&] {
        int n = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 7; ++x)
                n += f.pixel32(b, x, y) == 0xFFFF0000u;
        return n;
    };
    for (int round = 1; round <= 22; ++round) {
        seed = f.call(b, "pixelDissolve", { b, r, f.point(0, 0), seed, num(3), num(0xFFFF0000) });
        EXPECT_EQ(count_red(), std::min(1 + round * 3, 63)) << round;
    }
    // A rectangle outside the bitmap, a one-pixel strip, no count: nothing.
    Value fresh = f.bitmap({ num(4), num(4), Value::boolean(false), num(0xFFCCCCCC) }, "fresh");
    for (Value area : { f.rect(14, 3, 4, 8), f.rect(1, 2, 1, 3, "strip") })
        f.call(fresh, "pixelDissolve", { fresh, area, f.point(0, 0), num(0), num(5), num(0xFFFF0000) });
    f.call(fresh, "pixelDissolve", { fresh, f.vm.get(fresh, "rectangle"), f.point(0, 0) });
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(f.pixel32(fresh, x, y), 0xFFCCCCCCu);
    EXPECT_EQ(f.text(f.call(fresh, "pixelDissolve", { Value::null(), f.vm.get(fresh, "rectangle") })), "-1");
}

TEST(BitmapData, AreaOperations)
{
    Fixture f;
    Value b = f.bitmap({ num(4), num(4), Value::boolean(true), num(0xFFFFFFFF) });
    // fillRect clips to the bitmap.
    f.call(b, "fillRect", { f.rect(2, 2, 100, 100), num(0xFF00FF00) });
    EXPECT_EQ(f.pixel32(b, 3, 3), 0xFF00FF00u);
    EXPECT_EQ(f.pixel32(b, 1, 1), 0xFFFFFFFFu);
    // getColorBoundsRect finds the block, or what is not it.
    EXPECT_EQ(f.text(f.call(b, "getColorBoundsRect", { num(0xFFFFFFFF), num(0xFF00FF00) })),
        "(x=2, y=2, w=2, h=2)");
    EXPECT_EQ(
        f.text(f.call(b, "getColorBoundsRect", { num(0xFFFFFFFF), num(0xFF00FF00), Value::boolean(false) })),
        "(x=0, y=0, w=4, h=4)");
    // floodFill stops at other colours (4-connected).
    f.call(b, "floodFill", { num(0), num(0), num(0xFF0000FF) });
    EXPECT_EQ(f.pixel32(b, 0, 3), 0xFF0000FFu);
    EXPECT_EQ(f.pixel32(b, 2, 2), 0xFF00FF00u);
    // scroll moves the content; what nothing moves into stays.
    f.call(b, "scroll", { num(-2), num(-2) });
    EXPECT_EQ(f.pixel32(b, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(f.pixel32(b, 3, 3), 0xFF00FF00u);
    EXPECT_EQ(f.pixel32(b, 2, 0), 0xFF0000FFu);
    // colorTransform works on straight colour and needs a ColorTransform.
    Value ct = f.make(
        "ColorTransform", { num(0.5), num(0.5), num(0.5), num(0.5), num(0), num(0), num(0), num(0) }, "ct");
    Value white = f.bitmap({ num(1), num(1) }, "white");
    f.call(white, "colorTransform", { f.vm.get(white, "rectangle"), Value::object(f.vm.new_object()) });
    EXPECT_EQ(f.pixel32(white, 0, 0), 0xFFFFFFFFu);
    f.call(white, "colorTransform", { f.vm.get(white, "rectangle"), ct });
    EXPECT_EQ(f.pixel32(white, 0, 0), 0x7F7E7E7Eu);
    // The alpha multiplier alone fades but never brightens; with any other
    // term it takes effect in full.
    const struct {
        double a_mul, r_add;
        uint32_t read;
    } alpha_cases[] = {
        { 2, 0, 0x7F7E7E7E }, { 2, 1, 0xFE7F7E7E },
        { 0.5, 0, 0x3F7D7D7D }, // the colour loses precision at the low alpha
        { NAN, 0, 0 }, // no alpha, nothing
    };
    for (const auto& c : alpha_cases) {
        Value px = f.bitmap({ num(1), num(1), Value::boolean(true), num(0x7F7E7E7E) }, "px");
        Value t = f.make("ColorTransform",
            { num(1), num(1), num(1), num(c.a_mul), num(c.r_add), num(0), num(0), num(0) }, "t");
        f.call(px, "colorTransform", { f.vm.get(px, "rectangle"), t });
        EXPECT_EQ(f.pixel32(px, 0, 0), c.read) << c.a_mul << " " << c.r_add;
    }
}

TEST(BitmapData, CopyPixelsAndChannels)
{
    Fixture f;
    Value src = f.bitmap({ num(2), num(1), Value::boolean(true), num(0x80FF0000) }, "src");
    Value dst = f.bitmap({ num(3), num(1), Value::boolean(true), num(0xFF0000FF) }, "dst");
    Value r = f.vm.get(src, "rectangle");
    f.vm.set(f.global(), "r", r);
    // A plain copy replaces; clipped at the right edge.
    f.call(dst, "copyPixels", { src, r, f.point(2, 0) });
    EXPECT_EQ(f.pixel32(dst, 2, 0), 0x80FF0000u);
    EXPECT_EQ(f.pixel32(dst, 1, 0), 0xFF0000FFu);
    // mergeAlpha blends over what is there.
    f.call(dst, "copyPixels", { src, r, f.point(0, 0), Value::null(), Value::null(), Value::boolean(true) });
    const uint32_t merged = f.pixel32(dst, 0, 0);
    EXPECT_EQ(merged >> 24, 0xFFu);
    EXPECT_NEAR(double((merged >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(double(merged & 0xFF), 127, 1);
    // copyChannel: source red into destination blue; other channels stay.
    Value a = f.bitmap({ num(1), num(1), Value::boolean(false), num(0xFF123456) }, "a");
    Value b = f.bitmap({ num(1), num(1), Value::boolean(false), num(0xFF000000) }, "b");
    f.call(b, "copyChannel", { a, f.vm.get(a, "rectangle"), f.point(0, 0), num(1), num(4) });
    EXPECT_EQ(f.pixel32(b, 0, 0), 0xFF000012u);
    // An opaque bitmap takes no alpha channel.
    f.call(b, "copyChannel", { a, f.vm.get(a, "rectangle"), f.point(0, 0), num(2), num(8) });
    EXPECT_EQ(f.pixel32(b, 0, 0), 0xFF000012u);
}

TEST(BitmapData, CloneAndCompare)
{
    Fixture f;
    Value a = f.bitmap({ num(2), num(2), Value::boolean(true), num(0xFF102030) }, "a");
    Value b = f.call(a, "clone");
    f.vm.set(f.global(), "b", b);
    EXPECT_EQ(f.text(f.call(a, "compare", { b })), "0");
    f.call(b, "setPixel32", { num(1), num(0), num(0xFF0F2030) });
    Value d = f.call(a, "compare", { b });
    f.vm.set(f.global(), "d", d);
    EXPECT_EQ(f.pixel32(d, 1, 0), 0xFF010000u); // colour differences per channel
    EXPECT_EQ(f.pixel32(d, 0, 0), 0u);
    Value narrow = f.bitmap({ num(1), num(2) }, "narrow");
    Value low = f.bitmap({ num(2), num(1) }, "low");
    EXPECT_EQ(f.text(f.call(a, "compare", { narrow })), "-3");
    EXPECT_EQ(f.text(f.call(a, "compare", { low })), "-4");
}

TEST(BitmapData, PixelsCountAgainstTheMovieLimit)
{
    Fixture f;
    Value a = f.bitmap({ num(10), num(10) }, "a");
    EXPECT_EQ(f.vm.bitmap_data_bytes, 400u);
    Value b = f.call(a, "clone");
    f.vm.set(f.global(), "b", b);
    EXPECT_EQ(f.vm.bitmap_data_bytes, 800u);
    f.call(a, "dispose");
    EXPECT_EQ(f.vm.bitmap_data_bytes, 400u);
    // Near the limit a new bitmap is refused as a bad size is.
    f.vm.bitmap_data_bytes = engine::limits::kMaxBitmapDataBytes - 100;
    EXPECT_TRUE(f.vm.construct(f.cls("BitmapData"), { std::vector<Value> { num(10), num(10) }.data(), 2 })
                    .is_undefined());
    EXPECT_EQ(f.text(f.call(b, "clone")), "-1");
    f.vm.bitmap_data_bytes = 400;
    // The read-only view the player draws from.
    uint64_t serial = 0;
    const bitmap::Pixels* p = bitmap_data_pixels(b, &serial);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width(), 10);
    f.call(b, "setPixel32", { num(0), num(0), num(0) });
    uint64_t after = 0;
    bitmap_data_pixels(b, &after);
    EXPECT_NE(after, serial);
    EXPECT_EQ(bitmap_data_pixels(a), nullptr);
}

TEST(BitmapData, HostileCoordinatesStayInsideTheBitmap)
{
    // Every area method with rectangles and points far outside, huge or not
    // numbers at all: nothing outside the pixels is touched (the sanitizer
    // build checks), and the bitmap keeps its size and a valid picture.
    Fixture f;
    Value b = f.bitmap({ num(5), num(4), Value::boolean(true), num(0x80102030) });
    Value src = f.bitmap({ num(3), num(3), Value::boolean(false), num(0xFF00FF00) }, "src");
    const double big = 1e300, edge = 2147483647.0;
    const double coords[][4] = {
        { -big, -big, big, big },
        { edge, edge, edge, edge },
        { -edge, -edge, edge, edge },
        { 3, 2, -5, -5 },
        { NAN, NAN, NAN, NAN },
        { -2, -1, 100, 100 },
    };
    int i = 0;
    for (const auto& c : coords) {
        Value r = f.rect(c[0], c[1], c[2], c[3], "r");
        Value p = f.point(c[0], c[1], "p");
        f.call(b, "fillRect", { r, num(0xFFFFFFFF) });
        f.call(b, "copyPixels", { src, r, p, src, p, Value::boolean(true) });
        f.call(b, "copyChannel", { src, r, p, num(2), num(8) });
        f.call(b, "threshold",
            { src, r, p, f.vm.str("<"), num(0xFF000000), num(0xFF0000FF), num(0xFF000000),
                Value::boolean(true) });
        f.call(b, "merge", { src, r, p, num(128), num(128), num(128), num(128) });
        f.call(b, "pixelDissolve", { src, r, p, num(c[2]), num(c[3]), num(0) });
        f.call(b, "colorTransform", { r, f.make("ColorTransform", {}, "ct") });
        f.call(b, "scroll", { num(c[0]), num(c[1]) });
        f.call(b, "floodFill", { num(c[0]), num(c[1]), num(0) });
        f.call(b, "hitTest", { p, num(0), r });
        f.call(b, "hitTest", { p, num(0), src, p, num(0) });
        f.call(b, "draw",
            { src, f.make("Matrix", { num(c[2]), num(0), num(0), num(c[3]), num(c[0]), num(c[1]) }, "m") });
        f.call(b, "noise", { num(c[0]), num(c[1]), num(c[2]), num(15) });
        f.call(b, "setPixel32", { num(c[0]), num(c[1]), num(0) });
        EXPECT_EQ(f.vm.to_number(f.vm.get(b, "width")), 5) << i;
        EXPECT_EQ(f.vm.to_number(f.vm.get(b, "height")), 4) << i;
        ++i;
    }
    // A source that is this bitmap reads the pixels before they change.
    Value strip = f.bitmap({ num(4), num(1), Value::boolean(false), num(0xFF000000) }, "strip");
    f.call(strip, "setPixel32", { num(0), num(0), num(0xFFFFFFFF) });
    f.call(strip, "copyPixels", { strip, f.rect(0, 0, 3, 1), f.point(1, 0) });
    for (int x = 0; x < 2; ++x)
        EXPECT_EQ(f.pixel32(strip, x, 0), 0xFFFFFFFFu) << x;
    EXPECT_EQ(f.pixel32(strip, 2, 0), 0xFF000000u);
}

TEST(BitmapData, NoisePicturesFollowTheirOptionsAndSeeds)
{
    // Which channels vary, per option: (channels, gray) -> a, r, g, b vary.
    const struct {
        int channels;
        bool gray;
        bool a, r, g, b;
    } cases[] = {
        { 1 | 4, false, false, true, false, true },
        { 2, false, false, false, true, false },
        { 8, false, true, false, false, false },
        { 8, true, true, true, true, true },
        { 1, true, false, true, true, true },
    };
    for (bool perlin : { false, true })
        for (const auto& c : cases) {
            bitmap::Pixels p(16, 16, true, 0);
            if (perlin) {
                bitmap::PerlinOptions o;
                o.base_x = o.base_y = 4;
                o.octaves = 2;
                o.seed = 7;
                o.channels = c.channels;
                o.gray = c.gray;
                bitmap::fill_perlin(p, o, [] { return true; });
            } else {
                bitmap::fill_noise(p, 7, { 0, 255, c.channels, c.gray });
            }
            std::set<uint32_t> seen[4];
            bool gray_equal = true;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint32_t v = p.get(x, y);
                    for (int ch = 0; ch < 4; ++ch)
                        seen[ch].insert((v >> (24 - 8 * ch)) & 0xFF);
                    if ((v >> 24) == 255)
                        gray_equal
                            &= ((v >> 16) & 0xFF) == ((v >> 8) & 0xFF) && ((v >> 8) & 0xFF) == (v & 0xFF);
                }
            const bool expect[4] = { c.a, c.r, c.g, c.b };
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(seen[ch].size() > 1, expect[ch])
                    << perlin << " " << c.channels << " channel " << ch;
            if (c.gray) {
                EXPECT_TRUE(gray_equal) << perlin;
            }
        }
    // The same seed makes the same picture; another seed another.
    auto picture = [](double seed) {
        bitmap::Pixels p(8, 8, false, 0);
        bitmap::fill_noise(p, seed, {});
        return p.premultiplied();
    };
    EXPECT_EQ(picture(3), picture(3));
    EXPECT_NE(picture(3), picture(4));
    // A stopped picture stops at the row it was stopped in.
    bitmap::Pixels p(4, 4, false, 0xFF000000);
    int rows = 0;
    bitmap::PerlinOptions o;
    o.base_x = o.base_y = 2;
    bitmap::fill_perlin(p, o, [&] { return rows++ < 2; });
    EXPECT_EQ(p.get(0, 3), 0xFF000000u);
}
