#include "engine/display/Playback.h"

#include "engine/Limits.h"

#include <algorithm>
#include <map>

namespace engine::display {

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

void plan_place(PlanMap& plan, const DisplayList* existing, const format::PlaceObject& po, int frame)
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
        if (po.character_id && !taken) new_placement();
        return;
    }
    if (!taken) {
        if (po.character_id) new_placement();
        return;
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
    m_changed = true;
    goto_frame(m_root, 1, 0, 0);
}

void Playback::tick(bool loop_root)
{
    ++m_tick;
    step_clip(m_root, 0, loop_root, 0);
}

void Playback::goto_frame(ClipState& clip, int frame, std::uint64_t owner_serial)
{
    goto_frame(clip, frame, owner_serial, 0);
}

void Playback::step_clip(ClipState& clip, std::uint64_t owner_serial, bool loop_root, int nesting)
{
    const bool is_root = owner_serial == 0;
    if (clip.timeline && clip.playing) {
        const int n = clip.timeline->frame_count();
        if (clip.current_frame < n) {
            goto_frame(clip, clip.current_frame + 1, owner_serial, nesting);
        } else if (is_root && !loop_root) {
            clip.playing = false;
        } else if (n > 1) {
            goto_frame(clip, 1, owner_serial, nesting);
        }
    }
    if (nesting >= limits::kMaxSpriteNesting) return;
    for (const auto& [depth, child] : clip.children)
        if (child->clip && child->born_tick < m_tick) step_clip(*child->clip, child->serial, false, nesting + 1);
}

void Playback::goto_frame(ClipState& clip, int frame, std::uint64_t owner_serial, int nesting)
{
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
    for (int f = from; f <= frame; ++f) {
        for (const format::Tag* tag : clip.timeline->frame(f)->tags) {
            if (const auto* po = tag->get<format::PlaceObject>()) {
                plan_place(plan, existing, *po, f);
            } else if (const auto* ro = tag->get<format::RemoveObject>()) {
                plan_remove(plan, existing, ro->depth);
            } else if (f == frame) {
                // Only the scripts of the frame landed on run, as in the runtime.
                if (const auto* da = tag->get<format::DoAction>())
                    m_actions.push_back({ owner_serial, da, nullptr });
                else if (const auto* di = tag->get<format::DoInitAction>())
                    m_actions.push_back({ owner_serial, nullptr, di });
            }
        }
    }
    clip.current_frame = frame;

    if (rewind) {
        // Objects the replay puts back with the same character at the same
        // depth persist (identity and their own state); the rest go.
        std::vector<int> gone;
        for (const auto& [depth, object] : clip.children) {
            if (!object->timeline_placed) continue;
            auto it = plan.find(depth);
            if (it != plan.end() && it->second.create && it->second.character == object->character_id) {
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
            clip.children.remove(depth);
        for (const auto& [depth, p] : plan) {
            if (!p.create || clip.children.at(depth)) continue; // a script's object keeps its depth
            if (auto o = create_object(depth, p, nesting)) clip.children.insert(std::move(o));
        }
        m_changed = true;
        return;
    }

    for (const auto& [depth, p] : plan) {
        m_changed = true;
        if (p.remove_existing) clip.children.remove(depth);
        if (p.create) {
            if (auto o = create_object(depth, p, nesting)) clip.children.insert(std::move(o));
            continue;
        }
        DisplayObject* o = p.existing ? clip.children.at(depth) : nullptr;
        if (!o) continue;
        if (p.replace_character && p.character != o->character_id) {
            // The object stays (its name, its place in the list); only what it
            // draws changes. A sprite's timeline starts over.
            o->character_id = p.character;
            o->character = m_dictionary.get(p.character);
            o->clip.reset();
            init_container(*o, nesting);
        }
        apply_props(*o, p);
    }
}

DisplayObject* Playback::place_by_script(
    ClipState& parent, int depth, std::uint16_t character_id, const std::string& name)
{
    Pending p;
    p.create = true;
    p.character = character_id;
    p.name = name;
    auto o = create_object(depth, p, 1);
    if (!o) return nullptr;
    o->timeline_placed = false;
    if (character_id == 0) o->clip = std::make_unique<ClipState>(); // an empty clip: no timeline
    DisplayObject* placed = o.get();
    parent.children.insert(std::move(o));
    m_changed = true;
    return placed;
}

void Playback::remove_at(ClipState& parent, int depth)
{
    if (parent.children.remove(depth)) m_changed = true;
}

void Playback::swap_depths(ClipState& parent, int from, int to)
{
    if (from == to) return;
    auto a = parent.children.remove(from);
    auto b = parent.children.remove(to);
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
    if (p.matrix) {
        const format::Matrix& m = *p.matrix;
        o.matrix = { m.a(), m.b(), m.c(), m.d(), double(m.translate_x), double(m.translate_y) };
    }
    if (p.cxform) o.cxform = to_render_cxform(*p.cxform);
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
    o->character = m_dictionary.get(p.character);
    o->place_frame = p.place_frame;
    o->born_tick = m_tick;
    if (p.clip_actions) o->clip_actions = p.clip_actions;
    apply_props(*o, p);
    // Scripts reach every sprite by name; one placed without a name gets the
    // next "instanceN" of the movie.
    if (o->name.empty() && o->character && o->character->kind == CharacterKind::Sprite)
        o->name = "instance" + std::to_string(++m_unnamed_sprites);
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
        goto_frame(*o.clip, 1, o.serial, nesting + 1);
    } else if (o.character->kind == CharacterKind::Button) {
        o.clip = std::make_unique<ClipState>();
        build_button_children(o, nesting);
    }
}

void Playback::set_button_state(DisplayObject& button, ButtonState state)
{
    if (!button.character || button.character->kind != CharacterKind::Button || button.button_state == state)
        return;
    button.button_state = state;
    button.clip = std::make_unique<ClipState>();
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
