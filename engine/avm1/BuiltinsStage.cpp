// Stage: the size, scale mode and alignment of the movie's stage, and its
// listeners. The values live in the host (the player lays the movie out by
// them); the Stage object only reads and writes them through accessors.
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cctype>

namespace engine::avm1 {

namespace {

Value stage_width(Vm& vm, Value, CallArgs)
{
    return Value::number(vm.host().stage_width());
}

Value stage_height(Vm& vm, Value, CallArgs)
{
    return Value::number(vm.host().stage_height());
}

Value get_scale_mode(Vm& vm, Value, CallArgs)
{
    return vm.str(vm.host().stage_scale_mode());
}

Value set_scale_mode(Vm& vm, Value, CallArgs a)
{
    if (a.size() > 0) vm.host().set_stage_scale_mode(vm.to_string(a[0]));
    return Value();
}

Value get_align(Vm& vm, Value, CallArgs)
{
    return vm.str(vm.host().stage_align());
}

Value set_align(Vm& vm, Value, CallArgs a)
{
    if (a.size() > 0) vm.host().set_stage_align(vm.to_string(a[0]));
    return Value();
}

Value get_show_menu(Vm& vm, Value, CallArgs)
{
    return Value::boolean(vm.host().stage_show_menu());
}

Value set_show_menu(Vm& vm, Value, CallArgs a)
{
    if (a.size() > 0) vm.host().set_stage_show_menu(vm.to_boolean(a[0]));
    return Value();
}

Value get_display_state(Vm& vm, Value, CallArgs)
{
    return vm.str(vm.stage_full_screen ? "fullScreen" : "normal");
}

// "normal" or "fullScreen" in any case; anything else changes nothing. A
// change tells the listeners at once (onFullScreen with the new state).
Value set_display_state(Vm& vm, Value self, CallArgs a)
{
    if (a.size() < 1) return Value();
    const std::string s = vm.to_string(a[0]);
    auto is = [&](std::string_view word) {
        return s.size() == word.size() && std::equal(s.begin(), s.end(), word.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    };
    bool full;
    if (is("normal"))
        full = false;
    else if (is("fullscreen"))
        full = true;
    else
        return Value();
    if (full == vm.stage_full_screen) return Value();
    vm.stage_full_screen = full;
    Value args[2] = { vm.str("onFullScreen"), Value::boolean(full) };
    vm.call_method(self, "broadcastMessage", { args, 2 });
    return Value();
}

// A property read and written through natives, hidden from for..in like
// the runtime's own. A read-only one has no setter: assignments vanish.
void accessor(Vm& vm, Object* on, std::string_view name, NativeFn get, NativeFn set)
{
    Property& p = on->put(name, vm.key(name), Value(), kDontEnum | kDontDelete);
    p.getter = vm.make_native(get, name);
    p.setter = set ? vm.make_native(set, name) : nullptr;
}

} // namespace

void install_stage_builtins(Vm& vm)
{
    Object* g = vm.global;
    Value bc_init = vm.get(vm.get(Value::object(g), "AsBroadcaster"), "initialize");
    Object* stage = vm.new_object();
    vm.define(g, "Stage", Value::object(stage), kDontEnum);
    accessor(vm, stage, "scaleMode", get_scale_mode, set_scale_mode);
    accessor(vm, stage, "align", get_align, set_align);
    accessor(vm, stage, "width", stage_width, nullptr);
    accessor(vm, stage, "height", stage_height, nullptr);
    accessor(vm, stage, "showMenu", get_show_menu, set_show_menu);
    accessor(vm, stage, "displayState", get_display_state, set_display_state);
    Value stage_v = Value::object(stage);
    vm.call(bc_init, Value(), { &stage_v, 1 });
}

void broadcast_stage_resize(Vm& vm)
{
    // The Stage that scripts see now: a movie may have replaced it, and then
    // its own object gets the message, as the runtime's global name lookup
    // would give.
    Value stage = vm.get(Value::object(vm.global), "Stage");
    if (!stage.is_object()) return;
    Value message = vm.str("onResize");
    vm.run_method(stage, "broadcastMessage", { &message, 1 });
}

} // namespace engine::avm1
