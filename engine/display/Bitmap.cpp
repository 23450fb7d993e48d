/*
 * Turns each bitmap encoding a movie can carry into one premultiplied RGBA8 buffer. decode_image
 * picks a decoder from the leading bytes, and decode_image_with_alpha runs it first and then folds
 * a separate alpha plane into a JPEG result. decode_lossless works straight from the record's
 * inflated bytes. Every path passes its dimensions through check_bitmap_size before it allocates
 * pixels. Input that ends early generally yields a partly filled bitmap, while errors are kept for
 * data from which no bitmap can be started.
 */
#include "engine/display/Bitmap.h"

#include "engine/Limits.h"
#include "engine/render/Png.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>

namespace engine::display {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The length test comes first because std::equal reads as many bytes of data as the magic has.
// Empty or very short input therefore simply fails to match.
bool starts_with(Bytes data, std::initializer_list<std::uint8_t> magic)
{
    if (data.size() < magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), data.begin());
}

Error unsupported(const char* what)
{
    return Error::plain(ErrorKind::Unsupported, what);
}
Error corrupted(const char* what)
{
    return Error::plain(ErrorKind::Corrupted, what);
}

// Zero fill means transparent black, which is what a pixel keeps when a decoder skips it. The
// sizes are widened before multiplying so that the product is not formed in int. Callers must have
// checked both sides beforehand.
Bitmap make_bitmap(int width, int height)
{
    Bitmap b;
    b.width = width;
    b.height = height;
    b.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    return b;
}

// Multiplies straight colour by alpha, where adding 127 before the division rounds to nearest.
// With r = 200 and a = 128 this is (25600 + 127) / 255 = 100. At a = 255 the colour comes out
// unchanged, so opaque callers lose nothing.
void set_straight(std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a)
{
    p[0] = std::uint8_t((r * a + 127) / 255);
    p[1] = std::uint8_t((g * a + 127) / 255);
    p[2] = std::uint8_t((b * a + 127) / 255);
    p[3] = std::uint8_t(a);
}

// Stored premultiplied, but encoders are careless: a colour channel above its
// alpha would break every blend downstream, so clamp.
void set_premultiplied(std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a)
{
    p[0] = std::uint8_t(std::min(r, a));
    p[1] = std::uint8_t(std::min(g, a));
    p[2] = std::uint8_t(std::min(b, a));
    p[3] = std::uint8_t(a);
}

// ---- JPEG -----------------------------------------------------------------

// Copies the marker segments of one JPEG stream into `out`, leaving out every
// SOI and EOI. That merges a tables-only stream with an image stream, and
// drops the FF D9 FF D8 pairs that old encoders put at the start or between
// the tables and the image inside one tag.
void copy_jpeg_segments(Bytes src, std::vector<std::uint8_t>& out)
{
    std::size_t pos = 0;
    const std::size_t n = src.size();
    while (pos + 1 < n) {
        if (src[pos] != 0xFF) {
            ++pos; // garbage between segments
            continue;
        }
        std::uint8_t m = src[pos + 1];
        // Only one byte is skipped, since the second FF may itself begin the real marker.
        if (m == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (m == 0xD8 || m == 0xD9) {
            pos += 2;
            continue;
        }
        // These markers stand alone with no length field, so exactly two bytes are copied. Reading
        // a length here would take unrelated bytes for a size and lose the position in the stream.
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            out.insert(out.end(), src.begin() + long(pos), src.begin() + long(pos + 2));
            pos += 2;
            continue;
        }
        if (pos + 4 > n) break;
        // The big-endian length counts its own two bytes but not the marker, hence the extra 2 in
        // the end position. For FF DB 00 43 the length is 67 and the whole segment takes 69 bytes.
        // A value below 2 cannot be valid and ends the copy, while a segment running past the
        // input is cut at its end.
        const std::size_t len = (std::size_t(src[pos + 2]) << 8) | src[pos + 3];
        if (len < 2) break;
        const std::size_t end = std::min(n, pos + 2 + len);
        out.insert(out.end(), src.begin() + long(pos), src.begin() + long(end));
        pos = end;
        if (m == 0xDA) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart marker.
            std::size_t q = pos;
            while (q + 1 < n) {
                if (src[q] == 0xFF) {
                    const std::uint8_t next = src[q + 1];
                    // The search also passes over a doubled FF, so fill bytes stay with the scan
                    // data. Any other marker ends the scan and goes back to the outer loop, which
                    // is how the later scans of a progressive file get copied.
                    if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
                }
                ++q;
            }
            // The loop needs two bytes to look at and so stops one short of the end. Moving q to n
            // keeps the last byte of a scan that has no closing marker.
            if (q + 1 >= n) q = n;
            out.insert(out.end(), src.begin() + long(pos), src.begin() + long(q));
            pos = q;
        }
    }
}

