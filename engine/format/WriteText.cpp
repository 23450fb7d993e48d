// Writing fonts and text.
#include "engine/format/Primitives.h"
#include "engine/format/Strings.h"
#include "engine/format/WriteRecords.h"

#include <algorithm>

namespace engine::format::detail {

namespace {

// Writes fonts and text, where tables of offsets, codes and bit widths stand ahead of the data
// they describe. Glyph outlines are therefore rendered to separate buffers first, and their sizes
// give the offsets. Text records are scanned once for the largest index and advance before any are
// written. Code tables are widened to 16 bits when a code needs it, whatever the record asks for.
// Per-glyph tables follow the number of glyphs, with missing entries filled in.
void write_font_name(TagOutput& out, const std::string& name)
{
    std::string enc = encode_swf_string(name, out.version);
    // The length is one byte and counts encoded bytes, not characters, so the cut comes after
    // encoding.
    if (enc.size() > 255) enc.resize(255);
    out.w.u8(uint8_t(enc.size()));
    out.w.bytes(enc);
}

} // namespace

void write_record(TagOutput& out, const DefineFont& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    std::vector<Bytes> glyphs;
    for (const auto& g : r.glyphs) {
        TagOutput one { ByteWriter {}, out.version };
        write_glyph_shape(one, g);
        glyphs.push_back(one.w.take());
    }
    // Offsets are counted from the start of the table, so the first equals the table's size. With
    // 3 glyphs of 10, 12 and 8 bytes they are 6, 16 and 28. No count is written, but half the
    // first offset gives it.
    std::size_t offset = glyphs.size() * 2;
    for (const auto& g : glyphs) {
        w.u16(uint16_t(offset));
        offset += g.size();
    }
    for (const auto& g : glyphs)
        w.bytes(g);
}

void write_record(TagOutput& out, const DefineFont2& r)
{
    ByteWriter& w = out.w;
    std::vector<Bytes> glyphs;
    std::size_t total = 0;
    for (const auto& g : r.glyphs) {
        TagOutput one { ByteWriter {}, out.version };
        write_glyph_shape(one, g);
        glyphs.push_back(one.w.take());
        total += glyphs.back().size();
    }
    // Tests whether the final offset would fit in 16 bits with a narrow table, including the extra
    // entry for the code table. 100 glyphs of 700 bytes in all give 202 + 700 = 902, which fits.
    // The record can ask for wide offsets but cannot prevent them.
    bool wide_offsets = r.wide_offsets || (glyphs.size() + 1) * 2 + total > 0xFFFF;
    // One code above 0xFF makes the whole table 16-bit, since a single flag covers all entries.
    bool wide_codes
        = r.wide_codes || std::any_of(r.codes.begin(), r.codes.end(), [](uint16_t c) { return c > 0xFF; });
    w.u16(r.id);
    w.flag(r.layout.has_value());
    w.flag(r.shift_jis);
    w.flag(r.small_text);
    w.flag(r.ansi);
    w.flag(wide_offsets);
    w.flag(wide_codes);
    w.flag(r.italic);
    w.flag(r.bold);
    w.u8(r.language);
    write_font_name(out, r.name);
    w.u16(uint16_t(glyphs.size()));
    std::size_t osize = wide_offsets ? 4 : 2;
    // The table has one entry more than there are glyphs, and offsets are counted from its start.
    // The first glyph thus begins right behind the table.
    std::size_t offset = (glyphs.size() + 1) * osize;
    auto put = [&](std::size_t v) {
        if (wide_offsets)
            w.u32(uint32_t(v));
        else
            w.u16(uint16_t(v));
    };
    for (const auto& g : glyphs) {
        put(offset);
        offset += g.size();
    }
    // After the loop the offset has moved past the last glyph, which is where the codes begin.
    put(offset); // CodeTableOffset
    for (const auto& g : glyphs)
        w.bytes(g);
    // Runs over glyphs, not codes: a glyph without a code gets 0, and codes beyond the last glyph
    // are dropped. The same holds for advances and bounds in the layout.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        uint16_t code = i < r.codes.size() ? r.codes[i] : 0;
        if (wide_codes)
            w.u16(code);
        else
            w.u8(uint8_t(code));
    }
    if (r.layout) {
        const FontLayout& l = *r.layout;
        w.u16(uint16_t(l.ascent));
        w.u16(uint16_t(l.descent));
        w.s16(l.leading);
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            w.s16(i < l.advances.size() ? l.advances[i] : 0);
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            write_rect(w, i < l.bounds.size() ? l.bounds[i] : Rect {});
        w.u16(uint16_t(l.kerning.size()));
        for (const auto& k : l.kerning) {
            // Kerning pairs use the width chosen for the code table, as they have no flag of their
            // own.
            if (wide_codes) {
                w.u16(k.code1);
                w.u16(k.code2);
            } else {
                w.u8(uint8_t(k.code1));
                w.u8(uint8_t(k.code2));
            }
            w.s16(k.adjustment);
        }
    }
}

void write_record(TagOutput& out, const DefineFontInfo& r)
{
    ByteWriter& w = out.w;
    // Must be settled before the flag byte, as it overrides a narrow setting when a code exceeds
    // 0xFF.
    bool wide
        = r.wide_codes || std::any_of(r.codes.begin(), r.codes.end(), [](uint16_t c) { return c > 0xFF; });
    w.u16(r.font_id);
    write_font_name(out, r.name);
    w.ub(2, 0);
    w.flag(r.small_text);
    w.flag(r.shift_jis);
    w.flag(r.ansi);
    w.flag(r.italic);
    w.flag(r.bold);
    w.flag(wide);
    // The language byte is present from version 2 on only.
    if (r.version >= 2) w.u8(r.language);
    // The codes run to the end of the tag without a count, so nothing may follow them.
    for (uint16_t c : r.codes) {
        if (wide)
            w.u16(c);
        else
            w.u8(uint8_t(c));
    }
}

