// What the script runtime needs from display objects. engine/avm1 knows no
// display list: the player's display objects implement DisplayNode, and the
// runtime reaches clips only through it. Every call happens on the player's
// thread, inside Runtime calls; none may call back into the Runtime except
// where the comment says so.
#pragma once

#include "engine/format/PlaceObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::avm1 {

class Object;
class TextFieldAccess; // TextFieldAccess.h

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

// The levels a clip's Sound objects (or the global ones) set: volume and the
// four channel shares, all in percent, kept as the 32-bit integers scripts
// read back.
struct SoundLevels {
    int32_t volume = 100;
    int32_t ll = 100, lr = 0, rr = 100, rl = 0;
    bool operator==(const SoundLevels&) const = default;
};

// A node's transform as flash.geom.Matrix sees it: x' = a*x + c*y + tx,
// y' = b*x + d*y + ty, with tx and ty in pixels.
struct NodeMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// A node's colour transform as flash.geom.ColorTransform sees it, order R,
// G, B, A: c' = c * mul + add, multipliers as fractions (1 = unchanged) and
// offsets in 0..255 units.
struct NodeColor {
    double mul[4] = { 1, 1, 1, 1 };
    double add[4] = { 0, 0, 0, 0 };
};

// The drawing API's path steps: x0, y0 the point (or a curve's control
// point, with x1, y1 its end).
enum class DrawOp : uint8_t { MoveTo, LineTo, CurveTo, EndFill, Clear };

// A gradient of beginGradientFill / lineGradientStyle.
struct DrawGradient {
    bool radial = false;
    std::vector<std::uint32_t> colors; // 0xAARRGGBB
    std::vector<std::uint8_t> ratios; // 0..255, as many as colours
    // Maps the gradient square (-819.2 .. 819.2 pixels each way) to the
    // node's pixels.
    NodeMatrix matrix;
    uint8_t spread = 0; // 0 pad, 1 reflect, 2 repeat
    bool linear_rgb = false;
    double focal = 0; // -1 .. 1 (radial only)
};

// A stroke style of lineStyle.
struct DrawLine {
    double width = 0; // pixels, 0 .. 255 (0: a hairline)
    std::uint32_t color = 0xFF000000; // 0xAARRGGBB
    bool pixel_hinting = false;
    bool no_hscale = false, no_vscale = false;
    uint8_t caps = 0; // 0 round, 1 none, 2 square
    uint8_t joints = 0; // 0 round, 1 bevel, 2 miter
    double miter_limit = 3;
};

