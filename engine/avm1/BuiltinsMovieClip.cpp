// The MovieClip methods; each goes through the clip's display node.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cmath>

namespace engine::avm1 {

namespace {

DisplayNode* node(Vm& vm, Value self)
{
    return vm.node_of(self);
}

Value mc_play(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->play();
    return Value();
}

Value mc_stop(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->stop();
    return Value();
}

Value mc_next(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->next_frame();
    return Value();
}

Value mc_prev(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->prev_frame();
    return Value();
}

void mc_goto(Vm& vm, Value self, CallArgs a, bool play)
{
    auto* n = node(vm, self);
    if (!n || a.size() < 1) return;
    if (a[0].is_string()) {
        // "path:frame" names the frame of another clip, as GotoFrame2 does.
        std::string s = a[0].s->text;
        const auto colon = s.rfind(':');
        if (colon != std::string::npos) {
            Object* o = vm.resolve_target(std::string_view(s).substr(0, colon), self.is_object() ? self.o : nullptr);
            n = o ? vm.node_of(Value::object(o)) : nullptr;
            if (!n) return;
            s.erase(0, colon + 1);
        }
        double d = string_to_number(s, vm.version());
        if (std::isnan(d)) {
            n->goto_label(s, play);
            return;
        }
        n->goto_frame(clamp_to_int(d), play);
        return;
    }
    double d = vm.to_number(a[0]);
    if (std::isfinite(d)) n->goto_frame(clamp_to_int(d), play);
}

Value mc_goto_play(Vm& vm, Value self, CallArgs a)
{
    mc_goto(vm, self, a, true);
    return Value();
}

Value mc_goto_stop(Vm& vm, Value self, CallArgs a)
{
    mc_goto(vm, self, a, false);
    return Value();
}

Value mc_get_depth(Vm& vm, Value self, CallArgs)
{
    auto* n = node(vm, self);
    return n ? Value::number(n->depth()) : Value();
}

Value mc_remove(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->remove();
    return Value();
}

// Depths that scripts may place at: below them the timeline's, above them
// none.
constexpr double kLowestScriptDepth = -16384;
constexpr double kHighestScriptDepth = 2130690044;

// A depth argument, false when it is out of the range scripts may use.
bool script_depth(Vm& vm, Value v, int& depth)
{
    // As a 32-bit integer first (NaN is 0, 2^32 + 1 is 1), then the range.
    const int32_t d = vm.to_int(v);
    if (d < kLowestScriptDepth || d > kHighestScriptDepth) return false;
    depth = d;
    return true;
}

// A new clip's init object: its properties are copied onto the clip before
// anything of the clip runs (the class a clip's export name is registered
// to is bound by the construct event that follows).
Value init_clip(Vm& vm, DisplayNode* d, Value init)
{
    Object* o = vm.object_for(d);
    if (!o) return Value();
    if (Object* from = init.object_or_null())
        from->each([&](Property& p) {
            if (p.live) vm.set(Value::object(o), p.name, p.getter ? vm.get(init, p.name) : p.value);
        });
    return Value::object(o);
}

Value mc_duplicate(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    int depth = 0;
    if (!n || a.size() < 2) return Value();
    const std::string name = vm.to_string(a[0]);
    if (!script_depth(vm, a[1], depth)) return Value();
    DisplayNode* d = n->duplicate(name, depth);
    if (!d) return Value();
    const Value clip = init_clip(vm, d, a[2]);
    d->construct_now();
    return clip;
}

Value mc_attach(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    int depth = 0;
    if (!n || a.size() < 3) return Value();
    const std::string export_name = vm.to_string(a[0]);
    const std::string name = vm.to_string(a[1]);
    if (!script_depth(vm, a[2], depth)) return Value();
    DisplayNode* d = n->attach(export_name, name, depth);
    if (!d) return Value();
    const Value clip = init_clip(vm, d, a[3]);
    d->construct_now();
    return clip;
}

Value mc_create_empty(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    int depth = 0;
    if (!n || a.size() < 2) return Value();
    const std::string name = vm.to_string(a[0]);
    if (!script_depth(vm, a[1], depth)) return Value();
    DisplayNode* d = n->create_empty(name, depth);
    return d ? Value::object(vm.object_for(d)) : Value();
}

// With a clip (or a target path naming one) of the same parent, the two
// trade places; with a number, the clip moves to that depth. Anything
// that names no depth leaves it where it is.
Value mc_swap_depths(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n || a.size() < 1 || a[0].is_undefined()) return Value();
    DisplayNode* other = vm.node_of(a[0]);
    if (!other && a[0].is_string()) {
        Object* o = vm.resolve_target(a[0].s->text, self.object_or_null());
        other = o ? vm.node_of(Value::object(o)) : nullptr;
        if (!other) return Value();
    }
    if (other) {
        if (other != n && other->parent() == n->parent()) n->swap_depths(other->depth());
        return Value();
    }
    if (a[0].is_object()) return Value();
    int depth = 0;
    if (script_depth(vm, a[0], depth)) n->swap_depths(depth);
    return Value();
}

Value mc_next_depth(Vm& vm, Value self, CallArgs)
{
    auto* n = node(vm, self);
    return n ? Value::number(n->next_highest_depth()) : Value();
}

Value mc_instance_at(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (a.size() < 1 || a[0].is_undefined()) return Value();
    DisplayNode* d = n ? n->instance_at_depth(vm.to_int(a[0])) : nullptr;
    return d ? Value::object(vm.object_for(d)) : Value();
}

Value mc_hit_test(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value::boolean(false);
    if (a.size() >= 2)
        return Value::boolean(n->hit_test_point(vm.to_number(a[0]), vm.to_number(a[1]), vm.to_boolean(a[2])));
    DisplayNode* other = vm.node_of(a[0]);
    // A target path names a clip from this one; an empty one names none.
    if (!other && a[0].is_string() && !a[0].s->text.empty()) {
        Object* o = vm.resolve_target(a[0].s->text, self.object_or_null());
        other = o ? vm.node_of(Value::object(o)) : nullptr;
    }
    return Value::boolean(other && n->hit_test_node(other));
}

Value bounds_object(Vm& vm, Value self, CallArgs a, bool strokes);

Value mc_get_bounds(Vm& vm, Value self, CallArgs a) { return bounds_object(vm, self, a, true); }
Value mc_get_rect(Vm& vm, Value self, CallArgs a) { return bounds_object(vm, self, a, false); }

Value bounds_object(Vm& vm, Value self, CallArgs a, bool strokes)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    // Without an argument, the clip's own space; with one that names no
    // clip, no answer.
    DisplayNode* space = nullptr;
    if (a.size() > 0) {
        space = vm.node_of(a[0]);
        if (!space && a[0].is_string() && !a[0].s->text.empty()) {
            Object* t = vm.resolve_target(a[0].s->text, self.object_or_null());
            space = t ? vm.node_of(Value::object(t)) : nullptr;
        }
        if (!space) return Value();
    }
    if (vm.code_version() >= 8) vm.wide_empty_bounds = true;
    Rect r = strokes ? n->bounds(space) : n->outline_bounds(space);
    Object* o = vm.new_object();
    vm.set(Value::object(o), "xMin", Value::number(r.x_min));
    vm.set(Value::object(o), "xMax", Value::number(r.x_max));
    vm.set(Value::object(o), "yMin", Value::number(r.y_min));
    vm.set(Value::object(o), "yMax", Value::number(r.y_max));
    return Value::object(o);
}

