// Connects the script runtime to the playing movie: display objects appear
// to scripts as avm1::DisplayNode, the player's Host serves as the scripts'
// ScriptHost, and the frame scripts the timelines queue run here in order.
#pragma once

#include "engine/avm1/Vm.h"
#include "engine/display/Playback.h"
#include "engine/player/Host.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine::player {

class ClipNode;

class ScriptBridge {
public:
    // `playback` and everything it points into must outlive the bridge.
    // exports: ExportAssets names and their character ids (for attachMovie).
    ScriptBridge(Host& host, display::Playback& playback, std::uint8_t swf_version, std::string url,
        std::map<std::string, std::uint16_t> exports = {});
    ~ScriptBridge();
    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;

    // Runs the queued frame scripts: every DoInitAction of the batch first
    // (each once per movie), then the DoActions in timeline order. Scripts
    // that go to frames queue more; they run in the same call.
    void run_action_queue();
    // The enterFrame event of every clip that was there before this tick:
    // onClipEvent(enterFrame) actions, then onEnterFrame, the main timeline
    // first, parents before children. (For now all of them run before the
    // frame scripts of the tick.)
    void run_enter_frame();
    // onClipEvent(load) of the clips placed since the last call, after the
    // frame scripts.
    void run_load_events();
    // setInterval / setTimeout callbacks due at host time `now_ms`.
    void run_timers(double now_ms);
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
        bool object_is_button() const; // a button's children are its states, not a timeline
    };
    // Looks up a live object; false when it left the display list.
    bool find(std::uint64_t serial, Found& out);
    ClipNode* node_for(std::uint64_t serial);
    avm1::DisplayNode* script_node(std::uint64_t serial);
    // The node's script object if scripts have touched it, else nullptr.
    avm1::Object* existing_script_object(std::uint64_t serial) const;
    display::Playback& playback() { return m_playback; }
    avm1::Vm& vm() { return *m_vm; }
    const std::string& url() const { return m_url; }
    void touch();
    std::uint16_t exported(const std::string& name) const; // 0 if not exported
    void invalidate() { m_index_valid = false; }

private:
    class Host2Script;
    void rebuild_index();
    // Live objects in drawing order, each parent before its children.
    std::vector<std::uint64_t> tree_order();
    void run_clip_event(std::uint64_t serial, std::uint32_t event);
    void forget_removed();
    const std::shared_ptr<const std::vector<std::uint8_t>>& code_of(const format::Bytes& bytes);

    display::Playback& m_playback;
    std::unique_ptr<Host2Script> m_script_host;
    std::unique_ptr<avm1::Vm> m_vm;
    std::string m_url;
    std::map<std::string, std::uint16_t> m_exports;
    std::map<std::uint64_t, std::unique_ptr<ClipNode>> m_nodes; // 0: the main timeline
    std::unordered_map<std::uint64_t, Found> m_index;
    bool m_index_valid = false;
    bool m_touched = false;
    std::set<std::uint64_t> m_loaded; // clips whose load event ran
    std::set<const void*> m_init_done; // DoInitAction blocks already run
    std::unordered_map<const void*, std::shared_ptr<const std::vector<std::uint8_t>>> m_code;
};

} // namespace engine::player
