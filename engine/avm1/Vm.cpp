#include "engine/avm1/Vm.h"

#include "engine/avm1/Conversions.h"
#include "engine/avm1/Frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

namespace engine::avm1 {

Vm::Vm(ScriptHost& host, uint8_t swf_version)
    : m_host(host)
    , m_version(swf_version)
{
    rng_state = host.random_seed() | 1;
    m_stack.reserve(1024);
    install_builtins();
}

Vm::~Vm()
{
    for (Object* o : m_node_objects)
        if (o && o->node) o->node->script_object = nullptr;
}

void Vm::install_builtins()
{
    object_proto = m_heap.make<Object>(nullptr);
    function_proto = m_heap.make<Object>(object_proto);
    global = m_heap.make<Object>(nullptr); // _global is bare: no prototype
    install_object_builtins(*this);
    install_array_builtins(*this);
    install_string_builtins(*this);
    install_number_builtins(*this);
    install_math_builtins(*this);
    install_date_builtins(*this);
    install_global_functions(*this);
    install_system_builtins(*this);
    install_input_builtins(*this);
    install_stage_builtins(*this);
    install_xml_builtins(*this);
    install_movieclip_builtins(*this);
    install_textfield_builtins(*this);
    install_focus_builtins(*this);
    install_color_builtins(*this);
    install_geom_builtins(*this);
    install_bitmapdata_builtins(*this);
    install_platform_builtins(*this);
    install_net_builtins(*this);
    install_load_builtins(*this);
    install_sound_builtins(*this);
    install_absent_device_builtins(*this); // last: only what nothing else made
    // The runtime's _global starts with a variable `o` that is null: every
    // timeline reads `o` as null until a script sets one of its own.
    define(global, "o", Value::null(), kDontEnum);
    // Function became a global name in SWF 6; older movies read it as
    // undefined, and their functions have no prototype chain (see
    // DefineFunction).
    if (m_version < 6) global->remove(key("Function"));
}

double Vm::random()
{
    // xorshift64*: reproducible from the host's seed.
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    uint64_t r = rng_state * 0x2545F4914F6CDD1DULL;
    return static_cast<double>(r >> 11) / 9007199254740992.0;
}

// ---------------------------------------------------------------- strings

Value Vm::str(std::string_view s)
{
    charge(s.size() / 256);
    if (s.size() > limits::kMaxScriptStringBytes) {
        m_abort = true;
        return Value::string(m_heap.string(std::string()));
    }
    return Value::string(m_heap.string(std::string(s)));
}

Value Vm::str(std::string&& s)
{
    charge(s.size() / 256);
    if (s.size() > limits::kMaxScriptStringBytes) {
        m_abort = true;
        return Value::string(m_heap.string(std::string()));
    }
    return Value::string(m_heap.string(std::move(s)));
}

std::string Vm::key(std::string_view name) const
{
    if (m_version >= 7) return std::string(name);
    return change_case(name, false);
}

std::string_view Vm::key_view(std::string_view name, std::string& buf) const
{
    if (m_version >= 7) return name;
    bool upper = false;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) {
            upper = true;
            break;
        }
    if (!upper) return name;
    buf = key(name);
    return buf;
}

std::string Vm::to_string(Value v)
{
    switch (v.type) {
    case Type::Undefined:
        return m_version >= 7 ? "undefined" : "";
    case Type::Null:
        return "null";
    case Type::Boolean:
        // SWF 4 code prints booleans as numbers; a function body (SWF 5
        // code, even in a SWF 4 movie) prints them as words.
        if ((m_frames.empty() ? m_version : m_frames.back()->version) < 5) return v.b ? "1" : "0";
        return v.b ? "true" : "false";
    case Type::Number:
        return number_to_string(v.n);
    case Type::String:
        return v.s->text;
    case Type::Object: {
        Object* o = v.o;
        if (o->kind() == ObjectKind::Clip) return target_path(o);
        // A String object is its text, whatever its toString says.
        if (o->kind() == ObjectKind::String && o->primitive.is_string()) return o->primitive.s->text;
        // toString only; without one, or when it gives an object, the
        // runtime's placeholder.
        Value fn = get_conversion_method(v, "toString");
        if (is_function(fn)) {
            Value r = call(fn, v, {});
            if (r.is_string()) return r.s->text;
        }
        return o->kind() == ObjectKind::Function ? "[type Function]" : "[type Object]";
    }
    }
    return "";
}

