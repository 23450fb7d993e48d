/*
 * Carries script reads and writes of text fields to the display state behind them, converting
 * between script units (pixels, doubles, names) and stored ones (twips, integers, enums). Field
 * access goes through state(), which finds the object by serial and makes its text state on first
 * use, so a serial that finds nothing yields defaults or no effect. Text edits let the box follow
 * auto-size, touch the bridge and push the text to the bound variable. In the other direction,
 * sync_text_variables() walks the clip tree and pulls variables into fields; bound_value holds the
 * last value exchanged, so neither side echoes the other.
 */
#include "engine/player/TextFieldBridge.h"

#include "engine/Limits.h"
#include "engine/player/ScriptBridge.h"
#include "engine/text/DeviceFonts.h"
#include "engine/text/Html.h"
#include "engine/text/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace engine::player {

namespace {

using avm1::FieldProperty;
using avm1::FieldValue;

bool same_text(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes no end for b. The casts are needed
    // since tolower is undefined for negative char values, which bytes above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Script numbers as whole units the field keeps; NaN and infinities count as 0.
int whole(double v, double lo = -2147483647.0, double hi = 2147483647.0)
{
    if (!std::isfinite(v)) return 0;
    // Clamping happens while the value is still a double, since converting an out-of-range double
    // to int is undefined. So -2.7 gives -2 and 1e12 gives 2147483647.
    return int(std::clamp(std::trunc(v), lo, hi));
}

// A script number as the 32-bit integer the runtime converts it to.
int int32_of(double v)
{
    if (!std::isfinite(v)) return 0;
    // Wraps modulo 2^32 where whole() clamps: 4294967297 gives 1 and 4294967295 gives -1. fmod
    // keeps the sign of its input, so a negative remainder is moved up by 2^32 before it goes
    // through the unsigned type.
    const double m = std::fmod(std::trunc(v), 4294967296.0);
    return int(std::int32_t(std::uint32_t(std::int64_t(m < 0 ? m + 4294967296.0 : m))));
}

std::uint32_t colour_of(double v)
{
    if (!std::isfinite(v)) return 0;
    // As a 32-bit integer, of which the field keeps the colour bits.
    const double m = std::fmod(std::trunc(v), 4294967296.0);
    const auto u = std::uint32_t(std::int64_t(m < 0 ? m + 4294967296.0 : m));
    // The upper eight bits go: -1 wraps to 0xFFFFFFFF and is kept as 0xFFFFFF, and 0x1FF0000
    // becomes 0xFF0000.
    return u & 0xFFFFFF;
}

const char* align_name(text::Align a)
{
    switch (a) {
    case text::Align::Right:
        return "right";
    case text::Align::Center:
        return "center";
    case text::Align::Justify:
        return "justify";
    default:
        return "left";
    }
}

// An unknown name gives nullopt, so from_script() ends up with a patch that has no alignment, just
// as if the script had given none.
std::optional<text::Align> align_from(std::string_view s)
{
    if (same_text(s, "left")) return text::Align::Left;
    if (same_text(s, "right")) return text::Align::Right;
    if (same_text(s, "center")) return text::Align::Center;
    if (same_text(s, "justify")) return text::Align::Justify;
    return std::nullopt;
}

// A property absent from the patch stays absent in the result; that is how a range of mixed
// formatting reports what its characters do not share. Lengths keep their fraction on the way to
// pixels: 250 twips read as 12.5.
avm1::ScriptTextFormat to_script(const text::TextFormatPatch& p)
{
    avm1::ScriptTextFormat f;
    auto px = [](const std::optional<int>& twips) {
        return twips ? std::optional<double>(*twips / 20.0) : std::nullopt;
    };
    f.font = p.font;
    f.size = px(p.size_twips);
    if (p.color) f.color = double(*p.color);
    f.bold = p.bold, f.italic = p.italic, f.underline = p.underline;
    f.url = p.url, f.target = p.target;
    f.letter_spacing = p.letter_spacing;
    f.kerning = p.kerning;
    if (p.align) f.align = align_name(*p.align);
    f.left_margin = px(p.left_margin), f.right_margin = px(p.right_margin), f.indent = px(p.indent);
    f.block_indent = px(p.block_indent), f.leading = px(p.leading);
    f.bullet = p.bullet;
    if (p.tab_stops) {
        std::vector<double> stops;
        for (int t : *p.tab_stops)
            stops.push_back(t / 20.0);
        f.tab_stops = std::move(stops);
    }
    return f;
}

// The reverse of to_script(), with numbers brought into range on the way. Lengths are cut to whole
// twips, so 12.34 pixels (246.8 twips) are kept as 246. A length that is given but is NaN counts
// as 0, not as absent.
text::TextFormatPatch from_script(const avm1::ScriptTextFormat& f)
{
    text::TextFormatPatch p;
    auto twips = [](const std::optional<double>& px) {
        return px ? std::optional<int>(whole(*px * 20.0, -1e8, 1e8)) : std::nullopt;
    };
    p.font = f.font;
    p.size_twips = twips(f.size);
    // Sizes get a second clamp because twips() lets negative values and very large ones through: a
    // size of -5 becomes 0.
    if (p.size_twips) p.size_twips = std::clamp(*p.size_twips, 0, limits::kMaxFontSizePixels * 20);
    if (f.color) p.color = colour_of(*f.color);
    p.bold = f.bold, p.italic = f.italic, p.underline = f.underline;
    p.url = f.url, p.target = f.target;
    // Here a value that is not finite leaves the property unset, unlike the lengths, where it
    // becomes 0.
    if (f.letter_spacing && std::isfinite(*f.letter_spacing))
        p.letter_spacing = std::clamp(*f.letter_spacing, -1e4, 1e4);
    p.kerning = f.kerning;
    if (f.align) p.align = align_from(*f.align);
    p.left_margin = twips(f.left_margin), p.right_margin = twips(f.right_margin), p.indent = twips(f.indent);
    p.block_indent = twips(f.block_indent), p.leading = twips(f.leading);
    p.bullet = f.bullet;
    if (f.tab_stops) {
        std::vector<int> stops;
        // Stops after the 256th are dropped and negative positions become 0. A list that is given
        // but empty still sets tab_stops, which keeps it distinct from no list at all.
        for (double t : *f.tab_stops)
            if (stops.size() < 256) stops.push_back(whole(t * 20.0, 0, 1e8));
        p.tab_stops = std::move(stops);
    }
    return p;
}

// New text cut so that the field, holding `kept` characters besides, stays
// within its limit.
std::u32string capped(std::u32string text, std::size_t kept)
{
    // The comparison guards the subtraction: both numbers are unsigned, so with more kept than the
    // limit the difference would wrap to a huge room instead of 0. The count is in characters, not
    // UTF-8 bytes.
    const std::size_t room = kept < limits::kMaxTextFieldChars ? limits::kMaxTextFieldChars - kept : 0;
    if (text.size() > room) text.resize(room);
    return text;
}

std::string plain_text(const text::StyledText& t)
{
    return text::u32_to_utf8(t.text());
}

const char* auto_size_name(text::AutoSize a)
{
    switch (a) {
    case text::AutoSize::Left:
        return "left";
    case text::AutoSize::Center:
        return "center";
    case text::AutoSize::Right:
        return "right";
    default:
        return "none";
    }
}

// The holder and name of a field's variable, seen from the timeline the
// field is on: "v", "clip.v", "_root.clip.v", "/clip:v".
bool variable_slot(ScriptBridge& bridge, std::uint64_t parent, const std::string& variable,
    avm1::Object*& holder, std::string& name)
{
    avm1::Vm& vm = bridge.vm();
    avm1::Object* base = vm.object_for(bridge.script_node(parent));
    // Only the last separator splits: "_root.clip.v" gives the path "_root.clip" and the name "v",
    // and "/clip:v" gives "/clip" and "v". Without one, the name belongs to the field's own
    // timeline.
    const auto cut = variable.find_last_of(".:");
    if (cut == std::string::npos) {
        holder = base;
        name = variable;
    } else {
        holder = vm.resolve_target(std::string_view(variable).substr(0, cut), base);
        name = variable.substr(cut + 1);
    }
    // False when the path leads to no object or when a trailing separator leaves no name, as in
    // "clip."; callers then leave field and variable as they are.
    return holder && !name.empty();
}

// What a bound variable holds: the field's text (an HTML field reads what
// the variable holds as HTML).
std::string field_value(const display::TextFieldState& s)
{
    return plain_text(s.content);
}

// Brings a bound field and its variable together (see sync_text_variables).
void sync_one(ScriptBridge& bridge, display::DisplayObject& o, std::uint64_t parent)
{
    // This creates the text state when there is none yet, so a walk over the tree also prepares
    // fields that no script has touched.
    display::TextFieldState* s = text_field_state(bridge, o);
    if (!s || s->variable.empty()) return;
    avm1::Object* holder = nullptr;
    std::string name;
    if (!variable_slot(bridge, parent, s->variable, holder, name)) return;
    // A variable held by a plain object is read when the field binds to it;
    // after that only the field's own changes reach it.
    if (s->bound_value && holder->kind() != avm1::ObjectKind::Clip) return;
    avm1::Vm& vm = bridge.vm();
    const avm1::Value v = vm.get(avm1::Value::object(holder), name);
    if (v.is_undefined()) {
        // Only a field that has not been bound yet gives its text to a
        // variable that is not set (a clip made anew keeps its variable
        // unset, and the field its text).
        if (s->content.empty() || s->bound_value) return;
        const std::string now = field_value(*s);
        vm.set(avm1::Value::object(holder), name, vm.str(now));
        s->bound_value = now;
        return;
    }
    std::string value = vm.to_string(v);
    // A variable that has not changed since the last exchange leaves the field alone, even if the
    // field's text differs from it by now.
    if (s->bound_value && *s->bound_value == value) return;
    // Recorded before the comparison with the text, so a variable that already equals the field's
    // text counts as bound without the content being set again.
    s->bound_value = value;
    if (value == field_value(*s)) return;
    // Goes to the dictionary directly, not through set_content(), which would write the value back
    // to the variable it came from and reset the scroll position.
    bridge.playback().dictionary().set_field_text(*s, value, s->html);
    bridge.touch();
}

// `serial` belongs to `clip` and is the parent from which its fields look up their variables. A
// clip's own children are visited with the child's serial, so "v" in a nested clip means that
// clip's v.
void sync_tree(ScriptBridge& bridge, display::ClipState& clip, std::uint64_t serial, int nesting)
{
    for (const auto& [depth, child] : clip.children) {
        if (child->character && child->character->kind == display::CharacterKind::EditText) {
            // Every field placed has its script object, as in the runtime
            // (the first one completes TextField.prototype).
            if (!bridge.existing_script_object(child->serial))
                bridge.vm().object_for(bridge.script_node(child->serial));
            sync_one(bridge, *child, serial);
        }
        // A button's content is not entered, so fields inside a button are not bound by this walk.
        // The nesting limit bounds the recursion.
        const bool button = child->character && child->character->kind == display::CharacterKind::Button;
        if (child->clip && !button && nesting < limits::kMaxSpriteNesting)
            sync_tree(bridge, *child->clip, child->serial, nesting + 1);
    }
}

} // namespace

// Makes the state on first demand and keeps it on the display object, so later calls return the
// same one. Null means that the object is not a text field or that its character has no record to
// build from. A field made by create_text_field() already has its state and leaves at the first
// test.
display::TextFieldState* text_field_state(ScriptBridge& bridge, display::DisplayObject& o)
{
    if (o.text_field) return o.text_field.get();
    // This check is what makes the cast below valid: the kind decides the character's real type.
    if (!o.character || o.character->kind != display::CharacterKind::EditText) return nullptr;
    const auto& c = static_cast<const display::EditTextCharacter&>(*o.character);
    if (!c.record) return nullptr;
    o.text_field = bridge.playback().dictionary().new_text_field(c);
    o.text_field->swf_version = bridge.vm().version();
    return o.text_field.get();
}

void sync_text_variables(ScriptBridge& bridge)
{
    // Serial 0 stands for the main timeline, and nesting is counted from there.
    sync_tree(bridge, bridge.playback().root(), 0, 0);
}

// Gives a script's field the same record and character that a field defined in the movie has, so
// the rest of the code can treat both alike. The field's state owns the two, and they last as long
// as it does. Returns null when nothing could be placed.
display::DisplayObject* create_text_field(ScriptBridge& bridge, display::ClipState& parent, int depth,
    const std::string& name, double x, double y, double w, double h)
{
    display::DisplayObject* o = bridge.playback().place_by_script(parent, depth, 0, name);
    if (!o) return nullptr;
    auto record = std::make_unique<format::DefineEditText>();
    // Whole pixels, as the runtime takes them.
    auto px = [](double v) { return whole(v, -107374182, 107374182) * 20; };
    // The limit in px() is the largest whole pixel count whose twips fit an int: 107374182 * 20 is
    // 2147483640. Negative sizes lose their sign, so a width of -100.7 is cut to -100 and gives a
    // box 2000 twips wide.
    record->bounds = { 0, std::abs(px(w)), 0, std::abs(px(h)) };
    record->variable_name.clear();
    auto character = std::make_unique<display::EditTextCharacter>();
    character->kind = display::CharacterKind::EditText;
    character->record = record.get();
    auto state = bridge.playback().dictionary().new_text_field(*character);
    state->input = false;
    state->swf_version = bridge.vm().version();
    // The character points at the record and the display object will point at the character, so
    // the state must take both. Moving the unique_ptrs leaves the objects where they are, and the
    // raw pointers stay valid.
    state->own_record = std::move(record);
    state->own_character = std::move(character);
    // Any clip the placement gave the object goes, so that sync_tree() does not descend into it as
    // a sprite.
    o->clip.reset();
    o->character = state->own_character.get();
    o->text_field = std::move(state);
    o->matrix = render::Matrix::translate(px(x), px(y));
    return o;
}

// ---- The field ----

display::TextFieldState* TextFieldBridge::state()
{
    ScriptBridge::Found f;
    // The object is looked up anew each time instead of being held. Callers have to test for null
    // before they use the result.
    if (!m_bridge.find(m_serial, f) || !f.object) return nullptr;
    return text_field_state(m_bridge, *f.object);
}

// The order counts: follow_auto_size() reads the field's layout, so the state has to be told of
// the change before that.
void TextFieldBridge::touched(display::TextFieldState& s)
{
    s.changed();
    follow_auto_size(s);
    m_bridge.touch();
}

// Replaces the whole text and shows it from the start; scroll counts lines from 1, while hscroll
// counts from 0. The variable is stored last, from the text the field holds after the dictionary
// has taken it in.
void TextFieldBridge::set_content(display::TextFieldState& s, const std::string& text, bool as_html)
{
    m_bridge.playback().dictionary().set_field_text(s, text, as_html);
    s.scroll = 1;
    s.hscroll = 0;
    follow_auto_size(s);
    m_bridge.touch();
    store_variable(s);
}

// A field sizing itself to the right or about its centre grows to the left
// as well: it moves on its parent by as much as its box grew that way, so
// its position stays the box's left edge, and the box takes the new width.
void TextFieldBridge::follow_auto_size(display::TextFieldState& s)
{
    if (s.auto_size == text::AutoSize::None) return;
    ScriptBridge::Found f;
    if (!m_bridge.find(m_serial, f) || !f.object) return;
    const text::TwipsRect b = m_bridge.playback().dictionary().text_field_layout(s)->bounds;
    const double dx = b.xmin - s.box.xmin;
    // With dx at 0 the left edge has not moved, and neither matrix nor box needs adjusting. A
    // value that is not finite must not get into the matrix, where it would spoil the field's
    // position for good.
    if (dx == 0 || !std::isfinite(dx)) return;
    render::Matrix& m = f.object->matrix;
    // dx is in the field's own space, so it passes through the matrix to become a move on the
    // parent. If the layout's left edge goes from 0 to -1000 in a field scaled by 2, tx drops by
    // 2000; the m.b term does the same vertically for a rotated field.
    m.tx += m.a * dx;
    m.ty += m.b * dx;
    s.box.xmax = s.box.xmin + b.width();
    // The box has changed after the caller's own notice, so the state is told again.
    s.changed();
}

void TextFieldBridge::store_variable(display::TextFieldState& s)
{
    if (s.variable.empty()) return;
    ScriptBridge::Found f;
    avm1::Object* holder = nullptr;
    std::string name;
    if (!m_bridge.find(m_serial, f) || !variable_slot(m_bridge, f.parent, s.variable, holder, name)) return;
    const std::string now = field_value(s);
    // Set before the variable is written, so the next sync_one() sees a value it already knows and
    // does not set the field's text once more.
    s.bound_value = now;
    m_bridge.vm().set(avm1::Value::object(holder), name, m_bridge.vm().str(now));
}

FieldValue TextFieldBridge::get(FieldProperty p)
{
    display::TextFieldState* sp = state();
    if (!sp) return {};
    display::TextFieldState& s = *sp;
    const display::Dictionary& dict = m_bridge.playback().dictionary();
    // A lambda, so that reading a plain property such as Border does not ask for a layout.
    auto layout = [&] { return dict.text_field_layout(s); };
    switch (p) {
    case FieldProperty::Text:
    case FieldProperty::HtmlText: {
        ScriptBridge::Found f;
        // Pulls the variable in first: a script that sets the variable and reads the text in its
        // next statement gets the new value without waiting for a walk over the tree.
        if (m_bridge.find(m_serial, f)) sync_one(m_bridge, *f.object, f.parent);
        if (p == FieldProperty::HtmlText && s.html) return FieldValue::of(text::to_html(s.content));
        return FieldValue::of(plain_text(s.content));
    }
    case FieldProperty::Html:
        return FieldValue::of(s.html);
    case FieldProperty::Length:
        return FieldValue::of(double(s.content.size()));
    case FieldProperty::TextColor:
        // The first character's colour speaks for the whole field, even when later characters
        // differ. An empty field has no first character and reports the colour new text gets.
        return FieldValue::of(double(s.content.empty() ? s.new_format.color : s.content.format_at(0).color));
    case FieldProperty::TextWidth:
        return FieldValue::of(std::trunc(layout()->text_width / 20.0)); // whole pixels, cut
    case FieldProperty::TextHeight: {
        const auto l = layout();
        // Whole pixels, cut; a single line counts its leading, more lines
        // only the leading between them.
        double h = l->text_height;
        // A single line of height 260 with a leading of 40 reads as 15 pixels; with two lines, the
        // layout's height is used as it is.
        if (l->lines.size() == 1) h += l->lines[0].leading;
        return FieldValue::of(std::trunc(h / 20.0));
    }
    case FieldProperty::AutoSize:
        return FieldValue::of(std::string(auto_size_name(s.auto_size)));
    case FieldProperty::Border:
        return FieldValue::of(s.border);
    case FieldProperty::BorderColor:
        return FieldValue::of(double(s.border_color));
    case FieldProperty::Background:
        return FieldValue::of(s.background);
    case FieldProperty::BackgroundColor:
        return FieldValue::of(double(s.background_color));
    case FieldProperty::Multiline:
        return FieldValue::of(s.multiline);
    case FieldProperty::WordWrap:
        return FieldValue::of(s.word_wrap);
    case FieldProperty::Selectable:
        return FieldValue::of(s.selectable);
    case FieldProperty::Type:
        return FieldValue::of(std::string(s.input ? "input" : "dynamic"));
    case FieldProperty::Variable:
        return s.variable.empty() ? FieldValue::null() : FieldValue::of(s.variable);
    case FieldProperty::MaxChars:
        // 0 means no limit and reads as null.
        return s.max_chars == 0 ? FieldValue::null() : FieldValue::of(double(s.max_chars));
    case FieldProperty::Restrict:
        return s.restrict_chars ? FieldValue::of(*s.restrict_chars) : FieldValue::null();
    case FieldProperty::Password:
        return FieldValue::of(s.password);
    case FieldProperty::EmbedFonts:
        return FieldValue::of(s.embed_fonts);
    case FieldProperty::CondenseWhite:
        return FieldValue::of(s.condense_white);
    case FieldProperty::AntiAliasType:
        return FieldValue::of(s.anti_alias_type);
    case FieldProperty::GridFitType:
        return FieldValue::of(s.grid_fit_type);
    case FieldProperty::Sharpness:
        return FieldValue::of(s.sharpness);
    case FieldProperty::Thickness:
        return FieldValue::of(s.thickness);
    case FieldProperty::Scroll:
        return FieldValue::of(double(s.scroll));
    case FieldProperty::MaxScroll:
        // The layout's maximum counts from 0, while scripts count lines from 1, so a field that
        // can't scroll reads 1.
        return FieldValue::of(double(layout()->max_scroll() + 1));
    case FieldProperty::HScroll:
        return FieldValue::of(s.hscroll);
    case FieldProperty::MaxHScroll:
        return FieldValue::of(std::round(layout()->max_hscroll() / 20.0));
    case FieldProperty::BottomScroll: {
        // The last line whose bottom is inside the box, counting from the
        // first visible one.
        const auto l = layout();
        // Turns the 1-based scroll into an index. The min() covers a scroll position left over
        // from longer text: scroll 9 with 4 lines starts at index 3. Both scroll and the line
        // count have to be at least 1, or the subtraction would wrap.
        const std::size_t first = std::min(s.scroll, l->lines.size()) - 1;
        const double top = l->lines[first].top;
        const double room = l->bounds.height() - 2 * l->gutter;
        std::size_t last = first;
        while (last + 1 < l->lines.size() && l->lines[last + 1].bottom() - top <= room)
            ++last;
        return FieldValue::of(double(last + 1));
    }
    case FieldProperty::MouseWheelEnabled:
        return FieldValue::of(s.mouse_wheel_enabled);
    default:
        return {};
    }
}

// A case that ends in break goes on to touched() at the bottom. One that returns skips it, because
// it has done its own update or only stores a setting, so a new case must choose between the two.
void TextFieldBridge::set(FieldProperty p, const FieldValue& v)
{
    display::TextFieldState* sp = state();
    if (!sp) return;
    display::TextFieldState& s = *sp;
    const display::Dictionary& dict = m_bridge.playback().dictionary();
    switch (p) {
    case FieldProperty::Text:
        // Passes false even when the field is an HTML field, so markup assigned to the text stays
        // as characters; HtmlText follows the html flag instead.
        set_content(s, v.text, false);
        return;
    case FieldProperty::HtmlText:
        set_content(s, v.text, s.html);
        return;
    case FieldProperty::Html:
        // Content already in the field is not converted; the flag decides how later HtmlText reads
        // and writes are taken.
        s.html = v.boolean;
        return;
    case FieldProperty::TextColor: {
        const std::uint32_t c = colour_of(v.number);
        // The colour goes to three places: text still to come, the characters already there, and
        // the format an empty field falls back on.
        s.new_format.color = c;
        s.content.change_format(0, s.content.size(), [c](text::TextFormat& f) { f.color = c; });
        s.content.set_empty_format(s.new_format);
        break;
    }
    case FieldProperty::AutoSize:
        // True means left and false means none; a string that names no known mode also switches
        // auto-size off.
        if (v.kind == FieldValue::Kind::Bool) {
            s.auto_size = v.boolean ? text::AutoSize::Left : text::AutoSize::None;
        } else if (same_text(v.text, "left")) {
            s.auto_size = text::AutoSize::Left;
        } else if (same_text(v.text, "center")) {
            s.auto_size = text::AutoSize::Center;
        } else if (same_text(v.text, "right")) {
            s.auto_size = text::AutoSize::Right;
        } else {
            s.auto_size = text::AutoSize::None;
        }
        break;
    case FieldProperty::Border:
        s.border = v.boolean;
        break;
    case FieldProperty::BorderColor:
        s.border_color = colour_of(v.number);
        break;
    case FieldProperty::Background:
        s.background = v.boolean;
        break;
    case FieldProperty::BackgroundColor:
        s.background_color = colour_of(v.number);
        break;
    case FieldProperty::Multiline:
        s.multiline = v.boolean;
        break;
    case FieldProperty::WordWrap:
        s.word_wrap = v.boolean;
        break;
    case FieldProperty::Selectable:
        s.selectable = v.boolean;
        return;
    case FieldProperty::Type:
        // An unknown type leaves the field as it was, unlike AutoSize, where an unknown name has
        // an effect.
        if (same_text(v.text, "input"))
            s.input = true;
        else if (same_text(v.text, "dynamic"))
            s.input = false;
        return;
    case FieldProperty::Variable: {
        s.variable = v.kind == FieldValue::Kind::Null ? std::string() : v.text;
        // Without a bound value the field counts as not yet bound. The sync_one() below may then
        // read a variable held by a plain object, or give the field's text to a variable that is
        // not set.
        s.bound_value.reset();
        ScriptBridge::Found f;
        if (!m_bridge.find(m_serial, f)) return;
        // A field bound anew starts again from its defined text, which a
        // variable that is not set takes.
        const auto& c = static_cast<const display::EditTextCharacter&>(*f.object->character);
        if (c.record && c.record->initial_text) {
            const std::string initial = *c.record->initial_text;
            // Parsed as HTML only if the text was defined as HTML and the field still has its html
            // flag on.
            dict.set_field_text(s, initial, c.record->html && s.html);
            m_bridge.touch();
        }
        sync_one(m_bridge, *f.object, f.parent);
        return;
    }
    case FieldProperty::MaxChars:
        // Negative numbers and NaN end up as 0, which stands for no limit.
        s.max_chars = std::max(0, whole(v.number));
        return;
    case FieldProperty::Restrict:
        // Null removes the filter. An empty string remains a filter, one through which
        // restrict_allows() lets nothing.
        if (v.kind == FieldValue::Kind::Null)
            s.restrict_chars.reset();
        else
            s.restrict_chars = v.text;
        return;
    case FieldProperty::Password:
        s.password = v.boolean;
        break;
    case FieldProperty::EmbedFonts:
        s.embed_fonts = v.boolean;
        break;
    case FieldProperty::CondenseWhite:
        s.condense_white = v.boolean;
        return;
    case FieldProperty::AntiAliasType:
        // Other names are ignored and the old value stays; known ones are stored in lower case
        // however the script wrote them.
        if (same_text(v.text, "normal") || same_text(v.text, "advanced"))
            s.anti_alias_type = same_text(v.text, "normal") ? "normal" : "advanced";
        return;
    case FieldProperty::GridFitType:
        if (same_text(v.text, "none") || same_text(v.text, "pixel") || same_text(v.text, "subpixel")) {
            std::string t = v.text;
            for (char& ch : t)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            s.grid_fit_type = t;
        }
        return;
    // Kept as given (NaN and infinities too); the renderer reads them
    // within its own range.
    case FieldProperty::Sharpness:
        s.sharpness = v.number;
        return;
    case FieldProperty::Thickness:
        s.thickness = v.number;
        return;
    case FieldProperty::Scroll: {
        const std::size_t top = dict.text_field_layout(s)->max_scroll() + 1;
        s.scroll = std::size_t(std::clamp(int32_of(v.number), 1, int(std::min<std::size_t>(top, 1 << 30))));
        // Scrolling shows other lines of the same layout, so only the drawing is dropped and
        // changed() is not called.
        s.drawing.reset();
        m_bridge.touch();
        return;
    }
    case FieldProperty::HScroll: {
        // The limit is in whole pixels, as hscroll is. std::clamp needs its upper bound to be no
        // lower than the lower one, hence the max() with 0.
        const double most = std::round(dict.text_field_layout(s)->max_hscroll() / 20.0);
        s.hscroll = std::clamp(double(int32_of(v.number)), 0.0, std::max(0.0, most));
        s.drawing.reset();
        m_bridge.touch();
        return;
    }
    case FieldProperty::MouseWheelEnabled:
        s.mouse_wheel_enabled = v.boolean;
        return;
    default:
        return; // read-only
    }
    touched(s);
}

namespace {

// What [b, e) shares. In a range that holds more than paragraph breaks the
// breaks do not count: a break carries its paragraph's own format (see
// parse_html), not that of the text before it, and the runtime reports the
// range's text.
text::TextFormatPatch range_format(const text::StyledText& t, std::size_t b, std::size_t e)
{
    const std::u32string& chars = t.text();
    e = std::min(e, chars.size());
    std::optional<text::TextFormatPatch> out;
    // Goes through the range one run at a time, skipping breaks and then taking the characters up
    // to the next one. For "ab", a break and "cd", the runs are [0, 2) and [3, 5).
    for (std::size_t i = b; i < e;) {
        while (i < e && chars[i] == text::kParagraphBreak)
            ++i;
        std::size_t j = i;
        while (j < e && chars[j] != text::kParagraphBreak)
            ++j;
        if (i < j) {
            const text::TextFormatPatch p = text::TextFormatPatch::common(t, i, j);
            // The first run supplies the starting patch; each later run clears the properties in
            // which it differs. Once cleared, a property stays unset, so the order of the runs
            // does not matter.
            if (!out) {
                out = p;
            } else {
#define ZV_KEEP_IF_SAME(name)                                                                                \
    if (out->name != p.name) out->name.reset();
                ZV_TEXT_CHARACTER_PROPERTIES(ZV_KEEP_IF_SAME)
                ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_KEEP_IF_SAME)
#undef ZV_KEEP_IF_SAME
            }
        }
        i = j;
    }
    // Without any run the range holds nothing but breaks or is empty, so the breaks' own formats
    // answer after all.
    return out ? *out : text::TextFormatPatch::common(t, b, e);
}

} // namespace

