// TextField.StyleSheet: named styles kept as plain objects in this._css and,
// turned into TextFormats by this.transform, in this._styles. Scripts may
// replace transform (or subclass the sheet), so every style goes through a
// dynamic call of it. parseCSS reads the runtime's small CSS dialect: all
// of the text parses or none of it is taken.
#include "engine/avm1/BuiltinsLoad.h"
#include "engine/avm1/Conversions.h"
#include "engine/avm1/TextFieldAccess.h"
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::avm1 {

namespace {

constexpr uint8_t kSheetMethodFlags = kDontEnum | kDontDelete | kReadOnly;

bool css_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct CssRule {
    std::vector<std::string> selectors;
    std::vector<std::pair<std::string, std::string>> properties;
};

// "font-size" names the property fontSize: a dash goes and the character
// after it is upper-cased (so "a--b" reads "a-b").
std::string css_property_name(std::string_view name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '-') {
            out += name[i];
            continue;
        }
        if (++i < name.size()) {
            const char c = name[i];
            out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        }
    }
    return out;
}

// Rules of `css`, or nullopt when any of it is malformed. A selector ends at
// white space, ',' or '{' and may hold anything else; a property name runs
// to its ':' (white space only at its end) and a value to ';' or '}'. The
// end of the text closes an open block between properties, but not inside
// one.
std::optional<std::vector<CssRule>> parse_css(std::string_view css)
{
    std::vector<CssRule> rules;
    std::size_t i = 0;
    const std::size_t n = css.size();
    auto skip_space = [&] {
        while (i < n && css_space(css[i]))
            ++i;
    };
    for (;;) {
        skip_space();
        if (i >= n) return rules;
        CssRule rule;
        for (;;) {
            skip_space();
            const std::size_t start = i;
            while (i < n && !css_space(css[i]) && css[i] != ',' && css[i] != '{')
                ++i;
            if (i == start) return std::nullopt;
            rule.selectors.emplace_back(css.substr(start, i - start));
            skip_space();
            if (i < n && css[i] == ',') {
                ++i;
                continue;
            }
            if (i < n && css[i] == '{') {
                ++i;
                break;
            }
            return std::nullopt;
        }
        for (;;) {
            skip_space();
            if (i >= n) break;
            if (css[i] == '}') {
                ++i;
                break;
            }
            const std::size_t name_start = i;
            while (i < n && css[i] != ':')
                ++i;
            if (i >= n) return std::nullopt;
            std::string_view name = css.substr(name_start, i - name_start);
            std::size_t trimmed = name.size();
            while (trimmed > 0 && css_space(name[trimmed - 1]))
                --trimmed;
            for (std::size_t k = 0; k < trimmed; ++k)
                if (css_space(name[k])) return std::nullopt;
            ++i;
            skip_space();
            const std::size_t value_start = i;
            while (i < n && css[i] != ';' && css[i] != '}')
                ++i;
            if (i >= n) return std::nullopt;
            std::string value(css.substr(value_start, i - value_start));
            if (css[i] == ';') ++i;
            if (!name.empty()) rule.properties.emplace_back(css_property_name(name), std::move(value));
        }
        rules.push_back(std::move(rule));
    }
}

// The sheet's object under `name` (_css or _styles), made when missing.
Value sheet_table(Vm& vm, Value self, std::string_view name)
{
    Value t = vm.get(self, name);
    if (t.is_object()) return t;
    t = Value::object(vm.new_object());
    vm.set(self, name, t);
    return t;
}

// A shallow copy of a style (its enumerable properties); null for anything
// that is not an object.
Value copy_style(Vm& vm, Value style)
{
    Object* from = style.object_or_null();
    if (!from) return Value::null();
    Value out = Value::object(vm.new_object());
    const std::vector<std::string> names = vm.enumerate(from);
    vm.charge(names.size());
    for (const std::string& name : names)
        vm.set(out, name, vm.get(style, name));
    return out;
}

// _styles[name] = this.transform(_css[name]).
void transform_style(Vm& vm, Value self, const std::string& name)
{
    Value css = sheet_table(vm, self, "_css");
    Value style = vm.get(css, name);
    Value made = vm.call_method(self, "transform", { &style, 1 });
    vm.set(sheet_table(vm, self, "_styles"), name, made);
}

