// The frame loop's side of the bridge: the action queue with its clip events
// (initialize, construct, load, enterFrame, unload, mouse and key events),
// buttons and clips acting as buttons, Key and Mouse listeners, timers.
//
// The queue runs in phases: DoInitAction first, then initialize, construct
// and unload events, then everything else in the order it was queued. A
// phase that gains entries while a later one runs (a script goes to a frame
// that places clips) goes first again after the current entry.
#include "engine/player/ScriptBridge.h"
#include "engine/player/Focus.h"
#include "engine/player/TextFieldBridge.h"

#include "engine/Limits.h"
#include "engine/display/HitTest.h"
#include "engine/display/Timeline.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace engine::player {

namespace {

enum Phase { kInitActions, kInitialize, kConstruct, kOther, kPhases };

Phase phase_of(const display::QueuedAction& a)
{
    if (a.init_action) return kInitActions;
    if (a.clip_event == format::kClipEventInitialize) return kInitialize;
    if (a.clip_event == format::kClipEventConstruct) return kConstruct;
    return kOther;
}

// The handler property a clip event calls after its onClipEvent actions.
const char* handler_of(std::uint32_t event)
{
    switch (event) {
    case format::kClipEventLoad:
        return "onLoad";
    case format::kClipEventEnterFrame:
        return "onEnterFrame";
    case format::kClipEventUnload:
        return "onUnload";
    case format::kClipEventMouseMove:
        return "onMouseMove";
    case format::kClipEventMouseDown:
        return "onMouseDown";
    case format::kClipEventMouseUp:
        return "onMouseUp";
    case format::kClipEventData:
        return "onData";
    case format::kClipEventPress:
        return "onPress";
    case format::kClipEventRelease:
        return "onRelease";
    case format::kClipEventReleaseOutside:
        return "onReleaseOutside";
    case format::kClipEventRollOver:
        return "onRollOver";
    case format::kClipEventRollOut:
        return "onRollOut";
    case format::kClipEventDragOver:
        return "onDragOver";
    case format::kClipEventDragOut:
        return "onDragOut";
    default:
        return nullptr;
    }
}

constexpr std::uint32_t kButtonEvents = format::kClipEventPress | format::kClipEventRelease
    | format::kClipEventReleaseOutside | format::kClipEventRollOver | format::kClipEventRollOut
    | format::kClipEventDragOver | format::kClipEventDragOut;

constexpr const char* kButtonHandlers[]
    = { "onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut" };

// A button transition as the clip event that a clip acting as a button gets.
std::uint32_t clip_event_of(std::uint16_t condition)
{
    switch (condition) {
    case format::kCondIdleToOverUp:
        return format::kClipEventRollOver;
    case format::kCondOverUpToIdle:
        return format::kClipEventRollOut;
    case format::kCondOverUpToOverDown:
        return format::kClipEventPress;
    case format::kCondOverDownToOverUp:
        return format::kClipEventRelease;
    case format::kCondOverDownToOutDown:
    case format::kCondOverDownToIdle:
        return format::kClipEventDragOut;
    case format::kCondOutDownToOverDown:
    case format::kCondIdleToOverDown:
        return format::kClipEventDragOver;
    case format::kCondOutDownToIdle:
        return format::kClipEventReleaseOutside;
    default:
        return 0;
    }
}

// The key code a button's or clip's keyPress condition names: the special
// keys by small numbers, the others by the character they type.
std::uint8_t key_press_code(int key_code, std::uint32_t char_code)
{
    switch (key_code) {
    case 37: return 1; // left
    case 39: return 2; // right
    case 36: return 3; // home
    case 35: return 4; // end
    case 45: return 5; // insert
    case 46: return 6; // delete
    case 8: return 8; // backspace
    case 13: return 13; // enter
    case 38: return 14; // up
    case 40: return 15; // down
    case 33: return 16; // page up
    case 34: return 17; // page down
    case 9: return 18; // tab
    case 27: return 19; // escape
    default:
        return char_code >= 32 && char_code < 127 ? std::uint8_t(char_code) : 0;
    }
}

// Whether the object or its prototypes hold a handler under `name`: any
// value but undefined counts, as does a property of addProperty, whose
// getter is not run to find out (the runtime asks it only when it calls
// the handler).
bool has_handler(avm1::Vm& vm, avm1::Object* o, std::string_view name)
{
    const std::string key = vm.key(name);
    for (int nesting = 0; o && nesting < 256; ++nesting, o = o->proto())
        if (avm1::Property* p = o->find(key); p && p->live) return p->getter || !p->value.is_undefined();
    return false;
}

bool is_clip(const display::DisplayObject& o)
{
    return o.clip && !(o.character && o.character->kind == display::CharacterKind::Button);
}

// Depth-first, children in depth order; the nesting is capped by the timeline.
void collect_tree(const display::ClipState& clip, int nesting, std::vector<std::uint64_t>& out)
{
    for (const auto& [depth, o] : clip.children) {
        out.push_back(o->serial);
        if (is_clip(*o) && nesting < limits::kMaxSpriteNesting) collect_tree(*o->clip, nesting + 1, out);
    }
}

} // namespace

