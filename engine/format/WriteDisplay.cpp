// Writing PlaceObject 1-3, RemoveObject 1-2 and buttons.
#include "engine/format/Primitives.h"
#include "engine/format/WriteRecords.h"

#include <algorithm>

namespace engine::format::detail {

namespace {

// Turns display-list and button records into tag bodies by appending fields to the ByteWriter
// inside TagOutput. Each optional field is announced by a flag bit, so the flags are worked out
// first and the fields must then follow in the order used here. Filter lists are shared between
// placements and version 2 buttons. Lists without a count end in a zero entry, which is why
// entries that would look like that terminator are skipped or altered.
void write_filter(TagOutput& out, const Filter& f)
{
    ByteWriter& w = out.w;
    w.u8(uint8_t(f.type));
    // Packs the switches and the pass count into exactly one byte: three flags plus 5 bits of
    // passes, or three flags, on_top and 4 bits of passes. With pass_bits of 5 the on_top argument
    // is ignored.
    auto flags = [&](bool on_top, unsigned pass_bits) {
        w.flag(f.inner);
        w.flag(f.knockout);
        w.flag(f.composite_source);
        if (pass_bits == 4) w.flag(on_top);
        w.ub(pass_bits, f.passes);
    };
    switch (f.type) {
    case FilterType::DropShadow:
        write_rgba(w, f.color);
        w.s32(f.blur_x);
        w.s32(f.blur_y);
        w.s32(f.angle);
        w.s32(f.distance);
        w.s16(f.strength);
        flags(false, 5);
        break;
    case FilterType::Blur:
        w.s32(f.blur_x);
        w.s32(f.blur_y);
        w.ub(5, f.passes);
        // Pads the 5-bit pass count to a whole byte, as blur has no switches to fill the rest.
        w.ub(3, 0);
        break;
    case FilterType::Glow:
        write_rgba(w, f.color);
        w.s32(f.blur_x);
        w.s32(f.blur_y);
        w.s16(f.strength);
        flags(false, 5);
        break;
    case FilterType::Bevel:
        write_rgba(w, f.color);
        write_rgba(w, f.highlight_color);
        w.s32(f.blur_x);
        w.s32(f.blur_y);
        w.s32(f.angle);
        w.s32(f.distance);
        w.s16(f.strength);
        flags(f.on_top, 4);
        break;
    case FilterType::GradientGlow:
    case FilterType::GradientBevel: {
        // Colours and ratios are written as two parallel runs under one byte-sized count, so the
        // shorter list decides. With 4 colours and 3 ratios the count is 3 and the last colour is
        // dropped.
        std::size_t n = std::min({ f.gradient_colors.size(), f.gradient_ratios.size(), std::size_t(255) });
        w.u8(uint8_t(n));
        for (std::size_t i = 0; i < n; ++i)
            write_rgba(w, f.gradient_colors[i]);
        for (std::size_t i = 0; i < n; ++i)
            w.u8(f.gradient_ratios[i]);
        w.s32(f.blur_x);
        w.s32(f.blur_y);
        w.s32(f.angle);
        w.s32(f.distance);
        w.s16(f.strength);
        flags(f.on_top, 4);
        break;
    }
    case FilterType::Convolution: {
        w.u8(f.matrix_x);
        w.u8(f.matrix_y);
        w.f32(f.divisor);
        w.f32(f.bias);
        std::size_t n = std::size_t(f.matrix_x) * f.matrix_y;
        // The count is implied by the two dimensions, so exactly matrix_x * matrix_y floats must
        // follow. A 3 by 3 filter holding 7 values gets two zeros appended, and surplus values are
        // left out.
        for (std::size_t i = 0; i < n; ++i)
            w.f32(i < f.matrix.size() ? f.matrix[i] : 0.0f);
        write_rgba(w, f.color);
        w.ub(6, 0);
        w.flag(f.clamp);
        w.flag(f.preserve_alpha);
        break;
    }
    case FilterType::ColorMatrix:
        for (float v : f.color_matrix)
            w.f32(v);
        break;
    }
    w.flush_bits();
}

// Writes the overall event mask, then one entry per record, then a zero mask as terminator. Masks
// take 32 bits from file version 6 and 16 bits before it, where the upper event bits are lost. The
// terminator must use the same width as the entries.
void write_clip_actions(TagOutput& out, const ClipActions& ca)
{
    ByteWriter& w = out.w;
    const bool wide = out.version >= 6;
    auto flags = [&](uint32_t v) {
        if (wide)
            w.u32(v);
        else
            w.u16(uint16_t(v));
    };
    w.u16(0);
    flags(ca.all_events);
    for (const auto& rec : ca.records) {
        if (rec.events == 0) continue; // would end the list
        flags(rec.events);
        bool key = rec.events & kClipEventKeyPress;
        // The key code byte counts as part of the entry's length. 10 bytes of actions with a key
        // press give 11, so a reader that skips by length lands on the next entry.
        w.u32(uint32_t(rec.actions.size() + (key ? 1 : 0)));
        if (key) w.u8(rec.key_code);
        w.bytes(rec.actions);
    }
    flags(0);
}

// Here version is that of the button tag, not of the file. Version 1 records stop after the
// matrix, so for them blend mode and filters are neither flagged nor written.
void write_button_records(TagOutput& out, const std::vector<ButtonRecord>& records, int version)
{
    ByteWriter& w = out.w;
    for (const auto& b : records) {
        uint8_t flags = 0;
        if (version >= 2 && b.blend_mode) flags |= 0x20;
        if (version >= 2 && b.filters) flags |= 0x10;
        if (b.state_hit_test) flags |= 0x08;
        if (b.state_down) flags |= 0x04;
        if (b.state_over) flags |= 0x02;
        if (b.state_up) flags |= 0x01;
        if (flags == 0) flags = 0x01; // a record with no state would end the list
        w.u8(flags);
        w.u16(b.character_id);
        w.u16(b.depth);
        write_matrix(w, b.matrix);
        if (version >= 2) {
            write_cxform(w, b.cxform, true);
            if (b.filters) write_filter_list(out, *b.filters);
            if (b.blend_mode) w.u8(uint8_t(*b.blend_mode));
        }
    }
    // A zero in place of a flag byte ends the list.
    w.u8(0);
}

} // namespace

// The count is a single byte, so filters after the 255th are dropped and the count matches what
// follows.
void write_filter_list(TagOutput& out, const std::vector<Filter>& filters)
{
    std::size_t n = std::min<std::size_t>(filters.size(), 255);
    out.w.u8(uint8_t(n));
    for (std::size_t i = 0; i < n; ++i)
        write_filter(out, filters[i]);
}

void write_record(TagOutput& out, const PlaceObject& p)
{
    ByteWriter& w = out.w;
    // Version 1 has no flag byte, so id, depth and matrix are unconditional and get defaults when
    // unset. Only the colour transform may be missing, and it comes last.
    if (p.version == 1) {
        w.u16(p.character_id.value_or(0));
        w.u16(p.depth);
        write_matrix(w, p.matrix.value_or(Matrix {}));
        if (p.cxform) write_cxform(w, *p.cxform, false);
        return;
    }
    uint8_t flags = 0;
    if (p.clip_actions) flags |= 0x80;
    if (p.clip_depth) flags |= 0x40;
    if (p.name) flags |= 0x20;
    if (p.ratio) flags |= 0x10;
    if (p.cxform) flags |= 0x08;
    if (p.matrix) flags |= 0x04;
    if (p.character_id) flags |= 0x02;
    if (p.move) flags |= 0x01;
    w.u8(flags);
    bool write_class = false;
    if (p.version >= 3) {
        uint8_t flags3 = 0;
        if (p.background_color) flags3 |= 0x40;
        if (p.visible) flags3 |= 0x20;
        if (p.has_image) flags3 |= 0x10;
        // An image placed by character id also carries a class name string, even when none is set.
        // The flag bit below reflects only a real name, so an empty string may be written without
        // it.
        write_class = p.class_name.has_value() || (p.has_image && p.character_id);
        if (p.class_name) flags3 |= 0x08;
        if (p.bitmap_cache) flags3 |= 0x04;
        if (p.blend_mode) flags3 |= 0x02;
        if (p.filters) flags3 |= 0x01;
        w.u8(flags3);
    }
    w.u16(p.depth);
    if (write_class) w.string(p.class_name.value_or(""), out.version);
    if (p.character_id) w.u16(*p.character_id);
    if (p.matrix) write_matrix(w, *p.matrix);
    if (p.cxform) write_cxform(w, *p.cxform, true);
    if (p.ratio) w.u16(*p.ratio);
    if (p.name) w.string(*p.name, out.version);
    if (p.clip_depth) w.u16(*p.clip_depth);
    if (p.version >= 3) {
        // These fields do not follow the bit order of the flags: filters come first although they
        // have the lowest bit.
        if (p.filters) write_filter_list(out, *p.filters);
        if (p.blend_mode) w.u8(uint8_t(*p.blend_mode));
        if (p.bitmap_cache) w.u8(*p.bitmap_cache);
        if (p.visible) w.u8(*p.visible);
        if (p.background_color) write_rgba(w, *p.background_color);
    }
    if (p.clip_actions) write_clip_actions(out, *p.clip_actions);
}

void write_record(TagOutput& out, const RemoveObject& r)
{
    // Only version 1 names the character; later versions identify the object by depth alone.
    if (r.version == 1) out.w.u16(r.character_id);
    out.w.u16(r.depth);
}

void write_record(TagOutput& out, const DefineButton& r)
{
    out.w.u16(r.id);
    write_button_records(out, r.records, 1);
    out.w.bytes(r.actions);
}

void write_record(TagOutput& out, const DefineButton2& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    w.u8(r.track_as_menu ? 1 : 0);
    // The records go to a writer of their own because the offset in front of them depends on their
    // length.
    TagOutput records { ByteWriter {}, out.version };
    write_button_records(records, r.records, 2);
    Bytes& rb = records.w.data();
    // The distance to the first action block is counted from the offset field itself, hence the
    // extra 2. Records of 20 bytes give 22. Zero means there are no actions.
    w.u16(r.actions.empty() ? 0 : uint16_t(2 + rb.size()));
    w.bytes(rb);
    for (std::size_t i = 0; i < r.actions.size(); ++i) {
        const auto& a = r.actions[i];
        bool last = i + 1 == r.actions.size();
        // Each block starts with the distance to the next one: 2 bytes for this field, 2 for the
        // conditions, then the actions. 6 bytes of actions give 10. The last block stores 0
        // instead.
        w.u16(last ? 0 : uint16_t(4 + a.actions.size()));
        w.u16(a.conditions);
        w.bytes(a.actions);
    }
}

void write_record(TagOutput& out, const DefineButtonCxform& r)
{
    out.w.u16(r.button_id);
    write_cxform(out.w, r.cxform, false);
}

void write_record(TagOutput& out, const DefineButtonSound& r)
{
    out.w.u16(r.button_id);
    for (const auto& s : r.sounds) {
        out.w.u16(s.sound_id);
        // Id 0 marks a slot without a sound, and no sound info follows it.
        if (s.sound_id) write_sound_info(out, s.info);
    }
}

} // namespace engine::format::detail
