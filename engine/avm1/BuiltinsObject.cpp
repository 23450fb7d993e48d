// Object, Function, Boolean, Error, AsBroadcaster and ASSetPropFlags.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/BuiltinsGeom.h"
#include "engine/avm1/Vm.h"

#include <algorithm>

namespace engine::avm1 {

namespace {

Object* self_object(Value self)
{
    return self.object_or_null();
}

Value object_ctor(Vm& vm, Value self, CallArgs a)
{
    if (a.size() > 0 && !a[0].is_nullish()) return Value::object(vm.to_object(a[0]));
    if (self.is_object() && self.o->kind() == ObjectKind::Plain) return self;
    return Value::object(vm.new_object());
}

Value object_to_string(Vm& vm, Value self, CallArgs)
{
    Object* o = self_object(self);
    if (o && o->kind() == ObjectKind::Function) return vm.str("[type Function]");
    return vm.str("[object Object]");
}

Value object_value_of(Vm&, Value self, CallArgs)
{
    return self;
}

Value has_own_property(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    if (!o || a.size() < 1) return Value::boolean(false);
    std::string name = vm.to_string(a[0]);
    if (o->kind() == ObjectKind::Array) {
        // A deleted element, or one never written, is a hole.
        auto* arr = static_cast<ArrayObject*>(o);
        long i = array_index(name);
        if (i >= 0 && static_cast<std::size_t>(i) < arr->items.size())
            return Value::boolean(static_cast<std::size_t>(i) < arr->item_seq.size() && arr->item_seq[static_cast<std::size_t>(i)] != 0);
    }
    Property* p = o->find(vm.key(name));
    return Value::boolean(p && !hidden_in_version(p->flags, vm.version()));
}

Value is_property_enumerable(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    if (!o) return Value::boolean(false);
    Property* p = o->find(vm.key(vm.to_string(a[0])));
    return Value::boolean(p && !(p->flags & kDontEnum));
}

Value is_prototype_of(Vm& vm, Value self, CallArgs a)
{
    // A primitive is asked about as its boxed object.
    Object* o = self_object(self);
    Object* v = vm.to_object(a[0]);
    if (!o || !v) return Value::boolean(false);
    int guard = 0;
    for (Object* p = v->proto(); p && guard < 256; p = p->proto(), ++guard)
        if (p == o) return Value::boolean(true);
    return Value::boolean(false);
}

Value add_property(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    if (!o || a.size() < 3) return Value::boolean(false);
    std::string name = vm.to_string(a[0]);
    if (name.empty() || !vm.is_function(a[1])) return Value::boolean(false);
    Object* setter = nullptr;
    if (vm.is_function(a[2]))
        setter = a[2].o;
    else if (!a[2].is_null())
        return Value::boolean(false);
    Property& p = o->put(name, vm.key(name), Value(), 0);
    p.getter = a[1].o;
    p.setter = setter;
    return Value::boolean(true);
}

Value watch(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    if (!o || a.size() < 2 || !vm.is_function(a[1])) return Value::boolean(false);
    o->watches[vm.key(vm.to_string(a[0]))] = Object::Watch { a[1].o, a[2] };
    return Value::boolean(true);
}

Value unwatch(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    if (!o) return Value::boolean(false);
    return Value::boolean(o->watches.erase(vm.key(vm.to_string(a[0]))) > 0);
}

Value register_class(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 2) return Value::boolean(false);
    Value reg = vm.get(Value::object(vm.global), "__registered_classes__");
    if (!reg.is_object()) {
        reg = Value::object(vm.new_object());
        vm.define(vm.global, "__registered_classes__", reg, kDontEnum);
    }
    vm.set(reg, vm.to_string(a[0]), a[1]);
    return Value::boolean(true);
}

Value function_call(Vm& vm, Value self, CallArgs a)
{
    Value this_v = a.size() > 0 ? a[0] : Value();
    if (this_v.is_nullish()) this_v = Value();
    return vm.call(self, this_v, { a.v ? a.v + (a.n > 0 ? 1 : 0) : nullptr, a.n > 0 ? a.n - 1 : 0 });
}

Value function_apply(Vm& vm, Value self, CallArgs a)
{
    Value this_v = a[0];
    std::vector<Value> list;
    if (Object* arr = a[1].object_or_null()) {
        if (arr->kind() == ObjectKind::Array) {
            list = static_cast<ArrayObject*>(arr)->items;
        } else {
            double n = vm.to_number(vm.get(a[1], "length"));
            for (int i = 0; i < n && i < 65536; ++i)
                list.push_back(vm.get(a[1], std::to_string(i)));
        }
    }
    return vm.call(self, this_v, { list.data(), static_cast<int>(list.size()) });
}

Value function_ctor(Vm& vm, Value, CallArgs)
{
    return Value::object(vm.new_object());
}

Value boolean_ctor(Vm& vm, Value self, CallArgs a)
{
    if (a.size() == 0 && !(self.is_object() && self.o->kind() == ObjectKind::Boolean)) return Value();
    bool b = a.size() > 0 && vm.to_boolean(a[0]);
    if (self.is_object() && self.o->kind() == ObjectKind::Boolean) {
        self.o->primitive = Value::boolean(b);
        return self;
    }
    return Value::boolean(b);
}

Object* make_boolean(Vm& vm, Object* proto)
{
    Object* o = vm.heap().make<Object>(proto, ObjectKind::Boolean);
    o->primitive = Value::boolean(false);
    return o;
}

Value boolean_to_string(Vm& vm, Value self, CallArgs)
{
    if (self.is_boolean()) return vm.str(self.b ? "true" : "false");
    if (self.is_object() && self.o->kind() == ObjectKind::Boolean)
        return vm.str(self.o->primitive.b ? "true" : "false");
    return Value();
}

Value boolean_value_of(Vm&, Value self, CallArgs)
{
    if (self.is_boolean()) return self;
    if (self.is_object() && self.o->kind() == ObjectKind::Boolean) return self.o->primitive;
    return Value();
}

Value error_ctor(Vm& vm, Value self, CallArgs a)
{
    if (self.is_object() && a.size() > 0 && !a[0].is_undefined()) vm.set(self, "message", a[0]);
    return self;
}

Value error_to_string(Vm& vm, Value self, CallArgs)
{
    return vm.get(self, "message");
}

// ASSetPropFlags(object, names, set, clear)
Value as_set_prop_flags(Vm& vm, Value, CallArgs a)
{
    Object* o = a[0].object_or_null();
    if (!o) return Value();
    int set_bits = vm.to_int(a[2]);
    int clear_bits = a.size() > 3 ? vm.to_int(a[3]) : 0;
    std::vector<std::string> names;
    bool all = a[1].is_null();
    if (!all) {
        if (Object* list = a[1].object_or_null(); list && list->kind() == ObjectKind::Array) {
            for (auto& v : static_cast<ArrayObject*>(list)->items)
                names.push_back(vm.key(vm.to_string(v)));
        } else {
            std::string s = vm.to_string(a[1]);
            std::size_t start = 0;
            while (start <= s.size()) {
                auto comma = s.find(',', start);
                if (comma == std::string::npos) comma = s.size();
                names.push_back(vm.key(s.substr(start, comma - start)));
                start = comma + 1;
            }
        }
    }
    // Below SWF 8 the flash.* packages are hidden until a movie clears
    // their flag (bit 12) on _global.
    if (o == vm.global && (clear_bits & 4096)
        && (all || std::find(names.begin(), names.end(), vm.key("flash")) != names.end()))
        reveal_flash_packages(vm);
    o->each_with_proto([&](Property& p) {
        if (all || std::find(names.begin(), names.end(), p.key) != names.end())
            p.flags = static_cast<uint16_t>(((p.flags & ~clear_bits) | set_bits) & 0x7fff);
    });
    return Value();
}

// AsBroadcaster
Value bc_add_listener(Vm& vm, Value self, CallArgs a)
{
    Value list = vm.get(self, "_listeners");
    Object* l = list.object_or_null();
    if (!l || l->kind() != ObjectKind::Array) return Value::boolean(false);
    auto& items = static_cast<ArrayObject*>(l)->items;
    for (auto& v : items)
        if (v.type == a[0].type
            && ((v.is_object() && v.o == a[0].o)
                || (!v.is_object() && vm.to_string(v) == vm.to_string(a[0]))))
            return Value::boolean(true);
    items.push_back(a[0]);
    return Value::boolean(true);
}

Value bc_remove_listener(Vm& vm, Value self, CallArgs a)
{
    Value list = vm.get(self, "_listeners");
    Object* l = list.object_or_null();
    if (!l || l->kind() != ObjectKind::Array) return Value::boolean(false);
    auto& items = static_cast<ArrayObject*>(l)->items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].is_object() && a[0].is_object() && items[i].o == a[0].o) {
            items.erase(items.begin() + static_cast<long>(i));
            return Value::boolean(true);
        }
    }
    return Value::boolean(false);
}

