// The global functions, System.capabilities, Key, Mouse, Stage and the
// MovieClip methods that go through the display bridge.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <cmath>
#include <cstdio>

namespace engine::avm1 {

namespace {

Value is_nan(Vm& vm, Value, CallArgs a)
{
    return Value::boolean(std::isnan(vm.to_number(a[0])));
}

Value is_finite(Vm& vm, Value, CallArgs a)
{
    return Value::boolean(std::isfinite(vm.to_number(a[0])));
}

Value parse_int_fn(Vm& vm, Value, CallArgs a)
{
    if (a.size() == 0) return Value();
    bool has_radix = a.size() > 1 && !a[1].is_undefined();
    int radix = has_radix ? vm.to_int(a[1]) : 10;
    return Value::number(parse_int(vm.to_string(a[0]), radix, has_radix));
}

Value parse_float_fn(Vm& vm, Value, CallArgs a)
{
    if (a.size() == 0) return Value();
    return Value::number(parse_float(vm.to_string(a[0])));
}

Value escape_fn(Vm& vm, Value, CallArgs a)
{
    std::string s = vm.to_string(a[0]);
    std::string out;
    for (unsigned char c : s) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return vm.str(out);
}

int hex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Value unescape_fn(Vm& vm, Value, CallArgs a)
{
    std::string s = vm.to_string(a[0]);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && i + 2 <= s.size() - 1 + 1 && i + 2 < s.size() + 1) {
            int h = i + 1 < s.size() ? hex(s[i + 1]) : -1;
            int l = i + 2 < s.size() ? hex(s[i + 2]) : -1;
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return vm.str(out);
}

Value get_timer(Vm& vm, Value, CallArgs)
{
    return Value::number(std::floor(vm.host().now_ms()));
}

Value add_timer(Vm& vm, CallArgs a, bool repeat)
{
    Vm::Timer t;
    int next = 0;
    if (vm.is_function(a[0])) {
        t.target = a[0];
        next = 1;
    } else if (a[0].is_object() && a.size() >= 3) {
        t.target = a[0];
        t.method = vm.to_string(a[1]);
        next = 2;
    } else {
        return Value();
    }
    double ms = vm.to_number(a[next]);
    if (std::isnan(ms) || ms < 0) ms = 0;
    for (int i = next + 1; i < a.size(); ++i)
        t.args.push_back(a[i]);
    t.id = vm.next_timer_id++;
    t.interval = ms;
    t.due = vm.host().now_ms() + ms;
    t.repeat = repeat;
    t.live = true;
    vm.timers.push_back(std::move(t));
    return Value::number(vm.timers.back().id);
}

Value set_interval(Vm& vm, Value, CallArgs a)
{
    return add_timer(vm, a, true);
}

Value set_timeout(Vm& vm, Value, CallArgs a)
{
    return add_timer(vm, a, false);
}

Value clear_interval(Vm& vm, Value, CallArgs a)
{
    int id = vm.to_int(a[0]);
    for (auto& t : vm.timers)
        if (t.id == id) t.live = false;
    return Value();
}

Value get_version(Vm& vm, Value, CallArgs)
{
    return vm.str("WIN 8,0,0,500");
}

Value target_path_fn(Vm& vm, Value, CallArgs a)
{
    Object* o = a[0].object_or_null();
    if (!o || o->kind() != ObjectKind::Clip) return Value();
    return vm.str(vm.target_path(o));
}

Value key_is_down(Vm& vm, Value, CallArgs a)
{
    return Value::boolean(vm.host().key_down(vm.to_int(a[0])));
}

Value zero(Vm&, Value, CallArgs)
{
    return Value::number(0);
}

Value nothing(Vm&, Value, CallArgs)
{
    return Value();
}

// ---- MovieClip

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
        double d = string_to_number(a[0].s->text, vm.version());
        if (std::isnan(d)) {
            n->goto_label(a[0].s->text, play);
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

Value mc_duplicate(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    DisplayNode* d = n->duplicate(vm.to_string(a[0]), vm.to_int(a[1]));
    return d ? Value::object(vm.object_for(d)) : Value();
}

Value mc_attach(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    DisplayNode* d = n->attach(vm.to_string(a[0]), vm.to_string(a[1]), vm.to_int(a[2]));
    if (!d) return Value();
    Object* o = vm.object_for(d);
    if (Object* init = a[3].object_or_null())
        init->each([&](Property& p) { vm.set(Value::object(o), p.name, p.value); });
    return Value::object(o);
}

Value mc_create_empty(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    DisplayNode* d = n->create_empty(vm.to_string(a[0]), vm.to_int(a[1]));
    return d ? Value::object(vm.object_for(d)) : Value();
}

Value mc_swap_depths(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    if (DisplayNode* other = vm.node_of(a[0]))
        n->swap_depths(other->depth());
    else if (a[0].is_number())
        n->swap_depths(vm.to_int(a[0]));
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
    if (!other && a[0].is_string()) {
        Object* o = vm.resolve_target(a[0].s->text, self.object_or_null());
        other = o ? vm.node_of(Value::object(o)) : nullptr;
    }
    return Value::boolean(other && n->hit_test_node(other));
}

Value mc_get_bounds(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    Rect r = n->bounds(a.size() > 0 ? vm.node_of(a[0]) : nullptr);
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
    double x = vm.to_number(vm.get(a[0], "x")), y = vm.to_number(vm.get(a[0], "y"));
    if (to_global)
        n->local_to_global(x, y);
    else
        n->global_to_local(x, y);
    vm.set(a[0], "x", Value::number(x));
    vm.set(a[0], "y", Value::number(y));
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

} // namespace

void install_global_functions(Vm& vm)
{
    Object* g = vm.global;
    vm.define_native(g, "isNaN", is_nan);
    vm.define_native(g, "isFinite", is_finite);
    vm.define_native(g, "parseInt", parse_int_fn);
    vm.define_native(g, "parseFloat", parse_float_fn);
    vm.define_native(g, "escape", escape_fn);
    vm.define_native(g, "unescape", unescape_fn);
    vm.define_native(g, "getTimer", get_timer);
    vm.define_native(g, "setInterval", set_interval);
    vm.define_native(g, "clearInterval", clear_interval);
    if (vm.version() >= 6) {
        vm.define_native(g, "setTimeout", set_timeout);
        vm.define_native(g, "clearTimeout", clear_interval);
    }
    vm.define_native(g, "getVersion", get_version);
    vm.define_native(g, "targetPath", target_path_fn);
    vm.define(g, "NaN", Value::number(NAN), kDontEnum);
    vm.define(g, "Infinity", Value::number(INFINITY), kDontEnum);
    vm.define(g, "$version", vm.str("WIN 8,0,0,500"), kDontEnum);
}

void install_system_builtins(Vm& vm)
{
    Object* g = vm.global;
    Object* system = vm.new_object();
    vm.define(g, "System", Value::object(system), kDontEnum);
    Object* caps = vm.new_object();
    vm.define(system, "capabilities", Value::object(caps), kDontEnum);
    struct Cap {
        const char* name;
        Value v;
    };
    const Cap caps_list[] = {
        { "avHardwareDisable", Value::boolean(false) },
        { "hasAccessibility", Value::boolean(true) },
        { "hasAudio", Value::boolean(true) },
        { "hasAudioEncoder", Value::boolean(true) },
        { "hasEmbeddedVideo", Value::boolean(true) },
        { "hasMP3", Value::boolean(true) },
        { "hasPrinting", Value::boolean(true) },
        { "hasScreenBroadcast", Value::boolean(false) },
        { "hasScreenPlayback", Value::boolean(false) },
        { "hasStreamingAudio", Value::boolean(true) },
        { "hasStreamingVideo", Value::boolean(true) },
        { "hasVideoEncoder", Value::boolean(true) },
        { "isDebugger", Value::boolean(false) },
        { "language", vm.str("en") },
        { "localFileReadDisable", Value::boolean(false) },
        { "manufacturer", vm.str("Qelt Windows") },
        { "os", vm.str("Windows XP") },
        { "pixelAspectRatio", Value::number(1) },
        { "playerType", vm.str("StandAlone") },
        { "screenColor", vm.str("color") },
        { "screenDPI", Value::number(96) },
        { "screenResolutionX", Value::number(1024) },
        { "screenResolutionY", Value::number(768) },
        { "version", vm.str("WIN 8,0,0,500") },
        { "hasIME", Value::boolean(true) },
        { "hasTLS", Value::boolean(true) },
    };
    for (auto& c : caps_list)
        vm.define(caps, c.name, c.v);
    Object* security = vm.new_object();
    vm.define(system, "security", Value::object(security), kDontEnum);
    vm.define(security, "sandboxType", vm.str("localTrusted"));
    vm.define_native(security, "allowDomain", nothing);
    vm.define_native(security, "allowInsecureDomain", nothing);
    vm.define_native(security, "loadPolicyFile", nothing);

    Object* key = vm.new_object();
    vm.define(g, "Key", Value::object(key), kDontEnum);
    const std::pair<const char*, int> keys[] = {
        { "BACKSPACE", 8 },
        { "CAPSLOCK", 20 },
        { "CONTROL", 17 },
        { "DELETEKEY", 46 },
        { "DOWN", 40 },
        { "END", 35 },
        { "ENTER", 13 },
        { "ESCAPE", 27 },
        { "HOME", 36 },
        { "INSERT", 45 },
        { "LEFT", 37 },
        { "PGDN", 34 },
        { "PGUP", 33 },
        { "RIGHT", 39 },
        { "SHIFT", 16 },
        { "SPACE", 32 },
        { "TAB", 9 },
        { "UP", 38 },
        { "ALT", 18 },
    };
    for (auto& [name, code] : keys)
        vm.define(key, name, Value::number(code), kDontEnum | kDontDelete | kReadOnly);
    vm.define_native(key, "isDown", key_is_down);
    vm.define_native(key, "isToggled", [](Vm&, Value, CallArgs) { return Value::boolean(false); });
    vm.define_native(key, "getCode", zero);
    vm.define_native(key, "getAscii", zero);
    Value bc_init = vm.get(vm.get(Value::object(g), "AsBroadcaster"), "initialize");
    Value key_v = Value::object(key);
    vm.call(bc_init, Value(), { &key_v, 1 });

    Object* mouse = vm.new_object();
    vm.define(g, "Mouse", Value::object(mouse), kDontEnum);
    vm.define_native(mouse, "show", zero);
    vm.define_native(mouse, "hide", zero);
    Value mouse_v = Value::object(mouse);
    vm.call(bc_init, Value(), { &mouse_v, 1 });

    Object* stage = vm.new_object();
    vm.define(g, "Stage", Value::object(stage), kDontEnum);
    vm.define(stage, "scaleMode", vm.str("showAll"));
    vm.define(stage, "align", vm.str(""));
    vm.define(stage, "showMenu", Value::boolean(true));
    Value stage_v = Value::object(stage);
    vm.call(bc_init, Value(), { &stage_v, 1 });
}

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
        { "getRect", mc_get_bounds },
        { "localToGlobal", mc_local_to_global },
        { "globalToLocal", mc_global_to_local },
        { "startDrag", mc_start_drag },
        { "stopDrag", mc_stop_drag },
        { "getBytesLoaded", mc_bytes },
        { "getBytesTotal", mc_bytes },
    };
    for (auto& [name, fn] : methods) {
        // Methods that later players added are absent from older movies.
        std::string_view n(name);
        if (vm.version() < 6 && (n == "createEmptyMovieClip" || n == "getRect")) continue;
        if (vm.version() < 7 && (n == "getNextHighestDepth" || n == "getInstanceAtDepth")) continue;
        if (vm.version() < 8 && n == "getRect") continue;
        vm.define_native(p, name, fn);
    }
}

} // namespace engine::avm1