void convert_point(Vm& vm, Value self, CallArgs a, bool to_global)
{
    auto* n = node(vm, self);
    Object* pt = a[0].object_or_null();
    if (!n || !pt) return;
    // Only a point whose x and y are both numbers converts; they count in
    // whole twips, as 32-bit integers (so 2^31 pixels wrap around and NaN
    // is 0), and come back to the nearest twip.
    const Value vx = vm.get(a[0], "x"), vy = vm.get(a[0], "y");
    if (!vx.is_number() || !vy.is_number()) return;
    auto twips = [](double px) { return double(to_int32(px * 20.0)) / 20.0; };
    double x = twips(vx.n), y = twips(vy.n);
    if (to_global)
        n->local_to_global(x, y);
    else
        n->global_to_local(x, y);
    auto back = [](double px) { return std::isfinite(px) ? std::round(px * 20.0) / 20.0 : 0.0; };
    vm.set(a[0], "x", Value::number(back(x)));
    vm.set(a[0], "y", Value::number(back(y)));
}

Value mc_local_to_global(Vm& vm, Value self, CallArgs a)
{
    convert_point(vm, self, a, true);
    return Value();
}

Value mc_global_to_local(Vm& vm, Value self, CallArgs a)
{
    convert_point(vm, self, a, false);
    return Value();
}

