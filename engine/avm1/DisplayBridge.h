// What the script runtime needs from display objects. engine/avm1 knows no
// display list: the player's display objects implement DisplayNode, and the
// runtime reaches clips only through it. Every call happens on the player's
// thread, inside Runtime calls; none may call back into the Runtime except
// where the comment says so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::avm1 {

class Object;

// The indexed clip properties of GetProperty/SetProperty, in their order.
enum class ClipProperty : uint8_t {
    X,
    Y,
    XScale,
    YScale,
    CurrentFrame,
    TotalFrames,
    Alpha,
    Visible,
    Width,
    Height,
    Rotation,
    Target,
    FramesLoaded,
    Name,
    DropTarget,
    Url,
    HighQuality,
    FocusRect,
    SoundBufTime,
    Quality,
    XMouse,
    YMouse,
    Count
};

// "_x" ... "_ymouse" by index; nullptr past the end.
const char* clip_property_name(ClipProperty p);
// The index of a property name (case-insensitive, as the runtime matches
// them in every version), or ClipProperty::Count.
ClipProperty clip_property_from_name(std::string_view name);

// A property's value across the boundary: a number or a text (_target, _name,
// _url, _droptarget, _quality are texts).
struct ClipValue {
    double number = 0;
    std::string text;
    bool is_text = false;
};

struct Rect {
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0; // pixels
};

enum class NodeKind : uint8_t { MovieClip, Button, TextField };

// One display object as scripts see it. The display side owns it; it tells
// the runtime when it leaves the display list (Runtime::node_removed) and the
// runtime never touches it afterwards.
class DisplayNode {
public:
    virtual ~DisplayNode() = default;
    virtual NodeKind kind() const { return NodeKind::MovieClip; }

    // The object that holds the node's script properties (timeline variables,
    // handlers). Created by Runtime::object_for(node) on first use and kept
    // by the node; the runtime's collector treats it as a root while the node
    // is on the display list.
    Object* script_object = nullptr;

    // Tree
    virtual DisplayNode* parent() = 0;
    // A child by instance name (case-insensitive below SWF 7), nullptr if none.
    virtual DisplayNode* child_by_name(std::string_view name, bool case_sensitive) = 0;
    // Children in depth order (for enumeration of a clip's instances).
    virtual std::vector<DisplayNode*> children() { return {}; }
    // _level0, _level1, ...: the root of that level, nullptr if empty.
    virtual DisplayNode* level(int /*n*/) { return nullptr; }
    virtual int depth() const { return 0; }

    // Indexed properties (_x ... _ymouse). Setting a read-only one is ignored.
    virtual ClipValue get_property(ClipProperty p) = 0;
    virtual void set_property(ClipProperty p, const ClipValue& v) = 0;
    virtual std::string name() = 0;
    virtual void set_name(const std::string& name) = 0;
    // "/a/b" form and "_level0.a.b" form.
    virtual std::string slash_path() = 0;
    virtual std::string dot_path() = 0;

    // Timeline (frames count from 1). Goto requests made by scripts take
    // effect as the display side decides (immediately for the main timeline
    // of a running frame script, as the runtime orders it).
    virtual int current_frame() { return 1; }
    virtual int total_frames() { return 1; }
    virtual int frames_loaded() { return total_frames(); }
    virtual void goto_frame(int /*frame*/, bool /*play*/) { }
    // False when the label does not exist.
    virtual bool goto_label(std::string_view /*label*/, bool /*play*/) { return false; }
    virtual void play() { }
    virtual void stop() { }
    virtual void next_frame() { }
    virtual void prev_frame() { }

    // Display list changes; each returns the new node or nullptr.
    virtual DisplayNode* duplicate(const std::string& /*name*/, int /*depth*/) { return nullptr; }
    virtual DisplayNode* attach(
        const std::string& /*export_name*/, const std::string& /*name*/, int /*depth*/)
    {
        return nullptr;
    }
    virtual DisplayNode* create_empty(const std::string& /*name*/, int /*depth*/) { return nullptr; }
    virtual void remove() { }
    virtual void swap_depths(int /*depth*/) { }
    virtual int next_highest_depth() { return 0; }
    virtual DisplayNode* instance_at_depth(int /*depth*/) { return nullptr; }

    // Geometry, in the coordinate space of `space` (nullptr: this node's own).
    virtual Rect bounds(DisplayNode* /*space*/) { return {}; }
    virtual bool hit_test_point(double /*x*/, double /*y*/, bool /*shape*/) { return false; }
    virtual bool hit_test_node(DisplayNode* /*other*/) { return false; }
    virtual void local_to_global(double& /*x*/, double& /*y*/) { }
    virtual void global_to_local(double& /*x*/, double& /*y*/) { }

    virtual void start_drag(bool /*lock_center*/, const Rect* /*constraint*/) { }
    virtual void stop_drag() { }
};

} // namespace engine::avm1
