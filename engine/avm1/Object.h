// Script objects: an ordered property table with the runtime's flags, a
// prototype link, and the kinds that carry internal state (functions, arrays,
// boxed primitives, dates, display objects).
// Invariant: m_slots keeps properties in creation order (deleted ones leave a
// hole until the next compaction) and m_index maps each live key to its slot;
// keys are normalised by the Vm (lower case below SWF 7) before they get here.
#pragma once

#include "engine/avm1/Heap.h"
#include "engine/avm1/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::avm1 {

class Vm;
class DisplayNode;

enum PropFlag : uint16_t {
    kDontEnum = 1,
    kDontDelete = 2,
    kReadOnly = 4,
    // ASSetPropFlags' version bits: the property is missing for movies of
    // the versions named.
    kOnlyFrom6 = 0x80,
    kNotIn6 = 0x100,
    kOnlyFrom7 = 0x400,
    kOnlyFrom8 = 0x1000,
    kOnlyFrom9 = 0x2000,
    kOnlyFrom10 = 0x4000,
};

constexpr uint16_t kVersionFlags = kOnlyFrom6 | kNotIn6 | kOnlyFrom7 | kOnlyFrom8 | kOnlyFrom9 | kOnlyFrom10;

inline bool hidden_in_version(uint16_t flags, uint8_t version)
{
    if (!(flags & kVersionFlags)) return false;
    return ((flags & kOnlyFrom6) && version < 6) || ((flags & kNotIn6) && version == 6)
        || ((flags & kOnlyFrom7) && version < 7) || ((flags & kOnlyFrom8) && version < 8)
        || ((flags & (kOnlyFrom9 | kOnlyFrom10)) && version < 9);
}

struct Property {
    std::string name; // as first written
    std::string key; // normalised
    Value value;
    Object* getter = nullptr; // addProperty
    Object* setter = nullptr;
    uint16_t flags = 0;
    bool live = true;
    bool is_proto = false; // the object's own __proto__ slot (mirrors proto())
    // addProperty getter and setter calls of this property now running, one
    // inside another (see kMaxWatchNesting).
    uint8_t getters_running = 0, setters_running = 0;
    uint32_t seq = 0; // creation order within the object (for..in order)
};

enum class ObjectKind : uint8_t {
    Plain,
    Function,
    Array,
    Boolean,
    Number,
    String,
    Date,
    Error,
    Clip,
    Arguments,
    Scope,
    Other
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
};

class Object : public GcCell {
public:
    // Every object with a prototype holds it in an own, hidden and
    // permanent __proto__ property too, the way scripts see it.
    explicit Object(Object* proto = nullptr, ObjectKind kind = ObjectKind::Plain)
        : m_proto(proto)
        , m_kind(kind)
    {
        if (proto) add_proto_slot();
    }
    void trace(Tracer& t) override;

    ObjectKind kind() const { return m_kind; }
    Object* proto() const { return m_proto; }
    void set_proto(Object* p);

    Property* find(std::string_view key);
    // The same; `hint` is a name cell whose text may be `key` itself. It
    // remembers the slot, valid while this object's layout is unchanged.
    Property* find(std::string_view key, StringCell* hint)
    {
        if (hint && hint->found_in == this && hint->found_layout == m_layout
            && key.data() == hint->text.data() && key.size() == hint->text.size())
            return &m_slots[hint->found_slot];
        Property* p = find(key);
        if (p && hint && key.data() == hint->text.data() && key.size() == hint->text.size()) {
            hint->found_in = this;
            hint->found_layout = m_layout;
            hint->found_slot = static_cast<uint32_t>(p - m_slots.data());
        }
        return p;
    }
    // Adds or overwrites the value of an own property (flags kept when it exists).
    Property& put(std::string_view name, std::string_view key, Value v, uint8_t flags = 0);
    bool remove(std::string_view key);
    // Live properties in creation order, without the __proto__ slot.
    template <typename F> void each(F&& f)
    {
        for (auto& p : m_slots)
            if (p.live && !p.is_proto) f(p);
    }
    // The same with the __proto__ slot (enumeration, flags, ownership).
    template <typename F> void each_with_proto(F&& f)
    {
        for (auto& p : m_slots)
            if (p.live) f(p);
    }
    std::size_t property_count() const { return m_live; }
    uint32_t next_seq() { return ++m_seq; }

