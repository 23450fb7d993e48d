// One activation of the interpreter: a window of action bytes, its
// registers, scope chain, tell-target and try/with blocks. Internal to avm1.
#pragma once

#include "engine/avm1/DecodeCache.h"
#include "engine/avm1/Object.h"

#include <memory>
#include <string>
#include <vector>

namespace engine::avm1 {

struct Block {
    enum class Kind : uint8_t { With, Try };
    Kind kind;
    enum class Phase : uint8_t { Try, Catch, Finally } phase = Phase::Try;
    uint32_t start = 0; // first byte inside the block
    uint32_t try_end = 0, catch_end = 0, finally_end = 0; // With: try_end is the block end
    uint8_t flags = 0;
    uint8_t reg = 0;
    std::string catch_name;
    Scope* saved_scope = nullptr; // With
    bool pending_throw = false;
    bool pending_return = false; // a return inside try/catch runs the finally block first
    Value pending;
};

// A frame's registers: up to eight in place (most functions), more on the
// heap. Set up once when the frame starts.
class Registers {
public:
    Registers() = default;
    Registers(const Registers&) = delete;
    Registers& operator=(const Registers&) = delete;
    void resize(std::size_t n)
    {
        if (n <= kInline) {
            m_spill.clear();
            m_data = m_inline;
        } else {
            m_spill.assign(n, Value());
            m_data = m_spill.data();
        }
        for (std::size_t i = 0; i < n; ++i)
            m_data[i] = Value();
        m_size = n;
    }
    std::size_t size() const { return m_size; }
    Value& operator[](std::size_t i) { return m_data[i]; }
    Value* begin() { return m_data; }
    Value* end() { return m_data + m_size; }

private:
    static constexpr std::size_t kInline = 8;
    Value m_inline[kInline];
    std::vector<Value> m_spill;
    Value* m_data = m_inline;
    std::size_t m_size = 0;
};

struct Frame {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint32_t pc = 0, start = 0, end = 0;
    Scope* scope = nullptr; // innermost first; ends at the defining timeline and _global
    bool top_level = false; // timeline code: names resolve through target, then _global
    Value self; // this
    Object* activation = nullptr; // function locals (nullptr at top level)
    FunctionObject* callee = nullptr;
    Object* arguments = nullptr;
    Object* home = nullptr; // where the running method was found (for super)
    Object* target = nullptr; // tell-target clip
    Object* original_target = nullptr;
    PoolCell* pool = nullptr;
    Registers regs;
    // Registers past this frame's own count reach the caller's.
    Frame* outer = nullptr;
    Value* reg(uint32_t i)
    {
        for (Frame* f = this; f; f = f->outer)
            if (i < f->regs.size()) return &f->regs[i];
        return nullptr;
    }
    // A function that has no locals yet runs without an activation object;
    // the first action that may add one makes it (ensure_activation).
    bool lazy_activation = false;
    DecodedCode* decoded = nullptr; // the code's decoded actions, when the caller knows them
    std::size_t stack_base = 0;
    std::vector<Block> blocks;
    uint8_t version = 0;
    Value result;

    void trace(Tracer& t)
    {
        t.mark(scope);
        t.mark(self);
        t.mark(activation);
        t.mark(callee);
        t.mark(arguments);
        t.mark(home);
        t.mark(target);
        t.mark(original_target);
        t.mark(pool);
        for (auto& r : regs)
            t.mark(r);
        for (auto& b : blocks) {
            t.mark(b.saved_scope);
            t.mark(b.pending);
        }
        t.mark(result);
    }
};

// Gives a function frame its activation object, innermost on its scope chain.
// Only called while no With block is open (With makes it first).
inline void ensure_activation(Frame& f, Heap& heap)
{
    if (!f.lazy_activation) return;
    f.lazy_activation = false;
    f.activation = heap.make<Object>(nullptr, ObjectKind::Scope);
    f.scope = heap.make<Scope>(f.activation, f.scope);
}

} // namespace engine::avm1
