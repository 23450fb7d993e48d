// The network and container classes of a standalone player that has
// neither: NetConnection (only the local, null connection succeeds),
// NetStream (FLV files beside the movie, whose events it reports but whose
// pictures it does not show), flash.external's
// ExternalInterface (no container: not available, but its XML conversion
// helpers work as they do in a browser) and flash.net.FileReference (no
// dialog to pick a file with and no server to send one to).
#include "engine/avm1/BuiltinsGeom.h"
#include "engine/avm1/BuiltinsLoad.h"
#include "engine/avm1/Vm.h"
#include "engine/avm1/XmlParser.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace engine::avm1 {

namespace {

constexpr uint8_t kMethodFlags = kDontEnum | kDontDelete;

// ---------------------------------------------------------------- ExternalInterface

// _escapeXML(text): the five XML entities; "" and no argument give null.
Value ei_escape_xml(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 1) return Value::null();
    const std::string s = vm.to_string(a[0]);
    if (s.empty()) return Value::null();
    std::string out;
    out.reserve(s.size());
    xml::append_escaped(out, s);
    return vm.str(std::move(out));
}

// The five XML entities back, spelled exactly so, in one left-to-right
// pass ("&amp;lt;" gives "&lt;").
std::string unescape_xml(const std::string& s)
{
    static constexpr std::pair<std::string_view, char> kEntities[]
        = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& [entity, c] : kEntities) {
                if (std::string_view(s).substr(i, entity.size()) == entity) {
                    out += c;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

// _unescapeXML(text); "" and no argument give null.
Value ei_unescape_xml(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 1) return Value::null();
    const std::string s = vm.to_string(a[0]);
    if (s.empty()) return Value::null();
    return vm.str(unescape_xml(s));
}

// _jsQuoteString(text): double quotes escaped for a JavaScript string
// literal; backslashes stay as they are.
Value ei_js_quote_string(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 1) return Value::null();
    const std::string s = vm.to_string(a[0]);
    if (s.empty()) return Value::null();
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '"') out += '\\';
        out += c;
    }
    return vm.str(std::move(out));
}

// A node's name as the conversion compares it: a string, or what a String
// object (any object whose valueOf is a string) holds; nothing otherwise.
std::string node_name(Vm& vm, Value node)
{
    Value name = vm.get(node, "nodeName");
    if (name.is_object()) name = vm.call_method(name, "valueOf", {});
    return name.is_string() ? vm.to_string(name) : std::string();
}

Value to_as(Vm& vm, Value node);

// Calls `each(child)` for node.childNodes[0 .. length).
template <class F> void for_each_child(Vm& vm, Value node, F&& each)
{
    const Value children = vm.get(node, "childNodes");
    if (!children.is_object()) return;
    const double n = vm.to_number(vm.get(children, "length"));
    for (double i = 0; i < n && !vm.aborting(); ++i) {
        vm.charge(1);
        each(vm.get(children, vm.to_string(Value::number(i))));
    }
}

// <object><property id="name">value</property>...</object>
Value object_to_as(Vm& vm, Value node)
{
    Value out = Value::object(vm.new_object());
    for_each_child(vm, node, [&](Value child) {
        const std::string id = vm.to_string(vm.get(vm.get(child, "attributes"), "id"));
        vm.set(out, id, to_as(vm, vm.get(child, "firstChild")));
    });
    return out;
}

// <array><property id="0">value</property>...</array>
Value array_to_as(Vm& vm, Value node)
{
    Value out = Value::object(vm.new_array());
    for_each_child(vm, node, [&](Value child) {
        const std::string id = vm.to_string(vm.get(vm.get(child, "attributes"), "id"));
        vm.set(out, id, to_as(vm, vm.get(child, "firstChild")));
    });
    return out;
}

// <arguments>value...</arguments>: an array of the values in order.
Value arguments_to_as(Vm& vm, Value node)
{
    Value out = Value::object(vm.new_array());
    for_each_child(vm, node, [&](Value child) {
        Value v = to_as(vm, child);
        vm.call_method(out, "push", { &v, 1 });
    });
    return out;
}

