// The display objects as scripts see them, and the queue of frame scripts.
//
// A ClipNode names its display object by serial only and looks it up on
// every call, so a script that keeps a clip which has since left the list
// (or a goto inside a script that destroys the clip that runs it) meets a
// node that answers with neutral values instead of a dangling pointer. The
// lookup goes through an index of the live tree that is rebuilt after any
// change to the display list.
//
// Not yet done (neutral results): setting _width/_height, getBounds in
// another clip's space (an empty box), morphs, bitmaps and text fields in
// _width/_height (they count as empty), hitTest (false),
// drags, _xmouse/_ymouse (0). The main timeline keeps the _x, _y, ... that
// scripts set and reads them back, but draws without them.
#include "engine/player/ScriptBridge.h"

#include "engine/display/Timeline.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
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
    if (a.size() != b.size()) return false;
    if (case_sensitive) return a == b;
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

// A matrix from scales (1 = 100%) and a rotation in degrees; a skew the old
// matrix had is dropped, as setting these properties does in the runtime.
void compose(render::Matrix& m, double sx, double sy, double degrees)
{
    const double r = degrees * std::numbers::pi / 180.0;
    const double cs = std::cos(r), sn = std::sin(r);
    m.a = sx * cs;
    m.b = sx * sn;
    m.c = -sy * sn;
    m.d = sy * cs;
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

Box content_box(const display::ClipState& clip, int nesting);

// What an object draws, in its own space. Morph shapes, bitmaps and text
// fields count as empty for now.
Box own_box(const display::DisplayObject& o, int nesting)
{
    if (!o.character) return {};
    switch (o.character->kind) {
    case display::CharacterKind::Shape: {
        const auto* shape = static_cast<const display::ShapeCharacter*>(o.character)->record;
        return shape ? rect_box(shape->bounds) : Box {};
    }
    case display::CharacterKind::Text: {
        const auto* text = static_cast<const display::TextCharacter*>(o.character)->record;
        return text ? rect_box(text->bounds) : Box {};
    }
    default:
        return o.clip && nesting < 64 ? content_box(*o.clip, nesting + 1) : Box {};
    }
}

Box content_box(const display::ClipState& clip, int nesting)
{
    Box b;
    for (const auto& [depth, child] : clip.children)
        if (child->clip_depth == 0) b.add(own_box(*child, nesting), child->matrix);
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
        ScriptBridge::Found f;
        if (m_serial == 0 || !m_bridge.find(m_serial, f)) return nullptr;
        return m_bridge.node_for(f.parent);
    }

    DisplayNode* child_by_name(std::string_view name, bool case_sensitive) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return nullptr;
        for (const auto& [depth, child] : f.clip->children)
            if (!child->name.empty() && same_name(child->name, name, case_sensitive))
                return m_bridge.node_for(child->serial);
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
        if (m_serial == 0 || !m_bridge.find(m_serial, f)) return 0;
        // Timeline depths start at 1; scripts count from -16384 below them.
        return f.object->depth - 16384;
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
            return number(o ? x_scale_of(o->matrix) * 100.0 : 100);
        case P::YScale:
            return number(o ? y_scale_of(o->matrix) * 100.0 : 100);
        case P::Rotation:
            return number(o ? rotation_of(o->matrix) : 0);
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
            return text(std::string());
        case P::Quality:
            return text("HIGH");
        case P::HighQuality:
        case P::FocusRect:
            return number(1);
        case P::SoundBufTime:
            return number(5);
        case P::Width:
        case P::Height: {
            if (!live) return number(0);
            Box b = f.object ? Box {} : content_box(*f.clip, 0);
            if (f.object) b.add(own_box(*f.object, 0), f.object->matrix);
            if (b.empty) return number(0);
            // Whole twips, as the runtime reports them.
            return number(std::round(p == P::Width ? b.x1 - b.x0 : b.y1 - b.y0) / 20.0);
        }
        default:
            return number(0); // _xmouse, _ymouse: not yet known
        }
    }

    void set_property(avm1::ClipProperty p, const avm1::ClipValue& v) override
    {
        using P = avm1::ClipProperty;
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f)) return;
        display::DisplayObject& o = f.object ? *f.object : m_root_props;
        const double n = v.number;
        if (std::isnan(n) && p != P::Name) return;
        // Twips are kept in the range a 32-bit coordinate can hold.
        auto twips = [](double px) { return std::clamp(px * 20.0, -2147483647.0, 2147483647.0); };
        switch (p) {
        case P::X:
            o.matrix.tx = twips(n);
            break;
        case P::Y:
            o.matrix.ty = twips(n);
            break;
        case P::XScale:
            compose(o.matrix, n / 100.0, y_scale_of(o.matrix), rotation_of(o.matrix));
            break;
        case P::YScale:
            compose(o.matrix, x_scale_of(o.matrix), n / 100.0, rotation_of(o.matrix));
            break;
        case P::Rotation:
            compose(o.matrix, x_scale_of(o.matrix), y_scale_of(o.matrix), std::fmod(n, 360.0));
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
    std::string slash_path() override
    {
        if (m_serial == 0) return "/";
        auto* up = static_cast<ClipNode*>(parent());
        std::string p = up ? up->slash_path() : std::string("/");
        if (p != "/") p += '/';
        p += name();
        return p;
    }
    std::string dot_path() override
    {
        if (m_serial == 0) return "_level0";
        auto* up = static_cast<ClipNode*>(parent());
        return (up ? up->dot_path() : std::string("_level0")) + "." + name();
    }

    // In the node's own space only; another space gives an empty box.
    avm1::Rect bounds(DisplayNode* space) override
    {
        ScriptBridge::Found f;
        if ((space && space != this) || !m_bridge.find(m_serial, f)) return {};
        const Box b = f.object ? own_box(*f.object, 0) : content_box(*f.clip, 0);
        if (b.empty) return {};
        return { b.x0 / 20.0, b.y0 / 20.0, b.x1 / 20.0, b.y1 / 20.0 };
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
    // is being run and run after the current block.
    void goto_frame(int frame, bool play) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return;
        f.clip->playing = play;
        m_bridge.playback().goto_frame(*f.clip, std::max(1, frame), m_serial);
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
    // Scripts count depths from -16384 below the timeline's first.
    static constexpr int kDepthOffset = 16384;
    static int to_list_depth(int script_depth)
    {
        return std::clamp(script_depth, -kDepthOffset, 1048575) + kDepthOffset;
    }

    DisplayNode* duplicate(const std::string& new_name, int depth) override
    {
        ScriptBridge::Found f, up;
        if (m_serial == 0 || !m_bridge.find(m_serial, f) || !m_bridge.find(f.parent, up) || !up.clip) return nullptr;
        const display::DisplayObject& from = *f.object;
        const render::Matrix matrix = from.matrix;
        const render::ColorTransform cxform = from.cxform;
        const bool visible = from.visible;
        display::DisplayObject* o
            = m_bridge.playback().place_by_script(*up.clip, to_list_depth(depth), from.character_id, new_name);
        return placed(o, &matrix, &cxform, visible);
    }
    DisplayNode* attach(const std::string& export_name, const std::string& new_name, int depth) override
    {
        ScriptBridge::Found f;
        const std::uint16_t id = m_bridge.exported(export_name);
        if (id == 0 || !m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return nullptr;
        return placed(m_bridge.playback().place_by_script(*f.clip, to_list_depth(depth), id, new_name));
    }
    DisplayNode* create_empty(const std::string& new_name, int depth) override
    {
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f) || !f.clip || f.object_is_button()) return nullptr;
        return placed(m_bridge.playback().place_by_script(*f.clip, to_list_depth(depth), 0, new_name));
    }
    // Only objects at the depths scripts use can be removed, as in the runtime.
    void remove() override
    {
        ScriptBridge::Found f, up;
        if (m_serial == 0 || !m_bridge.find(m_serial, f) || !m_bridge.find(f.parent, up) || !up.clip) return;
        if (f.object->depth < kDepthOffset) return;
        m_bridge.playback().remove_at(*up.clip, f.object->depth);
        m_bridge.invalidate();
        m_bridge.touch();
    }
    void swap_depths(int depth) override
    {
        ScriptBridge::Found f, up;
        if (m_serial == 0 || !m_bridge.find(m_serial, f) || !m_bridge.find(f.parent, up) || !up.clip) return;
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
        const display::DisplayObject* o = f.clip->children.at(to_list_depth(depth));
        return o ? m_bridge.node_for(o->serial) : nullptr;
    }

    void play() override { set_playing(true); }
    void stop() override { set_playing(false); }
    void next_frame() override { goto_frame(current_frame() + 1, false); }
    void prev_frame() override { goto_frame(std::max(1, current_frame() - 1), false); }

private:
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

    void set_playing(bool on)
    {
        ScriptBridge::Found f;
        if (m_bridge.find(m_serial, f) && f.clip && !f.object_is_button()) f.clip->playing = on;
    }

    ScriptBridge& m_bridge;
    std::uint64_t m_serial;
    // The main timeline has no display object: its properties are kept
    // here for scripts to read back (the picture does not show them yet).
    display::DisplayObject m_root_props;
};

