// Sound: a script's handle on the player's sounds. A Sound belongs to a clip
// (its constructor's argument, found again by path on every call, like
// Color) or to the whole movie (no argument). The volume and channel levels
// live with the owner, so every Sound of one clip reads the same levels; a
// Sound whose clip is gone reads undefined and changes nothing.
#include "engine/avm1/BuiltinsLoad.h"
#include "engine/avm1/XmlParser.h"
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace engine::avm1 {

namespace {

constexpr uint16_t kBuiltin = kDontEnum | kDontDelete;
// Loads that the handlers of arriving loads start and that still arrive
// in the same pass of the timers.
constexpr int kSoundLoadsPerPass = 64;
constexpr char kDuration[] = "duration";
constexpr char kPosition[] = "position";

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
    double bytes = 0; // the size of the file loadSound brought
    std::vector<uint8_t> pending; // a loaded file on its way to deliver_sound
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

// ---- loadSound and the ID3 tag ----

// One string of an ID3v2 text field in its encoding (0 Latin-1, 1 UTF-16
// with a byte order mark, 2 UTF-16 big-endian, 3 UTF-8), as UTF-8, up to
// its terminator; `used` is set to the bytes it took, terminator included.
std::string id3_string(const uint8_t* p, std::size_t n, uint8_t encoding, std::size_t& used)
{
    std::string out;
    if (encoding == 1 || encoding == 2) {
        bool little = false;
        std::size_t i = 0;
        if (encoding == 1 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            little = p[0] == 0xFF;
            i = 2;
        }
        for (; i + 1 < n; i += 2) {
            uint32_t c = little ? p[i] | (p[i + 1] << 8) : (p[i] << 8) | p[i + 1];
            if (c == 0) {
                i += 2;
                break;
            }
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
                const uint32_t low = little ? p[i + 2] | (p[i + 3] << 8) : (p[i + 2] << 8) | p[i + 3];
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            xml::append_utf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
        }
        used = std::min(i, n);
        return out;
    }
    std::size_t i = 0;
    for (; i < n && p[i] != 0; ++i) {
        if (encoding == 3)
            out += char(p[i]);
        else
            xml::append_utf8(out, p[i]);
    }
    used = std::min(i + 1, n);
    return out;
}

// The short names the runtime gives the common frames besides their ids.
const char* id3_alias(std::string_view id)
{
    static constexpr std::pair<std::string_view, const char*> kAliases[] = { { "COMM", "comment" },
        { "TALB", "album" }, { "TCON", "genre" }, { "TIT2", "songname" }, { "TPE1", "artist" },
        { "TRCK", "track" }, { "TYER", "year" } };
    for (const auto& [frame, alias] : kAliases)
        if (frame == id) return alias;
    return nullptr;
}

// The ID3v2 (version 3 or 4) tag at the start of an MP3 file as the object
// Sound.id3 shows: each text frame under its id (and its alias first),
// comments as an array of all of them, with `comment` the last. The object
// has no prototype, as the runtime's. nullptr when the file has no tag.
Object* read_id3(Vm& vm, const std::vector<uint8_t>& f)
{
    if (f.size() < 10 || f[0] != 'I' || f[1] != 'D' || f[2] != '3') return nullptr;
    const uint8_t major = f[3];
    if (major != 3 && major != 4) return nullptr;
    auto syncsafe = [&](std::size_t at) {
        return (std::size_t(f[at] & 0x7F) << 21) | (std::size_t(f[at + 1] & 0x7F) << 14)
            | (std::size_t(f[at + 2] & 0x7F) << 7) | std::size_t(f[at + 3] & 0x7F);
    };
    const std::size_t end = std::min(f.size(), 10 + syncsafe(6));
    std::size_t at = 10;
    if (f[5] & 0x40 && at + 4 <= end) {
        // An extended header: its size is counted with (v4) or without (v3) its own four bytes.
        const std::size_t ext = major == 4 ? syncsafe(at)
                                           : 4 + ((std::size_t(f[at]) << 24) | (std::size_t(f[at + 1]) << 16)
                                                 | (std::size_t(f[at + 2]) << 8) | f[at + 3]);
        at += ext;
    }
    Object* tag = vm.heap().make<Object>(nullptr);
    const Value out = Value::object(tag);
    ArrayObject* comments = nullptr;
    while (at + 10 <= end && f[at] != 0) {
        const std::string id(reinterpret_cast<const char*>(&f[at]), 4);
        const std::size_t size = major == 4 ? syncsafe(at + 4)
                                            : (std::size_t(f[at + 4]) << 24) | (std::size_t(f[at + 5]) << 16)
                | (std::size_t(f[at + 6]) << 8) | f[at + 7];
        const uint16_t flags = uint16_t((f[at + 8] << 8) | f[at + 9]);
        at += 10;
        if (size > end - at) break;
        const uint8_t* body = &f[at];
        at += size;
        vm.charge(size / 64 + 1);
        // Compressed, encrypted or unsynchronised frames are left out.
        if (size < 1 || (flags & (major == 4 ? 0x000F : 0x00C0))) continue;
        const uint8_t encoding = body[0];
        std::size_t used = 0;
        std::string text;
        if (id == "COMM") {
            // Encoding, a language of three letters, a description, the text.
            if (size < 4) continue;
            id3_string(body + 4, size - 4, encoding, used);
            std::size_t ignored = 0;
            text = id3_string(body + 4 + used, size - 4 - used, encoding, ignored);
        } else if (id[0] == 'T' && id != "TXXX") {
            text = id3_string(body + 1, size - 1, encoding, used);
        } else {
            continue;
        }
        const Value v = vm.str(text);
        if (const char* alias = id3_alias(id)) vm.set(out, alias, v);
        if (id == "COMM") {
            if (!comments) {
                comments = vm.new_array();
                vm.set(out, id, Value::object(comments));
            }
            comments->items.push_back(v);
            comments->renumber();
        } else {
            vm.set(out, id, v);
        }
    }
    return tag;
}

// The later half of loadSound: the file arrived (or not). Its tag comes
// first (onID3), then the length, a streaming sound starts, and onLoad
// says whether the file was a sound.
Value deliver_sound(Vm& vm, Value, CallArgs a)
{
    SoundObject* s = sound_of(a[0]);
    SoundAccess* access = vm.host().sound_access();
    if (!s) return Value();
    const Value self = a[0];
    std::vector<uint8_t> file = std::move(s->pending);
    s->pending.clear();
    const uint32_t handle = access && !file.empty() ? access->load_mp3(file) : 0;
    if (handle) {
        // Values a script gave duration and position before the sound came
        // stay only when it gave both; otherwise the sound's own show.
        const bool own_duration = self.o->find(vm.key(kDuration)), own_position = self.o->find(vm.key(kPosition));
        if (own_duration != own_position) {
            vm.remove(self, kDuration);
            vm.remove(self, kPosition);
        }
        // The sound is there while its tag is read; its length comes after.
        s->sound = handle;
        s->duration = 0;
        s->instance = 0;
        s->last_position = 0;
        if (Object* tag = read_id3(vm, file)) {
            // A value the script put there first stays.
            if (!self.o->find(vm.key("id3"))) vm.define(self.o, "id3", Value::object(tag), kReadOnly);
            const Value yes = Value::boolean(true);
            vm.call_method(self, "onID3", { &yes, 1 });
        }
        s->duration = access->duration_ms(handle);
        s->bytes = double(file.size());
        if (vm.to_boolean(a[1])) sound_start(vm, self, {});
    }
    const Value ok = Value::boolean(handle != 0);
    vm.call_method(self, "onLoad", { &ok, 1 });
    return Value();
}

// loadSound(url, streaming): the file is read now and arrives when the
// frame's scripts have run (deliver_after_scripts), or with the next pass of
// the timers. Loads that its handlers start arrive in the same pass, up to
// kSoundLoadsPerPass, so that a chain of loads cannot hold the player.
Value sound_load(Vm& vm, Value self, CallArgs a)
{
    SoundObject* s = sound_of(self);
    if (!s || a.size() < 1) return Value();
    const std::string url = vm.to_string(a[0]);
    auto bytes = url.empty() ? std::nullopt : vm.host().load_url(url);
    s->pending = bytes ? std::move(*bytes) : std::vector<uint8_t>();
    s->bytes = 0;
    if (vm.timer_now != vm.sound_load_pass) {
        vm.sound_load_pass = vm.timer_now;
        vm.sound_loads_in_pass = 0;
    }
    Vm::Timer tm;
    tm.id = vm.next_timer_id++;
    tm.target = Value::object(vm.make_native(deliver_sound));
    tm.args = { self, Value::boolean(a.size() > 1 && vm.to_boolean(a[1])) };
    tm.interval = 0;
    tm.due = ++vm.sound_loads_in_pass <= kSoundLoadsPerPass ? kDueAfterScripts : vm.timer_now + 0.001;
    tm.repeat = false;
    tm.live = true;
    vm.timers.push_back(std::move(tm));
    return Value();
}

// A loaded file's size; an attached sound is part of the movie.
Value sound_bytes(Vm&, Value self, CallArgs)
{
    SoundObject* s = sound_of(self);
    if (!s || !s->sound) return Value();
    return Value::number(s->bytes);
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

void accessor(Vm& vm, Object* on, std::string_view name, NativeFn get, NativeFn set, uint16_t flags)
{
    Property& p = on->put(name, vm.key(name), Value(), flags);
    p.getter = vm.make_native(get, name);
    p.setter = vm.make_native(set, name);
}

// duration and position are read-only once the Sound has a sound; before
// that a script's value becomes the object's own and hides them for good.
template <const char* kName> Value sound_set_until_loaded(Vm& vm, Value self, CallArgs a)
{
    SoundObject* s = sound_of(self);
    if (s && !s->sound) vm.define(self.o, kName, a[0]);
    return Value();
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
    accessor(vm, proto, kDuration, sound_get_duration, sound_set_until_loaded<kDuration>, kBuiltin | kOnlyFrom6);
    accessor(vm, proto, kPosition, sound_get_position, sound_set_until_loaded<kPosition>, kBuiltin | kOnlyFrom6);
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