Value bc_broadcast(Vm& vm, Value self, CallArgs a)
{
    Value list = vm.get(self, "_listeners");
    Object* l = list.object_or_null();
    if (!l || l->kind() != ObjectKind::Array || a.size() < 1) return Value();
    std::string name = vm.to_string(a[0]);
    std::vector<Value> items = static_cast<ArrayObject*>(l)->items;
    bool any = false;
    for (auto& v : items) {
        if (v.is_nullish()) continue;
        any = true;
        Value fn = vm.get(v, name);
        if (vm.is_function(fn)) vm.call(fn, v, { a.v + 1, a.n - 1 });
    }
    return any ? Value::boolean(true) : Value();
}

Value bc_initialize(Vm& vm, Value, CallArgs a)
{
    Object* o = a[0].object_or_null();
    if (!o) return Value();
    Value bc = vm.get(Value::object(vm.global), "AsBroadcaster");
    vm.define(o, "broadcastMessage", vm.get(bc, "broadcastMessage"), kDontEnum);
    vm.define(o, "addListener", vm.get(bc, "addListener"), kDontEnum);
    vm.define(o, "removeListener", vm.get(bc, "removeListener"), kDontEnum);
    vm.define(o, "_listeners", Value::object(vm.new_array()), kDontEnum);
    return Value();
}

