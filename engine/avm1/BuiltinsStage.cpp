// Stage: the size, scale mode and alignment of the movie's stage, and its
// listeners.
#include "engine/avm1/Vm.h"

namespace engine::avm1 {

void install_stage_builtins(Vm& vm)
{
    Object* g = vm.global;
    Value bc_init = vm.get(vm.get(Value::object(g), "AsBroadcaster"), "initialize");
    Object* stage = vm.new_object();
    vm.define(g, "Stage", Value::object(stage), kDontEnum);
    vm.define(stage, "scaleMode", vm.str("showAll"));
    vm.define(stage, "align", vm.str(""));
    vm.define(stage, "showMenu", Value::boolean(true));
    Value stage_v = Value::object(stage);
    vm.call(bc_init, Value(), { &stage_v, 1 });
}

} // namespace engine::avm1
