// The global functions and System.capabilities.
#include "engine/avm1/BuiltinsGeom.h"
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace engine::avm1 {

namespace {

// Called with nothing, both ask about NaN (not about undefined, which is 0
// below SWF 7).
Value is_nan(Vm& vm, Value, CallArgs a)
{
    if (a.size() == 0) return Value::boolean(true);
    return Value::boolean(std::isnan(vm.to_number(a[0])));
}

Value is_finite(Vm& vm, Value, CallArgs a)
{
    if (a.size() == 0) return Value::boolean(false);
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

// '+' is a space; a '%' takes the two characters after it, and an escape
// that is no hex pair drops what it took up to the first bad character. A
// NUL ends the text. From SWF 6 the bytes are then read as UTF-8 the way
// the runtime reads them: a lead byte takes as many bytes after it as it
// announces, whatever they are (a bad sequence is U+FFFD), a lone
// continuation byte is the Latin-1 character of its value, and 0xFE,
// 0xFF or a sequence cut short by the end stop the text.
Value unescape_fn(Vm& vm, Value, CallArgs a)
{
    std::string s = vm.to_string(a[0]);
    std::string out;
    bool terminated = false; // by an escaped NUL
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
            continue;
        }
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // What a bad escape takes: one byte from SWF 6 (what is left of a
        // character is read on its own below), a whole character in SWF 5,
        // whose characters are single bytes.
        auto char_length = [&](std::size_t at) -> std::size_t {
            if (at >= s.size() || vm.version() >= 6) return 1;
            auto c = static_cast<unsigned char>(s[at]);
            std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            return std::min(n, s.size() - at);
        };
        int h = i + 1 < s.size() ? hex(s[i + 1]) : -1;
        if (h < 0) {
            i += char_length(i + 1);
            continue;
        }
        int l = i + 2 < s.size() ? hex(s[i + 2]) : -1;
        if (l < 0) {
            i += 1 + char_length(i + 2);
            continue;
        }
        i += 2;
        if (h == 0 && l == 0) {
            terminated = true;
            break;
        }
        // SWF 5 text is single bytes: an escaped one is the Latin-1
        // character of its value.
        if (vm.version() < 6)
            out += utf8_encode(std::u32string(1, static_cast<char32_t>(h * 16 + l)));
        else
            out += static_cast<char>(h * 16 + l);
    }
    // SWF 5 gives undefined for a text that comes out empty (an escaped
    // NUL right away still gives the empty text).
    if (vm.version() < 6) return out.empty() && !terminated ? Value() : vm.str(out);
    std::u32string text;
    text.reserve(out.size());
    for (std::size_t i = 0; i < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0xC0) { // ASCII, or a continuation byte on its own
            text += static_cast<char32_t>(c);
            ++i;
            continue;
        }
        if (c >= 0xFE) break;
        const std::size_t need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : 5;
        if (out.size() - i - 1 < need) break;
        char32_t cp = c & (0x3F >> need);
        bool ok = true;
        for (std::size_t k = 1; k <= need; ++k) {
            const auto b = static_cast<unsigned char>(out[i + k]);
            ok = ok && (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr char32_t kLeast[] = { 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000 };
        if (!ok || cp < kLeast[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        text += cp;
        i += need + 1;
    }
    return vm.str(utf8_encode(text));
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
    // No interval at all (undefined; null is 0) makes no timer.
    if (a[next].is_undefined()) return Value();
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
    // A movie played from a file: it may read local files, not the network.
    vm.define(security, "sandboxType", vm.str("localWithFile"));
    vm.define_native(security, "allowDomain", nothing);
    vm.define_native(security, "allowInsecureDomain", nothing);
    vm.define_native(security, "loadPolicyFile", nothing);

    // System.IME: there is no input method editor here, so it is never
    // enabled and takes no compositions; it still broadcasts like the rest.
    Object* ime = vm.new_object();
    vm.define(system, "IME", Value::object(ime), kDontEnum);
    const std::pair<const char*, const char*> modes[] = {
        { "ALPHANUMERIC_FULL", "ALPHANUMERIC_FULL" },
        { "ALPHANUMERIC_HALF", "ALPHANUMERIC_HALF" },
        { "CHINESE", "CHINESE" },
        { "JAPANESE_HIRAGANA", "JAPANESE_HIRAGANA" },
        { "JAPANESE_KATAKANA_FULL", "JAPANESE_KATAKANA_FULL" },
        { "JAPANESE_KATAKANA_HALF", "JAPANESE_KATAKANA_HALF" },
        { "KOREAN", "KOREAN" },
        { "UNKNOWN", "UNKNOWN" },
    };
    for (auto& [name, text] : modes)
        vm.define(ime, name, vm.str(text), kDontEnum | kDontDelete | kReadOnly);
    vm.define_native(ime, "getEnabled", [](Vm&, Value, CallArgs) { return Value::boolean(false); });
    vm.define_native(ime, "setEnabled", [](Vm&, Value, CallArgs) { return Value::boolean(false); });
    vm.define_native(ime, "getConversionMode", [](Vm& vm, Value, CallArgs) { return vm.str("UNKNOWN"); });
    vm.define_native(ime, "setConversionMode", [](Vm&, Value, CallArgs) { return Value::boolean(false); });
    vm.define_native(ime, "setCompositionString", [](Vm&, Value, CallArgs) { return Value::boolean(false); });
    vm.define_native(ime, "doConversion", [](Vm&, Value, CallArgs) { return Value::boolean(false); });
    Value bc_init = vm.get(vm.get(Value::object(g), "AsBroadcaster"), "initialize");
    Value ime_v = Value::object(ime);
    vm.call(bc_init, Value(), { &ime_v, 1 });
}

void install_absent_device_builtins(Vm& vm)
{
    Object* g = vm.global;
    auto absent = [&](Object* on, const char* name) { return on && !on->find(vm.key(name)); };
    auto self_ctor = [](Vm&, Value self, CallArgs) { return self; };
    auto answer_false = [](Vm&, Value, CallArgs) { return Value::boolean(false); };
    auto answer_null = [](Vm&, Value, CallArgs) { return Value::null(); };
    auto no_names = [](Vm& vm, Value, CallArgs) { return Value::object(vm.new_array()); };
    // Nothing reads the screen for assistive software.
    if (absent(g, "Accessibility")) {
        Object* acc = vm.new_object();
        vm.define(g, "Accessibility", Value::object(acc), kDontEnum);
        vm.define_native(acc, "isActive", answer_false);
        vm.define_native(acc, "updateProperties", nothing);
    }
    // Buttons are scripted through their own objects; the class is there
    // for scripts that extend its prototype.
    if (absent(g, "Button")) vm.make_class(g, "Button", self_ctor, nullptr);
    // No camera and no microphone: get() finds none, and there are no names.
    for (const char* device : { "Camera", "Microphone" }) {
        if (!absent(g, device)) continue;
        FunctionObject* c = vm.make_class(g, device, self_ctor, nullptr);
        vm.define_native(c, "get", answer_null);
        vm.define(c, "names", Value::object(vm.new_array()), kDontEnum);
        vm.define_native(c, "getNames", no_names);
    }
    // No printer: a print job never starts, so its page sizes stay unknown.
    // Like the runtime, the first job made gives the prototype its page
    // properties.
    if (absent(g, "PrintJob")) {
        auto print_job_ctor = [](Vm& vm, Value self, CallArgs) {
            Value ctor = vm.get(Value::object(vm.global), "PrintJob");
            Object* proto = vm.get(ctor, "prototype").object_or_null();
            if (proto && !proto->find(vm.key("orientation")))
                for (const char* name :
                    { "paperHeight", "paperWidth", "pageHeight", "pageWidth", "orientation" })
                    geom::define_accessor(vm, proto, name, nothing, nullptr, kDontEnum | kDontDelete);
            return self;
        };
        FunctionObject* c = vm.make_class(g, "PrintJob", print_job_ctor, nullptr);
        Object* proto = vm.get(Value::object(c), "prototype").object_or_null();
        vm.define_native(proto, "start", answer_false);
        vm.define_native(proto, "addPage", answer_false);
        vm.define_native(proto, "send", nothing);
    }
    // Nothing is stored between runs: getLocal has no object to give.
    if (absent(g, "SharedObject")) {
        FunctionObject* c = vm.make_class(g, "SharedObject", self_ctor, nullptr);
        vm.define_native(c, "getLocal", answer_null);
        vm.define_native(c, "getRemote", answer_null);
    }
    // Video objects show what a NetStream or Camera sends them; with
    // neither there is nothing to attach. SWF 5 movies have no Video.
    if (vm.version() >= 6 && absent(g, "Video")) {
        FunctionObject* c = vm.make_class(g, "Video", self_ctor, nullptr);
        Object* proto = vm.get(Value::object(c), "prototype").object_or_null();
        vm.define_native(proto, "attachVideo", nothing);
        vm.define_native(proto, "clear", nothing);
    }
    if (Object* text = geom::flash_package(vm, "text"); absent(text, "TextRenderer")) {
        FunctionObject* c = vm.make_class(text, "TextRenderer", self_ctor, nullptr);
        vm.define(c, "maxLevel", Value::number(4), kDontEnum);
        vm.define_native(c, "setAdvancedAntialiasingTable", nothing);
    }
    if (Object* net = geom::flash_package(vm, "net"); absent(net, "FileReferenceList")) {
        FunctionObject* c = vm.make_class(net, "FileReferenceList", self_ctor, nullptr);
        Object* proto = vm.get(Value::object(c), "prototype").object_or_null();
        vm.define_native(proto, "browse", answer_false);
    }
}

} // namespace engine::avm1
