// flash.filters: BitmapFilter and its nine kinds. A filter object keeps its
// settings inside, in the ranges and precision the runtime keeps them in
// (alpha as a byte, quality 0..15, blur and strength 0..255, colours in 24
// bits, angles in degrees), and shows them through accessors on its class's
// prototype. MovieClip.filters turns the objects into display records and
// back, so a script's filter object and a clip never share state.
#include "engine/avm1/BuiltinsGeom.h"

#include "engine/avm1/Conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace engine::avm1 {

namespace {

// Gives scripts the filter classes, each instance a FilterObject whose Kind says which class it
// belongs to. Constructor arguments and property writes both end in set_prop, which brings a value
// into range before storing it, and reads go through get_prop. Tables tie the parts together:
// kProps maps script names to a Prop and its accessors, and classes() lists the names each class
// takes and shows. For a clip's filter list, to_record and from_record convert between these
// objects and format::Filter, and construct_kind makes new objects through the script classes.
enum class Kind : uint8_t {
    Bitmap,
    Bevel,
    Blur,
    ColorMatrix,
    Convolution,
    DisplacementMap,
    DropShadow,
    Glow,
    GradientBevel,
    GradientGlow,
};

// Settings are shared between classes: a bevel's shadowColor is Color, and Matrix means the
// 20-value matrix or the convolution matrix depending on the object's kind.
enum class Prop : uint8_t {
    Distance,
    Angle,
    Color,
    Alpha,
    HighlightColor,
    HighlightAlpha,
    BlurX,
    BlurY,
    Strength,
    Quality,
    Inner,
    Knockout,
    HideObject,
    Type,
    Colors,
    Alphas,
    Ratios,
    Matrix,
    MatrixX,
    MatrixY,
    Divisor,
    Bias,
    PreserveAlpha,
    Clamp,
    MapBitmap,
    MapPoint,
    ComponentX,
    ComponentY,
    ScaleX,
    ScaleY,
    Mode,
};

// A script may hand over any array-like; longer ones are cut here.
constexpr std::size_t kMaxConvolutionValues = 4096;
// Size of the three stop arrays, so every length used to fill them must be capped by it.
constexpr std::size_t kMaxGradientStops = 16;

// One type holds the settings of all kinds, and each class shows just its own. The initial values
// here are the script-visible defaults, apart from those that set_defaults changes.
class FilterObject final : public Object {
public:
    FilterObject(Object* proto, Kind k)
        : Object(proto)
        , kind(k)
    {
        // Starts as the identity: four rows of five values, with ones at 0, 6, 12 and 18.
        matrix20.fill(0);
        for (int i = 0; i < 4; ++i)
            matrix20[static_cast<std::size_t>(i * 6)] = 1;
    }
    // map_bitmap is the only script value held here; unless it is marked, the collector cannot see
    // that the filter still uses the bitmap.
    void trace(Tracer& t) override
    {
        Object::trace(t);
        t.mark(map_bitmap);
    }

    // Chosen by make_filter; it decides what Matrix means, which record is built and which class a
    // clone gets.
    Kind kind;
    double distance = 4, angle = 45; // pixels, degrees
    uint32_t color = 0, highlight = 0xFFFFFF;
    // Stored as bytes, so a script reads back the nearest step kept and not the exact number it
    // wrote.
    uint8_t alpha = 255, highlight_alpha = 255;
    double blur_x = 4, blur_y = 4, strength = 1;
    int quality = 1;
    bool inner = false, knockout = false, hide_object = false;
    std::string type = "inner";
    // Gradient stops: `stops` of each are in use; the slots past it keep
    // what they held, and show again when a longer colour list comes.
    std::size_t stops = 0;
    // The three arrays run in parallel: slot i of each describes stop i.
    std::array<uint32_t, kMaxGradientStops> colors {};
    std::array<uint8_t, kMaxGradientStops> alphas {};
    std::array<uint8_t, kMaxGradientStops> ratios {};
    std::array<double, 20> matrix20 {};
    int matrix_x = 0, matrix_y = 0;
    // Convolution values in the order given; may be longer than matrix_x * matrix_y, and
    // pad_convolution keeps it from being shorter after a script write.
    std::vector<double> matrix;
    double divisor = 1, bias = 0;
    bool preserve_alpha = true, clamp = true;
    Value map_bitmap;
    int map_x = 0, map_y = 0;
    int component_x = 0, component_y = 0;
    double scale_x = 0, scale_y = 0;
    std::string mode = "wrap";
};

// Null for anything that is not a filter, including values that are not objects. Accessors rely on
// this when called on a foreign `self`.
FilterObject* as_filter(Value v)
{
    return dynamic_cast<FilterObject*>(v.object_or_null());
}

// NaN has to be caught first: std::clamp would let it through, and casting it to an integer
// afterwards is undefined.
double clamp_number(double v, double lo, double hi)
{
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, hi);
}