avm1::ScriptTextFormat TextFieldBridge::text_format(int begin, int end)
{
    display::TextFieldState* s = state();
    if (!s) return {};
    const std::size_t size = s->content.size();
    // A negative begin asks for the whole text. A begin with a negative end, below, asks for the
    // one character at begin.
    if (begin < 0) {
        if (size == 0) return {};
        return to_script(range_format(s->content, 0, size));
    }
    // Past the end stands the format new text gets.
    const std::size_t b = std::size_t(begin);
    const std::size_t e = end < 0 ? b + 1 : std::size_t(end);
    // An empty or reversed range gives a format with nothing set.
    if (b >= e) return {};
    if (b >= size) return to_script(text::TextFormatPatch::of(s->new_format));
    text::TextFormatPatch p = range_format(s->content, b, std::min(e, size));
    // The part past the end counts as new text: with 5 characters, the range 3 to 8 compares
    // characters 3 and 4 with new_format, and only properties on which they agree survive.
    if (e > size) {
        const text::TextFormatPatch after = text::TextFormatPatch::of(s->new_format);
#define ZV_KEEP_IF_SAME(name)                                                                                \
    if (p.name != after.name) p.name.reset();
        ZV_TEXT_CHARACTER_PROPERTIES(ZV_KEEP_IF_SAME)
        ZV_TEXT_PARAGRAPH_PROPERTIES(ZV_KEEP_IF_SAME)
#undef ZV_KEEP_IF_SAME
    }
    return to_script(p);
}