// One value of the container's XML form: <string>, <number>, <true/>,
// <false/>, <null/>, <undefined/>, <date>, <object>, <array>; anything else
// is undefined. Names are compared exactly ("TRUE" is nothing).
Value to_as(Vm& vm, Value node)
{
    if (!node.is_object()) return Value();
    const std::string name = node_name(vm, node);
    // A text node's string is its XML form: the entities come back here.
    if (name == "string") return vm.str(unescape_xml(vm.to_string(vm.get(node, "firstChild"))));
    if (name == "number")
        return Value::number(vm.to_number(vm.str(vm.to_string(vm.get(node, "firstChild")))));
    if (name == "true") return Value::boolean(true);
    if (name == "false") return Value::boolean(false);
    if (name == "null") return Value::null();
    if (name == "date") {
        Value ms = Value::number(vm.to_number(vm.str(vm.to_string(vm.get(node, "firstChild")))));
        return vm.construct(vm.get(Value::object(vm.global), "Date"), { &ms, 1 });
    }
    if (name == "object") return object_to_as(vm, node);
    if (name == "array") return array_to_as(vm, node);
    return Value();
}

Value ei_to_as(Vm& vm, Value, CallArgs a)
{
    return to_as(vm, a[0]);
}
Value ei_object_to_as(Vm& vm, Value, CallArgs a)
{
    return object_to_as(vm, a[0]);
}
Value ei_array_to_as(Vm& vm, Value, CallArgs a)
{
    return array_to_as(vm, a[0]);
}
Value ei_arguments_to_as(Vm& vm, Value, CallArgs a)
{
    return arguments_to_as(vm, a[0]);
}

std::string to_xml(Vm& vm, Value v, int depth);

std::string escaped(Vm& vm, Value v)
{
    Value text = vm.str(vm.to_string(v));
    Value e = ei_escape_xml(vm, Value(), { &text, 1 });
    return e.is_string() ? vm.to_string(e) : std::string();
}

// The container's XML form of a value (what _toAS reads back). Objects
// nested past the recursion limit (a cycle) are left out.
std::string to_xml(Vm& vm, Value v, int depth)
{
    if (v.is_undefined()) return "<undefined/>";
    if (v.is_null()) return "<null/>";
    if (v.is_boolean()) return vm.to_boolean(v) ? "<true/>" : "<false/>";
    if (v.is_number()) return "<number>" + vm.to_string(v) + "</number>";
    if (v.is_string()) return "<string>" + escaped(vm, v) + "</string>";
    Object* o = v.object_or_null();
    if (!o || vm.is_function(v) || depth >= vm.max_recursion() || vm.aborting()) return "<null/>";
    vm.charge(1);
    std::string out;
    if (o->kind() == ObjectKind::Array) {
        out = "<array>";
        const double n = vm.to_number(vm.get(v, "length"));
        for (double i = 0; i < n && !vm.aborting(); ++i) {
            vm.charge(1);
            const std::string id = vm.to_string(Value::number(i));
            out += "<property id=\"" + id + "\">" + to_xml(vm, vm.get(v, id), depth + 1) + "</property>";
        }
        return out + "</array>";
    }
    out = "<object>";
    for (const std::string& name : vm.enumerate(o))
        out += "<property id=\"" + name + "\">" + to_xml(vm, vm.get(v, name), depth + 1) + "</property>";
    return out + "</object>";
}

Value ei_to_xml(Vm& vm, Value, CallArgs a)
{
    return vm.str(to_xml(vm, a[0], 0));
}

// _argumentsToXML(args [, first]): <arguments> with args[first ..].
Value ei_arguments_to_xml(Vm& vm, Value, CallArgs a)
{
    std::string out = "<arguments>";
    if (a[0].is_object()) {
        const double n = vm.to_number(vm.get(a[0], "length"));
        const double first = a.size() > 1 ? vm.to_number(a[1]) : 0;
        for (double i = first > 0 ? std::floor(first) : 0; i < n && !vm.aborting(); ++i) {
            vm.charge(1);
            out += to_xml(vm, vm.get(a[0], vm.to_string(Value::number(i))), 1);
        }
    }
    return vm.str(out + "</arguments>");
}

// No container: nothing to call and nothing that calls in.
Value ei_call(Vm&, Value, CallArgs)
{
    return Value::null();
}
Value ei_add_callback(Vm&, Value, CallArgs)
{
    return Value::boolean(false);
}
Value ei_ctor(Vm&, Value, CallArgs)
{
    return Value();
}

