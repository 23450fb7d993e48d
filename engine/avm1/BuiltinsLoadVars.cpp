// LoadVars (name/value pairs sent and received as URL-encoded text), and the
// request helpers it shares with XML.
#include "engine/avm1/BuiltinsLoad.h"
#include "engine/avm1/XmlParser.h"

#include "engine/Limits.h"

#include <cctype>
#include <iconv.h>
#include <optional>
#include <string>
#include <vector>

namespace engine::avm1 {

namespace {

// Loads text for scripts, converts it to UTF-8, decodes name=value pairs into properties and
// builds the LoadVars class on that. start_load and the variables branch of load_from_url have
// fetch_text read the file at once, then queue_delivery parks the result as a one-shot timer in
// vm.timers. When that timer fires, deliver_load either decodes into a clip or calls the target's
// onData. The default onData goes on to deliver_loaded_text, which runs the reader and then
// onLoad. Scripts thus get the result on a later timer pass, never from inside the call that
// started the load.
constexpr uint8_t kBuiltinFlags = kDontEnum | kDontDelete;

Value global_fn(Vm& vm, const char* name)
{
    return vm.get(Value::object(vm.global), name);
}

// What a timer delivers when a load ends: (target, text, byte count) for a
// LoadVars or XML object, its text undefined when the file could not be
// had; (clip, text, undefined, true) for variables loaded into a clip.
Value deliver_load(Vm& vm, Value, CallArgs a)
{
    Value target = a[0];
    if (!target.is_object()) return Value();
    // The boolean in fourth place marks variables for a clip; start_load queues three values only.
    // The variables are set before variables_loaded, so whatever that triggers can read them.
    if (a.size() >= 4 && a[3].is_boolean()) {
        decode_variables(vm, target, vm.to_string(a[1]));
        if (DisplayNode* n = vm.node_of(target)) n->variables_loaded();
        return Value();
    }
    Value text = a[1];
    // A failed load leaves _bytesLoaded at the 0 that start_load gave it. onData still runs, with
    // undefined as its argument.
    if (!text.is_undefined()) {
        set_load_property(vm, target, "_bytesLoaded", a[2]);
        set_load_property(vm, target, "_bytesTotal", a[2]);
    }
    vm.call_method(target, "onData", { &text, 1 });
    return Value();
}

Value loadvars_ctor(Vm&, Value, CallArgs)
{
    return Value();
}

Value loadvars_decode(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object() || a.size() < 1) return Value();
    // Adds to the properties already there; names not in the text keep their values.
    decode_variables(vm, self, vm.to_string(a[0]));
    return Value();
}

// The enumerable properties as "name=value&...", both escaped.
Value loadvars_to_string(Vm& vm, Value self, CallArgs)
{
    Object* o = self.object_or_null();
    if (!o) return vm.str("");
    // Looked up at each call, so a global escape that a script replaced is the one used.
    Value escape = global_fn(vm, "escape");
    std::vector<std::string> names = vm.enumerate(o);
    std::string out;
    // for..in visits the names from the back.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        Value n = vm.str(*it);
        Value v = vm.str(vm.to_string(vm.get(self, *it)));
        // Only between pairs, never in front. If enumerate lists a and then b, with values 1 and
        // 2, the result is "b=2&a=1".
        if (!out.empty()) out += '&';
        out += vm.to_string(vm.call(escape, Value(), { &n, 1 }));
        out += '=';
        out += vm.to_string(vm.call(escape, Value(), { &v, 1 }));
    }
    return vm.str(std::move(out));
}


Value loadvars_send_and_load(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 2) return Value::boolean(false);
    return Value::boolean(start_load(vm, a[1], vm.to_string(a[0])));
}

Value loadvars_send(Vm& vm, Value self, CallArgs a)
{
    return send_request(vm, self.is_object(), a);
}

Value loadvars_on_data(Vm& vm, Value self, CallArgs a)
{
    deliver_loaded_text(vm, self, a[0], "decode");
    return Value();
}

Value nothing(Vm&, Value, CallArgs)
{
    return Value();
}

} // namespace

Value send_request(Vm& vm, bool can_send, CallArgs a)
{
    std::string url = a.size() >= 1 ? vm.to_string(a[0]) : std::string();
    // An empty url counts as none. True below means the request was handed to the host, not that
    // it arrived.
    if (url.empty() || !can_send) return Value::boolean(false);
    std::string window = a.size() >= 2 ? vm.to_string(a[1]) : std::string();
    vm.host().get_url(url, window, 2, 0);
    return Value::boolean(true);
}