double Vm::to_number(Value v)
{
    switch (v.type) {
    case Type::Undefined:
    case Type::Null:
        return m_version >= 7 ? NAN : 0.0;
    case Type::Boolean:
        return v.b ? 1 : 0;
    case Type::Number:
        return v.n;
    case Type::String: {
        // Text that is no number reads as a NaN of its own.
        double d = string_to_number(v.s->text, m_version);
        return std::isnan(d) ? fresh_nan() : d;
    }
    case Type::Object: {
        // valueOf only: an object it gives back, or no valueOf, is NaN. A
        // NaN here is one of its own too, even one valueOf gave.
        if (v.o->kind() == ObjectKind::Clip) return fresh_nan();
        Value fn = get_conversion_method(v, "valueOf");
        if (!is_function(fn)) return fresh_nan();
        Value p = call(fn, v, {});
        if (p.is_object()) return fresh_nan();
        double d = to_number(p);
        return std::isnan(d) ? fresh_nan() : d;
    }
    }
    return NAN;
}

bool Vm::to_boolean(Value v)
{
    switch (v.type) {
    case Type::Undefined:
    case Type::Null:
        return false;
    case Type::Boolean:
        return v.b;
    case Type::Number:
        return v.n != 0 && !std::isnan(v.n);
    case Type::String:
        if (m_version >= 7) return !v.s->text.empty();
        {
            double d = string_to_number(v.s->text, m_version);
            return d != 0 && !std::isnan(d);
        }
    case Type::Object:
        return true;
    }
    return false;
}

int32_t Vm::to_int(Value v)
{
    return to_int32(to_number(v));
}

Value Vm::to_primitive(Value v, bool hint_string)
{
    // valueOf then toString (toString first for strings and dates). With
    // neither method the result is undefined; when both give objects the
    // runtime settles on "[type Object]" ("[type Function]" for functions).
    if (!v.is_object()) return v;
    Object* o = v.o;
    if (o->kind() == ObjectKind::Date) hint_string = true;
    if (o->kind() == ObjectKind::Clip) {
        // Clips ask valueOf only, and otherwise stand for their target path.
        Value fn = get_conversion_method(v, "valueOf");
        if (!hint_string && is_function(fn)) {
            Value r = call(fn, v, {});
            if (!r.is_object()) return r;
        }
        return str(target_path(o));
    }
    // Strings ask toString only.
    const char* methods[2] = { hint_string ? "toString" : "valueOf", hint_string ? nullptr : "toString" };
    bool any = false;
    for (const char* m : methods) {
        if (!m) break;
        Value fn = get_conversion_method(v, m);
        if (is_function(fn)) {
            any = true;
            Value r = call(fn, v, {});
            // A movie clip counts as a primitive here: it converts by path.
            if (!r.is_object() || r.o->kind() == ObjectKind::Clip) return r;
        }
    }
    if (!any) return Value();
    return str(o->kind() == ObjectKind::Function ? "[type Function]" : "[type Object]");
}

std::string Vm::type_of(Value v)
{
    switch (v.type) {
    case Type::Undefined:
        return "undefined";
    case Type::Null:
        return "null";
    case Type::Boolean:
        return "boolean";
    case Type::Number:
        return "number";
    case Type::String:
        return "string";
    case Type::Object:
        if (v.o->kind() == ObjectKind::Function) return "function";
        if (v.o->kind() == ObjectKind::Clip)
            // Only clips are "movieclip"; buttons and text fields are objects.
            return v.o->node && v.o->node->kind() != NodeKind::MovieClip ? "object" : "movieclip";
        return "object";
    }
    return "undefined";
}

Object* Vm::to_object(Value v)
{
    switch (v.type) {
    case Type::Undefined:
    case Type::Null:
        return nullptr;
    case Type::Object:
        return v.o;
    case Type::Boolean: {
        Object* o = m_heap.make<Object>(boolean_proto, ObjectKind::Boolean);
        o->primitive = v;
        return o;
    }
    case Type::Number: {
        Object* o = m_heap.make<Object>(number_proto, ObjectKind::Number);
        o->primitive = v;
        return o;
    }
    case Type::String: {
        Object* o = m_heap.make<Object>(string_proto, ObjectKind::String);
        o->primitive = v;
        return o;
    }
    }
    return nullptr;
}

bool Vm::is_function(Value v) const
{
    return v.is_object() && v.o->kind() == ObjectKind::Function;
}

// ---------------------------------------------------------------- objects

Object* Vm::new_object()
{
    return m_heap.make<Object>(object_proto);
}

