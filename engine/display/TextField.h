// A text field as an instance on the display list: its content, its
// properties and how it is scrolled, once a script reads or changes it (a
// field nobody touches draws from its DefineEditText alone, cached per
// character). The layout and the drawing are rebuilt lazily after a change.
#pragma once

#include "engine/display/Character.h"
#include "engine/text/Layout.h"
#include "engine/text/TextFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace engine::display {

struct TextFieldState {
    text::StyledText content;
    text::TextFormat new_format; // what text set by a script gets (setNewTextFormat)
    text::TwipsRect box; // the field's rectangle as defined or as scripts size it
    bool html = false;
    bool multiline = false;
    bool word_wrap = false;
    bool selectable = true;
    bool input = false; // "input" rather than "dynamic"
    bool password = false;
    bool border = false;
    bool background = false;
    bool embed_fonts = false;
    bool condense_white = false;
    std::uint8_t swf_version = 8; // the movie's, whose HTML rules the field follows
    bool mouse_wheel_enabled = true;
    text::AutoSize auto_size = text::AutoSize::None;
    std::uint32_t border_color = 0x000000;
    std::uint32_t background_color = 0xFFFFFF;
    std::uint8_t alpha = 255; // the text's alpha from DefineEditText
    int max_chars = 0; // 0: no limit
    std::optional<std::string> restrict_chars;
    std::string variable; // the bound timeline variable ("" for none)
    std::string anti_alias_type = "normal";
    std::string grid_fit_type = "pixel";
    double sharpness = 0, thickness = 0;
    std::size_t scroll = 1; // first visible line, 1-based as scripts count
    double hscroll = 0; // pixels
    const FontCharacter* field_font = nullptr; // DefineEditText's font

    // The variable's value as last shown, so a change of it is seen.
    std::optional<std::string> bound_value;

    // Fields made by createTextField own their character.
    std::unique_ptr<format::DefineEditText> own_record;
    std::unique_ptr<EditTextCharacter> own_character;

    // Built from the state on demand; changed() drops them.
    mutable std::shared_ptr<const text::TextLayout> layout;
    mutable std::shared_ptr<const EditTextDrawing> drawing;
    // Counts the drawings built, so a new one is told from an old one that
    // happened to live at the same address.
    mutable std::uint64_t drawing_generation = 0;
    void changed()
    {
        layout.reset();
        drawing.reset();
    }
};

} // namespace engine::display

namespace engine::display {

class Dictionary;
struct ClipState;

struct TextLink {
    std::string url, target;
};

// The link of the topmost text field under (x, y), in the clip's twips;
// nothing when no link is there. Fields nobody scripted get their state
// here, so their layout is built once.
std::optional<TextLink> text_link_at(const Dictionary& dictionary, ClipState& clip, double x, double y);

// The characters of the static texts (DefineText) placed directly on a
// timeline, in depth order, each as its font's code for the glyph (a glyph
// without a code gives nothing), UTF-8: what a TextSnapshot of the clip holds.
std::string static_text_of(const Dictionary& dictionary, const ClipState& clip);

} // namespace engine::display