// Cuts the fraction off: 0.5 is 127.5, kept as 127 and read back as about 0.498. Gradient alphas
// round instead, see set_alphas.
uint8_t alpha_byte(double a)
{
    return static_cast<uint8_t>(clamp_number(a, 0, 1) * 255.0);
}

// Drops anything above 24 bits, so 0xFF112233 is kept as 0x112233.
uint32_t rgb_of(Vm& vm, Value v)
{
    return to_uint32(geom::native_number(vm, v)) & 0xFFFFFF;
}

// An array-like's length (0 for anything without one) and its elements.
std::size_t length_of(Vm& vm, Value v, std::size_t cap)
{
    // The test below is written as a negation so that NaN also counts as empty. The cap is applied
    // while the length is still a double, so a huge or infinite one never reaches the integer
    // cast.
    const double n = vm.to_number(vm.get(v, "length"));
    if (!(n > 0)) return 0;
    return static_cast<std::size_t>(std::min(n, static_cast<double>(cap)));
}

// Looks the index up as a property name, which is why any object with a length and numbered
// properties works as a list.
Value element(Vm& vm, Value v, std::size_t i)
{
    return vm.get(v, std::to_string(i));
}

// Fills up with zeros and never shortens: a 3 by 3 matrix given four values gets five zeros, while
// extra values stay visible to scripts.
void pad_convolution(FilterObject& f)
{
    const std::size_t want = static_cast<std::size_t>(f.matrix_x * f.matrix_y);
    if (f.matrix.size() < want) f.matrix.resize(want, 0);
}

// Makes a new array on each read, so changing the result leaves the filter as it was until the
// array is assigned back.
Value number_array(Vm& vm, const double* v, std::size_t n)
{
    ArrayObject* a = vm.new_array();
    for (std::size_t i = 0; i < n; ++i)
        a->items.push_back(Value::number(v[i]));
    a->renumber();
    return Value::object(a);
}

// Turns stored values back into script units: alpha bytes become 0 to 1, and gradient lists show
// just the stops in use. mapPoint is a new point each time, but mapBitmap is the very object that
// was set.
Value get_prop(Vm& vm, FilterObject& f, Prop p)
{
    switch (p) {
    case Prop::Distance:
        return Value::number(f.distance);
    case Prop::Angle:
        return Value::number(f.angle);
    case Prop::Color:
        return Value::number(f.color);
    case Prop::Alpha:
        return Value::number(f.alpha / 255.0);
    case Prop::HighlightColor:
        return Value::number(f.highlight);
    case Prop::HighlightAlpha:
        return Value::number(f.highlight_alpha / 255.0);
    case Prop::BlurX:
        return Value::number(f.blur_x);
    case Prop::BlurY:
        return Value::number(f.blur_y);
    case Prop::Strength:
        return Value::number(f.strength);
    case Prop::Quality:
        return Value::number(f.quality);
    case Prop::Inner:
        return Value::boolean(f.inner);
    case Prop::Knockout:
        return Value::boolean(f.knockout);
    case Prop::HideObject:
        return Value::boolean(f.hide_object);
    case Prop::Type:
        return vm.str(f.type);
    case Prop::Colors: {
        std::vector<double> v(f.colors.begin(), f.colors.begin() + static_cast<std::ptrdiff_t>(f.stops));
        return number_array(vm, v.data(), v.size());
    }
    case Prop::Alphas: {
        std::vector<double> v;
        for (std::size_t i = 0; i < f.stops; ++i)
            v.push_back(f.alphas[i] / 255.0);
        return number_array(vm, v.data(), v.size());
    }
    case Prop::Ratios: {
        std::vector<double> v(f.ratios.begin(), f.ratios.begin() + static_cast<std::ptrdiff_t>(f.stops));
        return number_array(vm, v.data(), v.size());
    }
    case Prop::Matrix:
        if (f.kind == Kind::ColorMatrix) return number_array(vm, f.matrix20.data(), f.matrix20.size());
        return number_array(vm, f.matrix.data(), f.matrix.size());
    case Prop::MatrixX:
        return Value::number(f.matrix_x);
    case Prop::MatrixY:
        return Value::number(f.matrix_y);
    case Prop::Divisor:
        return Value::number(f.divisor);
    case Prop::Bias:
        return Value::number(f.bias);
    case Prop::PreserveAlpha:
        return Value::boolean(f.preserve_alpha);
    case Prop::Clamp:
        return Value::boolean(f.clamp);
    case Prop::MapBitmap:
        return f.map_bitmap;
    case Prop::MapPoint:
        return geom::make_point(vm, f.map_x, f.map_y);
    case Prop::ComponentX:
        return Value::number(f.component_x);
    case Prop::ComponentY:
        return Value::number(f.component_y);
    case Prop::ScaleX:
        return Value::number(f.scale_x);
    case Prop::ScaleY:
        return Value::number(f.scale_y);
    case Prop::Mode:
        return vm.str(f.mode);
    }
    return Value();
}