Value mc_start_drag(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    if (a.size() >= 5) {
        Rect r { vm.to_number(a[1]), vm.to_number(a[2]), vm.to_number(a[3]), vm.to_number(a[4]) };
        n->start_drag(vm.to_boolean(a[0]), &r);
    } else {
        n->start_drag(vm.to_boolean(a[0]), nullptr);
    }
    return Value();
}

Value mc_stop_drag(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->stop_drag();
    return Value();
}

Value mc_bytes(Vm& vm, Value self, CallArgs)
{
    return node(vm, self) ? Value::number(0) : Value();
}

// ---- The drawing API ----

// A colour argument's RGB and an alpha argument (0 .. 100) as 0xAARRGGBB.
// Alpha is 100 when left out, and an undefined one given is 0.
std::uint32_t argb(Vm& vm, Value rgb, Value alpha, bool has_alpha = true)
{
    // One conversion each: a valueOf that the script defined runs once.
    const std::uint32_t bits = std::uint32_t(to_int32(vm.to_number(rgb))) & 0xFFFFFFu;
    double a = has_alpha ? vm.to_number(alpha) : 100;
    if (std::isnan(a)) a = 0;
    a = std::clamp(a, 0.0, 100.0);
    return (std::uint32_t(std::lround(a * 255 / 100)) << 24) | bits;
}

void path(Vm& vm, Value self, DrawOp op, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return;
    switch (op) {
    case DrawOp::MoveTo:
    case DrawOp::LineTo:
        if (a.size() < 2) return;
        n->draw_path(op, vm.to_number(a[0]), vm.to_number(a[1]));
        return;
    case DrawOp::CurveTo:
        if (a.size() < 4) return;
        n->draw_path(op, vm.to_number(a[0]), vm.to_number(a[1]), vm.to_number(a[2]), vm.to_number(a[3]));
        return;
    default:
        n->draw_path(op);
        return;
    }
}

// moveTo, lineTo, curveTo, endFill and clear: one path step each.
template <DrawOp Op>
Value mc_path(Vm& vm, Value self, CallArgs a)
{
    path(vm, self, Op, a);
    return Value();
}

Value mc_begin_fill(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    // Without arguments no fill begins; with an undefined colour one does
    // that shows nothing but still takes room.
    if (a.size() < 1) {
        n->draw_begin_fill(nullptr, nullptr);
        return Value();
    }
    const std::uint32_t c = a[0].is_undefined() ? 0 : argb(vm, a[0], a[1], a.size() >= 2);
    n->draw_begin_fill(&c, nullptr);
    return Value();
}

