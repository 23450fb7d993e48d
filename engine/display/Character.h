// The characters of a movie's dictionary, each holding the record it was
// defined by and, built on first use, the render geometry it draws with.
#pragma once

#include "engine/display/Geometry.h"
#include "engine/display/Timeline.h"
#include "engine/format/Tag.h"
#include "engine/text/TextGeometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace engine::display {

class Dictionary;

enum class CharacterKind : std::uint8_t { Shape, Morph, Bitmap, Font, Text, Sprite, Button, EditText, Video, Other };

// Records are owned by the movie's parsed tag list, which outlives every
// character (the MovieDefinition holds both).
struct Character {
    CharacterKind kind = CharacterKind::Other;
    std::uint16_t id = 0;
    std::shared_ptr<const format::DefineScalingGrid> scaling_grid; // sprites and buttons
    virtual ~Character() = default;
};

struct ShapeCharacter : Character {
    const format::DefineShape* record = nullptr;
    mutable std::shared_ptr<const Geometry> cache; // built on first use
};

struct MorphCharacter : Character {
    const format::DefineMorphShape* record = nullptr;
    mutable std::map<std::uint16_t, std::shared_ptr<const Geometry>> cache; // by ratio
};

struct BitmapCharacter : Character {
    const format::Tag* tag = nullptr; // DefineBits, DefineBitsJPEG2/3, DefineBitsLossless/2
    mutable std::shared_ptr<const render::Bitmap> cache;
    mutable bool failed = false; // decoding failed once: draw nothing, don't retry
};

struct FontCharacter : Character {
    std::vector<const format::Shape*> glyphs;
    double em_units = 1024; // 20480 for DefineFont3
    const format::DefineFont2* font2 = nullptr; // DefineFont2/3: names, codes, layout
    const format::DefineFontInfo* info = nullptr; // DefineFont: names and codes
    mutable std::shared_ptr<const text::Font> text_font; // for text fields, built on first use
};

struct TextCharacter : Character {
    const format::DefineText* record = nullptr;
    mutable std::shared_ptr<const Geometry> cache; // built on first use
};

struct SpriteCharacter : Character {
    Timeline timeline;
};

struct ButtonCharacter : Character {
    std::vector<const format::ButtonRecord*> records;
    std::optional<format::CxForm> cxform; // DefineButtonCxform (version 1 buttons)
};

// A text field as its DefineEditText shows it before any script touches it:
// the box (background and border when it has one) and the laid-out glyphs.
struct EditTextDrawing {
    std::vector<text::TextDrawItem> glyphs; // field twips
    render::Shape box; // the background; empty when the field has no border
    render::Shape frame; // the border's pixels
    render::Shape bounds_proxy; // the field's rectangle
    format::Rect bounds;
};

struct EditTextCharacter : Character {
    const format::DefineEditText* record = nullptr;
    mutable std::shared_ptr<const EditTextDrawing> cache;
};

// DefineVideoStream and the data of its VideoFrame tags, wherever in the
// movie they are (the main timeline or a sprite's), by stream frame number.
// A placed video shows the frame its ratio names.
struct VideoCharacter : Character {
    const format::DefineVideoStream* record = nullptr;
    std::map<std::uint16_t, const format::VideoFrame*> frames; // the first tag of a number wins
};

} // namespace engine::display