// ---- Reading the movie ----

display::Playback::UnloadHandlers ScriptBridge::unload_handlers(const display::DisplayObject& o, int nesting)
{
    using H = display::Playback::UnloadHandlers;
    if (!is_clip(o)) return H::None;
    if (o.clip_actions && (o.clip_actions->all_events & format::kClipEventUnload)) return H::Own;
    if (avm1::Object* script = existing_script_object(o.serial); script && has_handler(*m_vm, script, "onUnload"))
        return H::Own;
    if (nesting >= limits::kMaxSpriteNesting) return H::None;
    for (const auto& [depth, child] : o.clip->children)
        if (unload_handlers(*child, nesting + 1) != H::None) return H::Inside;
    return H::None;
}

void ScriptBridge::read_movie(const std::vector<format::Tag>& tags)
{
    // A clip with an unload handler in it stays on its list (at a negative
    // depth, where scripts still reach it) until the handler ran.
    m_playback.keep_while_unloading = [this](const display::DisplayObject& o) { return unload_handlers(o, 0); };
    struct Walk {
        const std::vector<format::Tag>* tags;
        int nesting;
    };
    std::vector<Walk> stack { { &tags, 0 } };
    while (!stack.empty()) {
        const Walk w = stack.back();
        stack.pop_back();
        for (const format::Tag& t : *w.tags) {
            if (const auto* b = t.get<format::DefineButton>()) {
                m_buttons1.emplace(b->id, b);
            } else if (const auto* b2 = t.get<format::DefineButton2>()) {
                m_buttons2.emplace(b2->id, b2);
            } else if (const auto* limits = t.get<format::ScriptLimits>()) {
                // The runtime takes the tag as it stands, within bounds that keep
                // the interpreter safe: 0 seconds would stop every script at once.
                m_vm->set_max_recursion(limits->max_recursion_depth);
                if (limits->script_timeout_seconds > 0) m_vm->set_script_timeout(limits->script_timeout_seconds);
            } else if (const auto* sprite = t.get<format::DefineSprite>()) {
                if (w.nesting < limits::kMaxSpriteNesting) stack.push_back({ &sprite->tags, w.nesting + 1 });
            }
        }
    }
}

// ---- The action queue ----

void ScriptBridge::run_action_queue()
{
    auto& queue = m_playback.action_queue();
    invalidate();
    // Fields placed since the last run show their variables (or set them).
    sync_text_variables(*this);
    std::array<std::deque<display::QueuedAction>, kPhases> pending;
    // What was queued before the drain all runs; what scripts queue on the
    // way is bounded (scripts that go back and forth between frames forever
    // stop there).
    const std::size_t limit = queue.size() + limits::kMaxQueuedActionsPerDrain;
    std::size_t ran = 0;
    for (;;) {
        // The timelines' log lines go to the host's warning log (a debugging
        // player's), before the scripts that follow them.
        for (const std::string& line : m_playback.log())
            if (m_vm->host().logs_warnings()) m_vm->host().warning(line);
        m_playback.log().clear();
        for (const display::QueuedAction& a : queue)
            pending[phase_of(a)].push_back(a);
        queue.clear();
        // After fscommand("quit") only the unload events already due run.
        if (quit_requested()) {
            for (int phase = 0; phase < kOther; ++phase)
                pending[phase].clear();
            std::erase_if(pending[kOther],
                [](const display::QueuedAction& a) { return a.clip_event != format::kClipEventUnload; });
        }
        auto next = std::find_if(pending.begin(), pending.end(), [](const auto& p) { return !p.empty(); });
        if (next == pending.end()) break;
        if (++ran > limit) break;
        const display::QueuedAction a = next->front();
        next->pop_front();
        run_queued(a);
    }
    queue.clear();
    m_playback.release_retired();
    display_changed();
    // Collect only once enough has been allocated: a full collection every
    // frame is most of what an idle movie's frame costs.
    if (m_vm->heap().wants_collect()) m_vm->collect();
}

