// Writing bitmaps, sounds and video.
#include "engine/format/WriteRecords.h"

#include <zlib.h>

namespace engine::format::detail {

// Writes bitmap, sound and video records as small fixed headers followed by payload bytes. JPEG,
// sound and video data is copied as it is, while lossless pixels and alpha planes are held
// uncompressed in the records and go through zlib here. Payloads at the end of a record mostly
// carry no length, so nothing may be appended after them. Sound info is shared with the button
// code.
Bytes deflate_bytes(std::span<const uint8_t> data)
{
    uLongf len = compressBound(uLong(data.size()));
    Bytes out(len);
    // On input len is the room in the buffer, on success zlib sets it to the bytes used. A failure
    // gives an empty result.
    if (compress2(out.data(), &len, data.data(), uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK) return {};
    out.resize(len);
    return out;
}

void write_record(TagOutput& out, const DefineBits& r)
{
    out.w.u16(r.id);
    out.w.bytes(r.jpeg);
}

void write_record(TagOutput& out, const JpegTables& r)
{
    out.w.bytes(r.data);
}

void write_record(TagOutput& out, const DefineBitsJpeg2& r)
{
    out.w.u16(r.id);
    out.w.bytes(r.image);
}

void write_record(TagOutput& out, const DefineBitsJpeg3& r)
{
    out.w.u16(r.id);
    // This length tells a reader where the image stops and the compressed alpha starts.
    out.w.u32(uint32_t(r.image.size()));
    out.w.bytes(r.image);
    if (!r.alpha.empty()) out.w.bytes(deflate_bytes(r.alpha));
}

void write_record(TagOutput& out, const DefineBitsLossless& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    w.u8(uint8_t(r.format));
    w.u16(r.width);
    w.u16(r.height);
    // Only the 8-bit colour-mapped format has a palette, so other formats go straight from height
    // to pixels.
    if (r.format == LosslessFormat::ColorMapped8) w.u8(r.color_table_size);
    w.bytes(deflate_bytes(r.pixels));
}

void write_sound_info(TagOutput& out, const SoundInfo& s)
{
    ByteWriter& w = out.w;
    // Two reserved bits and six flags fill one byte. The fields below are written only if flagged,
    // in point before out point, the reverse of their flags.
    w.ub(2, 0);
    w.flag(s.sync_stop);
    w.flag(s.sync_no_multiple);
    w.flag(s.envelope.has_value());
    w.flag(s.loop_count.has_value());
    w.flag(s.out_point.has_value());
    w.flag(s.in_point.has_value());
    if (s.in_point) w.u32(*s.in_point);
    if (s.out_point) w.u32(*s.out_point);
    if (s.loop_count) w.u16(*s.loop_count);
    if (s.envelope) {
        // The point count is one byte, so envelope points after the 255th are dropped.
        std::size_t n = std::min<std::size_t>(s.envelope->size(), 255);
        w.u8(uint8_t(n));
        for (std::size_t i = 0; i < n; ++i) {
            const auto& p = (*s.envelope)[i];
            w.u32(p.position44);
            w.u16(p.left_level);
            w.u16(p.right_level);
        }
    }
}

void write_record(TagOutput& out, const DefineSound& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    w.ub(4, uint32_t(r.format));
    w.ub(2, r.rate);
    w.flag(r.is_16bit);
    w.flag(r.stereo);
    w.u32(r.sample_count);
    w.bytes(r.data);
}

void write_record(TagOutput& out, const StartSound& r)
{
    out.w.u16(r.sound_id);
    write_sound_info(out, r.info);
}

void write_record(TagOutput& out, const SoundStreamHead& r)
{
    ByteWriter& w = out.w;
    w.ub(4, 0);
    w.ub(2, r.playback_rate);
    w.flag(r.playback_16bit);
    w.flag(r.playback_stereo);
    w.ub(4, uint32_t(r.format));
    w.ub(2, r.stream_rate);
    w.flag(r.stream_16bit);
    w.flag(r.stream_stereo);
    w.u16(r.samples_per_block);
    // The latency field exists for MP3 streams only; a value set with another format is not
    // written.
    if (r.format == SoundFormat::Mp3 && r.latency_seek) w.s16(*r.latency_seek);
}

void write_record(TagOutput& out, const SoundStreamBlock& r)
{
    out.w.bytes(r.data);
}

void write_record(TagOutput& out, const DefineVideoStream& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    w.u16(r.frame_count);
    w.u16(r.width);
    w.u16(r.height);
    // Four reserved bits, three of deblocking and the smoothing flag make up one byte.
    w.ub(4, 0);
    w.ub(3, r.deblocking);
    w.flag(r.smoothing);
    w.u8(r.codec);
}

void write_record(TagOutput& out, const VideoFrame& r)
{
    out.w.u16(r.stream_id);
    out.w.u16(r.frame);
    out.w.bytes(r.data);
}

} // namespace engine::format::detail