// Display properties that scripts reach by name only.
enum class DisplayFlag : uint8_t {
    BlendMode, // number 1 .. 14
    CacheAsBitmap, // 0 / 1
    LockRoot, // 0 / 1
};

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
    // What this clip's Sound objects set; it goes with the clip, so a clip
    // made again under the same name starts from the defaults.
    SoundLevels sound_levels;
    // tabIndex as scripts set it, already converted for the node's kind;
    // none: undefined.
    std::optional<double> tab_index;

    // Tree
    virtual DisplayNode* parent() = 0;
    // The nearest clip from this one up (itself first) whose _lockroot is
    // set: what _root means in its code. nullptr: none, _root is _level0.
    virtual DisplayNode* lock_root_holder() { return nullptr; }
    // A child by instance name (case-insensitive below SWF 7), nullptr if none.
    virtual DisplayNode* child_by_name(std::string_view name, bool case_sensitive) = 0;
    // Children in depth order (for enumeration of a clip's instances).
    virtual std::vector<DisplayNode*> children() { return {}; }
    // _level0, _level1, ...: the root of that level, nullptr if empty.
    virtual DisplayNode* level(int /*n*/) { return nullptr; }
    // True once the node has left the display list (it may still wait for
    // its unload events there).
    virtual bool removed() { return false; }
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
    // The frame a label names, or 0 when there is no such label.
    virtual int label_frame(std::string_view /*label*/) { return 0; }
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
    // createTextField: an empty field of w x h pixels at (x, y).
    virtual DisplayNode* create_text_field(const std::string& /*name*/, int /*depth*/, double /*x*/,
        double /*y*/, double /*w*/, double /*h*/)
    {
        return nullptr;
    }
    virtual void remove() { }
    virtual void swap_depths(int /*depth*/) { }
    virtual int next_highest_depth() { return 0; }
    virtual DisplayNode* instance_at_depth(int /*depth*/) { return nullptr; }

    // Geometry, in the coordinate space of `space` (nullptr: this node's own).
    virtual Rect bounds(DisplayNode* /*space*/) { return {}; }
    // The same without the strokes' widths (getRect).
    virtual Rect outline_bounds(DisplayNode* space) { return bounds(space); }
    virtual bool hit_test_point(double /*x*/, double /*y*/, bool /*shape*/) { return false; }
    virtual bool hit_test_node(DisplayNode* /*other*/) { return false; }
    virtual void local_to_global(double& /*x*/, double& /*y*/) { }
    virtual void global_to_local(double& /*x*/, double& /*y*/) { }

    virtual void start_drag(bool /*lock_center*/, const Rect* /*constraint*/) { }
    virtual void stop_drag() { }

    // A clip that a script made (attachMovie, duplicateMovieClip) becomes
    // an instance of its registered class now, inside the call that made it,
    // once the init object's properties are on it. May call into the Runtime
    // (the class constructor runs).
    virtual void construct_now() { }

    // The drawing API (moveTo ... clear), in the node's pixels. Every call
    // repaints.
    virtual void draw_path(DrawOp /*op*/, double /*x0*/ = 0, double /*y0*/ = 0, double /*x1*/ = 0,
        double /*y1*/ = 0)
    {
    }
    // Starts a fill: solid (`color` 0xAARRGGBB), a gradient, or none when
    // both are null.
    virtual void draw_begin_fill(const std::uint32_t* /*color*/, const DrawGradient* /*gradient*/) { }
    // The stroke of what follows; nullptr: none.
    virtual void draw_line_style(const DrawLine* /*line*/) { }
    virtual void draw_line_gradient(const DrawGradient& /*gradient*/) { }

    // setMask: `mask`'s shape clips this node from now on (nullptr: nothing
    // does). A node masks one node at a time.
    virtual void set_mask(DisplayNode* /*mask*/) { }

    // Display properties by name that the indexed ones leave out. Each
    // returns false when the node has no such property.
    virtual bool get_display_flag(DisplayFlag /*flag*/, ClipValue& /*out*/) { return false; }
    virtual bool set_display_flag(DisplayFlag /*flag*/, const ClipValue& /*v*/) { return false; }

    // Transform, colour and filters (MovieClip.transform, .filters, Color).
    // Setters repaint; values are kept at the precision the display object
    // stores them in, so a read after a write may come back rounded.
    virtual NodeMatrix get_matrix() { return {}; }
    virtual void set_matrix(const NodeMatrix& /*m*/) { }
    virtual NodeColor get_color_transform() { return {}; }
    virtual void set_color_transform(const NodeColor& /*c*/) { }
    virtual std::vector<format::Filter> get_filters() { return {}; }
    virtual void set_filters(std::vector<format::Filter> /*filters*/) { }
    // This node's matrix and colour transform combined with every parent's,
    // up to the stage.
    virtual NodeMatrix concatenated_matrix() { return get_matrix(); }
    virtual NodeColor concatenated_color_transform() { return get_color_transform(); }
    // What the node draws, in stage pixels (Transform.pixelBounds).
    virtual Rect pixel_bounds() { return {}; }

    // loadVariables put what it loaded on this clip's timeline: its
    // onClipEvent(data) actions and onData handler run. May call into the
    // Runtime.
    virtual void variables_loaded() { }
    // The SWF version of the movie this clip's timeline comes from (a movie
    // loaded into it, or the main movie); 0 when the node can't tell.
    virtual int swf_version() { return 0; }
    // The size in bytes of the file loaded into this clip, or of the main
    // movie for the main timeline (getBytesLoaded and getBytesTotal: a file
    // is read whole before it plays); -1 for other clips.
    virtual double movie_bytes() { return -1; }

    // A text field's own properties and methods; nullptr for anything else.
    virtual TextFieldAccess* text_field() { return nullptr; }
    // What measures text for TextFormat.getTextExtent (only its measure()
    // is used); the main timeline answers.
    virtual TextFieldAccess* text_measurer() { return nullptr; }
    // The static text on this clip's own timeline, UTF-8 (TextSnapshot);
    // nothing for what is not a clip.
    virtual std::optional<std::string> static_text() { return std::nullopt; }
    // BitmapData.draw: draws the node's content (its children, not its own
    // place on the stage) over `argb`, premultiplied 0xAARRGGBB words of a
    // width x height bitmap, under `m` (node pixels to bitmap pixels) and
    // `c`. False when the node has nothing that can be drawn.
    virtual bool draw_into(std::vector<std::uint32_t>& /*argb*/, int /*width*/, int /*height*/,
        const NodeMatrix& /*m*/, const NodeColor& /*c*/)
    {
        return false;
    }
    // beginBitmapFill with a BitmapData: a fill painting a copy of `argb`
    // (premultiplied 0xAARRGGBB, width x height) through `m` (bitmap pixels
    // to the node's pixels), tiled when `repeat`.
    virtual void draw_begin_bitmap_fill(const std::vector<std::uint32_t>& /*argb*/, int /*width*/,
        int /*height*/, const NodeMatrix& /*m*/, bool /*repeat*/, bool /*smooth*/)
    {
    }
    // BitmapData.loadBitmap: the pixels (premultiplied 0xAARRGGBB) of the
    // bitmap this node's movie exports under `linkage`. False when there is none.
    virtual bool library_bitmap(
        std::string_view /*linkage*/, int& /*width*/, int& /*height*/, std::vector<std::uint32_t>& /*argb*/)
    {
        return false;
    }
};

} // namespace engine::avm1
