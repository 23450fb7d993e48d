// Text fields as scripts see them: TextField's properties and methods over
// the display object's text state (display/TextField.h) and the text engine,
// the variables fields are bound to, and the fields createTextField makes.
#pragma once

#include "engine/avm1/TextFieldAccess.h"
#include "engine/display/DisplayList.h"
#include "engine/display/TextField.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::player {

class ScriptBridge;

class TextFieldBridge final : public avm1::TextFieldAccess {
public:
    TextFieldBridge(ScriptBridge& bridge, std::uint64_t serial)
        : m_bridge(bridge)
        , m_serial(serial)
    {
    }

    avm1::FieldValue get(avm1::FieldProperty p) override;
    void set(avm1::FieldProperty p, const avm1::FieldValue& v) override;
    avm1::ScriptTextFormat text_format(int begin, int end) override;
    void set_text_format(int begin, int end, const avm1::ScriptTextFormat& format) override;
    avm1::ScriptTextFormat new_text_format() override;
    void set_new_text_format(const avm1::ScriptTextFormat& format) override;
    void replace_selection(const std::string& text) override;
    void replace_text(int begin, int end, const std::string& text) override;
    double box_width() override;
    double box_height() override;
    void set_box_width(double px) override;
    void set_box_height(double px) override;
    avm1::TextExtent measure(
        const avm1::ScriptTextFormat& format, const std::string& text, double width) override;

private:
    // The field's state (made on first use), nullptr once it left the list.
    display::TextFieldState* state();
    // The state changed: it is laid out and drawn again.
    void touched(display::TextFieldState& s);
    // New content from a script; a bound variable takes it too.
    void set_content(display::TextFieldState& s, const std::string& text, bool as_html);
    // The bound variable (if any) takes the field's text.
    void store_variable(display::TextFieldState& s);
    // A field that sized itself keeps the new box where it was laid out.
    void follow_auto_size(display::TextFieldState& s);

    ScriptBridge& m_bridge;
    std::uint64_t m_serial;
};

// The state of a text field object, made from its DefineEditText on first
// use; nullptr for anything that is not a text field.
display::TextFieldState* text_field_state(ScriptBridge& bridge, display::DisplayObject& o);

// Fields bound to a timeline variable follow it: a variable that is not set
// takes the field's text (when it has any), a variable that changed shows in
// the field. Runs over every field on the display list.
void sync_text_variables(ScriptBridge& bridge);

// Whether restrict (the TextField property: ranges "a-z", a leading or
// later '^' excluding what follows, '\\' quoting the next character) lets
// `c` be typed into an input field. An empty restrict lets nothing in.
bool restrict_allows(std::u32string_view restrict, char32_t c);

// createTextField: an empty dynamic field of w x h pixels at (x, y), in the
// default format (a 12-point serif device font, black). nullptr at the object
// limit.
display::DisplayObject* create_text_field(ScriptBridge& bridge, display::ClipState& parent, int depth,
    const std::string& name, double x, double y, double w, double h);

} // namespace engine::player