// Gradient stops: colours decide how many there are; alphas fill those
// (missing ones are opaque); ratios cut all three to their own count.
void set_colors(Vm& vm, FilterObject& f, Value v)
{
    f.stops = length_of(vm, v, kMaxGradientStops);
    for (std::size_t i = 0; i < f.stops; ++i)
        f.colors[i] = rgb_of(vm, element(vm, v, i));
}

// Never changes the number of stops, so colours must be set first. With three colours, alphas of
// [0.5] give the bytes 128, 255 and 255; an element that is not a number is opaque as well.
void set_alphas(Vm& vm, FilterObject& f, Value v)
{
    const std::size_t len = length_of(vm, v, kMaxGradientStops);
    for (std::size_t i = 0; i < f.stops; ++i) {
        const double a = i < len ? geom::native_number(vm, element(vm, v, i)) : NAN;
        f.alphas[i]
            = std::isnan(a) ? 255 : static_cast<uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255.0));
    }
}

void set_ratios(Vm& vm, FilterObject& f, Value v)
{
    // Can lower the count but not raise it: three colours with ratios [0, 255] leave two stops,
    // and ratios set before any colours leave none.
    f.stops = std::min(length_of(vm, v, kMaxGradientStops), f.stops);
    for (std::size_t i = 0; i < f.stops; ++i)
        f.ratios[i] = static_cast<uint8_t>(clamp_number(geom::native_number(vm, element(vm, v, i)), 0, 255));
}

// Exact, case-sensitive match; any other string becomes `otherwise` and does not keep the old
// value.
std::string pick(const std::string& s, std::initializer_list<const char*> allowed, const char* otherwise)
{
    for (const char* a : allowed)
        if (s == a) return s;
    return otherwise;
}

// Where a script's value enters a filter, whether by constructor or by property. Out-of-range
// numbers are clamped and not rejected. Null or undefined leaves the list settings untouched,
// while scalar settings convert whatever they get.
void set_prop(Vm& vm, FilterObject& f, Prop p, Value v)
{
    switch (p) {
    case Prop::Distance:
        f.distance = vm.to_number(v);
        return;
    case Prop::Angle: {
        const double a = vm.to_number(v);
        // fmod keeps the sign, so 405 becomes 45 and -405 becomes -45. Infinity and NaN have no
        // remainder and become 0.
        f.angle = std::isfinite(a) ? std::fmod(a, 360.0) : 0;
        return;
    }
    case Prop::Color:
        f.color = rgb_of(vm, v);
        return;
    case Prop::Alpha:
        f.alpha = alpha_byte(vm.to_number(v));
        return;
    case Prop::HighlightColor:
        f.highlight = rgb_of(vm, v);
        return;
    case Prop::HighlightAlpha:
        f.highlight_alpha = alpha_byte(vm.to_number(v));
        return;
    case Prop::BlurX:
        f.blur_x = clamp_number(vm.to_number(v), 0, 255);
        return;
    case Prop::BlurY:
        f.blur_y = clamp_number(vm.to_number(v), 0, 255);
        return;
    case Prop::Strength:
        f.strength = clamp_number(vm.to_number(v), 0, 255);
        return;
    case Prop::Quality:
        f.quality = std::clamp(vm.to_int(v), 0, 15);
        return;
    case Prop::Inner:
        f.inner = vm.to_boolean(v);
        return;
    case Prop::Knockout:
        f.knockout = vm.to_boolean(v);
        return;
    case Prop::HideObject:
        f.hide_object = vm.to_boolean(v);
        return;
    case Prop::Type:
        // An unknown name selects "full", although a new filter starts as "inner".
        f.type = pick(vm.to_string(v), { "inner", "outer", "full" }, "full");
        return;
    case Prop::Colors:
        if (!v.is_nullish()) set_colors(vm, f, v);
        return;
    case Prop::Alphas:
        if (!v.is_nullish()) set_alphas(vm, f, v);
        return;
    case Prop::Ratios:
        if (!v.is_nullish()) set_ratios(vm, f, v);
        return;
    case Prop::Matrix: {
        if (v.is_nullish()) return;
        if (f.kind == Kind::ColorMatrix) {
            // Writes all 20 slots every time: those past the end of a short list become NaN and do
            // not keep their old value.
            const std::size_t len = length_of(vm, v, 20);
            for (std::size_t i = 0; i < 20; ++i)
                f.matrix20[i] = i < len ? geom::native_number(vm, element(vm, v, i)) : NAN;
            return;
        }
        const std::size_t len = length_of(vm, v, kMaxConvolutionValues);
        f.matrix.assign(len, 0);
        for (std::size_t i = 0; i < len; ++i)
            f.matrix[i] = geom::native_number(vm, element(vm, v, i));
        // Needed after every change of the list or of either dimension, so the list covers the
        // whole matrix. Changing a dimension does not move existing values, so they fall into
        // different rows.
        pad_convolution(f);
        return;
    }
    case Prop::MatrixX:
        f.matrix_x = std::clamp(vm.to_int(v), 0, 15);
        pad_convolution(f);
        return;
    case Prop::MatrixY:
        f.matrix_y = std::clamp(vm.to_int(v), 0, 15);
        pad_convolution(f);
        return;
    case Prop::Divisor:
        f.divisor = vm.to_number(v);
        return;
    case Prop::Bias:
        f.bias = vm.to_number(v);
        return;
    case Prop::PreserveAlpha:
        f.preserve_alpha = vm.to_boolean(v);
        return;
    case Prop::Clamp:
        f.clamp = vm.to_boolean(v);
        return;
    case Prop::MapBitmap:
        // Anything but an object is ignored, and the previous bitmap stays.
        if (v.is_object()) f.map_bitmap = v;
        return;
    case Prop::MapPoint:
    {
        // Any object with both coordinates gives them; anything else is (0, 0).
        const Value x = v.is_object() ? vm.get(v, "x") : Value();
        const Value y = v.is_object() ? vm.get(v, "y") : Value();
        // Both coordinates are required: an object with just x gives (0, 0), not (x, 0).
        const bool is_point = !x.is_undefined() && !y.is_undefined();
        f.map_x = is_point ? vm.to_int(x) : 0;
        f.map_y = is_point ? vm.to_int(y) : 0;
        return;
    }
    case Prop::ComponentX:
        f.component_x = vm.to_int(v);
        return;
    case Prop::ComponentY:
        f.component_y = vm.to_int(v);
        return;
    case Prop::ScaleX:
        f.scale_x = clamp_number(vm.to_number(v), -65535, 65535);
        return;
    case Prop::ScaleY:
        f.scale_y = clamp_number(vm.to_number(v), -65535, 65535);
        return;
    case Prop::Mode:
        f.mode = pick(vm.to_string(v), { "wrap", "clamp", "ignore", "color" }, "wrap");
        return;
    }
}