void ScriptBridge::run_queued(const display::QueuedAction& a)
{
    Found f;
    if (a.init_action) {
        if (!m_init_done.insert(a.init_action).second || a.init_action->actions.empty()) return;
        if (!find(a.clip_serial, f)) return;
        m_vm->run_actions(code_of(a.init_action->actions), 0, a.init_action->actions.size(), script_node(a.clip_serial));
        return;
    }
    const format::Bytes* code = a.action ? &a.action->actions : a.code;
    if (code) {
        // The clip may have left before its turn.
        if (code->empty() || !find(a.clip_serial, f) || f.retired || f.unloading) return;
        m_vm->run_actions(code_of(*code), 0, code->size(), script_node(a.clip_serial));
        return;
    }
    if (a.clip_event) run_event(a.clip_serial, a.clip_event, a.key_code);
}

void ScriptBridge::run_event(std::uint64_t serial, std::uint32_t event, std::uint8_t key_code)
{
    Found f;
    // A clip that left the list before its turn hears only of its unload.
    if (!find(serial, f) || ((f.retired || f.unloading) && event != format::kClipEventUnload)) return;
    if (event == format::kClipEventConstruct) {
        construct(serial);
        return;
    }
    if (f.object) run_clip_event(serial, event, key_code);
    const char* handler = handler_of(event);
    if (handler && existing_script_object(serial) && find(serial, f))
        m_vm->call_handler(script_node(serial), handler);
}

void ScriptBridge::run_clip_event(std::uint64_t serial, std::uint32_t event, std::uint8_t key_code)
{
    Found f;
    if (!find(serial, f) || !f.object || !f.object->clip_actions) return;
    // The placement's summary of events gates its records: an event it
    // leaves out never runs, whatever a record asks for.
    if (!(f.object->clip_actions->all_events & event)) return;
    // Each run gets its own copy of the bytes: a script may remove the
    // object that holds them while they run.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> blocks;
    for (const format::ClipActionRecord& r : f.object->clip_actions->records) {
        if (!(r.events & event) || r.actions.empty()) continue;
        if (event == format::kClipEventKeyPress && r.key_code != key_code) continue;
        blocks.push_back(std::make_shared<const std::vector<std::uint8_t>>(r.actions));
    }
    for (const auto& code : blocks) {
        // After fscommand("quit") only unload actions still run.
        if ((quit_requested() && event != format::kClipEventUnload) || !find(serial, f)) return;
        m_vm->run_actions(code, 0, code->size(), script_node(serial));
    }
}

// A clip whose character is exported under a name that Object.registerClass
// gave a class becomes an instance of it: its prototype first, then its
// onClipEvent(construct) actions, then the constructor with the clip as this.
void ScriptBridge::construct(std::uint64_t serial, bool nested)
{
    Found f;
    if (!find(serial, f) || !f.object) return;
    avm1::Value ctor;
    const std::uint16_t id = f.object->character_id;
    if (id != 0) {
        const avm1::Value registry = m_vm->get(avm1::Value::object(m_vm->global), "__registered_classes__");
        if (registry.is_object())
            for (const auto& [name, exported_id] : exports_of(f.clip ? f.clip->dictionary : nullptr))
                if (exported_id == id) {
                    ctor = m_vm->get(registry, name);
                    if (m_vm->is_function(ctor)) break;
                    ctor = avm1::Value();
                }
    }
    avm1::Object* self = nullptr;
    if (m_vm->is_function(ctor)) {
        self = m_vm->object_for(script_node(serial));
        const avm1::Value proto = m_vm->get(ctor, "prototype");
        if (self && proto.is_object()) {
            self->set_proto(proto.o);
            m_vm->define(self, "__constructor__", ctor, avm1::kDontEnum);
            if (m_vm->version() < 7) m_vm->define(self, "constructor", ctor, avm1::kDontEnum);
        }
    }
    if (!nested) run_clip_event(serial, format::kClipEventConstruct);
    if (!self || !find(serial, f) || existing_script_object(serial) != self) return;
    if (nested)
        m_vm->call(ctor, avm1::Value::object(self), {});
    else
        m_vm->run_callback(ctor, avm1::Value::object(self));
}

