// Runs timelines: places, moves, replaces and removes display objects as the
// frames' control tags say, steps every clip once a tick, and goes to frames
// (backwards by replaying from frame 1, keeping the objects that persist;
// forwards by applying only the net change of the frames skipped).
#pragma once

#include "engine/display/Dictionary.h"
#include "engine/display/DisplayList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::display {

// A frame script that fell due, for the script engine to run in order.
struct QueuedAction {
    std::uint64_t clip_serial = 0; // the sprite's display object; 0 = the main timeline
    const format::DoAction* action = nullptr;
    const format::DoInitAction* init_action = nullptr;
};

class Playback {
public:
    explicit Playback(const Dictionary& dictionary)
        : m_dictionary(dictionary)
    {
    }

    // Sets up the main timeline and runs its frame 1.
    void start(const Timeline& root);
    ClipState& root() { return m_root; }
    const ClipState& root() const { return m_root; }

    // One tick: the main timeline advances when playing (at its last frame it
    // goes back to frame 1 when `loop_root`, else stops); every sprite that
    // existed before the tick advances and loops.
    void tick(bool loop_root);

    // Goes to a frame of a clip (1-based, clamped to the timeline). The
    // frame's scripts are queued for `owner_serial` (0: the main timeline).
    void goto_frame(ClipState& clip, int frame, std::uint64_t owner_serial = 0);

    // Shows a button's records of another state (the mouse went over it or
    // pressed it).
    void set_button_state(DisplayObject& button, ButtonState state);

    // Objects that scripts make (attachMovie, duplicateMovieClip,
    // createEmptyMovieClip): an instance of `character_id`, or an empty clip
    // for 0, at `depth` of `parent`, replacing what is there. A rewind of
    // the parent's timeline leaves it alone. nullptr at the object limit.
    DisplayObject* place_by_script(
        ClipState& parent, int depth, std::uint16_t character_id, const std::string& name);
    // Takes the object at `depth` of `parent` off the list (removeMovieClip).
    void remove_at(ClipState& parent, int depth);
    // Moves the object at `from` to `to`, swapping with what is there.
    void swap_depths(ClipState& parent, int from, int to);

    // True when the display list changed since clear_changed().
    bool changed() const { return m_changed; }
    void clear_changed() { m_changed = false; }
    // Something outside the timeline (a script) moved or restyled an object.
    void mark_changed() { m_changed = true; }

    // Scripts that fell due, in order; the caller drains it.
    std::vector<QueuedAction>& action_queue() { return m_actions; }

    std::size_t objects_alive() const { return m_alive; }
    std::uint64_t tick_count() const { return m_tick; }

    struct Pending;

private:
    void step_clip(ClipState& clip, std::uint64_t owner_serial, bool loop_root, int nesting);
    void goto_frame(ClipState& clip, int frame, std::uint64_t owner_serial, int nesting);
    std::unique_ptr<DisplayObject> create_object(int depth, const Pending& p, int nesting);
    void init_container(DisplayObject& object, int nesting);
    void build_button_children(DisplayObject& button, int nesting);
    void apply_props(DisplayObject& object, const Pending& p);

    const Dictionary& m_dictionary;
    ClipState m_root;
    std::uint64_t m_next_serial = 1;
    std::uint64_t m_unnamed_sprites = 0; // names "instance1", "instance2", ... for scripts
    std::uint64_t m_tick = 0;
    std::size_t m_alive = 0;
    bool m_changed = true;
    std::vector<QueuedAction> m_actions;
};

} // namespace engine::display