ArrayObject* Vm::new_array()
{
    return m_heap.make<ArrayObject>(array_proto);
}

Object* Vm::new_error(std::string_view message)
{
    Object* e = m_heap.make<Object>(error_proto, ObjectKind::Error);
    define(e, "message", str(message));
    return e;
}

void Vm::define(Object* o, std::string_view name, Value v, uint8_t flags)
{
    Property& p = o->put(name, key(name), v, flags);
    p.flags = flags;
}

FunctionObject* Vm::make_native(NativeFn fn, std::string_view name)
{
    auto* f = m_heap.make<FunctionObject>(function_proto);
    f->native = fn;
    f->name = std::string(name);
    // Functions made before Function itself get theirs when it is made.
    if (function_ctor) define(f, "constructor", Value::object(function_ctor), kDontEnum | kDontDelete);
    return f;
}

FunctionObject* Vm::define_native(Object* o, std::string_view name, NativeFn fn, uint8_t flags)
{
    FunctionObject* f = make_native(fn, name);
    define(o, name, Value::object(f), flags);
    return f;
}

FunctionObject* Vm::make_class(
    Object* on, std::string_view name, NativeFn ctor, Object* proto, Object* (*make_instance)(Vm&, Object*))
{
    FunctionObject* f = make_native(ctor, name);
    f->make_instance = make_instance;
    if (!proto) proto = m_heap.make<Object>(object_proto);
    define(f, "prototype", Value::object(proto), kDontEnum | kDontDelete);
    define(proto, "constructor", Value::object(f), kDontEnum | kDontDelete);
    if (on) define(on, name, Value::object(f), kDontEnum);
    return f;
}

Property* Vm::lookup(Object* o, std::string_view k, Object** holder)
{
    int guard = 0;
    Object* cur = o;
    for (; cur && guard <= 256; cur = cur->proto(), ++guard) {
        if (Property* p = cur->find(k, m_name_hint)) {
            if (hidden_in_version(p->flags, m_version)) [[unlikely]]
                continue;
            if (holder) *holder = cur;
            return p;
        }
    }
    // A prototype chain deeper than the runtime follows stops the script,
    // as the runtime does.
    if (cur) m_abort = true;
    return nullptr;
}

bool Vm::has_property(Object* o, std::string_view name)
{
    std::string key_buf;
    std::string_view k = key_view(name, key_buf);
    if (o->kind() == ObjectKind::Array) {
        auto* a = static_cast<ArrayObject*>(o);
        long i = array_index(k);
        if (i >= 0 && static_cast<std::size_t>(i) < a->items.size()) return true;
        if (k == "length") return true;
    }
    if (o->kind() == ObjectKind::Clip) {
        bool found = false;
        get_clip_special(o, name, found);
        if (found) return true;
        if (lookup(o, k, nullptr)) return true;
        DisplayNode* n = node_of(Value::object(o));
        return n && n->child_by_name(name, case_sensitive());
    }
    return lookup(o, k, nullptr) != nullptr;
}

// Watch callbacks of o's property `key` now running, one inside another.
static int watches_running(Object* o, std::string_view key)
{
    if (o->watches.empty()) return 0;
    auto w = o->watches.find(key);
    return w == o->watches.end() ? 0 : w->second.running;
}

