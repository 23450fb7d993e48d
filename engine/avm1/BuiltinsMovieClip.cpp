// The MovieClip methods; each goes through the clip's display node.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <cmath>

namespace engine::avm1 {

namespace {

DisplayNode* node(Vm& vm, Value self)
{
    return vm.node_of(self);
}

Value mc_play(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->play();
    return Value();
}

Value mc_stop(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->stop();
    return Value();
}

Value mc_next(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->next_frame();
    return Value();
}

Value mc_prev(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->prev_frame();
    return Value();
}

void mc_goto(Vm& vm, Value self, CallArgs a, bool play)
{
    auto* n = node(vm, self);
    if (!n || a.size() < 1) return;
    if (a[0].is_string()) {
        double d = string_to_number(a[0].s->text, vm.version());
        if (std::isnan(d)) {
            n->goto_label(a[0].s->text, play);
            return;
        }
        n->goto_frame(clamp_to_int(d), play);
        return;
    }
    double d = vm.to_number(a[0]);
    if (std::isfinite(d)) n->goto_frame(clamp_to_int(d), play);
}

Value mc_goto_play(Vm& vm, Value self, CallArgs a)
{
    mc_goto(vm, self, a, true);
    return Value();
}

Value mc_goto_stop(Vm& vm, Value self, CallArgs a)
{
    mc_goto(vm, self, a, false);
    return Value();
}

Value mc_get_depth(Vm& vm, Value self, CallArgs)
{
    auto* n = node(vm, self);
    return n ? Value::number(n->depth()) : Value();
}

Value mc_remove(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->remove();
    return Value();
}

Value mc_duplicate(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    DisplayNode* d = n->duplicate(vm.to_string(a[0]), vm.to_int(a[1]));
    return d ? Value::object(vm.object_for(d)) : Value();
}

Value mc_attach(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    DisplayNode* d = n->attach(vm.to_string(a[0]), vm.to_string(a[1]), vm.to_int(a[2]));
    if (!d) return Value();
    Object* o = vm.object_for(d);
    if (Object* init = a[3].object_or_null())
        init->each([&](Property& p) { vm.set(Value::object(o), p.name, p.value); });
    return Value::object(o);
}

Value mc_create_empty(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    DisplayNode* d = n->create_empty(vm.to_string(a[0]), vm.to_int(a[1]));
    return d ? Value::object(vm.object_for(d)) : Value();
}

Value mc_swap_depths(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    if (DisplayNode* other = vm.node_of(a[0]))
        n->swap_depths(other->depth());
    else if (a[0].is_number())
        n->swap_depths(vm.to_int(a[0]));
    return Value();
}

Value mc_next_depth(Vm& vm, Value self, CallArgs)
{
    auto* n = node(vm, self);
    return n ? Value::number(n->next_highest_depth()) : Value();
}

Value mc_instance_at(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    DisplayNode* d = n ? n->instance_at_depth(vm.to_int(a[0])) : nullptr;
    return d ? Value::object(vm.object_for(d)) : Value();
}

Value mc_hit_test(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value::boolean(false);
    if (a.size() >= 2)
        return Value::boolean(n->hit_test_point(vm.to_number(a[0]), vm.to_number(a[1]), vm.to_boolean(a[2])));
    DisplayNode* other = vm.node_of(a[0]);
    if (!other && a[0].is_string()) {
        Object* o = vm.resolve_target(a[0].s->text, self.object_or_null());
        other = o ? vm.node_of(Value::object(o)) : nullptr;
    }
    return Value::boolean(other && n->hit_test_node(other));
}

Value mc_get_bounds(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    Rect r = n->bounds(a.size() > 0 ? vm.node_of(a[0]) : nullptr);
    Object* o = vm.new_object();
    vm.set(Value::object(o), "xMin", Value::number(r.x_min));
    vm.set(Value::object(o), "xMax", Value::number(r.x_max));
    vm.set(Value::object(o), "yMin", Value::number(r.y_min));
    vm.set(Value::object(o), "yMax", Value::number(r.y_max));
    return Value::object(o);
}

void convert_point(Vm& vm, Value self, CallArgs a, bool to_global)
{
    auto* n = node(vm, self);
    Object* pt = a[0].object_or_null();
    if (!n || !pt) return;
    double x = vm.to_number(vm.get(a[0], "x")), y = vm.to_number(vm.get(a[0], "y"));
    if (to_global)
        n->local_to_global(x, y);
    else
        n->global_to_local(x, y);
    vm.set(a[0], "x", Value::number(x));
    vm.set(a[0], "y", Value::number(y));
}

Value mc_local_to_global(Vm& vm, Value self, CallArgs a)
{
    convert_point(vm, self, a, true);
    return Value();
}

Value mc_global_to_local(Vm& vm, Value self, CallArgs a)
{
    convert_point(vm, self, a, false);
    return Value();
}

Value mc_start_drag(Vm& vm, Value self, CallArgs a)
{
    auto* n = node(vm, self);
    if (!n) return Value();
    if (a.size() >= 5) {
        Rect r { vm.to_number(a[1]), vm.to_number(a[2]), vm.to_number(a[3]), vm.to_number(a[4]) };
        n->start_drag(vm.to_boolean(a[0]), &r);
    } else {
        n->start_drag(vm.to_boolean(a[0]), nullptr);
    }
    return Value();
}

Value mc_stop_drag(Vm& vm, Value self, CallArgs)
{
    if (auto* n = node(vm, self)) n->stop_drag();
    return Value();
}

Value mc_bytes(Vm& vm, Value self, CallArgs)
{
    return node(vm, self) ? Value::number(0) : Value();
}

} // namespace

void install_movieclip_builtins(Vm& vm)
{
    vm.movieclip_proto = vm.heap().make<Object>(vm.object_proto);
    vm.make_class(
        vm.global, "MovieClip", [](Vm&, Value self, CallArgs) { return self; }, vm.movieclip_proto);
    Object* p = vm.movieclip_proto;
    const std::pair<const char*, NativeFn> methods[] = {
        { "play", mc_play },
        { "stop", mc_stop },
        { "nextFrame", mc_next },
        { "prevFrame", mc_prev },
        { "gotoAndPlay", mc_goto_play },
        { "gotoAndStop", mc_goto_stop },
        { "getDepth", mc_get_depth },
        { "removeMovieClip", mc_remove },
        { "duplicateMovieClip", mc_duplicate },
        { "attachMovie", mc_attach },
        { "createEmptyMovieClip", mc_create_empty },
        { "swapDepths", mc_swap_depths },
        { "getNextHighestDepth", mc_next_depth },
        { "getInstanceAtDepth", mc_instance_at },
        { "hitTest", mc_hit_test },
        { "getBounds", mc_get_bounds },
        { "getRect", mc_get_bounds },
        { "localToGlobal", mc_local_to_global },
        { "globalToLocal", mc_global_to_local },
        { "startDrag", mc_start_drag },
        { "stopDrag", mc_stop_drag },
        { "getBytesLoaded", mc_bytes },
        { "getBytesTotal", mc_bytes },
    };
    for (auto& [name, fn] : methods) {
        // Methods that later players added are absent from older movies.
        std::string_view n(name);
        if (vm.version() < 6 && (n == "createEmptyMovieClip" || n == "getRect")) continue;
        if (vm.version() < 7 && (n == "getNextHighestDepth" || n == "getInstanceAtDepth")) continue;
        if (vm.version() < 8 && n == "getRect") continue;
        vm.define_native(p, name, fn);
    }
}

} // namespace engine::avm1
