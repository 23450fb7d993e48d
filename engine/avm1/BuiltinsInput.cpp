// Key and Mouse: the input state the host reports, and their listeners.
#include "engine/avm1/Vm.h"

#include <cmath>

namespace engine::avm1 {

namespace {

Value key_is_down(Vm& vm, Value, CallArgs a)
{
    return Value::boolean(vm.host().key_down(vm.to_int(a[0])));
}

Value key_is_toggled(Vm& vm, Value, CallArgs a)
{
    return Value::boolean(vm.host().key_toggled(vm.to_int(a[0])));
}

Value key_get_code(Vm& vm, Value, CallArgs)
{
    return Value::number(vm.host().last_key_code());
}

Value key_get_ascii(Vm& vm, Value, CallArgs)
{
    return Value::number(vm.host().last_key_ascii());
}

// Mouse.show() and Mouse.hide() answer 1 when the pointer was shown before, else 0.
Value mouse_show(Vm& vm, Value, CallArgs)
{
    return Value::number(vm.host().set_mouse_visible(true) ? 1 : 0);
}

Value mouse_hide(Vm& vm, Value, CallArgs)
{
    return Value::number(vm.host().set_mouse_visible(false) ? 1 : 0);
}

// self[name](args) from the player or from inside a script.
void call_from_anywhere(Vm& vm, Value self, std::string_view name, CallArgs args)
{
    if (vm.running())
        vm.call_method(self, name, args);
    else
        vm.run_method(self, name, args);
}

Value tab_index_get(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = vm.node_of(self);
    // An index never set, or cleared again, reads as undefined, which keeps it apart from an index
    // of 0.
    return n && n->tab_index ? Value::number(*n->tab_index) : Value();
}

// A text field keeps the index as an unsigned 32-bit number; clips and
// buttons as a signed one, where what does not fit (NaN among it) is the
// lowest.
Value tab_index_set(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = vm.node_of(self);
    if (!n) return Value();
    // Tested before any conversion to a number, so that null and undefined clear the index instead
    // of being stored as one.
    if (a.size() == 0 || a[0].is_nullish()) {
        n->tab_index.reset();
        return Value();
    }
    if (n->kind() == NodeKind::TextField) {
        // The cast wraps modulo 2^32: an index of -1 is kept, and read back, as 4294967295.
        n->tab_index = double(static_cast<uint32_t>(vm.to_int(a[0])));
    } else {
        const double d = vm.to_number(a[0]);
        // NaN fails both comparisons and so takes the last value. 2.9 becomes 2, -2.9 becomes -2,
        // and 2147483648 is just too large and becomes -2147483648.
        n->tab_index = d >= -2147483648.0 && d < 2147483648.0 ? std::trunc(d) : -2147483648.0;
    }
    return Value();
}

} // namespace

void install_tab_index(Vm& vm, Object* on, bool enumerable)
{
    // An object that already has a tabIndex keeps it, so a repeated call changes nothing.
    if (!on || on->find(vm.key("tabIndex"))) return;
    // The property is defined with a plain value first, so that the lookup below finds it and the
    // accessors can be attached.
    vm.define(on, "tabIndex", Value(), enumerable ? 0 : kDontEnum);
    Property* p = on->find(vm.key("tabIndex"));
    p->getter = vm.make_native(tab_index_get, "tabIndex");
    p->setter = vm.make_native(tab_index_set, "tabIndex");
}

void install_focus_builtins(Vm& vm)
{
    install_tab_index(vm, vm.movieclip_proto, false);
}

void focus_changed(Vm& vm, DisplayNode* old, DisplayNode* now)
{
    if (old == now) return;
    Value old_v = old ? Value::object(vm.object_for(old)) : Value::null();
    Value now_v = now ? Value::object(vm.object_for(now)) : Value::null();
    // The node losing the focus hears first and is told the new one; the node gaining it is told
    // the old one. With no node focused before, the new one gets onSetFocus(null).
    if (old && old_v.is_object()) call_from_anywhere(vm, old_v, "onKillFocus", { &now_v, 1 });
    if (now && now_v.is_object()) call_from_anywhere(vm, now_v, "onSetFocus", { &old_v, 1 });
    // The Selection that scripts see now (a movie may have replaced it).
    const Value selection = vm.get(Value::object(vm.global), "Selection");
    // Read after the node handlers ran, so a Selection they put in place is the one that
    // broadcasts.
    if (!selection.is_object()) return;
    Value args[3] = { vm.str("onSetFocus"), old_v, now_v };
    call_from_anywhere(vm, selection, "broadcastMessage", { args, 3 });
}

void install_input_builtins(Vm& vm)
{
    Object* g = vm.global;
    Object* key = vm.new_object();
    vm.define(g, "Key", Value::object(key), kDontEnum);
    // The same codes isDown passes to the host: Key.isDown(Key.SPACE) asks it about 32.
    const std::pair<const char*, int> keys[] = {
        { "BACKSPACE", 8 },
        { "CAPSLOCK", 20 },
        { "CONTROL", 17 },
        { "DELETEKEY", 46 },
        { "DOWN", 40 },
        { "END", 35 },
        { "ENTER", 13 },
        { "ESCAPE", 27 },
        { "HOME", 36 },
        { "INSERT", 45 },
        { "LEFT", 37 },
        { "PGDN", 34 },
        { "PGUP", 33 },
        { "RIGHT", 39 },
        { "SHIFT", 16 },
        { "SPACE", 32 },
        { "TAB", 9 },
        { "UP", 38 },
        { "ALT", 18 },
    };
    for (auto& [name, code] : keys)
        vm.define(key, name, Value::number(code), kDontEnum | kDontDelete | kReadOnly);
    vm.define_native(key, "isDown", key_is_down);
    vm.define_native(key, "isToggled", key_is_toggled);
    vm.define_native(key, "getCode", key_get_code);
    vm.define_native(key, "getAscii", key_get_ascii);
    // Fetched once and applied to Key here and to Mouse below; each object is passed as the
    // argument, not as the receiver.
    Value bc_init = vm.get(vm.get(Value::object(g), "AsBroadcaster"), "initialize");
    Value key_v = Value::object(key);
    vm.call(bc_init, Value(), { &key_v, 1 });

    Object* mouse = vm.new_object();
    vm.define(g, "Mouse", Value::object(mouse), kDontEnum);
    vm.define_native(mouse, "show", mouse_show);
    vm.define_native(mouse, "hide", mouse_hide);
    Value mouse_v = Value::object(mouse);
    vm.call(bc_init, Value(), { &mouse_v, 1 });
}

} // namespace engine::avm1