void deliver_loaded_text(Vm& vm, Value self, Value text, std::string_view reader)
{
    // Only undefined means failure: an empty file gives an empty string and goes on to
    // onLoad(true).
    if (text.is_undefined()) {
        Value f = Value::boolean(false);
        vm.call_method(self, "onLoad", { &f, 1 });
        return;
    }
    // Called by name on the object, so a script's own decode or parseXML takes the text. It runs
    // before `loaded` is set and onLoad is called, so the handler finds the data in place.
    vm.call_method(self, reader, { &text, 1 });
    set_load_property(vm, self, "loaded", Value::boolean(true));
    Value t = Value::boolean(true);
    vm.call_method(self, "onLoad", { &t, 1 });
}

void set_load_property(Vm& vm, Value target, std::string_view name, Value v)
{
    // The write comes first so that there is a property to flag; when the lookup finds none, the
    // flag is skipped.
    vm.set(target, name, v);
    if (Object* o = target.object_or_null())
        if (Property* p = o->find(vm.key(name))) p->flags |= kDontEnum;
}

namespace {

// Loads that have not arrived yet: the timers that deliver them.
std::size_t pending_loads(const Vm& vm)
{
    std::size_t n = 0;
    for (const Vm::Timer& t : vm.timers)
        if (t.live && t.method.empty() && t.target.is_object() && t.target.o->kind() == ObjectKind::Function
            && static_cast<const FunctionObject*>(t.target.o)->native == deliver_load)
            ++n;
    return n;
}

// Calls deliver_load(args) on the next timer pass after this one.
bool queue_delivery(Vm& vm, std::vector<Value> args)
{
    // At the limit the load is dropped: no timer joins the list, so no deliver_load runs for it.
    if (pending_loads(vm) >= limits::kMaxPendingLoads) return false;
    Vm::Timer t;
    t.id = vm.next_timer_id++;
    t.target = Value::object(vm.make_native(deliver_load));
    t.args = std::move(args);
    t.interval = 0;
    // Strictly after now: a load started by a timer arrives on a later pass.
    t.due = vm.timer_now + 0.001;
    t.repeat = false;
    t.live = true;
    vm.timers.push_back(std::move(t));
    return true;
}

// The file's text, or nullopt when it can't be had or is too large.
std::optional<std::string> fetch_text(Vm& vm, std::string_view url)
{
    if (url.empty()) return std::nullopt;
    auto bytes = vm.host().load_url(url);
    // A file over the size limit is treated like one that is missing.
    if (!bytes || bytes->size() > limits::kMaxLoadedTextBytes) return std::nullopt;
    vm.charge(bytes->size() / 64);
    TextEncoding encoding = TextEncoding::Utf8;
    // The version decides first, so System.useCodepage has no effect on movies before SWF 6. For
    // later ones it is read at each load, and a change applies from the next load on.
    if (vm.version() < 6)
        encoding = TextEncoding::Codepage;
    else if (vm.to_boolean(vm.get(global_fn(vm, "System"), "useCodepage")))
        encoding = TextEncoding::Guess;
    return loaded_text(*bytes, encoding);
}

} // namespace

void deliver_after_scripts(Vm& vm)
{
    // By index: a callback may queue more that join the list.
    for (std::size_t i = 0; i < vm.timers.size(); ++i) {
        // Comparing doubles for equality works here because the due time is the constant itself,
        // not a computed value.
        if (!vm.timers[i].live || vm.timers[i].due != kDueAfterScripts) continue;
        // Cleared before the callback, so that a nested pass can't run the same timer twice.
        vm.timers[i].live = false;
        // A copy, because a timer added by the callback may reallocate the list while the
        // arguments are still in use.
        const Vm::Timer tm = vm.timers[i];
        vm.run_callback(tm.target, Value(), { tm.args.data(), static_cast<int>(tm.args.size()) });
    }
}

bool start_load(Vm& vm, Value target, std::string_view url)
{
    // The only case that returns false. A file that can't be had still returns true, and the
    // target learns of it through onData.
    if (!target.is_object()) return false;
    set_load_property(vm, target, "loaded", Value::boolean(false));
    set_load_property(vm, target, "_bytesLoaded", Value::number(0));
    std::optional<std::string> text = fetch_text(vm, url);
    std::vector<Value> args { target, Value(), Value() };
    if (text) {
        // Taken before the next line moves the text away. It counts the UTF-8 text, not the file:
        // a lone 0xE9 read as Windows-1252 counts as 2.
        args[2] = Value::number(static_cast<double>(text->size()));
        args[1] = vm.str(std::move(*text));
    }
    queue_delivery(vm, std::move(args));
    return true;
}