// ASnative(table, index): a new function object each call, doing what the
// built-in with that number does. The Object methods come straight from
// here (they exist below SWF 6 this way too); other tables name the
// built-in by where it lives.
Value as_native(Vm& vm, Value, CallArgs a)
{
    int table = vm.to_int(a[0]), index = vm.to_int(a[1]);
    NativeFn fn = nullptr;
    if (table == 101) {
        static const NativeFn object_methods[] = { watch, unwatch, add_property, object_value_of, object_to_string,
            has_own_property, is_prototype_of, is_property_enumerable };
        if (index >= 0 && index < 8) fn = object_methods[index];
    } else if (table == 1 && index == 0) {
        fn = as_set_prop_flags;
    } else {
        static const struct {
            int table, index;
            const char* holder;
            const char* name;
        } named[] = {
            { 5, 0, "Mouse", "show" },
            { 5, 1, "Mouse", "hide" },
            { 200, 0, "Math", "abs" },
            { 200, 1, "Math", "min" },
            { 200, 2, "Math", "max" },
            { 200, 3, "Math", "sin" },
            { 200, 4, "Math", "cos" },
            { 200, 5, "Math", "atan2" },
            { 200, 6, "Math", "tan" },
            { 200, 7, "Math", "exp" },
            { 200, 8, "Math", "log" },
            { 200, 9, "Math", "sqrt" },
            { 200, 10, "Math", "round" },
            { 200, 11, "Math", "random" },
            { 200, 12, "Math", "floor" },
            { 200, 13, "Math", "ceil" },
            { 200, 14, "Math", "atan" },
            { 200, 15, "Math", "asin" },
            { 200, 16, "Math", "acos" },
            { 200, 17, "Math", "pow" },
        };
        for (const auto& n : named) {
            if (n.table != table || n.index != index) continue;
            Property* h = vm.global->find(vm.key(n.holder));
            Object* holder = h ? h->value.object_or_null() : nullptr;
            Property* m = holder ? holder->find(vm.key(n.name)) : nullptr;
            Object* f = m ? m->value.object_or_null() : nullptr;
            if (f && f->kind() == ObjectKind::Function) fn = static_cast<FunctionObject*>(f)->native;
            break;
        }
    }
    if (!fn) fn = [](Vm&, Value, CallArgs) { return Value(); };
    return Value::object(vm.make_native(fn));
}

} // namespace

