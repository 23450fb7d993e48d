// The flat dispatch loop: fetch the action at pc, switch on its code, one body
// per action; every error and throw leaves through the same path (the try
// blocks of the frame, then the caller), and a budget check lets the host stop
// a runaway script.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Frame.h"
#include "engine/avm1/Vm.h"
#include "engine/format/ActionDecoder.h"
#include "engine/format/Strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace engine::avm1 {

using format::ActionCode;
using format::ActionRecord;
using format::PushValue;

namespace {

// Text in the action bytes is UTF-8 from version 6 on and is copied unchanged; older code holds
// Windows-1252, which is converted here so that scripts work on UTF-8 in both cases. The byte E9
// in version 5 code, for example, becomes the two bytes C3 A9.
std::string raw_string(std::string_view s, uint8_t version)
{
    if (version >= 6) return std::string(s);
    return format::windows1252_to_utf8(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

} // namespace

// Finds the decoded actions of a byte buffer by the buffer's address. The slot holds its
// DecodedCode through a pointer, so the returned reference does not depend on where the slot
// itself lies; it ends when the slot is given to another buffer.
DecodedCode& Vm::decoded_for(const std::shared_ptr<const std::vector<uint8_t>>& bytes)
{
    auto& slot = m_decoded[bytes.get()];
    // Same address, different buffer: the old one is gone (expired) or owned
    // elsewhere; owner_before compares without touching the counts.
    if (!slot || slot->owner.expired() || slot->owner.owner_before(bytes) || bytes.owner_before(slot->owner)) {
        slot = std::make_unique<DecodedCode>();
        slot->owner = bytes;
        // One entry per byte of code, so a pc is the index as it stands. A jump into the middle of
        // another action simply fills an entry of its own.
        slot->at.resize(bytes->size());
    }
    return *slot;
}

// Decodes the action at pc once and keeps it in dc; later calls for the same pc return the stored
// entry. Null means that pc lies past the code or that nothing could be decoded there, and execute
// then ends the frame as if the code had run out. A failure is not stored, so it would be tried
// again.
CachedAction* Vm::fetch(DecodedCode& dc, const std::vector<uint8_t>& bytes, uint32_t pc, uint8_t version)
{
    if (pc >= dc.at.size()) return nullptr;
    if (CachedAction* hit = dc.at[pc].get()) return hit;
    auto ca = std::make_unique<CachedAction>();
    if (!format::decode_action(bytes.data(), bytes.size(), pc, ca->rec)) return nullptr;
    for (const PushValue& pv : ca->rec.push) {
        PushSlot slot;
        switch (pv.type) {
        case PushValue::Type::String:
            slot.value = str(raw_string(pv.string, version));
            // The action pushes this same cell on later runs, so a place remembered in it by one
            // lookup can serve the next.
            slot.value.s->literal = true;
            break;
        case PushValue::Type::Float:
        case PushValue::Type::Double:
        case PushValue::Type::Integer:
            slot.value = Value::number(pv.number);
            break;
        case PushValue::Type::Null:
            slot.value = Value::null();
            break;
        case PushValue::Type::Undefined:
            break;
        // Registers and constants stay as indexes here, because what they stand for belongs to the
        // running frame; execute reads them when the Push action runs.
        case PushValue::Type::Register:
            slot.kind = PushSlot::Kind::Register;
            slot.index = pv.index;
            break;
        case PushValue::Type::Boolean:
            slot.value = Value::boolean(pv.index != 0);
            break;
        case PushValue::Type::Constant:
            slot.kind = PushSlot::Kind::Constant;
            slot.index = pv.index;
            break;
        }
        ca->push.push_back(slot);
    }
    // The pool's strings are made once per action; the ConstantPool action then copies these
    // values into a new pool cell whenever it runs.
    for (auto s : ca->rec.pool) {
        ca->pool.push_back(str(raw_string(s, version)));
        ca->pool.back().s->literal = true;
    }
    dc.at[pc] = std::move(ca);
    return dc.at[pc].get();
}

// ---------------------------------------------------------------- operators

namespace {

// Recognises the object that stands for `super` by its kind and its __super_home__ property. For
// such an object the callers take `primitive` as the real `this`, and proto() as the place where
// the search for a method starts.
bool is_super(Value v)
{
    return v.is_object() && v.o->kind() == ObjectKind::Other && v.o->find("__super_home__");
}

} // namespace

// Shared by Less2 and Greater. The first argument converts to a primitive before the second, which
// can run script code, so the order in which a caller passes its operands can be observed.
static Value abstract_less(Vm& vm, Value a, Value b)
{
    // a < b; undefined when either side is NaN
    Value pa = vm.to_primitive(a), pb = vm.to_primitive(b);
    // Two strings compare as text, byte by byte: "10" is less than "9" because '1' sorts before
    // '9'. With a number on either side both are read as numbers, and 10 < "9" is false.
    if (pa.is_string() && pb.is_string()) return Value::boolean(pa.s->text < pb.s->text);
    double x = vm.to_number(pa), y = vm.to_number(pb);
    if (std::isnan(x) || std::isnan(y)) return Value();
    return Value::boolean(x < y);
}

// NaNs are equal when their bits are: the runtime compares the NaN constant
// equal to itself but not to 0/0.
static bool numbers_equal(double a, double b)
{
    // This also makes 0 and -0 equal, whose bits differ, so it has to come before the comparison
    // by bits.
    if (a == b) return true;
    uint64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    // Testing one side for NaN is enough: with equal bits the other side is the same NaN.
    return std::isnan(a) && x == y;
}

// Two references to clips are one clip when they name the same target path
// (a clip made again at a path, or a second clip of the same name, answers
// for the first).
static bool same_clip(Vm& vm, Object* a, Object* b)
{
    // The same object is settled first, which also covers clips whose path is empty. Two different
    // clips with empty paths are not taken as one, since an empty path names nothing.
    if (a == b) return true;
    if (a->kind() != ObjectKind::Clip || b->kind() != ObjectKind::Clip) return false;
    std::string pa = vm.target_path(a);
    return !pa.empty() && pa == vm.target_path(b);
}

// Loose equality. Values of one type are compared directly; otherwise one side is converted and
// the function calls itself with the result, until the types meet or a rule decides. For true ==
// "1" the boolean becomes 1, then the string is read as 1, and the two are equal. The order of the
// tests matters, because the later ones rely on the earlier ones having returned.
static bool abstract_equals(Vm& vm, Value a, Value b, uint8_t version)
{
    if (a.type == b.type) {
        switch (a.type) {
        case Type::Undefined:
        case Type::Null:
            return true;
        case Type::Number:
            return numbers_equal(a.n, b.n);
        case Type::String:
            return a.s->text == b.s->text;
        case Type::Boolean:
            return a.b == b.b;
        case Type::Object:
            // Goes from the cheapest test to the dearest: same object, same display node, same
            // path. The first node is checked for null because two clips without a node would
            // otherwise both give null and count as equal.
            if (a.o->kind() == ObjectKind::Clip && b.o->kind() == ObjectKind::Clip)
                return a.o == b.o || (vm.node_of(a) && vm.node_of(a) == vm.node_of(b)) || same_clip(vm, a.o, b.o);
            if (a.o == b.o) return true;
            if ((a.o->kind() == ObjectKind::Clip) != (b.o->kind() == ObjectKind::Clip)) {
                // A clip and another object: the clip is what the other's
                // valueOf gives, or not equal.
                Value clip = a.o->kind() == ObjectKind::Clip ? a : b, other = a.o == clip.o ? b : a;
                Value fn = vm.get_conversion_method(other, "valueOf");
                Value p = vm.is_function(fn) ? vm.call(fn, other, {}) : Value();
                // Both sides are clips in this call, so it ends in the clip comparison above and
                // does not come back here. A valueOf that gives anything but a clip means unequal.
                return p.is_object() && p.o->kind() == ObjectKind::Clip && abstract_equals(vm, p, clip, version);
            }
            if (version <= 5) {
                // SWF 5 compares two objects by the primitives their valueOf
                // gives (two Number objects of 1 are equal); an object whose
                // valueOf is itself stays unequal to any other. One with no
                // valueOf at all (a SWF 5 function) converts to undefined.
                auto value_of = [&](Value v) {
                    Value fn = vm.get_conversion_method(v, "valueOf");
                    return vm.is_function(fn) ? vm.call(fn, v, {}) : Value();
                };
                // The first object's result is checked before the second is asked, so a valueOf
                // that gives an object ends the comparison without running the other one. Past
                // both checks the two sides are primitives, and the call below cannot reach this
                // branch again.
                Value pa = value_of(a);
                if (pa.is_object()) return false;
                Value pb = value_of(b);
                if (pb.is_object()) return false;
                return abstract_equals(vm, pa, pb, version);
            }
            // From version 6 on, two different objects that are not clips are unequal whatever
            // their valueOf would give.
            return false;
        }
    }
    // Values of the same type have returned already, so this is undefined against null.
    if (a.is_nullish() && b.is_nullish()) return true;
    // An object without any valueOf (a bare object, _global) converts to
    // undefined, so it equals undefined and null.
    if (a.is_object() != b.is_object() && (a.is_nullish() || b.is_nullish())) {
        Value obj = a.is_object() ? a : b;
        // A clip is left out of this rule: it is unequal to undefined and null even when it has no
        // valueOf.
        return obj.o->kind() != ObjectKind::Clip && !vm.is_function(vm.get_conversion_method(obj, "valueOf"));
    }
    // Has to stand before the number and boolean steps below. Without it null == false would turn
    // into a comparison of null with 0 and go on converting; here it is false at once, as is
    // undefined == 0.
    if (a.is_nullish() || b.is_nullish()) return false;
    // Compares with plain ==, so a string that reads as NaN equals no number, not even a NaN.
    if (a.is_number() && b.is_string()) return a.n == vm.to_number(b);
    if (a.is_string() && b.is_number()) return vm.to_number(a) == b.n;
    if (a.is_boolean()) return abstract_equals(vm, Value::number(a.b ? 1 : 0), b, version);
    if (b.is_boolean()) return abstract_equals(vm, a, Value::number(b.b ? 1 : 0), version);
    // An object meets a primitive by what its valueOf gives; toString is
    // not asked (an array is not equal to its text).
    auto value_of = [&](Value v) {
        // Clips and dates convert through to_primitive, the other kinds through a direct call of
        // valueOf. Without a valueOf the result is undefined, which the recursive call finds
        // unequal to the primitive on the other side.
        if (v.o->kind() == ObjectKind::Clip || v.o->kind() == ObjectKind::Date) return vm.to_primitive(v);
        Value fn = vm.get_conversion_method(v, "valueOf");
        return vm.is_function(fn) ? vm.call(fn, v, {}) : Value();
    };
    if (a.is_object() && !b.is_object()) {
        Value p = value_of(a);
        // An object that valueOf leaves as an object is unequal to a primitive. Stopping here also
        // keeps the recursion from asking the same object again without end.
        if (p.is_object()) return false;
        return abstract_equals(vm, p, b, version);
    }
    if (b.is_object() && !a.is_object()) {
        Value p = value_of(b);
        if (p.is_object()) return false;
        return abstract_equals(vm, a, p, version);
    }
    return false;
}

// Equality without conversion: different types are unequal, so 1 and "1" differ and so do
// undefined and null. Strings still compare by text, not by cell, and two clip references count as
// one when they name the same path.
static bool strict_equals(Vm& vm, Value a, Value b)
{
    if (a.type != b.type) return false;
    switch (a.type) {
    case Type::Undefined:
    case Type::Null:
        return true;
    case Type::Number:
        return numbers_equal(a.n, b.n);
    case Type::String:
        return a.s->text == b.s->text;
    case Type::Boolean:
        return a.b == b.b;
    case Type::Object:
        return same_clip(vm, a.o, b.o);
    }
    return false;
}

// Runs the frame until its code ends, returns, throws past its blocks or is stopped. Normal and
// Return differ in that a return leaves its value in f.result. On Throw, m_throwing and
// m_exception are still set for the caller; on Abort, m_abort is set. Values the code left above
// f.stack_base are not removed here, while open blocks are closed and the scope chain is put back
// before it leaves.
Vm::Status Vm::execute(Frame& f)
{
    const uint8_t* code = f.bytes->data();
    const std::size_t code_size = f.bytes->size();
    DecodedCode& decoded = f.decoded ? *f.decoded : decoded_for(f.bytes);
    // Refilled by pop_args for one action at a time and handed to the callee by pointer. A nested
    // run of execute has a vector of its own, so script code called from here does not overwrite
    // it.
    std::vector<Value> args;
    const uint8_t ver = f.version;
    unsigned budget_tick = 0;
    // Stops at the frame's own stack base, so code that pops too much gets undefined and does not
    // eat the caller's operands. Actions rely on this and do not check the depth before they pop.
    auto pop = [&]() -> Value {
        if (m_stack.size() <= f.stack_base) return Value();
        Value v = m_stack.back();
        m_stack.pop_back();
        return v;
    };
    auto push = [&](Value v) { m_stack.push_back(v); };
    // `pad`: a count past the stack's values gives undefined for the rest;
    // calls get only the values there are (arguments.length says so).
    auto pop_args = [&](double count, bool pad = true) {
        args.clear();
        // NaN, infinite, zero and negative counts give no arguments. The rest is cut to 65535
        // before the cast, which keeps the value within an int: 3.7 gives 3 and 1e9 gives 65535.
        int n = std::isfinite(count) && count > 0 ? static_cast<int>(std::min(count, 65535.0)) : 0;
        const std::size_t on_stack = m_stack.size() > f.stack_base ? m_stack.size() - f.stack_base : 0;
        if (!pad) n = static_cast<int>(std::min(static_cast<std::size_t>(n), on_stack));
        // Long argument lists count against the action budget too, and make
        // the next action check it.
        charge(static_cast<std::size_t>(n));
        std::size_t available = m_stack.size() - f.stack_base;
        // The top of the stack becomes args[0]. With two values there and a count of 3, padding
        // gives top, next and undefined; without padding there are two arguments.
        for (int i = 0; i < n; ++i) {
            if (static_cast<std::size_t>(i) >= available)
                args.push_back(Value());
            else
                args.push_back(pop());
        }
    };
    auto boolean_result = [&](bool b) { push(Value::boolean(b)); };
    // Names pushed by the code carry their lookup hint (see StringCell);
    // the previous hint comes back once the lookup is done.
    struct NameHint {
        StringCell*& slot;
        StringCell* saved;
        NameHint(StringCell*& s, Value name)
            : slot(s)
            , saved(s)
        {
            // A name that is not a literal clears the slot, so its lookup does not pick up the
            // hint of an outer one. Lookups can nest, because a getter may run script code, and
            // that is why the old hint is saved and put back.
            slot = name.is_string() && name.s->literal ? name.s : nullptr;
        }
        ~NameHint() { slot = saved; }
    };
    // Each NaN an operation makes is a value of its own: the runtime finds
    // two results of 0/0 unequal while a copy of one equals itself. A fresh
    // payload per result gives the same through the by-bits NaN equality.
    auto number_result = [&](double d) {
        if (std::isnan(d)) [[unlikely]]
            d = fresh_nan();
        push(Value::number(d));
    };
    // The two operands of a binary operator, both numbers: no conversion.
    auto numbers_on_top = [&]() {
        // Looks without popping, so the operands are still in place for the general path when the
        // answer is no. The depth is measured from the frame's base, which keeps the caller's
        // values out.
        std::size_t n = m_stack.size();
        return n >= f.stack_base + 2 && m_stack[n - 1].type == Type::Number && m_stack[n - 2].type == Type::Number;
    };
    // Asked again for each use, because the tell-target can change from one action to the next.
    auto current_target = [&]() -> Object* { return live_target(f); };
    auto target_node = [&]() -> DisplayNode* { return node_of(Value::object(current_target())); };
    // Turns the operand of a clip action into a clip. An object has to be a clip itself; other
    // values are read as a path, where the empty text means the current target. Null means no such
    // clip: GetProperty then pushes undefined, and the other actions have popped their operands
    // and do nothing more.
    auto clip_from_value = [&](Value v) -> Object* {
        if (v.is_object()) return v.o->kind() == ObjectKind::Clip ? v.o : nullptr;
        std::string path = to_string(v);
        if (path.empty()) return current_target();
        Object* o = resolve_target(path, current_target());
        return o && o->kind() == ObjectKind::Clip ? o : nullptr;
    };
    // Calls fn with the arguments last taken by pop_args. A `super` object given as `this` is
    // replaced by the real object behind it. Calling something that is not a function is no error
    // and gives undefined; that test comes before the m_next_ fields are set, so they are set just
    // when run_function follows to receive them.
    auto do_call = [&](Value fn, Value self, Object* home, Object* caller_target = nullptr) -> Value {
        if (is_super(self) && fn.is_object()) {
            self = self.o->primitive;
        }
        if (!is_function(fn)) return Value();
        m_next_home = home;
        m_next_target = caller_target;
        return run_function(static_cast<FunctionObject*>(fn.o), self,
            { args.data(), static_cast<int>(args.size()) }, false, nullptr);
    };
    // Makes the object first and then runs the constructor on it with the arguments in args. The
    // result is the new object, with two exceptions for native constructors: one that refuses
    // gives undefined, and one that returns an object has that object used in its place. The
    // return value of a script constructor is ignored.
    auto do_construct = [&](Value ctor) -> Value {
        if (!is_function(ctor)) return Value();
        auto* fo = static_cast<FunctionObject*>(ctor.o);
        Value protov = get(ctor, "prototype");
        // A constructor with a make_instance builds the object itself and so can choose its type;
        // the others get a plain object with the same prototype.
        Object* obj = fo->make_instance ? fo->make_instance(*this, protov.object_or_null())
                                        : m_heap.make<Object>(protov.object_or_null());
        define(obj, "__constructor__", ctor, kDontEnum);
        // The version asked here is the Vm's own, not the version of the frame that runs the
        // action.
        if (m_version <= 6) define(obj, "constructor", ctor, kDontEnum);
        // The new object is rooted by the callee's frame while it runs.
        m_next_home = protov.object_or_null();
        construct_refused = false; // a native called as a plain function may have left it
        Value r
            = run_function(fo, Value::object(obj), { args.data(), static_cast<int>(args.size()) }, true, obj);
        if (fo->native && construct_refused) {
            construct_refused = false;
            return Value();
        }
        if (fo->native && r.is_object()) return r;
        return Value::object(obj);
    };

    Status status = Status::Normal;
    // One turn closes the blocks that pc has left, checks the budget, runs one action and then
    // looks for a throw. Inside the action switch `break` goes on to the following action, while
    // `continue` starts the next turn at a pc the action has set itself and skips the assignment
    // from `next`.
    while (true) {
        // Block ends (With, Try phases) take effect when pc reaches them.
        while (!f.blocks.empty()) {
            // The innermost block comes first. When it closes, the loop goes round again, since
            // the block around it may end at the same pc; it stops at the first one that is still
            // open.
            Block& b = f.blocks.back();
            if (b.kind == Block::Kind::With) {
                // The action right at the end still runs inside (a jump
                // there may lead back in); past it, or before the start,
                // the block is over.
                if (f.pc > b.try_end || f.pc < b.start) {
                    f.scope = b.saved_scope;
                    f.blocks.pop_back();
                    continue;
                }
                break;
            }
            // The region pc is in decides the phase; leaving the whole block
            // (a jump out, or the end of the finally code) ends it.
            if (f.pc >= b.start && f.pc < b.finally_end) {
                // With start 100, try_end 120, catch_end 140 and finally_end 150, pc 130 is in the
                // catch part and pc 150 is outside. The end is exclusive here, unlike that of a
                // With block. A block without finally code has catch_end equal to finally_end and
                // is over when the catch code is.
                b.phase = f.pc < b.try_end ? Block::Phase::Try
                    : f.pc < b.catch_end   ? Block::Phase::Catch
                                           : Block::Phase::Finally;
                break;
            }
            {
                // A held throw or return goes on just when pc arrives exactly at the end of the
                // finally code. A jump from the block to some other place drops it.
                bool at_end = f.pc == b.finally_end;
                bool rethrow = at_end && b.pending_throw;
                bool returning = at_end && b.pending_return;
                // Copied out because b refers to the element that the next line removes.
                Value pending = b.pending;
                f.blocks.pop_back();
                if (returning) {
                    // f.result still holds the value that the Return action stored before the
                    // finally code ran.
                    status = Status::Return;
                    goto done;
                }
                if (rethrow) {
                    // Joins the ordinary throw path. This block is already off the list, so the
                    // search begins with the block around it.
                    m_throwing = true;
                    m_exception = pending;
                    goto handle_throw;
                }
                continue;
            }
            break;
        }
        // The ordinary end of the frame, with status Normal. A jump to a place outside the frame's
        // window ends it in the same way.
        if (f.pc >= f.end || f.pc < f.start) break;
        ++m_actions_run;
        // The budget is asked about once in 1024 actions to keep the loop fast, or at once when
        // m_check_budget is set. Both are reset before over_budget() is called, so a pass starts a
        // new interval.
        if ((++budget_tick >= 1024 || m_check_budget)
            && (budget_tick = 0, m_check_budget = false, over_budget())) {
            m_abort = true;
            status = Status::Abort;
            break;
        }
        {
            // Reads the stored action directly and calls fetch just the first time. When nothing
            // can be decoded, the loop ends with status Normal.
            CachedAction* ca = f.pc < decoded.at.size() ? decoded.at[f.pc].get() : nullptr;
            if (!ca && !(ca = fetch(decoded, *f.bytes, f.pc, ver))) break;
            const ActionRecord& r = ca->rec;
            // The place to go on from. Jumps, skipped bodies and skipped actions change `next`;
            // f.pc itself keeps pointing at this action while it runs.
            uint32_t next = r.end();
            if (f.lazy_activation) {
                // These actions may add a local or need the scope chain in its final form: a new
                // function captures it and With puts a scope on top of it. Try is among them
                // because its catch part may define the exception's name as a local. The
                // activation has to exist before the action runs, since it goes innermost on the
                // chain at that moment.
                switch (r.action()) {
                case ActionCode::DefineLocal:
                case ActionCode::DefineLocal2:
                case ActionCode::DefineFunction:
                case ActionCode::DefineFunction2:
                case ActionCode::Try:
                case ActionCode::With:
                    ensure_activation(f, m_heap);
                    break;
                default:
                    break;
                }
            }
            switch (r.action()) {
            case ActionCode::End:
                // Moves to the end and does not leave at once, so the block check at the top of
                // the loop gets its turn before the range test ends the frame.
                f.pc = f.end;
                continue;
            case ActionCode::NextFrame:
                // Without a display node behind the target this does nothing. The other timeline
                // actions below follow the same rule.
                if (auto* n = target_node()) n->next_frame();
                break;
            case ActionCode::PrevFrame:
                if (auto* n = target_node()) n->prev_frame();
                break;
            case ActionCode::Play:
                if (auto* n = target_node()) n->play();
                break;
            case ActionCode::Stop:
                if (auto* n = target_node()) n->stop();
                break;
            case ActionCode::ToggleQuality:
            case ActionCode::StopSounds:
                // stopAllSounds(): every sound of the movie, timeline and script.
                if (SoundAccess* sound = m_host.sound_access()) sound->stop(nullptr, 0);
                break;
            case ActionCode::Add: {
                // av is the top of the stack and so the right operand; bv lies below it. The lower
                // one converts to a number first, which matters when a conversion runs script
                // code. This action adds numbers and does not join strings, as Add2 may.
                Value av = pop(), bv = pop();
                double b = to_number(bv), a = to_number(av);
                number_result(b + a);
                break;
            }
            case ActionCode::Subtract: {
                Value av = pop(), bv = pop();
                double a = to_number(av), b = to_number(bv); // the top operand first
                number_result(b - a);
                break;
            }
            case ActionCode::Multiply: {
                Value av = pop(), bv = pop();
                double a = to_number(av), b = to_number(bv); // the top operand first
                number_result(b * a);
                break;
            }
            case ActionCode::Divide: {
                Value av = pop(), bv = pop();
                double a = to_number(av), b = to_number(bv); // the top operand first
                // -0 counts as zero in these tests, so 1 / -0 gives plus infinity. From version 5
                // on, 0 / 0 and NaN / 0 pass both tests by and get a fresh NaN from the last
                // branch.
                if (a == 0 && ver < 5)
                    push(str("#ERROR#"));
                else if (a == 0 && !std::isnan(b) && b != 0)
                    // Dividing by zero ignores the zero's sign.
                    push(Value::number(b > 0 ? INFINITY : -INFINITY));
                else
                    number_result(b / a);
                break;
            }
            case ActionCode::Equals: {
                // The top operand converts first here, unlike Add and Less.
                Value av = pop(), bv = pop();
                double a = to_number(av), b = to_number(bv);
                // Plain comparison, so a NaN is not even equal to itself here, while Equals2 goes
                // by the bits.
                boolean_result(a == b);
                break;
            }
            case ActionCode::Less: {
                Value av = pop(), bv = pop();
                double b = to_number(bv), a = to_number(av);
                // True when the lower operand is less than the top one: pushing 2 and then 5 gives
                // true. A NaN gives false here, where Less2 gives undefined.
                boolean_result(b < a);
                break;
            }
            case ActionCode::And: {
                // Both operands are popped and converted before they are combined. With the pops
                // inside the && a false first operand would leave the second one on the stack.
                bool a = to_boolean(pop()), b = to_boolean(pop());
                boolean_result(a && b);
                break;
            }
            case ActionCode::Or: {
                bool a = to_boolean(pop()), b = to_boolean(pop());
                boolean_result(a || b);
                break;
            }
            case ActionCode::Not:
                boolean_result(!to_boolean(pop()));
                break;
            case ActionCode::StringEquals: {
                std::string a = to_string(pop()), b = to_string(pop());
                boolean_result(a == b);
                break;
            }
            case ActionCode::StringLess: {
                std::string a = to_string(pop()), b = to_string(pop());
                // The lower operand is the left one. Comparing the UTF-8 bytes sorts the texts in
                // the same order as their code points would.
                boolean_result(b < a);
                break;
            }
            case ActionCode::StringGreater: {
                std::string a = to_string(pop()), b = to_string(pop());
                boolean_result(b > a);
                break;
            }
            case ActionCode::StringLength:
            case ActionCode::MBStringLength: {
                std::string s = to_string(pop());
                push(Value::number(static_cast<double>(
                    r.action() == ActionCode::StringLength && ver < 6 ? s.size() : utf8_decode(s).size())));
                break;
            }
            case ActionCode::StringExtract:
            case ActionCode::MBStringExtract: {
                // Popped in the order count, index, text; the index starts at 1. For "hello",
                // index 2 and count 3, i is 1 and the result is "ell". Index 4 with count 9 is cut
                // to the two characters left, "lo". An index below 1 starts at the first
                // character, one past the end gives empty text, and a negative count takes the
                // rest.
                int32_t n = to_int(pop());
                int32_t index = to_int(pop());
                std::u32string s = utf8_decode(to_string(pop()));
                long i = static_cast<long>(index) - 1;
                if (i < 0) i = 0;
                if (static_cast<std::size_t>(i) > s.size()) i = static_cast<long>(s.size());
                if (n < 0 || static_cast<std::size_t>(i) + static_cast<std::size_t>(n) > s.size())
                    n = static_cast<int32_t>(s.size() - static_cast<std::size_t>(i));
                push(str(utf8_encode(s.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(n)))));
                break;
            }
            case ActionCode::StringAdd: {
                // The top operand is the right part, so pushing "ab" and then "cd" gives "abcd".
                // It is still the first to be converted.
                std::string a = to_string(pop()), b = to_string(pop());
                push(str(b + a));
                break;
            }
            case ActionCode::Pop:
                pop();
                break;
            case ActionCode::ToInteger: {
                double d = to_number(pop());
                push(Value::number(to_int32(d)));
                break;
            }
            case ActionCode::GetVariable: {
                // The name's cell stays alive: only getters run meanwhile,
                // and collection is held off inside them.
                Value nv = pop();
                if (nv.is_string()) {
                    NameHint hint(m_name_hint, nv);
                    // maybe_path() keeps its answer in the name's cell, so a name used again is
                    // not searched for path characters a second time. Names that are not strings
                    // take the other branch and have no cell to keep it in.
                    push(get_variable(f, nv.s->text, nv.s->maybe_path()));
                } else {
                    std::string name = to_string(nv);
                    push(get_variable(f, name));
                }
                break;
            }
            case ActionCode::SetVariable: {
                Value v = pop();
                Value nv = pop();
                if (nv.is_string()) {
                    NameHint hint(m_name_hint, nv);
                    set_variable(f, nv.s->text, v, nv.s->maybe_path());
                } else {
                    std::string name = to_string(nv);
                    set_variable(f, name, v);
                }
                break;
            }
            case ActionCode::SetTarget2:
                set_tell_target(f, pop());
                break;
            case ActionCode::GetProperty: {
                double index = to_number(pop());
                Object* clip = clip_from_value(pop());
                Value v;
                // The range is checked before the cast, and NaN fails both comparisons, so an
                // index that names no property gives undefined. A fraction is cut off by the cast:
                // 1.5 reads property 1.
                if (clip && index >= 0 && index < static_cast<double>(ClipProperty::Count)) {
                    bool found = false;
                    v = get_clip_special(
                        clip, clip_property_name(static_cast<ClipProperty>(static_cast<int>(index))), found);
                }
                push(v);
                break;
            }
            case ActionCode::SetProperty: {
                Value v = pop();
                double index = to_number(pop());
                Object* clip = clip_from_value(pop());
                if (clip && index >= 0 && index < static_cast<double>(ClipProperty::Count))
                    set_clip_special(
                        clip, clip_property_name(static_cast<ClipProperty>(static_cast<int>(index))), v);
                break;
            }
            case ActionCode::CloneSprite: {
                // The depth is on top, then the new name, then the source clip. A depth of 16385
                // on the stack reaches duplicate() as 1.
                double depth = to_number(pop());
                std::string name = to_string(pop());
                Object* src = clip_from_value(pop());
                if (DisplayNode* n = src ? node_of(Value::object(src)) : nullptr)
                    n->duplicate(name, clamp_to_int(depth - 16384)); // the action counts from the timeline's depths
                break;
            }
            case ActionCode::RemoveSprite: {
                Object* clip = clip_from_value(pop());
                if (DisplayNode* n = clip ? node_of(Value::object(clip)) : nullptr) n->remove();
                break;
            }
            case ActionCode::Trace: {
                Value v = pop();
                host().trace(v.is_undefined() ? std::string("undefined") : to_string(v));
                break;
            }
            case ActionCode::StartDrag: {
                Object* clip = clip_from_value(pop());
                bool lock = to_boolean(pop());
                bool constrain = to_boolean(pop());
                Rect rect;
                // The four numbers are on the stack only when the constrain flag is true, and they
                // come off in the order bottom, right, top, left. They are popped before the clip
                // is looked at, so the stack stays balanced when there is no clip to drag.
                if (constrain) {
                    rect.y_max = to_number(pop());
                    rect.x_max = to_number(pop());
                    rect.y_min = to_number(pop());
                    rect.x_min = to_number(pop());
                }
                if (DisplayNode* n = clip ? node_of(Value::object(clip)) : nullptr)
                    n->start_drag(lock, constrain ? &rect : nullptr);
                break;
            }
            case ActionCode::EndDrag:
                if (auto* n = target_node()) n->stop_drag();
                break;
            case ActionCode::Throw:
                // Records the exception and nothing more. The check after the switch sees the flag
                // and starts the search for a block that takes it.
                m_throwing = true;
                m_exception = pop();
                break;
            case ActionCode::CastOp: {
                Value obj = pop();
                Value ctor = pop();
                // The object is on top and the constructor below it, the reverse of InstanceOf.
                // The result is the object itself or null, not a boolean.
                push(ctor.is_object() && instance_of(obj, ctor.o) ? obj : Value::null());
                break;
            }
            case ActionCode::ImplementsOp: {
                Value ctor = pop();
                // The interfaces lie below the count and are added to the constructor's own list,
                // after those already there. Values that are not objects, padding included, are
                // passed over, and nothing is pushed.
                pop_args(to_number(pop()));
                if (ctor.is_object())
                    for (auto& a : args)
                        if (a.is_object()) ctor.o->interfaces.push_back(a.o);
                break;
            }
            case ActionCode::FSCommand2: {
                pop_args(to_number(pop()));
                push(Value::number(-1));
                break;
            }
            case ActionCode::RandomNumber: {
                double max = to_number(pop());
                int m = clamp_to_int(max);
                // A limit of 0 or less gives 0 without drawing a number. With a limit of 6, a draw
                // of 0.5 gives 3.
                push(Value::number(m <= 0 ? 0 : std::floor(random() * m)));
                break;
            }
            case ActionCode::CharToAscii:
            case ActionCode::MBCharToAscii: {
                std::string s = to_string(pop());
                if (s.empty()) {
                    push(Value::number(0));
                } else if (r.action() == ActionCode::CharToAscii && ver < 6) {
                    push(Value::number(static_cast<unsigned char>(s[0])));
                } else {
                    push(Value::number(static_cast<double>(utf8_decode(s)[0])));
                }
                break;
            }
            case ActionCode::AsciiToChar:
            case ActionCode::MBAsciiToChar: {
                double c = to_number(pop());
                std::string s;
                // The code is cut to 16 bits, or to 8 for AsciiToChar before version 6. The number
                // 321 gives U+0141 in the first case and 321 & 255 = 65, "A", in the second. A
                // code that ends up as 0 gives empty text.
                auto cp = static_cast<char32_t>(
                    to_uint32(c) & (r.action() == ActionCode::AsciiToChar && ver < 6 ? 0xFF : 0xFFFF));
                if (cp) utf8_append(s, cp);
                push(str(s));
                break;
            }
            case ActionCode::GetTime:
                push(Value::number(std::floor(clock_ms())));
                break;
            case ActionCode::Delete: {
                std::string name = to_string(pop());
                Value obj = pop();
                push(Value::boolean(remove(obj, name)));
                break;
            }
            case ActionCode::Delete2: {
                std::string name = to_string(pop());
                push(Value::boolean(delete_variable(f, name)));
                break;
            }
            case ActionCode::DefineLocal: {
                Value v = pop();
                std::string name = to_string(pop());
                define_local(f, name, v);
                break;
            }
            case ActionCode::DefineLocal2: {
                std::string name = to_string(pop());
                declare_local(f, name);
                break;
            }
            case ActionCode::CallFunction: {
                // The name's cell stays alive while the function is looked
                // up (only getters run, with collection held off).
                Value nv = pop();
                // Owns the text when the name is not a string. `name` below is just a view, so
                // this buffer has to live as long as it does.
                std::string name_buf;
                std::string_view name = nv.is_string() ? std::string_view(nv.s->text)
                                                       : std::string_view(name_buf = to_string(nv));
                pop_args(to_number(pop()), false);
                Value fn;
                Value self;
                Object* home = nullptr;
                if (ieq(name, "super")) {
                    Value sup = get_variable(f, "super");
                    // super(...) runs the constructor recorded on the home prototype, with the
                    // current `this`. The callee's home becomes that constructor's own prototype,
                    // one level up. With C extending B and B extending A, C's super() runs B with
                    // home B.prototype, where __constructor__ is A. If the home stayed at
                    // C.prototype, B's own super() would find B again and not stop. An object
                    // without a home gives undefined.
                    if (is_super(sup)) {
                        Property* h = sup.o->find("__super_home__");
                        Object* hm = h ? h->value.object_or_null() : nullptr;
                        fn = hm ? get(Value::object(hm), "__constructor__") : Value();
                        self = sup.o->primitive;
                        home = fn.is_object() ? get(fn, "prototype").object_or_null() : nullptr;
                    }
                } else {
                    NameHint hint(m_name_hint, nv);
                    bool found = false;
                    // The holder is needed as well as the function, because it becomes `this`. A
                    // function found on the global object, or not found on the chain at all, is
                    // called with an undefined `this`.
                    Object* holder = find_variable_holder(f, name, found);
                    // Found on the chain: that is where get_variable would
                    // read it too, so one lookup serves both.
                    if (found && name.find_first_of(":./") == std::string_view::npos && !ieq(name, "this"))
                        fn = get(Value::object(holder), name);
                    else
                        fn = get_variable(f, name);
                    // Found among a function's locals, the function gets
                    // that locals object as `this`.
                    if (found && holder != global)
                        self = Value::object(holder);
                    else if (found && holder == global)
                        self = Value();
                }
                // SWF 5 code calling a function by name makes it act on
                // the caller's clip, not the one that defined it.
                push(do_call(fn, self, home, ver <= 5 ? current_target() : nullptr));
                break;
            }
            case ActionCode::Return: {
                f.result = pop();
                // A finally block still runs first; the value comes back
                // when it ends, unless it returns one of its own.
                Block* fin = nullptr;
                // Looks from the innermost block outwards for a Try with finally code (flag 2)
                // that is not running that code already. A return inside a finally part therefore
                // passes its own block by and replaces the value held before.
                for (auto it = f.blocks.rbegin(); it != f.blocks.rend(); ++it)
                    if (it->kind == Block::Kind::Try && it->phase != Block::Phase::Finally
                        && (it->flags & 2)) {
                        fin = &*it;
                        break;
                    }
                if (fin) {
                    while (&f.blocks.back() != fin) {
                        // The blocks inside the chosen one are over. A With among them gives back
                        // its scope, so the finally code runs with the scope chain it was written
                        // under.
                        if (f.blocks.back().kind == Block::Kind::With) f.scope = f.blocks.back().saved_scope;
                        f.blocks.pop_back();
                    }
                    // catch_end is where the finally code starts. `continue` keeps the pc set here
                    // from being overwritten by `next`, and the return goes on when pc reaches
                    // finally_end.
                    fin->phase = Block::Phase::Finally;
                    fin->pending_return = true;
                    f.pc = fin->catch_end;
                    continue;
                }
                status = Status::Return;
                goto done;
            }
            case ActionCode::Modulo: {
                Value av = pop(), bv = pop();
                double a = to_number(av), b = to_number(bv); // the top operand first
                // Whole numbers below 2^53 are held exactly by a double, so the cast loses
                // nothing: 7 % 3 gives 1. A divisor of 0 fails a >= 1 and goes to fmod, which
                // gives NaN. fmod also takes negative operands and keeps the sign of the left one,
                // so -7 % 3 is -1. A left operand of -0 passes the test, and its sign is put back
                // by hand.
                if (b >= 0 && a >= 1 && b < 9007199254740992.0 && a < 9007199254740992.0 && b == std::floor(b)
                    && a == std::floor(a)) {
                    // Whole non-negative operands: the integer remainder is exact.
                    auto q = static_cast<uint64_t>(b), d = static_cast<uint64_t>(a);
                    push(Value::number(std::signbit(b) ? -0.0 : static_cast<double>(q % d)));
                } else {
                    number_result(std::fmod(b, a));
                }
                break;
            }
            case ActionCode::NewObject: {
                std::string name = to_string(pop());
                pop_args(to_number(pop()), false);
                // The arguments are off the stack before the name is looked up, so a name that
                // finds no function leaves just one undefined behind and no stray arguments.
                push(do_construct(get_variable(f, name)));
                break;
            }
            case ActionCode::InitArray: {
                double n = to_number(pop());
                // A count past what a 32-bit length holds makes no array,
                // and the values stay where they are.
                if (n >= 2147483648.0) {
                    push(Value());
                    break;
                }
                // Padded, since the count decides the array's length: a count of 3 with one value
                // on the stack makes that value element 0, followed by two undefined. A NaN count
                // gives an empty array.
                pop_args(n);
                ArrayObject* a = new_array();
                a->items = args;
                a->renumber();
                push(Value::object(a));
                break;
            }
            case ActionCode::InitObject: {
                double n = to_number(pop());
                // The same limits as in pop_args: NaN, infinite and negative counts make an empty
                // object, and large ones stop at 65535. The count is charged to the budget before
                // the work starts.
                int count = std::isfinite(n) && n > 0 ? static_cast<int>(std::min(n, 65535.0)) : 0;
                charge(static_cast<std::size_t>(count));
                Object* o = new_object();
                push(Value::object(o)); // rooted while its members are set
                // Members are gathered first and set after the loop, so the stack is already in
                // its final state when set() runs.
                std::vector<std::pair<std::string, Value>> members;
                for (int i = 0; i < count; ++i) {
                    // Past the end of the stack every member is the same
                    // ("" = undefined): one of them does.
                    if (m_stack.size() < f.stack_base + 2 && !members.empty() && members.back().first.empty()
                        && members.back().second.is_undefined())
                        break;
                    // the object sits on top; members are below it
                    Value v;
                    std::string name;
                    // The stack ends in name, value, object. The value is second from the top and
                    // the name third; the erase takes out those two and leaves the object in
                    // place. With one value left below the object, it becomes a member with an
                    // empty name.
                    if (m_stack.size() >= f.stack_base + 3) {
                        v = m_stack[m_stack.size() - 2];
                        name = to_string(m_stack[m_stack.size() - 3]);
                        m_stack.erase(m_stack.end() - 3, m_stack.end() - 1);
                    } else if (m_stack.size() >= f.stack_base + 2) {
                        v = m_stack[m_stack.size() - 2];
                        m_stack.erase(m_stack.end() - 2);
                    }
                    members.emplace_back(std::move(name), v);
                }
                // Runs from the pair nearest the top down to the deepest. When a name occurs
                // twice, the pair that was pushed first is set last, and its value stays.
                for (auto it = members.begin(); it != members.end(); ++it)
                    set(Value::object(o), it->first, it->second);
                break;
            }
            case ActionCode::TypeOf:
                push(str(type_of(pop())));
                break;
            case ActionCode::TargetPath: {
                Value v = pop();
                if (v.is_object() && v.o->kind() == ObjectKind::Clip)
                    push(str(target_path(v.o)));
                else
                    push(Value());
                break;
            }
            case ActionCode::Enumerate:
            case ActionCode::Enumerate2: {
                Value v = pop();
                if (r.action() == ActionCode::Enumerate) v = get_variable(f, to_string(v));
                // Goes below the names, so code that pops them one by one meets null after the
                // last and knows it is done. A value that is not an object gives the null alone.
                // Enumerate takes a variable's name, Enumerate2 the object itself.
                push(Value::null());
                Object* o = v.is_object() ? v.o : nullptr;
                if (o) {
                    std::vector<std::string> names = enumerate(o);
                    for (auto& n : names)
                        push(str(n));
                }
                break;
            }
            case ActionCode::Add2: {
                if (numbers_on_top()) {
                    double a = m_stack.back().n;
                    m_stack.pop_back();
                    double b = m_stack.back().n;
                    m_stack.pop_back();
                    number_result(b + a);
                    break;
                }
                // Objects are asked valueOf first (none: undefined). When
                // either side is then a string, an object valueOf left as an
                // object is joined as its toString (a clip as its path),
                // otherwise it adds as a number (NaN).
                Value av = pop(), bv = pop();
                // Primitives pass through unchanged. A clip without valueOf stays a clip, so that
                // it can be joined as its path further down, while other objects without one
                // become undefined.
                auto value_of = [&](Value v) {
                    if (!v.is_object()) return v;
                    // Dates join as their text from SWF 6; SWF 5 asks valueOf.
                    if (v.o->kind() == ObjectKind::Date && ver >= 6) return to_primitive(v);
                    Value fn = get_conversion_method(v, "valueOf");
                    if (!is_function(fn)) return v.o->kind() == ObjectKind::Clip ? v : Value();
                    return call(fn, v, {});
                };
                // The right operand is asked first, then the left.
                Value a = value_of(av);
                Value b = value_of(bv);
                auto is_clip = [](Value v) { return v.is_object() && v.o->kind() == ObjectKind::Clip; };
                if ((a.is_string() || b.is_string()) && (a.is_object() || b.is_object())) {
                    // An operand still an object after valueOf is converted from the original
                    // value, a clip from the result. The lower operand comes first: "n=" plus an
                    // object whose valueOf gives itself and whose toString gives "x" makes "n=x".
                    std::string joined = b.is_object() && !is_clip(b) ? to_string(bv) : to_string(b);
                    joined += a.is_object() && !is_clip(a) ? to_string(av) : to_string(a);
                    push(str(std::move(joined)));
                    break;
                }
                if (a.is_object() || b.is_object()) {
                    double x = is_clip(b) ? NAN : b.is_object() ? to_number(bv) : to_number(b);
                    double y = is_clip(a) ? NAN : a.is_object() ? to_number(av) : to_number(a);
                    number_result(x + y);
                    break;
                }
                // The length is tested before the strings are joined, so the memory for an
                // oversized result is not requested. The abort flag is seen right after the switch
                // and ends the frame.
                if (a.is_string() && b.is_string()
                    && a.s->text.size() + b.s->text.size() > limits::kMaxScriptStringBytes) {
                    m_abort = true; // a string doubling itself without end
                    push(Value());
                } else if (a.is_string() && b.is_string()) {
                    std::string joined;
                    joined.reserve(a.s->text.size() + b.s->text.size());
                    joined += b.s->text;
                    joined += a.s->text;
                    push(Value::string(m_heap.string(std::move(joined))));
                } else if (a.is_string() || b.is_string())
                    push(str(to_string(b) + to_string(a)));
                else
                    number_result(to_number(b) + to_number(a));
                break;
            }
            case ActionCode::Less2: {
                Value a = pop(), b = pop();
                // Gives what abstract_less would give for two numbers, without the calls. b is the
                // lower, left operand: 2 below 5 gives true, and a NaN on either side gives
                // undefined.
                if (a.type == Type::Number && b.type == Type::Number) {
                    push(std::isnan(a.n) || std::isnan(b.n) ? Value() : Value::boolean(b.n < a.n));
                    break;
                }
                push(abstract_less(*this, b, a));
                break;
            }
            case ActionCode::Greater: {
                // undefined when either side is NaN, like Less2
                Value a = pop(), b = pop();
                // "Lower greater than top" is asked as "top less than lower". The top operand
                // therefore converts first here, while Less2 passes the lower one first.
                push(abstract_less(*this, a, b));
                break;
            }
            case ActionCode::Equals2: {
                Value a = pop(), b = pop();
                push(Value::boolean(abstract_equals(*this, b, a, ver)));
                break;
            }
            case ActionCode::StrictEquals: {
                Value a = pop(), b = pop();
                push(Value::boolean(strict_equals(*this, b, a)));
                break;
            }
            case ActionCode::ToNumber:
                push(Value::number(to_number(pop())));
                break;
            case ActionCode::ToString:
                push(str(to_string(pop())));
                break;
            case ActionCode::PushDuplicate: {
                // On an empty stack this pushes undefined and does not copy the value of the
                // caller that lies below the base.
                Value v = m_stack.size() > f.stack_base ? m_stack.back() : Value();
                push(v);
                break;
            }
            case ActionCode::StackSwap: {
                // Missing values read as undefined, so two values are on the stack afterwards even
                // when there were fewer before.
                Value a = pop(), b = pop();
                push(a);
                push(b);
                break;
            }
            case ActionCode::GetMember: {
                Value name = pop();
                Value obj = pop();
                // A negative or NaN index fails the comparisons and 1.5 fails the floor test.
                // Those, and indexes past the last item, go through get() under their text form.
                if (name.is_number() && obj.is_object() && obj.o->kind() == ObjectKind::Array && name.n >= 0
                    && name.n < static_cast<double>(static_cast<ArrayObject*>(obj.o)->items.size())
                    && name.n == std::floor(name.n) && obj.o->property_count() <= 1) {
                    // a[i]: no detour through the index's string form (unless
                    // the array has properties of its own that may be getters).
                    push(static_cast<ArrayObject*>(obj.o)->items[static_cast<std::size_t>(name.n)]);
                } else if (name.is_string() && ieq(name.s->text, "__proto__") && is_super(obj)) {
                    // super stands for the prototype above the method's
                    // home: its __proto__ is that prototype's own.
                    Object* above = obj.o->proto();
                    push(above ? get(Value::object(above), "__proto__") : Value());
                } else if (name.is_string()) {
                    NameHint hint(m_name_hint, name);
                    push(get(obj, name.s->text));
                } else
                    push(get(obj, to_string(name)));
                break;
            }
            case ActionCode::SetMember: {
                Value v = pop();
                Value name = pop();
                Value obj = pop();
                if (name.is_string()) {
                    NameHint hint(m_name_hint, name);
                    set(obj, name.s->text, v);
                } else
                    set(obj, to_string(name), v);
                break;
            }
            case ActionCode::Increment:
                number_result(to_number(pop()) + 1);
                break;
            case ActionCode::Decrement:
                number_result(to_number(pop()) - 1);
                break;
            case ActionCode::CallMethod:
            case ActionCode::NewMethod: {
                // The stack holds the name on top, then the object, the count and the arguments.
                // There are three cases: no name calls the object itself, a name on `super`
                // searches above the home prototype, and any other name is an ordinary member
                // read. Both actions share the search, and NewMethod then constructs with what was
                // found.
                Value namev = pop();
                Value obj = pop();
                pop_args(to_number(pop()), false);
                // An undefined name counts as no name at all and is not looked up as the text
                // "undefined".
                std::string name = namev.is_undefined() ? std::string() : to_string(namev);
                bool construct_it = r.action() == ActionCode::NewMethod;
                Value fn;
                Object* home = nullptr;
                Value self = obj;
                if (name.empty()) {
                    fn = obj;
                    self = Value();
                    if (is_super(obj)) {
                        Property* h = obj.o->find("__super_home__");
                        Object* hm = h ? h->value.object_or_null() : nullptr;
                        fn = hm ? get(Value::object(hm), "__constructor__") : Value();
                        self = obj.o->primitive;
                        home = fn.is_object() ? get(fn, "prototype").object_or_null() : nullptr;
                    }
                } else if (is_super(obj)) {
                    // The search starts at the prototype above the method's home, not at the
                    // object, or an overriding method that calls super.draw() would find itself
                    // again. A getter found there is called with the real `this`, not with the
                    // object that stands for super.
                    Object* start = obj.o->proto();
                    Object* holder = nullptr;
                    std::string k = key(name);
                    if (Property* p = start ? lookup(start, k, &holder) : nullptr)
                        fn = p->getter ? call(Value::object(p->getter), obj.o->primitive, {}) : p->value;
                    self = obj.o->primitive;
                    // The callee's home is the prototype where the method was found, which may be
                    // several levels up. A super call inside it then goes on from there and does
                    // not repeat the levels in between.
                    home = holder;
                } else {
                    // A plain method call: super inside it starts above
                    // this.__proto__, wherever on the chain the method was
                    // found (the callee's default).
                    fn = get(obj, name);
                }
                // self and home are used for a call alone; do_construct takes the new object as
                // `this` and the constructor's prototype as home.
                if (construct_it)
                    push(do_construct(fn));
                else
                    push(do_call(fn, self, home));
                break;
            }
            case ActionCode::InstanceOf: {
                Value ctor = pop();
                Value obj = pop();
                push(Value::boolean(ctor.is_object() && instance_of(obj, ctor.o)));
                break;
            }
            case ActionCode::BitAnd: {
                Value av = pop(), bv = pop();
                int32_t b = to_int(bv), a = to_int(av);
                push(Value::number(b & a));
                break;
            }
            case ActionCode::BitOr: {
                Value av = pop(), bv = pop();
                int32_t b = to_int(bv), a = to_int(av);
                push(Value::number(b | a));
                break;
            }
            case ActionCode::BitXor: {
                Value av = pop(), bv = pop();
                int32_t b = to_int(bv), a = to_int(av);
                push(Value::number(b ^ a));
                break;
            }
            case ActionCode::BitLShift: {
                Value av = pop(), bv = pop();
                int32_t b = to_int(bv), a = to_int(av);
                // The shift count uses its low five bits, so 33 shifts by 1. The shift is done
                // unsigned, where bits may run out at the top, and is then read as signed: 1 << 31
                // gives -2147483648.
                push(Value::number(static_cast<int32_t>(static_cast<uint32_t>(b) << (a & 31))));
                break;
            }
            case ActionCode::BitRShift: {
                Value av = pop(), bv = pop();
                int32_t b = to_int(bv), a = to_int(av);
                // Shifting the signed value keeps the sign: -8 >> 1 is -4.
                push(Value::number(b >> (a & 31)));
                break;
            }
            case ActionCode::BitURShift: {
                Value av = pop(), bv = pop();
                int32_t b = to_int(bv), a = to_int(av);
                // Unsigned, so zeros come in from the left. For -1 >>> 0 the bits are 4294967295,
                // which is pushed as -1 up to version 8 and as 4294967295 after it.
                uint32_t u = static_cast<uint32_t>(b) >> (a & 31);
                // Up to SWF 8 the result is read back as a signed integer.
                push(Value::number(
                    ver <= 8 ? static_cast<double>(static_cast<int32_t>(u)) : static_cast<double>(u)));
                break;
            }
            case ActionCode::Extends: {
                // Gives the subclass a new prototype object whose parent is the superclass's
                // prototype. The __constructor__ set on it is what super(...) reads later. The old
                // prototype is replaced, so members put on it before this action are not carried
                // over.
                Value super_ctor = pop();
                Value sub_ctor = pop();
                if (super_ctor.is_object() && sub_ctor.is_object()) {
                    Object* proto = m_heap.make<Object>(get(super_ctor, "prototype").object_or_null());
                    define(proto, "__constructor__", super_ctor, kDontEnum);
                    set(sub_ctor, "prototype", Value::object(proto));
                }
                break;
            }
            case ActionCode::GotoFrame:
                // The action counts frames from 0 and goto_frame from 1, so frame 0 goes in as 1.
                // The false means that the timeline does not play on from there; GotoFrame2 passes
                // its play flag in the same place.
                if (auto* n = target_node()) n->goto_frame(static_cast<int>(r.frame) + 1, false);
                break;
            case ActionCode::GetURL: {
                std::string url = raw_string(r.str1, ver), target = raw_string(r.str2, ver);
                // "fscommand:" is ten characters long, in either case, and what follows is the
                // command, with the target text as its argument. It is tested before the target,
                // so a command is not mistaken for something to load. "quit" is noted in m_quit
                // and still passed to the host. Of the rest, level targets are loaded here and
                // other addresses go to the host.
                if (url.size() >= 10 && ieq(std::string_view(url).substr(0, 10), "fscommand:")) {
                    std::string cmd = url.substr(10);
                    if (ieq(cmd, "quit")) m_quit = true;
                    host().fscommand(cmd, target);
                } else if (is_level_target(target)) {
                    load_from_url(*this, url, target, current_target(), 0);
                } else {
                    host().get_url(url, target, 0, 0);
                }
                break;
            }
            case ActionCode::StoreRegister:
                // Copies the top value and leaves it on the stack. An index past this frame's
                // registers may land in a caller's frame, and one that fits no frame is ignored.
                if (Value* slot = f.reg(r.reg))
                    *slot = m_stack.size() > f.stack_base ? m_stack.back() : Value();
                break;
            case ActionCode::ConstantPool: {
                // A new cell on each run, not a change to the old one, because functions defined
                // earlier keep a pointer to the pool that was current then.
                PoolCell* pool = m_heap.make<PoolCell>();
                pool->values = ca->pool;
                f.pool = pool;
                break;
            }
            case ActionCode::WaitForFrame:
            case ActionCode::WaitForFrame2: {
                // The frame as a 0-based index.
                int64_t index = r.frame;
                bool no_frame = false;
                if (r.action() == ActionCode::WaitForFrame2) {
                    // A number that names no frame (not whole, NaN) has
                    // nothing to wait for; whole ones wrap to 32 bits.
                    double d = to_number(pop());
                    no_frame = !std::isfinite(d) || d != std::floor(d);
                    // The number on the stack counts from 1, so 5 becomes index 4. The subtraction
                    // is done unsigned so that the lowest value wraps and does not overflow; 0
                    // becomes -1.
                    index = no_frame ? 0 : static_cast<int32_t>(static_cast<uint32_t>(to_int32(d)) - 1u);
                }
                // A movie that has loaded all its frames has every frame up
                // to the timeline's limit, even past its end.
                DisplayNode* n = target_node();
                // With 10 of 20 frames loaded, index 9 is there and index 10 is not. Without a
                // display node, or with a number that names no frame, the answer is "loaded", so
                // the code after the action runs.
                bool loaded = !n || no_frame || index < n->frames_loaded()
                    || (n->frames_loaded() >= n->total_frames() && index < limits::kMaxTimelineFrames);
                if (!loaded) {
                    // Skip the next `skip` actions.
                    uint32_t pc = next;
                    // The count is in actions, not bytes, and their lengths differ, so each one
                    // has to be decoded to find where the next begins. The skipping stops early at
                    // bytes that do not decode.
                    ActionRecord skip_rec;
                    for (uint32_t i = 0; i < r.skip && format::decode_action(code, code_size, pc, skip_rec);
                         ++i)
                        pc = skip_rec.end();
                    next = pc;
                }
                break;
            }
            case ActionCode::SetTarget: {
                std::string path = raw_string(r.str1, ver);
                // The path is made into a script string so that it takes the same way as the value
                // SetTarget2 pops.
                set_tell_target(f, str(path));
                break;
            }
            case ActionCode::GoToLabel:
                if (auto* n = target_node()) n->goto_label(raw_string(r.str1, ver), false);
                break;
            case ActionCode::DefineFunction:
            case ActionCode::DefineFunction2: {
                // SWF 5 functions are not objects of a class: no __proto__.
                auto* fn = m_heap.make<FunctionObject>(ver >= 6 ? function_proto : nullptr);
                auto fc = std::make_unique<FunctionCode>();
                // The body is not copied. The function shares the buffer, which keeps it alive,
                // and remembers where its part starts and how long it is.
                fc->bytes = f.bytes;
                fc->start = next;
                fc->size = r.size;
                fc->version = std::max<uint8_t>(ver, 5); // function bodies follow SWF 5 rules
                fc->is_function2 = r.action() == ActionCode::DefineFunction2;
                fc->register_count = r.reg;
                fc->flags = r.function_flags;
                for (auto& p : r.params)
                    fc->params.emplace_back(p.reg, raw_string(p.name, ver));
                fn->code = std::move(fc);
                fn->name = raw_string(r.str1, ver);
                // The pool that is current now goes with the function, so its constants keep their
                // meaning when other code sets another pool later.
                fn->pool = f.pool;
                // Timeline code gives the function the clip it is acting on now. Inside a function
                // the frame's original target is used, so a tell-target that is open for the
                // moment does not stick to the new function.
                fn->target = f.top_level ? current_target() : f.original_target;
                // Scope: the current chain, plus the timeline and _global for timeline code.
                Scope* sc = f.scope;
                if (ver <= 5) {
                    // SWF 5 functions close over nothing: not the locals of
                    // an enclosing function, not an open with() object.
                    sc = m_heap.make<Scope>(global, nullptr);
                    // The target clip goes innermost, so names are looked up there before _global.
                    // Without a target, _global is the whole chain.
                    if (fn->target) sc = m_heap.make<Scope>(fn->target, sc);
                } else if (f.top_level) {
                    Scope* base = m_heap.make<Scope>(global, nullptr);
                    base = m_heap.make<Scope>(current_target(), base);
                    // Rebuild with-scopes on top of the timeline.
                    std::vector<Object*> withs;
                    for (Scope* s = f.scope; s; s = s->parent)
                        withs.push_back(s->object);
                    for (auto it = withs.rbegin(); it != withs.rend(); ++it)
                        base = m_heap.make<Scope>(*it, base);
                    sc = base;
                }
                fn->scope = sc;
                Value fv = Value::object(fn);
                push(fv); // rooted while the prototype is made
                if (function_ctor && ver >= 6)
                    define(fn, "constructor", Value::object(function_ctor), kDontEnum | kDontDelete);
                // The function's prototype points back to it through `constructor`. Objects made
                // with `new` get this prototype as their parent.
                Object* proto = new_object();
                define(proto, "constructor", fv, kDontEnum);
                define(fn, "prototype", Value::object(proto), kDontEnum | kDontDelete);
                pop();
                // A function with a name becomes a local variable and leaves nothing on the stack.
                // One without a name stays there as a value for the next action to use.
                if (!fn->name.empty())
                    define_local(f, fn->name, fv);
                else
                    push(fv);
                // Steps over the body, which belongs to the new function and runs when that is
                // called, not here.
                next = next + r.size;
                break;
            }
            case ActionCode::Try: {
                Block b;
                b.kind = Block::Kind::Try;
                // Flag 1 says there is a catch part, 2 a finally part, and 4 that the exception
                // goes into a register and not into a named local.
                b.flags = static_cast<uint8_t>(r.function_flags);
                // A block whose flag is clear has no bytes, whatever its size says.
                b.start = next;
                // The parts lie one after another. With a start of 100 and sizes 20, 15 and 10,
                // flags 3 give the ends 120, 135 and 145; with flags 1 the last two are both 135.
                b.try_end = next + r.size;
                b.catch_end = b.try_end + ((b.flags & 1) ? r.catch_size : 0);
                b.finally_end = b.catch_end + ((b.flags & 2) ? r.finally_size : 0);
                b.reg = r.reg;
                b.catch_name = raw_string(r.str1, ver);
                f.blocks.push_back(std::move(b));
                break;
            }
            case ActionCode::With: {
                Value v = pop();
                Object* o = to_object(v);
                Block b;
                b.kind = Block::Kind::With;
                b.start = next;
                b.try_end = next + r.size;
                b.saved_scope = f.scope;
                // Blocks of both kinds count towards the limit of 16. When the value gives no
                // object or the limit is reached, the whole body is skipped; running it without
                // its scope would make its names resolve elsewhere.
                if (o && f.blocks.size() < 16) {
                    f.scope = m_heap.make<Scope>(o, f.scope);
                    f.blocks.push_back(std::move(b));
                } else {
                    next = b.try_end;
                }
                break;
            }
            case ActionCode::Push:
                // Plain values were made when the action was decoded. Registers and constants are
                // read now, from this frame, and an index that fits no register or lies past the
                // pool gives undefined, as does a constant with no pool set. The last slot ends up
                // on top.
                for (const PushSlot& ps : ca->push) {
                    switch (ps.kind) {
                    case PushSlot::Kind::Value:
                        push(ps.value);
                        break;
                    case PushSlot::Kind::Register: {
                        Value* slot = f.reg(ps.index);
                        push(slot ? *slot : Value());
                        break;
                    }
                    case PushSlot::Kind::Constant:
                        push(f.pool && ps.index < f.pool->values.size() ? f.pool->values[ps.index] : Value());
                        break;
                    }
                }
                break;
            case ActionCode::Jump:
                // The offset counts from the end of this action: 50 with a branch of -20 goes to
                // 30. The sum is made in 64 signed bits so that a negative branch works on the
                // unsigned position. A result outside the frame ends it at the top of the loop.
                next = static_cast<uint32_t>(static_cast<int64_t>(next) + r.branch);
                // A jump back marks a turn of a loop, so a long loop gets its garbage collected as
                // it goes. This action holds no popped value in a C++ local at this point.
                if (r.branch < 0) maybe_collect();
                break;
            case ActionCode::If:
                if (to_boolean(pop())) next = static_cast<uint32_t>(static_cast<int64_t>(next) + r.branch);
                break;
            case ActionCode::GetURL2: {
                // The target is on top and the address below it. The order of the tests follows
                // GetURL, but here either of the flags in 0xC0 also sends the request to
                // load_from_url, whatever the target is.
                std::string target = to_string(pop());
                std::string url = to_string(pop());
                if (url.size() >= 10 && ieq(std::string_view(url).substr(0, 10), "fscommand:")) {
                    std::string cmd = url.substr(10);
                    if (ieq(cmd, "quit")) m_quit = true;
                    host().fscommand(cmd, target);
                } else if ((r.flags & 0xC0) || is_level_target(target)) {
                    load_from_url(*this, url, target, current_target(), r.flags);
                } else {
                    host().get_url(url, target, r.flags & 3, r.flags & 0xC0);
                }
                break;
            }
            case ActionCode::Call: {
                pop();
                break;
            }
            case ActionCode::GotoFrame2: {
                Value fv = pop();
                // The low flag bit says whether the timeline plays on from the frame. The stack
                // value is popped first, so it is gone even when there is no timeline to move.
                bool play = r.flags & 1;
                DisplayNode* n = target_node();
                if (fv.is_number()) {
                    // A whole number is a frame (wrapped to 32 bits); any
                    // other number is looked up as a label by its text.
                    double d = fv.n;
                    // The number counts from 1 already, so just the action's own offset is added:
                    // 5 with an offset of 10 goes to frame 15. 5.5 is looked up as the label
                    // "5.5".
                    if (n && std::isfinite(d) && d == std::floor(d))
                        n->goto_frame(clamp_to_int(static_cast<double>(to_int32(d)) + r.frame), play);
                    else if (n)
                        n->goto_label(number_to_string(d), play);
                    break;
                }
                // Anything else goes by its text: "path:frame", a number, or
                // a label (undefined and false name the labels "undefined"
                // and "false").
                std::string s = to_string(fv);
                // Splits at the last colon, since the path itself may contain some. "/menu:open"
                // goes to "open" on the clip at "/menu". A path that leads nowhere leaves no node,
                // and then nothing moves.
                auto colon = s.rfind(':');
                if (colon != std::string::npos) {
                    Object* o = resolve_target(s.substr(0, colon), current_target());
                    n = o ? node_of(Value::object(o)) : nullptr;
                    s = s.substr(colon + 1);
                }
                // SWF 4 would read any text as a number; labels still count here.
                double d = string_to_number(s, std::max<int>(ver, 5));
                if (n) {
                    // Text that reads as a number is a frame, with the offset added. For a label
                    // the frame is looked up here just when there is an offset to add; a result of
                    // 0 or less falls through to goto_label with the text.
                    if (!std::isnan(d))
                        n->goto_frame(clamp_to_int(d + r.frame), play);
                    else if (int lf = r.frame ? n->label_frame(s) : 0; lf > 0)
                        // A label in a later scene: the scene's offset is
                        // added to the label's frame.
                        n->goto_frame(clamp_to_int(double(lf) + r.frame), play);
                    else
                        n->goto_label(s, play);
                }
                break;
            }
            default:
                break; // unknown actions are skipped by their length
            }
            // Set even when the action threw. The throw path below replaces it if a block of this
            // frame takes the exception.
            f.pc = next;
        }
        // Tested before the throw, so a script's catch and finally parts do not get to run once it
        // has been stopped.
        if (m_abort) {
            status = Status::Abort;
            break;
        }
        // The flag may come from the Throw action or from code this action called, such as a
        // function, a getter or a valueOf; they are treated alike.
        if (!m_throwing) continue;
    handle_throw:
        // Find a try block of this frame that takes the exception.
        {
            bool handled = false;
            // Goes from the innermost block outwards. A With gives back its scope and is dropped.
            // A Try takes the exception in its catch part if it was in the try part, or else in
            // its finally part if that is not running yet; failing both, it is dropped too.
            while (!f.blocks.empty()) {
                Block& b = f.blocks.back();
                if (b.kind == Block::Kind::With) {
                    f.scope = b.saved_scope;
                    f.blocks.pop_back();
                    continue;
                }
                // The block stays on the list when its catch part takes over, so an exception
                // thrown in the catch code can still find the finally part of the same block.
                if (b.phase == Block::Phase::Try && (b.flags & 1)) {
                    b.phase = Block::Phase::Catch;
                    Value ex = m_exception;
                    // Cleared before the catch code starts, or the check after its first action
                    // would take the old exception for a new one. The value is kept in `ex` for
                    // the register or local.
                    m_throwing = false;
                    m_exception = Value();
                    if (b.flags & 4) {
                        if (Value* slot = f.reg(b.reg)) *slot = ex;
                    } else {
                        define_local(f, b.catch_name, ex);
                    }
                    // The catch part starts where the try part ends.
                    f.pc = b.try_end;
                    handled = true;
                    break;
                }
                if ((b.phase == Block::Phase::Try || b.phase == Block::Phase::Catch) && (b.flags & 2)) {
                    b.phase = Block::Phase::Finally;
                    // The exception waits in the block while the finally code runs as ordinary
                    // code, and is thrown again at finally_end. The block's copy is also what
                    // Frame::trace marks, since m_exception is emptied here.
                    b.pending_throw = true;
                    b.pending = m_exception;
                    m_throwing = false;
                    m_exception = Value();
                    f.pc = b.catch_end;
                    handled = true;
                    break;
                }
                // Reached, for example, by a throw from inside the finally code: this block has
                // nothing left to offer, and the one around it is tried next.
                f.blocks.pop_back();
            }
            if (!handled) {
                // No block is left. m_throwing and m_exception stay as they are, so the caller can
                // go on with the throw.
                status = Status::Throw;
                break;
            }
        }
    }
done:
    // A return or an abort can leave blocks open. Closing them from the inside out ends with the
    // scope that was current before the outermost With.
    while (!f.blocks.empty()) {
        if (f.blocks.back().kind == Block::Kind::With) f.scope = f.blocks.back().saved_scope;
        f.blocks.pop_back();
    }
    return status;
}

} // namespace engine::avm1