namespace {

// Windows-1252's characters for 0x80 .. 0x9F (the rest is Latin-1).
constexpr std::uint16_t kCp1252High[32] = { 0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
    0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178 };

std::string from_codepage(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    // Each byte is one character: 0x80 maps to U+20AC through the table, while 0xE9 is already its
    // own code point.
    for (std::uint8_t b : bytes)
        xml::append_utf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    return out;
}

bool valid_utf8(const std::vector<std::uint8_t>& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const std::uint8_t b = s[i];
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three.
        // A continuation byte in lead position matches nothing and gives 0.
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Also rejects a sequence cut off by the end of the file, which keeps the loop below in
        // range.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Shift-JIS is the likelier reading of bytes that are not UTF-8 when they
// pair up as its two-byte characters throughout and hold more of those than
// half-width katakana (which Latin-1 letters would read as).
bool looks_shift_jis(const std::vector<std::uint8_t>& s)
{
    std::size_t pairs = 0, kana = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            ++kana;
            ++i;
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            // A lead byte needs a second byte. 0x93 0xFA counts as one pair, but 0x93 at the very
            // end rules Shift-JIS out.
            if (i + 1 >= s.size()) return false;
            const std::uint8_t t = s[i + 1];
            if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
            ++pairs;
            i += 2;
        } else {
            // 0x80, 0xA0 and 0xFD to 0xFF start no character here, so one of them settles the
            // answer.
            return false;
        }
    }
    // Strictly more: a tie, such as one pair and one kana, is not taken as Shift-JIS.
    return pairs > kana;
}

// Shift-JIS (Windows code page 932) as UTF-8; nullopt when the converter
// is missing or refuses a byte.
std::optional<std::string> from_shift_jis(const std::vector<std::uint8_t>& bytes)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == iconv_t(-1)) return std::nullopt;
    // Three bytes of room per input byte covers the worst case, a half-width katakana byte that
    // becomes three in UTF-8.
    std::string out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t in_left = bytes.size();
    char* to = out.data();
    std::size_t out_left = out.size();
    const std::size_t r = iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    // Input left over counts as failure too, so the caller never gets half a text.
    if (r == std::size_t(-1) || in_left != 0) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

} // namespace

std::string loaded_text(const std::vector<std::uint8_t>& bytes, TextEncoding encoding)
{
    const std::size_t n = bytes.size();
    // Byte order marks are tested before `encoding` is looked at, so a marked file reads the same
    // in every movie version.
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return std::string(bytes.begin() + 3, bytes.end());
    if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        std::string out;
        out.reserve(n);
        auto unit = [&](std::size_t i) -> std::uint32_t {
            return little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
        };
        // Stops before a lone last byte, which is dropped.
        for (std::size_t i = 2; i + 1 < n; i += 2) {
            std::uint32_t c = unit(i);
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
                const std::uint32_t low = unit(i + 2);
                if (low >= 0xDC00 && low < 0xE000) {
                    // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                    // step below skips the low half just used.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            if (c >= 0xD800 && c < 0xE000) c = 0xFFFD; // a lone surrogate
            xml::append_utf8(out, c);
        }
        return out;
    }
    // Bytes that are valid UTF-8, plain ASCII among them, fall through to the last return
    // unchanged.
    if (encoding == TextEncoding::Guess && !valid_utf8(bytes)) {
        if (looks_shift_jis(bytes))
            if (auto text = from_shift_jis(bytes)) return std::move(*text);
        // Reached when the bytes don't look like Shift-JIS or the converter failed, so a guess
        // still ends in some text.
        return from_codepage(bytes);
    }
    if (encoding == TextEncoding::Codepage) return from_codepage(bytes);
    return std::string(bytes.begin(), bytes.end());
}

void decode_variables(Vm& vm, Value target, std::string_view src)
{
    if (!target.is_object()) return;
    vm.charge(src.size() / 64);
    Value unescape = global_fn(vm, "unescape");
    std::size_t pos = 0;
    // For "a=1&b=2" pos goes 0, 4, 8 and the loop ends past the size of 7. An empty text makes one
    // round with an empty pair, which is dropped.
    while (pos <= src.size()) {
        std::size_t amp = src.find('&', pos);
        if (amp == std::string_view::npos) amp = src.size();
        std::string_view pair = src.substr(pos, amp - pos);
        // The first '=' splits, so "a=b=c" gives a the value "b=c". Without one, the whole pair is
        // the name.
        std::size_t eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (!name.empty()) {
            Value n = vm.str(name);
            Value v = vm.str(value);
            // Unescaped only after the split, so an escaped & or = (%26, %3D) stays part of its
            // name or value.
            std::string key = vm.to_string(vm.call(unescape, Value(), { &n, 1 }));
            vm.set(target, key, vm.call(unescape, Value(), { &v, 1 }));
        }
        pos = amp + 1;
    }
}

