// Text typed into the focused input field and the editing keys (from a
// host that reports text apart from keys, or from the keys themselves), the
// clipboard's Copy, Cut and Paste, and asfunction: links in text fields.
#include "engine/player/Focus.h"
#include "engine/player/ScriptBridge.h"
#include "engine/player/TextFieldBridge.h"

#include "engine/text/Utf8.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace engine::player {

bool ScriptBridge::link_function(const std::string& url, double x, double y)
{
    constexpr std::string_view kScheme = "asfunction:";
    if (url.size() < kScheme.size()
        || !std::equal(kScheme.begin(), kScheme.end(), url.begin(),
            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return false;
    const std::string rest = url.substr(kScheme.size());
    const std::size_t comma = rest.find(',');
    const std::string path = rest.substr(0, comma);
    if (path.empty() || quit_requested()) return true;
    // The field's timeline is where a name is looked up first.
    const std::uint64_t field = m_focus->text_field_under(x, y);
    Found f;
    avm1::Object* base = nullptr;
    if (field != 0 && find(field, f)) base = m_vm->object_for(script_node(f.parent));
    if (!base) base = m_vm->root_object();
    avm1::Object* holder = base;
    std::string name = path;
    if (const std::size_t dot = path.rfind('.'); dot != std::string::npos) {
        holder = m_vm->resolve_target(path.substr(0, dot), base);
        name = path.substr(dot + 1);
    }
    if (!holder) return true;
    avm1::Value fn = m_vm->get(avm1::Value::object(holder), name);
    if (!m_vm->is_function(fn) && path.find('.') == std::string::npos) {
        holder = m_vm->global;
        fn = m_vm->get(avm1::Value::object(holder), name);
    }
    const avm1::Value arg = comma == std::string::npos ? avm1::Value() : m_vm->str(rest.substr(comma + 1));
    m_vm->run_callback(fn, avm1::Value::object(holder), { &arg, 1 });
    display_changed();
    run_action_queue();
    return true;
}

void ScriptBridge::text_input(std::uint32_t codepoint)
{
    text_apart = true;
    // Control characters come as keys; what a button's keyPress takes is
    // typed nowhere.
    if (codepoint < 32 || codepoint == 127 || codepoint > 0x10FFFF) return;
    // Space is a key of its own (key_down gave its keyPress).
    // Printable ASCII is what keyPress conditions name by character.
    const std::uint8_t press = codepoint < 127 ? std::uint8_t(codepoint) : 0;
    if ((codepoint != 32 && key_press(press)) || quit_requested()) return;
    type_into_focused(codepoint);
}

void ScriptBridge::type_into_focused(std::uint32_t codepoint)
{
    display::TextFieldState* s = nullptr;
    avm1::TextFieldAccess* field = nullptr;
    if (!focused_input(s, field)) return;
    if (s->max_chars > 0 && s->content.size() >= std::size_t(s->max_chars)) return;
    const avm1::FocusAccess::Range r = m_focus->selection();
    std::string typed;
    text::append_utf8(typed, char32_t(codepoint));
    edit_focused(std::max(r.begin, 0), std::max(r.end, 0), typed);
}

bool ScriptBridge::focused_input(display::TextFieldState*& state, avm1::TextFieldAccess*& field)
{
    const std::uint64_t serial = m_focus->focused_serial();
    Found f;
    if (serial == 0 || !find(serial, f) || !f.object) return false;
    state = text_field_state(*this, *f.object);
    avm1::DisplayNode* node = script_node(serial);
    field = node ? node->text_field() : nullptr;
    return state && state->input && field;
}

void ScriptBridge::edit_focused(int begin, int end, const std::string& text)
{
    display::TextFieldState* s = nullptr;
    avm1::TextFieldAccess* field = nullptr;
    if (!focused_input(s, field)) return;
    field->replace_text(begin, end, text);
    const int caret = begin + int(text::utf8_to_u32(text).size());
    m_focus->set_selection(caret, caret);
    // The field tells its listeners (itself among them) that it changed.
    const avm1::Value self = avm1::Value::object(m_vm->object_for(script_node(m_focus->focused_serial())));
    const avm1::Value args[] = { m_vm->str("onChanged"), self };
    m_vm->run_method(self, "broadcastMessage", { args, 2 });
    display_changed();
}

void ScriptBridge::text_control(TextControl control)
{
    display::TextFieldState* s = nullptr;
    avm1::TextFieldAccess* field = nullptr;
    if (!focused_input(s, field)) return;
    const avm1::FocusAccess::Range r = m_focus->selection();
    const int size = int(std::min<std::size_t>(s->content.size(), 0x7FFFFFFF));
    const int begin = std::clamp(r.begin, 0, size), end = std::clamp(r.end, begin, size);
    const int caret = std::clamp(r.caret, 0, size);
    switch (control) {
    case TextControl::Enter:
        // A line break (carriage return, as the runtime keeps it) in a multiline field only.
        if (s->multiline) edit_focused(begin, end, "\r");
        return;
    case TextControl::Backspace:
        if (begin < end)
            edit_focused(begin, end, "");
        else if (begin > 0)
            edit_focused(begin - 1, begin, "");
        return;
    case TextControl::Delete:
        if (begin < end)
            edit_focused(begin, end, "");
        else if (end < size)
            edit_focused(end, end + 1, "");
        return;
    case TextControl::MoveLeft:
        m_focus->set_selection(
            std::max(begin < end ? begin : caret - 1, 0), std::max(begin < end ? begin : caret - 1, 0));
        return;
    case TextControl::MoveRight:
        m_focus->set_selection(
            std::min(begin < end ? end : caret + 1, size), std::min(begin < end ? end : caret + 1, size));
        return;
    case TextControl::MoveToStart:
        m_focus->set_selection(0, 0);
        return;
    case TextControl::MoveToEnd:
        m_focus->set_selection(size, size);
        return;
    case TextControl::SelectAll:
        m_focus->set_selection(0, size);
        return;
    case TextControl::Copy:
    case TextControl::Cut: {
        // A password field gives nothing away.
        if (s->password || begin == end) return;
        clipboard = text::u32_to_utf8(
            std::u32string_view(s->content.text()).substr(std::size_t(begin), std::size_t(end - begin)));
        if (control == TextControl::Cut) edit_focused(begin, end, "");
        return;
    }
    case TextControl::Paste:
        if (!clipboard.empty()) edit_focused(begin, end, clipboard);
        return;
    }
}

} // namespace engine::player