    // Boxed primitive, Date time value, Error etc.
    Value primitive;
    // Interfaces a constructor declares (ImplementsOp).
    std::vector<Object*> interfaces;
    // watch(): name key -> callback and user data.
    struct Watch {
        Object* callback;
        Value data;
        int running = 0; // callbacks of this watch now running, one inside another
    };
    std::unordered_map<std::string, Watch, StringHash, std::equal_to<>> watches;
    DisplayNode* node = nullptr; // ObjectKind::Clip: the display object, nullptr once removed
    std::string clip_path; // ObjectKind::Clip: last known target path, to find it again

protected:
    Object* m_proto;
    ObjectKind m_kind;
    std::vector<Property> m_slots;
    std::unordered_map<std::string, uint32_t, StringHash, std::equal_to<>> m_index;
    std::size_t m_live = 0;
    uint32_t m_seq = 0;
    // Changes whenever a slot is added, removed or moved; unique across
    // objects, so a remembered (object, layout) pair never matches a new
    // object made at the same address.
    uint64_t m_layout = new_layout();
    static uint64_t new_layout();
    void add_proto_slot();
};

// Arguments of a native call.
struct CallArgs {
    const Value* v = nullptr;
    int n = 0;
    Value operator[](int i) const { return i >= 0 && i < n ? v[i] : Value(); }
    int size() const { return n; }
};

using NativeFn = Value (*)(Vm& vm, Value self, CallArgs args);

class Scope;
struct PoolCell;

// Code of a script function: a window of a movie's action bytes.
struct DecodedCode;

struct FunctionCode {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint32_t start = 0, size = 0;
    std::vector<std::pair<uint8_t, std::string>> params; // (register or 0, name)
    uint8_t register_count = 0;
    uint16_t flags = 0;
    bool is_function2 = false;
    uint8_t version = 0;
    // The Vm's decoded actions of `bytes` (kept while `bytes` lives).
    DecodedCode* decoded = nullptr;
};

class FunctionObject final : public Object {
public:
    // A function's __proto__ is there from SWF 6 on (Function itself is).
    FunctionObject(Object* proto)
        : Object(proto, ObjectKind::Function)
    {
        if (!m_slots.empty() && m_slots.front().is_proto) m_slots.front().flags |= kOnlyFrom6;
    }
    void trace(Tracer& t) override;

    NativeFn native = nullptr;
    // A native constructor that wants a special instance (Array, Date, ...)
    // makes it itself; others get a plain object.
    Object* (*make_instance)(Vm&, Object* proto) = nullptr;
    std::unique_ptr<FunctionCode> code; // script functions
    Scope* scope = nullptr; // where it was defined
    PoolCell* pool = nullptr; // the constant pool at definition
    Object* target = nullptr; // the clip whose timeline defined it
    Value data; // per-function data for natives (e.g. ASnative ids)
    std::string name;
};

class ArrayObject final : public Object {
public:
    ArrayObject(Object* proto)
        : Object(proto, ObjectKind::Array)
    {
    }
    void trace(Tracer& t) override;
    std::vector<Value> items;
    // Creation order of each element for enumeration; 0 marks a hole that
    // was never written (new Array(16) has sixteen).
    std::vector<uint32_t> item_seq;
    // ASSetPropFlags on elements (kDontEnum, kDontDelete, kReadOnly); may be
    // shorter than items (the rest have none).
    std::vector<uint16_t> item_flags;
    uint16_t flags_at(std::size_t i) const { return i < item_flags.size() ? item_flags[i] : 0; }
    void set_flags_at(std::size_t i, uint16_t f)
    {
        if (i >= item_flags.size()) {
            if (!f) return;
            item_flags.resize(i + 1);
        }
        item_flags[i] = f;
    }
    // Every element becomes defined, numbered in index order (after the
    // array methods that rebuild the element list), with no flags.
    void renumber()
    {
        item_seq.resize(items.size());
        for (auto& s : item_seq)
            s = next_seq();
        item_flags.clear();
    }
};

// The chain of objects that names resolve through, innermost first.
class Scope final : public GcCell {
public:
    Scope(Object* o, Scope* p)
        : object(o)
        , parent(p)
    {
    }
    void trace(Tracer& t) override
    {
        t.mark(object);
        t.mark(parent);
    }
    Object* object;
    Scope* parent;
};

struct PoolCell final : GcCell {
    std::vector<Value> values;
    void trace(Tracer& t) override
    {
        for (auto& v : values)
            t.mark(v);
    }
};

// "123" -> 123 for canonical array indices (no sign, no leading zero), else -1.
long array_index(std::string_view key);

} // namespace engine::avm1
