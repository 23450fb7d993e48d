// Object, Function, Boolean, Error, AsBroadcaster and ASSetPropFlags.
#include "engine/avm1/BuiltinsGeom.h"
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace engine::avm1 {

namespace {

// Supplies the natives behind Object, Function, Boolean, Error and AsBroadcaster, and the global
// functions that change property flags or hand out built-ins by number. install_object_builtins
// wires them up and relies on vm.global, vm.object_proto and vm.function_proto being there
// already. Properties are found by the result of vm.key, so a script's name has to pass through it
// before a lookup or comparison. The broadcaster functions share one piece of state, the
// _listeners array on the broadcasting object. as_native and as_set_native both resolve a table
// and index through native_by_id, which finds many built-ins by name when it is called.
Object* self_object(Value self)
{
    return self.object_or_null();
}

Value object_ctor(Vm& vm, Value self, CallArgs a)
{
    // Null and undefined count as no argument; any other value is returned as an object, a
    // primitive in converted form.
    if (a.size() > 0 && !a[0].is_nullish()) return Value::object(vm.to_object(a[0]));
    // A plain self is kept as the result, so construction does not replace the object already made
    // for it.
    if (self.is_object() && self.o->kind() == ObjectKind::Plain) return self;
    return Value::object(vm.new_object());
}

Value object_to_string(Vm& vm, Value self, CallArgs)
{
    Object* o = self_object(self);
    // Functions are the only kind told apart; an array reaching this method reads "[object
    // Object]".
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
        // A negative result means the name is not an index. Such names, and indexes past the end
        // of items, go on to the ordinary property lookup below.
        long i = array_index(name);
        // item_seq can be shorter than items, and an element beyond its end is a hole too: with 5
        // items and 3 sequence entries, index 4 gives false.
        if (i >= 0 && static_cast<std::size_t>(i) < arr->items.size())
            return Value::boolean(static_cast<std::size_t>(i) < arr->item_seq.size()
                && arr->item_seq[static_cast<std::size_t>(i)] != 0);
    }
    Property* p = o->find(vm.key(name));
    // A property that its version flags hide from this movie counts as absent.
    return Value::boolean(p && !hidden_in_version(p->flags, vm.version()));
}

Value is_property_enumerable(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    if (!o) return Value::boolean(false);
    Property* p = o->find(vm.key(vm.to_string(a[0])));
    // A missing property gives false, just as one flagged kDontEnum does.
    return Value::boolean(p && !(p->flags & kDontEnum));
}

Value is_prototype_of(Vm& vm, Value self, CallArgs a)
{
    // A primitive is asked about as its boxed object.
    Object* o = self_object(self);
    Object* v = vm.to_object(a[0]);
    if (!o || !v) return Value::boolean(false);
    // The limit of 256 links ends the walk even if the prototype chain loops back on itself.
    int guard = 0;
    // Starts at the prototype of v, not at v, so an object is not reported as its own prototype
    // unless its chain loops.
    for (Object* p = v->proto(); p && guard < 256; p = p->proto(), ++guard)
        if (p == o) return Value::boolean(true);
    return Value::boolean(false);
}

Value add_property(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    // All three arguments are required: a property without a setter must say so with an explicit
    // null.
    if (!o || a.size() < 3) return Value::boolean(false);
    std::string name = vm.to_string(a[0]);
    if (name.empty() || !vm.is_function(a[1])) return Value::boolean(false);
    // Stays null when the script passes null; any other value that is not a function, undefined
    // included, fails the call before the object is touched.
    Object* setter = nullptr;
    if (vm.is_function(a[2]))
        setter = a[2].o;
    else if (!a[2].is_null())
        return Value::boolean(false);
    // No flags are passed that would hide or protect the property. put returns a reference,
    // through which the two accessors are then filled in.
    Property& p = o->put(name, vm.key(name), Value(), 0);
    p.getter = a[1].o;
    p.setter = setter;
    return Value::boolean(true);
}

Value watch(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    if (!o || a.size() < 2 || !vm.is_function(a[1])) return Value::boolean(false);
    // There is one watch per key, so watching the same name again replaces both the callback and
    // the extra value in a[2]. The property itself need not exist.
    o->watches[vm.key(vm.to_string(a[0]))] = Object::Watch { a[1].o, a[2] };
    return Value::boolean(true);
}

Value unwatch(Vm& vm, Value self, CallArgs a)
{
    Object* o = self_object(self);
    if (!o) return Value::boolean(false);
    // erase counts what it removed, so the answer is true only if the name was being watched. The
    // key must be formed as in watch.
    return Value::boolean(o->watches.erase(vm.key(vm.to_string(a[0]))) > 0);
}

Value register_class(Vm& vm, Value, CallArgs a)
{
    // The class is a function, or null to take the registration back.
    if (a.size() < 2 || !(vm.is_function(a[1]) || a[1].is_null())) return Value::boolean(false);
    // Registrations live in a hidden object on _global, made the first time a class is registered.
    Value reg = vm.get(Value::object(vm.global), "__registered_classes__");
    if (!reg.is_object()) {
        reg = Value::object(vm.new_object());
        vm.define(vm.global, "__registered_classes__", reg, kDontEnum);
    }
    // Taking a registration back stores null under the name; the entry is not deleted, so a lookup
    // meets null and not a missing property.
    vm.set(reg, vm.to_string(a[0]), a[1]);
    return Value::boolean(true);
}

Value function_call(Vm& vm, Value self, CallArgs a)
{
    Value this_v = a.size() > 0 ? a[0] : Value();
    // A null this is turned into undefined before the call.
    if (this_v.is_nullish()) this_v = Value();
    // The first argument became this, so the rest start one further on: f.call(o, 1, 2) has n = 3
    // and passes 2 values from a.v + 1. With no arguments the pointer is not moved and the count
    // is 0.
    return vm.call(self, this_v, { a.v ? a.v + (a.n > 0 ? 1 : 0) : nullptr, a.n > 0 ? a.n - 1 : 0 });
}

Value function_apply(Vm& vm, Value self, CallArgs a)
{
    Value this_v = a[0];
    std::vector<Value> list;
    // Anything but an object as the second argument means a call without arguments.
    if (Object* arr = a[1].object_or_null()) {
        if (arr->kind() == ObjectKind::Array) {
            // Copied, so the called function may change the array without disturbing the arguments
            // it was given.
            list = static_cast<ArrayObject*>(arr)->items;
        } else {
            // An array-like object is read by its length and numbered properties. A NaN length
            // makes the comparison false and gives no arguments, and the cap of 65536 bounds the
            // work for a huge one.
            double n = vm.to_number(vm.get(a[1], "length"));
            for (int i = 0; i < n && i < 65536; ++i)
                list.push_back(vm.get(a[1], std::to_string(i)));
        }
    }
    // The call receives a pointer into list, which therefore has to outlive it.
    return vm.call(self, this_v, { list.data(), static_cast<int>(list.size()) });
}

// Function(x) gives x back; with nothing it makes a bare object, one
// without even a prototype.
Value function_ctor(Vm& vm, Value, CallArgs a)
{
    if (a.size() > 0) return a[0];
    return Value::object(vm.heap().make<Object>(nullptr));
}

Value boolean_ctor(Vm& vm, Value self, CallArgs a)
{
    // Boolean() as a plain call gives undefined, while a self of the Boolean kind goes on and
    // stores false.
    if (a.size() == 0 && !(self.is_object() && self.o->kind() == ObjectKind::Boolean)) return Value();
    bool b = a.size() > 0 && vm.to_boolean(a[0]);
    if (self.is_object() && self.o->kind() == ObjectKind::Boolean) {
        self.o->primitive = Value::boolean(b);
        return self;
    }
    return Value::boolean(b);
}

// Passed to make_class as the factory for instances. It sets the kind that the constructor and
// methods test for, and gives primitive a boolean from the start, so reading its b field is valid
// even before a value is stored.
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
    // A self that is neither a boolean nor a Boolean object gives undefined, not an error.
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
    // Without a message nothing is stored on the object, so the default "Error" on the prototype
    // is what scripts read.
    if (self.is_object() && a.size() > 0 && !a[0].is_undefined()) vm.set(self, "message", a[0]);
    return self;
}

