// Connects the script runtime to the playing movie: display objects appear
// to scripts as avm1::DisplayNode, the player's Host serves as the scripts'
// ScriptHost, the frame scripts and clip events the timelines queue run here
// in the runtime's order, and mouse and key input reaches buttons, clips and
// the Key and Mouse listeners (ScriptEvents.cpp).
#pragma once

#include "engine/avm1/Vm.h"
#include "engine/display/Playback.h"
#include "engine/player/Host.h"
#include "engine/player/Loader.h"
#include "engine/player/Player.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine::player {

class ClipNode;
class ScriptSound; // ScriptSound.h
class Focus; // Focus.h

// What scripts see of the player's stage through the Stage object; the
// player answers from its viewport and options (see avm1::ScriptHost).
class StageAccess {
public:
    virtual ~StageAccess() = default;
    virtual double stage_width() = 0;
    virtual double stage_height() = 0;
    virtual std::string stage_scale_mode() = 0;
    virtual void set_stage_scale_mode(std::string_view mode) = 0;
    virtual std::string stage_align() = 0;
    virtual void set_stage_align(std::string_view align) = 0;
    virtual bool stage_show_menu() = 0;
    virtual void set_stage_show_menu(bool on) = 0;
};

class ScriptBridge {
public:
    // `playback` and everything it points into must outlive the bridge.
    // exports: ExportAssets names and their character ids (for attachMovie).
    // stage: the player's stage for the Stage object (none: a 0 x 0 stage
    // that keeps what scripts set).
    ScriptBridge(Host& host, display::Playback& playback, std::uint8_t swf_version, std::string url,
        std::map<std::string, std::uint16_t> exports = {}, StageAccess* stage = nullptr);
    ~ScriptBridge();
    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;

    // What the bridge reads from the movie's tags (its own and its sprites'):
    // the buttons' actions and the ScriptLimits tag. Call once after loading.
    void read_movie(const std::vector<format::Tag>& tags);
    // A movie loaded into a clip: the names its ExportAssets tags give its
    // characters, which attachMovie and registerClass find in clips of that
    // movie (their ClipState's dictionary is `dictionary`).
    void add_loaded_movie(const display::Dictionary& dictionary, const std::vector<format::Tag>& tags);

    // Runs what the timelines and the input queued, most urgent first:
    // DoInitAction (each block once per movie), then the clips' initialize
    // events, then construct (with the constructor of a registered class),
    // then unload, then everything else (frame scripts, load, enterFrame,
    // button and mouse events) in the order it was queued. What the scripts
    // queue on the way runs in the same call; clips that left the display
    // list are let go at the end.
    void run_action_queue();

    // A clip that a script made becomes an instance of its registered class
    // now, inside the script's call (see avm1::DisplayNode::construct_now).
    void construct_now(std::uint64_t serial);
    // loadVariables delivered its variables to this clip: its
    // onClipEvent(data) actions run, then its onData handler.
    void data_event(std::uint64_t serial);
    // loadMovie and friends that scripts asked for; the player puts them
    // in place on the next frame.
    MovieLoadQueue movie_loads;
    // The file size of the movie (or image) each clip got, by serial; 0 is
    // the main timeline. The player fills it in.
    std::unordered_map<std::uint64_t, double> movie_bytes;
    // unloadMovie: the clip (or level 0 for serial 0) is emptied now, as
    // a new empty clip in its place. False when there is none.
    bool unload_movie(std::uint64_t serial, int level);