void TextFieldBridge::set_text_format(int begin, int end, const avm1::ScriptTextFormat& format)
{
    display::TextFieldState* s = state();
    if (!s) return;
    const std::size_t size = s->content.size();
    std::size_t b = 0, e = size;
    // Negative bounds are read as in text_format(). With b as the lower bound of the clamp, a
    // reversed range becomes empty: 4 to 2 in ten characters gives [4, 4). new_format is not
    // changed here.
    if (begin >= 0) {
        b = std::min<std::size_t>(std::size_t(begin), size);
        e = end < 0 ? b + 1 : std::clamp<std::size_t>(std::size_t(end), b, size);
    }
    s->content.apply(b, e, from_script(format));
    touched(*s);
}

avm1::ScriptTextFormat TextFieldBridge::new_text_format()
{
    display::TextFieldState* s = state();
    if (!s) return {};
    return to_script(text::TextFormatPatch::of(s->new_format));
}

void TextFieldBridge::set_new_text_format(const avm1::ScriptTextFormat& format)
{
    display::TextFieldState* s = state();
    if (!s) return;
    from_script(format).apply_to(s->new_format);
    // Both copies have to change together: new_format serves text added later, and the content's
    // empty format serves a field with no characters.
    s->content.set_empty_format(s->new_format);
}

