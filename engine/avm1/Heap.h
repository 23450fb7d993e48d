// The tracing collector's heap. Every string and object is a GcCell on one
// list; collect() marks from the roots the Vm names and frees the rest.
// Invariant: a collection only runs at a safe point, where every live value
// is reachable from a root (the value stack, the activation frames, the
// globals, timers and the display objects' script objects); native code that
// holds values in C++ locals runs with collection disabled.
#pragma once

#include "engine/avm1/Value.h"

#include <cstddef>
#include <string>
#include <vector>

namespace engine::avm1 {

class Tracer;

struct GcCell {
    virtual ~GcCell() = default;
    virtual void trace(Tracer&) { }
    bool marked = false;
};

struct StringCell final : GcCell {
    explicit StringCell(std::string t)
        : text(std::move(t))
    {
    }
    std::string text; // UTF-8
    int8_t has_path_chars = -1; // ':', '.' or '/' in text; -1 until asked
    // A name pushed by an action (kept alive by the decoded code): it may
    // remember where it was last found (Object::find with a hint).
    bool literal = false;
    uint32_t found_slot = 0;
    uint64_t found_layout = 0; // the layout serial of the object it was found in
    const void* found_in = nullptr;
    bool maybe_path()
    {
        if (has_path_chars < 0) has_path_chars = text.find_first_of(":./") != std::string::npos ? 1 : 0;
        return has_path_chars == 1;
    }
};

class Tracer {
public:
    void mark(GcCell* cell)
    {
        if (cell && !cell->marked) {
            cell->marked = true;
            m_gray.push_back(cell);
        }
    }
    void mark(const Value& v)
    {
        if (v.type == Type::String)
            mark(reinterpret_cast<GcCell*>(v.s));
        else if (v.type == Type::Object)
            mark(reinterpret_cast<GcCell*>(v.o));
    }
    void drain()
    {
        while (!m_gray.empty()) {
            GcCell* c = m_gray.back();
            m_gray.pop_back();
            c->trace(*this);
        }
    }

private:
    std::vector<GcCell*> m_gray;
};

class Heap {
public:
    ~Heap();
    template <typename T, typename... Args> T* make(Args&&... args)
    {
        T* cell = new T(std::forward<Args>(args)...);
        m_cells.push_back(cell);
        ++m_since_collect;
        return cell;
    }
    StringCell* string(std::string text)
    {
        m_bytes_since_collect += text.size();
        return make<StringCell>(std::move(text));
    }

    // Marks from the tracer's roots (already marked by the caller), sweeps the rest.
    void sweep();
    std::size_t live_cells() const { return m_cells.size(); }
    // After enough new cells, or enough new string bytes (8 MiB).
    bool wants_collect() const { return m_since_collect > m_threshold || m_bytes_since_collect > (8u << 20); }

private:
    std::vector<GcCell*> m_cells;
    std::size_t m_since_collect = 0;
    std::size_t m_bytes_since_collect = 0;
    std::size_t m_threshold = 100000;
};

} // namespace engine::avm1