void install_external_interface(Vm& vm)
{
    Object* pkg = geom::flash_package(vm, "external");
    if (!pkg) return;
    FunctionObject* ei = vm.make_class(pkg, "ExternalInterface", ei_ctor, nullptr);
    vm.define(ei, "available", Value::boolean(false), kMethodFlags);
    vm.define_native(ei, "call", ei_call, kMethodFlags);
    vm.define_native(ei, "addCallback", ei_add_callback, kMethodFlags);
    vm.define_native(ei, "_escapeXML", ei_escape_xml, kMethodFlags);
    vm.define_native(ei, "_unescapeXML", ei_unescape_xml, kMethodFlags);
    vm.define_native(ei, "_jsQuoteString", ei_js_quote_string, kMethodFlags);
    vm.define_native(ei, "_toAS", ei_to_as, kMethodFlags);
    vm.define_native(ei, "_objectToAS", ei_object_to_as, kMethodFlags);
    vm.define_native(ei, "_arrayToAS", ei_array_to_as, kMethodFlags);
    vm.define_native(ei, "_argumentsToAS", ei_arguments_to_as, kMethodFlags);
    vm.define_native(ei, "_toXML", ei_to_xml, kMethodFlags);
    vm.define_native(ei, "_argumentsToXML", ei_arguments_to_xml, kMethodFlags);
}

// ---------------------------------------------------------------- NetConnection

class ConnectionObject final : public Object {
public:
    explicit ConnectionObject(Object* proto)
        : Object(proto)
    {
    }
    enum class State : uint8_t { Closed, Local, Remote };
    State state = State::Closed;
};

Object* make_net_connection(Vm& vm, Object* proto)
{
    return vm.heap().make<ConnectionObject>(proto);
}

// self.onStatus({level: "status", code: code}), or onStatus() with no code.
void report_status(Vm& vm, Value self, const char* level, const char* code)
{
    if (!code) {
        vm.call_method(self, "onStatus", {});
        return;
    }
    // Made code first: for..in lists level, then code, as the runtime's do.
    Object* info = vm.new_object();
    vm.set(Value::object(info), "code", vm.str(code));
    vm.set(Value::object(info), "level", vm.str(level));
    const Value v = Value::object(info);
    vm.call_method(self, "onStatus", { &v, 1 });
}

// close(): an open connection reports Closed. A remote one was never
// reached (there is no network): its attempt then ends with a report that
// carries nothing.
void close_connection(Vm& vm, Value self, ConnectionObject& c)
{
    const ConnectionObject::State was = c.state;
    c.state = ConnectionObject::State::Closed;
    vm.set(self, "isConnected", Value::boolean(false));
    if (was == ConnectionObject::State::Closed) return;
    report_status(vm, self, "status", "NetConnection.Connect.Closed");
    if (was == ConnectionObject::State::Remote) report_status(vm, self, nullptr, nullptr);
}

Value nc_ctor(Vm& vm, Value self, CallArgs)
{
    if (self.is_object()) vm.set(self, "isConnected", Value::boolean(false));
    return Value();
}

// connect(null) opens the local connection that streams of files use, at
// once; connect(url) is kept as an attempt that never gets through.
Value nc_connect(Vm& vm, Value self, CallArgs a)
{
    auto* c = dynamic_cast<ConnectionObject*>(self.object_or_null());
    if (!c || a.size() < 1) return Value::boolean(false);
    close_connection(vm, self, *c);
    if (a[0].is_null()) {
        c->state = ConnectionObject::State::Local;
        vm.set(self, "isConnected", Value::boolean(true));
        vm.set(self, "uri", vm.str("null"));
        report_status(vm, self, "status", "NetConnection.Connect.Success");
        return Value::boolean(true);
    }
    c->state = ConnectionObject::State::Remote;
    vm.set(self, "uri", vm.str(vm.to_string(a[0])));
    return Value::boolean(true);
}

Value nc_close(Vm& vm, Value self, CallArgs)
{
    if (auto* c = dynamic_cast<ConnectionObject*>(self.object_or_null())) close_connection(vm, self, *c);
    return Value();
}

// call(name, responder, ...): there is no server to answer.
Value nc_call(Vm&, Value, CallArgs)
{
    return Value();
}

// ---------------------------------------------------------------- NetStream

// A stream of the local connection plays an FLV file from the movie's
// folder. Its pictures are not shown (the player has no video object to
// show them in); what scripts hear of it is: Play.Start and Buffer.Full,
// then the file's onMetaData, once the frame's scripts ran; Seek.Notify
// on the frame after a seek; StreamNotFound for a file that is not there
// or is no FLV.