void write_record(TagOutput& out, const DefineFontAlignZones& r)
{
    ByteWriter& w = out.w;
    w.u16(r.font_id);
    w.ub(2, r.csm_table_hint);
    w.ub(6, 0);
    for (const auto& z : r.zones) {
        // The loop below stops at the same 255 entries as this count byte.
        w.u8(uint8_t(std::min<std::size_t>(z.data.size(), 255)));
        for (std::size_t i = 0; i < z.data.size() && i < 255; ++i) {
            w.u16(z.data[i].position);
            w.u16(z.data[i].size);
        }
        // The two axis masks come after the zone data and are padded to a byte, so the next zone
        // starts aligned.
        w.ub(6, 0);
        w.flag(z.mask_y);
        w.flag(z.mask_x);
    }
    w.flush_bits();
}

void write_record(TagOutput& out, const CsmTextSettings& r)
{
    ByteWriter& w = out.w;
    w.u16(r.text_id);
    w.ub(2, r.use_flash_type);
    w.ub(3, r.grid_fit);
    // Fills the byte begun by the two fields above: 2 + 3 + 3 bits.
    w.ub(3, 0);
    w.f32(r.thickness);
    w.f32(r.sharpness);
    w.u8(0);
}

void write_record(TagOutput& out, const DefineText& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    write_rect(w, r.bounds);
    write_matrix(w, r.matrix);
    uint32_t max_index = 0;
    unsigned advance_bits = 0;
    // One pair of widths serves all records, so every glyph is visited first. Indexes are unsigned
    // and advances signed, since an advance may be negative, and each is measured accordingly.
    for (const auto& rec : r.records)
        for (const auto& g : rec.glyphs) {
            max_index = std::max(max_index, g.index);
            advance_bits = std::max(advance_bits, ByteWriter::sb_bits(g.advance));
        }
    unsigned glyph_bits = ByteWriter::ub_bits(max_index);
    w.u8(uint8_t(glyph_bits));
    w.u8(uint8_t(advance_bits));
    for (const auto& rec : r.records) {
        // The top bit is set in every record, so even one that changes no style differs from the
        // zero byte that ends the list.
        uint8_t flags = 0x80;
        if (rec.font_id) flags |= 0x08;
        if (rec.color) flags |= 0x04;
        if (rec.y_offset) flags |= 0x02;
        if (rec.x_offset) flags |= 0x01;
        w.u8(flags);
        if (rec.font_id) w.u16(*rec.font_id);
        if (rec.color) {
            if (r.version >= 2)
                write_rgba(w, *rec.color);
            else
                write_rgb(w, *rec.color);
        }
        // The x offset comes first although its flag bit is the lower one, and the text height
        // goes last, present only along with a font id.
        if (rec.x_offset) w.s16(*rec.x_offset);
        if (rec.y_offset) w.s16(*rec.y_offset);
        if (rec.font_id) w.u16(rec.text_height);
        // The count is one byte, so glyphs after the 255th in a record are dropped.
        std::size_t n = std::min<std::size_t>(rec.glyphs.size(), 255);
        w.u8(uint8_t(n));
        for (std::size_t i = 0; i < n; ++i) {
            w.ub(glyph_bits, rec.glyphs[i].index);
            w.sb(advance_bits, rec.glyphs[i].advance);
        }
        // Each record starts on a byte boundary, whatever the bit widths add up to.
        w.flush_bits();
    }
    w.u8(0);
}

void write_record(TagOutput& out, const DefineEditText& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    write_rect(w, r.bounds);
    // These sixteen flags fill two bytes and announce the optional fields below. The fields come
    // in another order: initial text has the first flag but is written last.
    w.flag(r.initial_text.has_value());
    w.flag(r.word_wrap);
    w.flag(r.multiline);
    w.flag(r.password);
    w.flag(r.read_only);
    w.flag(r.color.has_value());
    w.flag(r.max_length.has_value());
    w.flag(r.font_id.has_value());
    w.flag(r.font_class.has_value());
    w.flag(r.auto_size);
    w.flag(r.layout.has_value());
    w.flag(r.no_select);
    w.flag(r.border);
    w.flag(r.was_static);
    w.flag(r.html);
    w.flag(r.use_outlines);
    if (r.font_id) w.u16(*r.font_id);
    if (r.font_class) w.string(*r.font_class, out.version);
    // The height belongs to either way of naming a font and is left out when neither is set.
    if (r.font_id || r.font_class) w.u16(r.font_height);
    if (r.color) write_rgba(w, *r.color);
    if (r.max_length) w.u16(*r.max_length);
    if (r.layout) {
        w.u8(uint8_t(r.layout->align));
        w.u16(r.layout->left_margin);
        w.u16(r.layout->right_margin);
        w.u16(r.layout->indent);
        w.s16(r.layout->leading);
    }
    // Has no flag, so the string is written even when the name is empty.
    w.string(r.variable_name, out.version);
    if (r.initial_text) w.string(*r.initial_text, out.version);
}

} // namespace engine::format::detail
