// Internal to the tag parsers: one function per record kind. Each reads from
// a TagInput and leaves problems in it (see TagInput.h).
#pragma once

#include "engine/format/Tag.h"
#include "engine/format/TagInput.h"

namespace engine::format::detail {

DefineShape parse_define_shape(TagInput& in, int version);
DefineMorphShape parse_define_morph_shape(TagInput& in, int version);
DefineScalingGrid parse_scaling_grid(TagInput& in);

DefineFont parse_define_font(TagInput& in);
DefineFont2 parse_define_font2(TagInput& in, int version);
DefineFontInfo parse_define_font_info(TagInput& in, int version);
DefineFontAlignZones parse_font_align_zones(TagInput& in);
CsmTextSettings parse_csm_text_settings(TagInput& in);
DefineText parse_define_text(TagInput& in, int version);
DefineEditText parse_define_edit_text(TagInput& in);

std::vector<Filter> read_filter_list(TagInput& in);
PlaceObject parse_place_object(TagInput& in, int version);
RemoveObject parse_remove_object(TagInput& in, int version);
DefineButton parse_define_button(TagInput& in);
DefineButton2 parse_define_button2(TagInput& in);
DefineButtonCxform parse_button_cxform(TagInput& in);
DefineButtonSound parse_button_sound(TagInput& in);

SoundInfo read_sound_info(TagInput& in);
DefineBits parse_define_bits(TagInput& in);
JpegTables parse_jpeg_tables(TagInput& in);
DefineBitsJpeg2 parse_define_bits_jpeg2(TagInput& in);
DefineBitsJpeg3 parse_define_bits_jpeg3(TagInput& in);
DefineBitsLossless parse_define_bits_lossless(TagInput& in, int version);
DefineSound parse_define_sound(TagInput& in);
StartSound parse_start_sound(TagInput& in);
SoundStreamHead parse_sound_stream_head(TagInput& in, int version);
SoundStreamBlock parse_sound_stream_block(TagInput& in);
DefineVideoStream parse_define_video_stream(TagInput& in);
VideoFrame parse_video_frame(TagInput& in);

// Inflates zlib data into at most `limit` bytes. True when the stream ended
// properly or filled the limit; false when it broke or was cut short (out
// holds what decoded).
bool inflate_bounded(std::span<const uint8_t> in, std::size_t limit, Bytes& out);

} // namespace engine::format::detail