// Builds one stream with a single SOI and EOI around both inputs. Tables go first because a
// decoder must have read them before the scan that uses them. The closing marker is added even
// when the data was cut short.
std::vector<std::uint8_t> normalized_jpeg(Bytes tables, Bytes data)
{
    std::vector<std::uint8_t> out { 0xFF, 0xD8 };
    out.reserve(tables.size() + data.size() + 4);
    copy_jpeg_segments(tables, out);
    copy_jpeg_segments(data, out);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// The library only knows the address of pub, and the callbacks cast that back to the whole struct.
// This works only while pub is the first member.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings = 0;
};

// libjpeg requires that this handler not return. It jumps back to the setjmp in decode_jpeg_raw,
// which frees the decoder.
[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Replaces the library's default, which prints to stderr.
void jpeg_quiet_message(j_common_ptr)
{
}

void jpeg_emit(j_common_ptr cinfo, int level)
{
    // Corrupt data warnings (level -1) are common in old movies and the
    // decoder recovers; a flood of them means garbage, so stop early.
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // Levels of zero and above are trace messages and are ignored. The 1001st warning takes the
    // same exit as a fatal error, so rows already decoded can still be kept.
    if (level < 0 && ++err->warnings > 1000) std::longjmp(err->jump, 1);
}

void jpeg_progress(j_common_ptr cinfo)
{
    // A hostile progressive file can hold thousands of scans; real ones have
    // about ten.
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > 200) std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Only trivially destructible locals live between setjmp and longjmp here;
// the output vector belongs to the caller. Returns 0 on success, 1 on a
// decoder error, 2 when the size is over the limits.
int decode_jpeg_raw(const std::vector<std::uint8_t>& stream, Bitmap* out)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    jpeg_progress_mgr progress;
    std::memset(&cinfo, 0, sizeof cinfo);
    // jpeg_std_error fills in every handler with its default, so the replacements below have to
    // come after it.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpeg_error_exit;
    err.pub.output_message = jpeg_quiet_message;
    err.pub.emit_message = jpeg_emit;
    err.warnings = 0;
    // Both flags change after setjmp, and without volatile their values would be indeterminate
    // once longjmp returns there.
    volatile int status = 0;
    volatile bool created = false;
    if (setjmp(err.jump)) {
        // A failure after some rows keeps what decoded, as the runtime shows
        // a partly broken JPEG rather than nothing.
        if (created) jpeg_destroy_decompress(&cinfo);
        return (out->width > 0 && status == 3) ? 0 : (status == 2 ? 2 : 1);
    }
    jpeg_create_decompress(&cinfo);
    created = true;
    // Set after jpeg_create_decompress, because that call clears the struct apart from the error
    // manager and client data.
    progress.progress_monitor = jpeg_progress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    // The header alone gives the size, so an oversized image is refused before
    // jpeg_start_decompress sets up its buffers.
    if (!check_bitmap_size(cinfo.image_width, cinfo.image_height).ok() || cinfo.image_width == 0
        || cinfo.image_height == 0) {
        status = 2;
        jpeg_destroy_decompress(&cinfo);
        return 2;
    }
    // libjpeg can turn YCCK into CMYK but neither of them into RGB, so four-channel images are
    // taken as CMYK and converted by hand below. Either output format has four bytes a pixel, so
    // the same buffer serves both.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    out->width = int(cinfo.output_width);
    out->height = int(cinfo.output_height);
    out->pixels.assign(std::size_t(out->width) * std::size_t(out->height) * 4, 0);
    // Rows not reached stay opaque black.
    for (std::size_t i = 3; i < out->pixels.size(); i += 4)
        out->pixels[i] = 255;
    // From here an error jump reports success, because the bitmap has its size and its fill.
    status = 3;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->pixels.data() + std::size_t(cinfo.output_scanline) * std::size_t(out->width) * 4;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    }
    if (cmyk) {
        // CMYK JPEGs (APP14 marker) store the channels inverted, as every SWF tool wrote them.
        for (std::size_t i = 0; i < out->pixels.size(); i += 4) {
            unsigned c = out->pixels[i], m = out->pixels[i + 1], y = out->pixels[i + 2],
                     k = out->pixels[i + 3];
            // As the channels are inverted, 255 means no ink and a plain product gives the colour.
            // With c = 200 and k = 128 the red value is 25600 / 255 = 100. All four channels are
            // read first because the loop overwrites them in place.
            out->pixels[i] = std::uint8_t(c * k / 255);
            out->pixels[i + 1] = std::uint8_t(m * k / 255);
            out->pixels[i + 2] = std::uint8_t(y * k / 255);
            out->pixels[i + 3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

Result<Bitmap> decode_jpeg(Bytes data, Bytes tables)
{
    const std::vector<std::uint8_t> stream = normalized_jpeg(tables, data);
    Bitmap b;
    const int rc = decode_jpeg_raw(stream, &b);
    if (rc == 2) return Error::plain(ErrorKind::TooLarge, "JPEG image over the bitmap size limit");
    if (rc != 0) return corrupted("JPEG data does not decode");
    return b;
}

// ---- PNG ------------------------------------------------------------------

Result<Bitmap> decode_png_data(Bytes data)
{
    // Check the declared size in IHDR before the decoder allocates for it.
    if (data.size() < 24) return corrupted("PNG data cut short");
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16)
            | (std::uint32_t(data[at + 2]) << 8) | data[at + 3];
    };
    // The 8-byte signature and the IHDR length and type put the width at offset 16 and the height
    // at 20, which is why 24 bytes are required above.
    TRY_VOID(check_bitmap_size(be32(16), be32(20)));
    auto decoded = render::decode_png_straight(data.data(), data.size());
    if (!decoded) return corrupted("PNG data does not decode");
    const render::StraightImage& img = *decoded;
    // Checked again on the size the decoder reports, since that is the one used for allocation.
    TRY_VOID(check_bitmap_size(img.width, img.height));
    Bitmap b = make_bitmap(img.width, img.height);
    for (std::size_t i = 0; i + 3 < img.pixels.size() && i + 3 < b.pixels.size(); i += 4)
        set_straight(&b.pixels[i], img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]);
    return b;
}

