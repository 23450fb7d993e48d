// A text field as the TextField built-ins reach it: its properties by name
// and the methods that work on its text. The player implements it over the
// display object and the text engine, so nothing here names a text type.
// Calls happen inside Runtime calls; none calls back into the Runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::avm1 {

// How a property's value comes from a script: what it is converted to
// before the field sees it.
enum class FieldType : uint8_t {
    String,
    Bool,
    Number,
    NullableString, // null or undefined stay null
    AutoSize, // a boolean, or a string
    ReadOnly,
};

// The TextField properties: enum name, script name, conversion.
#define ZV_TEXT_FIELD_PROPERTIES(X)                                                                          \
    X(Text, "text", String)                                                                                  \
    X(HtmlText, "htmlText", String)                                                                          \
    X(Html, "html", Bool)                                                                                    \
    X(Length, "length", ReadOnly)                                                                            \
    X(TextColor, "textColor", Number)                                                                        \
    X(TextWidth, "textWidth", ReadOnly)                                                                      \
    X(TextHeight, "textHeight", ReadOnly)                                                                    \
    X(AutoSize, "autoSize", AutoSize)                                                                        \
    X(Border, "border", Bool)                                                                                \
    X(BorderColor, "borderColor", Number)                                                                    \
    X(Background, "background", Bool)                                                                        \
    X(BackgroundColor, "backgroundColor", Number)                                                            \
    X(Multiline, "multiline", Bool)                                                                          \
    X(WordWrap, "wordWrap", Bool)                                                                            \
    X(Selectable, "selectable", Bool)                                                                        \
    X(Type, "type", String)                                                                                  \
    X(Variable, "variable", NullableString)                                                                  \
    X(MaxChars, "maxChars", Number)                                                                          \
    X(Restrict, "restrict", NullableString)                                                                  \
    X(Password, "password", Bool)                                                                            \
    X(EmbedFonts, "embedFonts", Bool)                                                                        \
    X(CondenseWhite, "condenseWhite", Bool)                                                                  \
    X(AntiAliasType, "antiAliasType", String)                                                                \
    X(GridFitType, "gridFitType", String)                                                                    \
    X(Sharpness, "sharpness", Number)                                                                        \
    X(Thickness, "thickness", Number)                                                                        \
    X(Scroll, "scroll", Number)                                                                              \
    X(MaxScroll, "maxscroll", ReadOnly)                                                                      \
    X(HScroll, "hscroll", Number)                                                                            \
    X(MaxHScroll, "maxhscroll", ReadOnly)                                                                    \
    X(BottomScroll, "bottomScroll", ReadOnly)                                                                \
    X(MouseWheelEnabled, "mouseWheelEnabled", Bool)

enum class FieldProperty : uint8_t {
#define ZV_FIELD_ENUM(id, name, type) id,
    ZV_TEXT_FIELD_PROPERTIES(ZV_FIELD_ENUM)
#undef ZV_FIELD_ENUM
        Count
};

struct FieldValue {
    enum class Kind : uint8_t { Undefined, Null, Bool, Number, String };
    Kind kind = Kind::Undefined;
    bool boolean = false;
    double number = 0;
    std::string text; // UTF-8

    static FieldValue null() { return { Kind::Null, false, 0, {} }; }
    static FieldValue of(bool b) { return { Kind::Bool, b, 0, {} }; }
    static FieldValue of(double n) { return { Kind::Number, false, n, {} }; }
    static FieldValue of(std::string s) { return { Kind::String, false, 0, std::move(s) }; }
};

// A TextFormat's values: an absent one is null to scripts (unset, or mixed
// over the range asked for). Lengths and sizes in pixels, colour 0xRRGGBB,
// align "left", "center", "right" or "justify".
struct ScriptTextFormat {
    std::optional<std::string> font, url, target, align;
    std::optional<double> size, color, left_margin, right_margin, indent, leading, block_indent,
        letter_spacing;
    std::optional<bool> bold, italic, underline, bullet, kerning;
    std::optional<std::vector<double>> tab_stops;
};

// What TextFormat.getTextExtent reports, in pixels.
struct TextExtent {
    double ascent = 0, descent = 0, width = 0, height = 0, field_width = 0, field_height = 0;
};

class TextFieldAccess {
public:
    virtual ~TextFieldAccess() = default;
    virtual FieldValue get(FieldProperty p) = 0;
    virtual void set(FieldProperty p, const FieldValue& v) = 0;

    // Character ranges count code points; the field clamps them. begin < 0:
    // the whole text; end < 0: the one character at begin.
    virtual ScriptTextFormat text_format(int begin, int end) = 0;
    virtual void set_text_format(int begin, int end, const ScriptTextFormat& format) = 0;
    virtual ScriptTextFormat new_text_format() = 0;
    virtual void set_new_text_format(const ScriptTextFormat& format) = 0;
    // replaceSel: the selection (the end of the text when nothing is
    // selected) becomes `text`. replaceText: [begin, end) does.
    virtual void replace_selection(const std::string& text) = 0;
    virtual void replace_text(int begin, int end, const std::string& text) = 0;
    // The field's box (not its text) in pixels, as _width and _height set it.
    virtual double box_width() = 0;
    virtual double box_height() = 0;
    virtual void set_box_width(double px) = 0;
    virtual void set_box_height(double px) = 0;

    // How text in a format measures (TextFormat.getTextExtent); width > 0
    // wraps it at that width.
    virtual TextExtent measure(const ScriptTextFormat& format, const std::string& text, double width) = 0;
};

} // namespace engine::avm1