Value Vm::get(Value obj, std::string_view name)
{
    const bool skip_resolve = std::exchange(m_skip_resolve, false);
    Object* o = nullptr;
    switch (obj.type) {
    case Type::Undefined:
    case Type::Null:
        return Value();
    case Type::String:
        if (name == "length")
            return Value::number(static_cast<double>(
                is_ascii(obj.s->text) ? obj.s->text.size() : utf8_decode(obj.s->text).size()));
        o = string_proto;
        break;
    case Type::Number:
        o = number_proto;
        break;
    case Type::Boolean:
        o = boolean_proto;
        break;
    case Type::Object:
        o = obj.o;
        if (o->kind() == ObjectKind::Clip && !o->node) {
            // A removed clip: its references reach a clip made again at the
            // same path, and nothing otherwise.
            DisplayNode* again = node_of(obj);
            if (!again) return Value();
            o = object_for(again);
            obj = Value::object(o);
        }
        break;
    }
    std::string key_buf;
    std::string_view k = key_view(name, key_buf);
    // Below SWF 6 a function's locals are plain variables, __proto__ among
    // them; later ones give the activation that prototype.
    if (k == "__proto__" && (o->kind() != ObjectKind::Scope || m_version >= 6)) {
        // What was last assigned, which need not be an object; a deleted
        // one reads as undefined.
        if (!obj.is_object()) return Value::object(o);
        Property* s = o->find("__proto__");
        return s && s->is_proto && !hidden_in_version(s->flags, m_version) ? s->value : Value();
    }
    if (o->kind() == ObjectKind::Array && obj.is_object()) {
        auto* a = static_cast<ArrayObject*>(o);
        long i = array_index(k);
        // addProperty on an element or on length: the getter answers reads,
        // the elements underneath stay what the array methods see.
        if (a->property_count() > 1)
            if (Property* p = a->find(k); p && p->getter) return call(Value::object(p->getter), obj, {});
        if (i >= 0) {
            if (static_cast<std::size_t>(i) < a->items.size()) return a->items[static_cast<std::size_t>(i)];
        } else if (k == "length") {
            return Value::number(static_cast<double>(a->items.size()));
        }
    }
    if (o->kind() == ObjectKind::String && obj.is_object() && k == "length" && o->primitive.is_string()
        && !o->find(k))
        return get(o->primitive, "length");
    if (o->kind() == ObjectKind::Clip) {
        bool found = false;
        Value v = get_clip_special(o, name, found);
        if (found) return v;
    }
    Object* holder = nullptr;
    Property* p = lookup(o, k, &holder);
    if (p) {
        if (p->getter) {
            // Getters that read their own property nest only so deep
            // (together with the property's watch callbacks); past that the
            // read gives the plain value underneath.
            if (p->getters_running + watches_running(o, k) >= limits::kMaxWatchNesting) return p->value;
            const std::string held(k); // the call may move the property
            ++p->getters_running;
            Value r = call(Value::object(p->getter), obj, {});
            if (Property* q = holder->find(held); q && q->getters_running) --q->getters_running;
            return r;
        }
        return p->value;
    }
    // An element of an array further up the chain.
    if (long i = array_index(k); i >= 0) {
        int guard = 0;
        for (Object* cur = o->proto(); cur && guard < 256; cur = cur->proto(), ++guard)
            if (cur->kind() == ObjectKind::Array) {
                auto* a = static_cast<ArrayObject*>(cur);
                if (static_cast<std::size_t>(i) < a->items.size()) return a->items[static_cast<std::size_t>(i)];
            }
    }
    if (o->kind() == ObjectKind::Clip && o->node) {
        if (DisplayNode* child = o->node->child_by_name(name, case_sensitive()))
            return Value::object(object_for(child));
    }
    if (k != "__resolve" && m_version >= 6 && !skip_resolve) {
        // The nearest __resolve that holds an object (not a primitive nor a
        // clip) is the one; an object that is no function resolves nothing.
        Property* r = nullptr;
        std::string rk = key("__resolve");
        int guard = 0;
        for (Object* cur = o; cur && guard <= 256 && !r; cur = cur->proto(), ++guard) {
            Property* p = cur->find(rk);
            if (p && !p->getter && p->value.is_object() && p->value.o->kind() != ObjectKind::Clip) r = p;
        }
        if (r && is_function(r->value)) {
            Value arg = str(name);
            return call(r->value, obj, { &arg, 1 });
        }
    }
    return Value();
}

