// Fonts and text: DefineFont 1-3, DefineFontInfo 1-2, DefineFontAlignZones,
// CSMTextSettings, DefineText 1-2, DefineEditText.
#include "engine/format/ParseTags.h"
#include "engine/format/Primitives.h"

namespace engine::format::detail {

namespace {

// Reads the glyph in [begin, end) of the tag body with its own reader, so a
// bad glyph cannot run into its neighbour.
Shape read_glyph_at(TagInput& in, std::size_t begin, std::size_t end)
{
    // data() spans the whole tag body wherever in.r stands, so begin and end count from the body's
    // first byte, and in.r itself does not move.
    auto data = in.r.data();
    // Testing begin > end first keeps end - begin from wrapping around. Equal offsets pass and
    // give the glyph reader an empty slice.
    if (begin > end || end > data.size()) {
        in.bad("a glyph offset points outside the tag");
        return {};
    }
    // Adding begin to the base offset keeps positions reported by the sub-reader relative to the
    // movie rather than to the glyph.
    TagInput sub { Reader(data.subspan(begin, end - begin), in.r.base_offset() + begin), in.version,
        in.code };
    sub.budget = in.budget;
    Shape s = read_glyph_shape(sub);
    // Some writers drop the end record of a glyph that fills its slot; the
    // edges read so far are the glyph. A contradiction is still an error.
    if (sub.problem) in.bad(sub.problem, sub.problem_kind);
    return s;
}

// The length byte alone decides how far the reader moves, so zeros inside or after the name do not
// shift the fields behind it.
std::string read_font_name(TagInput& in)
{
    uint8_t n = in.r.u8();
    return in.r.string_of(n, in.version);
}

} // namespace

// No glyph count is stored. The glyphs follow the table of 16-bit offsets directly, so the first
// offset is also the table's size: 6 means 3 entries, of which two are still to be read.
DefineFont parse_define_font(TagInput& in)
{
    DefineFont f;
    f.id = in.r.u16();
    std::size_t table = in.r.position();
    // A body that holds just the id is a font without glyphs; reading an offset here would turn it
    // into an error.
    if (in.r.at_end()) return f;
    uint16_t first = in.r.u16();
    std::size_t count = first / 2;
    std::vector<std::size_t> offsets { first };
    for (std::size_t i = 1; i < count && in.ok(); ++i)
        offsets.push_back(in.r.u16());
    std::size_t size = in.r.data().size();
    // Offsets count from the start of the table. Each glyph ends where the next begins, and the
    // last one runs to the end of the tag.
    for (std::size_t i = 0; i < count && in.ok(); ++i) {
        std::size_t begin = table + offsets[i];
        std::size_t end = i + 1 < count ? table + offsets[i + 1] : size;
        f.glyphs.push_back(read_glyph_at(in, begin, end));
    }
    return f;
}

// Glyphs are read through their offsets with separate readers, so afterwards r still stands behind
// the offset table and has to be moved to the character codes. Codes, advances and bounds then
// follow in glyph order, one per glyph.
DefineFont2 parse_define_font2(TagInput& in, int version)
{
    Reader& r = in.r;
    DefineFont2 f;
    f.version = uint8_t(version);
    f.id = r.u16();
    bool has_layout = r.flag();
    f.shift_jis = r.flag();
    f.small_text = r.flag();
    f.ansi = r.flag();
    f.wide_offsets = r.flag();
    f.wide_codes = r.flag();
    f.italic = r.flag();
    f.bold = r.flag();
    f.language = r.u8();
    f.name = read_font_name(in);
    uint16_t count = r.u16();
    std::size_t table = r.position();
    std::vector<std::size_t> offsets;
    for (uint16_t i = 0; i < count && r.ok(); ++i)
        offsets.push_back(f.wide_offsets ? r.u32() : r.u16());
    // A font without glyphs may omit the code table offset; it is there when
    // the bytes left hold more than the layout.
    std::size_t offset_size = f.wide_offsets ? 4 : 2;
    std::size_t code_table = r.position();
    // With no glyphs, 2-byte offsets and a layout, the layout takes 8 bytes (three metrics and a
    // kerning count). Ten bytes left mean an offset comes first; 8 mean r is already at the
    // layout. The value read is then not used, but reading it moves r past it.
    if (count > 0 || r.remaining() >= offset_size + (has_layout ? 8 : 0))
        code_table = table + (f.wide_offsets ? r.u32() : r.u16());
    // After a failed read, offsets may hold fewer than count entries, and the loop below would
    // index past its end.
    if (!r.ok()) return f;
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        std::size_t begin = table + offsets[i];
        std::size_t end = i + 1 < count ? table + offsets[i + 1] : code_table;
        f.glyphs.push_back(read_glyph_at(in, begin, end));
    }
    if (!in.ok()) return f;
    if (count > 0) {
        if (code_table > r.data().size()) {
            in.bad("the code table offset points outside the tag");
            return f;
        }
        // Reader has no seek, so a fresh one over the same bytes skips to the table. r refers to
        // in.r, so this replaces the tag's own reader, and the base offset must be passed on.
        r = Reader(r.data(), r.base_offset());
        r.skip(code_table);
    }
    for (uint16_t i = 0; i < count && r.ok(); ++i)
        f.codes.push_back(f.wide_codes ? r.u16() : r.u8());
    if (has_layout) {
        FontLayout layout;
        layout.ascent = int16_t(r.u16());
        layout.descent = int16_t(r.u16());
        layout.leading = r.s16();
        for (uint16_t i = 0; i < count && r.ok(); ++i)
            layout.advances.push_back(r.s16());
        for (uint16_t i = 0; i < count && r.ok(); ++i)
            layout.bounds.push_back(read_rect(r));
        uint16_t kerning = r.u16();
        // Kerning codes have the same width as the code table, so a record takes 6 bytes with wide
        // codes and 4 without.
        for (uint16_t i = 0; i < kerning && r.ok(); ++i) {
            KerningRecord k;
            k.code1 = f.wide_codes ? r.u16() : r.u8();
            k.code2 = f.wide_codes ? r.u16() : r.u8();
            k.adjustment = r.s16();
            layout.kerning.push_back(k);
        }
        f.layout = std::move(layout);
    }
    return f;
}

