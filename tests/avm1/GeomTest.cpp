// flash.geom, Color and flash.filters through the runtime's own calls: the
// classes' arithmetic and string forms, the ranges filter settings are kept
// in, and the clip side (Transform, Color, MovieClip.filters) over a node that
// records what the runtime hands it; ContextMenu and LocalConnection; and in
// the player, filters, Color and Transform changing the picture.
#include "engine/avm1/BuiltinsGeom.h"
#include "engine/avm1/Vm.h"
#include "tests/avm1/HeadlessMovie.h"
#include "tests/scripting/ScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using namespace engine::avm1;

namespace {

// A clip that keeps what the runtime sets on it.
class RecordingNode final : public DisplayNode {
public:
    // A null parent marks the root; the name and both paths below are derived from the same test.
    DisplayNode* parent() override { return up; }
    DisplayNode* child_by_name(std::string_view, bool) override { return nullptr; }
    ClipValue get_property(ClipProperty) override { return {}; }
    void set_property(ClipProperty, const ClipValue&) override { }
    std::string name() override { return up ? "mc" : ""; }
    void set_name(const std::string&) override { }
    std::string slash_path() override { return up ? "/mc" : "/"; }
    std::string dot_path() override { return up ? "_level0.mc" : "_level0"; }

    // The setters store into public fields, so a test can read rt.clip.matrix and see exactly what
    // the runtime handed over, without going through the script side.
    NodeMatrix get_matrix() override { return matrix; }
    void set_matrix(const NodeMatrix& m) override { matrix = m; }
    NodeColor get_color_transform() override { return color; }
    void set_color_transform(const NodeColor& c) override { color = c; }
    std::vector<engine::format::Filter> get_filters() override { return filters; }
    void set_filters(std::vector<engine::format::Filter> f) override { filters = std::move(f); }
    // Fixed values that differ from any matrix the tests set, so a result showing them can only
    // have come from this call.
    NodeMatrix concatenated_matrix() override { return { 2, 0, 0, 2, 5, 6 }; }
    // Given as edges rather than sizes: 1 to 11 and 2 to 22, which a script sees as width 10 and
    // height 20.
    Rect pixel_bounds() override { return { 1, 2, 11, 22 }; }