// The gradient arguments (type, colors, alphas, ratios, matrix, spread,
// interpolation, focal point) from `first` on; false when they describe none.
bool read_gradient(Vm& vm, CallArgs a, int first, DrawGradient& g)
{
    if (a.size() < first + 5) return false;
    const std::string type = vm.to_string(a[first]);
    if (type != "linear" && type != "radial") return false;
    g.radial = type == "radial";
    auto* colors = a[first + 1].object_or_null();
    auto* alphas = a[first + 2].object_or_null();
    auto* ratios = a[first + 3].object_or_null();
    if (!colors || !alphas || !ratios || colors->kind() != ObjectKind::Array || alphas->kind() != ObjectKind::Array
        || ratios->kind() != ObjectKind::Array)
        return false;
    const auto& cv = static_cast<ArrayObject*>(colors)->items;
    const auto& av = static_cast<ArrayObject*>(alphas)->items;
    const auto& rv = static_cast<ArrayObject*>(ratios)->items;
    if (cv.empty() || cv.size() != av.size() || cv.size() != rv.size()) return false;
    // A gradient holds at most 15 stops.
    for (std::size_t i = 0; i < cv.size() && i < 15; ++i) {
        g.colors.push_back(argb(vm, cv[i], av[i]));
        double r = vm.to_number(rv[i]);
        if (std::isnan(r)) r = 0;
        g.ratios.push_back(std::uint8_t(std::clamp(r, 0.0, 255.0)));
    }
    Value m = a[first + 4];
    if (!m.is_object()) return false;
    auto num = [&](const char* name) {
        const double v = vm.to_number(vm.get(m, name));
        return std::isfinite(v) ? v : 0.0;
    };
    if (vm.to_string(vm.get(m, "matrixType")) == "box") {
        const double w = num("w") / 1638.4, h = num("h") / 1638.4, r = num("r");
        g.matrix = { w * std::cos(r), w * std::sin(r), -h * std::sin(r), h * std::cos(r), num("x") + num("w") / 2,
            num("y") + num("h") / 2 };
    } else if (vm.get(m, "tx").is_undefined() && !vm.get(m, "g").is_undefined()) {
        // The 3 x 3 form (a b - / d e - / g h -) maps the unit square.
        const double k = 1 / 1638.4;
        g.matrix = { num("a") * k, num("b") * k, num("d") * k, num("e") * k, num("g"), num("h") };
    } else {
        g.matrix = { num("a"), num("b"), num("c"), num("d"), num("tx"), num("ty") };
    }
    const std::string spread = a.size() > first + 5 ? vm.to_string(a[first + 5]) : std::string();
    g.spread = spread == "reflect" ? 1 : spread == "repeat" ? 2 : 0;
    g.linear_rgb = a.size() > first + 6 && vm.to_string(a[first + 6]) == "linearRGB";
    if (a.size() > first + 7) {
        const double f = vm.to_number(a[first + 7]);
        g.focal = std::isfinite(f) ? std::clamp(f, -1.0, 1.0) : 0;
    }
    return true;
}

Value mc_begin_gradient_fill(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    DrawGradient g;
    if (read_gradient(vm, a, 0, g))
        n->draw_begin_fill(nullptr, &g);
    else
        n->draw_begin_fill(nullptr, nullptr);
    return Value();
}

// Bitmap fills need BitmapData objects, which this runtime does not make:
// the call only ends the fill before it.
Value mc_begin_bitmap_fill(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->draw_begin_fill(nullptr, nullptr);
    return Value();
}

