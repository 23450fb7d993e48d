// The display objects as scripts see them, and the queue of frame scripts.
//
// A ClipNode names its display object by serial only and looks it up on
// every call, so a script that keeps a clip which has since left the list
// (or a goto inside a script that destroys the clip that runs it) meets a
// node that answers with neutral values instead of a dangling pointer. The
// lookup goes through an index of the live tree that is rebuilt after any
// change to the display list.
//
// Geometry is measured in twips, from the characters' own bounds and what
// the drawing API drew, and reported in pixels rounded to whole twips as
// the runtime reports them. The main timeline keeps the _x, _y, ... that
// scripts set on a display object of the node's own and shows them through
// its ClipState.
#include "engine/player/ScriptBridge.h"

#include "engine/avm1/Conversions.h"
#include "engine/display/HitTest.h"
#include "engine/display/Timeline.h"
#include "engine/player/BitmapDataBridge.h"
#include "engine/player/Focus.h"
#include "engine/player/Loader.h"
#include "engine/player/ScriptSound.h"
#include "engine/player/TextFieldBridge.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace engine::player {

namespace {

avm1::ClipValue number(double v)
{
    avm1::ClipValue c;
    c.number = v;
    return c;
}

avm1::ClipValue text(std::string t)
{
    avm1::ClipValue c;
    c.text = std::move(t);
    c.is_text = true;
    return c;
}

bool same_name(std::string_view a, std::string_view b, bool case_sensitive)
{
    if (case_sensitive) return a == b;
    auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // Names beyond ASCII fold the way script variable names do.
    if (!ascii(a) || !ascii(b)) return avm1::change_case(a, false) == avm1::change_case(b, false);
    if (a.size() != b.size()) return false;
    return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

double x_scale_of(const render::Matrix& m) { return std::hypot(m.a, m.b); }
double y_scale_of(const render::Matrix& m) { return std::hypot(m.c, m.d); }
double rotation_of(const render::Matrix& m)
{
    if (m.a == 0 && m.b == 0) return 0;
    return std::atan2(m.b, m.a) * 180.0 / std::numbers::pi;
}

// A box in twips; empty until something is added.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;
    void add(double x, double y)
    {
        if (empty) {
            x0 = x1 = x;
            y0 = y1 = y;
            empty = false;
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    void add(const Box& b, const render::Matrix& m)
    {
        if (b.empty) return;
        for (double x : { b.x0, b.x1 })
            for (double y : { b.y0, b.y1 })
                add(m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty);
    }
};

Box rect_box(const format::Rect& r)
{
    Box b;
    b.add(r.x_min, r.y_min);
    b.add(r.x_max, r.y_max);
    return b;
}

Box content_box(const display::Dictionary& dict, const display::ClipState& clip, int nesting, bool strokes = true);

// What an object draws, in its own space.
// With `strokes` false, the outlines alone (what getRect measures).
Box own_box(const display::Dictionary& dict, const display::DisplayObject& o, int nesting, bool strokes = true)
{
    if (!o.character) return o.clip && nesting < 64 ? content_box(dict, *o.clip, nesting + 1, strokes) : Box {};
    switch (o.character->kind) {
    case display::CharacterKind::Morph: {
        const auto* morph = static_cast<const display::MorphCharacter*>(o.character)->record;
        if (!morph) return {};
        // Between the start and end boxes by the ratio.
        const double t = o.ratio / 65535.0;
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        Box b;
        b.add(mix(morph->start_bounds.x_min, morph->end_bounds.x_min),
            mix(morph->start_bounds.y_min, morph->end_bounds.y_min));
        b.add(mix(morph->start_bounds.x_max, morph->end_bounds.x_max),
            mix(morph->start_bounds.y_max, morph->end_bounds.y_max));
        return b;
    }
    case display::CharacterKind::Bitmap: {
        auto bitmap = dict.bitmap(o.character_id);
        if (!bitmap || !bitmap->valid()) return {};
        Box b;
        b.add(0, 0);
        b.add(bitmap->width * 20.0, bitmap->height * 20.0);
        return b;
    }
    case display::CharacterKind::Shape: {
        const auto* shape = static_cast<const display::ShapeCharacter*>(o.character)->record;
        if (!shape) return {};
        return rect_box(!strokes && shape->version >= 4 ? shape->edge_bounds : shape->bounds);
    }
    case display::CharacterKind::Text: {
        const auto* text = static_cast<const display::TextCharacter*>(o.character)->record;
        return text ? rect_box(text->bounds) : Box {};
    }
    case display::CharacterKind::EditText: {
        // A field measures as its box, whatever text it holds: the box as
        // scripts sized it and as it sizes itself to its text.
        if (o.text_field) {
            const text::TwipsRect r = dict.text_field_layout(*o.text_field)->bounds;
            Box b;
            b.add(r.xmin, r.ymin);
            b.add(r.xmax, r.ymax);
            return b;
        }
        const auto* field = static_cast<const display::EditTextCharacter*>(o.character)->record;
        return field ? rect_box(field->bounds) : Box {};
    }
    default:
        return o.clip && nesting < 64 ? content_box(dict, *o.clip, nesting + 1, strokes) : Box {};
    }
}

Box content_box(const display::Dictionary& dict, const display::ClipState& clip, int nesting, bool strokes)
{
    Box b;
    if (clip.drawing && !clip.drawing->bounds().empty) {
        const display::DrawingBounds& d = strokes ? clip.drawing->bounds() : clip.drawing->edge_bounds();
        b.add(d.x0, d.y0);
        b.add(d.x1, d.y1);
    }
    for (const auto& [depth, child] : clip.children)
        if (child->clip_depth == 0) b.add(own_box(dict, *child, nesting, strokes), child->matrix);
    return b;
}

} // namespace

// ---- The node ----

class ClipNode final : public avm1::DisplayNode {
public:
    ClipNode(ScriptBridge& bridge, std::uint64_t serial)
        : m_bridge(bridge)
        , m_serial(serial)
    {
    }
    std::uint64_t serial() const { return m_serial; }

    // The main timeline draws with the transform its scripts gave it.
    void show_root_transform()
    {
        display::ClipState& root = m_bridge.playback().root();
        root.matrix = m_root_props.matrix;
        root.cxform = m_root_props.cxform;
        root.visible = m_root_props.visible;
    }

    avm1::NodeKind kind() const override
    {
        ScriptBridge::Found f;
        if (m_serial == 0 || !m_bridge.find(m_serial, f) || !f.object->character)
            return avm1::NodeKind::MovieClip;
        switch (f.object->character->kind) {
        case display::CharacterKind::Button:
            return avm1::NodeKind::Button;
        case display::CharacterKind::EditText:
            return avm1::NodeKind::TextField;
        default:
            return avm1::NodeKind::MovieClip;
        }
    }

    DisplayNode* parent() override
    {
        ScriptBridge::Found f, up;
        if (m_serial == 0 || !m_bridge.find(m_serial, f)) return nullptr;
        std::uint64_t parent = f.parent;
        // Up to SWF 5 a button is no object of its own: what its states
        // hold sees the clip the button is in as its parent.
        if (m_bridge.vm().version() < 6)
            for (int hops = 0; parent != 0 && hops < 64 && m_bridge.find(parent, up) && up.object_is_button(); ++hops)
                parent = up.parent;
        return m_bridge.node_for(parent);
    }
    // The parent on the display list, buttons included (paths name them).
    ClipNode* list_parent()
    {
        ScriptBridge::Found f;
        if (m_serial == 0 || !m_bridge.find(m_serial, f)) return nullptr;
        return m_bridge.node_for(f.parent);
    }

    // Off the display list. One waiting for unload handlers of its own
    // stays itself to them (and to its references) until it is let go.
    bool removed() override
    {
        ScriptBridge::Found f;
        if (m_serial == 0 || m_bridge.reporting_removal) return false;
        if (!m_bridge.find(m_serial, f)) return true;
        if (!f.retired) return false;
        if (f.object && f.object->clip_actions && (f.object->clip_actions->all_events & format::kClipEventUnload))
            return false;
        return !(script_object && script_object->find(m_bridge.vm().key("onUnload")));
    }

    DisplayNode* child_by_name(std::string_view name, bool case_sensitive) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip) return nullptr;
        // From SWF 6 the clips of a button's current state are its children;
        // before, a button's name reaches the clip it is in, like a shape's.
        const bool buttons = m_bridge.vm().version() >= 6;
        if (f.object_is_button() && !buttons) return nullptr;
        for (const auto& [depth, child] : f.clip->children)
            if (!child->name.empty() && same_name(child->name, name, case_sensitive)) {
                const bool button = child->character && child->character->kind == display::CharacterKind::Button;
                return scriptable(*child) && (buttons || !button) ? m_bridge.node_for(child->serial) : this;
            }
        return nullptr;
    }

