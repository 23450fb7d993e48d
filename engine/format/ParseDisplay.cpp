// PlaceObject 1-3 with filters and clip actions, RemoveObject 1-2, buttons.
#include "engine/format/ParseTags.h"
#include "engine/format/Primitives.h"

namespace engine::format::detail {

namespace {

// The type byte picks one of eight layouts, and the fields are then read in stored order into the
// one Filter struct, so fields a type does not have keep their defaults. Flags and small counts
// are packed to fill a whole byte: three flags with a 5-bit pass count, or four flags with a 4-bit
// one. Changing one of those widths would shift everything read after it.
Filter read_filter(TagInput& in)
{
    Reader& r = in.r;
    Filter f;
    uint8_t type = r.u8();
    f.type = FilterType(type);
    switch (type) {
    case 0: // DropShadow
        f.color = read_rgba(r);
        f.blur_x = r.fixed16();
        f.blur_y = r.fixed16();
        f.angle = r.fixed16();
        f.distance = r.fixed16();
        f.strength = r.fixed8();
        f.inner = r.flag();
        f.knockout = r.flag();
        f.composite_source = r.flag();
        f.passes = uint8_t(r.ub(5));
        break;
    case 1: // Blur
        f.blur_x = r.fixed16();
        f.blur_y = r.fixed16();
        f.passes = uint8_t(r.ub(5));
        r.ub(3);
        break;
    case 2: // Glow
        f.color = read_rgba(r);
        f.blur_x = r.fixed16();
        f.blur_y = r.fixed16();
        f.strength = r.fixed8();
        f.inner = r.flag();
        f.knockout = r.flag();
        f.composite_source = r.flag();
        f.passes = uint8_t(r.ub(5));
        break;
    case 3: // Bevel
        f.color = read_rgba(r);
        f.highlight_color = read_rgba(r);
        f.blur_x = r.fixed16();
        f.blur_y = r.fixed16();
        f.angle = r.fixed16();
        f.distance = r.fixed16();
        f.strength = r.fixed8();
        f.inner = r.flag();
        f.knockout = r.flag();
        f.composite_source = r.flag();
        f.on_top = r.flag();
        f.passes = uint8_t(r.ub(4));
        break;
    case 4: // GradientGlow
    case 7: { // GradientBevel
        uint8_t n = r.u8();
        // The colours come as one run and the ratios as a second run of the same length, not as
        // pairs. Testing r.ok() ends both loops early when the tag runs out before n entries.
        for (uint8_t i = 0; i < n && r.ok(); ++i)
            f.gradient_colors.push_back(read_rgba(r));
        for (uint8_t i = 0; i < n && r.ok(); ++i)
            f.gradient_ratios.push_back(r.u8());
        f.blur_x = r.fixed16();
        f.blur_y = r.fixed16();
        f.angle = r.fixed16();
        f.distance = r.fixed16();
        f.strength = r.fixed8();
        f.inner = r.flag();
        f.knockout = r.flag();
        f.composite_source = r.flag();
        f.on_top = r.flag();
        f.passes = uint8_t(r.ub(4));
        break;
    }
    case 5: { // Convolution
        f.matrix_x = r.u8();
        f.matrix_y = r.u8();
        f.divisor = r.f32();
        f.bias = r.f32();
        std::size_t n = std::size_t(f.matrix_x) * f.matrix_y;
        // Each entry is a 4-byte float, so a 5 by 5 matrix needs 100 bytes. Checking this before
        // the loop keeps a short tag with large dimensions (255 by 255 would be 65025 entries)
        // from filling the vector with values that were not in the data.
        if (n * 4 > r.remaining()) {
            r.fail();
            break;
        }
        for (std::size_t i = 0; i < n; ++i)
            f.matrix.push_back(r.f32());
        f.color = read_rgba(r);
        r.ub(6);
        f.clamp = r.flag();
        f.preserve_alpha = r.flag();
        break;
    }
    case 6: // ColorMatrix
        for (float& v : f.color_matrix)
            v = r.f32();
        break;
    default:
        // The length of an unknown filter cannot be known, so the filters and fields after it
        // could not be located; the whole tag is given up.
        in.bad("unknown filter type");
    }
    r.align();
    return f;
}

// Reads event records until an event word of zero. The event words are 32 bits wide from version 6
// on and 16 bits before, and the same width applies to the summary word, the record words and the
// end marker. The summary is stored as read and is not compared with the records.
ClipActions read_clip_actions(TagInput& in)
{
    Reader& r = in.r;
    ClipActions ca;
    r.u16(); // reserved
    const bool wide = in.version >= 6;
    auto flags = [&] { return wide ? r.u32() : uint32_t(r.u16()); };
    ca.all_events = flags();
    while (r.ok()) {
        uint32_t events = flags();
        if (events == 0) break; // ClipActionEndFlag
        ClipActionRecord rec;
        rec.events = events;
        // The size covers everything after this field, including the key code when there is one.
        // With size 10 and the key-press bit set, one byte is the key code and nine are actions.
        uint32_t size = r.u32();
        if (size > r.remaining()) {
            in.bad("a clip action is longer than the tag");
            break;
        }
        if (events & kClipEventKeyPress) {
            // Without this check the decrement below would wrap a size of 0 to 0xFFFFFFFF.
            if (size == 0) {
                in.bad("a key-press clip action without its key code");
                break;
            }
            rec.key_code = r.u8();
            --size;
        }
        auto b = r.bytes(size);
        rec.actions.assign(b.begin(), b.end());
        ca.records.push_back(std::move(rec));
    }
    return ca;
}

// The caller has already read the flags byte, because a zero there ends the list instead of
// starting a record. The blend and filter bits count only for version 2 records; version 1 records
// stop after the matrix.
ButtonRecord read_button_record(TagInput& in, uint8_t flags, int button_version)
{
    Reader& r = in.r;
    ButtonRecord b;
    bool has_blend = flags & 0x20;
    bool has_filters = flags & 0x10;
    b.state_hit_test = flags & 0x08;
    b.state_down = flags & 0x04;
    b.state_over = flags & 0x02;
    b.state_up = flags & 0x01;
    b.character_id = r.u16();
    b.depth = r.u16();
    b.matrix = read_matrix(r);
    if (button_version >= 2) {
        b.cxform = read_cxform(r, true);
        // Filters precede the blend mode in the data, although their flag is the lower bit.
        if (has_filters) b.filters = read_filter_list(in);
        if (has_blend) b.blend_mode = BlendMode(r.u8());
    }
    return b;
}

// A flags byte of zero is the terminator, so a record needs at least one bit set to be read as
// one.
std::vector<ButtonRecord> read_button_records(TagInput& in, int button_version)
{
    std::vector<ButtonRecord> records;
    while (in.ok()) {
        uint8_t flags = in.r.u8();
        if (flags == 0) break; // ButtonEndFlag
        records.push_back(read_button_record(in, flags, button_version));
    }
    return records;
}

} // namespace

// A count byte followed by that many filters, used by both PlaceObject3 and version 2 button
// records. It stops at the first filter that fails, since the start of the next one is then
// unknown.
std::vector<Filter> read_filter_list(TagInput& in)
{
    std::vector<Filter> filters;
    uint8_t n = in.r.u8();
    for (uint8_t i = 0; i < n && in.ok(); ++i)
        filters.push_back(read_filter(in));
    return filters;
}

// Version 1 has a fixed layout; later versions start with flag bytes that say which fields follow.
// The fields must be read in the order written here, which is the stream order and not the order
// of the bits.
PlaceObject parse_place_object(TagInput& in, int version)
{
    Reader& r = in.r;
    PlaceObject p;
    p.version = uint8_t(version);
    if (version == 1) {
        p.character_id = r.u16();
        p.depth = r.u16();
        p.matrix = read_matrix(r);
        // No flag announces this colour transform, so leftover bytes are the sign that it is
        // present.
        if (r.ok() && !r.at_end()) p.cxform = read_cxform(r, false);
        return p;
    }
    uint8_t flags = r.u8();
    // For version 2 this stays 0, which turns off each flags3 test below and lets one sequence
    // serve both versions.
    uint8_t flags3 = version >= 3 ? r.u8() : 0;
    p.move = flags & 0x01;
    p.depth = r.u16();
    bool has_character = flags & 0x02;
    p.has_image = flags3 & 0x10;
    // The class name has its own bit, but it is also present when the image and character bits are
    // both set. With flags 0x02 and flags3 0x10, a string is read first and then the character id.
    if ((flags3 & 0x08) || (p.has_image && has_character)) p.class_name = r.string(in.version);
    if (has_character) p.character_id = r.u16();
    if (flags & 0x04) p.matrix = read_matrix(r);
    if (flags & 0x08) p.cxform = read_cxform(r, true);
    if (flags & 0x10) p.ratio = r.u16();
    if (flags & 0x20) p.name = r.string(in.version);
    if (flags & 0x40) p.clip_depth = r.u16();
    if (flags3 & 0x01) p.filters = read_filter_list(in);
    if (flags3 & 0x02) p.blend_mode = BlendMode(r.u8());
    if (flags3 & 0x04) p.bitmap_cache = r.u8();
    if (flags3 & 0x20) p.visible = r.u8();
    if (flags3 & 0x40) p.background_color = read_rgba(r);
    // Clip actions use a bit of the first flag byte but sit last in the tag, after the version 3
    // fields.
    if (flags & 0x80) p.clip_actions = read_clip_actions(in);
    return p;
}

RemoveObject parse_remove_object(TagInput& in, int version)
{
    RemoveObject ro;
    ro.version = uint8_t(version);
    // Version 2 identifies the object by depth alone, so character_id keeps its default there.
    if (version == 1) ro.character_id = in.r.u16();
    ro.depth = in.r.u16();
    return ro;
}

DefineButton parse_define_button(TagInput& in)
{
    DefineButton b;
    b.id = in.r.u16();
    b.records = read_button_records(in, 1);
    // There is no length field: whatever follows the zero byte that ends the records is the action
    // code.
    auto rest = in.r.rest();
    b.actions.assign(rest.begin(), rest.end());
    return b;
}

DefineButton2 parse_define_button2(TagInput& in)
{
    Reader& r = in.r;
    DefineButton2 b;
    b.id = r.u16();
    b.track_as_menu = r.u8() & 0x01;
    // The action offset is measured from its own field, so the position is taken before reading
    // it. Here that is 3 (two id bytes and one flag byte), and an offset of 20 leads to byte 23.
    std::size_t actions_at = r.position();
    uint16_t action_offset = r.u16();
    b.records = read_button_records(in, 2);
    // An offset of 0 means the button has no actions.
    if (!r.ok() || action_offset == 0) return b;
    std::size_t at = actions_at + action_offset;
    if (at > r.data().size()) {
        in.bad("the action offset points outside the tag");
        return b;
    }
    // Starts again from the first byte so that the jump to the actions does not depend on where
    // the records ended. r refers to in.r, so this replaces the reader of the whole tag; the base
    // offset is carried over.
    r = Reader(r.data(), r.base_offset());
    r.skip(at);
    while (r.ok() && !r.at_end()) {
        std::size_t start = r.position();
        uint16_t size = r.u16();
        ButtonCondAction a;
        a.conditions = r.u16();
        std::size_t n = r.remaining();
        // The size counts from its own first byte, so it includes the four bytes of size and
        // conditions. A size of 10 at byte 23 ends at 33, and after reading up to 27 there are 6
        // action bytes left. A size of 0 marks the last entry, which takes the rest of the tag.
        if (size != 0) {
            // A size below 4 would put the end before the current position, and the unsigned
            // subtraction below would wrap.
            if (size < 4 || start + size > r.data().size()) {
                in.bad("a button action size points outside the tag");
                break;
            }
            n = start + size - r.position();
        }
        auto bytes = r.bytes(n);
        a.actions.assign(bytes.begin(), bytes.end());
        b.actions.push_back(std::move(a));
        if (size == 0) break;
    }
    return b;
}

DefineButtonCxform parse_button_cxform(TagInput& in)
{
    DefineButtonCxform c;
    c.button_id = in.r.u16();
    c.cxform = read_cxform(in.r, false);
    return c;
}

DefineButtonSound parse_button_sound(TagInput& in)
{
    DefineButtonSound s;
    s.button_id = in.r.u16();
    // The slots are fixed by position, so an unused one still holds a zero id in the data. No
    // sound info follows a zero id, and reading one would consume the next slot.
    for (auto& snd : s.sounds) {
        if (!in.ok()) break;
        snd.sound_id = in.r.u16();
        if (snd.sound_id) snd.info = read_sound_info(in);
    }
    return s;
}

} // namespace engine::format::detail