Value mc_line_style(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    if (a.size() < 1 || a[0].is_undefined()) {
        n->draw_line_style(nullptr);
        return Value();
    }
    DrawLine l;
    const double w = vm.to_number(a[0]);
    l.width = std::isfinite(w) ? std::clamp(w, 0.0, 255.0) : 0;
    l.color = argb(vm, a[1], a[2], a.size() >= 3);
    l.pixel_hinting = vm.to_boolean(a[3]);
    const std::string scale = vm.to_string(a[4]);
    l.no_hscale = scale == "none" || scale == "horizontal";
    l.no_vscale = scale == "none" || scale == "vertical";
    const std::string caps = vm.to_string(a[5]);
    l.caps = caps == "none" ? 1 : caps == "square" ? 2 : 0;
    const std::string joints = vm.to_string(a[6]);
    l.joints = joints == "bevel" ? 1 : joints == "miter" ? 2 : 0;
    const double miter = a[7].is_undefined() ? 3 : vm.to_number(a[7]);
    l.miter_limit = std::isfinite(miter) ? std::clamp(miter, 1.0, 255.0) : 3;
    n->draw_line_style(&l);
    return Value();
}

Value mc_line_gradient_style(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    DrawGradient g;
    if (n && read_gradient(vm, a, 0, g)) n->draw_line_gradient(g);
    return Value();
}

// A clip, or a target path naming one, masks this clip; null, undefined
// or anything else that names no clip ends the mask.
Value mc_set_mask(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    DisplayNode* mask = vm.node_of(a[0]);
    if (!mask && a[0].is_string() && !a[0].s->text.empty()) {
        Object* o = vm.resolve_target(a[0].s->text, self.object_or_null());
        mask = o ? vm.node_of(Value::object(o)) : nullptr;
    }
    n->set_mask(mask == n ? nullptr : mask);
    return Value::boolean(true);
}

// ---- Display properties reached by name ----

const char* const kBlendModeNames[] = { "normal", "normal", "layer", "multiply", "screen", "lighten", "darken",
    "difference", "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight" };

Value flag_value(Vm& vm, Value self, DisplayFlag flag)
{
    auto* n = node(vm, self);
    ClipValue v;
    if (!n || !n->get_display_flag(flag, v)) return Value();
    switch (flag) {
    case DisplayFlag::BlendMode: {
        const int mode = int(v.number);
        return vm.str(kBlendModeNames[mode >= 0 && mode < 15 ? mode : 0]);
    }
    case DisplayFlag::CacheAsBitmap:
    case DisplayFlag::LockRoot:
        return Value::boolean(v.number != 0);
    }
    return Value();
}

Value get_blend_mode(Vm& vm, Value self, CallArgs) { return flag_value(vm, self, DisplayFlag::BlendMode); }
Value get_cache_as_bitmap(Vm& vm, Value self, CallArgs) { return flag_value(vm, self, DisplayFlag::CacheAsBitmap); }
Value get_lock_root(Vm& vm, Value self, CallArgs) { return flag_value(vm, self, DisplayFlag::LockRoot); }

// A mode by name (as written) or by number (whole part, modulo 256);
// null and undefined mean normal; anything else leaves the mode alone.
Value set_blend_mode(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    int mode = -1;
    if (a[0].is_nullish()) {
        mode = 1;
    } else if (a[0].is_number()) {
        const double d = a[0].n;
        if (std::isfinite(d) && d >= 0) mode = int(std::fmod(std::trunc(d), 256.0));
        if (mode == 0 || mode > 14) mode = -1;
    } else if (a[0].is_string()) {
        for (int i = 1; i < 15; ++i)
            if (a[0].s->text == kBlendModeNames[i]) mode = i;
    }
    if (mode > 0) n->set_display_flag(DisplayFlag::BlendMode, ClipValue { double(mode), {}, false });
    return Value();
}

Value set_cache_as_bitmap(Vm& vm, Value self, CallArgs a)
{
    if (auto* n = node(vm, self))
        n->set_display_flag(DisplayFlag::CacheAsBitmap, ClipValue { vm.to_boolean(a[0]) ? 1.0 : 0.0, {}, false });
    return Value();
}

Value set_lock_root(Vm& vm, Value self, CallArgs a)
{
    if (auto* n = node(vm, self))
        n->set_display_flag(DisplayFlag::LockRoot, ClipValue { vm.to_boolean(a[0]) ? 1.0 : 0.0, {}, false });
    return Value();
}

