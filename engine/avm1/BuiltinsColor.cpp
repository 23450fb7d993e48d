// Color: the colour transform of one clip, in percentages (ra, ga, ba, aa)
// and offsets (rb, gb, bb, ab). The clip is found again from the `target`
// property on every call, so a Color outlives the clip it was made for and
// reaches a clip later created under the same path.
#include "engine/avm1/BuiltinsGeom.h"

#include "engine/avm1/Conversions.h"

#include <cmath>

namespace engine::avm1 {

namespace {

constexpr uint8_t kLocked = kDontEnum | kDontDelete | kReadOnly;

DisplayNode* color_target(Vm& vm, Value self)
{
    if (!self.is_object()) return nullptr;
    Value t = vm.get(self, "target");
    if (DisplayNode* n = vm.node_of(t)) return n;
    if (t.is_string() && !t.s->text.empty()) {
        Object* o = vm.resolve_target(t.s->text, vm.root_object());
        return o ? vm.node_of(Value::object(o)) : nullptr;
    }
    return nullptr;
}

Value color_ctor(Vm& vm, Value self, CallArgs a)
{
    Object* o = self.object_or_null();
    if (!o) return Value();
    // Every own property of a Color is locked, its __proto__ link too.
    vm.define(o, "target", a[0], kLocked);
    o->each_with_proto([](Property& p) { p.flags |= kLocked; });
    return Value();
}

Value color_set_rgb(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = color_target(vm, self);
    if (!n || a.size() < 1) return Value();
    const uint32_t rgb = to_uint32(vm.to_number(a[0]));
    NodeColor c = n->get_color_transform();
    for (int i = 0; i < 3; ++i) {
        c.mul[i] = 0;
        c.add[i] = (rgb >> (16 - 8 * i)) & 0xFF;
    }
    n->set_color_transform(c);
    return Value();
}

Value color_get_rgb(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = color_target(vm, self);
    if (!n) return Value();
    const NodeColor c = n->get_color_transform();
    const int32_t r = to_int32(c.add[0]), g = to_int32(c.add[1]), b = to_int32(c.add[2]);
    return Value::number(static_cast<int32_t>(
        (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b)));
}

constexpr const char* kNames[4][2] = { { "ra", "rb" }, { "ga", "gb" }, { "ba", "bb" }, { "aa", "ab" } };

Value color_get_transform(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = color_target(vm, self);
    if (!n) return Value();
    const NodeColor c = n->get_color_transform();
    Object* o = vm.new_object();
    for (int i = 0; i < 4; ++i) {
        vm.set(Value::object(o), kNames[i][0], Value::number(c.mul[i] * 100.0));
        vm.set(Value::object(o), kNames[i][1], Value::number(c.add[i]));
    }
    return Value::object(o);
}

// The transform keeps 16-bit terms: values are truncated and wrap around.
double wrap16(double v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(to_int32(v) & 0xFFFF));
}

// Only the object's own properties change; the rest keep their value.
Value color_set_transform(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = color_target(vm, self);
    Object* from = a[0].object_or_null();
    if (!n || !from) return Value();
    NodeColor c = n->get_color_transform();
    for (int i = 0; i < 4; ++i) {
        if (from->find(vm.key(kNames[i][0])))
            c.mul[i] = wrap16(vm.to_number(vm.get(a[0], kNames[i][0])) * 256.0 / 100.0) / 256.0;
        if (from->find(vm.key(kNames[i][1]))) c.add[i] = wrap16(vm.to_number(vm.get(a[0], kNames[i][1])));
    }
    n->set_color_transform(c);
    return Value();
}

} // namespace

void install_color_builtins(Vm& vm)
{
    FunctionObject* ctor = vm.make_class(vm.global, "Color", color_ctor, nullptr);
    Object* proto = vm.get(Value::object(ctor), "prototype").object_or_null();
    if (!proto) return;
    vm.define(proto, "constructor", Value::object(ctor), kLocked);
    vm.define_native(proto, "getRGB", color_get_rgb, kLocked);
    vm.define_native(proto, "getTransform", color_get_transform, kLocked);
    vm.define_native(proto, "setRGB", color_set_rgb, kLocked);
    vm.define_native(proto, "setTransform", color_set_transform, kLocked);
    proto->each_with_proto([](Property& p) { p.flags |= kLocked; });
}

} // namespace engine::avm1
