// Writes records, tags and whole movies: the inverse of the parser, used by
// tests, the banner and the demo movie. `SwfBuilder` assembles a movie tag by
// tag; `ShapeBuilder` turns pen moves into shape records.
#pragma once

#include "engine/Result.h"
#include "engine/format/ByteWriter.h"
#include "engine/format/Container.h"
#include "engine/format/Movie.h"
#include "engine/format/Tag.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::format {

// The body of a tag (without its header). `swf_version` picks string encoding
// and the width of clip event flags. Counts and bit widths are computed from
// the record; fields whose width the record fixes (style counts of 255 and
// more, wide font offsets) are widened as needed.
Bytes write_tag_body(const TagBody& body, uint8_t swf_version);
// Header (short form when the body is under 63 bytes and the tag allows it) and body.
void write_tag(ByteWriter& out, const TagBody& body, uint8_t swf_version);
void write_tag_raw(ByteWriter& out, uint16_t code, std::span<const uint8_t> body);

// The whole file: header, tags (an End is appended when the last is not one),
// in the container asked for. header.declared_length is ignored (computed).
Result<Bytes> write_movie(
    const Header& header, const std::vector<Tag>& tags, Compression compression = Compression::None);

// Builds a movie in order. Ids come from next_id(); the frame count is the
// number of ShowFrames unless set.
class SwfBuilder {
public:
    explicit SwfBuilder(uint8_t version = 8, int width_px = 550, int height_px = 400, double fps = 24.0);

    SwfBuilder& version(uint8_t v);
    SwfBuilder& stage_size(int width_px, int height_px);
    SwfBuilder& frame_rate(double fps);
    SwfBuilder& frame_count(uint16_t count); // overrides the count of ShowFrames

    uint16_t next_id() { return m_next_id++; }

    SwfBuilder& add(TagBody body);
    SwfBuilder& raw(uint16_t code, Bytes body);
    SwfBuilder& background(Rgba color);
    SwfBuilder& file_attributes(uint32_t flags);
    SwfBuilder& show_frame();
    SwfBuilder& frame_label(std::string name, bool anchor = false);
    SwfBuilder& do_action(Bytes actions);
    SwfBuilder& do_init_action(uint16_t sprite_id, Bytes actions);
    // DefineShape of `version` with `shape`; returns the new id.
    uint16_t define_shape(const Shape& shape, const Rect& bounds, uint8_t version = 3);
    // A solid rectangle (twips), its own DefineShape3.
    uint16_t define_rect(const Rect& rect, Rgba color);
    // DefineSprite from another builder's tags (its header is ignored), its
    // End tag left out when !with_end. Tags after the last ShowFrame stay.
    uint16_t define_sprite(const SwfBuilder& timeline, bool with_end = true);
    SwfBuilder& place(uint16_t depth, uint16_t character_id, const Matrix& matrix = {});
    SwfBuilder& place(PlaceObject place);
    SwfBuilder& move(uint16_t depth, const Matrix& matrix);
    SwfBuilder& remove(uint16_t depth);

    const std::vector<Tag>& tags() const { return m_tags; }
    Header header() const;
    uint16_t frames() const;
    // The movie bytes (End appended).
    Bytes build(Compression compression = Compression::None) const;

private:
    uint8_t m_version;
    Rect m_stage;
    uint16_t m_rate;
    std::optional<uint16_t> m_frame_count;
    uint16_t m_next_id = 1;
    std::vector<Tag> m_tags;
};

// Pen-based shape construction with absolute coordinates in twips.
class ShapeBuilder {
public:
    // Style indexes returned are 1-based, as shape records use them.
    uint32_t add_fill(FillStyle fill);
    uint32_t add_line(LineStyle line);
    // Starts a new style array (DefineShape2 and later); later indexes count from 1 again.
    void new_styles();

    ShapeBuilder& fill0(uint32_t index);
    ShapeBuilder& fill1(uint32_t index);
    ShapeBuilder& line(uint32_t index);
    ShapeBuilder& move_to(int32_t x, int32_t y);
    ShapeBuilder& line_to(int32_t x, int32_t y);
    ShapeBuilder& curve_to(int32_t cx, int32_t cy, int32_t x, int32_t y);
    // A closed rectangle path from the current styles.
    ShapeBuilder& rect(const Rect& r);

    // The bounds of every point passed through (control points included).
    Rect bounds() const;
    Shape build() const;

private:
    StyleChange& pending();
    void touch(int32_t x, int32_t y);

    Shape m_shape;
    int m_style_record = -1; // the record holding the newest style arrays; -1: the shape's own
    int32_t m_x = 0, m_y = 0;
    bool m_any = false;
    Rect m_bounds;
};

} // namespace engine::format
