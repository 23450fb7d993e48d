// Bitmaps, sounds and video.
#include "engine/Limits.h"
#include "engine/format/ParseTags.h"
#include "engine/format/Primitives.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace engine::format::detail {

// Inflates zlib data into out, producing no more than limit bytes. It returns true when the stream
// ends or the limit is reached, and false when the data is corrupt or stops early; out then keeps
// what was decoded. A stream that ends properly with fewer than limit bytes also returns true, so
// a caller that needs an exact size must compare it.
bool inflate_bounded(std::span<const uint8_t> in, std::size_t limit, Bytes& out)
{
    out.clear();
    if (limit == 0) return true;
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in.data());
    // zlib counts its input in a 32-bit field, so a longer span is clamped.
    zs.avail_in = uInt(std::min<std::size_t>(in.size(), 0xFFFFFFFFu));
    // Grow with the data rather than trusting the declared size up front.
    out.resize(std::min<std::size_t>(limit, std::max<std::size_t>(in.size() * 4, 4096)));
    std::size_t used = 0;
    bool complete = false;
    while (true) {
        // The output pointer is set again on each pass because the resize below may move the
        // buffer.
        zs.next_out = out.data() + used;
        zs.avail_out = uInt(out.size() - used);
        int rc = inflate(&zs, Z_NO_FLUSH);
        used = out.size() - zs.avail_out;
        // Reaching the limit counts as complete even if the stream holds more; the surplus is not
        // inflated.
        if (used >= limit || rc == Z_STREAM_END) {
            complete = true;
            break;
        }
        // Z_BUF_ERROR means that zlib could make no progress. With input left it needs more room
        // and the loop goes on; with none left the stream was cut short. Other codes end the loop
        // as incomplete.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && zs.avail_in == 0)) break;
        // Doubles up to the limit. For 1000 input bytes and a limit of 100000 the buffer goes
        // 4096, 8192, 16384, 32768, 65536, 100000.
        if (zs.avail_out == 0) out.resize(std::min(limit, out.size() * 2));
    }
    // The loop is left by break and not by return, so the zlib state is released here on success
    // and failure alike.
    inflateEnd(&zs);
    out.resize(used);
    return complete;
}

namespace {

// Width times height from the frame header of JPEG data, or nothing when there
// is none before the image data (or it is not JPEG: PNG and GIF carry no alpha
// plane). Tables-only blocks (SOI ... EOI) may come first, as may the
// erroneous FF D9 FF D8 opening.
std::optional<uint64_t> jpeg_pixel_count(std::span<const uint8_t> d)
{
    std::size_t i = 0;
    // A marker and its length take four bytes, so a shorter tail cannot hold another segment.
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF) return std::nullopt;
        uint8_t m = d[i + 1];
        if (m == 0xFF) { // fill byte
            ++i;
            continue;
        }
        // These markers stand alone with no length after them; reading one would misplace the rest
        // of the scan.
        if (m == 0xD8 || m == 0xD9 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        // The length is big-endian and counts its own two bytes but not the marker. For 00 11 it
        // is 17, and the next marker is at i + 19. A value below 2 is therefore malformed.
        std::size_t len = std::size_t(d[i + 2]) << 8 | d[i + 3];
        // Frame headers share the C0 to CF range with three other markers, C4, C8 and CC, which
        // carry no dimensions.
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof && len >= 7 && i + 9 <= d.size()) {
            // Height comes before width, after the precision byte at i + 4. Bytes 01 00 02 00 give
            // 256 times 512, or 131072 pixels.
            uint64_t h = uint64_t(d[i + 5]) << 8 | d[i + 6];
            uint64_t w = uint64_t(d[i + 7]) << 8 | d[i + 8];
            return w * h;
        }
        if (m == 0xDA || len < 2) return std::nullopt; // image data before any frame header
        i += 2 + len;
    }
    return std::nullopt;
}

// The allowance is shared by the tags parsed with the same budget, including those inside sprites.
std::size_t budget_left(const TagInput& in)
{
    return in.budget->inflated_bytes;
}

void spend(TagInput& in, std::size_t n)
{
    // Capped at what is left, since the unsigned counter would otherwise wrap to a huge allowance.
    in.budget->inflated_bytes -= std::min(n, in.budget->inflated_bytes);
}

} // namespace

DefineBits parse_define_bits(TagInput& in)
{
    DefineBits b;
    b.id = in.r.u16();
    auto rest = in.r.rest();
    b.jpeg.assign(rest.begin(), rest.end());
    return b;
}

JpegTables parse_jpeg_tables(TagInput& in)
{
    JpegTables t;
    auto rest = in.r.rest();
    t.data.assign(rest.begin(), rest.end());
    return t;
}

DefineBitsJpeg2 parse_define_bits_jpeg2(TagInput& in)
{
    DefineBitsJpeg2 b;
    b.id = in.r.u16();
    auto rest = in.r.rest();
    b.image.assign(rest.begin(), rest.end());
    return b;
}

DefineBitsJpeg3 parse_define_bits_jpeg3(TagInput& in)
{
    DefineBitsJpeg3 b;
    b.id = in.r.u16();
    // This is the byte length of the image data, and so also tells where the compressed alpha
    // plane starts.
    uint32_t size = in.r.u32();
    auto image = in.r.bytes(size);
    b.image.assign(image.begin(), image.end());
    auto alpha = in.r.rest();
    // One alpha byte per pixel: the JPEG frame header gives the count (the
    // pixel limit when it cannot be found).
    if (alpha.empty()) return b;
    std::size_t limit = std::size_t(std::min<uint64_t>(
        jpeg_pixel_count(b.image).value_or(limits::kMaxBitmapPixels), limits::kMaxBitmapPixels));
    // The largest possible output is compared with the allowance before inflating, while the
    // charge afterwards is for the bytes really produced.
    if (limit > budget_left(in)) {
        in.bad("the movie's bitmaps inflate to more than the largest we accept", ErrorKind::TooLarge);
        return b;
    }
    b.alpha_truncated = !inflate_bounded(alpha, limit, b.alpha);
    spend(in, b.alpha.size());
    return b;
}

