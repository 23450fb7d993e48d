#include "engine/display/Playback.h"

#include "engine/Limits.h"
#include "engine/display/HitTest.h"

#include <algorithm>
#include <map>
#include <utility>

namespace engine::display {

// While a clip's timeline is stepped or built, its characters come from the
// dictionary of the movie it belongs to.
struct DictionaryScope {
    Playback& playback;
    const Dictionary* saved;
    std::uint8_t saved_version;
    DictionaryScope(Playback& p, const ClipState& clip)
        : playback(p)
        , saved(p.m_dict)
        , saved_version(p.m_dict_version)
    {
        if (clip.dictionary) {
            p.m_dict = clip.dictionary;
            p.m_dict_version = clip.swf_version;
        }
    }
    ~DictionaryScope()
    {
        playback.m_dict = saved;
        playback.m_dict_version = saved_version;
    }
    DictionaryScope(const DictionaryScope&) = delete;
    DictionaryScope& operator=(const DictionaryScope&) = delete;
};

// What a run of frames does to one depth, before it is applied.
struct Playback::Pending {
    bool existing = false; // concerns the object now at the depth (forward jumps only)
    bool remove_existing = false; // that object goes
    bool create = false; // a new object is placed
    bool replace_character = false;
    std::uint16_t character = 0;
    int place_frame = 0;
    std::optional<format::Matrix> matrix;
    std::optional<format::CxForm> cxform;
    std::optional<std::uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<std::uint16_t> clip_depth;
    std::optional<format::BlendMode> blend_mode;
    std::optional<std::vector<format::Filter>> filters;
    std::optional<bool> cache_as_bitmap;
    std::optional<bool> visible;
    std::optional<format::ClipActions> clip_actions;