// A native function gets no hint of which property it was called for, so each Prop has its own
// instantiation of getter and setter. A `self` that is not a filter reads as undefined, and writes
// to it do nothing.
template <Prop P> Value getter(Vm& vm, Value self, CallArgs)
{
    FilterObject* f = as_filter(self);
    return f ? get_prop(vm, *f, P) : Value();
}

template <Prop P> Value setter(Vm& vm, Value self, CallArgs a)
{
    if (FilterObject* f = as_filter(self)) set_prop(vm, *f, P, a[0]);
    return Value();
}

// One script name for a setting. Several rows may name the same Prop.
struct PropName {
    Prop prop;
    const char* name;
    NativeFn get;
    NativeFn set;
};

// Spells the Prop once for the three places that need it, so a row cannot pair one property's
// getter with another's setter.
#define ZV_FILTER_PROP(P, NAME)                                                                              \
    PropName                                                                                                 \
    {                                                                                                        \
        Prop::P, NAME, getter<Prop::P>, setter<Prop::P>                                                      \
    }

// shadowColor and shadowAlpha are second names for Color and Alpha, so a bevel's shadow sits in
// the same fields as a glow's colour.
const PropName kProps[] = {
    ZV_FILTER_PROP(Distance, "distance"),
    ZV_FILTER_PROP(Angle, "angle"),
    ZV_FILTER_PROP(Color, "color"),
    ZV_FILTER_PROP(Alpha, "alpha"),
    ZV_FILTER_PROP(HighlightColor, "highlightColor"),
    ZV_FILTER_PROP(HighlightAlpha, "highlightAlpha"),
    ZV_FILTER_PROP(Color, "shadowColor"),
    ZV_FILTER_PROP(Alpha, "shadowAlpha"),
    ZV_FILTER_PROP(BlurX, "blurX"),
    ZV_FILTER_PROP(BlurY, "blurY"),
    ZV_FILTER_PROP(Strength, "strength"),
    ZV_FILTER_PROP(Quality, "quality"),
    ZV_FILTER_PROP(Inner, "inner"),
    ZV_FILTER_PROP(Knockout, "knockout"),
    ZV_FILTER_PROP(HideObject, "hideObject"),
    ZV_FILTER_PROP(Type, "type"),
    ZV_FILTER_PROP(Colors, "colors"),
    ZV_FILTER_PROP(Alphas, "alphas"),
    ZV_FILTER_PROP(Ratios, "ratios"),
    ZV_FILTER_PROP(Matrix, "matrix"),
    ZV_FILTER_PROP(MatrixX, "matrixX"),
    ZV_FILTER_PROP(MatrixY, "matrixY"),
    ZV_FILTER_PROP(Divisor, "divisor"),
    ZV_FILTER_PROP(Bias, "bias"),
    ZV_FILTER_PROP(PreserveAlpha, "preserveAlpha"),
    ZV_FILTER_PROP(Clamp, "clamp"),
    ZV_FILTER_PROP(MapBitmap, "mapBitmap"),
    ZV_FILTER_PROP(MapPoint, "mapPoint"),
    ZV_FILTER_PROP(ComponentX, "componentX"),
    ZV_FILTER_PROP(ComponentY, "componentY"),
    ZV_FILTER_PROP(ScaleX, "scaleX"),
    ZV_FILTER_PROP(ScaleY, "scaleY"),
    ZV_FILTER_PROP(Mode, "mode"),
};