    std::vector<DisplayNode*> children() override
    {
        std::vector<DisplayNode*> out;
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return out;
        for (const auto& [depth, child] : f.clip->children)
            if (!child->name.empty()) out.push_back(m_bridge.node_for(child->serial));
        return out;
    }

    DisplayNode* level(int n) override { return n == 0 ? m_bridge.node_for(0) : nullptr; }

    int depth() const override
    {
        ScriptBridge::Found f;
        // The main timeline sits at the lowest depth.
        if (m_serial == 0) return -16384;
        if (!m_bridge.find(m_serial, f)) return 0;
        // Timeline depths start at 1; scripts count from -16384 below them.
        const int depth = f.object->depth - 16384;
        // A clip on its way out (running its unload events) reports the
        // depth the runtime moves it to, below everything.
        return f.retired ? -32769 - depth : depth;
    }

    avm1::ClipValue get_property(avm1::ClipProperty p) override
    {
        using P = avm1::ClipProperty;
        ScriptBridge::Found f;
        const bool live = m_bridge.find(m_serial, f);
        display::DisplayObject* o = !live ? nullptr : f.object ? f.object : &m_root_props;
        switch (p) {
        case P::X:
            return number(o ? o->matrix.tx / 20.0 : 0);
        case P::Y:
            return number(o ? o->matrix.ty / 20.0 : 0);
        case P::XScale:
            return number(o ? script_transform(*o).x_scale * 100.0 : 100);
        case P::YScale:
            return number(o ? script_transform(*o).y_scale * 100.0 : 100);
        case P::Rotation:
            return number(o ? script_transform(*o).rotation : 0);
        case P::Alpha:
            return number(o ? o->cxform.mul[3] * 100.0 / 256.0 : 100);
        case P::Visible:
            return number(o ? (o->visible ? 1 : 0) : 1);
        case P::CurrentFrame:
            return number(current_frame());
        case P::TotalFrames:
        case P::FramesLoaded:
            return number(total_frames());
        case P::Target:
            return text(slash_path());
        case P::Name:
            return text(name());
        case P::Url:
            return text(m_bridge.url());
        case P::DropTarget:
            return text(drop_target());
        case P::Quality:
            return text("HIGH");
        case P::HighQuality:
            return number(1);
        case P::FocusRect:
            return number(m_bridge.focus_rect ? 1 : 0);
        case P::SoundBufTime:
            return number(5);
        case P::Width:
        case P::Height: {
            if (!live) return number(0);
            Box b;
            b.add(local_box(f), o->matrix);
            if (b.empty) return number(0);
            // Whole twips, as the runtime reports them.
            return number(std::round(p == P::Width ? b.x1 - b.x0 : b.y1 - b.y0) / 20.0);
        }
        case P::XMouse:
        case P::YMouse: {
            // The host's pointer, in this clip's space, in whole twips.
            double x = m_bridge.mouse_x() / 20.0, y = m_bridge.mouse_y() / 20.0;
            render::Matrix inv;
            if (!concatenated().first.invert(inv)) {
                // A clip scaled to nothing has no inverse: the runtime then
                // takes the pointer's pixels for twips.
                x /= 20.0;
                y /= 20.0;
            } else {
                global_to_local(x, y);
            }
            return number(std::round((p == P::XMouse ? x : y) * 20.0) / 20.0);
        }
        default:
            return number(0);
        }
    }

