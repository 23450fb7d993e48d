// Keyboard focus over the bridge's display objects.
//
// The focused object is kept by serial, so one that left the display list is
// never reached through a stale pointer; check_removed() lets it go. Tab walks
// either the objects' tabIndex order (when any candidate has one) or their
// place on the stage: top to bottom, then left to right, and of objects at
// the same place only the first in drawing order counts.
#include "engine/player/Focus.h"

#include "engine/Limits.h"
#include "engine/display/HitTest.h"
#include "engine/player/ScriptBridge.h"
#include "engine/player/TextFieldBridge.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::player {

namespace {

constexpr std::uint32_t kButtonEvents = format::kClipEventPress | format::kClipEventRelease
    | format::kClipEventReleaseOutside | format::kClipEventRollOver | format::kClipEventRollOut
    | format::kClipEventDragOver | format::kClipEventDragOut;

constexpr const char* kButtonHandlers[]
    = { "onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut" };

bool is_button(const display::DisplayObject& o)
{
    return o.character && o.character->kind == display::CharacterKind::Button;
}

bool is_text(const display::DisplayObject& o)
{
    return o.character && o.character->kind == display::CharacterKind::EditText;
}

// The property as the object or its prototypes hold it; nullptr if none.
avm1::Property* lookup(avm1::Vm& vm, avm1::Object* o, std::string_view name)
{
    const std::string key = vm.key(name);
    for (int nesting = 0; o && nesting < 256; ++nesting, o = o->proto())
        if (avm1::Property* p = o->find(key); p && p->live) return p;
    return nullptr;
}

// A property's value, undefined when the object has none (getters run).
avm1::Value value_of(avm1::Vm& vm, avm1::Object* o, std::string_view name)
{
    return o ? vm.get(avm1::Value::object(o), name) : avm1::Value();
}

// A clip's mouse handlers make it a button to the focus: for setFocus a
// handler must be set to something, for Tab the name alone counts.
bool has_button_handler(avm1::Vm& vm, avm1::Object* o, bool name_counts)
{
    if (!o) return false;
    for (const char* h : kButtonHandlers)
        if (avm1::Property* p = lookup(vm, o, h); p && (name_counts || p->getter || !p->value.is_undefined()))
            return true;
    return false;
}

} // namespace

avm1::DisplayNode* Focus::focused()
{
    check_removed();
    return m_focused ? m_bridge.script_node(m_focused) : nullptr;
}

bool Focus::takes_focus(std::uint64_t serial)
{
    ScriptBridge::Found f;
    if (serial == 0 || !m_bridge.find(serial, f) || !f.object || f.retired || f.unloading) return false;
    const display::DisplayObject& o = *f.object;
    if (is_text(o) || is_button(o)) return true;
    avm1::Vm& vm = m_bridge.vm();
    avm1::Object* script = m_bridge.existing_script_object(serial);
    if (vm.to_boolean(value_of(vm, script, "focusEnabled"))) return true;
    if (o.clip_actions && (o.clip_actions->all_events & kButtonEvents)) return true;
    return has_button_handler(vm, script, false);
}

bool Focus::set_focus(avm1::DisplayNode* node)
{
    check_removed();
    if (!node) {
        m_focused = 0;
        m_anchor = m_caret = -1;
        return true;
    }
    const std::uint64_t serial = m_bridge.serial_of(node);
    if (!takes_focus(serial)) return false;
    if (serial != m_focused) m_anchor = m_caret = -1;
    m_focused = serial;
    m_highlight = true;
    return true;
}

display::TextFieldState* Focus::focused_field()
{
    ScriptBridge::Found f;
    if (m_focused == 0 || !m_bridge.find(m_focused, f) || !f.object || !is_text(*f.object)) return nullptr;
    return text_field_state(m_bridge, *f.object);
}

avm1::FocusAccess::Range Focus::selection()
{
    const display::TextFieldState* s = focused_field();
    if (!s || m_anchor < 0) return {};
    // The text may have changed since.
    const int size = int(std::min<std::size_t>(s->content.size(), std::numeric_limits<int>::max()));
    const int anchor = std::min(m_anchor, size), caret = std::min(m_caret, size);
    return { std::min(anchor, caret), std::max(anchor, caret), caret };
}

void Focus::set_selection(int anchor, int caret)
{
    const display::TextFieldState* s = focused_field();
    if (!s) return;
    const int size = int(std::min<std::size_t>(s->content.size(), std::numeric_limits<int>::max()));
    m_anchor = std::clamp(anchor, 0, size);
    m_caret = std::clamp(caret, 0, size);
}