#undef ZV_FILTER_PROP

// Null for an unknown name. The callers then skip it silently, so a misspelt name in classes()
// shows up as a missing property and not as an error.
const PropName* prop_named(std::string_view name)
{
    for (const PropName& p : kProps)
        if (name == p.name) return &p;
    return nullptr;
}

// Each class: its constructor's parameters in order, and its accessors in
// the order the runtime defines them on the prototype.
struct ClassInfo {
    Kind kind;
    const char* name;
    std::vector<const char*> params;
    std::vector<const char*> shown;
};

// Built on the first call and never changed, so the pointers class_of returns stay valid.
// Parameter order matters beyond the script's view: colors must precede alphas and ratios, because
// colours set the number of stops.
const std::vector<ClassInfo>& classes()
{
    static const std::vector<ClassInfo> list = {
        { Kind::Bevel, "BevelFilter",
            { "distance", "angle", "highlightColor", "highlightAlpha", "shadowColor", "shadowAlpha", "blurX",
                "blurY", "strength", "quality", "type", "knockout" },
            { "distance", "angle", "highlightColor", "highlightAlpha", "shadowColor", "shadowAlpha",
                "quality", "strength", "knockout", "blurX", "blurY", "type" } },
        { Kind::Blur, "BlurFilter", { "blurX", "blurY", "quality" }, { "blurX", "blurY", "quality" } },
        { Kind::ColorMatrix, "ColorMatrixFilter", { "matrix" }, { "matrix" } },
        { Kind::Convolution, "ConvolutionFilter",
            { "matrixX", "matrixY", "matrix", "divisor", "bias", "preserveAlpha", "clamp", "color", "alpha" },
            { "matrixX", "matrixY", "matrix", "divisor", "bias", "preserveAlpha", "clamp", "color",
                "alpha" } },
        { Kind::DisplacementMap, "DisplacementMapFilter",
            { "mapBitmap", "mapPoint", "componentX", "componentY", "scaleX", "scaleY", "mode", "color",
                "alpha" },
            { "mapBitmap", "mapPoint", "componentX", "componentY", "scaleX", "scaleY", "mode", "color",
                "alpha" } },
        { Kind::DropShadow, "DropShadowFilter",
            { "distance", "angle", "color", "alpha", "blurX", "blurY", "strength", "quality", "inner",
                "knockout", "hideObject" },
            { "distance", "angle", "color", "alpha", "quality", "inner", "knockout", "blurX", "blurY",
                "strength", "hideObject" } },
        { Kind::Glow, "GlowFilter",
            { "color", "alpha", "blurX", "blurY", "strength", "quality", "inner", "knockout" },
            { "color", "alpha", "quality", "inner", "knockout", "blurX", "blurY", "strength" } },
        { Kind::GradientBevel, "GradientBevelFilter",
            { "distance", "angle", "colors", "alphas", "ratios", "blurX", "blurY", "strength", "quality",
                "type", "knockout" },
            { "distance", "angle", "colors", "alphas", "ratios", "blurX", "blurY", "quality", "strength",
                "knockout", "type" } },
        { Kind::GradientGlow, "GradientGlowFilter",
            { "distance", "angle", "colors", "alphas", "ratios", "blurX", "blurY", "strength", "quality",
                "type", "knockout" },
            { "distance", "angle", "colors", "alphas", "ratios", "blurX", "blurY", "quality", "strength",
                "knockout", "type" } },
    };
    return list;
}

// Null for Kind::Bitmap, which has no entry because the base class has no settings.
const ClassInfo* class_of(Kind k)
{
    for (const ClassInfo& c : classes())
        if (c.kind == k) return &c;
    return nullptr;
}

// Lists only what differs from the initial values in FilterObject. Runs before the constructor's
// arguments, so those win.
void set_defaults(FilterObject& f)
{
    switch (f.kind) {
    case Kind::Glow:
        f.color = 0xFF0000;
        f.blur_x = f.blur_y = 6;
        f.strength = 2;
        break;
    case Kind::Convolution:
        f.alpha = 0;
        break;
    case Kind::DisplacementMap:
        f.alpha = 0;
        break;
    default:
        break;
    }
}

// The instance factory of one class: `new` gets its object here, with kind and defaults in place,
// before filter_ctor runs.
template <Kind K> Object* make_filter(Vm& vm, Object* proto)
{
    auto* f = vm.heap().make<FilterObject>(proto, K);
    set_defaults(*f);
    return f;
}