Value sheet_ctor(Vm&, Value, CallArgs)
{
    return Value();
}

Value sheet_set_style(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    const std::string name = vm.to_string(a[0]);
    vm.set(sheet_table(vm, self, "_css"), name, copy_style(vm, a[1]));
    transform_style(vm, self, name);
    return Value();
}

Value sheet_get_style(Vm& vm, Value self, CallArgs a)
{
    Value css = vm.get(self, "_css");
    if (!css.is_object()) return Value::null();
    return copy_style(vm, vm.get(css, vm.to_string(a[0])));
}

Value sheet_get_style_names(Vm& vm, Value self, CallArgs)
{
    ArrayObject* names = vm.new_array();
    Value result = Value::object(names);
    if (Object* css = vm.get(self, "_css").object_or_null()) {
        for (const std::string& name : vm.enumerate(css))
            names->items.push_back(vm.str(name));
        names->renumber();
    }
    return result;
}

Value sheet_clear(Vm& vm, Value self, CallArgs)
{
    if (!self.is_object()) return Value();
    vm.set(self, "_css", Value::object(vm.new_object()));
    vm.set(self, "_styles", Value::object(vm.new_object()));
    return Value();
}

Value sheet_parse_css(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value::boolean(false);
    const std::string text = vm.to_string(a[0]);
    vm.charge(text.size() / 64);
    std::optional<std::vector<CssRule>> rules = parse_css(text);
    if (!rules) return Value::boolean(false);
    Value css = sheet_table(vm, self, "_css");
    for (const CssRule& rule : *rules) {
        for (const std::string& selector : rule.selectors) {
            Value style = Value::object(vm.new_object());
            for (const auto& [name, value] : rule.properties)
                vm.set(style, name, vm.str(value));
            vm.set(css, selector, style);
            transform_style(vm, self, selector);
            if (vm.throwing() || vm.aborting()) return Value::boolean(false);
        }
    }
    return Value::boolean(true);
}

// load(url): the file arrives on a later frame through onData.
Value sheet_load(Vm& vm, Value self, CallArgs a)
{
    if (a.size() < 1 || a[0].is_undefined()) return Value::boolean(false);
    return load_into(vm, self, a);
}

// The default onData: the loaded text is parsed (through this.parse, which
// scripts may replace) and onLoad told whether it was good CSS.
Value sheet_on_data(Vm& vm, Value self, CallArgs a)
{
    Value ok = Value::boolean(false);
    if (!a[0].is_undefined()) {
        Value text = a[0];
        ok = Value::boolean(vm.to_boolean(vm.call_method(self, "parse", { &text, 1 })));
    }
    vm.call_method(self, "onLoad", { &ok, 1 });
    return Value();
}

// ---------------------------------------------------------------- transform

// parseInt of the value's text: NaN when it does not start with a number.
double css_int(Vm& vm, Value v)
{
    return parse_int(vm.to_string(v), 10, false);
}

// "#rrggbb" and nothing else (no spaces, no short form).
std::optional<double> css_colour(std::string_view s)
{
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = s[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
        rgb = rgb * 16 + d;
    }
    return double(rgb);
}

// A font-family list: each name loses its leading white space, empty names
// drop out, the generic families map to the device fonts.
std::string css_font_family(std::string_view list)
{
    std::string out;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view name = list.substr(start, comma - start);
        while (!name.empty() && css_space(name.front()))
            name.remove_prefix(1);
        if (!name.empty()) {
            std::string lower(name);
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (lower == "sans-serif")
                name = "_sans";
            else if (lower == "serif")
                name = "_serif";
            else if (lower == "mono" || lower == "monospace")
                name = "_typewriter";
            if (!out.empty()) out += ',';
            out += name;
        }
        start = comma + 1;
    }
    return out;
}

// Text of a value as a field takes it: an object whose toString gives no
// string stands as "[type Object]".
std::string css_text(Vm& vm, Value v)
{
    if (!v.is_object() || v.o->kind() == ObjectKind::Clip) return vm.to_string(v);
    const Value p = vm.to_primitive(v, true);
    return p.is_string() ? p.s->text : std::string("[type Object]");
}

// parseColor(text): the colour of "#rrggbb", else null.
Value sheet_parse_color(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 1) return Value::null();
    const auto c = css_colour(vm.to_string(a[0]));
    return c ? Value::number(*c) : Value::null();
}