// ---- The host ----

class ScriptBridge::Host2Script final : public avm1::ScriptHost {
public:
    explicit Host2Script(Host& host)
        : m_host(host)
    {
    }
    void trace(std::string_view line) override { m_host.trace(line); }
    void get_url(std::string_view url, std::string_view target, int, int load_flags) override
    {
        // Loading variables or movies is not done yet; only navigation.
        if (load_flags & 0xC0) return;
        m_host.open_url(url, target);
    }
    void fscommand(std::string_view command, std::string_view args) override
    {
        if (same_name(command, "quit", false)) quit = true;
        m_host.fscommand(command, args);
    }
    double now_ms() override { return m_host.now_ms(); }
    std::uint64_t random_seed() override { return m_host.random_seed(); }
    bool quit = false;

private:
    Host& m_host;
};

// ---- The bridge ----

bool ScriptBridge::Found::object_is_button() const
{
    return object && object->character && object->character->kind == display::CharacterKind::Button;
}

ScriptBridge::ScriptBridge(Host& host, display::Playback& playback, std::uint8_t swf_version, std::string url,
    std::map<std::string, std::uint16_t> exports)
    : m_playback(playback)
    , m_script_host(std::make_unique<Host2Script>(host))
    , m_vm(std::make_unique<avm1::Vm>(*m_script_host, swf_version))
    , m_url(std::move(url))
    , m_exports(std::move(exports))
{
    m_vm->set_root(node_for(0));
}

ScriptBridge::~ScriptBridge()
{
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

std::uint16_t ScriptBridge::exported(const std::string& name) const
{
    auto it = m_exports.find(name);
    if (it != m_exports.end()) return it->second;
    for (const auto& [n, id] : m_exports)
        if (same_name(n, name, false)) return id;
    return 0;
}

void ScriptBridge::touch()
{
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
    forget_removed();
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

avm1::Object* ScriptBridge::existing_script_object(std::uint64_t serial) const
{
    auto it = m_nodes.find(serial);
    return it == m_nodes.end() ? nullptr : it->second->script_object;
}

} // namespace engine::player