DefineFontInfo parse_define_font_info(TagInput& in, int version)
{
    Reader& r = in.r;
    DefineFontInfo f;
    f.version = uint8_t(version);
    f.font_id = r.u16();
    f.name = read_font_name(in);
    // Two unused bits and the six flags fill one byte; dropping this read would shift every flag.
    r.ub(2);
    f.small_text = r.flag();
    f.shift_jis = r.flag();
    f.ansi = r.flag();
    f.italic = r.flag();
    f.bold = r.flag();
    f.wide_codes = r.flag();
    if (version >= 2) f.language = r.u8();
    // The codes have no count and run to the end of the tag. With wide codes, 7 bytes left give 3
    // codes, and the odd byte stays unread instead of raising an error.
    while (r.ok() && r.remaining() >= (f.wide_codes ? 2u : 1u))
        f.codes.push_back(f.wide_codes ? r.u16() : r.u8());
    return f;
}

DefineFontAlignZones parse_font_align_zones(TagInput& in)
{
    Reader& r = in.r;
    DefineFontAlignZones z;
    z.font_id = r.u16();
    z.csm_table_hint = uint8_t(r.ub(2));
    r.ub(6);
    // Zones also run to the end of the tag, each with its own entry count and a closing mask byte
    // whose two lowest bits are used.
    while (r.ok() && !r.at_end()) {
        AlignZone zone;
        uint8_t n = r.u8();
        for (uint8_t i = 0; i < n && r.ok(); ++i) {
            AlignZoneData d;
            d.position = r.f16_bits();
            d.size = r.f16_bits();
            zone.data.push_back(d);
        }
        r.ub(6);
        zone.mask_y = r.flag();
        zone.mask_x = r.flag();
        z.zones.push_back(std::move(zone));
    }
    return z;
}