    void set_property(avm1::ClipProperty p, const avm1::ClipValue& v) override
    {
        using P = avm1::ClipProperty;
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f)) return;
        display::DisplayObject& o = f.object ? *f.object : m_root_props;
        const double n = v.number;
        if (p == P::FocusRect && m_serial == 0) m_bridge.focus_rect = v.is_text ? !v.text.empty() : n != 0 && !std::isnan(n);
        if (std::isnan(n) && p != P::Name) return;
        // Twips are kept in the range a 32-bit coordinate can hold.
        auto twips = [](double px) { return std::clamp(px * 20.0, -2147483647.0, 2147483647.0); };
        switch (p) {
        case P::X:
        case P::Y: {
            // A text field keeps its position in whole twips, cut toward zero.
            const double t = kind() == avm1::NodeKind::TextField ? std::trunc(twips(n)) : twips(n);
            (p == P::X ? o.matrix.tx : o.matrix.ty) = t;
            break;
        }
        case P::XScale:
        case P::YScale:
        case P::Rotation: {
            display::ScriptTransform t = script_transform(o);
            if (p == P::XScale) t.x_scale = n / 100.0;
            if (p == P::YScale) t.y_scale = n / 100.0;
            if (p == P::Rotation) t.rotation = wrap_degrees(n);
            apply_transform(o, t);
            break;
        }
        case P::Width:
        case P::Height:
            if (!set_size(o, local_box(f), p == P::Width, n)) return;
            break;
        case P::Alpha:
            o.cxform.mul[3] = int(std::clamp(n * 256.0 / 100.0, -32768.0, 32767.0));
            break;
        case P::Visible:
            o.visible = n != 0;
            break;
        case P::Name:
            if (m_serial == 0) return;
            o.name = v.is_text ? v.text : std::string();
            break;
        default:
            return; // read-only, or not kept yet
        }
        if (p != P::Visible && p != P::Name) o.script_transformed = true;
        m_bridge.touch();
    }

    std::string name() override
    {
        ScriptBridge::Found f;
        if (m_serial == 0 || !m_bridge.find(m_serial, f)) return std::string();
        return f.object->name;
    }
    void set_name(const std::string& n) override
    {
        ScriptBridge::Found f;
        if (m_serial != 0 && m_bridge.find(m_serial, f)) f.object->name = n;
    }
    DisplayNode* lock_root_holder() override
    {
        for (ClipNode* n = this; n; n = static_cast<ClipNode*>(n->parent())) {
            const display::DisplayObject* o = n->object_or_root();
            if (o && o->lock_root) return n;
        }
        return nullptr;
    }
    std::string slash_path() override
    {
        if (m_serial == 0) return "/";
        ClipNode* up = list_parent();
        std::string p = up ? up->slash_path() : std::string("/");
        if (p != "/") p += '/';
        p += name();
        return p;
    }
    std::string dot_path() override
    {
        if (m_serial == 0) return "_level0";
        ClipNode* up = list_parent();
        return (up ? up->dot_path() : std::string("_level0")) + "." + name();
    }

    // The box in the space of `space` (its own when null or itself). An
    // empty clip reports the runtime's "no bounds" box, which comes out one
    // twip larger in another clip's space once SWF 8 code measured a clip.
    avm1::Rect bounds(DisplayNode* space) override { return box_in(space, true); }
    avm1::Rect outline_bounds(DisplayNode* space) override { return box_in(space, false); }
    avm1::Rect box_in(DisplayNode* space, bool strokes)
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f)) return {};
        const Box own = local_box(f, strokes);
        auto* target = static_cast<ClipNode*>(space);
        const bool same = !target || target == this;
        if (own.empty) {
            const double none = (same || !m_bridge.vm().wide_empty_bounds ? 134217727.0 : 134217728.0) / 20.0;
            return { none, none, none, none };
        }
        if (same) return { own.x0 / 20.0, own.y0 / 20.0, own.x1 / 20.0, own.y1 / 20.0 };
        render::Matrix to_target;
        if (!target->concatenated().first.invert(to_target)) to_target = render::Matrix::scale(0, 0);
        Box b;
        b.add(own, to_target * concatenated().first);
        auto twip = [](double v) { return std::round(v) / 20.0; };
        return { twip(b.x0), twip(b.y0), twip(b.x1), twip(b.y1) };
    }

    // (x, y) in the main timeline's pixels; shape: the drawn area only,
    // else the box around it.
    bool hit_test_point(double x, double y, bool shape) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !std::isfinite(x) || !std::isfinite(y)) return false;
        // The point is given in the main timeline's space; the test runs on
        // the stage, where the boxes of transformed clips are wider.
        const render::Point at = m_bridge.node_for(0)->m_root_props.matrix.apply({ x * 20.0, y * 20.0 });
        const double sx = at.x, sy = at.y;
        if (!shape) {
            Box b;
            b.add(local_box(f), concatenated().first);
            return !b.empty && sx >= b.x0 && sx <= b.x1 && sy >= b.y0 && sy <= b.y1;
        }
        // The object's test takes a point in its parent's space.
        render::Matrix parent_m = concatenated().first, inv;
        if (f.object) parent_m = parent_m * inverse_or_zero(f.object->matrix);
        if (!parent_m.invert(inv)) return false;
        const render::Point pt = inv.apply({ sx, sy });
        if (f.object) {
            if (!display::object_contains_drawn(dict(), *f.object, pt.x, pt.y)) return false;
            // A mask a script set clips the test; masks of the timeline don't.
            ScriptBridge::Found m;
            if (f.object->script_mask == 0 || !m_bridge.find(f.object->script_mask, m) || !m.object) return true;
            const render::Point mp
                = inverse_or_zero(m_bridge.node_for(m.parent)->concatenated().first).apply({ sx, sy });
            return display::object_contains_drawn(dict(), *m.object, mp.x, mp.y);
        }
        // The main timeline: its drawing and its children.
        if (f.clip->drawing && display::geometry_contains(*f.clip->drawing->geometry(), pt.x, pt.y, true))
            return true;
        return display::list_contains_drawn(dict(), f.clip->children, pt.x, pt.y);
    }

    // Whether the two boxes, in the main timeline's space, overlap.
    bool hit_test_node(DisplayNode* other) override
    {
        auto* o = static_cast<ClipNode*>(other);
        ScriptBridge::Found f, g;
        if (!o || !m_bridge.find(m_serial, f) || !m_bridge.find(o->m_serial, g)) return false;
        Box a, b;
        a.add(local_box(f), concatenated().first);
        b.add(o->local_box(g), o->concatenated().first);
        if (a.empty || b.empty) return false;
        return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
    }

    void local_to_global(double& x, double& y) override
    {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        const render::Point p = concatenated().first.apply({ x * 20.0, y * 20.0 });
        x = p.x / 20.0;
        y = p.y / 20.0;
    }
    void global_to_local(double& x, double& y) override
    {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        const render::Point p = inverse_or_zero(concatenated().first).apply({ x * 20.0, y * 20.0 });
        x = p.x / 20.0;
        y = p.y / 20.0;
    }

    // ---- The drawing API ----

    void draw_path(avm1::DrawOp op, double x0, double y0, double x1, double y1) override
    {
        display::Drawing* d = drawing(op != avm1::DrawOp::Clear && op != avm1::DrawOp::EndFill);
        if (!d) return;
        switch (op) {
        case avm1::DrawOp::MoveTo:
            d->move_to(x0 * 20.0, y0 * 20.0);
            return; // nothing to see yet
        case avm1::DrawOp::LineTo:
            d->line_to(x0 * 20.0, y0 * 20.0);
            break;
        case avm1::DrawOp::CurveTo:
            d->curve_to(x0 * 20.0, y0 * 20.0, x1 * 20.0, y1 * 20.0);
            break;
        case avm1::DrawOp::EndFill:
            d->end_fill();
            break;
        case avm1::DrawOp::Clear:
            d->clear();
            break;
        }
        m_bridge.touch();
    }
    void draw_begin_fill(const std::uint32_t* color, const avm1::DrawGradient* gradient) override
    {
        display::Drawing* d = drawing(color || gradient);
        if (!d) return;
        if (color)
            d->begin_fill(render::FillStyle::solid(rgba(*color)));
        else if (gradient)
            d->begin_fill(gradient_fill(*gradient));
        else
            d->begin_fill(std::nullopt);
        m_bridge.touch();
    }
    void draw_begin_bitmap_fill(const std::vector<std::uint32_t>& px, int w, int h, const avm1::NodeMatrix& m,
        bool repeat, bool smooth) override
    {
        if (display::Drawing* d = drawing(true)) d->begin_fill(bitmap_fill(px, w, h, m, repeat, smooth));
        m_bridge.touch();
    }
    void draw_line_style(const avm1::DrawLine* line) override
    {
        display::Drawing* d = drawing(line != nullptr);
        if (!d) return;
        if (!line) {
            d->line_style(std::nullopt);
            return;
        }
        render::LineStyle l = render::LineStyle::solid(line->width * 20.0, rgba(line->color));
        const render::CapStyle caps[] = { render::CapStyle::Round, render::CapStyle::None, render::CapStyle::Square };
        const render::JoinStyle joins[] = { render::JoinStyle::Round, render::JoinStyle::Bevel, render::JoinStyle::Miter };
        l.start_cap = l.end_cap = caps[std::min<int>(line->caps, 2)];
        l.join = joins[std::min<int>(line->joints, 2)];
        l.miter_limit = line->miter_limit;
        l.no_hscale = line->no_hscale;
        l.no_vscale = line->no_vscale;
        l.pixel_hinting = line->pixel_hinting;
        d->line_style(l);
    }
    void draw_line_gradient(const avm1::DrawGradient& gradient) override
    {
        if (display::Drawing* d = drawing(false)) d->line_fill(gradient_fill(gradient));
    }

    // ---- Drags ----

    // One clip at a time follows the mouse; the main timeline's node keeps
    // which, so a drag outlives the script that started it.
    void start_drag(bool lock_center, const avm1::Rect* constraint) override
    {
        ScriptBridge::Found f;
        if (m_serial == 0 || !m_bridge.find(m_serial, f)) return;
        ClipNode& root = *m_bridge.node_for(0);
        root.m_drag = Drag {};
        root.m_drag.serial = m_serial;
        if (constraint) {
            const avm1::Rect& c = *constraint;
            if (!std::isfinite(c.x_min) || !std::isfinite(c.y_min) || !std::isfinite(c.x_max)
                || !std::isfinite(c.y_max))
                return;
            root.m_drag.constrained = true;
            root.m_drag.box = { std::min(c.x_min, c.x_max) * 20, std::min(c.y_min, c.y_max) * 20,
                std::max(c.x_min, c.x_max) * 20, std::max(c.y_min, c.y_max) * 20 };
        }
        // Without lockCenter the clip keeps its distance to the pointer.
        if (!lock_center) {
            const render::Point at = mouse_in_parent();
            root.m_drag.dx = f.object->matrix.tx - at.x;
            root.m_drag.dy = f.object->matrix.ty - at.y;
        }
        m_bridge.follow_mouse();
    }
    void stop_drag() override
    {
        ClipNode& root = *m_bridge.node_for(0);
        if (root.m_drag.serial == 0) return;
        ScriptBridge::Found f;
        if (m_bridge.find(root.m_drag.serial, f)) m_bridge.node_for(root.m_drag.serial)->update_drop_target();
        root.m_drag = Drag {};
    }

    // Called on the main timeline's node: the dragged clip moves to the
    // pointer (within its box) and learns what lies under it.
    void follow_drag()
    {
        ScriptBridge::Found f;
        if (m_drag.serial == 0) return;
        if (!m_bridge.find(m_drag.serial, f) || !f.object) {
            m_drag = Drag {};
            return;
        }
        ClipNode& dragged = *m_bridge.node_for(m_drag.serial);
        const render::Point at = dragged.mouse_in_parent();
        double x = at.x + m_drag.dx, y = at.y + m_drag.dy;
        if (m_drag.constrained) {
            x = std::clamp(x, m_drag.box.x0, m_drag.box.x1);
            y = std::clamp(y, m_drag.box.y0, m_drag.box.y1);
        }
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        f.object->matrix.tx = std::clamp(x, -2147483647.0, 2147483647.0);
        f.object->matrix.ty = std::clamp(y, -2147483647.0, 2147483647.0);
        dragged.update_drop_target();
        m_bridge.touch();
    }

    // ---- Masks ----

    void set_mask(DisplayNode* mask) override
    {
        ScriptBridge::Found f, old_mask, m;
        if (m_serial == 0 || !m_bridge.find(m_serial, f)) return;
        // The mask this clip had shows again as itself.
        if (f.object->script_mask != 0 && m_bridge.find(f.object->script_mask, old_mask) && old_mask.object
            && old_mask.object->script_mask_of == m_serial)
            old_mask.object->script_mask_of = 0;
        f.object->script_mask = 0;
        auto* node = static_cast<ClipNode*>(mask);
        if (node && node->m_serial != 0 && m_bridge.find(node->m_serial, m) && m.object) {
            // A mask clips one clip: the one it clipped before is let go.
            ScriptBridge::Found before;
            if (m.object->script_mask_of != 0 && m_bridge.find(m.object->script_mask_of, before) && before.object)
                before.object->script_mask = 0;
            f.object->script_mask = node->m_serial;
            m.object->script_mask_of = m_serial;
        }
        m_bridge.touch();
    }

    // ---- Properties by name ----

    bool get_display_flag(avm1::DisplayFlag flag, avm1::ClipValue& out) override
    {
        display::DisplayObject* o = object_or_root();
        if (!o) return false;
        switch (flag) {
        case avm1::DisplayFlag::BlendMode:
            out = number(std::max(1, int(o->blend_mode)));
            return true;
        case avm1::DisplayFlag::CacheAsBitmap:
            out = number(o->cache_as_bitmap ? 1 : 0);
            return true;
        case avm1::DisplayFlag::LockRoot:
            out = number(o->lock_root ? 1 : 0);
            return true;
        }
        return false;
    }
    bool set_display_flag(avm1::DisplayFlag flag, const avm1::ClipValue& v) override
    {
        display::DisplayObject* o = object_or_root();
        if (!o) return false;
        switch (flag) {
        case avm1::DisplayFlag::BlendMode:
            if (!(v.number >= 1 && v.number <= 14)) return false;
            o->blend_mode = format::BlendMode(int(v.number));
            break;
        case avm1::DisplayFlag::CacheAsBitmap:
            o->cache_as_bitmap = v.number != 0;
            break;
        case avm1::DisplayFlag::LockRoot:
            o->lock_root = v.number != 0;
            return true;
        }
        m_bridge.touch();
        return true;
    }

    int current_frame() override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || !f.clip->timeline) return 1;
        return std::max(1, f.clip->current_frame);
    }
    int total_frames() override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || !f.clip->timeline) return 1;
        return std::max(1, f.clip->timeline->frame_count());
    }

    // Gotos take effect at once; the frame's scripts join the queue that
    // is being run and run after the current block. A frame before the
    // first is no goto at all (the clip keeps playing or not); one past the
    // last lands on the last without running its scripts.
    void goto_frame(int frame, bool play) override
    {
        ScriptBridge::Found f;
        if (frame < 1 || !m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return;
        f.clip->playing = play;
        const int count = f.clip->timeline ? f.clip->timeline->frame_count() : 0;
        m_bridge.playback().goto_frame(*f.clip, std::min(frame, std::max(count, 1)), m_serial, frame <= count);
        m_bridge.invalidate();
        m_bridge.touch();
    }
    bool goto_label(std::string_view label, bool play) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || !f.clip->timeline || f.object_is_button()) return false;
        const int frame = f.clip->timeline->frame_of_label(label);
        if (frame == 0) return false;
        goto_frame(frame, play);
        return true;
    }
    int label_frame(std::string_view label) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || !f.clip->timeline || f.object_is_button()) return 0;
        return f.clip->timeline->frame_of_label(label);
    }
    // Scripts count depths from -16384 below the timeline's first.
    static constexpr int kDepthOffset = 16384;
    static constexpr int kHighestDepth = 2130690044;
    static constexpr int kHighestRemovableDepth = 2130690031;
    static bool script_depth_ok(int depth) { return depth >= -kDepthOffset && depth <= kHighestDepth; }
    static int to_list_depth(int script_depth)
    {
        return std::clamp(script_depth, -kDepthOffset, kHighestDepth) + kDepthOffset;
    }

    DisplayNode* duplicate(const std::string& new_name, int depth) override
    {
        ScriptBridge::Found f, up;
        if (m_serial == 0 || !m_bridge.find(m_serial, f) || !m_bridge.find(f.parent, up) || !up.clip) return nullptr;
        if (!script_depth_ok(depth)) return nullptr;
        const display::DisplayObject& from = *f.object;
        const render::Matrix matrix = from.matrix;
        const render::ColorTransform cxform = from.cxform;
        const bool visible = from.visible;
        // The copy takes the clip's events and what its scripts drew (the
        // source may be replaced by the copy, so these are taken first).
        std::optional<format::ClipActions> actions = from.clip_actions;
        std::unique_ptr<display::Drawing> drawing;
        if (from.clip && from.clip->drawing) drawing = std::make_unique<display::Drawing>(*from.clip->drawing);
        const std::uint16_t id = from.character_id;
        display::DisplayObject* o = m_bridge.playback().place_by_script(*up.clip, to_list_depth(depth), id, new_name);
        if (o) {
            o->clip_actions = std::move(actions);
            if (o->clip && drawing) o->clip->drawing = std::move(drawing);
        }
        return placed(o, &matrix, &cxform, visible);
    }
    DisplayNode* attach(const std::string& export_name, const std::string& new_name, int depth) override
    {
        ScriptBridge::Found f;
        if (!script_depth_ok(depth) || !m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return nullptr;
        // The name is looked up in the library of the movie the clip belongs to.
        const std::uint16_t id = m_bridge.exported(export_name, f.clip->dictionary);
        if (id == 0) return nullptr;
        return placed(m_bridge.playback().place_by_script(*f.clip, to_list_depth(depth), id, new_name));
    }
    DisplayNode* create_empty(const std::string& new_name, int depth) override
    {
        ScriptBridge::Found f;
        if (!script_depth_ok(depth) || !m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return nullptr;
        return placed(m_bridge.playback().place_by_script(*f.clip, to_list_depth(depth), 0, new_name));
    }
    DisplayNode* create_text_field(
        const std::string& new_name, int depth, double x, double y, double w, double h) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return nullptr;
        return placed(player::create_text_field(m_bridge, *f.clip, to_list_depth(depth), new_name, x, y, w, h));
    }
    avm1::TextFieldAccess* text_field() override
    {
        if (kind() != avm1::NodeKind::TextField) return nullptr;
        if (!m_text_field) m_text_field = std::make_unique<TextFieldBridge>(m_bridge, m_serial);
        return m_text_field.get();
    }
    std::optional<std::string> static_text() override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return std::nullopt;
        return display::static_text_of(m_bridge.playback().dictionary(), *f.clip);
    }
    avm1::TextFieldAccess* text_measurer() override
    {
        if (!m_text_field) m_text_field = std::make_unique<TextFieldBridge>(m_bridge, m_serial);
        return m_text_field.get();
    }
    // Only objects at depths 0 .. 2130690031 can be removed, as in the
    // runtime: not the timeline's, not those scripts put below 0, not the
    // top few.
    void remove() override
    {
        ScriptBridge::Found f, up;
        if (m_serial == 0 || !m_bridge.find(m_serial, f) || !m_bridge.find(f.parent, up) || !up.clip) return;
        if (f.unloading || f.retired) return; // on its way out already, or inside a clip that is
        if (f.object->depth < kDepthOffset || f.object->depth - kDepthOffset > kHighestRemovableDepth) return;
        m_bridge.playback().remove_at(*up.clip, f.object->depth);
        m_bridge.invalidate();
        m_bridge.touch();
        m_bridge.reporting_removal = true;
        m_bridge.focus().check_removed();
        m_bridge.reporting_removal = false;
    }
    void swap_depths(int depth) override
    {
        ScriptBridge::Found f, up;
        if (m_serial == 0 || !m_bridge.find(m_serial, f) || !m_bridge.find(f.parent, up) || !up.clip) return;
        // A clip a script has moved between depths is the script's: the
        // timeline's later moves leave its transform alone.
        f.object->script_transformed = true;
        m_bridge.playback().swap_depths(*up.clip, f.object->depth, to_list_depth(depth));
        m_bridge.invalidate();
        m_bridge.touch();
    }
    int next_highest_depth() override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.clip->children.empty()) return 0;
        const int top = std::prev(f.clip->children.end())->first;
        return std::max(0, top + 1 - kDepthOffset);
    }
    DisplayNode* instance_at_depth(int depth) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return nullptr;
        if (!script_depth_ok(depth)) return nullptr;
        const display::DisplayObject* o = f.clip->children.at(to_list_depth(depth));
        if (!o) return nullptr;
        return scriptable(*o) ? m_bridge.node_for(o->serial) : this;
    }

    void play() override { set_playing(true); }
    void stop() override { set_playing(false); }
    void next_frame() override { goto_frame(current_frame() + 1, false); }
    void prev_frame() override { goto_frame(std::max(1, current_frame() - 1), false); }
    void construct_now() override { m_bridge.construct_now(m_serial); }
    void variables_loaded() override { m_bridge.data_event(m_serial); }
    bool draw_into(std::vector<std::uint32_t>& px, int w, int h, const avm1::NodeMatrix& m,
        const avm1::NodeColor& c) override
    {
        ScriptBridge::Found f;
        const bool live = m_bridge.find(m_serial, f);
        const display::ClipState* s = live && f.clip ? f.clip : (m_serial == 0 ? &m_bridge.playback().root() : nullptr);
        return s && draw_clip_pixels(m_bridge.playback().dictionary(), *s, px, w, h, m, c);
    }
    bool library_bitmap(std::string_view linkage, int& w, int& h, std::vector<std::uint32_t>& px) override
    {
        const std::uint16_t id = m_bridge.exported(std::string(linkage));
        return id && bitmap_pixels(m_bridge.playback().dictionary(), id, w, h, px);
    }
    int swf_version() override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f)) return 0;
        const display::ClipState* c = f.clip ? f.clip : (m_serial == 0 ? &m_bridge.playback().root() : nullptr);
        return c && c->swf_version ? c->swf_version : m_bridge.vm().version();
    }
    double movie_bytes() override
    {
        // Only a clip that got a movie (and the main timeline) has a file;
        // the clips inside, and those scripts make, count none of their own.
        auto it = m_bridge.movie_bytes.find(m_serial);
        return it != m_bridge.movie_bytes.end() ? it->second : -1;
    }

    // ---- Transform, colour and filters ----

    avm1::NodeMatrix get_matrix() override
    {
        const display::DisplayObject* o = object_or_root();
        return o ? to_node_matrix(o->matrix) : avm1::NodeMatrix {};
    }
    void set_matrix(const avm1::NodeMatrix& m) override
    {
        display::DisplayObject* o = object_or_root();
        if (!o) return;
        const render::Matrix r = from_node_matrix(m);
        if (!r.is_finite()) return;
        o->matrix = r;
        o->script_transformed = true;
        m_bridge.touch();
    }
    avm1::NodeColor get_color_transform() override
    {
        const display::DisplayObject* o = object_or_root();
        return o ? to_node_color(o->cxform) : avm1::NodeColor {};
    }
    void set_color_transform(const avm1::NodeColor& c) override
    {
        display::DisplayObject* o = object_or_root();
        if (!o) return;
        o->cxform = from_node_color(c);
        // As with _alpha: the timeline's moves leave it to the script now.
        o->script_transformed = true;
        m_bridge.touch();
    }
    std::vector<format::Filter> get_filters() override
    {
        const display::DisplayObject* o = object_or_root();
        return o ? o->filters : std::vector<format::Filter> {};
    }
    void set_filters(std::vector<format::Filter> filters) override
    {
        display::DisplayObject* o = object_or_root();
        if (!o) return;
        o->filters = std::move(filters);
        m_bridge.touch();
    }
    avm1::NodeMatrix concatenated_matrix() override { return to_node_matrix(concatenated().first); }
    avm1::NodeColor concatenated_color_transform() override { return to_node_color(concatenated().second); }
    avm1::Rect pixel_bounds() override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f)) return {};
        const Box own = f.object ? own_box(dict(), *f.object, 0) : content_box(dict(), *f.clip, 0);
        Box b;
        b.add(own, concatenated().first);
        if (b.empty) return {};
        return { b.x0 / 20.0, b.y0 / 20.0, b.x1 / 20.0, b.y1 / 20.0 };
    }

