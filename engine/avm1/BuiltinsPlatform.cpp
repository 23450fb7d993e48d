// Platform objects that scripts expect to exist: ContextMenu and
// ContextMenuItem (the player shows no custom menu entries; the objects keep
// what scripts put in them, as plain properties) and LocalConnection, which
// has no other movies to talk to: it takes connections and sends, and
// nothing arrives.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <string>

namespace engine::avm1 {

namespace {

constexpr const char* kBuiltInItems[]
    = { "forward_back", "loop", "play", "print", "quality", "rewind", "save", "zoom" };

Value set_all_built_ins(Vm& vm, Object* items, bool on)
{
    for (const char* name : kBuiltInItems)
        vm.set(Value::object(items), name, Value::boolean(on));
    return Value::object(items);
}

Value menu_ctor(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    vm.set(self, "onSelect", a[0]);
    vm.set(self, "customItems", Value::object(vm.new_array()));
    vm.set(self, "builtInItems", set_all_built_ins(vm, vm.new_object(), true));
    return Value();
}

Value menu_hide_built_ins(Vm& vm, Value self, CallArgs)
{
    if (Object* items = vm.get(self, "builtInItems").object_or_null()) set_all_built_ins(vm, items, false);
    return Value();
}

// A new menu with the same handler, copies of the custom items (each through
// its own copy() when it has one) and the same built-in item settings object.
Value menu_copy(Vm& vm, Value self, CallArgs)
{
    if (!self.is_object()) return Value();
    Value ctor = vm.get(Value::object(vm.global), "ContextMenu");
    const Value handler = vm.get(self, "onSelect");
    Value copy = vm.construct(ctor, { &handler, 1 });
    if (!copy.is_object()) return Value();
    ArrayObject* items = vm.new_array();
    if (Object* from = vm.get(self, "customItems").object_or_null();
        from && from->kind() == ObjectKind::Array) {
        for (const Value& item : static_cast<ArrayObject*>(from)->items) {
            const Value fn = vm.get(item, "copy");
            items->items.push_back(item.is_object() && vm.is_function(fn) ? vm.call(fn, item, {}) : item);
        }
    }
    items->renumber();
    vm.set(copy, "customItems", Value::object(items));
    vm.set(copy, "builtInItems", vm.get(self, "builtInItems"));
    return copy;
}

Value item_ctor(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    vm.set(self, "caption", a[0]);
    vm.set(self, "onSelect", a[1]);
    vm.set(self, "separatorBefore", Value::boolean(a.size() > 2 && vm.to_boolean(a[2])));
    vm.set(self, "enabled", Value::boolean(a.size() <= 3 || vm.to_boolean(a[3])));
    vm.set(self, "visible", Value::boolean(a.size() <= 4 || vm.to_boolean(a[4])));
    return Value();
}

Value item_copy(Vm& vm, Value self, CallArgs)
{
    if (!self.is_object()) return Value();
    const Value args[] = { vm.get(self, "caption"), vm.get(self, "onSelect"), vm.get(self, "separatorBefore"),
        vm.get(self, "enabled"), vm.get(self, "visible") };
    return vm.construct(vm.get(Value::object(vm.global), "ContextMenuItem"), { args, 5 });
}

// ---- LocalConnection ----

constexpr uint8_t kMethodFlags = kDontEnum | kDontDelete;

// A connection name needs to be a non-empty string without a colon.
bool usable_name(Value v)
{
    return v.is_string() && !v.s->text.empty() && v.s->text.find(':') == std::string::npos;
}

Value lc_ctor(Vm&, Value, CallArgs)
{
    return Value();
}

class ConnectionObject final : public Object {
public:
    explicit ConnectionObject(Object* proto)
        : Object(proto)
    {
    }
    std::string name; // empty: not connected
};

Object* make_connection(Vm& vm, Object* proto)
{
    return vm.heap().make<ConnectionObject>(proto);
}

// Names are shared by every connection of the movie: a name taken by one
// is refused to the next until the first closes.
Value lc_connect(Vm& vm, Value self, CallArgs a)
{
    auto* c = dynamic_cast<ConnectionObject*>(self.object_or_null());
    if (!c || !c->name.empty() || !usable_name(a[0])) return Value::boolean(false);
    std::string name = a[0].s->text;
    for (const std::string& taken : vm.local_connections)
        if (ieq(taken, name)) return Value::boolean(false);
    vm.local_connections.push_back(name);
    c->name = std::move(name);
    return Value::boolean(true);
}

Value lc_close(Vm& vm, Value self, CallArgs)
{
    auto* c = dynamic_cast<ConnectionObject*>(self.object_or_null());
    if (!c || c->name.empty()) return Value();
    std::erase(vm.local_connections, c->name);
    c->name.clear();
    return Value();
}

Value lc_send(Vm&, Value self, CallArgs a)
{
    if (!self.is_object() || !a[0].is_string() || a[0].s->text.empty() || !a[1].is_string()
        || a[1].s->text.empty())
        return Value::boolean(false);
    return Value::boolean(true);
}

Value lc_domain(Vm& vm, Value, CallArgs)
{
    return vm.str("localhost");
}

} // namespace

void install_platform_builtins(Vm& vm)
{
    if (vm.version() >= 6) {
        FunctionObject* lc = vm.make_class(vm.global, "LocalConnection", lc_ctor, nullptr, make_connection);
        if (Object* proto = vm.get(Value::object(lc), "prototype").object_or_null()) {
            vm.define_native(proto, "connect", lc_connect, kMethodFlags);
            vm.define_native(proto, "send", lc_send, kMethodFlags);
            vm.define_native(proto, "close", lc_close, kMethodFlags);
            vm.define_native(proto, "domain", lc_domain, kMethodFlags);
        }
    }

    FunctionObject* menu = vm.make_class(vm.global, "ContextMenu", menu_ctor, nullptr);
    // The methods came with SWF 7.
    Object* proto = vm.get(Value::object(menu), "prototype").object_or_null();
    if (proto && vm.version() >= 7) {
        vm.define_native(proto, "hideBuiltInItems", menu_hide_built_ins);
        vm.define_native(proto, "copy", menu_copy);
    }
    FunctionObject* item = vm.make_class(vm.global, "ContextMenuItem", item_ctor, nullptr);
    if (Object* proto = vm.get(Value::object(item), "prototype").object_or_null())
        vm.define_native(proto, "copy", item_copy);
}

} // namespace engine::avm1