void define_accessor(Vm& vm, Object* on, const char* name, NativeFn get, NativeFn set)
{
    Property& p = on->put(name, vm.key(name), Value(), kDontEnum | kDontDelete);
    p.getter = vm.make_native(get, name);
    p.setter = vm.make_native(set, name);
}

} // namespace

void install_movieclip_builtins(Vm& vm)
{
    vm.movieclip_proto = vm.heap().make<Object>(vm.object_proto);
    vm.make_class(
        vm.global, "MovieClip", [](Vm&, Value self, CallArgs) { return self; }, vm.movieclip_proto);
    Object* p = vm.movieclip_proto;
    const std::pair<const char*, NativeFn> methods[] = {
        { "play", mc_play },
        { "stop", mc_stop },
        { "nextFrame", mc_next },
        { "prevFrame", mc_prev },
        { "gotoAndPlay", mc_goto_play },
        { "gotoAndStop", mc_goto_stop },
        { "getDepth", mc_get_depth },
        { "removeMovieClip", mc_remove },
        { "duplicateMovieClip", mc_duplicate },
        { "attachMovie", mc_attach },
        { "createEmptyMovieClip", mc_create_empty },
        { "swapDepths", mc_swap_depths },
        { "getNextHighestDepth", mc_next_depth },
        { "getInstanceAtDepth", mc_instance_at },
        { "hitTest", mc_hit_test },
        { "getBounds", mc_get_bounds },
        { "getRect", mc_get_rect },
        { "localToGlobal", mc_local_to_global },
        { "globalToLocal", mc_global_to_local },
        { "startDrag", mc_start_drag },
        { "stopDrag", mc_stop_drag },
        { "getBytesLoaded", mc_bytes },
        { "getBytesTotal", mc_bytes },
        { "moveTo", mc_path<DrawOp::MoveTo> },
        { "lineTo", mc_path<DrawOp::LineTo> },
        { "curveTo", mc_path<DrawOp::CurveTo> },
        { "beginFill", mc_begin_fill },
        { "beginGradientFill", mc_begin_gradient_fill },
        { "beginBitmapFill", mc_begin_bitmap_fill },
        { "lineStyle", mc_line_style },
        { "lineGradientStyle", mc_line_gradient_style },
        { "endFill", mc_path<DrawOp::EndFill> },
        { "clear", mc_path<DrawOp::Clear> },
        { "setMask", mc_set_mask },
    };
    for (auto& [name, fn] : methods) {
        // Methods that later players added are absent from older movies.
        std::string_view n(name);
        if (vm.version() < 6 && (n == "createEmptyMovieClip" || n == "getRect")) continue;
        const bool drawing = n == "moveTo" || n == "lineTo" || n == "curveTo" || n == "beginFill"
            || n == "beginGradientFill" || n == "lineStyle" || n == "endFill" || n == "clear";
        if (vm.version() < 6 && (drawing || n == "setMask")) continue;
        if (vm.version() < 7 && (n == "getNextHighestDepth" || n == "getInstanceAtDepth")) continue;
        if (vm.version() < 8 && (n == "getRect" || n == "beginBitmapFill" || n == "lineGradientStyle")) continue;
        vm.define_native(p, name, fn);
    }
    // Display properties of later players, on the prototype so that every
    // clip answers them.
    if (vm.version() >= 8) {
        define_accessor(vm, p, "blendMode", get_blend_mode, set_blend_mode);
        define_accessor(vm, p, "cacheAsBitmap", get_cache_as_bitmap, set_cache_as_bitmap);
    }
    if (vm.version() >= 7) define_accessor(vm, p, "_lockroot", get_lock_root, set_lock_root);
    vm.define(p, "enabled", Value::boolean(true), kDontEnum);
    vm.define(p, "useHandCursor", Value::boolean(true), kDontEnum);
}

} // namespace engine::avm1
