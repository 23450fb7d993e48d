// One activation of the interpreter: a window of action bytes, its
// registers, scope chain, tell-target and try/with blocks. Internal to avm1.
#pragma once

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
    std::vector<Value> regs;
    // Registers past this frame's own count reach the caller's.
    Frame* outer = nullptr;
    Value* reg(uint32_t i)
    {
        for (Frame* f = this; f; f = f->outer)
            if (i < f->regs.size()) return &f->regs[i];
        return nullptr;
    }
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

} // namespace engine::avm1