void ScriptBridge::construct_now(std::uint64_t serial)
{
    // Its initialize and construct events are due now rather than after the
    // script; load and its first frame stay queued.
    auto& queue = m_playback.action_queue();
    bool due = false;
    std::erase_if(queue, [&](const display::QueuedAction& a) {
        const bool mine = a.clip_serial == serial && !a.action && !a.init_action && !a.code
            && (a.clip_event == format::kClipEventInitialize || a.clip_event == format::kClipEventConstruct);
        due = due || mine;
        return mine;
    });
    if (due) construct(serial, true);
}

// ---- Broadcast events ----

std::vector<std::uint64_t> ScriptBridge::tree_order()
{
    std::vector<std::uint64_t> out;
    collect_tree(m_playback.root(), 0, out);
    return out;
}

void ScriptBridge::queue_broadcast(std::uint32_t event)
{
    invalidate();
    auto& queue = m_playback.action_queue();
    const char* handler = handler_of(event);
    std::vector<std::uint64_t> clips = tree_order();
    // The runtime goes through its clips newest first, as it steps them.
    std::sort(clips.begin(), clips.end(), std::greater<>());
    for (std::uint64_t serial : clips) {
        Found f;
        if (!find(serial, f) || !f.object || !is_clip(*f.object)) continue;
        bool wanted = f.object->clip_actions && (f.object->clip_actions->all_events & event);
        if (!wanted && handler) {
            avm1::Object* o = existing_script_object(serial);
            wanted = o && has_handler(*m_vm, o, handler);
        }
        if (wanted) queue.push_back({ serial, nullptr, nullptr, event, nullptr });
    }
    if (handler && existing_script_object(0)) queue.push_back({ 0, nullptr, nullptr, event, nullptr });
}

// Key.broadcastMessage("onKeyDown") and the like, for the listeners.
void ScriptBridge::broadcast(const char* object, const char* message, avm1::CallArgs args)
{
    if (quit_requested()) return;
    const avm1::Value target = m_vm->get(avm1::Value::object(m_vm->global), object);
    if (!target.is_object()) return;
    std::vector<avm1::Value> call_args { m_vm->str(message) };
    for (int i = 0; i < args.size(); ++i)
        call_args.push_back(args[i]);
    m_vm->run_callback(m_vm->get(target, "broadcastMessage"), target,
        { call_args.data(), static_cast<int>(call_args.size()) });
    display_changed();
}

// ---- Buttons ----

bool ScriptBridge::acts_as_button(std::uint64_t serial, const display::DisplayObject& o)
{
    avm1::Object* script = existing_script_object(serial);
    if (script) {
        // enabled = false turns a button or a clip off for the mouse.
        const avm1::Value enabled = m_vm->get(avm1::Value::object(script), "enabled");
        if (!enabled.is_undefined() && !m_vm->to_boolean(enabled)) return false;
    }
    if (o.character && o.character->kind == display::CharacterKind::Button) return true;
    if (o.clip_actions && (o.clip_actions->all_events & kButtonEvents)) return true;
    if (!script) return false;
    for (const char* h : kButtonHandlers)
        if (has_handler(*m_vm, script, h)) return true;
    return false;
}