private:
    const display::Dictionary& dict() { return m_bridge.playback().dictionary(); }

    // Shapes, static text and bitmaps have no script side: scripts that
    // reach one (by name or depth) get the clip it is in.
    static bool scriptable(const display::DisplayObject& o)
    {
        if (!o.character) return true;
        switch (o.character->kind) {
        case display::CharacterKind::Shape:
        case display::CharacterKind::Morph:
        case display::CharacterKind::Text:
        case display::CharacterKind::Bitmap:
            return false;
        default:
            return true;
        }
    }

    // What the node draws, in its own space (twips).
    Box local_box(const ScriptBridge::Found& f, bool strokes = true)
    {
        return f.object ? own_box(dict(), *f.object, 0, strokes) : content_box(dict(), *f.clip, 0, strokes);
    }

    static render::Matrix inverse_or_zero(const render::Matrix& m)
    {
        render::Matrix inv;
        return m.invert(inv) ? inv : render::Matrix::scale(0, 0);
    }

    // -180 <= degrees <= 180, as _rotation reads back (both ends stay as set).
    static double wrap_degrees(double d)
    {
        if (!std::isfinite(d)) return 0;
        d = std::fmod(d, 360.0);
        if (d > 180) d -= 360;
        if (d < -180) d += 360;
        return d;
    }

    // The scales and rotation scripts see: as last set while the matrix is
    // unchanged since, else read from the matrix (both scales as the lengths
    // of the axes, the rotation from the x axis; a mirrored matrix reads as
    // a rotated one with the y axis skewed round).
    static display::ScriptTransform script_transform(const display::DisplayObject& o)
    {
        if (o.script_transform.set && o.script_transform.matrix == o.matrix) return o.script_transform;
        display::ScriptTransform t;
        const render::Matrix& m = o.matrix;
        t.x_scale = x_scale_of(m);
        t.y_scale = y_scale_of(m);
        t.rotation = rotation_of(m);
        t.matrix = m;
        t.set = true;
        return t;
    }

    // A new matrix from scales and rotation; the skew between the axes is
    // kept.
    static void apply_transform(display::DisplayObject& o, display::ScriptTransform t)
    {
        render::Matrix& m = o.matrix;
        const double x_angle = (m.a == 0 && m.b == 0) ? 0 : std::atan2(m.b, m.a);
        const double y_angle = (m.c == 0 && m.d == 0) ? x_angle : std::atan2(-m.c, m.d);
        const double skew = y_angle - x_angle;
        const double r = t.rotation * std::numbers::pi / 180.0;
        // Scales past what any picture needs (infinity, say) are held back.
        t.x_scale = std::clamp(t.x_scale, -1e9, 1e9);
        t.y_scale = std::clamp(t.y_scale, -1e9, 1e9);
        m.a = t.x_scale * std::cos(r);
        m.b = t.x_scale * std::sin(r);
        m.c = -t.y_scale * std::sin(r + skew);
        m.d = t.y_scale * std::cos(r + skew);
        t.matrix = m;
        t.set = true;
        o.script_transform = t;
    }

    // _width / _height: the scale along that axis that gives the box in the
    // parent's space this size, the other scale and the rotation kept. An
    // empty box or a size that no scale gives changes nothing.
    static bool set_size(display::DisplayObject& o, const Box& box, bool width, double size)
    {
        if (box.empty || !std::isfinite(size)) return false;
        const double w = box.x1 - box.x0, h = box.y1 - box.y0;
        display::ScriptTransform t = script_transform(o);
        const double r = t.rotation * std::numbers::pi / 180.0;
        const double cs = std::abs(std::cos(r)), sn = std::abs(std::sin(r));
        const double target = size * 20.0;
        if (width) {
            // Across the parent: |sx| w cos + |sy| h sin.
            const double along = w * cs, other = std::abs(t.y_scale) * h * sn;
            if (along <= 0) return false;
            t.x_scale = std::max(0.0, target - other) / along;
        } else {
            const double along = h * cs, other = std::abs(t.x_scale) * w * sn;
            if (along <= 0) return false;
            t.y_scale = std::max(0.0, target - other) / along;
        }
        apply_transform(o, t);
        return true;
    }

    // The clip's drawing, made on first use when `create`; null for the
    // objects that cannot draw (and for a node that left the list).
    display::Drawing* drawing(bool create)
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return nullptr;
        if (!f.clip->drawing && create) f.clip->drawing = std::make_unique<display::Drawing>();
        return f.clip->drawing.get();
    }

    static render::Rgba rgba(std::uint32_t argb)
    {
        return { std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb), std::uint8_t(argb >> 24) };
    }

    // A gradient whose square is mapped to pixels, as a fill in twips.
    static render::FillStyle gradient_fill(const avm1::DrawGradient& g)
    {
        render::FillStyle fill;
        fill.kind = render::FillKind::Gradient;
        fill.gradient.kind = !g.radial ? render::GradientKind::Linear
            : g.focal != 0             ? render::GradientKind::Focal
                                       : render::GradientKind::Radial;
        fill.gradient.spread = g.spread == 1 ? render::SpreadMode::Reflect
            : g.spread == 2                  ? render::SpreadMode::Repeat
                                             : render::SpreadMode::Pad;
        fill.gradient.interpolation = g.linear_rgb ? render::Interpolation::LinearRgb : render::Interpolation::Normal;
        fill.gradient.focal = g.focal;
        std::uint8_t last = 0;
        for (std::size_t i = 0; i < g.colors.size() && i < g.ratios.size(); ++i) {
            // Ratios must not go down.
            last = std::max(last, g.ratios[i]);
            fill.gradient.stops.push_back({ last, rgba(g.colors[i]) });
        }
        const avm1::NodeMatrix& m = g.matrix;
        fill.matrix = { m.a, m.b, m.c, m.d, m.tx * 20.0, m.ty * 20.0 };
        if (!fill.matrix.is_finite()) fill.matrix = render::Matrix::scale(0, 0);
        return fill;
    }

    // The slash path of what a dragged clip was last dropped on ("" if none).
    std::string drop_target() { return m_drop_target; }

    // The pointer in the space of this node's parent (twips).
    render::Point mouse_in_parent()
    {
        ScriptBridge::Found f;
        render::Matrix parent_m;
        if (m_serial != 0 && m_bridge.find(m_serial, f)) parent_m = m_bridge.node_for(f.parent)->concatenated().first;
        return inverse_or_zero(parent_m).apply({ m_bridge.mouse_x(), m_bridge.mouse_y() });
    }

    // _droptarget: the innermost clip under the pointer other than this one
    // and what it holds.
    void update_drop_target()
    {
        const double x = m_bridge.mouse_x(), y = m_bridge.mouse_y();
        const render::Point at = inverse_or_zero(m_bridge.node_for(0)->m_root_props.matrix).apply({ x, y });
        const std::uint64_t under = clip_under(m_bridge.playback().root(), at.x, at.y, 0);
        m_drop_target = under ? m_bridge.node_for(under)->slash_path() : std::string();
    }
    std::uint64_t clip_under(const display::ClipState& clip, double x, double y, int nesting)
    {
        if (nesting > 64) return 0;
        for (auto it = clip.children.end(); it != clip.children.begin();) {
            --it;
            const display::DisplayObject& o = *it->second;
            if (o.serial == m_serial || !o.visible || o.clip_depth > 0) continue;
            const bool is_clip = o.clip && !(o.character && o.character->kind == display::CharacterKind::Button);
            if (is_clip) {
                render::Matrix inv;
                if (!o.matrix.invert(inv)) continue;
                const render::Point p = inv.apply({ x, y });
                if (std::uint64_t inner = clip_under(*o.clip, p.x, p.y, nesting + 1)) return inner;
                if (display::object_contains_drawn(dict(), o, x, y)) return o.serial;
                continue;
            }
            // A shape belongs to the clip it is in.
            if (nesting > 0 && display::object_contains_drawn(dict(), o, x, y)) return parent_serial_of(o);
        }
        return 0;
    }
    std::uint64_t parent_serial_of(const display::DisplayObject& o)
    {
        ScriptBridge::Found f;
        return m_bridge.find(o.serial, f) ? f.parent : 0;
    }

    DisplayNode* placed(display::DisplayObject* o, const render::Matrix* matrix = nullptr,
        const render::ColorTransform* cxform = nullptr, bool visible = true)
    {
        m_bridge.invalidate();
        if (!o) return nullptr;
        if (matrix) o->matrix = *matrix;
        if (cxform) o->cxform = *cxform;
        o->visible = visible;
        m_bridge.touch();
        return m_bridge.node_for(o->serial);
    }

    // The display object behind the node (the kept properties for the main
    // timeline), nullptr once it has left the display list.
    display::DisplayObject* object_or_root()
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f)) return nullptr;
        return f.object ? f.object : &m_root_props;
    }

    // Matrix (twips) and colour transform of this node inside every parent.
    std::pair<render::Matrix, render::ColorTransform> concatenated()
    {
        render::Matrix m;
        render::ColorTransform cx;
        std::uint64_t serial = m_serial;
        for (int nesting = 0; nesting < 256; ++nesting) {
            ScriptBridge::Found f;
            if (!m_bridge.find(serial, f)) break;
            const display::DisplayObject& o = f.object ? *f.object : m_bridge.node_for(0)->m_root_props;
            m = o.matrix * m;
            cx = o.cxform * cx;
            if (serial == 0) break;
            serial = f.parent;
        }
        return { m, cx };
    }

    static avm1::NodeMatrix to_node_matrix(const render::Matrix& m)
    {
        return { m.a, m.b, m.c, m.d, m.tx / 20.0, m.ty / 20.0 };
    }
    // Twips are kept in the range a 32-bit coordinate can hold.
    static render::Matrix from_node_matrix(const avm1::NodeMatrix& m)
    {
        auto twips = [](double px) { return std::clamp(px * 20.0, -2147483647.0, 2147483647.0); };
        return { m.a, m.b, m.c, m.d, twips(m.tx), twips(m.ty) };
    }
    static avm1::NodeColor to_node_color(const render::ColorTransform& c)
    {
        avm1::NodeColor n;
        for (int i = 0; i < 4; ++i) {
            n.mul[i] = c.mul[i] / 256.0;
            n.add[i] = c.add[i];
        }
        return n;
    }
    // Multipliers in 8.8 fixed point and whole offsets, as the display
    // object keeps them; NaN counts as 0.
    static render::ColorTransform from_node_color(const avm1::NodeColor& n)
    {
        auto fixed = [](double v, double scale) {
            return std::isnan(v) ? 0 : int(std::clamp(v * scale, -32768.0, 32767.0));
        };
        render::ColorTransform c;
        for (int i = 0; i < 4; ++i) {
            c.mul[i] = fixed(n.mul[i], 256.0);
            c.add[i] = fixed(n.add[i], 1.0);
        }
        return c;
    }

    void set_playing(bool on)
    {
        ScriptBridge::Found f;
        if (m_bridge.find(m_serial, f) && f.clip && !f.object_is_button()) f.clip->playing = on;
    }

    ScriptBridge& m_bridge;
    std::uint64_t m_serial;
    std::string m_drop_target;
    struct Drag {
        std::uint64_t serial = 0; // the clip that follows the mouse (0: none)
        double dx = 0, dy = 0; // its distance to the pointer, in its parent's twips
        bool constrained = false;
        Box box; // where its origin may go, in its parent's twips
    };
    Drag m_drag; // kept by the main timeline's node
    // The main timeline has no display object: its properties are kept
    // here for scripts to read back (the picture does not show them yet).
    display::DisplayObject m_root_props;
    std::unique_ptr<TextFieldBridge> m_text_field; // text fields: what TextField reaches
};