void install_object_builtins(Vm& vm)
{
    Object* g = vm.global;
    Object* op = vm.object_proto;
    FunctionObject* obj = vm.make_class(g, "Object", object_ctor, op);
    vm.object_ctor = obj;
    vm.define_native(op, "toString", object_to_string);
    vm.define_native(op, "toLocaleString", object_to_string);
    vm.define_native(op, "valueOf", object_value_of);
    vm.define_native(op, "addProperty", add_property);
    if (vm.version() >= 6) {
        vm.define_native(op, "hasOwnProperty", has_own_property);
        vm.define_native(op, "isPropertyEnumerable", is_property_enumerable);
        vm.define_native(op, "isPrototypeOf", is_prototype_of);
        vm.define_native(op, "watch", watch);
        vm.define_native(op, "unwatch", unwatch);
    }
    vm.define_native(obj, "registerClass", register_class);

    FunctionObject* fn = vm.make_class(g, "Function", function_ctor, vm.function_proto);
    vm.function_ctor = fn;
    // The functions made so far: each has Function as its constructor.
    for (Object* holder : { g, op, static_cast<Object*>(obj), vm.function_proto, static_cast<Object*>(fn) }) {
        std::vector<Object*> fns { holder };
        holder->each([&](Property& p) {
            if (p.value.is_object() && p.value.o->kind() == ObjectKind::Function) fns.push_back(p.value.o);
        });
        for (Object* f : fns)
            if (f->kind() == ObjectKind::Function && !f->find("constructor"))
                vm.define(f, "constructor", Value::object(fn), kDontEnum | kDontDelete);
    }
    vm.define_native(vm.function_proto, "call", function_call);
    vm.define_native(vm.function_proto, "apply", function_apply);

    vm.boolean_proto = vm.heap().make<Object>(op);
    vm.make_class(g, "Boolean", boolean_ctor, vm.boolean_proto, make_boolean);
    vm.define_native(vm.boolean_proto, "toString", boolean_to_string);
    vm.define_native(vm.boolean_proto, "valueOf", boolean_value_of);

    vm.error_proto = vm.heap().make<Object>(op);
    vm.make_class(g, "Error", error_ctor, vm.error_proto);
    vm.define(vm.error_proto, "message", vm.str("Error"), kDontEnum);
    vm.define(vm.error_proto, "name", vm.str("Error"), kDontEnum);
    vm.define_native(vm.error_proto, "toString", error_to_string);

    vm.define_native(g, "ASSetPropFlags", as_set_prop_flags);
    vm.define_native(g, "ASnative", as_native);

    // AsBroadcaster is a constructor whose statics do the work.
    Object* bc = vm.make_class(
        g, "AsBroadcaster", [](Vm&, Value self, CallArgs) { return self; }, nullptr);
    vm.define_native(bc, "initialize", bc_initialize);
    vm.define_native(bc, "addListener", bc_add_listener);
    vm.define_native(bc, "removeListener", bc_remove_listener);
    vm.define_native(bc, "broadcastMessage", bc_broadcast);
}

} // namespace engine::avm1