std::uint64_t ScriptBridge::target_in(const display::ClipState& clip, double x, double y, int nesting)
{
    if (nesting > limits::kMaxSpriteNesting) return 0;
    for (auto it = clip.children.end(); it != clip.children.begin();) {
        --it;
        const display::DisplayObject& o = *it->second;
        if (!o.visible || o.clip_depth > 0 || !o.clip) continue;
        const bool button = o.character && o.character->kind == display::CharacterKind::Button;
        if (button && !acts_as_button(o.serial, o)) continue; // turned off
        if (button || acts_as_button(o.serial, o)) {
            if (!display::object_contains(m_playback.dictionary(), o, x, y, nesting)) continue;
            // A button shown by a button's state takes the mouse in its place.
            if (button)
                if (std::uint64_t inner = inner_button(o, x, y, nesting + 1)) return inner;
            return o.serial;
        }
        render::Matrix inverse;
        if (!o.matrix.invert(inverse)) continue;
        const render::Point local = inverse.apply({ x, y });
        if (std::uint64_t t = target_in(*o.clip, local.x, local.y, nesting + 1)) return t;
    }
    return 0;
}

std::uint64_t ScriptBridge::inner_button(const display::DisplayObject& button, double x, double y, int nesting)
{
    render::Matrix inverse;
    if (nesting > limits::kMaxSpriteNesting || !button.clip || !button.matrix.invert(inverse)) return 0;
    const render::Point local = inverse.apply({ x, y });
    for (auto it = button.clip->children.end(); it != button.clip->children.begin();) {
        --it;
        const display::DisplayObject& o = *it->second;
        if (!o.character || o.character->kind != display::CharacterKind::Button || !o.visible) continue;
        if (!acts_as_button(o.serial, o)
            || !display::object_contains(m_playback.dictionary(), o, local.x, local.y, nesting))
            continue;
        const std::uint64_t deeper = inner_button(o, local.x, local.y, nesting + 1);
        return deeper ? deeper : o.serial;
    }
    return 0;
}

std::uint64_t ScriptBridge::mouse_target(double x, double y)
{
    invalidate();
    return target_in(m_playback.root(), x, y, 0);
}

void ScriptBridge::queue_button_event(std::uint64_t serial, std::uint16_t condition, std::uint8_t key_code)
{
    Found f;
    if (serial == 0 || !find(serial, f) || !f.object) return;
    auto& queue = m_playback.action_queue();
    if (f.object_is_button()) {
        // A button's actions run on what holds it: a clip, or from SWF 6 on
        // a button whose state shows it; below, buttons are no script objects.
        std::uint64_t holder = f.parent;
        Found up;
        for (int nesting = 0; m_vm->version() < 6 && holder != 0 && nesting < 64 && find(holder, up)
             && up.object_is_button();
             ++nesting)
            holder = up.parent;
        const std::uint16_t id = f.object->character_id;
        if (auto b2 = m_buttons2.find(id); b2 != m_buttons2.end()) {
            for (const format::ButtonCondAction& c : b2->second->actions) {
                const bool match = key_code ? format::button_key_code(c.conditions) == key_code
                                            : (c.conditions & condition) != 0;
                if (match) queue.push_back({ holder, nullptr, nullptr, 0, &c.actions });
            }
        } else if (auto b1 = m_buttons1.find(id); b1 != m_buttons1.end()) {
            if (!key_code && condition == format::kCondOverDownToOverUp)
                queue.push_back({ holder, nullptr, nullptr, 0, &b1->second->actions });
        }
        if (!key_code) {
            if (const std::uint32_t event = clip_event_of(condition))
                if (existing_script_object(serial)) queue.push_back({ serial, nullptr, nullptr, event, nullptr });
        }
        return;
    }
    if (key_code) return;
    if (const std::uint32_t event = clip_event_of(condition)) queue.push_back({ serial, nullptr, nullptr, event, nullptr });
}

// ---- Mouse ----

void ScriptBridge::mouse_state_changed()
{
    if (on_mouse_state) on_mouse_state();
    invalidate();
}

