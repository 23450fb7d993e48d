// Font and text records: DefineFont 1-3, DefineFontInfo 1-2,
// DefineFontAlignZones, CSMTextSettings, DefineText 1-2, DefineEditText.
#pragma once

#include "engine/format/Basic.h"
#include "engine/format/Shapes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::format {

// DefineFont (version 1): glyph outlines only; DefineFontInfo adds the rest.
// Glyph shapes use fill style 1 as the glyph fill and no line styles.
struct DefineFont {
    uint16_t id = 0;
    std::vector<Shape> glyphs;
    bool operator==(const DefineFont&) const = default;
};

struct KerningRecord {
    uint16_t code1 = 0, code2 = 0;
    int16_t adjustment = 0;
    bool operator==(const KerningRecord&) const = default;
};

struct FontLayout {
    int16_t ascent = 0, descent = 0, leading = 0; // ascent/descent are UI16 in the file
    std::vector<int16_t> advances; // one per glyph
    std::vector<Rect> bounds; // one per glyph
    std::vector<KerningRecord> kerning;
    bool operator==(const FontLayout&) const = default;
};

// DefineFont2 and DefineFont3 (version 3: coordinates on a 20x finer grid).
struct DefineFont2 {
    uint8_t version = 2; // 2 or 3
    uint16_t id = 0;
    bool shift_jis = false;
    bool small_text = false;
    bool ansi = false;
    bool wide_offsets = false; // the writer sets it anyway when the glyphs need it
    bool wide_codes = false; // always set in version 3
    bool italic = false;
    bool bold = false;
    uint8_t language = 0;
    std::string name;
    std::vector<Shape> glyphs;
    std::vector<uint16_t> codes; // one per glyph
    std::optional<FontLayout> layout;
    bool operator==(const DefineFont2&) const = default;
};

// DefineFontInfo and DefineFontInfo2 (which adds the language code).
struct DefineFontInfo {
    uint8_t version = 1;
    uint16_t font_id = 0;
    std::string name;
    bool small_text = false;
    bool shift_jis = false;
    bool ansi = false;
    bool italic = false;
    bool bold = false;
    bool wide_codes = false;
    uint8_t language = 0; // version 2
    std::vector<uint16_t> codes;
    bool operator==(const DefineFontInfo&) const = default;
};

struct AlignZoneData {
    uint16_t position = 0, size = 0; // FLOAT16 raw bits
    bool operator==(const AlignZoneData&) const = default;
};
struct AlignZone {
    std::vector<AlignZoneData> data; // normally two: x then y
    bool mask_x = false, mask_y = false;
    bool operator==(const AlignZone&) const = default;
};
// DefineFontAlignZones: one zone per glyph of the DefineFont3 it names.
struct DefineFontAlignZones {
    uint16_t font_id = 0;
    uint8_t csm_table_hint = 0; // 0 thin, 1 medium, 2 thick
    std::vector<AlignZone> zones;
    bool operator==(const DefineFontAlignZones&) const = default;
};

struct CsmTextSettings {
    uint16_t text_id = 0;
    uint8_t use_flash_type = 0; // 0 normal renderer, 1 advanced
    uint8_t grid_fit = 0; // 0 none, 1 pixel, 2 subpixel
    float thickness = 0;
    float sharpness = 0;
    bool operator==(const CsmTextSettings&) const = default;
};

struct GlyphEntry {
    uint32_t index = 0;
    int32_t advance = 0;
    bool operator==(const GlyphEntry&) const = default;
};

// TEXTRECORD: each field is the style change it makes; absent = unchanged.
struct TextRecord {
    std::optional<uint16_t> font_id;
    uint16_t text_height = 0; // with font_id
    std::optional<Rgba> color;
    std::optional<int16_t> x_offset, y_offset;
    std::vector<GlyphEntry> glyphs;
    bool operator==(const TextRecord&) const = default;
};

// DefineText and DefineText2 (RGBA colours).
struct DefineText {
    uint8_t version = 1;
    uint16_t id = 0;
    Rect bounds;
    Matrix matrix;
    std::vector<TextRecord> records;
    bool operator==(const DefineText&) const = default;
};

enum class TextAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

struct EditTextLayout {
    TextAlign align = TextAlign::Left;
    uint16_t left_margin = 0, right_margin = 0, indent = 0;
    int16_t leading = 0;
    bool operator==(const EditTextLayout&) const = default;
};

struct DefineEditText {
    uint16_t id = 0;
    Rect bounds;
    bool word_wrap = false;
    bool multiline = false;
    bool password = false;
    bool read_only = false;
    bool auto_size = false;
    bool no_select = false;
    bool border = false;
    bool was_static = false;
    bool html = false;
    bool use_outlines = false;
    std::optional<uint16_t> font_id;
    std::optional<std::string> font_class; // SWF 9 and later
    uint16_t font_height = 0; // with font_id or font_class
    std::optional<Rgba> color;
    std::optional<uint16_t> max_length;
    std::optional<EditTextLayout> layout;
    std::string variable_name;
    std::optional<std::string> initial_text;
    bool operator==(const DefineEditText&) const = default;
};

} // namespace engine::format