// ---- The host ----

class ScriptBridge::Host2Script final : public avm1::ScriptHost {
public:
    Host2Script(Host& host, StageAccess* stage)
        : m_host(host)
        , m_stage(stage)
    {
    }
    void trace(std::string_view line) override { m_host.trace(line); }
    bool logs_warnings() override { return m_host.logs_warnings(); }
    void warning(std::string_view line) override { m_host.warning(line); }
    bool apply_bitmap_filter(const format::Filter& f, std::vector<std::uint32_t>& px, int w, int h) override
    {
        return filter_pixels(f, px, w, h);
    }
    void get_url(std::string_view url, std::string_view target, int, int load_flags) override
    {
        // Loads come through load_url and load_movie; this is navigation only.
        if (load_flags & 0xC0) return;
        ++calls;
        m_host.open_url(url, target);
    }
    void fscommand(std::string_view command, std::string_view args) override
    {
        ++calls;
        if (same_name(command, "quit", false)) quit = true;
        m_host.fscommand(command, args);
    }
    double now_ms() override { return m_host.now_ms(); }
    std::uint64_t random_seed() override { return m_host.random_seed(); }
    std::optional<std::vector<std::uint8_t>> load_url(std::string_view url) override
    {
        // Only files in the movie's own folder tree; see Loader.h.
        const std::optional<std::string> path = resolve_load_path(movie_url, url);
        if (!path) return std::nullopt;
        return m_host.load_file(*path);
    }
    bool load_movie(std::string_view url, avm1::DisplayNode* target, int level, int request) override;
    double stage_width() override { return m_stage ? m_stage->stage_width() : ScriptHost::stage_width(); }
    double stage_height() override { return m_stage ? m_stage->stage_height() : ScriptHost::stage_height(); }
    std::string stage_scale_mode() override
    {
        return m_stage ? m_stage->stage_scale_mode() : ScriptHost::stage_scale_mode();
    }
    void set_stage_scale_mode(std::string_view mode) override
    {
        if (m_stage)
            m_stage->set_stage_scale_mode(mode);
        else
            ScriptHost::set_stage_scale_mode(mode);
    }
    std::string stage_align() override { return m_stage ? m_stage->stage_align() : ScriptHost::stage_align(); }
    void set_stage_align(std::string_view align) override
    {
        if (m_stage)
            m_stage->set_stage_align(align);
        else
            ScriptHost::set_stage_align(align);
    }
    bool stage_show_menu() override { return m_stage ? m_stage->stage_show_menu() : ScriptHost::stage_show_menu(); }
    void set_stage_show_menu(bool on) override
    {
        if (m_stage)
            m_stage->set_stage_show_menu(on);
        else
            ScriptHost::set_stage_show_menu(on);
    }
    bool key_down(int code) override { return input && input->keys_down.count(code) > 0; }
    int last_key_code() override { return input ? input->last_code : 0; }
    int last_key_ascii() override { return input ? input->last_ascii : 0; }
    bool key_toggled(int code) override
    {
        if (!input) return false;
        return input->toggled.count(code) > 0;
    }
    bool set_mouse_visible(bool on) override
    {
        return input ? std::exchange(input->mouse_visible, on) : true;
    }
    avm1::SoundAccess* sound_access() override { return sound; }
    avm1::FocusAccess* focus_access() override { return bridge ? &bridge->focus() : nullptr; }
    avm1::SoundAccess* sound = nullptr; // the player's sounds for Sound objects
    bool quit = false;
    InputState* input = nullptr; // the bridge's key and mouse state
    std::string movie_url; // where the movie came from (relative loads start there)
    MovieLoadQueue* movie_loads = nullptr; // the bridge's, which the player drains
    ScriptBridge* bridge = nullptr;
    std::uint64_t calls = 0; // navigations and fscommands so far

private:
    Host& m_host;
    StageAccess* m_stage;
};

