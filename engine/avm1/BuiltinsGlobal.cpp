// The global functions and System.capabilities.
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
    return Value::number(std::floor(vm.clock_ms()));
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
    t.due = vm.clock_ms() + ms;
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
    return vm.str(kVersionString);
}

Value target_path_fn(Vm& vm, Value, CallArgs a)
{
    Object* o = a[0].object_or_null();
    if (!o || o->kind() != ObjectKind::Clip) return Value();
    return vm.str(vm.target_path(o));
}

Value nothing(Vm&, Value, CallArgs)
{
    return Value();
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
    vm.define(g, "$version", vm.str(kVersionString), kDontEnum);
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
        { "version", vm.str(kVersionString) },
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
}

} // namespace engine::avm1
