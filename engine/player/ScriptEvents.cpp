// The frame loop's side of the bridge: the action queue, clip events,
// enterFrame, load events and timers, in the order the runtime runs them.
#include "engine/player/ScriptBridge.h"

#include "engine/display/Timeline.h"

#include <algorithm>
#include <vector>

namespace engine::player {

void ScriptBridge::run_action_queue()
{
    auto& queue = m_playback.action_queue();
    invalidate();
    // Scripts may go to frames, which adds to the queue: take batches until
    // it stays empty (bounded, so scripts that go back and forth forever end).
    for (int round = 0; round < 256 && !queue.empty(); ++round) {
        std::vector<display::QueuedAction> batch;
        batch.swap(queue);
        std::stable_partition(
            batch.begin(), batch.end(), [](const display::QueuedAction& a) { return a.init_action != nullptr; });
        for (const display::QueuedAction& a : batch) {
            if (quit_requested()) break;
            const format::Bytes* code = nullptr;
            if (a.init_action) {
                if (!m_init_done.insert(a.init_action).second) continue;
                code = &a.init_action->actions;
            } else if (a.action) {
                code = &a.action->actions;
            }
            if (!code || code->empty()) continue;
            Found f;
            if (!find(a.clip_serial, f)) continue; // the clip left before its turn
            m_vm->run_actions(code_of(*code), 0, code->size(), script_node(a.clip_serial));
        }
        if (quit_requested()) {
            queue.clear();
            break;
        }
    }
    queue.clear();
    display_changed();
    m_vm->collect();
}

namespace {

// Depth-first, children in depth order; the nesting is capped by the timeline.
void collect_tree(const display::ClipState& clip, int nesting, std::vector<std::uint64_t>& out)
{
    for (const auto& [depth, o] : clip.children) {
        out.push_back(o->serial);
        const bool button = o->character && o->character->kind == display::CharacterKind::Button;
        if (o->clip && !button && nesting < 64) collect_tree(*o->clip, nesting + 1, out);
    }
}

} // namespace

std::vector<std::uint64_t> ScriptBridge::tree_order()
{
    std::vector<std::uint64_t> out;
    collect_tree(m_playback.root(), 0, out);
    return out;
}

void ScriptBridge::run_clip_event(std::uint64_t serial, std::uint32_t event)
{
    Found f;
    if (!find(serial, f) || !f.object || !f.object->clip_actions) return;
    // Each run gets its own copy of the bytes: a script may remove the
    // object that holds them while they run.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> blocks;
    for (const format::ClipActionRecord& r : f.object->clip_actions->records)
        if ((r.events & event) && !r.actions.empty())
            blocks.push_back(std::make_shared<const std::vector<std::uint8_t>>(r.actions));
    for (const auto& code : blocks) {
        if (quit_requested() || !find(serial, f)) return;
        m_vm->run_actions(code, 0, code->size(), script_node(serial));
    }
}

void ScriptBridge::run_enter_frame()
{
    invalidate();
    const std::uint64_t tick = m_playback.tick_count();
    if (existing_script_object(0)) m_vm->call_handler(script_node(0), "onEnterFrame");
    for (std::uint64_t serial : tree_order()) {
        if (quit_requested()) break;
        Found f;
        if (!find(serial, f) || !f.object || f.object->born_tick >= tick) continue;
        if (!f.clip || f.object_is_button()) continue;
        run_clip_event(serial, format::kClipEventEnterFrame);
        if (existing_script_object(serial) && find(serial, f))
            m_vm->call_handler(script_node(serial), "onEnterFrame");
    }
    display_changed();
}

void ScriptBridge::run_load_events()
{
    invalidate();
    for (std::uint64_t serial : tree_order()) {
        if (quit_requested()) break;
        if (!m_loaded.insert(serial).second) continue;
        run_clip_event(serial, format::kClipEventLoad);
    }
    // Forget the clips that are gone, so the set stays the size of the tree.
    Found f;
    for (auto it = m_loaded.begin(); it != m_loaded.end();)
        it = find(*it, f) ? std::next(it) : m_loaded.erase(it);
    display_changed();
}

void ScriptBridge::run_timers(double now_ms)
{
    invalidate();
    m_vm->run_timers(now_ms);
    display_changed();
}

} // namespace engine::player