// ---- The bridge ----

bool ScriptBridge::Found::object_is_button() const
{
    return object && object->character && object->character->kind == display::CharacterKind::Button;
}

ScriptBridge::ScriptBridge(Host& host, display::Playback& playback, std::uint8_t swf_version, std::string url,
    std::map<std::string, std::uint16_t> exports, StageAccess* stage)
    : m_playback(playback)
    , m_script_host(std::make_unique<Host2Script>(host, stage))
    , m_vm(std::make_unique<avm1::Vm>(*m_script_host, swf_version))
    , m_url(std::move(url))
    , m_exports(std::move(exports))
{
    m_script_host->input = &m_input;
    m_script_host->movie_url = m_url;
    m_script_host->movie_loads = &movie_loads;
    m_script_host->bridge = this;
    m_focus = std::make_unique<Focus>(*this);
    m_vm->set_root(node_for(0));
}

ScriptBridge::~ScriptBridge()
{
    m_playback.keep_while_unloading = nullptr;
    for (auto& [serial, node] : m_nodes)
        m_vm->node_removed(node.get());
    m_vm->set_root(nullptr);
    m_vm.reset();
}

void ScriptBridge::rebuild_index()
{
    m_index.clear();
    m_index[0] = Found { nullptr, &m_playback.root(), 0 };
    struct Walk {
        const display::ClipState* clip;
        std::uint64_t serial;
        int nesting;
    };
    std::vector<Walk> stack { { &m_playback.root(), 0, 0 } };
    while (!stack.empty()) {
        const Walk w = stack.back();
        stack.pop_back();
        for (const auto& [depth, child] : w.clip->children) {
            m_index[child->serial] = Found { child.get(), child->clip.get(), w.serial };
            if (child->clip && w.nesting < 64) stack.push_back({ child->clip.get(), child->serial, w.nesting + 1 });
        }
    }
    // Objects that left the list stay reachable until their unload events ran.
    for (const display::Playback::Retired& r : m_playback.retired()) {
        const display::DisplayObject* o = r.object.get();
        if (!o) {
            // A clip kept on its list until its unload events ran: it and
            // what it holds hear of nothing else.
            auto kept = m_index.find(r.serial);
            if (kept == m_index.end() || !kept->second.object) continue;
            std::vector<const display::DisplayObject*> tree { kept->second.object };
            while (!tree.empty()) {
                const display::DisplayObject* t = tree.back();
                tree.pop_back();
                m_index[t->serial].unloading = true;
                if (t->clip && tree.size() < 100000)
                    for (const auto& [depth, child] : t->clip->children)
                        tree.push_back(child.get());
            }
            continue;
        }
        if (m_index.contains(o->serial)) continue;
        m_index[o->serial] = Found { r.object.get(), r.object->clip.get(), r.parent_serial, true };
        if (o->clip) stack.push_back({ o->clip.get(), o->serial, 1 });
        while (!stack.empty()) {
            const Walk w = stack.back();
            stack.pop_back();
            for (const auto& [depth, child] : w.clip->children) {
                m_index[child->serial] = Found { child.get(), child->clip.get(), w.serial, true };
                if (child->clip && w.nesting < 64) stack.push_back({ child->clip.get(), child->serial, w.nesting + 1 });
            }
        }
    }
    m_index_valid = true;
}

