// The AVM1 runtime: one per movie (its SWF version decides the conversion and
// naming rules). The player creates it, hands it action blocks to run for a
// clip, fires handlers and timers, and tells it when display objects go away.
// Script errors and throws stay inside: no call here fails to the caller.
#pragma once

#include "engine/Limits.h"
#include "engine/avm1/DecodeCache.h"
#include "engine/avm1/DisplayBridge.h"
#include "engine/avm1/Heap.h"
#include "engine/avm1/Object.h"
#include "engine/avm1/Value.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::avm1 {

// The services a movie's scripts reach outside the engine. The player adapts
// its Host to this. Calls come from inside Vm calls, on the player's thread.
// What Sound objects need of the player. `owner` is the clip whose Sound
// objects these are (nullptr: the global ones).
class SoundAccess {
public:
    virtual ~SoundAccess() = default;
    // The sound exported under `linkage`: a handle > 0, 0 when there is none.
    virtual uint32_t attach(std::string_view linkage) = 0;
    // Its length in milliseconds (0 when it can't be decoded).
    virtual double duration_ms(uint32_t sound) = 0;
    // Starts it `offset_s` seconds in, played `loops` times; returns the
    // playing instance (> 0), 0 when it did not start.
    virtual uint32_t start(DisplayNode* owner, uint32_t sound, double offset_s, int loops) = 0;
    // Stops the owner's instances of `sound` (0: all of the owner's; with
    // no owner, every sound).
    virtual void stop(DisplayNode* owner, uint32_t sound) = 0;
    // Milliseconds into the sound of an instance; nullopt once it ended.
    virtual std::optional<double> position_ms(uint32_t instance) = 0;
    // The owner's Sound levels changed.
    virtual void set_levels(DisplayNode* owner, const SoundLevels& levels) = 0;
    // An MP3 file that Sound.loadSound fetched: a handle for start() and
    // duration_ms() (> 0), 0 when it can't be decoded.
    virtual uint32_t load_mp3(const std::vector<uint8_t>& /*file*/) { return 0; }
};