void ScriptBridge::set_hovered(std::uint64_t target)
{
    if (target == m_hovered) return;
    const std::uint64_t before = m_hovered;
    m_hovered = target;
    mouse_state_changed();
    if (!m_mouse_down) {
        queue_button_event(before, format::kCondOverUpToIdle);
        queue_button_event(target, format::kCondIdleToOverUp);
    } else if (m_pressed != 0) {
        if (before == m_pressed) queue_button_event(before, format::kCondOverDownToOutDown);
        // A press that goes on over another object tracked as a menu drags
        // over and out of it as well.
        else if (before != 0 && tracks_as_menu(before)) queue_button_event(before, format::kCondOverDownToIdle);
        if (target == m_pressed) queue_button_event(target, format::kCondOutDownToOverDown);
        else if (target != 0 && tracks_as_menu(target)) queue_button_event(target, format::kCondIdleToOverDown);
    }
}

bool ScriptBridge::tracks_as_menu(std::uint64_t serial)
{
    // What scripts set; the button record's own flag gives buttons their
    // menu conditions, which their actions handle.
    Found f;
    avm1::Object* script = find(serial, f) && f.object ? existing_script_object(serial) : nullptr;
    return script && m_vm->to_boolean(m_vm->get(avm1::Value::object(script), "trackAsMenu"));
}

void ScriptBridge::recheck_mouse()
{
    if (!m_mouse_inside || quit_requested()) return;
    set_hovered(mouse_target(m_mouse_x, m_mouse_y));
    run_action_queue();
}

void ScriptBridge::mouse_move(double x, double y)
{
    m_mouse_inside = true;
    m_mouse_x = x;
    m_mouse_y = y;
    // Every report of the pointer is a move to the scripts, and hides the focus.
    m_focus->hide_highlight();
    queue_broadcast(format::kClipEventMouseMove);
    run_action_queue();
    broadcast("Mouse", "onMouseMove");
    set_hovered(mouse_target(x, y));
    run_action_queue();
}

void ScriptBridge::mouse_down(double x, double y)
{
    if (x != m_mouse_x || y != m_mouse_y) mouse_move(x, y);
    if (m_mouse_down) return;
    m_mouse_down = true;
    // The left button counts as key 1 for Key.isDown and Key.isToggled.
    m_input.keys_down.insert(1);
    if (!m_input.toggled.erase(1)) m_input.toggled.insert(1);
    queue_broadcast(format::kClipEventMouseDown);
    run_action_queue();
    broadcast("Mouse", "onMouseDown");
    set_hovered(mouse_target(x, y));
    m_pressed = m_hovered;
    mouse_state_changed();
    m_focus->mouse_pressed(x, y);
    queue_button_event(m_pressed, format::kCondOverUpToOverDown);
    run_action_queue();
}

void ScriptBridge::mouse_up(double x, double y)
{
    if (x != m_mouse_x || y != m_mouse_y) mouse_move(x, y);
    if (!m_mouse_down) return;
    m_mouse_down = false;
    m_input.keys_down.erase(1);
    queue_broadcast(format::kClipEventMouseUp);
    run_action_queue();
    broadcast("Mouse", "onMouseUp");
    const std::uint64_t pressed = std::exchange(m_pressed, 0);
    const std::uint64_t target = mouse_target(x, y);
    if (pressed != 0 && target == pressed && m_hovered == pressed) {
        mouse_state_changed();
        queue_button_event(pressed, format::kCondOverDownToOverUp);
    } else {
        // What the mouse went over while pressed elsewhere was never rolled
        // over; it is, below, now that the mouse is up.
        if (pressed != 0) queue_button_event(pressed, format::kCondOutDownToIdle);
        m_hovered = 0;
        mouse_state_changed();
    }
    set_hovered(target);
    run_action_queue();
}

void ScriptBridge::mouse_wheel(int lines)
{
    const std::uint64_t under = mouse_target(m_mouse_x, m_mouse_y);
    const avm1::Value args[] = { avm1::Value::number(lines),
        under ? avm1::Value::object(m_vm->object_for(script_node(under))) : avm1::Value() };
    broadcast("Mouse", "onMouseWheel", { args, 2 });
    run_action_queue();
}

void ScriptBridge::mouse_leave()
{
    m_mouse_inside = false;
    if (!m_mouse_down) set_hovered(0);
    run_action_queue();
}

// ---- Keys ----

