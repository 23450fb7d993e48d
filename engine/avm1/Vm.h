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

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::avm1 {

// The services a movie's scripts reach outside the engine. The player adapts
// its Host to this. Calls come from inside Vm calls, on the player's thread.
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
    // Milliseconds since the movie started (getTimer, timers, Date in virtual time).
    virtual double now_ms() = 0;
    // Milliseconds since 1970 for Date (the render tool uses a fixed origin plus now_ms).
    virtual double epoch_ms() { return now_ms(); }
    virtual uint64_t random_seed() { return 0x5eed5eedULL; }
    // Key and mouse state for Key.isDown and friends.
    virtual bool key_down(int /*code*/) { return false; }
};

struct Frame;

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
    // Runs the setInterval/setTimeout callbacks that are due at host time now_ms.
    void run_timers(double now_ms);
    // The display side removed this node: its script object forgets it.
    void node_removed(DisplayNode* node);
    // The script object of a node (created on first use).
    Object* object_for(DisplayNode* node);
    // Script time limit; the ScriptLimits tag may change it.
    void set_script_timeout(double seconds) { m_timeout_seconds = seconds; }
    // A deterministic bound on actions per top-level run (0: none); tests use it.
    void set_action_budget(uint64_t actions) { m_action_budget = actions; }
    // Collects garbage now (the player calls it between frames).
    void collect();
    bool quit_requested() const { return m_quit; }
    uint8_t version() const { return m_version; }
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
    void set(Value obj, std::string_view name, Value v);
    bool remove(Value obj, std::string_view name);
    bool has_property(Object* o, std::string_view name);
    // An own data property without setters or watches (for building objects).
    void define(Object* o, std::string_view name, Value v, uint8_t flags = 0);
    FunctionObject* define_native(Object* o, std::string_view name, NativeFn fn, uint8_t flags = kDontEnum);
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
    void charge(std::size_t units)
    {
        m_actions_run += units;
        if (units > 64) m_check_budget = true;
    }

    // Script throws: a native sets the pending exception and returns.
    void throw_value(Value v);
    bool throwing() const { return m_throwing; }

    // Enumerable names of an object and its prototypes, in the order for..in pops them.
    std::vector<std::string> enumerate(Object* o);

    // Clip helpers
    Object* root_object();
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
    uint64_t rng_state = 0;
    double random(); // [0, 1)
    bool m_quit = false;

private:
    friend struct Interpreter;
    enum class Status : uint8_t { Normal, Return, Throw, Abort };

    Value run_function(FunctionObject* fn, Value self, CallArgs args, bool construct, Object* new_obj);
    Status execute(Frame& f);
    Value get_variable(Frame& f, std::string_view name, bool maybe_path = true);
    void set_variable(Frame& f, std::string_view name, Value v, bool maybe_path = true);
    Object* find_variable_holder(Frame& f, std::string_view key_name, bool& found);
    std::vector<Object*> scope_objects(Frame& f);
    void define_local(Frame& f, std::string_view name, Value v);
    bool delete_variable(Frame& f, std::string_view name);
    bool split_path(std::string_view name, std::string_view& path, std::string_view& var);
    Value get_clip_special(Object* clip, std::string_view name, bool& found);
    bool set_clip_special(Object* clip, std::string_view name, Value v);
    Property* lookup(Object* o, std::string_view key, Object** holder);
    void mark_roots(Tracer& t);
    void maybe_collect();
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
    double m_timeout_seconds = limits::kDefaultScriptTimeoutSeconds;
    std::chrono::steady_clock::time_point m_run_started;
    int m_depth = 0;
    Object* m_next_home = nullptr; // where the method being called was found (for super)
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
void install_movieclip_builtins(Vm& vm);
void install_input_builtins(Vm& vm);
void install_stage_builtins(Vm& vm);

} // namespace engine::avm1