// Keyboard focus as Selection sees it; the player keeps it (the headless
// runner has none, and Selection then keeps the object it was given).
class FocusAccess {
public:
    virtual ~FocusAccess() = default;
    virtual DisplayNode* focused() = 0;
    // Gives the focus to `node` (nullptr: to nothing) without telling the
    // scripts; false when the node can't take it.
    virtual bool set_focus(DisplayNode* node) = 0;
    // The focused text field's selection in characters (begin <= end) and
    // its caret; all -1 when no text field has the focus.
    struct Range {
        int begin = -1, end = -1, caret = -1;
    };
    virtual Range selection() { return {}; }
    // Selects from `anchor` to `caret`, each kept within the focused field's
    // text; nothing when no text field has the focus.
    virtual void set_selection(int /*anchor*/, int /*caret*/) { }
};

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // trace(): one line, without the newline.
    virtual void trace(std::string_view line) = 0;
    // getURL / GetURL2 that is not an FSCommand. method: 0 none, 1 GET, 2 POST.
    // load_flags: 0x40 target is a clip path, 0x80 load variables.
    virtual void get_url(
        std::string_view /*url*/, std::string_view /*target*/, int /*method*/, int /*load_flags*/)
    {
    }
    // fscommand(cmd, args) and getURL("FSCommand:cmd", args).
    virtual void fscommand(std::string_view /*command*/, std::string_view /*args*/) { }
    // A file the movie names by a URL relative to its own location
    // (loadVariables, LoadVars.load, XML.load): its bytes, or nullopt when
    // it is missing, too large, or outside what the movie may load.
    virtual std::optional<std::vector<uint8_t>> load_url(std::string_view /*url*/) { return std::nullopt; }
    // loadMovie, loadMovieNum, unloadMovie, MovieClipLoader.loadClip: the
    // movie or image `url` names (empty: nothing, as unloadMovie has it)
    // takes the place of what `target` shows, or of level `level` when
    // target is null, on a later frame. `request` (> 0) names the load in
    // what the player reports back (movie_load_event). False when the file
    // can't be had or there is nothing to load into.
    virtual bool load_movie(std::string_view /*url*/, DisplayNode* /*target*/, int /*level*/, int /*request*/)
    {
        return false;
    }
    // Milliseconds since the movie started (getTimer, timers, Date in virtual time).
    virtual double now_ms() = 0;
    // Milliseconds since 1970 for Date (the render tool uses a fixed origin plus now_ms).
    virtual double epoch_ms() { return now_ms(); }
    virtual uint64_t random_seed() { return 0x5eed5eedULL; }
    // Key and mouse state for Key.isDown and friends.
    virtual bool key_down(int /*code*/) { return false; }
    // Key.getCode / Key.getAscii: the key of the last key event, and the
    // character it typed (0 if none).
    virtual int last_key_code() { return 0; }
    virtual int last_key_ascii() { return 0; }
    // Key.isToggled: caps lock (20) and num lock (144) state.
    virtual bool key_toggled(int /*code*/) { return false; }
    // Mouse.show / Mouse.hide; answers whether the pointer was shown before.
    virtual bool set_mouse_visible(bool /*on*/) { return true; }

    // The stage as the Stage object reports it: its size in pixels (the
    // control's own size under noScale, the movie's otherwise), the scale
    // mode and alignment in the runtime's spelling ("noScale", "LT"), and
    // whether the context menu shows its full set of items. Setters take
    // whatever a script assigns; the player reads it as it reads the
    // control's Scale and SAlign settings. A host without a stage (the
    // headless test runner) keeps what scripts set and has a 0 x 0 stage.
    virtual double stage_width() { return 0; }
    virtual double stage_height() { return 0; }
    virtual std::string stage_scale_mode() { return m_stage_scale_mode; }
    virtual void set_stage_scale_mode(std::string_view mode) { m_stage_scale_mode = mode; }
    virtual std::string stage_align() { return m_stage_align; }
    virtual void set_stage_align(std::string_view align) { m_stage_align = align; }
    virtual bool stage_show_menu() { return m_stage_show_menu; }
    virtual void set_stage_show_menu(bool on) { m_stage_show_menu = on; }
    // The player's sounds for Sound objects; none: they play nothing.
    virtual SoundAccess* sound_access() { return nullptr; }
    // BitmapData.applyFilter: runs the filter on `argb` (premultiplied
    // 0xAARRGGBB words of a width x height picture, changed in place; what
    // the filter spreads past the edges is cut). False: no filters here.
    virtual bool apply_bitmap_filter(
        const format::Filter& /*filter*/, std::vector<uint32_t>& /*argb*/, int /*width*/, int /*height*/)
    {
        return false;
    }
    // The player's keyboard focus for Selection; none: Selection keeps its own.
    virtual FocusAccess* focus_access() { return nullptr; }
    // The debugging player's log lines ("Warning: Uncaught exception, <value>"
    // when a throw that nothing caught ends a run). A host that keeps such a
    // log says so; otherwise the lines are never made (making one may run a
    // script's toString).
    virtual bool logs_warnings() { return false; }
    virtual void warning(std::string_view /*line*/) { }

private:
    std::string m_stage_scale_mode = "showAll";
    std::string m_stage_align;
    bool m_stage_show_menu = true;
};

struct Frame;

// The runtime's version string, as $version and getVersion() report it: a
// Windows runtime of version 8 with this release's build numbers.
inline constexpr std::string_view kVersionString = "WIN 8,0,0,500";

