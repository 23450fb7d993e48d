// Sound: a script's handle on the player's sounds. A Sound belongs to a clip
// (its constructor's argument, found again by path on every call, like
// Color) or to the whole movie (no argument). The volume and channel levels
// live with the owner, so every Sound of one clip reads the same levels; a
// Sound whose clip is gone reads undefined and changes nothing.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace engine::avm1 {

namespace {

constexpr uint16_t kBuiltin = kDontEnum | kDontDelete;

class SoundObject final : public Object {
public:
    explicit SoundObject(Object* proto)
        : Object(proto, ObjectKind::Other)
    {
    }
    void trace(Tracer& t) override
    {
        Object::trace(t);
    }

    std::string target; // the owner clip's path
    bool has_target = false; // false: the global Sound
    uint32_t sound = 0; // the attached sound's handle, 0 before attachSound
    double duration = 0;
    uint32_t instance = 0; // the last start's instance
    double last_position = 0;
};

Object* make_sound(Vm& vm, Object* proto)
{
    return vm.heap().make<SoundObject>(proto);
}

SoundObject* sound_of(Value self)
{
    Object* o = self.object_or_null();
    return o && o->kind() == ObjectKind::Other ? dynamic_cast<SoundObject*>(o) : nullptr;
}

// Volumes and pans go through the processor's float-to-int conversion: a
// value outside the 32-bit range, or NaN, reads as the lowest integer.
int32_t to_level(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// setVolume and setPan: nothing (undefined, null) is 0. Movies of version
// 8 and below wrap a number to 32 bits as integers do (NaN and the
// infinities are 0); later ones take the processor's conversion.
int32_t level_arg(Vm& vm, Value v)
{
    if (v.is_undefined() || v.is_null()) return 0;
    const double d = vm.to_number(v);
    return vm.version() <= 8 ? to_int32(d) : to_level(d);
}

int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrap_abs(int32_t a)
{
    return a < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a;
}

struct Owner {
    SoundLevels* levels = nullptr; // null: the owner clip is gone
    DisplayNode* node = nullptr; // null with levels: the global Sound
};

Owner owner_of(Vm& vm, SoundObject* s)
{
    if (!s) return {};
    if (!s->has_target) return { &vm.global_sound_levels, nullptr };
    Object* o = vm.resolve_target(s->target, vm.root_object());
    DisplayNode* n = o ? vm.node_of(Value::object(o)) : nullptr;
    if (!n) return {};
    return { &n->sound_levels, n };
}

void levels_changed(Vm& vm, const Owner& owner)
{
    if (SoundAccess* a = vm.host().sound_access()) a->set_levels(owner.node, *owner.levels);
}

// The owner is kept as a path and looked up on every call: a Sound reaches
// whatever clip is at that path now (none after the clip was renamed or
// removed, a new one made under the same name).
Value sound_ctor(Vm& vm, Value self, CallArgs a)
{
    SoundObject* s = sound_of(self);
    if (!s || a[0].is_undefined() || a[0].is_null()) return Value();
    // A clip converts to its path; any other value to its text (a script's
    // toString runs).
    s->has_target = true;
    s->target = vm.to_string(a[0]);
    return Value();
}

Value sound_get_volume(Vm& vm, Value self, CallArgs)
{
    const Owner o = owner_of(vm, sound_of(self));
    return o.levels ? Value::number(o.levels->volume) : Value();
}

Value sound_set_volume(Vm& vm, Value self, CallArgs a)
{
    const Owner o = owner_of(vm, sound_of(self));
    if (!o.levels) return Value();
    o.levels->volume = level_arg(vm, a[0]);
    levels_changed(vm, o);
    return Value();
}

// The pan reads from the left-to-left share unless that is full, then from
// the right-to-right one.
int32_t pan_of(const SoundLevels& l)
{
    if (l.ll == 100) return wrap_add(wrap_abs(l.rr), -100);
    return wrap_add(100, -wrap_abs(l.ll));
}

Value sound_get_pan(Vm& vm, Value self, CallArgs)
{
    const Owner o = owner_of(vm, sound_of(self));
    return o.levels ? Value::number(pan_of(*o.levels)) : Value();
}

// A pan turns one side down and clears the cross shares.
Value sound_set_pan(Vm& vm, Value self, CallArgs a)
{
    const Owner o = owner_of(vm, sound_of(self));
    if (!o.levels) return Value();
    const int32_t pan = level_arg(vm, a[0]);
    SoundLevels& l = *o.levels;
    l.lr = l.rl = 0;
    if (pan >= 0) {
        l.ll = wrap_add(100, -pan);
        l.rr = 100;
    } else {
        l.ll = 100;
        l.rr = wrap_add(100, pan);
    }
    levels_changed(vm, o);
    return Value();
}

constexpr const char* kShares[4] = { "ll", "lr", "rr", "rl" };

int32_t* share(SoundLevels& l, int i)
{
    switch (i) {
    case 0: return &l.ll;
    case 1: return &l.lr;
    case 2: return &l.rr;
    default: return &l.rl;
    }
}

Value sound_get_transform(Vm& vm, Value self, CallArgs)
{
    const Owner o = owner_of(vm, sound_of(self));
    if (!o.levels) return Value();
    Object* t = vm.new_object();
    for (int i = 0; i < 4; ++i)
        vm.set(Value::object(t), kShares[i], Value::number(*share(*o.levels, i)));
    return Value::object(t);
}

// Only the shares the object has of its own change; they wrap to 32 bits as
// integers do.
Value sound_set_transform(Vm& vm, Value self, CallArgs a)
{
    const Owner o = owner_of(vm, sound_of(self));
    Object* from = a[0].object_or_null();
    if (!o.levels || !from) return Value();
    for (int i = 0; i < 4; ++i)
        if (from->find(vm.key(kShares[i])))
            *share(*o.levels, i) = to_int32(vm.to_number(vm.get(a[0], kShares[i])));
    levels_changed(vm, o);
    return Value();
}

Value sound_attach(Vm& vm, Value self, CallArgs a)
{
    SoundObject* s = sound_of(self);
    SoundAccess* access = vm.host().sound_access();
    if (!s || !access || a.size() < 1) return Value();
    const uint32_t id = access->attach(vm.to_string(a[0]));
    if (!id) return Value();
    s->sound = id;
    s->duration = access->duration_ms(id);
    s->instance = 0;
    s->last_position = 0;
    return Value();
}

Value sound_get_duration(Vm&, Value self, CallArgs)
{
    SoundObject* s = sound_of(self);
    if (!s || !s->sound) return Value();
    return Value::number(std::round(s->duration));
}

double position_now(Vm& vm, SoundObject* s)
{
    if (s->instance)
        if (SoundAccess* a = vm.host().sound_access())
            if (auto p = a->position_ms(s->instance)) s->last_position = *p;
    return s->last_position;
}

Value sound_get_position(Vm& vm, Value self, CallArgs)
{
    SoundObject* s = sound_of(self);
    if (!s || !s->sound) return Value();
    return Value::number(std::round(position_now(vm, s)));
}

// Instances that were stopped never complete: they leave the waiting list,
// which so stays as short as the number of sounds playing.
void forget_stopped(Vm& vm, SoundAccess& access)
{
    std::erase_if(vm.playing_sounds, [&](const auto& entry) { return !access.position_ms(entry.first); });
}

Value sound_start(Vm& vm, Value self, CallArgs a)
{
    SoundObject* s = sound_of(self);
    SoundAccess* access = vm.host().sound_access();
    if (!s || !s->sound || !access) return Value();
    const Owner o = owner_of(vm, s);
    if (!o.levels) return Value();
    double offset = a.size() > 0 ? vm.to_number(a[0]) : 0;
    if (!std::isfinite(offset) || offset < 0) offset = 0;
    const double loops_in = a.size() > 1 ? vm.to_number(a[1]) : 1;
    const int loops = std::isfinite(loops_in) && loops_in >= 1 ? static_cast<int>(std::min(loops_in, 65535.0)) : 1;
    levels_changed(vm, o);
    forget_stopped(vm, *access);
    const uint32_t instance = access->start(o.node, s->sound, offset, loops);
    if (!instance) return Value();
    s->instance = instance;
    s->last_position = 0;
    vm.playing_sounds[instance] = s;
    return Value();
}

Value sound_stop(Vm& vm, Value self, CallArgs a)
{
    SoundObject* s = sound_of(self);
    SoundAccess* access = vm.host().sound_access();
    if (!s || !access) return Value();
    const Owner o = owner_of(vm, s);
    if (!o.levels) return Value();
    uint32_t which = 0;
    if (a.size() > 0) {
        which = access->attach(vm.to_string(a[0]));
        if (!which) return Value(); // no such sound: nothing stops
    }
    position_now(vm, s);
    access->stop(o.node, which);
    forget_stopped(vm, *access);
    return Value();
}

// Loading sounds from files is not supported: the load fails quietly and
// nothing arrives.
Value sound_load(Vm&, Value, CallArgs)
{
    return Value();
}

Value sound_bytes(Vm&, Value self, CallArgs)
{
    SoundObject* s = sound_of(self);
    if (!s || !s->sound) return Value();
    return Value::number(0);
}

Value sound_nothing(Vm&, Value, CallArgs)
{
    return Value();
}

// A method missing for movies older than its version (the version flags
// need the wide flag word).
void method(Vm& vm, Object* on, std::string_view name, NativeFn fn, uint16_t flags)
{
    on->put(name, vm.key(name), Value::object(vm.make_native(fn, name)), flags);
}

void accessor(Vm& vm, Object* on, std::string_view name, NativeFn get, uint16_t flags)
{
    Property& p = on->put(name, vm.key(name), Value(), flags);
    p.getter = vm.make_native(get, name);
}

} // namespace

void install_sound_builtins(Vm& vm)
{
    FunctionObject* ctor = vm.make_class(vm.global, "Sound", sound_ctor, nullptr, make_sound);
    Object* proto = vm.get(Value::object(ctor), "prototype").object_or_null();
    if (!proto) return;
    vm.define_native(proto, "getPan", sound_get_pan, kBuiltin);
    vm.define_native(proto, "getTransform", sound_get_transform, kBuiltin);
    vm.define_native(proto, "getVolume", sound_get_volume, kBuiltin);
    vm.define_native(proto, "setPan", sound_set_pan, kBuiltin);
    vm.define_native(proto, "setTransform", sound_set_transform, kBuiltin);
    vm.define_native(proto, "setVolume", sound_set_volume, kBuiltin);
    vm.define_native(proto, "stop", sound_stop, kBuiltin);
    vm.define_native(proto, "attachSound", sound_attach, kBuiltin);
    vm.define_native(proto, "start", sound_start, kBuiltin);
    method(vm, proto, "getDuration", sound_get_duration, kBuiltin | kOnlyFrom6);
    method(vm, proto, "getPosition", sound_get_position, kBuiltin | kOnlyFrom6);
    method(vm, proto, "loadSound", sound_load, kBuiltin | kOnlyFrom6);
    method(vm, proto, "getBytesLoaded", sound_bytes, kBuiltin | kOnlyFrom6);
    method(vm, proto, "getBytesTotal", sound_bytes, kBuiltin | kOnlyFrom6);
    method(vm, proto, "checkPolicyFile", sound_nothing, kBuiltin | kOnlyFrom8);
    accessor(vm, proto, "duration", sound_get_duration, kBuiltin | kOnlyFrom6);
    accessor(vm, proto, "position", sound_get_position, kBuiltin | kOnlyFrom6);
}

void sound_completed(Vm& vm, uint32_t instance)
{
    auto it = vm.playing_sounds.find(instance);
    if (it == vm.playing_sounds.end()) return;
    Object* o = it->second;
    vm.playing_sounds.erase(it);
    if (SoundObject* s = sound_of(Value::object(o)); s && s->instance == instance) s->last_position = s->duration;
    vm.run_method(Value::object(o), "onSoundComplete", {});
}

} // namespace engine::avm1