void Focus::move_to(std::uint64_t serial)
{
    if (serial == m_focused) return;
    avm1::DisplayNode* old = m_focused ? m_bridge.script_node(m_focused) : nullptr;
    m_focused = serial;
    m_anchor = m_caret = -1;
    avm1::focus_changed(m_bridge.vm(), old, serial ? m_bridge.script_node(serial) : nullptr);
    if (m_focused == serial) set_selection(0, std::numeric_limits<int>::max());
}

void Focus::check_removed()
{
    if (m_focused == 0) return;
    ScriptBridge::Found f;
    if (m_bridge.find(m_focused, f) && !f.retired && !f.unloading) return;
    // Told while the node still answers for the object that had the focus.
    avm1::DisplayNode* old = m_bridge.script_node(m_focused);
    m_focused = 0;
    m_anchor = m_caret = -1;
    avm1::focus_changed(m_bridge.vm(), old, nullptr);
}

std::vector<Focus::Candidate> Focus::candidates()
{
    std::vector<Candidate> out;
    avm1::Vm& vm = m_bridge.vm();
    avm1::DisplayNode* root = m_bridge.script_node(0);
    // tabChildren = false on the main timeline keeps everything out.
    if (avm1::Object* r = m_bridge.existing_script_object(0)) {
        const avm1::Value children = value_of(vm, r, "tabChildren");
        if (!children.is_undefined() && !vm.to_boolean(children)) return out;
    }
    // Depth first in drawing order, each parent before its children.
    auto visit = [&](auto& self, const display::ClipState& clip, int nesting) -> void {
        for (const auto& [depth, child] : clip.children) {
            const display::DisplayObject& o = *child;
            if (!o.visible || o.clip_depth > 0) continue;
            ScriptBridge::Found f;
            if (!m_bridge.find(o.serial, f) || f.retired || f.unloading) continue;
            avm1::Object* script = m_bridge.existing_script_object(o.serial);
            const avm1::Value enabled = value_of(vm, script, "tabEnabled");
            bool candidate;
            if (!enabled.is_undefined())
                candidate = vm.to_boolean(enabled);
            else if (is_text(o)) {
                display::TextFieldState* s = text_field_state(m_bridge, *f.object);
                candidate = s && s->input;
            } else if (is_button(o))
                candidate = true;
            else // a clip given a tabIndex counts as one that handles the mouse
                candidate = (o.clip_actions && (o.clip_actions->all_events & kButtonEvents))
                    || has_button_handler(vm, script, true)
                    || !value_of(vm, script, "tabIndex").is_undefined();
            if (candidate) {
                Candidate c { o.serial, 0, 0, std::nullopt };
                const avm1::Rect b = m_bridge.script_node(o.serial)->bounds(root);
                c.x = b.x_min;
                c.y = b.y_min;
                const avm1::Value index = value_of(vm, script, "tabIndex");
                if (!index.is_undefined()) c.tab_index = vm.to_int(index);
                out.push_back(c);
            }
            if (is_button(o) || is_text(o) || !o.clip || nesting >= limits::kMaxSpriteNesting) continue;
            const avm1::Value children = value_of(vm, script, "tabChildren");
            if (!children.is_undefined() && !vm.to_boolean(children)) continue;
            self(self, *o.clip, nesting + 1);
        }
    };
    visit(visit, m_bridge.playback().root(), 0);
    return out;
}