DefineBitsLossless parse_define_bits_lossless(TagInput& in, int version)
{
    Reader& r = in.r;
    DefineBitsLossless b;
    b.version = uint8_t(version);
    b.id = r.u16();
    uint8_t format = r.u8();
    b.format = LosslessFormat(format);
    b.width = r.u16();
    b.height = r.u16();
    if (format == 3) b.color_table_size = r.u8();
    // Returning before the format check lets a short tag be reported as truncated and not as
    // having an unknown format.
    if (!r.ok()) return b;
    if (format != 3 && format != 4 && format != 5) {
        in.bad("unknown lossless bitmap format");
        return b;
    }
    // The product is computed in 64 bits so that two large sides cannot overflow before the
    // comparison.
    if (b.width > limits::kMaxBitmapSide || b.height > limits::kMaxBitmapSide
        || uint64_t(b.width) * b.height > limits::kMaxBitmapPixels) {
        in.bad("the bitmap is larger than the largest we accept", ErrorKind::TooLarge);
        return b;
    }
    if (b.expected_size() > budget_left(in)) {
        in.bad("the movie's bitmaps inflate to more than the largest we accept", ErrorKind::TooLarge);
        return b;
    }
    // Both tests are needed: inflate_bounded also succeeds for a stream that ends cleanly but
    // holds too few bytes. It has to run first, because it fills the pixels whose size is then
    // compared.
    b.truncated
        = !inflate_bounded(r.rest(), b.expected_size(), b.pixels) || b.pixels.size() < b.expected_size();
    spend(in, b.pixels.size());
    return b;
}

SoundInfo read_sound_info(TagInput& in)
{
    Reader& r = in.r;
    SoundInfo s;
    // Two unused bits and six flags make up one byte. The flags arrive as envelope, loops, out,
    // in, while the fields they announce follow in the opposite order.
    r.ub(2);
    s.sync_stop = r.flag();
    s.sync_no_multiple = r.flag();
    bool has_envelope = r.flag();
    bool has_loops = r.flag();
    bool has_out = r.flag();
    bool has_in = r.flag();
    if (has_in) s.in_point = r.u32();
    if (has_out) s.out_point = r.u32();
    if (has_loops) s.loop_count = r.u16();
    if (has_envelope) {
        std::vector<SoundEnvelopePoint> env;
        uint8_t n = r.u8();
        for (uint8_t i = 0; i < n && r.ok(); ++i) {
            SoundEnvelopePoint p;
            p.position44 = r.u32();
            p.left_level = r.u16();
            p.right_level = r.u16();
            env.push_back(p);
        }
        // Assigned once after the loop, so an envelope flagged with zero points is still set, as
        // an empty list.
        s.envelope = std::move(env);
    }
    return s;
}

DefineSound parse_define_sound(TagInput& in)
{
    Reader& r = in.r;
    DefineSound s;
    s.id = r.u16();
    // Format, rate and the two flags take 4, 2, 1 and 1 bits, which leaves the reader on a byte
    // boundary for the sample count.
    s.format = SoundFormat(r.ub(4));
    s.rate = uint8_t(r.ub(2));
    s.is_16bit = r.flag();
    s.stereo = r.flag();
    s.sample_count = r.u32();
    auto rest = r.rest();
    s.data.assign(rest.begin(), rest.end());
    return s;
}

StartSound parse_start_sound(TagInput& in)
{
    StartSound s;
    s.sound_id = in.r.u16();
    s.info = read_sound_info(in);
    return s;
}

SoundStreamHead parse_sound_stream_head(TagInput& in, int version)
{
    Reader& r = in.r;
    SoundStreamHead h;
    h.version = uint8_t(version);
    // Two packed bytes with the same layout: the first describes playback and has its upper four
    // bits skipped, the second describes the stream and uses those bits for the format.
    r.ub(4);
    h.playback_rate = uint8_t(r.ub(2));
    h.playback_16bit = r.flag();
    h.playback_stereo = r.flag();
    h.format = SoundFormat(r.ub(4));
    h.stream_rate = uint8_t(r.ub(2));
    h.stream_16bit = r.flag();
    h.stream_stereo = r.flag();
    h.samples_per_block = r.u16();
    // Some writers leave out the latency field; it is read when present.
    if (h.format == SoundFormat::Mp3 && r.remaining() >= 2) h.latency_seek = r.s16();
    return h;
}

SoundStreamBlock parse_sound_stream_block(TagInput& in)
{
    SoundStreamBlock b;
    auto rest = in.r.rest();
    b.data.assign(rest.begin(), rest.end());
    return b;
}

DefineVideoStream parse_define_video_stream(TagInput& in)
{
    Reader& r = in.r;
    DefineVideoStream v;
    v.id = r.u16();
    v.frame_count = r.u16();
    v.width = r.u16();
    v.height = r.u16();
    r.ub(4);
    v.deblocking = uint8_t(r.ub(3));
    v.smoothing = r.flag();
    v.codec = r.u8();
    return v;
}

VideoFrame parse_video_frame(TagInput& in)
{
    VideoFrame f;
    f.stream_id = in.r.u16();
    f.frame = in.r.u16();
    auto rest = in.r.rest();
    f.data.assign(rest.begin(), rest.end());
    return f;
}

} // namespace engine::format::detail