void TextFieldBridge::replace_selection(const std::string& text)
{
    display::TextFieldState* s = state();
    if (!s) return;
    // Without a selection the new text goes at the end.
    const std::size_t at = s->content.size();
    // What the field already holds counts against the limit, so only the end of the added text is
    // cut and existing characters stay.
    s->content.replace(at, at, capped(text::utf8_to_u32(text), at), s->new_format);
    touched(*s);
    store_variable(*s);
}

void TextFieldBridge::replace_text(int begin, int end, const std::string& text)
{
    display::TextFieldState* s = state();
    // A negative begin or a reversed range is refused outright, while positions past the end are
    // pulled back to it. Callers with a selection that may be unset have to raise it to 0 first,
    // as type_into_focused() does.
    if (!s || begin < 0 || end < begin) return;
    const std::size_t size = s->content.size();
    const std::size_t b = std::min<std::size_t>(std::size_t(begin), size);
    const std::size_t e = std::clamp<std::size_t>(std::size_t(end), b, size);
    // The new text takes the format of what follows it.
    const text::TextFormat format = e < size ? s->content.format_at(e) : s->new_format;
    // The replaced characters free their room: a field of 100 with 10 replaced keeps 90, and the
    // limit is applied to that. The format was copied beforehand because this call changes the
    // content it came from.
    s->content.replace(b, e, capped(text::utf8_to_u32(text), size - (e - b)), format);
    // What gets typed next is then formatted as the text's start.
    if (!s->content.empty()) s->new_format = s->content.format_at(0);
    // When the replacement empties the field, new_format is left as it was, so the formatting
    // survives deleting all the text.
    s->content.set_empty_format(s->new_format);
    touched(*s);
    // Typing reaches the field this way too: a bound variable follows.
    store_variable(*s);
}