// Shared by all the concrete classes; the object's own kind tells which parameter list to use.
Value filter_ctor(Vm& vm, Value self, CallArgs a)
{
    FilterObject* f = as_filter(self);
    if (!f) return Value();
    // Most filters' __constructor__ is enumerable, unlike other objects';
    // the colour matrix and displacement map filters keep it hidden.
    if (f->kind != Kind::ColorMatrix && f->kind != Kind::DisplacementMap)
        if (Property* p = f->find("__constructor__")) p->flags = 0;
    const ClassInfo* info = class_of(f->kind);
    if (!info) return Value();
    for (std::size_t i = 0; i < info->params.size() && static_cast<int>(i) < a.size(); ++i) {
        // An undefined argument keeps the default and later ones still count: new
        // GlowFilter(0x00FF00, undefined, 10) is green with full alpha, blurX 10 and blurY still
        // 6.
        if (a[static_cast<int>(i)].is_undefined()) continue;
        if (const PropName* p = prop_named(info->params[i]))
            set_prop(vm, *f, p->prop, a[static_cast<int>(i)]);
    }
    return Value();
}

Value bitmap_filter_ctor(Vm&, Value, CallArgs)
{
    return Value();
}

// Looks the class up in the flash.filters package at each call, so a class a script has put there
// in its place is used. The result can therefore be undefined or no filter at all, and callers
// check it with as_filter.
Value construct_kind(Vm& vm, Kind k)
{
    const ClassInfo* info = class_of(k);
    Object* pkg = geom::flash_package(vm, "filters");
    Value ctor = info && pkg ? vm.get(Value::object(pkg), info->name) : Value();
    return vm.is_function(ctor) ? vm.construct(ctor, {}) : Value();
}

// A copy that shares nothing with `from` (mapBitmap is a reference in the
// runtime too).
void copy_settings(FilterObject& to, const FilterObject& from)
{
    const Kind k = to.kind;
    to.distance = from.distance;
    to.angle = from.angle;
    to.color = from.color;
    to.highlight = from.highlight;
    to.alpha = from.alpha;
    to.highlight_alpha = from.highlight_alpha;
    to.blur_x = from.blur_x;
    to.blur_y = from.blur_y;
    to.strength = from.strength;
    to.quality = from.quality;
    to.inner = from.inner;
    to.knockout = from.knockout;
    to.hide_object = from.hide_object;
    to.type = from.type;
    to.stops = from.stops;
    // Copies all slots, those past `stops` too, so a longer colour list set later shows the same
    // old values in the copy as in the original.
    to.colors = from.colors;
    to.alphas = from.alphas;
    to.ratios = from.ratios;
    to.matrix20 = from.matrix20;
    to.matrix_x = from.matrix_x;
    to.matrix_y = from.matrix_y;
    to.matrix = from.matrix;
    to.divisor = from.divisor;
    to.bias = from.bias;
    to.preserve_alpha = from.preserve_alpha;
    to.clamp = from.clamp;
    to.map_bitmap = from.map_bitmap;
    to.map_x = from.map_x;
    to.map_y = from.map_y;
    to.component_x = from.component_x;
    to.component_y = from.component_y;
    to.scale_x = from.scale_x;
    to.scale_y = from.scale_y;
    to.mode = from.mode;
    to.kind = k;
}

// Sits on BitmapFilter's prototype and serves every kind. The copy comes from the constructor, so
// it has the right prototype, but properties a script added to the original are not carried over.
Value filter_clone(Vm& vm, Value self, CallArgs)
{
    FilterObject* f = as_filter(self);
    if (!f) return Value();
    Value copy = construct_kind(vm, f->kind);
    if (FilterObject* c = as_filter(copy)) copy_settings(*c, *f);
    return copy;
}

// ---- Display records ----

int32_t fixed16(double v)
{
    // 16.16 fixed point: 1.5 becomes 98304. Clamped before the cast, because a distance has no
    // limit when a script sets it.
    return static_cast<int32_t>(clamp_number(v * 65536.0, -2147483647.0, 2147483647.0));
}

// Splits 0xRRGGBB into bytes; each cast keeps the low eight bits. The rgb_of overload below
// reverses it.
format::Rgba rgba(uint32_t rgb, uint8_t alpha)
{
    return { static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
        alpha };
}