// ---- GIF ------------------------------------------------------------------

struct GifSource {
    Bytes data;
    std::size_t pos = 0;
};

// giflib pulls its input through this callback. The count is capped at what remains, so at the end
// it returns fewer bytes than asked, or 0, which giflib treats as a read failure.
int gif_read(GifFileType* gif, GifByteType* buf, int len)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    if (len <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(std::size_t(len), src->data.size() - src->pos);
    std::memcpy(buf, src->data.data() + src->pos, n);
    src->pos += n;
    return int(n);
}

// The first image of a GIF on its logical screen, with its transparent index.
Result<Bitmap> decode_gif_data(Bytes data)
{
    GifSource src { data, 0 };
    int error = 0;
    GifFileType* gif = DGifOpen(&src, gif_read, &error);
    if (!gif) return corrupted("GIF data does not decode");
    // Closes the decoder on every return below, including the early error ones.
    struct Closer {
        GifFileType* g;
        ~Closer()
        {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer { gif };

    if (!check_bitmap_size(gif->SWidth, gif->SHeight).ok())
        return Error::plain(ErrorKind::TooLarge, "GIF over the bitmap size limit");
    if (gif->SWidth <= 0 || gif->SHeight <= 0) return corrupted("GIF with an empty screen");
    Bitmap b = make_bitmap(gif->SWidth, gif->SHeight);
    int transparent = -1;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
            // In a graphic control block ext[0] is the byte count, bit 0 of ext[1] says that a
            // transparent index is present, and ext[4] is that index. The block comes before its
            // image, so the value is known when rows are drawn.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            // Every sub-block must be consumed before the next record can be read. giflib sets ext
            // to null after the last one.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                    ext = nullptr;
                    break;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) break;
        const GifImageDesc& d = gif->Image;
        if (!check_bitmap_size(d.Width, d.Height).ok() || d.Width <= 0 || d.Height <= 0) break;
        // An image's own colour table takes precedence over the screen's. Both may be absent, in
        // which case put_row draws nothing.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        std::vector<GifPixelType> line(std::size_t(d.Width));
        auto put_row = [&](int y) {
            const int sy = d.Top + y;
            // The image may lie partly outside the logical screen, so rows and columns are clipped
            // separately.
            if (sy < 0 || sy >= b.height) return;
            for (int x = 0; x < d.Width; ++x) {
                const int sx = d.Left + x;
                if (sx < 0 || sx >= b.width) continue;
                const int idx = line[std::size_t(x)];
                std::uint8_t* p = &b.pixels[(std::size_t(sy) * std::size_t(b.width) + std::size_t(sx)) * 4];
                if (idx == transparent || !map || idx >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[idx];
                set_straight(p, c.Red, c.Green, c.Blue, 255);
            }
        };
        bool failed = false;
        if (d.Interlace) {
            // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9.
            static const int kStart[4] = { 0, 4, 2, 1 };
            static const int kStep[4] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4 && !failed; ++pass)
                for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) {
                    if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
                        failed = true;
                        break;
                    }
                    put_row(y);
                }
        } else {
            for (int y = 0; y < d.Height; ++y) {
                if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) break;
                put_row(y);
            }
        }
        break; // only the first image counts
    }
    return b;
}

} // namespace

