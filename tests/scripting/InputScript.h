// Scripted input for the corpus runners: the input files' reader (mouse
// and key events, text input, waits) and a run of a movie through the
// player with those events.
#pragma once

#include "tests/common/TraceCorpus.h"
#include "tests/scripting/ScriptFixture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::test {

namespace fs = std::filesystem;

// ---- A small reader for the input files: arrays, objects, strings, numbers ----

struct Json {
    // The literals null, true and false all parse to Null, so a reader of the tree can't tell them
    // apart. Only the member that matches the kind is filled; the others keep their defaults,
    // which is why read_events can take number or text without checking the kind: a wrong type
    // just gives 0 or "".
    enum class Kind { Null, Number, String, Array, Object } kind = Kind::Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // Kept in file order, duplicates included.
    std::vector<std::pair<std::string, Json>> fields;

    // Linear search in which the first of duplicate keys wins. Anything but an object has no
    // fields and gives nullptr. The pointer goes into this Json, so it lasts only as long as the
    // tree stays alive and unchanged.
    const Json* field(std::string_view name) const
    {
        for (const auto& [k, v] : fields)
            if (k == name) return &v;
        return nullptr;
    }
};

// Recursive descent over one text, with m_pos as the only state: each helper moves it past what it
// accepted. A failure at any depth is passed up as nullopt, so no partial tree gets out. The text
// is only viewed and has to outlive the reader, while the Json built from it owns its strings.
class JsonReader {
public:
    explicit JsonReader(std::string_view text)
        : m_text(text)
    {
    }
    // nullopt for anything malformed (or nested past a sane depth).
    std::optional<Json> read()
    {
        std::optional<Json> v = value(0);
        skip_space();
        // Anything but white space after the top value makes the whole text malformed, as in "[1]
        // 2".
        if (m_pos != m_text.size()) return std::nullopt;
        return v;
    }

private:
    void skip_space()
    {
        // The cast matters: isspace is undefined for negative values, which bytes of 0x80 and up
        // would be where char is signed.
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    // Skips white space, then consumes c if it comes next. When it doesn't, only the white space
    // is gone, so the caller can try another character.
    bool take(char c)
    {
        skip_space();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    std::optional<std::string> string()
    {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            char c = m_text[m_pos++];
            if (c == '\\' && m_pos < m_text.size()) {
                c = m_text[m_pos++];
                if (c == 'n') c = '\n';
                else if (c == 't') c = '\t';
                else if (c == 'u') {
                    // The input files use \u only for control characters.
                    if (m_pos + 4 > m_text.size()) return std::nullopt;
                    c = char(std::strtol(std::string(m_text.substr(m_pos, 4)).c_str(), nullptr, 16));
                    m_pos += 4;
                }
            }
            out += c;
        }
        // The loop also stops at the end of the text; without a closing quote there the string is
        // malformed.
        if (m_pos >= m_text.size()) return std::nullopt;
        ++m_pos;
        return out;
    }
    std::optional<Json> value(int nesting)
    {
        // The top value has nesting 0 and each array or object adds one, so the recursion, and
        // with it the stack, stays bounded whatever the file holds.
        if (nesting > 32) return std::nullopt;
        skip_space();
        if (m_pos >= m_text.size()) return std::nullopt;
        Json v;
        const char c = m_text[m_pos];
        if (c == '"') {
            auto s = string();
            if (!s) return std::nullopt;
            v.kind = Json::Kind::String;
            v.text = std::move(*s);
        } else if (c == '[') {
            ++m_pos;
            v.kind = Json::Kind::Array;
            // The empty array has to be caught first, because the loop below demands an item. For
            // the same reason a trailing comma, as in "[1,]", is refused: value() finds no number
            // at the bracket.
            if (take(']')) return v;
            do {
                auto item = value(nesting + 1);
                if (!item) return std::nullopt;
                v.items.push_back(std::move(*item));
            } while (take(','));
            if (!take(']')) return std::nullopt;
        } else if (c == '{') {
            ++m_pos;
            v.kind = Json::Kind::Object;
            if (take('}')) return v;
            do {
                auto key = (skip_space(), string());
                if (!key || !take(':')) return std::nullopt;
                auto item = value(nesting + 1);
                if (!item) return std::nullopt;
                v.fields.emplace_back(std::move(*key), std::move(*item));
            } while (take(','));
            if (!take('}')) return std::nullopt;
        } else if (m_text.substr(m_pos, 4) == "null" || m_text.substr(m_pos, 4) == "true") {
            // Only the position moves; the value keeps its default kind, Null.
            m_pos += 4;
        } else if (m_text.substr(m_pos, 5) == "false") {
            m_pos += 5;
        } else {
            // strtod needs a terminated string, which a view into the text isn't, so a short piece
            // is copied out. How far end got in the copy tells how far m_pos moves.
            const std::string rest(m_text.substr(m_pos, 32));
            char* end = nullptr;
            v.number = std::strtod(rest.c_str(), &end);
            // No character was used, so this is no number and, as the last case tried, no value at
            // all.
            if (end == rest.c_str()) return std::nullopt;
            v.kind = Json::Kind::Number;
            m_pos += std::size_t(end - rest.c_str());
        }
        return v;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// ---- Input events ----

struct InputEvent {
    // Other is what read_events leaves for types, buttons or control names it doesn't handle;
    // run_with_input passes over it.
    enum class Type { Advance, Wait, MouseMove, MouseDown, MouseUp, MouseWheel, KeyDown, KeyUp, TextInput, TextControl, SetClipboardText, Other } type
        = Type::Other;
    double ms = 0;
    double x = 0, y = 0;
    int key_code = 0;
    std::uint32_t char_code = 0;
    int lines = 0;
    engine::player::TextControl control = engine::player::TextControl::Enter;
    std::string text;
};

// A key of the input files as the Key codes and the character typed.
inline void key_of(const Json& key, InputEvent& e)
{
    // A "Char" key sets both codes from its first byte: "a" gives key 65 and character 97, "!"
    // gives key 49 and character 33. A named key, in the second half, is plain text instead of an
    // object.
    if (const Json* ch = key.field("Char"); ch && !ch->text.empty()) {
        const unsigned char c = static_cast<unsigned char>(ch->text[0]);
        e.char_code = c;
        // The key codes of a US keyboard: letters and digits as themselves,
        // shifted digits as their digit, punctuation by its key.
        static const std::string_view kShiftedDigits = ")!@#$%^&*(";
        static const std::pair<std::string_view, int> kPunctuation[] = { { ";:", 186 }, { "=+", 187 },
            { ",<", 188 }, { "-_", 189 }, { ".>", 190 }, { "/?", 191 }, { "`~", 192 }, { "[{", 219 },
            { "\\|", 220 }, { "]}", 221 }, { "'\"", 222 } };
        // The position in kShiftedDigits is the digit: "%" is at 5, so its key code is that of
        // '5', 53.
        if (std::isalpha(c)) e.key_code = std::toupper(c);
        else if (std::isdigit(c) || c == ' ') e.key_code = c;
        else if (auto d = kShiftedDigits.find(char(c)); d != std::string_view::npos) e.key_code = '0' + int(d);
        for (const auto& [keys, code] : kPunctuation)
            if (keys.find(char(c)) != std::string_view::npos) e.key_code = code;
        return;
    }
    static const std::pair<const char*, int> kNamed[] = { { "Backspace", 8 }, { "Tab", 9 }, { "Enter", 13 },
        { "LeftShift", 16 }, { "RightShift", 16 }, { "Shift", 16 }, { "Control", 17 }, { "Alt", 18 },
        { "CapsLock", 20 }, { "Escape", 27 }, { "Space", 32 }, { "PageUp", 33 }, { "PageDown", 34 },
        { "End", 35 }, { "Home", 36 }, { "ArrowLeft", 37 }, { "ArrowUp", 38 }, { "ArrowRight", 39 },
        { "ArrowDown", 40 }, { "Insert", 45 }, { "Delete", 46 } };
    for (const auto& [name, code] : kNamed)
        if (key.text == name) e.key_code = code;
    // Of the named keys only these five carry a character, equal to their key code; arrows, Shift,
    // Delete and the rest keep character 0.
    if (e.key_code == 13 || e.key_code == 32 || e.key_code == 8 || e.key_code == 9 || e.key_code == 27)
        e.char_code = std::uint32_t(e.key_code);
}

// The first character of UTF-8 text (0 for none or a broken sequence).
inline std::uint32_t first_codepoint(const std::string& s)
{
    if (s.empty()) return 0;
    // Reads past the end give 0, which is no continuation byte, so a sequence cut short fails the
    // check in the loop.
    const auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned lead = b(0);
    // The lead byte's high bits tell how many bytes follow; -1 is for a stray continuation byte or
    // a lead no sequence starts with.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (extra < 0) return 0;
    // The mask keeps the lead's payload bits, one fewer for each extra byte. For C3 A4: C3 & 1F is
    // 3, then 3 << 6 | 24 gives E4, one character from two bytes.
    std::uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((b(std::size_t(i)) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(std::size_t(i)) & 0x3F);
    }
    return cp;
}

// Turns the file's array into events in file order. A file that doesn't parse, or whose top value
// is no array, gives no events; an item without a type is dropped, but one of an unknown type
// stays in as Other.
inline std::vector<InputEvent> read_events(const fs::path& p)
{
    std::vector<InputEvent> out;
    const std::optional<Json> doc = JsonReader(read_text_file(p)).read();
    if (!doc || doc->kind != Json::Kind::Array) return out;
    for (const Json& item : doc->items) {
        const Json* type = item.field("type");
        if (!type) continue;
        InputEvent e;
        const std::string& t = type->text;
        if (const Json* pos = item.field("pos"); pos && pos->items.size() == 2) {
            e.x = pos->items[0].number;
            e.y = pos->items[1].number;
        }
        if (const Json* ms = item.field("ms")) e.ms = ms->number;
        // Clamped as a double, so that the conversion to int can't overflow.
        if (const Json* lines = item.field("lines")) e.lines = int(std::clamp(lines->number, -1000.0, 1000.0));
        if (const Json* key = item.field("key")) key_of(*key, e);
        // Comes after the key, so a codepoint replaces the character the key set.
        if (const Json* cp = item.field("codepoint")) e.char_code = first_codepoint(cp->text);
        const Json* btn = item.field("btn");
        // A missing button counts as left. Presses and releases of other buttons match no branch
        // below and stay Other.
        const bool left = !btn || btn->text == "Left";
        if (t == "Advance") e.type = InputEvent::Type::Advance;
        else if (t == "Wait") e.type = InputEvent::Type::Wait;
        else if (t == "MouseMove") e.type = InputEvent::Type::MouseMove;
        else if (t == "MouseDown" && left) e.type = InputEvent::Type::MouseDown;
        else if (t == "MouseUp" && left) e.type = InputEvent::Type::MouseUp;
        else if (t == "MouseWheel") e.type = InputEvent::Type::MouseWheel;
        else if (t == "KeyDown") e.type = InputEvent::Type::KeyDown;
        else if (t == "KeyUp") e.type = InputEvent::Type::KeyUp;
        else if (t == "TextInput") e.type = InputEvent::Type::TextInput;
        else if (const Json* text = item.field("text"); t == "SetClipboardText" && text) {
            e.type = InputEvent::Type::SetClipboardText;
            e.text = text->text;
        }
        else if (const Json* code = item.field("code"); t == "TextControl" && code) {
            using engine::player::TextControl;
            // The names on the left are the input files'; MoveLeftLine and MoveRightLine go to the
            // start and end controls. A name not in the table leaves the event as Other.
            static const std::pair<const char*, TextControl> kControls[] = { { "Enter", TextControl::Enter },
                { "Backspace", TextControl::Backspace }, { "Delete", TextControl::Delete },
                { "MoveLeft", TextControl::MoveLeft }, { "MoveRight", TextControl::MoveRight },
                { "MoveLeftLine", TextControl::MoveToStart }, { "MoveRightLine", TextControl::MoveToEnd },
                { "SelectAll", TextControl::SelectAll }, { "Copy", TextControl::Copy }, { "Cut", TextControl::Cut },
                { "Paste", TextControl::Paste } };
            for (const auto& [name, control] : kControls)
                if (code->text == name) {
                    e.type = InputEvent::Type::TextControl;
                    e.control = control;
                }
        }
        out.push_back(e);
    }
    return out;
}

// Plays a movie at its stage size (viewport pixels are stage pixels) with
// the events; `frames` > 0 runs that many frames in all (each Wait is one).
// With `warnings`, a debugging player's warning lines go in among the trace.
inline std::string run_with_input(const fs::path& swf, const std::vector<InputEvent>& events, int frames,
    bool warnings = false)
{
    ScriptHostRecorder host;
    host.log_warnings = warnings;
    engine::player::Player player(host);
    const std::vector<std::uint8_t> bytes = read_binary_file(swf);
    // A fixed marker in place of the trace, returned before any event is played.
    if (!player.load_bytes(bytes, swf.string())) return "<not loaded>";
    player.set_viewport(int(std::lround(player.stage_width())), int(std::lround(player.stage_height())));
    const double interval = player.frame_interval_ms();
    // Files with TextInput events type their text there, not with the keys.
    if (std::any_of(events.begin(), events.end(), [](const InputEvent& e) {
            return e.type == InputEvent::Type::TextInput || e.type == InputEvent::Type::TextControl;
        }))
        player.set_text_apart();
    // Starts at 1 because loading counts as the first frame. With frames = 5 and two Waits, ran is
    // 3 after the events and the last loop adds two. Time passed by Advance isn't counted.
    int ran = 1;
    double last_x = 0, last_y = 0;
    auto step = [&](double ms) {
        // The host's clock moves first, so whatever runs inside advance already sees the new time.
        host.now += ms;
        player.advance(ms);
    };
    for (const InputEvent& e : events) {
        if (player.quit_requested()) break;
        switch (e.type) {
        case InputEvent::Type::Advance:
            // In frame-sized steps, so timers see the time pass as it would.
            for (double left = e.ms; left > 0 && !player.quit_requested(); left -= interval)
                step(std::min(left, interval));
            break;
        case InputEvent::Type::Wait:
            step(interval);
            ++ran;
            break;
        case InputEvent::Type::MouseMove:
            player.mouse_move(e.x, e.y);
            last_x = e.x;
            last_y = e.y;
            break;
        case InputEvent::Type::MouseDown:
            player.mouse_down(e.x, e.y, engine::player::MouseButton::Left);
            last_x = e.x;
            last_y = e.y;
            break;
        case InputEvent::Type::MouseUp:
            player.mouse_up(e.x, e.y, engine::player::MouseButton::Left);
            last_x = e.x;
            last_y = e.y;
            break;
        case InputEvent::Type::MouseWheel:
            // The wheel turns at the place of the last mouse event, (0, 0) before there is one;
            // the event's own position isn't used.
            player.mouse_wheel(last_x, last_y, e.lines);
            break;
        case InputEvent::Type::KeyDown:
            player.key_down(e.key_code, e.char_code);
            break;
        case InputEvent::Type::KeyUp:
            player.key_up(e.key_code, e.char_code);
            break;
        case InputEvent::Type::TextInput:
            // Character 0 means the event had no usable codepoint, so nothing is typed.
            if (e.char_code) player.text_input(e.char_code);
            break;
        case InputEvent::Type::TextControl:
            player.text_control(e.control);
            break;
        case InputEvent::Type::SetClipboardText:
            player.set_clipboard_text(e.text);
            break;
        case InputEvent::Type::Other:
            break;
        }
    }
    // Tops up to the asked number of frames. With frames at 0 it never runs, as ran is at least 1,
    // and a movie that has quit gets no more.
    for (; ran < frames && !player.quit_requested(); ++ran)
        step(interval);
    return host.traced;
}

} // namespace zorvane::test