void ScriptBridge::key_down(int key_code, std::uint32_t char_code)
{
    // A key held down repeats its events but toggles once.
    const bool pressed = m_input.keys_down.insert(key_code).second;
    m_input.last_code = key_code;
    m_input.last_ascii = int(char_code);
    if (pressed && !m_input.toggled.erase(key_code)) m_input.toggled.insert(key_code);
    // The focused clip or button hears of the key first, while its focus shows.
    const std::uint64_t focused = m_focus->highlighted() ? m_focus->focused_serial() : 0;
    notify_focused(focused, "onKeyDown");
    queue_broadcast(format::kClipEventKeyDown);
    run_action_queue();
    broadcast("Key", "onKeyDown");
    // keyPress conditions of buttons and of clips' on(keyPress) actions. A
    // button that takes a key this way keeps it from the focus (Tab moves
    // nothing, Enter presses nothing).
    // Characters wait for text_input when the host reports text apart
    // (but for Space, which is a key of its own).
    const bool key_taken = key_press(key_press_code(key_code, text_apart && key_code != 32 ? 0 : char_code));
    // Enter and Space press and release the focused clip or button, when
    // the movie shows its focus rectangle.
    Found held;
    const bool pressable = focused && find(focused, held) && held.object
        && !(held.object->character && held.object->character->kind == display::CharacterKind::EditText);
    if ((key_code == 13 || key_code == 32) && !key_taken && pressable && focus_rect && focused == m_focus->focused_serial()) {
        queue_button_event(focused, format::kCondOverUpToOverDown);
        run_action_queue();
        queue_button_event(focused, format::kCondOverDownToOverUp);
        run_action_queue();
    }
    if (key_code == 9 && !key_taken && !quit_requested()) m_focus->tab(m_input.keys_down.count(16) > 0);
    // A host that gives text with the keys edits the focused field here.
    if (text_apart || key_taken || quit_requested()) return;
    static const std::pair<int, TextControl> kEditing[] = { { 8, TextControl::Backspace },
        { 46, TextControl::Delete }, { 37, TextControl::MoveLeft }, { 39, TextControl::MoveRight },
        { 36, TextControl::MoveToStart }, { 35, TextControl::MoveToEnd }, { 13, TextControl::Enter } };
    for (const auto& [code, control] : kEditing)
        if (key_code == code) {
            text_control(control);
            return;
        }
    if (char_code >= 32 && char_code != 127 && char_code <= 0x10FFFF) type_into_focused(char_code);
}

bool ScriptBridge::key_press(std::uint8_t press)
{
    if (press == 0) return false;
    bool taken = false;
    invalidate();
    auto& queue = m_playback.action_queue();
    for (std::uint64_t serial : tree_order()) {
        Found f;
        if (!find(serial, f) || !f.object) continue;
        if (f.object_is_button()) {
            if (!f.object->visible) continue;
            const std::size_t before = queue.size();
            queue_button_event(serial, 0, press);
            taken = taken || queue.size() > before;
        } else if (f.object->clip_actions && (f.object->clip_actions->all_events & format::kClipEventKeyPress)) {
            queue.push_back({ serial, nullptr, nullptr, format::kClipEventKeyPress, nullptr, press });
        }
    }
    run_action_queue();
    return taken;
}

void ScriptBridge::notify_focused(std::uint64_t serial, const char* handler)
{
    Found f;
    if (serial == 0 || !find(serial, f) || !f.object || !existing_script_object(serial)) return;
    // Text fields have no key handlers of their own.
    if (f.object->character && f.object->character->kind == display::CharacterKind::EditText) return;
    m_vm->call_handler(script_node(serial), handler);
    display_changed();
}

void ScriptBridge::key_up(int key_code, std::uint32_t char_code)
{
    m_input.keys_down.erase(key_code);
    m_input.last_code = key_code;
    m_input.last_ascii = int(char_code);
    notify_focused(m_focus->highlighted() ? m_focus->focused_serial() : 0, "onKeyUp");
    queue_broadcast(format::kClipEventKeyUp);
    run_action_queue();
    broadcast("Key", "onKeyUp");
}

// ---- Timers ----

void ScriptBridge::run_timers(double now_ms, bool catch_up)
{
    invalidate();
    m_vm->run_timers(now_ms, catch_up);
    display_changed();
    // Gotos in the callbacks queued frame scripts: they run now.
    run_action_queue();
}

} // namespace engine::player