CsmTextSettings parse_csm_text_settings(TagInput& in)
{
    Reader& r = in.r;
    CsmTextSettings s;
    s.text_id = r.u16();
    s.use_flash_type = uint8_t(r.ub(2));
    s.grid_fit = uint8_t(r.ub(3));
    r.ub(3);
    s.thickness = r.f32();
    s.sharpness = r.f32();
    return s; // a trailing reserved byte is optional in practice
}

DefineText parse_define_text(TagInput& in, int version)
{
    Reader& r = in.r;
    DefineText t;
    t.version = uint8_t(version);
    t.id = r.u16();
    t.bounds = read_rect(r);
    t.matrix = read_matrix(r);
    unsigned glyph_bits = r.u8();
    unsigned advance_bits = r.u8();
    if (glyph_bits > 32 || advance_bits > 32) {
        in.bad("glyph or advance bit count over 32");
        return t;
    }
    // A zero flag byte ends the list. A body that stops early ends it too, since u8() then returns
    // 0, but the reader's error flag stays set.
    while (r.ok()) {
        uint8_t flags = r.u8();
        if (flags == 0) break; // EndOfRecordsFlag
        // Bit 7 is the record type (always 1); some writers leave it clear, so it is not checked.
        TextRecord rec;
        // The tests follow the order of the fields in the data, not of the bits. Bit 0x08 is
        // tested twice because the text height comes after the offsets: flags 0x8D mean font id,
        // colour, x offset, height.
        if (flags & 0x08) rec.font_id = r.u16();
        if (flags & 0x04) rec.color = version >= 2 ? read_rgba(r) : read_rgb(r);
        if (flags & 0x01) rec.x_offset = r.s16();
        if (flags & 0x02) rec.y_offset = r.s16();
        if (flags & 0x08) rec.text_height = r.u16();
        uint8_t count = r.u8();
        for (uint8_t i = 0; i < count && r.ok(); ++i) {
            GlyphEntry g;
            g.index = r.ub(glyph_bits);
            g.advance = r.sb(advance_bits);
            rec.glyphs.push_back(g);
        }
        // Entries are packed without gaps: three of 5 + 9 bits take 42 bits, so 6 padding bits are
        // dropped before the next record.
        r.align();
        t.records.push_back(std::move(rec));
    }
    return t;
}

DefineEditText parse_define_edit_text(TagInput& in)
{
    Reader& r = in.r;
    DefineEditText e;
    e.id = r.u16();
    e.bounds = read_rect(r);
    // Sixteen flags come first and the optional fields later in a fixed order, so the has_ bits
    // are kept in locals until their field is due.
    bool has_text = r.flag();
    e.word_wrap = r.flag();
    e.multiline = r.flag();
    e.password = r.flag();
    e.read_only = r.flag();
    bool has_color = r.flag();
    bool has_max_length = r.flag();
    bool has_font = r.flag();
    bool has_font_class = r.flag();
    e.auto_size = r.flag();
    bool has_layout = r.flag();
    e.no_select = r.flag();
    e.border = r.flag();
    e.was_static = r.flag();
    e.html = r.flag();
    e.use_outlines = r.flag();
    if (has_font) e.font_id = r.u16();
    if (has_font_class) e.font_class = r.string(in.version);
    // One height serves either kind of font reference and is stored once even if both are present.
    if (has_font || has_font_class) e.font_height = r.u16();
    if (has_color) e.color = read_rgba(r);
    if (has_max_length) e.max_length = r.u16();
    if (has_layout) {
        EditTextLayout l;
        l.align = TextAlign(r.u8());
        l.left_margin = r.u16();
        l.right_margin = r.u16();
        l.indent = r.u16();
        l.leading = r.s16();
        e.layout = l;
    }
    // The variable name has no flag: an empty one still takes its terminator byte, and the initial
    // text can only be found after it.
    e.variable_name = r.string(in.version);
    if (has_text) e.initial_text = r.string(in.version);
    return e;
}

} // namespace engine::format::detail
