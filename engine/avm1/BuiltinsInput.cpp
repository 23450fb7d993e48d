// Key and Mouse: the input state the host reports, and their listeners.
#include "engine/avm1/Vm.h"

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

} // namespace

void install_input_builtins(Vm& vm)
{
    Object* g = vm.global;
    Object* key = vm.new_object();
    vm.define(g, "Key", Value::object(key), kDontEnum);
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