uint32_t rgb_of(const format::Rgba& c)
{
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Fills `r` from scratch and returns false for a kind that cannot be displayed, in which case `r`
// must not be used. The shared settings are written for every kind, then the switch adds the rest.
bool to_record(const FilterObject& f, format::Filter& r)
{
    using T = format::FilterType;
    r = format::Filter {};
    r.blur_x = fixed16(f.blur_x);
    r.blur_y = fixed16(f.blur_y);
    // Records hold angles in radians: 45 degrees is about 0.7854, stored as 51471, so it reads
    // back as slightly under 45.
    r.angle = fixed16(f.angle * std::numbers::pi / 180.0);
    r.distance = fixed16(f.distance);
    // 8.8 fixed point in a signed 16-bit field: strength 1 is 256, and anything from 128 up is
    // held at 32767, just below 128.
    r.strength = static_cast<int16_t>(std::clamp(f.strength * 256.0, 0.0, 32767.0));
    r.passes = static_cast<uint8_t>(f.quality);
    r.knockout = f.knockout;
    r.composite_source = true;
    // The type string becomes two flags: "inner" sets inner, "full" sets on_top, and "outer" sets
    // neither.
    const bool full = f.type == "full";
    switch (f.kind) {
    case Kind::Blur:
        r.type = T::Blur;
        return true;
    case Kind::Glow:
        r.type = T::Glow;
        r.color = rgba(f.color, f.alpha);
        r.inner = f.inner;
        return true;
    case Kind::DropShadow:
        r.type = T::DropShadow;
        r.color = rgba(f.color, f.alpha);
        r.inner = f.inner;
        // Hiding the object means leaving the source picture out, hence the inversion.
        r.composite_source = !f.hide_object;
        return true;
    case Kind::Bevel:
        // Files store a bevel's highlight colour in the first colour field.
        r.type = T::Bevel;
        r.color = rgba(f.highlight, f.highlight_alpha);
        r.highlight_color = rgba(f.color, f.alpha);
        r.inner = f.type == "inner";
        r.on_top = full;
        return true;
    case Kind::GradientGlow:
    case Kind::GradientBevel:
        r.type = f.kind == Kind::GradientGlow ? T::GradientGlow : T::GradientBevel;
        for (std::size_t i = 0; i < f.stops; ++i) {
            r.gradient_colors.push_back(rgba(f.colors[i], f.alphas[i]));
            r.gradient_ratios.push_back(f.ratios[i]);
        }
        r.inner = f.type == "inner";
        r.on_top = full;
        return true;
    case Kind::ColorMatrix:
        r.type = T::ColorMatrix;
        for (std::size_t i = 0; i < 20; ++i)
            r.color_matrix[i] = static_cast<float>(f.matrix20[i]);
        return true;
    case Kind::Convolution:
        r.type = T::Convolution;
        r.matrix_x = static_cast<uint8_t>(f.matrix_x);
        r.matrix_y = static_cast<uint8_t>(f.matrix_y);
        r.divisor = static_cast<float>(f.divisor);
        r.bias = static_cast<float>(f.bias);
        // The record's matrix has exactly matrix_x * matrix_y values, so extra ones in the
        // script's list are dropped here.
        r.matrix.assign(static_cast<std::size_t>(f.matrix_x * f.matrix_y), 0.0f);
        for (std::size_t i = 0; i < r.matrix.size() && i < f.matrix.size(); ++i)
            r.matrix[i] = static_cast<float>(f.matrix[i]);
        r.color = rgba(f.color, f.alpha);
        r.clamp = f.clamp;
        r.preserve_alpha = f.preserve_alpha;
        return true;
    default:
        return false; // displacement maps have no display record
    }
}

// A type outside the switch gives Kind::Bitmap, for which construct_kind makes nothing, so
// filters_to_array leaves that filter out.
Kind kind_of(format::FilterType t)
{
    using T = format::FilterType;
    switch (t) {
    case T::DropShadow:
        return Kind::DropShadow;
    case T::Blur:
        return Kind::Blur;
    case T::Glow:
        return Kind::Glow;
    case T::Bevel:
        return Kind::Bevel;
    case T::GradientGlow:
        return Kind::GradientGlow;
    case T::Convolution:
        return Kind::Convolution;
    case T::ColorMatrix:
        return Kind::ColorMatrix;
    case T::GradientBevel:
        return Kind::GradientBevel;
    }
    return Kind::Bitmap;
}

// Reverses to_record and writes the fields directly, without the clamping of set_prop. Expects a
// freshly constructed object: settings with no place in a record keep their defaults.
void from_record(const format::Filter& r, FilterObject& f)
{
    f.blur_x = r.blur_x / 65536.0;
    f.blur_y = r.blur_y / 65536.0;
    f.angle = r.angle / 65536.0 * 180.0 / std::numbers::pi;
    f.distance = r.distance / 65536.0;
    f.strength = r.strength / 256.0;
    f.quality = r.passes;
    f.knockout = r.knockout;
    f.inner = r.inner;
    f.hide_object = !r.composite_source;
    // Undoes the swap made for bevels in to_record, so that f.color is the shadow again and
    // f.highlight the highlight.
    const bool bevel = r.type == format::FilterType::Bevel;
    const format::Rgba& first = bevel ? r.highlight_color : r.color;
    const format::Rgba& second = bevel ? r.color : r.highlight_color;
    f.color = rgb_of(first);
    f.alpha = first.a;
    f.highlight = rgb_of(second);
    f.highlight_alpha = second.a;
    // on_top is tested first, so a record with both flags set reads as "full".
    f.type = r.on_top ? "full" : r.inner ? "inner" : "outer";
    // A record may hold more stops than the fixed arrays, so the count is cut before anything is
    // written; stops without a ratio get 0.
    f.stops = std::min(r.gradient_colors.size(), kMaxGradientStops);
    for (std::size_t i = 0; i < f.stops; ++i) {
        f.colors[i] = rgb_of(r.gradient_colors[i]);
        f.alphas[i] = r.gradient_colors[i].a;
        f.ratios[i] = i < r.gradient_ratios.size() ? r.gradient_ratios[i] : 0;
    }
    for (std::size_t i = 0; i < 20; ++i)
        f.matrix20[i] = r.color_matrix[i];
    f.matrix_x = r.matrix_x;
    f.matrix_y = r.matrix_y;
    f.matrix.assign(r.matrix.begin(), r.matrix.end());
    f.divisor = r.divisor;
    f.bias = r.bias;
    f.clamp = r.clamp;
    f.preserve_alpha = r.preserve_alpha;
}

} // namespace