class Vm {
public:
    Vm(ScriptHost& host, uint8_t swf_version);
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // ---- The player's side ----
    // The root timeline (_level0). May change when a movie is replaced.
    void set_root(DisplayNode* root);
    // Runs one DoAction/DoInitAction block (or a clip event's actions) with
    // `target` as this and the timeline. `code` is kept alive by functions
    // that the block defines.
    void run_actions(std::shared_ptr<const std::vector<uint8_t>> code, std::size_t offset, std::size_t size,
        DisplayNode* target);
    // Calls obj[name]() if it is a function (onEnterFrame, onLoad, onPress, ...).
    void call_handler(DisplayNode* node, std::string_view name, CallArgs args = {});
    Value call_method(Value self, std::string_view name, CallArgs args);
    // self[name](args) as the player starts a handler of its own (Stage's
    // onResize broadcast): with a fresh script time budget, nothing thrown
    // out. Not for use from inside a running script.
    void run_method(Value self, std::string_view name, CallArgs args);
    // Runs the setInterval/setTimeout callbacks that are due at host time
    // now_ms, each once. With catch_up, a timer runs once for every time it
    // fell due since the last call (for a host that wakes only at frames),
    // in the order they fell due, each seeing clock_ms() at that time.
    // Called as each frame begins (and between frames), it also ends the
    // stack that the previous frame's action blocks shared.
    void run_timers(double now_ms, bool catch_up = false);
    // The clock scripts read (getTimer, the start of new timers): the
    // host's, except while a late timer runs.
    double clock_ms() { return clock_override >= 0 ? clock_override : m_host.now_ms(); }
    // Host time at which the earliest live timer falls due (infinity: none).
    double next_timer_due() const;
    // The display side removed this node: its script object forgets it.
    void node_removed(DisplayNode* node);
    // The script object of a node (created on first use).
    Object* object_for(DisplayNode* node);
    // Script time limit; the ScriptLimits tag may change it.
    void set_script_timeout(double seconds) { m_timeout_seconds = seconds; }
    // Nesting of calls before the runtime gives up on the action list; the
    // ScriptLimits tag may change it (kept within 1 .. kMaxCallDepthLimit).
    void set_max_recursion(int depth) { m_max_depth = std::clamp(depth, 1, limits::kMaxCallDepthLimit); }
    int max_recursion() const { return m_max_depth; }
    // fn.apply(self, args) as the player starts a function of its own (a
    // class constructor of a clip, a listener): a fresh script time budget,
    // nothing thrown out. Not for use from inside a running script.
    void run_callback(Value fn, Value self, CallArgs args = {});
    // A deterministic bound on actions per top-level run (0: none); tests use it.
    void set_action_budget(uint64_t actions) { m_action_budget = actions; }
    // Collects garbage now (the player calls it between frames).
    void collect();
    bool quit_requested() const { return m_quit; }
    // Inside a top-level run (a script is running now).
    bool running() const { return m_running; }
    uint8_t version() const { return m_version; }
    // The SWF version of the code running now: that of the movie whose
    // timeline it runs on (a loaded movie's own), else the movie's.
    uint8_t code_version();
    std::size_t live_cells() const { return m_heap.live_cells(); }

    // ---- Conversions and helpers for the built-ins ----
    Heap& heap() { return m_heap; }
    ScriptHost& host() { return m_host; }
    Value str(std::string_view s);
    Value str(std::string&& s);
    Value str(const char* s) { return str(std::string_view(s)); }
    Value str(const std::string& s) { return str(std::string_view(s)); }
    std::string to_string(Value v);
    double to_number(Value v);
    bool to_boolean(Value v);
    int32_t to_int(Value v);
    Object* to_object(Value v); // boxes primitives, nullptr for undefined/null
    Value to_primitive(Value v, bool hint_string = false);
    std::string type_of(Value v);
    // Normalised property key (lower case below SWF 7).
    std::string key(std::string_view name) const;
    // The same without a copy when the name is already its key; `buf` holds
    // the lower-case form otherwise.
    std::string_view key_view(std::string_view name, std::string& buf) const;
    bool case_sensitive() const { return m_version >= 7; }

    Value get(Value obj, std::string_view name);
    // obj[name] for the conversions' toString and valueOf: found on the
    // object or its prototypes only, never asked of __resolve.
    Value get_conversion_method(Value obj, std::string_view name)
    {
        m_skip_resolve = true;
        return get(obj, name);
    }
    void set(Value obj, std::string_view name, Value v);
    bool remove(Value obj, std::string_view name);
    bool has_property(Object* o, std::string_view name);
    // An own data property without setters or watches (for building objects).
    void define(Object* o, std::string_view name, Value v, uint8_t flags = 0);
    FunctionObject* define_native(
        Object* o, std::string_view name, NativeFn fn, uint8_t flags = kDontEnum | kDontDelete);
    FunctionObject* make_native(NativeFn fn, std::string_view name = {});
    // A native constructor with a fresh prototype object and the usual links.
    FunctionObject* make_class(Object* on, std::string_view name, NativeFn ctor, Object* proto,
        Object* (*make_instance)(Vm&, Object*) = nullptr);

