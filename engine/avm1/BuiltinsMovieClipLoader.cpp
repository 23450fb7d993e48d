// Loading into clips: MovieClip's loadVariables, loadMovie, unloadMovie and
// getURL, the loadMovie family of GetURL2, and MovieClipLoader.
#include "engine/avm1/BuiltinsLoad.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace engine::avm1 {

namespace {

// Script for-in loops skip members defined with these flags, and delete leaves them in place.
constexpr uint8_t kBuiltinFlags = kDontEnum | kDontDelete;

// GetURL2's method bits from "GET" / "POST" (any case); 0 for anything else.
int method_flags(Vm& vm, CallArgs a, int index)
{
    if (a.size() <= index) return 0;
    std::string m = vm.to_string(a[index]);
    for (char& c : m)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The result is OR-ed into GetURL2-style flags, so 0 leaves those unchanged: loadVariables
    // with "Post" passes 0xC0 | 2 = 0xC2.
    return m == "get" ? 1 : m == "post" ? 2 : 0;
}

// clip.loadVariables(url [, method])
Value mc_load_variables(Vm& vm, Value self, CallArgs a)
{
    Object* clip = self.object_or_null();
    if (!clip || clip->kind() != ObjectKind::Clip || a.size() < 1) return Value();
    // Bit 0x40 marks the target as a clip path rather than a level name, as start_movie_load tests
    // it; loadMovie passes that bit too, but not 0x80.
    load_from_url(vm, vm.to_string(a[0]), vm.target_path(clip), clip, 0xC0 | method_flags(vm, a, 1));
    return Value();
}

// clip.loadMovie(url [, method])
Value mc_load_movie(Vm& vm, Value self, CallArgs a)
{
    Object* clip = self.object_or_null();
    if (!clip || clip->kind() != ObjectKind::Clip || a.size() < 1) return Value();
    load_from_url(vm, vm.to_string(a[0]), vm.target_path(clip), clip, 0x40 | method_flags(vm, a, 1));
    return Value();
}

// clip.unloadMovie(): loadMovie of an empty URL.
Value mc_unload_movie(Vm& vm, Value self, CallArgs)
{
    Object* clip = self.object_or_null();
    if (!clip || clip->kind() != ObjectKind::Clip) return Value();
    load_from_url(vm, "", vm.target_path(clip), clip, 0x40);
    return Value();
}

// clip.getURL(url [, window [, method]])
Value mc_get_url(Vm& vm, Value self, CallArgs a)
{
    // Unlike the loading methods above, this accepts any receiver, since self serves only as the
    // base object of a level load.
    if (a.size() < 1) return Value();
    std::string url = vm.to_string(a[0]);
    std::string window = a.size() >= 2 ? vm.to_string(a[1]) : std::string();
    const int method = method_flags(vm, a, 2);
    if (url.size() >= 10) {
        // Only this ten-character copy is lowercased, so the command keeps its case:
        // "FSCommand:Quit" hands "Quit" to the host, with window as its argument.
        std::string scheme = url.substr(0, 10);
        for (char& c : scheme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (scheme == "fscommand:") {
            vm.host().fscommand(url.substr(10), window);
            return Value();
        }
    }
    // A window such as "_level2" loads a movie into that level. The method bits stay below 0x40,
    // so the name is not taken for a clip path.
    if (is_level_target(window)) {
        load_from_url(vm, url, window, self.object_or_null(), method);
        return Value();
    }
    vm.host().get_url(url, window, method, 0);
    return Value();
}

// clip.getBytesLoaded() / getBytesTotal(): the size of the file loaded
// into the clip, the main movie's for the main timeline, 0 for other clips
// (files are read whole before they play, so the two agree); undefined for
// what is no clip.
Value mc_movie_bytes(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = vm.node_of(self);
    if (!n) return Value();
    const double bytes = n->movie_bytes();
    return Value::number(bytes >= 0 ? bytes : 0);
}

// clip.getSWFVersion(): the version of the movie its timeline comes from.
Value mc_get_swf_version(Vm& vm, Value self, CallArgs)
{
    // Anything that is no display object answers -1.
    DisplayNode* n = vm.node_of(self);
    if (!n) return Value::number(-1);
    const int v = n->swf_version();
    return Value::number(v > 0 ? v : vm.version());
}

// ---------------------------------------------------------------- MovieClipLoader

// Calls listener[name](args) on each of loader._listeners (a copy: handlers
// may add or remove listeners).
void broadcast(Vm& vm, Value loader, std::string_view name, std::vector<Value> args)
{
    Value listeners = vm.get(loader, "_listeners");
    Object* l = listeners.object_or_null();
    if (!l || l->kind() != ObjectKind::Array) return;
    std::vector<Value> each = static_cast<ArrayObject*>(l)->items;
    // Every listener gets a view of the same args vector, which lives until the loop ends. Entries
    // that are not objects are skipped.
    for (Value& who : each)
        if (who.is_object()) vm.call_method(who, name, { args.data(), static_cast<int>(args.size()) });
}

// A load's events reach the listeners through the loader's own
// broadcastMessage, which a script may have replaced. `outside`: the player
// reports, no script runs, so each report gets a fresh time budget.
void report(Vm& vm, Value loader, std::string_view name, std::vector<Value> args, bool outside = true)
{
    // broadcastMessage expects the event name as its first argument, and mcl_broadcast takes it
    // off again. The insert has to come before the CallArgs below, because it may reallocate the
    // storage that call points into.
    args.insert(args.begin(), vm.str(name));
    const CallArgs call { args.data(), static_cast<int>(args.size()) };
    if (outside)
        vm.run_method(loader, "broadcastMessage", call);
    else
        vm.call_method(loader, "broadcastMessage", call);
}

Value mcl_ctor(Vm& vm, Value self, CallArgs)
{
    Object* o = self.object_or_null();
    if (!o) return Value();
    // A loader listens to itself.
    Value listeners = Value::object(vm.new_array());
    vm.call_method(listeners, "push", { &self, 1 });
    // The list is defined on the instance, where it hides the one install_load_builtins puts on
    // the prototype. Without it, loaders would share their listeners.
    vm.define(o, "_listeners", listeners, kBuiltinFlags);
    return Value();
}

Value mcl_broadcast(Vm& vm, Value self, CallArgs a)
{
    if (a.size() < 1) return Value();
    std::string name = vm.to_string(a[0]);
    std::vector<Value> args;
    // Index 0 held the event name, so broadcastMessage("onLoadInit", clip) calls onLoadInit(clip)
    // on each listener.
    for (int i = 1; i < a.size(); ++i)
        args.push_back(a[i]);
    broadcast(vm, self, name, std::move(args));
    return Value();
}

// What loadClip and unloadClip load into: a clip, or a level by number.
struct LoadTarget {
    Object* clip = nullptr;
    // -1 means no level. For level 0 both fields may be set, and callers then prefer the clip.
    int level = -1;
    bool ok() const { return clip || level >= 0; }
};

LoadTarget load_target(Vm& vm, Value v)
{
    LoadTarget t;
    if (v.is_number()) {
        const double n = vm.to_number(v);
        // NaN and negative numbers fail the test and leave level at -1, and the upper bound keeps
        // the cast within int. Fractions are cut off, so 2.7 names level 2.
        if (n >= 0 && n < 2147483647.0) t.level = static_cast<int>(n);
        // Level 0 is the main timeline, so it is handled as a clip; any other level stays a bare
        // number.
        if (t.level == 0) t.clip = vm.root_object();
    } else if (v.is_string()) {
        // Paths are resolved from the root, not from the loader or the calling clip.
        Object* o = vm.resolve_target(vm.to_string(v), vm.root_object());
        if (o && o->kind() == ObjectKind::Clip) t.clip = o;
    } else if (Object* o = v.object_or_null()) {
        if (o->kind() == ObjectKind::Clip) t.clip = o;
    }
    return t;
}

// The timer's side of a load that can't start: onLoadError(target,
// "URLNotFound", 0) on a later frame.
Value deliver_not_found(Vm& vm, Value, CallArgs a)
{
    // The arguments arrive in the order mcl_load_clip stored them: loader, then target. The timer
    // is already running this as a call, so the report is made as a nested one, without a fresh
    // time budget.
    report(vm, a[0], "onLoadError", { a[1], vm.str("URLNotFound"), Value::number(0) }, false);
    return Value();
}

// Too few arguments return undefined, and a URL that is not a string or an unusable target returns
// false. After that the answer is true even when the load can't start; the failure reaches
// listeners later as onLoadError.
Value mcl_load_clip(Vm& vm, Value self, CallArgs a)
{
    if (a.size() < 2) return Value();
    if (!a[0].is_string() || !self.is_object()) return Value::boolean(false);
    const LoadTarget t = load_target(vm, a[1]);
    if (!t.ok()) return Value::boolean(false);
    const std::string url = vm.to_string(a[0]);
    const Value target = t.clip ? Value::object(t.clip) : Value();
    DisplayNode* node = t.clip ? vm.node_of(target) : nullptr;
    const int request = vm.next_movie_request++;
    // An empty URL never reaches the host, because that is how mcl_unload_clip asks for an unload.
    // The host gets either a node with level -1 or a null node with the level number.
    if (!url.empty() && vm.host().load_movie(url, node, node ? -1 : t.level, request)) {
        Object* record = vm.new_object();
        vm.define(record, "loader", self);
        vm.define(record, "target", target);
        // The record ties the request number to its loader and target until movie_load_event
        // erases it. Events for a number not yet stored here are dropped, so the host must report
        // only after load_movie has returned.
        vm.movie_requests[request] = Value::object(record);
        return Value::boolean(true);
    }
    Vm::Timer tm;
    tm.id = vm.next_timer_id++;
    tm.target = Value::object(vm.make_native(deliver_not_found));
    tm.args = { self, target };
    tm.interval = 0;
    // Due just after the current timer time, so loadClip returns to the script before the error is
    // delivered. The timer fires once, as repeat is false.
    tm.due = vm.timer_now + 0.001;
    tm.repeat = false;
    tm.live = true;
    vm.timers.push_back(std::move(tm));
    return Value::boolean(true);
}

Value mcl_unload_clip(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 1) return Value();
    const LoadTarget t = load_target(vm, a[0]);
    if (!t.ok()) return Value::boolean(false);
    DisplayNode* node = t.clip ? vm.node_of(Value::object(t.clip)) : nullptr;
    // No record is kept for an unload, and the host's answer is not looked at: the script gets
    // true once the target is valid.
    vm.host().load_movie("", node, node ? -1 : t.level, 0);
    return Value::boolean(true);
}

Value mcl_get_progress(Vm& vm, Value, CallArgs a)
{
    // A name or level that holds no clip answers with nothing known; what
    // can't name a clip at all answers nothing.
    if (a.size() < 1 || !(a[0].is_string() || a[0].is_number() || vm.node_of(a[0]))) return Value();
    const LoadTarget t = load_target(vm, a[0]);
    Object* out = vm.new_object();
    if (t.clip) {
        Value clip = Value::object(t.clip);
        // The sizes come from calls to the clip's own methods, so a script that replaced
        // getBytesLoaded or getBytesTotal is respected.
        vm.set(Value::object(out), "bytesLoaded", vm.call_method(clip, "getBytesLoaded", {}));
        vm.set(Value::object(out), "bytesTotal", vm.call_method(clip, "getBytesTotal", {}));
    } else {
        vm.set(Value::object(out), "bytesLoaded", Value());
        vm.set(Value::object(out), "bytesTotal", Value());
    }
    return Value::object(out);
}

} // namespace