bool is_level_target(std::string_view target)
{
    // At least one digit must follow the six characters, in which case is ignored: "_Level12"
    // passes, "_level" and "_level1a" don't.
    if (target.size() <= 6) return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (std::tolower(static_cast<unsigned char>(target[i])) != "_level"[i]) return false;
    for (std::size_t i = 6; i < target.size(); ++i)
        if (target[i] < '0' || target[i] > '9') return false;
    return true;
}

void load_from_url(Vm& vm, std::string_view url, std::string_view target, Object* base, int flags)
{
    if (flags & 0x80) {
        // loadVariables(url, clip) names a clip; loadVariablesNum a level.
        Object* clip = vm.resolve_target(target, base ? base : vm.root_object());
        // Checked before the fetch, so a target that is no clip causes no request to the host.
        if (!clip || clip->kind() != ObjectKind::Clip) return;
        std::optional<std::string> text = fetch_text(vm, url);
        // A file that can't be had sends nothing.
        if (!text) return;
        Value t = vm.str(std::move(*text));
        queue_delivery(vm, { Value::object(clip), t, Value(), Value::boolean(true) });
        return;
    }
    start_movie_load(vm, url, target, base, flags);
}

Value load_into(Vm& vm, Value self, CallArgs a)
{
    if (a.size() < 1) return Value::boolean(false);
    return Value::boolean(start_load(vm, self, vm.to_string(a[0])));
}

Value add_request_header(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    std::vector<Value> pairs;
    if (a.size() >= 2) {
        // With two or more arguments only the first two count, and both must be strings; numbers
        // are not converted.
        if (a[0].is_string() && a[1].is_string()) {
            pairs.push_back(a[0]);
            pairs.push_back(a[1]);
        }
    } else if (a.size() == 1 && a[0].is_object() && a[0].o->kind() == ObjectKind::Array) {
        auto* arr = static_cast<ArrayObject*>(a[0].o);
        // Rounded down to whole pairs: of five items the last is ignored.
        std::size_t n = arr->items.size() / 2 * 2;
        vm.charge(n);
        for (std::size_t i = 0; i < n; i += 2)
            if (arr->items[i].is_string() && arr->items[i + 1].is_string()) {
                pairs.push_back(arr->items[i]);
                pairs.push_back(arr->items[i + 1]);
            }
    }
    // Leaves before _customHeaders is read, so a call without a usable pair doesn't create the
    // array.
    if (pairs.empty()) return Value();
    // The pairs go through the holder's push, so a script's own array-like
    // object hears them; SWF 5 movies get no array made for them.
    Value headers = vm.get(self, "_customHeaders");
    if (headers.is_undefined()) {
        if (vm.version() < 6) return Value();
        headers = Value::object(vm.new_array());
        vm.set(self, "_customHeaders", headers);
    }
    // Name and value go in one push. The strings were gathered beforehand, so a script's push
    // can't disturb the walk over the array passed in.
    for (std::size_t i = 0; i < pairs.size(); i += 2)
        vm.call_method(headers, "push", { &pairs[i], 2 });
    return Value();
}

Value get_bytes_loaded(Vm& vm, Value self, CallArgs)
{
    return vm.get(self, "_bytesLoaded");
}

Value get_bytes_total(Vm& vm, Value self, CallArgs)
{
    return vm.get(self, "_bytesTotal");
}

void install_loadvars_builtins(Vm& vm)
{
    // LoadVars came with SWF 6; older movies do not see it.
    if (vm.version() < 6) return;
    Object* proto = vm.new_object();
    vm.make_class(vm.global, "LoadVars", loadvars_ctor, proto);
    // These flags hide and keep the members but leave them writable, so a script can put its own
    // onData or onLoad on the prototype.
    vm.define_native(proto, "addRequestHeader", add_request_header, kBuiltinFlags);
    vm.define(proto, "contentType", vm.str("application/x-www-form-urlencoded"), kBuiltinFlags);
    vm.define_native(proto, "decode", loadvars_decode, kBuiltinFlags);
    vm.define_native(proto, "getBytesLoaded", get_bytes_loaded, kBuiltinFlags);
    vm.define_native(proto, "getBytesTotal", get_bytes_total, kBuiltinFlags);
    vm.define_native(proto, "load", load_into, kBuiltinFlags);
    vm.define_native(proto, "onData", loadvars_on_data, kBuiltinFlags);
    // Does nothing, but gives deliver_loaded_text a method to call until a script sets its own.
    vm.define_native(proto, "onLoad", nothing, kBuiltinFlags);
    vm.define_native(proto, "send", loadvars_send, kBuiltinFlags);
    vm.define_native(proto, "sendAndLoad", loadvars_send_and_load, kBuiltinFlags);
    vm.define_native(proto, "toString", loadvars_to_string, kBuiltinFlags);
}

} // namespace engine::avm1