Result<void> check_bitmap_size(std::int64_t width, std::int64_t height)
{
    if (width < 0 || height < 0) return corrupted("negative bitmap size");
    // The sides are tested before the product, so the multiplication only happens on values
    // already within the side limit. Zero passes here, and decoders that cannot use an empty image
    // test for it themselves.
    if (width > limits::kMaxBitmapSide || height > limits::kMaxBitmapSide
        || std::uint64_t(width) * std::uint64_t(height) > limits::kMaxBitmapPixels)
        return Error::plain(ErrorKind::TooLarge,
            "bitmap of " + std::to_string(width) + "x" + std::to_string(height) + " is over the size limit");
    return {};
}

// JPEG is the fallback and not recognised by signature, because its data may begin with stray
// markers. Tables matter only on that path.
Result<Bitmap> decode_image(Bytes data, Bytes tables)
{
    if (starts_with(data, { 0x89, 'P', 'N', 'G' })) return decode_png_data(data);
    if (starts_with(data, { 'G', 'I', 'F', '8' })) return decode_gif_data(data);
    if (data.empty()) return corrupted("empty image data");
    return decode_jpeg(data, tables);
}

Result<Bitmap> decode_image_with_alpha(Bytes data, Bytes alpha)
{
    const bool jpeg
        = !starts_with(data, { 0x89, 'P', 'N', 'G' }) && !starts_with(data, { 'G', 'I', 'F', '8' });
    Bitmap b = TRY(decode_image(data));
    if (!jpeg || alpha.empty()) return b;
    // The smaller of the two counts guards both buffers. Extra alpha bytes are ignored, and pixels
    // past a short plane are left as decoded.
    const std::size_t count = std::min(alpha.size(), std::size_t(b.width) * std::size_t(b.height));
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = &b.pixels[i * 4];
        set_straight(p, p[0], p[1], p[2], alpha[i]);
    }
    return b;
}