    // ---- Input, in stage twips (the main timeline's space). Each event
    // runs its handlers at once, as the runtime does between frames. ----
    void mouse_move(double x, double y);
    void mouse_down(double x, double y);
    void mouse_up(double x, double y);
    // The mouse left the viewport: nothing is under it any more.
    void mouse_leave();
    // A clip that a script drags (startDrag) follows the mouse: the player
    // calls this after every move.
    void follow_mouse();
    // After each frame: what is under a mouse that did not move may have
    // changed (a button placed, moved or removed there).
    void recheck_mouse();
    // Mouse listeners hear onMouseWheel(lines, the clip under the mouse).
    void mouse_wheel(int lines);
    // key_code: Key codes (Key.LEFT = 37, ...); char_code: what it typed, 0 if nothing.
    void key_down(int key_code, std::uint32_t char_code);
    void key_up(int key_code, std::uint32_t char_code);
    // A link "asfunction:name,argument" clicked at (x, y) (stage twips):
    // the function that `name` names from the field's timeline (or
    // _global) runs with the argument. False for any other link.
    bool link_function(const std::string& url, double x, double y);
    // Text typed apart from the keys (see Player::text_input).
    void text_input(std::uint32_t codepoint);
    // The host reports typed text through text_input.
    bool text_apart = false;
    void text_control(TextControl control);
    std::string clipboard; // what Copy and Cut took, what Paste puts in
    // The topmost object under the point that takes mouse events (a button,
    // or a clip with on(press)-style actions or handlers), 0 if none.
    std::uint64_t mouse_target(double x, double y);
    // The object under the mouse, and the one the pressed mouse started on (0: none).
    std::uint64_t hovered() const { return m_hovered; }
    std::uint64_t pressed() const { return m_pressed; }
    bool mouse_is_down() const { return m_mouse_down; }
    double mouse_x() const { return m_mouse_x; } // twips
    double mouse_y() const { return m_mouse_y; }
    bool mouse_visible() const { return m_input.mouse_visible; }
    // Called when hovered(), pressed() or mouse_is_down() change, before the
    // handlers of the change are queued: the player shows the buttons'
    // states (whose records' clips queue their own load and unload first).
    std::function<void()> on_mouse_state;

    // The key state scripts read through Key.
    struct InputState {
        std::set<int> keys_down;
        int last_code = 0;
        int last_ascii = 0;
        // Key.isToggled: every press of a key (or of the left mouse button,
        // code 1) flips its state, caps lock's and num lock's among them.
        std::set<int> toggled;
        bool mouse_visible = true;
    };
    // setInterval / setTimeout callbacks due at host time `now_ms`; with
    // catch_up, once for every time each fell due (see Vm::run_timers).
    void run_timers(double now_ms, bool catch_up = false);
    // How many times scripts navigated or called fscommand so far.
    std::uint64_t host_calls() const;
    // Host time when the next of them falls due (infinity: none).
    double next_timer_due() const;
    // The control's size changed under noScale: Stage's listeners get
    // onResize.
    void broadcast_stage_resize();
    // Sound objects reach the movie's sounds through `sound` (none: they
    // play nothing).
    void set_sound(std::unique_ptr<ScriptSound> sound);
    // Sounds that Sound objects started and that played to their end by
    // now: their onSoundComplete handlers run.
    void run_sound_completions();
    // The mixer group for the sounds of the clip `serial`'s timeline (see
    // SoundPlayer::set_clip_group); 0 when its Sound objects set nothing.
    std::uint32_t sound_group(std::uint64_t serial);
    // The timeline changed the display list: objects that left it are
    // forgotten by the runtime.
    void display_changed();

    // fscommand("quit") or a script asked to stop.
    bool quit_requested() const;
    // A script moved, restyled or re-framed something since the last call.
    bool take_touched();