    Object* new_object();
    ArrayObject* new_array();
    Object* new_error(std::string_view message);
    bool is_function(Value v) const;

    // Calls from native code (collection is held off until it returns).
    Value call(Value fn, Value self, CallArgs args);
    Value construct(Value ctor, CallArgs args);
    bool instance_of(Value v, Object* ctor);

    // Built-ins that do work in proportion to their input (joining, sorting,
    // building big arrays or strings) charge it against the action budget,
    // so no single action can outrun the script limits.
    // Natives that call natives (an array whose toString joins itself) run
    // no actions at all, so charging also checks the limits now and then and
    // stops the script here.
    void charge(std::size_t units)
    {
        m_actions_run += units;
        if (units > 64 || ++m_charge_tick >= 1024) {
            m_charge_tick = 0;
            m_check_budget = true;
            if (m_running && over_budget()) m_abort = true;
        }
    }
    // The script is being stopped (limits): natives end their loops early.
    bool aborting() const { return m_abort; }

    // Script throws: a native sets the pending exception and returns.
    void throw_value(Value v);
    bool throwing() const { return m_throwing; }

    // Enumerable names of an object and its prototypes, in the order for..in pops them.
    std::vector<std::string> enumerate(Object* o);

    // Clip helpers
    Object* root_object();
    // _root as code running in `clip` sees it: the nearest clip up from it
    // whose _lockroot is set, else the main timeline.
    Object* root_for(Object* clip);
    Object* clip_of(DisplayNode* n) { return n ? object_for(n) : nullptr; }
    DisplayNode* node_of(Value v);
    std::string target_path(Object* clip);
    // Resolves "a.b", "/a/b", "../x", "_level0.x" relative to `base`.
    Object* resolve_target(std::string_view path, Object* base);

    // Prototypes and constructors the built-ins share.
    Object* global = nullptr;
    Object* object_proto = nullptr;
    Object* function_proto = nullptr;
    Object* array_proto = nullptr;
    Object* string_proto = nullptr;
    Object* number_proto = nullptr;
    Object* boolean_proto = nullptr;
    Object* date_proto = nullptr;
    Object* error_proto = nullptr;
    Object* movieclip_proto = nullptr;
    Object* textfield_proto = nullptr; // SWF 6 and later
    Object* object_ctor = nullptr;
    Object* array_ctor = nullptr;
    Object* function_ctor = nullptr;

    struct Timer {
        int id;
        Value target; // function, or object whose method `method` is called
        std::string method;
        std::vector<Value> args;
        double interval;
        double due;
        bool repeat;
        bool live;
    };
    std::vector<Timer> timers;
    int next_timer_id = 1;
    double timer_now = 0;
    double clock_override = -1; // >= 0 while a late timer runs: the time it fell due
    uint64_t rng_state = 0;
    // MovieClipLoader loads the player has yet to report on, by request
    // number: an object holding the loader and its target.
    std::map<int, Value> movie_requests;
    // getBounds/getRect from SWF 8 code switch the player for good to the
    // wider "no bounds" box for clips measured in another clip's space.
    bool wide_empty_bounds = false;
    bool stage_full_screen = false; // Stage.displayState
    // The global Sound objects' levels, and the Sound objects with a
    // playing instance (by instance) that wait for onSoundComplete.
    SoundLevels global_sound_levels;
    std::map<uint32_t, Object*> playing_sounds;
    // Sound.loadSound: the timer pass its loads are counted in, and how many.
    double sound_load_pass = -1;
    int sound_loads_in_pass = 0;
    int next_movie_request = 1;
    // LocalConnection names this movie listens on (there are no other movies).
    std::vector<std::string> local_connections;
    double random(); // [0, 1)
    // A native constructor sets this when its arguments make no object:
    // the `new` expression then gives undefined (BitmapData with a bad size).
    bool construct_refused = false;
    // Bytes of pixels the live BitmapData objects hold (limits::kMaxBitmapDataBytes).
    std::size_t bitmap_data_bytes = 0;
    bool m_quit = false;

private:
    friend struct Interpreter;
    enum class Status : uint8_t { Normal, Return, Throw, Abort };