bool ScriptBridge::find(std::uint64_t serial, Found& out)
{
    if (!m_index_valid) rebuild_index();
    auto it = m_index.find(serial);
    if (it == m_index.end()) return false;
    out = it->second;
    return true;
}

ClipNode* ScriptBridge::node_for(std::uint64_t serial)
{
    auto& slot = m_nodes[serial];
    if (!slot) slot = std::make_unique<ClipNode>(*this, serial);
    return slot.get();
}

std::uint16_t ScriptBridge::exported(const std::string& name) const { return exported(name, nullptr); }

std::uint16_t ScriptBridge::exported(const std::string& name, const display::Dictionary* dictionary) const
{
    const auto& exports = exports_of(dictionary);
    auto it = exports.find(name);
    if (it != exports.end()) return it->second;
    for (const auto& [n, id] : exports)
        if (same_name(n, name, false)) return id;
    return 0;
}

const std::map<std::string, std::uint16_t>& ScriptBridge::exports_of(const display::Dictionary* dictionary) const
{
    static const std::map<std::string, std::uint16_t> kNone;
    if (!dictionary) return m_exports;
    auto it = m_loaded_exports.find(dictionary);
    return it != m_loaded_exports.end() ? it->second : kNone;
}

void ScriptBridge::add_loaded_movie(const display::Dictionary& dictionary, const std::vector<format::Tag>& tags)
{
    auto& exports = m_loaded_exports[&dictionary];
    for (const format::Tag& tag : tags)
        if (const auto* e = tag.get<format::ExportAssets>())
            for (const format::AssetName& asset : e->assets)
                exports[asset.name] = asset.id; // a later export of a name wins
}