namespace geom {

// Builds new objects at every call, in the order of the records. A change to one of them reaches
// the clip only once the list is converted back.
Value filters_to_array(Vm& vm, const std::vector<format::Filter>& filters)
{
    ArrayObject* out = vm.new_array();
    for (const format::Filter& r : filters) {
        Value v = construct_kind(vm, kind_of(r.type));
        if (FilterObject* f = as_filter(v)) {
            // The clip's own filter objects keep __constructor__ hidden.
            if (Property* p = f->find("__constructor__")) p->flags = kDontEnum;
            from_record(r, *f);
            out->items.push_back(v);
        }
    }
    out->renumber();
    return Value::object(out);
}

// Elements that are not filters, or that have no record, are skipped and the rest keep their
// order. At most 1024 elements are read, whatever length the script's object claims.
std::vector<format::Filter> filters_from_array(Vm& vm, Value array)
{
    std::vector<format::Filter> out;
    const std::size_t n = length_of(vm, array, 1024);
    for (std::size_t i = 0; i < n; ++i) {
        format::Filter r;
        if (FilterObject* f = as_filter(element(vm, array, i)); f && to_record(*f, r))
            out.push_back(std::move(r));
    }
    return out;
}

// A new filter class needs a Kind, an entry in classes() and a row in `makers`. The loop uses
// class_of's result without a null check, so a maker without an entry would crash here.
void install_filter_classes(Vm& vm, Object* pkg)
{
    // Made without an owner object and then defined in the package by hand, so the name does not
    // become a global.
    FunctionObject* base = vm.make_class(nullptr, "BitmapFilter", bitmap_filter_ctor, nullptr);
    Object* base_proto = vm.get(Value::object(base), "prototype").o;
    vm.define(pkg, "BitmapFilter", Value::object(base), 0);
    vm.define_native(base_proto, "clone", filter_clone, 0);

    // Pairs each kind with its factory in a table, since a template argument cannot be picked from
    // a loop variable.
    struct Maker {
        Kind kind;
        Object* (*make)(Vm&, Object*);
    };
    const Maker makers[] = {
        { Kind::Bevel, make_filter<Kind::Bevel> },
        { Kind::Blur, make_filter<Kind::Blur> },
        { Kind::ColorMatrix, make_filter<Kind::ColorMatrix> },
        { Kind::Convolution, make_filter<Kind::Convolution> },
        { Kind::DisplacementMap, make_filter<Kind::DisplacementMap> },
        { Kind::DropShadow, make_filter<Kind::DropShadow> },
        { Kind::Glow, make_filter<Kind::Glow> },
        { Kind::GradientBevel, make_filter<Kind::GradientBevel> },
        { Kind::GradientGlow, make_filter<Kind::GradientGlow> },
    };
    for (const Maker& m : makers) {
        const ClassInfo* info = class_of(m.kind);
        FunctionObject* ctor = vm.make_native(filter_ctor, info->name);
        // Without this, `new` would not produce a FilterObject, and filter_ctor and the accessors
        // would ignore the instance.
        ctor->make_instance = m.make;
        // The prototype is made like an instance of BitmapFilter.
        Object* proto = vm.heap().make<Object>(base_proto);
        vm.define(proto, "__constructor__", Value::object(base), kDontEnum);
        vm.define(ctor, "prototype", Value::object(proto), kDontEnum | kDontDelete);
        // Accessors live on the prototype, not on each instance, and are added in the order of
        // `shown`, which differs from the parameter order for several classes.
        for (const char* name : info->shown)
            if (const PropName* p = prop_named(name)) define_accessor(vm, proto, name, p->get, p->set);
        vm.define(pkg, info->name, Value::object(ctor), 0);
    }
}

} // namespace geom

} // namespace engine::avm1