    Value run_function(FunctionObject* fn, Value self, CallArgs args, bool construct, Object* new_obj);
    Scope* retarget_scope(Scope* chain, Object* from, Object* to);
    // timers[i]'s callback, run as falling due at at_ms.
    void run_timer(std::size_t i, double at_ms);
    Status execute(Frame& f);
    Value get_variable(Frame& f, std::string_view name, bool maybe_path = true);
    void set_variable(Frame& f, std::string_view name, Value v, bool maybe_path = true);
    Object* find_variable_holder(Frame& f, std::string_view key_name, bool& found);
    std::vector<Object*> scope_objects(Frame& f);
    void define_local(Frame& f, std::string_view name, Value v);
    bool delete_variable(Frame& f, std::string_view name);
    // DefineLocal2: declares the name where DefineLocal would put it,
    // unless it is there already.
    void declare_local(Frame& f, std::string_view name);
    // SetTarget2: a clip, a path, or undefined.
    void set_tell_target(Frame& f, Value target);
    // The clip timeline code acts on now (see Names.cpp).
    Object* live_target(Frame& f);
    // The object a path names, for the variable `var` in it (Names.cpp).
    Object* path_object(Frame& f, std::string_view path, std::string_view var, bool writing);
    // The innermost with() object that has `name` as its own property.
    Object* with_holder(Frame& f, std::string_view name);
    // The clip a reference stands for now: itself while on the stage, else
    // the clip made again at the path it was made at, else nullptr.
    Object* live_clip(Object* clip);
    bool split_path(std::string_view name, std::string_view& path, std::string_view& var);
    Value get_clip_special(Object* clip, std::string_view name, bool& found);
    bool set_clip_special(Object* clip, std::string_view name, Value v);
    Property* lookup(Object* o, std::string_view key, Object** holder);
    // The live node at a dot path ("_level0.a.b"), found by the display
    // list's names only (no variables); nullptr when there is none.
    DisplayNode* node_at_path(std::string_view path);
    void mark_roots(Tracer& t);
    void maybe_collect();
    // A top-level run from the host (a block, a handler, a timer): the script
    // limits count from its start, and no throw or abort outlives it.
    void begin_run();
    void end_run();
    // Calls fn as a top-level run when it is a function.
    void run_top_level(Value fn, Value self, CallArgs args);
    void install_builtins();
    bool over_budget();