    // ---- For the nodes ----
    struct Found {
        display::DisplayObject* object = nullptr; // null for the main timeline
        display::ClipState* clip = nullptr; // its timeline, if it has one
        std::uint64_t parent = 0; // the parent's serial (0: main timeline)
        bool retired = false; // off the display list, waiting for its unload events
        bool unloading = false; // kept on its list (or inside a clip that is) until its unload events ran
        bool object_is_button() const; // a button's children are its states, not a timeline
    };
    // Looks up a live object; false when it left the display list.
    bool find(std::uint64_t serial, Found& out);
    ClipNode* node_for(std::uint64_t serial);
    // The serial of one of this bridge's nodes, 0 for any other.
    std::uint64_t serial_of(const avm1::DisplayNode* node) const;
    // The keyboard focus (Selection, Tab, the mouse).
    Focus& focus() { return *m_focus; }
    // Set while the focus tells scripts what a removal took from it: the
    // clips that left are still themselves to those handlers.
    bool reporting_removal = false;
    // _focusrect of the movie: whether the focus shows as a rectangle, and
    // whether Enter and Space press the focused button.
    bool focus_rect = true;
    avm1::DisplayNode* script_node(std::uint64_t serial);
    // The node's script object if scripts have touched it, else nullptr.
    avm1::Object* existing_script_object(std::uint64_t serial) const;
    display::Playback& playback() { return m_playback; }
    avm1::Vm& vm() { return *m_vm; }
    const std::string& url() const { return m_url; }
    void touch();
    std::uint16_t exported(const std::string& name) const; // 0 if not exported
    // The same in the movie of `dictionary` (null: the main movie).
    std::uint16_t exported(const std::string& name, const display::Dictionary* dictionary) const;
    void invalidate() { m_index_valid = false; }

private:
    class Host2Script;
    void rebuild_index();
    // Live objects in drawing order, each parent before its children.
    std::vector<std::uint64_t> tree_order();
    void run_clip_event(std::uint64_t serial, std::uint32_t event, std::uint8_t key_code = 0);
    void run_queued(const display::QueuedAction& a);
    void run_event(std::uint64_t serial, std::uint32_t event, std::uint8_t key_code = 0);
    // `nested`: inside a running script (only the class, no clip actions).
    void construct(std::uint64_t serial, bool nested = false);
    // Queues what a button or a clip acting as one does on a transition
    // (a format::ButtonCondition bit) or a key press (key_code > 0).
    void queue_button_event(std::uint64_t serial, std::uint16_t condition, std::uint8_t key_code = 0);
    // Queues `event` for every clip with onClipEvent actions or a handler for it.
    void queue_broadcast(std::uint32_t event);
    void broadcast(const char* object, const char* message, avm1::CallArgs args = {});
    // A key's keyPress conditions (buttons' and clips' on(keyPress)); true
    // when a visible button took it.
    bool key_press(std::uint8_t press);
    // The focused input field, when it is one (its state and its access).
    bool focused_input(display::TextFieldState*& state, avm1::TextFieldAccess*& field);
    // Types one character into the focused input field (over its selection).
    void type_into_focused(std::uint32_t codepoint);
    // Puts `text` in place of [begin, end) of the focused input field with
    // the caret after it, and tells the field's listeners.
    void edit_focused(int begin, int end, const std::string& text);
    // The focused clip or button's own key handler (onKeyDown, onKeyUp).
    void notify_focused(std::uint64_t serial, const char* handler);
    bool acts_as_button(std::uint64_t serial, const display::DisplayObject& o);
    std::uint64_t target_in(const display::ClipState& clip, double x, double y, int nesting);
    std::uint64_t inner_button(const display::DisplayObject& button, double x, double y, int nesting);
    void set_hovered(std::uint64_t serial);
    // trackAsMenu: a press elsewhere that moves over it drags over it.
    bool tracks_as_menu(std::uint64_t serial);
    void mouse_state_changed();
    display::Playback::UnloadHandlers unload_handlers(const display::DisplayObject& o, int nesting);
    void forget_removed();
    const std::shared_ptr<const std::vector<std::uint8_t>>& code_of(const format::Bytes& bytes);

    display::Playback& m_playback;
    std::unique_ptr<Host2Script> m_script_host;
    std::unique_ptr<ScriptSound> m_sound; // what Sound objects play
    std::unique_ptr<avm1::Vm> m_vm;
    std::string m_url;
    std::map<std::string, std::uint16_t> m_exports;
    std::map<const display::Dictionary*, std::map<std::string, std::uint16_t>> m_loaded_exports;
    // The export names of the movie of `dictionary` (null: the main movie's).
    const std::map<std::string, std::uint16_t>& exports_of(const display::Dictionary* dictionary) const;
    std::map<std::uint64_t, std::unique_ptr<ClipNode>> m_nodes; // 0: the main timeline
    std::unordered_map<std::uint64_t, Found> m_index;
    bool m_index_valid = false;
    bool m_touched = false;
    std::set<std::uint64_t> m_loaded; // clips whose load event ran
    std::set<const void*> m_init_done; // DoInitAction blocks already run
    std::unordered_map<const void*, std::shared_ptr<const std::vector<std::uint8_t>>> m_code;
    // Buttons by character id: DefineButton's release actions or DefineButton2's conditions.
    std::unordered_map<std::uint16_t, const format::DefineButton*> m_buttons1;
    std::unordered_map<std::uint16_t, const format::DefineButton2*> m_buttons2;
    InputState m_input;
    std::unique_ptr<Focus> m_focus;
    std::uint64_t m_hovered = 0, m_pressed = 0;
    bool m_mouse_down = false;
    bool m_mouse_inside = false;
    double m_mouse_x = 0, m_mouse_y = 0;
};

} // namespace engine::player