// parseCSSFontFamily(list): the font names of a font-family list; values
// that are neither text nor objects come back as they are.
Value sheet_parse_font_family(Vm& vm, Value, CallArgs a)
{
    const Value v = a[0];
    if (!v.is_string() && !v.is_object()) return v;
    return vm.str(css_font_family(css_text(vm, v)));
}

// A whole number from a CSS length ("12px", " 12"): what parseInt reads,
// NaN as 0.
double css_length(Vm& vm, Value v)
{
    const double n = std::trunc(css_int(vm, v));
    return std::isnan(n) ? 0 : n;
}

Value sheet_transform(Vm& vm, Value, CallArgs a)
{
    Value style = a[0];
    if (style.is_nullish()) return Value::null();
    auto prop = [&](std::string_view name) { return vm.get(style, name); };
    auto text_of = [&](std::string_view name) -> std::optional<std::string> {
        Value v = prop(name);
        if (v.is_nullish()) return std::nullopt;
        return vm.to_string(v);
    };

    ScriptTextFormat f;
    std::string display = "block";
    if (Value v = prop("color"); v.is_string())
        if (auto c = css_colour(vm.to_string(v))) f.color = c;
    if (auto d = text_of("display"); d && (*d == "inline" || *d == "none")) display = *d;
    if (Value v = prop("fontFamily"); vm.to_boolean(v)) {
        Value family = sheet_parse_font_family(vm, Value(), { &v, 1 });
        f.font = vm.to_string(family);
    }
    if (Value v = prop("fontSize"); !v.is_nullish()) {
        const double n = css_int(vm, v);
        if (n > 0) f.size = std::trunc(n);
    }
    if (auto s = text_of("fontStyle")) {
        if (*s == "normal") f.italic = false;
        if (*s == "italic") f.italic = true;
    }
    if (auto s = text_of("fontWeight")) {
        if (*s == "normal") f.bold = false;
        if (*s == "bold") f.bold = true;
    }
    {
        Value v = prop("kerning");
        bool kerning = false;
        if (v.is_string() && vm.to_string(v) == "true") {
            kerning = true;
        } else if (!v.is_nullish()) {
            const double n = css_int(vm, v);
            kerning = !std::isnan(n) && n != 0;
        }
        f.kerning = kerning;
    }
    if (Value v = prop("leading"); vm.to_boolean(v)) f.leading = css_length(vm, v);
    if (Value v = prop("letterSpacing"); vm.to_boolean(v)) f.letter_spacing = std::trunc(css_int(vm, v));
    if (Value v = prop("marginLeft"); vm.to_boolean(v)) f.left_margin = std::max(0.0, css_length(vm, v));
    if (Value v = prop("marginRight"); vm.to_boolean(v)) f.right_margin = std::max(0.0, css_length(vm, v));
    if (auto s = text_of("textAlign")) {
        std::string lower = *s;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lower == "left" || lower == "center" || lower == "right" || lower == "justify") f.align = lower;
    }
    if (auto s = text_of("textDecoration")) {
        if (*s == "none") f.underline = false;
        if (*s == "underline") f.underline = true;
    }
    if (Value v = prop("textIndent"); vm.to_boolean(v)) f.indent = css_length(vm, v);
    return make_text_format(vm, f, display);
}

} // namespace

void install_stylesheet_builtins(Vm& vm, Object* textfield_ctor)
{
    Object* proto = vm.new_object();
    vm.make_class(textfield_ctor, "StyleSheet", sheet_ctor, proto);
    const std::pair<const char*, NativeFn> methods[] = {
        { "clear", sheet_clear },
        { "getStyle", sheet_get_style },
        { "getStyleNames", sheet_get_style_names },
        { "load", sheet_load },
        { "parseCSS", sheet_parse_css },
        { "parse", sheet_parse_css },
        { "setStyle", sheet_set_style },
        { "transform", sheet_transform },
        { "onData", sheet_on_data },
        { "parseColor", sheet_parse_color },
        { "parseCSSFontFamily", sheet_parse_font_family },
    };
    for (const auto& [name, fn] : methods)
        vm.define_native(proto, name, fn, kSheetMethodFlags);
}

} // namespace engine::avm1
