// Runs timelines: places, moves, replaces and removes display objects as the
// frames' control tags say, steps every clip once a tick, and goes to frames
// (backwards by replaying from frame 1, keeping the objects that persist;
// forwards by applying only the net change of the frames skipped).
#pragma once

#include "engine/display/Dictionary.h"
#include "engine/display/DisplayList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine::display {

// Something for the script engine to run, in order: a frame script, or an
// event of a clip (onClipEvent actions and the matching handler property),
// or other actions of the movie (a button's) run on a timeline.
struct QueuedAction {
    std::uint64_t clip_serial = 0; // the sprite's display object; 0 = the main timeline
    const format::DoAction* action = nullptr;
    const format::DoInitAction* init_action = nullptr;
    std::uint32_t clip_event = 0; // format::ClipEvent bits; 0 for a script
    const format::Bytes* code = nullptr; // other actions, run with the clip as their timeline
    std::uint8_t key_code = 0; // with format::kClipEventKeyPress: the key pressed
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
    // existed before the tick advances and loops. Clips go newest first and
    // the main timeline last, as the runtime keeps them; each queues its
    // enterFrame event before its frame's scripts.
    void tick(bool loop_root);

    // Goes to a frame of a clip (1-based, clamped to the timeline). The
    // frame's scripts are queued for `owner_serial` (0: the main timeline)
    // unless `run_scripts` is false (a goto past the last frame lands there
    // without running it).
    void goto_frame(ClipState& clip, int frame, std::uint64_t owner_serial = 0, bool run_scripts = true);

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
    // loadMovie / unloadMovie: the clip at `depth` of `parent` gives way to
    // a new one at the same place, with the same name, transform and clip
    // actions, that plays `timeline` (a loaded movie's main timeline, its
    // characters from `dictionary`), or stays empty for a null timeline.
    // The old clip leaves as removeMovieClip has it leave; the new one
    // queues its initialize and construct events and frame 1's scripts (its
    // load event is the caller's to queue, once that frame ran). nullptr when there is
    // no clip at that depth or at the object limit.
    // `swf_version`: the loaded movie's (0 for none).
    DisplayObject* replace_clip(ClipState& parent, int depth, const Timeline* timeline,
        const Dictionary* dictionary, std::uint8_t swf_version = 0);
    // The same for the main timeline (loadMovieNum into level 0): its
    // content goes and `timeline` starts at frame 1.
    void replace_root(const Timeline* timeline, const Dictionary* dictionary, std::uint8_t swf_version = 0);
    // Moves the object at `from` to `to`, swapping with what is there.
    void swap_depths(ClipState& parent, int from, int to);

    // True when the display list changed since clear_changed().
    bool changed() const { return m_changed; }
    void clear_changed() { m_changed = false; }
    // Something outside the timeline (a script) moved or restyled an object.
    void mark_changed() { m_changed = true; }

    // Scripts that fell due, in order; the caller drains it. A clip that is
    // created queues its initialize, construct and load events ahead of its
    // first frame's scripts; one that leaves queues unload for every clip in
    // it, the innermost first.
    std::vector<QueuedAction>& action_queue() { return m_actions; }

    // What the runtime writes to its log as the timelines run (a placement
    // onto a depth that is taken), in order; the caller takes it.
    std::vector<std::string>& log() { return m_log; }

    // Objects that left the display list since the last release: kept, with
    // the serial of the timeline they were on, until their unload events ran.
    // A clip for which `keep_while_unloading` answers other than
    // UnloadHandlers::None (the script engine knows which have unload
    // handlers) stays on its list instead, moved to depth -1 - depth, until
    // then; if only clips inside it have handlers, the others inside go.
    struct Retired {
        std::unique_ptr<DisplayObject> object; // null for a clip kept on its list
        std::uint64_t parent_serial = 0;
        std::uint64_t serial = 0; // of a kept clip
        int depth = 0; // where it is kept
    };
    const std::vector<Retired>& retired() const { return m_retired; }
    void release_retired();
    enum class UnloadHandlers { None, Inside, Own };
    std::function<UnloadHandlers(const DisplayObject&)> keep_while_unloading;

    const Dictionary& dictionary() const { return m_dictionary; }
    std::size_t objects_alive() const { return m_alive; }
    std::uint64_t tick_count() const { return m_tick; }

    struct Pending;

private:
    void goto_frame(ClipState& clip, int frame, std::uint64_t owner_serial, int nesting, bool run_scripts = true);
    std::unique_ptr<DisplayObject> create_object(int depth, const Pending& p, int nesting);
    void init_container(DisplayObject& object, int nesting);
    void build_button_children(DisplayObject& button, int nesting);
    void apply_props(DisplayObject& object, const Pending& p);
    void step_one(ClipState& clip, std::uint64_t owner_serial, bool loop_root, int nesting);
    // Takes an object off a list for good: queues its unload events and keeps it until released.
    // `queue_at`: where its unload events go in the queue (the end by
    // default); answers how many it queued.
    std::size_t retire(std::unique_ptr<DisplayObject> object, std::uint64_t parent_serial,
        ClipState* parent = nullptr, std::size_t queue_at = SIZE_MAX);
    void queue_unload(const DisplayObject& object, int nesting);
    void prune_for_unload(DisplayObject& kept, int nesting);
    void queue_created(const DisplayObject& object);
    std::uint64_t serial_of_clip(const ClipState& clip) const;

    const Dictionary& m_dictionary;
    // The dictionary of the timeline being stepped or built (the main
    // movie's, or a loaded movie's); see DictionaryScope in Playback.cpp.
    const Dictionary* m_dict = &m_dictionary;
    std::uint8_t m_dict_version = 0; // the SWF version that goes with m_dict (0: the main movie's)
    friend struct DictionaryScope;
    ClipState m_root;
    std::vector<std::string> m_log;
    std::uint64_t m_next_serial = 1;
    std::uint64_t m_unnamed_sprites = 0; // names "instance1", "instance2", ... for scripts
    std::uint64_t m_tick = 0;
    std::size_t m_alive = 0;
    bool m_changed = true;
    std::vector<QueuedAction> m_actions;
    std::vector<Retired> m_retired;
};

} // namespace engine::display
