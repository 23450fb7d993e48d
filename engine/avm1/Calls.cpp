// Entering code: top-level action blocks and function activations with
// their registers, preloads and the arguments object.
#include "engine/avm1/Frame.h"
#include "engine/avm1/Vm.h"
#include "engine/format/ActionDecoder.h"

#include <algorithm>

namespace engine::avm1 {

// ---------------------------------------------------------------- running

// A function's scope chain with its timeline clip replaced: the entries
// above it are copied, the rest of the chain is shared.
Scope* Vm::retarget_scope(Scope* chain, Object* from, Object* to)
{
    std::vector<Object*> above;
    Scope* s = chain;
    while (s && s->object != from) {
        above.push_back(s->object);
        s = s->parent;
    }
    if (!s) return chain;
    Scope* out = m_heap.make<Scope>(to, s->parent);
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        out = m_heap.make<Scope>(*it, out);
    return out;
}

void Vm::run_actions(std::shared_ptr<const std::vector<uint8_t>> code, std::size_t offset, std::size_t size,
    DisplayNode* target)
{
    if (!code || offset >= code->size()) return;
    Object* t = object_for(target);
    if (!t) t = root_object();
    Frame f;
    f.bytes = code;
    f.start = f.pc = static_cast<uint32_t>(offset);
    f.end = static_cast<uint32_t>(std::min(code->size(), offset + size));
    f.top_level = true;
    f.target = f.original_target = t;
    f.self = Value::object(t);
    f.regs.resize(4);
    f.version = m_version;
    // The action blocks of one frame share the stack: what one leaves there
    // the next one finds (run_timers clears it as a frame begins).
    const bool outermost = m_frames.empty();
    f.stack_base = outermost ? 0 : m_stack.size();
    begin_run();
    m_frames.push_back(&f);
    Status s = execute(f);
    (void)s;
    m_frames.pop_back();
    if (!outermost)
        m_stack.resize(f.stack_base);
    else if (m_stack.size() > limits::kMaxSharedStackValues)
        m_stack.clear();
    end_run();
    maybe_collect();
}

Value Vm::run_function(FunctionObject* fn, Value self, CallArgs args, bool construct, Object* new_obj)
{
    (void)construct;
    (void)new_obj;
    // Taken here so that no later call inherits it.
    Object* caller_target = m_next_target;
    m_next_target = nullptr;
    if (m_abort) return Value();
    if (m_depth >= m_max_depth) {
        // 256 levels (or the ScriptLimits tag's): the runtime gives up on the whole action list.
        m_abort = true;
        return Value();
    }
    if (fn->native) {
        ++m_depth;
        Value r = fn->native(*this, self, args);
        --m_depth;
        return r;
    }
    if (!fn->code) return Value();
    FunctionCode& code = *fn->code;
    Frame f;
    f.bytes = code.bytes;
    f.start = f.pc = code.start;
    f.end = static_cast<uint32_t>(
        std::min<std::size_t>(code.bytes->size(), std::size_t(code.start) + code.size));
    f.top_level = false;
    f.callee = fn;
    f.pool = fn->pool;
    f.version = code.version;
    f.target = f.original_target = fn->target;
    f.self = self;
    f.scope = fn->scope;
    if (caller_target && caller_target != fn->target) {
        // Called by name from SWF 5 code: the function acts on the caller's
        // clip, and that clip stands in for its own timeline on the chain.
        f.target = f.original_target = caller_target;
        f.scope = retarget_scope(fn->scope, fn->target, caller_target);
    }
    f.lazy_activation = true;
    if (!code.decoded) code.decoded = &decoded_for(code.bytes);
    f.decoded = code.decoded;
    f.stack_base = m_stack.size();
    // Movies past version 8 reach the caller's registers beyond their own
    // count; older ones see nothing there.
    f.outer = code.version >= 9 && !m_frames.empty() ? m_frames.back() : nullptr;
    f.home = m_next_home ? m_next_home : (self.is_object() ? self.o->proto() : nullptr);
    m_next_home = nullptr;

    // A DefineFunction2 that neither preloads nor exposes `arguments` gets none.
    ArrayObject* arguments = nullptr;
    if (!code.is_function2 || (code.flags & format::kPreloadArguments)
        || !(code.flags & format::kSuppressArguments)) {
        arguments = m_heap.make<ArrayObject>(array_proto);
        arguments->items.assign(args.v, args.v + args.n);
        arguments->renumber();
        define(arguments, "callee", Value::object(fn), kDontEnum | kDontDelete);
        Frame* caller = m_frames.empty() ? nullptr : m_frames.back();
        define(arguments, "caller", caller && caller->callee ? Value::object(caller->callee) : Value::null(),
            kDontEnum | kDontDelete);
    }
    f.arguments = arguments;

    m_frames.push_back(&f);
    ++m_depth;
    auto local = [&](std::string_view name, Value v) {
        ensure_activation(f, m_heap);
        define(f.activation, name, v);
    };
    if (code.is_function2) {
        // A count of 0 gives the four registers of timeline code.
        f.regs.resize(code.register_count ? code.register_count : 4);
        std::size_t r = 1;
        auto preload = [&](Value v) {
            if (r < f.regs.size()) f.regs[r] = v;
            ++r;
        };
        uint16_t fl = code.flags;
        // With both bits set, `this` and `super` keep their register but stay
        // undefined, while `arguments` is still preloaded.
        if (fl & format::kPreloadThis)
            preload((fl & format::kSuppressThis) ? Value() : self);
        else if (!(fl & format::kSuppressThis))
            local("this", self);
        if (fl & format::kPreloadArguments)
            preload(Value::object(arguments));
        else if (!(fl & format::kSuppressArguments))
            local("arguments", Value::object(arguments));
        Value super_v;
        if ((fl & format::kPreloadSuper) || !(fl & format::kSuppressSuper)) {
            Object* s = m_heap.make<Object>(nullptr, ObjectKind::Other);
            s->primitive = self;
            Object* home = f.home;
            s->set_proto(home ? home->proto() : nullptr);
            define(s, "__super_home__", Value::object(home), kDontEnum);
            super_v = Value::object(s);
        }
        if (fl & format::kPreloadSuper)
            preload((fl & format::kSuppressSuper) ? Value() : super_v);
        else if (!(fl & format::kSuppressSuper))
            local("super", super_v);
        if (fl & format::kPreloadRoot) preload(Value::object(root_for(fn->target)));
        if (fl & format::kPreloadParent) {
            DisplayNode* n = fn->target ? node_of(Value::object(fn->target)) : nullptr;
            preload(n && n->parent() ? Value::object(object_for(n->parent())) : Value());
        }
        if (fl & format::kPreloadGlobal) preload(Value::object(global));
        for (std::size_t i = 0; i < code.params.size(); ++i) {
            Value a = args[static_cast<int>(i)];
            if (code.params[i].first && code.params[i].first < f.regs.size())
                f.regs[code.params[i].first] = a;
            else if (!code.params[i].first)
                local(code.params[i].second, a);
        }
    } else {
        f.regs.resize(4);
        local("this", self);
        local("arguments", Value::object(arguments));
        // SWF 5 code has no super.
        if (self.is_object() && code.version >= 6) {
            Object* s = m_heap.make<Object>(nullptr, ObjectKind::Other);
            s->primitive = self;
            s->set_proto(f.home ? f.home->proto() : nullptr);
            define(s, "__super_home__", Value::object(f.home), kDontEnum);
            local("super", Value::object(s));
        }
        for (std::size_t i = 0; i < code.params.size(); ++i)
            local(code.params[i].second, args[static_cast<int>(i)]);
    }
    Status s = execute(f);
    --m_depth;
    m_frames.pop_back();
    m_stack.resize(std::min(m_stack.size(), f.stack_base));
    if (s == Status::Return) return f.result;
    return Value();
}

} // namespace engine::avm1