namespace {

// The box's extent in the parent's twips: its corners transformed and each
// put on a whole twip, as the runtime computes a field's bounds.
std::pair<double, double> parent_extent(const text::TwipsRect& b, const render::Matrix& m)
{
    // All four corners are needed because rotation can make any of them the outermost. A box of
    // 2000 by 400 turned by 90 degrees spans -400 to 0 across and 0 to 2000 down, which gives 400
    // by 2000.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    bool first = true;
    for (const double x : { b.xmin, b.xmax })
        for (const double y : { b.ymin, b.ymax }) {
            const double px = std::round(m.a * x + m.c * y + m.tx), py = std::round(m.b * x + m.d * y + m.ty);
            // The first corner sets the limits; starting from 0 would stretch the extent of a box
            // that lies away from the parent's origin.
            if (first) {
                xmin = xmax = px, ymin = ymax = py;
                first = false;
            }
            xmin = std::min(xmin, px), xmax = std::max(xmax, px);
            ymin = std::min(ymin, py), ymax = std::max(ymax, py);
        }
    return { xmax - xmin, ymax - ymin };
}

} // namespace

// Measures the layout's bounds rather than s.box, so growth through auto-size counts. The result
// is in the parent's pixels with scale and rotation applied: a box 100 wide reads 200 in a field
// scaled by 2.
double TextFieldBridge::box_width()
{
    ScriptBridge::Found f;
    display::TextFieldState* s = state();
    if (!s || !m_bridge.find(m_serial, f)) return 0;
    const text::TwipsRect b = m_bridge.playback().dictionary().text_field_layout(*s)->bounds;
    return parent_extent(b, f.object->matrix).first / 20.0;
}