void ScriptBridge::follow_mouse()
{
    node_for(0)->follow_drag();
}

void ScriptBridge::touch()
{
    node_for(0)->show_root_transform();
    m_touched = true;
    m_playback.mark_changed();
}

bool ScriptBridge::take_touched()
{
    return std::exchange(m_touched, false);
}

void ScriptBridge::forget_removed()
{
    if (!m_index_valid) rebuild_index();
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (it->first != 0 && !m_index.contains(it->first)) {
            m_vm->node_removed(it->second.get());
            it = m_nodes.erase(it);
        } else {
            ++it;
        }
    }
}

void ScriptBridge::display_changed()
{
    invalidate();
    // Before the nodes of what left go: the focus names what it loses.
    m_focus->check_removed();
    forget_removed();
    sync_text_variables(*this);
}

bool ScriptBridge::quit_requested() const
{
    return m_script_host->quit || m_vm->quit_requested();
}

const std::shared_ptr<const std::vector<std::uint8_t>>& ScriptBridge::code_of(const format::Bytes& bytes)
{
    // The movie owns the bytes and outlives the runtime, so the pointer
    // deletes nothing; one per block, kept, so the runtime's decoded form of
    // it stays valid from one run to the next.
    auto& slot = m_code[&bytes];
    if (!slot) slot = std::shared_ptr<const std::vector<std::uint8_t>>(&bytes, [](const std::vector<std::uint8_t>*) { });
    return slot;
}

avm1::DisplayNode* ScriptBridge::script_node(std::uint64_t serial) { return node_for(serial); }

std::uint64_t ScriptBridge::serial_of(const avm1::DisplayNode* node) const
{
    for (const auto& [serial, n] : m_nodes)
        if (n.get() == node) return serial;
    return 0;
}

std::uint64_t ScriptBridge::host_calls() const
{
    return m_script_host->calls;
}

double ScriptBridge::next_timer_due() const
{
    return m_vm->next_timer_due();
}

void ScriptBridge::set_sound(std::unique_ptr<ScriptSound> sound)
{
    m_sound = std::move(sound);
    m_script_host->sound = m_sound.get();
}

std::uint32_t ScriptBridge::sound_group(std::uint64_t serial)
{
    if (!m_sound) return 0;
    auto it = m_nodes.find(serial);
    return it == m_nodes.end() ? 0 : m_sound->timeline_group(it->second.get());
}

void ScriptBridge::run_sound_completions()
{
    if (!m_sound) return;
    const std::vector<std::uint32_t> instances = m_sound->take_completed();
    if (instances.empty()) return;
    invalidate();
    for (std::uint32_t id : instances)
        avm1::sound_completed(*m_vm, id);
    display_changed();
}

void ScriptBridge::broadcast_stage_resize()
{
    invalidate();
    avm1::broadcast_stage_resize(*m_vm);
    display_changed();
}

avm1::Object* ScriptBridge::existing_script_object(std::uint64_t serial) const
{
    auto it = m_nodes.find(serial);
    return it == m_nodes.end() ? nullptr : it->second->script_object;
}

bool ScriptBridge::Host2Script::load_movie(
    std::string_view url, avm1::DisplayNode* target, int level, int request)
{
    // Level 0 is the main timeline; the player keeps no other levels.
    if (!movie_loads || (!target && level != 0)) return false;
    PendingMovieLoad load;
    load.target = target ? static_cast<ClipNode*>(target)->serial() : 0;
    load.level = target ? -1 : level;
    load.request = request;
    // unloadMovie empties the clip at once: its content plays no further.
    if (url.empty()) return bridge && bridge->unload_movie(load.target, load.level);
    const std::optional<std::string> path = resolve_load_path(movie_url, url);
    if (!path) return false;
    auto bytes = m_host.load_file(*path);
    if (!bytes || bytes->empty() || bytes->size() > limits::kMaxMovieBytes) return false;
    load.bytes = std::move(*bytes);
    load.url = *path;
    // The query's variables are the loaded movie's to start with.
    if (const std::size_t q = url.find('?'); q != std::string_view::npos) {
        std::string_view query = url.substr(q + 1);
        load.query = std::string(query.substr(0, query.find('#')));
    }
    return movie_loads->push(std::move(load));
}

bool ScriptBridge::unload_movie(std::uint64_t serial, int level)
{
    if (serial == 0) {
        // Level 0 is the main timeline; the player keeps no other levels.
        if (level > 0) return false;
        m_playback.replace_root(nullptr, nullptr);
    } else {
        Found f, parent;
        if (!find(serial, f) || !f.object || f.retired || f.unloading) return false;
        display::ClipState* into = &m_playback.root();
        if (f.parent != 0) into = find(f.parent, parent) ? parent.clip : nullptr;
        if (!into || !m_playback.replace_clip(*into, f.object->depth, nullptr, nullptr)) return false;
    }
    display_changed();
    touch();
    return true;
}

void ScriptBridge::data_event(std::uint64_t serial)
{
    // Queued like the clip's other events: it runs with this frame's actions.
    display::QueuedAction a;
    a.clip_serial = serial;
    a.clip_event = format::kClipEventData;
    m_playback.action_queue().push_back(a);
}

} // namespace engine::player