void start_movie_load(Vm& vm, std::string_view url, std::string_view target, Object* base, int flags)
{
    if (!(flags & 0x40) && is_level_target(target)) {
        // loadMovieNum, unloadMovieNum, getURL(url, "_levelN").
        int level = 0;
        // The digits after the six characters of "_level" are read one by one: "_level12" gives 1,
        // then 1 * 10 + 2 = 12. Capping at 1048576 in each step keeps the next multiplication from
        // overflowing int.
        for (char c : target.substr(6))
            level = std::min(level * 10 + (c - '0'), 1 << 20);
        DisplayNode* node = level == 0 ? vm.node_of(Value::object(vm.root_object())) : nullptr;
        vm.host().load_movie(url, node, level, 0);
        return;
    }
    // A relative path starts at base, or at the root when there is none. A path that leads to no
    // clip loads nothing.
    Object* clip = vm.resolve_target(target, base ? base : vm.root_object());
    if (!clip || clip->kind() != ObjectKind::Clip) return;
    if (DisplayNode* node = vm.node_of(Value::object(clip))) vm.host().load_movie(url, node, -1, 0);
}

// The host reports a load's progress here by request number. Complete keeps the record, because
// Init or Failed is still to come and needs the loader; those two end the request.
void movie_load_event(Vm& vm, int request, MovieLoadEvent event, DisplayNode* node, double bytes)
{
    auto it = vm.movie_requests.find(request);
    if (it == vm.movie_requests.end()) return;
    const Value record = it->second;
    const Value loader = vm.get(record, "loader");
    // The node given with the event wins over the recorded target, which is undefined for a load
    // into a level without a clip.
    Value target = node ? Value::object(vm.object_for(node)) : vm.get(record, "target");
    switch (event) {
    case MovieLoadEvent::Complete:
        report(vm, loader, "onLoadStart", { target });
        // Loaded and total are the same number because the file is already whole: 5000 bytes are
        // reported as 5000 of 5000.
        report(vm, loader, "onLoadProgress", { target, Value::number(bytes), Value::number(bytes) });
        report(vm, loader, "onLoadComplete", { target, Value::number(0) });
        return;
    case MovieLoadEvent::Init:
        // The record goes before the listeners run, so a handler that starts another load finds
        // this request already closed. The loader and target were copied out above and remain
        // usable.
        vm.movie_requests.erase(request);
        report(vm, loader, "onLoadInit", { target });
        return;
    case MovieLoadEvent::Failed:
        vm.movie_requests.erase(request);
        report(vm, loader, "onLoadError", { target, vm.str("LoadNeverCompleted"), Value::number(0) });
        return;
    }
}