Result<Bitmap> decode_lossless(const format::DefineBitsLossless& record)
{
    const int version = record.version, format = int(record.format);
    const int width = record.width, height = record.height, colour_table_size = record.color_table_size;
    TRY_VOID(check_bitmap_size(width, height));
    if (format != 3 && format != 4 && format != 5) return unsupported("unknown lossless bitmap format");
    const bool alpha = version >= 2;
    Bitmap b = make_bitmap(width, height);
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    if (format == 3) {
        // The record stores the table size minus one, so 255 means 256 entries.
        const std::size_t entries = std::size_t(colour_table_size) + 1;
        const std::size_t entry_bytes = alpha ? 4 : 3;
        // Index rows are padded to four bytes: a width of 5 takes 8 bytes a row.
        const std::size_t row = (w + 3) & ~std::size_t(3);
        const format::Bytes& raw = record.pixels;
        // The table is clipped to the data actually present, while pixel offsets still use its
        // full declared length. A truncated table therefore never has pixel bytes read as colours.
        const std::size_t table_bytes = std::min(raw.size(), entries * entry_bytes);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t at = entries * entry_bytes + y * row + x;
                std::uint8_t* p = &b.pixels[(y * w + x) * 4];
                if (at >= raw.size()) {
                    if (!alpha) p[3] = 255;
                    continue;
                }
                const std::size_t e = std::size_t(raw[at]) * entry_bytes;
                if (e + entry_bytes > table_bytes) {
                    if (!alpha) p[3] = 255; // outside the table: black
                    continue;
                }
                if (alpha)
                    set_premultiplied(p, raw[e], raw[e + 1], raw[e + 2], raw[e + 3]);
                else
                    set_straight(p, raw[e], raw[e + 1], raw[e + 2], 255);
            }
    } else if (format == 4) {
        // Two bytes a pixel, padded to four: a width of 3 needs 6 bytes and takes 8.
        const std::size_t row = (w * 2 + 3) & ~std::size_t(3);
        const format::Bytes& raw = record.pixels;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                std::uint8_t* p = &b.pixels[(y * w + x) * 4];
                p[3] = 255;
                const std::size_t at = y * row + x * 2;
                if (at + 1 >= raw.size()) continue;
                const unsigned v = (unsigned(raw[at]) << 8) | raw[at + 1];
                // Repeats the top bits in the low ones so that the full range is reached: 31
                // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
                auto expand = [](unsigned c5) { return (c5 << 3) | (c5 >> 2); };
                set_straight(p, expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31), 255);
            }
    } else {
        const format::Bytes& raw = record.pixels;
        for (std::size_t i = 0; i < w * h; ++i) {
            std::uint8_t* p = &b.pixels[i * 4];
            if (i * 4 + 3 >= raw.size()) {
                if (!alpha) p[3] = 255;
                continue;
            }
            // The source order is alpha or an unused byte first, then red, green and blue. Version
            // 1 ignores that first byte and is made opaque.
            const std::uint8_t* s = &raw[i * 4];
            if (alpha)
                set_premultiplied(p, s[1], s[2], s[3], s[0]);
            else
                set_straight(p, s[1], s[2], s[3], 255);
        }
    }
    return b;
}

} // namespace engine::display