    ScriptHost& m_host;
    Heap m_heap;
    uint8_t m_version;
    DisplayNode* m_root = nullptr;
    std::vector<Value> m_stack;
    std::vector<Frame*> m_frames;
    std::vector<Object*> m_node_objects;
    int m_native_depth = 0;
    bool m_throwing = false;
    Value m_exception;
    bool m_abort = false;
    uint64_t m_action_budget = 0;
    uint64_t m_actions_run = 0;
    bool m_check_budget = false;
    uint32_t m_charge_tick = 0;
    double m_timeout_seconds = limits::kDefaultScriptTimeoutSeconds;
    int m_max_depth = limits::kMaxCallDepth;
    std::chrono::steady_clock::time_point m_run_started;
    // Inside a top-level run: the time limit counts from m_run_started.
    bool m_running = false;
    int m_depth = 0;
    uint64_t m_nan_serial = 0; // payload of the next NaN an operation makes
    // A NaN of its own (see number_result in the interpreter): equal to its
    // copies only, not to the NaN constant nor to other results.
    double fresh_nan()
    {
        uint64_t bits = 0x7ff8000000000000ULL | (++m_nan_serial & 0x0007ffffffffffffULL);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    StringCell* m_name_hint = nullptr; // the pushed name being looked up (Object::find)
    Object* m_next_home = nullptr; // where the method being called was found (for super)
    Object* m_next_target = nullptr; // the caller's clip for a function called by name from SWF 5 code
    bool m_skip_resolve = false; // the next get() leaves __resolve out (conversions)
    // Decoded actions per code buffer (see DecodeCache.h).
    std::unordered_map<const void*, std::unique_ptr<DecodedCode>> m_decoded;
    DecodedCode& decoded_for(const std::shared_ptr<const std::vector<uint8_t>>& bytes);
    CachedAction* fetch(DecodedCode& code, const std::vector<uint8_t>& bytes, uint32_t pc, uint8_t version);
};

// Built-in class installers (Builtins*.cpp).
void install_object_builtins(Vm& vm);
void install_array_builtins(Vm& vm);
void install_string_builtins(Vm& vm);
void install_number_builtins(Vm& vm);
void install_math_builtins(Vm& vm);
void install_date_builtins(Vm& vm);
void install_global_functions(Vm& vm);
void install_system_builtins(Vm& vm);
// The classes of devices and services this player has none of (Camera,
// Microphone, PrintJob, ...), where no other installer made them.
void install_absent_device_builtins(Vm& vm);
void install_movieclip_builtins(Vm& vm);
void install_input_builtins(Vm& vm);
void install_stage_builtins(Vm& vm);
// TextField and TextFormat, and MovieClip.createTextField (after MovieClip).
void install_textfield_builtins(Vm& vm);
// TextField.prototype's getters and setters, which the runtime adds when the
// first text field comes to be (once).
void install_textfield_properties(Vm& vm);
// TextField.StyleSheet on the TextField constructor (BuiltinsStyleSheet.cpp).
void install_stylesheet_builtins(Vm& vm, Object* textfield_ctor);
// A new TextFormat holding `values`, with display "block", "inline" or
// "none" (BuiltinsTextField.cpp).
struct ScriptTextFormat;
Value make_text_format(Vm& vm, const ScriptTextFormat& values, std::string_view display);
void install_xml_builtins(Vm& vm);
// flash.geom and flash.filters (SWF 8), with MovieClip.transform and .filters.
void install_geom_builtins(Vm& vm);
void install_color_builtins(Vm& vm);
// ContextMenu, ContextMenuItem.
void install_platform_builtins(Vm& vm);
// NetConnection, NetStream, flash.external.ExternalInterface,
// flash.net.FileReference (BuiltinsNet.cpp).
void install_net_builtins(Vm& vm);
// MovieClip's loading methods (loadVariables, loadMovie, unloadMovie,
// getURL) and MovieClipLoader (after MovieClip).
void install_load_builtins(Vm& vm);
// flash.display.BitmapData (BuiltinsBitmapData.cpp), after flash.geom.
void install_bitmapdata_builtins(Vm& vm);
// Sound (BuiltinsSound.cpp).
void install_sound_builtins(Vm& vm);
// A started sound played to its end: its Sound object's onSoundComplete
// runs. May run scripts.
void sound_completed(Vm& vm, uint32_t instance);
// What arrives once a frame's scripts ran (files that Sound.loadSound and
// NetStream.play read): their handlers run. The player calls it after
// each frame's action queue. May run scripts.
void deliver_after_scripts(Vm& vm);
// GetURL2 with a load flag, or a getURL to "_levelN": loadVariables,
// loadVariablesNum, loadMovie, loadMovieNum (BuiltinsLoadVars.cpp). `base`
// is the timeline a relative target is resolved from.
void load_from_url(Vm& vm, std::string_view url, std::string_view target, Object* base, int flags);
// What the player reports of a load_movie request: the content is in
// place (`target` its new clip, `bytes` its size), its first frame ran, or
// it failed (the file could not be read as a movie or image).
enum class MovieLoadEvent : uint8_t { Complete, Init, Failed };
void movie_load_event(Vm& vm, int request, MovieLoadEvent event, DisplayNode* target, double bytes);
// True for "_level0", "_level12", ... (a getURL to such a target loads a movie).
bool is_level_target(std::string_view target);
// Sends onResize to the Stage's listeners (the player calls it when the
// control's size changes under noScale).
void broadcast_stage_resize(Vm& vm);
// The focus moved from `old` to `now` (either may be null): the old
// object's onKillFocus, the new one's onSetFocus, then Selection's listeners
// hear onSetFocus. From the player or from inside a running script.
void focus_changed(Vm& vm, DisplayNode* old, DisplayNode* now);
// The tabIndex property (a getter and setter kept on the node) on `on`: the
// prototypes of clips and text fields, or a button's own object.
void install_tab_index(Vm& vm, Object* on, bool enumerable);
// What the focus adds to the MovieClip prototype (after MovieClip).
void install_focus_builtins(Vm& vm);

} // namespace engine::avm1