std::vector<std::uint64_t> Focus::tab_order()
{
    std::vector<Candidate> all = candidates();
    const bool custom
        = std::any_of(all.begin(), all.end(), [](const Candidate& c) { return c.tab_index.has_value(); });
    if (custom) {
        // Only objects with an index take part; -1 takes an object out.
        std::erase_if(all, [](const Candidate& c) { return !c.tab_index || *c.tab_index == -1; });
        std::stable_sort(all.begin(), all.end(),
            [](const Candidate& a, const Candidate& b) { return *a.tab_index < *b.tab_index; });
    } else {
        std::stable_sort(all.begin(), all.end(),
            [](const Candidate& a, const Candidate& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        // Of objects at the same place only the first is reached.
        all.erase(std::unique(all.begin(), all.end(),
                      [](const Candidate& a, const Candidate& b) { return a.x == b.x && a.y == b.y; }),
            all.end());
    }
    std::vector<std::uint64_t> out;
    out.reserve(all.size());
    for (const Candidate& c : all)
        out.push_back(c.serial);
    return out;
}

bool Focus::tab(bool backwards)
{
    check_removed();
    const std::vector<std::uint64_t> order = tab_order();
    if (order.empty()) return false;
    std::uint64_t next = backwards ? order.back() : order.front();
    if (auto at = std::find(order.begin(), order.end(), m_focused); at != order.end()) {
        const std::size_t i = std::size_t(at - order.begin());
        next = backwards ? order[(i + order.size() - 1) % order.size()] : order[(i + 1) % order.size()];
    } else if (m_focused != 0 && !custom_order()) {
        // An object outside the order (one no longer tab-enabled, one at
        // the same place as another): the walk goes on from its place.
        avm1::DisplayNode* root = m_bridge.script_node(0);
        auto place = [&](std::uint64_t serial) {
            const avm1::Rect b = m_bridge.script_node(serial)->bounds(root);
            return std::make_pair(b.y_min, b.x_min);
        };
        const auto here = place(m_focused);
        if (backwards) {
            for (auto it = order.rbegin(); it != order.rend(); ++it)
                if (place(*it) < here) {
                    next = *it;
                    break;
                }
        } else {
            for (std::uint64_t s : order)
                if (place(s) > here) {
                    next = s;
                    break;
                }
        }
    }
    m_highlight = true;
    move_to(next);
    return true;
}

bool Focus::custom_order()
{
    const std::vector<Candidate> all = candidates();
    return std::any_of(all.begin(), all.end(), [](const Candidate& c) { return c.tab_index.has_value(); });
}

std::uint64_t Focus::text_field_at(const display::ClipState& clip, double x, double y, int nesting)
{
    if (nesting > limits::kMaxSpriteNesting) return 0;
    const display::Dictionary& dictionary = m_bridge.playback().dictionary();
    for (auto it = clip.children.end(); it != clip.children.begin();) {
        --it;
        const display::DisplayObject& o = *it->second;
        if (!o.visible || o.clip_depth > 0) continue;
        if (o.clip && !is_button(o)) {
            render::Matrix inverse;
            if (!o.matrix.invert(inverse)) continue;
            const render::Point local = inverse.apply({ x, y });
            if (std::uint64_t t = text_field_at(*o.clip, local.x, local.y, nesting + 1)) return t;
        }
        if (!display::object_contains(dictionary, o, x, y, nesting)) continue;
        // The topmost thing under the point decides: a field, or nothing.
        return is_text(o) ? o.serial : 0;
    }
    return 0;
}

std::optional<avm1::Rect> Focus::highlight_box()
{
    // Asked while drawing: no script may run here, so an object that left
    // simply shows nothing.
    ScriptBridge::Found f;
    if (!highlighted() || !m_bridge.focus_rect || !m_bridge.find(m_focused, f) || !f.object || f.retired
        || f.unloading || is_text(*f.object))
        return std::nullopt;
    avm1::Rect b = m_bridge.script_node(m_focused)->bounds(m_bridge.script_node(0));
    if (!(b.x_max > b.x_min) || !(b.y_max > b.y_min)) return std::nullopt;
    for (double* v : { &b.x_min, &b.y_min, &b.x_max, &b.y_max })
        *v *= 20.0;
    return b;
}

void draw_focus_rect(render::Renderer& r, const avm1::Rect& box, const render::Matrix& stage)
{
    const render::Point a = stage.apply({ box.x_min, box.y_min }), b = stage.apply({ box.x_max, box.y_max });
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y), x1 = std::max(a.x, b.x),
                 y1 = std::max(a.y, b.y);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    const double w = std::min({ 3.0, (x1 - x0) / 2, (y1 - y0) / 2 });
    render::Shape frame;
    frame.fills.push_back(render::FillStyle::solid({ 255, 255, 0, 255 }));
    // The outer edges one way, the inner ones the other: the fill is the ring.
    auto box_edges = [&](double l, double t, double rr, double bb, bool inner) {
        const float L = float(l), T = float(t), R = float(rr), B = float(bb);
        const int in = inner ? 0 : 1, out = inner ? 1 : 0;
        frame.edges.push_back(render::Edge::line_to(L, T, R, T, in, out));
        frame.edges.push_back(render::Edge::line_to(R, T, R, B, in, out));
        frame.edges.push_back(render::Edge::line_to(R, B, L, B, in, out));
        frame.edges.push_back(render::Edge::line_to(L, B, L, T, in, out));
    };
    box_edges(x0, y0, x1, y1, false);
    box_edges(x0 + w, y0 + w, x1 - w, y1 - w, true);
    r.draw_shape(frame, render::Matrix::identity());
}

std::uint64_t Focus::text_field_under(double x, double y)
{
    return text_field_at(m_bridge.playback().root(), x, y, 0);
}

void Focus::mouse_pressed(double x, double y)
{
    m_highlight = false;
    const std::uint64_t serial = text_field_at(m_bridge.playback().root(), x, y, 0);
    ScriptBridge::Found f;
    if (serial != 0 && m_bridge.find(serial, f) && f.object) {
        // A field takes the focus from a click when its text can be selected.
        display::TextFieldState* s = text_field_state(m_bridge, *f.object);
        if (s && s->selectable) {
            move_to(serial);
            return;
        }
    }
    move_to(0);
}

} // namespace engine::player