double TextFieldBridge::box_height()
{
    ScriptBridge::Found f;
    display::TextFieldState* s = state();
    if (!s || !m_bridge.find(m_serial, f)) return 0;
    const text::TwipsRect b = m_bridge.playback().dictionary().text_field_layout(*s)->bounds;
    return parent_extent(b, f.object->matrix).second / 20.0;
}

// A size scripts give a box: NaN and negative sizes leave it alone; one too
// large for a coordinate makes it empty, as the runtime's overflow does.
std::optional<double> box_size(double px)
{
    // Written as a negation so that NaN, which fails every comparison, is turned away along with
    // negative sizes.
    if (!(px >= 0)) return std::nullopt;
    // 200000000 pixels would be 4e9 twips, past the 32-bit range, and so give 0; infinity ends the
    // same way.
    return px * 20.0 < 2147483647.0 ? px : 0.0;
}

void TextFieldBridge::set_box_width(double px_in)
{
    ScriptBridge::Found f;
    display::TextFieldState* s = state();
    const std::optional<double> size = box_size(px_in);
    if (!s || !size || !m_bridge.find(m_serial, f)) return;
    // The box itself takes the size: the field's scale still applies to it.
    s->box.xmax = s->box.xmin + std::trunc(std::clamp(*size * 20.0, 0.0, 2e9));
    // With auto-size on, this can fit the width to the text again at once.
    touched(*s);
}