void Vm::set(Value obj, std::string_view name, Value v)
{
    if (!obj.is_object()) return;
    Object* o = obj.o;
    if (o->kind() == ObjectKind::Clip && !o->node) {
        DisplayNode* again = node_of(obj);
        if (!again) return;
        o = object_for(again);
        obj = Value::object(o);
    }
    std::string key_buf;
    std::string_view k = key_view(name, key_buf);
    if (k == "__proto__" && (o->kind() != ObjectKind::Scope || m_version >= 6)) {
        Property* s = o->find("__proto__");
        if (s && s->is_proto && (s->flags & kReadOnly)) return;
        // addProperty("__proto__", ...): from SWF 6 its setter takes the
        // assignment, and the chain stays as it is.
        if (s && s->setter && m_version >= 6) {
            call(Value::object(s->setter), obj, { &v, 1 });
            return;
        }
        // A watch on __proto__ sees the assignment like any other.
        if (auto w = o->watches.find(k); w != o->watches.end()) {
            Value args[4] = { str(name), s && s->is_proto ? s->value : Value(), v, w->second.data };
            v = call(Value::object(w->second.callback), obj, { args, 4 });
        }
        o->set_proto(v.object_or_null());
        s = o->find("__proto__");
        if (!s) {
            s = &o->put("__proto__", "__proto__", v, 0);
            s->is_proto = true;
        }
        if (s->is_proto) s->value = v;
        return;
    }
    if (o->kind() == ObjectKind::Array) {
        auto* a = static_cast<ArrayObject*>(o);
        long i = array_index(k);
        if (i >= 0 && i < 1000000) {
            auto idx = static_cast<std::size_t>(i);
            // Growing the array is work like any other: a[999999] = x
            // costs its new elements against the budget.
            if (idx >= a->items.size()) {
                charge(idx + 1 - a->items.size());
                a->items.resize(idx + 1);
            }
            a->item_seq.resize(a->items.size());
            if (a->item_seq[idx] && (a->flags_at(idx) & kReadOnly)) return;
            a->items[idx] = v;
            if (!a->item_seq[idx]) a->item_seq[idx] = a->next_seq();
            return;
        }
        if (k == "length") {
            double n = to_number(v);
            if (n >= 0 && n < 1000000 && n == std::floor(n)) {
                charge(static_cast<std::size_t>(n));
                a->items.resize(static_cast<std::size_t>(n));
                a->item_seq.resize(a->items.size());
                if (a->item_flags.size() > a->items.size()) a->item_flags.resize(a->items.size());
            }
            return;
        }
    }
    if (o->kind() == ObjectKind::Clip && set_clip_special(o, name, v)) return;
    if (!o->watches.empty()) {
        auto w = o->watches.find(k);
        if (w != o->watches.end() && w->second.running < limits::kMaxWatchNesting) {
            // The old value may be inherited (a class's initial value).
            Property* old = lookup(o, k, nullptr);
            Value args[4] = { str(name), old ? old->value : Value(), v, w->second.data };
            const std::string watched(k); // the callback may watch and unwatch
            ++w->second.running;
            v = call(Value::object(w->second.callback), obj, { args, 4 });
            if (auto again = o->watches.find(watched); again != o->watches.end() && again->second.running > 0)
                --again->second.running;
        }
    }
    if (Property* p = o->find(k, m_name_hint)) {
        // One this movie's version does not see is not there for it: the
        // assignment makes a plain property in its place.
        if (hidden_in_version(p->flags, m_version)) [[unlikely]] {
            p->flags = 0;
            p->getter = p->setter = nullptr;
            p->value = v;
            return;
        }
        if (p->setter || p->getter) {
            // As with getters: nested only so deep, then a plain store. The
            // value assigned is kept underneath after the setter runs too.
            if (p->setters_running + watches_running(o, k) >= limits::kMaxWatchNesting) {
                p->value = v;
                return;
            }
            if (!p->setter) return;
            const std::string held(k);
            ++p->setters_running;
            call(Value::object(p->setter), obj, { &v, 1 });
            if (Property* q = o->find(held)) {
                if (q->setters_running) --q->setters_running;
                q->value = v;
            }
            return;
        }
        if (p->flags & kReadOnly) return;
        p->value = v;
        return;
    }
    // A new own property, unless a getter/setter pair up the chain takes
    // it: the search goes past plain properties (they do not hide a setter
    // further up), as far as a chain may reach counting the object itself.
    int guard = 1;
    Object* cur = o->proto();
    for (; cur && guard <= 256; cur = cur->proto(), ++guard) {
        Property* p = cur->find(k);
        if (!p || hidden_in_version(p->flags, m_version)) continue;
        if (p->setter) {
            call(Value::object(p->setter), obj, { &v, 1 });
            return;
        }
        if (p->getter) return;
    }
    if (cur) {
        m_abort = true;
        return;
    }
    o->put(name, k, v, 0);
}

bool Vm::remove(Value obj, std::string_view name)
{
    if (!obj.is_object()) return false;
    Object* o = obj.o;
    std::string key_buf;
    std::string_view k = key_view(name, key_buf);
    if (o->kind() == ObjectKind::Array) {
        auto* a = static_cast<ArrayObject*>(o);
        long i = array_index(k);
        if (i >= 0 && static_cast<std::size_t>(i) < a->items.size()) {
            auto idx = static_cast<std::size_t>(i);
            if (a->flags_at(idx) & kDontDelete) return false;
            a->items[idx] = Value();
            a->item_seq.resize(a->items.size());
            a->item_seq[idx] = 0;
            a->set_flags_at(idx, 0);
            return true;
        }
    }
    Property* p = o->find(k);
    if (!p || (p->flags & kDontDelete)) return false;
    return o->remove(k);
}