// Run this after install_movieclip_builtins, which creates the prototype extended here; with a
// null prototype the clip methods are skipped. AsBroadcaster must also be on the global object by
// then.
void install_load_builtins(Vm& vm)
{
    Object* proto = vm.movieclip_proto;
    if (proto) {
        vm.define_native(proto, "loadVariables", mc_load_variables, kBuiltinFlags);
        vm.define_native(proto, "loadMovie", mc_load_movie, kBuiltinFlags);
        vm.define_native(proto, "unloadMovie", mc_unload_movie, kBuiltinFlags);
        vm.define_native(proto, "getURL", mc_get_url, kBuiltinFlags);
        vm.define_native(proto, "getSWFVersion", mc_get_swf_version, kBuiltinFlags);
        // This and the next definition replace the getBytesLoaded and getBytesTotal that answer 0
        // for every clip.
        vm.define_native(proto, "getBytesLoaded", mc_movie_bytes, kBuiltinFlags);
        vm.define_native(proto, "getBytesTotal", mc_movie_bytes, kBuiltinFlags);
    }
    Object* mcl = vm.new_object();
    vm.make_class(vm.global, "MovieClipLoader", mcl_ctor, mcl);
    const Value broadcaster = vm.get(Value::object(vm.global), "AsBroadcaster");
    // The function is read once, at install time, so a later change to AsBroadcaster.addListener
    // does not reach loaders.
    vm.define(mcl, "addListener", vm.get(broadcaster, "addListener"), kBuiltinFlags);
    vm.define(mcl, "removeListener", vm.get(broadcaster, "removeListener"), kBuiltinFlags);
    vm.define_native(mcl, "broadcastMessage", mcl_broadcast, kBuiltinFlags);
    vm.define_native(mcl, "getProgress", mcl_get_progress, kBuiltinFlags);
    vm.define_native(mcl, "loadClip", mcl_load_clip, kBuiltinFlags);
    vm.define_native(mcl, "unloadClip", mcl_unload_clip, kBuiltinFlags);
    // A fallback list for objects that inherit from the prototype without running mcl_ctor.
    vm.define(mcl, "_listeners", Value::object(vm.new_array()), kBuiltinFlags);
}

} // namespace engine::avm1