    // Not owned; Runtime's constructor points the clip at the root.
    DisplayNode* up = nullptr;
    NodeMatrix matrix;
    NodeColor color;
    std::vector<engine::format::Filter> filters;
};

// One virtual machine with a root and a single clip, plus helpers that reach classes, methods and
// properties by name. The host is declared before the machine because the machine is constructed
// from it. The nodes come after it, so they are destroyed first and have to be detached in the
// destructor.
struct Runtime {
    zv_test::TraceHost host;
    Vm vm;
    RecordingNode root, clip;
    explicit Runtime(uint8_t version = 8)
        : vm(host, version)
    {
        // The link runs upward only: child_by_name() finds nothing, so tests reach the clip
        // through clip_object() rather than by path.
        clip.up = &root;
        vm.set_root(&root);
    }
    ~Runtime()
    {
        // Runs while both nodes still exist, so the machine is told to let go of them before the
        // members are destroyed.
        vm.node_removed(&clip);
        vm.set_root(nullptr);
    }
    Value global(std::string_view name) { return vm.get(Value::object(vm.global), name); }
    Value cls(std::string_view package, std::string_view name)
    {
        // Two lookups, flash then the package, before the class itself, just as a script writes
        // flash.geom.Point.
        return vm.get(vm.get(global("flash"), package), name);
    }
    Value make(std::string_view package, std::string_view name, std::initializer_list<Value> args = {})
    {
        // The argument list passed on is a pointer and a count, so the vector has to live until
        // the call returns.
        std::vector<Value> list(args);
        return vm.construct(cls(package, name), { list.data(), static_cast<int>(list.size()) });
    }
    Value call(Value obj, std::string_view method, std::initializer_list<Value> args = {})
    {
        std::vector<Value> list(args);
        return vm.call_method(obj, method, { list.data(), static_cast<int>(list.size()) });
    }
    std::string text(Value v) { return vm.to_string(v); }
    std::string text(Value obj, std::string_view name) { return vm.to_string(vm.get(obj, name)); }
    // The script object that stands for the node; property writes on it end up in the node's
    // setters.
    Value clip_object() { return Value::object(vm.object_for(&clip)); }
    Value array(std::initializer_list<Value> items)
    {
        ArrayObject* a = vm.new_array();
        // The items are assigned directly instead of through script property writes, so renumber()
        // follows before the array is handed out.
        a->items.assign(items.begin(), items.end());
        a->renumber();
        return Value::object(a);
    }
};

Value num(double v)
{
    return Value::number(v);
}

// Checks run in order on shared objects: normalize, the left setter, inflate and invert change
// their object in place, so later expectations build on the earlier steps.
TEST(Geom, PointRectangleAndMatrixArithmetic)
{
    Runtime rt;
    Value p = rt.make("geom", "Point", { num(3), num(4) });
    Value q = rt.make("geom", "Point", { num(1), num(2) });
    EXPECT_EQ(rt.text(p), "(x=3, y=4)");
    // The square root of 3*3 + 4*4.
    EXPECT_EQ(rt.text(p, "length"), "5");
    EXPECT_EQ(rt.text(rt.call(p, "add", { q })), "(x=4, y=6)");
    EXPECT_EQ(rt.text(rt.call(p, "subtract", { q })), "(x=2, y=2)");
    // The differences are 2 and 2, so the distance is the root of 8. The expected text goes
    // through the same number formatting as the result, which keeps the digits alike.
    EXPECT_EQ(
        rt.text(rt.call(rt.cls("geom", "Point"), "distance", { p, q })), rt.vm.to_string(num(std::sqrt(8))));
    // interpolate(a, b, f) is f of the way from b to a.
    EXPECT_EQ(rt.text(rt.call(rt.cls("geom", "Point"), "interpolate", { p, q, num(0.5) })), "(x=2, y=3)");
    // Length first, then angle: 2 * cos 0 is 2 and 2 * sin 0 is 0.
    EXPECT_EQ(rt.text(rt.call(rt.cls("geom", "Point"), "polar", { num(2), num(0) })), "(x=2, y=0)");
    // Scales the point itself from length 5 to length 10, which doubles both coordinates. From
    // here on p is (6, 8).
    rt.call(p, "normalize", { num(10) });
    EXPECT_EQ(rt.text(p), "(x=6, y=8)");
    // A point of NaN equals itself, as the runtime's equality has it.
    Value nan = rt.make("geom", "Point", { num(NAN), num(1) });
    // A plain C++ comparison would find NaN unequal to itself, so this fails if equals compares
    // raw doubles.
    EXPECT_TRUE(rt.vm.to_boolean(rt.call(nan, "equals", { rt.call(nan, "clone") })));
    EXPECT_FALSE(rt.vm.to_boolean(rt.call(p, "equals", { q })));
    // add joins strings, as the + operator would.
    Value s = rt.make("geom", "Point", { rt.vm.str("a"), num(1) });
    // Each coordinate is added on its own: "a" + 1 joins to "a1", while 1 + 2 is still the number
    // 3.
    EXPECT_EQ(rt.text(rt.call(s, "add", { q })), "(x=a1, y=3)");

    Value r = rt.make("geom", "Rectangle", { num(10), num(20), num(30), num(40) });
    EXPECT_EQ(rt.text(r), "(x=10, y=20, w=30, h=40)");
    EXPECT_EQ(rt.text(r, "right"), "40");
    // The corner is the origin plus the size: 10 + 30 and 20 + 40.
    EXPECT_EQ(rt.text(r, "bottomRight"), "(x=40, y=60)");
    // The right edge is at 40, so moving the left edge from 10 to 0 widens the rectangle from 30
    // to 40.
    rt.vm.set(r, "left", num(0)); // keeps the right edge
    EXPECT_EQ(rt.text(r), "(x=0, y=20, w=40, h=40)");
    Value other = rt.make("geom", "Rectangle", { num(30), num(50), num(100), num(100) });
    // r spans 0 to 40 by 20 to 60 and the other 30 to 130 by 50 to 150. They share 30 to 40 by 50
    // to 60; the union below runs from (0, 20) to (130, 150).
    EXPECT_EQ(rt.text(rt.call(r, "intersection", { other })), "(x=30, y=50, w=10, h=10)");
    EXPECT_EQ(rt.text(rt.call(r, "union", { other })), "(x=0, y=20, w=130, h=130)");
    // The left and top edges count as inside, unlike the right edge tested next.
    EXPECT_TRUE(rt.vm.to_boolean(rt.call(r, "contains", { num(0), num(20) })));
    EXPECT_FALSE(rt.vm.to_boolean(rt.call(r, "contains", { num(40), num(20) }))); // right edge is outside
    // Each edge moves outward by the amount given, so the size grows by twice that: 40 + 2 and 40
    // + 4.
    rt.call(r, "inflate", { num(1), num(2) });
    EXPECT_EQ(rt.text(r), "(x=-1, y=18, w=42, h=44)");
    // A rectangle built without arguments counts as empty.
    EXPECT_TRUE(rt.vm.to_boolean(rt.call(rt.make("geom", "Rectangle"), "isEmpty")));

    Value m = rt.make("geom", "Matrix");
    EXPECT_EQ(rt.text(m), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
    // The order matters: scaling first leaves the later translation at (5, 7), while translating
    // first would have it scaled to (10, 21).
    rt.call(m, "scale", { num(2), num(3) });
    rt.call(m, "translate", { num(5), num(7) });
    EXPECT_EQ(rt.text(m), "(a=2, b=0, c=0, d=3, tx=5, ty=7)");
    // q is (1, 2), giving 1 * 2 + 5 and 2 * 3 + 7. The delta form below leaves out the translation
    // and gives (2, 6).
    EXPECT_EQ(rt.text(rt.call(m, "transformPoint", { q })), "(x=7, y=13)");
    EXPECT_EQ(rt.text(rt.call(m, "deltaTransformPoint", { q })), "(x=2, y=6)");
    // Inverts in place, so the point computed above maps back: (7 - 5) / 2 is 1 and (13 - 7) / 3
    // is 2.
    rt.call(m, "invert");
    EXPECT_EQ(rt.text(rt.call(m, "transformPoint", { rt.make("geom", "Point", { num(7), num(13) }) })),
        "(x=1, y=2)");
    Value g = rt.make("geom", "Matrix");
    // A gradient square is 1638.4 units wide, so the scales are 1 and 0.5. The translation is the
    // centre of the box: 10 + 819.2 and 20 + 409.6.
    rt.call(g, "createGradientBox", { num(1638.4), num(819.2), num(0), num(10), num(20) });
    EXPECT_EQ(rt.text(g), "(a=1, b=0, c=0, d=0.5, tx=829.2, ty=429.6)");
}

TEST(Geom, ColorTransformNumbersAndVersions)
{
    Runtime rt;
    Value ct = rt.make("geom", "ColorTransform");
    EXPECT_EQ(rt.text(ct),
        "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, "
        "greenOffset=0, "
        "blueOffset=0, alphaOffset=0)");
    // Fewer than eight arguments leave the identity; undefined is NaN.
    Value partial = rt.make("geom", "ColorTransform", { num(0.5) });
    // The one argument given, 0.5, is ignored rather than applied to red.
    EXPECT_EQ(rt.text(partial, "redMultiplier"), "1");
    // All eight arguments are present here, so they are used, and the undefined second one becomes
    // NaN instead of the default 1.
    Value full = rt.make(
        "geom", "ColorTransform", { num(0.5), Value(), num(2), num(1), num(10), num(20), num(30), num(0) });
    EXPECT_EQ(rt.text(full, "greenMultiplier"), "NaN");
    // Setting rgb zeroes the colour multipliers and spreads the bytes over the offsets: green is
    // 0x34, or 52. Reading rgb puts the offsets together again.
    rt.vm.set(ct, "rgb", num(0x123456));
    EXPECT_EQ(rt.text(ct, "redMultiplier"), "0");
    EXPECT_EQ(rt.text(ct, "greenOffset"), "52");
    EXPECT_EQ(rt.text(ct, "rgb"), std::to_string(0x123456));
    // concat: the argument applies first, then this one.
    Value a = rt.make(
        "geom", "ColorTransform", { num(2), num(1), num(1), num(1), num(10), num(0), num(0), num(0) });
    Value b = rt.make(
        "geom", "ColorTransform", { num(3), num(1), num(1), num(1), num(5), num(0), num(0), num(0) });
    // With b applied first, red becomes 2 * (3x + 5) + 10, so the multiplier is 6 and the offset
    // 20. The opposite order would give an offset of 35.
    rt.call(a, "concat", { b });
    EXPECT_EQ(rt.text(a, "redMultiplier"), "6");
    EXPECT_EQ(rt.text(a, "redOffset"), "20");

    // Before SWF 8 the packages are there once revealed, but ColorTransform
    // shows no numbers; SWF 5 never has them.
    Runtime old(7);
    EXPECT_TRUE(old.global("flash").is_undefined());
    reveal_flash_packages(old.vm);
    EXPECT_EQ(old.text(old.make("geom", "Point", { num(1), num(2) })), "(x=1, y=2)");
    // The object itself can be built at version 7; only its number properties read as undefined.
    // The clip's filters property is hidden in the same way.
    EXPECT_TRUE(old.vm.get(old.make("geom", "ColorTransform"), "redMultiplier").is_undefined());
    EXPECT_TRUE(old.vm.get(old.clip_object(), "filters").is_undefined());
    Runtime swf5(5);
    // The same call that reveals the packages at version 7 has no effect at version 5.
    reveal_flash_packages(swf5.vm);
    EXPECT_TRUE(swf5.global("flash").is_undefined());
    Runtime v5(5);
    // Color is a plain global rather than part of a package, so it is there even at version 5.
    EXPECT_EQ(v5.vm.type_of(v5.global("Color")), "function");
}

TEST(Geom, FilterSettingsKeepTheRuntimesRanges)
{
    // Each case writes one property and reads it back; the expected text is what the setter kept,
    // not what was written.
    Runtime rt;
    // The expected value is compared as text, so it also pins down how a kept number or boolean is
    // printed.
    struct Case {
        const char* filter;
        const char* prop;
        Value set;
        const char* expect;
    };
    // Some conversions worked through: alpha 0.5 becomes 127 of 255, cut rather than rounded, and
    // reads 0.498. The negative colour is 0xEDCBA988 in 32 bits, and its low 24 bits are 13347208.
    // Angles keep the remainder of 360 with its sign, so 366 gives 6 and -1 stays. Mode and type
    // names match by exact case, and an unknown one falls back to a default.
    const Case cases[] = {
        { "BlurFilter", "blurX", num(100.5), "100.5" },
        { "BlurFilter", "blurX", num(-1), "0" },
        { "BlurFilter", "blurY", num(256), "255" },
        { "BlurFilter", "quality", num(2.5), "2" },
        { "BlurFilter", "quality", num(100), "15" },
        { "GlowFilter", "alpha", num(0.5), "0.498039215686275" }, // kept as a byte
        { "GlowFilter", "alpha", num(1.5), "1" },
        { "GlowFilter", "color", num(-305419896), "13347208" }, // low 24 bits
        { "GlowFilter", "strength", num(256), "255" },
        { "GlowFilter", "strength", num(-1), "0" },
        { "GlowFilter", "knockout", Value::null(), "false" },
        { "DropShadowFilter", "angle", num(366), "6" },
        { "DropShadowFilter", "angle", num(-1), "-1" },
        { "DropShadowFilter", "distance", num(-1), "-1" },
        { "BevelFilter", "type", rt.vm.str("outer"), "outer" },
        { "BevelFilter", "type", rt.vm.str("INNER"), "full" },
        { "ConvolutionFilter", "matrixX", num(100), "15" },
        { "DisplacementMapFilter", "mode", rt.vm.str("Color"), "wrap" },
        { "DisplacementMapFilter", "scaleX", num(65536), "65535" },
        { "DisplacementMapFilter", "componentX", num(-234.5), "-234" },
    };
    for (const Case& c : cases) {
        // A new filter for each case, so that no setting carries over from the one before.
        Value f = rt.make("filters", c.filter);
        rt.vm.set(f, c.prop, c.set);
        EXPECT_EQ(rt.text(f, c.prop), c.expect) << c.filter << "." << c.prop;
    }

    // Defaults from the constructors.
    EXPECT_EQ(rt.text(rt.make("filters", "GlowFilter"), "color"), "16711680");
    // Four rows of five: each output channel takes its own input once and adds nothing.
    EXPECT_EQ(rt.text(rt.make("filters", "ColorMatrixFilter"), "matrix"),
        "1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0");
    Value blur = rt.make("filters", "BlurFilter", { num(7), num(8), num(3) });
    EXPECT_EQ(rt.text(rt.call(blur, "clone"), "blurY"), "8");
    // The base class has a clone method to call, but it gives back undefined instead of a filter.
    EXPECT_TRUE(rt.call(rt.make("filters", "BitmapFilter"), "clone").is_undefined());

    // A colour matrix takes 20 numbers; missing ones are NaN.
    Value cm = rt.make("filters", "ColorMatrixFilter");
    // Entries are converted to numbers, so true is kept as 1.
    rt.vm.set(cm, "matrix", rt.array({ num(2), Value::boolean(true) }));
    EXPECT_EQ(
        rt.text(cm, "matrix"), "2,1,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN,NaN");
    // A convolution matrix grows to matrixX * matrixY and never shrinks.
    Value conv = rt.make("filters", "ConvolutionFilter");
    rt.vm.set(conv, "matrix", rt.array({ num(1), num(2), num(3) }));
    // The list of three is kept as given; once both sides are 2, the product 4 calls for one more
    // entry, which is filled with 0.
    rt.vm.set(conv, "matrixX", num(2));
    rt.vm.set(conv, "matrixY", num(2));
    EXPECT_EQ(rt.text(conv, "matrix"), "1,2,3,0");
}

TEST(Geom, GradientStopsFollowTheColourList)
{
    // The steps share one filter, and each expectation depends on all the sets before it. The
    // colour list decides how many stops exist, and the other two lists fill them in.
    Runtime rt;
    Value f = rt.make("filters", "GradientGlowFilter");
    auto show
        = [&] { return rt.text(f, "colors") + "|" + rt.text(f, "alphas") + "|" + rt.text(f, "ratios"); };
    // 0.5 * 255 is 127.5, rounded up to 128 here, whereas the plain glow's alpha above is cut to
    // 127.
    const std::string half = rt.text(num(128 / 255.0)); // alphas are kept as bytes
    // With no colours yet there is nothing for the alpha to attach to, and it is not remembered:
    // the stops created next start at alpha 0.
    rt.vm.set(f, "alphas", rt.array({ num(1) }));
    EXPECT_EQ(show(), "||"); // no colours, no stops
    rt.vm.set(f, "colors", rt.array({ num(-305419896), num(10), num(20) }));
    EXPECT_EQ(show(), "13347208,10,20|0,0,0|0,0,0");
    // Two alphas for three stops: 0.5 is kept as 128 of 255, 1.5 is limited to 1, and the third
    // stop becomes 1.
    rt.vm.set(f, "alphas", rt.array({ num(0.5), num(1.5) })); // rounded; missing ones opaque
    // 500 is limited to 255 and 50.5 is cut to 50. Two ratios leave two visible stops, although
    // three colours were set.
    rt.vm.set(f, "ratios", rt.array({ num(500), num(50.5) })); // cuts the stops to two
    EXPECT_EQ(show(), "13347208,10|" + half + ",1|255,50");
    // The hidden third stop still holds alpha 1 and ratio 0, and both show again once a third
    // colour brings it back.
    rt.vm.set(f, "colors", rt.array({ num(1), num(2), num(3) })); // the third stop's old values return
    EXPECT_EQ(show(), "1,2,3|" + half + ",1,1|255,50,0");
    rt.vm.set(f, "ratios", Value::null()); // ignored
    EXPECT_EQ(show(), "1,2,3|" + half + ",1,1|255,50,0");
}

TEST(Geom, ClipFiltersAreCopiedBothWays)
{
    Runtime rt;
    Value mc = rt.clip_object();
    Value blur = rt.make("filters", "BlurFilter", { num(4), num(6), num(2) });
    Value glow = rt.make("filters", "GlowFilter");
    // A number and a string sit between and after the filters; the two that remain keep their
    // order, blur first.
    rt.vm.set(mc, "filters", rt.array({ blur, num(3), glow, rt.vm.str("x") }));
    ASSERT_EQ(rt.clip.filters.size(), 2u); // non-filters dropped
    EXPECT_EQ(rt.clip.filters[0].type, engine::format::FilterType::Blur);
    // The clip side holds blur sizes in 16.16 fixed point, so 6 is stored as 393216.
    EXPECT_EQ(rt.clip.filters[0].blur_y, 6 * 65536);
    EXPECT_EQ(rt.clip.filters[0].passes, 2);
    // The glow was built without arguments, so this is its default red.
    EXPECT_EQ(rt.clip.filters[1].color.r, 255);

    // Changing the script's object afterwards changes nothing on the clip.
    rt.vm.set(blur, "blurY", num(20));
    EXPECT_EQ(rt.clip.filters[0].blur_y, 6 * 65536);

    // Each read is a fresh copy.
    Value got = rt.vm.get(mc, "filters");
    EXPECT_EQ(rt.text(got, "length"), "2");
    // The blur read back has 6, the value at the time of the set, not the 20 written to the
    // script's own object since.
    Value first = rt.vm.get(got, "0");
    EXPECT_EQ(rt.text(first, "blurY"), "6");
    rt.vm.set(first, "blurX", num(50));
    // Writing to the copy leaves the clip at the 4 it was given.
    EXPECT_EQ(rt.clip.filters[0].blur_x, 4 * 65536);
    // Compares object identity: a second read builds another object even though nothing changed in
    // between.
    EXPECT_NE(first.o, rt.vm.get(rt.vm.get(mc, "filters"), "0").o);

    // Not an array: the clip keeps its filters.
    rt.vm.set(mc, "filters", num(1));
    EXPECT_EQ(rt.clip.filters.size(), 2u);
    // An empty array is still an array, so it clears the list, while the number above was ignored.
    rt.vm.set(mc, "filters", rt.array({}));
    EXPECT_TRUE(rt.clip.filters.empty());
}

TEST(Geom, TransformAndColorReachTheClip)
{
    Runtime rt;
    Value mc = rt.clip_object();
    Value t = rt.vm.get(mc, "transform");
    Value m = rt.make("geom", "Matrix", { num(1), num(0), num(0), num(2), num(15), num(25) });
    rt.vm.set(t, "matrix", m);
    // The node receives script units unchanged: 15 arrives as 15.
    EXPECT_EQ(rt.clip.matrix.d, 2);
    EXPECT_EQ(rt.clip.matrix.tx, 15);
    // Reads are copies: changing one changes nothing until it is set again.
    Value read = rt.vm.get(t, "matrix");
    rt.vm.set(read, "tx", num(99));
    EXPECT_EQ(rt.clip.matrix.tx, 15);
    // Both answers come from the node's fixed replies, not from the matrix set above. The bounds
    // arrive as edges and are turned into a width and a height.
    EXPECT_EQ(rt.text(rt.vm.get(t, "concatenatedMatrix")), "(a=2, b=0, c=0, d=2, tx=5, ty=6)");
    EXPECT_EQ(rt.text(rt.vm.get(t, "pixelBounds")), "(x=1, y=2, w=10, h=20)");

    Value ct = rt.make(
        "geom", "ColorTransform", { num(0.5), num(1), num(1), num(1), num(10), num(0), num(0), num(0) });
    rt.vm.set(t, "colorTransform", ct);
    // Index 0 is red in both lists.
    EXPECT_EQ(rt.clip.color.mul[0], 0.5);
    EXPECT_EQ(rt.clip.color.add[0], 10);
    rt.vm.set(t, "colorTransform", num(3)); // not a ColorTransform: ignored
    EXPECT_EQ(rt.clip.color.mul[0], 0.5);

    // Color: percentages in 8.8 fixed point, 16-bit terms that wrap, and
    // only the object's own properties.
    Value color = rt.vm.construct(rt.global("Color"), { &mc, 1 });
    Object* o = rt.vm.new_object();
    // 10 percent is 25.6 in 256ths and is cut to 25; reading it back gives 25 * 100 / 256, or
    // 9.765625.
    rt.vm.set(Value::object(o), "ra", num(10));
    // As a signed 16-bit value, -32832 wraps to -32832 + 65536, which is 32704.
    rt.vm.set(Value::object(o), "gb", num(-32832));
    // Put on the shared object prototype so that o inherits it. If setTransform followed the
    // prototype chain, ab would read back as -66 instead of 0.
    rt.vm.set(Value::object(rt.vm.object_proto), "ab", num(-66));
    Value arg = Value::object(o);
    rt.vm.call_method(color, "setTransform", { &arg, 1 });
    Value back = rt.call(color, "getTransform");
    EXPECT_EQ(rt.text(back, "ra"), "9.765625");
    EXPECT_EQ(rt.text(back, "gb"), "32704");
    EXPECT_EQ(rt.text(back, "ab"), "0");
    Value rgb = num(0x336699);
    // The colour replaces the picture's own: the multipliers drop to 0 and the bytes become the
    // offsets, which also wipes the percentages set above.
    rt.vm.call_method(color, "setRGB", { &rgb, 1 });
    EXPECT_EQ(rt.text(rt.call(color, "getRGB")), std::to_string(0x336699));
    EXPECT_EQ(rt.clip.color.mul[0], 0);
    // A Color without a clip answers undefined and changes nothing.
    Value lost = rt.vm.construct(rt.global("Color"), {});
    EXPECT_TRUE(rt.call(lost, "getRGB").is_undefined());
}

TEST(Platform, ContextMenuAndLocalConnection)
{
    Runtime rt;
    // Any function object serves as the callback; the check compares pointers, so it must be this
    // very object.
    Value cb = rt.global("trace");
    Value menu = rt.vm.construct(rt.global("ContextMenu"), { &cb, 1 });
    EXPECT_TRUE(rt.vm.get(menu, "onSelect").o == cb.o);
    Value items = rt.vm.get(menu, "builtInItems");
    EXPECT_TRUE(rt.vm.to_boolean(rt.vm.get(items, "zoom")));
    // Taken before the two changes below, so what reaches the copy shows which parts are shared.
    Value copy = rt.call(menu, "copy");
    rt.call(rt.vm.get(menu, "customItems"), "push", { rt.vm.str("x") });
    rt.call(menu, "hideBuiltInItems");
    // The copy has its own custom items but shares the built-in settings.
    EXPECT_EQ(rt.text(rt.vm.get(copy, "customItems"), "length"), "0");
    // Hiding the items on the original clears the flag seen here, because both menus point at one
    // settings object.
    EXPECT_FALSE(rt.vm.to_boolean(rt.vm.get(rt.vm.get(copy, "builtInItems"), "loop")));
    Value caption = rt.vm.str("Play");
    Value item = rt.vm.construct(rt.global("ContextMenuItem"), { &caption, 1 });
    // Only a caption was passed, so enabled and separatorBefore below show their defaults.
    EXPECT_EQ(rt.text(rt.call(item, "copy"), "caption"), "Play");
    EXPECT_EQ(rt.text(item, "enabled"), "true");
    EXPECT_EQ(rt.text(item, "separatorBefore"), "false");

    Value a = rt.vm.construct(rt.global("LocalConnection"), {});
    Value b = rt.vm.construct(rt.global("LocalConnection"), {});
    Value name = rt.vm.str("channel"), upper = rt.vm.str("CHANNEL"), bad = rt.vm.str("a:b");
    EXPECT_TRUE(rt.vm.to_boolean(rt.vm.call_method(a, "connect", { &name, 1 })));
    // Names are compared without regard to case, so "CHANNEL" collides with the "channel" that a
    // holds.
    EXPECT_FALSE(rt.vm.to_boolean(rt.vm.call_method(b, "connect", { &upper, 1 }))); // taken
    // A colon in the name is refused, even though this name is free.
    EXPECT_FALSE(rt.vm.to_boolean(rt.vm.call_method(b, "connect", { &bad, 1 })));
    // Closing frees the name, and b can then take it.
    rt.call(a, "close");
    EXPECT_TRUE(rt.vm.to_boolean(rt.vm.call_method(b, "connect", { &upper, 1 })));
    const Value send_args[] = { name, rt.vm.str("method") };
    // Sending needs no open connection of its own: a is closed here. With the method name left
    // out, the next call answers false.
    EXPECT_TRUE(rt.vm.to_boolean(rt.vm.call_method(a, "send", { send_args, 2 })));
    EXPECT_FALSE(rt.vm.to_boolean(rt.vm.call_method(a, "send", { send_args, 1 })));

    Runtime swf6(6);
    // A version 6 movie can still construct the menu, but copy is not visible on it.
    EXPECT_TRUE(swf6.vm.get(swf6.vm.construct(swf6.global("ContextMenu"), {}), "copy").is_undefined());
}

// Every method and accessor of the classes, called on the wrong kind of
// object and with odd arguments, answers quietly and leaves the runtime
// working.
TEST(Geom, EveryMethodTakesGarbageQuietly)
{
    // One machine serves every call, so damage left by an earlier one would show up in a later one
    // or in the last check.
    Runtime rt;
    Object* odd = rt.vm.new_object();
    // Code that trusted this length and looped or reserved memory by it would hang or run out.
    rt.vm.set(Value::object(odd), "length", num(1e12)); // a huge array-like
    // The eight entries must match the count of 8 passed further down.
    const Value args[] = { Value(), Value::null(), num(NAN), num(-1e300), rt.vm.str("x"), Value::object(odd),
        rt.clip_object(), rt.array({ num(1), rt.vm.str("y") }) };
    // Mixes primitives, a plain object, a clip and real instances, so a method meets both foreign
    // objects and, for some classes, its own kind.
    const Value selves[] = { Value(), num(1), Value::object(odd), rt.clip_object(),
        rt.make("filters", "GlowFilter"), rt.make("geom", "ColorTransform"), rt.make("geom", "Point") };
    // Counted so that the test cannot pass by finding no methods to call.
    int calls = 0;
    for (const char* package : { "geom", "filters" }) {
        Object* pkg = rt.vm.get(rt.global("flash"), package).object_or_null();
        ASSERT_NE(pkg, nullptr);
        for (const std::string& cls : rt.vm.enumerate(pkg)) {
            const Value ctor = rt.vm.get(Value::object(pkg), cls);
            Object* proto = rt.vm.get(ctor, "prototype").object_or_null();
            ASSERT_NE(proto, nullptr) << cls;
            // The prototype holds the instance methods, the constructor the static ones such as
            // Point.distance.
            std::vector<Object*> holders { proto, ctor.o };
            for (Object* holder : holders) {
                // The names are gathered before anything is called, so a method that adds or
                // removes properties cannot disturb the walk.
                std::vector<std::string> names;
                holder->each([&](Property& p) { names.push_back(p.name); });
                for (const std::string& name : names) {
                    // These link the class together rather than being its methods; the constructor
                    // gets its own calls at the end of the loop.
                    if (name == "constructor" || name == "prototype" || name == "__constructor__") continue;
                    Property* p = holder->find(rt.vm.key(name));
                    for (const Value& self : selves) {
                        // An accessor's functions are called directly with each self, including
                        // ones on which a normal property read would never find them.
                        if (p->getter) rt.vm.call(Value::object(p->getter), self, {});
                        for (const Value& a : args) {
                            if (p->setter) rt.vm.call(Value::object(p->setter), self, { &a, 1 });
                            // Functions get all eight values at once, while a setter gets one at a
                            // time.
                            if (rt.vm.is_function(p->value)) rt.vm.call(p->value, self, { args, 8 });
                        }
                        ++calls;
                    }
                }
            }
            for (const Value& a : args)
                rt.vm.construct(ctor, { &a, 1 });
        }
    }
    EXPECT_GT(calls, 100);
    // After all those calls an ordinary construction must still give the right answer.
    EXPECT_EQ(rt.text(rt.make("geom", "Point", { num(1), num(2) })), "(x=1, y=2)");
}

// ---- In the player: what scripts set shows in the picture ----

using zorvane::test::Asm;
using zorvane::test::Rgb;
using C = engine::format::ActionCode;

// new flash.<package>.<name>(args...): args are pushed last first.
void push_new(
    Asm& a, const char* package, const char* name, std::vector<engine::format::PushArg> reversed_args)
{
    // The stack must hold the arguments with the first on top, then the count, then the object,
    // then the method name. GetVariable turns "flash" into the object, GetMember replaces it with
    // the package, and NewMethod takes all that is left and leaves the new object.
    const double count = static_cast<double>(reversed_args.size());
    reversed_args.push_back(count);
    reversed_args.push_back("flash");
    a.push(reversed_args).op(C::GetVariable);
    a.push({ package }).op(C::GetMember);
    a.push({ name }).op(C::NewMethod);
}

// Each block assembles its own script and plays it in a new 40 by 20 movie, then checks single
// pixels. The box is red on blue and starts at the left.
TEST(GeomInPlayer, FiltersColorAndTransformChangeThePicture)
{
    const Rgb red { 255, 0, 0 }, blue { 0, 0, 255 }, green { 0, 255, 0 };
    {
        // box.filters = [new flash.filters.BlurFilter(6, 6, 2)] spreads red past the edge.
        Asm a;
        // SetMember wants object, name and value in that order, so the box and "filters" go down
        // before the value is built on top of them.
        a.push({ "box" }).op(C::GetVariable);
        a.push({ "filters" });
        // The arguments appear backwards: quality 2, then the two sizes of 6.
        push_new(a, "filters", "BlurFilter", { 2, 6, 6 });
        a.push({ 1 }).op(C::InitArray);
        a.op(C::SetMember);
        zorvane::test::ScriptPlayer p(zorvane::test::box_movie(zorvane::test::assemble(a)), 40, 20);
        // x 11 lies just outside the box. The checks are limits rather than exact colours, since
        // the blended value depends on the blur; x 30 is out of its reach and must stay pure blue.
        const Rgb spread = zorvane::test::pixel(p.render(), 11, 5);
        EXPECT_GT(spread.r, 20) << spread;
        EXPECT_LT(spread.b, 250) << spread;
        EXPECT_EQ(zorvane::test::pixel(p.render(), 30, 5), blue);
    }
    {
        // new Color(box).setRGB(0x00FF00)
        Asm a;
        // The colour and its count of 1 belong to the later setRGB call. They wait at the bottom
        // of the stack while NewObject uses up the box, its own count and "Color".
        a.push({ 0x00FF00, 1, "box" }).op(C::GetVariable);
        a.push({ 1, "Color" }).op(C::NewObject);
        // The call leaves a result on the stack that nobody uses, so it is popped.
        a.push({ "setRGB" }).op(C::CallMethod).op(C::Pop);
        zorvane::test::ScriptPlayer p(zorvane::test::box_movie(zorvane::test::assemble(a)), 40, 20);
        EXPECT_EQ(zorvane::test::pixel(p.render(), 5, 5), green);
        EXPECT_EQ(zorvane::test::pixel(p.render(), 15, 5), blue);
    }
    {
        // box.transform.matrix = new flash.geom.Matrix(2, 0, 0, 2, 20, 0)
        Asm a;
        a.push({ "box" }).op(C::GetVariable);
        a.push({ "transform" }).op(C::GetMember);
        a.push({ "matrix" });
        // Matrix(2, 0, 0, 2, 20, 0) written backwards.
        push_new(a, "geom", "Matrix", { 0, 20, 2, 0, 0, 2 });
        a.op(C::SetMember);
        // Reading _x after the set shows that the matrix and the clip's position property agree.
        a.push({ "box" }).op(C::GetVariable);
        a.push({ "_x" }).op(C::GetMember).op(C::Trace);
        zorvane::test::ScriptPlayer p(zorvane::test::box_movie(zorvane::test::assemble(a)), 40, 20);
        EXPECT_EQ(p.host.traced, "20\n");
        // The box has moved away from its old place, leaving background there. Pixel (38, 18) maps
        // back to (9, 9) inside the box, which is reached only if both the scale and the shift
        // were applied.
        EXPECT_EQ(zorvane::test::pixel(p.render(), 5, 5), blue);
        EXPECT_EQ(zorvane::test::pixel(p.render(), 38, 18), red);
    }
}

} // namespace