Value error_to_string(Vm& vm, Value self, CallArgs)
{
    // Gives the message alone, without the name, and unconverted: a message that is a number comes
    // back as a number.
    return vm.get(self, "message");
}

// ASSetPropFlags(object, names, set, clear)
Value as_set_prop_flags(Vm& vm, Value, CallArgs a)
{
    Object* o = a[0].object_or_null();
    if (!o) return Value();
    int set_bits = vm.to_int(a[2]);
    // Without a fourth argument no flag is cleared.
    int clear_bits = a.size() > 3 ? vm.to_int(a[3]) : 0;
    std::vector<std::string> names;
    // Null in place of the names selects every property.
    bool all = a[1].is_null();
    if (!all) {
        if (Object* list = a[1].object_or_null(); list && list->kind() == ObjectKind::Array) {
            // Names are turned into keys once here, so they can be compared with p.key directly
            // below.
            for (auto& v : static_cast<ArrayObject*>(list)->items)
                names.push_back(vm.key(vm.to_string(v)));
        } else {
            std::string s = vm.to_string(a[1]);
            std::size_t start = 0;
            // The last name has no comma after it, so its end is set to the string's length. For
            // "a,b" start goes 0, 2, 4, and 4 is past the size of 3, which ends the loop. Spaces
            // are not trimmed.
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
    // Clearing comes first, so a bit named in both masks ends up set. Flags 1 with set 4 and clear
    // 1 give (1 & ~1) | 4 = 4. The final mask keeps the top bit of the 16 at zero.
    auto new_flags
        = [&](uint16_t f) { return static_cast<uint16_t>(((f & ~clear_bits) | set_bits) & 0x7fff); };
    // Flags are written straight into each property, so kReadOnly on it does not stand in the way.
    o->each_with_proto([&](Property& p) {
        if (all || std::find(names.begin(), names.end(), p.key) != names.end()) p.flags = new_flags(p.flags);
    });
    // An array's elements take flags like any other property.
    if (o->kind() == ObjectKind::Array) {
        auto* arr = static_cast<ArrayObject*>(o);
        // item_seq may be shorter than items; growing it adds zeros, which mark holes, and lets
        // apply index it without a check of its own.
        arr->item_seq.resize(arr->items.size());
        auto apply = [&](std::size_t i) {
            // Holes and indexes past the end are skipped, so setting flags does not bring an
            // element into being.
            if (i < arr->items.size() && arr->item_seq[i]) arr->set_flags_at(i, new_flags(arr->flags_at(i)));
        };
        if (all) {
            for (std::size_t i = 0; i < arr->items.size(); ++i)
                apply(i);
        } else {
            // Names that are not indexes were dealt with as ordinary properties above and are
            // passed over here.
            for (const auto& n : names)
                if (long i = array_index(n); i >= 0) apply(static_cast<std::size_t>(i));
        }
    }
    return Value();
}

// AsBroadcaster
Value bc_add_listener(Vm& vm, Value self, CallArgs a)
{
    Value list = vm.get(self, "_listeners");
    Object* l = list.object_or_null();
    // An object without a _listeners array cannot take listeners; the call fails and does not
    // create one.
    if (!l || l->kind() != ObjectKind::Array) return Value::boolean(false);
    auto& items = static_cast<ArrayObject*>(l)->items;
    // A listener already in the list is not added twice, yet the answer is still true. Types are
    // compared first, so the number 1 and the string "1" are different listeners, and objects
    // match by identity.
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
    // A listener matches as addListener matches it: objects by identity,
    // anything else (null, a number) by type and value.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& v = items[i];
        if (v.type == a[0].type
            && ((v.is_object() && v.o == a[0].o)
                || (!v.is_object() && vm.to_string(v) == vm.to_string(a[0])))) {
            // Only the first match is removed, and the function returns at once because the erase
            // has shifted the items the loop was walking.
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
    // The loop runs over a copy, because a handler may add or remove listeners. Such a change
    // first counts at the next broadcast.
    std::vector<Value> items = static_cast<ArrayObject*>(l)->items;
    bool any = false;
    for (auto& v : items) {
        if (v.is_nullish()) continue;
        // Set for a listener that is neither null nor undefined, whether or not it has a handler
        // for this message.
        any = true;
        Value fn = vm.get(v, name);
        // The listener becomes this, and the message name is left off: broadcastMessage("onX", 5)
        // calls onX(5). The size check above guarantees that n - 1 is not negative.
        if (vm.is_function(fn)) vm.call(fn, v, { a.v + 1, a.n - 1 });
    }
    // True if there was at least one usable listener, otherwise undefined and not false.
    return any ? Value::boolean(true) : Value();
}

Value bc_initialize(Vm& vm, Value, CallArgs a)
{
    Object* o = a[0].object_or_null();
    if (!o) return Value();
    // The methods are read from the global AsBroadcaster at the time of the call, so if a script
    // has replaced one there, the replacement is what gets copied.
    Value bc = vm.get(Value::object(vm.global), "AsBroadcaster");
    vm.define(o, "broadcastMessage", vm.get(bc, "broadcastMessage"), kDontEnum);
    vm.define(o, "addListener", vm.get(bc, "addListener"), kDontEnum);
    vm.define(o, "removeListener", vm.get(bc, "removeListener"), kDontEnum);
    // A new array for each call, so that two broadcasters do not share listeners.
    vm.define(o, "_listeners", Value::object(vm.new_array()), kDontEnum);
    return Value();
}

// The native behind ASnative(table, index), or nullptr when that pair names
// nothing we have. The Object methods come straight from here (they exist
// below SWF 6 this way too); other tables name the built-in by where it
// lives, as the runtime's own class definitions number them.
NativeFn native_by_id(Vm& vm, int table, int index)
{
    if (table == 101) {
        // The position in this array is the number scripts use, so index 5 is has_own_property.
        // Reordering it would change what existing movies get, and the bound of 8 has to match its
        // length.
        static const NativeFn object_methods[] = { watch, unwatch, add_property, object_value_of,
            object_to_string, has_own_property, is_prototype_of, is_property_enumerable };
        return index >= 0 && index < 8 ? object_methods[index] : nullptr;
    }
    if (table == 1 && index == 0) return as_set_prop_flags;
    // The SWF 4 era case changes: ASCII letters only, on this as a string.
    if (table == 102 && (index == 0 || index == 1)) {
        if (index == 0)
            return [](Vm& vm, Value self, CallArgs) {
                std::string s = vm.to_string(self);
                for (char& c : s)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                return vm.str(s);
            };
        return [](Vm& vm, Value self, CallArgs) {
            std::string s = vm.to_string(self);
            for (char& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return vm.str(s);
        };
    }
    // This pair is answered by a function made here, which writes its argument to the host's trace
    // output; the table of names below has no row for it.
    if (table == 100 && index == 4)
        return [](Vm& vm, Value, CallArgs a) {
            vm.host().trace(vm.to_string(a[0]));
            return Value();
        };
    // Each row gives a pair and the place where the built-in is found. The function is looked up
    // when asked for, so this table does not depend on the order in which the installers run.
    static const struct {
        int table, index;
        const char* holder; // on _global; nullptr: _global itself
        const char* name;
    } named[] = {
        { 5, 0, "Mouse", "show" },
        { 5, 1, "Mouse", "hide" },
        { 100, 0, nullptr, "escape" },
        { 100, 1, nullptr, "unescape" },
        { 100, 2, nullptr, "parseInt" },
        { 100, 3, nullptr, "parseFloat" },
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
    // Date.prototype's methods, numbered in the order the runtime lists them.
    static const char* const date_methods[]
        = { "getFullYear", "getYear", "getMonth", "getDate", "getDay", "getHours", "getMinutes", "getSeconds",
              "getMilliseconds", "setFullYear", "setMonth", "setDate", "setHours", "setMinutes", "setSeconds",
              "setMilliseconds", "getTime", "setTime", "getTimezoneOffset", "toString", "setYear" };
    Object* holder = nullptr;
    const char* name = nullptr;
    // The array position is the index again: (103, 16) is getTime. An index out of range goes to
    // the other branch, which has no rows for table 103.
    if (table == 103 && index >= 0 && index < static_cast<int>(std::size(date_methods))) {
        holder = vm.date_proto;
        name = date_methods[index];
    } else {
        for (const auto& n : named) {
            if (n.table != table || n.index != index) continue;
            name = n.name;
            holder = vm.global;
            if (n.holder) {
                // A holder missing from _global leaves a null pointer, which the lookup after the
                // loop treats as not found.
                Property* h = vm.global->find(vm.key(n.holder));
                holder = h ? h->value.object_or_null() : nullptr;
            }
            break;
        }
    }
    // Reads the stored value directly, so it sees whatever the property holds now.
    Property* m = holder && name ? holder->find(vm.key(name)) : nullptr;
    Object* f = m ? m->value.object_or_null() : nullptr;
    if (f && f->kind() == ObjectKind::Function) return static_cast<FunctionObject*>(f)->native;
    // Math's table answers NaN past its last entry, still converting the
    // two arguments it would read.
    if (table == 200)
        return [](Vm& vm, Value, CallArgs a) {
            vm.to_number(a[0]);
            if (a.size() > 1) vm.to_number(a[1]);
            return Value::number(NAN);
        };
    return nullptr;
}

// ASnative(table, index): a new function object each call, doing what the
// built-in with that number does. Exactly two arguments, and a table that
// is a number; the index wraps to 32 bits.
Value as_native(Vm& vm, Value, CallArgs a)
{
    if (a.size() != 2) return Value();
    double t = vm.to_number(a[0]);
    // Stops here so that the index is not converted, and its valueOf not run, once converting the
    // table has thrown.
    if (vm.throwing()) return Value();
    int index = vm.to_int(a[1]);
    if (vm.throwing() || std::isnan(t) || t < 0) return Value();
    NativeFn fn = native_by_id(vm, to_int32(t), index);
    // A pair that names nothing still gives a callable function, which answers undefined.
    if (!fn) fn = [](Vm&, Value, CallArgs) { return Value(); };
    return Value::object(vm.make_native(fn));
}

// ASSetNative(object, table, "name,name,...", first): the named methods
// get the natives first, first + 1, ... of the table; an empty name only
// takes its number.
Value as_set_native(Vm& vm, Value, CallArgs a)
{
    Object* o = a[0].object_or_null();
    if (!o) return Value();
    int table = vm.to_int(a[1]);
    std::string names = vm.to_string(a[2]);
    int index = a.size() > 3 ? vm.to_int(a[3]) : 0;
    // One check covers the conversions above: if any of them threw, no method is defined.
    if (vm.throwing()) return Value();
    std::size_t start = 0;
    // With table 200, first 0 and "abs,,max", abs gets number 0, the empty name uses up 1 and max
    // gets 2, which are Math.abs and Math.max.
    while (start <= names.size()) {
        auto comma = names.find(',', start);
        if (comma == std::string::npos) comma = names.size();
        std::string name = names.substr(start, comma - start);
        if (!name.empty()) {
            NativeFn fn = native_by_id(vm, table, index);
            // An unknown number still defines the method, as a function that answers undefined.
            if (!fn) fn = [](Vm&, Value, CallArgs) { return Value(); };
            vm.define(o, name, Value::object(vm.make_native(fn, name)), kDontEnum);
        }
        ++index;
        start = comma + 1;
    }
    return Value();
}

} // namespace

void install_object_builtins(Vm& vm)
{
    Object* g = vm.global;
    Object* op = vm.object_proto;
    FunctionObject* obj = vm.make_class(g, "Object", object_ctor, op);
    // Kept on the vm because install_math_builtins reads it for Math's constructor property.
    vm.object_ctor = obj;
    vm.define_native(op, "toString", object_to_string);
    vm.define_native(op, "toLocaleString", object_to_string);
    vm.define_native(op, "valueOf", object_value_of);
    // These came with SWF 6: older movies do not see them (unless they
    // clear the version flag with ASSetPropFlags).
    const uint8_t from6 = kDontEnum | kDontDelete | kOnlyFrom6;
    vm.define_native(op, "addProperty", add_property, from6);
    vm.define_native(op, "hasOwnProperty", has_own_property, from6);
    vm.define_native(op, "isPropertyEnumerable", is_property_enumerable, from6);
    vm.define_native(op, "isPrototypeOf", is_prototype_of, from6);
    vm.define_native(op, "watch", watch, from6);
    vm.define_native(op, "unwatch", unwatch, from6);
    vm.define_native(obj, "registerClass", register_class);

    FunctionObject* fn = vm.make_class(g, "Function", function_ctor, vm.function_proto);
    vm.function_ctor = fn;
    // The functions made so far: each has Function as its constructor.
    for (Object* holder : { g, op, static_cast<Object*>(obj), vm.function_proto, static_cast<Object*>(fn) }) {
        // The holder goes in as well, since Object, Function and possibly the prototype are
        // functions themselves; the loop below filters out holders that are not.
        std::vector<Object*> fns { holder };
        // Functions are collected first and changed afterwards, because giving the holder a
        // property during the walk would alter the very set being walked.
        holder->each([&](Property& p) {
            if (p.value.is_object() && p.value.o->kind() == ObjectKind::Function) fns.push_back(p.value.o);
        });
        // A function that already has a constructor property keeps it.
        for (Object* f : fns)
            if (f->kind() == ObjectKind::Function && !f->find("constructor"))
                vm.define(f, "constructor", Value::object(fn), kDontEnum | kDontDelete);
    }
    vm.define_native(vm.function_proto, "call", function_call);
    vm.define_native(vm.function_proto, "apply", function_apply);

    // Inherits from Object.prototype, so Boolean values also reach the methods defined there,
    // apart from the two overridden below.
    vm.boolean_proto = vm.heap().make<Object>(op);
    vm.make_class(g, "Boolean", boolean_ctor, vm.boolean_proto, make_boolean);
    vm.define_native(vm.boolean_proto, "toString", boolean_to_string);
    vm.define_native(vm.boolean_proto, "valueOf", boolean_value_of);

    vm.error_proto = vm.heap().make<Object>(op);
    vm.make_class(g, "Error", error_ctor, vm.error_proto);
    // The default lives on the prototype, so an error made without a message reads "Error" from
    // here, and so does its toString.
    vm.define(vm.error_proto, "message", vm.str("Error"), kDontEnum);
    vm.define(vm.error_proto, "name", vm.str("Error"), kDontEnum);
    vm.define_native(vm.error_proto, "toString", error_to_string);

    vm.define_native(g, "ASSetPropFlags", as_set_prop_flags);
    vm.define_native(g, "ASnative", as_native);
    vm.define_native(g, "ASSetNative", as_set_native);

    // AsBroadcaster is a constructor whose statics do the work.
    Object* bc = vm.make_class(
        g, "AsBroadcaster", [](Vm&, Value self, CallArgs) { return self; }, nullptr);
    // bc_initialize fetches the other three functions from this object by name, so the names here
    // and there must agree.
    vm.define_native(bc, "initialize", bc_initialize);
    vm.define_native(bc, "addListener", bc_add_listener);
    vm.define_native(bc, "removeListener", bc_remove_listener);
    vm.define_native(bc, "broadcastMessage", bc_broadcast);
}

} // namespace engine::avm1