// AMF0 as FLV script data holds it: numbers, booleans, strings, objects
// and arrays, nested at most `depth` deep. `ok` turns false at anything
// else or at the end of the data.
struct AmfReader {
    const std::vector<uint8_t>& d;
    std::size_t at;
    bool ok = true;

    bool need(std::size_t n)
    {
        if (!ok || d.size() - at < n || at > d.size()) ok = false;
        return ok;
    }
    uint16_t u16()
    {
        if (!need(2)) return 0;
        at += 2;
        return uint16_t((d[at - 2] << 8) | d[at - 1]);
    }
    std::string text(std::size_t n)
    {
        if (!need(n)) return {};
        at += n;
        return std::string(reinterpret_cast<const char*>(&d[at - n]), n);
    }
    double number()
    {
        if (!need(8)) return 0;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | d[at + i];
        at += 8;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Name/value pairs up to the end marker (an empty name and type 9).
    void properties(Vm& vm, Value into, int depth)
    {
        while (ok && !vm.aborting()) {
            const std::string name = text(u16());
            if (name.empty() && need(1) && d[at] == 9) {
                ++at;
                return;
            }
            vm.charge(1);
            vm.set(into, name, value(vm, depth));
        }
    }
    Value value(Vm& vm, int depth)
    {
        if (!need(1) || depth <= 0) {
            ok = false;
            return Value();
        }
        switch (d[at++]) {
        case 0:
            return Value::number(number());
        case 1:
            return need(1) ? Value::boolean(d[at++] != 0) : Value();
        case 2:
            return vm.str(text(u16()));
        case 3: {
            Value o = Value::object(vm.new_object());
            properties(vm, o, depth - 1);
            return o;
        }
        case 5:
            return Value::null();
        case 6:
            return Value();
        case 8: {
            // An ECMA array: a count (only a hint), then pairs like an object's.
            Value o = Value::object(vm.new_object());
            if (need(4)) at += 4;
            properties(vm, o, depth - 1);
            return o;
        }
        default:
            ok = false;
            return Value();
        }
    }
};

// The onMetaData script tag of an FLV, if it opens the file's tags.
Value flv_metadata(Vm& vm, const std::vector<uint8_t>& f)
{
    if (f.size() < 13 || f[0] != 'F' || f[1] != 'L' || f[2] != 'V') return Value();
    const std::size_t header
        = (std::size_t(f[5]) << 24) | (std::size_t(f[6]) << 16) | (std::size_t(f[7]) << 8) | f[8];
    // The header, then the first tag's "previous size" field.
    const std::size_t tag = header + 4;
    if (header > f.size() || f.size() - tag < 11 || f[tag] != 18) return Value();
    AmfReader r { f, tag + 11 };
    const Value name = r.value(vm, 1);
    if (!r.ok || !name.is_string() || vm.to_string(name) != "onMetaData") return Value();
    const Value info = r.value(vm, 16);
    // Metadata cut short is left out whole.
    return r.ok && info.is_object() ? info : Value();
}

Value ns_report(Vm& vm, Value, CallArgs a);

// Reports on a later pass of the timers (or once the frame's scripts ran).
void queue_report(Vm& vm, std::vector<Value> args, bool after_scripts)
{
    Vm::Timer tm;
    tm.id = vm.next_timer_id++;
    tm.target = Value::object(vm.make_native(ns_report));
    tm.args = std::move(args);
    tm.interval = 0;
    tm.due = after_scripts ? kDueAfterScripts : vm.timer_now + 0.001;
    tm.repeat = false;
    tm.live = true;
    vm.timers.push_back(std::move(tm));
}

// args: the stream, then status codes ("error:" marks an error), then the
// metadata (an object) to hand to onMetaData.
Value ns_report(Vm& vm, Value, CallArgs a)
{
    const Value self = a[0];
    for (int i = 1; i < a.size(); ++i) {
        if (a[i].is_object()) {
            const Value info = a[i];
            vm.call_method(self, "onMetaData", { &info, 1 });
            continue;
        }
        const std::string code = vm.to_string(a[i]);
        if (code.rfind("error:", 0) == 0)
            report_status(vm, self, "error", code.c_str() + 6);
        else
            report_status(vm, self, "status", code.c_str());
    }
    return Value();
}

Value ns_ctor(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    vm.define(self.o, "_connection", a[0], kDontEnum);
    for (const char* name :
        { "time", "bytesLoaded", "bytesTotal", "bufferLength", "currentFps", "liveDelay" })
        vm.set(self, name, Value::number(0));
    vm.set(self, "bufferTime", Value::number(0.1));
    return Value();
}

Value ns_play(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    const std::string url = vm.to_string(a[0]);
    auto file = url.empty() ? std::nullopt : vm.host().load_url(url);
    if (!file || file->size() < 3 || (*file)[0] != 'F' || (*file)[1] != 'L' || (*file)[2] != 'V') {
        queue_report(
            vm, { self, vm.str("error:NetStream.Play.StreamNotFound"), vm.str("NetStream.Play.Stop") }, true);
        return Value();
    }
    vm.charge(file->size() / 64);
    const double size = double(file->size());
    vm.set(self, "bytesLoaded", Value::number(size));
    vm.set(self, "bytesTotal", Value::number(size));
    vm.set(self, "time", Value::number(0));
    std::vector<Value> reports { self, vm.str("NetStream.Play.Start"), vm.str("NetStream.Buffer.Full") };
    const Value info = flv_metadata(vm, *file);
    if (info.is_object()) reports.push_back(info);
    queue_report(vm, std::move(reports), true);
    return Value();
}

// seek(seconds): the stream moves there (never before its start) and
// says so on the next frame.
Value ns_seek(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    const double t = vm.to_number(a[0]);
    vm.set(self, "time", Value::number(t > 0 ? t : 0));
    queue_report(vm, { self, vm.str("NetStream.Seek.Notify") }, false);
    return Value();
}

Value ns_set_buffer_time(Vm& vm, Value self, CallArgs a)
{
    if (self.is_object()) vm.set(self, "bufferTime", Value::number(vm.to_number(a[0])));
    return Value();
}

Value ns_nothing(Vm&, Value, CallArgs)
{
    return Value();
}

// ---------------------------------------------------------------- FileReference

// No file dialog and no server: browse and download open nothing and
// answer false, upload has nothing to send.
Value fr_ctor(Vm& vm, Value self, CallArgs)
{
    if (!self.is_object()) return Value();
    Value listeners = Value::object(vm.new_array());
    vm.call_method(listeners, "push", { &self, 1 });
    vm.define(self.o, "_listeners", listeners, kDontEnum);
    return Value();
}

Value fr_false(Vm&, Value, CallArgs)
{
    return Value::boolean(false);
}

} // namespace

