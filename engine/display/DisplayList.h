// The display list of one timeline: display objects by depth.
//
// Invariant: `m_objects` is ordered by depth, one object per depth, and the
// drawing order is exactly that order (lower depth below). A mask (clip_depth
// > 0) at depth d clips the objects at depths d+1 .. clip_depth of the same
// list and nothing else. Every object has a serial number that never changes
// while it lives; an object that the timeline re-creates gets a new one.
#pragma once

#include "engine/display/Character.h"
#include "engine/display/Drawing.h"
#include "engine/format/PlaceObject.h"
#include "engine/render/ColorTransform.h"
#include "engine/render/Matrix.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::display {

class Dictionary;
struct DisplayObject;
struct TextFieldState; // TextField.h

enum class ButtonState : std::uint8_t { Up, Over, Down };

// List depths below this one are the timeline's zone (scripts see them as
// negative depths); a rewind clears that zone of everything it does not put
// back, and leaves the depths above it to scripts.
constexpr int kScriptDepthBase = 16384;

class DisplayList {
public:
    using Map = std::map<int, std::unique_ptr<DisplayObject>>;

    DisplayObject* at(int depth) const;
    // Puts `object` at its depth, replacing (and returning) what was there.
    std::unique_ptr<DisplayObject> insert(std::unique_ptr<DisplayObject> object);
    std::unique_ptr<DisplayObject> remove(int depth);
    void clear() { m_objects.clear(); }

    bool empty() const { return m_objects.empty(); }
    std::size_t size() const { return m_objects.size(); }
    Map::const_iterator begin() const { return m_objects.begin(); }
    Map::const_iterator end() const { return m_objects.end(); }

private:
    Map m_objects;
};

// The playhead state of a sprite (or the main timeline), and its children.
struct ClipState {
    const Timeline* timeline = nullptr;
    int current_frame = 0; // 1-based; 0 before the first frame ran
    bool playing = true;
    DisplayList children;
    // What scripts drew with the drawing API, below the children; null
    // until a script draws.
    std::unique_ptr<Drawing> drawing;
    // The main timeline's own transform and visibility, which scripts set
    // through _root (a sprite keeps these on its display object instead).
    render::Matrix matrix;
    render::ColorTransform cxform;
    bool visible = true;
    // A movie loaded into this clip: the dictionary its timeline's and its
    // sprites' characters come from (null: the main movie's).
    const Dictionary* dictionary = nullptr;
    std::uint8_t swf_version = 0; // that movie's version (0: the main movie's)
};

// _xscale, _yscale and _rotation as scripts last set them: kept apart from
// the matrix (which cannot tell -100 % at 0 degrees from 100 % at 180) and
// trusted while the matrix is the one they produced.
struct ScriptTransform {
    double x_scale = 1, y_scale = 1; // 1 = 100 %
    double rotation = 0; // degrees
    render::Matrix matrix; // the matrix these values were taken with
    bool set = false;
};

struct DisplayObject {
    std::uint64_t serial = 0; // identity
    int depth = 0;
    std::uint16_t character_id = 0;
    const Character* character = nullptr; // null: an unknown id, drawn as nothing

    render::Matrix matrix; // twips, in the parent's space
    render::ColorTransform cxform;
    std::uint16_t ratio = 0;
    std::string name;
    int clip_depth = 0; // > 0: this object masks depths up to clip_depth
    format::BlendMode blend_mode = format::BlendMode::Normal;
    bool cache_as_bitmap = false;
    std::vector<format::Filter> filters; // drawn by the filter work
    std::optional<format::ClipActions> clip_actions; // run by the script engine
    int place_frame = 0; // the parent's frame whose PlaceObject created it
    // Placed by a PlaceObject (false for objects scripts create, which a
    // rewind of the timeline leaves alone).
    bool timeline_placed = true;
    bool visible = true;
    // _lockroot: _root, seen from inside this clip, is this clip. Kept when
    // a loaded movie takes the clip's place.
    bool lock_root = false;
    ScriptTransform script_transform;
    // A script set the position, scale, rotation or alpha: from then on the
    // timeline's PlaceObject moves leave the matrix and colour transform
    // alone, as in the runtime.
    bool script_transformed = false;
    // setMask: the serial of the object whose shape clips this one (0:
    // none), and, on that object, the serial of the one it clips (a mask
    // set by a script is not drawn itself).
    std::uint64_t script_mask = 0;
    std::uint64_t script_mask_of = 0;
    std::uint64_t born_tick = 0; // the player tick that created it (it starts at its frame 1 then)
    ButtonState button_state = ButtonState::Up; // buttons: which records `clip` shows
    // Text fields once scripts know them (TextField.h); null until then.
    std::shared_ptr<TextFieldState> text_field;

    // Sprites and buttons: their own children (buttons show their up state).
    std::unique_ptr<ClipState> clip;

    // Counts live objects for the limit on how many a movie may create.
    std::size_t* alive_counter = nullptr;
    DisplayObject() = default;
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;
    ~DisplayObject()
    {
        if (alive_counter) --*alive_counter;
    }
};

render::ColorTransform to_render_cxform(const format::CxForm& c);

} // namespace engine::display
