/*
 * Stores an object's own properties in creation order and marks what the object refers to for the
 * collector. Lookups scan the slots while there are at most eight and go through m_index beyond
 * that. Adding or removing a slot takes a new layout number, so slots remembered in name cells
 * stop matching. Property pointers last only until the next insertion or compaction.
 */
#include "engine/avm1/Object.h"

#include <atomic>

namespace engine::avm1 {

uint64_t Object::new_layout()
{
    static std::atomic<uint64_t> serial { 0 };
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Object::trace(Tracer& t)
{
    t.mark(m_proto);
    t.mark(primitive);
    for (auto& p : m_slots) {
        if (!p.live) continue;
        t.mark(p.value);
        t.mark(p.getter);
        t.mark(p.setter);
    }
    for (Object* i : interfaces)
        t.mark(i);
    for (auto& [k, w] : watches) {
        t.mark(w.callback);
        t.mark(w.data);
    }
}

void Object::add_proto_slot()
{
    Property& p = put("__proto__", "__proto__", Value::object(m_proto), kDontEnum | kDontDelete);
    p.is_proto = true;
}

void Object::set_proto(Object* p)
{
    m_proto = p;
    // A slot that isn't flagged is_proto is left alone. A null prototype with no slot adds none.
    if (Property* s = find("__proto__"); s && s->is_proto)
        s->value = Value::object(p);
    else if (p && !s)
        add_proto_slot();
}

Property* Object::find(std::string_view key)
{
    if (m_slots.size() <= 8) {
        for (auto& p : m_slots)
            if (p.live && p.key == key) return &p;
        return nullptr;
    }
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &m_slots[it->second];
}

Property& Object::put(std::string_view name, std::string_view key, Value v, uint8_t flags)
{
    // An existing property keeps its flags, name and seq; only the value changes.
    if (Property* p = find(key)) {
        p->value = v;
        return *p;
    }
    Property p;
    p.name = std::string(name);
    p.key = std::string(key);
    p.value = v;
    p.flags = flags;
    p.seq = next_seq();
    m_layout = new_layout();
    m_slots.push_back(std::move(p));
    ++m_live;
    if (m_slots.size() > 8) {
        // The ninth slot triggers a full build that skips holes; later insertions add one entry.
        if (m_index.empty()) {
            for (uint32_t i = 0; i < m_slots.size(); ++i)
                if (m_slots[i].live) m_index[m_slots[i].key] = i;
        } else {
            m_index[m_slots.back().key] = static_cast<uint32_t>(m_slots.size() - 1);
        }
    }
    return m_slots.back();
}

bool Object::remove(std::string_view key)
{
    Property* p = find(key);
    if (!p) return false;
    if (p->is_proto) m_proto = nullptr; // deleting __proto__ cuts the chain
    m_layout = new_layout();
    // The hole stays so that the positions held in m_index remain right.
    p->live = false;
    p->value = Value();
    p->getter = p->setter = nullptr;
    --m_live;
    if (!m_index.empty()) m_index.erase(m_index.find(key));
    // With 17 slots, dropping to 7 live ones compacts (7 < 8), and lookups return to scanning.
    if (m_slots.size() > 16 && m_live < m_slots.size() / 2) {
        std::vector<Property> kept;
        kept.reserve(m_live);
        for (auto& s : m_slots)
            if (s.live) kept.push_back(std::move(s));
        m_slots = std::move(kept);
        m_index.clear();
        if (m_slots.size() > 8)
            for (uint32_t i = 0; i < m_slots.size(); ++i)
                m_index[m_slots[i].key] = i;
    }
    return true;
}

void FunctionObject::trace(Tracer& t)
{
    // The override replaces the base trace, so without this call the prototype and properties
    // would go unmarked.
    Object::trace(t);
    t.mark(scope);
    t.mark(pool);
    t.mark(target);
    t.mark(data);
}

void ArrayObject::trace(Tracer& t)
{
    Object::trace(t);
    for (auto& v : items)
        t.mark(v);
}

long array_index(std::string_view key)
{
    if (key.empty() || key.size() > 10) return -1;
    // "0" is an index, but "07" stays an ordinary name.
    if (key.size() > 1 && key[0] == '0') return -1;
    long v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v <= 0x7FFFFFFF ? v : -1;
}

} // namespace engine::avm1