void TextFieldBridge::set_box_height(double px_in)
{
    ScriptBridge::Found f;
    display::TextFieldState* s = state();
    const std::optional<double> size = box_size(px_in);
    if (!s || !size || !m_bridge.find(m_serial, f)) return;
    // The top edge stays and the bottom moves. Fractions of a twip are cut: 10.99 pixels are 219.8
    // twips and give 219.
    s->box.ymax = s->box.ymin + std::trunc(std::clamp(*size * 20.0, 0.0, 2e9));
    touched(*s);
}

// Lays the text out in a temporary layout with the format applied over the defaults, so no field's
// state is read or changed. Results are rounded to pixels, whereas TextWidth and TextHeight are
// cut.
avm1::TextExtent TextFieldBridge::measure(
    const avm1::ScriptTextFormat& format, const std::string& text, double width)
{
    text::TextFormat f;
    from_script(format).apply_to(f);
    text::LayoutOptions options;
    // A width that is zero, negative, NaN or infinite means no wrapping; the layout then gets a
    // box so wide that the text is not held in.
    const bool wrap = std::isfinite(width) && width > 0;
    options.bounds = { 0, 0, wrap ? width * 20.0 : 1e9, 1e9 };
    options.word_wrap = wrap;
    options.resolve = m_bridge.playback().dictionary().field_font_resolver(false, nullptr);
    const text::TextLayout l
        = text::layout_text(text::StyledText::plain(text::utf8_to_u32(text), f), options);
    avm1::TextExtent e;
    // Ascent and descent are those of the first line only, which the layout has to provide even
    // for empty text.
    const text::LineMetrics& first = l.lines.front();
    e.ascent = std::round(first.ascent / 20.0);
    e.descent = std::round(first.descent / 20.0);
    e.width = std::round(l.text_width / 20.0);
    e.height = std::round(l.text_height / 20.0);
    // A field for the text is as wide as asked, or as the text needs.
    e.field_width = wrap ? std::round(width) : e.width + 4;
    // Text 30 pixels high needs a field of 34, the same addition as for the width when it does not
    // wrap.
    e.field_height = e.height + 4;
    return e;
}