std::vector<std::string> Vm::enumerate(Object* o)
{
    // Names are pushed in creation order, so for..in pops the newest first;
    // an object's own names are pushed first, so its prototypes' come out
    // before them.
    std::vector<std::vector<std::string>> levels;
    std::unordered_set<std::string> seen;
    int guard = 0;
    for (Object* cur = o; cur && guard < 256; cur = cur->proto(), ++guard) {
        std::vector<std::pair<uint32_t, std::string>> level;
        if (cur->kind() == ObjectKind::Array) {
            auto* a = static_cast<ArrayObject*>(cur);
            a->item_seq.resize(a->items.size());
            for (std::size_t i = 0; i < a->items.size(); ++i)
                if (a->item_seq[i] && !(a->flags_at(i) & kDontEnum))
                    level.emplace_back(a->item_seq[i], std::to_string(i));
        }
        cur->each_with_proto([&](Property& p) {
            if (!(p.flags & kDontEnum) && !hidden_in_version(p.flags, m_version)) level.emplace_back(p.seq, p.name);
        });
        std::sort(level.begin(), level.end());
        std::vector<std::string> names;
        if (cur->kind() == ObjectKind::Clip && cur->node) {
            for (DisplayNode* c : cur->node->children())
                names.push_back(c->name());
        }
        for (auto& [seq, n] : level) {
            std::string k = key(n);
            if (!seen.insert(std::string(k)).second) continue;
            names.push_back(n);
        }
        // Hidden properties still shadow enumerable ones further up.
        cur->each_with_proto([&](Property& p) {
            if (p.flags & kDontEnum) seen.insert(p.key);
        });
        levels.push_back(std::move(names));
    }
    std::vector<std::string> out;
    charge(seen.size());
    for (auto it = levels.begin(); it != levels.end(); ++it)
        out.insert(out.end(), it->begin(), it->end());
    return out;
}

bool Vm::instance_of(Value v, Object* ctor)
{
    if (!v.is_object() || !ctor) return false;
    Value protov = get(Value::object(ctor), "prototype");
    Object* proto = protov.object_or_null();
    if (!proto) return false;
    int guard = 0;
    for (Object* p = v.o->proto(); p && guard < 256; p = p->proto(), ++guard) {
        if (p == proto) return true;
        // Interfaces declared by constructors along the chain.
        Value c = get(Value::object(p), "constructor");
        std::vector<Object*> todo;
        if (c.is_object()) todo = c.o->interfaces;
        Value c2 = get(Value::object(p), "__constructor__");
        if (c2.is_object()) todo.insert(todo.end(), c2.o->interfaces.begin(), c2.o->interfaces.end());
        for (std::size_t i = 0; i < todo.size() && i < 1024; ++i) {
            if (todo[i] == ctor) return true;
            Value ip = get(Value::object(todo[i]), "prototype");
            if (ip.is_object() && ip.o == proto) return true;
            todo.insert(todo.end(), todo[i]->interfaces.begin(), todo[i]->interfaces.end());
        }
    }
    return false;
}

void Vm::throw_value(Value v)
{
    m_throwing = true;
    m_exception = v;
}

// ---------------------------------------------------------------- calls

Value Vm::call(Value fn, Value self, CallArgs args)
{
    if (!is_function(fn) || m_abort) return Value();
    // The home of the native that calls is not the home of what it calls.
    m_next_home = nullptr;
    ++m_native_depth;
    Value r = run_function(static_cast<FunctionObject*>(fn.o), self, args, false, nullptr);
    --m_native_depth;
    return r;
}

Value Vm::construct(Value ctor, CallArgs args)
{
    if (!is_function(ctor) || m_abort) return Value();
    auto* f = static_cast<FunctionObject*>(ctor.o);
    Value protov = get(ctor, "prototype");
    Object* proto = protov.object_or_null();
    Object* obj = f->make_instance ? f->make_instance(*this, proto) : m_heap.make<Object>(proto);
    define(obj, "__constructor__", ctor, kDontEnum);
    define(obj, "constructor", ctor, kDontEnum);
    ++m_native_depth;
    construct_refused = false; // a native called as a plain function may have left it
    Value r = run_function(f, Value::object(obj), args, true, obj);
    --m_native_depth;
    if (f->native && construct_refused) {
        construct_refused = false;
        return Value();
    }
    if (f->native && r.is_object()) return r;
    return Value::object(obj);
}

Value Vm::call_method(Value self, std::string_view name, CallArgs args)
{
    Value fn = get(self, name);
    return call(fn, self, args);
}