    void take_props(const format::PlaceObject& po)
    {
        if (po.matrix) matrix = po.matrix;
        if (po.cxform) cxform = po.cxform;
        if (po.ratio) ratio = po.ratio;
        if (po.name) name = po.name;
        if (po.clip_depth) clip_depth = po.clip_depth;
        if (po.blend_mode) blend_mode = po.blend_mode;
        if (po.filters) filters = po.filters;
        if (po.bitmap_cache) cache_as_bitmap = *po.bitmap_cache != 0;
        if (po.visible) visible = *po.visible != 0;
        if (po.clip_actions) clip_actions = po.clip_actions;
    }
};

namespace {

using PlanMap = std::map<int, Playback::Pending>;

bool occupied(const PlanMap& plan, const DisplayList* existing, int depth)
{
    auto it = plan.find(depth);
    if (it != plan.end()) return it->second.create || (it->second.existing && !it->second.remove_existing);
    return existing && existing->at(depth);
}

// Answers false when the placement is refused (its depth is taken).
bool plan_place(PlanMap& plan, const DisplayList* existing, const format::PlaceObject& po, int frame)
{
    const int depth = po.depth;
    const bool taken = occupied(plan, existing, depth);
    auto new_placement = [&] {
        Playback::Pending p;
        auto it = plan.find(depth);
        p.existing = it != plan.end() ? it->second.existing : (existing && existing->at(depth));
        p.remove_existing = p.existing;
        p.create = true;
        p.character = *po.character_id;
        p.place_frame = frame;
        p.take_props(po);
        plan[depth] = std::move(p);
    };
    if (po.version == 1 || !po.move) {
        // Placing onto a taken depth does nothing, as in the runtime.
        if (!po.character_id) return true;
        if (taken) return false;
        new_placement();
        return true;
    }
    if (!taken) {
        if (po.character_id) new_placement();
        return true;
    }
    auto it = plan.find(depth);
    if (it == plan.end()) {
        Playback::Pending p;
        p.existing = true;
        it = plan.emplace(depth, std::move(p)).first;
    }
    Playback::Pending& p = it->second;
    if (po.character_id) {
        // A move with a character replaces what an existing object draws,
        // or changes what a placement of the same run will create.
        p.character = *po.character_id;
        if (!p.create) p.replace_character = true;
    }
    p.take_props(po);
    return true;
}

void plan_remove(PlanMap& plan, const DisplayList* existing, int depth)
{
    if (!occupied(plan, existing, depth)) return;
    auto it = plan.find(depth);
    const bool had_existing = it != plan.end() ? it->second.existing : true;
    if (had_existing) {
        Playback::Pending p;
        p.existing = true;
        p.remove_existing = true;
        plan[depth] = std::move(p);
    } else {
        plan.erase(it);
    }
}

} // namespace

void Playback::start(const Timeline& root)
{
    m_root = ClipState {};
    m_root.timeline = &root;
    m_root.playing = true;
    m_actions.clear();
    m_retired.clear();
    m_changed = true;
    goto_frame(m_root, 1, 0, 0);
}

namespace {

struct Stepped {
    std::uint64_t serial;
    ClipState* clip;
    int nesting;
};

// Every clip under `clip` that was there before this tick (buttons show
// states, they have no timeline of their own).
void collect_clips(ClipState& clip, int nesting, std::uint64_t tick, std::vector<Stepped>& out)
{
    if (nesting >= limits::kMaxSpriteNesting) return;
    for (const auto& [depth, child] : clip.children) {
        if (!child->clip || child->born_tick >= tick) continue;
        if (child->character && child->character->kind == CharacterKind::Button) continue;
        out.push_back({ child->serial, child->clip.get(), nesting + 1 });
        collect_clips(*child->clip, nesting + 1, tick, out);
    }
}

} // namespace

void Playback::tick(bool loop_root)
{
    ++m_tick;
    std::vector<Stepped> clips;
    collect_clips(m_root, 0, m_tick, clips);
    // Newest first. A clip is newer than everything it holds except what was
    // made inside it later, so stepping one only changes clips already stepped
    // (or made during this tick, which wait for the next one).
    std::sort(clips.begin(), clips.end(), [](const Stepped& a, const Stepped& b) { return a.serial > b.serial; });
    for (const Stepped& c : clips) {
        m_actions.push_back({ c.serial, nullptr, nullptr, format::kClipEventEnterFrame, nullptr });
        step_one(*c.clip, c.serial, false, c.nesting);
    }
    m_actions.push_back({ 0, nullptr, nullptr, format::kClipEventEnterFrame, nullptr });
    step_one(m_root, 0, loop_root, 0);
}

void Playback::goto_frame(ClipState& clip, int frame, std::uint64_t owner_serial, bool run_scripts)
{
    goto_frame(clip, frame, owner_serial, 0, run_scripts);
}

void Playback::step_one(ClipState& clip, std::uint64_t owner_serial, bool loop_root, int nesting)
{
    DictionaryScope scope(*this, clip);
    const bool is_root = owner_serial == 0;
    if (clip.timeline && clip.playing) {
        const int n = clip.timeline->frame_count();
        if (clip.current_frame < n) {
            goto_frame(clip, clip.current_frame + 1, owner_serial, nesting);
        } else if (is_root && !loop_root) {
            clip.playing = false;
        } else if (n > 1 && (is_root || clip.timeline->loops())) {
            // A sprite cut off before its end waits on its last frame.
            goto_frame(clip, 1, owner_serial, nesting);
        }
    }
}

void Playback::goto_frame(ClipState& clip, int frame, std::uint64_t owner_serial, int nesting, bool run_scripts)
{
    DictionaryScope scope(*this, clip);
    if (!clip.timeline) return;
    const int count = clip.timeline->frame_count();
    if (count == 0) {
        clip.current_frame = 1;
        return;
    }
    frame = std::clamp(frame, 1, count);
    if (frame == clip.current_frame) return;
    const bool rewind = frame < clip.current_frame;
    const int from = rewind ? 1 : clip.current_frame + 1;
    const DisplayList* existing = rewind ? nullptr : &clip.children;

    PlanMap plan;
    // Where in the queue each depth's object leaves: its unload events go
    // there, among the frame's scripts as the tags order them.
    std::map<int, std::size_t> leaves_at;
    std::size_t start = m_actions.size();
    for (int f = from; f <= frame; ++f) {
        for (const format::Tag* tag : clip.timeline->frame(f)->tags) {
            if (const auto* po = tag->get<format::PlaceObject>()) {
                if (!plan_place(plan, existing, *po, f) && m_log.size() < limits::kMaxPendingLogLines)
                    m_log.push_back("Warning: Failed to place object at depth " + std::to_string(po->depth) + ".");
                leaves_at.try_emplace(po->depth, m_actions.size());
            } else if (const auto* ro = tag->get<format::RemoveObject>()) {
                plan_remove(plan, existing, ro->depth);
                leaves_at.try_emplace(ro->depth, m_actions.size());
            } else if (f == frame && run_scripts) {
                // Only the scripts of the frame landed on run, as in the runtime.
                if (const auto* da = tag->get<format::DoAction>())
                    m_actions.push_back({ owner_serial, da, nullptr });
                else if (const auto* di = tag->get<format::DoInitAction>())
                    m_actions.push_back({ owner_serial, nullptr, di });
            }
        }
    }
    clip.current_frame = frame;
    // Takes the object at `depth` off for good, its unload events at their
    // place in the queue (the places after it move along).
    auto leave = [&](int depth, bool at_start) {
        auto it = leaves_at.find(depth);
        const std::size_t at = at_start || it == leaves_at.end() ? start : it->second;
        const std::size_t added = retire(clip.children.remove(depth), owner_serial, &clip, at);
        if (added == 0) return;
        for (auto& [d, pos] : leaves_at)
            if (pos >= at && d != depth) pos += added;
        if (start > at || (at_start && start == at)) start += added;
    };

    if (rewind) {
        // Objects the replay puts back with the same character at the same
        // depth persist (identity and their own state); the rest of the
        // timeline's zone goes, whoever made it. Above that zone only the
        // timeline's own objects are replayed.
        std::vector<int> gone;
        for (const auto& [depth, object] : clip.children) {
            if (depth < 0) continue; // kept until its unload handlers ran
            if (!object->timeline_placed && depth >= kScriptDepthBase) continue;
            auto it = plan.find(depth);
            // Placed by the same frame with the same character: the same object.
            if (object->timeline_placed && it != plan.end() && it->second.create
                && it->second.character == object->character_id
                && it->second.place_frame == object->place_frame) {
                DisplayObject& o = *object;
                const Pending& p = it->second;
                o.matrix = {};
                o.cxform = {};
                o.ratio = 0;
                o.clip_depth = 0;
                o.blend_mode = format::BlendMode::Normal;
                o.filters.clear();
                o.cache_as_bitmap = false;
                o.place_frame = p.place_frame;
                apply_props(o, p);
                plan.erase(it);
            } else {
                gone.push_back(depth);
            }
        }
        for (int depth : gone)
            leave(depth, true);
        for (const auto& [depth, p] : plan) {
            if (!p.create || clip.children.at(depth)) continue; // a script's object keeps its depth
            if (auto o = create_object(depth, p, nesting)) clip.children.insert(std::move(o));
        }
        m_changed = true;
        return;
    }

    for (const auto& [depth, p] : plan) {
        m_changed = true;
        if (p.remove_existing) leave(depth, false);
        if (p.create) {
            if (auto o = create_object(depth, p, nesting)) clip.children.insert(std::move(o));
            continue;
        }
        DisplayObject* o = p.existing ? clip.children.at(depth) : nullptr;
        if (!o) continue;
        // Sprites and buttons keep what they are: the runtime replaces the
        // character only of objects that scripts cannot hold (shapes, text,
        // bitmaps, morphs); the move's other fields still apply.
        const bool keeps_character = o->character
            && (o->character->kind == CharacterKind::Sprite || o->character->kind == CharacterKind::Button);
        if (p.replace_character && p.character != o->character_id && !keeps_character) {
            // The object stays (its name, its place in the list); only what it
            // draws changes.
            o->character_id = p.character;
            o->character = m_dict->get(p.character);
            o->clip.reset();
            init_container(*o, nesting);
        }
        apply_props(*o, p);
    }
}

DisplayObject* Playback::place_by_script(
    ClipState& parent, int depth, std::uint16_t character_id, const std::string& name)
{
    DictionaryScope scope(*this, parent);
    Pending p;
    p.create = true;
    p.character = character_id;
    p.name = name;
    auto o = create_object(depth, p, 1);
    if (!o) return nullptr;
    o->timeline_placed = false;
    if (character_id == 0) {
        o->clip = std::make_unique<ClipState>(); // an empty clip: no timeline
        queue_created(*o);
    }
    DisplayObject* placed = o.get();
    retire(parent.children.insert(std::move(o)), serial_of_clip(parent), &parent);
    m_changed = true;
    return placed;
}

void Playback::remove_at(ClipState& parent, int depth)
{
    if (auto o = parent.children.remove(depth)) {
        retire(std::move(o), serial_of_clip(parent), &parent);
        m_changed = true;
    }
}

DisplayObject* Playback::replace_clip(ClipState& parent, int depth, const Timeline* timeline,
    const Dictionary* dictionary, std::uint8_t swf_version)
{
    const DisplayObject* old = parent.children.at(depth);
    if (!old || !old->clip || (old->character && old->character->kind == CharacterKind::Button)) return nullptr;
    Pending p;
    p.create = true;
    p.name = old->name;
    auto o = create_object(depth, p, 1);
    if (!o) return nullptr;
    // The place in the parent and everything scripts see of it stay.
    o->character_id = old->character_id;
    o->matrix = old->matrix;
    o->cxform = old->cxform;
    o->visible = old->visible;
    o->lock_root = old->lock_root;
    o->blend_mode = old->blend_mode;
    o->filters = old->filters;
    o->clip_depth = old->clip_depth;
    o->clip_actions = old->clip_actions;
    o->place_frame = old->place_frame;
    o->timeline_placed = old->timeline_placed;
    o->script_transform = old->script_transform;
    o->script_transformed = old->script_transformed;
    o->clip = std::make_unique<ClipState>();
    o->clip->timeline = timeline;
    o->clip->dictionary = dictionary;
    o->clip->swf_version = dictionary ? swf_version : 0;
    // Its load event waits until the content's first frame ran (the
    // player queues it then).
    m_actions.push_back({ o->serial, nullptr, nullptr, format::kClipEventInitialize, nullptr });
    m_actions.push_back({ o->serial, nullptr, nullptr, format::kClipEventConstruct, nullptr });
    if (timeline) goto_frame(*o->clip, 1, o->serial, 1);
    DisplayObject* placed = o.get();
    retire(parent.children.insert(std::move(o)), serial_of_clip(parent), &parent);
    m_changed = true;
    return placed;
}

void Playback::replace_root(const Timeline* timeline, const Dictionary* dictionary, std::uint8_t swf_version)
{
    while (!m_root.children.empty())
        retire(m_root.children.remove(m_root.children.begin()->first), 0, &m_root);
    m_root.drawing.reset();
    m_root.timeline = timeline;
    m_root.dictionary = dictionary;
    m_root.swf_version = dictionary ? swf_version : 0;
    m_root.current_frame = 0;
    m_root.playing = true;
    if (timeline) goto_frame(m_root, 1, 0, 0);
    m_changed = true;
}

namespace {

bool is_clip(const DisplayObject& o)
{
    return o.clip && !(o.character && o.character->kind == CharacterKind::Button);
}

const DisplayObject* owner_of(const ClipState& clip, const ClipState& inside, int nesting)
{
    if (nesting >= limits::kMaxSpriteNesting) return nullptr;
    for (const auto& [depth, child] : inside.children) {
        if (!child->clip) continue;
        if (child->clip.get() == &clip) return child.get();
        if (const DisplayObject* o = owner_of(clip, *child->clip, nesting + 1)) return o;
    }
    return nullptr;
}

} // namespace

std::uint64_t Playback::serial_of_clip(const ClipState& clip) const
{
    if (&clip == &m_root) return 0;
    const DisplayObject* o = owner_of(clip, m_root, 0);
    return o ? o->serial : 0;
}

std::size_t Playback::retire(
    std::unique_ptr<DisplayObject> object, std::uint64_t parent_serial, ClipState* parent, std::size_t queue_at)
{
    if (!object) return 0;
    const std::size_t before = m_actions.size();
    queue_unload(*object, 0);
    const std::size_t added = m_actions.size() - before;
    if (queue_at < before)
        std::rotate(m_actions.begin() + std::ptrdiff_t(queue_at), m_actions.begin() + std::ptrdiff_t(before),
            m_actions.end());
    m_changed = true;
    if (parent && object->depth >= 0 && keep_while_unloading
        && keep_while_unloading(*object) != UnloadHandlers::None) {
        const int depth = -1 - object->depth;
        const std::uint64_t serial = object->serial;
        prune_for_unload(*object, 0);
        object->depth = depth;
        std::unique_ptr<DisplayObject> displaced = parent->children.insert(std::move(object));
        m_retired.push_back({ nullptr, parent_serial, serial, depth });
        if (displaced) m_retired.push_back({ std::move(displaced), parent_serial, 0, 0 });
        return added;
    }
    m_retired.push_back({ std::move(object), parent_serial, 0, 0 });
    return added;
}

// A kept clip with no unload handler of its own keeps only the clips inside
// it that have one (or hold one); the others go at once.
void Playback::prune_for_unload(DisplayObject& kept, int nesting)
{
    if (!kept.clip || nesting >= limits::kMaxSpriteNesting) return;
    if (keep_while_unloading(kept) == UnloadHandlers::Own) return;
    std::vector<int> gone;
    for (const auto& [depth, child] : kept.clip->children) {
        if (!is_clip(*child)) continue;
        if (keep_while_unloading(*child) != UnloadHandlers::None)
            prune_for_unload(*child, nesting + 1);
        else
            gone.push_back(depth);
    }
    for (int depth : gone)
        m_retired.push_back({ kept.clip->children.remove(depth), kept.serial, 0, 0 });
}

void Playback::release_retired()
{
    std::vector<Retired> retired;
    retired.swap(m_retired);
    for (Retired& r : retired) {
        if (r.object) continue;
        // A kept clip leaves its list now, unless its parent went meanwhile.
        ClipState* parent = &m_root;
        if (r.parent_serial != 0) {
            DisplayObject* p = find_object(m_root, r.parent_serial);
            parent = p && p->clip ? p->clip.get() : nullptr;
        }
        if (!parent) continue;
        if (const DisplayObject* o = parent->children.at(r.depth); o && o->serial == r.serial) {
            parent->children.remove(r.depth);
            m_changed = true;
        }
    }
}

void Playback::queue_unload(const DisplayObject& o, int nesting)
{
    if (!is_clip(o)) return;
    if (nesting < limits::kMaxSpriteNesting)
        for (const auto& [depth, child] : o.clip->children)
            queue_unload(*child, nesting + 1);
    m_actions.push_back({ o.serial, nullptr, nullptr, format::kClipEventUnload, nullptr });
}

void Playback::queue_created(const DisplayObject& o)
{
    // Initialize and construct run ahead of everything else queued (the
    // script engine orders them); load comes before the clip's first frame.
    m_actions.push_back({ o.serial, nullptr, nullptr, format::kClipEventInitialize, nullptr });
    m_actions.push_back({ o.serial, nullptr, nullptr, format::kClipEventConstruct, nullptr });
    m_actions.push_back({ o.serial, nullptr, nullptr, format::kClipEventLoad, nullptr });
}

void Playback::swap_depths(ClipState& parent, int from, int to)
{
    if (from == to) return;
    auto a = parent.children.remove(from);
    auto b = parent.children.remove(to);
    // Moved by a script, they are no longer the timeline's to replay.
    if (a) a->timeline_placed = false;
    if (b) b->timeline_placed = false;
    if (a) {
        a->depth = to;
        parent.children.insert(std::move(a));
    }
    if (b) {
        b->depth = from;
        parent.children.insert(std::move(b));
    }
    m_changed = true;
}

void Playback::apply_props(DisplayObject& o, const Pending& p)
{
    // Once a script has moved or restyled the object, the timeline's moves
    // no longer touch its matrix and colour transform.
    if (p.matrix && !o.script_transformed) {
        const format::Matrix& m = *p.matrix;
        o.matrix = { m.a(), m.b(), m.c(), m.d(), double(m.translate_x), double(m.translate_y) };
    }
    if (p.cxform && !o.script_transformed) o.cxform = to_render_cxform(*p.cxform);
    if (p.ratio) o.ratio = *p.ratio;
    if (p.name) o.name = *p.name;
    if (p.clip_depth) o.clip_depth = *p.clip_depth;
    if (p.blend_mode) o.blend_mode = *p.blend_mode;
    if (p.filters) o.filters = *p.filters;
    if (p.cache_as_bitmap) o.cache_as_bitmap = *p.cache_as_bitmap;
    if (p.visible) o.visible = *p.visible;
}

std::unique_ptr<DisplayObject> Playback::create_object(int depth, const Pending& p, int nesting)
{
    if (m_alive >= limits::kMaxDisplayObjects) return nullptr;
    auto o = std::make_unique<DisplayObject>();
    o->serial = m_next_serial++;
    o->alive_counter = &m_alive;
    ++m_alive;
    o->depth = depth;
    o->character_id = p.character;
    o->character = m_dict->get(p.character);
    o->place_frame = p.place_frame;
    o->born_tick = m_tick;
    if (p.clip_actions) o->clip_actions = p.clip_actions;
    apply_props(*o, p);
    // Scripts reach every sprite, button and edit text by name; one placed
    // without a name gets the next "instanceN" of the movie.
    if (o->name.empty() && o->character
        && (o->character->kind == CharacterKind::Sprite || o->character->kind == CharacterKind::Button
            || o->character->kind == CharacterKind::EditText))
        o->name = "instance" + std::to_string(++m_unnamed_sprites);
    if (o->character && o->character->kind == CharacterKind::Sprite) queue_created(*o);
    init_container(*o, nesting);
    m_changed = true;
    return o;
}

void Playback::init_container(DisplayObject& o, int nesting)
{
    if (!o.character || nesting >= limits::kMaxSpriteNesting) return;
    if (o.character->kind == CharacterKind::Sprite) {
        o.clip = std::make_unique<ClipState>();
        o.clip->timeline = &static_cast<const SpriteCharacter*>(o.character)->timeline;
        if (m_dict != &m_dictionary) {
            o.clip->dictionary = m_dict;
            o.clip->swf_version = m_dict_version;
        }
        goto_frame(*o.clip, 1, o.serial, nesting + 1);
    } else if (o.character->kind == CharacterKind::Button) {
        o.clip = std::make_unique<ClipState>();
        if (m_dict != &m_dictionary) {
            o.clip->dictionary = m_dict;
            o.clip->swf_version = m_dict_version;
        }
        build_button_children(o, nesting);
    }
}

void Playback::set_button_state(DisplayObject& button, ButtonState state)
{
    if (!button.character || button.character->kind != CharacterKind::Button || button.button_state == state)
        return;
    button.button_state = state;
    DictionaryScope scope(*this, button.clip ? *button.clip : m_root);
    // The records of the state left go as the timeline's objects do (their
    // clips hear of their unload).
    std::unique_ptr<ClipState> before = std::exchange(button.clip, std::make_unique<ClipState>());
    if (before) {
        button.clip->dictionary = before->dictionary;
        button.clip->swf_version = before->swf_version;
    }
    if (before)
        while (!before->children.empty())
            retire(before->children.remove(before->children.begin()->first), button.serial);
    build_button_children(button, 1);
    m_changed = true;
}

void Playback::build_button_children(DisplayObject& o, int nesting)
{
    const auto* button = static_cast<const ButtonCharacter*>(o.character);
    for (const format::ButtonRecord* r : button->records) {
        const bool shown = o.button_state == ButtonState::Up ? r->state_up
            : o.button_state == ButtonState::Over            ? r->state_over
                                                             : r->state_down;
        if (!shown || o.clip->children.at(r->depth)) continue;
        Pending p;
        p.create = true;
        p.character = r->character_id;
        p.matrix = r->matrix;
        p.cxform = button->cxform ? *button->cxform : r->cxform;
        if (r->blend_mode) p.blend_mode = r->blend_mode;
        if (r->filters) p.filters = r->filters;
        if (auto child = create_object(r->depth, p, nesting + 1)) o.clip->children.insert(std::move(child));
    }
}

} // namespace engine::display