// "A-Z^Q" allows the capitals except Q: the range first allows Q, then the exclusion overrules it.
// "^a-z" starts out allowing everything and takes out the small letters. Case matters, as
// characters are compared by code.
bool restrict_allows(std::u32string_view restrict, char32_t c)
{
    // Each character or range says "allowed" or, after a '^', "excluded";
    // the last one that covers `c` decides. Text that starts with an
    // exclusion allows everything else.
    bool allowed = !restrict.empty()&& restrict.front() == U'^';
    bool excluding = false;
    for (std::size_t i = 0; i < restrict.size(); ++i) {
        char32_t first = restrict[i];
        // The mark flips the mode for all that follows, not just for the next character, so a
        // second one returns to allowing.
        if (first == U'^') {
            excluding = !excluding;
            continue;
        }
        // After a backslash the next character is taken literally, so "\^" means the mark itself.
        // A backslash at the very end stands for itself.
        if (first == U'\\' && i + 1 < restrict.size()) first = restrict[++i];
        char32_t last = first;
        // A range needs a character after the dash. In "a-" there is none, so "a" and the dash
        // count as two single characters.
        if (i + 2 < restrict.size()&& restrict[i + 1] == U'-') {
            last = restrict[i + 2];
            if (last == U'\\' && i + 3 < restrict.size()) {
                last = restrict[i + 3];
                // An escaped range end takes up one more position, which has to be skipped too or
                // its last character would be read again as an entry of its own.
                ++i;
            }
            i += 2;
        }
        // A reversed range such as "z-a" covers nothing and leaves the result as it was.
        if (c >= first && c <= last) allowed = !excluding;
    }
    return allowed;
}

} // namespace engine::player