// ---------------------------------------------------------------- host side

uint8_t Vm::code_version()
{
    if (m_frames.empty()) return m_version;
    const Frame* f = m_frames.back();
    DisplayNode* n = f->original_target ? node_of(Value::object(f->original_target)) : nullptr;
    const int v = n ? n->swf_version() : 0;
    return v > 0 && v < 256 ? uint8_t(v) : f->version;
}

void Vm::set_root(DisplayNode* root)
{
    m_root = root;
}

Object* Vm::root_object()
{
    return m_root ? object_for(m_root) : nullptr;
}

Object* Vm::object_for(DisplayNode* node)
{
    if (!node) return nullptr;
    if (node->script_object) return node->script_object;
    Object* proto = node->kind() == NodeKind::TextField && textfield_proto ? textfield_proto : movieclip_proto;
    Object* o = m_heap.make<Object>(proto, ObjectKind::Clip);
    o->node = node;
    o->clip_path = node->dot_path();
    node->script_object = o;
    m_node_objects.push_back(o);
    // A text field listens to itself (its onChanged and onScroller).
    if (proto == textfield_proto) {
        install_textfield_properties(*this);
        ArrayObject* listeners = new_array();
        listeners->items.push_back(Value::object(o));
        listeners->renumber();
        define(o, "_listeners", Value::object(listeners), kDontEnum);
    }
    // A button shows its tabIndex in for..in (a clip does not).
    if (node->kind() == NodeKind::Button) install_tab_index(*this, o, true);
    // The main timeline carries the version as a variable of its own (it
    // shows in for..in over _root).
    if (node == m_root) define(o, "$version", str(kVersionString));
    return o;
}

void Vm::node_removed(DisplayNode* node)
{
    if (!node || !node->script_object) return;
    Object* o = node->script_object;
    o->node = nullptr;
    node->script_object = nullptr;
    m_node_objects.erase(std::remove(m_node_objects.begin(), m_node_objects.end(), o), m_node_objects.end());
}

DisplayNode* Vm::node_of(Value v)
{
    if (!v.is_object() || v.o->kind() != ObjectKind::Clip) return nullptr;
    Object* o = v.o;
    if (!o->node && !o->clip_path.empty()) {
        // A removed clip: a reference finds a clip re-created at the same path.
        Object* again = resolve_target(o->clip_path, root_object());
        if (again && again != o) return again->node;
        // A timeline variable of the clip's name may hold this very object;
        // the clip made again there is found by its names on the display list.
        if (again == o) return node_at_path(o->clip_path);
    }
    return o->node;
}

DisplayNode* Vm::node_at_path(std::string_view path)
{
    // "_level0.a.b": the clip named b in the clip named a on the main timeline.
    std::size_t dot = path.find('.');
    if (!m_root || path.substr(0, dot) != "_level0") return nullptr;
    DisplayNode* at = m_root;
    while (at && dot != std::string_view::npos) {
        path.remove_prefix(dot + 1);
        dot = path.find('.');
        const std::string_view name = path.substr(0, dot);
        DisplayNode* next = nullptr;
        for (DisplayNode* child : at->children()) {
            const std::string child_name = child->name();
            if (child->removed() || child_name.size() != name.size()) continue;
            if (case_sensitive() ? child_name == name : key(child_name) == key(name)) {
                next = child;
                break;
            }
        }
        at = next;
    }
    return at;
}

std::string Vm::target_path(Object* clip)
{
    if (!clip || clip->kind() != ObjectKind::Clip) return "";
    // A removed clip names the clip made again at its path, or nothing.
    Object* live = live_clip(clip);
    return live && live->node ? live->node->dot_path() : std::string();
}

void Vm::mark_roots(Tracer& t)
{
    t.mark(global);
    t.mark(object_proto);
    t.mark(function_proto);
    for (auto& v : m_stack)
        t.mark(v);
    for (Frame* f : m_frames)
        f->trace(t);
    for (Object* o : m_node_objects)
        t.mark(o);
    for (auto& tm : timers) {
        t.mark(tm.target);
        for (auto& a : tm.args)
            t.mark(a);
    }
    t.mark(m_exception);
    for (auto& [id, request] : movie_requests)
        t.mark(request);
    for (auto& [id, sound] : playing_sounds)
        t.mark(sound);
    for (auto& [ptr, code] : m_decoded)
        code->trace(t);
}

