// Keyboard focus: which object has it, what may take it and the order Tab
// walks. Selection reaches it
// through avm1::FocusAccess; the bridge's key and mouse input drive it.
#pragma once

#include "engine/avm1/Vm.h"
#include "engine/display/Playback.h"
#include "engine/display/TextField.h"
#include "engine/render/Renderer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace engine::player {

class ScriptBridge;

// Draws the focus rectangle: a yellow frame three pixels wide just inside
// `box` (main timeline twips), `stage` mapping those twips to the surface.
void draw_focus_rect(render::Renderer& r, const avm1::Rect& box, const render::Matrix& stage);

class Focus final : public avm1::FocusAccess {
public:
    explicit Focus(ScriptBridge& bridge)
        : m_bridge(bridge)
    {
    }

    // ---- Selection ----
    avm1::DisplayNode* focused() override;
    // A text field, a button, or a clip that is focusEnabled or handles the
    // mouse as a button does; the main timeline never. Selection broadcasts.
    bool set_focus(avm1::DisplayNode* node) override;
    Range selection() override;
    void set_selection(int anchor, int caret) override;

    // The focused object's serial, 0 for none (the main timeline can't have it).
    std::uint64_t focused_serial() const { return m_focused; }
    // Whether the focus shows: Tab and scripts show it, the mouse hides it.
    // Keys reach the focused clip or button only while it shows.
    bool highlighted() const { return m_focused != 0 && m_highlight; }
    void hide_highlight() { m_highlight = false; }

    // Tab (or shift-Tab): focus moves along the tab order and the change is
    // broadcast. False when nothing can take it.
    bool tab(bool backwards);
    // A press of the mouse at (x, y), stage twips: a selectable text field
    // on top there takes the focus, anything else drops it.
    void mouse_pressed(double x, double y);
    // The text field on top at (x, y) in stage twips, 0 if none is.
    std::uint64_t text_field_under(double x, double y);
    // After the display list changed: the focused object that left it loses
    // the focus (broadcast at once, inside a running script too).
    void check_removed();

    // Where the yellow rectangle goes, in the main timeline's twips: the
    // bounds of the focused clip or button while its focus shows and the
    // movie's _focusrect holds; nothing otherwise (a text field shows its
    // caret instead).
    std::optional<avm1::Rect> highlight_box();

    // The objects Tab visits, in its order (the main timeline's descendants
    // that are visible, tab-enabled and not inside a clip with tabChildren
    // false).
    std::vector<std::uint64_t> tab_order();

private:
    struct Candidate {
        std::uint64_t serial;
        double x, y; // top left of its bounds in stage pixels
        std::optional<std::int32_t> tab_index;
    };
    std::vector<Candidate> candidates();
    // Moves the focus and tells the scripts (when it changed); a text field
    // that gets it has its text selected.
    void move_to(std::uint64_t serial);
    // The focused text field's state; nullptr when the focus is elsewhere.
    display::TextFieldState* focused_field();
    bool takes_focus(std::uint64_t serial);
    bool custom_order();
    // The topmost object under (x, y) in the clip's space when it is a text field, else 0.
    std::uint64_t text_field_at(const display::ClipState& clip, double x, double y, int nesting);

    ScriptBridge& m_bridge;
    std::uint64_t m_focused = 0;
    bool m_highlight = false;
    // The focused field's selection: where it started and where the caret
    // is (-1: none).
    int m_anchor = -1, m_caret = -1;
};

} // namespace engine::player