void install_net_builtins(Vm& vm)
{
    install_external_interface(vm);

    if (vm.version() >= 6) {
        FunctionObject* nc = vm.make_class(vm.global, "NetConnection", nc_ctor, nullptr, make_net_connection);
        if (Object* proto = vm.get(Value::object(nc), "prototype").object_or_null()) {
            vm.define_native(proto, "connect", nc_connect, kMethodFlags);
            vm.define_native(proto, "close", nc_close, kMethodFlags);
            vm.define_native(proto, "call", nc_call, kMethodFlags);
        }
        FunctionObject* ns = vm.make_class(vm.global, "NetStream", ns_ctor, nullptr);
        if (Object* proto = vm.get(Value::object(ns), "prototype").object_or_null()) {
            vm.define_native(proto, "play", ns_play, kMethodFlags);
            vm.define_native(proto, "setBufferTime", ns_set_buffer_time, kMethodFlags);
            vm.define_native(proto, "seek", ns_seek, kMethodFlags);
            for (const char* name : { "pause", "close", "receiveAudio", "receiveVideo" })
                vm.define_native(proto, name, ns_nothing, kMethodFlags);
        }
    }

    if (Object* pkg = geom::flash_package(vm, "net")) {
        FunctionObject* fr = vm.make_class(pkg, "FileReference", fr_ctor, nullptr);
        if (Object* proto = vm.get(Value::object(fr), "prototype").object_or_null()) {
            const Value broadcaster = vm.get(Value::object(vm.global), "AsBroadcaster");
            vm.define(proto, "addListener", vm.get(broadcaster, "addListener"), kMethodFlags);
            vm.define(proto, "removeListener", vm.get(broadcaster, "removeListener"), kMethodFlags);
            for (const char* name : { "browse", "download", "upload" })
                vm.define_native(proto, name, fr_false, kMethodFlags);
            vm.define_native(proto, "cancel", ns_nothing, kMethodFlags);
        }
    }
}

} // namespace engine::avm1
