// Internal to the writer: one function per record kind, the inverse of
// ParseTags.h.
#pragma once

#include "engine/format/ByteWriter.h"
#include "engine/format/Tag.h"

namespace engine::format::detail {

// Carries the byte sink and the file version through the record writers declared here, so that
// nested parts append to the same stream. Each overload of write_record emits the body of one tag
// and leaves out the tag's own code and length. Helpers for styles, shapes, filters and sound info
// are shared between the source files. Where a part has to be measured before it can be written,
// the caller builds a second TagOutput with the same version and copies its bytes over.
struct TagOutput {
    ByteWriter w;
    // File version, which affects string encoding and the width of clip event masks. It is
    // separate from the version of a tag, which the records hold themselves.
    uint8_t version = 8;
};

void write_fill_style(TagOutput& out, const FillStyle& f, int shape_version);
// Here shape_version decides the colour format, the line style layout and whether long counts are
// possible.
void write_style_arrays(TagOutput& out, const StyleArrays& s, int shape_version);
// Bit counts, records and the end record; `styles` sizes the first index fields.
void write_shape(
    TagOutput& out, const std::vector<ShapeRecord>& records, const StyleArrays& styles, int shape_version);
void write_glyph_shape(TagOutput& out, const Shape& glyph);

void write_record(TagOutput& out, const DefineShape& r);
void write_record(TagOutput& out, const DefineMorphShape& r);
void write_record(TagOutput& out, const DefineScalingGrid& r);
void write_record(TagOutput& out, const DefineFont& r);
void write_record(TagOutput& out, const DefineFont2& r);
void write_record(TagOutput& out, const DefineFontInfo& r);
void write_record(TagOutput& out, const DefineFontAlignZones& r);
void write_record(TagOutput& out, const CsmTextSettings& r);
void write_record(TagOutput& out, const DefineText& r);
void write_record(TagOutput& out, const DefineEditText& r);

void write_filter_list(TagOutput& out, const std::vector<Filter>& filters);
void write_record(TagOutput& out, const PlaceObject& r);
void write_record(TagOutput& out, const RemoveObject& r);
void write_record(TagOutput& out, const DefineButton& r);
void write_record(TagOutput& out, const DefineButton2& r);
void write_record(TagOutput& out, const DefineButtonCxform& r);
void write_record(TagOutput& out, const DefineButtonSound& r);

void write_sound_info(TagOutput& out, const SoundInfo& s);
void write_record(TagOutput& out, const DefineBits& r);
void write_record(TagOutput& out, const JpegTables& r);
void write_record(TagOutput& out, const DefineBitsJpeg2& r);
void write_record(TagOutput& out, const DefineBitsJpeg3& r);
void write_record(TagOutput& out, const DefineBitsLossless& r);
void write_record(TagOutput& out, const DefineSound& r);
void write_record(TagOutput& out, const StartSound& r);
void write_record(TagOutput& out, const SoundStreamHead& r);
void write_record(TagOutput& out, const SoundStreamBlock& r);
void write_record(TagOutput& out, const DefineVideoStream& r);
void write_record(TagOutput& out, const VideoFrame& r);

// Returns a zlib stream, or an empty buffer if compression fails.
Bytes deflate_bytes(std::span<const uint8_t> data);

} // namespace engine::format::detail