void Vm::collect()
{
    if (m_native_depth > 0) return;
    // Code of unloaded movies: drop its decoded actions.
    for (auto it = m_decoded.begin(); it != m_decoded.end();) {
        if (it->second->owner.expired())
            it = m_decoded.erase(it);
        else
            ++it;
    }
    Tracer t;
    mark_roots(t);
    t.drain();
    m_heap.sweep();
}

void Vm::maybe_collect()
{
    if (m_native_depth == 0 && m_heap.wants_collect()) collect();
}

bool Vm::over_budget()
{
    if (m_action_budget && m_actions_run > m_action_budget) return true;
    auto elapsed = std::chrono::steady_clock::now() - m_run_started;
    return std::chrono::duration<double>(elapsed).count() > m_timeout_seconds;
}

void Vm::begin_run()
{
    m_run_started = std::chrono::steady_clock::now();
    m_running = true;
    m_actions_run = 0;
    m_abort = false;
    m_throwing = false;
}

void Vm::end_run()
{
    if (m_throwing && !m_abort && m_host.logs_warnings()) {
        // A throw nothing caught ends the run: logged with the thrown value
        // as text (its toString may run, and throw in turn).
        Value ex = m_exception;
        m_throwing = false;
        m_exception = Value();
        std::string text = to_string(ex);
        if (!m_abort) m_host.warning("Warning: Uncaught exception, " + text);
    }
    m_throwing = false;
    m_exception = Value();
    m_abort = false;
    m_running = false;
}

void Vm::run_top_level(Value fn, Value self, CallArgs args)
{
    if (!is_function(fn)) return;
    begin_run();
    run_function(static_cast<FunctionObject*>(fn.o), self, args, false, nullptr);
    end_run();
}

void Vm::call_handler(DisplayNode* node, std::string_view name, CallArgs args)
{
    Object* o = object_for(node);
    if (!o) return;
    run_top_level(get(Value::object(o), name), Value::object(o), args);
}

void Vm::run_callback(Value fn, Value self, CallArgs args)
{
    if (!is_function(fn)) return;
    run_top_level(fn, self, args);
    maybe_collect();
}

void Vm::run_method(Value self, std::string_view name, CallArgs args)
{
    run_callback(get(self, name), self, args);
}

double Vm::next_timer_due() const
{
    double due = std::numeric_limits<double>::infinity();
    for (const Timer& t : timers)
        if (t.live) due = std::min(due, t.due);
    return due;
}

void Vm::run_timer(std::size_t i, double at_ms)
{
    Timer tm = timers[i];
    if (tm.repeat)
        timers[i].due = at_ms + std::max(tm.interval, 1.0);
    else
        timers[i].live = false;
    // The method is looked up inside the run, so a getter it meets is
    // held to the limits too.
    begin_run();
    Value fn = tm.target;
    Value self;
    if (!tm.method.empty()) {
        self = tm.target;
        fn = get(tm.target, tm.method);
    }
    if (is_function(fn))
        run_function(static_cast<FunctionObject*>(fn.o), self,
            { tm.args.data(), static_cast<int>(tm.args.size()) }, false, nullptr);
    end_run();
}

void Vm::run_timers(double now_ms, bool catch_up)
{
    // The player calls this first in every frame: the values the last
    // frame's action blocks left on the stack are gone by then.
    if (m_frames.empty()) m_stack.clear();
    timer_now = now_ms;
    if (!catch_up) {
        for (std::size_t i = 0; i < timers.size(); ++i)
            if (timers[i].live && timers[i].due <= now_ms) run_timer(i, now_ms);
    } else {
        // Every time a timer fell due since the last call, earliest first,
        // each run seeing the clock at the time it fell due.
        int runs = 0;
        for (; runs < limits::kMaxLateTimerRuns; ++runs) {
            std::size_t pick = timers.size();
            for (std::size_t i = 0; i < timers.size(); ++i)
                if (timers[i].live && timers[i].due <= now_ms
                    && (pick == timers.size() || timers[i].due < timers[pick].due))
                    pick = i;
            if (pick == timers.size()) break;
            const double at = timers[pick].due;
            clock_override = at;
            run_timer(pick, at);
            clock_override = -1;
        }
        // Callbacks slower than their intervals: the rest start again from now.
        if (runs == limits::kMaxLateTimerRuns)
            for (Timer& t : timers)
                if (t.live && t.due <= now_ms) t.due = now_ms + std::max(t.interval, 1.0);
    }
    timers.erase(
        std::remove_if(timers.begin(), timers.end(), [](const Timer& t) { return !t.live; }), timers.end());
    maybe_collect();
}

} // namespace engine::avm1
